/*
 * Runs the conference controller's computer audio against a SIP bridge double, a service double
 * and a synthetic sound card. The fixture starts the bridge, puts its port into the service's VOIP
 * answer and sets the sound devices; signing in then brings that answer to the controller, which
 * initialises its audio wrapper from it. The tests act on the controller and compare its state and
 * signals with what the bridge heard and the service received. Two derived fixtures change one
 * input each, the bridge's reply or the server address, to reach the failure paths.
 */
#include "SessionFixture.h"

#include "BridgeLoudness.h"
#include "ConferenceBridge.h"
#include "PjsipWrapper.h"
#include "SyntheticSoundCard.h"

#include <json/json.h>

#include <cmath>

using namespace session_test;

namespace {

// Goes both to the bridge and into the service's VOIP answer, so that the two ends of a call hold
// the same key.
const char *const kSecretKey = "K3ta6p7U0qz4eA1q";

// Starts the SIP double before the service, whose VOIP answer names it.
struct BridgeFirst {
    // The body runs after both members are initialised, so the default of 0 cannot overwrite the
    // port that start() returns.
    explicit BridgeFirst(ConferenceBridge::Options options) : bridge(options) { port = bridge.start(); }
    ConferenceBridge bridge;
    int port = 0;
};

ConferenceService::Options voipOptions(const std::string &server)
{
    ConferenceService::Options options;
    options.voipConfiguration["IsVOIPEnabled"] = true;
    options.voipConfiguration["VOIPServerTandrel"] = server;
    options.voipConfiguration["VOIPPassword"] = "pw-6f2e91";
    options.voipConfiguration["VOIPSecretKey"] = kSecretKey;
    return options;
}

// The order of the bases matters: BridgeFirst is constructed first, so port is already set when
// the SessionTest argument is built from it.
class AudioControl : public BridgeFirst, public SessionTest {
protected:
    explicit AudioControl(ConferenceBridge::Options bridgeOptions = {kSecretKey},
                          const char *server = nullptr)
        : BridgeFirst(std::move(bridgeOptions)),
          SessionTest(voipOptions(server ? server : "127.0.0.1:" + std::to_string(port)))
    {
        // A talker, not a steady tone: the bridge echoes the call back, and
        // the echo canceller would take a steady tone's return for echo.
        SyntheticSoundCard::Device microphone{"Test Microphone", true, false, 1000, 8000};
        microphone.talker = true;
        SyntheticSoundCard::setDevices({microphone, {"Test Speaker", false, true, 0, 0}});
    }
    // Takes the audio down before the base class tears down the session. Tests that never signed
    // in have no wrapper and skip that part.
    void TearDown() override
    {
        if (controller->hasAudioWrapper()) {
            QSignalSpy uninit(PjsipWrapper::getInstance(), &PjsipWrapper::sig_uninitComplete);
            controller->audioApplicationDestroy();
            // The wrapper goes away some time after the destroy call, hence the wait. Its result
            // is not checked, so teardown goes on after ten seconds at the latest.
            waitUntil([&] { return !controller->hasAudioWrapper(); }, 10000);
        }
        // Carries out pending deleteLater calls now instead of leaving them to a later event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionTest::TearDown();
    }

    // Signs in; the meeting start asks for the VOIP configuration, whose
    // arrival initialises the wrapper.
    void signInWithAudio()
    {
        // This test's own initialisation (earlier tests logged theirs).
        const int before = LogLines::count("As the VOIP initialization Success...");
        signIn(*controller);
        // The wrapper exists once sign-in returns, but its initialisation ends later and shows
        // only in the log, so the next step waits for one more success line than before.
        ASSERT_TRUE(controller->hasAudioWrapper());
        ASSERT_TRUE(waitUntil([&] { return LogLines::count("As the VOIP initialization Success...") > before; }, 15000))
            << "no initialisation";
    }
};

} // namespace

