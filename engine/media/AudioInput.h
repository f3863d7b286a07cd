#pragma once

// Microphone input in place of the platform's audio-input layer: blocks of
// 16-bit interleaved samples delivered on the stream's own thread.
//
// The device "default" is ALSA's default capture device, unless the
// environment variable KC_AUDIO_INPUT selects the synthetic source:
// "tone" or "tone:<hertz>" (default 440 Hz) gives a sine tone at a quarter
// of full scale, paced in real time. CI machines have no sound hardware.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tandrel::media {

struct AudioInputParameters {
    int sampleRate = 44100;
    int channels = 1;
    int framesPerBuffer = 2205; // 50 ms at 44.1 kHz
};

// Called on the stream's thread, never after Stop() has returned.
class AudioInputCallback {
public:
    virtual ~AudioInputCallback() = default;
    virtual void OnData(const int16_t* samples, size_t sizeInBytes) = 0;
    virtual void OnClose() = 0;
    virtual void OnError() = 0;
};

class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    // False when the device cannot give a stream.
    virtual bool Open() = 0;
    virtual void Start(AudioInputCallback* callback) = 0;
    // Blocks until the stream's thread has delivered its last block.
    virtual void Stop() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<AudioInputStream> CreateAudioInputStream(const AudioInputParameters& parameters,
                                                         const std::string& deviceId);

// The tone frequency KC_AUDIO_INPUT asks for, or 0 for a real device.
double SyntheticToneFrequency();

} // namespace tandrel::media
