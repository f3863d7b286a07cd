// The device page's cameras on the program's own camera driver: the session
// controller's stream and preview cameras over the real libtandrel.so, with
// its synthetic cameras, and the background replacement of the live preview.

#include "PreferencesBackgroundFixture.h"

#include "KelmoraConference.h"

#include <QGraphicsView>

using namespace preferences_test;

namespace {

class PreferencesCameras : public PreferencesBackground {
protected:
    PreferencesCameras() { videoAccount = true; }

    void SetUp() override
    {
        // A YUY2 and an MJPEG camera of the engine's own.
        qputenv("KC_SYNTHETIC_CAMERA", "9,15");
        PreferencesBackground::SetUp();
        store("CameraID", "synthetic:9");
        store("CameraName", "Synthetic Camera (YUY2)");
        store("StreamingCameraID", "synthetic:9");
        QObject::connect(controller, &KelmoraConference::sig_displayLocalView, &counter, [this] { ++streamFrames; });
        QObject::connect(controller, &KelmoraConference::sig_displayPreviewLocalView, &counter,
                         [this] { ++previewFrames; });
    }
    void TearDown() override
    {
        delete dialog.data();
        controller->stopCameraCapture(true);
        controller->stopCameraPreviewCapture(true);
        QObject::disconnect(controller, nullptr, &counter, nullptr);
        PreferencesBackground::TearDown();
        qunsetenv("KC_SYNTHETIC_CAMERA");
    }

    void openOnTheController()
    {
        controller->setVOIPEnabled(false);
        delete dialog.data();
        dialog = new PreferencesDialog(nullptr);
        dialog->show();
        strip = widget<QListWidget>(dialog, "backgroundImageList");
        ASSERT_TRUE(widget(dialog, "audioFrame")->isVisible());
    }
    // The preview's picture once `frames` more frames of the counted camera have been drawn.
    QImage previewAfter(int *count, int frames = 3)
    {
        const int until = *count + frames;
        EXPECT_TRUE(waitUntil([&] { return *count >= until; }, 10000)) << "no camera frames";
        return widget(dialog, "localView")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QObject counter;
    int streamFrames = 0;
    int previewFrames = 0;
};

TEST_F(PreferencesCameras, TheStreamCameraFeedsThePreviewAndTheChosenBackgroundReplacesItsPicture)
{
    openOnTheController();
    EXPECT_EQ(button(dialog, "cameraPushButton")->text(), QStringLiteral("Synthetic Camera (YUY2)"));
    EXPECT_TRUE(widget(dialog, "customBackgroundLabel")->isVisible());
    // Preview and stream name the same camera: the stream camera captures for
    // the preview alone, and its first frame ends the starting animation.
    ASSERT_TRUE(waitUntil([&] { return streamFrames > 0; }, 10000)) << "the stream camera did not start";
    EXPECT_TRUE(waitUntil([&] { return widget(dialog, "cameraStartingLabel")->isHidden(); }, 3000));
    EXPECT_TRUE(widget(dialog, "noCameraLabel")->isHidden());
    EXPECT_EQ(previewFrames, 0);
    EXPECT_FALSE(controller->isVideoStarted());

    const QImage plain = previewAfter(&streamFrames);
    const QImage plainAgain = previewAfter(&streamFrames);
    // Only the test pattern's small moving square differs between frames.
    EXPECT_LT(meanColourDifference(plain, plainAgain), 8.0);

    press(3); // office picture
    const QImage replaced = previewAfter(&streamFrames);
    ASSERT_EQ(plain.size(), replaced.size());
    saveScreenshot(dialog, QStringLiteral("preferences_camera_background"));
    // The pattern holds no person: the mask keeps next to nothing of it.
    EXPECT_GT(meanColourDifference(plain, replaced), 20.0);
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::VideoPage));

    press(0);
    EXPECT_LT(meanColourDifference(plain, previewAfter(&streamFrames)), 8.0);
}

