// Camera video of two clients of one account against the real libtandrel.so,
// the conference-service and realtime-database doubles and the engine's
// synthetic camera: A starts video (the service sees StartVideo, A's camera
// streams into the database), B's controller watches A's camera and decodes
// the pattern's colours, A stops and B's feed ends; the two camera
// statistics reports reach the service; the chosen background reaches B;
// StartVideo refused, a missing camera and a proxy prompt during video.

#include "CameraCallFixture.h"

#include "CameraCaptureOperations.h"
#include "ScreenViewerOperations.h"

#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <array>
#include <functional>
#include <thread>

using namespace sharing_test;

namespace {

// Parse errors are dropped rather than reported. The callers keep the result const, so a member
// that is absent reads as null and asInt() gives 0; a check for a positive count then fails on an
// unreadable body.
Json::Value parsed(const std::string &body)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(body);
    Json::parseFromStream(builder, in, &value, &errors);
    return value;
}

// Share of the sampled pixels of the bottom row that show the synthetic
// pattern's red (120), which the moving white square leaves alone.
double patternShare(const ViewerFrame &frame)
{
    int hits = 0, samples = 0;
    // The step gives about 16 samples at any width: for 640 it is 41, so x runs 4, 45, ... 619. A
    // frame no wider than 4 gives no sample.
    for (int x = 4; x < frame.width; x += frame.width / 16 + 1) {
        // Four bytes a pixel, blue first and red third. The row is the last but one, so the frame
        // needs a height of at least 2.
        const unsigned char *p = frame.pixels.data() + (size_t(frame.height - 2) * frame.width + x) * 4;
        ++samples;
        // Blue rises from left to right: at width 640 it is 40 + 1 = 41 for x = 4 and 40 + 164 =
        // 204 for x = 619. A flat colour with the right red therefore matches only part of the
        // row.
        const int expectedBlue = 40 + x * 170 / frame.width;
        hits += std::abs(int(p[2]) - 120) < 30 && std::abs(int(p[0]) - expectedBlue) < 35 ? 1 : 0;
    }
    // No samples count as no match, which also avoids a division by zero.
    return samples ? double(hits) / samples : 0;
}

// Mean colour (blue, green, red) of a decoded picture.
std::array<double, 3> meanColour(const ViewerFrame &frame)
{
    std::array<double, 3> sum{};
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    // Only the first three bytes of each pixel are summed; the fourth, alpha, is left out.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            sum[size_t(c)] += frame.pixels.data()[i * 4 + size_t(c)];
    // An empty frame divides by 1 and gives zeros instead of NaN.
    for (double &value : sum)
        value /= double(pixels ? pixels : 1);
    return sum;
}

// Adds to the camera fixture a start that is checked on the controller side and a wait for service
// requests that does not block the GUI thread.
class VideoCall : public CameraCallTest {
protected:
    void startVideo()
    {
        // A fatal failure in the base helper returns only from that helper; the macro makes this
        // one stop too, before it asks for the started state.
        ASSERT_NO_FATAL_FAILURE(CameraCallTest::startVideo());
        ASSERT_TRUE(controller->isVideoStarted());
    }

    // Waits for a request while the GUI thread keeps serving (the engine's
    // callbacks reach the controllers through it).
    std::optional<kc::testing::ConferenceRequest> request(const std::string &method, const std::string &pattern,
                                                          int ms = 15000)
    {
        // Each poll looks with a zero timeout, so the waiting happens in waitUntil(). Its result
        // can be ignored: an empty optional already tells the caller that the time ran out.
        std::optional<kc::testing::ConferenceRequest> found;
        waitUntil([&] {
            found = service.waitForRequest(method, pattern, std::chrono::milliseconds(0));
            return found.has_value();
        }, ms);
        return found;
    }
};

} // namespace

