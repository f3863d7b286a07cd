/*
 * Calls a baresip peer through the facade over TLS and checks that audio passes both ways under
 * each SRTP keying, and that an offer of plain RTP is refused. SetUp decides whether the body runs
 * here or has already run inside a private network. call() sets up the facade and waits until the
 * call is confirmed or over, while the facade's callbacks record its progress in a shared
 * CallWatch. expectAudioBothWays() then measures both tones and also ends the call, destroys the
 * facade and stops the peer, so it has to be the last step of a test.
 */
#include "BaresipPeer.h"
#include "PjsuaFacade.h"
#include "PrivateNetwork.h"
#include "SyntheticSoundCard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

// Call states and media statuses in order of arrival. Entries are only added, so a state that
// passed quickly can still be found later.
struct CallWatch {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> states;
    std::vector<int> media;

    // Searches the whole list, so it returns at once if the value came before the wait began, and
    // false if it has not come within ms. The list must be one of the two above, since their lock
    // is the one held.
    bool wait(const std::vector<int> &list, int value, int ms)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
            return std::find(list.begin(), list.end(), value) != list.end();
        });
    }
};

// Our call to baresip with the given SRTP use and keying; checks what the
// test asks of it.
class BaresipInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool passed = false;
        std::string why;
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        // The test may run on here, may have run already with its result in passed, or may not be
        // allowed a private network, with the reason in why. The filter names just this test, such
        // as "BaresipInterop.PlainRtpOfferIsRefused".
        switch (PrivateNetwork::enterOrRun(filter, &passed, &why)) {
        case PrivateNetwork::kNotAllowed:
            // GTEST_SKIP returns from SetUp, so control does not fall into the next case.
            GTEST_SKIP() << why;
        case PrivateNetwork::kDone:
            m_outside = true;
            EXPECT_TRUE(passed) << "the test failed inside its private network (output above)";
            return;
        case PrivateNetwork::kRunHere:
            break;
        }
        // The process id keeps runs at the same time apart. On the early returns above, m_dir
        // stays empty and TearDown removes nothing.
        m_dir = std::filesystem::temp_directory_path() / ("kc-baresip-" + std::to_string(getpid()));
        SyntheticSoundCard::setDevices({{"Test Microphone", true, false, 1000, 8000},
                                        {"Test Speaker", false, true, 0, 0}});
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // Calls baresip; returns the facade's final media status (or -1).
    int call(BaresipPeer &peer, int useSrtp, int keying)
    {
        PjsuaConfig config;
        config.userAgent = "KelmoraConference test";
        config.identityUser = "1234";
        config.caFile = peer.caFile();
        // The tests pass 2 to require SRTP and 0 for plain RTP; keying is 1 for DTLS and 0 for
        // SDES.
        config.useSrtp = useSrtp;
        config.keying = {keying};
        config.log = [](int, const std::string &text) {
            if (getenv("KC_AUDIO_LOG"))
                std::cerr << text << "\n";
        };
        PjsuaCallbacks callbacks;
        // Both callbacks write under the watch's lock and then wake the waiting test.
        callbacks.onCallState = [this](int, PjsuaCallState state, int) {
            std::lock_guard<std::mutex> guard(m_watch.lock);
            m_watch.states.push_back(state);
            m_watch.changed.notify_all();
        };
        callbacks.onCallMediaState = [this](int, PjsuaMediaStatus status) {
            std::lock_guard<std::mutex> guard(m_watch.lock);
            m_watch.media.push_back(status);
            m_watch.changed.notify_all();
        };
        m_facade.create();
        m_facade.init(config, callbacks);
        m_facade.transportCreateTls(0, nullptr);
        m_facade.start();
        int id = -1;
        const std::string uri =
            "sip:test:pw@127.0.0.1:" + std::to_string(peer.port()) + ";transport=tls";
        if (m_facade.makeCall(uri, {{"X-Conference-Info", "sid=1;apin=2;info=x"}}, &id) != 0)
            return -1;
        m_callId = id;
        std::unique_lock<std::mutex> guard(m_watch.lock);
        // A disconnect ends the wait as well, so a refused call returns without using up the ten
        // seconds.
        const bool ended = m_watch.changed.wait_for(guard, std::chrono::seconds(10), [this] {
            for (int state : m_watch.states)
                if (state == PJSIP_INV_STATE_CONFIRMED || state == PJSIP_INV_STATE_DISCONNECTED)
                    return true;
            return false;
        });
        if (!ended)
            return -1;
        // The latest media status counts. Slot 0 is the sound device, so the two connections carry
        // the microphone to the call and the call to the speaker.
        if (!m_watch.media.empty() && m_watch.media.back() == PJSUA_CALL_MEDIA_ACTIVE) {
            m_facade.confConnect(0, m_facade.callConfSlot(id));
            m_facade.confConnect(m_facade.callConfSlot(id), 0);
        }
        return m_watch.media.empty() ? -1 : m_watch.media.back();
    }

    // Each side is judged by the pitch of its last second: baresip's 440 Hz on our speaker and our
    // microphone's 1000 Hz in baresip's recording.
    void expectAudioBothWays(BaresipPeer &peer)
    {
        // A second and a half of baresip's tone on our speaker, then our
        // hang-up closes baresip's recording.
        int rate = 8000;
        // Polls for up to 100 x 50 ms = 5 s. At 8000 Hz the goal is 8000 x 3 / 2 = 12000 samples,
        // which leaves the first half second out of the measurement.
        std::vector<int16_t> ours;
        for (int i = 0; i < 100 && ours.size() < size_t(rate) * 3 / 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ours = SyntheticSoundCard::played("Test Speaker", &rate);
        }
        // Read while the call is still up, for use in the failure message.
        const PjsuaCallStatistics stats = m_facade.callStatistics(m_callId);
        ASSERT_GE(ours.size(), size_t(rate) * 3 / 2)
            << "received " << stats.rx.packets << " packets, sent " << stats.tx.packets \
            << peer.log();
        EXPECT_NEAR(440, estimateToneHz({ours.end() - rate, ours.end()}, rate), 20);
        EXPECT_EQ(0, m_facade.hangup(m_callId));
        EXPECT_TRUE(m_watch.wait(m_watch.states, PJSIP_INV_STATE_DISCONNECTED, 5000));
        m_facade.destroy();
        // Leaves baresip time to finish its recording before it is stopped and the file is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer.stop();
        // From here on, rate is that of baresip's recording and no longer the speaker's.
        const auto theirs = peer.receivedAudio(&rate);
        ASSERT_GT(theirs.size(), size_t(rate)) << peer.log();
        EXPECT_NEAR(1000, estimateToneHz({theirs.end() - rate, theirs.end()}, rate), 30);
    }

    // True when the test already ran in its private network. The body is still entered in this
    // process, so each test checks the flag first.
    bool m_outside = false;
    std::filesystem::path m_dir;
    // Declared before the facade and so destroyed after it: callbacks during the facade's shutdown
    // still find it alive.
    CallWatch m_watch;
    PjsuaFacade m_facade;
    int m_callId = -1;
};

} // namespace

