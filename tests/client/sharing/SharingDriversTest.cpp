// The drivers' own rules, offscreen with the real engine library: the share
// configuration built from the configuration file, the profile and the
// preferences; the viewer's frame queue and token change; the engine log.

#include "SharingFixture.h"

#include "ScreenShareOperations.h"
#include "ScreenViewerOperations.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace sharing_test;

namespace {

// The smallest meeting the drivers accept here. The session id is a string of digits because the
// share configuration holds it as a number. The frame rate is the video one, from which the viewer
// derives its queue length; the share takes its rate from elsewhere.
ConferenceInfo meetingWith(std::vector<MeetingServer> servers, int frameRate = 10)
{
    ConferenceInfo info;
    info.SessionID = "12345678";
    info.Meeting.MeetingUID = 77;
    info.MeetingServerList = std::move(servers);
    info.Video.Framerate = frameRate;
    return info;
}

// Every key carries the server's name and its role, as in "FireBase-header-key", so a check can
// tell which server and which field a value came from. The payload size differs from the 16000
// used when there is no primary server, so the two cases cannot be mixed up.
MeetingServer server(const std::string &name, bool primary, const std::string &jwt)
{
    MeetingServer s;
    s.ServerName = name;
    s.BaseUrl = "https://127.0.0.1:9";
    s.SecurityToken1 = name + "-header-key";
    s.SecurityToken2 = name + "-auth-key";
    s.JWToken = jwt;
    s.PayloadSize = 16372;
    s.IsPrimary = primary;
    return s;
}

// Building a std::string from a null pointer is undefined, so null becomes a visible word.
std::string text(const char *value) { return value ? value : "(null)"; }

// One share init with `extra` configuration elements; the driver's record
// (numbers only: its texts are freed by the stop) and the reported keys, then
// a stop so the next case starts idle.
struct Built {
    ScreenShareConfig config{};
    // The reported keys, each followed by a comma; empty if the driver reported nothing.
    QString invalid;
    std::string monitorType, webm, clusterKey, headerKey; // the texts die with the stop
};

// Runs one full start and stop on the caller's driver. `info` is a copy owned by this call, so it
// stays valid until the stop has completed.
Built buildShare(ScreenShareOperations &driver, const std::string &extra, ConferenceInfo info)
{
    writeConfiguration("https://127.0.0.1:9", extra);
    QSignalSpy invalid(&driver, &ScreenShareOperations::sig_screenShareInvalidConfig);
    QSignalSpy started(&driver, &ScreenShareOperations::sig_screenShareStarted);
    driver.ScreenShareInit(&info, "42", {});
    Built built;
    // The record is already filled when ScreenShareInit returns, so it is read without waiting.
    // The texts must be copied before the stop below frees them.
    built.config = driver.configuration();
    built.monitorType = text(built.config.monitorType);
    built.webm = text(built.config.webmFileName);
    // Only the first server's key is taken; with no key array the result is "(null)".
    built.clusterKey = text(built.config.clusterNodeAuthKeys ? built.config.clusterNodeAuthKeys[0] : nullptr);
    built.headerKey = text(built.config.headerNodeAuthKeys ? built.config.headerNodeAuthKeys[0] : nullptr);
    built.invalid = invalid.isEmpty() ? QString() : invalid.at(0).at(0).toString();
    // The start is awaited before the stop, so each case goes through a complete cycle.
    waitUntil([&] { return started.count() == 1; }, 5000);
    QSignalSpy stopped(&driver, &ScreenShareOperations::sig_screenShareStopped);
    driver.ScreenShareStop();
    waitUntil([&] { return stopped.count() == 1; }, 5000);
    return built;
}

} // namespace

