// The window's camera (which instance feeds the preview, start, stop, the
// starting animation, failures), the video saver, and the background strip
// with the live background replacement of the preview.

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "Bg_change.h"
#include "ConfigFileParser.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "ModelChoice.h"
#include "PreferencesLog.h"
#include "PreferencesMediaLink.h"
#include "Utilities.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QSettings>
#include <QStandardPaths>


#include <exception>

const char *const PreferencesDialog::backgroundImageNames[9] = {
    "none.png",      "blur.png",     "confetti-bg.png", "office-bg.png", "stars-bg.png",
    "abstract-bg.png", "wall-bg.png", "custom-bg.png",   "custom.png",
};

namespace {

constexpr int kCustomIndex = 7;
constexpr int kImportIndex = 8;
// Imported pictures up to 10 MB are accepted.
constexpr qint64 kMaxImportBytes = 10485760;
constexpr int kIndexRole = Qt::UserRole + 1;

// SHA-256 of a file's content; empty for a missing or unreadable file.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QString arrowStyle(const char *image)
{
    return QStringLiteral("QPushButton {border: none;background-image: url(:/Images/images/%1);background-repeat: "
                          "no-repeat;background-position: center center;}QToolTip {border: 0px; background-color: "
                          "rgb(238, 75, 130); color:white;}QPushButton:pressed{image:url(:/Images/images/%1);}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1); }")
        .arg(QLatin1String(image));
}

} // namespace

// --- which camera feeds the preview ------------------------------------------------------

QString PreferencesDialog::cameraNameById(const QString &id) const
{
    if (media)
        for (const auto &camera : media->getCameraList())
            if (camera.id.compare(id, Qt::CaseInsensitive) == 0)
                return camera.name;
    return QLatin1String(kCameraNotAvailable);
}

bool PreferencesDialog::isPreviewOnStreamingCamera() const
{
    auto settings = DialogSupport::settings();
    return settings->value(QStringLiteral("StreamingCameraID")).toString() ==
           settings->value(QStringLiteral("PreviewCameraID")).toString();
}

void PreferencesDialog::startCameraPreview()
{
    if (cameraPreviewState != 3 || !media || media->getCameraList().isEmpty())
        return;
    if (!isPreviewOnStreamingCamera())
        media->initCameraPreviewCapture(false);
    else if (!isVideoStarted())
        media->initCameraCapture(false);
    if (!fieldError[CameraField])
        showCameraStartingAnimation();
    cameraPreviewState = 1;
}

void PreferencesDialog::stopCameraPreview()
{
    if (cameraPreviewState != 1)
        return;
    if (media) {
        if (!isPreviewOnStreamingCamera())
            media->stopCameraPreviewCapture(false);
        else if (!isVideoStarted())
            media->stopCameraCapture(false);
    }
    cameraPreviewState = 3;
    clearPreviewScene();
}

void PreferencesDialog::stopWindowCamera()
{
    if (media)
        media->stopCameraPreviewCapture(false);
    stopCameraPreview();
}

void PreferencesDialog::clearPreviewScene()
{
    if (previewScene)
        previewScene->clear();
}

void PreferencesDialog::showCameraStartingAnimation()
{
    if (cameraStartingMovie)
        return;
    ui->noCameraLabel->hide();
    cameraStartingMovie = new QMovie(QStringLiteral(":/Images/images/loader-opaque.gif"));
    ui->cameraStartingLabel->show();
    ui->cameraStartingLabel->setGeometry(ui->localView->geometry());
    ui->cameraStartingLabel->setMovie(cameraStartingMovie);
    ui->cameraStartingLabel->raise();
    cameraStartingMovie->start();
}

void PreferencesDialog::removeCameraStartingAnimation()
{
    if (!cameraStartingMovie)
        return;
    cameraStartingMovie->stop();
    cameraStartingMovie->deleteLater();
    cameraStartingMovie = nullptr;
    ui->cameraStartingLabel->hide();
}

// --- camera signals ------------------------------------------------------------------------

