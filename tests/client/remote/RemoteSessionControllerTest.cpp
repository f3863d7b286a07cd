// The controller's remote-control and presenter-role operations against the
// real engine and the conference-service double: the REST state changes the
// service records, the states reported back, the Esc key while controlled,
// and the host's presenter-role machine driven by the real meeting-details poll.

#include "SessionFixture.h"

#include "PresenterRoleInterface.h"
#include "RemoteTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <cstring>

namespace {

using namespace session_test;
using kc::testing::MeetingData;

// Each test starts signed in with one guest in the meeting. The helpers read the service's own
// record, not the controller, so a test can check both ends of a change.
class RemoteSessionTest : public SessionTest {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on viewer
    // being a valid participant id.
    void SetUp() override
    {
        SessionTest::SetUp();
        signIn(*controller);
        viewer = addGuest();
        ASSERT_GT(viewer, 0);
    }
    int remoteState() { return service.meeting(stored.sessionId)->remoteCtrlState; }
    int remoteParticipant() { return service.meeting(stored.sessionId)->remoteCtrlParticipantId; }
    int roleState() { return service.meeting(stored.sessionId)->presenterRoleState; }
    int roleParticipant() { return service.meeting(stored.sessionId)->presenterRoleParticipantId; }

    int viewer = 0;
};

TEST_F(RemoteSessionTest, RemoteControlChangesReachTheServiceAndComeBack)
{
    QSignalSpy states(controller.get(), &KelmoraConference::sig_remoteControlState);
    const QString id = QString::number(viewer);
    struct Step {
        void (KelmoraConference::*change)(QString);
        int state;
    };
    // The state numbers do not rise with the steps: they run 1, 2, 4, 5, 3, 0. Reset comes last
    // and leaves the record at 0.
    const Step steps[] = {
        {&KelmoraConference::remoteControlRequest, 1}, {&KelmoraConference::remoteControlAccept, 2},
        {&KelmoraConference::remoteControlStart, 4},     {&KelmoraConference::remoteControlStop, 5},
        {&KelmoraConference::remoteControlReject, 3},   {&KelmoraConference::remoteControlReset, 0},
    };
    for (const Step &step : steps) {
        // The signal comes later than the call, so each step waits for the count to grow by
        // exactly one: the third step starts at 2 and waits for 3. Without the wait, the next
        // change could meet the previous one still running.
        const int before = states.count();
        (controller.get()->*step.change)(id);
        ASSERT_TRUE(waitUntil([&] { return states.count() == before + 1; })) << step.state;
        EXPECT_EQ(states.last().at(0).toInt(), step.state);
        EXPECT_EQ(remoteState(), step.state);
        EXPECT_EQ(remoteParticipant(), viewer);
        EXPECT_EQ(controller->isRemoteControlStarted(), step.state == 4);
    }
}

TEST_F(RemoteSessionTest, ChangeInProgressAndRefusedChangeReportNothing)
{
    QSignalSpy states(controller.get(), &KelmoraConference::sig_remoteControlState);
    QSignalSpy errors(controller.get(), &KelmoraConference::sig_restApiError);
    const QString id = QString::number(viewer);
    // Holding back one accept answer for 300 ms keeps the first call running while the second is
    // made.
    ScriptedAnswer slow;
    slow.delay = std::chrono::milliseconds(300);
    slow.times = 1;
    service.script("GET", ".*/remotecontrol/.*/accept", slow);
    controller->remoteControlAccept(id);
    controller->remoteControlAccept(id); // refused: the first still runs
    ASSERT_TRUE(waitUntil([&] { return states.count() == 1; }));
    // A signal that must not come cannot be waited for, so a second accept gets time to show up
    // before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(states.count(), 1);
    EXPECT_TRUE(LogLines::contains("Function already in progress"));

    ScriptedAnswer refused;
    refused.statusCode = 5;
    refused.times = 1;
    service.script("GET", ".*/remotecontrol/.*/start", refused);
    controller->remoteControlStart(id);
    // The refused start must leave both spies untouched: states still holds the 1 from the accept,
    // and no REST error is reported.
    QTest::qWait(500);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(RemoteSessionTest, EscapeWhileControlled)
{
    QSignalSpy escape(controller.get(), &KelmoraConference::sig_escapeKeyPressed);
    QSignalSpy stopKey(controller.get(), &KelmoraConference::sig_hotKeyEvent);
    // Control has not started yet, so the key comes out as sig_escapeKeyPressed; after the start
    // below, the same call leads to sig_hotKeyEvent.
    controller->on_hotKeyPressed();
    EXPECT_EQ(escape.count(), 1);
    EXPECT_EQ(stopKey.count(), 0);

    QSignalSpy states(controller.get(), &KelmoraConference::sig_remoteControlState);
    controller->remoteControlStart(QString::number(viewer));
    ASSERT_TRUE(waitUntil([&] { return states.count() == 1; }));
    // An Esc injected for the viewer is swallowed once.
    controller->RemoteControlInitRecv();
    ASSERT_TRUE(remote_test::injectViewerEscape(*controller, viewer));
    // The first press uses up the viewer's injected Escape and moves neither count; the second
    // counts as a local press and raises stopKey to 1.
    controller->on_hotKeyPressed();
    EXPECT_EQ(stopKey.count(), 0);
    EXPECT_EQ(escape.count(), 1);
    controller->on_hotKeyPressed();
    EXPECT_EQ(stopKey.count(), 1);

    // Stopping the controlled side twice: the second only logs; the end returns to idle.
    QSignalSpy done(controller.get(), &KelmoraConference::sig_remoteCtrlUninitDone);
    controller->RemoteUnInitRecv();
    EXPECT_EQ(controller->getRemoteControlState(), 2);
    controller->RemoteUnInitRecv();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(controller->getRemoteControlState(), 0);
    // The sending side stopped while idle reports at once.
    controller->RemoteUnInitSend();
    // Checked without a wait, so the signal must be emitted inside the call. The total of 2 is one
    // from the receiving side and one from here, with none added by the repeated stop.
    EXPECT_EQ(done.count(), 2);
    EXPECT_FALSE(controller->isRemoteControlSending());
}

// The test plays the participant by editing the service's record, and the host's machine learns of
// the edits through its poll. The waits keep the two in step, so that no edit overtakes the
// machine.
TEST_F(RemoteSessionTest, PresenterRolePassedThroughThePoll)
{
    PresenterRoleInterface *machine = controller->presenterRoleInterface();
    QSignalSpy accepted(machine, &PresenterRoleInterface::sig_displayAcceptPresenterMessage);
    QSignalSpy viewerStart(controller.get(), &KelmoraConference::sig_initializeViewer);
    const QString id = QString::number(viewer);

    controller->setScreenShareActive(true);
    // While the host's own screen share is active the call returns 0; with the share off it
    // returns 2 and the request goes out.
    EXPECT_EQ(machine->passPresenterRole(id), 0);
    controller->setScreenShareActive(false);
    ASSERT_EQ(machine->passPresenterRole(id), 2);
    ASSERT_TRUE(waitUntil([&] { return machine->currentState() == PR_REQUEST; }));
    EXPECT_EQ(roleState(), PR_REQUEST);
    EXPECT_EQ(roleParticipant(), viewer);

    // The participant accepts and shares; the host asks for START and watches.
    service.updateMeeting(stored.sessionId, [](MeetingData &m) { m.presenterRoleState = PR_ACCEPT; });
    // The test wrote only PR_ACCEPT, so PR_START in the record is the host machine's own answer to
    // it.
    ASSERT_TRUE(waitUntil([&] { return roleState() == PR_START; }));
    EXPECT_EQ(accepted.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return controller->isPresenterRolePassed(); }));
    service.updateMeeting(stored.sessionId, [](MeetingData &m) { m.screenSharing = true; });
    ASSERT_TRUE(waitUntil([&] { return viewerStart.count() == 1; }));
    EXPECT_EQ(viewerStart.at(0).at(0).toInt(), viewer);