TEST(ShareConfiguration, ValuesComeFromTheFileTheProfileAndTheirChecks)
{
    ScreenShareOperations driver;
    ConferenceInfo info = meetingWith({server("FireBase", true, "jwt")});
    ScreenShareConfiguration profile;
    profile.Codec = "VP9";
    profile.Width = 1280;
    profile.Height = 720;
    // Chosen below 1000 on purpose: whole kilobits give 999 / 1000 = 0, which the driver turns
    // into -1.
    profile.BitrateBPS = 999;
    profile.Framerate = 8;
    profile.CPUUsed = 40;
    profile.ImageScale = 100;
    profile.Quality = 0;
    info.ScreenShareConfigurations = {profile};

    // Each case adds elements to the file and checks the result; meeting and profile are the same
    // for all.
    struct Case {
        const char *name;
        std::string extra;
        std::function<void(const Built &)> check;
    } cases[] = {
        {"defaults report the missing cursor rate, not the jitter time", "",
         [](const Built &b) {
             // The rate falls back to 20 and its key is in the list below, while the jitter time
             // falls back to 0 without being listed.
             EXPECT_EQ(b.config.mouseCaptureRate, 20);
             EXPECT_EQ(b.config.jitterBufferTime, 0);
             // The exact list fixes the order of the checks as well as their number, including the
             // trailing comma.
             EXPECT_EQ(b.invalid.toStdString(), "ProfileID,CursorCaptureRate,KeyFrameIntervalLong,"
                                                 "KeyFrameIntervalShort,KeyFrameWindowDuration,PipelineLength,"
                                                 "ClusterCurlHandles,MouseCurlHandles,PacketQueueSizeSec,");
             EXPECT_EQ(b.config.videoCodec, 2) << "the profile's VP9";
             EXPECT_EQ(b.config.bitRate, -1) << "999 bit/s is 0 kbit/s";
             // Nothing in the file sets a rate, so the profile's 8 is used and not the meeting's
             // video rate of 10.
             EXPECT_EQ(b.config.frameRate, 8);
             EXPECT_EQ(b.config.captureWidth, 1280);
             EXPECT_EQ(b.config.sessionId, 12345678);
             EXPECT_EQ(b.config.meetingId, 77);
             EXPECT_EQ(b.config.mediaShareId, 42);
             EXPECT_EQ(b.config.jsonPayloadSize, 16372);
             EXPECT_EQ(b.clusterKey, "FireBase-auth-key");
             EXPECT_EQ(b.headerKey, "FireBase-header-key");
             EXPECT_EQ(b.monitorType, "0");
             EXPECT_NE(b.webm.find("/Kelmora_Screen_Share.webm"), std::string::npos);
         }},
        {"pipeline on: handle counts from the pipeline length",
         "<CursorCaptureRate>30</CursorCaptureRate><EnablePipeline>1</EnablePipeline><PipelineLength>8</PipelineLength>"
         "<ClusterCurlHandles>3</ClusterCurlHandles><MouseCurlHandles>2</MouseCurlHandles>",
         [](const Built &b) {
             // The file asks for 3 and 2 handles, but with the pipeline on both counts follow its
             // length of 8.
             EXPECT_EQ(b.config.clusterCurlHandles, 8);
             EXPECT_EQ(b.config.mouseCurlHandles, 8);
             EXPECT_EQ(b.config.httpPipelineLength, 8);
             EXPECT_EQ(b.config.mouseCaptureRate, 30);
         }},
        {"pipeline length 60 is reported and gives 5, handles 60 and 5",
         "<EnablePipeline>1</EnablePipeline><PipelineLength>60</PipelineLength>",
         [](const Built &b) {
             // The length itself is replaced by 5, but the cluster handles still take the 60 from
             // the file; only the mouse handles end at 5.
             EXPECT_EQ(b.config.httpPipelineLength, 5);
             EXPECT_EQ(b.config.clusterCurlHandles, 60);
             EXPECT_EQ(b.config.mouseCurlHandles, 5);
             // The two keys stand side by side, so ClusterCurlHandles, which comes between them in
             // the default case, is not reported here.
             EXPECT_TRUE(b.invalid.contains("PipelineLength,MouseCurlHandles,"));
         }},
        {"lower-case codec falls back to the profile; stream mode 7 reported",
         "<ScreenShareCodec>vp8</ScreenShareCodec><StreamMode>7</StreamMode><ScreenShareFramerate>0</ScreenShareFramerate>",
         [](const Built &b) {
             // Codec names are matched with their case, so "vp8" is not recognised and the
             // profile's VP9, value 2, applies.
             EXPECT_EQ(b.config.videoCodec, 2);
             EXPECT_TRUE(b.config.streamMode);
             EXPECT_TRUE(b.invalid.contains("StreamMode,"));
             // A 0 in the file counts as a given value: the result is -1 and not the profile's 8.
             EXPECT_EQ(b.config.frameRate, -1);
         }},
    };
    for (const Case &c : cases) {
        // The same driver serves all cases, which works because buildShare() leaves it stopped.
        SCOPED_TRACE(c.name);
        c.check(buildShare(driver, c.extra, info));
    }
}

