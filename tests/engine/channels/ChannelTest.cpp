// The realtime channels end to end: channel handles of the engine against
// the realtime-database double over HTTPS, on its Firebase and its PubNub
// face, with a second participant in its own process.

#include "ChannelPeers.h"
#include "PeerProcess.h"
#include "RealtimeDb.h"
#include "TestProxy.h"
#include "base/Logging.h"
#include "rest/Conference.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

extern char** environ;

// Under ThreadSanitizer: the double's HTTP server library is not built with
// it, and its worker threads, serving several TLS connections at once, show
// races that it cannot see the locks of. Nothing of the engine is left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace kc::channels;
using kc::testing::RealtimeDb;
using kc::testing::RealtimeDbFault;
using kc::testing::RealtimeDbOptions;
using tandrel::rest::Conference;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const std::string kCtrlNode = "/meetings/S-77/4242/CtrlInterrupt";
const std::string kRoleNode = "/meetings/S-77/4242/PresenterRole_Events";
const std::string kBeatNode = "/meetings/S-77/4242/PresenterRole_Heartbeat";
const std::string kCtrlChannel = "meetings_S-77_4242_CtrlInterrupt";
const std::string kRoleChannel = "meetings_S-77_4242_PresenterRole_Events";
const std::string kBeatChannel = "meetings_S-77_4242_PresenterRole_Heartbeat";
std::string keyFrameNode(const std::string& id) { return "/meetings/S-77/4242/" + id + "/KeyFrameRequestEvents"; }
std::string keyFrameChannel(const std::string& id) { return "meetings_S-77_4242_" + id + "_KeyFrameRequestEvents"; }

bool eventually(const std::function<bool()>& condition, milliseconds timeout = milliseconds(10000))
{
    const auto until = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

int64_t elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

bool isOk(int status) { return status == 200 || status == 204; }

template <class Record>
std::vector<std::string> messagesOf(Inbox& inbox, std::vector<Record> Inbox::*list)
{
    std::lock_guard<std::mutex> guard(inbox.mutex);
    std::vector<std::string> texts;
    for (const Record& r : inbox.*list)
        texts.push_back(r.Message);
    return texts;
}

// The peer program, with its standard input and output on pipes.
struct PeerProcess : kc::testing::PeerProcess {
    explicit PeerProcess(const std::vector<std::string>& arguments)
        : kc::testing::PeerProcess(KC_TEST_BIN_DIR "/channel_peer", arguments)
    {
    }
};

std::vector<Json::Value> parsedLines(const std::vector<std::string>& lines, const std::string& kind)
{
    std::vector<Json::Value> values;
    for (const auto& line : lines) {
        Json::Value v;
        std::istringstream in(line);
        if (Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr) && v["kind"] == kind)
            values.push_back(v);
    }
    return values;
}

class ChannelTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The engine's timing and the services' keep-alive and hold, all a
        // hundred times faster: the ratios between them are the real ones. A
        // stop's grace is not such a ratio and stays as it is.
        const Conference::ChannelTiming production;
        timing.firebaseSilenceLimit = production.firebaseSilenceLimit / kTimeScale;
        timing.pubNubSilenceLimit = production.pubNubSilenceLimit / kTimeScale;
        timing.reconnectDelay = production.reconnectDelay / kTimeScale;
        timing.longestReconnectDelay = production.longestReconnectDelay / kTimeScale;
        Conference::SetChannelTiming(timing);
        RealtimeDbOptions options;
        options.keepAliveInterval = RealtimeDbOptions().keepAliveInterval / kTimeScale;
        options.longPollTimeout = RealtimeDbOptions().longPollTimeout / kTimeScale;
        hold = options.longPollTimeout;
        tandrel::base::LoggingStart(tandrel::base::LOG_INFO, logFile().c_str(), "ChannelTest", "level %d", "%s");
        db = std::make_unique<RealtimeDb>(options);
        ASSERT_GT(db->start(), 0);
        db->setFirebaseTokens({kToken});
        db->setPubNubKeys(kPublishKey, kSubscribeKey);
        db->setPubNubKeys(kHeartbeatPublishKey, kHeartbeatSubscribeKey);
        db->setPubNubAuthKeys({kToken});
        endpoint.serverType = GetParam();
        endpoint.baseUrl = db->baseUrl();
        endpoint.caFile = db->caFile();
    }
    void TearDown() override
    {
        Conference::SetChannelTiming({});
        tandrel::base::LoggingStop();
        tandrel::base::ResetLoggingForTesting();
        std::filesystem::remove(logFile());
    }

    static std::string logFile() { return std::string(getenv("HOME")) + "/channel_test.log"; }
    // Engine log lines that hold `text`.
    static int logLines(const std::string& text)
    {
        std::ifstream in(logFile());
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(text) != std::string::npos;
        return count;
    }

    // Subscribes that waited at a real position (not the first one, at 0).
    int heldSubscribes(const std::string& channel) const
    {
        const std::string prefix = std::string("/subscribe/") + kSubscribeKey + "/" + channel + "/0/";
        int count = 0;
        for (const auto& r : db->requests())
            count += r.path.rfind(prefix, 0) == 0 && r.path.substr(prefix.size()) != "0";
        return count;
    }

    bool firebase() const { return std::string(GetParam()) == "FireBase"; }

    // Listeners are in place once their streams are open (Firebase) or they
    // wait with a real position (PubNub: after the first subscribe at 0).
    bool listening(const std::vector<std::string>& channels, int streams)
    {
        if (firebase())
            return eventually([&] { return db->openStreamCount() >= streams; });
        return eventually([&] {
            for (const auto& channel : channels) {
                bool found = false;
                for (const auto& r : db->requests()) {
                    const std::string prefix = std::string("/subscribe/") + kSubscribeKey + "/" + channel + "/0/";
                    found = found || (r.path.rfind(prefix, 0) == 0 && r.path.substr(prefix.size()) != "0");
                }
                if (!found)
                    return false;
            }
            return true;
        });
    }

    // A key-frame request as a viewer of the stream writes it.
    void writeKeyFrameRequest(const std::string& owner, const std::string& viewer, int64_t timestamp)
    {
        Json::Value request;
        request["KeyFrameRequestEvent"]["ParticipantID"] = viewer;
        request["KeyFrameRequestEvent"]["Timestamp"] = Json::Int64(timestamp);
        if (firebase())
            db->setValue(keyFrameNode(owner), request);
        else
            db->publish(keyFrameChannel(owner), request);
    }

    std::vector<std::string> peerArguments(const std::string& mode, const std::string& id)
    {
        return {mode, endpoint.serverType, endpoint.baseUrl, endpoint.caFile, id};
    }

    // A proxy that asks for "proxy-user" / "proxy-secret", and the endpoint
    // that goes through it; null when it does not start.
    std::unique_ptr<kc::testing::TestProxy> credentialProxy(Endpoint& viaProxy) const
    {
        kc::testing::TestProxyOptions options;
        options.user = "proxy-user";
        options.password = "proxy-secret";
        auto proxy = std::make_unique<kc::testing::TestProxy>(options);
        if (proxy->start() <= 0)
            return nullptr;
        viaProxy = endpoint;
        viaProxy.proxyURL = proxy->url();
        return proxy;
    }

    static constexpr int kTimeScale = 100;
    Conference::ChannelTiming timing;
    milliseconds hold{0}; // how long the PubNub face holds an idle subscribe
    std::unique_ptr<RealtimeDb> db;
    Endpoint endpoint;
};

