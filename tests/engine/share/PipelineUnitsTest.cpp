// Units of the pipeline with the values the stream and the viewer rely on:
// WebM header and block bytes, the 32 x 32 differ, the capture scheduler and
// the encoder's image geometry.

#include "share/CaptureScheduler.h"
#include "share/Differ.h"
#include "share/VideoEncoderVpx.h"
#include "share/WebmLiveMuxer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tandrel::share;
using std::chrono::milliseconds;

namespace {

// Copies the output into a vector of its own, so the tests can slice and index it freely. The
// braces pick the iterator-range constructor, because pointers cannot form a list of uint8_t.
std::vector<uint8_t> bytesOf(const MuxerOutput& out) { return {out.bytes, out.bytes + out.length}; }

// Gives the offset of the first match, or npos when there is none; an empty needle matches at 0.
size_t find(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle)
{
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : size_t(it - hay.begin());
}

} // namespace

TEST(WebmLiveMuxer, HeaderSizesAndSeekPositions)
{
    // The sizes are whole-header lengths, so one byte more or less in any element fails the case.
    struct Case { int audio, video; bool includeAudio; size_t size; };
    const Case cases[] = {{2, 1, true, 327}, {0, 2, false, 259}};
    for (const auto& c : cases) {
        WebmLiveMuxer muxer(c.audio, c.video);
        muxer.SetIncludeAudio(c.includeAudio);
        MuxerOutput out = muxer.WriteHeader(1280, 720, 20);
        // The payload types used in these tests are 1 for the header, 2 for a frame that opens a
        // Cluster and 3 for a block added to the open Cluster.
        EXPECT_EQ(out.payloadType, 1);
        EXPECT_EQ(size_t(out.length), c.size) << "video " << c.video;
        auto b = bytesOf(out);
        // Segment data starts at 55 with Info; Tracks follows at 117.
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 55, b.begin() + 59), (std::vector<uint8_t>{0x15, 0x49, 0xA9, 0x66}));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 117, b.begin() + 121), (std::vector<uint8_t>{0x16, 0x54, 0xAE, 0x6B}));
        // B0 is the PixelWidth ID, 82 says that two bytes follow, and 0x0500 is 1280.
        EXPECT_NE(find(b, {0xB0, 0x82, 0x05, 0x00}), std::string::npos) << "PixelWidth 1280";
        // SeekHead after Tracks: Tracks at 62, Info at 0.
        const size_t seekHead = find(b, {0x11, 0x4D, 0x9B, 0x74});
        ASSERT_NE(seekHead, std::string::npos);
        EXPECT_GT(seekHead, 117u);
        // SeekPosition (53 AC) with an 8-byte big-endian value. Positions count from the start of
        // the Segment data, not of the file: 117 - 55 = 62.
        EXPECT_NE(find(b, {0x53, 0xAC, 0x88, 0, 0, 0, 0, 0, 0, 0, 62}), std::string::npos);
    }
}

TEST(WebmLiveMuxer, ClusterAndBlockBytes)
{
    WebmLiveMuxer muxer(2, 1);
    muxer.SetIncludeAudio(true);
    muxer.WriteHeader(1280, 720, 20);
    std::vector<uint8_t> frame(1000, 0x55);
    auto key = bytesOf(muxer.WriteFrame(frame.data(), frame.size(), true, 0, 0));
    // A Cluster ID with the 8-byte "unknown size", as a live stream cannot know its length; then
    // time code 0 (E7 81 00) and a SimpleBlock (A3). Its length 0x3EC is 1004: the 1000 frame
    // bytes plus track number, two time bytes and flags. 81 is track 1, and 80 marks a key frame.
    const std::vector<uint8_t> keyHead{0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xE7, 0x81, 0x00, 0xA3, 0x10, 0x00, 0x03, 0xEC, 0x81, 0x00, 0x00, 0x80};
    // Has to stop the test on a mismatch: std::equal below reads as many bytes as keyHead has,
    // whatever the length of key.
    ASSERT_EQ(key.size(), keyHead.size() + 1000);
    EXPECT_TRUE(std::equal(keyHead.begin(), keyHead.end(), key.begin()));

    std::vector<uint8_t> audio(400, 0xD5);
    MuxerOutput out = muxer.WriteFrame(audio.data(), audio.size(), false, 150, 1);
    EXPECT_EQ(out.payloadType, 3);
    EXPECT_EQ(out.blockIndex, 1);
    auto block = bytesOf(out);
    // No Cluster bytes this time, just the block: 0x194 = 404 is 400 + 4, 82 is track 2, 0x0096 is
    // 150 ms after the Cluster's time 0, and the flags are clear.
    const std::vector<uint8_t> audioHead{0xA3, 0x10, 0x00, 0x01, 0x94, 0x82, 0x00, 0x96, 0x00};
    EXPECT_TRUE(std::equal(audioHead.begin(), audioHead.end(), block.begin()));
}

