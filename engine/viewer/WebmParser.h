#pragma once

// Streaming reader of the live WebM that a sender's muxer writes: bytes come
// in chunks of any size, elements are scanned as far as the bytes allow and
// the reader resumes where it stopped with the next chunk. It reads only the
// cluster time code and the blocks; every other element is skipped. Every
// element size is checked against the bytes at hand, so no size (negative,
// huge or cut short) makes it read outside its buffer.
//
// One reader per packet parser, used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::viewer {

// One demuxed video frame. The bytes are shared, so a copy that is dropped
// anywhere on its way frees nothing twice and leaks nothing.
struct VPXDataPacket {
    int32_t codec = 0; // 1 VP8, 2 VP9
    std::shared_ptr<const std::vector<uint8_t>> data;
    int32_t size = 0;
    int64_t timestamp = 0; // the packet's timestamp, not the block time code
    std::string tag;
};

// One audio block, 8000 Hz mono; the samples live only during the callback.
struct AudioFrame {
    const int16_t* samples = nullptr;
    int64_t byteLength = 0;
    int32_t sampleRate = 8000;
    int32_t channels = 1;
    int64_t timestamp = 0;
};

struct WebMParserState {
    // Element ids, marker bits included.
    static constexpr uint32_t kSeekHead = 0x114D9B74, kTags = 0x1254C367, kInfo = 0x1549A966,
                              kTracks = 0x1654AE6B, kSegment = 0x18538067, kAttachments = 0x1941A469,
                              kEbml = 0x1A45DFA3, kChapters = 0x1B538667, kCues = 0x1C53BB6B,
                              kCluster = 0x1F43B675, kVoid = 0xEC, kSimpleBlock = 0xA3, kTimecode = 0xE7,
                              kBlockGroup = 0xA0, kBlock = 0xA1, kReferenceBlock = 0xFB;
    // Track number, relative time code and flags of the writer's blocks.
    static constexpr int kBlockHeaderSize = 4;
    // Nothing is scanned at the top level while fewer bytes than this wait.
    static constexpr int64_t kMinimumScan = 16;
    // The largest backlog kept: an element longer than this is taken for
    // noise (the scan hunts for the next known element), and a key block with
    // more than this behind it drops the backlog.
    int64_t backlogLimit = 10485760;

    int32_t clusterCount = 0;
    int32_t clusterTimecode = 0;
    bool resync = false; // set after an unreadable id, until a known top element
};

struct WebMParserInput {
    // The reader's accumulated bytes; `cursor` is the next unread byte.
    std::vector<uint8_t> buffer;
    size_t cursor = 0;
    int32_t blockCount = 0;

    // Filled by the caller before each call.
    const uint8_t* newChunk = nullptr; // copied by the reader
    int64_t newChunkLength = 0;
    int32_t videoCodec = 0; // 1 VP8, 2 VP9
    int32_t audioCodec = 0; // 1 16-bit PCM, 2 G.711 A-law
    std::function<void(const VPXDataPacket&)> onVideo;
    std::function<void(const AudioFrame&)> onAudio;
    int64_t timestamp = 0;
    std::string tag;

    int64_t bytesLeft() const { return int64_t(buffer.size() - cursor); }
    // Forgets everything buffered (a flush after a skip in the stream).
    void reset()
    {
        buffer.clear();
        cursor = 0;
    }
};

void initWebMParser(WebMParserState& state);
// Appends the new chunk (then clears it) and scans, calling the callbacks.
void parseWebMPacket(WebMParserState& state, WebMParserInput& input);

// The scanning primitives, exposed for tests: -1 when the bytes at `data`
// (`length` of them) hold no complete, readable id or size; otherwise the
// value, and `used` is the count of bytes it took.
int64_t scanWebmTag(const uint8_t* data, int64_t length, int& used);
int64_t scanDataSize(const uint8_t* data, int64_t length, int& used);

// ITU-T G.711 A-law expansion of one byte.
int16_t ALawToLinear(uint8_t value);

} // namespace tandrel::viewer