void PreferencesDialog::cameraFailed(bool onStreamingCamera, bool formatRefused)
{
    if (isPreviewOnStreamingCamera() != onStreamingCamera)
        return;
    stopCameraPreview();
    fieldError[CameraField] = true;
    if (formatRefused)
        cameraNotSupported = true;
    updateAudioSetupErrorMessage(CAMERA_ERROR, true, false);
}

void PreferencesDialog::on_cameraCaptureStartComplete(bool started)
{
    if (!started)
        cameraFailed(true, false);
}
void PreferencesDialog::on_cameraPreviewCaptureStartComplete(bool started)
{
    if (!started)
        cameraFailed(false, false);
}
void PreferencesDialog::on_cameraFailure(QString) { cameraFailed(true, false); }
void PreferencesDialog::on_cameraPreviewFailure(QString) { cameraFailed(false, false); }
void PreferencesDialog::on_invalidCameraFormat() { cameraFailed(true, true); }
void PreferencesDialog::on_invalidPreviewCameraFormat() { cameraFailed(false, true); }
void PreferencesDialog::on_cameraCaptureStopComplete() {}
void PreferencesDialog::on_cameraPreviewCaptureStopComplete() {}

// --- the video saver -------------------------------------------------------------------------

bool PreferencesDialog::saveComputerVideoData()
{
    PREF_LOG(2, "saveComputerVideoData");
    auto settings = DialogSupport::settings();
    const QString previous = settings->value(QStringLiteral("StreamingCameraID")).toString();
    const QString name = cameraNameById(selectedCameraID);
    const bool videoSent = isVideoStarted();
    if (videoSent && previous != selectedCameraID && cameraPreviewState == 1) {
        if (!isPreviewOnStreamingCamera() && media)
            media->stopCameraPreviewCapture(true);
        cameraPreviewState = 3;
        clearPreviewScene();
    }
    settings->setValue(QStringLiteral("CameraName"), ui->cameraPushButton->text());
    settings->setValue(QStringLiteral("CameraID"), selectedCameraID);
    settings->setValue(QStringLiteral("StreamingCameraID"), selectedCameraID);
    settings->setValue(QStringLiteral("BackgroundReplacementType"), backgroundType);
    settings->setValue(QStringLiteral("BackgroundReplacementImage"), backgroundImage);

    // A new custom picture is told apart by its content: two pictures of one
    // byte size are still different pictures.
    const QString custom = bgrpAssetPath(QStringLiteral("custom-bg.png"));
    const QString backup = bgrpAssetPath(QStringLiteral("custom-bg-bk.png"));
    bool customChanged = false;
    if (QFile::exists(custom)) {
        customChanged = fileDigest(custom) != fileDigest(backup);
        QFile::copy(custom, backup);
    }
    if (videoSent && media) {
        if (previous != selectedCameraID) {
            showCameraStartingAnimation();
            media->updateCameraCaptureSettings();
        }
        if (backgroundType != savedBackgroundType || backgroundImage != savedBackgroundImage ||
            (backgroundImage == QLatin1String("custom-bg.png") && customChanged))
            media->changeBackgroundReplacementSettings();
    }
    savedBackgroundType = backgroundType;
    savedBackgroundImage = backgroundImage;
    fieldError[CameraField] = false;
    const bool remember = ui->rememberAVSetting->isChecked();
    settings->setValue(QStringLiteral("RememberVideoDevice"), remember);
    if (remember) {
        settings->setValue(QStringLiteral("SavedCameraID"), selectedCameraID);
        settings->setValue(QStringLiteral("SavedCameraName"), name);
        settings->setValue(QStringLiteral("SavedBackgroundReplacementType"), backgroundType);
        settings->setValue(QStringLiteral("SavedBackgroundReplacementImage"), backgroundImage);
    }
    settings.reset();
    updateValidationErrorMessage();
    return true;
}

// --- background strip -----------------------------------------------------------------------

