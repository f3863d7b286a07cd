/*
 * Runs PjsipWrapper through whole calls against a ConferenceBridge on loopback and checks what the
 * bridge received, what the wrapper signalled and what was logged. A call test starts the bridge
 * first, because the wrapper's server address is built from the bridge's port; it then sets the
 * call parameters, initialises, starts the call and waits for names in the SignalRecord. That
 * record keeps old entries, so a test that waits for the same signal twice has to clear it in
 * between. The WrapperText tests place no call and look at the header text, the counters and the
 * masking alone.
 */
#include "WrapperTestSupport.h"

#include "StringCipher.h"

#include <QDataStream>

#include <cmath>

using kc::testing::waitUntil;

namespace {

// Given to both the bridge and the wrapper: the bridge can decrypt the info part of the conference
// header only with the key the wrapper used.
const char *const kSecretKey = "K3ta6p7U0qz4eA1q";
const char *const kPassword = "pw-6f2e91";
// The leading zeros matter. The header carries the pin as 42817, while the log search looks for
// the text exactly as it stands here.
const char *const kPin = "0042817";

// The call test expects a tone near 1000 Hz at the bridge, the figure given for the microphone
// here, so the two have to change together.
std::vector<SyntheticSoundCard::Device> defaultDevices()
{
    return {{"Test Microphone", true, false, 1000, 8000}, {"Test Speaker", false, true, 0, 0}};
}

// Holds the wrapper by raw pointer. TearDown destroys whatever m_wrapper still points to, so a
// test that destroys the wrapper itself must set the pointer to null.
class WrapperCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyntheticSoundCard::setDevices(defaultDevices());
        resourceFolderWithCa(m_resources, kc::testing::TestCertificates::instance().caFile());
        // The recorded lines are static and outlive a fixture. Without this, a containsText check
        // could be met by a line from an earlier test.
        AudioLog::clear();
    }
    void TearDown() override
    {
        if (m_wrapper)
            destroyWrapper(m_wrapper);
    }

    // A wrapper with the call parameters of a meeting on `bridge`.
    PjsipWrapper *wrapperFor(const ConferenceBridge &bridge)
    {
        m_wrapper = PjsipWrapper::getInstance();
        // Connected before anything is requested from the wrapper, so that the result of the
        // initialisation cannot be missed.
        m_signals.connectTo(m_wrapper);
        m_wrapper->VOIPServerTandrel = "127.0.0.1:" + std::to_string(bridge.port());
        m_wrapper->VOIPCallID = "88123";
        m_wrapper->VOIPPassword = kPassword;
        m_wrapper->VOIPSecretKey = kSecretKey;
        m_wrapper->AttendeePin = kPin;
        m_wrapper->SessionID = "S-77";
        // "000123" has to reach the bridge as ccode=123, followed by hcode=45 and bcode=9. The
        // billing code is sent because billingCodeEnabled is set.
        m_wrapper->ConferenceCode = "000123";
        m_wrapper->HostCode = "45";
        m_wrapper->billingCodeEnabled = true;
        m_wrapper->billingCode = "9";
        return m_wrapper;
    }
    // Works on m_wrapper, so wrapperFor has to come first. The result is a queued signal and is
    // recorded only while waitFor lets the test's thread handle events.
    void initialise()
    {
        m_wrapper->audioApplicationInit();
        ASSERT_TRUE(m_signals.waitFor("init ok"));
        EXPECT_EQ(PjsipWrapper::Ready, m_wrapper->state());
    }

    // Starts the bridge and places a call to it that connects.
    void connectTo(ConferenceBridge &bridge)
    {
        ASSERT_GT(bridge.start(), 0);
        wrapperFor(bridge);
        initialise();
        m_wrapper->audioCallStart();
        ASSERT_TRUE(m_signals.waitFor("connected"));
    }

    QTemporaryDir m_resources;
    // Present for its constructor and destructor, which install and remove the log hook. The
    // recorded lines are read through the static methods of AudioLog.
    AudioLog m_log;
    SignalRecord m_signals;
    PjsipWrapper *m_wrapper = nullptr;
};

} // namespace