TEST_F(VideoCall, SecondClientWatchesTheCameraUntilItStops)
{
    signIn(*controller);
    // This participant id is the viewer key for every call on the watcher below.
    const int sender = controller->getMeetingParticipantID();
    // The spy exists before the start, so the first preview pictures are counted too.
    QSignalSpy local(controller.get(), &KelmoraConference::sig_displayLocalView);
    startVideo();
    ASSERT_TRUE(request("GET", ".*/participant/.*/camera/start"));
    const auto meeting = service.meeting(stored.sessionId);
    ASSERT_TRUE(meeting);
    // Stays -1 when the service does not list the sender, and the check after the loop then fails.
    int sharingId = -1;
    for (const auto &p : meeting->participants)
        if (p.id == sender) {
            EXPECT_TRUE(p.videoOn);
            sharingId = p.videoSharingId;
        }
    ASSERT_GE(sharingId, 0);
    // The service, the controller and the engine configuration must agree on one sharing id, since
    // B opens its viewer with it.
    EXPECT_EQ(controller->videoSharingId().toInt(), sharingId);
    EXPECT_EQ(controller->cameraCaptureOperations()->configuration().mediaShareId, sharingId);
    ASSERT_TRUE(waitUntil([&] { return local.count() >= 2; }, 10000)) << "no local preview";

    joinSecondClient();
    ASSERT_TRUE(watcher->initializeRemoteVideoViewer(sender, sharingId));
    // The second call for the same key must be refused and leave the first viewer working, as the
    // frames below come from it.
    EXPECT_FALSE(watcher->initializeRemoteVideoViewer(sender, sharingId)) << "one viewer per key";
    ViewerFrame frame, shown;
    int frames = 0;
    double bestShare = 0;
    ASSERT_TRUE(waitUntil([&] {
        // Each poll empties the queue, so B keeps up with the camera. Every decoded frame is also
        // reported as rendered, which feeds the render total checked in B's receive report.
        while (watcher->processRemoteVideoFrame(sender, frame)) {
            ++frames;
            shown = frame;
            // The best frame counts, so a single poorly decoded one does not fail the test.
            bestShare = std::max(bestShare, patternShare(frame));
            watcher->updateRemoteVideoStatistics(sender);
        }
        return frames >= 5;
    }, 30000)) << "B decodes no frames of A's camera";
    EXPECT_EQ(shown.width, controller->getConferenceInfo()->Video.Width);
    EXPECT_EQ(shown.height, controller->getConferenceInfo()->Video.Height);
    EXPECT_GE(bestShare, 0.8) << "the pattern's colours";

    // A stops: the service hears it, A's camera stops and sends its
    // statistics, B's meeting details show the video off and its feed ends.
    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_cameraCaptureStopComplete);
    // The stop signal's spy has to be in place before this call, because the count is compared
    // with exactly 1.
    controller->stopVideo();
    ASSERT_TRUE(request("GET", ".*/participant/.*/camera/stop"));
    // Both conditions are needed: the camera's end comes through the signal, the controller's
    // state changes separately.
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1 && !controller->isVideoStarted(); }, 15000));
    EXPECT_EQ(controller->getCallFailureReason(), 7);
    const auto transmit = request("POST", ".*/video/transmit/save");
    ASSERT_TRUE(transmit) << "no video transmit report";
    const Json::Value sent = parsed(transmit->body);
    // The camera reports use the same Screen_ field names as the screen share statistics.
    EXPECT_GT(sent["Screen_Encoder_Total_Frames"].asInt(), 0) << transmit->body;
    ASSERT_TRUE(waitUntil([&] {
        for (const MeetingParticipant &p : watcher->getConferenceInfo()->OnlineParticipants)
            if (p.MeetingParticipantID == sender)
                return !p.IsVideoOn;
        return false;
    }, 10000)) << "B still sees A's video on";
    // The predicate never succeeds, so this runs for the full 1.5 seconds and discards the frames
    // that were still under way. Only then does the next wait, another 1.5 seconds, prove that no
    // new ones come.
    waitUntil([&] {
        while (watcher->processRemoteVideoFrame(sender, frame)) {}
        return false;
    }, 1500);
    EXPECT_FALSE(waitUntil([&] { return watcher->processRemoteVideoFrame(sender, frame); }, 1500))
        << "frames after the stop";

    // B stops watching: its receive report carries the render counts; the
    // viewer goes once the engine confirmed.
    watcher->uninitRemoteVideoViewer(sender);
    const auto receive = request("POST", ".*/video/receive/save", 20000);
    ASSERT_TRUE(receive) << "no video receive report";
    // The report is filed under the sharing id, not under the participant id used as viewer key.
    EXPECT_NE(receive->apiPath.find(std::to_string(sharingId)), std::string::npos) << receive->apiPath;
    const Json::Value report = parsed(receive->body);
    // At least five frames were reported as rendered above; the bound leaves room for one that is
    // not counted.
    EXPECT_GE(report["Screen_Render_Total_Frames"].asInt(), 4) << receive->body;
    EXPECT_GT(report["Screen_Decoder_Total_Frames"].asInt(), 0) << receive->body;
    ASSERT_TRUE(waitUntil([&] { return !watcher->hasRemoteVideoViewer(sender); }, 10000));
}

