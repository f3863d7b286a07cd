// The chat engine's exports under faults: state words, dropped and silent
// streams, refusals, a proxy that wants credentials, a wrong CA, a private
// message whose second copy fails, and ids that would leave their node.
// Linked statically, so the stream timing can be shortened.

#include "ChatEngine.h"
#include "RealtimeDb.h"
#include "TestCertificates.h"
#include "TestProxy.h"
#include "base/Logging.h"
#include "chat/ChatAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

// ThreadSanitizer looks this function up by name, hence the C linkage. The text silences race
// reports that involve the HTTP library.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace kc::chat;
using kc::testing::RealtimeDb;
using kc::testing::RealtimeDbFault;
using std::chrono::milliseconds;

namespace {

bool isOk(int status) { return status == 200 || status == 204; }

// The sender is 2 and not 11, so the records come from another participant than the one under
// test.
Json::Value chatMessage(const std::string& text, int64_t ts)
{
    Json::Value m;
    m["ParticipantID"] = "2";
    m["ParticipantName"] = "P 2";
    m["Message"] = text;
    m["MessageType"] = "Text";
    m["Recipients"] = "All";
    m["TimeStamp"] = Json::Int64(ts);
    Json::Value holder;
    holder["ChatMessage"] = m;
    return holder;
}

// Runs first: nothing has started the chat in this process yet.
TEST(ChatStateWords, EveryExportIsRefusedBeforeInit)
{
    // Exports that return a pointer must give null and the clock -1. Those without a result only
    // have to return, which is all that can be checked for them.
    ChatReconnectCallbacks();
    EXPECT_EQ(ChatSendMessage("x", {"All"}, 1), nullptr);
    EXPECT_EQ(ChatSetPresenceStatus("Online", 1, ""), nullptr);
    EXPECT_EQ(ChatGetMessageHistory(), nullptr);
    EXPECT_EQ(ChatGetStatusHistory(), nullptr);
    EXPECT_EQ(ChatFileUnShare("f", "n", {"All"}, 1), nullptr);
    EXPECT_EQ(ChatTimestampToDate(1), nullptr);
    EXPECT_EQ(ChatCurrentTimestamp(), -1);
    ChatFileShare("f", "/nonexistent", {"All"}, 1);
    ChatFileDownload("f", 1, "https://127.0.0.1:1/x", "/tmp/x");
    RemoteCtrlUnInit(true);
    RemoteCtrlUnInit(false);
    EXPECT_EQ(RemoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents()), nullptr);
    EXPECT_EQ(RemoteCtrlSendMouseMoveEvent(RemoteCtrlEvents()), nullptr);
}

// Calls the exports directly and keeps one flag per started side, so that TearDown ends exactly
// what a test left running. Tests add faults to the double, or a proxy in front of it, and read
// the outcome from results and from the inbox.
class ChatFaultTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Set before any chat starts. The 100 ms are the pause before a reconnection, and the
        // waits in the tests below are measured against it.
        tandrel::chat::ChatAPI::SetStreamTiming(milliseconds(1500), milliseconds(100));
        ASSERT_GT(db.start(), 0);
        db.setFirebaseTokens({kToken, kFileToken});
        db.setPubNubKeys(kPubKey, kSubKey);
        self = Participant{GetParam(), db.baseUrl(), db.caFile(), "11", "Ann Lee", ""};
    }
    // The chat and the two remote-control sides are started separately and have to be ended
    // separately. A test that ends one itself must clear its flag.
    void TearDown() override
    {
        if (started)
            ChatUnInit();
        if (remoteSending)
            RemoteCtrlUnInit(false);
        if (remoteReceiving)
            RemoteCtrlUnInit(true);
    }
    bool firebase() const { return std::string(GetParam()) == "FireBase"; }
    // Takes over self as it is now: a proxy, CA file or id set later has no effect on this chat.
    void start()
    {
        config = chatConfig(self, inbox);
        proxy = proxySetting(self);
        ChatInit(&config, &proxy);
        started = true;
    }
    // A proxy that wants these credentials, which the application's callback gives.
    std::unique_ptr<kc::testing::TestProxy> credentialProxy(const std::string& user, const std::string& password)
    {
        kc::testing::TestProxyOptions options;
        options.user = user;
        options.password = password;
        auto testProxy = std::make_unique<kc::testing::TestProxy>(options);
        // A proxy that did not start is returned all the same; the callers notice it by asserting
        // its port.
        if (testProxy->start() <= 0)
            return testProxy;
        // This changes self, so the function has to run before start() or proxySetting(). A test
        // for a cancelled prompt clears the two replies afterwards.
        self.proxyURL = "127.0.0.1:" + std::to_string(testProxy->port());
        inbox.replyUser = user;
        inbox.replyPassword = password;
        return testProxy;
    }
    void publishPublic(const std::string& text, int64_t ts)
    {
        if (firebase()) {
            char key[16];
            // The counter is padded to three digits so that keys sort in the order of publishing:
            // "-k001", then "-k002".
            snprintf(key, sizeof key, "-k%03d", ++m_key);
            db.setValue(std::string("/meetings/S-15/9001/ChatSession/PublicChat/") + key, chatMessage(text, ts));
        } else {
            db.publish("meetings_S-15_9001_ChatSession_PublicChat", chatMessage(text, ts));
        }
    }
    // Returns a copy made under the lock. It must not be called from a waitFor condition, which
    // already holds the same mutex.
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> guard(inbox.mutex);
        std::vector<std::string> texts;
        for (const auto& m : inbox.messages)
            texts.push_back(m.Message);
        return texts;
    }
    bool waitForCount(size_t count)
    {
        // The condition reads the messages without locking because waitFor calls it with the inbox
        // locked.
        return inbox.waitFor([&] { return inbox.messages.size() >= count; });
    }

    RealtimeDb db;
    Participant self;
    ChatInbox inbox;
    ChatConfig config;
    ChatProxySetting proxy;
    bool started = false;
    bool remoteSending = false, remoteReceiving = false;
    int m_key = 0;
};

