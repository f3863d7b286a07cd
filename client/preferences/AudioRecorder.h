#pragma once

#include <QAudio>
#include <QString>
#include <QThread>

class AudioInfo;
class QAudioInput;

// The microphone level test: records from the named microphone on a thread
// of its own and reports the peak level of every block. Created and deleted
// by the preferences window on the GUI thread; record() and stop() run on
// the recorder's own thread (invoke them queued or blocking-queued).
// sig_microphoneVoulme is emitted on that thread.
class AudioRecorder : public QThread {
    Q_OBJECT

public:
    AudioRecorder(QString deviceName, QObject *parent = nullptr);
    ~AudioRecorder() override;

signals:
    void sig_microphoneVoulme(double level);

public slots:
    void record();
    void stop();
    void recorderStateChanged(QAudio::State state);

protected:
    void run() override;

private:
    AudioInfo *m_info = nullptr;
    QAudioInput *m_input = nullptr;
    QString m_deviceName;
};