// Follows one call from INVITE to BYE. The search for secrets comes last, so that it covers the
// lines of the whole call, the hang-up included.
TEST_F(WrapperCall, CallCarriesTheHeaderAndTheToneAndHangsUpCleanly)
{
    ConferenceBridge bridge({kSecretKey, ConferenceBridge::Keying::Dtls});
    ASSERT_GT(bridge.start(), 0);
    wrapperFor(bridge);
    initialise();
    m_wrapper->audioCallStart();
    ASSERT_TRUE(m_signals.waitFor("connected"));

    ConferenceBridge::Invite invite;
    ASSERT_TRUE(bridge.waitForInvite(&invite, 1000));
    // A find result of 0 means that the URI begins with this text. The port after the colon is
    // left open.
    EXPECT_EQ(0u, invite.requestUri.find("sip:88123:" + std::string(kPassword) + "@127.0.0.1:"));
    EXPECT_EQ("S-77", invite.sid);
    EXPECT_EQ("42817", invite.apin); // leading zeros dropped
    EXPECT_EQ("ccode=123;hcode=45;bcode=9", invite.decryptedInfo);
    // This is the transport profile of DTLS-SRTP, so the offer asks for keys that are negotiated
    // on the media path.
    EXPECT_NE(std::string::npos, invite.offer.find("UDP/TLS/RTP/SAVP"));

    ASSERT_TRUE(bridge.waitForSrtp(5000));
    // At 8000 samples a second, 1500 ms are 12000 samples. Stepping back 8000 from the end below
    // therefore stays inside the buffer and leaves out the start of the stream.
    ASSERT_TRUE(bridge.waitForAudioMs(1500, 8000));
    const auto audio = bridge.receivedAudio();
    EXPECT_NEAR(1000, estimateToneHz({audio.end() - 8000, audio.end()}, 8000), 30);

    // With the bridge echoing, both directions count. (Echo comes only after
    // the tone check: the echo canceller works on its own tone coming back.)
    bridge.setEcho(true);
    // The counters are text, so a count of nothing reads "0" and a plain inequality shows that
    // packets have arrived.
    ASSERT_TRUE(waitUntil([&] { return m_wrapper->callStatistics().rxPackets != "0"; }, 5000));
    // The bridge answers our sender reports: the round trip comes from RTCP.
    EXPECT_TRUE(waitUntil([&] { return m_wrapper->callStatistics().rttMean > 0; }, 12000));
    // Taken once, so that the checks on it look at the same moment of a call that is still
    // running.
    const VOIPCallStatistics stats = m_wrapper->callStatistics();
    EXPECT_LT(stats.rttMean, 100);
    EXPECT_GT(bridge.receivedRtcp(), 0);
    EXPECT_NE("0", stats.txPackets);
    EXPECT_NE("0", stats.txBytes);
    EXPECT_NE("0", stats.rxBytes);
    // The call runs the WebRTC canceller, and the statistics log its state.
    EXPECT_TRUE(AudioLog::containsText("AEC - EC stat: webrtc frames="));

    // Nothing is read back from these two requests. The checks after them show that a call which
    // was muted and unmuted still hangs up normally.
    m_wrapper->muteAudioCall();
    m_wrapper->unmuteAudioCall();
    m_wrapper->endAudioCall();
    ASSERT_TRUE(m_signals.waitFor("disconnected"));
    EXPECT_TRUE(bridge.waitForBye(2000));
    ASSERT_EQ(1u, m_signals.hangups.size());
    EXPECT_TRUE(m_signals.hangups[0]);
    // The iterators compare by position, which gives the order of arrival. If "hangup" were
    // missing, find would return end() and the comparison would fail too.
    const auto hangup = std::find(m_signals.names.begin(), m_signals.names.end(), "hangup");
    const auto disconnected =
        std::find(m_signals.names.begin(), m_signals.names.end(), "disconnected");
    EXPECT_LT(hangup, disconnected);
    EXPECT_FALSE(m_signals.has("failed"));
    EXPECT_EQ(PjsipWrapper::CallEnded, m_wrapper->state());
    // After the hang-up the statistics are the reset record.
    EXPECT_EQ("0", m_wrapper->callStatistics().rxPackets);

    // The stack's own lines were forwarded, with the secrets masked.
    EXPECT_TRUE(AudioLog::containsText("INVITE sip:88123:****@"));
    // The info text counts as a secret even in its encrypted form. The INVITE line found above
    // keeps this loop from passing on an empty log.
    for (const char *secret : {kPassword, kSecretKey, kPin, invite.info.c_str()})
        EXPECT_FALSE(AudioLog::containsText(secret)) << secret;
}