// Breaks the public stream in several ways while messages keep coming. A reconnected Firebase
// stream delivers the whole node again, so the engine has to leave out what it has already passed
// on.
TEST_P(ChatFaultTest, DroppedAndSilentStreamsReconnectWithoutLossOrDuplicates)
{
    start();
    ASSERT_NE(ChatGetLimitedPublicMessageHistory(25), nullptr);
    const std::string streamPath = firebase() ? "/meetings/S-15/9001/ChatSession/PublicChat" : "/subscribe/";
    ASSERT_TRUE(db.waitForRequest([&](const auto& r) { return r.path.rfind(streamPath, 0) == 0; }, milliseconds(5000)));
    // Having sent the request is not yet being subscribed; the pause lets the first reply come
    // through before m0 is published.
    std::this_thread::sleep_for(milliseconds(200));
    publishPublic("m0", 100);
    ASSERT_TRUE(waitForCount(1));

    // Dropped: the open request ends, the next one is dropped too; messages
    // of the gap arrive after the reconnection.
    RealtimeDbFault drop;
    drop.method = "GET";
    drop.pathPrefix = streamPath;
    drop.kind = RealtimeDbFault::Kind::Drop;
    // One time only: the first reconnection fails and the second succeeds.
    drop.times = 1;
    db.addFault(drop);
    // A Firebase stream stays open until it is cut, so the double has to drop it. A PubNub long
    // poll ends with each reply, and a following request meets the fault.
    if (firebase())
        db.dropStreams(streamPath);
    publishPublic("m1", 101);
    publishPublic("m2", 102);
    ASSERT_TRUE(waitForCount(3));

    if (firebase()) {
        // Silent: no byte, not even keep-alives, until the engine gives up on it.
        RealtimeDbFault silent = drop;
        // Copied from the drop fault, so it also applies to a single request; the stream after the
        // silent one works again.
        silent.kind = RealtimeDbFault::Kind::SilentStream;
        db.addFault(silent);
        db.dropStreams(streamPath);
        // Three times the reconnect pause, so the engine is already on the silent stream when m3
        // is published.
        std::this_thread::sleep_for(milliseconds(300));
        publishPublic("m3", 103);
        // The engine must first notice the silence and then reconnect, which takes longer than a
        // plain delivery; hence the wait of up to ten seconds.
        ASSERT_TRUE(inbox.waitFor([&] { return inbox.messages.size() >= 4; }, std::chrono::seconds(10)));
    }
    // Leaves time for a late duplicate, which the comparison of the full list would then show.
    std::this_thread::sleep_for(milliseconds(500));
    std::vector<std::string> expected{"m0", "m1", "m2"};
    if (firebase())
        expected.push_back("m3");
    EXPECT_EQ(received(), expected);
}

