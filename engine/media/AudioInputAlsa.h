#pragma once

#include "media/AudioInput.h"

#include <atomic>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace tandrel::media {

// Capture from an ALSA PCM ("default" and the like), 16-bit little endian.
class AudioInputAlsa final : public AudioInputStream {
public:
    AudioInputAlsa(const AudioInputParameters& parameters, std::string device);
    ~AudioInputAlsa() override;

    bool Open() override;
    void Start(AudioInputCallback* callback) override;
    void Stop() override;
    void Close() override;

private:
    void run(AudioInputCallback* callback);

    const AudioInputParameters m_parameters;
    const std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running {false};
};

} // namespace tandrel::media