// A K multiplies by a thousand and an M by a million, fractions included: "1.25M" is 1.25 x
// 1000000 = 1250000. Text without a leading number gives 0, even when a suffix follows, as in
// "xK".
TEST(AudioControlText, CountTextsBecomeNumbers)
{
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {{"999", 999}, {"1.0K", 1000}, {"12.3K", 12300}, {"4.5M", 4500000},
                 {"1.25M", 1250000}, {"800", 800}, {"abc", 0}, {"xK", 0}, {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.value, KelmoraConference::countTextToInt(c.text)) << c.text;
}

// Nobody signs in here, so the controller has no wrapper, and each call must return a zero or
// empty answer without changing the audio icon.
TEST_F(AudioControl, WithoutAWrapperEveryCallIsNeutral)
{
    ASSERT_FALSE(controller->hasAudioWrapper());
    QSignalSpy icon(controller.get(), &KelmoraConference::sig_updateAudioIcon);
    EXPECT_EQ(0, controller->getAudioDevCount());
    EXPECT_TRUE(controller->getAudioDevicesList(true).isEmpty());
    EXPECT_EQ(0, controller->getDevIDOfDevice("Test Microphone", true));
    EXPECT_EQ(QString(), controller->getDeviceNameFromID(0, true));
    EXPECT_EQ(0u, controller->getAudioInputLevel());
    // Marker values: the call below must leave both untouched. Starting from 0 would hide a stray
    // write of 0.
    int capture = 7, playback = 8;
    controller->getDefaultAudioDevice(&capture, &playback);
    EXPECT_EQ(7, capture);
    EXPECT_EQ(8, playback);
    controller->audioCallStart(0, 0);
    controller->endAudioCall();
    controller->muteLocalAudio(true);
    EXPECT_EQ(0, controller->getAudioCallState());
    EXPECT_EQ(0, icon.count());
    controller->getCallStatistics();
    EXPECT_TRUE(LogLines::contains("PJSIP is not initialized"));
}

// The whole road: sign-in, devices of our sound card, call to the SIP
// double, mute, hang-up and the statistics report at the service.
TEST_F(AudioControl, CallConnectsMutesHangsUpAndUploadsItsStatistics)
{
    signInWithAudio();
    // Switched on before the call, since the speaker check further down needs the talker to come
    // back.
    bridge.setEcho(true);

    QStringList inputs;
    for (const AudioDeviceEntry &device : controller->getAudioDevicesList(true))
        inputs << device.name;
    EXPECT_TRUE(inputs.contains("Test Microphone")) << inputs.join(", ").toStdString();
    EXPECT_GE(controller->getAudioDevCount(), 2);
    const int mic = controller->getDevIDOfDevice("Test Microphone", true);
    const int speaker = controller->getDevIDOfDevice("Test Speaker", false);
    EXPECT_EQ("Test Microphone", controller->getDeviceNameFromID(mic, true));

    // Kept in order of arrival, because the check is on the first icon after the start; later ones
    // depend on how far the call has got.
    std::vector<int> icons;
    QObject::connect(controller.get(), &KelmoraConference::sig_updateAudioIcon, controller.get(),
                     [&](AudioConferencing::eAudioConferencingIcon icon) { icons.push_back(icon); });
    QSignalSpy cleanup(controller.get(), &KelmoraConference::sig_callCleanup);
    controller->audioCallStart(mic, speaker);
    // The state is 1 as soon as the start returns, 2 once the call is connected and 0 again after
    // the hang-up.
    EXPECT_EQ(1, controller->getAudioCallState());
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(AudioConferencing::ComputerAudioConnecting, icons.front());
    ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 2; }, 15000));
    ASSERT_TRUE(bridge.waitForAudioMs(1000, 8000));

    // Muted, the bridge hears silence; unmuted, the talker again.
    ASSERT_GT(recentLoudness(bridge, 1600), 500);
    // Loudness is taken over the latest 1600 samples, 200 ms at 8 kHz. Right after muting, that
    // window still holds speech, so the test polls until it has filled with silence.
    controller->muteLocalAudio(true);
    EXPECT_TRUE(waitUntil([&] { return recentLoudness(bridge, 1600) < 50; }, 3000));
    controller->muteLocalAudio(false);
    EXPECT_TRUE(waitUntil([&] { return recentLoudness(bridge, 1600) > 500; }, 3000));
    // The bridge's echo of the talker comes back to the speaker.
    EXPECT_TRUE(waitUntil(
        [] { return recentLoudness(SyntheticSoundCard::played("Test Speaker"), 1600) > 300; }, 3000));
    // The counter is text, hence the comparison with "0". Waiting here makes sure there are
    // received packets for the uploaded report to count.
    ASSERT_TRUE(waitUntil([&] { return controller->getCallStatistics().rxPackets != "0"; }, 5000));

    // Taken before the hang-up, so that waitForRequest looks only at requests that came after it.
    const size_t before = service.requestCount();
    controller->endAudioCall();
    ASSERT_TRUE(waitUntil([&] { return cleanup.count() == 1; }, 10000));
    EXPECT_EQ(0, controller->getAudioCallState());
    EXPECT_TRUE(bridge.waitForBye(2000));

    const auto upload = service.waitForRequest("", "/api/meeting/statistics/.*/audio/save",
                                               std::chrono::milliseconds(5000), before);
    ASSERT_TRUE(upload) << "no statistics upload";
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(upload->body, body)) << upload->body;
    EXPECT_GT(body["Sent_Packets"].asInt(), 0) << upload->body;
    EXPECT_GT(body["Received_Packets"].asInt(), 0) << upload->body;
    EXPECT_NE(std::string::npos, body["Media_IPAddress_RTP"].asString().find("->")) << upload->body;
}

