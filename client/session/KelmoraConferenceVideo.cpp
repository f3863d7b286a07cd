/*
 * Pairs the service's video call with the local camera and looks after one viewer for each remote
 * camera. A StartVideo answer brings the sharing id, with which the stream camera is started; a
 * StopVideo answer stops it and can lead straight into a new start. The preview camera is a second
 * driver of the same class. Remote viewers and their frame counters lie in two maps under the same
 * key: an ended viewer stays in its map until the driver reports completion, while the receive
 * report takes the counters out. setUpVideo must come before any use of the cameras.
 */
#include "KelmoraConference.h"

#include "CameraCaptureOperations.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "ReceiveStatistics.h"
#include "ScreenViewerOperations.h"
#include "SettingsStores.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <limits>

// The controller's camera video: the service's StartVideo/StopVideo paired
// with the stream camera, the preview camera of the dialogs, the camera list,
// the relays of the video window, the remote camera viewers and the two
// camera statistics reports.

#define VIDEO_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../kelmoraconference.cpp", __func__, __LINE__, __VA_ARGS__)

namespace {
// Camera pipeline event codes (the engine's ScreenShareMessage::code).
enum CameraEventCode {
    CAMERA_CAPTURE_FAILED = -44,
    SERVER_PERMISSION_DENIED = -42,
    SERVER_CONNECTION_ERROR = -40,
    PROXY_AUTH_INFO = 40,
};

} // namespace

// Frame counters of one remote video, for its receive report.
struct KelmoraConference::RemoteVideoCounters {
    // A new set starts in this state, so the first frame starts firstFrame and is itself not
    // counted. Until then both clocks are invalid, which the readers check before asking for a
    // time.
    bool reset = true;
    QElapsedTimer lastFrame;
    QElapsedTimer firstFrame;
    int frameCount = 0;
    int renderTimeTotal = 0;

    void countFrame()
    {
        if (reset) {
            frameCount = 0;
            renderTimeTotal = 0;
            reset = false;
            firstFrame.start();
        } else {
            // Example: 31 frames leave frameCount at 30, the number of gaps between them, measured
            // from the first one.
            ++frameCount;
        }
        lastFrame.restart();
    }
};

void KelmoraConference::setUpVideo()
{
    using Camera = CameraCaptureOperations;
    using Self = KelmoraConference;
    // The slots do not look at the sender, so where the two drivers need different handling they
    // are told apart by the slots they are wired to.
    m_cameraCapture = new Camera(this);
    m_cameraPreview = new Camera(this);

    connect(m_cameraCapture, &Camera::sig_cameraCaptureStarted, this, &Self::on_cameraCaptureStartComplete);
    connect(m_cameraCapture, &Camera::sig_cameraCaptureStopped, this, &Self::on_cameraCaptureStopComplete);
    connect(m_cameraCapture, &Camera::sig_cameraCaptureResumed, this, &Self::on_cameraCaptureResumeComplete);
    connect(m_cameraCapture, &Camera::sig_cameraCapturePaused, this, &Self::on_cameraCapturePauseComplete);
    connect(m_cameraCapture, &Camera::sig_cameraCaptureConfigured, this, &Self::on_cameraCaptureConfigured);
    connect(m_cameraCapture, &Camera::sig_cameraCaptureInvalidConfig, this, &Self::on_cameraCaptureInvalidConfig);
    connect(m_cameraCapture, &Camera::sig_displayLocalViewFrame, this, &Self::on_displayLocalViewFrame);
    connect(m_cameraCapture, &Camera::sig_handleInvalidCameraFormat, this, &Self::on_invalidCameraFormat);

    connect(m_cameraPreview, &Camera::sig_cameraCaptureStarted, this, &Self::on_cameraPreviewCaptureStartComplete);
    connect(m_cameraPreview, &Camera::sig_cameraCaptureStopped, this, &Self::on_cameraPreviewCaptureStopComplete);
    connect(m_cameraPreview, &Camera::sig_cameraCaptureResumed, this, &Self::on_cameraPreviewCaptureResumeComplete);
    connect(m_cameraPreview, &Camera::sig_cameraCapturePaused, this, &Self::on_cameraPreviewCapturePauseComplete);
    connect(m_cameraPreview, &Camera::sig_cameraCaptureConfigured, this, &Self::on_cameraPreviewCaptureConfigured);
    connect(m_cameraPreview, &Camera::sig_cameraCaptureInvalidConfig, this,
            &Self::on_cameraPreviewCaptureInvalidConfig);
    connect(m_cameraPreview, &Camera::sig_displayLocalViewFrame, this, &Self::on_displayPreviewLocalViewFrame);
    connect(m_cameraPreview, &Camera::sig_handleInvalidCameraFormat, this, &Self::on_invalidPreviewCameraFormat);

    for (Camera *camera : {m_cameraCapture, m_cameraPreview}) {
        connect(camera, &Camera::sig_EventReceived, this, &Self::on_cameraCaptureEvents, Qt::QueuedConnection);
        connect(camera, &Camera::sig_StatsReceived, this, &Self::on_VideoTransmitStats, Qt::QueuedConnection);
        // The emitting thread waits here for on_ProxyError, so the signal must not be emitted on
        // this object's own thread, where the wait would not end.
        connect(camera, &Camera::sig_ProxyRequired, this, &Self::on_ProxyError, Qt::BlockingQueuedConnection);
    }
}

