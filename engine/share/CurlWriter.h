#pragma once

// Uploads the stream messages of one realtime-database node over HTTPS: a
// fixed pool of reused libcurl easy handles driven by one multi handle on the
// writer's own upload thread ("ScreenShareCurlThread_<n>"). PUT for Firebase,
// zlib-compressed POST for PubNub, proxy authentication with the application
// (HTTP 407), bounded retries for header writers, one CurlTransferResult per
// finished transfer. IP type of service 136 on every socket.
//
// Threads: every operation is called from the owner's thread (the writer
// thread); libcurl runs only on the upload thread, which also applies
// Configure changes to the handles and calls the application's proxy
// callback. TakeTransferResult and the statistics getters work in any state.

#include "base/RefCounted.h"
#include "tandrel/ScreenShare.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::share {

// One upload body.
class CurlDataBuffer : public base::RefCountedThreadSafe<CurlDataBuffer> {
public:
    CurlDataBuffer(std::string payload, int sequence, int frame)
        : payload(std::move(payload)), sequenceNumber(sequence), frameNumber(frame) {}
    std::string payload;
    int sequenceNumber;
    int frameNumber;        // cluster frame; 0 other messages; -1 the connection test

private:
    friend class base::RefCountedThreadSafe<CurlDataBuffer>;
    ~CurlDataBuffer() = default;
};
using CurlDataBufferPtr = base::scoped_refptr<CurlDataBuffer>;

struct CurlTransferResult {
    int sequenceNumber = 0;
    int payloadLength = 0;
    int transferStatus = 0; // libcurl result, 0 = no error
    int httpStatus = 0;     // 0 = none
    int transferTimeMs = 0;
    int frameNumber = 0;
    bool failed() const { return transferStatus != 0 || httpStatus <= 0 || httpStatus >= 400; }
};

struct CurlWriterConfig {
    std::string nodeName;  // a name containing "Header Node" marks a header writer
    int urlCount = 1;
    std::vector<std::string> urls;   // node URLs
    std::vector<std::string> tokens; // one per URL, may be empty
    int handleCount = 1;
    bool retry = false;
    bool sendTestPackets = true;
    int requestMode = 0;   // 0 PUT (Firebase), 1 POST (PubNub)
    bool compress = false; // PubNub bodies
    bool proxyRequired = false;
    std::vector<std::string> proxyAddresses;
    std::string proxyUser, proxyPassword;
    std::string caBundle;  // file or folder of trusted CAs; empty: the system's
    CurlDataBufferPtr testMessage;
    void* userData = nullptr;
    ScreenShareEventCallback eventCallback = nullptr;
    ScreenShareProxyCallback proxyCallback = nullptr;
};

struct CurlWriterRuntimeConfig {
    bool proxyRequired = false;
    std::vector<std::string> proxyAddresses;
    std::string proxyUser, proxyPassword;
    std::vector<std::string> tokens; // at most 5
};

class CurlWriter {
public:
    enum State { kCreated = -1, kInitialising = 0, kTesting = 1, kRunning = 2, kStopped = 3 };
    enum ConfigureKind { kConfigureProxy = 2, kConfigureTokens = 4 };
    // Header retries: every 50 ms, at most this many times, never after 401/403.
    static constexpr int kMaxRetries = 20;

    CurlWriter();
    ~CurlWriter();
    CurlWriter(const CurlWriter&) = delete;
    CurlWriter& operator=(const CurlWriter&) = delete;

    void Initialize(const CurlWriterConfig& config);
    void SetRetry(bool retry) { m_retry = retry; }
    void Configure(const CurlWriterRuntimeConfig& config, int kind);
    bool WaitUntilCurlReadyForNextTransfer();
    void PerformRequest(const CurlDataBufferPtr& buffer, bool test = false);
    // -1 none; 1 this was the last; 2 more remain.
    int TakeTransferResult(CurlTransferResult& result);
    void WaitForCompletionOfAllTransfers();
    void StopAndCleanUp();

    int state() const { return m_state; }
    bool initialised() const { return m_state == kTesting || m_state == kRunning; }
    uint32_t packetsSent() const { return m_packetsSent; }
    uint32_t failedPackets() const { return m_failedPackets; }
    double bytesSent() const;
    double averageTransferTimeMs() const;

    // The node URL with its token: "&auth=" after a "?", else "?auth=".
    static std::string UrlWithToken(const std::string& url, const std::string& token);
    // A proxy address without its "user:password@", for the log.
    static std::string ProxyUrlForLog(const std::string& url);
    // Deflate at level 9 in the zlib stream format (PubNub bodies).
    static std::string Compress(const std::string& payload);

private:
    struct Handle;
    struct Pending;
    void ThreadMain();
    void applyOptions(Handle& h);
    void startTransfer(Handle& h);
    void completeTransfer(Handle& h, int curlCode);
    bool handleProxyAuth(Handle& h);
    void pushResult(const CurlTransferResult& result);
    bool isHeaderWriter() const;

    std::string m_nodeName;
    CurlWriterConfig m_config;
    std::atomic<int> m_state{kCreated};
    std::atomic<bool> m_retry{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_draining{false};
    void* m_multi = nullptr;
    std::vector<std::unique_ptr<Handle>> m_handles;

    // Guards handle states, the request queue, the results and the pending
    // configuration; the upload thread waits on m_work, the owner on m_freed.
    mutable std::mutex m_lock;
    std::condition_variable m_work, m_freed;
    std::deque<int> m_requests;
    std::deque<CurlTransferResult> m_results;
    bool m_stop = false;
    int m_inFlight = 0; // upload thread: handles in the multi handle
    int m_configGeneration = 0;
    CurlWriterRuntimeConfig m_runtime; // latest Configure, applied on the upload thread
    bool m_haveRuntime = false;
    std::thread m_thread;
    static std::atomic<int> s_threadNumber;

    std::atomic<uint32_t> m_packetsSent{0}, m_failedPackets{0};
    double m_bytesSent = 0, m_avgTransferMs = 0; // under m_lock
    int64_t m_firstRequestUs = 0, m_lastCompletionUs = 0;
};

} // namespace tandrel::share
