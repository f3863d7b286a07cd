/*
 * Fills a frame with a row of picture tiles between two step arrows and turns presses into a
 * background choice. load() builds the tiles and restores the saved choice. After that a press on
 * a tile's view or on its list entry ends in on_listImageItemClicked(), which announces the
 * choice, runs the import for the import tile and moves the green frame. Two numberings run side
 * by side, the table index stored in an entry and the entry's row. selectedEntry is a row, so code
 * that adds or removes tiles has to keep it in step.
 */
#include "BackgroundStrip.h"

#include "CustomGraphicsView.h"
#include "MeetingInterface.h"
#include "SettingsStores.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#define STRIP_LOG(severity, ...) \
    MeetingInterface::LogMessage(eLogSeverity(severity), "backgroundstrip", __func__, __LINE__, __VA_ARGS__)

// The order matters: load() treats position 0 as no replacement and 1 as the blur, and
// kCustomIndex and kImportIndex point at the last two. The names are also stored in the settings,
// so a renamed picture no longer matches a choice saved before.
const char *const BackgroundStrip::backgroundImageNames[9] = {
    "none.png",        "blur.png",    "confetti-bg.png", "office-bg.png", "stars-bg.png",
    "abstract-bg.png", "wall-bg.png", "custom-bg.png",   "custom.png",
};

namespace {

// An entry carries its table index because rows shift when a picture file is absent: without
// confetti-bg.png, office-bg.png has index 3 but sits in row 2.
constexpr int kIndexRole = Qt::UserRole + 1;

QString arrowStyle(const char *image)
{
    return QStringLiteral("QPushButton {border: none;background-image: url(:/Images/images/%1);background-repeat: "
                          "no-repeat;background-position: center center;}QToolTip {border: 0px; background-color: "
                          "rgb(238, 75, 130); color:white;}QPushButton:pressed{image:url(:/Images/images/%1);}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1); }")
        .arg(QLatin1String(image));
}

} // namespace