TEST_P(ChannelTest, PeerProcessReceivesEveryMessageOnceInOrder)
{
    PeerProcess peer(peerArguments("listen", "peer"));
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(listening({kCtrlChannel, kRoleChannel, keyFrameChannel("peer")}, 3));

    Participant host(endpoint, "host", "Host");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(isOk(SendCtrlIntrptMessage(host.ctrl, "m" + std::to_string(i), "HostRequest", "peer", {})));
        EXPECT_TRUE(isOk(SendPresenterRoleEvent(host.role, "e" + std::to_string(i), "RoleRequest", "peer", {})));
    }
    EXPECT_TRUE(isOk(SendPresenterRoleHeartbeat(host.role, "alive", "Heartbeat", "", {})));
    for (int i = 0; i < 3; ++i)
        writeKeyFrameRequest("peer", "viewer" + std::to_string(i), 1000 + i);

    auto lines = peer.readLines([](const std::vector<std::string>& l) {
        return parsedLines(l, "ctrl").size() >= 4 && parsedLines(l, "role").size() >= 4 &&
               parsedLines(l, "key").size() >= 3;
    });
    peer.closeInput(); // the peer stops its listeners and releases its handles
    lines = peer.readLines([](const std::vector<std::string>& l) { return !l.empty() && l.back() == "done"; });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "done");
    EXPECT_EQ(peer.exitStatus(milliseconds(10000)), 0);

    std::vector<std::string> ctrl, roles, keyFrames;
    for (const Json::Value& m : parsedLines(lines, "ctrl")) {
        if (m["MessageType"] == "CtrlIntrptListenStop") {
            EXPECT_FALSE(firebase()) << "the stop marker is never handed over from a Firebase stream";
            continue;
        }
        ctrl.push_back(m["Message"].asString());
        EXPECT_EQ(m["MessageType"], "HostRequest");
        EXPECT_EQ(m["ParticipantName"], "Host");
        EXPECT_EQ(m["ParticipantID"], "host");
        EXPECT_EQ(m["ReceiveFrom"], "host");
        EXPECT_EQ(m["SendTo"], "peer");
        EXPECT_GT(m["Timestamp"].asInt64(), 1600000000000);
    }
    for (const Json::Value& e : parsedLines(lines, "role")) {
        if (e["MessageType"] == "PresenterRoleListenStop")
            continue;
        roles.push_back(e["Message"].asString());
        EXPECT_EQ(e["ReceiveFrom"], "host");
        EXPECT_EQ(e["SendTo"], "peer");
    }
    for (const Json::Value& k : parsedLines(lines, "key"))
        keyFrames.push_back(k["ParticipantID"].asString());
    EXPECT_EQ(ctrl, (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
    EXPECT_EQ(roles, (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
    // The stop of the key-frame listener is a request for its own stream.
    EXPECT_EQ(keyFrames, (std::vector<std::string>{"viewer0", "viewer1", "viewer2", "peer"}));

    // Nobody listens to the heartbeat; it is where the presenter left it.
    if (firebase()) {
        EXPECT_EQ(db->value(kBeatNode)["PresenterRoleEvent"]["Message"], "alive");
        EXPECT_EQ(db->value(kRoleNode).size(), 5u); // four events and the peer's stop marker, as children
    } else {
        ASSERT_EQ(db->channelMessages(kBeatChannel).size(), 1u);
        EXPECT_EQ(db->channelMessages(kBeatChannel)[0]["PresenterRoleEvent"]["MessageType"], "Heartbeat");
    }
}

TEST_P(ChannelTest, MessagesFromPeerProcessArriveOnceInOrder)
{
    Participant host(endpoint, "host", "Host");
    host.listenAll();
    ASSERT_TRUE(listening({kCtrlChannel, kRoleChannel, keyFrameChannel("host")}, 3));

    std::vector<std::string> arguments = peerArguments("send", "peer");
    arguments.push_back("5");
    PeerProcess sender(arguments);
    ASSERT_TRUE(sender.started());
    EXPECT_EQ(sender.exitStatus(milliseconds(15000)), 0);

    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() >= 5 && host.inbox.roles.size() >= 5; }));
    std::this_thread::sleep_for(milliseconds(300)); // room for a duplicate to show
    EXPECT_EQ(messagesOf(host.inbox, &Inbox::ctrl), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    EXPECT_EQ(messagesOf(host.inbox, &Inbox::roles), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
    {
        std::lock_guard<std::mutex> guard(host.inbox.mutex);
        const CtrlIntrptMessage& m = host.inbox.ctrl.back();
        EXPECT_EQ(m.ParticipantName, "Peer");
        EXPECT_EQ(m.ParticipantID, "peer");
        EXPECT_EQ(m.ReceiveFrom, "peer");
        EXPECT_EQ(m.SendTo, "host");
        EXPECT_EQ(m.MessageType, "HostRequest");
        EXPECT_EQ(host.inbox.roles.back().ParticipantID, "");
        EXPECT_EQ(host.inbox.roles.back().ReceiveFrom, "peer");
    }
}

TEST_P(ChannelTest, StopEndsTheListenerAndReleaseNeverWaitsForOne)
{
    Participant host(endpoint, "host", "Host");
    ListenInterruptNodeStart(host.ctrl);
    ListenInterruptNodeStart(host.ctrl); // a second start while one runs changes nothing
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    Participant peer(endpoint, "peer", "Peer");
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "before", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));
    if (firebase()) {
        EXPECT_EQ(db->openStreamCount(), 1);
    }

    auto start = Clock::now();
    ListenInterruptNodeStop(host.ctrl, {});
    EXPECT_LT(elapsedMs(start), 5000);
    if (firebase())
        EXPECT_TRUE(eventually([&] { return db->openStreamCount() == 0; }, milliseconds(5000)));
    else // PubNub hands the stop marker over like any message
        EXPECT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 2; }));
    std::this_thread::sleep_for(milliseconds(300));
    db->clearRequests();
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "after", "T", "host", {})));
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(messagesOf(host.inbox, &Inbox::ctrl).back(), firebase() ? "before" : "Stop Listening To Ctrl Intrpt Node");
    EXPECT_EQ(db->requestCount(firebase() ? kCtrlNode : "/subscribe/", "GET"), 0) << "the listener ended";

    // Release: a handle that never listened, one listening and never told to
    // stop, and one stopped.
    for (int round = 0; round < 3; ++round) {
        // Fresh requests: a PubNub subscribe of the round before would
        // otherwise pass for this round's listeners.
        db->clearRequests();
        auto other = std::make_unique<Participant>(endpoint, "other", "Other");
        if (round > 0) {
            other->listenAll();
            ASSERT_TRUE(listening({kCtrlChannel, kRoleChannel, keyFrameChannel("other")}, 3));
        }
        if (round == 2)
            other->stopAll();
        start = Clock::now();
        other.reset();
        // Each of the three listeners notices the release within a second.
        EXPECT_LT(elapsedMs(start), 4500) << "round " << round;
    }
}

