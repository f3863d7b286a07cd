// Remote-control and presenter-role state changes of the operation layer.

#include "KelmoraConferenceOperations.h"

#include "EngineCallbacks.h"
#include "OperationWatchers.h"

#include <QDateTime>
#include <QTimer>

// Each use defines one member function that sends a single state change.
// OPS_STATE_CHANGE(remoteControlStart, RemoteCtrlStart, rcStart) logs "remoteControlStart", calls
// m_rest->RemoteCtrlStart and keeps the running request in m_watchers->rcStart. Every change has
// its own watcher, so a start need not wait for a running request of another kind. The meeting
// details are tested before SessionID and MeetingUID are read from them. Inside the macro only
// block comments work: a line comment would swallow the continued lines after it.
#define OPS_STATE_CHANGE(method, starter, watcher)                                                  \
    void KelmoraConferenceOperations::method(QString participant)                                   \
    {                                                                                               \
        OPS_LOG(INFO, #method);                                                                     \
        if (!OPS_ALLOWED(m_rest, m_watchers->watcher) || !m_currentInfo)                            \
            return;                                                                                 \
        m_watchers->watcher = m_rest->starter(m_currentInfo->SessionID,                             \
                                              std::to_string(m_currentInfo->Meeting.MeetingUID),    \
                                              participant.toUtf8().toStdString(), {}, this);         \
    }

// Defines the completion slot that belongs to one state change. The watcher is tested first, so a
// call without a pending request does nothing. The number goes out only after the service has
// accepted the change, so listeners never see a state that was merely asked for.
#define OPS_STATE_COMPLETE(slot, watcher, signal, state)                                            \
    void KelmoraConferenceOperations::slot()                                                        \
    {                                                                                               \
        /* A refused change is dropped without an error: the machine waits on its own timers. */ \
        if (m_watchers->watcher && succeeded(responseOf(takeResult(m_watchers->watcher))))          \
            emit signal(state);                                                                     \
    }

// The watcher name ties this table to the one below. remoteControlAccept stores its request in
// rcAccept, and OnComplete_RemoteCtrlAccept takes it from there and emits
// sig_returnRemoteControl(2). Both signals use the same numbers: 1 request, 2 accept, 3 reject, 4
// start, 5 stop, 0 reset. A new row needs its counterpart with the same watcher, or its result is
// never collected.
OPS_STATE_CHANGE(remoteControlRequest, RemoteCtrlRequest, rcRequest)
OPS_STATE_CHANGE(remoteControlAccept, RemoteCtrlAccept, rcAccept)
OPS_STATE_CHANGE(remoteControlReject, RemoteCtrlReject, rcReject)
OPS_STATE_CHANGE(remoteControlStart, RemoteCtrlStart, rcStart)
OPS_STATE_CHANGE(remoteControlStop, RemoteCtrlStop, rcStop)
OPS_STATE_CHANGE(remoteControlReset, RemoteCtrlReset, rcReset)
OPS_STATE_CHANGE(presenterRoleRequest, PresenterRoleRequest, prRequest)
OPS_STATE_CHANGE(presenterRoleAccept, PresenterRoleAccept, prAccept)
OPS_STATE_CHANGE(presenterRoleReject, PresenterRoleReject, prReject)
OPS_STATE_CHANGE(presenterRoleStart, PresenterRoleStart, prStart)
OPS_STATE_CHANGE(presenterRoleStop, PresenterRoleStop, prStop)
OPS_STATE_CHANGE(presenterRoleReset, PresenterRoleReset, prReset)

OPS_STATE_COMPLETE(OnComplete_RemoteCtrlRequest, rcRequest, sig_returnRemoteControl, 1)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlAccept, rcAccept, sig_returnRemoteControl, 2)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlReject, rcReject, sig_returnRemoteControl, 3)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlStart, rcStart, sig_returnRemoteControl, 4)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlStop, rcStop, sig_returnRemoteControl, 5)
OPS_STATE_COMPLETE(OnComplete_RemoteCtrlReset, rcReset, sig_returnRemoteControl, 0)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleRequest, prRequest, sig_returnPresenterRole, 1)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleAccept, prAccept, sig_returnPresenterRole, 2)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleReject, prReject, sig_returnPresenterRole, 3)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleStart, prStart, sig_returnPresenterRole, 4)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleStop, prStop, sig_returnPresenterRole, 5)
OPS_STATE_COMPLETE(OnComplete_PresenterRoleReset, prReset, sig_returnPresenterRole, 0)

