// The window's camera (which instance feeds the preview, start, stop, the
// starting animation, failures), the video saver, and the background strip
// with the live background replacement of the preview.

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "BackgroundRemoval.h"
#include "BackgroundStrip.h"
#include "Bg_change.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "PreferencesLog.h"
#include "PreferencesMediaLink.h"
#include "Utilities.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMovie>
#include <QSettings>


#include <exception>

// --- which camera feeds the preview ------------------------------------------------------

QString PreferencesDialog::cameraNameById(const QString &id) const
{
    // The list is asked for anew on each call, so a camera that was unplugged is no longer found.
    // Ids match regardless of letter case: "cam-A1" finds "CAM-a1".
    if (media)
        for (const auto &camera : media->getCameraList())
            if (camera.id.compare(id, Qt::CaseInsensitive) == 0)
                return camera.name;
    return QLatin1String(kCameraNotAvailable);
}

bool PreferencesDialog::isPreviewOnStreamingCamera() const
{
    // Two missing keys both read as empty and compare equal, so the preview then counts as running
    // on the streaming camera. Unlike the name lookup, this comparison is case-sensitive.
    auto settings = DialogSupport::settings();
    return settings->value(QStringLiteral("StreamingCameraID")).toString() ==
           settings->value(QStringLiteral("PreviewCameraID")).toString();
}

void PreferencesDialog::startCameraPreview()
{
    // A preview that is already started, a missing link or an empty camera list leaves the state
    // as it was, so a later call can still start it.
    if (cameraPreviewState != 3 || !media || media->getCameraList().isEmpty())
        return;
    // One capture at most is requested. If the preview shares the streaming camera and video is
    // already started, nothing is requested, as on_displayFrame takes the frames of that capture.
    if (!isPreviewOnStreamingCamera())
        media->initCameraPreviewCapture(false);
    else if (!isVideoStarted())
        media->initCameraCapture(false);
    // The animation hides noCameraLabel and covers the view, so it is held back while a camera
    // error stands.
    if (!fieldError[CameraField])
        showCameraStartingAnimation();
    // Set even when no capture had to be started, so that stopCameraPreview will later clear the
    // picture.
    cameraPreviewState = 1;
}

void PreferencesDialog::stopCameraPreview()
{
    if (cameraPreviewState != 1)
        return;
    if (media) {
        // Mirrors the choice made at the start: a streaming camera whose video is started is left
        // running, since stopping it here would cut the video others receive.
        if (!isPreviewOnStreamingCamera())
            media->stopCameraPreviewCapture(false);
        else if (!isVideoStarted())
            media->stopCameraCapture(false);
    }
    // The state is reset at the request, without waiting for the stop-complete signal, so a new
    // start may follow at once.
    cameraPreviewState = 3;
    clearPreviewScene();
}

void PreferencesDialog::stopWindowCamera()
{
    // Sent whatever the state or the stored ids say, since the ids may have changed after the
    // preview capture was started.
    if (media)
        media->stopCameraPreviewCapture(false);
    stopCameraPreview();
}

void PreferencesDialog::clearPreviewScene()
{
    // The scene exists only after the first frame was shown. Clearing deletes its items but keeps
    // the scene for the next start.
    if (previewScene)
        previewScene->clear();
}

void PreferencesDialog::showCameraStartingAnimation()
{
    // A second request keeps the running movie; creating another would lose the pointer to the
    // first, which has no parent to free it.
    if (cameraStartingMovie)
        return;
    ui->noCameraLabel->hide();
    cameraStartingMovie = new QMovie(QStringLiteral(":/Images/images/loader-opaque.gif"));
    ui->cameraStartingLabel->show();
    // Geometry is copied on each show because previewImageRect resizes the view to suit the
    // frame's shape.
    ui->cameraStartingLabel->setGeometry(ui->localView->geometry());
    ui->cameraStartingLabel->setMovie(cameraStartingMovie);
    // Needed because showPreviewImage raises localView when it creates the scene, which can leave
    // this label behind it.
    ui->cameraStartingLabel->raise();
    cameraStartingMovie->start();
}

