// The transcoder: cursor merge, changed-area encoding and the WebM it emits,
// read back by the viewer's own reader and decoder.

#include "viewer/ScreenTranscoder.h"
#include "viewer/WebmParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace tandrel::viewer;

namespace {

// Collects what the transcoder's SignalPacket delivers. The mutex is needed because the tests poll
// count() while the packets are still coming in.
struct Packets : sigslot::has_slots {
    std::mutex lock;
    std::vector<std::pair<int, int>> typeAndId;
    // The payloads are joined in arrival order, so the header and the frames after it form one
    // WebM stream that the reader can parse later.
    std::vector<uint8_t> webm;
    void onPacket(tandrel::share::ScreenCapturePacketPtr p)
    {
        std::lock_guard<std::mutex> guard(lock);
        typeAndId.emplace_back(p->payloadType, p->id);
        webm.insert(webm.end(), p->payload.get(), p->payload.get() + p->payloadLength);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return typeAndId.size();
    }
    // Polls every 5 ms for at most 5 s. count() takes the lock for itself, so it is free during
    // the sleep. More than n packets also satisfy the wait, so an exact number has to be checked
    // separately.
    bool waitFor(size_t n)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count() >= n;
    }
};

VideoFrame picture(int w, int h, int shift, int64_t timestamp)
{
    std::shared_ptr<uint8_t[]> pixels(new uint8_t[size_t(w) * h * 4]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = pixels.get() + (size_t(y) * w + x) * 4;
            // Byte 0 rises by 3 per column, and a shift of 9 raises it by 27 everywhere. The 64 x
            // 64 pictures used below stay under 256: the largest value is (63 + 9) * 3 = 216, so
            // the ramp has no wrap edge.
            p[0] = uint8_t((x + shift) * 3);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t(128);
            p[3] = 255;
        }
    return VideoFrame{pixels, w, h, timestamp};
}

} // namespace

TEST(ScreenTranscoder, CursorIsClippedAndBlendedByItsAlpha)
{
    const int w = 40, h = 40, side = 32;
    std::vector<uint8_t> cursor(size_t(side) * side * 4);
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            uint8_t* c = cursor.data() + (size_t(row) * side + col) * 4;
            c[0] = uint8_t(row);       // R: which cursor row
            c[1] = uint8_t(col);       // G: which cursor column
            c[2] = 200;                // B
            c[3] = col < 5 ? 0 : 255;  // the first five columns are transparent
        }
    // The fill also sets the alpha byte to 50, which marks the pixels that the merge has not
    // touched.
    std::vector<uint8_t> image(size_t(w) * h * 4, 50);
    // The cursor starts at column 30 of 40, so 10 of its 32 columns lie inside the picture. Its
    // rows 3 to 34 all fit.
    ScreenTranscoder::MergeCursor(image.data(), w, h, cursor, side, w - 10, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = image.data() + (size_t(y) * w + x) * 4;
            const bool covered = x >= w - 10 && y >= 3 && y < 3 + side;
            if (!covered) {
                ASSERT_EQ(p[3], 50) << x << "," << y;
                continue;
            }
            const int col = x - (w - 10), row = y - 3;
            // The alpha becomes 255 under the whole cursor, even in the transparent columns where
            // the colour stays 50.
            ASSERT_EQ(p[3], 255);
            if (col < 5) {
                ASSERT_EQ(p[0], 50);
                ASSERT_EQ(p[2], 50);
            } else {
                ASSERT_EQ(p[0], 200);       // blue from the cursor's B
                ASSERT_EQ(p[1], col);       // each row starts at its own cursor row
                ASSERT_EQ(p[2], row);
            }
        }
    // Outside the picture nothing is drawn.
    std::vector<uint8_t> untouched(size_t(w) * h * 4, 50);
    // Column w is the first one beyond the right edge, so no cursor column is left after clipping.
    ScreenTranscoder::MergeCursor(untouched.data(), w, h, cursor, side, w, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(size_t(w) * h * 4, 50));
}

