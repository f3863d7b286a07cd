// Remote control and presenter role of the session controller: the engine
// channel's two roles, the Esc key while controlled, the state changes and
// the state machines' view of the controller.
//
// This file includes the engine's chat header (through the driver), so it
// logs with engineLog and never includes MeetingInterface.h.

#include "KelmoraConference.h"

#include "EngineLog.h"
#include "MouseCanvas.h"
#include "PresenterRoleInterface.h"
#include "RemoteControlInterface.h"
#include "RemoteControlOperations.h"

#include <QDateTime>
#include <QObject>

#define KCR_LOG(severity, ...) engineLog(severity, "../tandrel.cpp", __func__, __LINE__, __VA_ARGS__)

namespace {

// Linear search that returns the first match. The pointer goes into info's own participant list,
// so use it at once and do not keep it across a details update. Null comes back for missing
// details as well as for an unknown id, and the callers below turn both into an empty string.
const MeetingParticipant *participantById(const ConferenceInfo *info, int id)
{
    if (!info)
        return nullptr;
    for (const MeetingParticipant &participant : info->MeetingParticipants)
        if (participant.MeetingParticipantID == id)
            return &participant;
    return nullptr;
}

// The state machines' view of the controller.
class ControllerSession : public QObject, public RemoteSessionControl, public MouseCanvasLink {
public:
    explicit ControllerSession(KelmoraConference *controller) : QObject(controller), c(controller) {}

    // Only sends the matching request through m_operations. m_remoteControlStarted changes later,
    // when a state comes back through on_returnRemoteControl; a state without a case is ignored.
    void changeRemoteControlState(int state, const QString &p) override
    {
        switch (state) {
        case RC_RESET: c->remoteControlReset(p); break;
        case RC_REQUEST: c->remoteControlRequest(p); break;
        case RC_ACCEPT: c->remoteControlAccept(p); break;
        case RC_REJECT: c->remoteControlReject(p); break;
        case RC_START: c->remoteControlStart(p); break;
        case RC_STOP: c->remoteControlStop(p); break;
        default: break;
        }
    }
    void changePresenterRoleState(int state, const QString &p) override { c->changePresenterRoleState(state, p); }
    bool isScreenShareActive() const override { return c->isScreenShareActive(); }
    bool isPresenterRolePassed() const override { return c->isPresenterRolePassed(); }
    int getMeetingParticipantID() const override { return c->getMeetingParticipantID(); }
    void RemoteControlInitRecv() override { c->RemoteControlInitRecv(); }
    void RemoteUnInitRecv() override { c->RemoteUnInitRecv(); }
    void RemoteControlInitSend() override { c->RemoteControlInitSend(); }
    void RemoteUnInitSend() override { c->RemoteUnInitSend(); }
    void unhideAllWindows(bool hide) override { emit c->sig_unhideAllWindows(hide); }
    QString getParticipantNameById(int id) const override
    {
        const MeetingParticipant *p = participantById(c->getConferenceInfo(), id);
        // trimmed() removes the joining space when one name is empty: "Ann" and "" give "Ann", not
        // "Ann ".
        return p ? QString::fromStdString(p->FirstName + " " + p->LastName).trimmed() : QString();
    }
    QString getParticipantIPAddressById(int id) const override
    {
        const MeetingParticipant *p = participantById(c->getConferenceInfo(), id);
        return p ? QString::fromStdString(p->IPAddress) : QString();
    }
    void initializeViewer(int participant) override { emit c->sig_initializeViewer(participant); }
    void uninitViewer() override { emit c->sig_uninitViewer(); }
    void closePresenterRoleState() override { c->closePresenterRoleState(); }
    void displayScreenSharingText(bool show) override { c->displayScreenSharingText(show); }
    void registerHotKeyEscEvent(bool on) override { c->registerHotKeyEscEvent(on); }