void PreferencesDialog::removeCameraStartingAnimation()
{
    if (!cameraStartingMovie)
        return;
    cameraStartingMovie->stop();
    // The label still has the movie set, so deletion waits for the event loop, while the member
    // becomes null at once and a new animation can start.
    cameraStartingMovie->deleteLater();
    cameraStartingMovie = nullptr;
    ui->cameraStartingLabel->hide();
}

// --- camera signals ------------------------------------------------------------------------

void PreferencesDialog::cameraFailed(bool onStreamingCamera, bool formatRefused)
{
    // Drops reports from the camera that is not being previewed. With streaming camera A and
    // preview camera B, a failure of A must not stop B's picture.
    if (isPreviewOnStreamingCamera() != onStreamingCamera)
        return;
    stopCameraPreview();
    // Raised after the stop and before the message update. From here until a frame arrives or the
    // settings are saved, a restarted preview shows no starting animation.
    fieldError[CameraField] = true;
    if (formatRefused)
        cameraNotSupported = true;
    updateAudioSetupErrorMessage(CAMERA_ERROR, true, false);
}

void PreferencesDialog::on_cameraCaptureStartComplete(bool started)
{
    // Success needs no action: a started capture may still deliver nothing, so the first frame in
    // handleFrame ends the animation and any camera error.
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
// Nothing to do on completion, as stopCameraPreview has already reset the state and cleared the
// scene.
void PreferencesDialog::on_cameraCaptureStopComplete() {}
void PreferencesDialog::on_cameraPreviewCaptureStopComplete() {}

// --- the video saver -------------------------------------------------------------------------

bool PreferencesDialog::saveComputerVideoData()
{
    PREF_LOG(2, "saveComputerVideoData");
    auto settings = DialogSupport::settings();
    // Read before the key is overwritten below; the later comparisons need the old camera.
    const QString previous = settings->value(QStringLiteral("StreamingCameraID")).toString();
    const QString name = cameraNameById(selectedCameraID);
    const bool videoSent = isVideoStarted();
    // Must run before StreamingCameraID is stored. With A streaming, B previewed and B selected,
    // the ids differ now and B's preview capture is stopped; after the store both would be B and
    // the capture would be left running beside the stream.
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
        customChanged = BackgroundStrip::fileDigest(custom) != BackgroundStrip::fileDigest(backup);
        QFile::copy(custom, backup);
    }
    // The running video is told only after the new values are stored, since neither call passes
    // the camera or background along. Without video, storing them is enough.
    if (videoSent && media) {
        if (previous != selectedCameraID) {
            showCameraStartingAnimation();
            media->updateCameraCaptureSettings();
        }
        // The last condition catches a new picture under the old name: type and image are then
        // equal to the saved ones, and only the content comparison shows the difference.
        if (backgroundType != savedBackgroundType || backgroundImage != savedBackgroundImage ||
            (backgroundImage == QLatin1String("custom-bg.png") && customChanged))
            media->changeBackgroundReplacementSettings();
    }
    // Follows the comparison above, which needs the previously saved pair.
    savedBackgroundType = backgroundType;
    savedBackgroundImage = backgroundImage;
    fieldError[CameraField] = false;
    const bool remember = ui->rememberAVSetting->isChecked();
    settings->setValue(QStringLiteral("RememberVideoDevice"), remember);
    // When the box is clear, the Saved keys keep their earlier values; they are not erased.
    if (remember) {
        settings->setValue(QStringLiteral("SavedCameraID"), selectedCameraID);
        settings->setValue(QStringLiteral("SavedCameraName"), name);
        settings->setValue(QStringLiteral("SavedBackgroundReplacementType"), backgroundType);
        settings->setValue(QStringLiteral("SavedBackgroundReplacementImage"), backgroundImage);
    }
    // Lets go of the settings object before the error display is updated; a QSettings writes its
    // pending values when it is destroyed.
    settings.reset();
    updateValidationErrorMessage();
    return true;
}