TEST(ShareConfiguration, WithoutAProfileTheDefaultWidthIs1920AndAStaleMonitorIsReplaced)
{
    ScreenShareOperations driver;
    // A monitor number with no screen behind it in the offscreen run, as if the chosen display had
    // gone since the last share.
    setPreference("MonitorID", 5);
    setPreference("WindowID", 0);
    // Made before the share is built, since the driver reports the missing monitor during that
    // call.
    QSignalSpy gone(&driver, &ScreenShareOperations::sig_monitorDisconnected);
    const Built built = buildShare(driver, "", meetingWith({}));
    EXPECT_EQ(built.config.captureWidth, 1920);
    // With an empty server list there is no payload size to take over, so the default applies and
    // the key is reported.
    EXPECT_EQ(built.config.jsonPayloadSize, 16000) << "no primary server";
    EXPECT_TRUE(built.invalid.contains("JsonPayLoadSize,"));
    EXPECT_EQ(gone.count(), 1);
    // The correction is written back to the preferences, so the next share no longer meets the
    // stale number.
    EXPECT_EQ(SettingsStores::open(SettingsStores::Store::Default)->value("MonitorID").toInt(), 0);
}

TEST(ShareConfiguration, SecondInitWhileAShareRunsIsRefused)
{
    ScreenShareOperations driver;
    writeConfiguration("https://127.0.0.1:9", "");
    ConferenceInfo first = meetingWith({server("FireBase", true, "jwt")});
    ConferenceInfo second = first;
    second.SessionID = "999";
    QSignalSpy started(&driver, &ScreenShareOperations::sig_screenShareStarted);
    driver.ScreenShareInit(&first, "1", {});
    // Follows at once, without waiting for the first start: the refusal must already hold while a
    // share is still starting.
    driver.ScreenShareInit(&second, "2", {});
    // Still the first meeting's session; an accepted second call would have put 999 here.
    EXPECT_EQ(driver.configuration().sessionId, 12345678);
    ASSERT_TRUE(waitUntil([&] { return started.count() == 1; }, 5000));
    // Leaves time for a second start report, which would raise the count to 2.
    QTest::qWait(200);
    EXPECT_EQ(started.count(), 1);
    QSignalSpy stopped(&driver, &ScreenShareOperations::sig_screenShareStopped);
    driver.ScreenShareStop();
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, 5000));
    EXPECT_FALSE(driver.isShareRunning());
}

TEST(ViewerDriver, FrameQueueKeepsAtLeastOneFrameAndDropsWhenFull)
{
    ScreenViewerOperations viewer;
    // One 2 by 2 frame of four bytes per pixel, 16 bytes in all. Only the first four are set, and
    // the first is enough to recognise the copy.
    uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4};
    for (int frameRate : {0, 1, 10}) {
        SCOPED_TRACE(frameRate);
        ConferenceInfo info = meetingWith({server("FireBase", true, "jwt")}, frameRate);
        viewer.ScreenViewerInit(&info, {}, 5, 3, true);
        // Half a second of frames, but at least one: rates 0 and 1 both give 1, and 10 gives 5.
        const int limit = std::max(1, frameRate / 2);
        EXPECT_EQ(viewer.queueLimit(), limit);
        void *context = viewer.configuration().context;
        // Two frames more than fit. At rate 10, seven arrive with timestamps 100 to 106; 100 to
        // 104 are kept, 105 and 106 are dropped.
        for (int i = 0; i < limit + 2; ++i)
            screenViewerFrameCallback(context, pixels, 2, 2, 100 + i, 0, "");
        ViewerFrame frame;
        int taken = 0;
        while (viewer.getNextFrame(frame)) {
            EXPECT_EQ(frame.timestamp, 100 + taken) << "oldest first; the newest are dropped";
            EXPECT_EQ(frame.pixels.data()[0], 1);
            ++taken;
        }
        EXPECT_EQ(taken, limit);
        // The call that finds the queue empty also clears the frame passed to it, so no pixels of
        // the previous one remain.
        EXPECT_TRUE(frame.pixels.isNull());
        EXPECT_EQ(frame.width, 0);
        QSignalSpy down(&viewer, &ScreenViewerOperations::sig_screenShareViewerUninitComplete);
        // The viewer is used again for the next rate, so it has to be fully down before the
        // following init.
        viewer.ScreenViewerUnInit();
        ASSERT_TRUE(waitUntil([&] { return down.count() == 1; }, 5000));
    }
}

