// The streaming WebM reader: the writer's layout, chunks cut anywhere (down
// to single bytes), audio, and sizes that lie.

#include "WebmTestStreams.h"
#include "viewer/WebmParser.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tandrel::viewer;
using namespace viewertest;

namespace {

// The callbacks set up in the constructor capture this, so a Reader has to stay where it was
// built: a copy's callbacks would still record into the original.
struct Reader {
    WebMParserState state;
    WebMParserInput input;
    std::vector<VPXDataPacket> frames;
    std::vector<std::vector<int16_t>> audio;
    std::vector<int64_t> audioBytes;

    Reader()
    {
        initWebMParser(state);
        input.videoCodec = 1;
        input.audioCodec = 2;
        input.onVideo = [this](const VPXDataPacket& p) { frames.push_back(p); };
        input.onAudio = [this](const AudioFrame& f) {
            // byteLength counts bytes while samples points to 16-bit values, so half of it is the
            // number of samples: 320 bytes give 160.
            audio.emplace_back(f.samples, f.samples + f.byteLength / 2);
            audioBytes.push_back(f.byteLength);
            EXPECT_EQ(f.sampleRate, 8000);
            EXPECT_EQ(f.channels, 1);
        };
    }
    // Successive calls continue one stream, because state and input live on in the Reader. The
    // chunk pointer refers to the caller's vector, which may be a temporary as in the byte-by-byte
    // test, so bytes needed later have to be copied before parseWebMPacket returns.
    void feed(const Bytes& bytes, int64_t timestamp = 0)
    {
        input.newChunk = bytes.data();
        input.newChunkLength = int64_t(bytes.size());
        input.timestamp = timestamp;
        parseWebMPacket(state, input);
    }
};

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17. As 7 is odd, no value repeats
// within 256 bytes, and a lost or shifted byte shows in a comparison.
Bytes frameBytes(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

} // namespace

TEST(WebmParser, HeaderAloneYieldsNothingAndKeepsNoBacklog)
{
    Reader r;
    r.feed(header());
    EXPECT_TRUE(r.frames.empty());
    EXPECT_LT(r.input.bytesLeft(), 16);
}

TEST(WebmParser, ClusterBlockCarriesTheInputTimestampAndFrameBytes)
{
    Reader r;
    r.feed(header());
    const Bytes frame = frameBytes(100, 3);
    // Cluster 1000, block 40 and input 777 differ, so the packet's timestamp shows which of them
    // it came from.
    r.feed(cluster(1000, simpleBlock(1, 40, 0x80, frame)), 777);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].size, 100); // block size minus the 4 header bytes
    EXPECT_EQ(*r.frames[0].data, frame);
    EXPECT_EQ(r.frames[0].timestamp, 777);
    EXPECT_EQ(r.frames[0].codec, 1);
    EXPECT_EQ(r.state.clusterTimecode, 1000);
}

TEST(WebmParser, BlockSplitOverTwoChunksArrivesWithTheSecond)
{
    Reader r;
    r.feed(header());
    const Bytes piece = cluster(0, simpleBlock(1, 0, 0x80, frameBytes(60, 1)));
    // The piece has 84 bytes: 18 of cluster head and Timecode, 2 of block id and size, 4 of block
    // header and 60 of frame. The cut at 40 leaves just 16 frame bytes in the first chunk.
    r.feed(Bytes(piece.begin(), piece.begin() + 40));
    EXPECT_TRUE(r.frames.empty());
    r.feed(Bytes(piece.begin() + 40, piece.end()));
    EXPECT_EQ(r.frames.size(), 1u);
}

TEST(WebmParser, ALawAudioBlockDoublesInLength)
{
    Reader r;
    Bytes alaw(160);
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = uint8_t(i);
    alaw[0] = 0xD5; // +8
    alaw[1] = 0x55; // -8
    alaw[2] = 0xAA; // +32256, the largest value
    r.feed(cluster(0, simpleBlock(2, 0, 0x80, alaw) + simpleBlock(1, 1, 0, frameBytes(40, 0))));
    ASSERT_EQ(r.audio.size(), 1u);
    // One A-law byte decodes to one 16-bit sample, so 160 bytes become 320.
    EXPECT_EQ(r.audioBytes[0], 320);
    EXPECT_EQ(r.audio[0][0], 8);
    EXPECT_EQ(r.audio[0][1], -8);
    EXPECT_EQ(r.audio[0][2], 32256);
    // The video block sits right behind the audio block in the same chunk, so its arrival shows
    // that the reader found the end of the audio data.
    EXPECT_EQ(r.frames.size(), 1u);
}

