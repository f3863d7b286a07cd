#pragma once

// WebM test material: hand-made elements for the reader's edge cases, clips
// made by the ffmpeg program, and a cutter that splits a WebM file into the
// pieces a live sender publishes (header, cluster start, further blocks).

#include <cstdint>
#include <string>
#include <vector>

namespace viewertest {

using Bytes = std::vector<uint8_t>;

// One element: id bytes as given, a size of `sizeLength` bytes (1-8), the body.
Bytes element(std::initializer_list<uint8_t> id, const Bytes& body, int sizeLength = 0);
// A SimpleBlock of `track` (1 video, 2 audio) at relative time code `timecode`.
Bytes simpleBlock(int track, int timecode, uint8_t flags, const Bytes& frame);
// A Cluster of unknown size with its Timecode, followed by `children`.
Bytes cluster(uint32_t timecode, const Bytes& children);
// EBML header, Segment of unknown size, Info, Tracks and SeekHead.
Bytes header();
Bytes operator+(Bytes a, const Bytes& b);

struct Piece {
    int payloadType = 0; // 1 header, 2 cluster start, 3 further block
    Bytes bytes;
};

// Header up to the first Cluster; then per Cluster its header, Timecode and
// first block as one type-2 piece and every further block as a type-3 piece.
// Cues and anything after the last Cluster are left out.
std::vector<Piece> cutWebm(const Bytes& file);

// Runs a program (argument list, no shell); true when it exits with 0.
bool run(const std::vector<std::string>& arguments);
Bytes readFile(const std::string& path);
// `name` in a folder of this process's own, made on first use: test programs
// run side by side must not write over each other's clips.
std::string scratchPath(const std::string& name);

// A clip encoded by ffmpeg (testsrc2, `frames` frames at 10 fps, one key
// frame every `gop` frames) into `path`; codec "libvpx" or "libvpx-vp9".
bool makeClip(const std::string& path, const std::string& codec, int width, int height, int frames, int gop);
// ffmpeg's own decode of the clip as packed I420 frames (even sizes), one
// per coded picture (no frames repeated or dropped for a constant rate).
std::vector<Bytes> ffmpegFrames(const std::string& path, int width, int height);
uint64_t checksum(const uint8_t* data, size_t length);

} // namespace viewertest