TEST(ViewerDriver, TokenChangeRotatesFirebaseTokensAndKeepsPubNubKeys)
{
    ScreenViewerOperations viewer;
    // Two primary servers of different kinds and one that is not primary, to show both the choice
    // of servers and the different handling of their keys.
    ConferenceInfo info = meetingWith({server("FireBase", true, "jwt-a"), server("PubNub", true, "jwt-b"),
                                       server("FireBase", false, "jwt-c")});
    viewer.ScreenViewerInit(&info, {}, 5, -1, false);
    // The new tokens are looked up by the old JWT. There is none for "jwt-b", and the one for
    // "jwt-c" belongs to a server that is not in use.
    viewer.ScreenViewerChangeAuthToken(&info, {{"jwt-a", "id-token-a"}, {"jwt-c", "id-token-c"}});
    const ViewerAuthToken &tokens = viewer.authTokens();
    ASSERT_EQ(tokens.count, 2) << "the shared screen uses the primary servers";
    // For this kind of server the new token replaces both keys, the header's included.
    EXPECT_EQ(text(tokens.authKey[0]), "id-token-a");
    EXPECT_EQ(text(tokens.headerAuthKey[0]), "id-token-a");
    // PubNub keeps its two separate security tokens and not its JWT.
    EXPECT_EQ(text(tokens.authKey[1]), "PubNub-auth-key");
    EXPECT_EQ(text(tokens.headerAuthKey[1]), "PubNub-header-key");
    QSignalSpy down(&viewer, &ScreenViewerOperations::sig_screenShareViewerUninitComplete);
    viewer.ScreenViewerUnInit();
    viewer.ScreenViewerUnInit();
    ASSERT_TRUE(waitUntil([&] { return down.count() == 1; }, 5000));
    // A second completion would arrive late, so the count is checked again after a pause.
    QTest::qWait(100);
    EXPECT_EQ(down.count(), 1) << "the second un-init was refused";
}

TEST(EngineLog, DatedFileHoldsBothSidesAtTheLevelAndStandardErrorNothingBelow)
{
    writeConfiguration("https://127.0.0.1:9", "");
    // Kept so that the recorder can be put back at the end; the log function is shared by the
    // whole process.
    MeetingInterface::ScreenShareLogFunction recorder = MeetingInterface::screenShareLog();
    MeetingInterface::setScreenShareLog(nullptr); // the engine's own log call, as in the program
    // A controller of its own, not the shared instance, so that the test can destroy it before it
    // reads the log.
    auto controller = std::make_unique<KelmoraConference>();
    const QString logFile = controller->engineLogFile();
    // From here on (the drivers started the engine log) standard error goes to a file.
    const QString errPath = QDir::homePath() + "/stderr.txt";
    // Text still buffered belongs to the real standard error and must leave before the descriptor
    // changes.
    fflush(stderr);
    // Redirecting descriptor 2 itself, rather than a stream object, also catches what the engine
    // library writes. The copy is needed to restore it afterwards.
    const int saved = dup(2);
    const int redirected = ::open(errPath.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(redirected, 0);
    dup2(redirected, 2);
    // One message on each side of the level: this one must appear in neither output, the warning
    // below must reach the file.
    MeetingInterface::LogMessage(INFO, "test", "probe", 1, "below the level: %s", "program-info-line");
    MeetingInterface::LogMessage(WARNING, "test", "probe", 2, "at the level: %s", "program-warning-line");
    // The engine refuses a configure while nothing is shared and logs it itself.
    controller->screenShareOperations()->ScreenShareConfigure(kRuntimeKeyFrame, nullptr, {});
    // Gives lines that are written late time to arrive while the redirection is still in place.
    QTest::qWait(300);
    // Has to come before the descriptor is restored, or buffered text would miss the file.
    fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    ::close(redirected);
    // The log is read only after its controller is gone, so nothing more is added by it while the
    // checks run.
    controller.reset();
    MeetingInterface::setScreenShareLog(recorder);
    const std::string logged = sharetest::readFile(logFile.toStdString());
    const std::string errors = sharetest::readFile(errPath.toStdString());
    EXPECT_NE(logged.find("program-warning-line"), std::string::npos);
    EXPECT_EQ(logged.find("program-info-line"), std::string::npos);
    // The refused configure call is what makes the engine log; its source name in the file shows
    // that both sides write to the same log.
    EXPECT_NE(logged.find("screen_share_interface"), std::string::npos) << "the engine's own lines";
    EXPECT_EQ(errors.find("program-info-line"), std::string::npos);
    // Looks for the level tag and not just the probe text, so information lines from the engine
    // are caught as well.
    EXPECT_EQ(errors.find("[INFO]"), std::string::npos) << errors;
}
