// The callback bridge: engine threads in, signals on the GUI thread out, and
// the proxy exchange over the engine's credential buffers.

#include "BindingTestSupport.h"
#include "EngineCallbacks.h"
#include "NetworkInterface.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using binding_test::waitUntil;

namespace {

// Stands where the REST operation layer registers itself as user data.
class ChannelOwner : public QObject {
    Q_OBJECT
signals:
    // The bridge gets a bare pointer to this test-local class, so it can reach these signals only
    // by name through Qt's meta-object. A changed name or parameter list still compiles here but
    // is no longer found at run time.
    void sig_CtrlIntrptMessageReceived(CtrlIntrptMessage message);
    void sig_PresenterRoleEventReceived(PresenterRoleEvent event);
    void sig_HTTPErrorReceived(int code);
    void sig_ProxyRequired(QString user, QString password);
};

// Lives on the GUI thread; the proxy prompt stores `answer`.
class Listener : public QObject {
    Q_OBJECT
public:
    std::vector<CtrlIntrptMessage> messages;
    std::vector<PresenterRoleEvent> events;
    std::vector<int> errors;
    std::vector<std::pair<QString, QString>> prompts;
    std::pair<QString, QString> answer;
    // Starts true and can only fall to false, so it also reads true when no slot ran. Tests must
    // check that records arrived as well.
    bool onGuiThread = true;

public slots:
    void onMessage(CtrlIntrptMessage message) { note(); messages.push_back(message); }
    void onEvent(PresenterRoleEvent event) { note(); events.push_back(event); }
    void onError(int code) { note(); errors.push_back(code); }
    // Stores the answer before it returns. The emitting thread is blocked until then, so it finds
    // the new credentials in NetworkInterface as soon as its emission ends.
    void onProxy(QString user, QString password)
    {
        note();
        prompts.emplace_back(user, password);
        NetworkInterface::setProxyAuthentication(answer.first, answer.second);
    }

private:
    // Compares with the thread that the application object lives in. One call on another thread
    // clears the flag for good.
    void note() { onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread(); }
};

class EngineCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Queued delivery copies the arguments by their meta-type, so the record types are
        // registered before a signal can carry them across threads.
        registerEngineMetaTypes();
        connect(&ChannelOwner::sig_CtrlIntrptMessageReceived, &Listener::onMessage);
        connect(&ChannelOwner::sig_PresenterRoleEventReceived, &Listener::onEvent);
        connect(&ChannelOwner::sig_HTTPErrorReceived, &Listener::onError);
        // Blocking, so that the engine thread waits for the user's answer. Emitting this signal on
        // the GUI thread itself would deadlock, which is why the tests call the bridge through
        // onEngineThread.
        QObject::connect(&owner, &ChannelOwner::sig_ProxyRequired, &listener, &Listener::onProxy,
                         Qt::BlockingQueuedConnection);
    }
    template <class Signal, class Slot>
    void connect(Signal signal, Slot slot)
    {
        // The default connection type picks the delivery at emission time: a signal emitted on an
        // engine thread is queued to the listener's thread.
        QObject::connect(&owner, signal, &listener, slot);
    }
    // Runs `call` on a thread of its own, as an engine thread would.
    template <class Call>
    void onEngineThread(Call call)
    {
        bool done = false;
        std::thread engine([&] {
            call();
            done = true;
        });
        // Joining straight away would hang on a proxy prompt: the engine thread waits for a slot
        // that needs this thread's event loop. So the loop runs until the call is over, and only
        // then is the thread joined.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        engine.join();
    }

    ChannelOwner owner;
    Listener listener;
    // 407 comes only through a proxy: one is configured (nothing listens).
    binding_test::ManualProxy proxy{9, "", ""};
};

