#include "KelmoraConferenceOperations.h"

#include "OperationWatchers.h"

// The computer-audio call's statistics report.

void KelmoraConferenceOperations::uploadAudioCallStatistics(AudioCallStatistics statistics)
{
    OPS_LOG(INFO, "uploadAudioCallStatistics");
    if (!m_currentInfo) {
        OPS_LOG(INFO, "pInfo is nullptr");
        return;
    }
    // A report that arrives while the meeting is being left is dropped.
    if (m_listenNodeStopping || !OPS_ALLOWED(m_rest, m_watchers->audioCallStatistics))
        return;
    m_watchers->audioCallStatistics = m_rest->UploadAudioCallStatistics(
        statistics, m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
        std::to_string(m_participantId), {}, this);
}

void KelmoraConferenceOperations::OnComplete_UploadAudioCallStatistics()
{
    if (m_rest && reportSucceeded(m_watchers->audioCallStatistics))
        emit sig_UploadAudioCallStatistics();
}
