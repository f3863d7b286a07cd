#pragma once

// A libcurl client for the doubles' conformance tests: one easy handle per
// call, peer and host verification on, the run's test CA trusted.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kc::testing {

struct CurlOptions {
    std::string body;
    std::vector<std::string> headers;
    std::string proxy;          // "http://127.0.0.1:P"
    std::string proxyUserPwd;   // "user:password"
    long proxyAuth = CURLAUTH_BASIC;
    bool acceptEncoding = false; // offer gzip/deflate answers
    long timeoutMs = 10000;
};

inline CurlOptions withBody(std::string body)
{
    CurlOptions options;
    options.body = std::move(body);
    return options;
}

struct CurlReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    long connectStatus = 0; // answer of the proxy to CONNECT
    std::string headers;
    std::string body;
};

CurlReply curlRequest(const std::string& method, const std::string& url, const CurlOptions& options = {});

// A GET held open in a background thread (event streams, long polls); the
// text received so far can be waited on.
class CurlStream {
public:
    CurlStream(const std::string& url, CurlOptions options);
    ~CurlStream();

    // Waits until match(text so far) holds or the transfer ended; returns match's last answer.
    bool waitFor(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout);
    bool waitForEnd(std::chrono::milliseconds timeout);
    std::string text() const;
    CurlReply reply() const; // complete once ended
    void stop();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    CurlReply m_reply;
    bool m_ended = false;
    std::atomic<bool> m_abort{false};
    std::thread m_thread;
};

} // namespace kc::testing
