// The control-interrupt channel of a session and the meeting-host handshake.

#include "KelmoraConferenceOperations.h"

#include "EngineCallbacks.h"
#include "OperationWatchers.h"

#include <QRandomGenerator>
#include <QTimer>

namespace {
// Every message from sendInterruptMessage goes out under this one type, so the receiver tells
// "Request", "Ack", "Accept" and "Reject" apart by their text.
const char kMessageType[] = "MeetingHostRequest";
} // namespace

void KelmoraConferenceOperations::InitializeInterruptChannel()
{
    OPS_LOG(INFO, "InitializeInterruptChannel");
    // A fresh sender identity per session; two clients started in the same
    // second must not share it, so it comes from the system's generator.
    m_interruptClientId = QByteArray::number(QRandomGenerator::system()->bounded(1, 2147483647));

    const ConferenceInfo *info = m_currentInfo;
    const MeetingServer primary = primaryMeetingServer(info);
    // The name is lowered first, so "Firebase" and "FIREBASE" match too. A match leaves both keys
    // empty below.
    const bool firebase = QString::fromStdString(primary.ServerName).toLower() == QLatin1String("firebase");
    CtrlIntrpConfig channel;
    if (info) {
        channel.participantName = info->FirstName + " " + info->LastName;
        channel.nodeKey1 = info->SessionID;
        channel.nodeKey2 = std::to_string(info->Meeting.MeetingUID);
    }
    // This is the random id, not m_participantId. Answers are addressed to it, and
    // on_CtrlIntrptMessageReceived uses it to drop the client's own messages.
    channel.participantID = m_interruptClientId.toStdString();
    channel.serverType = primary.ServerName;
    channel.baseURL = primary.BaseUrl;
    // Mind the crossing: the subscribe key comes from HeaderKey2 and the publish key from
    // HeaderKey1.
    channel.subscribeKey = firebase ? std::string() : primary.HeaderKey2;
    channel.publishKey = firebase ? std::string() : primary.HeaderKey1;
    channel.securityToken = primary.SecurityToken1;
    channel.userData = this;
    channel.statusCallback = restHTTPErrorCallback;
    channel.messageCallback = ctrlIntrptMessageCallback;
    m_ctrlIntrpConfig = channel;

    // The old timer must go before the pointer is overwritten. It is a child of this object and
    // would otherwise live on and could still fire into the slot.
    stopActiveMeetingTimer(true);
    m_activeMeetingTimer = new QTimer(this);
    m_activeMeetingTimer->setSingleShot(true);
    connect(m_activeMeetingTimer, &QTimer::timeout, this,
            &KelmoraConferenceOperations::onActiveMeetingDetectedTimerExpired);

    if (m_ctrlIntrp) {
        // A channel of an earlier set-up in the same session.
        m_ctrlIntrp->ReleaseRestHandle();
        m_ctrlIntrp->deleteLater();
    }
    m_ctrlIntrp = new MeetingInterface;
    m_ctrlIntrp->InitCtrlIntrp(m_mainConfig, channel);
    connectInstance(m_ctrlIntrp);
}

void KelmoraConferenceOperations::listenNodeStart()
{
    if (!m_ctrlIntrp || (m_watchers->listenStart && m_watchers->listenStart->isRunning())) {
        OPS_LOG(ERROR, "Function already in progress or MeetingInterface is nullptr");
        return;
    }
    // The check above has ruled out a running start, so the old watcher can be deleted directly;
    // on the first start it is null and delete does nothing.
    delete m_watchers->listenStart;
    m_watchers->listenStart = m_ctrlIntrp->ListenInterruptNodeStart(this);
}

void KelmoraConferenceOperations::sendInterruptMessage(const char *message, const std::string &sendTo)
{
    if (!m_ctrlIntrp)
        return;
    if (m_watchers->sendMessage && !m_watchers->sendMessage->isRunning())
        m_watchers->sendMessage->deleteLater();
    m_watchers->sendMessage = m_ctrlIntrp->SendCtrlIntrptMessage(message, kMessageType, sendTo, {}, this);
}

