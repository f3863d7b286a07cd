// MeetingInterface against the real libtandrel.so beside this executable and
// the conference-service double over HTTPS.

#include "BindingServiceFixture.h"
#include "BindingTestSupport.h"
#include "ConferenceService.h"
#include "EngineCallbacks.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "RealtimeDb.h"
#include "SettingsStores.h"
#include "TestCertificates.h"
#include "TestProxy.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using binding_test::LogLines;
using binding_test::waitUntil;
using kc::testing::ConferenceService;
using kc::testing::TestCertificates;

namespace {

using binding_test::kEmail;
using binding_test::kPassword;

// Receives completions and records which slot ran on which thread.
class Receiver : public QObject {
    Q_OBJECT

public:
    // Slot names in the order of completion, repeats included.
    std::vector<std::string> completed;
    bool allOnGuiThread = true;
    const int *participantId = nullptr; // read when the participant-add completes
    // Stays -1 if the slot never ran or had no pointer to read, which differs from the 0 the
    // caller's variable starts with.
    int participantIdAtCompletion = -1;

    // Names are never removed, so a second run of the same operation with the same receiver would
    // look complete at once. Use a new Receiver to wait for a repeat.
    bool called(const std::string &slot) const
    {
        return std::find(completed.begin(), completed.end(), slot) != completed.end();
    }

signals:
    // The channel signals the bridge emits on its user data.
    void sig_CtrlIntrptMessageReceived(CtrlIntrptMessage message);
    void sig_HTTPErrorReceived(int code);
    void sig_ProxyRequired(QString user, QString password);

public slots:
    // __func__ gives the bare function name without the class, which is the text the tests pass to
    // called(). Renaming a slot means changing those strings too.
    void OnComplete_GetAccountDetails() { note(__func__); }
    void OnComplete_StartConferenceMeeting() { note(__func__); }
    void OnComplete_EndConferenceMeeting() { note(__func__); }
    void OnComplete_StartVideo() { note(__func__); }
    void OnComplete_AddUserToConference()
    {
        // Sampled inside the slot, because a later read could not tell whether the identifier was
        // written before or after the completion was signalled.
        participantIdAtCompletion = participantId ? *participantId : -1;
        note(__func__);
    }
    void OnComplete_NotifyMeetingStart() { note(__func__); }
    void OnComplete_NotifyParticipantJoin() { note(__func__); }
    void OnComplete_GetConferenceMeetingDetails() { note(__func__); }
    void OnComplete_GetConferenceMeetingDetailsTimer() { note(__func__); }
    void OnComplete_SendCtrlIntrptMessage() { note(__func__); }
    void OnComplete_ListenInterruptNodeStart() { note(__func__); }
    void OnComplete_ListenInterruptNodeStop() { note(__func__); }

private:
    void note(const char *slot)
    {
        completed.push_back(slot);
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
    }
};

// Answers the proxy prompt on the GUI thread from a list: a pair of
// credentials to store, or nothing (the user cancels).
class ProxyPrompt : public QObject {
    Q_OBJECT

public:
    // With `store` false the credentials are ignored and the stored ones stay as they were, which
    // stands for a cancelled prompt.
    struct Answer {
        bool store;
        QString user, password;
    };
    std::vector<Answer> answers;
    std::vector<std::pair<QString, QString>> asked;
    bool onGuiThread = true;

public slots:
    // The prompt is recorded first, so the count of prompts so far selects the answer: on the
    // second prompt asked.size() is 2 and answers[1] is used.
    void on_ProxyError(QString user, QString password)
    {
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        asked.emplace_back(user, password);
        // Prompts beyond the end of the list count as cancelled, so an unexpected extra prompt
        // shows up in the count and does not read past the list.
        if (asked.size() <= answers.size() && answers[asked.size() - 1].store) {
            const Answer &answer = answers[asked.size() - 1];
            NetworkInterface::setProxyAuthentication(answer.user, answer.password);
        }
    }
};

// Takes ownership of the watcher and deletes it on return, so call it once per watcher and don't
// touch the watcher afterwards. For pointer results only the pointer is copied out; the object it
// points to is not deleted here.
template <class R>
R resultOf(QFutureWatcher<R> *watcher)
{
    std::unique_ptr<QFutureWatcher<R>> owned(watcher);
    return watcher->result();
}

// The `config`, `hash`, `stored` and `service` used by the tests come from the base fixture; only
// the receiver is added.
class MeetingInterfaceTest : public binding_test::BindingServiceTest {
protected:
    Receiver receiver;
};

TEST_F(MeetingInterfaceTest, RequestsCompleteInTheirSlotsOnTheGuiThread)
{
    MeetingInterface meeting;
    // Init comes before the first request; the two checks after it stop the test early if the
    // engine library or its handle is not there.
    meeting.Init(config);
    ASSERT_TRUE(meeting.isLibraryLoaded());
    ASSERT_TRUE(meeting.hasHandle());

    auto *account = meeting.GetAccountDetails(kEmail, hash, "", {}, &receiver);
    // Waits for the slot, not just for the future: the slot is delivered through the GUI thread's
    // event loop, which waitUntil keeps running.
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_GetAccountDetails"); }));
    ConferenceInfo *details = resultOf(account);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Response.HttpResponseCode, 200u);
    EXPECT_EQ(details->SessionID, stored.sessionId);

