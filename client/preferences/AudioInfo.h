#pragma once

#include <QAudioFormat>
#include <QIODevice>

// The microphone test's level meter: a write-only device that takes recorded
// blocks and keeps the peak of the last one as a level from 0 to 1. Lives on
// the recorder's thread.
class AudioInfo : public QIODevice {
    Q_OBJECT

public:
    explicit AudioInfo(const QAudioFormat &format);

    // Peak of the last block relative to the format's full scale.
    double level() const { return m_level; }
    // Full scale of the format's samples; 0 for formats the meter cannot read.
    quint32 maxAmplitude() const { return m_maxAmplitude; }
    // The level-bar picture for a level: 0 for silence, else 1 to 13.
    static int levelImage(double level);

signals:
    void update();

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    quint32 peakOf(const char *data, qint64 len) const;

    QAudioFormat m_format;
    quint32 m_maxAmplitude = 0;
    double m_level = 0.0;
};
