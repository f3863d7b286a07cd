// The camera driver on its own, with the real libtandrel.so and the engine's
// synthetic camera: the record its init fills from the configuration file,
// the meeting details and the preferences; the background picture; the
// local frame queue; the key-frame channel's proxy prompt; a stop that keeps
// the GUI thread serving.

#include "CameraCaptureOperations.h"

#include "ConfigFileParser.h"
#include "Folders.h"
#include "MeetingInterface.h"
#include "SettingsStores.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using kc::testing::waitUntil;

namespace {

// Replaces the whole configuration file with two fixed settings plus the given elements, so
// nothing from an earlier call survives. The driver has to read the file at each init for this to
// work between two inits of one test.
void writeConfig(const std::string &extra)
{
    const QString path = ConfigFileParser::configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("<root><TandrelSettings><WebConferenceURL>https://127.0.0.1:9</WebConferenceURL>"
                "<LogSeverity>3</LogSeverity>" + extra + "</TandrelSettings></root>\n").c_str());
}

// Writes to the default store, which outlives a single test; SetUp therefore sets both camera keys
// again each time.
void setPreference(const char *key, const QVariant &value)
{
    SettingsStores::open(SettingsStores::Store::Default)->setValue(key, value);
}

// Every key and token carries its own prefix and the given token text, so a value that lands in
// the wrong list or at the wrong position shows where it came from.
MeetingServer server(const std::string &base, const std::string &jwt, int primary)
{
    MeetingServer s;
    s.ServerName = "PubNub";
    s.BaseUrl = base;
    s.Key1 = "pub-" + jwt;
    s.Key2 = "sub-" + jwt;
    s.HeaderKey1 = "hpub-" + jwt;
    s.HeaderKey2 = "hsub-" + jwt;
    s.SecurityToken1 = "st1-" + jwt;
    s.SecurityToken2 = "st2-" + jwt;
    s.JWToken = jwt;
    s.PayloadSize = 20000;
    s.IsPrimary = primary;
    return s;
}

ConferenceInfo meeting()
{
    ConferenceInfo info;
    info.SessionID = "12345678";
    info.Meeting.MeetingUID = 77;
    info.Video.Width = 320;
    info.Video.Height = 240;
    info.Video.Framerate = 15;
    info.Video.BitrateBPS = 512000;
    info.Video.Codec = "H264";
    // The primary server stands second on purpose of the order checks: a driver that moved it to
    // the front would fail them.
    info.MeetingServerList = {server("https://127.0.0.1:9", "jwt-a", 0),
                              server("https://127.0.0.1:9/pubnub", "jwt-b", 1)};
    return info;
}

// Makes a null pointer comparable; building a std::string from null is undefined, while "<null>"
// simply fails the expectation with a readable text.
std::string text(const char *p) { return p ? std::string(p) : std::string("<null>"); }

// Gives each test a new driver with a synthetic streaming camera and no preview camera. Tests
// start it through initAndWait or call CameraCaptureInit themselves when they need the state
// before the outcome arrives.
class CameraDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeConfig("");
        setPreference("StreamingCameraID", "synthetic:9");
        setPreference("PreviewCameraID", QVariant());
        driver = std::make_unique<CameraCaptureOperations>();
    }
    void TearDown() override
    {
        // The driver is stopped and its stop signal awaited before it is destroyed, so no test
        // leaves a running capture to the next one.
        stop();
        driver.reset();
    }
    // Starts the init and waits for its outcome.
    bool initAndWait(ConferenceInfo *info, int kind = CameraCaptureOperations::StreamCamera, bool streaming = false)
    {
        // Created before the init so that an outcome sent early is still counted.
        QSignalSpy started(driver.get(), &CameraCaptureOperations::sig_cameraCaptureStarted);
        driver->CameraCaptureInit(info, "41", {}, 9, kind, streaming);
        EXPECT_TRUE(waitUntil([&] { return started.count() > 0; }, 10000)) << "no start outcome";
        // True only for an outcome that reports success; a timeout and a reported failure both
        // give false.
        return started.count() > 0 && started.last().at(0).toBool();
    }
    void stop()
    {
        // A driver that is gone or idle would send no stop signal, and the wait below would run
        // its full ten seconds. This also lets a test stop or destroy the driver itself before
        // TearDown.
        if (!driver || !driver->isRunning())
            return;
        QSignalSpy stopped(driver.get(), &CameraCaptureOperations::sig_cameraCaptureStopped);
        driver->CameraCaptureStop(false);
        EXPECT_TRUE(waitUntil([&] { return stopped.count() > 0; }, 10000));
    }
    std::unique_ptr<CameraCaptureOperations> driver;
};

} // namespace

