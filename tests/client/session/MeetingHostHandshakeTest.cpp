// Two clients of one account over the control-interrupt channel: the one that
// runs the meeting and the one that asks to join it, each a controller of its
// own, against the conference-service and realtime-database doubles.

#include "RealtimeSessionFixture.h"

#include <json/value.h>

#include <QDateTime>

#include <atomic>
#include <string>

using namespace session_test;
using kc::testing::MeetingParticipantData;

namespace {

const char kRefused[] = "Function already in progress or MeetingInterface is nullptr";

class HandshakeTest : public RealtimeSessionTest {
protected:
    HandshakeTest() : RealtimeSessionTest(channelOptions()) {}

    // From now on the service answers a start with "Meeting Already Started".
    void runElsewhere()
    {
        ASSERT_TRUE(service.updateMeeting(stored.sessionId, [](auto &m) {
            m.started = true;
            m.runningElsewhere = true;
        }));
    }

    // The control-interrupt node of the account's meeting.
    std::string interruptNode(const KelmoraConference &who) const
    {
        return "/meetings/" + stored.sessionId + "/" + std::to_string(who.getConferenceInfo()->Meeting.MeetingUID)
            + "/CtrlInterrupt";
    }

    // Writes a message into the node as a third participant's client would.
    void inject(const std::string &node, const std::string &message, const std::string &from, const std::string &to)
    {
        Json::Value inner;
        inner["ParticipantName"] = "Third Client";
        inner["ParticipantID"] = from;
        inner["ReceiveFrom"] = from;
        inner["SendTo"] = to;
        inner["Message"] = message;
        inner["MessageType"] = "MeetingHostRequest";
        inner["Timestamp"] = Json::Int64(QDateTime::currentMSecsSinceEpoch());
        Json::Value outer;
        outer["CtrlItrptMessage"] = inner;
        channels->setValue(node + "/~injected" + std::to_string(++injected), outer);
    }

    // The messages stored in the node with the given text and recipient.
    int storedMessages(const std::string &node, const std::string &message, const std::string &to) const
    {
        const Json::Value all = channels->value(node);
        int n = 0;
        for (const std::string &key : all.getMemberNames()) {
            const Json::Value &m = all[key]["CtrlItrptMessage"];
            n += m["Message"].asString() == message && m["SendTo"].asString() == to ? 1 : 0;
        }
        return n;
    }

    // The user's answer on the running client. A click while the
    // acknowledgement is still being sent is refused; the user clicks again.
    static void answer(KelmoraConference &running, bool accept)
    {
        ASSERT_TRUE(waitUntil([&] {
            const int refusedBefore = LogLines::count(kRefused);
            running.meetingRequestStatus(accept);
            return LogLines::count(kRefused) == refusedBefore;
        }, 5000));
    }

    int injected = 0;
};

using InProgress = std::pair<bool, bool>;

std::vector<InProgress> progressOf(const QSignalSpy &spy)
{
    std::vector<InProgress> all;
    for (const QList<QVariant> &call : spy)
        all.emplace_back(call.at(0).toBool(), call.at(1).toBool());
    return all;
}

class HandshakeAnswerTest : public HandshakeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HandshakeAnswerTest, RunningClientDecidesWhetherTheSecondJoins)
{
    const bool accept = GetParam();
    signIn(*controller);
    const int hostId = controller->getMeetingParticipantID();
    runElsewhere();

    auto joining = newController();
    QSignalSpy inProgress(joining.get(), &KelmoraConference::sig_meetingAlreadyInProgress);
    QSignalSpy joined(joining.get(), &KelmoraConference::sig_addUserDone);
    QSignalSpy signedIn(joining.get(), &KelmoraConference::sig_loginComplete);
    QSignalSpy asked(controller.get(), &KelmoraConference::sig_meetingRequestReceived);
    QSignalSpy notified(controller.get(), &KelmoraConference::sig_meetingRequestStatusNotified);
    joining->getAccountDetails(kEmail, passwordHash(), QString(), 0);

