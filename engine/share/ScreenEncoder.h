#pragma once

// The stage between capture and upload: encodes frames with VideoEncoderVpx,
// muxes them into live WebM and emits each piece as a ScreenCapturePacket
// (header first, then one packet per frame), keeps the encoder statistics and
// the optional WebM dump file.
//
// Threads: the slot methods run on the emitting capture thread and only post
// to "ScreenShareMainThread" (the main thread given at construction), which
// posts the encode tasks to "ScreenShareEncodeThread". Initialize, Configure,
// pause, stop and GetStatistics run on the main thread. Packets are emitted on
// the encode thread.

#include "base/CancelableTaskTracker.h"
#include "base/RefCounted.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "media/G711.h"
#include "share/CaptureScheduler.h"
#include "share/ScreenCaptureData.h"
#include "share/ScreenCapturePacket.h"
#include "share/VideoEncoderVpx.h"
#include "share/WebmLiveMuxer.h"
#include "tandrel/ScreenShare.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tandrel::share {

// One block of audio samples (16-bit mono, 8000 Hz) for a camera stream.
struct AudioBuffer {
    std::shared_ptr<std::vector<int16_t>> samples;
};

class ScreenEncoder : public sigslot::has_slots, public base::RefCountedThreadSafe<ScreenEncoder> {
public:
    // A key frame is forced when the last one is this far back, so a WebM
    // Cluster never outgrows its 16-bit block offsets.
    static constexpr int64_t kMaxKeyFrameSpacingMs = 30000;

    ScreenEncoder(base::Thread* mainThread, CaptureScheduler* scheduler);

    // False when the codecs are not ones this stage handles (logged).
    bool Initialize(const ScreenShareConfig& config);
    void Configure(const ScreenShareRuntimeConfig& config);
    void RunEncodeTask(ScreenCaptureDataPtr frame);
    void RunAudioEncodeTask(AudioBuffer buffer);
    void PauseEncoderTask(bool pause);
    void StopEncoderTask();
    void GetStatistics(ScreenShareStatistics& out);

    sigslot::signal1<ScreenCapturePacketPtr> video_signal_;
    sigslot::signal1<ScreenCapturePacketPtr> audio_signal_;

    // The events raised on a codec failure go here (kind 1, code -43).
    void SetEventCallback(ScreenShareEventCallback callback, void* userData)
    {
        m_eventCallback = callback;
        m_eventUserData = userData;
    }

private:
    friend class base::RefCountedThreadSafe<ScreenEncoder>;
    ~ScreenEncoder() override;

    void RunEncodeTaskInternal(ScreenCaptureDataPtr frame);
    void EncodeFrame(ScreenCaptureDataPtr frame);
    void EncodedDataAvailable(const ScreenCaptureData& frame, std::unique_ptr<remoting::VideoPacket> packet);
    void WriteHeaderPacket(int width, int height, int screenWidth, int screenHeight, int frameRate);
    void EncodeAudioFrame(AudioBuffer buffer);
    void StopEncoder();
    ScreenCapturePacketPtr makePacket(const MuxerOutput& out, int id, int type, const std::string& codec);
    void refreshStatistics();
    void applyDump(bool on, const std::string& name);

    base::Thread* const m_mainThread;
    CaptureScheduler* const m_scheduler;
    std::unique_ptr<base::Thread> m_encodeThread;
    base::CancelableTaskTracker m_tracker;
    std::mutex m_lock; // guards m_running with the posting of encode tasks
    bool m_running = false;
    base::WaitableEvent m_stopped;

    std::unique_ptr<remoting::VideoEncoderVpx> m_encoder; // encode thread after Initialize
    std::unique_ptr<WebmLiveMuxer> m_muxer;
    int m_videoCodec = 1, m_audioCodec = 0;
    bool m_streamMode = false;
    bool m_dumpEnabled = false;
    bool m_dumpStarted = false;
    std::atomic<bool> m_headerSent{false};
    std::vector<uint8_t> m_headerBytes;

    int64_t m_prevVideoTickUs = 0, m_prevAudioTickUs = 0;
    int64_t m_videoTimestamp = 0, m_audioTimestamp = 0;
    int64_t m_lastKeyTimestamp = 0;
    int64_t m_encodeTimeSum = 0;
    int64_t m_encodeStartUs = 0;
    int64_t m_statsStartUs = 0, m_lastPacketUs = 0, m_pauseStartUs = 0;
    double m_pausedTotalMs = 0;

    std::mutex m_statsLock; // the figures below, written on the encode thread
    int m_videoPackets = 0, m_audioPackets = 0, m_keyFrames = 0;
    double m_videoBytes = 0, m_audioBytes = 0;
    double m_videoBitrate = 0, m_videoFrameRate = 0, m_encodeDelay = 0, m_audioBitrate = 0, m_audioFrameRate = 0;
    ScreenShareStatistics m_statistics{};

    ScreenShareEventCallback m_eventCallback = nullptr;
    void* m_eventUserData = nullptr;
    bool m_codecFailureReported = false;
};

// G.711 A-law of one 16-bit sample and back.
using media::ALawToLinear;
using media::LinearToALaw;

} // namespace tandrel::share