    System_Info system{"Linux 6.1.0", "1920x1080", "10.0.127", {}, "127.0.0.1"};
    auto *start = meeting.StartConferenceMeeting(stored.sessionId, system, {}, &receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_StartConferenceMeeting"); }));
    ServerResponse *started = resultOf(start);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->HttpResponseCode, 200u);
    // Looks at the service's own record too, so a success status without the matching change on
    // the service would fail.
    EXPECT_TRUE(service.meeting(stored.sessionId)->started);

    // The participant identifier is in place when the completion slot runs.
    int participantId = 0;
    // Set before the request starts, since the slot may run as soon as the event loop does. The
    // variable is also written by the running request, so it has to outlive it.
    receiver.participantId = &participantId;
    auto *add = meeting.AddUserToConference(stored.sessionId, User{"Ada", "Lovelace", kEmail}, 1,
                                            system, "Host", "-1", 0, &participantId, {}, &receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_AddUserToConference"); }));
    ServerResponse *added = resultOf(add);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->HttpResponseCode, 200u);
    // Rejects both the initial 0 and the -1 of a slot that never ran.
    EXPECT_GT(receiver.participantIdAtCompletion, 0);
    EXPECT_EQ(service.meeting(stored.sessionId)->participants.size(), 1u);

    // The engine's text out reaches the caller's text.
    std::string videoSharingId = "stale";
    // Uses the identifier from the add above, so the order of these requests matters. The "stale"
    // text must be replaced, which shows that the output is really written.
    auto *video = meeting.StartVideo(stored.sessionId, std::to_string(participantId),
                                     &videoSharingId, {}, &receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_StartVideo"); }));
    ASSERT_NE(resultOf(video), nullptr);
    EXPECT_EQ(videoSharingId,
              std::to_string(service.meeting(stored.sessionId)->participants[0].videoSharingId));

    // Both starters share one task but report to their own slots, each
    // with its own copy of the details.
    auto *once = meeting.GetConferenceMeetingDetails(stored.sessionId, "0",
                                                     stored.conferenceCode, "", false, {},
                                                     &receiver);
    // Started while the first request may still be running, so a mix-up of slots or results
    // between the two would show.
    auto *poll = meeting.GetConferenceMeetingDetailsTimer(stored.sessionId, "0",
                                                          stored.conferenceCode, "", true, {},
                                                          &receiver);
    ASSERT_TRUE(waitUntil([&] {
        return receiver.called("OnComplete_GetConferenceMeetingDetails") &&
               receiver.called("OnComplete_GetConferenceMeetingDetailsTimer");
    }));
    // Each result is owned and freed on its own, which is right only if the two are distinct
    // objects, as checked below.
    std::unique_ptr<ConferenceInfo> first(resultOf(once));
    std::unique_ptr<ConferenceInfo> second(resultOf(poll));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->Response.HttpResponseCode, 200u);