// Two listen loops that ended one after the other leave two end signals in
// one event: the release still returns (it once waited for a third).
TEST_P(ChannelTest, ReleaseAfterListenerRanTwice)
{
    auto host = std::make_unique<Participant>(endpoint, "host", "Host");
    for (int round = 0; round < 2; ++round) {
        db->clearRequests();
        ListenInterruptNodeStart(host->ctrl);
        ASSERT_TRUE(listening({kCtrlChannel}, 1)) << "round " << round;
        ListenInterruptNodeStop(host->ctrl, {});
        if (firebase()) {
            ASSERT_TRUE(eventually([&] { return db->openStreamCount() == 0; }, milliseconds(5000)));
        }
        std::this_thread::sleep_for(milliseconds(300)); // the loop ends after its last request
    }
    auto released = std::make_shared<std::promise<void>>();
    // The thread owns the participant, so it may be left behind if it hangs.
    std::thread release([owned = std::move(host), released]() mutable {
        owned.reset();
        released->set_value();
    });
    const bool returned =
        released->get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "ReleaseRestHandle hangs";
    if (returned)
        release.join();
    else
        release.detach(); // the process ends with the failure reported
}

TEST_P(ChannelTest, RefusedListenEndsTheListener)
{
    struct Case {
        int status;
        std::vector<int> callbacks;
    };
    for (const Case& c : {Case{401, {}}, Case{403, {403}}}) {
        SCOPED_TRACE(c.status);
        db->clearRequests();
        RealtimeDbFault fault;
        fault.method = "GET";
        fault.pathPrefix = firebase() ? kCtrlNode : "/subscribe/" + std::string(kSubscribeKey) + "/" + kCtrlChannel;
        fault.status = c.status;
        fault.body = "{\"error\":\"refused\"}";
        db->addFault(fault);
        Participant host(endpoint, "host", "Host");
        ListenInterruptNodeStart(host.ctrl);
        ASSERT_TRUE(eventually([&] { return db->requestCount(fault.pathPrefix, "GET") >= 1; }));
        std::this_thread::sleep_for(milliseconds(500));
        EXPECT_EQ(db->requestCount(fault.pathPrefix, "GET"), 1) << "no retry on its own";
        {
            std::lock_guard<std::mutex> guard(host.inbox.mutex);
            EXPECT_EQ(host.inbox.statuses, c.callbacks);
            if (!c.callbacks.empty()) {
                EXPECT_EQ(host.inbox.offeredUsers[0], "<zeroed>");
            }
        }
        // The listener is idle again: a new start connects.
        db->clearFaults();
        ListenInterruptNodeStart(host.ctrl);
        EXPECT_TRUE(listening({kCtrlChannel}, 1));
    }
}