// A block stores its time as a signed 16-bit offset from its Cluster, so 32767 ms is the furthest
// a block can lie from the Cluster start.
TEST(WebmLiveMuxer, RelativeTimecodeNeverWraps)
{
    WebmLiveMuxer muxer(0, 1);
    muxer.WriteHeader(640, 360, 20);
    uint8_t data[10] = {};
    EXPECT_EQ(muxer.WriteFrame(data, 10, true, 2080768, 0).payloadType, 2);
    auto first = bytesOf(muxer.WriteFrame(data, 10, true, 2080768, 0));
    // The slice skips the 4-byte ID and the 8-byte size. 2080768 is 0x001FC000, and the slice ends
    // before the last 00.
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 12, first.begin() + 17),
              (std::vector<uint8_t>{0xE7, 0x84, 0x00, 0x1F, 0xC0})) << "4-byte cluster time code";
    // The largest offset that still fits stays in the open Cluster.
    EXPECT_EQ(muxer.WriteFrame(data, 10, false, 2080768 + 32767, 0).payloadType, 3);
    // 40 s after the Cluster start: a new Cluster instead of a wrapped offset.
    MuxerOutput late = muxer.WriteFrame(data, 10, false, 2080768 + 40000, 0);
    // As a 16-bit offset 40000 would read as -25536, so the muxer must open a Cluster here
    // although the frame is no key frame.
    EXPECT_EQ(late.payloadType, 2);
    auto b = bytesOf(late);
    // The ten data bytes end the output; the three before them are the offset's high byte, its low
    // byte and the flags. The offset is 0 because the new Cluster takes this frame's own time.
    EXPECT_EQ(b[b.size() - 10 - 3], 0x00);
    EXPECT_EQ(b[b.size() - 10 - 2], 0x00);
    EXPECT_EQ(b[b.size() - 10 - 1], 0x00) << "still not a key frame";
}

