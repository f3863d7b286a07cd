// The camera and microphone stages on their own threads: every camera pixel
// format through the synthetic camera gives the pattern, scaling follows the
// camera's size, short and out-of-range frames are dropped, injected frames
// are checked, a camera error is reported once, and the microphone stage
// starts again after a stop.

#include "../Psnr.h"
#include "base/Thread.h"
#include "media/CameraDeviceSynthetic.h"
#include "share/AudioCapture.h"
#include "share/ScreenCapture.h"
#include "share/VideoCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tandrel;
using namespace tandrel::share;
using std::chrono::milliseconds;

namespace {

// What the stage handed out: local pictures, streamed frames and events.
struct Sink : sigslot::has_slots {
    // Guards the plain fields below, which the stage's threads write while the test reads. The two
    // audio values are atomic and do not need it.
    std::mutex lock;
    // Signalled for local pictures and streamed frames only; events and audio blocks wake nobody.
    std::condition_variable changed;
    std::vector<uint8_t> lastLocal;
    int localWidth = 0, localHeight = 0, localFormat = -1, localCount = 0;
    std::vector<std::pair<int, int>> localSizes;
    std::vector<ScreenCaptureDataPtr> frames;
    std::vector<int> eventCodes;
    std::atomic<int> audioBlocks{0};
    std::atomic<size_t> lastAudioSamples{0};

    // Copies the pixels, so the test can look at them after the callback has returned. It reads
    // rows without padding at 4 bytes a pixel: 96 x 64 is 24576 bytes. The size_t cast makes the
    // product wide before it is multiplied out.
    static void onLocal(void* user, uint8_t* pixels, int32_t w, int32_t h, int32_t f)
    {
        auto* s = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> l(s->lock);
        s->lastLocal.assign(pixels, pixels + size_t(w) * h * 4);
        s->localWidth = w;
        s->localHeight = h;
        s->localFormat = f;
        // Keeps each size, not just the last, because a test may look for one that appeared at
        // some point in the run.
        s->localSizes.emplace_back(w, h);
        ++s->localCount;
        s->changed.notify_all();
    }
    static void onEvent(void* user, ScreenShareMessage* m)
    {
        auto* s = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> l(s->lock);
        s->eventCodes.push_back(m->code);
    }
    void onFrame(ScreenCaptureDataPtr frame)
    {
        std::lock_guard<std::mutex> l(lock);
        frames.push_back(frame);
        changed.notify_all();
    }
    // Stores the size before raising the count, so a thread that sees the new count also sees the
    // size of that block or of a later one.
    void onAudio(AudioBuffer buffer)
    {
        lastAudioSamples = buffer.samples->size();
        ++audioBlocks;
    }
    // The condition is tested under the lock before sleeping, so pictures that came before the
    // call count too. After five seconds without enough of them it returns false, and the test
    // fails instead of hanging.
    bool waitLocal(int count)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(5), [&] { return localCount >= count; });
    }
    bool waitFrames(size_t count)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(5), [&] { return frames.size() >= count; });
    }
};

// Builds the configuration for a camera at 30 frames a second. Fields not set here are
// value-initialised. The sink travels as a bare pointer in userData, so it must outlive the stage;
// callers declare it first and keep the camera string in scope as well.
ScreenShareConfig cameraConfig(Sink& sink, const char* camera, int width, int height)
{
    ScreenShareConfig c{};
    // The tests use 1 for a stage that opens a camera and overwrite it with 3 for one that is fed
    // frames by the caller.
    c.captureType = 1;
    c.monitorType = camera;
    c.captureWidth = width;
    c.captureHeight = height;
    c.frameRate = 30;
    c.keyFrameIntervalLong = 30;
    c.keyFrameIntervalShort = 3;
    c.keyFrameWindowDuration = 30;
    c.imageScalePercentage = 100;
    c.userData = &sink;
    c.eventCallback = Sink::onEvent;
    c.localFrameCallback = Sink::onLocal;
    return c;
}

// The test cannot know which picture of the moving pattern it caught, so it draws patterns 0 to
// 119 at the same size and returns the best match in dB. The picture must hold w * h * 4 bytes.
double bestPsnr(const std::vector<uint8_t>& picture, int w, int h)
{
    double best = 0;
    std::vector<uint8_t> expected(size_t(w) * h * 4);
    for (int index = 0; index < 120; ++index) {
        media::SyntheticFrameSource::DrawPattern(expected.data(), w, h, index);
        best = std::max(best, kc::testing::Psnr(picture.data(), expected.data(), size_t(w) * h));
    }
    return best;
}

