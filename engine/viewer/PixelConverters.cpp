// The exported I420 to packed RGB converters: BT.601 studio range in integer
// arithmetic, walked in 2x2 blocks that share one U and one V sample.

#include "tandrel/ScreenViewer.h"

#include <algorithm>

namespace {

inline uint8_t clip(int value)
{
    return uint8_t(std::clamp(value >> 8, 0, 255));
}

// Byte positions of R, G and B in a pixel of `Bytes` bytes; a fourth byte is 255.
template <int Bytes, int R, int G, int B>
void convert(const uint8_t* source, uint8_t* destination, uint32_t height, uint32_t width)
{
    if (!source || !destination)
        return;
    const size_t w = width, h = height;
    const uint8_t* yPlane = source;
    const uint8_t* uPlane = source + w * h;
    const uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* y = yPlane + row * w;
        const uint8_t* u = uPlane + (row / 2) * (w / 2);
        const uint8_t* v = vPlane + (row / 2) * (w / 2);
        uint8_t* out = destination + row * w * Bytes;
        for (size_t column = 0; column < w; ++column) {
            const int c = y[column] - 16;
            const int d = u[column / 2] - 128;
            const int e = v[column / 2] - 128;
            out[R] = clip(298 * c + 409 * e + 128);
            out[G] = clip(298 * c - 100 * d - 208 * e + 128);
            out[B] = clip(298 * c + 516 * d);
            if (Bytes == 4)
                out[3] = 255;
            out += Bytes;
        }
    }
}

} // namespace

TANDREL_EXPORT void Convert_yuv420_to_rgba32(const uint8_t* source, uint8_t* destination, uint32_t height,
                                             uint32_t width)
{
    convert<4, 0, 1, 2>(source, destination, height, width);
}

TANDREL_EXPORT void Convert_yuv420_to_bgra32(const uint8_t* source, uint8_t* destination, uint32_t height,
                                             uint32_t width)
{
    convert<4, 2, 1, 0>(source, destination, height, width);
}

TANDREL_EXPORT void Convert_yuv420_to_rgb24(const uint8_t* source, uint8_t* destination, uint32_t height,
                                            uint32_t width)
{
    convert<3, 0, 1, 2>(source, destination, height, width);
}
