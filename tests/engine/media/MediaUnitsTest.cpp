// The engine's media layers: G.711, the resampler, camera frame conversion
// and decoding, the synthetic camera and microphone.

#include "../Psnr.h"
#include "media/AudioInput.h"
#include "media/AudioResampler.h"
#include "media/CameraDevice.h"
#include "media/CameraDeviceSynthetic.h"
#include "media/CameraFrameConverter.h"
#include "media/G711.h"
#include "media/ImageScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace tandrel::media;

namespace {

// Both pictures have four bytes per pixel, so a quarter of the shorter size is the pixel count.
// Bytes beyond the shorter picture are not compared.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return kc::testing::Psnr(a.data(), b.data(), std::min(a.size(), b.size()) / 4);
}

} // namespace

TEST(G711, GoldenValuesAndRoundTrip)
{
    // The expanded value differs from the sample because A-law is lossy: 0 comes back as 8 and
    // 32767 as 32256. The codes for 0 and -1, 0xD5 and 0x55, differ only in the top bit, which
    // carries the sign.
    struct Case {
        int16_t sample;
        uint8_t code;
        int16_t expanded;
    };
    const Case cases[] = {{0, 0xD5, 8}, {-1, 0x55, -8}, {32767, 0xAA, 32256}, {-32768, 0x2A, -32256}};
    for (const Case& c : cases) {
        EXPECT_EQ(LinearToALaw(c.sample), c.code) << c.sample;
        EXPECT_EQ(ALawToLinear(c.code), c.expanded) << int(c.code);
    }
    // Every code expands to a sample that compresses to the same code, and a
    // round trip of any sample stays within its segment's step.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(LinearToALaw(ALawToLinear(uint8_t(code))), code);
    // The counter is an int because an int16_t could not pass 32767 to end the loop. Steps of 7
    // reach into each segment without trying all 65536 samples.
    for (int sample = -32768; sample <= 32767; sample += 7) {
        const int back = ALawToLinear(LinearToALaw(int16_t(sample)));
        // The allowed error grows with the sample, with 16 as the floor. For 32767 the limit is
        // 2047 and the actual error 511.
        const int step = std::max(16, std::abs(sample) / 16);
        EXPECT_LE(std::abs(back - sample), step) << sample;
    }
}

TEST(AudioResampler, BlocksOf2205GiveAtMost400AndSettleAt400)
{
    AudioResampler resampler(44100, 8000);
    ASSERT_TRUE(resampler.valid());
    // 2205 samples at 44100 Hz are 50 ms, and 50 ms at 8000 Hz are 400 samples. The content is
    // constant because only the output counts matter here.
    std::vector<int16_t> block(2205, 1000);
    size_t first = 0;
    size_t last = 0;
    for (int i = 0; i < 20; ++i) {
        bool ok = false;
        // The same resampler takes all 20 blocks, since it carries filter state from one call to
        // the next. A new one per block would show the start-up shortfall each time and never
        // settle at 400.
        const std::vector<int16_t> out = resampler.process(block.data(), block.size(), &ok);
        EXPECT_TRUE(ok);
        EXPECT_LE(out.size(), 400u);
        if (i == 0)
            first = out.size();
        last = out.size();
    }
    EXPECT_LT(first, 400u); // the sinc filter's delay
    EXPECT_EQ(last, 400u);
}

// Each camera pixel format through the synthetic camera's encoder for it and
// back through the converter gives the pattern.
class CameraFormats : public ::testing::TestWithParam<std::pair<int, double>> {};

