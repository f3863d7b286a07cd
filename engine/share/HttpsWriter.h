#pragma once

// The writer for the realtime database: applies the queue policy (age limit,
// header first, dropping until the next key frame, key-frame requests), cuts
// packets into stream messages and uploads them to their Firebase or PubNub
// nodes through four upload engines, reports lasting server problems every
// 30 s and keeps the upload and queue statistics.
//
// Threads as ScreenWriter; the 30-second check runs on the main thread and
// reads the writer thread's counters through atomics.

#include "base/RepeatingTimer.h"
#include "share/CurlWriter.h"
#include "share/PacketJsonSerializer.h"
#include "share/ScreenWriter.h"

#include <json/value.h>

#include <set>
#include <string>
#include <vector>

namespace tandrel::share {

// The 30-second connectivity verdict: -42 once while uploads are denied,
// -40 once while more than 75 % fail; a period with traffic and no problem
// re-arms it. Record* on any thread, Check on the timer's thread.
class ServerConnectivity {
public:
    void Configure(void* userData, ScreenShareEventCallback callback)
    {
        m_userData = userData;
        m_callback = callback;
    }
    void RecordTransfer() { ++m_total; }
    void RecordFailed() { ++m_failed; }
    void RecordDenied() { ++m_denied; }
    void Reset() { m_total = m_failed = m_denied = 0; }
    // Returns the code raised, or 0.
    int Check();

private:
    std::atomic<int> m_failed{0}, m_denied{0}, m_total{0};
    std::atomic<bool> m_reported{false};
    void* m_userData = nullptr;
    ScreenShareEventCallback m_callback = nullptr;
};

class HttpsWriter : public ScreenWriter {
public:
    static constexpr int kMaxServers = 5;
    static constexpr std::chrono::seconds kConnectivityPeriod{30};

    HttpsWriter(base::Thread* mainThread, KeyFrameSource* keyFrames);

    void Initialize(int serverIndex, int serverCount, bool camera, const ScreenShareConfig& config) override;
    void Configure(const ScreenShareRuntimeConfig& config) override;
    void GetStatistics(ScreenShareStatistics& out) override;

    // "PubNub", "Firebase" or "None" (treated as Firebase).
    const std::string& serverKind() const { return m_serverKind; }
    // The node URL for a server and header-server URL (Firebase or PubNub form).
    static std::string NodeUrl(const std::string& kind, const std::string& server, const ScreenShareConfig& config,
                               const char* node);
    ServerConnectivity& connectivity() { return m_connectivity; }

protected:
    ~HttpsWriter() override;
    void SendPacket() override;
    void PacketWriteDone() override;
    void StopWriter() override;
    void PauseWriter(bool pause) override;

private:
    enum Engine { kHeader = 0, kCluster = 1, kCursor = 2, kAudio = 3 };
    struct ConfigureCopy {
        uint32_t group = 0;
        CurlWriterRuntimeConfig proxy;
        std::vector<std::string> headerKeys, clusterKeys, mouseKeys;
        std::string mcu;
    };

    void ProcessPacket(const ScreenCapturePacketPtr& packet);
    void WriteHeader(Json::Value& message);
    void WriteMessage(Engine engine, Json::Value& message, bool clusterFrame);
    void CheckTransferStatus();
    void ConfigureInternal(const ConfigureCopy& copy);
    void RequestKeyFrame();
    void recordDropped(int frameId);
    void emptyQueue();
    CurlDataBufferPtr bodyOf(Json::Value& message, int frameNumber);

    CurlWriter m_engines[4];
    int m_connections[6] = {}; // screen header, screen cluster, cursor, camera header, camera cluster, audio
    std::string m_serverKind = "None";
    PacketJsonSerializer m_serializers[4];
    bool m_camera = false;
    int m_queueSizeSec = 10;
    int m_jitterMs = 0;
    bool m_jitterPending = true;
    bool m_waitingForKeyFrame = false;
    bool m_headerSent = false;
    bool m_refused = false; // configuration unusable: every packet is dropped
    std::atomic<int> m_state{-1};
    std::set<int> m_droppedFrames;

    // Writer thread figures, read whole by GetStatistics under the lock.
    std::mutex m_statsLock;
    int m_queueSamples = 0, m_writerFrames = 0, m_distinctDropped = 0, m_droppedPackets = 0, m_keyFrameRequests = 0;
    int m_windowCount = 0;
    double m_windowAvgQueue = 0, m_windowAvgSize = 0;
    int m_statsCalls = 0;
    double m_longAvgQueue = 0, m_longAvgSize = 0;
    int m_maxQueue = 0;
    double m_avgQueueWaitMs = 0, m_maxQueueDelayMs = 0;
    int64_t m_startUs = 0, m_pauseStartUs = 0;
    double m_pausedTotalMs = 0;

    void* m_userData = nullptr;
    ScreenShareEventCallback m_eventCallback = nullptr;
    ServerConnectivity m_connectivity;
    base::RepeatingTimer m_connectivityTimer;
};

} // namespace tandrel::share