    // Revoked: STOP goes to the service; the participant's RESET ends it.
    controller->emitRevokePresenterRole(false);
    ASSERT_TRUE(waitUntil([&] { return roleState() == PR_STOP; }));
    ASSERT_TRUE(waitUntil([&] { return !controller->isPresenterRolePassed(); }));
    service.updateMeeting(stored.sessionId, [](MeetingData &m) {
        m.presenterRoleState = PR_RESET;
        m.screenSharing = false;
    });
    ASSERT_TRUE(waitUntil([&] { return machine->currentState() == PR_RESET; }));
}

TEST_F(RemoteSessionTest, PresenterRoleRejected)
{
    PresenterRoleInterface *machine = controller->presenterRoleInterface();
    QSignalSpy rejected(machine, &PresenterRoleInterface::sig_presenterRoleRejectDialog);
    ASSERT_EQ(machine->passPresenterRole(QString::number(viewer)), 2);
    ASSERT_TRUE(waitUntil([&] { return machine->currentState() == PR_REQUEST; }));
    // The test writes only PR_REJECT; the PR_RESET that later appears in the record comes from the
    // host's side, whose machine ends in that state too.
    service.updateMeeting(stored.sessionId, [](MeetingData &m) { m.presenterRoleState = PR_REJECT; });
    ASSERT_TRUE(waitUntil([&] { return rejected.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return roleState() == PR_RESET; }));
    ASSERT_TRUE(waitUntil([&] { return machine->currentState() == PR_RESET; }));
}

} // namespace
