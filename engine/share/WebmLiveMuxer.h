#pragma once

// Live WebM in independent pieces: one header piece (EBML header, Segment
// start, Info, Tracks, SeekHead) and then one piece per frame (a SimpleBlock,
// preceded by a new Cluster when the frame is a video key frame). Segment and
// Clusters have the unknown size, so nothing is rewritten once produced.
// Timestamps are milliseconds (timecode scale 1000000). One thread at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tandrel::share {

struct MuxerOutput {
    int payloadType = 0;   // 1 header, 2 piece opening a Cluster, 3 further block
    int containerKind = 2; // WebM
    int64_t length = 0;
    const uint8_t* bytes = nullptr; // valid until the muxer's next call
    int64_t blockIndex = 0;
    int64_t timestamp = 0;
};

class WebmLiveMuxer {
public:
    static constexpr char kDefaultDumpFile[] = "webm_packet_dump.webm";
    // A block's time code is 16 bits relative to its Cluster; blocks further
    // than this from the Cluster start open a new Cluster first.
    static constexpr int64_t kMaxRelativeTimecode = 32767;

    // audioCodec: 1 PCM 16-bit LE, 2 G.711 A-law; videoCodec: 1 VP8, 2 VP9.
    WebmLiveMuxer(int audioCodec, int videoCodec);
    ~WebmLiveMuxer();
    WebmLiveMuxer(const WebmLiveMuxer&) = delete;
    WebmLiveMuxer& operator=(const WebmLiveMuxer&) = delete;

    void SetIncludeAudio(bool include) { m_includeAudio = include; }
    MuxerOutput WriteHeader(int width, int height, int frameRate);
    // trackIndex 0 video (track 1), 1 audio (track 2). Until a Cluster is
    // open (the first video key frame), other blocks give an empty output.
    MuxerOutput WriteFrame(const uint8_t* data, size_t size, bool isKeyFrame, int64_t timestampMs, int trackIndex);

    // Empty path: kDefaultDumpFile in the working directory. Truncates.
    void OpenDumpFile(const std::string& path);
    void WriteToDumpFile(const MuxerOutput& output);
    void CloseDumpFile();
    bool dumpOpen() const { return m_dump != nullptr; }
    void Finalize();

private:
    MuxerOutput output(int type, const std::vector<uint8_t>& bytes, int64_t timestamp);

    int m_audioCodec, m_videoCodec;
    bool m_includeAudio = false;
    bool m_clusterOpen = false;
    int64_t m_clusterTimecode = 0;
    int64_t m_blockIndex = 0;
    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_piece;
    FILE* m_dump = nullptr;
};

} // namespace tandrel::share
