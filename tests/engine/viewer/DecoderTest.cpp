// Pixel converters against libyuv, I420 packing, and the decoder on frames
// made by libvpx itself.

#include "tandrel/ScreenViewer.h"
#include "viewer/VPXDecoder.h"

#include <gtest/gtest.h>
#include <libyuv.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using namespace tandrel::viewer;

namespace {

// A fixed seed yields the same bytes on every run, so a failing size can be repeated. The length w
// * h * 3 / 2 holds all three planes only when both sides are even: 6x10 gives 90 bytes, 60 luma
// and twice 15 chroma, while 3x3 would give 13 bytes for planes that need 17.
std::vector<uint8_t> randomI420(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size_t(w) * h * 3 / 2);
    for (auto& b : image)
        b = uint8_t(random());
    return image;
}

// One VP8 key frame of a w x h gradient, encoded by libvpx.
std::vector<uint8_t> encodeFrame(int w, int h, vpx_codec_iface_t* iface)
{
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(iface, &cfg, 0);
    cfg.g_w = unsigned(w);
    cfg.g_h = unsigned(h);
    // With no lag the encoder gives the frame out right away. Otherwise it could hold the single
    // picture back for lookahead, and the loop below would find no packet without a flush.
    cfg.g_lag_in_frames = 0;
    vpx_codec_ctx_t codec;
    // A fatal ASSERT cannot be used here, because GoogleTest allows it only in functions returning
    // void.
    EXPECT_EQ(vpx_codec_enc_init(&codec, iface, &cfg, 0), VPX_CODEC_OK);
    vpx_image_t image;
    vpx_img_alloc(&image, VPX_IMG_FMT_I420, unsigned(w), unsigned(h), 1);
    // Chroma sizes round up, so a 1279x719 picture gets 640x360 samples in each chroma plane. Rows
    // are addressed by stride, which may be wider than the picture. Luma runs from 40 in the top
    // left corner up to 189, and the neutral chroma of 128 keeps the picture gray.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? (h + 1) / 2 : h); ++y)
            for (int x = 0; x < (p ? (w + 1) / 2 : w); ++x)
                image.planes[p][y * image.stride[p] + x] = uint8_t(p ? 128 : 40 + (x + y) % 150);
    std::vector<uint8_t> out;
    vpx_codec_encode(&codec, &image, 0, 1, VPX_EFLAG_FORCE_KF, VPX_DL_REALTIME);
    vpx_codec_iter_t it = nullptr;
    // Packets of other kinds, such as statistics, are passed over. The bytes are copied out before
    // the codec is destroyed, since the packet buffers belong to it.
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &it))
        if (pkt->kind == VPX_CODEC_CX_FRAME_PKT)
            out.insert(out.end(), (const uint8_t*)pkt->data.frame.buf,
                       (const uint8_t*)pkt->data.frame.buf + pkt->data.frame.sz);
    vpx_img_free(&image);
    vpx_codec_destroy(&codec);
    return out;
}

// Collects what the decoder hands to its callback. onFrame and waitFor share the mutex, so the
// callback may run on a thread other than the test's. Entry i of pixels and entry i of sizes
// describe the same frame.
struct Frames {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::pair<int, int>> sizes;
    int bytesPerPixel = 0;

    static void onFrame(void* context, uint8_t* p, int32_t w, int32_t h, int64_t, int64_t, const char*)
    {
        auto* self = static_cast<Frames*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        // A bytesPerPixel of 0 stands for I420. At 64x48 that makes 4608 bytes, against 12288 for
        // four bytes per pixel. The value must fit the format given to ConfigureOutput, or the
        // copy takes the wrong length.
        const size_t size = self->bytesPerPixel ? size_t(w) * h * self->bytesPerPixel : size_t(w) * h * 3 / 2;
        self->pixels.emplace_back(p, p + size);
        self->sizes.emplace_back(w, h);
        self->changed.notify_all();
    }
    bool waitFor(size_t count)
    {
        // The predicate is tested before sleeping, so a frame that arrived before the call counts
        // too. After 5 seconds without enough frames the result is false.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return pixels.size() >= count; });
    }
};

// The tests pair codec 1 with VP8 data and codec 2 with VP9. The packet owns a copy of the bytes,
// so a temporary from encodeFrame may be passed in.
VPXDataPacket packetOf(const std::vector<uint8_t>& bytes, int codec)
{
    VPXDataPacket p;
    p.codec = codec;
    p.data = std::make_shared<const std::vector<uint8_t>>(bytes);
    p.size = int32_t(bytes.size());
    p.tag = "tag";
    return p;
}

} // namespace

