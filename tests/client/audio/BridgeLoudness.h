#pragma once

#include "ConferenceBridge.h"

#include <cmath>
#include <cstddef>
#include <vector>

// Mean absolute value of the last `samples` of a signal: above about 500
// while our sound card's 8000-peak tone or talker comes through, near 0 in
// silence.
inline double recentLoudness(const std::vector<int16_t> &audio, std::size_t samples)
{
    if (audio.size() < samples)
        return 0;
    double sum = 0;
    for (auto it = audio.end() - samples; it != audio.end(); ++it)
        sum += std::abs(double(*it));
    return sum / samples;
}

// The same of what the SIP double decoded last.
inline double recentLoudness(const ConferenceBridge &bridge, std::size_t samples)
{
    return recentLoudness(bridge.receivedAudio(), samples);
}