// Decides how to join once the channel listens. With no meeting running there is nothing to
// settle; with the host offline the join goes ahead at once; with the host online a "Request" is
// sent and the answer or the timer decides.
void KelmoraConferenceOperations::OnComplete_ListenInterruptNodeStart()
{
    OPS_LOG(INFO, "OnComplete_ListenInterruptNodeStart");
    if (!m_meetingAlreadyStarted)
        return;
    if (!hostOnline()) {
        m_hostPresenceWatch = false;
        m_meetingAlreadyStarted = false;
        emit sig_MeetingAlreadyInProgress(false, true);
        getVOIPConfiguration();
        return;
    }
    m_hostPresenceWatch = true;
    {
        // Both flags are reset before the "Request" leaves. A leftover m_decided would make the
        // next "Ack" be ignored and keep the timer from being started.
        QMutexLocker locker(&m_handshakeLock);
        m_decided = false;
        m_waitingForAnswer = false;
    }
    // The request goes to the host's participant number because its random channel id is unknown
    // here. The host answers to the random id it finds in ReceiveFrom.
    sendInterruptMessage("Request", std::to_string(m_currentInfo->HostParticipant.MeetingParticipantID));
}

void KelmoraConferenceOperations::OnComplete_SendCtrlIntrptMessage()
{
    if (m_meetingAlreadyStarted) {
        // The "Request" is out: wait for the running client's acknowledgement.
        bool decided;
        {
            // The "Ack" can overtake this completion. m_decided is then already true and the timer
            // is not started.
            QMutexLocker locker(&m_handshakeLock);
            decided = m_decided;
        }
        if (!decided && m_activeMeetingTimer)
            m_activeMeetingTimer->start(m_activeMeetingTimeoutMs);
        return;
    }
    // Only meetingRequestStatus sets this flag, so a completed "Ack" is not reported as an answer,
    // while a completed "Accept" emits the signal with true.
    if (m_statusNotificationPending) {
        m_statusNotificationPending = false;
        emit sig_meetingRequestStatusNotified(m_accepted);
    }
}

void KelmoraConferenceOperations::stopActiveMeetingTimer(bool remove)
{
    if (!m_activeMeetingTimer)
        return;
    m_activeMeetingTimer->stop();
    if (remove) {
        m_activeMeetingTimer->deleteLater();
        m_activeMeetingTimer = nullptr;
    }
}

// Ends the handshake in favour of joining. The flag is cleared first, so later messages and send
// completions are no longer treated as part of the handshake.
void KelmoraConferenceOperations::joinAnyway()
{
    m_meetingAlreadyStarted = false;
    emit sig_MeetingAlreadyInProgress(false, true);
    getVOIPConfiguration();
}

void KelmoraConferenceOperations::onActiveMeetingDetectedTimerExpired()
{
    OPS_LOG(INFO, "onActiveMeetingDetectedTimerExpired");
    {
        // Timeout and "Ack" both claim m_decided under this lock, and whichever comes first wins.
        // If the "Ack" was first, the expiry does nothing and the user's answer is awaited.
        QMutexLocker locker(&m_handshakeLock);
        if (m_decided)
            return;
        m_decided = true;
    }
    stopActiveMeetingTimer(true);
    joinAnyway();
}

