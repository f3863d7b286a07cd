#pragma once

// What the picture generators share: the output folder, the blank canvas,
// the dialog font and the brand colours. Each generator is one source file.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdio>

const QColor kPurple(86, 79, 130);
const QColor kDarkPurple(37, 31, 74);
const QColor kPink(238, 75, 130);

// The folder save() writes into; main sets it from the command line.
inline QString g_outDir;

inline void save(const QImage &image, const QString &name)
{
    const QString path = g_outDir + "/" + name + ".png";
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

inline QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

inline QFont font(int pixelSize, bool bold = true)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