QGraphicsView *PreferencesDialog::addTile(const QString &path, int index, int row)
{
    const QPixmap picture = QPixmap(path).scaled(120, 68, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    auto *view = new QGraphicsView(this);
    view->setGeometry(0, 0, 120, 68);
    view->setStyleSheet(QStringLiteral("border: none;"));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFixedSize(120, 68);
    auto *scene = new QGraphicsScene(view);
    scene->addPixmap(picture)->setPos(0, 0);
    view->setScene(scene);
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(125, 70));
    item->setData(kIndexRole, index);
    if (row < 0)
        imageList->addItem(item);
    else
        imageList->insertItem(row, item);
    imageList->setItemWidget(item, view);
    view->viewport()->installEventFilter(this);
    return view;
}

void PreferencesDialog::setupBackgroundList()
{
    auto *layout = new QHBoxLayout(ui->bgrpFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    imageList = new QListWidget(ui->bgrpFrame);
    imageList->setObjectName(QStringLiteral("backgroundImageList"));
    imageList->setGeometry(0, 0, 500, 70);
    imageList->setFixedSize(500, 70);
    imageList->setViewMode(QListView::ListMode);
    imageList->setFlow(QListView::LeftToRight);
    imageList->setSpacing(0);
    imageList->setFrameShape(QFrame::NoFrame);
    imageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    imageList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(imageList);
    connect(imageList, &QListWidget::itemClicked, this, &PreferencesDialog::on_listImageItemClicked);

    leftArrow = new QPushButton(ui->bgrpFrame);
    leftArrow->setObjectName(QStringLiteral("backgroundLeftArrow"));
    leftArrow->setFixedSize(15, 21);
    leftArrow->setEnabled(false);
    leftArrow->setFlat(true);
    leftArrow->setStyleSheet(arrowStyle("left_arrow.png"));
    connect(leftArrow, &QPushButton::clicked, this, &PreferencesDialog::on_leftArrowBtnClicked);
    layout->insertWidget(0, leftArrow);

    {
        auto settings = DialogSupport::settings();
        savedBackgroundType = settings->value(QStringLiteral("BackgroundReplacementType")).toString();
        savedBackgroundImage = settings->value(QStringLiteral("BackgroundReplacementImage")).toString();
    }
    backgroundType = savedBackgroundType;
    backgroundImage = savedBackgroundImage;

    const QString custom = bgrpAssetPath(QStringLiteral("custom-bg.png"));
    const QString backup = bgrpAssetPath(QStringLiteral("custom-bg-bk.png"));
    if (QFile::exists(custom)) {
        QFile::remove(backup);
        QFile::copy(custom, backup);
    }
    for (int index = 0; index < 9; ++index) {
        const QString name = QLatin1String(backgroundImageNames[index]);
        if (!QFile::exists(bgrpAssetPath(name)))
            continue;
        addTile(bgrpAssetPath(name), index, -1);
        const int row = imageList->count() - 1;
        if (index == 0 && (savedBackgroundType == QLatin1String("None") || savedBackgroundType.isEmpty()))
            selectEntry(row, QStringLiteral("None"));
        if (index == 1 && savedBackgroundType == QLatin1String("Blur"))
            selectEntry(row, QStringLiteral("Blur"));
        if (savedBackgroundImage == name && savedBackgroundType == QLatin1String("Image"))
            selectEntry(row, QStringLiteral("Image"));
    }

    rightArrow = new QPushButton(ui->bgrpFrame);
    rightArrow->setObjectName(QStringLiteral("backgroundRightArrow"));
    rightArrow->setFixedSize(10, 21);
    rightArrow->setFlat(true);
    rightArrow->setStyleSheet(arrowStyle("right_arrow.png"));
    connect(rightArrow, &QPushButton::clicked, this, &PreferencesDialog::on_rightArrowBtnClicked);
    layout->addWidget(rightArrow);
}

void PreferencesDialog::selectEntry(int row, const QString &type)
{
    QListWidgetItem *item = imageList->item(row);
    const QString name = QLatin1String(backgroundImageNames[item->data(kIndexRole).toInt()]);
    selectedEntry = row;
    markSelectedTile(qobject_cast<QGraphicsView *>(imageList->itemWidget(item)), true);
    imageList->setCurrentRow(row);
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("BackgroundReplacementType"), type);
    settings->setValue(QStringLiteral("BackgroundReplacementImage"), name);
    backgroundType = type;
    backgroundImage = name;
}