void KelmoraConference::connectVideoOperations()
{
    connect(m_operations, &KelmoraConferenceOperations::sig_StartVideo, this, &KelmoraConference::OnComplete_StartVideo);
    connect(m_operations, &KelmoraConferenceOperations::sig_StopVideo, this, &KelmoraConference::OnComplete_StopVideo);
    connect(m_operations, &KelmoraConferenceOperations::sig_UploadVideoTransmitStatistics, this,
            &KelmoraConference::OnComplete_UploadVideoTransmitStatistics);
    connect(m_operations, &KelmoraConferenceOperations::sig_UploadVideoReceiveStatistics, this,
            &KelmoraConference::OnComplete_UploadVideoReceiveStatistics);
}

void KelmoraConference::tearDownVideo()
{
    // The viewers are cut off but not deleted here: initializeRemoteVideoViewer made this object
    // their parent, so Qt deletes those still left along with it. Cutting comes before the
    // counters go, as the slots look them up.
    for (ScreenViewerOperations *viewer : m_remoteViewers)
        if (viewer)
            viewer->disconnect(this);
    qDeleteAll(m_remoteCounters);
    m_remoteCounters.clear();
    // The cameras are stopped before their drivers go: the engine calls
    // back into them until its stop has returned.
    for (CameraCaptureOperations *camera : {m_cameraCapture, m_cameraPreview}) {
        if (!camera)
            continue;
        // Comes before the stop: the stopped signal then no longer reaches the slots, and a proxy
        // request made from now on does not wait for this thread while it is inside the stop.
        camera->disconnect(this);
        camera->CameraCaptureStop(true);
    }
    delete m_cameraPreview;
    m_cameraPreview = nullptr;
    delete m_cameraCapture;
    m_cameraCapture = nullptr;
}

void KelmoraConference::changeVideoProxySettings()
{
    if (m_cameraCapture->isRunning())
        m_cameraCapture->CameraCaptureConfigure(kRuntimeProxy, nullptr, {});
    for (ScreenViewerOperations *viewer : m_remoteViewers)
        if (viewer && viewer->active())
            viewer->ScreenViewerChangeProxySetting();
}

void KelmoraConference::changeVideoAuthTokens()
{
    if (m_cameraCapture->isRunning())
        m_cameraCapture->CameraCaptureConfigure(kRuntimeTokens, getConferenceInfo(), m_idTokens);
    for (ScreenViewerOperations *viewer : m_remoteViewers)
        if (viewer && viewer->active())
            viewer->ScreenViewerChangeAuthToken(getConferenceInfo(), m_idTokens);
}

// ---- video call ----

void KelmoraConference::startVideo()
{
    // This just asks the service; the camera starts in OnComplete_StartVideo. The animation signal
    // does not wait for the answer, and it is sent again when OnComplete_StopVideo restarts the
    // video.
    m_operations->startVideo(QString::number(getMeetingParticipantID()));
    emit sig_displayAnimation();
}

void KelmoraConference::stopVideo() { m_operations->stopVideo(QString::number(getMeetingParticipantID())); }