TEST_P(ChatFaultTest, RefusedTokenAndForbiddenStream)
{
    start();
    // The service refuses the token: reported in the result, nothing counted as sent.
    if (firebase())
        db.setFirebaseTokens({"another-token"});
    else
        db.setPubNubAuthKeys({"another-token"});
    ChatAPIResponse* refused = ChatSendMessage("x", {"All"}, 5);
    ASSERT_NE(refused, nullptr);
    // The services differ in their answer: a refused Firebase token gives 401, a refused PubNub
    // key 403.
    EXPECT_EQ(refused->httpCode, firebase() ? 401 : 403);
    EXPECT_EQ(refused->responseKind, CHAT_MESSAGE_FAILED);
    // A refused history still returns an object. The failure is in its responseKind, not in a null
    // pointer.
    HistoryStatusList* statuses = ChatGetStatusHistory();
    EXPECT_EQ(statuses->response.responseKind, CHAT_STATUS_UPDATE_FAILED);

    // The refused presence subscription has ended (PubNub reports its 403).
    const std::string presencePath = firebase() ? "/meetings/S-15/9001/ChatSession/Presence" : "/subscribe/";
    ASSERT_TRUE(db.waitForRequest([&](const auto& r) { return r.path.rfind(presencePath, 0) == 0; }, milliseconds(5000)));
    // Lets the report of the refused subscription arrive before the list is cleared. Otherwise it
    // could be counted among the reports of the second part.
    std::this_thread::sleep_for(milliseconds(300));
    {
        std::lock_guard<std::mutex> guard(inbox.mutex);
        inbox.errors.clear();
    }

    // With the token accepted again, a 403 on the live presence subscription
    // is reported once and ends it.
    db.setFirebaseTokens({kToken, kFileToken});
    // An empty list puts the double back to its state after SetUp, where no keys were set for
    // PubNub.
    db.setPubNubAuthKeys({});
    RealtimeDbFault forbidden;
    forbidden.method = "GET";
    forbidden.pathPrefix = presencePath;
    forbidden.status = 403;
    db.addFault(forbidden);
    // Brings the ended subscription back, and its new request runs into the 403.
    ChatReconnectCallbacks();
    // Takes no lock itself: its callers are waitFor and the final check, and both hold the mutex.
    auto forbiddenReports = [&] {
        int reports = 0;
        for (const auto& e : inbox.errors)
            reports += e.httpCode == 403;
        return reports;
    };
    ASSERT_TRUE(inbox.waitFor([&] { return forbiddenReports() >= 1; }));
    // Five reconnect pauses, enough for a subscription that kept trying to report a second 403.
    std::this_thread::sleep_for(milliseconds(500));
    std::lock_guard<std::mutex> guard(inbox.mutex);
    EXPECT_EQ(forbiddenReports(), 1);
}

TEST_P(ChatFaultTest, ProxyCredentialsAskedOnceThenUsed)
{
    auto testProxy = credentialProxy("proxy-user", "proxy-secret");
    ASSERT_GT(testProxy->port(), 0);
    start();
    // The prompt is expected as soon as start() returns, so the engine already talks through the
    // proxy while it starts.
    ASSERT_FALSE(inbox.errors.empty());
    EXPECT_EQ(inbox.errors.front().httpCode, 407);
    ChatAPIResponse* sent = ChatSendMessage("through the proxy", {"All"}, 7);
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(isOk(sent->httpCode)) << sent->httpCode;
    EXPECT_GT(testProxy->authAttempts(), 0);
    // Still the one report from the start: the message went out with the stored credentials and
    // did not ask again.
    EXPECT_EQ(inbox.errors.size(), 1u);
}

// The live subscriptions meet the proxy's 407 and the prompt is cancelled
// (the credentials come back unchanged): each asks once and ends, instead of
// bringing the prompt straight back.
TEST_P(ChatFaultTest, LiveSubscriptionsEndOnACancelledProxyPrompt)
{
    auto testProxy = credentialProxy("chat-user", "chat-secret");
    ASSERT_GT(testProxy->port(), 0);
    // The callback now has nothing to fill in. The proxy still wants its credentials, so its next
    // answer would be 407 as well.
    inbox.replyUser.clear();
    inbox.replyPassword.clear();
    // Called with the inbox locked.
    auto receptionPrompts = [&] {
        int n = 0;
        for (const auto& e : inbox.errors)
            n += e.httpCode == 407 && e.responseKind == CHAT_MESSAGE_RECEPTION_FAILED;
        return n;
    };
    start();
    ChatGetMessageHistory();
    // Public and private chat.
    ASSERT_TRUE(inbox.waitFor([&] { return receptionPrompts() >= 2; }));
    const int requests = testProxy->requestCount();
    // Fifteen reconnect pauses. A subscription still running would have sent more requests by then
    // and changed the count taken above.
    std::this_thread::sleep_for(milliseconds(1500));
    // The zero timeout makes this a single check under the lock, here for exactly two where the
    // wait above accepted more.
    EXPECT_TRUE(inbox.waitFor([&] { return receptionPrompts() == 2; }, milliseconds(0)));
    EXPECT_EQ(testProxy->requestCount(), requests);
    const auto begin = std::chrono::steady_clock::now();
    // Stopped here and not in TearDown so that its duration can be measured: ended subscriptions
    // must not hold up the stop.
    ChatUnInit();
    started = false;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(3000));
}

