#pragma once

#include "CameraCallbacks.h"
#include "EngineTexts.h"
#include "ShareCallbacks.h"
#include "StreamBackground.h"
#include "tandrel/CameraCapture.h"
#include "tandrel/RestTypes.h"

#include <QFutureWatcher>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

class CameraCapture;
class MeetingInterface;
class QTimer;

// The driver of the engine's camera pipeline. The session controller keeps
// two: the stream camera (camera kind 1, device from "StreamingCameraID",
// sent to the meeting) and the preview camera (kind 0, "PreviewCameraID",
// local pictures only). Both drive the engine's one camera pipeline, so only
// one of them is initialised at a time (the engine refuses the other's init,
// reported as a failed start).
//
// It fills the engine's camera record from the meeting details, the
// "TandrelSettings" group and the settings store, runs init, start,
// configure and stop on the worker pool through its binding, listens for
// key-frame requests of the meeting's viewers on a channel of its own, and
// republishes the engine's callbacks on the GUI thread: local preview frames
// (sig_displayLocalViewFrame), start/stop/configure completions, events,
// statistics and proxy prompts.
//
// GUI thread. sig_EventReceived, sig_StatsReceived, sig_ProxyRequired,
// sig_LocalViewFrameReceived, sig_InvalidCameraFormatReceived and
// sig_KeyFrameRequested are emitted on engine threads (connect them queued;
// sig_ProxyRequired blocking-queued). The object must outlive its tasks: the
// owner stops the camera before deleting it.
class CameraCaptureOperations : public QObject {
    Q_OBJECT

public:
    // Camera kinds of CameraCaptureInit.
    enum CameraKind { PreviewCamera = 0, StreamCamera = 1 };

    // `controller` is only kept (the owner); no Qt parent.
    explicit CameraCaptureOperations(QObject *controller = nullptr);
    ~CameraCaptureOperations() override;

    // Requests that the camera run with these settings: starts it, switches
    // its streaming mode, or (while a stop runs) retries every 100 ms.
    // Completion: sig_cameraCaptureStarted(bool).
    void CameraCaptureInit(ConferenceInfo *info, const QString &videoSharingId,
                           const QMap<QString, QString> &tokenMap, int participantId, int cameraKind,
                           bool streaming);
    // Reconfigures the running camera for the groups in `flags` (kRuntime*
    // bits); `info` and `tokenMap` are read by the token group only.
    void CameraCaptureConfigure(int flags, ConferenceInfo *info, const QMap<QString, QString> &tokenMap);
    // The device named in the settings store takes effect on the running camera.
    void updateCameraDevice();
    // Stops the camera. With `waitForStop` the call returns once the engine
    // stop has finished; the GUI thread keeps answering the engine's proxy
    // prompts meanwhile, so an engine thread that waits on one cannot hold it.
    void CameraCaptureStop(bool waitForStop);
    // The engine's camera list (owned by the engine, valid until the next
    // query) and its size; runs on the calling thread.
    CameraInfo *CameraCaptureAvailableDevices(int *count);
    // Opens the key-frame-request channel once per driver.
    void getKeyFrameEventsRESTAPIHandle(ConferenceInfo *info, int participantId);

    // The value check of one "TandrelSettings" key; a failing key is appended
    // to the invalid-key list of the running init.
    bool isValidConfigValue(const QString &key, int value);

    // State, for the controller and for inspection.
    bool isRunning() const { return running; }
    bool isStreaming() const { return streamingMode; }
    bool isStopping() const { return stopping; }
    int runningCameraKind() const { return cameraKind; }
    const ScreenShareConfig &configuration() const { return *config; }
    const ScreenShareRuntimeConfig &runtimeConfiguration() const { return *runtimeConfig; }
    MeetingInterface *keyFrameRequestChannel() const { return keyFrameChannel; }
    // The user data the key-frame channel's callbacks get (null before the channel).
    void *keyFrameChannelUserData() const { return keyFrameContext; }
    QString lastInvalidConfigKeys() const { return invalidConfigKeys; }