QByteArray BackgroundStrip::fileDigest(const QString &path)
{
    QFile file(path);
    // The empty result cannot be mistaken for a digest, since even a file of zero bytes hashes to
    // 32 bytes.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

BackgroundStrip::BackgroundStrip(QFrame *stripFrame, const Look &stripLook, const QString &assetsFolder)
    : QObject(stripFrame), frame(stripFrame), look(stripLook), assets(assetsFolder)
{
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    leftArrowButton = new QPushButton(frame);
    leftArrowButton->setObjectName(QStringLiteral("backgroundLeftArrow"));
    leftArrowButton->setFixedSize(15, 21);
    leftArrowButton->setEnabled(false);
    leftArrowButton->setFlat(true);
    leftArrowButton->setStyleSheet(arrowStyle(look.leftArrowPicture));
    connect(leftArrowButton, &QPushButton::clicked, this, &BackgroundStrip::on_leftArrowBtnClicked);
    layout->addWidget(leftArrowButton);

    imageList = new QListWidget(frame);
    imageList->setObjectName(QStringLiteral("backgroundImageList"));
    imageList->setGeometry(QRect(QPoint(0, 0), look.list));
    imageList->setFixedSize(look.list);
    imageList->setViewMode(QListView::ListMode);
    imageList->setFlow(QListView::LeftToRight);
    imageList->setSpacing(0);
    imageList->setFrameShape(QFrame::NoFrame);
    imageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    imageList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(imageList);
    // A press beside a tile's picture, inside its entry, counts as a press on the tile.
    connect(imageList, &QListWidget::itemClicked, this, &BackgroundStrip::on_listImageItemClicked);

    rightArrowButton = new QPushButton(frame);
    rightArrowButton->setObjectName(QStringLiteral("backgroundRightArrow"));
    rightArrowButton->setFixedSize(10, 21);
    rightArrowButton->setFlat(true);
    rightArrowButton->setStyleSheet(arrowStyle(look.rightArrowPicture));
    connect(rightArrowButton, &QPushButton::clicked, this, &BackgroundStrip::on_rightArrowBtnClicked);
    layout->addWidget(rightArrowButton);
}

CustomGraphicsView *BackgroundStrip::addTile(const QString &path, int index, int row)
{
    const QPixmap picture = QPixmap(path).scaled(look.tile, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    auto *view = new CustomGraphicsView(imageList);
    view->setGeometry(QRect(QPoint(0, 0), look.tile));
    view->setStyleSheet(QStringLiteral("border: none;"));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFixedSize(look.tile);
    auto *scene = new QGraphicsScene(view);
    scene->addPixmap(picture)->setPos(0, 0);
    view->setScene(scene);
    auto *item = new QListWidgetItem;
    item->setSizeHint(look.item);
    item->setData(kIndexRole, index);
    if (row < 0)
        imageList->addItem(item);
    else
        imageList->insertItem(row, item);
    // The entry has to be in the list by now: the list places the widget through the entry's model
    // index, which an entry outside the list does not have.
    imageList->setItemWidget(item, view);
    connect(view, &CustomGraphicsView::sig_mousePressEvent, this, &BackgroundStrip::on_graphicsViewMousePress);
    return view;
}

CustomGraphicsView *BackgroundStrip::tileAt(int row) const
{
    QListWidgetItem *item = imageList->item(row);
    return item ? qobject_cast<CustomGraphicsView *>(imageList->itemWidget(item)) : nullptr;
}

int BackgroundStrip::rowOfIndex(int index) const
{
    for (int row = 0; row < imageList->count(); ++row)
        if (imageList->item(row)->data(kIndexRole).toInt() == index)
            return row;
    return -1;
}

void BackgroundStrip::load(const QString &savedType, const QString &savedImage)
{
    // Kept even if no tile matches below, for example when the saved picture's file is gone. On a
    // first load selectedEntry then stays -1 and nothing is written to the settings.
    backgroundType = savedType;
    backgroundImage = savedImage;
    for (int index = 0; index < 9; ++index) {
        const QString name = QLatin1String(backgroundImageNames[index]);
        if (!QFile::exists(assetPath(name)))
            continue;
        addTile(assetPath(name), index, -1);
        const int row = imageList->count() - 1;
        if (index == 0 && (savedType == QLatin1String("None") || savedType.isEmpty()))
            selectEntry(row, QStringLiteral("None"));
        if (index == 1 && savedType == QLatin1String("Blur"))
            selectEntry(row, QStringLiteral("Blur"));
        if (savedImage == name && savedType == QLatin1String("Image"))
            selectEntry(row, QStringLiteral("Image"));
    }
}

void BackgroundStrip::selectEntry(int row, const QString &type)
{
    QListWidgetItem *item = imageList->item(row);
    const QString name = QLatin1String(backgroundImageNames[item->data(kIndexRole).toInt()]);
    selectedEntry = row;
    markSelectedTile(tileAt(row), true);
    imageList->setCurrentRow(row);
    {
        // Only load() comes through here. A press by the user is announced by signal, and this
        // class does not store it.
        auto settings = SettingsStores::open(SettingsStores::Store::Default);
        settings->setValue(QStringLiteral("BackgroundReplacementType"), type);
        settings->setValue(QStringLiteral("BackgroundReplacementImage"), name);
    }
    take(type, name);
}

void BackgroundStrip::take(const QString &type, const QString &image)
{
    // Set before the signal, so a slot that calls type() or image() gets the new choice. During a
    // press selectedRow() still gives the old row at this point, because the frame moves after
    // take().
    backgroundType = type;
    backgroundImage = image;
    emit sig_choiceTaken(type, image);
}

void BackgroundStrip::markSelectedTile(QGraphicsView *tile, bool draw)
{
    if (!tile || !tile->scene())
        return;
    QGraphicsScene *scene = tile->scene();
    for (QGraphicsItem *item : scene->items()) {
        // The frame is known by being a rectangle at z 1.0; the picture is a pixmap item at the
        // default z of 0. removeItem() hands the item to the caller, hence the delete.
        if (qgraphicsitem_cast<QGraphicsRectItem *>(item) && item->zValue() == 1.0) {
            scene->removeItem(item);
            delete item;
            break;
        }
    }
    if (!draw)
        return;
    // Measured once the old frame is gone, so this is the picture's own area. The 2-pixel pen
    // straddles the rectangle's edge: on a 100 x 60 picture the rectangle runs from 1,1 to 99,59
    // and its stroke stays within 0 to 100 and 0 to 60.
    const QRectF bounds = scene->itemsBoundingRect();
    auto *highlight = scene->addRect(bounds.x() + 1, bounds.y() + 1, bounds.width() - 2, bounds.height() - 2,
                                     QPen(QColor(76, 198, 133), 2));
    highlight->setZValue(1.0);
}

void BackgroundStrip::on_graphicsViewMousePress(CustomGraphicsView *view)
{
    STRIP_LOG(2, "on_graphicsViewMousePress");
    for (int row = 0; row < imageList->count(); ++row)
        if (tileAt(row) == view) {
            on_listImageItemClicked(imageList->item(row));
            return;
        }
}

void BackgroundStrip::on_listImageItemClicked(QListWidgetItem *item)
{
    STRIP_LOG(2, "on_listImageItemClicked");
    if (!item)
        return;
    emit sig_tilePressed();
    const int index = item->data(kIndexRole).toInt();
    bool replaced = false;
    if (index == 0) {
        take(QStringLiteral("None"), QStringLiteral("none.png"));
    } else if (index == 1) {
        take(QStringLiteral("Blur"), QStringLiteral("blur.png"));
    } else if (index == kImportIndex) {
        if (!importBackground(replaced))
            return;
        item = imageList->item(rowOfIndex(kCustomIndex));
    } else {
        take(QStringLiteral("Image"), QLatin1String(backgroundImageNames[index]));
    }
    const int row = imageList->row(item);
    // The choice has been announced by now; a repeated press only leaves out the frame and
    // sig_selectionChanged. A replaced picture goes on even in the same row, because its tile is
    // new and has no frame yet.
    if (!replaced && row == selectedEntry)
        return;
    if (selectedEntry >= 0 && selectedEntry < imageList->count())
        markSelectedTile(tileAt(selectedEntry), false);
    imageList->setCurrentRow(row);
    markSelectedTile(tileAt(row), true);
    selectedEntry = row;
    emit sig_selectionChanged(replaced);
}

QString BackgroundStrip::chooseFile()
{
    if (fileChooser)
        return fileChooser();
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    return QFileDialog::getOpenFileName(frame->window(), QStringLiteral("Open Image"), desktops.value(0),
                                        QStringLiteral("Image Files (*.png *.jpg *.jpeg)"));
}

bool BackgroundStrip::importBackground(bool &replaced)
{
    const QString chosen = chooseFile();
    if (chosen.isEmpty())
        return false;
    // A file of exactly 10485760 bytes (10 x 1024 x 1024) passes; one byte more is refused before
    // the target is touched.
    if (QFileInfo(chosen).size() > kMaxImportBytes) {
        emit sig_imageTooLarge();
        return false;
    }
    const QString target = assetPath(QStringLiteral("custom-bg.png"));
    // Has to be read before the old file is removed. It is empty on a first import, which counts
    // as replaced.
    const QByteArray before = fileDigest(target);
    QFile::remove(target);
    if (!QFile::copy(chosen, target)) {
        // A failed copy is reported; the strip and the choice stay as they were.
        STRIP_LOG(4, "Background image import failed - %s", chosen.toUtf8().constData());
        emit sig_importFailed(chosen);
        return false;
    }
    // Two pictures of one byte size are still different pictures.
    replaced = before.isEmpty() || before != fileDigest(target);
    const int previous = rowOfIndex(kCustomIndex);
    if (previous >= 0) {
        // The new tile can land in this same row. Without the -1, importing identical content
        // while this tile is selected would look like a repeated press, and the new tile would get
        // no frame.
        if (previous == selectedEntry)
            selectedEntry = -1;
        delete imageList->takeItem(previous);
    }
    take(QStringLiteral("Image"), QStringLiteral("custom-bg.png"));
    // The picture goes in front of the import tile, the spot its predecessor has just left. Rows
    // before it do not shift, so a selectedEntry that points at one of them stays right.
    const int importRow = rowOfIndex(kImportIndex);
    addTile(target, kCustomIndex, importRow < 0 ? imageList->count() : importRow);
    rightArrowButton->setEnabled(true);
    return true;
}

void BackgroundStrip::on_leftArrowBtnClicked(bool)
{
    STRIP_LOG(2, "on_leftArrowBtnClicked");
    // The tile near the left edge is found by its position in the visible area. With row 3 there,
    // row 2 is scrolled into view; reaching row 0 disables this arrow. Only the list's current row
    // moves, not selectedEntry or the choice.
    const QListWidgetItem *item = imageList->itemAt(30, 30);
    const int row = item ? imageList->row(item) : -1;
    if (row <= 0)
        return;
    imageList->setCurrentRow(row - 1);
    imageList->scrollToItem(imageList->item(row - 1), QAbstractItemView::PositionAtTop);
    rightArrowButton->setEnabled(true);
    leftArrowButton->setEnabled(row - 1 != 0);
}

void BackgroundStrip::on_rightArrowBtnClicked(bool)
{
    STRIP_LOG(2, "on_rightArrowBtnClicked");
    // Probes 30 pixels in from the right and bottom edges. With nine tiles and row 7 found there,
    // row 8 is scrolled into view and, being the last, disables this arrow.
    const QListWidgetItem *item = imageList->itemAt(imageList->width() - 30, imageList->height() - 30);
    const int row = item ? imageList->row(item) : -1;
    if (row >= imageList->count() - 1)
        return;
    imageList->setCurrentRow(row + 1);
    imageList->scrollToItem(imageList->item(row + 1), QAbstractItemView::PositionAtBottom);
    leftArrowButton->setEnabled(true);
    rightArrowButton->setEnabled(row + 1 != imageList->count() - 1);
}
