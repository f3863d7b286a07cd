#pragma once

#include "tandrel/RestTypes.h"

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tandrel::rest {

struct ChannelReceiveContext;

// One HTTPS transfer stream over one reused libcurl easy handle (so
// connections stay open between requests). Per request the owner calls
// Curl_Set_Options, one request option set, then Curl_Write_Data_From_Server.
// Options that a set does not name keep the value the previous request left.
//
// Used by one thread at a time (the thread performing its transfers);
// ChangeProxySetting and RequestDownloadAbort may be called from any thread.
// TLS peer and host verification are always on.
class CurlHandler {
public:
    CurlHandler(const RestAPIConfig& config, long defaultTimeoutSeconds, bool ctrlIntrpKind = false,
                bool presenterRoleKind = false, bool keyFrameRequestKind = false);
    ~CurlHandler();
    CurlHandler(const CurlHandler&) = delete;
    CurlHandler& operator=(const CurlHandler&) = delete;

    // Replaces the proxy; effective from the next Curl_Set_Options.
    void ChangeProxySetting(const ProxySetting& proxy);

    // Percent-encodes every byte but ASCII letters, digits, "-", ".", "_", "~".
    static std::string Curl_Escape_String(const std::string& text);

    // Security, proxy, Basic authentication (user and password both set),
    // user agent and the total time-out: `timeoutSeconds` when
    // `useGivenTimeout`, else the handle's default (0: none).
    void Curl_Set_Options(const std::string& user, const std::string& password, const std::string& token,
                          bool useGivenTimeout, long timeoutSeconds);

    void Curl_GET_Request_Options(const std::string& url, const std::string& token);
    void Curl_POST_Request_Options(const std::string& url, const std::string& body, const std::string& token);
    void Curl_GET_Request_PubNub(const std::string& url, const std::string& token, const std::string& suffix);
    void Curl_POST_Request_Firebase(const std::string& url, const std::string& token, const std::string& body);
    void Curl_PUT_Request_Firebase(const std::string& url, const std::string& token, const std::string& body);
    // Realtime-channel listeners (CurlHandlerChannel.cpp): a Firebase event
    // stream of `url` (no time-out), and the perform into a channel target,
    // which ends the transfer when the target's flags or its silence limit say so.
    void Curl_GET_Streaming_RESTAPI_Firebase(const std::string& url, const std::string& token);
    uint32_t Curl_Write_Data_From_Server(ChannelReceiveContext& context);

    // Performs the prepared transfer, appending the body to `response`.
    // Returns the HTTP status; 0 when no answer arrived (or the proxy's CONNECT
    // status when that is 300 or higher). A 407 chooses the proxy's first
    // offered method and, with stored proxy credentials, retries once.
    uint32_t Curl_Write_Data_From_Server(std::string& response);

    // HTTP GET of `url` into the file at `path`; no total time-out, 10 s to
    // connect. Returns the HTTP status, 0 when aborted or the file cannot be
    // opened. A partly written file stays.
    uint32_t Curl_File_Download_From_Server(const std::string& url, const std::string& path);
    void RequestDownloadAbort() { m_downloadAbort = true; }

    // The channel kind given at construction: the listeners pick their
    // receivers by it.
    bool IsCtrlIntrptChannel() const { return m_ctrlIntrpKind; }
    bool IsPresenterRoleChannel() const { return m_presenterRoleKind; }
    bool IsKeyFrameRequestChannel() const { return m_keyFrameRequestKind; }

    // For request families that set their own options on this handle (the
    // chat transport): the easy handle (null when creation failed), and the
    // perform of the prepared transfer with the 407 handling above;
    // `beforeRetry` empties the transfer's target before the one repeat.
    CURL* EasyHandle() const { return m_easy.get(); }
    uint32_t PerformPrepared(const std::function<void()>& beforeRetry);

    // libcurl's result of the last transfer (CURLE_OK when it completed).
    CURLcode LastResult() const { return m_lastResult; }

    // libcurl's proxy type for a proxy URL, by its first characters: HTTP unless
    // it starts with "socks"; then socks4a, socks4, socks5h (names resolved by
    // the proxy), socks5, and SOCKS4 for any other "socks" start.
    static long ProxyType(const std::string& url);

    // The auth query of the realtime-database requests: "" for an empty
    // token, else "&auth=" or "?auth=" + token (not escaped).
    static std::string AuthQuery(const std::string& url, const std::string& token);

private:
    struct EasyDeleter {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    void setHeaders(std::initializer_list<const char*> headers, const std::string& token);
    void prepare(const std::string& url, long sslVersion);
    void setBody(const std::string& body, const char* customMethod);
    uint32_t statusAfterPerform(int line);
    void firebaseBodyRequest(const std::string& url, const std::string& token, const std::string& body,
                             const char* customMethod);
    // One curl_easy_perform; logs a failure (the repeat after a 407 in its own words).
    void performOnce(bool firstAttempt);
    uint32_t perform(std::string& response);
    uint32_t retryAfterProxyAuth(const std::function<void()>& beforeRetry);

    std::unique_ptr<CURL, EasyDeleter> m_easy;
    std::unique_ptr<curl_slist, ListDeleter> m_headers;
    const std::string m_caBundle;
    const long m_defaultTimeout;
    const bool m_ctrlIntrpKind, m_presenterRoleKind, m_keyFrameRequestKind;

    std::mutex m_proxyMutex; // guards the four proxy values against ChangeProxySetting
    std::string m_proxyURL, m_proxyUserName, m_proxyPassword;
    bool m_proxyEnabled = false;

    unsigned long m_proxyAuthMethod = CURLAUTH_ANY;
    std::string m_proxyCredentials;
    std::string m_url, m_body;
    CURLcode m_lastResult = CURLE_OK;
    std::atomic<bool> m_downloadAbort{false};
};

} // namespace tandrel::rest
