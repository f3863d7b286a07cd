#pragma once

// One libsamplerate converter (best-quality sinc, mono) for a fixed rate
// ratio. Not thread-safe: one caller at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace tandrel::media {

class AudioResampler {
public:
    AudioResampler(int inputRate, int outputRate);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    bool valid() const { return m_state != nullptr; }

    // Resamples one block of 16-bit samples (not the end of the input). The
    // converter's delay means the first blocks give fewer samples than
    // inputCount * ratio. Returns the samples generated; `ok` is false when
    // libsamplerate reported an error (what was generated is still returned).
    std::vector<int16_t> process(const int16_t* input, size_t inputCount, bool* ok);

private:
    SRC_STATE* m_state = nullptr;
    double m_ratio;
};

} // namespace tandrel::media
