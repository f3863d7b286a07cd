#pragma once

// Puts the packets of every server back into one ordered stream: a queue
// sorted by sequence number, passed on strictly in order; a gap is waited for
// a bounded time (2500 ms of sender time before the first key cluster, 5000
// ms after), then the parser skips to the next key cluster in the queue or,
// with none queued, asks the sender for a key frame (at most every 30 s while
// one is outstanding). Each packet passed on is decoded (base64url or base85),
// handed whole-frame to fpOnWebMPacket (unless the transcoder makes the WebM
// packets) and fed to the WebM reader, whose frames go out on SignalVideo.
//
// Threads: RunParserTask from any thread (the fetchers'); everything else of
// the ordering runs on "ScreenShareParserThread", so the queue needs no lock;
// fpOnWebMPacket, fpOnAudioFrame, key-frame requests and SignalVideo run
// there. changeProxySettings, changeAuthTokenSettings and CleanupParser from
// the controller's thread.

#include "base/CancelableTaskTracker.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "viewer/KeyFrameRequester.h"
#include "viewer/StatisticsSlot.h"
#include "viewer/ViewerConfiguration.h"
#include "viewer/ViewerJsonParser.h"
#include "viewer/WebmParser.h"

#include <atomic>
#include <vector>

namespace tandrel::viewer {

class PacketParser : public sigslot::has_slots {
public:
    // Sender-time gaps tolerated before and after the first key cluster, the
    // queue kept while looking for a key cluster, the pause between
    // outstanding key-frame requests and the age limit of camera packets.
    static constexpr int64_t kGapBeforeBase = 2500, kGapAfterBase = 5000;
    static constexpr size_t kScanLimit = 25;
    static constexpr int64_t kKeyFrameRequestPause = 30000;
    static constexpr int64_t kCameraLatencyLimit = 2000;

    PacketParser(const ViewerConfiguration& config, const ProxySetting& proxy,
                 StatisticsSlot<VPXPacketStatsData> statistics, int serverIndex = 0);
    ~PacketParser() override;

    void RunParserTask(PacketInfo info);
    void changeProxySettings(const ProxySetting& proxy) { m_keyFrames.setProxy(proxy); }
    void changeAuthTokenSettings(const ViewerTokens& tokens) { m_keyFrames.setTokens(tokens); }
    // Drops what is pending and joins the parser thread; blocks until done.
    void CleanupParser();

    // For tests: runs the ordering of one packet on the calling thread.
    void pushPackets(VPXPacket packet);

    sigslot::signal1<VPXDataPacket> SignalVideo;

private:
    void sendVideoPacketsToParser();
    bool sendPacketToWebMParser(const VPXPacket& packet);
    bool keyClusterScan();
    void requestKeyFrame();
    void dropFront(int which);
    void countLoss(int32_t sequence);
    void keyFrameAnswered(const char* text);
    void updateWindow(size_t queued, double meanSize);
    void frameDelay(const VPXPacket& packet, int64_t now);
    void onVideo(const VPXDataPacket& packet);
    void onAudio(const AudioFrame& frame);
    void publish() { m_statistics.publish(m_stats); }

    const ViewerConfiguration m_config;
    ViewerWebMPacketCallback m_onWebMPacket; // null with the transcoder
    StatisticsSlot<VPXPacketStatsData> m_statistics;
    KeyFrameRequester m_keyFrames;
    base::Thread m_thread{"ScreenShareParserThread"};
    base::CancelableTaskTracker m_tracker;
    std::atomic<bool> m_running{true};

    // Parser thread only from here on.
    std::vector<VPXPacket> m_queue;
    int64_t m_lastSent = -1;
    int64_t m_lastReceived = -1;
    int64_t m_lastPacketTime = 0;
    int64_t m_currentPacketTime = 0;
    int32_t m_firstBaseFrame = -1;
    bool m_baseEverSent = false;
    bool m_baseSent = false;
    bool m_flushPending = false;
    bool m_keyFrameRequested = false;
    int64_t m_lastRequestTime = 0;

    VPXPacketStatsData m_stats{};
    int64_t m_windowStart = 0;
    double m_windowQueue = 0, m_windowSize = 0;
    int64_t m_windowCount = 0;
    double m_meanQueue = 0, m_meanSize = 0;
    int64_t m_meanCount = 0;
    int32_t m_maxQueue = 0;
    double m_queueDelay = 0;
    int64_t m_queueDelayCount = 0;
    int64_t m_delayCount = 0;
    double m_delaySum = 0, m_delaySquares = 0;
    bool m_haveDelayFrame = false;
    int32_t m_lastDelayFrame = 0;

    WebMParserState m_webmState;
    WebMParserInput m_webmInput;
    std::vector<uint8_t> m_frameBuffer;
    bool m_frameStartsCluster = false;
};

} // namespace tandrel::viewer