TEST_F(BaresipInterop, DtlsSrtpCallCarriesAudioBothWays)
{
    if (m_outside || IsSkipped())
        return;
    BaresipPeer peer(m_dir.string(), {"dtls_srtp", 440});
    ASSERT_TRUE(peer.start()) << peer.log();
    ASSERT_EQ(PJSUA_CALL_MEDIA_ACTIVE, call(peer, 2, 1)) << peer.log();
    expectAudioBothWays(peer);
}

// baresip without RTCP multiplexing keys its RTCP with a DTLS handshake of
// its own on the RTCP ports: its reports reach us decrypted.
TEST_F(BaresipInterop, DtlsSrtpWithoutRtcpMuxKeysRtcpOnItsOwnSocket)
{
    if (m_outside || IsSkipped())
        return;
    BaresipPeer::Options options;
    options.mediaEncryption = "dtls_srtp";
    options.rtcpMux = false;
    BaresipPeer peer(m_dir.string(), options);
    ASSERT_TRUE(peer.start()) << peer.log();
    ASSERT_EQ(PJSUA_CALL_MEDIA_ACTIVE, call(peer, 2, 1)) << peer.log();
    PjsuaCallStatistics stats;
    // Waits up to 160 x 50 ms = 8 s. A round-trip time can be worked out only from a peer report
    // that refers to one of ours, so a positive value shows that baresip's RTCP was decrypted and
    // read.
    for (int i = 0; i < 160 && stats.rttMeanUs <= 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stats = m_facade.callStatistics(m_callId);
    }
    EXPECT_GT(stats.rttMeanUs, 0) << "no RTCP report of baresip's was read" << peer.log();
    expectAudioBothWays(peer);
}

TEST_F(BaresipInterop, SdesCallCarriesAudioBothWays)
{
    if (m_outside || IsSkipped())
        return;
    // With SDES the keys travel in the SDP itself, so this call has no DTLS handshake on the media
    // path.
    BaresipPeer peer(m_dir.string(), {"srtp-mand", 440});
    ASSERT_TRUE(peer.start()) << peer.log();
    ASSERT_EQ(PJSUA_CALL_MEDIA_ACTIVE, call(peer, 2, 0)) << peer.log();
    expectAudioBothWays(peer);
}

TEST_F(BaresipInterop, PlainRtpOfferIsRefused)
{
    if (m_outside || IsSkipped())
        return;
    BaresipPeer peer(m_dir.string(), {"srtp-mand", 440});
    ASSERT_TRUE(peer.start()) << peer.log();
    // call() returns -1 if no media status came at all, which also counts as refused here.
    EXPECT_NE(PJSUA_CALL_MEDIA_ACTIVE, call(peer, 0, 0));
    EXPECT_TRUE(m_watch.wait(m_watch.states, PJSIP_INV_STATE_DISCONNECTED, 5000)) << peer.log();
    // Done here because this test has no audio step to destroy the facade for it.
    m_facade.destroy();
}