void KelmoraConferenceOperations::on_CtrlIntrptMessageReceived(CtrlIntrptMessage message)
{
    const std::string ownId = m_interruptClientId.toStdString();
    if (message.ReceiveFrom == ownId) {
        OPS_LOG(INFO, "Ignore Message %s [%s -> %s]", message.Message.c_str(), message.ReceiveFrom.c_str(),
                message.SendTo.c_str());
        return;
    }
    if (!m_currentInfo)
        return;

    // Running side: a request addressed to the meeting's host participant, and
    // only when that participant is this client.
    const std::string hostId = std::to_string(m_currentInfo->HostParticipant.MeetingParticipantID);
    // Example: with host participant 7, a "Request" sent to "7" is answered only if this client
    // has joined and its own m_participantId is 7.
    if (message.Message == "Request" && message.SendTo == hostId && m_joined
        && hostId == std::to_string(m_participantId)) {
        OPS_LOG(INFO, "Received Request [%s -> %s]", message.ReceiveFrom.c_str(), message.SendTo.c_str());
        // The sender is kept because the user answers later, through meetingRequestStatus. The
        // "Ack" goes out at once so that the joining side stops its timer meanwhile.
        m_requesterId = QByteArray::fromStdString(message.ReceiveFrom);
        sendInterruptMessage("Ack", message.ReceiveFrom);
        emit sig_MeetingRequestReceived();
        return;
    }
    // Joining side: answers addressed to this client only.
    if (message.SendTo != ownId || !m_meetingAlreadyStarted)
        return;
    if (message.Message == "Ack") {
        OPS_LOG(INFO, "Received Ack [%s -> %s]", message.ReceiveFrom.c_str(), message.SendTo.c_str());
        {
            QMutexLocker locker(&m_handshakeLock);
            if (m_decided)
                return;
            m_decided = true;
            // From here on an "Accept" or "Reject" counts; without a preceding "Ack" it is ignored
            // below.
            m_waitingForAnswer = true;
        }
        stopActiveMeetingTimer(false);
        emit sig_MeetingTimerStart(false);
        return;
    }
    const bool accept = message.Message == "Accept";
    if (!accept && message.Message != "Reject")
        return;
    OPS_LOG(INFO, accept ? "Received Accept [%s -> %s]" : "Received Reject [%s -> %s]", message.ReceiveFrom.c_str(),
            message.SendTo.c_str());
    {
        QMutexLocker locker(&m_handshakeLock);
        // Clearing the flag under the lock lets one answer through per "Ack". A repeated "Accept"
        // finds it false and cannot join twice.
        if (!m_waitingForAnswer)
            return;
        m_waitingForAnswer = false;
    }
    stopActiveMeetingTimer(false);
    emit sig_MeetingTimerStop();
    if (accept) {
        joinAnyway();
        return;
    }
    // A rejection ends the handshake without getVOIPConfiguration, and the second signal argument
    // is false where joinAnyway sends true.
    m_meetingAlreadyStarted = false;
    emit sig_MeetingAlreadyInProgress(false, false);
}

void KelmoraConferenceOperations::meetingRequestStatus(bool accept)
{
    // A refused answer was not sent: it must neither be reported as sent nor
    // replace the answer whose send is still running.
    if (!MeetingInterface::requestAllowed(m_ctrlIntrp, m_watchers->sendMessage, "../tandreloperations.cpp",
                                          "meetingRequestStatus"))
        return;
    // Set before sending, so that OnComplete_SendCtrlIntrptMessage finds the flag and the answer
    // when the send ends.
    m_statusNotificationPending = true;
    m_accepted = accept;
    sendInterruptMessage(accept ? "Accept" : "Reject", m_requesterId.toStdString());
}

void KelmoraConferenceOperations::listenNodeStop()
{
    // Cleared before the stop is requested, so a "Request" that still arrives is no longer
    // acknowledged.
    m_joined = false;
    {
        QMutexLocker locker(&m_stateLock);
        m_participantId = 0;
    }
    // A stop whose release still waits for a running request counts as running.
    if (!m_ctrlIntrp && !m_releaseWait) {
        // With no channel there is nothing to stop, but the completion is still run so that
        // callers receive sig_listenNodeStopped.
        OnComplete_ListenInterruptNodeStop();
        return;
    }
    if (m_releaseWait || (m_watchers->listenStop && m_watchers->listenStop->isRunning())) {
        OPS_LOG(ERROR, "Function already in progress or MeetingInterface is nullptr");
        return;
    }
    delete m_watchers->listenStop;
    // While this is set, uploadAudioCallStatistics drops its reports. finishListenNodeStop clears
    // it before emitting, so receivers of the signal already see the stop as finished.
    m_listenNodeStopping = true;
    m_watchers->listenStop = m_ctrlIntrp->ListenInterruptNodeStop({}, this);
}

void KelmoraConferenceOperations::OnComplete_ListenInterruptNodeStop()
{
    if (!m_ctrlIntrp) {
        finishListenNodeStop();
        return;
    }
    stopActiveMeetingTimer(true);
    releaseWhenIdle();
}

void KelmoraConferenceOperations::finishListenNodeStop()
{
    m_listenNodeStopping = false;
    emit sig_listenNodeStopped();
}
