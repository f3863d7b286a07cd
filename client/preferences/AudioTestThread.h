#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QString>
#include <QThread>

// What the microphone and speaker tests share: a thread of their own that
// owns the test object, the test format and the device walk.
namespace AudioTestThread {

// 48000 Hz, 2 channels, 16-bit signed little-endian PCM.
QAudioFormat testFormat();

// The first device of that direction whose name contains `deviceName`
// (case-sensitive) and that supports the format; else the default device.
QAudioDeviceInfo pickDevice(QAudio::Mode mode, const QString &deviceName, const QAudioFormat &format,
                            const char *logFormat);

// Moves `object` (a QThread) onto itself and starts it; logs `name`.
void start(QThread *thread, const char *name);
// Tells the thread to quit and waits for it without a time limit.
void finish(QThread *thread);

} // namespace AudioTestThread
