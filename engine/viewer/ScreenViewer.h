#pragma once

// The controller behind one viewer handle: on its own thread
// "ScreenViewerMainThread" it builds the receive pipeline (per server a header
// and a cluster fetcher, a cursor fetcher unless the stream is a camera, an
// audio fetcher when asked, one parser, one decoder), owns the statistics of
// the whole pipeline, logs them every 10 s, hands the final figures to the
// host once and tears the pipeline down in a fixed order.
//
// Threads: ScreenViewerInit and ScreenViewerUnInit are posted to the
// controller thread by the exports; the re-subscription, change, statistics
// and scaling operations run on the caller's thread, serialised by the
// handle's mutex in the exports. PrintStats is guarded by the statistics lock.

#include "base/RepeatingTimer.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "viewer/PacketFetcher.h"
#include "viewer/PacketParser.h"
#include "viewer/ScreenTranscoder.h"
#include "viewer/VPXDecoder.h"

#include <array>
#include <memory>
#include <mutex>

namespace tandrel::viewer {

class ScreenViewer : public sigslot::has_slots {
public:
    ScreenViewer();
    ~ScreenViewer() override;

    bool StartThread() { return m_thread.Start(); }
    base::Thread& thread() { return m_thread; }

    // Controller thread.
    void ScreenViewerInit(const ProxySetting& proxy, const ViewerConfiguration& config);
    void ScreenViewerUnInit(bool stop);
    base::WaitableEvent& completion() { return m_completion; }

    // Caller's thread.
    void ScreenViewerReSubscribe();
    void ScreenViewerChangeProxySettings(const ProxySetting& proxy);
    void ScreenViewerUpdateAuthToken(const ViewerTokens& tokens);
    void ScreenViewerGetStatistics(VPXPacketStatsData* header, VPXPacketStatsData* screen, MouseStatsData* cursor,
                                   VPXDecoderStatsData* decoder, ScreenShareStatistics* transcoder);
    static void ScreenViewerImageScaling(ViewerImageScaleRequest& request);

    // Rebuilds the sums and logs the statistics text; returns it (for tests).
    std::string PrintStats();
    // The transcoder's packets to the host (on the transcoder's thread).
    void OnWebMPacket(share::ScreenCapturePacketPtr packet);

private:
    template <class F>
    void forEachFetcher(F&& f);

    base::Thread m_thread{"ScreenViewerMainThread"};
    base::WaitableEvent m_completion;
    // One per server: an auto-reset event shared by several header fetchers
    // would merge their signals and leave a cluster fetcher waiting.
    std::array<base::WaitableEvent, ViewerConfiguration::kMaxServers> m_headerReady;
    std::unique_ptr<base::RepeatingTimer> m_timer;
    ViewerConfiguration m_config;

    std::unique_ptr<VPXDecoder> m_decoder;
    std::unique_ptr<PacketParser> m_parser;
    std::array<std::unique_ptr<PacketFetcher>, ViewerConfiguration::kMaxServers> m_headerFetchers, m_clusterFetchers;
    std::unique_ptr<PacketFetcher> m_mouseFetcher, m_audioFetcher;
    share::CaptureScheduler m_scheduler;
    std::unique_ptr<ScreenTranscoder> m_transcoder;
    bool m_running = false;

    std::mutex m_statsLock; // every record below
    VPXPacketStatsData m_headerTotals{}, m_screen{}, m_audio{};
    std::array<VPXPacketStatsData, ViewerConfiguration::kMaxServers> m_headerStats{}, m_clusterStats{};
    MouseStatsData m_mouseStats{};
    VPXDecoderStatsData m_decoderStats{};
    ScreenShareStatistics m_transcoderStats{};
};

} // namespace tandrel::viewer