// Both remote-control receivers (events and mouse moves) meet the proxy's
// 407. A cancelled prompt (the credentials come back unchanged) ends each
// receiver after one prompt; given credentials let the events through.
TEST_P(ChatFaultTest, RemoteControlReceiversEndOnACancelledProxyPrompt)
{
    auto testProxy = credentialProxy("rc-user", "rc-secret");
    ASSERT_GT(testProxy->port(), 0);
    auto prompts = [&] {
        // Locks for itself, so it is called outside waitFor; the conditions there read the errors
        // directly.
        std::lock_guard<std::mutex> guard(inbox.mutex);
        int n = 0;
        for (const auto& e : inbox.errors) {
            EXPECT_EQ(e.responseKind, REMOTE_CTRL_DOWNLOAD_FAILED);
            n += e.httpCode == 407;
        }
        return n;
    };
    // The remote-control channels have tokens and keys of their own, which SetUp does not
    // register. The token list is given in full, with the chat's two included.
    db.setFirebaseTokens({kToken, kFileToken, "move-token", "events-token"});
    db.setPubNubKeys("pub-c-events", "sub-c-events");
    db.setPubNubKeys("pub-c-move", "sub-c-move");
    RemoteCtrlConfig receiver = remoteConfig(self, inbox, true);
    // Built after credentialProxy(), which has put the proxy's address into self.
    const ChatProxySetting viaProxy = proxySetting(self);

    // Cancelled.
    inbox.replyUser.clear();
    inbox.replyPassword.clear();
    RemoteCtrlInit(&receiver, &viaProxy, true);
    remoteReceiving = true;
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.errors.size() >= 2; }));
    const int requests = testProxy->requestCount();
    // Many times the 100 ms reconnect pause: a receiver still looping would ask again.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(prompts(), 2);
    EXPECT_EQ(testProxy->requestCount(), requests);
    const auto begin = std::chrono::steady_clock::now();
    RemoteCtrlUnInit(true);
    remoteReceiving = false;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(1000));

    // Given credentials: one prompt per receiver, then events arrive.
    inbox.replyUser = "rc-user";
    inbox.replyPassword = "rc-secret";
    RemoteCtrlInit(&receiver, &viaProxy, true);
    remoteReceiving = true;
    // The list is not cleared between the two halves: two cancelled prompts and two answered ones
    // make four.
    ASSERT_TRUE(inbox.waitFor([&] { return inbox.errors.size() >= 4; }));
    RemoteCtrlConfig sender = remoteConfig(self, inbox, false);
    // The sender goes straight to the double. Its requests cause no prompts and leave the proxy's
    // figures to the receivers.
    const ChatProxySetting direct;
    RemoteCtrlInit(&sender, &direct, false);
    remoteSending = true;
    RemoteCtrlEvents key;
    key.EventSource = REMOTE_EVENT_KEYBOARD;
    key.EventName = REMOTE_EVENT_KEYDOWN;
    std::strncpy(key.KeyScanCode, "space", sizeof key.KeyScanCode - 1);
    // The receiver may still be connecting: keys go on until one arrives.
    bool arrived = false;
    // Up to 50 keys with a wait of 200 ms after each, about ten seconds at most. Each key has its
    // own time stamp.
    for (int64_t ts = 1; ts <= 50 && !arrived; ++ts) {
        key.EventTimeStamp = ts;
        ChatAPIResponse* sent = RemoteCtrlSendKeyMousePressEvent(key);
        ASSERT_NE(sent, nullptr);
        ASSERT_TRUE(isOk(sent->httpCode)) << sent->httpCode;
        arrived = inbox.waitFor([&] { return !inbox.events.empty(); }, milliseconds(200));
    }
    EXPECT_TRUE(arrived);
    // The answered prompts were enough: connecting again and receiving events raised no further
    // ones.
    EXPECT_EQ(prompts(), 4);
    EXPECT_GT(testProxy->authAttempts(), 0);
}