// --- background strip -----------------------------------------------------------------------

void PreferencesDialog::setBackgroundFileChooser(std::function<QString()> chooser)
{
    strip->setFileChooser(std::move(chooser));
}

void PreferencesDialog::setupBackgroundList()
{
    strip = new BackgroundStrip(ui->bgrpFrame, {QSize(500, 70), QSize(120, 68), QSize(125, 70), "left_arrow.png", "right_arrow.png"},
                                bgrpAssetPath(QString()));
    // The strip keeps the working choice; Save stores it.
    connect(strip, &BackgroundStrip::sig_choiceTaken, this, [this](const QString &type, const QString &image) {
        backgroundType = type;
        backgroundImage = image;
    });
    // A press on any tile ends a picture-size error, its text included.
    connect(strip, &BackgroundStrip::sig_tilePressed, this, [this] {
        // Without a standing size error, a press must not touch the error display, where another
        // message may be showing.
        if (!fieldError[ImageSizeField])
            return;
        fieldError[ImageSizeField] = false;
        updateAudioSetupErrorMessage(IMAGE_SIZE_ERROR, false, false);
    });
    connect(strip, &BackgroundStrip::sig_imageTooLarge, this, [this] {
        fieldError[ImageSizeField] = true;
        updateAudioSetupErrorMessage(IMAGE_SIZE_ERROR, true, false);
    });
    connect(strip, &BackgroundStrip::sig_importFailed, this, [this] {
        // Sets only the text and no fieldError flag, so the tile-press handler above does not take
        // this message away.
        audioVideoError = QStringLiteral("The picture could not be imported");
        updateValidationErrorMessage();
    });
    connect(strip, &BackgroundStrip::sig_selectionChanged, this, [this](bool pictureReplaced) {
        // Only marks the remover as outdated; handleFrame rebuilds it with the next frame's size.
        rebuildRemover = true;
        // A replaced picture counts as a change even when the choice is the same.
        updateVideoChangeState(pictureReplaced);
    });

    {
        auto settings = DialogSupport::settings();
        savedBackgroundType = settings->value(QStringLiteral("BackgroundReplacementType")).toString();
        savedBackgroundImage = settings->value(QStringLiteral("BackgroundReplacementImage")).toString();
    }
    // Starting the working choice equal to the saved one means an untouched page shows no
    // difference.
    backgroundType = savedBackgroundType;
    backgroundImage = savedBackgroundImage;

    const QString custom = bgrpAssetPath(QStringLiteral("custom-bg.png"));
    const QString backup = bgrpAssetPath(QStringLiteral("custom-bg-bk.png"));
    if (QFile::exists(custom)) {
        // QFile::copy refuses to overwrite, so the old backup has to go first. The fresh copy is
        // the content that saving later compares the custom picture with.
        QFile::remove(backup);
        QFile::copy(custom, backup);
    }
    // Comes last, so that any signal sent while loading meets connected handlers and filled-in
    // saved values.
    strip->load(savedBackgroundType, savedBackgroundImage);
}

// --- preview frames ------------------------------------------------------------------------------

