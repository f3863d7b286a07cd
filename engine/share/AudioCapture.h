#pragma once

// The microphone stage of a camera stream with audio: records the default
// input as 16-bit mono at 44100 Hz in 50 ms blocks, resamples each block to
// 8000 Hz and emits it to the encoder.
//
// Threads: constructed, initialised, started, paused and stopped on the
// controller's thread; the start and stop tasks run on "AudioCaptureThread",
// which lives until the stage is destroyed, so a stopped stage can start
// again. Blocks arrive, are resampled and are emitted on the input stream's
// own thread.

#include "base/CancelableTaskTracker.h"
#include "base/RefCounted.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "media/AudioInput.h"
#include "media/AudioResampler.h"
#include "share/CaptureScheduler.h"
#include "share/PauseClock.h"
#include "share/ScreenEncoder.h"
#include "tandrel/ScreenShare.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tandrel::share {

class AudioCapture : public media::AudioInputCallback, public base::RefCountedThreadSafe<AudioCapture> {
public:
    static constexpr int kInputRate = 44100;
    static constexpr int kOutputRate = 8000;

    AudioCapture(base::Thread* mainThread, CaptureScheduler* scheduler);

    void Initialize(const ScreenShareConfig& config);
    void Configure(const ScreenShareRuntimeConfig&) {}
    void StartCapturer();
    void StopCapturer();
    void PauseCapturer(bool pause);
    bool IsCapturing();

    sigslot::signal1<AudioBuffer> audio_signal_;

    // media::AudioInputCallback (stream thread).
    void OnData(const int16_t* samples, size_t sizeInBytes) override { CaptureFrame(samples, sizeInBytes); }
    void OnClose() override {}
    void OnError() override {}

    // Resamples one block and emits it (the stream thread's entry).
    void CaptureFrame(const int16_t* samples, size_t sizeInBytes);

private:
    friend class base::RefCountedThreadSafe<AudioCapture>;
    ~AudioCapture() override;

    void StartCapture();
    void StopCaptureTask();

    base::Thread* const m_mainThread;
    std::unique_ptr<base::Thread> m_thread;
    base::CancelableTaskTracker m_tracker;
    base::WaitableEvent m_done;
    std::mutex m_lock;
    bool m_running = false;
    std::atomic<bool> m_paused{false};
    std::unique_ptr<media::AudioInputStream> m_stream; // audio thread
    std::atomic<bool> m_streamOpen{false};
    media::AudioResampler m_resampler{kInputRate, kOutputRate};
    int m_blockMs = 50;
    void* m_userData = nullptr;
    ScreenShareEventCallback m_eventCallback = nullptr;

    int64_t m_previousBlockUs = 0;
    std::atomic<uint32_t> m_blocksDelivered{0};
    std::atomic<double> m_blockRate{0};
    PauseClock m_clock;
};

} // namespace tandrel::share
