/*
 * Builds a live WebM stream in memory: a header, then one piece for each frame that can be
 * carried. EbmlWriter appends elements to a byte vector; WriteHeader fills m_header and WriteFrame
 * reuses m_piece. The returned MuxerOutput points into these vectors, so it is good only until the
 * same one is refilled. Pieces continue the Segment that the header opens, and a video frame must
 * open a Cluster before audio can be carried.
 */
#include "share/WebmLiveMuxer.h"

#include "share/ShareLog.h"

#include <cstring>

namespace tandrel::share {

namespace {

constexpr char kApplication[] = "vpxenc v1.8.1";
constexpr uint64_t kTimecodeScale = 1000000; // ns per tick: ms time codes

class EbmlWriter {
public:
    explicit EbmlWriter(std::vector<uint8_t>& out) : m_out(out) {}

    size_t position() const { return m_out.size(); }

    void id(uint32_t id)
    {
        const int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
        for (int i = n - 1; i >= 0; --i)
            m_out.push_back(uint8_t(id >> (8 * i)));
    }
    // Writes the id, a one-byte length and the value big-endian. The width grows sooner than the
    // value needs, which EBML allows as leading zeros: 200 becomes 82 00 C8. Values must fit in
    // four bytes.
    void uint(uint32_t elementId, uint64_t value)
    {
        id(elementId);
        const int n = value < 127 ? 1 : value <= 16255 ? 2 : value < 0x1FC000 ? 3 : 4;
        m_out.push_back(uint8_t(0x80 | n));
        for (int i = n - 1; i >= 0; --i)
            m_out.push_back(uint8_t(value >> (8 * i)));
    }
    void real(uint32_t elementId, double value)
    {
        id(elementId);
        m_out.push_back(0x88);
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int i = 7; i >= 0; --i)
            m_out.push_back(uint8_t(bits >> (8 * i)));
    }
    // The length goes into a single size byte, so the text must be shorter than 127 bytes.
    void string(uint32_t elementId, const std::string& text)
    {
        id(elementId);
        m_out.push_back(uint8_t(0x80 | text.size()));
        m_out.insert(m_out.end(), text.begin(), text.end());
    }
    void seekId(uint32_t elementId)
    {
        id(0x53AB);
        const int n = elementId > 0xFFFFFF ? 4 : elementId > 0xFFFF ? 3 : elementId > 0xFF ? 2 : 1;
        m_out.push_back(uint8_t(0x80 | n));
        for (int i = n - 1; i >= 0; --i)
            m_out.push_back(uint8_t(elementId >> (8 * i)));
    }
    void seekPosition(uint64_t position)
    {
        id(0x53AC);
        m_out.push_back(0x88);
        for (int i = 7; i >= 0; --i)
            m_out.push_back(uint8_t(position >> (8 * i)));
    }
    // Opens a master element with an 8-byte size field; returns where it is.
    size_t open(uint32_t elementId)
    {
        id(elementId);
        const size_t at = m_out.size();
        // 01 followed by seven FF bytes is EBML's unknown size, which stands for good if close is
        // not called.
        m_out.push_back(0x01);
        for (int i = 0; i < 7; ++i)
            m_out.push_back(0xFF);
        return at;
    }
    // Replaces the seven FF bytes with the length of everything appended since the size field, so
    // call it right after the last child. 300 bytes give 01 00 00 00 00 00 01 2C.
    void close(size_t sizeAt)
    {
        const uint64_t size = m_out.size() - (sizeAt + 8);
        for (int i = 0; i < 7; ++i)
            m_out[sizeAt + 1 + i] = uint8_t(size >> (8 * (6 - i)));
    }
    void bytes(const uint8_t* data, size_t n) { m_out.insert(m_out.end(), data, data + n); }
    void byte(uint8_t b) { m_out.push_back(b); }

private:
    std::vector<uint8_t>& m_out;
};

} // namespace

