// The controller's chat hub: forwards the chat panel's requests to the chat
// driver and relays the driver's events as the controller's signals.

#include "KelmoraConference.h"

#include "MeetingInterface.h"

namespace {

using Self = KelmoraConference;

// The meeting participant with that id (decimal text; not a number reads as 0).
const MeetingParticipant *participantById(const ConferenceInfo *info, const QString &participantId)
{
    // The result points into the list inside info, so it is valid only until that record is
    // replaced or changed; read what is needed at once and copy it. The first match wins, and null
    // stands for a missing record as well as for an unknown ID.
    if (!info)
        return nullptr;
    const int id = participantId.toInt(nullptr, 10);
    for (const MeetingParticipant &participant : info->MeetingParticipants)
        if (participant.MeetingParticipantID == id)
            return &participant;
    return nullptr;
}

} // namespace

// Must run before the other chat methods, which use m_chatOperations without testing it. Call it
// once: another call would create a second driver and leave the first one alive and connected. The
// controller is passed as the driver's parent.
void KelmoraConference::setUpChat()
{
    m_chatOperations = new ChatOperations(this);
    connect(m_chatOperations, &ChatOperations::sig_chatHTTPError, this, &Self::on_ChatHTTPError);
    connect(m_chatOperations, &ChatOperations::sig_authHTTPError, this, &Self::on_AuthHTTPError);
    // The emitting thread waits until on_ProxyError has returned, so whatever that handler sets is
    // in place when the driver goes on. The signal has to come from a thread other than the
    // controller's, because Qt deadlocks on a blocking queued connection within one thread.
    connect(m_chatOperations, &ChatOperations::ProxyRequired, this, &Self::on_ProxyError,
            Qt::BlockingQueuedConnection);
    connect(m_chatOperations, &ChatOperations::sig_uploadMeetingStat, this, &Self::on_MeetingStats);
}

void KelmoraConference::chatInit()
{
    // Conference info and participant ID are read at this moment, so both need their final values
    // before the call.
    m_chatOperations->chatInit(getConferenceInfo(), getMeetingParticipantID(), {});
}

void KelmoraConference::chatUnInit() { m_chatOperations->chatUnInit(); }

void KelmoraConference::chatSendMessage(QString message, std::list<std::string> recipients)
{
    m_chatOperations->chatSendMessage(message, recipients);
}

void KelmoraConference::chatGetLimitedPublicMessageHistory(int count)
{
    m_chatOperations->chatGetLimitedPublicMessageHistory(count);
}

void KelmoraConference::chatSetPresenceStatus(QString status, QString recipient)
{
    m_chatOperations->chatSetPresenceStatus(status, recipient);
}

void KelmoraConference::chatFileDownload(QString fileId, qint64 fileSize, QString url, QString localPath)
{
    m_chatOperations->chatFileDownload(fileId, fileSize, url, localPath);
}

void KelmoraConference::chatFileDownloadAbort(QString fileId) { m_chatOperations->chatFileDownloadAbort(fileId); }

void KelmoraConference::chatFileShare(QString fileId, QString filePath, std::list<std::string> recipients)
{
    m_chatOperations->chatFileShare(fileId, filePath, recipients);
}

void KelmoraConference::chatFileShareAbort(QString fileId) { m_chatOperations->chatFileShareAbort(fileId); }

void KelmoraConference::chatFileUnShare(QString fileId, QString fileName, std::list<std::string> recipients)
{
    m_chatOperations->chatFileUnShare(fileId, fileName, recipients);
}

void KelmoraConference::chatReconnectCallbacks() { m_chatOperations->chatReconnectCallbacks(); }

qint64 KelmoraConference::chatCurrentTimestamp() { return m_chatOperations->chatCurrentTimestamp(); }

// The flag is fixed to true, so this method can show the bubble but not hide it.
void KelmoraConference::showChatBubble() { emit sig_chatBubble(true); }
void KelmoraConference::emitHideChatDialog(bool hideFlag) { emit sig_hideChatDialog(hideFlag); }
void KelmoraConference::emitCloseChatDialog() { emit sig_closeChatDialog(); }

// "Ada" and "Reed" give "Ada Reed"; with an empty last name the result is "Ada" without a trailing
// space. An unknown ID gives an empty string.
QString KelmoraConference::getParticipantNameById(QString participantId) const
{
    const MeetingParticipant *participant = participantById(getConferenceInfo(), participantId);
    if (!participant)
        return QString();
    QString name = QString::fromStdString(participant->FirstName);
    if (!participant->LastName.empty())
        name += QLatin1Char(' ') + QString::fromStdString(participant->LastName);
    return name;
}

// An unknown participant and one without a recorded address look the same to the caller: both give
// an empty string.
QString KelmoraConference::getParticipantIPAddressById(QString participantId) const
{
    const MeetingParticipant *participant = participantById(getConferenceInfo(), participantId);
    return participant ? QString::fromStdString(participant->IPAddress) : QString();
}

// The title is the SessionID itself, and it is empty as long as there is no conference info.
QString KelmoraConference::getConferenceTitle() const
{
    const ConferenceInfo *info = getConferenceInfo();
    return info ? QString::fromStdString(info->SessionID) : QString();
}

// From here on the handlers keep no state and pass their arguments on as received, so a listener
// can connect to the controller alone and needs no pointer to the driver.
void KelmoraConference::on_chatInitComplete() { emit sig_chatInitCompleted(); }
void KelmoraConference::on_chatUnInitComplete() { emit sig_chatUnInitCompleted(); }

void KelmoraConference::on_displayMessageHistory(pHistoryMessageList chatHistoryMessageList, bool isHistoryMessage)
{
    // Listeners clear their view on the first before the page arrives.
    emit sig_displayHistory();
    emit sig_displayHistoryChatMessages(chatHistoryMessageList, isHistoryMessage);
}

void KelmoraConference::on_displayReceivedMessages(pReceivedMessage receivedMessage)
{
    emit sig_displayReceivedChatMessages(receivedMessage);
}

void KelmoraConference::on_statusChangeReceived(pParticipantPresenceStatus presenceStatus)
{
    emit sig_statusChangeReceived(presenceStatus);
}

void KelmoraConference::on_historyStatusListChange(pHistoryStatusList statusList)
{
    emit sig_historyStatusListChange(statusList);
}

void KelmoraConference::on_chatFileStatusReceived(pFileShareStatus pShareStatus)
{
    emit sig_chatFileStatusReceived(pShareStatus);
}

void KelmoraConference::on_chatFileUnShared(ChatAPIResponse response) { emit sig_chatFileUnShared(response); }

// Reached through the connection made in setUpChat.
void KelmoraConference::on_ChatHTTPError(QString message) { emit sig_chatHTTPError(message); }
