/*
 * Runs this side's screen share and the viewer of a shared screen as asynchronous steps joined by
 * Qt signals. To share, the service is asked for a session, its answer starts the engine pipeline,
 * and the pipeline's start signal marks the share active and reports success. A stop also goes to
 * the service first, and the pipeline follows on its answer if the stored flag asks for it.
 * Received frames are passed on to the video window while counters and clocks collect figures for
 * the receive report. setUpSharing must come before any method that uses the two drivers.
 */
#include "KelmoraConference.h"

#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "ReceiveStatistics.h"
#include "ScreenShareOperations.h"
#include "ScreenViewerOperations.h"

// The controller's screen-share and screen-viewer control: the service's
// share session (operation layer) and the engine pipeline (driver) are
// started in that order and ended in the reverse one.

#define SHARE_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../kelmoraconference.cpp", __func__, __LINE__, __VA_ARGS__)

namespace {
// Pipeline event codes (the engine's ScreenShareMessage::code).
enum ShareEventCode {
    // The sign is part of the code: -40 is a connection error and 40 brings proxy credentials, so
    // compare the signed value.
    SCREEN_CAPTURE_FAILED = -43,
    SERVER_PERMISSION_DENIED = -42,
    HEADER_SEND_FAILED = -41,
    SERVER_CONNECTION_ERROR = -40,
    PROXY_AUTH_INFO = 40,
};
} // namespace

void KelmoraConference::setUpSharing()
{
    m_screenShare = new ScreenShareOperations(this);
    // Opens the dated engine log; the viewer's start only names it again.
    m_screenShare->ScreenShareLoggingStart(m_engineLogLevel, m_engineLogFile);
    m_screenViewer = new ScreenViewerOperations(this);
    m_screenViewer->ScreenViewerLoggingStart(m_engineLogLevel, m_engineLogFile);

    using Share = ScreenShareOperations;
    connect(m_screenShare, &Share::sig_screenShareStarted, this, &KelmoraConference::on_screenShareStartComplete);
    connect(m_screenShare, &Share::sig_screenShareStopped, this, &KelmoraConference::on_screenShareEndComplete);
    connect(m_screenShare, &Share::sig_screenSharePaused, this, &KelmoraConference::on_screenSharePauseComplete);
    connect(m_screenShare, &Share::sig_screenShareResumed, this, &KelmoraConference::on_screenShareResumeComplete);
    connect(m_screenShare, &Share::sig_screenShareConfigured, this, &KelmoraConference::on_screenShareConfigured);
    connect(m_screenShare, &Share::sig_screenShareInvalidConfig, this,
            &KelmoraConference::on_screenShareInvalidConfig);
    connect(m_screenShare, &Share::sig_monitorDisconnected, this, &KelmoraConference::on_monitorDisconnected);
    connect(m_screenShare, &Share::sig_redrawBorder, this, &KelmoraConference::on_redrawBorder);
    // Queued, so the emitter does not wait and the slot runs later from this object's event loop.
    // Qt copies the argument for that, which needs its type known to the meta-type system.
    connect(m_screenShare, &Share::sig_StatsReceived, this, &KelmoraConference::on_ScreenShareStats,
            Qt::QueuedConnection);
    connect(m_screenShare, &Share::sig_EventReceived, this, &KelmoraConference::on_screenShareEvents,
            Qt::QueuedConnection);
    // Blocking, so the emitting thread waits until on_ProxyError has returned. The signal must
    // therefore come from another thread than this object's; from the same one it would deadlock.
    // on_screenShareEvents calls the slot directly instead.
    connect(m_screenShare, &Share::sig_ProxyRequired, this, &KelmoraConference::on_ProxyError,
            Qt::BlockingQueuedConnection);

    using Viewer = ScreenViewerOperations;
    connect(m_screenViewer, &Viewer::sig_viewerInitComplete, this, &KelmoraConference::on_viewerInitComplete);
    connect(m_screenViewer, &Viewer::sig_displayFrame, this, &KelmoraConference::on_displayFrame);
    connect(m_screenViewer, &Viewer::sig_screenShareViewerUninitComplete, this,
            &KelmoraConference::on_screenShareViewerUninitComplete);
    connect(m_screenViewer, &Viewer::sig_mousePayload, this, &KelmoraConference::on_mousePayload);
    connect(m_screenViewer, &Viewer::sig_uploadViewerStatistics, this, &KelmoraConference::on_uploadViewerStatistics);
    connect(m_screenViewer, &Viewer::sig_HTTPError, this, &KelmoraConference::on_HTTPErrorReceived,
            Qt::QueuedConnection);
    connect(m_screenViewer, &Viewer::sig_ProxyRequired, this, &KelmoraConference::on_ProxyError,
            Qt::BlockingQueuedConnection);
}

