/*
 * Sends the requests that start and stop the user's camera video, and the two statistics reports,
 * to the service. Each request method checks its preconditions, starts a REST task and keeps the
 * task's handle in m_watchers, where the matching OnComplete_ method picks up the result and turns
 * it into a signal. The id in m_startedVideoSharingId links them: startVideo clears it, its task
 * fills it and the transmit report uses it, so it must not be read while that task runs.
 */
#include "KelmoraConferenceOperations.h"

#include "OperationWatchers.h"

// The camera video requests on the service and the two camera statistics
// reports. Video is offered only inside a meeting: without meeting details a
// request is dropped with a log line.

void KelmoraConferenceOperations::startVideo(QString participant)
{
    OPS_LOG(INFO, "startVideo");
    if (!OPS_ALLOWED(m_rest, m_watchers->startVideo))
        return;
    // Both checks come before the id is cleared, so a refused call leaves the id of an earlier
    // start as it was.
    if (!m_currentInfo) {
        OPS_LOG(ERROR, "pInfo is nullptr");
        return;
    }
    // The task writes the service's VideoSharingID here; read in the completion.
    m_startedVideoSharingId.clear();
    m_watchers->startVideo = m_rest->StartVideo(m_currentInfo->SessionID, participant.toStdString(),
                                                &m_startedVideoSharingId, {}, this);
}

void KelmoraConferenceOperations::stopVideo(QString participant)
{
    OPS_LOG(INFO, "stopVideo");
    if (!OPS_ALLOWED(m_rest, m_watchers->stopVideo))
        return;
    if (!m_currentInfo) {
        OPS_LOG(ERROR, "pInfo is nullptr");
        return;
    }
    m_watchers->stopVideo = m_rest->StopVideo(m_currentInfo->SessionID, participant.toStdString(), {}, this);
}

// A set handle means the start is still running, so the answer is empty then.
QString KelmoraConferenceOperations::startedVideoSharingId() const
{
    // Only read while no StartVideo task writes it (GUI thread, after its completion).
    return m_watchers->startVideo ? QString() : QString::fromStdString(m_startedVideoSharingId);
}

void KelmoraConferenceOperations::OnComplete_StartVideo()
{
    ServerResponse response;
    const bool ok = completeChecked(m_watchers->startVideo, __func__, "StartVideo", &response);
    // After a failed start the id is whatever the task left behind, so receivers should look at ok
    // first.
    emit sig_StartVideo(ok, QString::fromStdString(m_startedVideoSharingId));
}

void KelmoraConferenceOperations::OnComplete_StopVideo()
{
    ServerResponse response;
    const bool ok = completeChecked(m_watchers->stopVideo, __func__, "StopVideo", &response);
    emit sig_StopVideo(ok);
}

// The handle is tested first and || stops there, so the id string is not read while the task may
// write it. With a start running the report carries "-1"; after a start that returned "812" it
// carries "812".
void KelmoraConferenceOperations::uploadVideoTransmitStatistics(ScreenShareStatistics statistics)
{
    OPS_LOG(INFO, "uploadVideoTransmitStatistics");
    if (!m_currentInfo) {
        OPS_LOG(INFO, "pInfo is nullptr");
        return;
    }
    // The fourth identifier names the video the report is about: the
    // user's own VideoSharingID, "-1" before the service returned one.
    const std::string sharingId = m_watchers->startVideo || m_startedVideoSharingId.empty()
                                      ? std::string("-1")
                                      : m_startedVideoSharingId;
    // m_listenNodeStopping holds the reports back, unlike the start and stop requests above.
    if (m_listenNodeStopping || !OPS_ALLOWED(m_rest, m_watchers->videoTransmitStatistics))
        return;
    m_watchers->videoTransmitStatistics = m_rest->UploadVideoTransmitStatistics(
        statistics, m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
        std::to_string(m_participantId), sharingId, {}, this);
}

void KelmoraConferenceOperations::uploadVideoReceiveStatistics(int, int videoSharingID,
                                                               ScreenViewerStatistics statistics)
{
    OPS_LOG(INFO, "uploadVideoReceiveStatistics");
    if (!m_currentInfo) {
        OPS_LOG(INFO, "pInfo is nullptr");
        return;
    }
    if (m_listenNodeStopping || !OPS_ALLOWED(m_rest, m_watchers->videoReceiveStatistics))
        return;
    m_watchers->videoReceiveStatistics = m_rest->UploadVideoReceiveStatistics(
        statistics, m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
        std::to_string(m_participantId), std::to_string(videoSharingID), {}, this);
}

void KelmoraConferenceOperations::OnComplete_UploadVideoTransmitStatistics()
{
    if (!m_rest)
        return;
    // A failure goes to checkServerResponseError and sends no signal.
    const ServerResponse response = responseOf(takeResult(m_watchers->videoTransmitStatistics));
    if (succeeded(response))
        emit sig_UploadVideoTransmitStatistics();
    else
        checkServerResponseError(response);
}

void KelmoraConferenceOperations::OnComplete_UploadVideoReceiveStatistics()
{
    if (!m_rest)
        return;
    const ServerResponse response = responseOf(takeResult(m_watchers->videoReceiveStatistics));
    if (succeeded(response))
        emit sig_UploadVideoReceiveStatistics();
    else
        checkServerResponseError(response);
}