TEST(WebmParser, StrayBytesAndLyingSizesAreStepppedOverNeverReadPast)
{
    struct Case {
        const char* name;
        Bytes noise;
    };
    // A size's first byte tells its length by the highest set bit: 0x01 starts eight bytes, so the
    // huge SimpleBlock declares 0x7FFFFFFFFFFFFF bytes, and 0x00 has no such bit and gives no
    // length at all. The short block declares 2 bytes where track, time code and flags alone take
    // 4.
    const Case cases[] = {
        {"bytes below 0x10", {0x01, 0x02, 0x0F}},
        {"zero size byte", {0xA3, 0x00, 0x00, 0x00}},
        {"huge SimpleBlock", {0xA3, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"huge unknown element", {0x42, 0x86, 0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"block shorter than its header", {0xA3, 0x82, 0x81, 0x00}},
        {"header element with a zero size byte", {0x15, 0x49, 0xA9, 0x66, 0x00, 0x00}},
        {"cluster with a zero size byte", {0x1F, 0x43, 0xB6, 0x75, 0x00, 0x00}},
        {"cluster time code with a zero size byte", {0x1F, 0x43, 0xB6, 0x75, 0x81, 0xE7, 0x00, 0x00}},
        {"block group with a zero size byte", {0xA0, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        r.feed(header());
        r.feed(cluster(0, simpleBlock(1, 0, 0x80, frameBytes(30, 1))));
        // Noise, then a fresh cluster: the reader finds its way back to it.
        r.feed(c.noise + cluster(100, simpleBlock(1, 0, 0x80, frameBytes(50, 2))) + Bytes(20, 0xEC));
        // One frame comes from before the noise and one from after it; the last one's 50 bytes,
        // against 30 for the first, prove the recovery.
        ASSERT_GE(r.frames.size(), 2u);
        EXPECT_EQ(r.frames.back().size, 50);
        EXPECT_LE(r.input.cursor, r.input.buffer.size());
    }
}

TEST(WebmParser, FfmpegClipFedByteByByteGivesTheFramesOfWholePieces)
{
    const std::string path = scratchPath("viewer_reader_clip.webm");
    ASSERT_TRUE(makeClip(path, "libvpx", 160, 120, 12, 6));
    const std::vector<Piece> pieces = cutWebm(readFile(path));
    ASSERT_GT(pieces.size(), 3u);

    Reader whole;
    for (const Piece& p : pieces)
        whole.feed(p.bytes);
    Reader single;
    for (const Piece& p : pieces)
        for (uint8_t byte : p.bytes)
            single.feed(Bytes{byte});
    // The last block waits for more bytes (under 16 are never scanned): at most one short.
    ASSERT_GE(whole.frames.size(), 11u);
    // How the stream is cut must change neither the number of frames nor their bytes.
    ASSERT_EQ(single.frames.size(), whole.frames.size());
    for (size_t i = 0; i < whole.frames.size(); ++i)
        EXPECT_EQ(*single.frames[i].data, *whole.frames[i].data) << i;
}

TEST(WebmParser, ScanningPrimitivesRefuseIncompleteAndBadInput)
{
    int used = 0;
    const uint8_t cluster[] = {0x1F, 0x43, 0xB6, 0x75};
    EXPECT_EQ(scanWebmTag(cluster, 4, used), 0x1F43B675);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(scanWebmTag(cluster, 3, used), -1);
    EXPECT_EQ(used, 0);
    const uint8_t eight[] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The marker bit of 0x01 is stripped and the seven bytes behind it remain, 56 set bits. The
    // all-ones value comes back as it is, not as an error.
    EXPECT_EQ(scanDataSize(eight, 8, used), 0xFFFFFFFFFFFFFFll);
    EXPECT_EQ(scanDataSize(eight, 7, used), -1);
    const uint8_t zero[] = {0x00};
    EXPECT_EQ(scanDataSize(zero, 1, used), -1);
}
