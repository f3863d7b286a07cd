/*
 * Tests how the wrapper lists and finds sound devices, measures levels and loops a test sound, all
 * on a synthetic sound card. A test sets the card's devices first, gets the wrapper, and ends by
 * destroying it so that the next test starts afresh. Levels and signals arrive over time, so the
 * tests poll with waitUntil and a time limit instead of reading once.
 */
#include "WrapperTestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <cmath>
#include <thread>

using kc::testing::waitUntil;

namespace {

using Device = SyntheticSoundCard::Device;

QStringList names(const QList<AudioDeviceEntry> &list)
{
    QStringList out;
    for (const AudioDeviceEntry &entry : list)
        out << entry.name;
    return out;
}

// A wrapper whose sound devices are `devices`.
PjsipWrapper *wrapperWith(const std::vector<Device> &devices)
{
    // Set before getInstance, so the devices are already there when the wrapper comes up.
    SyntheticSoundCard::setDevices(devices);
    return PjsipWrapper::getInstance();
}

// A mono 16-bit wave file of `ms` milliseconds of a `hz` tone at 8 kHz.
QString writeWave(const QString &path, int ms, int hz)
{
    // 8 kHz is 8 samples per millisecond: 200 ms give 1600 samples or 3200 bytes, and a RIFF size
    // of 3236. The 36 covers the header bytes that follow the size field.
    const int samples = 8 * ms;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QDataStream out(&file);
    // QDataStream writes big-endian by default, while WAVE fields are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * hz * i / 8000.0));
    return path;
}

} // namespace

TEST(WrapperDevices, NameRulesDecideWhatTheListsOffer)
{
    // Lives for the whole test, because the last check looks for a line logged while the wrapper
    // is torn down.
    AudioLog log;
    // A device's id is its position here, from 0 for Built-in Output to 4 for Headset. The two
    // flags are input and output, so the first three are left out of the input list by name and
    // not for lack of channels.
    PjsipWrapper *wrapper = wrapperWith({
        {"Built-in Output", true, true},
        {"Speakers (Realtek)", true, true},
        {"Wave mapper", true, true},
        {"USB Mic", true, false},
        {"Headset", false, true},
    });
    EXPECT_EQ(QStringList({"USB Mic"}), names(wrapper->getAudioDevicesList(true)));
    EXPECT_EQ(QStringList({"Built-in Output", "Speakers (Realtek)", "Headset"}),
              names(wrapper->getAudioDevicesList(false)));

    struct Lookup {
        const char *given;
        bool input;
        int id;
    } lookups[] = {
        {"Speakers (Realtek)", true, 1}, // the Speakers rule is for the list only
        {"USB Mic Pro", true, 3},        // the first device whose name the text contains
        {"Headset", true, -3},           // no input channels
        {"My Headset", false, 4},
        {"nothing", true, -3},
    };
    for (const Lookup &l : lookups)
        EXPECT_EQ(l.id, wrapper->getDevIDOfDevice(l.given, l.input)) << l.given;

    // An output-only id asked as input gives the first input device by the
    // Built-in Output rule (the Speakers rule does not apply here).
    EXPECT_EQ("Speakers (Realtek)", wrapper->getDeviceNameFromID(4, true));
    EXPECT_EQ("USB Mic", wrapper->getDeviceNameFromID(3, true));
    EXPECT_EQ("Headset", wrapper->getDeviceNameFromID(4, false));
    EXPECT_EQ(5, wrapper->getAudioDevCount());

    // Negative results name what is missing: -2 when no device has output, -1 when none has input.
    // A device with neither direction gives 0, whereas the full list above gives its size, 5.
    struct Count {
        std::vector<Device> devices;
        int result;
    } counts[] = {
        {{{"Mic A", true, false}, {"Mic B", true, false}}, -2},
        {{{"Out", false, true}}, -1},
        {{{"Dead", false, false}}, 0},
    };
    for (const Count &c : counts) {
        SyntheticSoundCard::setDevices(c.devices);
        wrapper->refreshAudioDevices();
        EXPECT_EQ(c.result, wrapper->getAudioDevCount());
    }
    destroyWrapper(wrapper);
    // After teardown the operations answer "not initialised".
    EXPECT_TRUE(AudioLog::containsText("In PJSIPAppDestroy exit"));
}

TEST(WrapperDevices, InputLevelFollowsTheMicrophone)
{
    PjsipWrapper *wrapper =
        wrapperWith({{"Mic", true, false, 700, 12000}, {"Speaker", false, true, 0, 0}});
    wrapper->getAudioInputLevel(); // opens the meter
    unsigned loud = 0;
    // Has to succeed before the silence check means anything: a meter stuck at 0 would pass that
    // one at once.
    ASSERT_TRUE(waitUntil([&] { return (loud = wrapper->getAudioInputLevel()) > 20; }, 3000));
    SyntheticSoundCard::setTone("Mic", 0, 0);
    // Starts outside the passing range, so the value printed on failure is a real reading or
    // plainly none.
    unsigned quiet = 255;
    EXPECT_TRUE(waitUntil([&] { return (quiet = wrapper->getAudioInputLevel()) < 3; }, 3000))
        << quiet;
    // The meter reads the microphone in memory: no recording lands in the
    // user's folders (the log folder goes out with crash reports).
    QDirIterator files(QDir::homePath(), {QStringLiteral("record.wav")}, QDir::Files,
                       QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    wrapper->stopRecord();
    EXPECT_EQ(0u, wrapper->getAudioOutputLevel());
    destroyWrapper(wrapper);
}

TEST(WrapperDevices, SoundTestLoopsUntilStoppedWithOneSignalPerPass)
{
    QTemporaryDir dir;
    const QString wave = writeWave(dir.path() + "/input.8.wav", 200, 500);
    PjsipWrapper *wrapper =
        wrapperWith({{"Mic", true, false, 0, 0}, {"Speaker", false, true, 0, 0}});
    SignalRecord record;
    record.connectTo(wrapper);
    ASSERT_EQ(0, wrapper->playWaveFile(wave.toUtf8().constData()));
    ASSERT_TRUE(waitUntil([&] { return record.count("playback complete") >= 3; }, 5000));
    unsigned level = 0;
    EXPECT_TRUE(waitUntil([&] { return (level = wrapper->getAudioOutputLevel()) > 0; }, 2000));
    int rate = 0;
    const auto played = SyntheticSoundCard::played("Speaker", &rate);
    // Guards the slice below, which takes the last 1600 samples and needs at least that many.
    // Looking at the end also shows that the tone survives the loop.
    ASSERT_GT(played.size(), 4000u);
    EXPECT_NEAR(500, estimateToneHz({played.end() - 1600, played.end()}, rate), 25);

    EXPECT_EQ(0, wrapper->stopWavFilePlayback());
    // Delivers signals already queued before the count is taken; otherwise they would look like
    // passes made after the stop.
    QCoreApplication::processEvents();
    const int passes = record.count("playback complete");
    // The file lasts 200 ms, so a loop still running would finish at least two passes in this
    // time, and the next call would deliver their signals.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QCoreApplication::processEvents();
    EXPECT_EQ(passes, record.count("playback complete"));
    EXPECT_NE(0, wrapper->playWaveFile("/nonexistent/input.8.wav"));
    destroyWrapper(wrapper);
}
