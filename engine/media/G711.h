#pragma once

// ITU-T G.711 A-law, as the camera stream's audio track carries it.

#include <cstdint>

namespace tandrel::media {

// Compresses the 13 most significant bits of a 16-bit sample.
uint8_t LinearToALaw(int16_t sample);
// Expands a code to a 16-bit sample (the middle of its step).
int16_t ALawToLinear(uint8_t code);

} // namespace tandrel::media
