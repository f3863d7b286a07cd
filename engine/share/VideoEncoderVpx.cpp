/*
 * Compresses captured ARGB pictures with libvpx and hands each result to a callback as a
 * VideoPacket. Encode drives the work: it builds a codec when there is none or the frame size
 * differs, converts the dirty rectangles into an I420 image kept between calls, marks the 16x16
 * blocks they touch, encodes, and fills the packet before returning. A codec already built keeps
 * its settings until CreateCodecForSize runs again. The time base and last presentation time
 * outlive the codec, so times keep rising across a size change.
 */
#include "share/VideoEncoderVpx.h"

#include "share/ShareLog.h"

#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using PixelRect = tandrel::share::Rect;
using tandrel::share::Region;
using tandrel::share::Size;
using tandrel::base::LOG_ERROR;
using tandrel::base::LOG_WARNING;

namespace remoting {

namespace {

constexpr int kDefaultFrameRate = 20;
constexpr int kMinQuantizer = 20, kMaxQuantizer = 50;
constexpr int kMaxKeyFrameDistance = 10000;
// Counted in ticks of the 1/1000 second time base set in CreateCodecForSize, so a frame is
// announced as 33 ms long whatever the real spacing.
constexpr unsigned long kFrameDuration = 33;
constexpr vpx_enc_frame_flags_t kForceKeyAndGolden = VPX_EFLAG_FORCE_KF | VP8_EFLAG_FORCE_GF;

int align16(int v) { return (v + 15) & ~15; }

} // namespace

// The one owner of a libvpx codec context, its image and its active map.
struct VideoEncoderVpx::Codec {
    vpx_codec_ctx_t ctx{};
    // Set only once vpx_codec_enc_init has succeeded, so a half-built Codec dropped on an error
    // path never reaches vpx_codec_destroy.
    bool initialised = false;
    vpx_image_t image{};
    std::vector<uint8_t> planes;
    std::vector<uint8_t> activeMap;
    int mapColumns = 0, mapRows = 0;
    ~Codec()
    {
        if (initialised)
            vpx_codec_destroy(&ctx);
    }
};

VideoEncoderVpx::VideoEncoderVpx(bool vp9) : m_vp9(vp9) {}
VideoEncoderVpx::~VideoEncoderVpx() = default;

std::unique_ptr<VideoEncoderVpx> VideoEncoderVpx::MakeVp8Encoder()
{
    return std::unique_ptr<VideoEncoderVpx>(new VideoEncoderVpx(false));
}

std::unique_ptr<VideoEncoderVpx> VideoEncoderVpx::MakeVp9Encoder()
{
    return std::unique_ptr<VideoEncoderVpx>(new VideoEncoderVpx(true));
}

void VideoEncoderVpx::SetRateControl(BitrateMode mode, int bitrateKbps, int quality)
{
    m_settings.bitrateMode = mode;
    m_settings.bitrateKbps = bitrateKbps;
    m_settings.quality = quality;
}

// A higher libvpx number means faster, coarser work, so the scale runs backwards: 0 percent gives
// the top speed and 100 gives 0. For VP9, 50 percent is 9 - 450 / 100 = 5, as the division
// truncates. Only -1 selects the default; other negatives clamp to 0 percent.
int VideoEncoderVpx::CpuUsedFor(bool vp9, int percent)
{
    const int top = vp9 ? 9 : 16;
    if (percent == -1)
        return vp9 ? 6 : 8;
    const int p = std::clamp(percent, 0, 100);
    return top - (p * top) / 100;
}

// A partial block at the right or bottom edge counts as a whole one. A width of 1000 gives a luma
// stride of 1008, a chroma stride of 512 (504 rounded up) and 63 map columns.
VideoEncoderVpx::Geometry VideoEncoderVpx::GeometryFor(Size size)
{
    Geometry g;
    g.yStride = align16(size.width);
    g.uvStride = align16(g.yStride / 2);
    g.mapColumns = (size.width + 15) / 16;
    g.mapRows = (size.height + 15) / 16;
    return g;
}

// One chroma sample covers two by two pixels, so the edges move outwards to whole samples: {3, 5,
// 10, 11} becomes {2, 4, 10, 12}. The result can pass an odd picture edge by one pixel, which
// Encode clips off.
PixelRect VideoEncoderVpx::AlignToEven(const PixelRect& r)
{
    return {r.left & ~1, r.top & ~1, (r.right + 1) & ~1, (r.bottom + 1) & ~1};
}

void VideoEncoderVpx::ReleaseCodec()
{
    m_codec.reset();
}

// Builds the new codec in a local object and stores it only after the fatal steps have passed. The
// old codec goes first, so a failure leaves m_codec empty and the next Encode tries again.
bool VideoEncoderVpx::CreateCodecForSize(Size size)
{
    ReleaseCodec();
    auto codec = std::make_unique<Codec>();
    const Geometry g = GeometryFor(size);
    codec->mapColumns = g.mapColumns;
    codec->mapRows = g.mapRows;
    codec->activeMap.assign(size_t(g.mapColumns) * size_t(g.mapRows), 0);
    const size_t ySize = size_t(g.mapRows) * 16 * size_t(g.yStride);
    const size_t uvSize = size_t(g.mapRows) * 8 * size_t(g.uvStride);
    // Mid grey luma and neutral chroma. Nothing of the old picture survives a size change, so
    // areas outside the first frame's dirty region stay grey.
    codec->planes.assign(ySize + 2 * uvSize, 128);

    vpx_image_t& img = codec->image;
    img.fmt = VPX_IMG_FMT_I420;
    img.w = img.d_w = unsigned(size.width);
    img.h = img.d_h = unsigned(size.height);
    img.x_chroma_shift = img.y_chroma_shift = 1;
    img.bps = 12;
    img.planes[VPX_PLANE_Y] = codec->planes.data();
    img.planes[VPX_PLANE_U] = codec->planes.data() + ySize;
    img.planes[VPX_PLANE_V] = codec->planes.data() + ySize + uvSize;
    img.stride[VPX_PLANE_Y] = g.yStride;
    img.stride[VPX_PLANE_U] = img.stride[VPX_PLANE_V] = g.uvStride;

    vpx_codec_iface_t* iface = m_vp9 ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(iface, &cfg, 0) != VPX_CODEC_OK) {
        SHARE_LOG(LOG_ERROR, "No default encoder configuration");
        return false;
    }
    // Read before the size is overwritten below, since the default bitrate belongs to the default
    // picture area.
    const unsigned defaultArea = cfg.g_w * cfg.g_h;
    cfg.g_w = unsigned(size.width);
    cfg.g_h = unsigned(size.height);
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = 1000;
    cfg.g_pass = VPX_RC_ONE_PASS;
    // No look-ahead: a frame held back would come out of a later call, while Encode expects its
    // packet at once.
    cfg.g_lag_in_frames = 0;
    cfg.kf_mode = VPX_KF_AUTO;
    cfg.kf_max_dist = kMaxKeyFrameDistance;
    cfg.g_threads = std::thread::hardware_concurrency() <= 2 ? 1 : 2;
    cfg.g_profile = 0;
    cfg.rc_min_quantizer = kMinQuantizer;
    cfg.rc_max_quantizer = kMaxQuantizer;
    switch (m_settings.bitrateMode) {
    case kBitrateConstant:
        cfg.rc_end_usage = VPX_CBR;
        // Turns frame dropping off; a dropped frame yields no packet and Encode would return
        // false.
        cfg.rc_dropframe_thresh = 0;
        cfg.rc_undershoot_pct = 100;
        cfg.rc_overshoot_pct = 15;
        break;
    case kConstrainedQuality: cfg.rc_end_usage = VPX_CQ; break;
    case kConstantQuality: cfg.rc_end_usage = VPX_Q; break;
    default: cfg.rc_end_usage = VPX_VBR; break;
    }
    // Without a set bitrate the library's default scales with the picture area: a default of 256
    // for 320x240 would become 3072 for 1280x720, twelve times the pixels. The 64-bit product
    // keeps large pictures from overflowing.
    if (m_settings.bitrateKbps > 0)
        cfg.rc_target_bitrate = unsigned(m_settings.bitrateKbps);
    else if (defaultArea > 0)
        cfg.rc_target_bitrate = unsigned(uint64_t(cfg.rc_target_bitrate) * uint64_t(size.width) * uint64_t(size.height)
                                         / defaultArea);