TEST_P(ChannelTest, DroppedOrSilentConnectionsReopenWithoutLoss)
{
    Participant host(endpoint, "host", "Host");
    Participant peer(endpoint, "peer", "Peer");
    RealtimeDbFault silent;
    silent.method = "GET";
    silent.pathPrefix = firebase() ? kCtrlNode : "/subscribe/";
    silent.kind = RealtimeDbFault::Kind::SilentStream;
    silent.times = 1;
    if (firebase())
        db->addFault(silent); // the first stream opens, then says nothing at all
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "m0", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));

    // Dropped: Firebase closes the open stream, PubNub the next subscribe.
    if (firebase()) {
        db->dropStreams(kCtrlNode);
    } else {
        RealtimeDbFault drop;
        drop.method = "GET";
        drop.pathPrefix = "/subscribe/";
        drop.kind = RealtimeDbFault::Kind::Drop;
        drop.times = 1;
        db->addFault(drop);
    }
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "m1", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 2; }));
    std::this_thread::sleep_for(milliseconds(1500)); // longer than the silence limit
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "m2", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 3; }));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(messagesOf(host.inbox, &Inbox::ctrl), (std::vector<std::string>{"m0", "m1", "m2"}));
    EXPECT_GE(db->requestCount(firebase() ? kCtrlNode : "/subscribe/", "GET"), 3) << "it reopened";
}

// An idle listener is not given up while the service holds it: a Firebase
// stream lives on its keep-alives, a PubNub subscribe is answered empty when
// the hold ends and the next one waits. Nothing of it is a failure.
TEST_P(ChannelTest, IdleListenerOutlastsTheServicesHold)
{
    Participant host(endpoint, "host", "Host");
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    std::this_thread::sleep_for(hold + hold / 4);
    if (firebase()) {
        EXPECT_EQ(db->requestCount(kCtrlNode, "GET"), 1);
    } else {
        EXPECT_EQ(heldSubscribes(kCtrlChannel), 2) << "one hold ended, the next waits";
    }
    Participant peer(endpoint, "peer", "Peer");
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "after a quiet while", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));
    EXPECT_EQ(logLines("reopening the channel"), 0);
    EXPECT_EQ(logLines("[ERROR]"), 0);
}

// "auth_revoked" and "cancel" leave the connection open with keep-alives
// only: the listener must end the request itself. A revoked token goes to the
// status callback as an authorisation failure and waits for the new token; a
// cancelled stream is reopened.
TEST_P(ChannelTest, RevokedOrCancelledStreamIsEndedByTheListener)
{
    if (!firebase())
        GTEST_SKIP() << "Firebase streams only";
    db->setFirebaseTokens({kToken, "fresh-token"});
    Participant host(endpoint, "host", "Host");
    Participant peer(endpoint, "peer", "Peer");
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(listening({kCtrlChannel}, 1));

    db->cancelStreams(kCtrlNode);
    ASSERT_TRUE(eventually([&] { return db->requestCount(kCtrlNode, "GET") == 2; }));
    ASSERT_TRUE(eventually([&] { return db->openStreamCount() == 1; }));
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "after cancel", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));

    db->revokeFirebaseToken(kToken);
    ASSERT_TRUE(host.inbox.waitFor([&] { return !host.inbox.statuses.empty(); }));
    EXPECT_TRUE(eventually([&] { return db->openStreamCount() == 0; })) << "the revoked stream was left open";
    {
        std::lock_guard<std::mutex> guard(host.inbox.mutex);
        EXPECT_EQ(host.inbox.statuses, std::vector<int>{403});
        EXPECT_EQ(host.inbox.offeredUsers[0], "<zeroed>");
    }
    EXPECT_EQ(db->requestCount(kCtrlNode, "GET"), 2) << "no reopen with the revoked token";

    // The program's token refresh hands over a new token and restarts it.
    AuthTokenSetting tokens;
    for (auto& t : tokens.tokens)
        t = "fresh-token";
    ChangeAuthToken(host.ctrl, tokens);
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    UpdateCtrlIntrpConfig(peer.ctrl, {"Peer", "peer", endpoint.serverType, endpoint.baseUrl, kSubscribeKey,
                                      kPublishKey, "fresh-token", kSession, kMeeting, nullptr, nullptr, nullptr});
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "after the new token", "T", "host", {})));
    // (A new listener first hands over the newest stored message again.)
    EXPECT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.back().Message == "after the new token"; }));
}

