#pragma once

#include "chat/ChatContexts.h"
#include "rest/CurlHandler.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tandrel::chat {

// Progress state of one file transfer, read by the transfer's progress callback.
struct TransferProgress {
    double lastReportTime = 0; // seconds since the transfer began
    std::string firstLabel;    // the file id
    std::string secondLabel;   // the file name; empty for downloads
    int64_t total = 0;         // described upload: file size; chunked upload: wire size; download: 0
    void* userData = nullptr;
    const std::atomic<bool>* abort = nullptr;
    int64_t lastUploadCount = 0;
    int64_t uploadedSoFar = 0;
    int64_t* sharedCounter = nullptr; // shared by all requests of one chunked upload
    int32_t lastPercent = 0;
    ChatFileStatusCallback callback = nullptr;
};

// Every HTTPS request of the chat engine, over the engine's one libcurl owner
// (rest::CurlHandler: easy handle, TLS verification, proxy and the single 407
// repeat). Per request the owner calls Curl_Set_Options, one builder, then
// Curl_Write_Data_From_Server, on its own thread. changeProxySetting,
// changeAuthToken and Abort may be called from any thread.
class ChatCurlHandler {
public:
    // defaultTimeout: seconds, 0 = none. stopCheck: plain transfers into a
    // ChatStreamContext also end when its stop flags are set. (Remote-control
    // transfers are told apart by their target, a RemoteCtrlStreamContext.)
    ChatCurlHandler(const ChatProxySetting& proxy, const std::string& caFile, const std::string& authToken,
                    ChatFileStatusCallback progressCallback, bool stopCheck, long defaultTimeout);
    ~ChatCurlHandler();
    ChatCurlHandler(const ChatCurlHandler&) = delete;
    ChatCurlHandler& operator=(const ChatCurlHandler&) = delete;

    void changeProxySetting(const ChatProxySetting& proxy);
    void changeAuthToken(const std::string& token);

    // Resets the handle and applies the common options; -1: the default time-out.
    void Curl_Set_Options(int timeoutSeconds = -1);

    void Curl_GET_Request_Options(const std::string& url);
    void Curl_GET_Streaming_RESTAPI_Firebase(const std::string& url);
    // GET of url + the URL-escaped text (a PubNub publish).
    void Curl_GET_Request_PubNub(const std::string& url, const std::string& text);
    void Curl_PUT_Request_Firebase(const std::string& url, const std::string& body);
    void Curl_POST_Request_Firebase(const std::string& url, const std::string& body);
    // PUT of a file description; mode 1 reports progress.
    void Curl_POST_FileShare_Request(const std::string& firstLabel, const std::string& secondLabel, int64_t size,
                                     const std::string& url, const std::string& body, void* userData,
                                     int32_t rateKbps, int32_t thresholdKiB, int32_t mode);
    // Chunked POST of file data read from the state given to the perform.
    void Curl_POST_FileShare_Request_v2(const std::string& firstLabel, const std::string& secondLabel,
                                        int64_t fileSize, const std::string& url, void* userData, int32_t rateKbps,
                                        int32_t thresholdKiB, int64_t* sharedCounter);
    void Curl_DELETE_FileShare_Request(const std::string& url);
    void Curl_GET_FileShare_Request(const std::string& url, int64_t size, void* userData, int32_t rateKbps,
                                    int32_t thresholdKiB, const std::string& firstLabel);

    // Perform into a plain reply buffer, a chat stream, a remote-control
    // stream, or with a chunked body. Returns the HTTP status (0 when no
    // answer came; the proxy's CONNECT status when that is 300 or more);
    // `code` gets libcurl's result of the first transfer.
    int32_t Curl_Write_Data_From_Server(ResponseBuffer& reply, int32_t* code = nullptr);
    int32_t Curl_Write_Data_From_Server(ChatStreamContext& context, int32_t* code = nullptr);
    int32_t Curl_Write_Data_From_Server(RemoteCtrlStreamContext& context, int32_t* code = nullptr);
    int32_t Curl_Write_Data_From_Server(ChunkedUploadState& state, int32_t* code = nullptr);
    // Perform handing every received block to `sink` (false ends the
    // transfer); `restart` prepares the sink for the repeat after a 407.
    using Sink = std::function<bool(const char* data, size_t length)>;
    int32_t Curl_Write_Data_From_Server(const Sink& sink, const std::function<void()>& restart,
                                        int32_t* code = nullptr);

    void Abort() { m_abort = true; }
    void ClearAbort() { m_abort = false; }

    double uploadSpeed() const { return m_uploadSpeed; }
    double downloadSpeed() const { return m_downloadSpeed; }
    double totalTime() const { return m_totalTime; }

    // The URL with the auth query of the current token.
    std::string withAuth(const std::string& url) const;

    // Bytes per second for a transfer of `size` bytes: 0 (none) unless the
    // size exceeds the trigger size.
    static int64_t SpeedCap(int64_t size, int32_t rateKbps, int32_t thresholdKiB);
    // Expected wire size of a chunked upload of `size` bytes (the progress total).
    static int64_t ChunkedWireSize(int64_t size);

private:
    void setHeaders(std::initializer_list<const char*> headers);
    void prepare(const std::string& url, bool tlsFloor);
    // prepare() with the TLS floor and the file requests' limits: 30 s to connect, no
    // overall limit and, with `stallLimit`, an end after 60 s below 1 byte/s.
    void prepareFileRequest(const std::string& url, bool stallLimit);
    void setBody(const std::string& body, const char* method);
    void setProgress(const std::string& firstLabel, const std::string& secondLabel, int64_t total,
                     void* userData, int64_t* sharedCounter, bool chunked);
    int32_t perform(const std::function<void()>& beforeRetry, int32_t* code);

    rest::CurlHandler m_transfer;
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, ListDeleter> m_headers;
    const bool m_stopCheck;
    const long m_defaultTimeout;
    const ChatFileStatusCallback m_progressCallback;
    mutable std::mutex m_tokenMutex;
    std::string m_authToken;
    bool m_streamingMode = false;
    bool m_progressOn = false;
    bool m_chunkedProgress = false;
    TransferProgress m_progress;
    std::atomic<bool> m_abort{false};
    std::string m_url, m_body;
    double m_uploadSpeed = 0, m_downloadSpeed = 0, m_totalTime = 0;
};

// The text with its secrets masked, as the verbose trace logs it: values of
// "auth" query parameters, PubNub keys and publish messages in addresses, and
// the values of Authorization and Proxy-Authorization header lines.
std::string MaskTraceSecrets(std::string text);
// The trace's dump of one header block: the label, the byte count, then the
// masked text in lines of at most 64 characters, each opened by its offset.
std::string TraceHeaderDump(const char* label, const char* data, size_t size);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string Base64ChunkEncode(const unsigned char* bytes, size_t length);

} // namespace tandrel::chat