TEST_P(CameraFormats, ConvertBackToThePattern)
{
    const auto [format, minimumPsnr] = GetParam();
    // The odd size 33x17 exercises the rounding of the chroma planes, where half a width or height
    // is not a whole number.
    for (const auto& [w, h] : {std::pair {64, 48}, std::pair {33, 17}}) {
        if ((format == kCameraFormatMJPEG || format == kCameraFormatH264) && (w % 2 || h % 2))
            continue; // the encoders take even sizes only
        SyntheticFrameSource source(format, w, h, 30);
        // Frame number 3 must match the one given to DrawPattern below, otherwise the comparison
        // would be between two different pictures.
        const std::vector<uint8_t> bytes = source.frame(3);
        ASSERT_FALSE(bytes.empty()) << format;
        std::vector<uint8_t> expected(size_t(w) * h * 4);
        SyntheticFrameSource::DrawPattern(expected.data(), w, h, 3);

        CameraFrameConverter converter;
        std::vector<uint8_t> picture(expected.size());
        // H.264 may hold the first picture back; a second frame flushes it.
        int result = converter.ToBGRA(bytes.data(), bytes.size(), format, w, h, picture.data());
        // ToBGRA returns 6 for a converted picture and 0 for one it refuses, as the failing cases
        // of the next test show.
        EXPECT_EQ(result, 6) << "format " << format << " " << w << "x" << h;
        EXPECT_GT(Psnr(picture, expected), minimumPsnr) << "format " << format << " " << w << "x" << h;
    }
}

// The second number is the lowest accepted PSNR. The YUV formats lose chroma detail and round, so
// 28 dB is enough. The RGB formats only rearrange bytes, so 98 dB asks for practically the same
// picture. The compressed formats get the lowest limit, 26 dB.
INSTANTIATE_TEST_SUITE_P(Table, CameraFormats,
                         ::testing::Values(std::pair {int(kCameraFormatI420), 28.0},
                                           std::pair {int(kCameraFormatYV12), 28.0},
                                           std::pair {int(kCameraFormatYV16), 28.0},
                                           std::pair {int(kCameraFormatNV12), 28.0},
                                           std::pair {int(kCameraFormatNV21), 28.0},
                                           std::pair {int(kCameraFormatUYVY), 28.0},
                                           std::pair {int(kCameraFormatYUY2), 28.0},
                                           std::pair {int(kCameraFormatARGB), 98.0},
                                           std::pair {int(kCameraFormatBGRA), 98.0},
                                           std::pair {int(kCameraFormatRGB24), 98.0},
                                           std::pair {int(kCameraFormatMJPEG), 26.0},
                                           std::pair {int(kCameraFormatH264), 26.0}));

TEST(CameraFrameConverter, ShortUnknownAndUndecodableFramesAreBlack)
{
    const int w = 32, h = 16;
    CameraFrameConverter converter;
    // Filled with 7, a value a black picture does not contain, so that a picture left untouched
    // cannot pass for a black one.
    std::vector<uint8_t> picture(size_t(w) * h * 4, 7);
    std::vector<uint8_t> yuy2(CameraFrameBytes(kCameraFormatYUY2, w, h), 128);

    struct Case {
        const char* what;
        int format;
        size_t length;
    };
    // The four cases share one buffer of grey YUY2 bytes. Only the first has a wrong length; the
    // others are long enough but name an unknown format or one the bytes cannot be decoded as.
    const Case cases[] = {
        {"one byte short", kCameraFormatYUY2, yuy2.size() - 1},
        {"unknown format", 12, yuy2.size()},
        {"garbage as MJPEG", kCameraFormatMJPEG, yuy2.size()},
        {"garbage as H.264", kCameraFormatH264, yuy2.size()},
    };
    for (const Case& c : cases) {
        // Filled again for each case, or the black picture from the case before would satisfy the
        // checks.
        std::fill(picture.begin(), picture.end(), 7);
        EXPECT_EQ(converter.ToBGRA(yuy2.data(), c.length, c.format, w, h, picture.data()), 0) << c.what;
        EXPECT_EQ(picture[0], 0) << c.what;
        EXPECT_EQ(picture[3], 255) << c.what;
        // The red byte of the last pixel. Together with the first pixel's blue and alpha it shows
        // that the picture was blackened to its end and made opaque.
        EXPECT_EQ(picture[picture.size() - 2], 0) << c.what;
    }
    // Sizes outside 1..16384 are refused before anything is touched.
    EXPECT_EQ(CameraFrameBytes(kCameraFormatBGRA, 0, 10), 0u);
    EXPECT_EQ(CameraFrameBytes(kCameraFormatBGRA, 16385, 10), 0u);
    // The upper limit itself is allowed: 16384 pixels in one row give 65536 bytes, while 16385
    // above gives 0.
    EXPECT_EQ(CameraFrameBytes(kCameraFormatBGRA, 16384, 1), 16384u * 4);
    EXPECT_EQ(converter.ToBGRA(yuy2.data(), yuy2.size(), kCameraFormatYUY2, -4, h, picture.data()), 0);
}

