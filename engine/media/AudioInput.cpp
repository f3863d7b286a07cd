/*
 * Picks the microphone source: a sine tone when the environment asks for one, otherwise an ALSA
 * device, in which case the device name is passed on.
 */
#include "media/AudioInput.h"

#include "media/AudioInputAlsa.h"
#include "media/AudioInputSynthetic.h"

#include <cstdlib>
#include <cstring>

namespace tandrel::media {

double SyntheticToneFrequency()
{
    const char* value = std::getenv("KC_AUDIO_INPUT");
    if (!value || std::strncmp(value, "tone", 4) != 0)
        return 0;
    // The four matched characters make index 4 readable, at worst the terminator. "tone:1000"
    // gives 1000, while "tone:abc" parses as 0 and "tone:25000" is out of range, so both fall back
    // to 440.
    if (value[4] == ':') {
        const double hertz = std::atof(value + 5);
        if (hertz > 0 && hertz < 20000)
            return hertz;
    }
    return 440;
}

std::unique_ptr<AudioInputStream> CreateAudioInputStream(const AudioInputParameters& parameters,
                                                         const std::string& deviceId)
{
    if (const double hertz = SyntheticToneFrequency(); hertz > 0)
        return std::make_unique<AudioInputSynthetic>(parameters, hertz);
    return std::make_unique<AudioInputAlsa>(parameters, deviceId);
}

} // namespace tandrel::media
