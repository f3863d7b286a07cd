/*
 * Holds both ends of a remote-control exchange. RemoteControlInterface runs where the screen is
 * shared: it requests control for a viewer, waits a moment after the acceptance, starts receiving
 * events and ends the exchange on stop. RemoteControlHostInterface runs at the viewer: it follows
 * the server's state and opens or closes the sending side. Both are driven by
 * on_UpdateMeetingDetails, and only details naming the right participant advance their states. On
 * the sharing side a requested change blocks further updates until on_remoteControlState delivers
 * the reply.
 */
#include "RemoteControlInterface.h"

#include "EngineLog.h"

#include <QTimer>

#define RCI_LOG(level, ...) engineLog(level, __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace {
// Empty or non-numeric text gives 0, which the state handler treats as no participant.
int idOf(const QString &participant) { return participant.isEmpty() ? 0 : participant.toInt(); }
} // namespace

RemoteControlInterface::RemoteControlInterface(RemoteSessionControl *control, QObject *parent)
    : QObject(parent), controller(control)
{
    RCI_LOG(2, "remoteControlInterface state %d", state);
}

// Drops the local exchange without telling the server. viewerParticipantId is kept.
void RemoteControlInterface::Init()
{
    state = RC_RESET;
    RCI_LOG(2, "remoteControlInterface state %d", state);
    forgetTimer(requestTimer);
    forgetTimer(stoppingTimer);
    awaitingStateReply = false;
    handlingUpdate = false;
}

void RemoteControlInterface::forgetTimer(QTimer *&timer)
{
    if (timer) {
        timer->stop();
        // The timer may be the one whose timeout is being handled right now, so it is deleted
        // later rather than here.
        timer->deleteLater();
    }
    timer = nullptr;
}

// Tests the step against the current state and sends it; false means it was refused and nothing
// was sent. The state itself changes in the callers or when the reply arrives.
bool RemoteControlInterface::RemoteControlChangeState(RemoteControlState newState, QString participant)
{
    RCI_LOG(2, "RemoteControlChangeState New state %d", newState);
    switch (newState) {
    case RC_RESET:
        break;
    case RC_REQUEST:
        if (state != RC_RESET)
            return false;
        RCI_LOG(2, "REQUEST");
        break;
    case RC_ACCEPT:
    case RC_REJECT:
        if (state != RC_REQUEST)
            return false;
        break;
    case RC_START:
        if (state != RC_ACCEPT)
            return false;
        break;
    case RC_STOP:
        // Refusing a stop that is already confirmed also keeps the cleanup below from running
        // again. The cleanup does not wait for the server: receiving ends before the stop is even
        // sent.
        if (state == RC_REJECT || state == RC_STOP)
            return false;
        controller->unhideAllWindows(true);
        controller->RemoteUnInitRecv();
        emit sig_closeRemoteControlProgressDialog();
        break;
    default:
        return false;
    }
    // Set before the controller is called, so a reply that comes back within the call is not
    // overwritten.
    awaitingStateReply = true;
    controller->changeRemoteControlState(newState, participant);
    return true;
}

// Returns 0 when no screen is shared, 1 when another viewer holds the exchange, and 2 when the
// call was handled. For the same viewer it works as a toggle: it requests from RC_RESET, stops
// from RC_START and does nothing in between.
int RemoteControlInterface::RemoteControlStart(QString participant)
{
    if (!controller->isScreenShareActive()) {
        RCI_LOG(2, "Screen Share is not in progress");
        return 0;
    }
    RCI_LOG(2, "Remote control start state is = %d", state);
    if (state == RC_RESET) {
        // Stored before the request, because the state handler compares the participant in each
        // update with this ID.
        viewerParticipantId = participant;
        RemoteControlChangeState(RC_REQUEST, participant);
        return 2;
    }
    if (participant != viewerParticipantId)
        return 1;
    if (state == RC_START) {
        RCI_LOG(2, "STOP");
        startStopping();
        RemoteControlChangeState(RC_STOP, participant);
    }
    return 2;
}

void RemoteControlInterface::startStopping()
{
    if (!stoppingTimer) {
        stoppingTimer = new QTimer(this);
        stoppingTimer->setSingleShot(true);
        connect(stoppingTimer, &QTimer::timeout, this, &RemoteControlInterface::onRemoteStoppingTimer);
    }
    // A second stop restarts the timer that already exists. The timeout only closes the dialog; it
    // does not change the state.
    stoppingTimer->start(kStoppingTimeoutMs);
    emit sig_remoteControlStoppingDialog();
}

