/*
 * Turns blocks of raw PCM into one loudness level. The constructor works out the largest magnitude
 * of the sample format once; a written block is then scanned for its peak, which is clamped to
 * that maximum and stored as a fraction of it, and a signal tells the listener to fetch the new
 * level. No samples are kept, so the level describes the latest block alone.
 */
#include "AudioInfo.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

quint32 fullScale(const QAudioFormat &format)
{
    switch (format.sampleSize()) {
    case 8:
        return format.sampleType() == QAudioFormat::UnSignedInt ? 255 : 127;
    case 16:
        return format.sampleType() == QAudioFormat::UnSignedInt ? 65535 : 32767;
    case 32:
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            return 0xffffffff;
        if (format.sampleType() == QAudioFormat::SignedInt)
            return 0x7fffffff;
        if (format.sampleType() == QAudioFormat::Float)
            return 0x7fffffff; // floats are scaled by 2^31 below
        return 0;
    default:
        return 0;
    }
}

} // namespace

AudioInfo::AudioInfo(const QAudioFormat &format) : m_format(format), m_maxAmplitude(fullScale(format)) {}

int AudioInfo::levelImage(double level)
{
    if (level == 0.0)
        return 0;
    // Splits the range into 13 steps counted from 1: 0.01 gives 1.13 and picture 1, 0.5 gives 7.5
    // and picture 7. Full level would give 14, hence the cap.
    return std::min(13, int(float(level) * 13.0f + 1.0f));
}

qint64 AudioInfo::readData(char *, qint64) { return 0; }

quint32 AudioInfo::peakOf(const char *data, qint64 len) const
{
    const int channelBytes = m_format.sampleSize() / 8;
    const int frameBytes = m_format.channelCount() * channelBytes;
    if (frameBytes <= 0)
        return 0;
    // A trailing partial frame is left out: with 16-bit stereo, 10 bytes hold 2 whole frames of 4
    // bytes, so 4 values are read.
    const qint64 values = (len / frameBytes) * m_format.channelCount();
    const bool little = m_format.byteOrder() == QAudioFormat::LittleEndian;
    const auto type = m_format.sampleType();
    quint32 peak = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    for (qint64 i = 0; i < values; ++i, p += channelBytes) {
        quint32 value = 0;
        if (m_format.sampleSize() == 8) {
            // Magnitudes computed in the sample's own width and sign-extended:
            // the most negative sample counts above full scale.
            value = type == QAudioFormat::UnSignedInt ? quint32(*p) : quint32(qint32(qint8(qAbs(qint8(*p)))));
        } else if (m_format.sampleSize() == 16) {
            const quint16 raw = little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
            // -32768 has no positive 16-bit counterpart, so it stays negative and turns into
            // 4294934528; writeData() clamps that to full scale.
            value = type == QAudioFormat::UnSignedInt ? quint32(raw) : quint32(qint32(qint16(qAbs(qint16(raw)))));
        } else if (m_format.sampleSize() == 32) {
            const quint32 raw = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
            if (type == QAudioFormat::UnSignedInt) {
                value = raw;
            } else if (type == QAudioFormat::SignedInt) {
                value = quint32(qAbs(qint32(raw)));
            } else if (type == QAudioFormat::Float) {
                float f;
                std::memcpy(&f, &raw, sizeof f);
                value = quint32(qAbs(double(f) * 2147483648.0));
            }
        }
        peak = std::max(peak, value);
    }
    return peak;
}

qint64 AudioInfo::writeData(const char *data, qint64 len)
{
    // The clamp keeps the level at or below 1. With a maximum of 0 the division is skipped and the
    // level stays at its initial 0.
    if (m_maxAmplitude != 0)
        m_level = double(std::min(peakOf(data, len), m_maxAmplitude)) / double(m_maxAmplitude);
    emit update();
    return len;
}