void KelmoraConference::connectSharingOperations()
{
    connect(m_operations, &KelmoraConferenceOperations::sig_StartSession, this,
            &KelmoraConference::OnComplete_StartSession);
    connect(m_operations, &KelmoraConferenceOperations::sig_EndSession, this,
            &KelmoraConference::OnComplete_EndSession);
    connect(m_operations, &KelmoraConferenceOperations::sig_PauseSession, this,
            &KelmoraConference::OnComplete_PauseSession);
}

void KelmoraConference::tearDownSharing()
{
    // The drivers' tasks hold what they use; the engine ends its pipelines
    // when the library's last handle goes.
    delete m_screenViewer;
    m_screenViewer = nullptr;
    delete m_screenShare;
    m_screenShare = nullptr;
}

void KelmoraConference::resetSharingState()
{
    m_screenShareActive = false;
    // True is the resting value: an EndSession answer then stops the pipeline unless
    // screenShareStop(false) has asked to keep it.
    m_screenShareStopRequested = true;
    m_shareToken.clear();
    m_viewerCountersReset = true;
    m_viewerFrameCount = 0;
    m_viewerRenderTimeTotal = 0;
}

// The share and the viewer are told only if they are running, but the camera video is informed
// either way and makes its own checks.
void KelmoraConference::changeSharingProxySettings()
{
    if (m_screenShare->isShareRunning())
        m_screenShare->ScreenShareConfigure(kRuntimeProxy, nullptr, {});
    if (m_screenViewer->active())
        m_screenViewer->ScreenViewerChangeProxySetting();
    changeVideoProxySettings();
}

void KelmoraConference::changeSharingAuthTokens()
{
    if (isScreenShareActive())
        m_screenShare->ScreenShareConfigure(kRuntimeTokens, getConferenceInfo(), m_idTokens);
    if (m_screenViewer->active())
        m_screenViewer->ScreenViewerChangeAuthToken(getConferenceInfo(), m_idTokens);
    changeVideoAuthTokens();
}

// ---- Share session and pipeline ----

void KelmoraConference::screenShareStart()
{
    // A refusal ends here with a log line: no request goes out and sig_sessionStarted is not
    // emitted, so a caller must not wait for it. screenShareStartAgain sends the same request
    // without this check.
    if (m_presenterRolePassed) {
        SHARE_LOG(INFO, "Presenter role passed. Can not start sharing.");
        return;
    }
    m_operations->startSession(m_shareToken, QString::number(getMeetingParticipantID()));
}

void KelmoraConference::screenShareStartAgain()
{
    SHARE_LOG(INFO, "isPresenterRemoteControlInProgress = %d", m_remoteControlSubState);
    m_operations->startSession(m_shareToken, QString::number(getMeetingParticipantID()));
}

void KelmoraConference::screenShareStop(bool stopPipeline)
{
    // Kept until the service answers, since OnComplete_EndSession reads it. With false the session
    // ends but the pipeline is left running and m_screenShareActive is not cleared; a second call
    // before the answer overwrites the value.
    m_screenShareStopRequested = stopPipeline;
    SHARE_LOG(INFO, "screenShareStop");
    m_operations->endSession(m_shareToken);
}

void KelmoraConference::screenSharePause() { m_screenShare->ScreenSharePause(); }
void KelmoraConference::screenShareResume() { m_screenShare->ScreenShareResume(); }
void KelmoraConference::screenShareConfigure() { m_screenShare->ScreenShareConfigure(kRuntimeKeyFrame, nullptr, {}); }