TEST_F(CameraDriver, InitFillsTheRecordFromMeetingConfigurationAndPreferences)
{
    // Two values are out of range here: 250 for ClusterCurlHandles is replaced by 10, and 11 for
    // JitterTime by 0. The other numbers are accepted and must not show up in the invalid list.
    writeConfig("<ClusterCurlHandles>250</ClusterCurlHandles><JitterTime>11</JitterTime><EnablePipeline>0</EnablePipeline>"
                "<ProfileID>1</ProfileID><KeyFrameWindowDuration>10</KeyFrameWindowDuration>"
                "<PacketQueueSizeSec>5</PacketQueueSizeSec><CursorCaptureRate>20</CursorCaptureRate>"
                "<KeyFrameIntervalLong>30</KeyFrameIntervalLong><KeyFrameIntervalShort>5</KeyFrameIntervalShort>"
                "<MouseCurlHandles>5</MouseCurlHandles><PipelineLength>5</PipelineLength>"
                "<VideoCodec>vp9</VideoCodec>");
    ConferenceInfo info = meeting();
    QSignalSpy invalid(driver.get(), &CameraCaptureOperations::sig_cameraCaptureInvalidConfig);
    ASSERT_TRUE(initAndWait(&info));
    ASSERT_EQ(invalid.count(), 1);
    // One signal names all rejected settings together, each followed by a comma, including the
    // last.
    EXPECT_EQ(invalid.at(0).at(0).toString(), "ClusterCurlHandles,JitterTime,");

    const ScreenShareConfig &c = driver->configuration();
    EXPECT_EQ(c.sessionId, 12345678);
    EXPECT_EQ(c.meetingId, 77);
    EXPECT_EQ(c.participantId, 9);
    EXPECT_EQ(c.mediaShareId, 41);
    EXPECT_EQ(c.captureSource, 2);
    EXPECT_EQ(text(c.monitorType), "synthetic:9");
    EXPECT_EQ(c.clusterCurlHandles, 10);
    EXPECT_EQ(c.jitterBufferTime, 0);
    EXPECT_EQ(c.videoCodec, 1) << "lower-case vp9 and H264 fall back to VP8";
    // The meeting gives bits per second and the record holds thousands: 512000 / 1000 = 512.
    EXPECT_EQ(c.bitRate, 512);
    EXPECT_EQ(c.frameRate, 15);
    EXPECT_EQ(c.jsonPayloadSize, 20000);
    EXPECT_EQ(c.includeAudio, 0);
    EXPECT_EQ(c.bgReplacement, 0);

    // Both servers, in list order, each list paired by position.
    ASSERT_EQ(c.serverCount, 2);
    EXPECT_EQ(text(c.serverUrlNames[0]), "https://127.0.0.1:9");
    // The first address is used as it stands, while this one is extended with the publish path and
    // the server's own key pair: Key1 and Key2 here, HeaderKey1 and HeaderKey2 in the header list.
    EXPECT_EQ(text(c.serverUrlNames[1]), "https://127.0.0.1:9/pubnub/publish/pub-jwt-b/sub-jwt-b/0");
    EXPECT_EQ(text(c.headerServerUrlNames[1]), "https://127.0.0.1:9/pubnub/publish/hpub-jwt-b/hsub-jwt-b/0");
    // The header list takes SecurityToken1; the cluster and mouse lists take SecurityToken2.
    EXPECT_EQ(text(c.headerNodeAuthKeys[0]), "st1-jwt-a");
    EXPECT_EQ(text(c.clusterNodeAuthKeys[1]), "st2-jwt-b");
    EXPECT_EQ(text(c.mouseNodeAuthKeys[1]), "st2-jwt-b");

    // The token group fills its lists in the same order.
    QSignalSpy configured(driver.get(), &CameraCaptureOperations::sig_cameraCaptureConfigured);
    // The map is keyed by each server's JWToken, so jwt-a finds token-a for position 0 and jwt-b
    // finds token-b for position 1. The runtime record can be read as soon as the call returns;
    // the signal may come later.
    driver->CameraCaptureConfigure(kRuntimeTokens, &info, {{"jwt-a", "token-a"}, {"jwt-b", "token-b"}});
    const ScreenShareRuntimeConfig &r = driver->runtimeConfiguration();
    EXPECT_EQ(r.flags, uint32_t(kRuntimeTokens));
    ASSERT_EQ(r.nodeCount, 2);
    EXPECT_EQ(text(r.clusterNodeAuthKeys[0]), "token-a");
    EXPECT_EQ(text(r.headerNodeAuthKeys[1]), "token-b");
    EXPECT_TRUE(waitUntil([&] { return configured.count() == 1; }, 5000));
}

