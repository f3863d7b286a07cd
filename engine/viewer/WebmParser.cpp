/*
 * Turns WebM bytes that arrive in chunks into video and audio callbacks. parseWebMPacket appends
 * the chunk to the input's buffer and loops over the elements at the cursor: segments, clusters
 * and block groups are entered by consuming their headers, blocks go to the callbacks, and other
 * elements are skipped. A step that lacks bytes leaves the cursor at the element's start, so the
 * next call rescans it whole. State and input both persist between calls, carrying the cluster
 * time code, the resync flag and the unread tail.
 */
#include "viewer/WebmParser.h"

#include "viewer/ViewerLog.h"

#include <algorithm>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

// Continue promises that the cursor has moved or the buffer was reset, which keeps the loop in
// parseWebMPacket from spinning; Wait ends that loop until the next call.
enum class Step { Continue, Wait };

uint64_t bigEndian(const uint8_t* data, int length)
{
    uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | data[i];
    return value;
}

const uint8_t* at(const WebMParserInput& input) { return input.buffer.data() + input.cursor; }

// An element body of `size` bytes starts at the cursor: skip it, or wait for
// it when it is incomplete and small enough to be waited for.
Step skipBody(WebMParserState& state, WebMParserInput& input, int64_t size, size_t elementStart)
{
    if (size <= input.bytesLeft()) {
        input.cursor += size_t(size);
        return Step::Continue;
    }
    // Only an incomplete body gets here, so a large element that is wholly buffered is still
    // skipped normally. With the default limit, a claimed size of 20000000 with 500 bytes left
    // counts as noise.
    if (size > state.backlogLimit) {
        // No writer makes such an element: the size is noise. Hunt for the
        // next known element from the byte after this one's start.
        VIEWER_LOG(LOG_ERROR, " element of %lld bytes is not waited for", static_cast<long long>(size));
        state.resync = true;
        input.cursor = elementStart + 1;
        return Step::Continue;
    }
    // Goes back to the id because nothing records a half-read element; the next call reads id and
    // size again.
    input.cursor = elementStart;
    return Step::Wait;
}

void deliverAudio(const WebMParserInput& input, const uint8_t* bytes, int64_t count)
{
    if (!input.onAudio)
        return;
    std::vector<int16_t> samples;
    AudioFrame frame;
    if (input.audioCodec == 2) {
        samples.resize(size_t(count));
        for (int64_t i = 0; i < count; ++i)
            samples[size_t(i)] = ALawToLinear(bytes[i]);
        frame.byteLength = count * 2;
    } else {
        // Rounds up so that an odd count has room: 5 bytes take 3 samples, the last one's second
        // byte stays zero, and byteLength still says 5.
        samples.resize(size_t(count + 1) / 2);
        std::copy(bytes, bytes + count, reinterpret_cast<uint8_t*>(samples.data()));
        frame.byteLength = count;
    }
    frame.samples = samples.data();
    frame.timestamp = input.timestamp;
    input.onAudio(frame);
}

// A SimpleBlock (simple) or the Block of a BlockGroup at the cursor.
Step parseBlock(WebMParserState& state, WebMParserInput& input, bool simple)
{
    const size_t start = input.cursor;
    if (input.bytesLeft() < 2)
        return Step::Wait;
    int used = 0;
    const int64_t size = scanDataSize(at(input) + 1, input.bytesLeft() - 1, used);
    if (size < 0) {
        // A size field is at most 8 bytes long, so with 8 at hand, or a zero first byte, more
        // input cannot make it readable and waiting would stall the stream.
        if (input.bytesLeft() - 1 >= 8 || (input.bytesLeft() > 1 && at(input)[1] == 0)) {
            // Unreadable size: step over the id; the scan goes on forward.
            input.cursor += 1;
            return Step::Continue;
        }
        return Step::Wait;
    }
    input.cursor += size_t(1 + used);
    if (size > input.bytesLeft())
        return skipBody(state, input, size, start);
    // Too short for track, time code and flags, so it is passed over without a callback or a
    // count; reading the header would run into the next element.
    if (size < WebMParserState::kBlockHeaderSize) {
        input.cursor += size_t(size);
        return Step::Continue;
    }
    const uint8_t* block = at(input);
    const int track = block[0] & 0x0F;
    const int timecode = state.clusterTimecode + int(bigEndian(block + 1, 2));
    const uint8_t flags = block[3];
    const uint8_t* frame = block + WebMParserState::kBlockHeaderSize;
    const int64_t frameSize = size - WebMParserState::kBlockHeaderSize;
    ++input.blockCount;
    VIEWER_LOG(LOG_DEBUG, " simpleBlockCount = %d    timeCode = %d", input.blockCount, timecode);
    const bool video = track == 1;
    // A Block inside a BlockGroup has no key flag, so the frame's first byte decides: VP8 clears
    // its lowest bit on key frames. The size is tested first because a block may hold nothing but
    // its header.
    const bool key = simple ? (flags & 0x80) != 0 : (video && frameSize > 0 && (frame[0] & 0x01) == 0);

    if (video) {
        if (input.onVideo) {
            VPXDataPacket packet;
            packet.codec = input.videoCodec;
            // The frame is copied because the buffer is later erased or cleared while a receiver
            // may still hold the packet.
            packet.data = std::make_shared<const std::vector<uint8_t>>(frame, frame + frameSize);
            packet.size = int32_t(frameSize);
            packet.timestamp = input.timestamp;
            packet.tag = input.tag;
            input.onVideo(packet);
        }
    } else {
        deliverAudio(input, frame, frameSize);
    }
    input.cursor += size_t(size);
    // Checked after delivery, so the key block itself still gets out and only what is buffered
    // behind it is dropped.
    if (key && input.bytesLeft() > state.backlogLimit) {
        VIEWER_LOG(LOG_ERROR, " backlog of %lld bytes dropped at a key block",
                   static_cast<long long>(input.bytesLeft()));
        input.reset();
    }
    return Step::Continue;
}

