// The two remote-control state machines against a recording controller.

#include "FakeSessionControl.h"
#include "RemoteControlInterface.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// One poll as both sides receive it: the state and participant of the exchange, plus who is
// present in the meeting.
ConferenceInfo poll(int state, int participant, std::vector<int> present = {7, 9})
{
    ConferenceInfo info = meetingWith(present);
    info.RemoteCtrlSessionState = state;
    info.RemoteCtrlParticipantID = participant;
    return info;
}

// Tests the side that shares its screen and hands out control. The fake's active share is kept, as
// RemoteControlStart() returns 0 without one.
class PresenterSide : public ::testing::Test {
protected:
    FakeSessionControl control;
    RemoteControlInterface machine{&control};

    void update(int state, int participant, std::vector<int> present = {7, 9})
    {
        ConferenceInfo info = poll(state, participant, present);
        machine.on_UpdateMeetingDetails(&info);
    }
    // Up to the service's confirmation of START for viewer 7.
    void startSession()
    {
        ASSERT_EQ(machine.RemoteControlStart("7"), 2);
        machine.on_remoteControlState(RC_REQUEST);
        update(RC_ACCEPT, 7);
        // Fired by hand instead of waiting for the timer. The request for START is sent from here,
        // not from the acceptance poll.
        machine.onRequestTimerExpired();
        machine.on_remoteControlState(RC_START);
        control.take();
    }
};

// A permitted change sends a request and begins a wait, but leaves the current state alone until
// on_remoteControlState() confirms it. A refused one sends nothing and begins no wait.
TEST_F(PresenterSide, ChangeGuards)
{
    struct Case {
        RemoteControlState from;
        RemoteControlState to;
        bool sent;
    };
    const Case cases[] = {
        {RC_RESET, RC_RESET, true},    {RC_START, RC_RESET, true},   {RC_RESET, RC_REQUEST, true},
        {RC_REQUEST, RC_REQUEST, false}, {RC_REQUEST, RC_ACCEPT, true}, {RC_RESET, RC_ACCEPT, false},
        {RC_REQUEST, RC_REJECT, true}, {RC_ACCEPT, RC_REJECT, false}, {RC_ACCEPT, RC_START, true},
        {RC_REQUEST, RC_START, false}, {RC_START, RC_STOP, true},     {RC_RESET, RC_STOP, true},
        {RC_REJECT, RC_STOP, false},   {RC_STOP, RC_STOP, false},
    };
    for (const Case &c : cases) {
        machine.Init();
        machine.on_remoteControlState(c.from);
        control.take();
        EXPECT_EQ(machine.RemoteControlChangeState(c.to, "7"), c.sent) << c.from << "->" << c.to;
        const Calls calls = control.take();
        const std::string rest = "rc " + std::to_string(c.to) + " 7";
        // Just the last call is compared, because starting and stopping record further steps ahead
        // of the state change.
        EXPECT_EQ(!calls.empty() && calls.back() == rest, c.sent) << c.from << "->" << c.to;
        EXPECT_EQ(machine.isAwaitingStateReply(), c.sent);
        EXPECT_EQ(machine.currentState(), c.from) << "state waits for the service";
    }
    machine.Init();
    machine.on_remoteControlState(RC_START);
    control.take();
    machine.RemoteControlChangeState(RC_STOP, "7");
    // On a stop from this side the windows are hidden and receiving is closed before the service
    // is told.
    EXPECT_EQ(control.take(), (Calls{"hide", "uninitRecv", "rc 5 7"}));
}

// One session from refusal to end. It shows the two sources of change working together: the
// service's answers confirm what this side asked for, and polls bring in what the viewer did.
TEST_F(PresenterSide, FullSessionAndEscape)
{
    control.sharing = false;
    EXPECT_EQ(machine.RemoteControlStart("7"), 0);
    EXPECT_TRUE(control.take().empty());
    control.sharing = true;

    QSignalSpy requestDialog(&machine, &RemoteControlInterface::sig_remoteControlRequestDialog);
    QSignalSpy progress(&machine, &RemoteControlInterface::sig_remoteControlProgress);
    ASSERT_EQ(machine.RemoteControlStart("7"), 2);
    EXPECT_EQ(control.take(), (Calls{"rc 1 7"}));
    // Poll results wait for the service's answer.
    update(RC_ACCEPT, 7);
    // The acceptance arrived before the request was confirmed, so it was ignored; the same poll is
    // repeated below and then takes effect.
    EXPECT_EQ(machine.currentState(), RC_RESET);
    machine.on_remoteControlState(RC_REQUEST);
    EXPECT_EQ(requestDialog.count(), 1);
    EXPECT_EQ(machine.RemoteControlStart("9"), 1);

    // Escape outside START only logs.
    machine.on_getHotKeyPressed();
    EXPECT_TRUE(control.take().empty());

    // Acceptance: START only after the request timer.
    update(RC_ACCEPT, 7);
    EXPECT_EQ(machine.currentState(), RC_ACCEPT);
    EXPECT_TRUE(machine.hasRequestTimer());
    EXPECT_TRUE(control.take().empty());
    machine.onRequestTimerExpired();
    // Receiving is set up before START is sent, so this side is ready when the viewer begins to
    // send.
    EXPECT_EQ(control.take(), (Calls{"initRecv", "show", "rc 4 7"}));
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toString(), "Name7");
    EXPECT_EQ(progress.at(0).at(1).toString(), "10.0.0.7");
    machine.on_remoteControlState(RC_START);

    QSignalSpy stopping(&machine, &RemoteControlInterface::sig_remoteControlStoppingDialog);
    machine.on_getHotKeyPressed();
    EXPECT_EQ(stopping.count(), 1);
    EXPECT_TRUE(machine.hasStoppingTimer());
    EXPECT_EQ(control.take(), (Calls{"hide", "uninitRecv", "rc 5 7"}));
    machine.on_remoteControlState(RC_STOP);
    // The poll alone completes the return to RESET; no further confirmation is played.
    update(RC_RESET, 0);
    EXPECT_EQ(machine.currentState(), RC_RESET);
}