TEST_F(WrapperCall, ServerWithAnotherCaGetsNothingButTheHandshake)
{
    ConferenceBridge bridge({kSecretKey});
    ASSERT_GT(bridge.start(), 0);
    QTemporaryDir otherCa;
    const auto other = kc::testing::TestCertificates::generate(otherCa.path().toStdString());
    // Replaces the CA that SetUp installed, before the wrapper is created. The client then cannot
    // verify the bridge's certificate and has to give up in the handshake.
    resourceFolderWithCa(m_resources, other.caFile());
    wrapperFor(bridge);
    initialise();
    m_wrapper->audioCallStart();
    ASSERT_TRUE(m_signals.waitFor("failed"));
    // The value is the error code carried by the signal, not a number of failures.
    EXPECT_EQ(1, m_signals.failures.at(0));
    EXPECT_FALSE(m_signals.has("connected"));
    // The bridge counts the refused handshake on its own thread, possibly
    // after our side has already given up.
    EXPECT_TRUE(waitUntil([&] { return bridge.handshakesFailed() >= 1; }, 3000));
    // The INVITE has the call password in its URI, so not one byte of SIP may leave before the
    // server is verified.
    EXPECT_EQ(0u, bridge.sipBytesReceived());
    EXPECT_EQ(PjsipWrapper::CallFailed, m_wrapper->state());
}

// One wrapper has its INVITE answered with 503, the next has its connected call ended by the
// bridge. Both must end in CallFailed: a BYE from the far side counts as a failure, not as a
// disconnect.
TEST_F(WrapperCall, RefusedAndRemotelyEndedCallsAreFailures)
{
    {
        ConferenceBridge bridge({kSecretKey, ConferenceBridge::Keying::Dtls, 503});
        ASSERT_GT(bridge.start(), 0);
        wrapperFor(bridge);
        initialise();
        m_wrapper->audioCallStart();
        ASSERT_TRUE(m_signals.waitFor("failed"));
        EXPECT_EQ(PjsipWrapper::CallFailed, m_wrapper->state());
        // Destroyed while its bridge still exists. The pointer is cleared so that TearDown does
        // not destroy the same wrapper again if an assertion stops the test before the next
        // wrapperFor.
        destroyWrapper(m_wrapper);
        m_wrapper = nullptr;
    }
    // Names left from the first wrapper, such as "init ok", would satisfy the waits below at once.
    m_signals.names.clear();
    ConferenceBridge bridge({kSecretKey});
    ASSERT_GT(bridge.start(), 0);
    wrapperFor(bridge);
    initialise();
    m_wrapper->audioCallStart();
    ASSERT_TRUE(m_signals.waitFor("connected"));
    ASSERT_TRUE(bridge.waitForSrtp(5000));
    // A session refresh from the bridge keeps the call and its keys.
    EXPECT_TRUE(bridge.refresh(5000));
    EXPECT_FALSE(m_signals.has("failed"));
    ASSERT_TRUE(bridge.hangUp());
    ASSERT_TRUE(m_signals.waitFor("failed"));
    EXPECT_FALSE(m_signals.has("disconnected"));
    EXPECT_EQ(PjsipWrapper::CallFailed, m_wrapper->state());
    // A new call is accepted after the failure.
    m_signals.names.clear();
    m_wrapper->audioCallStart();
    EXPECT_TRUE(m_signals.waitFor("connected"));
}

