/*
 * Converts blocks of 16-bit samples to another rate by way of floats, which is what libsamplerate
 * works on. The converter state lives as long as the object and carries filter history from one
 * process call to the next, so the blocks of a stream must arrive in order.
 */
#include "media/AudioResampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace tandrel::media {

AudioResampler::AudioResampler(int inputRate, int outputRate)
    : m_ratio(static_cast<double>(outputRate) / inputRate)
{
    int error = 0;
    m_state = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
}

AudioResampler::~AudioResampler()
{
    if (m_state)
        src_delete(m_state);
}

std::vector<int16_t> AudioResampler::process(const int16_t* input, size_t inputCount, bool* ok)
{
    *ok = false;
    if (!m_state || !input || inputCount == 0)
        return {};
    // Rounded down: 100 samples from 48000 to 44100 Hz give room for 91, not 91.875.
    const size_t outputCount = static_cast<size_t>(inputCount * m_ratio);
    std::vector<float> in(inputCount);
    for (size_t i = 0; i < inputCount; ++i)
        in[i] = input[i] / 32768.0f;
    std::vector<float> out(std::max<size_t>(outputCount, 1));

    SRC_DATA data {};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(inputCount);
    data.data_out = out.data();
    data.output_frames = static_cast<long>(outputCount);
    data.end_of_input = 0;
    data.src_ratio = m_ratio;
    *ok = src_process(m_state, &data) == 0;

    std::vector<int16_t> samples(static_cast<size_t>(std::max(0L, data.output_frames_gen)));
    for (size_t i = 0; i < samples.size(); ++i) {
        // A float of 1.0 scales to 32768, one above the int16_t maximum, so the value is clamped
        // before the cast.
        const float scaled = std::round(out[i] * 32768.0f);
        samples[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return samples;
}

} // namespace tandrel::media