void PreferencesDialog::on_displayFrame(QSharedPointer<unsigned char>, QSharedPointer<unsigned char> frameWithoutBG,
                                        int width, int height)
{
    // Decided for each frame, so a change of the stored ids switches the source without
    // reconnecting any signal.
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
        // Rebuilt when there is none, when the choice changed or when the frame size changed. A
        // failed build leaves none, so the next frame tries again.
        if (!backgroundRemover || rebuildRemover || removerFrameSize != QSize(width, height)) {
            rebuildRemover = false;
            InitializeBG(width, height);
        }
        if (backgroundRemover) {
            // Four bytes per pixel: a 640 x 480 frame is 1,228,800 bytes. Casting before
            // multiplying keeps the product out of int range limits. A null result leaves the
            // camera picture in `shown`.
            unsigned char *replaced = backgroundRemover->change(pixels, size_t(width) * size_t(height) * 4);
            if (replaced)
                shown = replaced;
        }
    }
    // An arriving frame proves that the camera works, so the error ends here and not when the
    // capture reports its start.
    if (fieldError[CameraField]) {
        fieldError[CameraField] = false;
        cameraNotSupported = false;
        updateAudioSetupErrorMessage(CAMERA_ERROR, false, false);
    }
    ui->noCameraLabel->hide();
    removeCameraStartingAnimation();
    // Must be set before showPreviewImage, which takes the size from this member.
    lastFrameSize = QSize(width, height);
    // QImage only wraps the given buffer, which belongs to the frame or the remover; copy() gives
    // the picture pixels of its own.
    showPreviewImage(QImage(shown, width, height, QImage::Format_ARGB32_Premultiplied).copy());
}

void PreferencesDialog::InitializeBG(int width, int height)
{
    // Deleted and set to null first, so the early return below cannot leave a dangling or outdated
    // remover.
    delete backgroundRemover;
    backgroundRemover = nullptr;
    // Stays empty for types other than "Image", which are created without a picture.
    cv::Mat background;
    if (backgroundType == QLatin1String("Image")) {
        // Cut to the frame's size, stored and read back as a three-channel picture.
        const QString picture = preparePreviewBackground(bgrpAssetPath(backgroundImage), width, height);
        background = BackgroundRemoval::bgrPicture(QImage(picture));
        if (background.empty()) {
            // A picture that cannot be read must not end the program: the
            // preview shows the camera picture and says why.
            PREF_LOG(4, "Background Replacement Initialization Error - %s", "background picture unreadable");
            audioVideoError = QStringLiteral("The background picture could not be loaded");
            updateValidationErrorMessage();
            return;
        }
    }
    // release() hands ownership to the plain pointer, which the delete at the top of this method
    // ends on the next build.
    backgroundRemover = BackgroundRemoval::create(backgroundType, background, width, height).release();
    if (backgroundRemover)
        removerFrameSize = QSize(width, height);
}

QString PreferencesDialog::preparePreviewBackground(const QString &picture, int width, int height)
{
    const QString path = bgrpAssetPath(QStringLiteral("previewbackground.png"));
    const QImage cut = BackgroundRemoval::coveringCut(QImage(picture), width, height);
    // Removing the file matters: an earlier cut left in place would be read back by InitializeBG
    // and shown as if it were the chosen picture.
    if (cut.isNull())
        QFile::remove(path);
    else
        cut.save(path, "PNG");
    return path;
}

QRect PreferencesDialog::previewImageRect(int width, int height)
{
    // Multiplying crosswise tests for exactly 16:9 without rounding. 1280 x 720 gives 11520 on
    // both sides and is wide; 640 x 480 gives 7680 against 5760 and is not.
    const bool wide = height * 16 == width * 9;
    const QSize target = wide ? QSize(160, 90) : QSize(144, 108);
    // Both targets differ in height (90 and 108, so 92 and 110 with the margin), which makes the
    // height alone enough to see that a resize is due.
    if (ui->localView->height() != target.height() + 2)
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->localView, ui->cameraStartingLabel, ui->cameraPreviewFrame})
            widget->resize(target.width() + 2, target.height() + 2);
    // The smaller ratio makes the whole picture fit. For 1280 x 720 both are 0.125, giving 160 x
    // 90; in other shapes one side stays shorter than the target.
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
    // Removes the previous frame's pixmap; without this, items would pile up with every frame.
    previewScene->clear();
    previewScene->addPixmap(QPixmap::fromImage(scaled));
    // Set explicitly because a scene's automatic rectangle grows but does not shrink, so a smaller
    // picture after a larger one would sit off-centre.
    previewScene->setSceneRect(0, 0, scaled.width(), scaled.height());
    ui->localView->fitInView(previewScene->itemsBoundingRect(), Qt::KeepAspectRatio);
}