void PreferencesDialog::markSelectedTile(QGraphicsView *tile, bool draw)
{
    if (!tile || !tile->scene())
        return;
    QGraphicsScene *scene = tile->scene();
    for (QGraphicsItem *item : scene->items()) {
        if (qgraphicsitem_cast<QGraphicsRectItem *>(item) && item->zValue() == 1.0) {
            scene->removeItem(item);
            delete item;
            break;
        }
    }
    if (!draw)
        return;
    const QRectF bounds = scene->itemsBoundingRect();
    auto *frame = scene->addRect(bounds.x() + 1, bounds.y() + 1, bounds.width() - 2, bounds.height() - 2,
                                 QPen(QColor(76, 198, 133), 2));
    frame->setZValue(1.0);
}

bool PreferencesDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (int row = 0; imageList && row < imageList->count(); ++row) {
            auto *view = qobject_cast<QGraphicsView *>(imageList->itemWidget(imageList->item(row)));
            if (view && view->viewport() == watched) {
                PREF_LOG(2, "on_graphicsViewMousePress");
                on_listImageItemClicked(imageList->item(row));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PreferencesDialog::on_listImageItemClicked(QListWidgetItem *item)
{
    PREF_LOG(2, "on_listImageItemClicked");
    // A press on any tile ends a picture-size error, its text included.
    if (fieldError[ImageSizeField]) {
        fieldError[ImageSizeField] = false;
        updateAudioSetupErrorMessage(IMAGE_SIZE_ERROR, false, false);
    }
    int index = item->data(kIndexRole).toInt();
    bool replaced = false;
    if (index == 0) {
        backgroundType = QStringLiteral("None");
        backgroundImage = QStringLiteral("none.png");
    } else if (index == 1) {
        backgroundType = QStringLiteral("Blur");
        backgroundImage = QStringLiteral("blur.png");
    } else if (index == kImportIndex) {
        if (!importBackground(replaced))
            return;
        for (int row = 0; row < imageList->count(); ++row)
            if (imageList->item(row)->data(kIndexRole).toInt() == kCustomIndex)
                item = imageList->item(row);
    } else {
        backgroundType = QStringLiteral("Image");
        backgroundImage = QLatin1String(backgroundImageNames[index]);
    }
    const int row = imageList->row(item);
    if (!replaced && row == selectedEntry)
        return;
    rebuildRemover = true;
    updateVideoChangeState(replaced);
    if (selectedEntry >= 0 && selectedEntry < imageList->count())
        markSelectedTile(qobject_cast<QGraphicsView *>(imageList->itemWidget(imageList->item(selectedEntry))), false);
    imageList->setCurrentRow(row);
    markSelectedTile(qobject_cast<QGraphicsView *>(imageList->itemWidget(item)), true);
    selectedEntry = row;
}

QString PreferencesDialog::chooseBackgroundFile()
{
    if (backgroundFileChooser)
        return backgroundFileChooser();
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open Image"), desktops.value(0),
                                        QStringLiteral("Image Files (*.png *.jpg *.jpeg)"));
}

bool PreferencesDialog::importBackground(bool &replaced)
{
    const QString chosen = chooseBackgroundFile();
    if (chosen.isEmpty())
        return false;
    if (QFileInfo(chosen).size() > kMaxImportBytes) {
        fieldError[ImageSizeField] = true;
        updateAudioSetupErrorMessage(IMAGE_SIZE_ERROR, true, false);
        return false;
    }
    const QString target = bgrpAssetPath(QStringLiteral("custom-bg.png"));
    const QByteArray before = fileDigest(target);
    QFile::remove(target);
    if (!QFile::copy(chosen, target)) {
        // A failed copy is reported; the strip and the choice stay as they were.
        PREF_LOG(4, "Background image import failed - %s", chosen.toUtf8().constData());
        audioVideoError = QStringLiteral("The picture could not be imported");
        updateValidationErrorMessage();
        return false;
    }
    replaced = before.isEmpty() || before != fileDigest(target);
    for (int row = 0; row < imageList->count(); ++row) {
        if (imageList->item(row)->data(kIndexRole).toInt() == kCustomIndex) {
            if (row == selectedEntry)
                selectedEntry = -1;
            delete imageList->takeItem(row);
            break;
        }
    }
    backgroundType = QStringLiteral("Image");
    backgroundImage = QStringLiteral("custom-bg.png");
    int importRow = imageList->count();
    for (int row = 0; row < imageList->count(); ++row)
        if (imageList->item(row)->data(kIndexRole).toInt() == kImportIndex)
            importRow = row;
    addTile(target, kCustomIndex, importRow);
    rightArrow->setEnabled(true);
    return true;
}

void PreferencesDialog::on_leftArrowBtnClicked(bool)
{
    PREF_LOG(2, "on_leftArrowBtnClicked");
    const QListWidgetItem *item = imageList->itemAt(30, 30);
    const int row = item ? imageList->row(item) : -1;
    if (row <= 0)
        return;
    imageList->setCurrentRow(row - 1);
    imageList->scrollToItem(imageList->item(row - 1), QAbstractItemView::PositionAtTop);
    rightArrow->setEnabled(true);
    leftArrow->setEnabled(row - 1 != 0);
}

void PreferencesDialog::on_rightArrowBtnClicked(bool)
{
    PREF_LOG(2, "on_rightArrowBtnClicked");
    const QListWidgetItem *item = imageList->itemAt(imageList->width() - 30, imageList->height() - 30);
    const int row = item ? imageList->row(item) : -1;
    if (row >= imageList->count() - 1)
        return;
    imageList->setCurrentRow(row + 1);
    imageList->scrollToItem(imageList->item(row + 1), QAbstractItemView::PositionAtBottom);
    leftArrow->setEnabled(true);
    rightArrow->setEnabled(row + 1 != imageList->count() - 1);
}

// --- preview frames ------------------------------------------------------------------------------

void PreferencesDialog::on_displayFrame(QSharedPointer<unsigned char>, QSharedPointer<unsigned char> frameWithoutBG,
                                        int width, int height)
{
    if (isPreviewOnStreamingCamera())
        handleFrame(frameWithoutBG.data(), width, height);
}

void PreferencesDialog::on_displayPreviewFrame(QSharedPointer<unsigned char>, QSharedPointer<unsigned char> frameWithoutBG,
                                               int width, int height)
{
    if (!isPreviewOnStreamingCamera())
        handleFrame(frameWithoutBG.data(), width, height);
}

void PreferencesDialog::handleFrame(unsigned char *pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    unsigned char *shown = pixels;
    if (backgroundType != QLatin1String("None")) {
        if (!backgroundRemover || rebuildRemover || removerFrameSize != QSize(width, height)) {
            rebuildRemover = false;
            InitializeBG(width, height);
        }
        if (backgroundRemover) {
            unsigned char *replaced = backgroundRemover->change(pixels, size_t(width) * size_t(height) * 4);
            if (replaced)
                shown = replaced;
        }
    }
    if (fieldError[CameraField]) {
        fieldError[CameraField] = false;
        cameraNotSupported = false;
        updateAudioSetupErrorMessage(CAMERA_ERROR, false, false);
    }
    ui->noCameraLabel->hide();
    removeCameraStartingAnimation();
    lastFrameSize = QSize(width, height);
    showPreviewImage(QImage(shown, width, height, QImage::Format_ARGB32_Premultiplied).copy());
}

void PreferencesDialog::InitializeBG(int width, int height)
{
    ConfigFileParser *config = ConfigFileParser::getInstance();
    const int modelWidth = config->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                          QStringLiteral("BackgroundReplacementModelWidth")).toInt();
    const int modelHeight = config->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                           QStringLiteral("BackgroundReplacementModelHeight")).toInt();
    const int skipRate = config->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                        QStringLiteral("BackgroundReplacementSkipRate")).toInt();
    const std::string modelFile = mattex::segmentationModelFile(modelWidth, modelHeight);
    const std::string modelPath =
        modelFile.empty() ? std::string()
                          : (utilities->getApplicationDataFolderPath() + QStringLiteral("/bgrp/models/")).toStdString() + modelFile;
    delete backgroundRemover;
    backgroundRemover = nullptr;
    try {
        if (backgroundType == QLatin1String("Image")) {
            const QString picture =
                preparePreviewBackground(bgrpAssetPath(backgroundImage), width, height);
            // Read back as a three-channel BGR picture.
            const QImage read = QImage(picture).convertToFormat(QImage::Format_RGB888).rgbSwapped();
            cv::Mat background;
            if (!read.isNull())
                background = cv::Mat(read.height(), read.width(), CV_8UC3, const_cast<uchar *>(read.constBits()),
                                     size_t(read.bytesPerLine()))
                                 .clone();
            if (background.empty()) {
                // A picture that cannot be read must not end the program: the
                // preview shows the camera picture and says why.
                PREF_LOG(4, "Background Replacement Initialization Error - %s", "background picture unreadable");
                audioVideoError = QStringLiteral("The background picture could not be loaded");
                updateValidationErrorMessage();
                return;
            }
            backgroundRemover = new Bg_change(modelPath, background, height, width, "BGRA");
        } else if (backgroundType == QLatin1String("Blur")) {
            backgroundRemover = new Bg_change(modelPath, height, width, "BGRA");
        }
    } catch (const std::exception &error) {
        PREF_LOG(4, "Background Replacement Initialization Error - %s", error.what());
        backgroundRemover = nullptr;
    }
    if (!backgroundRemover)
        return;
    backgroundRemover->skip_rate = skipRate;
    backgroundRemover->image_h = modelHeight;
    backgroundRemover->image_w = modelWidth;
    backgroundRemover->save_log(false);
    removerFrameSize = QSize(width, height);
}