    bool isRemoteControlSending() const override { return c->isRemoteControlSending(); }
    void remoteCtrlSendKeyMousePressEvent(const RemoteCtrlEvents &e) override { c->remoteCtrlSendKeyMousePressEvent(e); }
    void remoteCtrlSendMouseMoveEvent(const RemoteCtrlEvents &e) override { c->remoteCtrlSendMouseMoveEvent(e); }
    // The chat engine's server clock; the local clock while the chat engine is not running.
    qint64 currentServerTime() const override
    {
        ChatOperations *chat = c->chatOperations();
        // -1 marks a missing server clock, so a negative value from either path selects the local
        // clock, which counts milliseconds since the epoch. A server value of 0 would be used as
        // it is.
        const qint64 server = chat && chat->isInitialised() ? c->chatCurrentTimestamp() : -1;
        return server >= 0 ? server : QDateTime::currentMSecsSinceEpoch();
    }

private:
    KelmoraConference *c;
};

} // namespace

// Builds the adapter and the driver and wires them up. m_operations must exist by now, and this
// has to run before remoteControlInterface(), remoteControlHostInterface() and
// presenterRoleInterface(), which hand m_remoteSession to the machines they create. Call it once:
// each call makes new objects and another set of connections from m_operations.
void KelmoraConference::connectRemoteControl()
{
    m_remoteSession = new ControllerSession(this);
    m_remoteControl = new RemoteControlOperations(this);
    connect(m_remoteControl, &RemoteControlOperations::sig_remoteCtrlUninitDone, this,
            &KelmoraConference::on_remoteCtrlUninitDone);
    // The emitting thread waits until on_ProxyError returns, that is, until a proxy dialog it
    // opened has closed. The signal must come from another thread than the controller's, because a
    // blocking queued connection within one thread deadlocks.
    connect(m_remoteControl, &RemoteControlOperations::ProxyRequired, this, &KelmoraConference::on_ProxyError,
            Qt::BlockingQueuedConnection);
    connect(m_remoteControl, &RemoteControlOperations::sig_remoteCtrlHTTPError, this,
            &KelmoraConference::sig_remoteCtrlHTTPError);
    connect(m_remoteControl, &RemoteControlOperations::sig_remoteCtrlAuthHTTPError, this,
            &KelmoraConference::on_AuthHTTPError);
    connect(m_operations, &KelmoraConferenceOperations::sig_returnRemoteControl, this,
            &KelmoraConference::on_returnRemoteControl);
    connect(m_operations, &KelmoraConferenceOperations::sig_returnPresenterRole, this,
            &KelmoraConference::on_returnPresenterRole);
    // Injection follows the meeting details: only a session the service shows
    // as accepted or started arms it.
    connect(this, &KelmoraConference::sig_updateMeetingDetails, m_remoteControl, [this](pConferenceInfo info) {
        // updateGrant takes a reference, so null details are dropped here and the driver is left
        // as it was.
        if (info)
            m_remoteControl->updateGrant(*info);
    });
    connectRemotePresenter();
}

MouseCanvasLink *KelmoraConference::mouseCanvasLink() const
{
    // static_cast makes no run-time check; it is valid because connectRemoteControl stores a
    // ControllerSession in m_remoteSession. Going through that class lets the compiler find its
    // MouseCanvasLink base.
    return static_cast<ControllerSession *>(m_remoteSession);
}

// Clears flags only and tells the driver nothing. An engine state of 0 stands for no open channel,
// so close an open one first through RemoteUnInitRecv or RemoteUnInitSend; otherwise the next Init
// call would initialise the driver a second time.
void KelmoraConference::resetRemoteControlState()
{
    m_remoteControlEngineState = 0;
    m_remoteControlSending = false;
    m_remoteControlStarted = false;
    m_presenterRolePassed = false;
    m_remotePresenter = 0;
}

