#pragma once

// The first stage of a screen share: paces captures (fixed rate or adaptive),
// decides key frames, takes injected frames, and emits every picture to the
// encoder and every cursor position to the mouse writer.
//
// Threads: constructed, initialised, started, paused and stopped on the
// controller's thread ("ScreenShareMainThread"), which also owns the two
// timers. Captures, cursor captures and the capturer live on
// "ScreenShareCaptureThread"; both signals are emitted there.
// ScreenShareSetCaptureFrame and GetStatistics may be called from any thread,
// Configure from the controller's or a writer's thread.

#include "base/CancelableTaskTracker.h"
#include "base/RefCounted.h"
#include "base/RepeatingTimer.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "share/CaptureScheduler.h"
#include "share/Differ.h"
#include "share/ScreenCapturePacket.h"
#include "share/ScreenCapturer.h"
#include "tandrel/ScreenShare.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tandrel::share {

// What the capture stage and the camera stage share with the writers: a
// stage that can be asked for a key frame.
class KeyFrameSource {
public:
    virtual ~KeyFrameSource() = default;
    virtual void Configure(const ScreenShareRuntimeConfig& config) = 0;
};

class ScreenCapture : public ScreenCapturer::Delegate,
                      public KeyFrameSource,
                      public base::RefCountedThreadSafe<ScreenCapture> {
public:
    static constexpr int kMaxPendingCaptures = 2;
    // Injected frames larger than this on either side are refused.
    static constexpr int kMaxFrameSide = 16384;

    // `mainThread` is the controller's thread (timer ticks bounce through it).
    ScreenCapture(base::Thread* mainThread, CaptureScheduler* scheduler);

    void Initialize(const ScreenShareConfig& config);
    void Configure(const ScreenShareRuntimeConfig& config) override;
    void StartCapturer();
    void PauseCapturer(bool pause);
    void StopCapturer();
    void SetApplicationHideState(bool hide);
    // Copies one injected frame (capture types 2 and 3). False when refused.
    bool ScreenShareSetCaptureFrame(const uint8_t* pixels, int width, int height, int format);
    void GetStatistics(ScreenShareStatistics& out) const;

    sigslot::signal1<ScreenCaptureDataPtr> frame_signal_;
    sigslot::signal1<ScreenCapturePacketPtr> packet_signal_;

    // ScreenCapturer::Delegate (capture thread).
    void OnCaptureCompleted(ScreenCaptureDataPtr frame) override;
    void OnCursorShapeChanged(std::unique_ptr<CursorShape> cursor) override;

    // The JSON text of a cursor packet (styled, keys in order, newline at the end).
    static std::string CursorRecordText(const CursorShape& cursor);

private:
    friend class base::RefCountedThreadSafe<ScreenCapture>;
    ~ScreenCapture() override;

    struct ExternalFrame {
        base::scoped_refptr<FrameBuffer> buffer;
        int width = 0, height = 0, format = 0;
    };

    void RunCaptureTask();
    void RunCursorCaptureTask();
    void StartCapture();
    void CaptureFrame();
    void CaptureCursor();
    void PauseOnCaptureThread(bool pause);
    void StopCaptureTask();
    void ScheduleNextCapture();
    bool ExternalCaptureFrame(bool keyFrame);
    void ReportFailure();
    void startTimers();
    std::chrono::microseconds captureInterval() const;
    std::chrono::microseconds cursorInterval() const;

    base::Thread* const m_mainThread;
    CaptureScheduler* const m_scheduler;
    std::unique_ptr<base::Thread> m_captureThread;
    std::unique_ptr<ScreenCapturer> m_capturer; // capture thread only
    base::CancelableTaskTracker m_tracker;
    base::WaitableEvent m_done;
    std::mutex m_lock; // orders m_running with the posting of capture tasks
    bool m_running = false;
    bool m_paused = false; // capture thread
    base::RepeatingTimer m_captureTimer, m_cursorTimer;
    std::atomic<uint64_t> m_adaptiveGeneration{0};
    bool m_adaptivePending = false; // capture thread

    int m_frameRate = 20;
    int m_cursorRate = 20;
    int m_pendingCaptures = 0; // capture thread
    int64_t m_lastTickUs = 0;
    bool m_keyFramePending = true;
    bool m_failureReported = false;
    int64_t m_longIntervalMs = 30000, m_shortIntervalMs = 3000, m_windowMs = 30000;
    int64_t m_lastLongKeyUs = 0, m_lastShortKeyUs = 0;
    std::atomic<int64_t> m_windowStartUs{0};
    std::atomic<bool> m_forceKeyFrame{false};
    int m_captureType = 1;

    std::mutex m_externalLock;
    ExternalFrame m_external; // newest injected frame
    base::scoped_refptr<FrameBuffer> m_previousExternal;
    Size m_previousExternalSize;
    std::unique_ptr<Differ> m_differ;
    ScreenCapturerHelper m_dirtyTracker;

    std::atomic<int64_t> m_startUs{0}; // read by the capture thread's rate
    int64_t m_pauseStartUs = 0;
    std::atomic<double> m_pausedTotalMs{0};
    std::atomic<uint32_t> m_capturedFrames{0};
    std::atomic<double> m_captureFrameRate{0};
    std::atomic<uint32_t> m_cursorPackets{0};
    std::atomic<uint32_t> m_keyFrameRequests{0};

    void* m_eventUserData = nullptr;
    ScreenShareEventCallback m_eventCallback = nullptr;
};

// Raises one pipeline event through the application's callback (kind 1
// failures, kind 0 proxy reports); the record is freed after the call.
void RaiseShareEvent(ScreenShareEventCallback callback, void* userData, int kind, int code, const char* text,
                     const char* proxyUser = nullptr, const char* proxyPassword = nullptr);

// Whole milliseconds since `startUs` (microseconds), rounded up.
int64_t MillisSince(int64_t startUs);

} // namespace tandrel::share
