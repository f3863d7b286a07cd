#pragma once

// Re-encodes what the viewer shows with the sharer's cursor drawn in: each
// decoded BGRA picture (and each cursor move, on the last picture) is merged
// with the cursor image, its changed 32x32 blocks are found, encoded as VP8
// with the engine's own encoder and wrapped as live WebM by the engine's
// muxer; the header and frame packets go out on SignalPacket.
//
// Threads: RunEncodeTask and OnMousePayload from any thread (the decoder's
// and the cursor fetcher's); encoding, muxing and SignalPacket on its own
// thread "ScreenShareEncodeThread"; Initialize and StopEncoderTask on the
// owner's; GetStatistics from any thread. After StopEncoderTask every frame
// and cursor record is dropped.

#include "base/CancelableTaskTracker.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "share/CaptureScheduler.h"
#include "share/Differ.h"
#include "share/ScreenCapturePacket.h"
#include "share/VideoEncoderVpx.h"
#include "share/WebmLiveMuxer.h"
#include "tandrel/ScreenViewer.h"
#include "viewer/VPXDecoder.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tandrel::viewer {

class ScreenTranscoder : public sigslot::has_slots {
public:
    // A periodic key frame at least this often (ms of capture time).
    static constexpr int64_t kKeyInterval = 30000;

    explicit ScreenTranscoder(share::CaptureScheduler* scheduler);
    ~ScreenTranscoder() override;

    // `cursorFile`: raw RGBA, square (side = sqrt(size / 4)); empty or
    // unreadable: pictures are encoded without a cursor.
    void Initialize(const std::string& cursorFile);
    void RunEncodeTask(VideoFrame frame);
    void OnMousePayload(MousePayload cursor);
    // Finalises the stream; blocks until the encode thread is done.
    void StopEncoderTask();
    ScreenShareStatistics GetStatistics() const;

    // Draws the cursor with its top-left corner at (x, y), clipped to the
    // picture, alpha-blended into BGRA; every covered pixel's fourth byte
    // becomes 255.
    static void MergeCursor(uint8_t* bgra, int width, int height, const std::vector<uint8_t>& cursor, int side,
                            int x, int y);

    sigslot::signal1<share::ScreenCapturePacketPtr> SignalPacket;

private:
    void EncodeFrame();
    void EncodedDataAvailableCallback(std::unique_ptr<remoting::VideoPacket> packet);
    void emit(const share::MuxerOutput& output, int32_t id, int width, int height);

    base::Thread m_thread{"ScreenShareEncodeThread"};
    base::CancelableTaskTracker m_tracker;
    share::CaptureScheduler* m_scheduler;
    std::unique_ptr<remoting::VideoEncoderVpx> m_encoder;
    share::WebmLiveMuxer m_muxer{1, 1};

    std::mutex m_frameLock; // the latest frame, cursor and the accepting flag
    VideoFrame m_latest;
    MousePayload m_cursor{};
    bool m_accepting = true;
    std::atomic<bool> m_headerSent{false};

    // Encode thread only.
    std::vector<uint8_t> m_cursorImage;
    int m_cursorSide = 0;
    share::ScreenCapturerHelper m_invalid;
    std::unique_ptr<share::Differ> m_differ;
    base::scoped_refptr<share::FrameBuffer> m_previous;
    share::Size m_previousSize;
    bool m_haveCaptureTime = false;
    int64_t m_previousCaptureTime = 0;
    int64_t m_encodeTimestamp = 0;
    int64_t m_lastKeyTime;
    int64_t m_encodeStart = 0;
    int64_t m_startTime = 0;
    int64_t m_lastFrameTime = 0;

    mutable std::mutex m_statsLock;
    ScreenShareStatistics m_stats{};
    uint32_t m_frameCount = 0, m_keyFrames = 0;
    double m_totalBytes = 0, m_bitrate = 0, m_frameRate = 0, m_delay = 0;
};

} // namespace tandrel::viewer