// The synthetic pattern shows no person, so a picture background covers the
// whole sent picture: B decodes the chosen picture (its init choice, then a
// change at run time), and the plain pattern once "None" is chosen.
TEST_F(VideoCall, SecondClientSeesTheChosenBackground)
{
    const QString folder = CameraCaptureOperations::backgroundFolder();
    // Leftovers of an earlier run must go first: QFile::copy() does not overwrite, so an existing
    // model file would fail the copy below.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder + "/assets") && QDir().mkpath(folder + "/models"));
    for (const char *model : {"selfie_segmentation_landscape.onnx", "selfie_segmentation.onnx"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KC_SHARE_DIR "/bgrp/models/") + model, folder + "/models/" + model));
    // The assertion inside returns from the lambda only, which is why the lambda returns nothing;
    // a failed save is still recorded as a test failure.
    auto solid = [&](const char *name, QColor colour) {
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(folder + "/assets/" + name));
    };
    solid("green.png", QColor(20, 200, 40));
    solid("blue.png", QColor(30, 40, 210));
    writeConfiguration(service.baseUrl(),
                       "<ScreenShareFramerate>10</ScreenShareFramerate>"
                       "<EnableBackgroundReplacement>1</EnableBackgroundReplacement>"
                       "<BackgroundReplacementModelWidth>256</BackgroundReplacementModelWidth>"
                       "<BackgroundReplacementModelHeight>144</BackgroundReplacementModelHeight>"
                       "<BackgroundReplacementSkipRate>1</BackgroundReplacementSkipRate>");
    // Set before the camera starts, so the first step below sees the choice made at initialisation
    // and not a change at run time.
    setPreference("BackgroundReplacementType", "Image");
    setPreference("BackgroundReplacementImage", "green.png");

    signIn(*controller);
    const int sender = controller->getMeetingParticipantID();
    startVideo();
    // The preference "Image" arrives in the engine configuration as mode 2.
    EXPECT_EQ(controller->cameraCaptureOperations()->configuration().bgReplacement, 2);
    joinSecondClient();
    ASSERT_TRUE(watcher->initializeRemoteVideoViewer(sender, controller->videoSharingId().toInt()));

    // Waits until B decodes a picture that `looks` accepts; the last one is kept.
    ViewerFrame frame, last;
    // Frames with the previous background may still be queued after a change, so those that do not
    // match are skipped until one does or 30 seconds pass. On a match the rest of the queue stays
    // for the next step.
    auto decodes = [&](const std::function<bool(const ViewerFrame &)> &looks) {
        return waitUntil([&] {
            while (watcher->processRemoteVideoFrame(sender, frame)) {
                last = frame;
                if (looks(frame))
                    return true;
            }
            return false;
        }, 30000);
    };
    // Every channel may be off by up to 30, which allows for losses in coding but keeps the two
    // pictures apart: their blue means differ by 170.
    auto near = [](const std::array<double, 3> &mean, std::array<double, 3> bgr) {
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(mean[c] - bgr[c]) > 30)
                return false;
        return true;
    };
    // Evaluated only when a step fails. The null check covers the case that no frame was ever
    // decoded.
    auto describe = [&] {
        const auto m = last.pixels ? meanColour(last) : std::array<double, 3>{};
        return QString("mean BGR %1 %2 %3, pattern %4").arg(m[0]).arg(m[1]).arg(m[2]).arg(patternShare(last)).toStdString();
    };
    // The expected means are in blue, green, red order, so QColor(20, 200, 40) becomes {40, 200,
    // 20}. The "None" step keeps green.png selected to show that the type alone switches the
    // picture off.
    const struct {
        const char *type;
        const char *picture;
        std::function<bool(const ViewerFrame &)> looks;
    } steps[] = {
        {"Image", "green.png", [&](const ViewerFrame &f) { return near(meanColour(f), {40, 200, 20}); }},
        {"None", "green.png", [&](const ViewerFrame &f) { return patternShare(f) >= 0.8; }},
        {"Image", "blue.png", [&](const ViewerFrame &f) { return near(meanColour(f), {210, 40, 30}); }},
    };
    bool first = true;
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.type) + " " + step.picture);
        // The first step must not touch the settings, or it would no longer test the initial
        // choice.
        if (!first) {
            setPreference("BackgroundReplacementType", step.type);
            setPreference("BackgroundReplacementImage", step.picture);
            controller->changeBackgroundReplacementSettings();
        }
        first = false;
        // A failed step does not end the loop, so the later changes are tested as well.
        EXPECT_TRUE(decodes(step.looks)) << describe();
    }
    QDir(folder).removeRecursively();
}