TEST(WebmLiveMuxer, DumpFileWithDefaultName)
{
    {
        // Leaves 11 bytes behind, so a dump that appended instead of replacing the file would fail
        // the length check below.
        FILE* f = std::fopen(WebmLiveMuxer::kDefaultDumpFile, "wb");
        std::fputs("old content", f);
        std::fclose(f);
    }
    WebmLiveMuxer muxer(0, 1);
    muxer.OpenDumpFile("");
    EXPECT_TRUE(muxer.dumpOpen());
    MuxerOutput header = muxer.WriteHeader(100, 50, 20);
    muxer.WriteToDumpFile(header);
    muxer.Finalize();
    FILE* f = std::fopen(WebmLiveMuxer::kDefaultDumpFile, "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // Exactly one header length: WriteHeader must not write to the dump by itself, or the header
    // would be there twice.
    EXPECT_EQ(std::ftell(f), header.length);
    std::fclose(f);
    std::remove(WebmLiveMuxer::kDefaultDumpFile);
}

namespace {
struct Picture {
    Picture(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}
    // Flips just the first of the pixel's four bytes, so one changed byte must be enough for the
    // differ. Setting the same pixel twice restores it, and x and y are not checked against the
    // size.
    void set(int x, int y) { pixels[(size_t(y) * width + x) * 4] ^= 0xff; }
    int width, height;
    std::vector<uint8_t> pixels;
};
} // namespace

TEST(Differ, BlocksMergeIntoClippedRectangles)
{
    Picture a(100, 70);
    Differ differ(100, 70, 4, 400);
    // 100 x 70 pixels need 4 x 3 blocks of 32; the map has one more column and one more row than
    // that.
    EXPECT_EQ(differ.mapWidth(), 5);
    EXPECT_EQ(differ.mapHeight(), 4);

    struct Case { std::vector<std::pair<int, int>> pixels; std::vector<Rect> rects; };
    // Rectangles are left, top, right, bottom. Pixels (0,0) and (40,0) dirty two neighbouring
    // blocks, which join into 0..64; the single block below is narrower and stays separate. With
    // (40,40) added both rows span 0..64 and become one rectangle. Pixel (99,69) lies in the block
    // starting at (96,64), cut off at 100 x 70.
    const Case cases[] = {
        {{}, {}},
        {{{33, 1}}, {{32, 0, 64, 32}}},
        {{{0, 0}, {40, 0}, {0, 40}}, {{0, 0, 64, 32}, {0, 32, 32, 64}}},
        {{{99, 69}}, {{96, 64, 100, 70}}},
        {{{0, 0}, {40, 0}, {0, 40}, {40, 40}}, {{0, 0, 64, 64}}},
    };
    for (const auto& c : cases) {
        Picture b = a;
        for (auto [x, y] : c.pixels)
            b.set(x, y);
        // Starts with a rectangle in it, so the case without changes shows that the old content is
        // replaced and not added to.
        Region region(Rect{0, 0, 1, 1});
        differ.CalcDirtyRegion(a.pixels.data(), b.pixels.data(), &region);
        EXPECT_EQ(region.rects(), c.rects) << c.pixels.size() << " changed pixels";
    }
    Region region(Rect{0, 0, 1, 1});
    // Without a previous picture the result is empty, not the full frame, so a caller must mark a
    // first frame dirty itself.
    differ.CalcDirtyRegion(nullptr, a.pixels.data(), &region);
    EXPECT_TRUE(region.isEmpty());
}

TEST(ScreenCapturerHelper, SwapHandsOutAndEmpties)
{
    ScreenCapturerHelper helper;
    helper.InvalidateScreen(640, 480);
    Region out;
    helper.SwapInvalidRegion(&out);
    EXPECT_EQ(out.rects(), (std::vector<Rect>{{0, 0, 640, 480}}));
    Region again;
    // Damage is handed out once; a second swap with nothing invalidated in between yields nothing.
    helper.SwapInvalidRegion(&again);
    EXPECT_TRUE(again.isEmpty());
}

TEST(CaptureScheduler, DelayFromAverages)
{
    struct Case { int processors; std::vector<int> capture, encode; int delay; };
    // The values fit twice the sum of both averages divided by the processor count, with a floor
    // of 50 ms. Two processors: 40 + 60 gives 100. Eight: 25, raised to 50. Four: 101 / 2 is 50.5,
    // cut to 50. The window case averages 190 / 3, cut to 63.
    const Case cases[] = {
        {2, {}, {}, 50},
        {2, {30, 40, 50}, {60, 60, 60}, 100},
        {8, {30, 40, 50}, {60, 60, 60}, 50},
        {4, {20}, {81}, 50},
        {2, {30, 40, 50, 100}, {}, 63}, // window of three: 40, 50, 100
        {2, {101}, {}, 101},
    };
    for (const auto& c : cases) {
        // A new scheduler for each case, so no earlier times remain in its averages.
        CaptureScheduler s(c.processors);
        for (int v : c.capture)
            s.RecordCaptureTime(milliseconds(v));
        for (int v : c.encode)
            s.RecordEncodeTime(milliseconds(v));
        EXPECT_EQ(s.NextCaptureDelay(), milliseconds(c.delay));
    }
}

TEST(VideoEncoderVpx, GeometryAndSettings)
{
    auto g = remoting::VideoEncoderVpx::GeometryFor({33, 17});
    // Widths round up to multiples of 16: 33 becomes 48, and the 17 chroma samples of a half-width
    // row become 32. The map counts 16 x 16 blocks, 3 across and 2 down.
    EXPECT_EQ(g.yStride, 48);
    EXPECT_EQ(g.uvStride, 32);
    EXPECT_EQ(g.mapColumns, 3);
    EXPECT_EQ(g.mapRows, 2);
    // Left and top round down, right and bottom round up, so the result still covers the input and
    // holds whole 2 x 2 chroma groups.
    EXPECT_EQ(remoting::VideoEncoderVpx::AlignToEven({3, 5, 10, 9}), (Rect{2, 4, 10, 10}));
    // The result falls as the second argument rises: 0 gives the largest value, 100 gives 0. -1 is
    // a case of its own with a value in between.
    EXPECT_EQ(remoting::VideoEncoderVpx::CpuUsedFor(false, 100), 0);
    EXPECT_EQ(remoting::VideoEncoderVpx::CpuUsedFor(true, 100), 0);
    EXPECT_EQ(remoting::VideoEncoderVpx::CpuUsedFor(false, 0), 16);
    EXPECT_EQ(remoting::VideoEncoderVpx::CpuUsedFor(true, 0), 9);
    EXPECT_EQ(remoting::VideoEncoderVpx::CpuUsedFor(false, -1), 8);
    EXPECT_EQ(remoting::VideoEncoderVpx::CpuUsedFor(true, -1), 6);
}

TEST(VideoEncoderVpx, EncodesSmallFramesAndRecreatesOnResize)
{
    for (bool vp9 : {false, true}) {
        // One encoder serves both sizes, so the second round meets a codec already set up for 33 x
        // 17.
        auto encoder = vp9 ? remoting::VideoEncoderVpx::MakeVp9Encoder() : remoting::VideoEncoderVpx::MakeVp8Encoder();
        for (Size size : {Size{33, 17}, Size{64, 48}}) {
            std::vector<uint8_t> pixels(size_t(size.width) * size.height * 4, 0x80);
            auto frame = tandrel::base::MakeRefCounted<ScreenCaptureData>(pixels.data(), size.width * 4, size);
            frame->mutable_dirty_region().add(Rect{0, 0, size.width, size.height});
            int calls = 0;
            bool key = false;
            EXPECT_TRUE(encoder->Encode(*frame, false, [&](std::unique_ptr<remoting::VideoPacket> p) {
                ++calls;
                // Bit 0 of the flags is the key-frame mark. It must be set for both sizes, which
                // shows that the resize started a new codec.
                key = p->frame_flags() & 1;
                // The packet reports the real odd width 33, not the padded stride.
                EXPECT_EQ(p->format().screen_width(), size.width);
                EXPECT_EQ(p->frame_rate(), 20);
                EXPECT_FALSE(p->data().empty());
            }, 0));
            // Checked as soon as Encode returns, so the packet has to be delivered during the
            // call.
            EXPECT_EQ(calls, 1);
            EXPECT_TRUE(key) << "a new codec starts with a key frame";
        }
    }
}

// Writer side: the 30-second connectivity verdict, node addresses, tokens,
// PubNub bodies, cursor records and A-law.

#include "share/HttpsWriter.h"
#include "share/ScreenCapture.h"
#include "share/ScreenEncoder.h"

#include <zlib.h>

namespace {
// Global because the callback is a plain function and ignores its context pointer; the test clears
// it before use.
std::vector<int> g_events;
void countEvent(void*, ScreenShareMessage* m) { g_events.push_back(m->code); }
} // namespace

TEST(ServerConnectivity, EachProblemIsReportedOncePerEpisode)
{
    ServerConnectivity c;
    c.Configure(nullptr, countEvent);
    g_events.clear();
    // Plays one check period: failures and refusals are counted on top of the transfers, then
    // Check gives the verdict.
    auto period = [&](int total, int failed, int denied) {
        for (int i = 0; i < total; ++i)
            c.RecordTransfer();
        for (int i = 0; i < failed; ++i)
            c.RecordFailed();
        for (int i = 0; i < denied; ++i)
            c.RecordDenied();
        return c.Check();
    };
    EXPECT_EQ(period(10, 8, 0), -40);
    EXPECT_EQ(period(10, 8, 0), 0) << "same episode";
    EXPECT_EQ(period(10, 0, 0), 0) << "traffic without failures re-arms";
    // Shows that counts start again with each period: summed over all four they would be 24
    // failures in 40 transfers, 60 %, and no report.
    EXPECT_EQ(period(10, 8, 0), -40);
    EXPECT_EQ(period(0, 0, 0), 0);
    EXPECT_EQ(period(10, 7, 0), 0) << "75 % is not more than 75 %";
    EXPECT_EQ(period(101, 1, 1), -42) << "one refusal among 100 good uploads";
    // Each non-zero verdict above also reached the callback, once.
    EXPECT_EQ(g_events, (std::vector<int>{-40, -40, -42}));
}

TEST(HttpsWriter, NodeAddressesAndTokens)
{
    ScreenShareConfig c{};
    c.sessionId = 11;
    c.meetingId = 22;
    c.participantId = 33;
    c.profileId = 7;
    struct Case { const char* kind; const char* node; const char* url; };
    // Firebase and None build a path ending in .json, PubNub a channel name joined by underscores.
    // The "camera_" prefix leaves the node name and selects the Camera branch, which, like Audio
    // for "stream", also carries the participant 33.
    const Case cases[] = {
        {"Firebase", "header", "https://f/meetings/11/22/ScreenShare/7/header.json?print=silent"},
        {"None", "mouse", "https://f/meetings/11/22/ScreenShare/7/mouse.json?print=silent"},
        {"PubNub", "cluster", "https://f/meetings_11_22_ScreenShare_7_cluster/0/"},
        {"Firebase", "camera_cluster", "https://f/meetings/11/22/33/Camera/7/cluster.json?print=silent"},
        {"PubNub", "stream", "https://f/meetings_11_22_33_Audio_7_stream/0/"},
    };
    for (const auto& t : cases)
        EXPECT_EQ(HttpsWriter::NodeUrl(t.kind, "https://f", c, t.node), t.url);
    // The token joins with & when the address already has a query, otherwise with ?.
    EXPECT_EQ(CurlWriter::UrlWithToken("https://f/a.json?print=silent", "tk"), "https://f/a.json?print=silent&auth=tk");
    EXPECT_EQ(CurlWriter::UrlWithToken("https://f/ch/0/", "tk"), "https://f/ch/0/?auth=tk");
    EXPECT_EQ(CurlWriter::UrlWithToken("https://f/ch/0/", ""), "https://f/ch/0/");
    EXPECT_EQ(CurlWriter::ProxyUrlForLog("http://bob:pw@proxy:3128"), "http://proxy:3128");
    // An @ after the first slash belongs to the path, so nothing is cut there.
    EXPECT_EQ(CurlWriter::ProxyUrlForLog("proxy:3128/a@b"), "proxy:3128/a@b");
}

TEST(CurlWriter, PubNubBodiesAreZlibStreams)
{
    const std::string body = std::string(5000, 'a') + "{\"PSQ\":1}";
    const std::string packed = CurlWriter::Compress(body);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(uint8_t(packed[0]), 0x78) << "RFC 1950 header";
    std::string out(body.size(), '\0');
    // In and out value: the buffer's capacity before the call, the unpacked size after it. A
    // longer result would fail with Z_BUF_ERROR, a shorter one fails the comparison.
    uLongf length = uLongf(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(packed.data()),
                         uLong(packed.size())), Z_OK);
    EXPECT_EQ(out.substr(0, length), body);
}