TEST_P(ChatFaultTest, WrongCertificateAuthorityFails)
{
    // A second, unrelated authority. The engine is told to trust this one, so the double's
    // certificate cannot be verified.
    const auto other = kc::testing::TestCertificates::generate(std::string(getenv("HOME")) + "/other-ca");
    self.caFile = other.caFile();
    start();
    ChatAPIResponse* r = ChatSendMessage("x", {"All"}, 1);
    ASSERT_NE(r, nullptr);
    // The connection fails during the TLS handshake, before there is an HTTP status. The prefix
    // "/" below matches any path, so no request at all has reached the double.
    EXPECT_EQ(r->httpCode, 0);
    EXPECT_EQ(r->responseKind, CHAT_MESSAGE_FAILED);
    EXPECT_EQ(db.requestCount("/"), 0);
}

// The copies go out in the order of the recipients: R1 succeeds, R2 gets a 500 and R3 must not be
// tried.
TEST_P(ChatFaultTest, PrivateMessageStopsAtTheFirstFailedCopy)
{
    start();
    RealtimeDbFault fail;
    fail.pathPrefix = firebase() ? "/meetings/S-15/9001/ChatSession/PrivateChats/R2-PrivateChat"
                                 : "/publish/pub-c-chat/sub-c-chat/0/meetings_S-15_9001_ChatSession_PrivateChats_R2";
    fail.status = 500;
    db.addFault(fail);
    ChatAPIResponse* r = ChatSendMessage("x", {"R1", "R2", "R3"}, 9);
    EXPECT_EQ(r->httpCode, 500);
    EXPECT_EQ(r->responseKind, CHAT_MESSAGE_FAILED);
    EXPECT_EQ(db.requestCount(firebase() ? "/meetings/S-15/9001/ChatSession/PrivateChats/R3"
                                         : "/publish/pub-c-chat/sub-c-chat/0/meetings_S-15_9001_ChatSession_PrivateChats_R3"),
              0);
    ChatUnInit();
    started = false;
    ASSERT_EQ(inbox.stats.size(), 1u);
    // R1's copy counts as sent and R2's as failed. R3 was not attempted and appears in neither
    // number.
    EXPECT_EQ(inbox.stats[0].Chat_Total_Messages, 1u);
    EXPECT_EQ(inbox.stats[0].Chat_Failed_Messages, 1u);
    EXPECT_EQ(inbox.stats[0].Presence_Total_Messages, 1u); // the "Offline" of the stop
}

TEST_P(ChatFaultTest, IdsCannotLeaveTheirNode)
{
    // The engine builds the name of its own private node from this id, so it is tried along with
    // the recipients' ids.
    self.id = "../x";
    start();
    db.clearRequests();
    // The first id holds the three characters that would split a path or start a query or
    // fragment, the second is the step to the parent node.
    ChatSendMessage("x", {"a/b?c#d", ".."}, 3);
    ChatGetPrivateMessageHistory();
    // The checks look at the target as it was sent and not at the path, where an escaped character
    // might already be decoded.
    for (const auto& r : db.requests()) {
        EXPECT_EQ(r.target.find("/../"), std::string::npos) << r.target;
        EXPECT_EQ(r.target.find("a/b"), std::string::npos) << r.target;
        EXPECT_EQ(r.target.find('#'), std::string::npos) << r.target;
    }
    // The checks above would also hold if nothing had been sent. This one asks for the escaped
    // form, with %2F for the slash, %3F for the question mark and %23 for the hash sign.
    bool escaped = false;
    for (const auto& r : db.requests())
        escaped = escaped || r.target.find("a%2Fb%3Fc%23d-PrivateChat") != std::string::npos;
    EXPECT_TRUE(escaped);
    EXPECT_GT(db.requestCount(firebase() ? "/meetings/S-15/9001/ChatSession/PrivateChats/"
                                         : "/publish/pub-c-chat/sub-c-chat/0/"),
              0);
}

