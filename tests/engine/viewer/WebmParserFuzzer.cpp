// Arbitrary bytes, cut into chunks at positions the input chooses, through
// the streaming WebM reader.

#include "viewer/WebmParser.h"

#include <cstddef>
#include <cstdint>

using namespace tandrel::viewer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WebMParserState state;
    initWebMParser(state);
    state.backlogLimit = 4096; // small, so the limit's paths are reached
    WebMParserInput input;
    input.videoCodec = 1;
    input.audioCodec = data && size ? 1 + (data[0] & 1) : 1;
    size_t frames = 0;
    input.onVideo = [&](const VPXDataPacket& p) { frames += p.data->size(); };
    input.onAudio = [&](const AudioFrame& f) { frames += size_t(f.byteLength); };
    size_t at = 0;
    while (at < size) {
        const size_t chunk = 1 + data[at] % 64;
        const size_t length = at + chunk <= size ? chunk : size - at;
        input.newChunk = data + at;
        input.newChunkLength = int64_t(length);
        parseWebMPacket(state, input);
        at += length;
    }
    return frames > size * 4 ? 1 : 0;
}
