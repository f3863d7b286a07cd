/*
 * Plays one raw sample file through a chosen output device. play() opens the file, creates the
 * output and starts it, after which the output pulls its data from the file; playerStateChanged()
 * sees it go idle, releases it, closes the file and reports completion. While the player's thread
 * runs, the output is created and deleted there, so the destructor hands the release over to that
 * thread before it ends it.
 */
#include "AudioPlayer.h"

#include "AudioTestThread.h"
#include "PreferencesLog.h"
#include "Utilities.h"

#include <QAudioOutput>

namespace {
// 100 ms of 48000 Hz stereo 16-bit audio.
constexpr int kBufferBytes = 19200;
}

AudioPlayer::AudioPlayer(QString deviceName, QObject *parent) : QThread(parent), m_deviceName(std::move(deviceName))
{
    AudioTestThread::start(this, "AudioPlayer");
}

AudioPlayer::~AudioPlayer()
{
    // Released on the thread that made it: closing the device runs the
    // closing thread's event loop, which must not be the GUI thread's.
    if (isRunning())
        QMetaObject::invokeMethod(this, [this] {
            delete m_output;
            m_output = nullptr;
        }, Qt::BlockingQueuedConnection);
    AudioTestThread::finish(this);
    delete m_output; // left only when the thread never ran
}

void AudioPlayer::run() { exec(); }

void AudioPlayer::play()
{
    const QAudioFormat format = AudioTestThread::testFormat();
    const QAudioDeviceInfo device =
        AudioTestThread::pickDevice(QAudio::AudioOutput, m_deviceName, format, "Selected Output Device - %s [%s]");
    // pickDevice() may have fallen back to a default device that lacks the format, so support is
    // checked again.
    if (device.isFormatSupported(format)) {
        m_sample.setFileName(Utilities::getInstance()->getResourceFolderPath() + QStringLiteral("/input.8.raw"));
        if (m_sample.open(QIODevice::ReadOnly)) {
            delete m_output;
            m_output = new QAudioOutput(device, format);
            // Queued, so that playerStateChanged() can delete the output without destroying it in
            // the middle of its own signal.
            connect(m_output, &QAudioOutput::stateChanged, this, &AudioPlayer::playerStateChanged, Qt::QueuedConnection);
            m_output->setBufferSize(kBufferBytes);
        }
    } else {
        for (int rate : device.supportedSampleRates())
            PREF_LOG(2, "Supported Sample rates - %d", rate);
        for (int channels : device.supportedChannelCounts())
            PREF_LOG(2, "Supported Channel count - %d", channels);
        PREF_LOG(4, "Raw audio format for playback not supported by backend, cannot play audio");
    }
    if (m_output) {
        m_sample.seek(0);
        m_output->start(&m_sample);
    }
}

void AudioPlayer::playerStateChanged(QAudio::State state)
{
    if (state == QAudio::IdleState) {
        PREF_LOG(2, "Audio playback completed");
        // A queued state change can still arrive after the output has been released.
        if (!m_output)
            return;
        m_output->stop();
        m_output->disconnect(this);
        delete m_output;
        m_output = nullptr;
        m_sample.close();
        emit sig_playbackComplete();
    } else if (state == QAudio::StoppedState && m_output && m_output->error() != QAudio::NoError) {
        PREF_LOG(2, "Audio playback error : %d", int(m_output->error()));
    }
}