    if (vpx_codec_enc_init(&codec->ctx, iface, &cfg, 0) != VPX_CODEC_OK) {
        SHARE_LOG(LOG_ERROR, "Failed to initialize codec");
        return false;
    }
    codec->initialised = true;

    // Controls need an initialised context, so they follow vpx_codec_enc_init. A refused one only
    // logs a warning.
    const int cpuUsed = CpuUsedFor(m_vp9, m_settings.cpuPercent);
    if (vpx_codec_control(&codec->ctx, VP8E_SET_CPUUSED, cpuUsed) != VPX_CODEC_OK)
        SHARE_LOG(LOG_WARNING, "Failed to set CPUUSED");
    if (!m_vp9) {
        if (m_settings.quality > 0 && vpx_codec_control(&codec->ctx, VP8E_SET_CQ_LEVEL, m_settings.quality) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set CQ Level");
        if (vpx_codec_control(&codec->ctx, VP8E_SET_NOISE_SENSITIVITY, 0) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set noise sensitivity");
    } else {
        if (vpx_codec_control(&codec->ctx, VP9E_SET_NOISE_SENSITIVITY, 0) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set noise sensitivity");
        if (m_settings.contentType == kContentScreen
            && vpx_codec_control(&codec->ctx, VP9E_SET_TUNE_CONTENT, int(VP9E_CONTENT_SCREEN)) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set screen content mode");
        if (m_settings.contentType == kContentFilm
            && vpx_codec_control(&codec->ctx, VP9E_SET_TUNE_CONTENT, int(VP9E_CONTENT_FILM)) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set flim content mode");
        if (m_settings.quality > 0 && vpx_codec_control(&codec->ctx, VP8E_SET_CQ_LEVEL, m_settings.quality) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set CQ Level");
        // Cyclic refresh.
        if (vpx_codec_control(&codec->ctx, VP9E_SET_AQ_MODE, 3) != VPX_CODEC_OK)
            SHARE_LOG(LOG_WARNING, "Failed to set aq mode");
    }
    m_codec = std::move(codec);
    m_size = size;
    // Set with the first codec and kept for later ones, so clock-based times do not start over
    // after a size change.
    if (!m_haveTimeBase) {
        m_timeBase = std::chrono::steady_clock::now();
        m_haveTimeBase = true;
    }
    return true;
}

bool VideoEncoderVpx::Encode(const tandrel::share::ScreenCaptureData& frame, bool keyFrame,
                             const DataAvailableCallback& callback, int32_t timestampMs)
{
    const auto start = std::chrono::steady_clock::now();
    const Size size = frame.size();
    if (size.width <= 0 || size.height <= 0 || !frame.data())
        return false;
    if (!m_codec || size != m_size) {
        if (!CreateCodecForSize(size)) {
            SHARE_LOG(LOG_ERROR, "Initialization of encoder failed");
            return false;
        }
    }
    Codec& c = *m_codec;

    // Convert only what changed; the image keeps the rest from before.
    Region updated;
    for (const PixelRect& r : frame.dirty_region().rects())
        updated.add(AlignToEven(r));
    // Removes the pixel that widening may add beyond an odd width or height, which keeps the block
    // indexes inside the map.
    updated = updated.clipped({0, 0, size.width, size.height});
    // The map describes this frame alone; cells left at 0 tell libvpx to skip those blocks.
    std::fill(c.activeMap.begin(), c.activeMap.end(), 0);
    for (const PixelRect& r : updated.rects()) {
        const uint8_t* argb = frame.data() + size_t(r.top) * size_t(frame.stride()) + size_t(r.left) * 4;
        const int yStride = c.image.stride[VPX_PLANE_Y], uvStride = c.image.stride[VPX_PLANE_U];
        uint8_t* y = c.image.planes[VPX_PLANE_Y] + size_t(r.top) * yStride + r.left;
        uint8_t* u = c.image.planes[VPX_PLANE_U] + size_t(r.top / 2) * uvStride + r.left / 2;
        uint8_t* v = c.image.planes[VPX_PLANE_V] + size_t(r.top / 2) * uvStride + r.left / 2;
        libyuv::ARGBToI420(argb, frame.stride(), y, yStride, u, uvStride, v, uvStride, r.width(), r.height());
        // bottom and right are exclusive, hence the -1: a rectangle with top 16 and bottom 32
        // marks only block row 1, where 32 / 16 would also mark row 2.
        for (int row = r.top / 16; row <= (r.bottom - 1) / 16; ++row)
            for (int col = r.left / 16; col <= (r.right - 1) / 16; ++col)
                c.activeMap[size_t(row) * c.mapColumns + col] = 1;
    }
    vpx_active_map_t map;
    map.active_map = c.activeMap.data();
    map.cols = unsigned(c.mapColumns);
    map.rows = unsigned(c.mapRows);
    if (vpx_codec_control(&c.ctx, VP8E_SET_ACTIVEMAP, &map) != VPX_CODEC_OK)
        SHARE_LOG(LOG_ERROR, "Unable to apply active map");

    int64_t pts = timestampMs;
    // The first codec sets m_timeBase after start was taken, so the first difference is zero or
    // negative; the rule below lifts a negative one to 0, as m_lastPts begins at -1.
    if (timestampMs == -1)
        pts = std::chrono::duration_cast<std::chrono::milliseconds>(start - m_timeBase).count();
    // libvpx wants rising presentation times.
    if (pts <= m_lastPts)
        pts = m_lastPts + 1;
    // Times of 40, 40 and 35 are encoded as 40, 41 and 42. Stored before encoding, so a failed
    // frame uses up its time too.
    m_lastPts = pts;
    if (vpx_codec_encode(&c.ctx, &c.image, pts, kFrameDuration, keyFrame ? kForceKeyAndGolden : 0,
                         VPX_DL_REALTIME) != VPX_CODEC_OK) {
        const char* detail = vpx_codec_error_detail(&c.ctx);
        SHARE_LOG(LOG_ERROR, "Encoding error: %s Details: %s", vpx_codec_error(&c.ctx), detail ? detail : "");
        return false;
    }

    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&c.ctx, &iter)) {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        auto packet = std::make_unique<VideoPacket>();
        VideoPacketFormat* format = packet->mutable_format();
        format->set_encoding(VideoPacketFormat::ENCODING_VP8);
        format->set_screen_width(size.width);
        format->set_screen_height(size.height);
        format->set_source_width(frame.screen_size.width);
        format->set_source_height(frame.screen_size.height);
        if (frame.dpi_x)
            format->set_x_dpi(frame.dpi_x);
        if (frame.dpi_y)
            format->set_y_dpi(frame.dpi_y);
        // Copies the bytes, because the buffer belongs to libvpx and does not outlast further
        // encoding.
        packet->set_data(pkt->data.frame.buf, pkt->data.frame.sz);
        for (const PixelRect& r : updated.rects()) {
            remoting::Rect* out = packet->add_dirty_rects();
            out->set_x(r.left);
            out->set_y(r.top);
            out->set_width(r.width());
            out->set_height(r.height());
        }
        packet->set_capture_time_ms(frame.capture_time_ms);
        const auto spent = std::chrono::steady_clock::now() - start;
        // Rounds up to whole milliseconds: 1200 us gives 2199 / 1000 = 2. The span includes
        // conversion and any codec creation.
        packet->set_encode_time_ms(int32_t(
            (std::chrono::duration_cast<std::chrono::microseconds>(spent).count() + 999) / 1000));
        packet->set_frame_flags(int32_t(pkt->data.frame.flags));
        packet->set_timestamp(int32_t(pts));
        // Read for each packet, so a new rate shows at once; it does not reach the codec
        // configuration.
        packet->set_frame_rate(m_settings.frameRate > 0 ? m_settings.frameRate : kDefaultFrameRate);
        callback(std::move(packet));
        return true;
    }
    // Real-time, one pass and no lag give a frame per call; none came.
    SHARE_LOG(LOG_WARNING, "No compressed frame for this picture");
    return false;
}

} // namespace remoting
