/*
 * Turns VP8 or VP9 packets into pictures for the host, with one posted task per packet. Each task
 * runs Decode, which sets up the codec when there is none yet, packs the pictures into m_i420,
 * passes the last one to deliver for conversion and the callbacks, and then updates the
 * statistics. The codec, buffers and working figures belong to the decode thread and have no lock,
 * so the output settings must be in place before the first packet, and the scaler is freed only
 * after that thread is joined.
 */
#include "viewer/VPXDecoder.h"

#include "base/Time.h"
#include "viewer/ViewerLog.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

int64_t nowMillis()
{
    return Time::Now() / 1000;
}

} // namespace

// The one owner of a libvpx decoder context.
struct VPXDecoder::Codec {
    vpx_codec_ctx_t context{};
    bool initialised = false;

    ~Codec() { destroy(); }
    bool init(vpx_codec_iface_t* interface)
    {
        if (vpx_codec_dec_init(&context, interface, nullptr, 0) != VPX_CODEC_OK) {
            VIEWER_LOG(LOG_ERROR, " Failed to initialize decoder: %s ", vpx_codec_error(&context));
            VIEWER_LOG(LOG_ERROR, " Error Details: %s \n\n", vpx_codec_error_detail(&context));
            return false;
        }
        initialised = true;
        return true;
    }
    void destroy()
    {
        if (!initialised)
            return;
        if (vpx_codec_destroy(&context) != VPX_CODEC_OK) {
            VIEWER_LOG(LOG_ERROR, " Failed to destroy codec: %s ", vpx_codec_error(&context));
            VIEWER_LOG(LOG_ERROR, " Error Details: %s \n\n", vpx_codec_error_detail(&context));
        }
        // Cleared even when libvpx reports an error, so the destructor does not destroy the same
        // context again.
        initialised = false;
    }
};

VPXDecoder::VPXDecoder()
{
    m_thread.Start();
}

VPXDecoder::~VPXDecoder()
{
    // Has to come first: it joins the decode thread, which uses m_bgra, before the scaler is freed
    // below. After an earlier explicit call it returns at once.
    CleanupDecoder();
    disconnect_all();
    if (m_bgra)
        sws_freeContext(m_bgra);
}

void VPXDecoder::ConfigureOutput(void* context, ViewerDecodeFrameCallback onFrame, bool mouseMerge,
                                 StatisticsSlot<VPXDecoderStatsData> statistics, int32_t outputFormat)
{
    m_context = context;
    m_onFrame = onFrame;
    m_mouseMerge = mouseMerge;
    m_outputFormat = outputFormat;
    m_statistics = statistics;
    m_stats = VPXDecoderStatsData{};
    m_statistics.publish(m_stats);
}

void VPXDecoder::RunDecodeTask(VPXDataPacket packet)
{
    if (!m_accepting.load())
        return;
    // The task owns its packet, because the caller's may be gone by the time it runs.
    m_tracker.PostTask(&m_thread, [this, packet = std::move(packet)] { Decode(packet); });
}

void VPXDecoder::CleanupDecoder()
{
    if (!m_thread.IsRunning())
        return;
    // New packets are refused before the waiting ones are cancelled; the other way round, one
    // could be queued in between.
    m_accepting = false;
    m_tracker.TryCancelAll();
    WaitableEvent done;
    // The codec is released on the thread that uses it, once a decode in progress has ended. The
    // task refers to done on this stack, so this method must wait for it before returning.
    m_thread.PostTask([this, &done] {
        m_codec.reset();
        done.Signal();
    });
    done.Wait();
    VIEWER_LOG(LOG_INFO, "Decoder Task Stop");
    m_thread.Stop();
}

void VPXDecoder::PackI420(const uint8_t* const planes[3], const int strides[3], int width, int height,
                          std::vector<uint8_t>& out)
{
    // Rounds up to even: 641 becomes 642, while 640 stays. The chroma width is then 321, the same
    // as (641 + 1) / 2 in the decoded picture.
    const int w = (width + 1) & ~1, h = (height + 1) & ~1;
    // Every byte is written below, so a kept buffer is reused without clearing.
    out.resize(size_t(w) * h * 3 / 2);
    uint8_t* y = out.data();
    for (int row = 0; row < height; ++row) {
        std::memcpy(y + size_t(row) * w, planes[0] + size_t(row) * strides[0], size_t(width));
        if (w != width)
            y[size_t(row) * w + size_t(width)] = 0;
    }
    if (h != height)
        std::memset(y + size_t(height) * w, 0, size_t(w));
    const int cw = w / 2, ch = h / 2;
    uint8_t* u = y + size_t(w) * h;
    uint8_t* v = u + size_t(cw) * ch;
    for (int row = 0; row < ch; ++row) {
        std::memcpy(u + size_t(row) * cw, planes[1] + size_t(row) * strides[1], size_t(cw));
        std::memcpy(v + size_t(row) * cw, planes[2] + size_t(row) * strides[2], size_t(cw));
    }
}