void KelmoraConference::unhideAllWindows(bool hide, bool notify)
{
    m_screenShare->ScreenShareSetAppHideState(hide ? 1 : 0);
    if (notify)
        emit sig_unhideAllWindows(hide);
}

void KelmoraConference::emitStartSharingAndBorder() { emit sig_startSharingAndBorder(); }
void KelmoraConference::emitStopSharingAndBorder() { emit sig_stopSharingAndBorder(); }
void KelmoraConference::emitScreenShareStartInVideo() { emit sig_screenShareStartInVideo(); }
void KelmoraConference::emitScreenShareStopInVideo() { emit sig_screenShareStopInVideo(); }
void KelmoraConference::emitSetScreenSharingStatus(bool status) { emit sig_setScreenSharingStatus(status); }
void KelmoraConference::emitLowerVideoWindow() { emit sig_lowerVideoWindow(); }
void KelmoraConference::SimulateLibraryCrash() { m_screenShare->SimulateLibraryCrash(); }

void KelmoraConference::OnComplete_StartSession(bool ok, QString screenSharingID)
{
    if (!ok) {
        emit sig_sessionStarted(false);
        return;
    }
    // Success is not reported yet: sig_sessionStarted(true) waits for the engine, in
    // on_screenShareStartComplete. A refused session was reported above without touching the
    // engine.
    m_screenShare->ScreenShareInit(getConferenceInfo(), screenSharingID, m_idTokens);
}

void KelmoraConference::OnComplete_EndSession(bool)
{
    // The service's answer is not consulted: a requested stop stops the pipeline.
    if (m_screenShareStopRequested)
        m_screenShare->ScreenShareStop();
}

void KelmoraConference::on_screenShareStartComplete()
{
    SHARE_LOG(INFO, "on_screenShareStartComplete");
    m_screenShareActive = true;
    emit sig_sessionStarted(true);
    // Same effect as unhideAllWindows(false, true): a share that starts in this sub-state first
    // clears the engine's hide state, then tells the listeners.
    if (m_remoteControlSubState == 3) {
        m_screenShare->ScreenShareSetAppHideState(0);
        emit sig_unhideAllWindows(false);
    }
}

void KelmoraConference::on_screenShareEndComplete()
{
    SHARE_LOG(INFO, "on_screenShareEndComplete");
    // Cleared on the engine's signal and not in screenShareStop, so the share counts as active
    // until the pipeline has reported its end.
    m_screenShareActive = false;
    emit sig_sessionEnded(true, true);
}

void KelmoraConference::on_screenShareInvalidConfig(QString keys) { emit sig_screenShareInvalidConfig(keys); }
void KelmoraConference::on_monitorDisconnected() { emit sig_monitorDisconnected(); }
void KelmoraConference::on_redrawBorder() { emit sig_RedrawBorder(); }

void KelmoraConference::on_ScreenShareStats(ScreenShareStatistics stats)
{
    SHARE_LOG(INFO, "on_ScreenShareStats");
    if (isNetworkAvailable())
        m_operations->uploadScreenShareStatistics(m_shareToken, stats);
}

void KelmoraConference::on_screenShareEvents(ScreenShareMessage message)
{
    switch (message.code) {
    case SCREEN_CAPTURE_FAILED:
        SHARE_LOG(INFO, "SCREEN_CAPTURE_FAILED");
        emit sig_displayScreenCaptureError();
        break;
    case SERVER_PERMISSION_DENIED:
        SHARE_LOG(INFO, "SERVER_PERMISSION_DENIED");
        emit sig_tokenFailed();
        break;
    case HEADER_SEND_FAILED:
        SHARE_LOG(INFO, "HEADER_SEND_FAILED");
        emit sig_displayHeaderError();
        break;
    case SERVER_CONNECTION_ERROR:
        SHARE_LOG(INFO, "SERVER_CONNECTION_ERROR");
        emit sig_displayAlertServerError();
        break;
    case PROXY_AUTH_INFO:
        SHARE_LOG(INFO, "PROXY_AUTH_INFO");
        // The order matters: the share is paused while on_ProxyError handles the credentials, the
        // pipeline is then given the proxy settings, and after that it resumes. Resuming earlier
        // would let it go on with the old settings.
        m_screenShare->ScreenSharePause();
        on_ProxyError(QString::fromUtf8(message.proxyUserName), QString::fromUtf8(message.proxyPassword));
        m_screenShare->ScreenShareConfigure(kRuntimeProxy, nullptr, {});
        m_screenShare->ScreenShareResume();
        break;
    default:
        break;
    }
}