void RemoteControlInterface::RemoteControlRequestCancel()
{
    RCI_LOG(2, "RemoteControlRequestCancel");
    emit sig_closeRemoteControlRequestDialog();
    // A reset is allowed from every state, so a cancel also works when the viewer has accepted in
    // the meantime.
    RemoteControlChangeState(RC_RESET, viewerParticipantId);
}

void RemoteControlInterface::on_remoteControlState(int newState)
{
    state = static_cast<RemoteControlState>(newState);
    awaitingStateReply = false;
    RCI_LOG(2, "on_remoteControlState = %d", newState);
    if (state == RC_REQUEST)
        emit sig_remoteControlRequestDialog();
    // Stops a pending start: without this, the delay could run out after the reset and begin
    // remote control anyway.
    if (state == RC_RESET)
        forgetTimer(requestTimer);
}

void RemoteControlInterface::on_getHotKeyPressed()
{
    // Outside an active session the key has no effect on the exchange.
    if (state != RC_START) {
        RCI_LOG(2, "Remote control is not active = %d", state);
        return;
    }
    RCI_LOG(2, "Escape key is pressed to stop remote control.");
    startStopping();
    RemoteControlChangeState(RC_STOP, viewerParticipantId);
}

void RemoteControlInterface::on_endRemoteControl()
{
    RCI_LOG(2, "on_endRemoteControl");
    // All three dialogs are closed whatever the state, since any of them may be open when control
    // ends. The stop is sent only if an exchange exists.
    emit sig_closeRemoteControlStoppingDialog();
    emit sig_closeRemoteControlRequestDialog();
    emit sig_closeRemoteControlProgressDialog();
    if (state != RC_RESET && !viewerParticipantId.isEmpty())
        RemoteControlChangeState(RC_STOP, viewerParticipantId);
}

void RemoteControlInterface::onRemoteStoppingTimer()
{
    RCI_LOG(2, "onRemoteStoppingTimer");
    forgetTimer(stoppingTimer);
    emit sig_closeRemoteControlStoppingDialog();
}

// Runs once the delay after an acceptance is over and performs the actual start.
void RemoteControlInterface::onRequestTimerExpired()
{
    RCI_LOG(2, "closeRemoteControlAcceptToast");
    const QString remote = QString::number(lastRemoteParticipant);
    // Sharing may have ended during the delay. The exchange is then stopped instead of started,
    // and receiving is never set up.
    if (!controller->isScreenShareActive()) {
        forgetTimer(requestTimer);
        RemoteControlChangeState(RC_STOP, remote);
        return;
    }
    forgetTimer(requestTimer);
    emit sig_closeRemoteControlAcceptDialog();
    // RC_START is accepted only from RC_ACCEPT, so the state is set before the change is
    // requested.
    state = RC_ACCEPT;
    // Receiving is set up before RC_START is sent, so this side is ready when the viewer learns
    // that it may send.
    controller->RemoteControlInitRecv();
    controller->unhideAllWindows(false);
    RCI_LOG(2, "Remote Control - Accept received from Viewer after Request sent ");
    RemoteControlChangeState(RC_START, remote);
    const int viewerId = idOf(viewerParticipantId);
    emit sig_remoteControlProgress(controller->getParticipantNameById(viewerId),
                                   controller->getParticipantIPAddressById(viewerId));
}

void RemoteControlInterface::on_UpdateMeetingDetails(pConferenceInfo pInfo)
{
    // Until the reply arrives, details may still carry the old state, and acting on them could
    // repeat a step. The stored participant is not refreshed in that time either.
    if (!pInfo || awaitingStateReply)
        return;
    lastRemoteParticipant = pInfo->RemoteCtrlParticipantID;
    // Nothing is handled while the presenter role is passed on, nor when an update arrives from
    // within the handler.
    if (handlingUpdate || controller->isPresenterRolePassed())
        return;
    handlingUpdate = true;
    RemoteControlStateHandler(*pInfo);
    handlingUpdate = false;
}

