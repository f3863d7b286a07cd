#pragma once

// Reads one node of a shared stream (header, cluster, cursor or audio) from
// one realtime-database server, Firebase or PubNub, and turns every message
// into a PacketInfo (packet signal) or a MousePayload (cursor callback and
// signal). The header fetcher also measures the server-time offset and reads
// the node's latest header first (history), then signals the header-ready
// event on which the cluster fetchers wait.
//
// Threads: every task and transfer runs on the fetcher's own thread
// "PacketFetcherThread"; the signals and callbacks fire there. The
// unSubscribe..., change... and flag accessors may be called from any thread.

#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "tandrel/RestTypes.h"
#include "viewer/CURLHandler.h"
#include "viewer/ViewerConfiguration.h"
#include "viewer/ViewerJsonParser.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tandrel::viewer {

// How long a 407 prompt, a PubNub history poll and a failed stream wait
// before they try again, and how often: none spins against the service.
struct FetcherPacing {
    std::chrono::milliseconds retryPause{250};
    int maxProxyPrompts = 5;
    int maxHistoryPolls = 20;
};

class PacketFetcher {
public:
    using Pacing = FetcherPacing;
    enum class Node { Header, Cluster, Mouse, Audio };

    // `headerReady` is shared by the header and cluster fetchers of one
    // server and outlives them.
    PacketFetcher(const ProxySetting& proxy, const ViewerConfiguration& config, Node node, int server,
                  base::WaitableEvent* headerReady, FetcherPacing pacing = FetcherPacing());
    ~PacketFetcher();

    bool Start() { return m_thread.Start(); }
    // Joins the thread; call after the done event of a stop.
    void StopThread() { m_thread.Stop(); }

    // Posts the node's task: the header's history and subscription, or the
    // subscription of the other nodes. Statistics go into `slot`.
    void startHeaderNode(StatisticsSlot<VPXPacketStatsData> slot);
    void subscribeVPXClusterNode(StatisticsSlot<VPXPacketStatsData> slot);
    void subscribeMouseNode(StatisticsSlot<MouseStatsData> slot);
    void subscribeAudioNode(StatisticsSlot<VPXPacketStatsData> slot);

    // Asks the running task to end and waits until it has.
    void unSubscribe(bool stop);
    // The two halves, so that several fetchers can stop together.
    void requestStop(bool stop);
    void waitIdle();
    void changeProxySettings(const ProxySetting& proxy);
    void changeAuthTokenSettings(const ViewerTokens& tokens);

    bool idle() const { return m_idle.load(); }
    base::WaitableEvent& doneEvent() { return m_done; }
    Node node() const { return m_node; }

    // The node's address for the configured server (exposed for tests).
    std::string nodeUrl(int64_t timeToken, bool history = false) const;
    std::string serverTimeUrl() const;
    // Measures the server-time offset into the engine's clock; returns the status.
    uint32_t getServerTimestamp();

    sigslot::signal1<PacketInfo> SignalPacket;
    sigslot::signal1<MousePayload> SignalMouse;

private:
    // Marks the fetcher busy and posts one node task.
    void postNodeTask(std::function<void()> task);
    void runHeaderTask(StatisticsSlot<VPXPacketStatsData> slot);
    void fetchHeaderHistory(StatisticsSlot<VPXPacketStatsData> slot);
    void subscriptionLoop(ReaderTargets targets);
    // Clears the reconnect and end flags for a new attempt; false once stopped.
    bool beginAttempt();
    // One transfer of the node (one PubNub poll or one Firebase stream).
    uint32_t attempt(const std::string& url, const std::string& token, const ReaderTargets& targets,
                     bool endAtPacket, int& curlCode);
    // 407 and 403 towards the host. True when the caller should connect again.
    bool reportHttpError(uint32_t status, int& prompts);
    void onCursor(const MousePayload& cursor);
    ReaderTargets targets(bool cursorMode) const;
    std::string token() const;
    bool waitPause();
    const char* name() const;

    const ViewerConfiguration m_config;
    const ViewerServer m_server;
    const Node m_node;
    const int m_serverIndex;
    base::WaitableEvent* const m_headerReady;
    const Pacing m_pacing;

    base::Thread m_thread{"PacketFetcherThread"};
    std::unique_ptr<CURLHandler> m_stream, m_time;
    ViewerJsonParser m_reader;

    mutable std::mutex m_lock; // the proxy and the tokens
    ProxySetting m_proxy;
    ViewerTokens m_tokens;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reconnect{false};
    std::atomic<bool> m_endTransfer{false}; // stop or reconnect: ends the running transfer
    std::atomic<bool> m_idle{true};
    base::WaitableEvent m_done;
    bool m_headerSeen = false;   // fetcher thread
    int64_t m_lastCursorTime = 0; // fetcher thread
    StatisticsSlot<VPXPacketStatsData> m_streamSlot;
    StatisticsSlot<MouseStatsData> m_cursorSlot;
};

} // namespace tandrel::viewer
