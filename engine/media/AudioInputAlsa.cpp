/*
 * Captures microphone blocks from an ALSA device and hands them to a callback on a dedicated
 * thread. Open must succeed before Start, which otherwise does nothing. Stop joins the reading
 * thread, and only then may Close release the device handle that thread uses.
 */
#include "media/AudioInputAlsa.h"

#include "base/Logging.h"

#include <alsa/asoundlib.h>

#include <vector>

namespace tandrel::media {

AudioInputAlsa::AudioInputAlsa(const AudioInputParameters& parameters, std::string device)
    : m_parameters(parameters), m_device(device.empty() ? "default" : std::move(device))
{
}

AudioInputAlsa::~AudioInputAlsa()
{
    Stop();
    Close();
}

bool AudioInputAlsa::Open()
{
    if (m_pcm)
        return true;
    int error = snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (error < 0) {
        TLOG(base::LOG_WARNING) << "No capture device \"" << m_device << "\": " << snd_strerror(error);
        m_pcm = nullptr;
        return false;
    }
    // Half a second of buffering: a late reader loses nothing at 50 ms blocks.
    error = snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(m_parameters.channels),
                               static_cast<unsigned>(m_parameters.sampleRate), 1, 500000);
    if (error < 0) {
        TLOG(base::LOG_WARNING) << "Capture device \"" << m_device << "\" refused 16-bit "
                                << m_parameters.sampleRate << " Hz: " << snd_strerror(error);
        Close();
        return false;
    }
    return true;
}

void AudioInputAlsa::Start(AudioInputCallback* callback)
{
    // The exchange tests and sets the flag in one step, so a second Start while running cannot
    // replace a joinable thread, which would terminate the process.
    if (!m_pcm || m_running.exchange(true))
        return;
    m_thread = std::thread([this, callback] { run(callback); });
}

void AudioInputAlsa::run(AudioInputCallback* callback)
{
    const size_t frames = static_cast<size_t>(m_parameters.framesPerBuffer);
    std::vector<int16_t> block(frames * static_cast<size_t>(m_parameters.channels));
    while (m_running.load()) {
        snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, block.data(), frames);
        // An overrun, a suspended device or an interrupted call is repaired and the read tried
        // again. The recovery result is dropped, and the next read shows whether the device works.
        if (got == -EPIPE || got == -ESTRPIPE || got == -EINTR) {
            got = snd_pcm_recover(m_pcm, static_cast<int>(got), 1);
            continue;
        }
        if (got < 0) {
            TLOG(base::LOG_ERROR) << "Capture from \"" << m_device << "\" failed: " << snd_strerror(static_cast<int>(got));
            callback->OnError();
            break;
        }
        // ALSA counts frames, the callback bytes: 2205 mono frames make 2205 x 1 x 2 = 4410 bytes.
        // A short read passes on just the frames it got.
        if (got > 0)
            callback->OnData(block.data(), static_cast<size_t>(got) * m_parameters.channels * sizeof(int16_t));
    }
}

void AudioInputAlsa::Stop()
{
    // The loop looks at the flag between reads, so the join can wait for a read in progress.
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

void AudioInputAlsa::Close()
{
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

} // namespace tandrel::media