WebmLiveMuxer::WebmLiveMuxer(int audioCodec, int videoCodec) : m_audioCodec(audioCodec), m_videoCodec(videoCodec)
{
    m_piece.reserve(1 << 20);
}

WebmLiveMuxer::~WebmLiveMuxer()
{
    CloseDumpFile();
}

// Types are 1 for the header, 2 for a piece that opens a Cluster and 3 for other frames.
MuxerOutput WebmLiveMuxer::output(int type, const std::vector<uint8_t>& bytes, int64_t timestamp)
{
    MuxerOutput out;
    out.payloadType = type;
    out.length = int64_t(bytes.size());
    out.bytes = bytes.data();
    out.timestamp = timestamp;
    out.blockIndex = type == 1 ? 0 : m_blockIndex;
    return out;
}

MuxerOutput WebmLiveMuxer::WriteHeader(int width, int height, int frameRate)
{
    m_header.clear();
    EbmlWriter w(m_header);
    const size_t ebml = w.open(0x1A45DFA3);
    w.uint(0x4286, 1);
    w.uint(0x42F7, 1);
    w.uint(0x42F2, 4);
    w.uint(0x42F3, 8);
    w.string(0x4282, "webm");
    w.uint(0x4287, 2);
    w.uint(0x4285, 2);
    w.close(ebml);

    w.open(0x18538067); // Segment: unknown size, never closed
    // Seek positions count from the first byte after the Segment's size field, so Info lands at 0.
    const size_t segmentData = w.position();

    const size_t infoPosition = w.position() - segmentData;
    const size_t info = w.open(0x1549A966);
    w.uint(0x2AD7B1, kTimecodeScale);
    w.string(0x4D80, kApplication);
    w.string(0x5741, kApplication);
    w.real(0x4489, 0.0);
    w.close(info);

    const size_t tracksPosition = w.position() - segmentData;
    const size_t tracks = w.open(0x1654AE6B);
    const size_t video = w.open(0xAE);
    // Track numbers 1 and 2 must match trackIndex + 1 in WriteFrame.
    w.uint(0xD7, 1);
    w.uint(0x73C5, 1);
    const bool knownVideo = m_videoCodec == 1 || m_videoCodec == 2;
    if (knownVideo)
        w.string(0x258688, m_videoCodec == 1 ? "VP8" : "VP9");
    w.uint(0x83, 1);
    if (knownVideo)
        w.string(0x86, m_videoCodec == 1 ? "V_VP8" : "V_VP9");
    const size_t picture = w.open(0xE0);
    w.uint(0xB0, uint64_t(width));
    w.uint(0xBA, uint64_t(height));
    w.real(0x2383E3, double(frameRate));
    w.close(picture);
    w.close(video);
    if (m_includeAudio) {
        const size_t audio = w.open(0xAE);
        w.uint(0xD7, 2);
        w.uint(0x73C5, 2);
        w.uint(0x83, 2);
        if (m_audioCodec == 1 || m_audioCodec == 2) {
            w.string(0x86, m_audioCodec == 2 ? "A_G711" : "A_PCM/INT/LIT");
            w.string(0x63A2, ""); // CodecPrivate, empty
            w.string(0x258688, m_audioCodec == 2 ? "PCM ALAW" : "PCM");
            const size_t sound = w.open(0xE1);
            w.real(0xB5, 8000.0);
            w.uint(0x9F, 1);
            w.uint(0x6264, m_audioCodec == 2 ? 8 : 16);
            w.close(sound);
        }
        w.close(audio);
    }
    w.close(tracks);

    // Written last, when the positions of Info and Tracks are known.
    const size_t seekHead = w.open(0x114D9B74);
    const size_t seekTracks = w.open(0x4DBB);
    w.seekId(0x1654AE6B);
    w.seekPosition(tracksPosition);
    w.close(seekTracks);
    const size_t seekInfo = w.open(0x4DBB);
    w.seekId(0x1549A966);
    w.seekPosition(infoPosition);
    w.close(seekInfo);
    w.close(seekHead);

    // Makes the next video frame open a Cluster under the new header, key frame or not.
    m_clusterOpen = false;
    return output(1, m_header, 0);
}