TEST_F(VideoCall, StatisticsReportsHaveTheEngineBodyAndSaturateTheirByteTotals)
{
    signIn(*controller);
    ASSERT_TRUE(waitUntil([&] { return controller->isNetworkAvailable(); }, 5000));
    ScreenShareStatistics transmit{};
    transmit.Screen_Encoder_Total_Frames = 33;
    // The handler is called directly, without a camera. As the user has no sharing id yet, the
    // request path carries -1 in its place.
    controller->on_VideoTransmitStats(transmit);
    const auto sent = request("POST", ".*/video/transmit/save");
    ASSERT_TRUE(sent);
    EXPECT_EQ(parsed(sent->body)["Screen_Encoder_Total_Frames"].asInt(), 33);
    EXPECT_NE(sent->apiPath.find("/-1/"), std::string::npos) << "no video of the user yet: " << sent->apiPath;

    VPXPacketStatsData packets{};
    // Above the largest 32-bit int, 2147483647, so the report must hold that limit instead of a
    // wrapped value. The negative cursor total below must become 0.
    packets.screenNetTotalBytes = 5'000'000'000LL;
    packets.screenNetTotalFrames = 12;
    MouseStatsData cursor{};
    cursor.mouseNetTotalBytes = -5;
    VPXDecoderStatsData decoder{};
    decoder.TotalDecodedFrames = 11;
    // A viewer key without counters: zero render values.
    controller->on_uploadVideoReceiveStatistics(packets, cursor, decoder, 4242, 77);
    const auto received = request("POST", ".*/video/receive/save");
    ASSERT_TRUE(received);
    const Json::Value body = parsed(received->body);
    // Read as 64 bits, so a total that was not limited would show up as a plain mismatch; asInt()
    // throws on a value out of range.
    EXPECT_EQ(body["Screen_Net_Total_Bytes"].asInt64(), 2147483647LL);
    EXPECT_EQ(body["Mouse_Net_Total_Bytes"].asInt(), 0);
    EXPECT_EQ(body["Screen_Net_Total_Frames"].asInt(), 12);
    EXPECT_EQ(body["Screen_Decoder_Total_Frames"].asInt(), 11);
    EXPECT_EQ(body["Screen_Render_Total_Frames"].asInt(), 0);
    // The last argument, 77, is the sharing id in the path; 4242 is only the viewer key.
    EXPECT_NE(received->apiPath.find("/77/"), std::string::npos) << received->apiPath;
}