// Built on first use and kept. The connections are made only together with the new machine, so
// repeated calls do not deliver a signal twice, but signals sent before the first call are missed.
RemoteControlInterface *KelmoraConference::remoteControlInterface()
{
    if (!m_remoteControlInterface) {
        auto *machine = new RemoteControlInterface(m_remoteSession, this);
        connect(this, &KelmoraConference::sig_updateMeetingDetails, machine,
                &RemoteControlInterface::on_UpdateMeetingDetails);
        connect(this, &KelmoraConference::sig_remoteControlState, machine,
                &RemoteControlInterface::on_remoteControlState);
        connect(this, &KelmoraConference::sig_endRemoteControl, machine, &RemoteControlInterface::on_endRemoteControl);
        connect(this, &KelmoraConference::sig_hotKeyEvent, machine, &RemoteControlInterface::on_getHotKeyPressed);
        m_remoteControlInterface = machine;
    }
    return m_remoteControlInterface;
}

RemoteControlHostInterface *KelmoraConference::remoteControlHostInterface()
{
    if (!m_remoteControlHostInterface) {
        auto *machine = new RemoteControlHostInterface(m_remoteSession, this);
        connect(this, &KelmoraConference::sig_updateMeetingDetails, machine,
                &RemoteControlHostInterface::on_UpdateMeetingDetails);
        m_remoteControlHostInterface = machine;
    }
    return m_remoteControlHostInterface;
}

PresenterRoleInterface *KelmoraConference::presenterRoleInterface()
{
    if (!m_presenterRoleInterface) {
        auto *machine = new PresenterRoleInterface(m_remoteSession, this);
        connect(this, &KelmoraConference::sig_updateMeetingDetails, machine,
                &PresenterRoleInterface::on_UpdateMeetingDetails);
        connect(this, &KelmoraConference::sig_presenterRolePassed, machine,
                &PresenterRoleInterface::on_presenterRolePassed);
        // Queued, so the machine handles a revoke from the event loop after the emitting code has
        // returned, not in the middle of it.
        connect(this, &KelmoraConference::sig_revokePresenterRole, machine,
                &PresenterRoleInterface::on_revokePresenterRole, Qt::QueuedConnection);
        m_presenterRoleInterface = machine;
    }
    return m_presenterRoleInterface;
}

void KelmoraConference::remoteControlRequest(QString p) { m_operations->remoteControlRequest(p); }
void KelmoraConference::remoteControlAccept(QString p) { m_operations->remoteControlAccept(p); }
void KelmoraConference::remoteControlReject(QString p) { m_operations->remoteControlReject(p); }
void KelmoraConference::remoteControlStart(QString p) { m_operations->remoteControlStart(p); }
void KelmoraConference::remoteControlStop(QString p) { m_operations->remoteControlStop(p); }
void KelmoraConference::remoteControlReset(QString p) { m_operations->remoteControlReset(p); }

void KelmoraConference::on_returnRemoteControl(int state)
{
    KCR_LOG(2, "Remote Control State - %d", state);
    // RC_START is the one state that sets the flag; a later RC_STOP or RC_REJECT clears it. It is
    // updated before the signal goes out, so slots and on_hotKeyPressed see the new value.
    m_remoteControlStarted = state == RC_START;
    emit sig_remoteControlState(state);
}

// Opens the engine channel for the controlled side. m_remoteControlEngineState is shared by both
// roles: 0 is no channel, 1 is open, 2 is a receiving channel that is closing. A call in state 1
// or 2 returns without effect, so an open sending channel also blocks receiving.
void KelmoraConference::RemoteControlInitRecv()
{
    KCR_LOG(2, "RemoteControlInitRecv");
    if (m_remoteControlEngineState != 0)
        return;
    m_remoteControl->remoteCtrlInit(getConferenceInfo(), getMeetingParticipantID(), true);
    m_remoteControlEngineState = 1;
}