void KelmoraConference::OnComplete_StartVideo(bool ok, QString videoSharingID)
{
    if (!ok) {
        VIDEO_LOG(INFO, "Network not available");
        emit sig_audioCallNetworkError(AudioConferencing::eAudioCallFailedErrorCode(6));
        return;
    }
    // Must be stored before initCameraCapture, which reads the member and not the argument. The
    // preview camera passes the same member, so it uses the latest id too.
    m_videoSharingId = videoSharingID;
    initCameraCapture(true);
    m_videoStarted = true;
    emit sig_videoCallStarted();
}

void KelmoraConference::OnComplete_StopVideo(bool ok)
{
    // The camera is stopped whatever the service answered, but m_videoStarted stays true after a
    // failed answer.
    m_cameraCapture->CameraCaptureStop(false);
    if (ok)
        m_videoStarted = false;
    if (m_restartVideoAfterStop) {
        // Cleared before the new start, so one request gives one restart. The restart also follows
        // a failed stop answer, since the test above does not depend on ok.
        m_restartVideoAfterStop = false;
        startVideo();
    }
}

void KelmoraConference::initCameraCapture(bool videoStarted)
{
    m_cameraCapture->CameraCaptureInit(getConferenceInfo(), m_videoSharingId, m_idTokens, getMeetingParticipantID(),
                                       CameraCaptureOperations::StreamCamera, videoStarted);
}

void KelmoraConference::initCameraPreviewCapture(bool videoStarted)
{
    m_cameraPreview->CameraCaptureInit(getConferenceInfo(), m_videoSharingId, m_idTokens, getMeetingParticipantID(),
                                       CameraCaptureOperations::PreviewCamera, videoStarted);
}

void KelmoraConference::stopCameraCapture(bool wait) { m_cameraCapture->CameraCaptureStop(wait); }
void KelmoraConference::stopCameraPreviewCapture(bool wait) { m_cameraPreview->CameraCaptureStop(wait); }
void KelmoraConference::updateCameraCaptureSettings() { m_cameraCapture->updateCameraDevice(); }

void KelmoraConference::changeBackgroundReplacementSettings()
{
    VIDEO_LOG(INFO, "Background Replacement settings update");
    m_cameraCapture->CameraCaptureConfigure(kRuntimeBackground, getConferenceInfo(), m_idTokens);
}

// ---- camera driver slots ----

void KelmoraConference::on_cameraCaptureStartComplete(bool started) { emit sig_cameraCaptureStartComplete(started); }

// Both cameras report their start through the same signal, while their stops have separate ones; a
// receiver cannot tell from this signal which camera started.
void KelmoraConference::on_cameraPreviewCaptureStartComplete(bool started)
{
    emit sig_cameraCaptureStartComplete(started);
}

void KelmoraConference::on_cameraCaptureStopComplete()
{
    emit sig_cameraCaptureStopComplete();
    m_callFailureReason = 7;
}

void KelmoraConference::on_cameraPreviewCaptureStopComplete() { emit sig_cameraPreviewCaptureStopComplete(); }

// The shared pointers are handed on, so the pixels are not copied here and stay alive as long as
// some receiver holds a pointer. One width and height serve both frames.
void KelmoraConference::on_displayLocalViewFrame(QSharedPointer<unsigned char> rgbFrame,
                                                 QSharedPointer<unsigned char> rgbFrameWithoutBG, int width, int height)
{
    emit sig_displayLocalView(rgbFrame, rgbFrameWithoutBG, width, height);
}

void KelmoraConference::on_displayPreviewLocalViewFrame(QSharedPointer<unsigned char> rgbFrame,
                                                        QSharedPointer<unsigned char> rgbFrameWithoutBG, int width,
                                                        int height)
{
    emit sig_displayPreviewLocalView(rgbFrame, rgbFrameWithoutBG, width, height);
}

void KelmoraConference::on_invalidCameraFormat() { emit sig_invalidCameraFormat(); }
void KelmoraConference::on_invalidPreviewCameraFormat() { emit sig_invalidPreviewCameraFormat(); }

