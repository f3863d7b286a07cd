// Calls with ICE through coturn: the media path to the conference bridge
// double is chosen by connectivity checks, through the TURN relay when the
// direct path is blocked.

#include "ConferenceBridge.h"
#include "FacadeTestSupport.h"
#include "PjsuaFacade.h"
#include "SyntheticSoundCard.h"
#include "TestCertificates.h"
#include "TurnServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class IceCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TurnServer::installed())
            GTEST_SKIP() << "coturn's turnserver is not installed (scripts/deps.sh)";
        char pattern[] = "/tmp/kc-ice-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
        SyntheticSoundCard::setDevices({{"Test Microphone", true, false, 1000, 8000},
                                        {"Test Speaker", false, true, 0, 0}});
    }
    void TearDown() override
    {
        if (HasFailure() && m_turn)
            std::cerr << "turnserver log:\n" << m_turn->log().substr(0, 20000) << "\n";
        m_turn.reset();
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    bool startTurn(TurnServer::Options options = {})
    {
        m_turn = std::make_unique<TurnServer>(m_dir, options);
        return m_turn->start();
    }

    PjsuaConfig config()
    {
        PjsuaConfig config = configFor(m_events);
        config.enableIce = true;
        return config;
    }

    // The server's calls are answered.
    PjsuaCallbacks callbacks()
    {
        PjsuaCallbacks callbacks = callbacksFor(m_events);
        callbacks.onIncomingCall = [](int, const std::string &) { return 200; };
        return callbacks;
    }

    // Starts the facade and calls the bridge; the call id, or -1.
    int call(PjsuaFacade &facade, const PjsuaConfig &config, ConferenceBridge &bridge)
    {
        if (facade.create() != 0 || facade.init(config, callbacks()) != 0
            || facade.transportCreateTls(0, nullptr) != 0 || facade.start() != 0)
            return -1;
        int callId = -1;
        const std::string uri =
            "sip:555:secret@127.0.0.1:" + std::to_string(bridge.port()) + ";transport=tls";
        if (facade.makeCall(uri, {{"X-Conference-Info", "sid=1;apin=2;info=x"}}, &callId) != 0)
            return -1;
        return callId;
    }

    // An ICE-lite bridge that reads only what comes from the relay's address.
    static ConferenceBridge::Options blockedBridge()
    {
        ConferenceBridge::Options options;
        options.secretKey = "0123456789abcdef";
        options.iceLite = true;
        options.acceptMediaFrom = "127.0.0.2";
        return options;
    }

    // Calls the bridge with our TURN server and the given password; the call
    // id once it is confirmed (the INVITE as the bridge saw it), or -1.
    int callThroughTurn(PjsuaFacade &facade, ConferenceBridge &bridge, bool tcp,
                        const std::string &password, ConferenceBridge::Invite *invite)
    {
        PjsuaConfig settings = config();
        settings.turnServer = m_turn->address();
        settings.turnTcp = tcp;
        settings.turnUser = "kelmora";
        settings.turnPassword = password;
        const int callId = call(facade, settings, bridge);
        if (callId < 0 || !m_events.waitState(PJSIP_INV_STATE_CONFIRMED, 15000)
            || !bridge.waitForInvite(invite, 1000))
            return -1;
        return callId;
    }

    // The tone of our sound card reached the bridge, decrypted.
    void expectTone(PjsuaFacade &facade, int callId, ConferenceBridge &bridge)
    {
        facade.confConnect(0, facade.callConfSlot(callId));
        ASSERT_TRUE(bridge.waitForSrtp(8000));
        ASSERT_TRUE(bridge.waitForAudioMs(1000, 8000));
        const auto audio = bridge.receivedAudio();
        const std::vector<int16_t> tail(audio.end() - 4000, audio.end());
        EXPECT_NEAR(1000, estimateToneHz(tail, 8000), 30);
    }

    // The statistics name the selected pair once the checks are done.
    PjsuaCallStatistics waitSelected(PjsuaFacade &facade, int callId)
    {
        PjsuaCallStatistics stats;
        for (int i = 0; i < 100 && !stats.iceRunning; ++i) {
            stats = facade.callStatistics(callId);
            if (!stats.iceRunning)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return stats;
    }

    // The bridge ends our call; the server can then call us back over the
    // same connection.
    void endCallFromTheBridge(ConferenceBridge &bridge)
    {
        ASSERT_TRUE(bridge.hangUp());
        ASSERT_TRUE(m_events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
        std::lock_guard<std::mutex> guard(m_events.lock);
        m_events.states.clear();
    }

    std::string m_dir;
    std::unique_ptr<TurnServer> m_turn;
    FacadeEvents m_events;
};

class IceRelay : public IceCall, public ::testing::WithParamInterface<bool> {};

// The bridge reads only what comes from the relay's address, so the media
// can reach it only through a TURN allocation.
TEST_P(IceRelay, MediaReachesTheBridgeThroughTheRelayWhenTheDirectPathIsBlocked)
{
    ASSERT_TRUE(startTurn());
    ConferenceBridge bridge(blockedBridge());
    ASSERT_GT(bridge.start(), 0);
    PjsuaFacade facade;
    ConferenceBridge::Invite invite;
    const int callId = callThroughTurn(facade, bridge, GetParam(), "turn-secret", &invite);
    ASSERT_GE(callId, 0);
    EXPECT_NE(std::string::npos, invite.offer.find("typ relay")) << invite.offer;
    EXPECT_NE(std::string::npos, invite.offer.find("typ host")) << invite.offer;
    EXPECT_NE(std::string::npos, invite.offer.find("a=ice-ufrag:"));

    expectTone(facade, callId, bridge);
    const PjsuaCallStatistics stats = waitSelected(facade, callId);
    EXPECT_TRUE(stats.iceRunning);
    EXPECT_EQ("relay", stats.rtpLocal.type);
    EXPECT_EQ("host", stats.rtpRemote.type);
    EXPECT_EQ(0u, stats.rtpRemote.address.rfind("127.0.0.1:", 0)) << stats.rtpRemote.address;
    EXPECT_EQ(0u, bridge.nominatedSource().rfind("127.0.0.2:", 0)) << bridge.nominatedSource();
    EXPECT_EQ(stats.rtpLocal.address, bridge.nominatedSource());
    EXPECT_GE(m_turn->allocations(), 1) << "coturn granted no allocation";
    EXPECT_TRUE(m_events.iceErrors.empty());
    EXPECT_FALSE(m_events.logHas("turn-secret"));

    // The relay goes away: nothing arrives any more and, after the
    // watchdog's 15 s, the call reports its ICE transport as failed.
    m_turn->stop();
    EXPECT_TRUE(m_events.waitIceError(40000));
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(bridge.waitForBye(5000));
    EXPECT_TRUE(m_events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    facade.destroy();
}

INSTANTIATE_TEST_SUITE_P(TurnTransports, IceRelay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Tcp" : "Udp");
                         });

// STUN only: the server answers our Binding requests and the host pair carries
// the media.
TEST_F(IceCall, StunServerOnlyGathersThroughTheServerAndTheHostPairCarriesTheMedia)
{
    ASSERT_TRUE(startTurn());
    ConferenceBridge::Options options;
    options.secretKey = "0123456789abcdef";
    options.iceLite = true;
    ConferenceBridge bridge(options);
    ASSERT_GT(bridge.start(), 0);

    PjsuaFacade facade;
    PjsuaConfig settings = config();
    settings.stunServer = m_turn->address();
    const int callId = call(facade, settings, bridge);
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(m_events.waitState(PJSIP_INV_STATE_CONFIRMED, 15000));
    ConferenceBridge::Invite invite;
    ASSERT_TRUE(bridge.waitForInvite(&invite, 1000));
    EXPECT_EQ(std::string::npos, invite.offer.find("typ relay")) << invite.offer;
    expectTone(facade, callId, bridge);
    const PjsuaCallStatistics stats = waitSelected(facade, callId);
    EXPECT_TRUE(stats.iceRunning);
    EXPECT_EQ("host", stats.rtpLocal.type);
    EXPECT_GE(m_turn->bindings(), 1) << "the STUN server saw no Binding request";
    EXPECT_EQ(0, m_turn->allocations());
    EXPECT_GE(bridge.iceChecks(), 1);
    facade.destroy();
}

// Looks every 50 ms until `done` holds or `ms` passed.
template <typename Done> void pollUntil(Done done, int ms)
{
    for (int waited = 0; waited < ms && !done(); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string attributeOf(const std::string &sdp, const std::string &name)
{
    const auto at = sdp.find("a=" + name + ":");
    if (at == std::string::npos)
        return std::string();
    const auto begin = at + name.size() + 3;
    return sdp.substr(begin, sdp.find("\r\n", begin) - begin);
}

// The server's own call, with the direct path blocked: the answer waits for
// our candidates and names the relay, our checks nominate it and the audio
// goes through it; a re-INVITE with new credentials restarts ICE, answered
// with new credentials of ours, and the audio goes on.
TEST_F(IceCall, TheServersCallRunsIceAndARestartChecksAgain)
{
    ASSERT_TRUE(startTurn());
    ConferenceBridge bridge(blockedBridge());
    ASSERT_GT(bridge.start(), 0);
    PjsuaFacade facade;
    ConferenceBridge::Invite invite;
    ASSERT_GE(callThroughTurn(facade, bridge, true, "turn-secret", &invite), 0);
    ASSERT_NO_FATAL_FAILURE(endCallFromTheBridge(bridge));

    ASSERT_TRUE(bridge.callClient("127.0.0.1", 10000));
    const std::string answer = bridge.clientAnswer();
    EXPECT_NE(std::string::npos, answer.find("typ relay")) << answer;
    EXPECT_NE(std::string::npos, answer.find("typ host")) << answer;
    const std::string ufrag = attributeOf(answer, "ice-ufrag");
    EXPECT_FALSE(ufrag.empty()) << answer;
    ASSERT_TRUE(m_events.waitState(PJSIP_INV_STATE_CONFIRMED, 5000));
    const int callId = 0;
    expectTone(facade, callId, bridge);
    PjsuaCallStatistics stats = waitSelected(facade, callId);
    EXPECT_EQ("relay", stats.rtpLocal.type);
    EXPECT_EQ(0u, bridge.nominatedSource().rfind("127.0.0.2:", 0)) << bridge.nominatedSource();

    const int checks = bridge.iceChecks();
    ASSERT_TRUE(bridge.restartIce(5000));
    const std::string restarted = bridge.clientAnswer();
    EXPECT_FALSE(attributeOf(restarted, "ice-ufrag").empty()) << restarted;
    EXPECT_NE(ufrag, attributeOf(restarted, "ice-ufrag"));
    EXPECT_NE(std::string::npos, restarted.find("typ relay")) << restarted;
    // The bridge answers only checks with its new credentials.
    pollUntil([&] { return bridge.iceChecks() > checks; }, 5000);
    EXPECT_GT(bridge.iceChecks(), checks);
    stats = waitSelected(facade, callId);
    EXPECT_TRUE(stats.iceRunning);
    EXPECT_EQ("relay", stats.rtpLocal.type);
    const size_t before = bridge.receivedAudio().size();
    pollUntil([&] { return bridge.receivedAudio().size() >= before + 8000; }, 5000);
    EXPECT_GE(bridge.receivedAudio().size(), before + 8000);
    EXPECT_TRUE(m_events.iceErrors.empty());
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(bridge.waitForBye(5000));
    facade.destroy();
}

// The server cancels its call while our candidates are still gathered (a
// STUN server that never answers): the INVITE ends with 487 and no call is
// left.
TEST_F(IceCall, TheServerCancelsItsCallWhileCandidatesAreGathered)
{
    ConferenceBridge::Options options;
    options.secretKey = "0123456789abcdef";
    options.iceLite = true;
    ConferenceBridge bridge(options);
    ASSERT_GT(bridge.start(), 0);
    // A socket that reads nothing stands for the silent STUN server.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address));
    socklen_t length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length);

    PjsuaFacade facade;
    PjsuaConfig settings = config();
    settings.stunServer = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const int callId = call(facade, settings, bridge);
    ASSERT_GE(callId, 0);
    ASSERT_TRUE(m_events.waitState(PJSIP_INV_STATE_CONFIRMED, 15000));
    ASSERT_NO_FATAL_FAILURE(endCallFromTheBridge(bridge));

    EXPECT_EQ(487, bridge.callClientAndCancel("127.0.0.1", 500, 5000));
    EXPECT_TRUE(m_events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    EXPECT_FALSE(m_events.waitState(PJSIP_INV_STATE_CONNECTING, 5000));
    EXPECT_FALSE(facade.callStatistics(0).valid);
    close(silent);
    facade.destroy();
}

// Wrong TURN credentials with the direct path blocked: no relay, the checks
// fail and the ICE failure is reported; the call ends when asked, and the
// password is never written to the log.
TEST_F(IceCall, WrongTurnCredentialsFailCleanly)
{
    ASSERT_TRUE(startTurn());
    ConferenceBridge bridge(blockedBridge());
    ASSERT_GT(bridge.start(), 0);
    PjsuaFacade facade;
    ConferenceBridge::Invite invite;
    const int callId = callThroughTurn(facade, bridge, false, "not-the-password", &invite);
    ASSERT_GE(callId, 0);
    EXPECT_EQ(std::string::npos, invite.offer.find("typ relay")) << invite.offer;
    ASSERT_TRUE(m_events.waitIceError(30000));
    EXPECT_FALSE(facade.callStatistics(callId).iceRunning);
    EXPECT_EQ(0, m_turn->allocations());
    EXPECT_TRUE(bridge.receivedAudio().empty());
    EXPECT_FALSE(m_events.logHas("not-the-password"));
    EXPECT_EQ(0, facade.hangup(callId));
    EXPECT_TRUE(m_events.waitState(PJSIP_INV_STATE_DISCONNECTED, 5000));
    facade.destroy();
}

} // namespace