TEST_F(CameraDriver, PipelineAndFallbackRules)
{
    struct Case {
        std::string xml;
        int bitrateBps;
        int framerate;
        int cluster, mouse, bitRate, frameRate, codec;
        bool pipeline;
    };
    // With the pipeline on, its length 8 replaces both handle counts, which are otherwise 10 and
    // 5. A rate that ends up as 0 is stored as -1: 999 / 1000 is 0 in whole numbers, and so is a
    // frame rate of 0. In the last case the configuration wins over the meeting, giving 300
    // instead of 512 and -1 instead of 15.
    const Case cases[] = {
        {"<EnablePipeline>1</EnablePipeline><PipelineLength>8</PipelineLength>", 512000, 15, 8, 8, 512, 15, 1, true},
        {"<VideoCodec>VP9</VideoCodec>", 999, 0, 10, 5, -1, -1, 2, false},
        {"<VideoBitrate>300</VideoBitrate><VideoFramerate>0</VideoFramerate>", 512000, 15, 10, 5, 300, -1, 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.xml);
        writeConfig(k.xml);
        ConferenceInfo info = meeting();
        info.Video.BitrateBPS = k.bitrateBps;
        info.Video.Framerate = k.framerate;
        ASSERT_TRUE(initAndWait(&info));
        const ScreenShareConfig &c = driver->configuration();
        EXPECT_EQ(c.clusterCurlHandles, k.cluster);
        EXPECT_EQ(c.mouseCurlHandles, k.mouse);
        EXPECT_EQ(c.bitRate, k.bitRate);
        EXPECT_EQ(c.frameRate, k.frameRate);
        EXPECT_EQ(c.videoCodec, k.codec);
        EXPECT_EQ(bool(c.enableHttpPipeline), k.pipeline);
        // Needed before the next case, because an init in the same mode on a running driver does
        // nothing and the record would keep the old values.
        stop();
    }
}

TEST_F(CameraDriver, PreviewCameraReadsItsOwnDeviceSetting)
{
    ConferenceInfo info = meeting();
    driver->CameraCaptureInit(&info, "41", {}, 9, CameraCaptureOperations::PreviewCamera, false);
    // SetUp left the streaming camera at synthetic:9, so an empty text proves that the other key
    // was read. The record is already filled when the init returns, before any start outcome.
    EXPECT_EQ(text(driver->configuration().monitorType), "");
    QSignalSpy started(driver.get(), &CameraCaptureOperations::sig_cameraCaptureStarted);
    // Either outcome will do; the wait only keeps TearDown from running in the middle of a start.
    ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }, 10000));
}

