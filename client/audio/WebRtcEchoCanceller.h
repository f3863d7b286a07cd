#pragma once

struct _MSFactory;
struct _MSFilterDesc;

// A mediastreamer2 echo-canceller filter over libwebrtc-audio-processing,
// shaped like mediastreamer2's own: input 0 is the far end (what goes to
// the speaker, passed on unchanged on output 0), input 1 the microphone,
// output 1 the microphone with the echo removed (and noise suppressed when
// asked). 10 ms frames at 8, 16, 32 or 48 kHz.
namespace WebRtcEchoCanceller {

constexpr const char *kFilterName = "KcWebRtcEC";
// Mediastreamer2's own canceller, used when ours cannot run.
constexpr const char *kFallbackName = "MSSpeexEC";

// Option bits, as the call configuration carries them.
enum : unsigned {
    kNoiseSuppression = 0x80,
    kAggressive = 0x300,
};

// Method: unsigned option bits (kNoiseSuppression, kAggressive).
extern const unsigned kSetOptions;

// True when the audio-processing module can be created on this machine.
bool available();
// Registers the filter with the factory; returns the name of the canceller
// to use: ours when available, else the fallback.
const char *install(_MSFactory *factory);

} // namespace WebRtcEchoCanceller