TEST(ScreenTranscoder, EncodesChangesOnlyAndItsWebmDecodes)
{
    // Declared before the transcoder, so it is destroyed after it and the connected slot stays
    // valid for the transcoder's whole life.
    Packets packets;
    tandrel::share::CaptureScheduler scheduler(2);
    ScreenTranscoder transcoder(&scheduler);
    transcoder.SignalPacket.connect(&packets, &Packets::onPacket);
    transcoder.Initialize({});
    const int64_t t0 = 1766750000000;
    // The first picture gives two packets, the stream header (type 1) and the key frame (type 2),
    // both with id 0.
    transcoder.RunEncodeTask(picture(64, 64, 0, t0));
    // Each picture must be encoded before the next is handed over, because waiting pictures can be
    // replaced by the latest one.
    ASSERT_TRUE(packets.waitFor(2));
    transcoder.RunEncodeTask(picture(64, 64, 9, t0 + 100));
    ASSERT_TRUE(packets.waitFor(3));
    // The same picture again, and a cursor moving outside it: nothing to encode.
    transcoder.RunEncodeTask(picture(64, 64, 9, t0 + 200));
    MousePayload away{};
    away.LocationX = 500;
    away.PacketEnqTimestamp = t0 + 250;
    transcoder.OnMousePayload(away);
    // That no packet comes cannot be waited for, so the test allows a fixed time and then checks
    // that the count is still 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(packets.count(), 3u);
    const ScreenShareStatistics stats = transcoder.GetStatistics();
    transcoder.StopEncoderTask();

    EXPECT_EQ(packets.typeAndId, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 1}}));
    EXPECT_EQ(stats.Screen_Encoder_Total_Frames, 2u);
    EXPECT_EQ(stats.Screen_Encoder_Total_Key_Frames, 1u);
    // The byte total includes the header packet, not just the two frames.
    EXPECT_EQ(stats.Screen_Encoder_Total_Bytes, double(packets.webm.size()));

    // Read back: two frames, each close to what went in.
    std::mutex lock;
    VPXDecoderStatsData decoded{};
    std::vector<std::vector<uint8_t>> pictures;
    struct Sink {
        std::vector<std::vector<uint8_t>>* out;
        static void onFrame(void* c, uint8_t* p, int32_t w, int32_t h, int64_t, int64_t, const char*)
        {
            static_cast<Sink*>(c)->out->emplace_back(p, p + size_t(w) * h * 4);
        }
    } sink{&pictures};
    {
        // The inner scope ends the decoder's life before the pictures, which the sink fills
        // without a lock, are compared.
        VPXDecoder decoder;
        decoder.ConfigureOutput(&sink, &Sink::onFrame, false, StatisticsSlot<VPXDecoderStatsData>(&lock, &decoded),
                                VPXDecoder::kBGRA);
        WebMParserState state;
        initWebMParser(state);
        WebMParserInput input;
        input.videoCodec = 1;
        input.onVideo = [&](const VPXDataPacket& p) { decoder.RunDecodeTask(p); };
        std::vector<uint8_t> bytes = packets.webm;
        bytes.resize(bytes.size() + 32, 0xEC); // lets the reader scan the last block
        input.newChunk = bytes.data();
        input.newChunkLength = int64_t(bytes.size());
        parseWebMPacket(state, input);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::lock_guard<std::mutex> guard(lock);
            if (decoded.TotalDecodedFrames >= 2)
                break;
        }
        decoder.CleanupDecoder();
    }
    ASSERT_EQ(pictures.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const VideoFrame expected = picture(64, 64, k == 0 ? 0 : 9, 0);
        double sum = 0;
        for (size_t i = 0; i < size_t(64) * 64; ++i)
            for (int c = 0; c < 3; ++c) {
                // Three colour bytes are compared; the alpha byte is left out.
                const double d = double(pictures[size_t(k)][i * 4 + c]) - double(expected.pixels[i * 4 + c]);
                sum += d * d;
            }
        // The floor of 1e-9 avoids a division by zero when both pictures are identical.
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(sum / (64 * 64 * 3), 1e-9));
        // 28 dB allows a mean squared error of about 103. The first picture in place of the second
        // would differ by 27 in one of three channels, an error of 243 or about 24 dB, and fail.
        EXPECT_GT(psnr, 28.0) << k;
    }
}