    auto *end = meeting.EndConferenceMeeting(stored.sessionId, {}, &receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_EndConferenceMeeting"); }));
    ASSERT_NE(resultOf(end), nullptr);
    // Covers each completion slot that ran in this test, as the flag is never set back to true.
    EXPECT_TRUE(receiver.allOnGuiThread);
    meeting.ReleaseRestHandle();
}

TEST_F(MeetingInterfaceTest, ExportsTheEngineLacksCompleteWithNoResult)
{
    MeetingInterface meeting;
    meeting.Init(config);
    auto *notify = meeting.NotifyMeetingStart(stored.sessionId, {}, &receiver);
    auto *join = meeting.NotifyParticipantJoin(stored.sessionId, "7", {}, &receiver);
    // The completion slots run even when there is nothing to call, so code waiting for them does
    // not hang.
    ASSERT_TRUE(waitUntil([&] {
        return receiver.called("OnComplete_NotifyMeetingStart") &&
               receiver.called("OnComplete_NotifyParticipantJoin");
    }));
    // A null result means that no request was made, unlike a failed request, which still gives an
    // object with its HTTP status. Users of the result must check for null before reading the
    // status.
    EXPECT_EQ(resultOf(notify), nullptr);
    EXPECT_EQ(resultOf(join), nullptr);
    // Zero requests confirms that neither Init nor the two calls contacted the service.
    EXPECT_EQ(service.requestCount(), 0u);
    meeting.ReleaseRestHandle();
}

TEST_F(MeetingInterfaceTest, ControlChannelPublishesAndListensThroughTheBridge)
{
    kc::testing::RealtimeDb database;
    ASSERT_GT(database.start(), 0);
    // The message crosses from an engine thread to the GUI thread in a queued signal, which needs
    // its type registered.
    registerEngineMetaTypes();
    std::vector<CtrlIntrptMessage> received;
    bool receivedOnGuiThread = true;
    // The receiver is both sender and context object. Delivery depends on the thread that emits,
    // not on the sender's own thread, so an emission from an engine thread is still queued and the
    // lambda runs on the GUI thread.
    QObject::connect(&receiver, &Receiver::sig_CtrlIntrptMessageReceived, &receiver,
                     [&](CtrlIntrptMessage message) {
                         receivedOnGuiThread = QThread::currentThread() == qApp->thread();
                         received.push_back(message);
                     });

    CtrlIntrpConfig channel;
    channel.participantName = "Ada Lovelace";
    channel.participantID = "client-1";
    channel.serverType = "FireBase";
    channel.baseURL = database.baseUrl();
    channel.nodeKey1 = stored.sessionId;
    channel.nodeKey2 = "1";
    // The bridge gets this pointer back with each callback and emits the channel signals on it, so
    // the receiver must outlive the listening.
    channel.userData = &receiver;
    channel.statusCallback = restHTTPErrorCallback;
    channel.messageCallback = ctrlIntrptMessageCallback;
    MeetingInterface control;
    // The control channel has its own initialisation, used here in place of Init.
    control.InitCtrlIntrp(config, channel);
    ASSERT_TRUE(control.hasHandle());

    // The listener start completes once posted; the publish returns its status.
    std::unique_ptr<QFutureWatcher<void>> listen(control.ListenInterruptNodeStart(&receiver));
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_ListenInterruptNodeStart"); }));
    // Sent only after the listener start has completed, so that the published message can come
    // back through it.
    auto *send = control.SendCtrlIntrptMessage("hello", "Text", "all", {}, &receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_SendCtrlIntrptMessage"); }));
    const int published = resultOf(send);
    // Either success status is accepted; the value is streamed so that a failure shows what came
    // back.
    EXPECT_TRUE(published == 200 || published == 204) << published;
    // The publish status says nothing about delivery, so the message's return is awaited
    // separately. Its text comes from the send call, its participant name from the channel
    // configuration.
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].Message, "hello");
    EXPECT_EQ(received[0].ParticipantName, "Ada Lovelace");
    EXPECT_TRUE(receivedOnGuiThread);

