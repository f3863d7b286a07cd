/*
 * Starts and ends the screen-share session on the meeting service and uploads the statistics of
 * the share, the watched screen and the meeting. A request that passes its checks leaves a watcher
 * behind, and the matching completion slot collects the result and reports it by signal where
 * there is something to report. Meeting statistics take a longer way: the record is stored, the
 * control channel is asked for its counters, and the completion merges both before the upload. The
 * share state and sharing id set here are also used by the remote-presenter join and poll.
 */
#include "KelmoraConferenceOperations.h"
#include "OperationWatchers.h"

#include <QMutexLocker>

// The screen-share session requests. Sharing is offered only inside a
// meeting: without meeting details a request is dropped with a log line.

void KelmoraConferenceOperations::startSession(QString token, QString participant)
{
    OPS_LOG(INFO, "startSession");
    if (!OPS_ALLOWED(m_rest, m_watchers->startSession))
        return;
    if (!m_currentInfo) {
        OPS_LOG(ERROR, "pInfo is nullptr");
        return;
    }
    // The task writes the service's ScreenSharingID here; read in the completion.
    m_startedSharingId.clear();
    // The string is cleared only after the busy check, because a start still running writes to the
    // same member.
    m_watchers->startSession = m_rest->StartSession(m_currentInfo->SessionID, participant.toStdString(),
                                                    token.toStdString(), &m_startedSharingId, {}, this);
}

void KelmoraConferenceOperations::endSession(QString token)
{
    OPS_LOG(INFO, "endSession");
    if (!OPS_ALLOWED(m_rest, m_watchers->endSession))
        return;
    if (!m_currentInfo) {
        OPS_LOG(ERROR, "pInfo is nullptr");
        return;
    }
    m_watchers->endSession = m_rest->EndSession(m_currentInfo->SessionID, token.toStdString(), {}, this);
}

void KelmoraConferenceOperations::OnComplete_StartSession()
{
    ServerResponse response;
    const bool ok = completeChecked(m_watchers->startSession, __func__, "StartSession", &response);
    {
        // The id is stored whatever the outcome, so a start that brought none replaces the earlier
        // id with an empty one. The block releases the lock before the signal, so a directly
        // connected slot can take it.
        QMutexLocker locker(&m_stateLock);
        m_screenSharingId = QByteArray::fromStdString(m_startedSharingId);
    }
    if (ok)
        m_screenShareSessionState = 2;
    emit sig_StartSession(ok, QString::fromStdString(m_startedSharingId));
}

void KelmoraConferenceOperations::OnComplete_EndSession()
{
    ServerResponse response;
    const bool ok = completeChecked(m_watchers->endSession, __func__, "EndSession", &response);
    // Back to 1 and not 0: the join still stands, and 0 would make another join ask for the share
    // again.
    if (ok)
        m_screenShareSessionState = 1;
    emit sig_EndSession(ok);
}

// No request starts a pause on the service; a share pauses in the pipeline only.
void KelmoraConferenceOperations::OnComplete_PauseSession() { emit sig_PauseSession(); }

// ---- Statistics reports ----
// One report of each kind at a time: a record that meets its running
// predecessor is dropped, as is every report but the watched screen's while
// the meeting is being left.

void KelmoraConferenceOperations::uploadScreenShareStatistics(QString token, ScreenShareStatistics statistics)
{
    OPS_LOG(INFO, "uploadScreenShareStatistics");
    if (!m_currentInfo) {
        OPS_LOG(INFO, "pInfo is nullptr");
        return;
    }
    // While the listener is being stopped, a null interface is handed to the check, which refuses
    // the upload just as if there were no service connection.
    if (!OPS_ALLOWED(m_listenNodeStopping ? nullptr : m_rest, m_watchers->screenShareStatistics))
        return;
    m_watchers->screenShareStatistics = m_rest->UploadScreenShareStatistics(
        statistics, m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
        std::to_string(m_participantId), screenSharingSessionId().toStdString(), token.toStdString(), {}, this);
}

void KelmoraConferenceOperations::uploadScreenShareViewerStats(ScreenViewerStatistics statistics)
{
    OPS_LOG(INFO, "uploadScreenShareViewerStats");
    if (!m_currentInfo) {
        OPS_LOG(INFO, "pInfo is nullptr");
        return;
    }
    if (!OPS_ALLOWED(m_rest, m_watchers->screenShareViewerStatistics))
        return;
    m_watchers->screenShareViewerStatistics = m_rest->UploadScreenShareStatisticsViewer(
        statistics, m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
        std::to_string(m_participantId), screenSharingSessionId().toStdString(), {}, this);
}

