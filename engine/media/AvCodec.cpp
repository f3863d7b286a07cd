/*
 * Wraps FFmpeg's send and receive calls so that one picture goes in per call and its result, if
 * there is one, comes straight back. Both constructors build a context, frame and packet; a failed
 * step leaves a null pointer, which valid() reports and decode and encode test first. The same
 * frame and packet serve every call, so a decoded frame must be used or copied before the next
 * decode.
 */
#include "media/AvCodec.h"

#include "base/Logging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace tandrel::media {

AvDecoder::AvDecoder(int codecId, const char* name) : m_name(name)
{
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec) {
        TLOG(base::LOG_ERROR) << m_name << " Codec not found";
        return;
    }
    m_context = avcodec_alloc_context3(codec);
    if (!m_context) {
        TLOG(base::LOG_ERROR) << m_name << " Could not allocate video codec context";
        return;
    }
    // One picture per call: a camera frame is decoded before the next arrives.
    m_context->thread_count = 1;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        TLOG(base::LOG_ERROR) << m_name << " Could not open codec";
        // This also sets m_context to null, so valid() turns false and the destructor finds
        // nothing left to free.
        avcodec_free_context(&m_context);
        return;
    }
    m_frame = av_frame_alloc();
    if (!m_frame)
        TLOG(base::LOG_ERROR) << "Could not allocate video frame";
    m_packet = av_packet_alloc();
}

AvDecoder::~AvDecoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

const AVFrame* AvDecoder::decode(const uint8_t* data, size_t length)
{
    // The upper limit is there because a packet's size is an int.
    if (!valid() || !data || length == 0 || length > static_cast<size_t>(INT32_MAX))
        return nullptr;
    // The packet borrows the camera's bytes; FFmpeg copies what it keeps
    // because the packet is not reference counted.
    m_packet->data = const_cast<uint8_t*>(data);
    m_packet->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(m_context, m_packet);
    // The borrowed pointer is dropped before any return, so the packet does not keep an address
    // the caller may free.
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0) {
        TLOG(base::LOG_ERROR) << "Error while decoding frame";
        return nullptr;
    }
    av_frame_unref(m_frame);
    const int received = avcodec_receive_frame(m_context, m_frame);
    // EAGAIN means the decoder wants more input before it can give a picture; that is normal and
    // is not logged.
    if (received == AVERROR(EAGAIN))
        return nullptr;
    if (received < 0) {
        TLOG(base::LOG_ERROR) << "Error while decoding frame";
        return nullptr;
    }
    return m_frame;
}

AvEncoder::AvEncoder(const char* encoderName, int width, int height, int frameRate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
        TLOG(base::LOG_ERROR) << encoderName << " encoder not found";
        return;
    }
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return;
    const bool mjpeg = std::strcmp(encoderName, "mjpeg") == 0;
    m_context->width = width;
    m_context->height = height;
    // One tick is one picture, which is why encode can simply count m_pts up by one. A rate of
    // zero or less becomes 30.
    m_context->time_base = AVRational {1, frameRate > 0 ? frameRate : 30};
    m_context->framerate = AVRational {frameRate > 0 ? frameRate : 30, 1};
    // The J format is full-range YUV as JPEG uses it, the other is limited range. The caller must
    // convert its planes to match.
    m_context->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    m_context->gop_size = mjpeg ? 0 : 1;
    m_context->max_b_frames = 0;
    m_context->thread_count = 1;
    if (!mjpeg) {
        av_opt_set(m_context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(m_context->priv_data, "tune", "zerolatency", 0);
    }
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        TLOG(base::LOG_ERROR) << encoderName << " encoder could not be opened";
        avcodec_free_context(&m_context);
        return;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_frame) {
        m_frame->format = m_context->pix_fmt;
        m_frame->width = width;
        m_frame->height = height;
        // Without pixel buffers the frame is useless; freeing it nulls m_frame and makes valid()
        // false.
        if (av_frame_get_buffer(m_frame, 0) < 0)
            av_frame_free(&m_frame);
    }
}

AvEncoder::~AvEncoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

std::vector<uint8_t> AvEncoder::encode(const uint8_t* y, const uint8_t* u, const uint8_t* v)
{
    // The encoder may still hold the buffers of the previous picture. FFmpeg then gives the frame
    // new ones, so the copy below cannot alter a picture in use.
    if (!valid() || av_frame_make_writable(m_frame) < 0)
        return {};
    const int w = m_context->width;
    const int h = m_context->height;
    const uint8_t* planes[3] = {y, u, v};
    // Chroma sizes round up: a 5x3 picture has 3x2 chroma planes. The source rows are packed
    // without gaps while FFmpeg's rows may be padded to linesize, hence the copy row by row.
    const int widths[3] = {w, (w + 1) / 2, (w + 1) / 2};
    const int heights[3] = {h, (h + 1) / 2, (h + 1) / 2};
    for (int p = 0; p < 3; ++p)
        for (int row = 0; row < heights[p]; ++row)
            std::memcpy(m_frame->data[p] + row * m_frame->linesize[p], planes[p] + row * widths[p],
                        static_cast<size_t>(widths[p]));
    m_frame->pts = m_pts++;
    if (avcodec_send_frame(m_context, m_frame) < 0)
        return {};
    std::vector<uint8_t> bytes;
    // Drains all packets that are ready and joins them. If the encoder held the picture back, the
    // result is empty as on failure.
    while (avcodec_receive_packet(m_context, m_packet) == 0) {
        bytes.insert(bytes.end(), m_packet->data, m_packet->data + m_packet->size);
        av_packet_unref(m_packet);
    }
    return bytes;
}

} // namespace tandrel::media
