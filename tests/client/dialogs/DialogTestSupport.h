#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

// Saves a picture of the widget as screenshots/<name>.png in the build folder
// for review of the looks.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(KC_TEST_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline void showAndSave(QWidget *widget, const QString &name)
{
    widget->show();
    saveScreenshot(widget, name);
}

// Mean absolute difference of two same-sized pictures, per colour channel
// (0-255).
inline double meanColourDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// Sends a mouse event to target (it travels up to the window when the target
// ignores it), at a global position.
inline void sendMouse(QWidget *target, QEvent::Type type, const QPoint &globalPos, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, target->mapFromGlobal(globalPos), globalPos, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Drags from the target's centre by delta with the given button.
inline void dragBy(QWidget *target, const QPoint &delta, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint start = target->mapToGlobal(target->rect().center());
    sendMouse(target, QEvent::MouseButtonPress, start, button, button);
    sendMouse(target, QEvent::MouseMove, start + delta, Qt::NoButton, button);
    sendMouse(target, QEvent::MouseButtonRelease, start + delta, button, Qt::NoButton);
}

template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}