TEST(CameraFrameConverter, ExternalFormats)
{
    const int w = 20, h = 10;
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    SyntheticFrameSource::DrawPattern(bgra.data(), w, h, 1);
    std::vector<uint8_t> rgba(bgra);
    // Exchanging bytes 0 and 2 of each pixel turns BGRA into RGBA. The converter has to undo
    // exactly this, and the BGRA input further down must come through unchanged.
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    std::vector<uint8_t> out(bgra.size());
    ASSERT_TRUE(CameraFrameConverter::ExternalToBGRA(rgba.data(), kExternalRGBA, w, h, out.data()));
    EXPECT_EQ(out, bgra);
    ASSERT_TRUE(CameraFrameConverter::ExternalToBGRA(bgra.data(), kExternalBGRA, w, h, out.data()));
    EXPECT_EQ(out, bgra);
    // A format number that is neither of the two external ones is refused with false.
    EXPECT_FALSE(CameraFrameConverter::ExternalToBGRA(bgra.data(), 5, w, h, out.data()));
}

namespace {

// Counts frames for a test that waits in another thread. The count and the last length change
// under the lock and the waiter is then notified, so it can test its condition without missing a
// frame.
struct FrameCounter : CameraEventHandler {
    std::mutex lock;
    std::condition_variable arrived;
    int frames = 0;
    size_t lastLength = 0;
    CameraFormat info;
    void OnIncomingCapturedFrame(const uint8_t*, size_t length, const CameraFormat&, int64_t) override
    {
        std::lock_guard<std::mutex> hold(lock);
        ++frames;
        lastLength = length;
        arrived.notify_all();
    }
    void OnError() override {}
    // Written without the lock. The test reads it right after Allocate and before Start, so the
    // camera has to report its format during Allocate.
    void OnFrameInfo(const CameraFormat& format) override { info = format; }
};

} // namespace

TEST(SyntheticCamera, ListedOnlyWhenAskedAndDeliversAtItsRate)
{
    // Cleared first, so that a value inherited from the environment cannot put synthetic cameras
    // into the list that must have none.
    unsetenv("KC_SYNTHETIC_CAMERA");
    for (const CameraName& name : CameraDevice::List())
        EXPECT_FALSE(IsSyntheticCameraId(name.id)) << name.id;

    // Of the three entries, 9 and 15 become cameras and are listed in the order given. 99 is left
    // out of the list, and Create returns null for it as well.
    setenv("KC_SYNTHETIC_CAMERA", "9,15,99", 1);
    std::vector<CameraName> names;
    for (const CameraName& name : CameraDevice::List())
        if (IsSyntheticCameraId(name.id))
            names.push_back(name);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].id, "synthetic:9");
    EXPECT_EQ(names[1].id, "synthetic:15");
    EXPECT_EQ(CameraDevice::Create({"", "synthetic:99"}), nullptr);

    std::unique_ptr<CameraDevice> camera = CameraDevice::Create(names[0]);
    ASSERT_TRUE(camera);
    FrameCounter counter;
    ASSERT_TRUE(camera->Allocate(320, 240, 20, &counter));
    EXPECT_EQ(counter.info.width, 320);
    EXPECT_EQ(counter.info.height, 240);
    EXPECT_EQ(counter.info.frameRate, 20);
    EXPECT_EQ(counter.info.pixelFormat, kCameraFormatYUY2);
    const auto start = std::chrono::steady_clock::now();
    camera->Start();
    {
        std::unique_lock<std::mutex> hold(counter.lock);
        // The predicate covers wake-ups before the tenth frame, and the five seconds keep a camera
        // that delivers nothing from hanging the test. The lock is released at the end of this
        // scope, before Stop, because a frame callback needs it to finish.
        ASSERT_TRUE(counter.arrived.wait_for(hold, std::chrono::seconds(5), [&] { return counter.frames >= 10; }));
        EXPECT_EQ(counter.lastLength, CameraFrameBytes(kCameraFormatYUY2, 320, 240));
    }
    camera->Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ten frames have nine gaps of 50 ms between them, 450 ms in all, which leaves 50 ms of
    // tolerance.
    EXPECT_GT(seconds, 0.4); // 10 frames at 20 per second, the first at once
    // Read without the lock, which relies on Stop returning only after the last callback. The 120
    // ms that follow would have room for two more frames at this rate.
    const int stopped = counter.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(counter.frames, stopped); // nothing after Stop
    camera->DeAllocate();
    unsetenv("KC_SYNTHETIC_CAMERA");
}