// ---- Presenter-role channel ----

void KelmoraConferenceOperations::InitializePresenterRoleChannel(QMap<QString, QString>, QString peer)
{
    // Fills the channel settings from the primary server of the current meeting, takes down an
    // earlier channel, and starts the listener last, when the new interface is initialised and its
    // signals are connected. The queued event connection runs the handler in this object's thread,
    // and its unique flag keeps a repeated set-up from handling each event twice.
    OPS_LOG(INFO, "InitializePresenterRoleChannel [%s]", qPrintable(peer));
    const ConferenceInfo *info = m_currentInfo;
    const MeetingServer server = primaryMeetingServer(info);
    // Compared in lower case, so "Firebase" and "FIREBASE" count as the same server type.
    const bool firebase = QString::fromStdString(server.ServerName).toLower() == QLatin1String("firebase");
    PresenterRoleConfig channel;
    channel.participantID = peer.toUtf8().toStdString();
    channel.serverType = server.ServerName;
    channel.baseURL = server.BaseUrl;
    // The four publish and subscribe keys are copied for other server types only. Mind the
    // numbering: the keys ending in 2 subscribe and those ending in 1 publish, while for the
    // security tokens below 1 belongs to the events and 2 to the heartbeat.
    if (!firebase) {
        channel.eventsSubscribeKey = server.HeaderKey2;
        channel.eventsPublishKey = server.HeaderKey1;
        channel.heartbeatSubscribeKey = server.Key2;
        channel.heartbeatPublishKey = server.Key1;
    }
    channel.eventsSecurityToken = server.SecurityToken1;
    channel.heartbeatSecurityToken = server.SecurityToken2;
    // Without meeting details the two node keys keep the defaults of PresenterRoleConfig.
    if (info) {
        channel.nodeKey1 = info->SessionID;
        channel.nodeKey2 = std::to_string(info->Meeting.MeetingUID);
    }
    // A raw pointer does not keep this object alive, so the channel has to be released before the
    // object goes away.
    channel.userData = this;
    channel.statusCallback = restHTTPErrorCallback;
    channel.messageCallback = presenterRoleEventCallback;
    m_presenterRoleConfig = channel;
    // Events queued for a channel released meanwhile are not this one's.
    m_pendingRoleEvents.clear();

    // Events come from the channel's worker through the callback bridge.
    connect(this, &KelmoraConferenceOperations::sig_PresenterRoleEventReceived, this,
            &KelmoraConferenceOperations::on_PresenterRoleEventReceived,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (m_presenterRole) {
        // A channel of an earlier set-up in the same session: its listener
        // must not deliver twice, and nothing queued goes to it any more.
        for (QFutureWatcherBase *watcher : {static_cast<QFutureWatcherBase *>(m_watchers->prListenStart),
                                            static_cast<QFutureWatcherBase *>(m_watchers->prSendEvent)}) {
            // The wait blocks this thread until the worker is done, because the interface it works
            // on is released right below. Disconnecting afterwards stops a finished signal still
            // in the event queue from running a completion slot against the new channel.
            if (watcher) {
                watcher->waitForFinished();
                watcher->disconnect(this);
                watcher->deleteLater();
            }
        }
        // sendPresenterRoleEvent takes a non-null prSendEvent as a send in progress. Left set, it
        // would queue every later message, and no completion would come to empty the queue.
        m_watchers->prListenStart = nullptr;
        m_watchers->prSendEvent = nullptr;
        m_pendingRoleEvents.clear();
        // deleteLater acts only once control is back in the event loop, so the handle is released
        // explicitly before the new interface is created.
        m_presenterRole->ReleaseRestHandle();
        m_presenterRole->deleteLater();
        m_presenterRole = nullptr;
    }
    m_presenterRole = new MeetingInterface;
    m_presenterRole->InitPresenterRole(m_mainConfig, channel);
    connect(m_presenterRole, &MeetingInterface::sig_RestApiError, this, &KelmoraConferenceOperations::OnRestApiError);
    // The direct connection passes the signal on in the emitting thread at once. With the default
    // type, an emission from a worker would wait for this object's event loop.
    connect(m_presenterRole, &MeetingInterface::sig_ProxyRequired, this,
            &KelmoraConferenceOperations::sig_ProxyRequired, Qt::DirectConnection);

    if (m_watchers->prListenStart && m_watchers->prListenStart->isRunning()) {
        MeetingInterface::LogMessage(ERROR, "../tandreloperations.cpp", "listenPresenterRoleNodeStart", __LINE__,
                                     "Function already in progress or MeetingInterface is nullptr");
        return;
    }
    m_watchers->prListenStart = m_presenterRole->ListenPresenterRoleNodeStart(this);
}

void KelmoraConferenceOperations::OnComplete_ListenPresenterRoleNodeStart()
{
    OPS_LOG(INFO, "OnComplete_ListenPresenterRoleNodeStart");
    // The listener's future carries no value, so there is no result to take and the watcher is
    // dismantled by hand. deleteLater is used because this slot may be running inside the
    // watcher's own signal.
    if (QFutureWatcher<void> *watcher = m_watchers->prListenStart) {
        watcher->disconnect(this);
        watcher->deleteLater();
        m_watchers->prListenStart = nullptr;
    }
}

void KelmoraConferenceOperations::OnComplete_ListenPresenterRoleNodeStop()
{
    OPS_LOG(INFO, "OnComplete_ListenPresenterRoleNodeStop");
}

void KelmoraConferenceOperations::on_PresenterRoleEventReceived(PresenterRoleEvent event)
{
    OPS_LOG(INFO, "on_PresenterRoleEventReceived %s %s %s", event.Message.c_str(), event.ReceiveFrom.c_str(),
            event.SendTo.c_str());
    // Message and sender are passed on; the recipient appears in the log line only.
    emit sig_MessageReceivedFromViewer(QString::fromStdString(event.Message), QString::fromStdString(event.ReceiveFrom));
}

void KelmoraConferenceOperations::sendPresenterRoleEvent(QString message, QString messageType, QString recipient)
{
    if (!m_presenterRole) {
        OPS_LOG(ERROR, "MeetingInterface is nullptr");
        return;
    }
    // One send runs at a time and the rest wait in order. If A, B and C are sent in quick
    // succession, A leaves at once, A's completion sends B and B's completion sends C. The
    // completion reads the queued fields by position, so message, type and recipient must stay in
    // this order.
    if (m_watchers->prSendEvent) {
        OPS_LOG(ERROR, "Function already in progress, waiting for completion");
        m_pendingRoleEvents.append({message, messageType, recipient});
        return;
    }
    m_watchers->prSendEvent = m_presenterRole->SendPresenterRoleEvent(
        message.toUtf8().toStdString(), messageType.toUtf8().toStdString(), recipient.toUtf8().toStdString(), {},
        this);
}

void KelmoraConferenceOperations::OnComplete_SendPresenterRoleEvent()
{
    // The HTTP code of the send is not examined: the viewer's state follows
    // its own channel.
    takeResult(m_watchers->prSendEvent);
    // The viewer poll sets this flag when the service reports the meeting as invalid. The end of
    // the session is then announced after the next send has finished, whether or not it succeeded.
    // Clearing the flag before the signal keeps a later completion from announcing it again.
    if (m_endSessionAfterEvent) {
        m_endSessionAfterEvent = false;
        emit sig_EndSession(true);
    }
    // Only one message is taken, since the completion of this send fetches the next. If the
    // channel is gone the whole queue is dropped, because no further completion would work it off.
    if (!m_pendingRoleEvents.isEmpty()) {
        const QStringList next = m_pendingRoleEvents.takeFirst();
        if (!m_presenterRole) {
            m_pendingRoleEvents.clear();
            return;
        }
        m_watchers->prSendEvent = m_presenterRole->SendPresenterRoleEvent(
            next.at(0).toUtf8().toStdString(), next.at(1).toUtf8().toStdString(), next.at(2).toUtf8().toStdString(),
            {}, this);
    }
}

void KelmoraConferenceOperations::OnComplete_SendPresenterRoleHeartbeat() {}

// ---- Remote-presenter mode ----

void KelmoraConferenceOperations::setRemotePresenterDetails(QString first, QString second)
{
    OPS_LOG(INFO, "setRemotePresenterDetails:ApplicationId [%s], ViewerID [%s]", qPrintable(first),
            qPrintable(second));
    // Both ids return as the user name of the join: "app7" and "v3" enter the meeting as first
    // name "RemotePresenter_app7" and last name "v3".
    m_presenterFirstId = first;
    m_presenterSecondId = second;
    // A launch has not joined the viewer's meeting: the details are asked for
    // as participant 0 until the join.
    m_joined = false;
    QMutexLocker locker(&m_stateLock);
    m_participantId = 0;
}

void KelmoraConferenceOperations::OnServerTokensReceivedViewer(QMap<QString, QString>)
{
    // The tokens themselves are not read here; their arrival is the cue to set up the presenter
    // role.
    OPS_LOG(INFO, "sig_PresenterRoleInit");
    emit sig_PresenterRoleInit();
}

void KelmoraConferenceOperations::getConferenceMeetingDetailsViewer(QByteArray sessionId)
{
    // State 0 lets the next successful join ask for the screen share again. The session id is kept
    // for a repeat from the completion. Both are set before the busy check, so they change even
    // when no request goes out.
    m_screenShareSessionState = 0;
    m_viewerSessionId = sessionId;
    OPS_LOG(INFO, "getConferenceMeetingDetailsViewer [%s]", sessionId.constData());
    if (!OPS_ALLOWED(m_viewerRest, m_watchers->viewerDetails))
        return;
    m_watchers->viewerDetails = m_viewerRest->GetMeetingDetailsViewer(
        sessionId.toStdString(), std::to_string(m_participantId), {}, this);
}

void KelmoraConferenceOperations::OnComplete_GetConferenceMeetingDetailsViewer()
{
    OPS_LOG(INFO, "OnComplete_GetConferenceMeetingDetailsViewer");
    // The viewer answers are the engine's own records: copied, never deleted.
    const ConferenceInfo *result = takeResult(m_watchers->viewerDetails);
    adoptConferenceInfo(result);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    if (response.HttpResponseCode == 0) {
        getConferenceMeetingDetailsViewer(m_viewerSessionId);
        if (m_zeroStatusRetryCount++ < 3)
            return;
    } else if (succeeded(response)) {
        MeetingInterface::LogMessage(INFO, "../tandreloperations.cpp", "OnServerTokensReceivedViewer", __LINE__,
                                     "sig_PresenterRoleInit");
        // A successful answer leads to the same signal as OnServerTokensReceivedViewer. The
        // counter is cleared as well because the timed poll shares it.
        emit sig_PresenterRoleInit();
        m_zeroStatusRetryCount = 0;
        return;
    }
    m_zeroStatusRetryCount = 0;
    checkServerResponseError(m_currentInfo ? m_currentInfo->Response : response);
}

void KelmoraConferenceOperations::startConferenceMeetingDetailsViewerTimer()
{
    // The pointer doubles as the running flag, so a second start changes nothing. The interval is
    // read only here: a new value takes effect after a stop and another start.
    if (m_viewerPollTimer)
        return;
    m_viewerPollTimer = new QTimer(this);
    connect(m_viewerPollTimer, &QTimer::timeout, this,
            &KelmoraConferenceOperations::on_getConferenceMeetingDetailsViewerTimer);
    m_viewerPollTimer->start(m_viewerPollIntervalMs);
}

void KelmoraConferenceOperations::stopConferenceMeetingDetailsViewerTimer()
{
    if (!m_viewerPollTimer)
        return;
    // Stopping ends the ticks but does not cancel a poll already on its way; its completion still
    // runs. The null pointer allows the next start.
    m_viewerPollTimer->stop();
    m_viewerPollTimer->deleteLater();
    m_viewerPollTimer = nullptr;
}

void KelmoraConferenceOperations::on_getConferenceMeetingDetailsViewerTimer() { getConferenceMeetingDetailsViewerTimer(); }

void KelmoraConferenceOperations::getConferenceMeetingDetailsViewerTimer()
{
    // Ticks are skipped while an answer is outstanding. With a 1000 ms interval and an answer that
    // takes 3500 ms, the tick at 1000 sends, those at 2000, 3000 and 4000 do nothing, and the one
    // at 5000 sends again.
    if (!m_pollReady)
        return;
    if (!OPS_ALLOWED(m_viewerRest, m_watchers->viewerDetailsTimer) || !m_currentInfo)
        return;
    // Cleared only once the request is certain to go out. If it were cleared before the checks, a
    // refused tick would leave it false with no completion to set it, and polling would stop.
    m_pollReady = false;
    m_watchers->viewerDetailsTimer = m_viewerRest->GetMeetingDetailsViewerTimer(
        m_currentInfo->SessionID, std::to_string(m_participantId), {}, this);
}

namespace {

// An empty list gives false, which the poll below reads as the participant being gone.
bool hasOnlineParticipant(const ConferenceInfo &info, int id)
{
    for (const MeetingParticipant &participant : info.OnlineParticipants)
        if (participant.MeetingParticipantID == id)
            return true;
    return false;
}

bool hasOnlineHost(const ConferenceInfo &info)
{
    // The comparison is case-sensitive: only the exact role "Host" counts.
    for (const MeetingParticipant &participant : info.OnlineParticipants)
        if (participant.Role == "Host")
            return true;
    return false;
}

} // namespace

void KelmoraConferenceOperations::OnComplete_GetConferenceMeetingDetailsViewerTimer()
{
    // Watches the gap between two completions and only logs it. The first completion measures
    // against itself and gives 0. After one at 10000, a completion at 15000 stays quiet and one at
    // 15001 is logged.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastCompletionTime == 0)
        m_lastCompletionTime = now;
    if (now - m_lastCompletionTime > 5000)
        OPS_LOG(ERROR, "GetConferenceMeetingDetailsViewerTimer call time difference : %lld msec",
                static_cast<long long>(now - m_lastCompletionTime));
    m_lastCompletionTime = now;

    const ConferenceInfo *result = takeResult(m_watchers->viewerDetailsTimer);
    adoptConferenceInfo(result);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    // Set before the answer is judged, so that every way out of this method, including the early
    // returns, lets the next tick send.
    m_pollReady = true;

    // Only the HTTP result decides whether the server counts as reachable. The service's own
    // StatusCode is examined inside, and a value other than -1 or 1 just resets the retry counter.
    if (result && m_currentInfo && httpOk(response)) {
        ConferenceInfo &info = *m_currentInfo;
        if (response.StatusCode == -1) {
            OPS_LOG(INFO, "INVALID_MEETING_VIEWER hence quitting the remote presenter application");
            // Set before the signal, because a slot connected to it may send a last event at once,
            // and it is that send's completion that turns the flag into sig_EndSession(true).
            m_endSessionAfterEvent = true;
            emit sig_invalidMeeting();
        } else if (response.StatusCode == 1) {
            // While nobody shares, the id of the last share is kept.
            if (info.Meeting.ScreenSharingStatus)
                m_screenSharingId = QByteArray::fromStdString(info.Meeting.ScreenSharingID);
            // A single question, answered from the first valid list that arrives and then
            // withdrawn.
            if (m_prevHostCheckRequested) {
                m_prevHostCheckRequested = false;
                emit sig_prevHostPresent(hasOnlineHost(info));
            }
            // Before the join this computer is in no list: nothing was removed.
            if (m_joined && m_removalCheckArmed && !hasOnlineParticipant(info, m_participantId)) {
                OPS_LOG(INFO, "Server removed the participant from Meeting [%s]",
                        std::to_string(m_participantId).c_str());
                // Disarmed so that a removal is announced once and not again with every poll; the
                // next successful join arms it again.
                m_removalCheckArmed = false;
                emit sig_RemovedByServer();
            }
            // This check has no such latch: the signal repeats with each valid poll for as long as
            // the presenter-role participant is missing from the list.
            if (!hasOnlineParticipant(info, info.PresenterRoleParticipantID)) {
                OPS_LOG(INFO, "Viewer Not available in a meeting hence quitting. ViewerID: %d",
                        info.PresenterRoleParticipantID);
                emit sig_viewerNotAvailable();
            }
            emit sig_GetMeetingDetailsViewer(m_currentInfo);
        }
        m_zeroStatusRetryCount = 0;
        return;
    }
    OPS_LOG(INFO, "KelmoraConferenceOperations::Connectivity with the server is lost.");
    // The next tick is the retry, so nothing is sent here. Three zero codes in a row pass silently
    // with the counter at 0, 1 and 2; the fourth finds 3, resets the counter and reports the
    // error. Any other failing code is reported at once.
    if (response.HttpResponseCode == 0 && m_zeroStatusRetryCount++ < 3)
        return;
    m_zeroStatusRetryCount = 0;
    checkServerResponseError(m_currentInfo ? m_currentInfo->Response : response);
}

void KelmoraConferenceOperations::addUserToConferenceViewer()
{
    OPS_LOG(INFO, "addUserToConferenceViewer");
    // The join state is reset before the busy check, so this computer counts as not joined even if
    // the request is refused. The inner block ends the lock before the calls that follow.
    m_joined = false;
    m_meetingAlreadyStarted = false;
    {
        QMutexLocker locker(&m_stateLock);
        m_participantId = 0;
    }
    stopActiveMeetingTimer(true);
    const System_Info system = getSystemInfo();
    User user;
    user.FirstName = ("RemotePresenter_" + m_presenterFirstId).toUtf8().toStdString();
    user.LastName = m_presenterSecondId.toUtf8().toStdString();
    if (!OPS_ALLOWED(m_viewerRest, m_watchers->viewerAddUser) || !m_currentInfo)
        return;
    // The request receives this address for the new id. It is zeroed after the busy check, so a
    // join still running keeps its target. The completion copies it to m_participantId only on
    // success; after a refused join that id stays 0.
    m_joinParticipantId = 0;
    m_watchers->viewerAddUser = m_viewerRest->AddUserToConferenceViewer(
        m_currentInfo->SessionID, user, 0, system, QStringLiteral("50"), QStringLiteral("-1"), 1,
        &m_joinParticipantId, {}, this);
}

void KelmoraConferenceOperations::OnComplete_AddUserToConferenceViewer()
{
    OPS_LOG(INFO, "OnComplete_AddUserToConferenceViewer");
    const ServerResponse response = responseOf(takeResult(m_watchers->viewerAddUser));
    if (!succeeded(response)) {
        checkServerResponseError(response);
        return;
    }
    {
        QMutexLocker locker(&m_stateLock);
        m_participantId = m_joinParticipantId;
    }
    // The poll's removal check needs both flags, and they are set only after the new id is in
    // place for it to look up.
    m_joined = true;
    m_removalCheckArmed = true;
    // The start signal is sent from state 0 only, and state 1 then blocks a repeat on another
    // join. A started share raises the state to 2 and an ended one returns it to 1.
    if (m_screenShareSessionState == 0) {
        m_screenShareSessionState = 1;
        emit sig_startScreenShareRemotePresenter();
        OPS_LOG(INFO, "StartRemotePresenterSession");
    }
    emit sig_AddUserToConferenceViewer(QString::number(m_participantId));
}

void KelmoraConferenceOperations::removeUserFromConferenceViewer()
{
    OPS_LOG(INFO, "removeUserFromConferenceViewer");
    if (!OPS_ALLOWED(m_viewerRest, m_watchers->viewerRemoveUser) || !m_currentInfo)
        return;
    m_watchers->viewerRemoveUser = m_viewerRest->RemoveUserFromConferenceViewer(
        m_currentInfo->SessionID, std::to_string(m_participantId), {}, this);
}

void KelmoraConferenceOperations::OnComplete_RemoveUserFromConferenceViewer()
{
    OPS_LOG(INFO, "OnComplete_RemoveUserFromConferenceViewer");
    const ServerResponse response = responseOf(takeResult(m_watchers->viewerRemoveUser));
    if (succeeded(response)) {
        m_screenShareSessionState = 0;
        emit sig_RemoveUserFromConferenceViewer();
        return;
    }
    // Leaving goes on even if the service refuses: listeners get the same signal as on success,
    // ahead of the error handling. The share state, however, keeps its value.
    emit sig_RemoveUserFromConferenceViewer();
    checkServerResponseError(response);
}
