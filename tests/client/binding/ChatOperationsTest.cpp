// The chat driver over a fake export table: the start-up chain, the proxy
// retry, missing exports, serialised init and uninit, configuration and
// error texts.

#include "ChatCallbacks.h"
#include "ChatOperations.h"
#include "NetworkInterface.h"
#include "SettingsStores.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the fake engine saw, in order.
struct FakeEngine {
    // Engine tasks run on pool threads while the test thread reads the results, so this guards
    // calls, stamps and recipients.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<int64_t> stamps;
    std::vector<std::list<std::string>> recipients;
    // How many of the coming sends are answered with 407. Each such send takes one off, and at
    // zero the answer is `send` below.
    std::atomic<int> answers407{0};
    // The exports return the addresses of these four answers, so they have to live as long as the
    // engine tasks do. A test changes them before it starts the operation that reads them.
    ChatAPIResponse presence{200, 0, "", CHAT_STATUS_MESSAGE_SENT};
    ChatAPIResponse send{200, 0, "", CHAT_MESSAGE_SENT};
    HistoryStatusList statuses;
    HistoryMessageList history;
    void record(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Matches the whole text, so the argument is part of what is counted: "history 25" does not
    // count a page of another size. It takes the mutex, which is not recursive, so a caller must
    // not already hold it.
    int count(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto &c : calls)
            n += c == call;
        return n;
    }
};
// The export lambdas capture nothing and reach the running test's engine through this pointer.
// SetUp sets it before any export can be called.
FakeEngine *fake = nullptr;

// A configured proxy, so the stored credentials are the ones in use.
void useProxy()
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue(QStringLiteral("ProxyType"), 1);
    store->setValue(QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
    store->setValue(QStringLiteral("ProxyPort"), 3128);
    store->sync();
}

ChatInterface::Exports fakeExports()
{
    ChatInterface::Exports e;
    e.ChatInit = [](const ChatConfig *, const ChatProxySetting *) { fake->record("init"); };
    e.ChatUnInit = [] { fake->record("uninit"); };
    e.ChatCurrentTimestamp = [] {
        // The counter runs on across all tests in the process and never gives the same value
        // twice: 1000, then 1001. Two sends with equal stamps therefore share one reading of the
        // clock.
        static std::atomic<int64_t> now{1000};
        return int64_t(now++);
    };
    e.ChatChangeProxySettings = [](const ChatProxySetting *) { fake->record("proxy"); };
    e.ChatSetPresenceStatus = [](const std::string &status, int64_t, const std::string &) -> ChatAPIResponse * {
        fake->record("presence " + status);
        return &fake->presence;
    };
    e.ChatGetStatusHistory = []() -> HistoryStatusList * {
        fake->record("statuses");
        return &fake->statuses;
    };
    e.ChatGetLimitedPublicMessageHistory = [](int count) -> HistoryMessageList * {
        fake->record("history " + std::to_string(count));
        return &fake->history;
    };
    e.ChatSendMessage = [](const std::string &, const std::list<std::string> &to, int64_t stamp) -> ChatAPIResponse * {
        fake->record("send");
        {
            // A block of its own, entered after record() has released the same mutex. The call is
            // thus visible slightly before its stamp, so a test that waits for a number of sends
            // has to settle before it reads the stamps.
            std::lock_guard<std::mutex> lock(fake->mutex);
            fake->stamps.push_back(stamp);
            fake->recipients.push_back(to);
        }
        if (fake->answers407 > 0) {
            --fake->answers407;
            // Static because the caller gets a pointer that is used after this function has
            // returned.
            static ChatAPIResponse proxyNeeded{407, 0, "", CHAT_MESSAGE_FAILED};
            return &proxyNeeded;
        }
        return &fake->send;
    };
    return e;
}

