#pragma once

// How close two 32-bit pictures are: the peak signal-to-noise ratio over the
// three colour channels of each pixel (the fourth, alpha, left out), in dB;
// 99 for identical pictures.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kc::testing {

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels)
{
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    const double mse = pixels ? sum / double(pixels * 3) : 0;
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace kc::testing
