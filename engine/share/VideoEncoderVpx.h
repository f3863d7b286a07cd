#pragma once

// VP8 or VP9 encoding of captured ARGB frames with libvpx: the codec is made
// for the first frame's size and again on every size change; only the dirty
// rectangles are converted to the 4:2:0 image and marked in the active map;
// each Encode gives exactly one compressed frame, synchronously. One thread.

#include "share/ScreenCaptureData.h"
#include "video_packet.pb.h"

#include <chrono>
#include <functional>
#include <memory>

struct vpx_codec_ctx;

namespace remoting {

enum BitrateMode { kBitrateVariable = 1, kBitrateConstant = 2, kConstrainedQuality = 3, kConstantQuality = 4 };
enum VideoContentType { kContentDefault = 0, kContentScreen = 1, kContentFilm = 2 };

// The settings a codec is made with; changes apply at the next (re)creation.
struct VpxSettings {
    int bitrateMode = kBitrateVariable;
    int bitrateKbps = -1; // -1: libvpx's default, scaled to the frame size
    int quality = -1;     // CQ level when above 0
    int frameRate = -1;
    int cpuPercent = -1;  // -1: the codec's real-time default
    VideoContentType contentType = kContentDefault;
};

class VideoEncoderVpx {
public:
    using DataAvailableCallback = std::function<void(std::unique_ptr<VideoPacket>)>;

    static std::unique_ptr<VideoEncoderVpx> MakeVp8Encoder();
    static std::unique_ptr<VideoEncoderVpx> MakeVp9Encoder();
    ~VideoEncoderVpx();

    void SetRateControl(BitrateMode mode, int bitrateKbps, int quality);
    void SetFrameRate(int fps) { m_settings.frameRate = fps; }
    void SetCpuUsed(int percent) { m_settings.cpuPercent = percent; }
    void SetContentType(VideoContentType type) { m_settings.contentType = type; }
    bool IsAvailable() const { return true; }
    bool vp9() const { return m_vp9; }

    // Calls `callback` once before returning true. False when no codec can be
    // made for the frame's size or libvpx gives no frame: the frame is dropped.
    // timestampMs -1: milliseconds since the first codec was made.
    bool Encode(const tandrel::share::ScreenCaptureData& frame, bool keyFrame,
                const DataAvailableCallback& callback, int32_t timestampMs);

    // The libvpx CPU-used control for a percentage (-1: default).
    static int CpuUsedFor(bool vp9, int percent);
    // Image geometry for a frame size (exposed for tests).
    struct Geometry {
        int yStride, uvStride, mapColumns, mapRows;
    };
    static Geometry GeometryFor(tandrel::share::Size size);
    // A dirty rectangle widened to even coordinates.
    static tandrel::share::Rect AlignToEven(const tandrel::share::Rect& r);

private:
    explicit VideoEncoderVpx(bool vp9);
    bool CreateCodecForSize(tandrel::share::Size size);
    void ReleaseCodec();

    const bool m_vp9;
    VpxSettings m_settings;
    struct Codec;
    std::unique_ptr<Codec> m_codec;
    tandrel::share::Size m_size;
    std::chrono::steady_clock::time_point m_timeBase{};
    bool m_haveTimeBase = false;
    int64_t m_lastPts = -1;
};

} // namespace remoting