void KelmoraConference::RemoteUnInitRecv()
{
    KCR_LOG(2, "RemoteUnInitRecv");
    // With no channel there is nothing to close, so the done signal goes out at once and whoever
    // waits for it is not left hanging. In state 2 neither branch runs, since the driver's own
    // done signal is still to come.
    if (m_remoteControlEngineState == 0) {
        KCR_LOG(2, "on_remoteCtrlUninitDone");
        emit sig_remoteCtrlUninitDone();
    } else if (m_remoteControlEngineState == 1) {
        emit sig_unhideAllWindows(true);
        m_remoteControl->remoteCtrlUnInit(true);
        // State 2 keeps a repeated call from closing the channel twice and keeps both Init methods
        // out until on_remoteCtrlUninitDone sets 0.
        m_remoteControlEngineState = 2;
    }
}

void KelmoraConference::RemoteControlInitSend()
{
    KCR_LOG(2, "RemoteControlInitSend");
    if (m_remoteControlEngineState != 0)
        return;
    m_remoteControl->remoteCtrlInit(getConferenceInfo(), getMeetingParticipantID(), false);
    // Opens the gate for key and mouse events, which the two remoteCtrlSend methods drop while
    // this is false.
    m_remoteControlSending = true;
    m_remoteControlEngineState = 1;
}

void KelmoraConference::RemoteUnInitSend()
{
    KCR_LOG(2, "RemoteUnInitSend");
    if (m_remoteControlEngineState == 0) {
        KCR_LOG(2, "on_remoteCtrlUninitDone");
        emit sig_remoteCtrlUninitDone();
    } else if (m_remoteControlEngineState == 1) {
        m_remoteControl->remoteCtrlUnInit(false);
    }
    // Cleared in each state, so input stops at once although the driver may still be closing the
    // channel. The engine state goes back to 0 in on_remoteCtrlUninitDone.
    m_remoteControlSending = false;
}

void KelmoraConference::on_remoteCtrlUninitDone()
{
    KCR_LOG(2, "on_remoteCtrlUninitDone");
    // Set before the signal, so a slot that reacts to it can open a new channel straight away in
    // either role.
    m_remoteControlEngineState = 0;
    emit sig_remoteCtrlUninitDone();
}

void KelmoraConference::remoteCtrlSendKeyMousePressEvent(const RemoteCtrlEvents &event)
{
    if (m_remoteControlSending)
        m_remoteControl->remoteCtrlSendKeyMousePressEvent(event);
}

void KelmoraConference::remoteCtrlSendMouseMoveEvent(const RemoteCtrlEvents &event)
{
    if (m_remoteControlSending)
        m_remoteControl->remoteCtrlSendMouseMoveEvent(event);
}

void KelmoraConference::displayScreenSharingText(bool show)
{
    // Hiding the text while a channel is open also stops the forwarding of input, yet leaves the
    // channel itself open. Showing it again does not resume sending.
    if (m_remoteControlEngineState == 1 && !show)
        m_remoteControlSending = false;
    emit sig_displayScreenSharingText(show);
}

// Decides whose Esc this is. With no control session started it goes out as a plain
// sig_escapeKeyPressed; during one, a local press becomes sig_hotKeyEvent, which reaches the
// RemoteControlInterface machine if that has been built.
void KelmoraConference::on_hotKeyPressed()
{
    if (!m_remoteControlStarted) {
        emit sig_escapeKeyPressed();
        return;
    }
    // An Esc injected for the remote viewer is not the local user's.
    if (m_remoteControl->isEscapeKeyFromViewer()) {
        // The mark covers a single press: the viewer's Esc is swallowed here, and the next press
        // without a new mark counts as the local user's.
        m_remoteControl->clearEscapeKeyFromViewer();
        return;
    }
    emit sig_hotKeyEvent();
}

