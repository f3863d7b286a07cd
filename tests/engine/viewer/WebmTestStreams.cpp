/*
 * Builds WebM bytes by hand, cuts finished files into pieces, and drives ffmpeg as a child process
 * for real clips and reference decodes. The hand-made side nests: simpleBlock and most of header
 * go through element, while cluster and the Segment write their heads directly because their size
 * is unknown. cutWebm walks a file with readHead, which decodes one id and size at a time. The
 * ffmpeg helpers start the program through run, and its raw output is loaded with readFile. The
 * one thing kept between calls is the scratch folder, which lasts until the process exits.
 */
#include "WebmTestStreams.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace viewertest {

// The left operand is taken by value, so the caller's vector stays unchanged. Bytes is a plain
// std::vector, so argument lookup does not find this operator: code outside the namespace needs a
// using directive.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes element(std::initializer_list<uint8_t> id, const Bytes& body, int sizeLength)
{
    Bytes out(id);
    // A size whose value bits are all ones means unknown, so 127 does not fit one byte and 16383
    // does not fit two; each moves up to the next length.
    if (sizeLength == 0)
        sizeLength = body.size() < 127 ? 1 : body.size() < 16383 ? 2 : 4;
    uint64_t size = body.size();
    // The marker bit shares the first byte with the top bits of the size: 104 becomes 0xE8, and
    // 200 becomes 0x40 0xC8. An explicit sizeLength has to be large enough, since 200 in one byte
    // would read back as 72.
    out.push_back(uint8_t((0x80 >> (sizeLength - 1)) | (size >> (8 * (sizeLength - 1)))));
    for (int i = sizeLength - 2; i >= 0; --i)
        out.push_back(uint8_t(size >> (8 * i)));
    return out + body;
}

Bytes simpleBlock(int track, int timecode, uint8_t flags, const Bytes& frame)
{
    // The track number is itself a one-byte size-style value, so track 1 is 0x81. The time code is
    // 16 bits, high byte first: 40 is 0x00 0x28.
    Bytes body = {uint8_t(0x80 | track), uint8_t(timecode >> 8), uint8_t(timecode), flags};
    return element({0xA3}, body + frame);
}