TEST_F(EngineCallbacksTest, ChannelRecordsArriveOnTheGuiThreadAsCopies)
{
    onEngineThread([&] {
        // Held on the heap so that the record can be destroyed right after the callback. A bridge
        // that passed on the pointer, not a copy, would read freed memory later.
        auto message = std::make_unique<CtrlIntrptMessage>(
            CtrlIntrptMessage{"Ada Lovelace", "p1", "all", "p1", "hello", "Text", 1700000000123});
        ctrlIntrptMessageCallback(&owner, message.get());
        // The engine's records live only during the call.
        message.reset();
        auto event = std::make_unique<PresenterRoleEvent>(
            PresenterRoleEvent{"p2", "p1", "p2", "take", "Request", 42});
        presenterRoleEventCallback(&owner, event.get());
        event.reset();
        // A status other than 407 needs no credential buffer, hence the null; it is expected as a
        // plain error signal.
        restHTTPErrorCallback(&owner, 403, nullptr);
    });
    // The engine thread may end before its queued signals are delivered, so the three arrivals are
    // awaited separately.
    ASSERT_TRUE(waitUntil([&] {
        return !listener.messages.empty() && !listener.events.empty() && !listener.errors.empty();
    }));
    EXPECT_EQ(listener.messages[0].ParticipantName, "Ada Lovelace");
    EXPECT_EQ(listener.messages[0].Message, "hello");
    EXPECT_EQ(listener.messages[0].Timestamp, 1700000000123);
    EXPECT_EQ(listener.events[0].MessageType, "Request");
    EXPECT_EQ(listener.events[0].Timestamp, 42);
    EXPECT_EQ(listener.errors, std::vector<int>{403});
    EXPECT_TRUE(listener.onGuiThread);
}

TEST_F(EngineCallbacksTest, ProxyStatusFillsTheCredentialBuffer)
{
    // A stored user name longer than the engine's field is cut to 511 bytes.
    const QString longUser(600, QChar('u'));
    listener.answer = {longUser, "secret"};
    // One buffer holds both fields: the user name at its start and the password at
    // kPasswordOffset. It is input and output, so the old pair put in here is what the prompt
    // should show.
    std::vector<char> buffer(ProxyExchange::kCredentialBufferSize, '\0');
    std::strcpy(buffer.data(), "olduser");
    std::strcpy(buffer.data() + ProxyExchange::kPasswordOffset, "oldpass");
    onEngineThread([&] { restHTTPErrorCallback(&owner, 407, buffer.data()); });

    // No wait is needed: the blocking prompt was answered before the callback returned.
    ASSERT_EQ(listener.prompts.size(), 1u);
    EXPECT_EQ(listener.prompts[0], std::make_pair(QString("olduser"), QString("oldpass")));
    // Reading up to the first null byte also proves the terminator: of 600 characters 511 remain.
    // The intact password below shows that the long name did not spill into its field.
    EXPECT_EQ(std::string(buffer.data()), std::string(511, 'u'));
    EXPECT_EQ(std::string(buffer.data() + ProxyExchange::kPasswordOffset), "secret");
    // 407 is answered with credentials, not reported as an error.
    QCoreApplication::processEvents();
    // An error signal would still be queued at this point, so the events are processed before the
    // list is checked for being empty.
    EXPECT_TRUE(listener.errors.empty());
}

TEST_F(EngineCallbacksTest, PipelineRecordIsExchangedOnlyForKindOne)
{
    listener.answer = {"puser", "ppass"};
    struct Case {
        int kind;
        bool exchanged;
    } cases[] = {{1, true}, {2, false}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The listener is shared by all cases; without this the prompt of kind 1 would be counted
        // again for kinds 2 and 0.
        listener.prompts.clear();
        char user[ProxyExchange::kFieldSize] = "engine-user";
        char password[ProxyExchange::kFieldSize] = "engine-pass";
        onEngineThread([&] {
            // Here the fields are two separate arrays, and the signal to emit is named by the
            // caller. The arrays are written in place, and for the other kinds both must keep
            // their engine values.
            ProxyExchange::overRecord(&owner, "sig_ProxyRequired", c.kind, user, password);
        });
        EXPECT_EQ(listener.prompts.size(), c.exchanged ? 1u : 0u);
        EXPECT_STREQ(user, c.exchanged ? "puser" : "engine-user");
        EXPECT_STREQ(password, c.exchanged ? "ppass" : "engine-pass");
    }
}

} // namespace

#include "EngineCallbacksTest.moc"