void RemoteControlInterface::RemoteControlStateHandler(const ConferenceInfo &info)
{
    const int s = info.RemoteCtrlSessionState;
    const int p = info.RemoteCtrlParticipantID;
    const QString pText = QString::number(p);
    const int v = idOf(viewerParticipantId);

    if (s != RC_RESET && !isMeetingParticipant(info, p)) {
        RCI_LOG(2, "Remote Control - Viewer is not present in meeting");
        // Limited to an exchange this side still holds. Receiving is ended here because a reset,
        // unlike RC_STOP, brings no cleanup of its own in RemoteControlChangeState.
        if (state != RC_RESET) {
            emit sig_closeRemoteControlProgressDialog();
            emit sig_closeRemoteControlRequestDialog();
            emit sig_closeRemoteControlStoppingDialog();
            controller->RemoteUnInitRecv();
            controller->unhideAllWindows(true);
            RemoteControlChangeState(RC_RESET, pText);
            emit sig_remoteControlStopDialog();
        }
    }
    // With viewer "7" stored, details naming 9 return here without touching the state. Participant
    // 0 goes on, so a plain reset can complete a stop.
    if (p != 0 && p != v) {
        // Another presenter's left-over exchange is cleared.
        if (state == RC_RESET && s != RC_REQUEST)
            RemoteControlChangeState(RC_RESET, pText);
        return;
    }
    switch (s) {
    case RC_RESET:
        // The server's reset is the final step after a stop; in the other states it is ignored
        // here.
        if (state == RC_STOP) {
            RCI_LOG(2, "Remote Control - RESET received from Viewer after STOP sent ");
            state = RC_RESET;
            emit sig_closeRemoteControlStoppingDialog();
        }
        break;
    case RC_ACCEPT:
        // The viewer accepted something this side no longer wants, for instance after a cancel,
        // and is told to stop.
        if (state == RC_RESET) {
            RemoteControlChangeState(RC_STOP, pText);
        } else if (state == RC_REQUEST) {
            emit sig_closeRemoteControlRequestDialog();
            emit sig_displayAcceptToastMessage();
            // Leaving RC_REQUEST makes later updates with RC_ACCEPT fall through both branches, so
            // the message and the timer start just once.
            state = RC_ACCEPT;
            RCI_LOG(2, "Remote Control - Accept received from Viewer after Request sent ");
            if (!requestTimer) {
                requestTimer = new QTimer(this);
                requestTimer->setSingleShot(true);
                connect(requestTimer, &QTimer::timeout, this, &RemoteControlInterface::onRequestTimerExpired);
                // RC_START is not sent yet; onRequestTimerExpired sends it when the delay is over.
                requestTimer->start(kRequestDelayMs);
            }
        }
        break;
    case RC_REJECT:
        if (state == RC_RESET) {
            RemoteControlChangeState(RC_RESET, pText);
        } else if (state == RC_REQUEST) {
            emit sig_closeRemoteControlRequestDialog();
            // Takes the state out of RC_REQUEST, so a repeated rejection raises no second dialog.
            // The confirmed reset then returns it to RC_RESET.
            state = RC_REJECT;
            RCI_LOG(2, "Remote Control - Reject received from Viewer after Request sent ");
            emit sig_remoteControlRejectDialog();
            RemoteControlChangeState(RC_RESET, pText);
        }
        break;
    case RC_STOP:
        // The viewer ended the session. RC_STOP is not sent back, so the cleanup that
        // RemoteControlChangeState does for it is repeated here before the reset.
        if (state == RC_ACCEPT || state == RC_START) {
            emit sig_remoteControlStoppingDialog();
            state = RC_STOP;
            RCI_LOG(2, "Remote Control - Stop received from Viewer");
            controller->RemoteUnInitRecv();
            emit sig_closeRemoteControlProgressDialog();
            emit sig_closeRemoteControlStoppingDialog();
            controller->unhideAllWindows(true);
            RemoteControlChangeState(RC_RESET, pText);
        }
        break;
    default:
        break;
    }
}

RemoteControlHostInterface::RemoteControlHostInterface(RemoteSessionControl *control, QObject *parent)
    : QObject(parent), controller(control)
{
    RCI_LOG(2, "remoteControlHostInterface state %d", state);
}

// Safe to call without a timer. The cleared pointer makes the next start create a new one.
void RemoteControlHostInterface::stopRemoteStartTimer()
{
    if (startTimer) {
        startTimer->stop();
        startTimer->deleteLater();
    }
    startTimer = nullptr;
}

// The start notice has been up long enough and is taken down; the session goes on.
void RemoteControlHostInterface::onRemoteStartTimer()
{
    stopRemoteStartTimer();
    emit sig_destroyConfirmationDialog();
}