TEST_F(WrapperCall, KeysThatNeverArriveFailTheCall)
{
    ConferenceBridge::Options options{kSecretKey};
    // SIP still connects, since it does not depend on the media keys. The failure therefore has to
    // come after "connected", which connectTo has already seen.
    options.dropDtls = true;
    ConferenceBridge bridge(options);
    ASSERT_NO_FATAL_FAILURE(connectTo(bridge));
    ASSERT_TRUE(m_signals.waitFor("failed", 10000));
    EXPECT_EQ(1, m_signals.failures.at(0));
    EXPECT_TRUE(AudioLog::containsText("PJMEDIA_SRTP_EKEYNOTREADY: 60"));
}

TEST_F(WrapperCall, RequestsOutsideTheirStatesAreDropped)
{
    ConferenceBridge bridge({kSecretKey});
    ASSERT_GT(bridge.start(), 0);
    wrapperFor(bridge);
    EXPECT_EQ(PjsipWrapper::Created, m_wrapper->state());
    m_wrapper->audioCallStart(); // before initialisation: dropped
    m_wrapper->endAudioCall();   // nothing to end: dropped
    // Lets anything the two requests may have queued run first, so that the state is not checked
    // too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(PjsipWrapper::Created, m_wrapper->state());
    EXPECT_EQ("0", m_wrapper->callStatistics().rxPackets);
    // Written by the statistics request above: without a call it logs this line and still returns
    // a record with zero counters.
    EXPECT_TRUE(AudioLog::containsText("Invalid call ID in call statistics"));
    initialise();
    // A start request that had been kept instead of dropped would show up as "connecting" once the
    // wrapper was ready.
    EXPECT_FALSE(m_signals.has("connecting"));

    // A second destroy before the deletion ran: start and exit lines, and
    // the signal again.
    m_wrapper->audioApplicationDestroy();
    m_wrapper->audioApplicationDestroy();
    ASSERT_TRUE(waitUntil([&] { return m_signals.count("uninit") == 2; }, 2000));
    // Runs the deletion that both requests left pending. m_wrapper dangles from here until it is
    // cleared on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_wrapper = nullptr;
    PjsipWrapper *fresh = PjsipWrapper::getInstance();
    EXPECT_EQ(PjsipWrapper::Created, fresh->state());
    // Handed to the fixture so that TearDown destroys the new wrapper as well.
    m_wrapper = fresh;
}

TEST(WrapperText, ConferenceInfoFollowsTheCodes)
{
    // The rows show the rules. A code keeps its leading digits without leading zeros, so "0123"
    // gives 123 and "12x" gives 12. A host code of "0" or "" drops hcode. Billing switched off
    // drops bcode even with "77" set, while billing switched on with an empty code gives bcode=0.
    // A pin without digits becomes 0.
    struct Case {
        const char *conference, *host, *pin;
        bool billing;
        const char *billingCode;
        const char *info;
        const char *apin;
    } cases[] = {
        {"123", "0", "5", false, "77", "ccode=123", "5"},
        {"123", "", "5", false, "", "ccode=123", "5"},
        {"0123", "009", "0042", true, "", "ccode=123;hcode=9;bcode=0", "42"},
        {"12x", "7", "abc", true, "31", "ccode=12;hcode=7;bcode=31", "0"},
    };
    SyntheticSoundCard::setDevices(defaultDevices());
    PjsipWrapper *wrapper = PjsipWrapper::getInstance();
    // Unlike the pin and the codes, the session ID is passed on as text: the expected prefix keeps
    // its zeros.
    wrapper->SessionID = "0007";
    wrapper->VOIPSecretKey = kSecretKey;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info);
        wrapper->ConferenceCode = c.conference;
        wrapper->HostCode = c.host;
        wrapper->AttendeePin = c.pin;
        wrapper->billingCodeEnabled = c.billing;
        wrapper->billingCode = c.billingCode;
        const std::string header = wrapper->conferenceInfoHeader();
        const std::string prefix = std::string("sid=0007;apin=") + c.apin + ";info=";
        // Has to be fatal: substr below throws when the header is shorter than the prefix.
        ASSERT_EQ(0u, header.find(prefix)) << header;
        EXPECT_EQ(c.info, AESStringDecrypt(kSecretKey, header.substr(prefix.size())));
    }
    // There is no fixture and so no TearDown here; the test has to destroy the wrapper itself.
    destroyWrapper(wrapper);
}