TEST(PixelConverters, BlackAndWhiteRoundRedAndGreenButNotBlue)
{
    // 2x2 of one YUV value: (16,128,128) is black, (235,128,128) is (255,255,254).
    for (uint8_t y : {uint8_t(16), uint8_t(235)}) {
        // Four luma samples, then one U and one V that cover the whole 2x2 block.
        const uint8_t image[6] = {y, y, y, y, 128, 128};
        uint8_t rgba[16], bgra[16], rgb[12];
        Convert_yuv420_to_rgba32(image, rgba, 2, 2);
        Convert_yuv420_to_bgra32(image, bgra, 2, 2);
        Convert_yuv420_to_rgb24(image, rgb, 2, 2);
        const uint8_t r = y == 16 ? 0 : 255, g = r, b = y == 16 ? 0 : 254;
        EXPECT_EQ((std::vector<uint8_t>(rgba, rgba + 4)), (std::vector<uint8_t>{r, g, b, 255}));
        EXPECT_EQ((std::vector<uint8_t>(bgra, bgra + 4)), (std::vector<uint8_t>{b, g, r, 255}));
        EXPECT_EQ((std::vector<uint8_t>(rgb, rgb + 3)), (std::vector<uint8_t>{r, g, b}));
    }
}

TEST(PixelConverters, AgreeWithLibyuvOnSizesWithOddChromaPlanes)
{
    // libyuv rounds its own BT.601 coefficients (6-bit fixed point): agreement
    // within 3 levels; a swapped plane or channel is off by far more.
    const std::pair<int, int> sizes[] = {{2, 2}, {6, 10}, {34, 18}, {1282, 722}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> image = randomI420(w, h, unsigned(w * h));
        const uint8_t* y = image.data();
        const uint8_t* u = y + size_t(w) * h;
        // Halving is exact because all sizes in the table are even. For 6x10, U starts at byte 60
        // and V at 75, and each chroma plane is 3x5, odd both ways.
        const uint8_t* v = u + size_t(w / 2) * (h / 2);
        std::vector<uint8_t> ours(size_t(w) * h * 4), ref(ours.size());
        // Height is passed before width here, the reverse of libyuv. Only sizes that are not
        // square can show a mix-up, which the 2x2 test cannot.
        Convert_yuv420_to_bgra32(image.data(), ours.data(), uint32_t(h), uint32_t(w));
        libyuv::I420ToARGB(y, w, u, w / 2, v, w / 2, ref.data(), w * 4, w, h); // B,G,R,A in memory
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(ref[i])));
        EXPECT_LE(worst, 3);

        std::vector<uint8_t> rgba(ours.size()), rgb(size_t(w) * h * 3), raw(rgb.size());
        Convert_yuv420_to_rgba32(image.data(), rgba.data(), uint32_t(h), uint32_t(w));
        Convert_yuv420_to_rgb24(image.data(), rgb.data(), uint32_t(h), uint32_t(w));
        libyuv::I420ToRAW(y, w, u, w / 2, v, w / 2, raw.data(), w * 3, w, h); // R,G,B in memory
        worst = 0;
        for (size_t p = 0; p < size_t(w) * h; ++p) {
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int(rgb[p * 3 + c]) - int(raw[p * 3 + c])));
                // Both outputs come from the same image, so the colours must match exactly; the
                // tolerance applies only against libyuv.
                EXPECT_EQ(rgba[p * 4 + c], rgb[p * 3 + c]);
            }
            EXPECT_EQ(rgba[p * 4 + 3], 255);
        }
        EXPECT_LE(worst, 3);
    }
}