namespace {

// Gathers the captured samples under its lock and counts the blocks, so that a test can wait for a
// number of blocks and then copy the samples.
struct BlockCollector : AudioInputCallback {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<int16_t> samples;
    int blocks = 0;
    void OnData(const int16_t* data, size_t bytes) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // The size comes in bytes and a sample has two, so the end pointer is half that many
        // elements further on.
        samples.insert(samples.end(), data, data + bytes / 2);
        ++blocks;
        arrived.notify_all();
    }
    void OnClose() override {}
    void OnError() override {}
};

// The strongest frequency in `samples` by a direct search around `near`.
double DominantFrequency(const std::vector<int16_t>& samples, double rate, double near)
{
    // Starting below zero makes the first candidate win even for silence, where each sum is 0. The
    // result is then `near` - 50 and not a stray value.
    double best = 0, bestPower = -1;
    // Tries 101 frequencies 1 Hz apart; for 600 that is 550 to 650. A tone outside this band is
    // not found, so `near` must be within 50 Hz of it.
    for (double f = near - 50; f <= near + 50; f += 1) {
        // Turns the samples back by the candidate's phase and adds them up. At the tone's own
        // frequency the terms line up and the sum grows large; elsewhere they mostly cancel.
        std::complex<double> sum = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            sum += double(samples[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / rate);
        if (std::abs(sum) > bestPower) {
            bestPower = std::abs(sum);
            best = f;
        }
    }
    return best;
}

} // namespace

TEST(AudioInput, SyntheticToneThroughTheResamplerKeepsItsFrequency)
{
    // Set before the stream is created, so that the "default" device gives a 600 Hz tone and the
    // test needs no microphone.
    setenv("KC_AUDIO_INPUT", "tone:600", 1);
    AudioInputParameters parameters;
    std::unique_ptr<AudioInputStream> stream = CreateAudioInputStream(parameters, "default");
    ASSERT_TRUE(stream->Open());
    BlockCollector collector;
    stream->Start(&collector);
    {
        std::unique_lock<std::mutex> hold(collector.lock);
        // Six blocks are 13230 samples, or about 2400 after resampling less the filter's delay.
        // That clears the 1600 required below.
        ASSERT_TRUE(collector.arrived.wait_for(hold, std::chrono::seconds(5), [&] { return collector.blocks >= 6; }));
    }
    stream->Stop();
    stream->Close();
    unsetenv("KC_AUDIO_INPUT");

    std::vector<int16_t> captured;
    {
        std::lock_guard<std::mutex> hold(collector.lock);
        captured = collector.samples;
    }
    ASSERT_EQ(captured.size() % 2205, 0u); // whole 50 ms blocks
    AudioResampler resampler(44100, 8000);
    std::vector<int16_t> at8k;
    // Goes block by block through one resampler, as a live capture would. A break in phase between
    // blocks would spread the tone and could move the peak away from 600 Hz.
    for (size_t offset = 0; offset + 2205 <= captured.size(); offset += 2205) {
        bool ok = false;
        const std::vector<int16_t> out = resampler.process(captured.data() + offset, 2205, &ok);
        at8k.insert(at8k.end(), out.begin(), out.end());
    }
    ASSERT_GT(at8k.size(), 1600u);
    EXPECT_NEAR(DominantFrequency(at8k, 8000, 600), 600, 3);
}

TEST(ImageScaler, ArgbScaleHalvesAPicture)
{
    const int w = 64, h = 32;
    // With each byte at 200, averaging neighbours gives 200 again, so the result is exact. The
    // destination starts at 0, which exposes a byte that was not written.
    std::vector<uint8_t> src(size_t(w) * h * 4, 200);
    std::vector<uint8_t> dst(size_t(w / 2) * (h / 2) * 4, 0);
    ScaleImageARGB(src.data(), w, h, dst.data(), w / 2, h / 2);
    for (uint8_t byte : dst)
        ASSERT_EQ(byte, 200);
}