void KelmoraConference::on_cameraCaptureEvents(ScreenShareMessage message)
{
    switch (message.code) {
    case CAMERA_CAPTURE_FAILED:
        VIDEO_LOG(INFO, "CAMERA_CAPTURE_FAILED");
        emit sig_cameraCaptureError(message.text ? QString::fromUtf8(message.text) : QString());
        break;
    case SERVER_PERMISSION_DENIED:
        VIDEO_LOG(INFO, "SERVER_PERMISSION_DENIED");
        emit sig_tokenFailed();
        break;
    case SERVER_CONNECTION_ERROR:
        VIDEO_LOG(INFO, "SERVER_CONNECTION_ERROR");
        emit sig_displayAlertVideoError();
        break;
    case PROXY_AUTH_INFO: {
        VIDEO_LOG(INFO, "PROXY_AUTH_INFO");
        // The call is started again once the StopVideo answer has come and
        // the camera stop has begun, so the new camera start follows it.
        const bool restart = m_videoStarted;
        // The flag goes up before the request, so it is in place whenever the answer comes. Trace
        // for a running call: stopVideo, proxy data and configuration now; later
        // OnComplete_StopVideo stops the camera and calls startVideo, whose answer starts the
        // camera again. With no call running, the new proxy settings are simply passed to the
        // driver.
        if (restart) {
            m_restartVideoAfterStop = true;
            stopVideo();
        }
        on_ProxyError(QString::fromUtf8(message.proxyUserName), QString::fromUtf8(message.proxyPassword));
        m_cameraCapture->CameraCaptureConfigure(kRuntimeProxy, nullptr, {});
        break;
    }
    default:
        break;
    }
}

void KelmoraConference::on_cameraPreviewCaptureEvents(ScreenShareMessage message)
{
    switch (message.code) {
    case CAMERA_CAPTURE_FAILED:
        VIDEO_LOG(INFO, "CAMERA_CAPTURE_FAILED");
        emit sig_cameraCaptureError(message.text ? QString::fromUtf8(message.text) : QString());
        break;
    case SERVER_PERMISSION_DENIED:
        VIDEO_LOG(INFO, "SERVER_PERMISSION_DENIED");
        break;
    case PROXY_AUTH_INFO:
        VIDEO_LOG(INFO, "PROXY_AUTH_INFO");
        break;
    case SERVER_CONNECTION_ERROR:
        VIDEO_LOG(INFO, "SERVER_CONNECTION_ERROR");
        break;
    default:
        break;
    }
}

void KelmoraConference::on_VideoTransmitStats(ScreenShareStatistics stats)
{
    VIDEO_LOG(INFO, "on_VideoTransmitStats");
    if (NetworkInterface::getInstance()->isNetworkAvailable())
        m_operations->uploadVideoTransmitStatistics(stats);
}

// ---- cameras ----

QList<CameraInfo> KelmoraConference::getCameraList()
{
    // The engine overwrites its one array at every query, and the home
    // window's camera check queries from a pool thread: one query and its
    // copy at a time.
    static QMutex enumeration;
    // Held until the return, through the query and the copying. The mutex is static and not
    // recursive: it serves all controller objects, and code under it must not call getCameraList
    // or the methods built on it.
    QMutexLocker locker(&enumeration);
    QList<CameraInfo> cameras;
    int count = 0;
    const CameraInfo *devices = m_cameraCapture->CameraCaptureAvailableDevices(&count);
    for (int i = 0; devices && i < count; ++i) {
        CameraInfo copy{};
        // Each text within its field, terminated.
        const QByteArray name = CameraCaptureOperations::cameraName(devices[i]).toUtf8();
        const QByteArray id = CameraCaptureOperations::cameraId(devices[i]).toUtf8();
        // The copy starts zeroed and at most one byte less than the field is written, so the last
        // byte stays 0. A 10-byte name in an 8-byte field would keep 7 bytes and the terminator.
        std::memcpy(copy.name, name.constData(), std::min<size_t>(name.size(), sizeof copy.name - 1));
        std::memcpy(copy.id, id.constData(), std::min<size_t>(id.size(), sizeof copy.id - 1));
        cameras.append(copy);
    }
    return cameras;
}

// Queries the engine anew at each call, so the count need not fit a list that was fetched earlier.
int KelmoraConference::getCameraCount() { return getCameraList().size(); }

// The first id that matches without regard to case wins. An unknown id gives a fixed non-empty
// text, so callers must compare with it and not test for empty; getFirstCameraId, by contrast,
// returns an empty string when there is no camera.
QString KelmoraConference::getCameraNameById(QString id)
{
    for (const CameraInfo &camera : getCameraList())
        if (CameraCaptureOperations::cameraId(camera).compare(id, Qt::CaseInsensitive) == 0)
            return CameraCaptureOperations::cameraName(camera);
    return QStringLiteral("CAMERA_NOT_AVAILABLE");
}

