// The host's presenter-role state machine against a recording controller.

#include "FakeSessionControl.h"
#include "PresenterRoleInterface.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

class PresenterRole : public ::testing::Test {
protected:
    FakeSessionControl control;
    PresenterRoleInterface machine{&control};

    // The fake reports an active share by default, and passPresenterRole() refuses with 0 while
    // the host shares.
    void SetUp() override { control.sharing = false; }
    // Plays one poll of the meeting details. The details live on the stack for the length of the
    // call, and participants 7 and 9 are present unless a test says otherwise.
    void update(int state, int participant, bool sharing = false, std::vector<int> present = {7, 9})
    {
        ConferenceInfo info = meetingWith(present);
        info.PresenterRoleSessionState = state;
        info.PresenterRoleParticipantID = participant;
        info.Meeting.ScreenSharingStatus = sharing;
        machine.on_UpdateMeetingDetails(&info);
    }
    // Walks the whole exchange to a running viewer: the request, its confirmation, the
    // participant's acceptance, the confirmed start, and a poll with the share on. The calls made
    // on the way are discarded, so a test sees just what follows. A failed assertion here ends
    // this helper, not the calling test.
    void started()
    {
        ASSERT_EQ(machine.passPresenterRole("7"), 2);
        machine.on_presenterRolePassed(PR_REQUEST);
        update(PR_ACCEPT, 7);
        machine.on_presenterRolePassed(PR_START);
        update(PR_START, 7, true);
        control.take();
    }
};

// Each row puts the machine into a state by confirming it directly, then asks for a change. An
// entry reads "pr", the state's number and the participant. Stopping from RESET is special: it
// succeeds but sends 0, a reset, where REQUEST and START send 5.
TEST_F(PresenterRole, ChangeGuards)
{
    struct Case {
        PresenterRoleState from, to;
        const char *sent; // nullptr: refused
    };
    const Case cases[] = {
        {PR_START, PR_RESET, "pr 0 7"},  {PR_RESET, PR_REQUEST, "pr 1 7"}, {PR_ACCEPT, PR_REQUEST, nullptr},
        {PR_REQUEST, PR_ACCEPT, "pr 2 7"}, {PR_REQUEST, PR_REJECT, "pr 3 7"}, {PR_START, PR_ACCEPT, nullptr},
        {PR_ACCEPT, PR_START, "pr 4 7"}, {PR_RESET, PR_START, nullptr},     {PR_REQUEST, PR_STOP, "pr 5 7"},
        {PR_START, PR_STOP, "pr 5 7"},   {PR_RESET, PR_STOP, "pr 0 7"},     {PR_REJECT, PR_STOP, nullptr},
        {PR_STOP, PR_STOP, nullptr},
    };
    for (const Case &c : cases) {
        // Starts each row afresh, so a wait for the service's answer left by the previous row
        // cannot influence this one.
        machine.init();
        machine.on_presenterRolePassed(c.from);
        // Drops whatever the set-up recorded, leaving the requested change alone in the list.
        control.take();
        EXPECT_EQ(machine.presenterRoleChangeState(c.to, "7"), c.sent != nullptr) << c.from << "->" << c.to;
        EXPECT_EQ(control.take(), c.sent ? Calls{c.sent} : Calls{}) << c.from << "->" << c.to;
    }
}

// The three results of passPresenterRole(): 0 while the host itself shares, 2 when the request
// went out, and 1 when the role is already under way with another participant. Neither refusal
// sends anything.
TEST_F(PresenterRole, RefusedWhileSharingOrPassedToAnother)
{
    control.sharing = true;
    EXPECT_EQ(machine.passPresenterRole("7"), 0);
    EXPECT_TRUE(control.take().empty());
    control.sharing = false;
    EXPECT_EQ(machine.passPresenterRole("7"), 2);
    EXPECT_EQ(control.take(), (Calls{"pr 1 7"}));
    machine.on_presenterRolePassed(PR_REQUEST);
    EXPECT_EQ(machine.passPresenterRole("9"), 1);
    EXPECT_TRUE(control.take().empty());
}

TEST_F(PresenterRole, AcceptStartsAndViewerFollowsTheShare)
{
    QSignalSpy accepted(&machine, &PresenterRoleInterface::sig_displayAcceptPresenterMessage);
    ASSERT_EQ(machine.passPresenterRole("7"), 2);
    update(PR_ACCEPT, 7); // waits for the service's answer
    EXPECT_EQ(control.take(), (Calls{"pr 1 7"}));
    machine.on_presenterRolePassed(PR_REQUEST);
    update(PR_ACCEPT, 7);
    // One signal for two acceptance polls: the one that came before the service's answer was
    // ignored and raised nothing.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(machine.hasRequestTimer());
    // The start is requested in the same poll that reports the acceptance, although the request
    // timer is running.
    EXPECT_EQ(control.take(), (Calls{"pr 4 7"}));
    machine.on_presenterRolePassed(PR_START);

    update(PR_START, 7, true);
    EXPECT_EQ(control.take(), (Calls{"viewer 7", "text on"}));
    // The participant's share pauses: the viewer stops; it comes back with the share.
    update(PR_START, 7, false);
    EXPECT_EQ(control.take(), (Calls{"text off", "uninitViewer"}));
    EXPECT_FALSE(machine.isViewerRunning());
    update(PR_START, 7, true);
    EXPECT_EQ(control.take(), (Calls{"viewer 7", "text on"}));
}