// Plays the session controller: relays, and the proxy prompt that stores new
// credentials (or none, when the user cancels).
class Controller : public QObject {
    Q_OBJECT
public:
    int prompts = 0;
    bool cancel = false;
    QStringList events;
public slots:
    void on_ProxyError(QString, QString)
    {
        // Counted before use, so the passwords are "secret-1", "secret-2" and so on. Each prompt
        // stores credentials that differ from the last ones, while a cancelled prompt leaves the
        // store as it was.
        ++prompts;
        if (!cancel)
            NetworkInterface::setProxyAuthentication("user", QString("secret-%1").arg(prompts));
    }
    void on_chatInitComplete() { events << "initComplete"; }
    void on_chatUnInitComplete() { events << "unInitComplete"; }
    // The flag is written as a number, so a history page shows up as "history 1".
    void on_displayMessageHistory(pHistoryMessageList, bool isHistory) { events << QString("history %1").arg(isHistory); }
    void on_historyStatusListChange(pHistoryStatusList) { events << "statuses"; }
};

// Drives a ChatOperations on the test thread against the fake exports, with the Controller
// receiving its signals. Each test gets a new engine, controller and driver, but the settings and
// proxy credentials are shared by the process and are therefore set again in SetUp.
class ChatOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = &engine;
        engine.statuses.response.responseKind = CHAT_STATUS_UPDATE_SUCCESS;
        useProxy();
        // Drops the credentials an earlier test's prompts may have stored.
        NetworkInterface::setProxyAuthentication(QString(), QString());
        auto *chat = new ChatInterface();
        chat->setExports(fakeExports());
        operations = std::make_unique<ChatOperations>(&controller, chat);
    }
    // No engine task outlives the fake it records into.
    void TearDown() override
    {
        settle();
        fake = nullptr;
    }

    // Lets every engine task end and its completion run (which may start the
    // next task), so what did not happen can be looked at.
    static void settle()
    {
        // One round covers one link of a chain: the pool runs empty, then the queued completions
        // are delivered on this thread and may start another task, which the next round waits for.
        // A chain of more than four links would need more rounds.
        for (int round = 0; round < 4; ++round) {
            QThreadPool::globalInstance()->waitForDone(20000);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    ConferenceInfo meeting()
    {
        ConferenceInfo info;
        info.FirstName = "Ada";
        info.LastName = "Lovelace";
        info.SessionID = "S-1";
        info.Meeting.MeetingUID = 77;
        return info;
    }

    // Members are destroyed in reverse order, so the driver goes first, while the controller and
    // engine it was working with still exist.
    FakeEngine engine;
    Controller controller;
    std::unique_ptr<ChatOperations> operations;
};

TEST_F(ChatOperationsTest, StartUpChainEndsWithInitCompleteBeforeTheFirstHistory)
{
    ConferenceInfo info = meeting();
    operations->chatInit(&info, 5);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return controller.events.size() >= 3; }, 20000));
    EXPECT_EQ(controller.events, QStringList({"statuses", "initComplete", "history 1"}));
    EXPECT_EQ(engine.count("presence Online"), 1);
    EXPECT_EQ(engine.count("history 25"), 1);
    // A later page (asked for by the panel) is only displayed.
    operations->chatGetLimitedPublicMessageHistory(25);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return controller.events.size() == 4; }, 20000));
    EXPECT_EQ(controller.events.last(), "history 1");
    EXPECT_EQ(controller.events.count("initComplete"), 1);
}

TEST_F(ChatOperationsTest, PresenceNotConfirmedStopsTheChain)
{
    // Set before chatInit, because a pool thread reads the answer once the chain is running.
    engine.presence.responseKind = CHAT_STATUS_SENDING_FAILED;
    ConferenceInfo info = meeting();
    operations->chatInit(&info, 5);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return engine.count("presence Online") == 1; }, 20000));
    // The presence call is recorded before its answer is handled. Settling gives a chain that
    // wrongly went on the time to show itself in the checks below.
    settle();
    EXPECT_EQ(engine.count("statuses"), 0);
    EXPECT_TRUE(controller.events.isEmpty());
}