TEST(WrapperText, CountersAndMasking)
{
    // Values below 1000 stay plain, thousands get one decimal and millions two. Decimals are cut,
    // not rounded: 999999 gives "999.9K", where rounding would give 1000.0K.
    struct Case {
        uint64_t value;
        const char *text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1.0K"},  {1234, "1.2K"},
                 {999999, "999.9K"}, {1000000, "1.00M"}, {1050000, "1.05M"}, {1234567, "1.23M"}};
    for (const Case &c : cases)
        EXPECT_EQ(c.text, formatCallCounter(c.value)) << c.value;

    SyntheticSoundCard::setDevices(defaultDevices());
    PjsipWrapper *wrapper = PjsipWrapper::getInstance();
    wrapper->VOIPPassword = "pw";
    wrapper->TurnPassword = "turn-secret";
    wrapper->AttendeePin = "99";
    // The info value is masked although it matches no setting of this wrapper, so it is found by
    // its key. The plain word "turn" stays, because only the full TURN password is a secret.
    EXPECT_EQ("INVITE sip:1:****@host X-Conference-Info: sid=3;apin=****;info=**** turn ****",
              wrapper->maskSecrets(
                  "INVITE sip:1:pw@host X-Conference-Info: sid=3;apin=99;info=QUJD== turn turn-secret"));
    destroyWrapper(wrapper);
}

TEST_F(WrapperCall, OnlyTheServerCanCallBackOverItsConnection)
{
    ConferenceBridge bridge({kSecretKey});
    ASSERT_GT(bridge.start(), 0);
    wrapperFor(bridge);
    initialise();
    // This first call opens the connection over which the bridge calls back later in the test.
    m_wrapper->audioCallStart();
    ASSERT_TRUE(m_signals.waitFor("connected"));
    ASSERT_TRUE(bridge.hangUp());
    ASSERT_TRUE(m_signals.waitFor("failed"));

    // A call naming another party is refused, though it came over the
    // server's own connection.
    EXPECT_FALSE(bridge.callClient("intruder.example", 5000));
    // Drops the "connected" and "failed" of the first call, which would otherwise satisfy the
    // waits for the second.
    m_signals.names.clear();
    // The server's call is answered and carries audio.
    const size_t before = bridge.receivedAudio().size();
    ASSERT_TRUE(bridge.callClient("127.0.0.1", 5000));
    ASSERT_TRUE(m_signals.waitFor("connected"));
    ASSERT_TRUE(bridge.waitForSrtp(5000));
    // Counted from the earlier size, so that audio of the first call cannot pass for new audio.
    // 8000 more samples are one second.
    EXPECT_TRUE(waitUntil([&] { return bridge.receivedAudio().size() > before + 8000; }, 5000));
    ASSERT_TRUE(bridge.hangUp());
    EXPECT_TRUE(m_signals.waitFor("failed"));
}

