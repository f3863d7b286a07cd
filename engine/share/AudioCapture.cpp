/*
 * Drives a microphone stream from open to close and turns its blocks into resampled buffers for
 * whoever is connected to audio_signal_. StartCapturer and StopCapturer set m_running under the
 * lock, post their half of the work to the audio thread and block on m_done until that task
 * signals. CaptureFrame runs on the stream's thread and is gated by two atomics, m_streamOpen and
 * m_paused. Both tasks signal the same event, so a start and a stop must not overlap.
 */
#include "share/AudioCapture.h"

#include "base/Time.h"
#include "share/ScreenCapture.h"
#include "share/ShareLog.h"

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_INFO;
using base::LOG_TRACE;

AudioCapture::AudioCapture(base::Thread* mainThread, CaptureScheduler*)
    : m_mainThread(mainThread), m_thread(std::make_unique<base::Thread>("AudioCaptureThread"))
{
    m_thread->Start();
}

// Receivers are cut off first. The thread is stopped before the stream is closed, since the start
// and stop tasks also work on m_stream.
AudioCapture::~AudioCapture()
{
    audio_signal_.disconnect_all();
    if (m_thread)
        m_thread->Stop();
    if (m_stream) {
        m_stream->Stop();
        m_stream->Close();
    }
}

void AudioCapture::Initialize(const ScreenShareConfig& config)
{
    m_blockMs = 50;
    m_userData = config.userData;
    m_eventCallback = config.eventCallback;
}

void AudioCapture::StartCapturer()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = true;
    }
    m_thread->PostTask([this] { StartCapture(); }); // waited for, as Initialize's
    m_done.Wait();
    m_clock.Start();
    m_blocksDelivered = 0;
}

void AudioCapture::StartCapture()
{
    media::AudioInputParameters p;
    p.sampleRate = kInputRate;
    p.channels = 1;
    // 44100 Hz * 50 ms / 1000 gives 2205 samples a block.
    p.framesPerBuffer = kInputRate * m_blockMs / 1000;
    m_stream = media::CreateAudioInputStream(p, "default");
    if (m_stream && m_stream->Open()) {
        // Set before Start, because CaptureFrame drops blocks while it is false.
        m_streamOpen = true;
        m_stream->Start(this);
    } else {
        // No microphone: the camera stream goes on without audio.
        SHARE_LOG(LOG_INFO, "Audio input \"default\" could not be opened");
        m_stream.reset();
    }
    m_done.Signal();
}

void AudioCapture::StopCapturer()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
        m_tracker.TryCancelAll();
    }
    m_thread->PostTask([this] { StopCaptureTask(); }); // waited for, as Initialize's
    m_done.Wait();
}

void AudioCapture::StopCaptureTask()
{
    // Cleared first, so blocks that still arrive while the stream is stopping are dropped.
    m_streamOpen = false;
    if (m_stream) {
        m_stream->Stop();
        m_stream->Close();
        m_stream.reset();
    }
    SHARE_LOG(LOG_DEBUG, "Capture Task stopped");
    m_done.Signal();
}

void AudioCapture::PauseCapturer(bool pause)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clock.Switch(pause, m_running, m_tracker);
    }
    // The reference keeps the stage alive for as long as the posted task exists.
    base::scoped_refptr<AudioCapture> self(this);
    m_tracker.PostTask(m_thread.get(), [self, pause] { self->m_paused = pause; });
}

bool AudioCapture::IsCapturing()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

void AudioCapture::CaptureFrame(const int16_t* samples, size_t sizeInBytes)
{
    if (!m_streamOpen || !samples || sizeInBytes < 2 || m_paused)
        return;
    bool ok = true;
    auto out = std::make_shared<std::vector<int16_t>>(m_resampler.process(samples, sizeInBytes / 2, &ok));
    if (!ok)
        SHARE_LOG(LOG_INFO, "resampler failed");
    const int64_t now = base::Time::Now();
    SHARE_LOG(LOG_TRACE, "Frame Count: %4d [Tick Time: %8.2f ms]", int(m_blocksDelivered.load()),
              m_previousBlockUs ? double(now - m_previousBlockUs) / 1000.0 : 0.0);
    m_previousBlockUs = now;

    const uint32_t delivered = ++m_blocksDelivered;
    m_blockRate = m_clock.Rate(delivered);
    SHARE_LOG(LOG_DEBUG, "Audio Frame rate: %.2f\n", m_blockRate.load());
    if (!out->empty())
        audio_signal_.emit(AudioBuffer{out});
}

} // namespace tandrel::share
