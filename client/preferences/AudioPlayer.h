#pragma once

#include <QAudio>
#include <QFile>
#include <QString>
#include <QThread>

class QAudioOutput;

// The speaker test: plays the sample "input.8.raw" of the resource folder
// once on the named speaker, on a thread of its own. Created and deleted by
// the preferences window on the GUI thread; play() runs on the player's
// thread (invoke it queued). sig_playbackComplete is emitted on that thread
// when the sample has been played out.
class AudioPlayer : public QThread {
    Q_OBJECT

public:
    AudioPlayer(QString deviceName, QObject *parent = nullptr);
    ~AudioPlayer() override;

signals:
    void sig_playbackComplete();

public slots:
    void play();
    void playerStateChanged(QAudio::State state);

protected:
    void run() override;

private:
    QFile m_sample;
    QAudioOutput *m_output = nullptr;
    QString m_deviceName;
};