TEST_F(CameraDriver, LocalFramesArriveAndTheQueueIsBounded)
{
    ConferenceInfo info = meeting();
    QSignalSpy frames(driver.get(), &CameraCaptureOperations::sig_displayLocalViewFrame);
    ASSERT_TRUE(initAndWait(&info));
    ASSERT_TRUE(waitUntil([&] { return frames.count() >= 3; }, 10000)) << "no local frames";
    // Arguments 2 and 3 of the signal are the width and height of the picture in argument 0.
    const int width = frames.last().at(2).toInt(), height = frames.last().at(3).toInt();
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    const auto pixels = frames.last().at(0).value<QSharedPointer<unsigned char>>();
    ASSERT_FALSE(pixels.isNull());
    // The synthetic pattern: red 120 away from the moving white square.
    const unsigned char *corner = pixels.data() + (size_t(height - 1) * width + width - 1) * 4;
    // Four bytes per pixel with red in the third. For 320 by 240 the last pixel starts at byte
    // (239 * 320 + 319) * 4 = 307196, and its red may lie between 108 and 132.
    EXPECT_NEAR(int(corner[2]), 120, 12);
}

TEST_F(CameraDriver, BridgeQueuesAtMostFiveFramesAndReportsOtherFormats)
{
    ConferenceInfo info = meeting();
    // A device name other than the synthetic camera of SetUp, because the exact count of five
    // below holds only if no camera frames mix with the hand-made ones.
    setPreference("StreamingCameraID", "synthetic:missing");
    driver->CameraCaptureInit(&info, "41", {}, 9, CameraCaptureOperations::StreamCamera, false);
    // Read straight after the init; the callbacks take this pointer to find their way back to the
    // driver.
    void *userData = driver->configuration().userData;
    ASSERT_NE(userData, nullptr);
    QSignalSpy shown(driver.get(), &CameraCaptureOperations::sig_displayLocalViewFrame);
    QSignalSpy invalid(driver.get(), &CameraCaptureOperations::sig_handleInvalidCameraFormat);
    // One picture of 8 by 2 pixels at four bytes each, 64 bytes, all with the value 200.
    std::vector<uint8_t> picture(8 * 2 * 4, 200);
    // From an engine thread, as the pipeline calls it.
    std::thread engine([&] {
        for (int i = 0; i < 6; ++i)
            cameraCaptureFrameCallback(userData, picture.data(), 8, 2, 6);
        // The last argument is the format: 6 was accepted in the loop, while 5 must lead to the
        // invalid-format signal and not to a sixth picture.
        cameraCaptureFrameCallback(userData, picture.data(), 8, 2, 5);
    });
    // Joined before any event is processed. The GUI thread cannot empty the queue meanwhile, so
    // the sixth frame meets a full one and is dropped; processing events earlier would make room
    // for it.
    engine.join();
    ASSERT_TRUE(waitUntil([&] { return shown.count() >= 5 && invalid.count() >= 1; }, 5000));
    // Gives a wrongly queued sixth frame the chance to show up before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 5);
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_EQ(shown.at(0).at(2).toInt(), 8);
    EXPECT_EQ(shown.at(0).at(1).value<QSharedPointer<unsigned char>>().data()[0], 200);
    QSignalSpy started(driver.get(), &CameraCaptureOperations::sig_cameraCaptureStarted);
    // Lets the start attempt finish, whatever its result, before TearDown looks at the driver.
    waitUntil([&] { return started.count() > 0; }, 10000);
}