// A listen request answered with something that is no stream (Firebase: 204;
// PubNub: an unreadable reply) is reopened with a growing pause, and the
// state is logged once per change, not per attempt.
TEST_P(ChannelTest, RefusedStreamsAreReopenedWithBackOff)
{
    RealtimeDbFault fault;
    fault.method = "GET";
    fault.pathPrefix = firebase() ? kCtrlNode : "/subscribe/";
    fault.status = firebase() ? 204 : 200;
    fault.body = firebase() ? "" : "not a reply";
    db->addFault(fault);
    Participant host(endpoint, "host", "Host");
    ListenInterruptNodeStart(host.ctrl);
    const milliseconds watched = 6 * timing.longestReconnectDelay;
    std::this_thread::sleep_for(watched);
    // Without the back-off: one attempt per first delay (about 180); with it,
    // the pauses double up to the longest: about a dozen attempts.
    const int attempts = db->requestCount(fault.pathPrefix, "GET");
    EXPECT_GE(attempts, 5);
    EXPECT_LE(attempts, 16);
    EXPECT_EQ(logLines("reopening the channel"), 1);

    db->clearFaults();
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    Participant peer(endpoint, "peer", "Peer");
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "back again", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));
    EXPECT_EQ(logLines("channel open again"), 1);
}

// A release while the listener waits for the answer to the proxy prompt (a
// dialog on the thread that releases, for all the engine knows) returns at
// once; the answer, when it comes, counts as cancelled.
TEST_P(ChannelTest, ReleaseEndsAListenerInsideTheProxyPrompt)
{
    Endpoint viaProxy;
    const auto proxy = credentialProxy(viaProxy);
    ASSERT_TRUE(proxy);

    Participant host(viaProxy, "host", "Host");
    host.inbox.promptHeld = true;
    host.inbox.replyUser = "proxy-user";
    host.inbox.replyPassword = "proxy-secret";
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(host.inbox.waitFor([&] { return !host.inbox.statuses.empty(); }));

    const auto start = Clock::now();
    ReleaseRestHandle(host.ctrl);
    EXPECT_LT(elapsedMs(start), 1500);
    host.ctrl = nullptr;

    {
        std::lock_guard<std::mutex> guard(host.inbox.mutex);
        host.inbox.promptHeld = false;
    }
    host.inbox.changed.notify_all();
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.promptsAnswered == 1; }));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(db->requestCount(firebase() ? kCtrlNode : "/subscribe/", "GET"), 0)
        << "the listener went on with the late answer";
    std::lock_guard<std::mutex> guard(host.inbox.mutex);
    EXPECT_EQ(host.inbox.statuses, std::vector<int>{407});
}

// What the callback forms of the channel exports report, and on which thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> statuses;
    int stops = 0;
    std::vector<std::string> threads;

    static std::string threadName()
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return name;
    }
    static void onStatus(void* self, int status)
    {
        auto* r = static_cast<Reports*>(self);
        std::lock_guard<std::mutex> guard(r->mutex);
        r->statuses.push_back(status);
        r->threads.push_back(threadName());
        r->changed.notify_all();
    }
    static void onStopped(void* self)
    {
        auto* r = static_cast<Reports*>(self);
        std::lock_guard<std::mutex> guard(r->mutex);
        ++r->stops;
        r->threads.push_back(threadName());
        r->changed.notify_all();
    }
    template <class Pred>
    bool waitFor(Pred ready)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), ready);
    }
    // The completion is stored as the record form; the engine calls it
    // through the form of the request.
    template <class F>
    CallbackInfo_s as(F function)
    {
        return {this, reinterpret_cast<RestRecordCompletion>(reinterpret_cast<void (*)()>(function))};
    }
};

