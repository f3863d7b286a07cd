/*
 * Runs whole calls from the facade to a local conference bridge, with a synthetic sound card at
 * the near end. Each test sets the devices, starts the bridge, brings the facade up in the order
 * create, init, TLS transport, start, then calls and waits for the confirmed state before it
 * connects the conference slots. Events gathers what the facade reports, while the bridge and the
 * card keep the audio that each end heard. The tests cover both SRTP keyings, RTCP on its own
 * sockets, a change of devices during a call and the echo loop of a loudspeaker in a room.
 */
#include "BridgeLoudness.h"
#include "ConferenceBridge.h"
#include "FacadeTestSupport.h"
#include "PjsuaFacade.h"
#include "SyntheticSoundCard.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

using Events = FacadeEvents;

// Both keyings of the SRTP transport, through the facade to the bridge.
class FacadeCall : public ::testing::TestWithParam<ConferenceBridge::Keying> {};

TEST_P(FacadeCall, ToneReachesTheBridgeAndHangUpEndsTheCall)
{
    // The parameter sets the keying on both sides: the bridge takes it as it is, the facade as 1
    // for DTLS or 0 for SDES.
    const bool dtls = GetParam() == ConferenceBridge::Keying::Dtls;
    SyntheticSoundCard::setDevices({{"Test Microphone", true, false, 1000, 8000},
                                    {"Test Speaker", false, true, 0, 0}});
    ConferenceBridge bridge({"0123456789abcdef", GetParam()});
    ASSERT_GT(bridge.start(), 0);

    Events events;
    PjsuaFacade facade;
    ASSERT_EQ(0, facade.create());
    PjsuaConfig config = configFor(events, kc::testing::TestCertificates::instance().caFile());
    config.keying = {dtls ? 1 : 0};
    config.ecOptions = 0x3C3; // the WebRTC canceller with noise suppression
    ASSERT_EQ(0, facade.init(config, callbacksFor(events)));
    ASSERT_EQ(0, facade.transportCreateTls(0, nullptr));
    ASSERT_EQ(0, facade.start());
    int callId = -1;
    const std::string uri =
        "sip:555:secret@127.0.0.1:" + std::to_string(bridge.port()) + ";transport=tls";
    ASSERT_EQ(0, facade.makeCall(uri, {{"X-Conference-Info", "sid=1;apin=2;info=x"}}, &callId));
    ASSERT_TRUE(events.waitState(PJSIP_INV_STATE_CONFIRMED, 10000));
    ConferenceBridge::Invite invite;
    ASSERT_TRUE(bridge.waitForInvite(&invite, 1000));
    // "RTP/SAVP" is also the end of "UDP/TLS/RTP/SAVP", so for SDES this search alone would accept
    // a DTLS offer.
    EXPECT_NE(std::string::npos, invite.offer.find(dtls ? "UDP/TLS/RTP/SAVP" : "RTP/SAVP"));
    // Tells the two offers apart: the crypto line carries the SDES key and must be missing when
    // DTLS does the keying.
    EXPECT_EQ(!dtls, invite.offer.find("a=crypto:1 ") != std::string::npos);
    // Slot 0 is the sound device. Each connection goes one way, so a call needs two: microphone to
    // call and call to speaker.
    facade.confConnect(0, facade.callConfSlot(callId));
    facade.confConnect(facade.callConfSlot(callId), 0);
    ASSERT_TRUE(bridge.waitForSrtp(5000));
    // 1500 ms are 12000 samples at 8 kHz. The pitch is taken from the last 8000, so they are sure
    // to exist and the start of the call is left out.
    ASSERT_TRUE(bridge.waitForAudioMs(1500, 8000));
    const auto audio = bridge.receivedAudio();
    const std::vector<int16_t> tail(audio.end() - 8000, audio.end());
    EXPECT_NEAR(1000, estimateToneHz(tail, 8000), 30);
    // Once keyed, the audio goes in 10 ms packets.
    EXPECT_EQ(80, bridge.lastPacketSamples());
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(0u, facade.callStatistics(callId).ecStatistics.rfind("EC stat: webrtc ", 0))
        << facade.callStatistics(callId).ecStatistics;
    // A return of 0 says only that the hang-up was accepted; the BYE at the bridge and the
    // disconnected state follow later and are awaited separately.
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(bridge.waitForBye(5000));
    EXPECT_TRUE(events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    facade.destroy();
}

// A bridge that does not multiplex RTCP: the second DTLS handshake on the
// RTCP sockets keys SRTCP, and our reports reach the bridge decrypted.
TEST(FacadeCallWithoutRtcpMux, RtcpIsKeyedByItsOwnHandshake)
{
    SyntheticSoundCard::setDevices({{"Test Microphone", true, false, 1000, 8000},
                                    {"Test Speaker", false, true, 0, 0}});
    ConferenceBridge::Options options;
    options.secretKey = "0123456789abcdef";
    options.rtcpMux = false;
    ConferenceBridge bridge(options);
    ASSERT_GT(bridge.start(), 0);
    Events events;
    PjsuaFacade facade;
    ASSERT_EQ(0, facade.create());
    ASSERT_EQ(0, facade.init(configFor(events, kc::testing::TestCertificates::instance().caFile()),
                             callbacksFor(events)));
    ASSERT_EQ(0, facade.transportCreateTls(0, nullptr));
    ASSERT_EQ(0, facade.start());
    int callId = -1;
    ASSERT_EQ(0, facade.makeCall("sip:555:secret@127.0.0.1:" + std::to_string(bridge.port())
                                     + ";transport=tls",
                                 {{"X-Conference-Info", "sid=1;apin=2;info=x"}}, &callId));
    ASSERT_TRUE(events.waitState(PJSIP_INV_STATE_CONFIRMED, 10000));
    // One direction is enough here, as the test looks only at what reaches the bridge.
    facade.confConnect(0, facade.callConfSlot(callId));
    ASSERT_TRUE(bridge.waitForAudioMs(500, 8000));
    // RTCP reports are seconds apart, so this polls for up to 160 x 50 ms = 8 s.
    for (int i = 0; i < 160 && bridge.receivedRtcp() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(bridge.receivedRtcp(), 0);
    bool keyedApart = false;
    {
        // The facade may add log lines from its own threads, so the list is read under the lock.
        std::lock_guard<std::mutex> guard(events.lock);
        for (const std::string &line : events.log)
            keyedApart |= line.find("SRTCP keyed by its own DTLS") != std::string::npos;
    }
    EXPECT_TRUE(keyedApart);
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    facade.destroy();
}

// Other devices chosen during a call: the call goes on with them at once.
// The bridge echoes what it hears, so the new speaker plays the new
// microphone's talker (a low voice on the headset, a high one at the desk).
TEST(FacadeCallDevices, ARunningCallMovesToTheChosenDevices)
{
    SyntheticSoundCard::Device headset{"Headset Microphone", true, false, 400, 8000};
    SyntheticSoundCard::Device desk{"Desk Microphone", true, false, 2000, 8000};
    headset.talker = desk.talker = true;
    // The order fixes the device numbers used below: 0 and 1 are the headset's microphone and
    // speaker, 2 and 3 those of the desk.
    SyntheticSoundCard::setDevices(
        {headset, {"Headset", false, true, 0, 0}, desk, {"Desk Speaker", false, true, 0, 0}});
    ConferenceBridge::Options options{"0123456789abcdef"};
    options.echo = true;
    ConferenceBridge bridge(options);
    ASSERT_GT(bridge.start(), 0);
    Events events;
    PjsuaFacade facade;
    ASSERT_EQ(0, facade.create());
    PjsuaConfig config = configFor(events);
    config.ecOptions = 0x3C3; // the canceller joins the two directions in one graph
    ASSERT_EQ(0, facade.init(config, callbacksFor(events)));
    ASSERT_EQ(0, facade.transportCreateTls(0, nullptr));
    ASSERT_EQ(0, facade.start());
    ASSERT_EQ(0, facade.setSndDev(0, 1));
    int callId = -1;
    ASSERT_EQ(0, facade.makeCall("sip:555:secret@127.0.0.1:" + std::to_string(bridge.port())
                                     + ";transport=tls",
                                 {{"X-Conference-Info", "sid=1;apin=2;info=x"}}, &callId));
    ASSERT_TRUE(events.waitState(PJSIP_INV_STATE_CONFIRMED, 10000));
    facade.confConnect(0, facade.callConfSlot(callId));
    facade.confConnect(facade.callConfSlot(callId), 0);
    // The mean pitch of the last half second: about 460 Hz or 2300 Hz.
    auto bridgeHears = [&](bool high) {
        // Too little audio counts as not heard. 4000 samples are half a second at 8 kHz, and the
        // check also keeps end() - 4000 inside the buffer.
        const auto audio = bridge.receivedAudio();
        if (audio.size() < 4000)
            return false;
        const double hz = estimateToneHz({audio.end() - 4000, audio.end()}, 8000);
        // The two bands lie well apart: about 460 Hz falls between 200 and 1000, about 2300 Hz
        // above 1500. A window that spans the switch and averages, say, 1200 Hz counts as neither,
        // so polling goes on.
        return high ? hz > 1500 : hz > 200 && hz < 1000;
    };
    auto plays = [](const char *speaker) {
        return recentLoudness(SyntheticSoundCard::played(speaker), 1600) > 300;
    };
    // Shows the headset working in both directions first; otherwise its silence after the switch
    // would prove nothing.
    ASSERT_TRUE(pollUntil([&] { return bridgeHears(false) && plays("Headset"); }, 8000));

    ASSERT_EQ(0, facade.setSndDev(2, 3));
    EXPECT_TRUE(pollUntil([&] { return bridgeHears(true); }, 5000));
    // Dropped only once the bridge hears the desk microphone, so that whatever the headset plays
    // from here on would be sound sent to the wrong device.
    SyntheticSoundCard::clearPlayed("Headset");
    EXPECT_TRUE(pollUntil([&] { return plays("Desk Speaker"); }, 5000));
    EXPECT_FALSE(plays("Headset"));
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    facade.destroy();
}

// A loudspeaker call in a room: the bridge echoes our talker back, the
// speaker plays it and the microphone picks it up again. Once the talker
// stops, the canceller keeps that loop from ringing on at the bridge;
// without it the bridge hears its own echo come round again and again.
struct RoomCase {
    // Names the case in failure messages.
    const char *what;
    // 0 runs the call without a canceller.
    unsigned ecOptions;
    // Whether the bridge should still hear the loop after the talker has stopped.
    bool rings;
};
class FacadeRoomCall : public ::testing::TestWithParam<RoomCase> {};

TEST_P(FacadeRoomCall, TheCancellerKeepsTheBridgesEchoOutOfTheMicrophone)
{
    const RoomCase c = GetParam();
    SyntheticSoundCard::Device room{"Room", true, true, 1000, 8000};
    room.talker = true;
    // What the speaker plays returns to the microphone at 0.8 of its level. Below 1 the loop fades
    // instead of growing, but slowly: three passes through the room still leave 0.8 x 0.8 x 0.8,
    // about half.
    room.echoGain = 0.8f;
    room.echoDelayMs = 40;
    // One device is both microphone and speaker, which is what lets the played sound get back into
    // the recording.
    SyntheticSoundCard::setDevices({room});
    ConferenceBridge::Options options{"0123456789abcdef"};
    options.echo = true;
    ConferenceBridge bridge(options);
    ASSERT_GT(bridge.start(), 0);

    Events events;
    PjsuaFacade facade;
    ASSERT_EQ(0, facade.create());
    PjsuaConfig config = configFor(events);
    config.ecOptions = c.ecOptions;
    ASSERT_EQ(0, facade.init(config, callbacksFor(events)));
    ASSERT_EQ(0, facade.transportCreateTls(0, nullptr));
    ASSERT_EQ(0, facade.start());
    int callId = -1;
    ASSERT_EQ(0, facade.makeCall("sip:555:secret@127.0.0.1:" + std::to_string(bridge.port())
                                     + ";transport=tls",
                                 {{"X-Conference-Info", "sid=1;apin=2;info=x"}}, &callId));
    ASSERT_TRUE(events.waitState(PJSIP_INV_STATE_CONFIRMED, 10000));
    facade.confConnect(0, facade.callConfSlot(callId));
    facade.confConnect(facade.callConfSlot(callId), 0);
    // The canceller learns the room while the talker talks.
    ASSERT_TRUE(bridge.waitForAudioMs(3500, 8000));
    // Both cases must first show speech at the bridge and its echo at the speaker. Without this, a
    // call that carried no sound would pass the case with the canceller.
    EXPECT_GT(recentLoudness(bridge, 4000), 500) << c.what;
    EXPECT_GT(recentLoudness(SyntheticSoundCard::played("Room"), 4000), 300) << c.what;

    // Silences the talker only; the path from speaker to microphone stays, so what the bridge
    // hears from now on is the loop.
    SyntheticSoundCard::setTone("Room", 0, 0);
    // Longer than the half second measured next, so those 4000 samples all date from after the
    // stop, with about 300 ms to spare.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const double after = recentLoudness(bridge, 4000);
    // The limits leave a gap between 60 and 300, so a loop that is only partly suppressed fails
    // both cases.
    if (c.rings)
        EXPECT_GT(after, 300) << c.what;
    else
        EXPECT_LT(after, 60) << c.what;
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    facade.destroy();
}

// The two cases differ only in the canceller's options, so the different outcome comes from the
// canceller and not from the room.
INSTANTIATE_TEST_SUITE_P(Room, FacadeRoomCall,
                         ::testing::Values(RoomCase{"with the canceller", 0x3C3, false},
                                           RoomCase{"without a canceller", 0, true}));

// Runs the same call once for each keying, so a failure in just one of them points to the key
// exchange.
INSTANTIATE_TEST_SUITE_P(Keyings, FacadeCall,
                         ::testing::Values(ConferenceBridge::Keying::Dtls,
                                           ConferenceBridge::Keying::Sdes));