TEST_F(CameraDriver, KeyFrameChannelProxyPromptReachesTheDriver)
{
    ConferenceInfo info = meeting();
    ASSERT_TRUE(initAndWait(&info));
    ASSERT_NE(driver->keyFrameRequestChannel(), nullptr);
    void *userData = driver->keyFrameChannelUserData();
    QSignalSpy prompt(driver.get(), &CameraCaptureOperations::sig_ProxyRequired);
    // One buffer carries both texts: the user name starts at byte 0 and the password at byte 512.
    // The callback reads the old pair from it and writes its answer into the same buffer.
    char credentials[1024] = {};
    std::strcpy(credentials, "old-user");
    std::strcpy(credentials + 512, "old-pass");
    std::thread channel([&] { keyFrameChannelStatusCallback(userData, 407, credentials); });
    channel.join();
    // No event loop has run since the callback, so the signal must have been sent before the
    // callback returned.
    ASSERT_EQ(prompt.count(), 1);
    EXPECT_EQ(prompt.at(0).at(0).toString(), "old-user");
    EXPECT_EQ(prompt.at(0).at(1).toString(), "old-pass");
    // The stored (empty) proxy credentials went back to the engine.
    EXPECT_STREQ(credentials, "");
    // Other statuses are not prompts.
    keyFrameChannelStatusCallback(userData, 403, credentials);
    EXPECT_EQ(prompt.count(), 1);

    // A key-frame request configures this camera for a key frame.
    QSignalSpy configured(driver.get(), &CameraCaptureOperations::sig_cameraCaptureConfigured);
    KeyFrameRequestEvent request;
    std::thread viewer([&] { keyFrameRequestEventCallback(userData, &request); });
    viewer.join();
    // Unlike the prompt, this is awaited: the configure step may finish after the callback has
    // returned to the engine's thread.
    ASSERT_TRUE(waitUntil([&] { return configured.count() == 1; }, 5000));
    EXPECT_EQ(driver->runtimeConfiguration().flags, uint32_t(kRuntimeKeyFrame));
    EXPECT_EQ(driver->runtimeConfiguration().keyFrameRequest, 1);

    // The channel outlives the driver: a late request reaches nobody.
    stop();
    // The two calls after this have no expectation of their own. The test is that they return
    // without reaching the destroyed driver, although they still use the pointer it handed out.
    driver.reset();
    keyFrameRequestEventCallback(userData, &request);
    keyFrameChannelStatusCallback(userData, 407, credentials);
}

TEST_F(CameraDriver, InitDuringStopWaitsAndStreamingModeChangesWithoutRestart)
{
    ConferenceInfo info = meeting();
    ASSERT_TRUE(initAndWait(&info));
    QSignalSpy started(driver.get(), &CameraCaptureOperations::sig_cameraCaptureStarted);
    QSignalSpy stopped(driver.get(), &CameraCaptureOperations::sig_cameraCaptureStopped);
    // Same mode again: nothing.
    driver->CameraCaptureInit(&info, "41", {}, 9, CameraCaptureOperations::StreamCamera, false);
    // Delivers whatever is still queued, so that a zero count means no start was sent rather than
    // one not yet seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 0);
    // Streaming on: the media share id goes first, then a new start.
    driver->CameraCaptureInit(&info, "52", {}, 9, CameraCaptureOperations::StreamCamera, true);
    ASSERT_TRUE(waitUntil([&] { return started.count() == 1; }, 10000));
    EXPECT_TRUE(started.at(0).at(0).toBool());
    EXPECT_TRUE(driver->isStreaming());
    // The new id is found in the runtime record, which shows that it was sent as a change to the
    // running capture.
    EXPECT_EQ(driver->runtimeConfiguration().mediaShareId, 52);

    // An init during the stop retries until the stop has completed.
    driver->CameraCaptureStop(false);
    driver->CameraCaptureInit(&info, "41", {}, 9, CameraCaptureOperations::StreamCamera, false);
    // Both counts run on from the steps above: one start came from the mode change, the second
    // comes from the delayed init after the stop.
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1 && started.count() == 2; }, 15000));
    EXPECT_TRUE(started.at(1).at(0).toBool());
    EXPECT_FALSE(driver->isStreaming());

    // A stop cancels a pending retry.
    driver->CameraCaptureStop(false);
    driver->CameraCaptureInit(&info, "41", {}, 9, CameraCaptureOperations::StreamCamera, false);
    driver->CameraCaptureStop(false);
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 2; }, 15000));
    // Expects the wait to fail, so it takes the full half second; a retry that was not cancelled
    // would bring a third start in that time.
    EXPECT_FALSE(waitUntil([&] { return started.count() > 2; }, 500));
    EXPECT_FALSE(driver->isRunning());
}