TEST(ScreenCapture, CursorRecordListsItsKeysInOrder)
{
    CursorShape cursor;
    cursor.LX = 10;
    cursor.LY = 20;
    cursor.IW = 1280;
    cursor.IH = 720;
    cursor.SW = 1440;
    cursor.SH = 900;
    const std::string text = ScreenCapture::CursorRecordText(cursor);
    EXPECT_EQ(text.back(), '\n');
    size_t at = 0;
    // Each search starts where the last key was found, so a key out of this order is missed. The
    // blanks around the colon are part of the expected text.
    for (const char* key : {"\"IH\" : 720", "\"IW\" : 1280", "\"LX\" : 10", "\"LY\" : 20", "\"SH\" : 900", "\"SW\" : 1440"}) {
        const size_t next = text.find(key, at);
        ASSERT_NE(next, std::string::npos) << key << " in " << text;
        at = next;
    }
}

TEST(ALaw, KnownCodesAndRoundTrip)
{
    // A-law inverts every other bit (XOR 0x55): zero is 0x80 before that and 0xD5 after. Positive
    // codes carry the top bit, so -1 differs from 0 by just that bit.
    EXPECT_EQ(LinearToALaw(0), 0xD5);
    EXPECT_EQ(LinearToALaw(-1), 0x55);
    EXPECT_EQ(LinearToALaw(32767), 0xAA);
    EXPECT_EQ(LinearToALaw(-32768), 0x2A);
    // v is an int, so stepping past 32767 ends the loop instead of wrapping.
    for (int v = -32768; v <= 32767; v += 97) {
        const int back = ALawToLinear(LinearToALaw(int16_t(v)));
        // Steps widen with the level, so the allowance does too: at the top they are 1024 apart,
        // an error of about 512, against some 2000 allowed.
        EXPECT_LE(std::abs(back - v), std::max(16, std::abs(v) / 16)) << v;
    }
}