TEST_F(VideoCall, RefusedStartVideoStartsNoCamera)
{
    signIn(*controller);
    kc::testing::ScriptedAnswer refusal;
    // The service answers, but with a status of 0, so this is a refusal and not a lost connection.
    refusal.statusCode = 0;
    refusal.description = "Video not allowed";
    service.script("GET", ".*/camera/start", refusal);
    std::vector<int> failed;
    // With the controller as context object the lambda runs in its thread, so the vector needs no
    // lock.
    QObject::connect(controller.get(), &KelmoraConference::sig_audioCallNetworkError, controller.get(),
                     [&](AudioConferencing::eAudioCallFailedErrorCode code) { failed.push_back(int(code)); });
    QSignalSpy animation(controller.get(), &KelmoraConference::sig_displayAnimation);
    controller->startVideo();
    // Checked without waiting: the animation is signalled inside startVideo(), before the service
    // has answered.
    EXPECT_EQ(animation.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }, 10000));
    EXPECT_EQ(failed.at(0), 6);
    EXPECT_FALSE(controller->isVideoStarted());
    EXPECT_FALSE(controller->cameraCaptureOperations()->isRunning());
}

TEST_F(VideoCall, MissingCameraReportsAFailedStart)
{
    signIn(*controller);
    // The identifier is matched without regard to case.
    EXPECT_EQ(controller->getCameraNameById("SYNTHETIC:9"), "Synthetic Camera (YUY2)");
    EXPECT_EQ(controller->getFirstCameraId(), "synthetic:9");
    EXPECT_EQ(controller->getCameraNameById("synthetic:15"), "CAMERA_NOT_AVAILABLE");
    // Another identifier falls back to the first camera; without any camera
    // the start fails.
    qunsetenv("KC_SYNTHETIC_CAMERA");
    // The destructor also runs when an assertion leaves the test early, so the tests that follow
    // get their camera back.
    struct Restore {
        ~Restore() { qputenv("KC_SYNTHETIC_CAMERA", "9"); }
    } restore;
    EXPECT_EQ(controller->getCameraCount(), 0);
    EXPECT_EQ(controller->getFirstCameraId(), "");
    QSignalSpy camera(controller.get(), &KelmoraConference::sig_cameraCaptureStartComplete);
    QSignalSpy error(controller.get(), &KelmoraConference::sig_cameraCaptureError);
    controller->startVideo();
    // Either signal counts as a report: a capture error, or a start completion whose first
    // argument is false.
    ASSERT_TRUE(waitUntil([&] {
        return error.count() > 0 || (camera.count() > 0 && !camera.last().at(0).toBool());
    }, 15000)) << "a missing camera is not reported";
    // The failed start leaves the driver to the stop that the caller makes.
    controller->stopVideo();
    // Created after the stop call, so this relies on the completion arriving later through the
    // event loop and not from within stopVideo().
    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_cameraCaptureStopComplete);
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, 10000));
    EXPECT_FALSE(controller->cameraCaptureOperations()->isRunning());
}