void KelmoraConference::changePresenterRoleState(int state, QString viewerId)
{
    KCR_LOG(2, "Change Presenter Role State[%d] ViewerId[%s]", state, qPrintable(viewerId));
    switch (state) {
    case PR_RESET: m_operations->presenterRoleReset(viewerId); break;
    case PR_REQUEST: m_operations->presenterRoleRequest(viewerId); break;
    case PR_ACCEPT: m_operations->presenterRoleAccept(viewerId); break;
    case PR_REJECT: m_operations->presenterRoleReject(viewerId); break;
    case PR_START: m_operations->presenterRoleStart(viewerId); break;
    case PR_STOP: m_operations->presenterRoleStop(viewerId); break;
    default: break;
    }
}

void KelmoraConference::on_returnPresenterRole(int state)
{
    KCR_LOG(2, "on_returnPresenterRole State - %d", state);
    // Like m_remoteControlStarted, true for the start state alone and updated before the signal.
    m_presenterRolePassed = state == PR_START;
    emit sig_presenterRolePassed(state);
}

bool KelmoraConference::isPresenterRoleParticipant(int participant) const
{
    const ConferenceInfo *info = getConferenceInfo();
    return info && info->PresenterRoleParticipantID == participant;
}

void KelmoraConference::closePresenterRoleState()
{
    // A sending remote-control channel of this exchange ends with it.
    if (m_remoteControlSending)
        RemoteUnInitSend();
    emit sig_updatePresenterRoleStateClosed();
}

// ---- Remote-presenter mode ----

void KelmoraConference::connectRemotePresenter()
{
    using Ops = KelmoraConferenceOperations;
    connect(m_operations, &Ops::sig_startScreenShareRemotePresenter, this,
            &KelmoraConference::on_startRemotePresenterScreenShare);
    connect(m_operations, &Ops::sig_viewerNotAvailable, this, &KelmoraConference::on_viewerDisconnected);
    connect(m_operations, &Ops::sig_MessageReceivedFromViewer, this, &KelmoraConference::on_MessageReceivedFromViewer);
    connect(m_operations, &Ops::sig_AddUserToConferenceViewer, this,
            &KelmoraConference::on_AddRemotePresenterToConference);
    connect(m_operations, &Ops::sig_RemoveUserFromConferenceViewer, this,
            &KelmoraConference::on_RemoveUserFromConferenceViewer);
    connect(m_operations, &Ops::sig_PresenterRoleInit, this, &KelmoraConference::on_PresenterRoleInit);
    connect(m_operations, &Ops::sig_invalidMeeting, this, &KelmoraConference::on_invalidMeeting);
    // Queued, so the details are handled after the emitting code has returned. Queued delivery
    // stores a copy of the argument, so pConferenceInfo must be a type that Qt's meta-object
    // system knows.
    connect(m_operations, &Ops::sig_GetMeetingDetailsViewer, this,
            &KelmoraConference::OnComplete_GetConferenceMeetingDetailsViewerTimer, Qt::QueuedConnection);
}

// Switches the controller into remote-presenter mode. Run it before a message is sent:
// sendToViewer addresses the stored viewer id, on_PresenterRoleInit uses the stored application
// id, and incoming viewer messages are ignored while m_remotePresenter is 0.
void KelmoraConference::initRemotePresenter(QString token, QString viewerId, QString applicationId)
{
    setShareToken(token);
    m_remotePresenterViewerId = viewerId;
    m_remotePresenterApplicationId = applicationId;
    m_remotePresenter = 1;
    m_operations->getRestAPIHandle();
    m_operations->getViewerRestAPIHandle();
    m_operations->setRemotePresenterDetails(viewerId, applicationId);
}

void KelmoraConference::getConferenceMeetingDetailsViewer(QByteArray sessionId)
{
    m_operations->getConferenceMeetingDetailsViewer(sessionId);
}

void KelmoraConference::addUserToConferenceViewer() { m_operations->addUserToConferenceViewer(); }

void KelmoraConference::removeUserFromConferenceViewer() { m_operations->removeUserFromConferenceViewer(); }

void KelmoraConference::startRemotePresenterMeetingTimer()
{
    KCR_LOG(2, "Meeting Timer started");
    m_operations->startConferenceMeetingDetailsViewerTimer();
}