    // Listening is stopped, and the stop awaited, while the handle and the database still exist;
    // they are released in that order afterwards.
    std::unique_ptr<QFutureWatcher<void>> stop(control.ListenInterruptNodeStop({}, &receiver));
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_ListenInterruptNodeStop"); }));
    control.ReleaseRestHandle();
    database.stop();
}

TEST(MeetingInterfaceGuard, RefusesWhileTheSameKindRuns)
{
    LogLines log;
    // Drops earlier lines, so that the count at the end covers this test alone.
    LogLines::clear();
    MeetingInterface meeting;
    // First refusal: there is no interface to run the request on.
    EXPECT_FALSE(MeetingInterface::requestAllowed(nullptr, nullptr, "ops.cpp", "getAccountDetails"));

    // A watcher counts as running until its finished() has reached the GUI
    // thread, where the completion slot takes it.
    Receiver receiver;
    // No Init is needed, as this operation completes with no result anyway; the test only needs a
    // watcher with a real life cycle.
    auto *watcher = meeting.NotifyMeetingStart("s", {}, &receiver);
    EXPECT_FALSE(MeetingInterface::requestAllowed(&meeting, watcher, "ops.cpp", "getAccountDetails"));
    // Blocks until the task has ended but does not run the event loop. The finished() signal is
    // therefore still undelivered, and the next check must refuse although the work is done.
    watcher->waitForFinished();
    EXPECT_FALSE(MeetingInterface::requestAllowed(&meeting, watcher, "ops.cpp", "getAccountDetails"));
    ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_NotifyMeetingStart"); }));
    // The same watcher no longer blocks a request once its completion was delivered, even before
    // it is deleted.
    EXPECT_TRUE(MeetingInterface::requestAllowed(&meeting, watcher, "ops.cpp", "getAccountDetails"));
    delete watcher;
    EXPECT_TRUE(MeetingInterface::requestAllowed(&meeting, nullptr, "ops.cpp", "getAccountDetails"));

    int refusals = 0;
    // Counts exact matches: one for the null interface, one before and one after waitForFinished.
    // The two allowed calls must not add a line, so the sum is 3.
    for (const std::string &line : LogLines::texts())
        refusals += line == "Function already in progress or MeetingInterface is nullptr";
    EXPECT_EQ(refusals, 3);
}

// A proxy that wants "puser"/"ppass"; the stored credentials start wrong.
class MeetingInterfaceProxyTest : public MeetingInterfaceTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the tests here also need its service and
        // configuration.
        MeetingInterfaceTest::SetUp();
        kc::testing::TestProxyOptions options;
        options.user = "puser";
        options.password = "ppass";
        proxy = std::make_unique<kc::testing::TestProxy>(options);
        ASSERT_GT(proxy->start(), 0);
        // Created after the proxy has started, because the port is known only then.
        storedProxy = std::make_unique<binding_test::ManualProxy>(proxy->port(), "puser", "wrong");
    }
    void TearDown() override
    {
        // The setting goes first, so that it never points at a proxy that has already stopped.
        storedProxy.reset();
        proxy->stop();
    }

    std::unique_ptr<kc::testing::TestProxy> proxy;
    std::unique_ptr<binding_test::ManualProxy> storedProxy;
};

