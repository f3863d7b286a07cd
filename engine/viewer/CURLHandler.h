#pragma once

// The viewer's HTTP client: the request shapes of the node fetchers and
// key-frame requests over the engine's one libcurl owner (rest::CurlHandler:
// verified TLS, proxies, the single 407 repetition with stored credentials).
// A Firebase event stream is split into whole events; the data of every "put"
// goes to the caller while the transfer runs.
//
// One thread at a time; setProxy from any thread.

#include "rest/CurlHandler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tandrel::viewer {

class CURLHandler {
public:
    // timeoutSeconds: the overall limit of a transfer, 0 none.
    CURLHandler(const ProxySetting& proxy, const std::string& certificatePath, long timeoutSeconds);

    void setProxy(const ProxySetting& proxy);

    // Each returns the HTTP status (0 without an answer) and stores the body.
    // `token` goes into the query as "auth" when not empty. A request given
    // `end` is aborted within a second once it is set (long polls).
    uint32_t jsonGet(const std::string& url, const std::string& token, std::string& body,
                     const std::atomic<bool>* end = nullptr);
    uint32_t jsonPut(const std::string& url, const std::string& json, const std::string& token, std::string& body);
    // `text` is URL-escaped and appended to the URL before the token.
    uint32_t queryGet(const std::string& url, const std::string& text, const std::string& token, std::string& body);
    uint32_t plainGet(const std::string& url, std::string& body);

    // Firebase streaming GET. Ends when the server closes, when `onPut`
    // returns false, or when `end` is set (checked at least once a second).
    uint32_t eventStreamGet(const std::string& url, const std::string& token, const std::atomic<bool>& end,
                            const std::function<bool(const std::string& data)>& onPut);

    // libcurl's result of the last transfer.
    // A stream that went silent counts as a receive error (56).
    int lastCurlCode() const { return m_silenceExpired ? 56 : int(m_curl->LastResult()); }

private:
    uint32_t perform(std::string& body, const std::atomic<bool>* end = nullptr);

    std::unique_ptr<rest::CurlHandler> m_curl;
    const long m_timeout;
    bool m_silenceExpired = false;
};

} // namespace tandrel::viewer