TEST_F(ChatOperationsTest, ProxyRetryRepeatsWithTheSameStampUntilAnswered)
{
    ConferenceInfo info = meeting();
    operations->chatInit(&info, 5);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return controller.events.size() >= 3; }, 20000));
    // Sends one to three get 407, each leading to a prompt and a proxy change, and the fourth is
    // answered normally. That makes four sends and three prompts.
    engine.answers407 = 3;
    QSignalSpy errors(operations.get(), &ChatOperations::sig_chatHTTPError);
    operations->chatSendMessage("hello", {"All"});
    ASSERT_TRUE(kc::testing::waitUntil([&] { return engine.count("send") == 4; }, 20000));
    settle();
    EXPECT_EQ(controller.prompts, 3);
    EXPECT_EQ(engine.count("proxy"), 1 + 3); // once after init, then once per new credential
    // Taken only after the last count(), which locks the same mutex.
    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_EQ(engine.stamps.front(), engine.stamps.back());
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ChatOperationsTest, CancelledProxyPromptEndsTheRetryWithAnError)
{
    ConferenceInfo info = meeting();
    operations->chatInit(&info, 5);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return controller.events.size() >= 3; }, 20000));
    controller.cancel = true;
    // Far more refusals than needed, so the retry can only end because of the cancelled prompt and
    // not because the engine gave in.
    engine.answers407 = 1000;
    QSignalSpy errors(operations.get(), &ChatOperations::sig_chatHTTPError);
    operations->chatSendMessage("hello", {"All"});
    ASSERT_TRUE(kc::testing::waitUntil([&] { return errors.count() == 1; }, 20000));
    EXPECT_EQ(controller.prompts, 1);
    EXPECT_EQ(engine.count("send"), 1);
    EXPECT_EQ(errors.first().first().toString(), "Unable to connect to Chat Server");
}

TEST_F(ChatOperationsTest, InitAndUnInitWhileOneRunsAreQueued)
{
    ConferenceInfo info = meeting();
    operations->chatInit(&info, 5);
    // No events are handled between these three calls, so the later two arrive while the first
    // init is still unfinished.
    operations->chatUnInit();
    operations->chatInit(&info, 5);
    EXPECT_TRUE(operations->isBusy());
    ASSERT_TRUE(kc::testing::waitUntil([&] { return engine.count("init") == 2; }, 20000));
    std::lock_guard<std::mutex> lock(engine.mutex);
    const auto first = std::find(engine.calls.begin(), engine.calls.end(), "init");
    const auto uninit = std::find(engine.calls.begin(), engine.calls.end(), "uninit");
    // The search starts behind the first init, since otherwise it would find that one again. If
    // uninit were missing, its iterator would be end() and the second comparison would fail.
    const auto second = std::find(first + 1, engine.calls.end(), "init");
    EXPECT_LT(first, uninit);
    EXPECT_LT(uninit, second);
    EXPECT_EQ(controller.events.count("unInitComplete"), 1);
}

TEST_F(ChatOperationsTest, MissingExportsCompleteWithFailures)
{
    // No exports are set on this one. Init still has to finish, so isBusy() turns false while
    // isInitialised() stays false.
    auto *empty = new ChatInterface();
    ChatOperations bare(&controller, empty);
    QSignalSpy errors(&bare, &ChatOperations::sig_chatHTTPError);
    ConferenceInfo info = meeting();
    bare.chatInit(&info, 5);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return !bare.isBusy(); }, 20000));
    EXPECT_FALSE(bare.isInitialised());
    bare.chatSendMessage("x", {"All"});
    ASSERT_TRUE(kc::testing::waitUntil([&] { return errors.count() == 1; }, 20000));
    // Nothing is checked after these two calls; they only have to return without an export behind
    // them.
    bare.chatFileShare("F", "/tmp/x", {"All"});
    bare.chatFileDownloadAbort("F");
    EXPECT_EQ(bare.chatCurrentTimestamp(), -1);
}

