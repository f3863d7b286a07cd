#pragma once

// Decodes the frames that the packet parser demuxes (VP8 or VP9, chosen by
// the first packet), packs each picture as I420 with even dimensions,
// converts it to the host's pixel format and hands it to fpOnDecodeFrame. It
// keeps the decoder statistics.
//
// Threads: RunDecodeTask from any thread (the parser's); decoding, the host
// callback and the frame signal run on the decoder's own thread
// "ScreenShareDecodeThread"; ConfigureOutput and CleanupDecoder on the
// owner's (controller) thread. After CleanupDecoder every packet is dropped
// and no callback runs.

#include "base/CancelableTaskTracker.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "tandrel/ScreenViewer.h"
#include "viewer/StatisticsSlot.h"
#include "viewer/WebmParser.h"

#include <atomic>
#include <memory>
#include <vector>

struct SwsContext;

namespace tandrel::viewer {

// A decoded BGRA picture for the transcoder (4 bytes per pixel, no padding).
struct VideoFrame {
    std::shared_ptr<uint8_t[]> pixels; // width * height * 4 bytes
    int32_t width = 0;
    int32_t height = 0;
    int64_t timestamp = 0;
};

class VPXDecoder : public sigslot::has_slots {
public:
    enum OutputFormat { kI420 = 1, kRGB24 = 5, kBGRA = 6 };

    VPXDecoder();
    ~VPXDecoder() override;

    // Before the first packet. The decoder publishes its figures into
    // `statistics` after every frame.
    void ConfigureOutput(void* context, ViewerDecodeFrameCallback onFrame, bool mouseMerge,
                         StatisticsSlot<VPXDecoderStatsData> statistics, int32_t outputFormat);
    void RunDecodeTask(VPXDataPacket packet);
    // Cancels the decodes still waiting, destroys the codec and joins the
    // decode thread. Blocks until done.
    void CleanupDecoder();

    // Packs a decoded picture (planes at their strides) into `out` as I420 of
    // even width and height; the padding column and row are zero (the chroma
    // planes of an odd size already cover them).
    static void PackI420(const uint8_t* const planes[3], const int strides[3], int width, int height,
                         std::vector<uint8_t>& out);

    // To the transcoder, with BGRA output and mouse merge on.
    sigslot::signal1<VideoFrame> SignalVideoFrame;

private:
    struct Codec;
    void Decode(const VPXDataPacket& packet);
    void deliver(const std::vector<uint8_t>& i420, int w, int h, const VPXDataPacket& packet, int64_t decodeStart);
    void updateStatistics(int64_t decodeStart);

    base::Thread m_thread{"ScreenShareDecodeThread"};
    base::CancelableTaskTracker m_tracker;
    std::atomic<bool> m_accepting{true};
    std::unique_ptr<Codec> m_codec; // decode thread only
    std::vector<uint8_t> m_i420;    // decode thread only, reused between frames
    SwsContext* m_bgra = nullptr;   // decode thread only
    int m_bgraWidth = 0, m_bgraHeight = 0;

    void* m_context = nullptr;
    ViewerDecodeFrameCallback m_onFrame = nullptr;
    bool m_mouseMerge = false;
    int32_t m_outputFormat = 0;
    StatisticsSlot<VPXDecoderStatsData> m_statistics;
    VPXDecoderStatsData m_stats{}; // decode thread's working copy
    int64_t m_firstDecodeTime = 0;
};

} // namespace tandrel::viewer