void KelmoraConference::stopRemotePresenterMeetingTimer()
{
    KCR_LOG(2, "Meeting Timer stopped");
    m_operations->stopConferenceMeetingDetailsViewerTimer();
}

// Takes plain Latin-1 literals; text built at run time goes through QString as in
// sendAddUserMessage. The type is "STATUS" or "ERROR" in the senders below.
void KelmoraConference::sendToViewer(const char *message, const char *type)
{
    m_operations->sendPresenterRoleEvent(QString::fromLatin1(message), QString::fromLatin1(type),
                                         m_remotePresenterViewerId);
}

void KelmoraConference::sendApplicationLaunchMessage() { sendToViewer("APPLICATION_LAUNCH", "STATUS"); }
void KelmoraConference::sendApplicationUpdateStartMessage() { sendToViewer("APPLICATION_UPDATE_START", "STATUS"); }
void KelmoraConference::sendApplicationUpdateCompleteMessage() { sendToViewer("APPLICATION_UPDATE_COMPLETE", "STATUS"); }
void KelmoraConference::sendApplicationUpdateFailedMessage() { sendToViewer("APPLICATION_UPDATE_FAILED", "STATUS"); }

// The id follows the colon, so participant 42 gives "ADD_USER:42".
void KelmoraConference::sendAddUserMessage(QString participantId)
{
    m_operations->sendPresenterRoleEvent(QStringLiteral("ADD_USER:") + participantId, QStringLiteral("STATUS"),
                                         m_remotePresenterViewerId);
}

void KelmoraConference::sendScreenShareStartMessage()
{
    KCR_LOG(2, "sendScreenShareStartMessage %d", 3);
    sendToViewer("SCREEN_SHARE_STARTED", "STATUS");
}

void KelmoraConference::sendServerConnectionErrorMessage() { sendToViewer("SERVER_CONNECTION_ERROR", "STATUS"); }
// These three failures go out with type "ERROR", while SERVER_CONNECTION_ERROR above is sent as
// "STATUS".
void KelmoraConference::sendHeaderSendFailedMessage() { sendToViewer("HEADER_SEND_FAILED", "ERROR"); }
void KelmoraConference::sendScreenCaptureFailedMessage() { sendToViewer("SCREEN_CAPTURE_FAILED", "ERROR"); }
void KelmoraConference::sendServerPermissionDeniedMessage() { sendToViewer("SERVER_PERMISSION_DENIED", "ERROR"); }
void KelmoraConference::sendScreenShareStopMessage() { sendToViewer("SCREEN_SHARE_STOPPED", "STATUS"); }

void KelmoraConference::on_PresenterRoleInit()
{
    KCR_LOG(2, "Initialize Presenter Role");
    m_operations->InitializePresenterRoleChannel({}, m_remotePresenterApplicationId);
    emit sig_presenterRoleCommInit();
}

void KelmoraConference::on_startRemotePresenterScreenShare()
{
    KCR_LOG(2, "Start Screen share at remote presenter");
    screenShareStart();
}

void KelmoraConference::on_viewerDisconnected() { emit sig_viewerDisconnected(); }

void KelmoraConference::on_AddRemotePresenterToConference(QString participantId)
{
    emit sig_addRemotePresenterDone(participantId);
}

void KelmoraConference::on_RemoveUserFromConferenceViewer()
{
    KCR_LOG(2, "on_RemoveUserFromConferenceViewer");
    emit sig_removeUserFromConferenceViewer();
}