QString KelmoraConference::getFirstCameraId()
{
    const QList<CameraInfo> cameras = getCameraList();
    return cameras.isEmpty() ? QString() : CameraCaptureOperations::cameraId(cameras.first());
}

void KelmoraConference::saveStreamingCameraID(QString id)
{
    SettingsStores::open(SettingsStores::Store::Default)->setValue("StreamingCameraID", id);
}

// ---- relays ----

void KelmoraConference::pinVideo(int participant) { emit sig_pinVideo(getConferenceInfo(), participant); }
void KelmoraConference::subscribeVideo(int participant) { emit sig_subscribeVideo(getConferenceInfo(), participant); }

void KelmoraConference::showMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    emit sig_ShowMaximizedParticipantView(participant);
}

void KelmoraConference::restoreMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    emit sig_RestoreMaximizedParticipantView(participant);
}

void KelmoraConference::removeParticipantFromVideo(int meetingParticipantId, int conferenceParticipantId,
                                                   int participantType, QString participantName)
{
    emit sig_removeParticipantFromVideo(meetingParticipantId, conferenceParticipantId, participantType,
                                        participantName);
}

// ---- remote videos ----

bool KelmoraConference::initializeRemoteVideoViewer(int key, int videoSharingID)
{
    VIDEO_LOG(INFO, "Initialize Viewer : %d", key);
    // An ended viewer keeps its key until remoteVideoViewerUninitComplete removes it, so a new
    // start for the same participant is refused during that time and has to be tried again later.
    if (m_remoteViewers.contains(key))
        return false;
    auto *viewer = new ScreenViewerOperations(this);
    viewer->setParent(this);
    m_remoteViewers.insert(key, viewer);
    using Viewer = ScreenViewerOperations;
    connect(viewer, &Viewer::sig_displayVideoFrame, this, &KelmoraConference::on_displayRemoteViewFrame);
    connect(viewer, &Viewer::sig_uploadVideoReceiveStatistics, this,
            &KelmoraConference::on_uploadVideoReceiveStatistics, Qt::QueuedConnection);
    connect(viewer, &Viewer::sig_screenShareViewerUninitComplete, this,
            &KelmoraConference::on_screenShareViewerUninitComplete);
    // Counters can be left from an earlier viewer whose receive report did not come, since ending
    // a viewer does not remove them. take() gives null for an unknown key, which delete accepts.
    delete m_remoteCounters.take(key);
    m_remoteCounters.insert(key, new RemoteVideoCounters);
    viewer->setActive(true);
    viewer->ScreenViewerInit(getConferenceInfo(), m_idTokens, key, videoSharingID, true);
    return true;
}

void KelmoraConference::uninitRemoteVideoViewer(int key)
{
    VIDEO_LOG(INFO, "Uninitialize Viewer : %d", key);
    ScreenViewerOperations *viewer = m_remoteViewers.value(key);
    if (!viewer)
        return;
    // Just the frame signal is cut. The driver's statistics and its completion signal are still
    // wanted, the latter to remove the viewer from the map.
    disconnect(viewer, &ScreenViewerOperations::sig_displayVideoFrame, this,
               &KelmoraConference::on_displayRemoteViewFrame);
    // Must be cleared before the un-init: remoteVideoViewerUninitComplete keeps a viewer that is
    // still active, so a completion arriving first would leave it in the map.
    viewer->setActive(false);
    viewer->ScreenViewerUnInit();
}

void KelmoraConference::uninitAllRemoteVideoViewer()
{
    VIDEO_LOG(INFO, "Uninitialize All Viewers");
    for (auto it = m_remoteViewers.begin(); it != m_remoteViewers.end(); ++it)
        if (it.value() && it.value()->active())
            uninitRemoteVideoViewer(it.key());
}

// The pull way to a frame, beside the pushed one in on_displayRemoteViewFrame; both use the same
// counters. False means no viewer or no next frame, and then nothing is counted. Missing counters
// do not hold back the frame.
bool KelmoraConference::processRemoteVideoFrame(int key, ViewerFrame &frame)
{
    ScreenViewerOperations *viewer = m_remoteViewers.value(key);
    if (!viewer || !viewer->getNextFrame(frame))
        return false;
    if (RemoteVideoCounters *counters = m_remoteCounters.value(key))
        counters->countFrame();
    return true;
}