// The SIP double refuses the call: the failure reaches the home window's
// signal; the state waits for the home window's decision.
class RefusedAudio : public AudioControl {
protected:
    RefusedAudio() : AudioControl(refusing()) {}
    // Static, because its result is an argument to the base constructor, when no object exists
    // yet.
    static ConferenceBridge::Options refusing()
    {
        ConferenceBridge::Options options{kSecretKey};
        // 486 is SIP's "Busy Here", a final answer, so the call never connects.
        options.refuseWith = 486;
        return options;
    }
};

TEST_F(RefusedAudio, RefusedCallIsReportedAsANetworkError)
{
    signInWithAudio();
    QSignalSpy failed(controller.get(), &KelmoraConference::sig_audioCallNetworkError);
    controller->audioCallStart(0, 0);
    ASSERT_TRUE(waitUntil([&] { return failed.count() >= 1; }, 15000));
    // With video running, the failure handler must take its in-video path: one
    // sig_audioCallFailedInVideoCall and call state 3.
    controller->setVideoStarted(true);
    QSignalSpy inVideo(controller.get(), &KelmoraConference::sig_audioCallFailedInVideoCall);
    controller->handleAudioCallFailure();
    EXPECT_EQ(3, controller->getAudioCallState());
    EXPECT_EQ(1, inVideo.count());
}

// A call URI that never parses: every initialisation fails. Two retries,
// then the meeting is given up once.
class UnusableAudio : public AudioControl {
protected:
    // The bridge still starts, but the second argument replaces its address in the service's
    // answer.
    UnusableAudio() : AudioControl({kSecretKey}, "") {}
};

TEST_F(UnusableAudio, ThirdInitialisationFailureQuitsTheMeeting)
{
    QSignalSpy quit(controller.get(), &KelmoraConference::sig_quitMeeting);
    // Counts matching lines under the log's mutex, as other threads may be adding lines meanwhile.
    const auto failures = [] {
        int n = 0;
        std::lock_guard<std::mutex> lock(LogLines::mutex());
        for (const std::string &line : LogLines::lines())
            n += line.find("sip URL is wrong") != std::string::npos ? 1 : 0;
        return n;
    };
    const int before = failures();
    // Signs in directly, because signInWithAudio() would wait for a success line that never comes
    // here.
    signIn(*controller);
    ASSERT_TRUE(controller->hasAudioWrapper());
    ASSERT_TRUE(waitUntil([&] { return quit.count() == 1; }, 20000));
    // The condition is never true, so this simply waits 300 ms, time for a wrongly repeated quit
    // signal or a fourth attempt to show up.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(1, quit.count());
    // One first attempt and two retries make three failures.
    EXPECT_EQ(3, failures() - before);
    EXPECT_TRUE(LogLines::contains("As the VOIP initialization failed... Qutting the application."));
}