// Follows the server's state for this computer as viewer. There is no wait for a reply as on the
// sharing side: the state is changed here directly, and repeated updates are harmless because most
// steps need a particular earlier state.
void RemoteControlHostInterface::on_UpdateMeetingDetails(pConferenceInfo pInfo)
{
    if (!pInfo || handlingUpdate)
        return;
    handlingUpdate = true;
    const int s = pInfo->RemoteCtrlSessionState;
    const int p = pInfo->RemoteCtrlParticipantID;
    const int u = controller->getMeetingParticipantID();
    // The exchange names someone else or nobody. With own ID 7 and details naming 0, a running
    // session is dropped locally and nothing is sent to the server.
    if (p != u) {
        if (state != RC_RESET) {
            // Kept because state is reset first, while the signal and the end of sending depend on
            // what it was.
            const RemoteControlState was = state;
            state = RC_RESET;
            participantId.clear();
            if (was == RC_REQUEST || was == RC_START)
                emit sig_displayRemoteControlCancel();
            // The presenter's side moved on: a running sending channel ends too.
            if (was == RC_START)
                controller->RemoteUnInitSend();
        }
        handlingUpdate = false;
        return;
    }
    if (s != RC_RESET && !isMeetingParticipant(*pInfo, p)) {
        RCI_LOG(2, "Remote Control - Viewer is not present in meeting");
        // Ends this side's exchange when the participant list no longer contains it, and tells the
        // server.
        if (state != RC_RESET) {
            state = RC_RESET;
            controller->changeRemoteControlState(RC_RESET, participantId);
            controller->RemoteUnInitSend();
        }
    }
    switch (s) {
    case RC_RESET:
        RCI_LOG(2, "Remote Control - REMOTE_CTRL_RESET");
        // Ends a running session without sending anything, since the server is already at reset.
        if (state == RC_START) {
            participantId.clear();
            controller->RemoteUnInitSend();
            state = RC_RESET;
            emit sig_displayRemoteControlStop();
        }
        break;
    case RC_REQUEST:
        RCI_LOG(2, "Remote Control - REMOTE_CTRL_REQUEST");
        // Only the first update with the request raises the selection; the following ones find
        // RC_REQUEST and pass.
        if (state == RC_RESET) {
            participantId = QString::number(u);
            state = RC_REQUEST;
            emit sig_displayRemoteControlSelection();
        }
        break;
    case RC_ACCEPT:
        // Taken over from any state. RC_START below depends on it, because sending opens only
        // after an acceptance was seen here.
        state = RC_ACCEPT;
        break;
    case RC_REJECT:
        state = RC_REJECT;
        break;
    case RC_START:
        RCI_LOG(1, "Remote Control - REMOTE_CTRL_START");
        if (state == RC_ACCEPT) {
            // Changed before sending is opened, so the next update with RC_START does not open it
            // a second time.
            state = RC_START;
            controller->RemoteControlInitSend();
            if (!startTimer) {
                startTimer = new QTimer(this);
                startTimer->setSingleShot(true);
                connect(startTimer, &QTimer::timeout, this, &RemoteControlHostInterface::onRemoteStartTimer);
            }
            // The notice stays for kStartNoticeMs, counted anew if the timer was still running.
            startTimer->start(kStartNoticeMs);
            emit sig_displayRemoteControlStarts();
        }
        break;
    case RC_STOP: {
        RCI_LOG(2, "Remote Control - REMOTE_CTRL_STOP");
        const RemoteControlState was = state;
        // Nothing runs here, but the server still holds the stop, so it is answered with a reset.
        // In RC_REQUEST and RC_REJECT the stop is ignored.
        if (was == RC_RESET) {
            controller->changeRemoteControlState(RC_RESET, participantId);
        } else if (was == RC_ACCEPT || was == RC_START) {
            controller->RemoteUnInitSend();
            RCI_LOG(2, "Remote Control - sending REMOTE_CTRL_RESET to server");
            state = RC_RESET;
            // Needs participantId, which is therefore cleared only afterwards.
            controller->changeRemoteControlState(RC_RESET, participantId);
            participantId.clear();
            // A session that was accepted but never started is reported as cancelled, a running
            // one as stopped.
            if (was == RC_ACCEPT)
                emit sig_displayRemoteControlCancel();
            else
                emit sig_displayRemoteControlStop();
        }
        break;
    }
    default:
        break;
    }
    // Each way out must lower the flag, as the early return above does; otherwise all later
    // updates would be ignored.
    handlingUpdate = false;
}