TEST_F(WrapperCall, UnusableCallUriFailsInitialisationAndMayBeRetried)
{
    ConferenceBridge bridge({kSecretKey});
    ASSERT_GT(bridge.start(), 0);
    wrapperFor(bridge);
    m_wrapper->VOIPServerTandrel = ""; // "sip:<id>:<pw>@;transport=tls" does not parse
    m_wrapper->audioApplicationInit();
    ASSERT_TRUE(m_signals.waitFor("init failed"));
    EXPECT_EQ(PjsipWrapper::InitFailed, m_wrapper->state());
    EXPECT_TRUE(AudioLog::containsText("sip URL is wrong"));
    // The devices answer "not initialised" in this state.
    EXPECT_TRUE(m_wrapper->getAudioDevicesList(true).isEmpty());
    EXPECT_EQ(-3, m_wrapper->getDevIDOfDevice("Test Microphone", true));
    // The controller's retry runs the initialisation again on the same object.
    m_wrapper->VOIPServerTandrel = "127.0.0.1:" + std::to_string(bridge.port());
    // The record needs no clearing here, since the earlier attempt left "init failed" and this
    // waits for "init ok".
    initialise();
}

// Session timers with the short intervals the bridge answers with: the side
// it names refreshes at half the interval; a session nobody refreshed ends.
TEST_F(WrapperCall, WeRefreshTheSessionWhenTheServerNamesUs)
{
    // The refresh method depends on what the bridge allows: UPDATE where it is allowed, otherwise
    // a new INVITE.
    struct Case {
        bool allowUpdate;
        const char *method;
    };
    for (const Case &t : {Case{false, "INVITE"}, Case{true, "UPDATE"}}) {
        SCOPED_TRACE(t.method);
        ConferenceBridge::Options options{kSecretKey};
        // The wrapper places the call and is therefore the uac. Half of 2 seconds makes one
        // refresh a second.
        options.sessionExpires = "2;refresher=uac";
        options.allowUpdate = t.allowUpdate;
        ConferenceBridge bridge(options);
        ASSERT_GT(bridge.start(), 0);
        wrapperFor(bridge);
        initialise();
        m_wrapper->audioCallStart();
        ASSERT_TRUE(m_signals.waitFor("connected"));
        ASSERT_TRUE(bridge.waitForSrtp(5000));
        const auto connected = std::chrono::steady_clock::now();
        // The refreshes fall near 1, 2 and 3 seconds. The 2500 ms checked below lie beyond the 2
        // second interval and still leave room for timing.
        ASSERT_TRUE(waitUntil([&] { return bridge.refreshesReceived().size() >= 3; }, 10000));
        // Three refreshes, one a second: the call outlived its interval.
        EXPECT_GE(std::chrono::steady_clock::now() - connected, std::chrono::milliseconds(2500));
        for (const std::string &method : bridge.refreshesReceived())
            EXPECT_EQ(t.method, method);
        EXPECT_FALSE(m_signals.has("failed"));
        // A wait of 0 only asks whether a BYE has already arrived.
        EXPECT_FALSE(bridge.waitForBye(0));
        // The media went on through the refreshes.
        const size_t heard = bridge.receivedAudio().size();
        EXPECT_TRUE(waitUntil([&] { return bridge.receivedAudio().size() > heard + 800; }, 5000));
        m_wrapper->endAudioCall();
        ASSERT_TRUE(m_signals.waitFor("disconnected"));
        // The fixture lives through both rounds, so the wrapper and the three lists of the record
        // are reset by hand before the next bridge is built.
        destroyWrapper(m_wrapper);
        m_wrapper = nullptr;
        m_signals.names.clear();
        m_signals.failures.clear();
        m_signals.hangups.clear();
    }
}