    // The running user is asked; the joining client, acknowledged, follows the
    // meeting details meanwhile.
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1 && joining->hasPollThread(); }));
    EXPECT_EQ(progressOf(inProgress), std::vector<InProgress>({{true, false}}));
    const std::string node = interruptNode(*controller);
    EXPECT_EQ(storedMessages(node, "Request", std::to_string(hostId)), 1);
    EXPECT_EQ(storedMessages(node, "Ack", joining->operations()->interruptClientId().toStdString()), 1);

    // A second click while the first answer is being sent changes nothing.
    answer(*controller, accept);
    const int refusedBefore = LogLines::count(kRefused);
    controller->meetingRequestStatus(!accept);
    EXPECT_EQ(LogLines::count(kRefused), refusedBefore + 1);

    ASSERT_TRUE(waitUntil([&] { return notified.count() == 1 && inProgress.count() == 2; }));
    EXPECT_EQ(notified.at(0).at(0).toBool(), accept);
    EXPECT_EQ(progressOf(inProgress).back(), InProgress(false, accept));
    if (accept) {
        ASSERT_TRUE(waitUntil([&] { return signedIn.count() == 1; }));
        EXPECT_EQ(joined.count(), 1);
        EXPECT_EQ(service.meeting(stored.sessionId)->participants.size(), 2u);
        // Both are in now and the newer one is the listed host: a third
        // client's request for it is answered by that client alone.
        const int newHost = joining->getMeetingParticipantID();
        ASSERT_TRUE(waitUntil([&] {
            return controller->getConferenceInfo()->HostParticipant.MeetingParticipantID == newHost;
        }, 5000));
        QSignalSpy askedNewHost(joining.get(), &KelmoraConference::sig_meetingRequestReceived);
        inject(node, "Request", "4711", std::to_string(newHost));
        ASSERT_TRUE(waitUntil([&] { return askedNewHost.count() == 1; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return storedMessages(node, "Ack", "4711") >= 1; }, 5000));
        EXPECT_FALSE(waitUntil([&] { return storedMessages(node, "Ack", "4711") > 1; }, 300));
    } else {
        // The road stops: the poll ends and nobody joins.
        ASSERT_TRUE(waitUntil([&] { return !joining->hasPollThread(); }));
        EXPECT_FALSE(service.waitForRequest("", ".*/voip/.*", std::chrono::milliseconds(300),
                                            service.requestCount()));
        EXPECT_EQ(joined.count(), 0);
        EXPECT_EQ(service.meeting(stored.sessionId)->participants.size(), 1u);
    }
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(notified.count(), 1);
    closeSession(*joining);
}

INSTANTIATE_TEST_SUITE_P(Answers, HandshakeAnswerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Accept" : "Reject"; });

TEST_F(HandshakeTest, RunningClientAnswersOnlyRequestsAddressedToIt)
{
    signIn(*controller);
    QSignalSpy asked(controller.get(), &KelmoraConference::sig_meetingRequestReceived);
    const std::string node = interruptNode(*controller);
    const std::string self = std::to_string(controller->getMeetingParticipantID());
    inject(node, "Request", "4711", "999999");
    inject(node, "Request", "4713", self);
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return storedMessages(node, "Ack", "4713") == 1; }, 5000));
    EXPECT_EQ(storedMessages(node, "Ack", "4711"), 0);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(LogLines::count("Received Request [4713 -> " + self + "]"), 1);
}

// The joining client goes in without an answer: no host online, or a host
// whose client never acknowledges.
struct JoinWithoutAnswer {
    const char *name;
    bool hostOnline;
};

class JoinWithoutAnswerTest : public HandshakeTest, public ::testing::WithParamInterface<JoinWithoutAnswer> {};

TEST_P(JoinWithoutAnswerTest, JoinsAfterTheRequestOrAtOnce)
{
    runElsewhere();
    int hostId = 0;
    if (GetParam().hostOnline) {
        MeetingParticipantData host;
        host.firstName = "Silent";
        host.email = kEmail;
        host.role = "Host";
        hostId = service.addMeetingParticipant(stored.sessionId, host);
    }
    controller->operations()->setActiveMeetingTimeout(300);
    QSignalSpy inProgress(controller.get(), &KelmoraConference::sig_meetingAlreadyInProgress);
    signIn(*controller);

    EXPECT_EQ(progressOf(inProgress), std::vector<InProgress>({{true, false}, {false, true}}));
    const std::string node = interruptNode(*controller);
    EXPECT_EQ(storedMessages(node, "Request", std::to_string(hostId)), GetParam().hostOnline ? 1 : 0);
    EXPECT_EQ(LogLines::count("onActiveMeetingDetectedTimerExpired") > 0, GetParam().hostOnline);
    if (!GetParam().hostOnline)
        return;

    // A late acknowledgement changes nothing. The request after it (this
    // client is now the listed host) shows that the channel delivered both.
    QSignalSpy asked(controller.get(), &KelmoraConference::sig_meetingRequestReceived);
    const size_t from = service.requestCount();
    inject(node, "Ack", "4711", controller->operations()->interruptClientId().toStdString());
    inject(node, "Request", "4712", std::to_string(controller->getMeetingParticipantID()));
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }, 10000));
    EXPECT_EQ(inProgress.count(), 2);
    EXPECT_FALSE(service.waitForRequest("", ".*/participant/add", std::chrono::milliseconds(0), from));
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinWithoutAnswerTest,
                         ::testing::Values(JoinWithoutAnswer{"NoHostOnline", false},
                                           JoinWithoutAnswer{"NoAcknowledgement", true}),
                         [](const ::testing::TestParamInfo<JoinWithoutAnswer> &info) { return info.param.name; });

} // namespace