TEST(ChatConfig, ServerAndLimitsFromTheMeeting)
{
    ConferenceInfo info;
    info.FirstName = "Ada";
    MeetingServer a, b, c;
    a.ServerName = "first";
    b.ServerName = "second";
    b.IsPrimary = true;
    c.ServerName = "third";
    c.IsPrimary = true;
    info.MeetingServerList = {a, b, c};
    struct Case {
        int limit, trigger, wantLimit, wantTrigger;
    };
    // Limits from 4 to 4096 are kept and others become 512: 3 and 4097 are replaced, 4 and 4096
    // stay. Triggers below 1024 become 10240, so 1023 is replaced and 1024 stays.
    for (const Case &t : {Case{0, 1023, 512, 10240}, Case{3, -5, 512, 10240}, Case{4097, 1024, 512, 1024},
                          Case{4, 5000, 4, 5000}, Case{4096, 1024, 4096, 1024}}) {
        info.FileTransferBWLimitkbps = t.limit;
        info.FileTransferBWLimitTriggerKB = t.trigger;
        const ChatConfig config = ChatOperations::buildConfig(info, 12, nullptr);
        EXPECT_EQ(config.fileBandwidthLimit, t.wantLimit) << t.limit;
        EXPECT_EQ(config.fileBWTriggerSize, t.wantTrigger) << t.trigger;
        // Two servers are marked primary and the later one wins.
        EXPECT_EQ(config.serverType, "third");
        // The last name is empty, but the separating space remains.
        EXPECT_EQ(config.participantName, "Ada ");
        EXPECT_EQ(config.participantID, "12");
    }
    info.MeetingServerList = {a, c};
    // The list holds copies, so the flag is cleared on the element and not on `c`. With no primary
    // left, the first server is used.
    info.MeetingServerList[1].IsPrimary = false;
    EXPECT_EQ(ChatOperations::buildConfig(info, 1, nullptr).serverType, "first");
}

TEST(ChatErrors, EngineErrorsBecomeUserTexts)
{
    struct Case {
        int code, kind;
        const char *text; // null: only the authentication signal
    };
    // With code 500 the kind selects the text. Codes 401 and 403 override the kind and raise only
    // the authentication signal.
    const Case cases[] = {
        {500, CHAT_FILE_DELETE_FAILED, "Unable to connect to File Share Server"},
        {500, CHAT_FILE_NOT_FOUND, "Error in Opening file"},
        {500, 14, "Unable to connect to Chat Server"},
        {0, CHAT_MESSAGE_FAILED, "Unable to connect to Chat Server"},
        {401, CHAT_FILE_DELETE_FAILED, nullptr},
        {403, CHAT_MESSAGE_FAILED, nullptr},
    };
    ChatOperations operations(nullptr, new ChatInterface());
    for (const Case &c : cases) {
        // Created anew for each case, so the counts start from zero.
        QSignalSpy texts(&operations, &ChatOperations::sig_chatHTTPError);
        QSignalSpy auth(&operations, &ChatOperations::sig_authHTTPError);
        operations.OnChatHTTPError(ChatAPIResponse{c.code, 0, "", c.kind});
        if (c.text) {
            ASSERT_EQ(texts.count(), 1);
            EXPECT_EQ(texts.first().first().toString().toStdString(), c.text);
            EXPECT_EQ(auth.count(), 0);
        } else {
            EXPECT_EQ(texts.count(), 0);
            EXPECT_EQ(auth.count(), 1);
        }
    }
}

TEST(ChatBridge, ProxyAnswerIsWrittenIntoTheEngineBuffer)
{
    useProxy();
    ChatOperations operations(nullptr, new ChatInterface());
    // The 600-character password is longer than its part of the buffer, to show that it is cut.
    NetworkInterface::setProxyAuthentication("proxy-user", QString(600, 'p'));
    QSignalSpy asked(&operations, &ChatOperations::ProxyRequired);
    QSignalSpy errors(&operations, &ChatOperations::HTTPError);
    char buffer[kChatCredentialBufferSize] = {};
    std::strcpy(buffer, "old");
    ChatAPIResponse proxy{407, 0, "", 0};
    // With no controller to answer the prompt, the values written come from the stored
    // credentials. The 407 raises ProxyRequired and not HTTPError.
    chatHTTPErrorCallback(&operations, &proxy, buffer);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_STREQ(buffer, "proxy-user");
    // The user name stands at the start of the buffer and the password at kChatCredentialHalf,
    // here shortened from 600 to 511 characters.
    EXPECT_EQ(std::strlen(buffer + kChatCredentialHalf), 511u);
    // The credentials are process-wide and would otherwise still be there for later tests.
    NetworkInterface::setProxyAuthentication(QString(), QString());
}

} // namespace

#include "ChatOperationsTest.moc"