// Cursor after the Cluster id at `start`: its size, then its Timecode.
Step parseCluster(WebMParserState& state, WebMParserInput& input, size_t start)
{
    int used = 0;
    const int64_t size = scanDataSize(at(input), input.bytesLeft(), used);
    if (size < 0) {
        input.cursor = start;
        return Step::Wait;
    }
    const size_t afterSize = input.cursor + size_t(used);
    size_t next = afterSize;
    int32_t timecode = state.clusterTimecode;
    if (next < input.buffer.size() && input.buffer[next] == WebMParserState::kTimecode) {
        int lengthUsed = 0;
        const int64_t length = scanDataSize(input.buffer.data() + next + 1,
                                            int64_t(input.buffer.size() - next - 1), lengthUsed);
        if (length < 0 || int64_t(input.buffer.size() - next - 1 - lengthUsed) < length) {
            input.cursor = start;
            return Step::Wait;
        }
        const uint8_t* value = input.buffer.data() + next + 1 + lengthUsed;
        // For the bytes E7 82 03 E8 the length is 2, the time code is 1000 and next advances by 4.
        // A length of 0 or above 4 gives time code 0, though its bytes are still stepped over.
        timecode = length >= 1 && length <= 4 ? int32_t(bigEndian(value, int(length))) : 0;
        next += size_t(1 + lengthUsed + length);
    } else if (next >= input.buffer.size()) {
        input.cursor = start;
        return Step::Wait;
    }
    // State changes only once all needed bytes are present; any earlier, the rescan after a Wait
    // would count the cluster twice.
    ++state.clusterCount;
    state.clusterTimecode = timecode;
    VIEWER_LOG(LOG_DEBUG, " clusterCount = %d    BlockLength = %lld", state.clusterCount,
               static_cast<long long>(size));
    input.cursor = next;
    return Step::Continue;
}

// One element at the cursor, with at least kMinimumScan bytes at hand.
Step parseTopElement(WebMParserState& state, WebMParserInput& input)
{
    const size_t start = input.cursor;
    int used = 0;
    const int64_t id = scanWebmTag(at(input), input.bytesLeft(), used);
    if (id < 0) {
        // With at least 16 bytes at hand an id of up to 4 bytes cannot be cut short, so failure
        // here means a first byte below 0x10.
        state.resync = true;
        input.cursor += 1;
        return Step::Continue;
    }
    input.cursor += size_t(used);
    using S = WebMParserState;
    switch (uint32_t(id)) {
    case S::kCluster:
        state.resync = false;
        return parseCluster(state, input, start);
    case S::kSegment: {
        state.resync = false;
        // Unknown or known size: the children are scanned as if at the top.
        const int64_t size = scanDataSize(at(input), input.bytesLeft(), used);
        if (size < 0) {
            input.cursor = start;
            return Step::Wait;
        }
        // Only the header is consumed. An unknown size in its eight-byte form reads as 2^56 - 1,
        // which skipBody would take for noise.
        input.cursor += size_t(used);
        return Step::Continue;
    }
    case S::kEbml: case S::kInfo: case S::kTracks: case S::kSeekHead: case S::kTags:
    case S::kAttachments: case S::kChapters: case S::kCues: {
        state.resync = false;
        const int64_t size = scanDataSize(at(input), input.bytesLeft(), used);
        if (size < 0) {
            input.cursor = start;
            return Step::Wait;
        }
        input.cursor += size_t(used);
        return skipBody(state, input, size, start);
    }
    case S::kSimpleBlock:
        input.cursor = start;
        return parseBlock(state, input, true);
    case S::kBlock:
        input.cursor = start;
        return parseBlock(state, input, false);
    case S::kBlockGroup: {
        // Its children (Block, ReferenceBlock, durations) follow at the top.
        const int64_t size = scanDataSize(at(input), input.bytesLeft(), used);
        if (size < 0) {
            input.cursor = start;
            return Step::Wait;
        }
        VIEWER_LOG(LOG_DEBUG, " BlockLength = %lld", static_cast<long long>(size));
        input.cursor += size_t(used);
        return Step::Continue;
    }
    default: {
        const int64_t size = scanDataSize(at(input), input.bytesLeft(), used);
        if (size < 0) {
            // An unreadable size only moves the scan forward.
            input.cursor = start + 1;
            return Step::Continue;
        }
        input.cursor += size_t(used);
        // While hunting, an id may be a chance match, and waiting for its supposed body would hold
        // back real elements already buffered.
        if (state.resync && size > input.bytesLeft()) {
            // Noise while hunting for a known element: look on from the next byte.
            input.cursor = start + 1;
            return Step::Continue;
        }
        return skipBody(state, input, size, start);
    }
    }
}