// The share is checked again when the timer expires, not only at the request. If it ended in
// between, the stop sequence runs in place of the start.
TEST_F(PresenterSide, ShareEndedBeforeStartSendsStop)
{
    ASSERT_EQ(machine.RemoteControlStart("7"), 2);
    machine.on_remoteControlState(RC_REQUEST);
    update(RC_ACCEPT, 7);
    control.take();
    control.sharing = false;
    machine.onRequestTimerExpired();
    EXPECT_EQ(control.take(), (Calls{"hide", "uninitRecv", "rc 5 7"}));
}

// Choosing the viewer who already has control works as a switch and ends the session, again with
// result 2. Choosing another viewer returns 1 and leaves the session untouched.
TEST_F(PresenterSide, ReselectingTheControllerEndsAndSecondViewerIsRefused)
{
    startSession();
    EXPECT_EQ(machine.RemoteControlStart("9"), 1);
    EXPECT_TRUE(control.take().empty());
    QSignalSpy stopping(&machine, &RemoteControlInterface::sig_remoteControlStoppingDialog);
    EXPECT_EQ(machine.RemoteControlStart("7"), 2);
    EXPECT_EQ(stopping.count(), 1);
    EXPECT_EQ(control.take(), (Calls{"hide", "uninitRecv", "rc 5 7"}));
}

// What a poll does in each confirmed state. A rejection or stop that belongs to this side's
// exchange becomes the current state, while left-over news is answered but leaves RESET in place.
// A running session of participant 9 is reset, yet a mere request for 9 is left alone. When the
// viewer ends or leaves, receiving is closed before the windows are hidden, the reverse of a local
// stop.
TEST_F(PresenterSide, PollTable)
{
    struct Case {
        const char *name;
        RemoteControlState state; // confirmed before the poll
        int polled;
        int participant;
        std::vector<int> present;
        Calls calls;
        RemoteControlState after;
    };
    const Case cases[] = {
        {"reject after request", RC_REQUEST, RC_REJECT, 7, {7}, {"rc 0 7"}, RC_REJECT},
        {"reject left over", RC_RESET, RC_REJECT, 7, {7}, {"rc 0 7"}, RC_RESET},
        {"accept without request", RC_RESET, RC_ACCEPT, 7, {7}, {"hide", "uninitRecv", "rc 5 7"}, RC_RESET},
        {"viewer stops", RC_START, RC_STOP, 7, {7}, {"uninitRecv", "hide", "rc 0 7"}, RC_STOP},
        {"viewer left", RC_START, RC_START, 7, {9}, {"uninitRecv", "hide", "rc 0 7"}, RC_START},
        {"other presenter's exchange", RC_RESET, RC_START, 9, {9}, {"rc 0 9"}, RC_RESET},
        {"other viewer's request", RC_RESET, RC_REQUEST, 9, {9}, {}, RC_RESET},
    };
    for (const Case &c : cases) {
        machine.Init();
        // Asks for viewer 7 and then goes back through Init(), so the state under test comes from
        // the confirmation below and not from an exchange in progress.
        machine.RemoteControlStart("7");
        machine.Init();
        machine.on_remoteControlState(c.state);
        control.take();
        update(c.polled, c.participant, c.present);
        EXPECT_EQ(control.take(), c.calls) << c.name;
        EXPECT_EQ(machine.currentState(), c.after) << c.name;
    }
}

// While the presenter role is with someone else, the acceptance poll must not move this machine,
// so the request stays where it was.
TEST_F(PresenterSide, IgnoredWhilePresenterRolePassed)
{
    ASSERT_EQ(machine.RemoteControlStart("7"), 2);
    machine.on_remoteControlState(RC_REQUEST);
    control.presenterRolePassed = true;
    update(RC_ACCEPT, 7);
    EXPECT_EQ(machine.currentState(), RC_REQUEST);
}