// The callback forms return at once and report on the REST worker: a publish
// with its HTTP status (the int form), a listen stop with nothing (the void
// form). A refused call reports nothing.
TEST_P(ChannelTest, CallbackFormsReportOnTheRestWorker)
{
    Participant host(endpoint, "host", "Host");
    Participant peer(endpoint, "peer", "Peer");
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    Reports reports;
    EXPECT_EQ(SendCtrlIntrptMessage(peer.ctrl, "by callback", "T", "host", reports.as(&Reports::onStatus)), 0);
    ASSERT_TRUE(reports.waitFor([&] { return reports.statuses.size() == 1; }));
    EXPECT_TRUE(isOk(reports.statuses[0])) << reports.statuses[0];
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));
    EXPECT_EQ(messagesOf(host.inbox, &Inbox::ctrl)[0], "by callback");

    const auto start = Clock::now();
    ListenInterruptNodeStop(host.ctrl, reports.as(&Reports::onStopped));
    EXPECT_LT(elapsedMs(start), 500) << "the callback form returns at once";
    ASSERT_TRUE(reports.waitFor([&] { return reports.stops == 1; }));
    if (firebase()) {
        EXPECT_TRUE(eventually([&] { return db->openStreamCount() == 0; })) << "the listener ended";
    }
    EXPECT_EQ(reports.threads, std::vector<std::string>(2, std::string("RESTAPIImplThread").substr(0, 15)));

    RestHandle never = reinterpret_cast<RestHandle>(&reports);
    EXPECT_EQ(SendCtrlIntrptMessage(never, "x", "T", "", reports.as(&Reports::onStatus)), 0);
    ListenInterruptNodeStop(never, reports.as(&Reports::onStopped));
    std::this_thread::sleep_for(milliseconds(200));
    std::lock_guard<std::mutex> guard(reports.mutex);
    EXPECT_EQ(reports.statuses.size(), 1u);
    EXPECT_EQ(reports.stops, 1);
}

TEST_P(ChannelTest, ProxyCredentialsComeFromTheStatusCallback)
{
    Endpoint viaProxy;
    const auto proxy = credentialProxy(viaProxy);
    ASSERT_TRUE(proxy);

    Participant host(viaProxy, "host", "Host");
    host.inbox.replyUser = "proxy-user";
    host.inbox.replyPassword = "proxy-secret";
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(host.inbox.waitFor([&] { return !host.inbox.statuses.empty(); }));
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    Participant peer(endpoint, "peer", "Peer");
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "through the proxy", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return !host.inbox.ctrl.empty(); }));
    {
        std::lock_guard<std::mutex> guard(host.inbox.mutex);
        EXPECT_EQ(host.inbox.statuses, std::vector<int>{407});
        EXPECT_EQ(host.inbox.offeredUsers[0], "<zeroed>"); // nothing configured yet
    }
    // The publishes of the handle use the new credentials too.
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(host.ctrl, "reply", "T", "peer", {})));

    // A callback that leaves the credentials as offered ends the listener
    // instead of asking for ever; a 407 publish counts nowhere.
    Participant stranger(viaProxy, "stranger", "Stranger");
    ListenInterruptNodeStart(stranger.ctrl);
    ASSERT_TRUE(stranger.inbox.waitFor([&] { return !stranger.inbox.statuses.empty(); }));
    EXPECT_EQ(SendCtrlIntrptMessage(stranger.ctrl, "x", "T", "peer", {}), 407);
    std::this_thread::sleep_for(milliseconds(500));
    CommChannelStatistics stats;
    GetCommChannelStatistics(stranger.ctrl, &stats);
    EXPECT_EQ(stats.CommChannel_Total_Messages, 0);
    EXPECT_EQ(stats.CommChannel_Failed_Messages, 0);
    std::lock_guard<std::mutex> guard(stranger.inbox.mutex);
    EXPECT_EQ(stranger.inbox.statuses, std::vector<int>{407});
}

// An id with "/" or "?" stays inside its own node or channel name.
TEST_P(ChannelTest, IdsInChannelPathsAreEscaped)
{
    Participant odd(endpoint, "a/b?c", "Odd");
    db->clearRequests();
    ListenKeyFrameRequestNodeStop(odd.keyFrame, {});
    const auto requests = db->requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string path = requests[0].target.substr(0, requests[0].target.find('?'));
    EXPECT_NE(path.find(firebase() ? "/4242/a%2Fb%3Fc/KeyFrameRequestEvents.json"
                                   : "/meetings_S-77_4242_a%2Fb%3Fc_KeyFrameRequestEvents/"),
              std::string::npos)
        << path;
    EXPECT_EQ(requests[0].target.find("a/b"), std::string::npos) << requests[0].target;
}

