#pragma once

#include "media/AudioInput.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tandrel::media {

// A sine tone in real-time blocks: the microphone of machines without sound
// hardware and of tests.
class AudioInputSynthetic final : public AudioInputStream {
public:
    AudioInputSynthetic(const AudioInputParameters& parameters, double hertz);
    ~AudioInputSynthetic() override;

    bool Open() override { return true; }
    void Start(AudioInputCallback* callback) override;
    void Stop() override;
    void Close() override {}

private:
    void run(AudioInputCallback* callback);

    const AudioInputParameters m_parameters;
    const double m_hertz;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = false;
};

} // namespace tandrel::media