void appendChunk(WebMParserInput& input)
{
    const uint8_t* chunk = input.newChunk;
    int64_t length = input.newChunk ? input.newChunkLength : 0;
    input.newChunk = nullptr;
    input.newChunkLength = 0;
    if (length <= 0)
        return;
    input.buffer.erase(input.buffer.begin(), input.buffer.begin() + std::ptrdiff_t(input.cursor));
    input.cursor = 0;
    try {
        input.buffer.insert(input.buffer.end(), chunk, chunk + length);
    } catch (const std::bad_alloc&) {
        VIEWER_LOG(LOG_ERROR, " not enough memory (realloc returned NULL)");
        input.reset();
    }
}

} // namespace

void initWebMParser(WebMParserState& state)
{
    state = WebMParserState{};
}

int64_t scanWebmTag(const uint8_t* data, int64_t length, int& used)
{
    used = 0;
    if (length < 1)
        return -1;
    const uint8_t first = data[0];
    if (first < 0x10) {
        VIEWER_LOG(LOG_ERROR, "ERROR: bad TAG byte");
        return -1;
    }
    // The leading bits give the length and stay in the value: 0x1A is below 0x20, so 1A 45 DF A3
    // is read as the four-byte id 0x1A45DFA3.
    const int size = first >= 0x80 ? 1 : first >= 0x40 ? 2 : first >= 0x20 ? 3 : 4;
    if (length < size)
        return -1;
    used = size;
    return int64_t(bigEndian(data, size));
}

int64_t scanDataSize(const uint8_t* data, int64_t length, int& used)
{
    used = 0;
    if (length < 1)
        return -1;
    const uint8_t first = data[0];
    if (first == 0) {
        VIEWER_LOG(LOG_ERROR, "ERROR: bad DATA byte");
        return -1;
    }
    int size = 1;
    while (!(first & (0x80 >> (size - 1))))
        ++size;
    if (length < size)
        return -1;
    // Unlike in an id, the length marker is masked off: 0x40 0x02 has size 2 and mask 0x3F, which
    // gives the value 2.
    uint64_t value = first & (0xFF >> size);
    for (int i = 1; i < size; ++i)
        value = (value << 8) | data[i];
    used = size;
    return int64_t(value); // at most 56 bits: never negative
}

void parseWebMPacket(WebMParserState& state, WebMParserInput& input)
{
    appendChunk(input);
    for (;;) {
        if (input.bytesLeft() <= 0) {
            input.reset();
            return;
        }
        // Void is handled ahead of the minimum-scan test so that padding shorter than 16 bytes at
        // the end of the buffer is consumed without waiting for more input.
        if (!state.resync && at(input)[0] == WebMParserState::kVoid) {
            int used = 0;
            const int64_t size = scanDataSize(at(input) + 1, input.bytesLeft() - 1, used);
            if (size < 0) {
                if (input.bytesLeft() > 8)
                    input.cursor += 1;
                else
                    return;
                continue;
            }
            const size_t start = input.cursor;
            input.cursor += size_t(1 + used);
            if (skipBody(state, input, size, start) == Step::Wait)
                return;
            continue;
        }
        if (input.bytesLeft() < WebMParserState::kMinimumScan)
            return;
        if (parseTopElement(state, input) == Step::Wait)
            return;
    }
}

int16_t ALawToLinear(uint8_t value)
{
    // Undoes A-law's inversion of alternate bits. 0xAA becomes 0xFF: the low bits give 240, the
    // segment is 7, and (240 + 264) << 6 is 32256, positive because the top bit is set. That is
    // the largest magnitude, so the result fits int16_t.
    value ^= 0x55;
    int sample = (value & 0x0F) << 4;
    const int segment = (value & 0x70) >> 4;
    if (segment == 0)
        sample += 8;
    else
        sample = (sample + 0x108) << (segment - 1);
    return int16_t((value & 0x80) ? sample : -sample);
}

} // namespace tandrel::viewer
