// The wrapper's call with the meeting's STUN and TURN servers (coturn): the
// call reaches a bridge it can reach only through the relay, its statistics
// name the relayed pair, and refused TURN credentials end the call as one
// failure.

#include "TurnServer.h"
#include "WrapperTestSupport.h"

#include <cstdlib>

using kc::testing::waitUntil;

namespace {

class WrapperIce : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!TurnServer::installed())
            GTEST_SKIP() << "coturn's turnserver is not installed (scripts/deps.sh)";
        SyntheticSoundCard::setDevices(
            {{"Test Microphone", true, false, 1000, 8000}, {"Test Speaker", false, true, 0, 0}});
        resourceFolderWithCa(m_resources, kc::testing::TestCertificates::instance().caFile());
        AudioLog::clear();
        m_turn = std::make_unique<TurnServer>(m_turnDir.path().toStdString(), TurnServer::Options());
        ASSERT_TRUE(m_turn->start());
    }
    void TearDown() override
    {
        if (m_wrapper)
            destroyWrapper(m_wrapper);
    }

    QTemporaryDir m_resources, m_turnDir;
    AudioLog m_log;
    SignalRecord m_signals;
    std::unique_ptr<TurnServer> m_turn;
    PjsipWrapper *m_wrapper = nullptr;
};

} // namespace

// true: the right TURN password; false: one the server refuses.
TEST_P(WrapperIce, BlockedDirectPathGoesThroughTheRelayOrTheCallFails)
{
    const bool rightPassword = GetParam();
    ConferenceBridge::Options options;
    options.secretKey = "K3lm0r4S3cr3tK3y";
    options.iceLite = true;
    options.acceptMediaFrom = "127.0.0.2"; // the relay's address only
    ConferenceBridge bridge(options);
    ASSERT_GT(bridge.start(), 0);

    m_wrapper = PjsipWrapper::getInstance();
    m_signals.connectTo(m_wrapper);
    m_wrapper->VOIPServerTandrel = "127.0.0.1:" + std::to_string(bridge.port());
    m_wrapper->VOIPCallID = "88123";
    m_wrapper->VOIPPassword = "pw-6f2e91";
    m_wrapper->VOIPSecretKey = options.secretKey;
    m_wrapper->AttendeePin = "0042817";
    m_wrapper->SessionID = "S-77";
    m_wrapper->StunServer = m_turn->address();
    m_wrapper->TurnServer = m_turn->address();
    m_wrapper->TurnUsername = "kelmora";
    m_wrapper->TurnPassword = rightPassword ? "turn-secret" : "wrong-turn-secret";
    m_wrapper->audioApplicationInit();
    ASSERT_TRUE(m_signals.waitFor("init ok"));
    m_wrapper->audioCallStart();
    ASSERT_TRUE(m_signals.waitFor("connected"));

    if (rightPassword) {
        ASSERT_TRUE(bridge.waitForAudioMs(1000, 10000));
        EXPECT_TRUE(waitUntil(
            [&] { return m_wrapper->callStatistics().rtpLocal.find("relay") != std::string::npos; },
            5000))
            << m_wrapper->callStatistics().rtpLocal;
        EXPECT_EQ(0u, m_wrapper->callStatistics().rtpLocal.rfind("127.0.0.2:", 0));
        EXPECT_GE(m_turn->allocations(), 1);
        EXPECT_FALSE(m_signals.has("failed"));
        m_wrapper->endAudioCall();
        EXPECT_TRUE(m_signals.waitFor("disconnected"));
    } else {
        // Keys that cannot arrive fail the call first (1); the failed checks
        // follow and are logged. The controller then ends the call.
        ASSERT_TRUE(m_signals.waitFor("failed", 30000));
        EXPECT_EQ(1, m_signals.failures.at(0));
        EXPECT_EQ(PjsipWrapper::CallFailed, m_wrapper->state());
        EXPECT_TRUE(waitUntil([] { return AudioLog::containsText("on_ice_transport_error"); },
                              20000));
        EXPECT_EQ(0, m_turn->allocations()) << m_turn->log().substr(0, 30000);
        EXPECT_TRUE(bridge.receivedAudio().empty());
        m_wrapper->endAudioCall();
        EXPECT_TRUE(m_signals.waitFor("disconnected"));
    }
    for (const std::string &line : AudioLog::lines())
        EXPECT_EQ(std::string::npos, line.find("turn-secret")) << line;
}

INSTANTIATE_TEST_SUITE_P(TurnPasswords, WrapperIce, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Accepted" : "Refused");
                         });