void KelmoraConferenceOperations::getCommonStatistics(MeetingStatistics statistics)
{
    OPS_LOG(INFO, "getCommonStatistics");
    // Stored before the busy check, so a newer record replaces one still waiting for its counters.
    // If B arrives while the fetch for A runs, B is uploaded with that fetch's counters and A is
    // not sent.
    m_meetingStatistics = statistics;
    if (!OPS_ALLOWED(m_ctrlIntrp, m_watchers->commChannelStatistics))
        return;
    // The fetch fills a member through this pointer, so the counters are read only in the
    // completion.
    m_watchers->commChannelStatistics = m_ctrlIntrp->GetCommChannelStatistics(&m_commChannelStatistics, this);
}

void KelmoraConferenceOperations::OnComplete_GetCommChannelStatistics()
{
    if (m_watchers->commChannelStatistics) {
        m_watchers->commChannelStatistics->disconnect(this);
        m_watchers->commChannelStatistics->deleteLater();
        m_watchers->commChannelStatistics = nullptr;
    }
    // The chat engine does not see the control channel: its group comes from there.
    const CommChannelStatistics &c = m_commChannelStatistics;
    MeetingStatistics &m = m_meetingStatistics;
    // The totals are narrowed to 32 bits: a count of 4294967301 would arrive as 5. The fields not
    // assigned here keep the values given to getCommonStatistics.
    m.CommChannel_Total_Messages = uint32_t(c.CommChannel_Total_Messages);
    m.CommChannel_Failed_Messages = uint32_t(c.CommChannel_Failed_Messages);
    m.CommChannel_Net_Total_Connections = uint32_t(c.CommChannel_Net_Total_Connections);
    m.CommChannel_Net_Total_Bytes = uint32_t(c.CommChannel_Net_Total_Bytes);
    m.CommChannel_Net_Avg_PacketSize_Bytes = c.CommChannel_Net_Avg_PacketSize_Bytes;
    m.CommChannel_Net_Upload_Bitrate_Kbps = c.CommChannel_Net_Upload_Bitrate_Kbps;
    m.CommChannel_Net_Transport_Delay_MilliSec = c.CommChannel_Net_Transport_Delay_MilliSec;
    // The upload has its own busy check, so the merged record is dropped if the previous upload is
    // still running.
    uploadMeetingStatistics(m);
}

void KelmoraConferenceOperations::uploadMeetingStatistics(MeetingStatistics statistics)
{
    OPS_LOG(INFO, "uploadMeetingStatistics");
    if (!m_currentInfo) {
        OPS_LOG(INFO, "pInfo is nullptr");
        return;
    }
    if (!OPS_ALLOWED(m_listenNodeStopping ? nullptr : m_rest, m_watchers->meetingStatistics))
        return;
    m_watchers->meetingStatistics = m_rest->UploadMeetingStatistics(
        statistics, m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
        std::to_string(m_participantId), {}, this);
}

void KelmoraConferenceOperations::OnComplete_UploadScreenShareStatistics()
{
    // The order matters: without the service interface the result is not touched at all. Otherwise
    // reportSucceeded collects it and handles an error, which leaves only the success signal here.
    if (m_rest && reportSucceeded(m_watchers->screenShareStatistics))
        emit sig_UploadScreenShareStatistics();
}

// The watched screen's report is sent and forgotten.
void KelmoraConferenceOperations::OnComplete_UploadScreenShareViewerStatistics()
{
    takeResult(m_watchers->screenShareViewerStatistics);
}

void KelmoraConferenceOperations::OnComplete_UploadMeetingStatistics()
{
    if (m_rest && reportSucceeded(m_watchers->meetingStatistics))
        emit sig_UploadMeetingStatistics();
}

// The watcher is taken by reference so that takeResult works on the member itself and not on a
// copy of the pointer.
bool KelmoraConferenceOperations::reportSucceeded(QFutureWatcher<ServerResponse *> *&watcher)
{
    const ServerResponse response = responseOf(takeResult(watcher));
    if (succeeded(response))
        return true;
    checkServerResponseError(response);
    return false;
}