// A rejection is answered with a reset to clear the exchange. Confirming that reset must stay
// silent, because the host has already been told by the reject dialog.
TEST_F(PresenterRole, RejectThenResetShowsNoStopDialog)
{
    QSignalSpy rejected(&machine, &PresenterRoleInterface::sig_presenterRoleRejectDialog);
    QSignalSpy stopDialog(&machine, &PresenterRoleInterface::sig_presenterRoleStopDialog);
    machine.passPresenterRole("7");
    machine.on_presenterRolePassed(PR_REQUEST);
    control.take();
    update(PR_REJECT, 7);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(control.take(), (Calls{"pr 0 7"}));
    machine.on_presenterRolePassed(PR_RESET);
    EXPECT_EQ(stopDialog.count(), 0);
    EXPECT_TRUE(control.take().empty());
}

TEST_F(PresenterRole, ParticipantStopsOrLeaves)
{
    started();
    update(PR_STOP, 7, true);
    EXPECT_EQ(control.take(), (Calls{"text off", "uninitViewer", "closeRole", "pr 0 7"}));
    // The reset has been asked for but not yet confirmed, so the machine stays in STOP.
    EXPECT_EQ(machine.currentState(), PR_STOP);

    machine.init();
    control.take();
    started();
    QSignalSpy stopDialog(&machine, &PresenterRoleInterface::sig_presenterRoleStopDialog);
    // The poll still reports a running session with the share on; participant 7 missing from the
    // list is the one thing that ends it.
    update(PR_START, 7, true, {9}); // the participant left the meeting
    EXPECT_EQ(stopDialog.count(), 1);
    // Kept in a variable because take() empties the list. Just the final reset is pinned down
    // here, not the steps before it.
    const Calls calls = control.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "pr 0 7");
    EXPECT_FALSE(machine.isViewerRunning());
}

// A local share may start only once the participant's share is gone or the wait has run out.
// Passing true to the revocation asks for that wait; with false, as in
// StoppingTimerResetsOnlyInStop, no start timer runs.
TEST_F(PresenterRole, RevokeThenLocalShareMayStart)
{
    started();
    QSignalSpy canStart(&machine, &PresenterRoleInterface::sig_screenScreenShareCanStart);
    machine.on_revokePresenterRole(true);
    EXPECT_TRUE(machine.hasStoppingTimer());
    // The viewer and the role are closed locally before the stop is sent, without waiting for the
    // service.
    EXPECT_EQ(control.take(), (Calls{"uninitViewer", "closeRole", "pr 5 7"}));
    machine.on_presenterRolePassed(PR_STOP);
    // The participant's share still runs on the next polls; the wait is bounded.
    update(PR_RESET, 0, true);
    EXPECT_EQ(machine.currentState(), PR_RESET);
    EXPECT_FALSE(machine.hasStoppingTimer());
    ASSERT_TRUE(machine.hasStartShareTimer());
    // The last poll still had the share on, so ticks 1 to 30 hold the start back. Tick 31 allows
    // it regardless and ends the timer.
    for (int tick = 1; tick <= 30; ++tick)
        machine.on_startScreenShare();
    EXPECT_EQ(canStart.count(), 0);
    machine.on_startScreenShare();
    EXPECT_EQ(canStart.count(), 1);
    EXPECT_FALSE(machine.hasStartShareTimer());

    // Once the share has ended the first tick allows the start.
    machine.init();
    started();
    machine.on_revokePresenterRole(true);
    machine.on_presenterRolePassed(PR_STOP);
    update(PR_RESET, 0, false);
    machine.on_startScreenShare();
    // The spy counts across both halves of the test: one start from the bounded wait and one from
    // this first tick.
    EXPECT_EQ(canStart.count(), 2);
}

// A stopping timer that fires late must not end a session that is running: in START it changes
// nothing, and in STOP it brings the machine to RESET without a poll.
TEST_F(PresenterRole, StoppingTimerResetsOnlyInStop)
{
    started();
    machine.on_presenterRoleStoppingTimer();
    EXPECT_EQ(machine.currentState(), PR_START);
    machine.on_revokePresenterRole(false);
    machine.on_presenterRolePassed(PR_STOP);
    machine.on_presenterRoleStoppingTimer();
    EXPECT_EQ(machine.currentState(), PR_RESET);
    EXPECT_FALSE(machine.hasStartShareTimer());
}

TEST_F(PresenterRole, FailedChangeIgnoresPollsUntilInit)
{
    machine.passPresenterRole("7");
    control.take();
    // No answer from the service: polls are ignored.
    update(PR_ACCEPT, 7);
    EXPECT_TRUE(control.take().empty());
    EXPECT_TRUE(machine.isAwaitingStateReply());
    machine.init();
    EXPECT_FALSE(machine.isAwaitingStateReply());
    // After init() the machine is in no exchange of its own, so a session found running for
    // participant 9 is reset.
    update(PR_START, 9, false, {9}); // another host's left-over exchange
    EXPECT_EQ(control.take(), (Calls{"pr 0 9"}));
}

} // namespace
