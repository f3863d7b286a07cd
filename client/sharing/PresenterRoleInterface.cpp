/*
 * Drives the presenter role through request, accept, start and stop, with the local state compared
 * against each meeting-details update. A change is asked for through presenterRoleChangeState, and
 * on_presenterRolePassed later stores the confirmed state; updates in between are recorded but not
 * acted on. The state handler starts, pauses and stops the viewer and reacts to the participant's
 * answers. Three timers cover the accept message, a stop that stays unconfirmed, and the wait
 * until sharing may start again.
 */
#include "PresenterRoleInterface.h"

#include "EngineLog.h"

#include <QTimer>

#define PR_LOG(level, ...) engineLog(level, __FILE__, __func__, __LINE__, __VA_ARGS__)

PresenterRoleInterface::PresenterRoleInterface(RemoteSessionControl *control, QObject *parent)
    : QObject(parent), controller(control)
{
    PR_LOG(2, "PresenterRoleState state %d", state);
}

// Deletion is deferred because this also runs from the timer's own timeout slot. Clearing the
// caller's pointer makes the next use create a new timer and keeps the has...Timer() getters
// right.
void PresenterRoleInterface::forget(QTimer *&timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

// Leaves participant, stoppingTimer and startScreenShareOnceRevoked as they are.
void PresenterRoleInterface::init()
{
    state = PR_RESET;
    PR_LOG(2, "PresenterRoleState state %d", state);
    handlingUpdate = false;
    viewerRunning = false;
    awaitingStateReply = false;
    sharingTextShown = false;
    startShareAttempts = 0;
    forget(requestTimer);
    forget(startShareTimer);
}

// Checks the wanted step against the current state and sends it, but does not change state itself;
// the callers or the reply do that. False means the step is not allowed from here and nothing was
// sent. PR_RESET is allowed from every state.
bool PresenterRoleInterface::presenterRoleChangeState(PresenterRoleState newState, QString who)
{
    PR_LOG(2, "PresenterRoleChangeState New state %d", newState);
    PresenterRoleState sent = newState;
    switch (newState) {
    case PR_RESET:
        break;
    case PR_REQUEST:
        if (state != PR_RESET)
            return false;
        PR_LOG(2, "REQUEST");
        break;
    case PR_ACCEPT:
    case PR_REJECT:
        if (state != PR_REQUEST)
            return false;
        break;
    case PR_START:
        if (state != PR_ACCEPT)
            return false;
        break;
    case PR_STOP:
        if (state == PR_REJECT || state == PR_STOP)
            return false;
        // With nothing to stop, the request goes out as a reset.
        if (state == PR_RESET)
            sent = PR_RESET;
        break;
    default:
        return false;
    }
    // Raised before the call, so that a reply delivered during the call can still lower it.
    awaitingStateReply = true;
    controller->changePresenterRoleState(sent, who);
    return true;
}

void PresenterRoleInterface::on_presenterRolePassed(int newState)
{
    // Read before state is overwritten. After a rejection the user has already been shown the
    // reject dialog, so the reset that follows must not raise the stop dialog too.
    const bool wasRejected = state == PR_REJECT;
    state = static_cast<PresenterRoleState>(newState);
    awaitingStateReply = false;
    PR_LOG(2, "on_presenterRolePassed = %d", newState);
    if (state == PR_REQUEST)
        emit sig_presenterRoleRequestDialog();
    if (state == PR_RESET) {
        if (!wasRejected) {
            if (viewerRunning) {
                PR_LOG(2, "Stop Screen Viewer");
                stopViewer(true);
            }
            emit sig_presenterRoleStopDialog();
        }
        forget(requestTimer);
    }
}

// With closeState false the viewer is only paused: the role stays with the participant, and the
// viewer starts again when sharing resumes.
void PresenterRoleInterface::stopViewer(bool closeState)
{
    PR_LOG(2, "stopDisplayFrames");
    viewerRunning = false;
    controller->uninitViewer();
    if (closeState)
        controller->closePresenterRoleState();
}

int PresenterRoleInterface::passPresenterRole(QString who)
{
    if (controller->isScreenShareActive())
        return 0;
    PR_LOG(2, "Pass presenter start state is = %d", state);
    if (state == PR_RESET) {
        // Clears what an earlier exchange left behind. It also puts state at PR_RESET, the only
        // state from which PR_REQUEST is accepted.
        init();
        participant = who;
        presenterRoleChangeState(PR_REQUEST, who);
        return 2;
    }
    if (who != participant)
        return 1;
    // Choosing the same participant again while the role is active takes it back. In the states in
    // between, the call changes nothing and still returns 2.
    if (state == PR_START) {
        PR_LOG(2, "STOP");
        revoke();
    }
    return 2;
}

void PresenterRoleInterface::on_revokePresenterRole(bool startShare)
{
    PR_LOG(2, "on_revokePresenterRole");
    startScreenShareOnceRevoked = startShare;
    revoke();
}

void PresenterRoleInterface::revoke()
{
    emit sig_presenterRoleStoppingDialog();
    if (!stoppingTimer) {
        stoppingTimer = new QTimer(this);
        connect(stoppingTimer, &QTimer::timeout, this, &PresenterRoleInterface::on_presenterRoleStoppingTimer);
    }
    // Restarts the full 30 seconds if already running. The timer is not single-shot, so a timeout
    // that finds another state than PR_STOP is followed by a new check 30 seconds later.
    stoppingTimer->start(kStoppingTimeoutMs);
    PR_LOG(2, "Stop Screen Viewer");
    stopViewer(true);
    if (state != PR_RESET && !participant.isEmpty())
        presenterRoleChangeState(PR_STOP, participant);
}

void PresenterRoleInterface::presenterRoleRequestCancel()
{
    PR_LOG(2, "on_presenterRoleRequestCancel");
    if (viewerRunning)
        stopViewer(true);
    emit sig_closePresenterRoleRequestDialog();
    presenterRoleChangeState(PR_RESET, participant);
}

void PresenterRoleInterface::on_presenterRequestTimerExpired()
{
    if (controller->isScreenShareActive()) {
        // The local share is active, so the role is stopped. The timer is kept and repeats this
        // check every 2 seconds until it is forgotten.
        presenterRoleChangeState(PR_STOP, QString::number(lastParticipant));
        return;
    }
    forget(requestTimer);
    emit sig_closePresenterRoleAcceptDialog();
}

void PresenterRoleInterface::startShareWait()
{
    // The count restarts even when a wait is already running, which gives that wait its full
    // number of attempts again.
    startShareAttempts = 0;
    if (!startShareTimer) {
        startShareTimer = new QTimer(this);
        connect(startShareTimer, &QTimer::timeout, this, &PresenterRoleInterface::on_startScreenShare);
        startShareTimer->start(kStartShareTickMs);
    }
}

void PresenterRoleInterface::on_presenterRoleStoppingTimer()
{
    // Acts only if the stop was confirmed but no reset followed. The local state is then reset
    // without asking the server.
    if (state != PR_STOP)
        return;
    PR_LOG(2, "on_presenterRoleStoppingTimer Resetting KelmoraConference state....");
    forget(stoppingTimer);
    state = PR_RESET;
    if (startScreenShareOnceRevoked)
        startShareWait();
    emit sig_closePresenterRoleStoppingDialog();
}

void PresenterRoleInterface::on_startScreenShare()
{
    ++startShareAttempts;
    PR_LOG(2, "Presenter Role - Screen Share start -> %d %d", lastSharing ? 1 : 0, startShareAttempts);
    // Waits while the last meeting details still report sharing. Ticks 1 to 30 return here; tick
    // 31 goes on regardless, so the wait ends after about 31 seconds at the latest.
    if (lastSharing && startShareAttempts <= kMaxStartShareAttempts)
        return;
    startScreenShareOnceRevoked = false;
    emit sig_screenScreenShareCanStart();
    forget(startShareTimer);
    startShareAttempts = 0;
}

void PresenterRoleInterface::on_UpdateMeetingDetails(pConferenceInfo pInfo)
{
    if (!pInfo)
        return;
    // Stored before the guards below, because the timer slots need current values even while a
    // reply is outstanding.
    lastParticipant = pInfo->PresenterRoleParticipantID;
    lastSharing = pInfo->Meeting.ScreenSharingStatus;
    // Details that arrive before the reply may still show the old state. handlingUpdate stops a
    // nested update, should a signal or controller call in the handler lead back here.
    if (awaitingStateReply || handlingUpdate)
        return;
    handlingUpdate = true;
    presenterRoleStateHandler(*pInfo);
    handlingUpdate = false;
}

void PresenterRoleInterface::presenterRoleStateHandler(const ConferenceInfo &info)
{
    const int s = info.PresenterRoleSessionState;
    const int p = info.PresenterRoleParticipantID;
    const bool sharing = info.Meeting.ScreenSharingStatus;
    // An empty participant counts as 0. Details with participant 0 pass the ownership test below
    // and reach the switch.
    const int v = participant.isEmpty() ? 0 : participant.toInt();
    const QString pText = QString::number(p);

    if (s != PR_RESET) {
        if (s == PR_START && sharing) {
            if (!viewerRunning) {
                viewerRunning = true;
                PR_LOG(2, "Start Screen Viewer");
                controller->initializeViewer(p);
            }
            if (!sharingTextShown) {
                sharingTextShown = true;
                controller->displayScreenSharingText(true);
            }
        } else if (viewerRunning && sharingTextShown) {
            // Taken when the role has left PR_START or sharing has paused. It runs before the
            // pause below, which clears viewerRunning and would make this condition false.
            sharingTextShown = false;
            controller->displayScreenSharingText(false);
        }
        if (viewerRunning && s == PR_START && !sharing) {
            PR_LOG(2, "Pause Screen Viewer");
            stopViewer(false);
        }
        if (!isMeetingParticipant(info, p)) {
            PR_LOG(2, "Presenter Role - Viewer is not present in meeting");
            // The state test limits the cleanup to an exchange this side still holds; after the
            // confirmed reset, further updates naming the absent participant skip it.
            if (state != PR_RESET) {
                emit sig_closePresenterRoleRequestDialog();
                emit sig_closePresenterRoleStoppingDialog();
                PR_LOG(2, "Stop Screen Viewer");
                stopViewer(true);
                presenterRoleChangeState(PR_RESET, pText);
                emit sig_presenterRoleStopDialog();
            }
        }
    }

    // With participant "12", details naming 15 end here and never drive the local state. A request
    // for someone else is left alone.
    if (p != 0 && p != v) {
        // Another host's left-over exchange is cleared.
        if (state == PR_RESET && s != PR_REQUEST)
            presenterRoleChangeState(PR_RESET, pText);
        return;
    }
    switch (s) {
    case PR_RESET:
        // The reset completes the stop. The same steps run in on_presenterRoleStoppingTimer;
        // whichever comes first leaves PR_STOP and so disables the other.
        if (state == PR_STOP) {
            PR_LOG(2, "Presenter Role - RESET received from Viewer after STOP sent ");
            state = PR_RESET;
            forget(stoppingTimer);
            if (startScreenShareOnceRevoked)
                startShareWait();
            emit sig_closePresenterRoleStoppingDialog();
        }
        break;
    case PR_REQUEST:
        state = PR_REQUEST;
        break;
    case PR_ACCEPT:
        // An acceptance with no open request, for instance after a cancel, is answered with a
        // stop.
        if (state == PR_RESET) {
            presenterRoleChangeState(PR_STOP, pText);
        } else if (state == PR_REQUEST) {
            emit sig_closePresenterRoleRequestDialog();
            emit sig_displayAcceptPresenterMessage();
            PR_LOG(2, "Presenter Control - Accept received from Viewer after Request sent ");
            if (!requestTimer) {
                requestTimer = new QTimer(this);
                connect(requestTimer, &QTimer::timeout, this, &PresenterRoleInterface::on_presenterRequestTimerExpired);
                requestTimer->start(kRequestTimerMs);
            }
            // Must come before the next call, which allows PR_START only from PR_ACCEPT.
            state = PR_ACCEPT;
            presenterRoleChangeState(PR_START, pText);
        }
        break;
    case PR_REJECT:
        if (state == PR_RESET) {
            presenterRoleChangeState(PR_RESET, pText);
        } else if (state == PR_REQUEST) {
            emit sig_closePresenterRoleRequestDialog();
            // Marks the rejection for on_presenterRolePassed, which reads it when the reset is
            // confirmed.
            state = PR_REJECT;
            PR_LOG(2, "Presenter - Reject received from Viewer after Request sent ");
            emit sig_presenterRoleRejectDialog();
            presenterRoleChangeState(PR_RESET, pText);
        }
        break;
    case PR_START:
        state = PR_START;
        break;
    case PR_STOP:
        // An update repeating PR_STOP is ignored, since state has left these two values by then.
        // The viewer is already stopped when the reset is confirmed, so that reply only raises the
        // stop dialog.
        if (state == PR_ACCEPT || state == PR_START) {
            PR_LOG(2, "Stop Screen Viewer");
            stopViewer(true);
            state = PR_STOP;
            PR_LOG(2, "Presenter Role - Stop received from Viewer");
            emit sig_closePresenterRoleStoppingDialog();
            presenterRoleChangeState(PR_RESET, pText);
        }
        break;
    default:
        break;
    }
}