TEST_P(ChannelTest, PublishCounters)
{
    Participant host(endpoint, "host", "Host");
    CommChannelStatistics stats;
    GetCommChannelStatistics(host.ctrl, &stats);
    EXPECT_EQ(stats.CommChannel_Net_Total_Connections, 2);
    EXPECT_EQ(stats.CommChannel_Total_Messages, 0);

    ASSERT_TRUE(isOk(SendCtrlIntrptMessage(host.ctrl, "one", "T", "peer", {})));
    ASSERT_TRUE(isOk(SendPresenterRoleEvent(host.role, "two", "T", "peer", {})));
    RealtimeDbFault failure;
    failure.pathPrefix = firebase() ? kCtrlNode : "/publish/";
    failure.status = 500;
    failure.times = 1;
    db->addFault(failure);
    EXPECT_EQ(SendCtrlIntrptMessage(host.ctrl, "three", "T", "peer", {}), 500);

    // The text sent is what the counters count.
    size_t sent = 0;
    for (const auto& r : db->requests()) {
        if (firebase() && r.method == "POST" && r.path == kCtrlNode + ".json" && sent == 0)
            sent = r.body.size();
        if (!firebase() && r.path.find("/" + kCtrlChannel + "/0/") != std::string::npos && sent == 0)
            sent = r.path.size() - r.path.find("/" + kCtrlChannel + "/0/") - kCtrlChannel.size() - 4;
    }
    GetCommChannelStatistics(host.ctrl, &stats);
    EXPECT_EQ(stats.CommChannel_Total_Messages, 1);
    EXPECT_EQ(stats.CommChannel_Failed_Messages, 1);
    EXPECT_EQ(stats.CommChannel_Net_Total_Bytes, static_cast<int>(sent));
    EXPECT_DOUBLE_EQ(stats.CommChannel_Net_Avg_PacketSize_Bytes, static_cast<double>(sent));
    EXPECT_GE(stats.CommChannel_Net_Transport_Delay_MilliSec, 1.0);

    // No answer at all is a failure too.
    CtrlIntrpConfig unreachable{"Host", "host", endpoint.serverType, "https://127.0.0.1:9", kSubscribeKey,
                                kPublishKey, kToken, kSession, kMeeting, nullptr, nullptr, nullptr};
    UpdateCtrlIntrpConfig(host.ctrl, unreachable);
    EXPECT_EQ(SendCtrlIntrptMessage(host.ctrl, "four", "T", "peer", {}), 0);
    GetCommChannelStatistics(host.ctrl, &stats);
    EXPECT_EQ(stats.CommChannel_Failed_Messages, 2);
    GetCommChannelStatistics(host.role, &stats);
    EXPECT_EQ(stats.CommChannel_Total_Messages, 1) << "each handle counts its own publishes";
}

TEST_P(ChannelTest, TokenChangeReopensWithTheNewToken)
{
    db->setFirebaseTokens({kToken, "fresh-token"});
    db->setPubNubAuthKeys({kToken, "fresh-token"});
    Participant host(endpoint, "host", "Host");
    Participant peer(endpoint, "peer", "Peer");
    ListenInterruptNodeStart(host.ctrl);
    ASSERT_TRUE(listening({kCtrlChannel}, 1));
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "old", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() == 1; }));

    db->clearRequests();
    AuthTokenSetting tokens;
    for (auto& t : tokens.tokens)
        t = "fresh-token";
    ChangeAuthToken(host.ctrl, tokens);
    ChangeAuthToken(host.role, tokens);
    ASSERT_TRUE(eventually([&] {
        for (const auto& r : db->requests())
            if (r.method == "GET" && r.params.count("auth") && r.params.at("auth") == "fresh-token")
                return true;
        return false;
    }));
    EXPECT_TRUE(isOk(SendCtrlIntrptMessage(peer.ctrl, "new", "T", "host", {})));
    ASSERT_TRUE(host.inbox.waitFor([&] { return host.inbox.ctrl.size() >= 2; }));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(messagesOf(host.inbox, &Inbox::ctrl), (std::vector<std::string>{"old", "new"}));

    // The heartbeat keeps the token it was configured with.
    db->clearRequests();
    EXPECT_TRUE(isOk(SendPresenterRoleHeartbeat(host.role, "alive", "Heartbeat", "", {})));
    const auto requests = db->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().params.at("auth"), kToken);
}

INSTANTIATE_TEST_SUITE_P(Databases, ChannelTest, ::testing::Values("FireBase", "PubNub"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
