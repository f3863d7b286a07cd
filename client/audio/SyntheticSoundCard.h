#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _MSFactory;

// A mediastreamer2 sound card of our own with no hardware, for CI and for
// machines without sound devices: each device has a chosen name and
// direction; its capture side produces a sine tone, its playback side keeps
// what it was given (the last kKeptSeconds) for tests to inspect.
// Devices are registered into a factory with install(); the list is
// process-wide. Thread-safe: filters run on mediastreamer2's ticker threads.
class SyntheticSoundCard {
public:
    struct Device {
        std::string name;
        bool capture = true;
        bool playback = true;
        int toneHz = 1000;    // 0: silence
        int amplitude = 8000; // peak, 16-bit
        int clickEveryMs = 0; // >0: a click track (1 ms pulses) instead of the tone
        bool noise = false;   // white noise of `amplitude` instead of the tone
        // Speech-like syllables instead of the steady tone: 120 ms gliding
        // tones around toneHz, each at its own pitch, then 40 ms of pause.
        // An echo canceller or noise suppressor takes a steady tone that
        // comes back for echo or noise; a talker it lets through.
        bool talker = false;
        // A room: the capture side adds what the playback side was given,
        // echoGain times as loud and echoDelayMs later.
        float echoGain = 0;
        int echoDelayMs = 0;
    };
    static constexpr int kKeptSeconds = 5;
    static constexpr const char *kDriverName = "Synthetic";

    // The devices the next install() registers (in this order).
    static void setDevices(std::vector<Device> devices);
    static std::vector<Device> devices();
    static bool configured();
    // Registers the card description and its devices with the factory.
    static void install(_MSFactory *factory);

    // Mono 16-bit samples last played on device `name`, and their rate.
    static std::vector<int16_t> played(const std::string &name, int *rate = nullptr);
    static void clearPlayed(const std::string &name);
    // Changes the tone of a capture device while it runs.
    static void setTone(const std::string &name, int toneHz, int amplitude);
    // Click track: steady-clock times (ms) at which a capture device produced
    // its clicks, and at which a playback device was handed a click.
    static std::vector<double> clicksProduced(const std::string &name);
    static std::vector<double> clicksHeard(const std::string &name);
};

// Estimates the dominant frequency of a mono signal by counting zero
// crossings; 0 for silence.
double estimateToneHz(const std::vector<int16_t> &samples, int rate);
