// The microphone and speaker tests on QtMultimedia's ALSA back end, with a
// sound card of the test's own (an ALSA file device that records a tone and
// keeps what is played), and the level meter over blocks of samples.

#include "AudioInfo.h"
#include "AudioPlayer.h"
#include "AudioRecorder.h"
#include "PreferencesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

QAudioFormat format(int sampleSize, QAudioFormat::SampleType type, int channels = 2)
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(channels);
    f.setSampleSize(sampleSize);
    f.setSampleType(type);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

double levelOf(const QAudioFormat &f, const QByteArray &block)
{
    AudioInfo info(f);
    info.open(QIODevice::WriteOnly);
    QSignalSpy updates(&info, &AudioInfo::update);
    EXPECT_EQ(info.write(block), block.size());
    EXPECT_EQ(updates.count(), 1);
    return info.level();
}

QByteArray samples16(std::vector<qint16> values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), int(values.size() * sizeof(qint16)));
}

TEST(AudioInfo, PeakLevelOfABlock)
{
    const QAudioFormat s16 = format(16, QAudioFormat::SignedInt);
    struct Case {
        const char *name;
        QAudioFormat format;
        QByteArray block;
        double level;
    };
    float half = 0.5f;
    QByteArray floatBlock(8, 0);
    std::memcpy(floatBlock.data(), &half, 4);
    const Case cases[] = {
        {"silence", s16, samples16({0, 0, 0, 0}), 0.0},
        {"full scale", s16, samples16({0, 32767, 0, 0}), 1.0},
        {"the most negative sample counts as full scale", s16, samples16({-32768, 0}), 1.0},
        {"half scale", s16, samples16({16384, -100}), 16384.0 / 32767.0},
        {"a block shorter than one frame", s16, QByteArray(3, '\x7f'), 0.0},
        {"unsigned 8-bit", format(8, QAudioFormat::UnSignedInt), QByteArray("\xff\x00", 2), 1.0},
        {"signed 8-bit -128", format(8, QAudioFormat::SignedInt), QByteArray("\x80\x00", 2), 1.0},
        {"32-bit float", format(32, QAudioFormat::Float), floatBlock, 0.5},
        {"a format without channels", format(16, QAudioFormat::SignedInt, 0), samples16({32767}), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(levelOf(c.format, c.block), c.level, 1e-6);
    }
}

TEST(AudioInfo, LevelBarPictures)
{
    const std::pair<double, int> cases[] = {{0.0, 0}, {1e-9, 1}, {0.5, 7}, {1.0, 13}, {0.999, 13}};
    for (const auto &[level, image] : cases)
        EXPECT_EQ(AudioInfo::levelImage(level), image) << level;
}

// An ALSA device "kctone": capture reads the speaker test's own sample, so
// the microphone hears a tone; playback goes to a file in the test's home.
class TestSoundCard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("KC_RESOURCE_DIR", QByteArrayLiteral(KC_SHARE_DIR));
        preferences_test::writeToneSoundCard();
    }
    static QString playedPath() { return QDir::homePath() + "/played.raw"; }
};

TEST_F(TestSoundCard, MicrophoneLevelFollowsTheTone)
{
    AudioRecorder recorder(QStringLiteral("ctone"));
    double loudest = 0;
    QObject::connect(&recorder, &AudioRecorder::sig_microphoneVoulme, &recorder,
                     [&](double level) { loudest = std::max(loudest, level); }, Qt::DirectConnection);
    QMetaObject::invokeMethod(&recorder, "record", Qt::QueuedConnection);
    // The tone peaks at 12000 of 32767.
    EXPECT_TRUE(kc::testing::waitUntil([&] { return loudest > 0.3; }, 20000)) << loudest;
    EXPECT_LT(loudest, 0.4);
    QMetaObject::invokeMethod(&recorder, "stop", Qt::BlockingQueuedConnection);
    EXPECT_EQ(AudioInfo::levelImage(loudest), 5);
}

TEST_F(TestSoundCard, SpeakerTestPlaysTheSampleOutAndReportsTheEnd)
{
    QFile::remove(playedPath());
    AudioPlayer player(QStringLiteral("kctone"));
    QSignalSpy complete(&player, &AudioPlayer::sig_playbackComplete);
    QMetaObject::invokeMethod(&player, "play", Qt::QueuedConnection);
    ASSERT_TRUE(kc::testing::waitUntil([&] { return complete.count() == 1; }, 10000));
    // 1.5 s of 48000 Hz stereo 16-bit audio reached the device.
    EXPECT_GE(QFileInfo(playedPath()).size(), QFileInfo(KC_SHARE_DIR "/input.8.raw").size() * 9 / 10);
}

} // namespace