TEST_F(CameraDriver, WaitingStopKeepsTheGuiThreadServing)
{
    ConferenceInfo info = meeting();
    ASSERT_TRUE(initAndWait(&info));
    // An engine thread inside a proxy exchange waits on the GUI thread.
    QObject prompt;
    bool answered = false;
    // The blocking connection holds the sending thread until the GUI thread has run the slot. A
    // stop that waited without serving events would never end: the GUI thread would wait for the
    // engine and the engine for the GUI thread.
    QObject::connect(driver.get(), &CameraCaptureOperations::sig_ProxyRequired, &prompt,
                     [&](QString, QString) { answered = true; }, Qt::BlockingQueuedConnection);
    void *userData = driver->configuration().userData;
    ScreenShareProxyRequest request{};
    request.kind = 1;
    std::thread engine([&] { cameraCaptureProxyCallback(userData, &request); });
    driver->CameraCaptureStop(true);
    // The prompt was served while the stop waited (or right before it).
    EXPECT_TRUE(waitUntil([&] { return answered; }, 2000));
    // Joined only after the answer, since a GUI thread sitting in join could not run the slot the
    // engine thread is waiting for.
    engine.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(waitUntil([&] { return !driver->isRunning(); }, 5000));
}

TEST(CameraRecord, TextsAreReadWithinTheirFields)
{
    CameraInfo camera;
    // Filled to the last byte, so a reader that looks for a terminator would run past the field.
    // The results must stop at the field sizes, 128 for the name and 256 for the id.
    std::memset(camera.name, 'n', sizeof camera.name); // no terminator
    std::memset(camera.id, 'i', sizeof camera.id);
    EXPECT_EQ(CameraCaptureOperations::cameraName(camera), QString(128, 'n'));
    EXPECT_EQ(CameraCaptureOperations::cameraId(camera), QString(256, 'i'));
    // The rest of the field still holds the letter n after the terminator, so the text must end at
    // the terminator and not at the field size.
    std::strcpy(camera.name, "Front");
    EXPECT_EQ(CameraCaptureOperations::cameraName(camera), "Front");
}

TEST(CameraFrameRate, ZeroFallsBackToFifteenFramesASecond)
{
    ConferenceInfo info;
    // Zero and negative rates both count as unset. The interval is cut to whole milliseconds: 1000
    // / 15 gives 66, and 1000 / 25 gives 40 below.
    for (int rate : {0, -3}) {
        info.Video.Framerate = rate;
        EXPECT_EQ(CameraCaptureOperations::videoFrameRate(&info), 15);
        EXPECT_EQ(CameraCaptureOperations::frameIntervalMs(&info), 66);
    }
    info.Video.Framerate = 25;
    EXPECT_EQ(CameraCaptureOperations::frameIntervalMs(&info), 40);
    EXPECT_EQ(CameraCaptureOperations::videoFrameRate(nullptr), 15);
}

TEST(CameraBackground, PictureIsCroppedToTheTargetSizeCentred)
{
    const QString folder = QDir::tempPath() + "/kc_bg_test";
    QDir().mkpath(folder);
    QImage source(1280, 720, QImage::Format_RGB32);
    source.fill(Qt::blue);
    // A red band marks the centre column.
    for (int y = 0; y < 720; ++y)
        for (int x = 630; x < 650; ++x)
            source.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE(source.save(folder + "/in.png"));
    const QString out = folder + "/background.png";
    QFile::remove(out);
    // To fit 320 by 240, the middle 960 columns of the 1280 by 720 source are kept, from 160 to
    // 1120, and shrunk by 3. The red band at 630 to 650 then lands at about 157 to 163, so column
    // 160 is red and column 10 is blue. A crop from the left edge would put the band near column
    // 210.
    ASSERT_TRUE(CameraCaptureOperations::prepareBackgroundImage(folder + "/in.png", 320, 240, out));
    const QImage result(out);
    EXPECT_EQ(result.size(), QSize(320, 240));
    EXPECT_EQ(QColor(result.pixel(160, 120)).red(), 255) << "centred";
    EXPECT_EQ(QColor(result.pixel(10, 120)).blue(), 255);
    // Failures: nothing is written.
    QFile::remove(out);
    // The old result was removed first, so the final check can tell that neither the missing
    // source nor the zero height produced a file.
    EXPECT_FALSE(CameraCaptureOperations::prepareBackgroundImage(folder + "/missing.png", 320, 240, out));
    EXPECT_FALSE(CameraCaptureOperations::prepareBackgroundImage(folder + "/in.png", 320, 0, out));
    EXPECT_FALSE(QFile::exists(out));
}