TEST_F(VideoCall, ProxyPromptDuringVideoRestartsTheCall)
{
    signIn(*controller);
    startVideo();
    // Forgets the first camera/start; otherwise the wait for the restart below would be met by the
    // old request.
    service.clearRequests();
    QSignalSpy camera(controller.get(), &KelmoraConference::sig_cameraCaptureStartComplete);
    // Zeroed first, so the fields that are not set here have a defined value.
    ScreenShareMessage prompt{};
    prompt.kind = 0;
    prompt.code = 40;
    std::strcpy(prompt.proxyUserName, "someone");
    std::strcpy(prompt.proxyPassword, "secret");
    void *userData = controller->cameraCaptureOperations()->configuration().userData;
    // The callback runs on a thread of its own, as one from the engine would. The GUI thread sits
    // in join() and serves no events meanwhile, so a callback that waited for it would hang here;
    // the restart has to happen afterwards, in the waits below.
    std::thread engine([&] { cameraCaptureEventCallback(userData, &prompt); });
    engine.join();
    ASSERT_TRUE(request("GET", ".*/camera/stop"));
    ASSERT_TRUE(request("GET", ".*/camera/start"));
    // A completed start must follow the restart requests; the last signal tells whether it
    // succeeded.
    ASSERT_TRUE(waitUntil([&] { return camera.count() >= 1; }, 20000)) << "the camera does not come back";
    EXPECT_TRUE(camera.last().at(0).toBool());
    EXPECT_TRUE(controller->isVideoStarted());
    EXPECT_TRUE(controller->cameraCaptureOperations()->isRunning());
}

TEST_F(VideoCall, PreviewCameraReportsThroughItsOwnStopSignal)
{
    signIn(*controller);
    QSignalSpy started(controller.get(), &KelmoraConference::sig_cameraCaptureStartComplete);
    QSignalSpy previewStopped(controller.get(), &KelmoraConference::sig_cameraPreviewCaptureStopComplete);
    QSignalSpy streamStopped(controller.get(), &KelmoraConference::sig_cameraCaptureStopComplete);
    QSignalSpy previewFrames(controller.get(), &KelmoraConference::sig_displayPreviewLocalView);
    QSignalSpy streamFrames(controller.get(), &KelmoraConference::sig_displayLocalView);
    setPreference("PreviewCameraID", "synthetic:9");
    controller->initCameraPreviewCapture(false);
    // The start signal is shared with the stream camera, while preview pictures and the preview's
    // stop have signals of their own.
    ASSERT_TRUE(waitUntil([&] { return started.count() == 1 && previewFrames.count() >= 2; }, 10000));
    EXPECT_TRUE(started.at(0).at(0).toBool());
    EXPECT_EQ(streamFrames.count(), 0);
    EXPECT_FALSE(controller->cameraPreviewOperations()->isStreaming());
    // No request of its own on the service.
    EXPECT_FALSE(service.waitForRequest("GET", ".*/camera/start", std::chrono::milliseconds(0)));

    // Background settings reach the stream camera only.
    writeConfiguration(service.baseUrl(), "<EnableBackgroundReplacement>1</EnableBackgroundReplacement>");
    setPreference("BackgroundReplacementType", "Blur");
    controller->changeBackgroundReplacementSettings();
    // Only the background flag may be set, so a change of background carries no other runtime
    // setting along. "Blur" arrives as mode 3.
    EXPECT_EQ(controller->cameraCaptureOperations()->runtimeConfiguration().flags, uint32_t(kRuntimeBackground));
    EXPECT_EQ(controller->cameraCaptureOperations()->runtimeConfiguration().bgReplacementMode, 3);
    EXPECT_EQ(controller->cameraPreviewOperations()->runtimeConfiguration().flags, 0u);

    controller->stopCameraPreviewCapture(false);
    ASSERT_TRUE(waitUntil([&] { return previewStopped.count() == 1; }, 10000));
    // Whoever waits for the stream camera to stop must not be woken by the preview.
    EXPECT_EQ(streamStopped.count(), 0);
}

TEST_F(VideoCall, RefusedStopVideoStillStopsTheCamera)
{
    signIn(*controller);
    startVideo();
    kc::testing::ScriptedAnswer refusal;
    refusal.statusCode = 0;
    // Scripted after the video has started and for the stop request only, so the start itself goes
    // through as usual.
    service.script("GET", ".*/camera/stop", refusal);
    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_cameraCaptureStopComplete);
    controller->stopVideo();
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, 10000));
    // The two states part here: the controller's video state follows the service's answer, while
    // the local camera stops whatever the answer is.
    EXPECT_TRUE(controller->isVideoStarted()) << "the service did not confirm the stop";
    EXPECT_FALSE(controller->cameraCaptureOperations()->isRunning());
}