TEST_F(PreferencesCameras, AnotherCameraPreviewsOnThePreviewCameraAndSaveStoresIt)
{
    openOnTheController();
    ASSERT_TRUE(waitUntil([&] { return streamFrames > 0; }, 10000));
    button(dialog, "downloadArrowCamera")->click();
    auto *list = widget<QListWidget>(dialog, "cameraList");
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Synthetic Camera (MJPEG)"));
    QMetaObject::invokeMethod(dialog, "on_cameraList_itemClicked", Q_ARG(QListWidgetItem *, list->item(1)));
    EXPECT_EQ(stored("PreviewCameraID").toString(), QStringLiteral("synthetic:15"));

    // The stream camera stops; the preview camera's frames are now drawn.
    const QImage shown = previewAfter(&previewFrames);
    EXPECT_FALSE(shown.isNull());
    const int streamed = streamFrames;
    QTest::qWait(300);
    EXPECT_EQ(streamFrames, streamed) << "the stream camera still runs";
    EXPECT_EQ(bannerText(dialog), QString());

    button(dialog, "saveButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stored("CameraID").toString(), QStringLiteral("synthetic:15"));
    EXPECT_EQ(stored("CameraName").toString(), QStringLiteral("Synthetic Camera (MJPEG)"));
    EXPECT_EQ(stored("StreamingCameraID").toString(), QStringLiteral("synthetic:15"));
}

TEST_F(PreferencesCameras, AnUnpluggedCameraIsReportedAndItsReturnRestartsThePreview)
{
    openOnTheController();
    ASSERT_TRUE(waitUntil([&] { return streamFrames > 0; }, 10000));
    qputenv("KC_SYNTHETIC_CAMERA", "15");
    QMetaObject::invokeMethod(dialog, "on_audioDeviceStatus");
    EXPECT_EQ(bannerText(dialog), QStringLiteral("Selected camera is not available"));
    EXPECT_TRUE(widget(dialog, "noCameraLabel")->isVisible());

    qputenv("KC_SYNTHETIC_CAMERA", "9,15");
    QMetaObject::invokeMethod(dialog, "on_audioDeviceStatus");
    const int before = streamFrames;
    ASSERT_TRUE(waitUntil([&] { return streamFrames > before; }, 10000)) << "the camera did not start again";
    EXPECT_TRUE(waitUntil([&] { return bannerText(dialog).isEmpty(); }, 3000));
}

// No camera chosen yet: the preview runs while the button reads "Select
// camera"; the first poll stores the first camera as the chosen one and
// leaves the button's text, the preview and the page's changed state alone.
TEST_F(PreferencesCameras, WithNoCameraChosenTheFirstPollStoresTheFirstCameraButKeepsSelectCamera)
{
    store("CameraID", "");
    store("CameraName", "");
    openOnTheController();
    EXPECT_EQ(button(dialog, "cameraPushButton")->text(), QStringLiteral("Select camera"));
    ASSERT_TRUE(waitUntil([&] { return streamFrames > 0; }, 10000)) << "no preview";
    QMetaObject::invokeMethod(dialog, "on_audioDeviceStatus");
    EXPECT_EQ(button(dialog, "cameraPushButton")->text(), QStringLiteral("Select camera"));
    EXPECT_EQ(stored("CameraID").toString(), QStringLiteral("synthetic:9"));
    EXPECT_EQ(stored("CameraName").toString(), QStringLiteral("Synthetic Camera (YUY2)"));
    EXPECT_FALSE(dialog->isPageChanged(PreferencesDialog::VideoPage));
    // The preview goes on drawing frames after the poll.
    const int drawn = streamFrames;
    EXPECT_TRUE(waitUntil([&] { return streamFrames > drawn; }, 10000)) << "the preview stopped";
}

// The user's video is being sent (the stream camera runs): the window starts
// no capture of its own, shows the stream's frames, and Save hands a new
// background to the running stream.
TEST_F(PreferencesCameras, WhileVideoIsSentThePreviewShowsTheStreamAndSaveReconfiguresIt)
{
    controller->setVideoStarted(true);
    controller->initCameraCapture(false);
    ASSERT_TRUE(waitUntil([&] { return streamFrames > 0; }, 10000));
    openOnTheController();
    const QImage plain = previewAfter(&streamFrames);
    EXPECT_TRUE(widget(dialog, "cameraStartingLabel")->isHidden()) << "no start of the window's own";
    EXPECT_TRUE(widget(dialog, "noCameraLabel")->isHidden());

    const int backgroundUpdates = LogLines::count("Background Replacement settings update");
    press(3); // office picture
    EXPECT_GT(meanColourDifference(plain, previewAfter(&streamFrames)), 20.0);
    button(dialog, "saveButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stored("BackgroundReplacementType").toString(), QStringLiteral("Image"));
    EXPECT_EQ(stored("BackgroundReplacementImage").toString(), QStringLiteral("office-bg.png"));
    EXPECT_EQ(LogLines::count("Background Replacement settings update"), backgroundUpdates + 1);
    // Closing the window leaves the sent stream running.
    const int streamed = streamFrames;
    EXPECT_TRUE(waitUntil([&] { return streamFrames > streamed + 3; }, 5000)) << "the sent stream stopped";

    // Saved again with nothing new: the stream is not reconfigured.
    openOnTheController();
    button(dialog, "rememberAVSetting")->click();
    button(dialog, "saveButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(LogLines::count("Background Replacement settings update"), backgroundUpdates + 1);
    controller->setVideoStarted(false);
}

} // namespace
