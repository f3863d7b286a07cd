#pragma once

// The capture stage of a camera stream: opens the configured camera, turns
// its frames (any pixel format the camera layer reports) into BGRA pictures
// of the configured size, paces them to the frame rate, decides key frames,
// hands each picture to the main program for the local picture and emits the
// pictures to be streamed to the encoder.
//
// Threads: constructed, initialised, started, paused, configured and stopped
// on the controller's thread. Camera frames arrive on the device's thread,
// hop through the controller's thread and are decoded, converted, scaled,
// given to the callbacks and emitted on "VideoCaptureThread".
// CameraCaptureSetCaptureFrame and GetStatistics run on the caller's thread.

#include "base/CancelableTaskTracker.h"
#include "base/RefCounted.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "media/CameraDevice.h"
#include "media/CameraFrameConverter.h"
#include "share/CaptureScheduler.h"
#include "share/PauseClock.h"
#include "share/Differ.h"
#include "share/ScreenCapture.h"
#include "share/ScreenCaptureData.h"
#include "tandrel/ScreenShare.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct CameraInfo;

namespace tandrel::share {

class VideoCapture : public media::CameraEventHandler,
                     public KeyFrameSource,
                     public base::RefCountedThreadSafe<VideoCapture> {
public:
    static constexpr int kMaxCameras = 128;
    static constexpr int kMaxFrameSide = 16384;

    VideoCapture(base::Thread* mainThread, CaptureScheduler* scheduler);

    // Opens the camera; `ok` receives whether it could be set up.
    void Initialize(const ScreenShareConfig& config, bool* ok);
    void Configure(const ScreenShareRuntimeConfig& config) override;
    void StartCapturer(bool resetStatistics);
    void StopCapturer(bool);
    void PauseCapturer(bool pause);
    bool IsCapturing();
    // A frame made by the main program (external format codes). False when refused.
    bool CameraCaptureSetCaptureFrame(const uint8_t* pixels, int width, int height, int format);
    void GetStatistics(ScreenShareStatistics& out) const;

    // The library-owned device list, overwritten by the next call.
    static CameraInfo* AvailableCameras(int* count);

    sigslot::signal1<ScreenCaptureDataPtr> frame_signal_;

    // media::CameraEventHandler (device thread; OnFrameInfo during Allocate).
    void OnIncomingCapturedFrame(const uint8_t* data, size_t length, const media::CameraFormat& format,
                                 int64_t timeMs) override;
    void OnError() override;
    void OnFrameInfo(const media::CameraFormat& format) override;

private:
    friend class base::RefCountedThreadSafe<VideoCapture>;
    ~VideoCapture() override;

    struct Frame {
        base::scoped_refptr<FrameBuffer> buffer;
        size_t length = 0;
        media::CameraFormat format;
        bool fromCamera = true;
    };

    void InitCapture(const std::string& cameraId, bool* ok);
    void StartCapture();
    void StopCaptureTask();
    void CaptureFrameInternal(Frame frame);
    void CaptureFrame(Frame frame);
    ScreenCaptureDataPtr ProcessFrame(const Frame& frame);
    ScreenCaptureDataPtr CreateCaptureData(base::scoped_refptr<FrameBuffer> buffer, int width, int height);
    void OnCaptureCompleted(ScreenCaptureDataPtr frame);
    void makeScalePlan(int width, int height);

    base::Thread* const m_mainThread;
    std::unique_ptr<base::Thread> m_thread;
    base::CancelableTaskTracker m_tracker;
    base::WaitableEvent m_done;
    std::mutex m_lock; // orders m_running with the posting of frame tasks
    bool m_running = false;
    bool m_paused = false; // camera thread

    std::unique_ptr<media::CameraDevice> m_device; // camera thread
    int m_deviceCount = 0;
    media::CameraFrameConverter m_converter; // camera thread
    media::CameraFormat m_cameraFormat;
    bool m_scalePlan = false;
    Size m_scaleIn, m_scaleOut;

    base::scoped_refptr<FrameBuffer> m_previous;
    Size m_previousSize;
    std::unique_ptr<Differ> m_differ;
    ScreenCapturerHelper m_dirtyTracker;

    int m_width = 0, m_height = 0, m_frameRate = 10;
    int64_t m_longIntervalMs = 30000, m_shortIntervalMs = 3000, m_windowMs = 30000;
    std::atomic<int> m_scale{100};
    std::atomic<int> m_captureType{1};
    std::atomic<bool> m_bgReplacement{false};
    void* m_userData = nullptr;
    ScreenShareEventCallback m_eventCallback = nullptr;
    ScreenShareProcessingCallback m_processingCallback = nullptr;
    ScreenShareFrameCallback m_localFrameCallback = nullptr;

    std::atomic<bool> m_keyFrame{true};
    int64_t m_previousFrameUs = 0, m_lastAcceptedUs = 0, m_lastLongKeyUs = 0, m_lastShortKeyUs = 0;
    std::atomic<int64_t> m_windowStartUs{0};
    float m_waitMs = 100;

    std::atomic<uint32_t> m_framesDelivered{0};
    std::atomic<uint32_t> m_keyFrameRequests{0};
    std::atomic<double> m_captureFrameRate{0};
    PauseClock m_clock;
    double m_processingAverageMs = 0;
    uint32_t m_processingCount = 0;
};

} // namespace tandrel::share
