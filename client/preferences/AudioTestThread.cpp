/*
 * Holds the steps the two sound tests have in common: one fixed PCM format, the search for a
 * device that supports it, and the start and end of a thread that hosts its own QThread object.
 */
#include "AudioTestThread.h"

#include "PreferencesLog.h"

#include <QAudio>
#include <QMetaType>

namespace AudioTestThread {

QAudioFormat testFormat()
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

QAudioDeviceInfo pickDevice(QAudio::Mode mode, const QString &deviceName, const QAudioFormat &format,
                            const char *logFormat)
{
    QAudioDeviceInfo chosen = mode == QAudio::AudioInput ? QAudioDeviceInfo::defaultInputDevice()
                                                         : QAudioDeviceInfo::defaultOutputDevice();
    for (const QAudioDeviceInfo &device : QAudioDeviceInfo::availableDevices(mode)) {
        if (device.deviceName().contains(deviceName) && device.isFormatSupported(format)) {
            chosen = device;
            PREF_LOG(2, logFormat, device.deviceName().toUtf8().constData(), deviceName.toUtf8().constData());
            break;
        }
    }
    // The default device comes back without a format check, so the callers test for support
    // themselves.
    return chosen;
}

void start(QThread *thread, const char *name)
{
    PREF_LOG(2, "%s", name);
    // A queued signal can carry only registered types; the static makes the registration happen
    // once.
    static const int registered = qRegisterMetaType<QAudio::State>("QAudio::State");
    Q_UNUSED(registered);
    // Must precede start(): from here on, queued calls to the object run on its own thread.
    thread->moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

void finish(QThread *thread)
{
    thread->quit();
    thread->wait();
}

} // namespace AudioTestThread
