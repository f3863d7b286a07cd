#pragma once

// One owner of an FFmpeg codec context with its frame and packet: the MJPEG
// and H.264 decoders of the camera stage and the encoders of the synthetic
// camera. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tandrel::media {

class AvDecoder {
public:
    // `codecId` is an AVCodecID. `name` labels log lines ("AV_CODEC_ID_MJPEG").
    AvDecoder(int codecId, const char* name);
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    bool valid() const { return m_context && m_frame && m_packet; }
    // Decodes one compressed picture. The frame returned stays valid until
    // the next call; null when no picture came out.
    const AVFrame* decode(const uint8_t* data, size_t length);

private:
    std::string m_name;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

class AvEncoder {
public:
    // An MJPEG ("mjpeg") or H.264 ("libx264", every picture a key frame,
    // no delay) encoder of I420 pictures.
    AvEncoder(const char* encoderName, int width, int height, int frameRate);
    ~AvEncoder();
    AvEncoder(const AvEncoder&) = delete;
    AvEncoder& operator=(const AvEncoder&) = delete;

    bool valid() const { return m_context && m_frame && m_packet; }
    // Encodes one I420 picture of the encoder's size; empty on failure.
    std::vector<uint8_t> encode(const uint8_t* y, const uint8_t* u, const uint8_t* v);

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
};

} // namespace tandrel::media