    // Scales and crops `imagePath` to cover width x height, centred, and
    // saves it as PNG under `outputPath`; false (and nothing saved) when the
    // image cannot be loaded, the size is empty or the save fails.
    static bool prepareBackgroundImage(const QString &imagePath, int width, int height, const QString &outputPath);
    // The texts of an engine camera record, each read within its field
    // (128 and 256 bytes), terminated or not.
    static QString cameraName(const CameraInfo &camera);
    static QString cameraId(const CameraInfo &camera);
    // The meeting's video frame rate for frame timers: its "Framerate", or 15
    // frames a second when that is below 1 (a rate of 0 never divides).
    static int videoFrameRate(const ConferenceInfo *info);
    static int frameIntervalMs(const ConferenceInfo *info) { return 1000 / videoFrameRate(info); }
    // The background folder: "<Library>/Application Support/KelmoraConference/bgrp".
    static QString backgroundFolder();

signals:
    void sig_cameraCaptureStarted(bool started);
    void sig_cameraCaptureStopped();
    void sig_cameraCapturePaused();
    void sig_cameraCaptureResumed();
    void sig_cameraCaptureConfigured();
    void sig_cameraCaptureInvalidConfig(QString keys);
    // One local picture (BGRA, width x height x 4 bytes) and the same picture
    // without background replacement.
    void sig_displayLocalViewFrame(QSharedPointer<unsigned char> rgbFrame,
                                   QSharedPointer<unsigned char> rgbFrameWithoutBG, int width, int height);
    void sig_handleInvalidCameraFormat();
    // Engine threads.
    void sig_LocalViewFrameReceived();
    void sig_ProxyRequired(QString userName, QString password);
    void sig_StatsReceived(ScreenShareStatistics statistics);
    void sig_EventReceived(ScreenShareMessage message);
    void sig_InvalidCameraFormatReceived();
    void sig_KeyFrameRequested();

public slots:
    void checkStopAndInitCamera();
    void onBGSwtichGPUTimerExpired();
    virtual void OnComplete_CameraCaptureInit();
    virtual void OnComplete_CameraCaptureStart();
    virtual void OnComplete_CameraCapturePause();
    virtual void OnComplete_CameraCaptureResume();
    virtual void OnComplete_CameraCaptureStop();
    virtual void OnComplete_CameraCaptureConfigure();
    virtual void OnComplete_ListenKeyFrameEventsNodeStart();
    virtual void OnComplete_ListenKeyFrameEventsNodeStop();
    void OnLocalViewFrameReceived();
    void OnInvalidCameraFormatReceived();
    void OnKeyFrameRequested();

private:
    void fillConfig();
    void fillServerLists(const ConferenceInfo *info, EngineTexts &texts);
    void fillBackground(EngineTexts &texts);
    // The background choice as last sent to the engine takes effect on the
    // stream camera's pictures (the processing callback).
    void takeLocalBackground(int mode, const QString &picture);
    void releaseConfigBuffers();
    QString cameraDeviceId() const;
    void finish(QFutureWatcher<void> *&watcher, const char *slotName);

    QObject *controller = nullptr;
    CameraCapture *cameraCapture = nullptr;
    LocalFrameQueue frameQueue;
    StreamBackground streamBackground;
    CameraCallbackContext context{this, &frameQueue, &streamBackground, {}, 0, 0};
    MeetingInterface *keyFrameChannel = nullptr;
    KeyFrameChannelContext *keyFrameContext = nullptr; // lives with the channel
    QFutureWatcher<bool> *initWatcher = nullptr;
    QFutureWatcher<void> *configureWatcher = nullptr;
    QFutureWatcher<void> *startWatcher = nullptr;
    QFutureWatcher<void> *pauseWatcher = nullptr;
    QFutureWatcher<void> *resumeWatcher = nullptr;
    QFutureWatcher<void> *stopWatcher = nullptr;
    QFutureWatcher<void> *keyFrameListenStartWatcher = nullptr;
    QFutureWatcher<void> *keyFrameListenStopWatcher = nullptr;
    ScreenShareConfig *config = nullptr;
    ScreenShareRuntimeConfig *runtimeConfig = nullptr;
    EngineTextsPointer configTexts;
    EngineTextsPointer runtimeTexts;
    QString invalidConfigKeys;
    bool running = false;
    bool streamingMode = false;
    bool stopping = false;
    QTimer *stopWaitTimer = nullptr;
    bool requestedStreaming = false;
    int requestedParticipantId = 0;
    int requestedCameraKind = StreamCamera;
    QMap<QString, QString> requestedTokenMap;
    QString requestedVideoSharingId;
    ConferenceInfo *requestedConferenceInfo = nullptr;
    QTimer *bgSwitchTimer = nullptr;
    int cameraKind = StreamCamera;
};
