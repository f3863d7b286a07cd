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
    if (ok)
        m_screenShareSessionState = 1;
    emit sig_EndSession(ok);
}

// No request starts a pause on the service; a share pauses in the pipeline only.
void KelmoraConferenceOperations::OnComplete_PauseSession() { emit sig_PauseSession(); }
