/*
 * Generates a sine tone and delivers it in blocks at the pace of a real microphone. Start launches
 * a thread that sleeps until each block is due, fills it and calls the callback. The lock guards
 * the running flag, and Stop clears it, wakes the sleeper and joins.
 */
#include "media/AudioInputSynthetic.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace tandrel::media {

AudioInputSynthetic::AudioInputSynthetic(const AudioInputParameters& parameters, double hertz)
    : m_parameters(parameters), m_hertz(hertz)
{
}

AudioInputSynthetic::~AudioInputSynthetic()
{
    Stop();
}

void AudioInputSynthetic::Start(AudioInputCallback* callback)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_running)
            return;
        m_running = true;
    }
    m_thread = std::thread([this, callback] { run(callback); });
}

void AudioInputSynthetic::run(AudioInputCallback* callback)
{
    const size_t frames = static_cast<size_t>(m_parameters.framesPerBuffer);
    const size_t channels = static_cast<size_t>(m_parameters.channels);
    // With the defaults, 1e6 x 2205 / 44100 = 50000 microseconds per block.
    const auto blockTime = std::chrono::microseconds(
        static_cast<int64_t>(1e6 * m_parameters.framesPerBuffer / m_parameters.sampleRate));
    std::vector<int16_t> block(frames * channels);
    uint64_t position = 0;
    auto due = std::chrono::steady_clock::now() + blockTime;
    std::unique_lock<std::mutex> hold(m_lock);
    while (m_running) {
        // True means Stop was called, false that the block's time has come.
        if (m_wake.wait_until(hold, due, [this] { return !m_running; }))
            break;
        // The callback runs without the lock, so a slow one does not keep Stop from clearing the
        // flag.
        hold.unlock();
        for (size_t i = 0; i < frames; ++i, ++position) {
            // The position carries on across blocks, which keeps the wave free of jumps at their
            // borders.
            const double phase = 2.0 * M_PI * m_hertz * static_cast<double>(position) / m_parameters.sampleRate;
            const auto sample = static_cast<int16_t>(8192.0 * std::sin(phase));
            for (size_t c = 0; c < channels; ++c)
                block[i * channels + c] = sample;
        }
        callback->OnData(block.data(), block.size() * sizeof(int16_t));
        // Stepping from the previous deadline, not from the current time, keeps callback delays
        // from adding up.
        due += blockTime;
        hold.lock();
    }
}

void AudioInputSynthetic::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace tandrel::media
