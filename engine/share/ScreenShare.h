#pragma once

// The controller of one screen-share pipeline: owns "ScreenShareMainThread",
// builds and wires capture -> encoder -> cluster writer (and capture cursor
// -> mouse writer), drives start, pause, resume and stop, gathers and prints
// the statistics every 10 s and reports them at stop.
//
// Threads: the tasks run on the controller's own thread in posting order. The
// frame-injection and statistics calls run on the caller's thread. Completion
// functions and the statistics callback run on the controller's thread.

#include "base/RefCounted.h"
#include "base/RepeatingTimer.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "share/CaptureScheduler.h"
#include "share/ScreenShareConfigCopy.h"
#include "tandrel/CameraCapture.h"
#include "tandrel/ScreenShare.h"

#include <memory>
#include <mutex>

namespace tandrel::share {

class ScreenCapture;
class ScreenEncoder;
class HttpsWriter;
class VideoCapture;
class AudioCapture;

class ScreenShare : public base::RefCountedThreadSafe<ScreenShare> {
public:
    static constexpr std::chrono::seconds kStatisticsPeriod{10};

    ScreenShare();
    bool StartThread() { return m_thread.Start(); }
    base::Thread* thread() { return &m_thread; }
    base::WaitableEvent& completion() { return m_completion; }

    // Each posts its task to the controller's thread.
    void PostInit(std::shared_ptr<const OwnedConfig> config);
    void PostConfigure(std::shared_ptr<const OwnedRuntimeConfig> config);
    void PostStart();
    void PostPause(ScreenShareCallbackInfo_s done);
    void PostResume();
    void PostStop(ScreenShareCallbackInfo_s done, bool started);
    void PostSetAppHideState(bool hide);

    // Camera pipeline (CameraShare.cpp). The controller runs the camera
    // pipeline once PostCameraInit has been called.
    static constexpr int kMaxCameraWriters = 5;
    void PostCameraInit(std::shared_ptr<const OwnedConfig> config, bool* result, CameraCaptureCallbackInfo done);
    void PostCameraStart(bool stream);
    bool CameraSetCaptureFrame(const uint8_t* pixels, int width, int height, int format);
    ScreenShareStatistics CameraGetStatistics();
    static std::string CameraStatisticsText(const ScreenShareStatistics& s);

    // Caller's thread.
    bool SetCaptureFrame(const uint8_t* pixels, int width, int height, int format);
    ScreenShareStatistics GetStatistics();

    // The statistics print-out text of a record (title, rows, closing line).
    static std::string StatisticsText(const ScreenShareStatistics& s);

private:
    friend class base::RefCountedThreadSafe<ScreenShare>;
    ~ScreenShare();

    void Init();
    void Configure(const ScreenShareRuntimeConfig& config);
    void Start();
    void Pause(ScreenShareCallbackInfo_s done);
    void Resume();
    void Stop(ScreenShareCallbackInfo_s done, bool started);
    void PrintStatistics();
    void complete(ScreenShareCallbackInfo_s done);
    void CameraCaptureInit(bool* result, CameraCaptureCallbackInfo done);
    void CameraCaptureStart(bool stream);
    void CameraConfigure(const ScreenShareRuntimeConfig& config);
    void CameraPause(ScreenShareCallbackInfo_s done);
    void CameraResume();
    void CameraStop(ScreenShareCallbackInfo_s done, bool started);
    void CameraCapturePrintStatistics();
    static void TakeEncoderFigures(ScreenEncoder& encoder, ScreenShareStatistics& s);

    base::Thread m_thread{"ScreenShareMainThread"};
    std::shared_ptr<const OwnedConfig> m_config;
    std::shared_ptr<const OwnedRuntimeConfig> m_runtime;
    // Guards the stage references against the caller-thread operations.
    std::mutex m_stagesLock;
    base::scoped_refptr<ScreenCapture> m_capture;
    base::scoped_refptr<ScreenEncoder> m_encoder;
    base::scoped_refptr<HttpsWriter> m_clusterWriter, m_mouseWriter;
    CaptureScheduler m_scheduler;
    std::mutex m_statisticsLock; // one print-out at a time
    ScreenShareStatistics m_statistics{};
    void* m_statsUserData = nullptr;
    ScreenShareStatsCallback m_statsCallback = nullptr;
    std::unique_ptr<base::RepeatingTimer> m_statisticsTimer;
    base::WaitableEvent m_completion;

    bool m_isCamera = false;
    base::scoped_refptr<VideoCapture> m_camera;
    base::scoped_refptr<AudioCapture> m_audio;
    base::scoped_refptr<HttpsWriter> m_cameraWriters[kMaxCameraWriters];
    int m_cameraWriterCount = 0;
    base::scoped_refptr<HttpsWriter> m_audioWriter;
    bool m_streamed = false;  // set by the first streaming start, cleared at stop
    bool m_connected = false; // camera and audio connected to the encoder
};

} // namespace tandrel::share