class ControllingSide : public ::testing::Test {
protected:
    FakeSessionControl control;
    RemoteControlHostInterface machine{&control};
    // Polls that name participant 7 are now about this side; those that name 9 are about somebody
    // else.
    void SetUp() override { control.ownId = 7; }
    void update(int state, int participant, std::vector<int> present = {7, 9})
    {
        ConferenceInfo info = poll(state, participant, present);
        machine.on_UpdateMeetingDetails(&info);
    }
};

// Sending begins only when the local user's acceptance and a START poll come together, in that
// order. Polls repeat, so a second START must not set up sending again.
TEST_F(ControllingSide, RequestAcceptStartStop)
{
    QSignalSpy selection(&machine, &RemoteControlHostInterface::sig_displayRemoteControlSelection);
    QSignalSpy starts(&machine, &RemoteControlHostInterface::sig_displayRemoteControlStarts);
    QSignalSpy stop(&machine, &RemoteControlHostInterface::sig_displayRemoteControlStop);
    update(RC_REQUEST, 7);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(machine.requestParticipant(), "7");
    // START before the user accepted starts nothing.
    update(RC_START, 7);
    EXPECT_TRUE(control.take().empty());
    machine.setRemoteControlState(RC_ACCEPT);
    update(RC_START, 7);
    EXPECT_EQ(starts.count(), 1);
    EXPECT_EQ(control.take(), (Calls{"initSend"}));
    update(RC_START, 7);
    EXPECT_TRUE(control.take().empty());
    update(RC_STOP, 7);
    EXPECT_EQ(control.take(), (Calls{"uninitSend", "rc 0 7"}));
    EXPECT_EQ(stop.count(), 1);
    // This side returns to RESET in the same poll, without waiting for the service to confirm the
    // reset it sends.
    EXPECT_EQ(machine.currentState(), RC_RESET);
}

// The same stop poll is shown as a cancellation when the session was accepted but never started,
// and as a stop when it was running.
TEST_F(ControllingSide, StopBeforeStartShowsCancel)
{
    QSignalSpy cancel(&machine, &RemoteControlHostInterface::sig_displayRemoteControlCancel);
    QSignalSpy stop(&machine, &RemoteControlHostInterface::sig_displayRemoteControlStop);
    update(RC_REQUEST, 7);
    machine.setRemoteControlState(RC_ACCEPT);
    update(RC_STOP, 7);
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_EQ(stop.count(), 0);
    EXPECT_EQ(control.take(), (Calls{"uninitSend", "rc 0 7"}));
}

TEST_F(ControllingSide, ResetDuringStartAndExchangeMovingAway)
{
    QSignalSpy cancel(&machine, &RemoteControlHostInterface::sig_displayRemoteControlCancel);
    update(RC_REQUEST, 7);
    machine.setRemoteControlState(RC_ACCEPT);
    update(RC_START, 7);
    control.take();
    update(RC_RESET, 7);
    // The exchange is already reset, so sending is closed without another state request.
    EXPECT_EQ(control.take(), (Calls{"uninitSend"}));
    EXPECT_EQ(machine.currentState(), RC_RESET);

    // The exchange now names someone else while this side runs: it ends here too.
    update(RC_REQUEST, 7);
    machine.setRemoteControlState(RC_ACCEPT);
    update(RC_START, 7);
    control.take();
    update(RC_REQUEST, 9);
    EXPECT_EQ(cancel.count(), 1);
    // Just the local side is closed. No reset is sent, since the exchange now belongs to
    // participant 9.
    EXPECT_EQ(control.take(), (Calls{"uninitSend"}));
    EXPECT_EQ(machine.requestParticipant(), "");
}

} // namespace

#include "RemoteSharingProgressDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The panel registers the Escape hot key as soon as it is constructed, before it is shown. Its
// close button does not remove it directly but asks for that through a signal.
TEST(RemoteSharingProgress, NamesTheControllerAndOwnsTheEscapeKey)
{
    FakeSessionControl control;
    RemoteSharingProgressDialog panel(&control, nullptr, "Grace Hopper", "10.1.2.3");
    EXPECT_EQ(control.take(), (std::vector<std::string>{"esc on"}));
    EXPECT_EQ(panel.ipAddress->text(), "Grace Hopper from 10.1.2.3");
    EXPECT_EQ(panel.size(), QSize(285, 65));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy destroyRequested(&panel, &RemoteSharingProgressDialog::sig_destroyRemoteProgress);
    QTest::mouseClick(panel.closeButton, Qt::LeftButton);
    EXPECT_EQ(destroyRequested.count(), 1);
    // KC_SCREENSHOT_DIR must be a string literal, as it is joined to the file name at compile
    // time. The result of save() is not checked, so a picture that cannot be written does not fail
    // the test.
    panel.grab().save(QStringLiteral(KC_SCREENSHOT_DIR "/remote-progress-panel.png"));
}

} // namespace
