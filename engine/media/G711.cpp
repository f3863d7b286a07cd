/*
 * Converts single samples between 16-bit linear and A-law, with no state between calls.
 */
#include "media/G711.h"

namespace tandrel::media {

namespace {
// Upper end of each of the eight segments of the 13-bit magnitude.
constexpr int kSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
} // namespace

uint8_t LinearToALaw(int16_t sample)
{
    int value = sample >> 3; // arithmetic: keeps the sign
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // Folds -1 to 0 and -4096 to 4095, so both signs fit the eight segments.
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > kSegmentEnds[segment])
        ++segment;
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    // Sample 1000 gives value 125, segment 2 and code 0x2F, sent as 0xFA; ALawToLinear turns that
    // into 1008.
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t ALawToLinear(uint8_t code)
{
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a >> 4) & 0x07;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((code & 0x80) ? t : -t);
}

} // namespace tandrel::media