void KelmoraConference::on_displayRemoteViewFrame(int key, QSharedPointer<unsigned char> frame, int width, int height,
                                                  qint64 timestamp)
{
    if (RemoteVideoCounters *counters = m_remoteCounters.value(key))
        counters->countFrame();
    emit sig_displayRemoteView(key, frame, width, height, timestamp);
}

void KelmoraConference::updateRemoteVideoStatistics(int key)
{
    if (key == 0)
        return; // the shared screen's counters belong to its own viewer
    // Adds the time since the last counted frame: called 12 ms after one frame and 8 ms after the
    // next, it brings the total to 20. Before the first frame the clock is invalid and nothing is
    // added.
    if (RemoteVideoCounters *counters = m_remoteCounters.value(key))
        if (counters->lastFrame.isValid())
            counters->renderTimeTotal += int(counters->lastFrame.elapsed());
}

void KelmoraConference::reconnectRemoteVideoViewers()
{
    for (auto it = m_remoteViewers.begin(); it != m_remoteViewers.end(); ++it)
        if (it.value() && it.value()->active()) {
            VIDEO_LOG(INFO, "Reconnect Viewer : %d", it.key());
            it.value()->ScreenViewerReSubscribe();
        }
}

void KelmoraConference::remoteVideoViewerUninitComplete(int key)
{
    ScreenViewerOperations *viewer = m_remoteViewers.value(key);
    if (!viewer)
        return;
    // uninitRemoteVideoViewer clears the flag first, so a viewer still marked active is not one
    // that it has ended, and it is kept.
    if (viewer->active()) {
        VIDEO_LOG(INFO, "Instance of Viewer [%d] is in running state", key);
        return;
    }
    viewer->disconnect(this);
    // Deferred, because this runs from the viewer's own signal and deleting it at once could
    // destroy the object while it is still emitting. Removing the key then lets
    // initializeRemoteVideoViewer accept the participant again.
    viewer->deleteLater();
    m_remoteViewers.remove(key);
    VIDEO_LOG(INFO, "Deleting instance of Viewer : %d", key);
}

void KelmoraConference::on_uploadVideoReceiveStatistics(VPXPacketStatsData vpxStatData, MouseStatsData mouseStatData,
                                                        VPXDecoderStatsData vpxDecStatData, int participantID,
                                                        int videoSharingID)
{
    VIDEO_LOG(INFO, "on_uploadVideoReceiveStatistics");
    // Once a viewer has been ended, the first report handled here cuts its statistics signal; that
    // of an active viewer stays connected. The lookup gives null if the viewer has already left
    // the map.
    if (ScreenViewerOperations *viewer = m_remoteViewers.value(participantID))
        if (!viewer->active())
            disconnect(viewer, &ScreenViewerOperations::sig_uploadVideoReceiveStatistics, this,
                       &KelmoraConference::on_uploadVideoReceiveStatistics);
    qint64 elapsed = 0;
    int frames = 0, renderTotal = 0;
    // take() moves the counters out of the map, so their figures go into one report and are then
    // deleted. If there are none, all three inputs of renderValues stay 0.
    if (RemoteVideoCounters *counters = m_remoteCounters.take(participantID)) {
        elapsed = counters->firstFrame.isValid() ? counters->firstFrame.elapsed() : 0;
        frames = counters->frameCount;
        renderTotal = counters->renderTimeTotal;
        delete counters;
    }
    const RenderValues render = renderValues(elapsed, frames, renderTotal);
    if (participantID != 0)
        VIDEO_LOG(INFO, "======== [Screen Display - %d]  ========", participantID);
    else
        VIDEO_LOG(INFO, "======== [Video Display  - %d]  ========", 0);
    VIDEO_LOG(INFO, "Screen_Render_Total_Frames             : %d", render.frames);
    VIDEO_LOG(INFO, "Screen_Render_Frame_Rate               : %.2f fps", render.frameRate);
    VIDEO_LOG(INFO, "Screen_Render_Delay_MilliSec           : %.2f ms", render.delay);
    m_operations->uploadVideoReceiveStatistics(participantID, videoSharingID,
                                               receiveStatistics(vpxStatData, mouseStatData, vpxDecStatData, render));
}