TEST_F(WrapperCall, ASessionTheServerStopsRefreshingEnds)
{
    ConferenceBridge::Options options{kSecretKey};
    // Here the uas, the bridge that answers the call, has to refresh, and it does so only when the
    // test calls refresh.
    options.sessionExpires = "3;refresher=uas";
    ConferenceBridge bridge(options);
    ASSERT_NO_FATAL_FAILURE(connectTo(bridge));
    ASSERT_TRUE(bridge.waitForSrtp(5000));
    // The bridge's refreshes carry the call well past its interval.
    for (int i = 0; i < 4; ++i) {
        // Expecting false uses up the full 1000 ms. Four rounds take at least 4 seconds, longer
        // than the 3 second interval.
        EXPECT_FALSE(waitUntil([&] { return m_signals.has("failed"); }, 1000));
        ASSERT_TRUE(bridge.refresh(5000));
    }
    const auto lastRefresh = std::chrono::steady_clock::now();
    EXPECT_TRUE(bridge.refreshesReceived().empty());
    EXPECT_FALSE(m_signals.has("failed"));
    // Then none: we end the session with a BYE, and the call has failed.
    ASSERT_TRUE(bridge.waitForBye(10000));
    // 1500 ms is half the interval: the last refresh must have restarted the timer, so the BYE may
    // not follow it at once.
    EXPECT_GE(std::chrono::steady_clock::now() - lastRefresh, std::chrono::milliseconds(1500));
    ASSERT_TRUE(m_signals.waitFor("failed"));
    EXPECT_EQ(std::vector<int>{1}, m_signals.failures);
    // In the first test these two signals follow endAudioCall. A session that runs out must give
    // neither.
    EXPECT_FALSE(m_signals.has("hangup"));
    EXPECT_FALSE(m_signals.has("disconnected"));
    EXPECT_EQ(PjsipWrapper::CallFailed, m_wrapper->state());
}

TEST_F(WrapperCall, ATooSmallSessionIntervalIsAskedForAgain)
{
    ConferenceBridge::Options options{kSecretKey};
    options.tooSmallMinSe = 1800;
    ConferenceBridge bridge(options);
    ASSERT_NO_FATAL_FAILURE(connectTo(bridge));
    const auto invites = bridge.receivedInvites();
    ASSERT_EQ(2u, invites.size());
    // The wrapper first offers 900 seconds. That is below the bridge's minimum of 1800, so the
    // second INVITE raises both the interval and the minimum to 1800.
    EXPECT_EQ("900", invites[0].sessionExpires);
    EXPECT_EQ("90", invites[0].minSe);
    EXPECT_EQ("1800", invites[1].sessionExpires);
    EXPECT_EQ("1800", invites[1].minSe);
    EXPECT_EQ(invites[0].conferenceInfo, invites[1].conferenceInfo);
    // The repeated INVITE belongs to the same call, so the user interface must not be told of a
    // second attempt.
    EXPECT_EQ(1, m_signals.count("connecting"));
    EXPECT_FALSE(m_signals.has("failed"));
    EXPECT_TRUE(bridge.waitForSrtp(5000));
}

TEST_F(WrapperCall, TheServersCallKeepsItsSessionTimer)
{
    ConferenceBridge::Options options{kSecretKey};
    // The bridge names itself as refresher of the call it places, and
    // never refreshes.
    options.sessionExpires = "3;refresher=uac";
    ConferenceBridge bridge(options);
    ASSERT_NO_FATAL_FAILURE(connectTo(bridge));
    // The first call only provides the connection. In it the uac is our side, so it is ended at
    // once, before a refresh of ours falls due.
    ASSERT_TRUE(bridge.hangUp());
    ASSERT_TRUE(m_signals.waitFor("failed"));
    m_signals.names.clear();
    m_signals.failures.clear();

    ASSERT_TRUE(bridge.callClient("127.0.0.1", 5000));
    const auto answered = std::chrono::steady_clock::now();
    // The bridge sends this INVITE, so uac now means the bridge. The answer has to repeat the
    // interval and the refresher unchanged.
    EXPECT_EQ("3;refresher=uac", bridge.answeredSessionExpires());
    ASSERT_TRUE(m_signals.waitFor("connected"));
    ASSERT_TRUE(bridge.waitForBye(10000));
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(1500));
    EXPECT_TRUE(bridge.refreshesReceived().empty());
    ASSERT_TRUE(m_signals.waitFor("failed"));
    EXPECT_EQ(std::vector<int>{1}, m_signals.failures);
}
