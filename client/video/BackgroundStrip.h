#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class CustomGraphicsView;
class QFrame;
class QGraphicsView;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The strip of background choices under a camera preview: no replacement,
// a blur, the stock pictures, the user's own picture and the tile that
// imports one, between two arrows that step through the strip. The
// preferences window and the computer audio/video dialog both use it; each
// decides what a choice does (kept for Save, or stored and pushed at once)
// through the signals. GUI thread only.
class BackgroundStrip : public QObject {
    Q_OBJECT

public:
    // Sizes and arrow pictures of one window's strip.
    struct Look {
        QSize list;                    // the image list, one row
        QSize tile;                    // the picture of a tile
        QSize item;                    // the list entry that carries a tile
        const char *leftArrowPicture;  // under ":/Images/images/"
        const char *rightArrowPicture;
    };

    // The strip's file names by table index: 0 none, 1 blur, 2-6 the stock
    // pictures, 7 the user's picture, 8 the import tile.
    static const char *const backgroundImageNames[9];
    static constexpr int kCustomIndex = 7;
    static constexpr int kImportIndex = 8;
    // Imported pictures up to 10 MB are accepted.
    static constexpr qint64 kMaxImportBytes = 10485760;

    // Lays the arrows and the list out in `frame`; the pictures are read
    // from `assetsFolder` (ending in '/').
    BackgroundStrip(QFrame *frame, const Look &look, const QString &assetsFolder);

    // Builds one tile per picture present and selects the saved choice, which
    // is written back to "BackgroundReplacementType" and
    // "BackgroundReplacementImage".
    void load(const QString &savedType, const QString &savedImage);

    QListWidget *list() const { return imageList; }
    QPushButton *leftArrow() const { return leftArrowButton; }
    QPushButton *rightArrow() const { return rightArrowButton; }
    int selectedRow() const { return selectedEntry; }
    QString type() const { return backgroundType; }
    QString image() const { return backgroundImage; }

    // Where the import takes its file from; the platform's open-file dialog
    // unless a test puts a chooser in its place.
    void setFileChooser(std::function<QString()> chooser) { fileChooser = std::move(chooser); }

    // SHA-256 of a file's content; empty for a missing or unreadable file.
    static QByteArray fileDigest(const QString &path);

    // Removes a tile's selection frame and, with draw, draws a new one.
    static void markSelectedTile(QGraphicsView *tile, bool draw);

signals:
    // A tile was pressed; sent before the press is applied.
    void sig_tilePressed();
    // A tile's choice was taken (also when it is the selected one again).
    void sig_choiceTaken(QString type, QString image);
    // Another tile carries the selection now, or the user's picture was
    // replaced by one with different content (pictureReplaced).
    void sig_selectionChanged(bool pictureReplaced);
    // The import refused a picture over kMaxImportBytes.
    void sig_imageTooLarge();
    // The chosen picture could not be copied into the assets folder.
    void sig_importFailed(QString file);

public slots:
    void on_graphicsViewMousePress(CustomGraphicsView *view);
    void on_listImageItemClicked(QListWidgetItem *item);
    void on_leftArrowBtnClicked(bool clicked);
    void on_rightArrowBtnClicked(bool clicked);

private:
    QString assetPath(const QString &file) const { return assets + file; }
    CustomGraphicsView *addTile(const QString &path, int index, int row);
    CustomGraphicsView *tileAt(int row) const;
    int rowOfIndex(int index) const;
    void selectEntry(int row, const QString &type);
    void take(const QString &type, const QString &image);
    bool importBackground(bool &replaced);
    QString chooseFile();

    QFrame *frame;
    Look look;
    QString assets;
    QListWidget *imageList = nullptr;
    QPushButton *leftArrowButton = nullptr;
    QPushButton *rightArrowButton = nullptr;
    int selectedEntry = -1;
    QString backgroundType = QStringLiteral("None");
    QString backgroundImage = QStringLiteral("none.png");
    std::function<QString()> fileChooser;
};