// Each test gets a fresh fixture and so its own controller thread and scheduler. A stage held in
// the test body gives up that reference before TearDown stops the thread.
class Stages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KC_SYNTHETIC_CAMERA", "all", 1);
        setenv("KC_AUDIO_INPUT", "tone:440", 1);
    }
    // A fatal failure here keeps the test body from running, where onMain would otherwise wait on
    // a thread that never started.
    void SetUp() override { ASSERT_TRUE(main.Start()); }
    void TearDown() override { main.Stop(); }

    // Runs `task` on the controller's thread and waits for it.
    template <class F>
    void onMain(F task)
    {
        // The caller blocks until the task has run, which is why tasks can capture locals by
        // reference and their results can be read right after. Calling this from the controller's
        // thread would wait forever, since the posted task could not begin.
        std::promise<void> done;
        main.PostTask([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    base::Thread main{"ScreenShareMainThread"};
    CaptureScheduler scheduler;
};

} // namespace

// Joins the Stages fixture with a parameter pair: the camera format number and the PSNR that its
// picture must exceed.
class CameraFormatTable : public Stages, public ::testing::WithParamInterface<std::pair<int, double>> {};

TEST_P(CameraFormatTable, SyntheticCameraGivesThePattern)
{
    const auto [format, minimumPsnr] = GetParam();
    Sink sink;
    // Format 9, for example, becomes camera "synthetic:9". The string is a named local so that the
    // pointer given to the configuration stays valid through the test.
    const std::string id = "synthetic:" + std::to_string(format);
    auto stage = base::MakeRefCounted<VideoCapture>(&main, &scheduler);
    // Connected before the start so that the first frame, which is checked for being a key frame,
    // cannot be missed.
    stage->frame_signal_.connect(&sink, &Sink::onFrame);
    bool ok = false;
    onMain([&] {
        stage->Initialize(cameraConfig(sink, id.c_str(), 96, 64), &ok);
        stage->StartCapturer(true);
    });
    ASSERT_TRUE(ok) << id;
    ASSERT_TRUE(sink.waitLocal(3)) << id;
    ASSERT_TRUE(sink.waitFrames(3)) << id;
    // Stopped before the sink's lock is taken: onMain blocks, and a delivery waiting for that lock
    // could keep the stop from finishing.
    onMain([&] { stage->StopCapturer(false); });
    std::lock_guard<std::mutex> l(sink.lock);
    EXPECT_EQ(sink.localFormat, 6);
    EXPECT_EQ(sink.localWidth, 96);
    EXPECT_EQ(sink.localHeight, 64);
    EXPECT_GT(bestPsnr(sink.lastLocal, 96, 64), minimumPsnr) << id;
    EXPECT_TRUE(sink.frames.front()->key_frame) << "the first picture after start";
    EXPECT_EQ(sink.frames.front()->size().width, 96);
}

// The floors follow what each format loses. The RGB layouts need 40 dB, the YUV ones 28 because of
// subsampled chroma and colour conversion, and the compressed MJPEG and H264 only 24.
INSTANTIATE_TEST_SUITE_P(Formats, CameraFormatTable,
                         ::testing::Values(std::pair {int(media::kCameraFormatI420), 28.0},
                                           std::pair {int(media::kCameraFormatYV12), 28.0},
                                           std::pair {int(media::kCameraFormatYV16), 28.0},
                                           std::pair {int(media::kCameraFormatNV12), 28.0},
                                           std::pair {int(media::kCameraFormatNV21), 28.0},
                                           std::pair {int(media::kCameraFormatUYVY), 28.0},
                                           std::pair {int(media::kCameraFormatYUY2), 28.0},
                                           std::pair {int(media::kCameraFormatARGB), 40.0},
                                           std::pair {int(media::kCameraFormatBGRA), 40.0},
                                           std::pair {int(media::kCameraFormatRGB24), 40.0},
                                           std::pair {int(media::kCameraFormatMJPEG), 24.0},
                                           std::pair {int(media::kCameraFormatH264), 24.0}),
                         [](const auto& info) { return "Format" + std::to_string(info.param.first); });

TEST_F(Stages, WiderCameraIsScaledAndShortOrHugeFramesAreDropped)
{
    Sink sink;
    auto stage = base::MakeRefCounted<VideoCapture>(&main, &scheduler);
    stage->frame_signal_.connect(&sink, &Sink::onFrame);
    bool ok = false;
    onMain([&] {
        stage->Initialize(cameraConfig(sink, "synthetic:11", 640, 360), &ok);
        stage->StartCapturer(true);
        // Paused in the same task as the start, so no other task on the controller's thread can
        // run between the two.
        stage->PauseCapturer(true); // the synthetic camera's own frames stay out
    });
    ASSERT_TRUE(ok);
    // The camera reports 1280 x 720 for a requested width of 640: 50 %.
    stage->OnFrameInfo({1280, 720, 30, media::kCameraFormatBGRA, 0});
    onMain([&] { stage->PauseCapturer(false); });
    std::this_thread::sleep_for(milliseconds(100));
    {
        // Forgets the frames received so far, so that the sizes checked later belong to what
        // follows. The inner scope gives the lock back before frames are offered, since their
        // delivery needs it.
        std::lock_guard<std::mutex> l(sink.lock);
        sink.frames.clear();
        sink.localCount = 0;
    }

    std::vector<uint8_t> bgra(size_t(1280) * 720 * 4, 0x80);
    const media::CameraFormat big{1280, 720, 30, media::kCameraFormatBGRA, 0};
    // YUY2 takes 2 bytes a pixel, so this format needs 1843200 bytes; the call below passes it
    // with a length of 1000.
    const media::CameraFormat shortYuy2{1280, 720, 30, media::kCameraFormatYUY2, 0};
    // 20000 x 2 in BGRA is 160000 bytes, well within the buffer, so the frame has to be refused
    // for its width and not for its length.
    const media::CameraFormat huge{20000, 2, 30, media::kCameraFormatBGRA, 0};
    // The synthetic camera keeps delivering too, so frames may be paced out:
    // each kind is offered a few times. Refused ones must not be read past.
    for (int i = 0; i < 5; ++i) {
        stage->OnIncomingCapturedFrame(bgra.data(), 1000, shortYuy2, 0);
        stage->OnIncomingCapturedFrame(bgra.data(), bgra.size(), huge, 0);
        std::this_thread::sleep_for(milliseconds(40));
    }
    // Thirty offers 15 ms apart cover about 450 ms. At 30 frames a second one is due roughly every
    // 33 ms, so pacing still leaves several chances to get through.
    for (int i = 0; i < 30; ++i) {
        stage->OnIncomingCapturedFrame(bgra.data(), bgra.size(), big, 0);
        std::this_thread::sleep_for(milliseconds(15));
    }
    onMain([&] { stage->StopCapturer(false); });
    std::lock_guard<std::mutex> l(sink.lock);
    int sized = 0;
    for (const auto& f : sink.frames) {
        // The comparison adds 1 for each frame of exactly half size: 1280 x 720 becomes 640 x 360.
        sized += f->size().width == 640 && f->size().height == 360;
        EXPECT_NE(f->size().width, 20000);
    }
    EXPECT_GE(sized, 1) << "1280 x 720 at 50 %";
    EXPECT_NE(std::find(sink.localSizes.begin(), sink.localSizes.end(), std::pair {640, 360}), sink.localSizes.end());
}

TEST_F(Stages, InjectedFramesAreCheckedAndStreamed)
{
    Sink sink;
    auto stage = base::MakeRefCounted<VideoCapture>(&main, &scheduler);
    stage->frame_signal_.connect(&sink, &Sink::onFrame);
    ScreenShareConfig c = cameraConfig(sink, "", 64, 32);
    // The caller supplies the pictures, so Initialize must succeed although no camera is named.
    c.captureType = 3;
    bool ok = false;
    onMain([&] {
        stage->Initialize(c, &ok);
        stage->StartCapturer(true);
    });
    ASSERT_TRUE(ok) << "an external capturer opens no camera";
    // 8192 bytes, exactly one 64 x 32 BGRA picture; the I420 case uses only the first 3072 of
    // them.
    std::vector<uint8_t> pixels(64 * 32 * 4, 0x40);
    struct Case { const uint8_t* p; int w, h, format; bool accepted; };
    // Each refused case breaks one condition: null pixels, zero width, negative height, too great
    // a width, or a format that is not accepted. The 16385 x 1 picture would need 65540 bytes,
    // more than the buffer has, so it must be turned down before its pixels are read.
    const Case cases[] = {
        {pixels.data(), 64, 32, kFrameFormatBGRA, true},
        {pixels.data(), 64, 32, kFrameFormatI420, true},
        {nullptr, 64, 32, kFrameFormatBGRA, false},
        {pixels.data(), 0, 32, kFrameFormatBGRA, false},
        {pixels.data(), 64, -1, kFrameFormatBGRA, false},
        {pixels.data(), 16385, 1, kFrameFormatBGRA, false},
        {pixels.data(), 64, 32, 5, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(stage->CameraCaptureSetCaptureFrame(k.p, k.w, k.h, k.format), k.accepted)
            << k.w << "x" << k.h << " format " << k.format;
    // Waits for one frame though two were accepted, because pacing may hold one of them back.
    ASSERT_TRUE(sink.waitFrames(1));
    onMain([&] { stage->StopCapturer(false); });
    std::lock_guard<std::mutex> l(sink.lock);
    EXPECT_EQ(sink.frames.front()->size().width, 64);
    EXPECT_TRUE(sink.frames.front()->key_frame);

    // A camera stage that streams the camera refuses injected frames.
    auto camera = base::MakeRefCounted<VideoCapture>(&main, &scheduler);
    onMain([&] { camera->Initialize(cameraConfig(sink, "synthetic:9", 64, 32), &ok); });
    EXPECT_FALSE(camera->CameraCaptureSetCaptureFrame(pixels.data(), 64, 32, kFrameFormatBGRA));
}

// Odd sizes: each chroma plane of an injected I420 frame holds
// ceil(w / 2) x ceil(h / 2) samples. The caller's buffer is exactly that big,
// so a short copy or a wrong plane offset shows as a wrong colour (or, under
// AddressSanitizer, a read past the buffer). Both stages take the same layout.
TEST_F(Stages, OddSizedI420FramesAreReadWhole)
{
    // Halves are rounded up: 33 x 17 gives chroma planes of 17 x 9.
    const int w = 33, h = 17, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // 561 + 2 * 153 = 867 bytes, with V starting at 714. Rounding down would give planes of 16 x 8
    // and put V at 689, inside the U plane.
    std::vector<uint8_t> i420(size_t(w) * h + 2 * size_t(cw) * ch);
    std::fill_n(i420.begin(), size_t(w) * h, uint8_t(0x80));                   // Y
    std::fill_n(i420.begin() + size_t(w) * h, size_t(cw) * ch, uint8_t(0x20)); // U: little blue
    std::fill(i420.begin() + size_t(w) * h + size_t(cw) * ch, i420.end(), uint8_t(0xe0)); // V: much red
    // A picture of one colour must come out as one colour, so each pixel is compared with the
    // first. Rows are stepped by stride because the stage's frame may pad them.
    const auto uniform = [&](const uint8_t* bgra, int stride) {
        const uint8_t* first = bgra;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!std::equal(first, first + 4, bgra + size_t(y) * stride + size_t(x) * 4))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs from 0,0";
        // In BGRA, byte 0 is blue and byte 2 is red. U is 96 below the neutral 128 and V is 96
        // above it, so red must lie far above blue; swapped planes would turn that round.
        if (first[2] <= first[0] + 100)
            return ::testing::AssertionFailure() << "not red: B " << int(first[0]) << " R " << int(first[2]);
        return ::testing::AssertionSuccess();
    };
    // Makes a separate heap buffer for each call, so that it can be freed as soon as the call
    // returns.
    const auto heapCopy = [&] { return std::make_unique<std::vector<uint8_t>>(i420); };

    Sink screenSink;
    ScreenShareConfig c = cameraConfig(screenSink, "", w, h);
    c.captureType = 3;
    auto screen = base::MakeRefCounted<ScreenCapture>(&main, &scheduler);
    screen->frame_signal_.connect(&screenSink, &Sink::onFrame);
    onMain([&] {
        screen->Initialize(c);
        screen->StartCapturer();
    });
    auto pixels = heapCopy();
    ASSERT_TRUE(screen->ScreenShareSetCaptureFrame(pixels->data(), w, h, kFrameFormatI420));
    // Freed before the frame is waited for: a stage that kept the caller's pointer instead of
    // copying the pixels would now read freed memory.
    pixels.reset();
    ASSERT_TRUE(screenSink.waitFrames(1));
    onMain([&] { screen->StopCapturer(); });
    {
        std::lock_guard<std::mutex> l(screenSink.lock);
        const auto& f = screenSink.frames.front();
        ASSERT_EQ(f->size().width, w);
        ASSERT_EQ(f->size().height, h);
        EXPECT_TRUE(uniform(f->data(), f->stride())) << "screen stage";
    }

    // A second sink keeps the camera stage's frames apart, so the wait below cannot be met by a
    // frame from the screen stage.
    Sink cameraSink;
    auto camera = base::MakeRefCounted<VideoCapture>(&main, &scheduler);
    camera->frame_signal_.connect(&cameraSink, &Sink::onFrame);
    ScreenShareConfig cc = cameraConfig(cameraSink, "", w, h);
    cc.captureType = 3;
    bool ok = false;
    onMain([&] {
        camera->Initialize(cc, &ok);
        camera->StartCapturer(true);
    });
    ASSERT_TRUE(ok);
    pixels = heapCopy();
    ASSERT_TRUE(camera->CameraCaptureSetCaptureFrame(pixels->data(), w, h, kFrameFormatI420));
    pixels.reset();
    ASSERT_TRUE(cameraSink.waitFrames(1));
    onMain([&] { camera->StopCapturer(false); });
    std::lock_guard<std::mutex> l(cameraSink.lock);
    const auto& f = cameraSink.frames.front();
    ASSERT_EQ(f->size().width, w);
    EXPECT_TRUE(uniform(f->data(), f->stride())) << "camera stage";
}

TEST_F(Stages, UnknownCameraOpensTheFirstAndAnErrorIsReportedOnce)
{
    Sink sink;
    auto stage = base::MakeRefCounted<VideoCapture>(&main, &scheduler);
    bool ok = false;
    onMain([&] { stage->Initialize(cameraConfig(sink, "no such camera", 64, 32), &ok); });
    EXPECT_TRUE(ok);
    // Called directly on the test's thread, with the event read straight afterwards, so the report
    // must be made before OnError returns. The lock is taken only after the call because onEvent
    // needs it and the mutex is not recursive.
    stage->OnError();
    std::lock_guard<std::mutex> l(sink.lock);
    // Comparing the whole list checks the code and also that there was exactly one event.
    EXPECT_EQ(sink.eventCodes, std::vector<int>{-44});
}

TEST_F(Stages, MicrophoneStartsAgainAfterAStopAndIsSilentWhilePaused)
{
    Sink sink;
    auto stage = base::MakeRefCounted<AudioCapture>(&main, &scheduler);
    stage->audio_signal_.connect(&sink, &Sink::onAudio);
    onMain([&] {
        stage->Initialize(ScreenShareConfig{});
        stage->StartCapturer();
    });
    std::this_thread::sleep_for(milliseconds(400));
    onMain([&] { stage->StopCapturer(); });
    // A block lasts 50 ms at 20 a second, so 400 ms would give about eight; the floor of four
    // allows for a slow start. The plain int keeps the count at the stop for the comparison after
    // the restart.
    const int first = sink.audioBlocks;
    EXPECT_GE(first, 4);
    // 2205 samples at 44100 Hz and 400 samples at 8000 Hz both last 50 ms.
    EXPECT_EQ(sink.lastAudioSamples.load(), 400u) << "a 2205-sample block gives 400 once the filter is filled";

    onMain([&] { stage->StartCapturer(); });
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_GT(sink.audioBlocks.load(), first) << "a restarted stage records again";
    onMain([&] { stage->PauseCapturer(true); });
    // Lets a block already under way when the pause came arrive before the count is taken. In the
    // 300 ms that follow, about six blocks would show up if the pause did not hold.
    std::this_thread::sleep_for(milliseconds(100));
    const int paused = sink.audioBlocks;
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(sink.audioBlocks.load(), paused);
    // Lifts the pause before stopping, in one task on the controller's thread, so the stage is not
    // left paused at the end.
    onMain([&] {
        stage->PauseCapturer(false);
        stage->StopCapturer();
    });
}