TEST_P(ChatFaultTest, UnInitRightAfterTheHistoriesEndsQueuedSubscriptions)
{
    // The subscription tasks may still wait in their queues: the stop must
    // reach them anyway. A chat may be started again after it ended.
    for (int round = 0; round < 3; ++round) {
        // No pause follows the history calls, so that the stop can meet subscriptions that have
        // not begun to run.
        start();
        ChatGetLimitedPublicMessageHistory(25);
        ChatGetStatusHistory();
        const auto begin = std::chrono::steady_clock::now();
        ChatUnInit();
        started = false;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << round;
    }
    // The inbox is kept over the rounds: each of the three chats hands over its statistics once.
    EXPECT_EQ(inbox.stats.size(), 3u);
}

TEST_P(ChatFaultTest, AbortedUploadIsReportedAbortedAndNeverAnnounced)
{
    start();
    const std::string path = std::string(getenv("HOME")) + "/abort.bin";
    {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Forty blocks of 1 MiB make 41,943,040 bytes, enough to keep the upload busy until the
        // abort on the next line but one of the calls reaches it.
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            fwrite(block.data(), 1, block.size(), file);
        fclose(file);
    }
    ChatFileShare("f-abort", path, {"All"}, 1);
    ChatFileShareAbort("f-abort");
    // Progress reports are left out because their number depends on timing. The lambda expects the
    // inbox to be locked.
    auto kinds = [&] {
        std::vector<int32_t> seen;
        for (const auto& f : inbox.files)
            if (f.statusKind != FILE_STATUS_PROGRESS)
                seen.push_back(f.statusKind);
        return seen;
    };
    ASSERT_TRUE(inbox.waitFor([&] { return !kinds().empty(); }));
    // Time for a second final status or a late announcement to appear before the lists are
    // compared.
    std::this_thread::sleep_for(milliseconds(500));
    std::lock_guard<std::mutex> guard(inbox.mutex);
    // Exactly one final status: an abort must not be followed by an upload or a failure report for
    // the same file.
    EXPECT_EQ(kinds(), std::vector<int32_t>{FILE_STATUS_ABORTED});
    EXPECT_EQ(db.requestCount(firebase() ? "/meetings/S-15/9001/ChatSession/PublicChat"
                                         : "/publish/pub-c-chat/sub-c-chat/0/meetings_S-15_9001_ChatSession_PublicChat"),
              0);
}

TEST_P(ChatFaultTest, TraceDumpsHeadersWithoutSecretsOrBodies)
{
    const std::string logFile = std::string(getenv("HOME")) + "/chat-trace-" + GetParam() + ".log";
    // Removes what an earlier run may have left, so that the searches below see the output of this
    // chat alone.
    std::remove(logFile.c_str());
    // Logging is set up before the chat starts, so the proxy's 407 and the headers of the first
    // requests are in the trace.
    tandrel::base::ResetLoggingForTesting();
    tandrel::base::LoggingStart(0, logFile.c_str(), "test", "%d", "%s");
    auto testProxy = credentialProxy("trace-user", "trace-proxy-secret");
    ASSERT_GT(testProxy->port(), 0);
    start();
    // The text contains blanks on purpose: the search below tries it plain, with %20 and with plus
    // signs, since a body can show up in a logged URL too.
    ChatAPIResponse* sent = ChatSendMessage("a body that stays out of the log", {"All"}, 7);
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(isOk(sent->httpCode)) << sent->httpCode;
    ChatUnInit();
    started = false;
    // The chat ends first and the logging second, so the file is complete when it is read.
    tandrel::base::LoggingStop();
    tandrel::base::ResetLoggingForTesting();

    std::ifstream in(logFile);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(logFile.c_str());
    // These must be present, or the search for secrets would pass on an empty log. The masked
    // entries show that the headers were written with their values replaced.
    for (const char* seen : {"CURL-> Send header", "CURL-> Recv header", "CURL-> Info: ", "CURL-> Recv SSL data",
                             "Proxy-Authorization: ****", "auth=****", "\n0000: "})
        EXPECT_NE(log.find(seen), std::string::npos) << seen;
    // The proxy's Basic credentials, in clear and encoded.
    for (const char* hidden : {kToken, "trace-proxy-secret", "dHZfG3WmjQKuyey0kfOrDM1wim42uM1mAVBjGRC=", kPubKey,
                               "stays out of the log", "stays%20out%20of%20the%20log", "stays+out"})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

// Runs each TEST_P above once per service. ChatStateWords is a plain TEST and runs a single time.
INSTANTIATE_TEST_SUITE_P(Faces, ChatFaultTest, ::testing::Values("FireBase", "PubNub"));

} // namespace