Bytes cluster(uint32_t timecode, const Bytes& children)
{
    // 0x01 followed by seven 0xFF is the eight-byte form of an unknown size. The Timecode has a
    // fixed width of four bytes: 1000 is 00 00 03 E8.
    Bytes out = {0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    out = out + Bytes{0xE7, 0x84, uint8_t(timecode >> 24), uint8_t(timecode >> 16), uint8_t(timecode >> 8),
                      uint8_t(timecode)};
    return out + children;
}

Bytes header()
{
    Bytes ebml = element({0x1A, 0x45, 0xDF, 0xA3}, element({0x42, 0x82}, {'w', 'e', 'b', 'm'}));
    // With an unknown size, any number of clusters can follow the header without a length to
    // correct.
    Bytes segment = {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes info = element({0x15, 0x49, 0xA9, 0x66}, element({0x2A, 0xD7, 0xB1}, {0x0F, 0x42, 0x40}));
    Bytes tracks = element({0x16, 0x54, 0xAE, 0x6B}, element({0xAE}, element({0xD7}, {1}) + element({0x86}, {'V', '_', 'V', 'P', '8'})));
    // The body of the inner element is the id of Info, so bytes that look like an element's start
    // also occur here as plain data.
    Bytes seek = element({0x11, 0x4D, 0x9B, 0x74}, element({0x4D, 0xBB}, element({0x53, 0xAB}, {0x15, 0x49, 0xA9, 0x66})));
    return ebml + segment + info + tracks + seek;
}

namespace {

// Id and size at `at`; false when unreadable.
bool readHead(const Bytes& b, size_t at, uint32_t& id, uint64_t& size, size_t& headLength, bool& unknown)
{
    if (at >= b.size() || b[at] < 0x10)
        return false;
    const int idLength = b[at] >= 0x80 ? 1 : b[at] >= 0x40 ? 2 : b[at] >= 0x20 ? 3 : 4;
    if (at + idLength >= b.size())
        return false;
    id = 0;
    for (int i = 0; i < idLength; ++i)
        id = (id << 8) | b[at + i];
    const uint8_t first = b[at + idLength];
    // Without a set bit the loop below would find no marker to stop at.
    if (first == 0)
        return false;
    int sizeLength = 1;
    while (!(first & (0x80 >> (sizeLength - 1))))
        ++sizeLength;
    size = first & (0xFF >> sizeLength);
    // 0xFF leaves 0x7F, equal to the mask, and so counts as all ones. The size keeps that value,
    // so callers have to look at unknown before they use it.
    bool allOnes = size == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        size = (size << 8) | b[at + idLength + i];
        allOnes = allOnes && b[at + idLength + i] == 0xFF;
    }
    unknown = allOnes;
    headLength = size_t(idLength + sizeLength);
    return true;
}

} // namespace

std::vector<Piece> cutWebm(const Bytes& file)
{
    std::vector<Piece> pieces;
    size_t at = 0;
    Piece head{1, {}};
    uint32_t id;
    uint64_t size;
    size_t length;
    bool unknown;
    // Top level and the Segment's children.
    while (readHead(file, at, id, size, length, unknown)) {
        // Only the id and size bytes are copied; moving just past them makes the Segment's
        // children the next elements of this same loop, whatever size it declares.
        if (id == 0x18538067) { // Segment: descend
            head.bytes.insert(head.bytes.end(), file.begin() + long(at), file.begin() + long(at + length));
            at += length;
            continue;
        }
        if (id == 0x1F43B675) { // Cluster
            if (!head.bytes.empty()) {
                pieces.push_back(head);
                head.bytes.clear();
            }
            // Worked out before the child loop, which reuses id, size, length and unknown for the
            // children.
            const size_t end = unknown ? file.size() : at + length + size_t(size);
            size_t child = at + length;
            Piece start{2, Bytes(file.begin() + long(at), file.begin() + long(child))};
            bool first = true;
            while (child < end && readHead(file, child, id, size, length, unknown)) {
                const size_t next = child + length + size_t(size);
                Bytes bytes(file.begin() + long(child), file.begin() + long(next));
                if (id == 0xA3 || id == 0xA0) {
                    // Whatever came before the first block is already in start, so the type-2
                    // piece can be decoded from the cluster's beginning. Later elements that are
                    // not blocks are dropped, and a cluster without blocks gives no piece.
                    if (first) {
                        start.bytes = start.bytes + bytes;
                        pieces.push_back(start);
                        first = false;
                    } else {
                        pieces.push_back(Piece{3, bytes});
                    }
                } else if (first) {
                    start.bytes = start.bytes + bytes; // the Timecode
                }
                child = next;
            }
            at = end;
            continue;
        }
        if (id == 0x1C53BB6B) // Cues
            break;
        if (pieces.empty())
            head.bytes.insert(head.bytes.end(), file.begin() + long(at), file.begin() + long(at + length + size));
        at += length + size_t(size);
    }
    return pieces;
}

bool run(const std::vector<std::string>& arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the static destructors, one of which would
        // delete the parent's scratch folder.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string scratchPath(const std::string& name)
{
    struct Folder {
        std::string path = std::filesystem::temp_directory_path() / "viewer-test-XXXXXX";
        Folder()
        {
            // mkdtemp replaces the X characters in place, so path then holds the real folder name.
            if (!mkdtemp(path.data()))
                throw std::runtime_error("mkdtemp failed");
        }
        ~Folder()
        {
            // The overload with an error code keeps a failed removal from throwing out of the
            // destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path + "/" + name;
}

bool makeClip(const std::string& path, const std::string& codec, int width, int height, int frames, int gop)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Equal -g and -keyint_min values pin the key frame distance. Without alternate reference
    // frames and lag, the encoder adds no hidden frames and holds none back.
    return run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=10", "-frames:v",
                std::to_string(frames), "-c:v", codec, "-g", std::to_string(gop), "-keyint_min", std::to_string(gop),
                "-auto-alt-ref", "0", "-lag-in-frames", "0", "-b:v", "400k", "-deadline", "realtime", "-cpu-used", "8",
                "-f", "webm", path});
}

std::vector<Bytes> ffmpegFrames(const std::string& path, int width, int height)
{
    const std::string raw = path + ".yuv";
    std::vector<Bytes> frames;
    // The decoder is chosen by the path, so a VP9 clip needs "vp9" somewhere in its path.
    if (!run({"ffmpeg", "-v", "error", "-y", "-c:v", path.find("vp9") != std::string::npos ? "libvpx-vp9" : "libvpx",
              "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw}))
        return frames;
    const Bytes all = readFile(raw);
    // I420 takes one and a half bytes per pixel: 160 x 120 gives 28800. An incomplete frame at the
    // end is dropped by the loop's condition.
    const size_t frameSize = size_t(width) * height * 3 / 2;
    for (size_t at = 0; at + frameSize <= all.size(); at += frameSize)
        frames.emplace_back(all.begin() + long(at), all.begin() + long(at + frameSize));
    return frames;
}

uint64_t checksum(const uint8_t* data, size_t length)
{
    uint64_t hash = 1469598103934665603ull;
    // The multiplication wraps modulo 2^64, and mixing each byte in before it makes the result
    // depend on byte order.
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

} // namespace viewertest