TEST(VPXDecoder, OddPictureIsDeliveredWithEvenSizeAndZeroPadding)
{
    // The decoder is given pointers to these three objects. Declared before it, they are destroyed
    // after it.
    Frames frames;
    std::mutex lock;
    VPXDecoderStatsData stats{};
    VPXDecoder decoder;
    decoder.ConfigureOutput(&frames, &Frames::onFrame, false, StatisticsSlot<VPXDecoderStatsData>(&lock, &stats),
                            VPXDecoder::kI420);
    decoder.RunDecodeTask(packetOf(encodeFrame(1279, 719, vpx_codec_vp8_cx()), 1));
    ASSERT_TRUE(frames.waitFor(1));
    EXPECT_EQ(frames.sizes[0], std::make_pair(1280, 720));
    const auto& image = frames.pixels[0];
    // Rows 0 to 718 are checked in the added column 1279, then the whole added row 719, corner
    // included. Only the luma plane is looked at.
    for (int y = 0; y < 719; ++y)
        ASSERT_EQ(image[size_t(y) * 1280 + 1279], 0) << y;
    for (int x = 0; x < 1280; ++x)
        ASSERT_EQ(image[size_t(719) * 1280 + x], 0) << x;
    // The encoder was given 40 for this sample; 6 levels are allowed for lossy coding. This also
    // shows that the picture itself is not blank.
    EXPECT_NEAR(image[0], 40, 6);
    decoder.CleanupDecoder();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(stats.TotalDecodedFrames, 1);
}

namespace {
// Counts emissions of SignalVideoFrame. The counter is atomic because the slot may run on a thread
// other than the one that reads it.
struct FrameSink : sigslot::has_slots {
    std::atomic<int> frames{0};
    void onFrame(VideoFrame frame)
    {
        EXPECT_TRUE(frame.pixels);
        ++frames;
    }
};
} // namespace

TEST(VPXDecoder, OutputFormatsCodecChoiceAndTheTranscoderSignal)
{
    const std::vector<uint8_t> vp8 = encodeFrame(64, 48, vpx_codec_vp8_cx());
    const std::vector<uint8_t> vp9 = encodeFrame(64, 48, vpx_codec_vp9_cx());
    // Three separate counts are expected: delivered for callbacks, counted for TotalDecodedFrames
    // and signalled for SignalVideoFrame. They can differ: two packets with format 2 are counted
    // twice but reach neither the callback nor the signal, and only the mouse merge case signals.
    struct Case {
        const char* name;
        int format;
        int bytesPerPixel;
        bool merge;
        std::vector<VPXDataPacket> packets;
        size_t delivered;
        int counted;
        int signalled;
    };
    // In the last two cases the bad packet comes first, so a count of 1 shows that the same
    // decoder still handles the good packet after it.
    const Case cases[] = {
        {"BGRA", VPXDecoder::kBGRA, 4, false, {packetOf(vp8, 1)}, 1, 1, 0},
        {"BGRA with mouse merge", VPXDecoder::kBGRA, 4, true, {packetOf(vp8, 1), packetOf(vp8, 1)}, 2, 2, 2},
        {"RGB24", VPXDecoder::kRGB24, 3, false, {packetOf(vp8, 1)}, 1, 1, 0},
        {"VP9 as I420", VPXDecoder::kI420, 0, false, {packetOf(vp9, 2)}, 1, 1, 0},
        {"unsupported format: counted, not delivered", 2, 0, false, {packetOf(vp8, 1), packetOf(vp8, 1)}, 0, 2, 0},
        {"unknown codec first, then VP8", VPXDecoder::kI420, 0, false, {packetOf(vp8, 3), packetOf(vp8, 1)}, 1, 1, 0},
        {"garbage is skipped", VPXDecoder::kI420, 0, false, {packetOf({1, 2, 3, 4, 5}, 1), packetOf(vp8, 1)}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames frames;
        frames.bytesPerPixel = c.bytesPerPixel;
        FrameSink sink;
        std::mutex lock;
        VPXDecoderStatsData stats{};
        VPXDecoder decoder;
        decoder.SignalVideoFrame.connect(&sink, &FrameSink::onFrame);
        decoder.ConfigureOutput(&frames, &Frames::onFrame, c.merge, StatisticsSlot<VPXDecoderStatsData>(&lock, &stats),
                                c.format);
        for (const VPXDataPacket& p : c.packets)
            decoder.RunDecodeTask(p);
        // Progress is read from the statistics and not from Frames, since the unsupported format
        // never delivers a frame to wait for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                // The inner block releases the lock before the sleep, so the decoder can update
                // the counter meanwhile.
                std::lock_guard<std::mutex> guard(lock);
                if (stats.TotalDecodedFrames >= c.counted)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The checks below read pixels and sizes without taking the Frames mutex, so they rely on
        // the decoder making no more callbacks after this call.
        decoder.CleanupDecoder();
        EXPECT_EQ(frames.pixels.size(), c.delivered);
        EXPECT_EQ(sink.frames.load(), c.signalled);
        for (const auto& size : frames.sizes)
            EXPECT_EQ(size, std::make_pair(64, 48));
        decoder.SignalVideoFrame.disconnect_all();
    }
}
