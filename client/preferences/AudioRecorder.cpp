#include "AudioRecorder.h"

#include "AudioInfo.h"
#include "AudioTestThread.h"
#include "PreferencesLog.h"

#include <QAudioInput>

AudioRecorder::AudioRecorder(QString deviceName, QObject *parent) : QThread(parent), m_deviceName(std::move(deviceName))
{
    AudioTestThread::start(this, "AudioRecorder");
}

AudioRecorder::~AudioRecorder()
{
    // The audio objects go on the thread that made them (see stop()).
    if (isRunning())
        QMetaObject::invokeMethod(this, [this] { stop(); }, Qt::BlockingQueuedConnection);
    AudioTestThread::finish(this);
    delete m_input; // left only when the thread never ran
    delete m_info;
}

void AudioRecorder::run() { exec(); }

void AudioRecorder::record()
{
    QAudioFormat format = AudioTestThread::testFormat();
    const QAudioDeviceInfo device =
        AudioTestThread::pickDevice(QAudio::AudioInput, m_deviceName, format, "Selected Input Device - %s [%s]");
    if (!device.isFormatSupported(format)) {
        PREF_LOG(2, "Default format for microphone not supported - trying to use nearest");
        format = device.nearestFormat(format);
    }
    delete m_info;
    m_info = new AudioInfo(format);
    connect(m_info, &AudioInfo::update, this, [this] { emit sig_microphoneVoulme(m_info->level()); }, Qt::DirectConnection);
    delete m_input;
    m_input = new QAudioInput(device, format);
    connect(m_input, &QAudioInput::stateChanged, this, &AudioRecorder::recorderStateChanged, Qt::QueuedConnection);
    m_info->open(QIODevice::WriteOnly);
    m_input->start(m_info);
}

void AudioRecorder::recorderStateChanged(QAudio::State state)
{
    if (state != QAudio::StoppedState || !m_input || m_input->error() != QAudio::IOError)
        return;
    PREF_LOG(2, "Audio Recorder error : %d", int(m_input->error()));
    stop();
}

void AudioRecorder::stop()
{
    if (m_info)
        m_info->close();
    if (m_input) {
        m_input->stop();
        m_input->disconnect(this);
    }
    // Released on the thread that made them: closing the device runs the
    // closing thread's event loop, which must not be the GUI thread's.
    delete m_input;
    m_input = nullptr;
    delete m_info;
    m_info = nullptr;
}