void KelmoraConference::on_MessageReceivedFromViewer(QString message, QString sender)
{
    KCR_LOG(2, "Message sent/received to/from viewer [%s] from ID[%s]", qPrintable(message), qPrintable(sender));
    // Only the viewer that launched this mode is obeyed.
    if (m_remotePresenter == 0 || sender != m_remotePresenterViewerId)
        return;
    if (message == QLatin1String("SCREEN_SHARE_STOP")) {
        emit sig_shareStopFromBrowser();
    } else if (message == QLatin1String("REMOTE_CONTROL_START")) {
        // Only notes the wish. The channel opens in
        // OnComplete_GetConferenceMeetingDetailsViewerTimer, because the session id arrives with
        // the meeting details.
        m_remoteControlSubState = 1;
    } else if (message == QLatin1String("REMOTE_CONTROL_STOP")) {
        // The channel is closed at once, while sub-state 4 leaves the rest of the clean-up, such
        // as removing the progress display, to the next details update. A stop that comes before
        // the channel was opened takes the same way; RemoteUnInitRecv then just sends its done
        // signal.
        RemoteUnInitRecv();
        m_remoteControlSubState = 4;
    }
}

// Moves m_remoteControlSubState forward as details arrive: 0 is idle, 1 start asked for, 2 channel
// requested, 3 controlled, 4 stop asked for. A start with a session id present runs from 1 through
// 2 to 3 in one call, because the steps are separate ifs; with an empty id it stays at 1. A stop
// goes from 4 to 0 on the next usable update.
void KelmoraConference::OnComplete_GetConferenceMeetingDetailsViewerTimer(pConferenceInfo info)
{
    if (!info || (info->Response.HttpResponseCode != 200 && info->Response.HttpResponseCode != 204))
        return;
    if (info->Meeting.IsSendKeyframe) {
        KCR_LOG(2, "generateKeyFrame - Remote Presenter");
        screenShareConfigure();
    }
    // The remote-control driver arms injection from the same details.
    m_remoteControl->updateGrant(*info);
    // updateGrant ran first, so the driver already has this update's grant when the channel opens.
    if (m_remoteControlSubState == 1) {
        // Returning with sub-state 1 unchanged is what makes the next update try again.
        if (info->RemoteCtrlSessionID.empty()) {
            KCR_LOG(2, "Remote Control session ID is not received. Retry");
            return;
        }
        KCR_LOG(2, "Remote control in presenter role init");
        RemoteControlInitRecv();
        m_remoteControlSubState = 2;
    }
    if (m_remoteControlSubState == 2) {
        const QString viewer = QString::number(info->RemoteCtrlParticipantID);
        const QString address = getParticipantIPAddressById(viewer);
        const QString name = getParticipantNameById(viewer);
        KCR_LOG(2, "viewerIPAddress[%s][%s]", qPrintable(address), qPrintable(name));
        unhideAllWindows(false, true);
        emit sig_displayRemoteControlProgress(address, name);
        m_remoteControlSubState = 3;
    } else if (m_remoteControlSubState == 4) {
        // Drops a leftover mark from the viewer's last Esc; otherwise the local user's first press
        // in a later session would be swallowed.
        m_remoteControl->clearEscapeKeyFromViewer();
        unhideAllWindows(true, true);
        m_remoteControlSubState = 0;
        emit sig_destroyRemoteControlProgress();
    }
}

// Counterpart of on_hotKeyPressed for this mode, based on the sub-state. A local Esc does not end
// control here: it is reported to the viewer and the sub-state is left at 3, to be changed by
// REMOTE_CONTROL_STOP.
void KelmoraConference::on_hotKeyForRemotePresenter()
{
    if (m_remoteControlSubState != 3) {
        emit sig_escapeKeyPressed();
        return;
    }
    // An Esc injected for the remote viewer is not the local user's.
    if (m_remoteControl->isEscapeKeyFromViewer()) {
        m_remoteControl->clearEscapeKeyFromViewer();
        return;
    }
    sendToViewer("REMOTE_CONTROL_ESCAPE", "STATUS");
}

void KelmoraConference::emitDisplayToastForSharePresenterRole() { emit sig_displayToastForSharePresenterRole(); }

void KelmoraConference::handlePresenterRoleOnVideo(QString presenterName)
{
    emit sig_handlePresenterRoleOnVideo(presenterName);
}