MuxerOutput WebmLiveMuxer::WriteFrame(const uint8_t* data, size_t size, bool isKeyFrame, int64_t timestampMs,
                                      int trackIndex)
{
    m_piece.clear();
    EbmlWriter w(m_piece);
    const bool video = trackIndex == 0;
    // A video key frame opens a Cluster, and so does a video frame that the
    // 16-bit relative time code could no longer reach (a long key-frame
    // interval). Audio never opens one.
    const bool needCluster = video && (isKeyFrame || !m_clusterOpen || timestampMs < m_clusterTimecode
                                       || timestampMs - m_clusterTimecode > kMaxRelativeTimecode);
    // Returns before m_blockIndex moves, so a refused audio frame leaves no gap in the numbering.
    if (!video && (!m_clusterOpen || timestampMs < m_clusterTimecode
                   || timestampMs - m_clusterTimecode > kMaxRelativeTimecode))
        return output(3, m_piece, timestampMs); // empty: no Cluster can carry it
    int type = 3;
    if (needCluster) {
        // Never closed: the unknown size lets the Cluster run on until the next one starts.
        w.open(0x1F43B675);
        w.uint(0xE7, uint64_t(timestampMs));
        m_clusterTimecode = timestampMs;
        m_clusterOpen = true;
        m_blockIndex = 0;
        type = 2;
    } else {
        ++m_blockIndex;
    }
    w.id(0xA3);
    // The extra 4 bytes are the track number, the two-byte time and the flags. The size field has
    // 28 usable bits: 1000 bytes of data give 1004, written 10 00 03 EC.
    const uint32_t blockSize = uint32_t(size + 4);
    w.byte(uint8_t(0x10 | ((blockSize >> 24) & 0x0F)));
    w.byte(uint8_t(blockSize >> 16));
    w.byte(uint8_t(blockSize >> 8));
    w.byte(uint8_t(blockSize));
    w.byte(uint8_t(0x80 | (trackIndex + 1)));
    // Time 5040 in a Cluster at 5000 gives 40, written 00 28. The checks above keep this between 0
    // and kMaxRelativeTimecode.
    const int64_t relative = timestampMs - m_clusterTimecode;
    w.byte(uint8_t(relative >> 8));
    w.byte(uint8_t(relative));
    w.byte(video && isKeyFrame ? 0x80 : 0x00);
    w.bytes(data, size);
    return output(type, m_piece, timestampMs);
}

// Replaces any dump in progress. On failure m_dump stays null and WriteToDumpFile does nothing, so
// muxing goes on without a dump.
void WebmLiveMuxer::OpenDumpFile(const std::string& path)
{
    CloseDumpFile();
    const std::string name = path.empty() ? kDefaultDumpFile : path;
    m_dump = std::fopen(name.c_str(), "wb");
    if (!m_dump)
        SHARE_LOG(base::LOG_WARNING, "Cannot open WebM dump file %s", name.c_str());
}

void WebmLiveMuxer::WriteToDumpFile(const MuxerOutput& out)
{
    if (m_dump && out.length > 0)
        std::fwrite(out.bytes, 1, size_t(out.length), m_dump);
}

// Clearing the pointer lets this run repeatedly, as after Finalize and again in the destructor.
void WebmLiveMuxer::CloseDumpFile()
{
    if (m_dump) {
        std::fclose(m_dump);
        m_dump = nullptr;
    }
}

// Adds no closing bytes, since the Segment and its Clusters have unknown sizes.
void WebmLiveMuxer::Finalize()
{
    m_clusterOpen = false;
    CloseDumpFile();
}

} // namespace tandrel::share
