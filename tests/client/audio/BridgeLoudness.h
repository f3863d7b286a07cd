#pragma once

#include "ConferenceBridge.h"

#include <cmath>
#include <cstddef>

// Mean absolute sample value of the last `samples` the SIP double decoded:
// above about 500 while our sound card's 8000-peak tone arrives, near 0 while
// the call is muted.
inline double recentLoudness(const ConferenceBridge &bridge, std::size_t samples)
{
    const auto audio = bridge.receivedAudio();
    if (audio.size() < samples)
        return 0;
    double sum = 0;
    for (auto it = audio.end() - samples; it != audio.end(); ++it)
        sum += std::abs(double(*it));
    return sum / samples;
}