QString PreferencesDialog::preparePreviewBackground(const QString &picture, int width, int height)
{
    const QImage source(picture);
    const QString path = bgrpAssetPath(QStringLiteral("previewbackground.png"));
    if (source.isNull()) {
        QFile::remove(path);
        return path;
    }
    const float s = std::max(float(width) / float(source.width()), float(height) / float(source.height()));
    const QImage scaled = source.scaled(int(source.width() * s), int(source.height() * s), Qt::KeepAspectRatio,
                                        Qt::FastTransformation);
    const int left = int((source.width() * s - width) / 2);
    const int top = int((source.height() * s - height) / 2);
    scaled.copy(left, top, width, height).save(path, "PNG");
    return path;
}

QRect PreferencesDialog::previewImageRect(int width, int height)
{
    const bool wide = height * 16 == width * 9;
    const QSize target = wide ? QSize(160, 90) : QSize(144, 108);
    if (ui->localView->height() != target.height() + 2)
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->localView, ui->cameraStartingLabel, ui->cameraPreviewFrame})
            widget->resize(target.width() + 2, target.height() + 2);
    const float s = std::min(float(target.width()) / float(width), float(target.height()) / float(height));
    return QRect(0, 0, int(width * s), int(height * s));
}

void PreferencesDialog::showPreviewImage(const QImage &image)
{
    const QRect size = previewImageRect(lastFrameSize.width(), lastFrameSize.height());
    const QImage scaled = image.scaled(size.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!previewScene) {
        previewScene = new QGraphicsScene(this);
        ui->localView->setScene(previewScene);
        ui->localView->raise();
    }
    previewScene->clear();
    previewScene->addPixmap(QPixmap::fromImage(scaled));
    previewScene->setSceneRect(0, 0, scaled.width(), scaled.height());
    ui->localView->fitInView(previewScene->itemsBoundingRect(), Qt::KeepAspectRatio);
}