// ---- Shared-screen viewer ----

void KelmoraConference::initializeViewer(ConferenceInfo *info, int participant)
{
    SHARE_LOG(INFO, "initializeViewer");
    // Set before the init, so proxy, token and reconnect calls include the viewer from here on.
    // The -1 and false stand where a remote camera viewer passes its video sharing id and true.
    m_screenViewer->setActive(true);
    m_screenViewer->ScreenViewerInit(info, m_idTokens, participant, -1, false);
}

void KelmoraConference::uninitViewer()
{
    SHARE_LOG(INFO, "Un-init Viewer");
    if (!m_screenViewer->active())
        return;
    // Cleared before the un-init, so a repeated call returns above and later proxy, token or
    // reconnect calls skip the viewer.
    m_screenViewer->setActive(false);
    m_screenViewer->ScreenViewerUnInit();
}

void KelmoraConference::screenViewerReconnect()
{
    if (m_screenViewer->active())
        m_screenViewer->ScreenViewerReSubscribe();
    reconnectRemoteVideoViewers();
}

void KelmoraConference::on_viewerInitComplete() { SHARE_LOG(INFO, "initializeViewer Complete"); }

void KelmoraConference::on_displayFrame(QSharedPointer<unsigned char> frame, int width, int height)
{
    // The first frame after a reset starts the clocks and is not counted.
    if (m_viewerCountersReset) {
        // Example: frames at 0, 40 and 80 ms after a reset give a count of 2 with the first-frame
        // clock at 80 ms, so the count matches the intervals and not the frames.
        m_viewerFrameCount = 0;
        m_viewerRenderTimeTotal = 0;
        m_viewerCountersReset = false;
        m_viewerFirstFrame.start();
    } else {
        ++m_viewerFrameCount;
    }
    m_viewerLastFrame.start();
    // The video window's shared-screen tile takes the frames from here.
    emit sig_displayViewerFrames(frame, width, height);
}

void KelmoraConference::on_screenShareViewerUninitComplete(int viewerId, bool cameraStream)
{
    SHARE_LOG(INFO, "on_screenShareViewerUninitComplete");
    // Remote camera viewers are connected to this slot as well, and cameraStream tells them apart.
    // For the shared screen just the flag is set: the counts keep their values until the next
    // frame, so a report that comes after the un-init can still use them.
    if (cameraStream)
        remoteVideoViewerUninitComplete(viewerId);
    else
        m_viewerCountersReset = true;
}

void KelmoraConference::on_mousePayload(MousePayload payload) { emit sig_displayMouse(payload); }

// ---- Statistics reports ----

void KelmoraConference::on_uploadViewerStatistics(VPXPacketStatsData screen, MouseStatsData cursor,
                                                  VPXDecoderStatsData decoder)
{
    SHARE_LOG(INFO, "on_uploadViewerStatistics");
    // An invalid clock means that no frame has started it yet, and elapsed() has no defined result
    // then, so 0 is used. The report leaves the counters as they are.
    const qint64 elapsed = m_viewerFirstFrame.isValid() ? m_viewerFirstFrame.elapsed() : 0;
    m_operations->uploadScreenShareViewerStats(
        receiveStatistics(screen, cursor, decoder, renderValues(elapsed, m_viewerFrameCount, m_viewerRenderTimeTotal)));
}

void KelmoraConference::on_MeetingStats(MeetingStatistics statistics)
{
    if (isNetworkAvailable())
        m_operations->getCommonStatistics(statistics);
}