TEST_F(MeetingInterfaceProxyTest, ProxyPromptRetriesUntilAcceptedOrCancelled)
{
    using Answer = ProxyPrompt::Answer;
    // `status` is the final HTTP status, and `prompts` the number of refusals the user is asked
    // about. In "wrong again, then accepted" the stored "wrong" is refused (prompt 1), "wrong2" is
    // refused (prompt 2), and "ppass" gives 200.
    struct Case {
        const char *name;
        std::vector<Answer> answers;
        uint32_t status;
        size_t prompts;
    } cases[] = {
        {"accepted at once", {{true, "puser", "ppass"}}, 200u, 1},
        {"wrong again, then accepted", {{true, "puser", "wrong2"}, {true, "puser", "ppass"}}, 200u, 2},
        {"cancelled", {{false, "", ""}}, 407u, 1},
        {"wrong again, then cancelled", {{true, "puser", "wrong2"}, {false, "", ""}}, 407u, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The answers of the previous case are still stored: after the first one the password is
        // "ppass", and the next case would pass without a prompt. So each case starts from the
        // wrong password again.
        NetworkInterface::setProxyAuthentication("puser", "wrong");
        MeetingInterface meeting;
        ProxyPrompt prompt;
        prompt.answers = c.answers;
        // The requesting thread has to wait for the answer before it can retry or give up. The
        // prompt runs on the GUI thread, which must therefore keep its event loop running during
        // the request.
        QObject::connect(&meeting, &MeetingInterface::sig_ProxyRequired, &prompt,
                         &ProxyPrompt::on_ProxyError, Qt::BlockingQueuedConnection);
        // A copy, so that the fixture's own configuration stays without these proxy values for the
        // next case.
        RestAPIConfig viaProxy = config;
        // Read after the reset above, so Init receives the wrong password and the first attempt is
        // refused.
        const ProxySetting setting = meeting.GetProxySetting();
        viaProxy.enableProxy = setting.enableProxy;
        viaProxy.proxyURL = setting.proxyURL;
        viaProxy.proxyUserName = setting.proxyUserName;
        viaProxy.proxyPassword = setting.proxyPassword;
        meeting.Init(viaProxy);

        Receiver receiver;
        auto *account = meeting.GetAccountDetails(kEmail, hash, "", {}, &receiver);
        ASSERT_TRUE(waitUntil([&] { return receiver.called("OnComplete_GetAccountDetails"); }));
        ConferenceInfo *details = resultOf(account);
        // A cancelled prompt still yields a details object, with 407 as its status, not a null
        // result.
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->Response.HttpResponseCode, c.status);
        ASSERT_EQ(prompt.asked.size(), c.prompts);
        // The prompt gets the stored credentials that the proxy refused.
        EXPECT_EQ(prompt.asked[0], std::make_pair(QString("puser"), QString("wrong")));
        // The second prompt must show what the first one stored, which proves that the retry used
        // the new credentials and not those given to Init.
        if (c.prompts > 1) {
            EXPECT_EQ(prompt.asked[1], std::make_pair(QString("puser"), QString("wrong2")));
        }
        EXPECT_TRUE(prompt.onGuiThread);
        meeting.ReleaseRestHandle();
    }
}

TEST(MeetingInterfaceSetting, NoProxyGivesEmptySetting)
{
    { binding_test::ManualProxy none(9, "", ""); }
    MeetingInterface meeting;
    // The scoped proxy above is already gone, so nothing is configured. GetProxySetting needs no
    // Init, and its text fields must be empty as well, not just the switch off.
    const ProxySetting setting = meeting.GetProxySetting();
    EXPECT_FALSE(setting.enableProxy);
    EXPECT_TRUE(setting.proxyURL.empty());
    EXPECT_TRUE(setting.proxyUserName.empty());
    EXPECT_TRUE(setting.proxyPassword.empty());
}

} // namespace

#include "MeetingInterfaceTest.moc"