void VPXDecoder::Decode(const VPXDataPacket& packet)
{
    if (!m_codec) {
        VIEWER_LOG(LOG_INFO, " Video Codec -> %d", packet.codec);
        vpx_codec_iface_t* interface =
            packet.codec == 1 ? vpx_codec_vp8_dx() : packet.codec == 2 ? vpx_codec_vp9_dx() : nullptr;
        if (!interface) {
            VIEWER_LOG(LOG_ERROR, " Unknown input codec");
            VIEWER_LOG(LOG_ERROR, " Unknown input codec");
            return;
        }
        // Chosen once: later packets are decoded with it whatever their codec says.
        m_codec = std::make_unique<Codec>();
        // A failed init leaves the object in place with initialised false, and the check ahead of
        // vpx_codec_decode then turns away this packet and later ones.
        m_codec->init(interface);
    }
    if (m_stats.TotalDecodedFrames == 0 && m_firstDecodeTime == 0)
        m_firstDecodeTime = nowMillis();
    // libvpx takes null data of size zero as a flush request, so an empty packet must not reach
    // it.
    if (!packet.data || packet.data->empty())
        return;
    const int64_t decodeStart = nowMillis();
    if (!m_codec->initialised
        || vpx_codec_decode(&m_codec->context, packet.data->data(), unsigned(packet.data->size()), nullptr, 0)
               != VPX_CODEC_OK) {
        VIEWER_LOG(LOG_ERROR, " Failed to decode frame: %s ", vpx_codec_error(&m_codec->context));
        VIEWER_LOG(LOG_ERROR, " Error Details: %s \n\n", vpx_codec_error_detail(&m_codec->context));
        return;
    }
    // Every picture is packed and counted; only the last one of a packet is
    // delivered (the earlier ones' buffers are simply reused).
    std::vector<uint8_t>& i420 = m_i420;
    int w = 0, h = 0;
    bool any = false;
    // A null iterator starts a new walk over this packet's pictures. They belong to libvpx and
    // last only until the next decode call, hence the copy.
    vpx_codec_iter_t iterator = nullptr;
    while (vpx_image_t* image = vpx_codec_get_frame(&m_codec->context, &iterator)) {
        const uint8_t* const planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
        const int strides[3] = {image->stride[0], image->stride[1], image->stride[2]};
        PackI420(planes, strides, int(image->d_w), int(image->d_h), i420);
        w = (int(image->d_w) + 1) & ~1;
        h = (int(image->d_h) + 1) & ~1;
        ++m_stats.TotalDecodedFrames;
        any = true;
    }
    if (!any)
        return;
    deliver(i420, w, h, packet, decodeStart);
    updateStatistics(decodeStart);
}

void VPXDecoder::deliver(const std::vector<uint8_t>& i420, int w, int h, const VPXDataPacket& packet,
                         int64_t decodeStart)
{
    const char* tag = packet.tag.c_str();
    switch (m_outputFormat) {
    case kRGB24: {
        std::unique_ptr<uint8_t[]> rgb(new uint8_t[size_t(w) * h * 3]);
        Convert_yuv420_to_rgb24(i420.data(), rgb.get(), uint32_t(h), uint32_t(w));
        if (m_onFrame)
            m_onFrame(m_context, rgb.get(), w, h, packet.timestamp, decodeStart, tag);
        break;
    }
    case kBGRA: {
        // A scaler is bound to one picture size, so it is kept between frames and rebuilt when the
        // size changes or the last attempt failed.
        if (!m_bgra || m_bgraWidth != w || m_bgraHeight != h) {
            if (m_bgra)
                sws_freeContext(m_bgra);
            m_bgra = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr);
            m_bgraWidth = w;
            m_bgraHeight = h;
        }
        if (!m_bgra)
            return;
        // Not value-initialised: the converter writes every byte.
        std::shared_ptr<uint8_t[]> bgra(new uint8_t[size_t(w) * h * 4]);
        // U follows the w * h luma bytes and V comes a quarter of that later: at 640x480, offsets
        // 307200 and 384000 in 460800 bytes.
        const uint8_t* source[3] = {i420.data(), i420.data() + size_t(w) * h,
                                    i420.data() + size_t(w) * h * 5 / 4};
        const int sourceStrides[3] = {w, w / 2, w / 2};
        uint8_t* destination[1] = {bgra.get()};
        const int destinationStride[1] = {w * 4};
        sws_scale(m_bgra, source, sourceStrides, 0, h, destination, destinationStride);
        if (m_onFrame)
            m_onFrame(m_context, bgra.get(), w, h, packet.timestamp, decodeStart, tag);
        // VideoFrame shares ownership of the pixels, so they outlive this call for a receiver that
        // keeps it.
        if (m_mouseMerge)
            SignalVideoFrame.emit(VideoFrame{bgra, w, h, packet.timestamp});
        break;
    }
    case kI420:
        if (m_onFrame)
            m_onFrame(m_context, const_cast<uint8_t*>(i420.data()), w, h, packet.timestamp, decodeStart, tag);
        break;
    default:
        break;
    }
}

void VPXDecoder::updateStatistics(int64_t decodeStart)
{
    const int32_t count = m_stats.TotalDecodedFrames;
    if (count <= 0)
        return;
    const int64_t now = nowMillis();
    // Running mean: if 3 pictures averaged 10 ms and the fourth takes 14, the result is (14 + 3 *
    // 10) / 4 = 11. The sample ends after deliver, so it includes conversion and the host
    // callback.
    m_stats.AvgDecodeTime = (double(now - decodeStart) + (count - 1) * m_stats.AvgDecodeTime) / count;
    // Whole-second boundaries of the wall clock.
    const int64_t elapsed = now / 1000 - m_firstDecodeTime / 1000;
    // From 10900 to 12100 ms, elapsed is 12 - 10 = 2, so 30 pictures give 15 per second. Within
    // the starting second there is nothing to divide by and the rate keeps its value.
    if (elapsed > 0)
        m_stats.DecoderFrameRate = double(float(count) / float(elapsed));
    m_statistics.publish(m_stats);
}

} // namespace tandrel::viewer
