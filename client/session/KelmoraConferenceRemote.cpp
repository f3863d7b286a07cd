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
    // The chat engine's server clock takes this place once the chat panel hands it over.
    qint64 currentServerTime() const override { return QDateTime::currentMSecsSinceEpoch(); }

private:
    KelmoraConference *c;
};

} // namespace

void KelmoraConference::connectRemoteControl()
{
    m_remoteSession = new ControllerSession(this);
    m_remoteControl = new RemoteControlOperations(this);
    connect(m_remoteControl, &RemoteControlOperations::sig_remoteCtrlUninitDone, this,
            &KelmoraConference::on_remoteCtrlUninitDone);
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
        if (info)
            m_remoteControl->updateGrant(*info);
    });
}

MouseCanvasLink *KelmoraConference::mouseCanvasLink() const
{
    return static_cast<ControllerSession *>(m_remoteSession);
}

void KelmoraConference::resetRemoteControlState()
{
    m_remoteControlEngineState = 0;
    m_remoteControlSending = false;
    m_remoteControlStarted = false;
    m_presenterRolePassed = false;
}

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
    m_remoteControlStarted = state == RC_START;
    emit sig_remoteControlState(state);
}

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
    if (m_remoteControlEngineState == 0) {
        KCR_LOG(2, "on_remoteCtrlUninitDone");
        emit sig_remoteCtrlUninitDone();
    } else if (m_remoteControlEngineState == 1) {
        emit sig_unhideAllWindows(true);
        m_remoteControl->remoteCtrlUnInit(true);
        m_remoteControlEngineState = 2;
    }
}

void KelmoraConference::RemoteControlInitSend()
{
    KCR_LOG(2, "RemoteControlInitSend");
    if (m_remoteControlEngineState != 0)
        return;
    m_remoteControl->remoteCtrlInit(getConferenceInfo(), getMeetingParticipantID(), false);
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
    m_remoteControlSending = false;
}

void KelmoraConference::on_remoteCtrlUninitDone()
{
    KCR_LOG(2, "on_remoteCtrlUninitDone");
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
    if (m_remoteControlEngineState == 1 && !show)
        m_remoteControlSending = false;
    emit sig_displayScreenSharingText(show);
}

void KelmoraConference::on_hotKeyPressed()
{
    if (!m_remoteControlStarted) {
        emit sig_escapeKeyPressed();
        return;
    }
    // An Esc injected for the remote viewer is not the local user's.
    if (m_remoteControl->isEscapeKeyFromViewer()) {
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
