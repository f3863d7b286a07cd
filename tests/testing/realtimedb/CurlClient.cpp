/*
 * Performs HTTP requests with libcurl, either blocking until the reply is complete or streaming a
 * GET on a background thread. Both ways share one setup step, run the transfer, and then read the
 * status codes from the handle. In the stream, the write callback adds to the text under the mutex
 * and wakes the waiters; at the end the thread publishes the reply and the ended flag together.
 * Stopping sets an atomic flag that the libcurl callbacks poll, then joins the thread.
 */
#include "CurlClient.h"

#include "TestCertificates.h"

namespace kc::testing {
namespace {

size_t appendTo(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Owns the handle and its header list. libcurl does not copy the list, so it must live until the
// transfer is over.
struct Transfer {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Transfer() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

// `options` and `reply` must outlive the transfer: libcurl keeps pointers to the request body and
// to reply.headers without copying them.
void configure(Transfer& t, const std::string& method, const std::string& url, const CurlOptions& options,
               CurlReply& reply)
{
    CURL* c = t.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, TestCertificates::instance().caFile().c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which does not work with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer, so a stream held open also ends with a timeout error once this
    // has passed.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, appendTo);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.headers);
    if (method == "GET")
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    // POSTFIELDS alone would send a POST; the custom request above replaces just the verb. The
    // explicit size lets a body contain null bytes and be empty.
    if (method != "GET" && method != "DELETE") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, options.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(options.body.size()));
    }
    for (const auto& header : options.headers)
        t.headers = curl_slist_append(t.headers, header.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers);
    // An empty string offers every encoding this libcurl supports and has it decode the answer.
    if (options.acceptEncoding)
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (!options.proxy.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
        if (!options.proxyUserPwd.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, options.proxyUserPwd.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, options.proxyAuth);
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // never an environment proxy
    }
}

// Also useful after a failure: a refused CONNECT leaves a curl error code, yet connectStatus still
// tells the proxy's answer. Without any response the values are 0.
void finish(Transfer& t, CurlReply& reply)
{
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(t.curl, CURLINFO_HTTP_CONNECTCODE, &reply.connectStatus);
}

} // namespace

CurlReply curlRequest(const std::string& method, const std::string& url, const CurlOptions& options)
{
    CurlReply reply;
    Transfer t;
    configure(t, method, url, options, reply);
    curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &reply.body);
    reply.code = curl_easy_perform(t.curl);
    finish(t, reply);
    return reply;
}

CurlStream::CurlStream(const std::string& url, CurlOptions options)
{
    // Captures copies of url and options, because the thread outlives the constructor's arguments.
    m_thread = std::thread([this, url, options] {
        CurlReply reply;
        Transfer t;
        configure(t, "GET", url, options, reply);
        using Write = size_t (*)(char*, size_t, size_t, void*);
        // setopt is variadic and would not convert a lambda, so it is first turned into a plain
        // function pointer.
        Write write = [](char* data, size_t size, size_t count, void* self) -> size_t {
            auto* stream = static_cast<CurlStream*>(self);
            {
                std::lock_guard<std::mutex> lock(stream->m_mutex);
                stream->m_text.append(data, size * count);
            }
            stream->m_changed.notify_all();
            // Returning 0 for a non-empty block makes libcurl abort the transfer.
            return stream->m_abort ? 0 : size * count;
        };
        using Progress = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
        // libcurl calls this even while no data arrives, so stop() also ends a silent stream. It
        // runs only with NOPROGRESS set to 0.
        Progress progress = [](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            return static_cast<CurlStream*>(self)->m_abort ? 1 : 0;
        };
        curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, write);
        curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, this);
        reply.code = curl_easy_perform(t.curl);
        finish(t, reply);
        {
            // Text, reply and flag change under one lock, so whoever sees m_ended also sees the
            // complete reply.
            std::lock_guard<std::mutex> lock(m_mutex);
            reply.body = m_text;
            m_reply = reply;
            m_ended = true;
        }
        m_changed.notify_all();
    });
}

CurlStream::~CurlStream() { stop(); }

// Can be called repeatedly; the destructor calls it too. Text and reply stay readable afterwards.
void CurlStream::stop()
{
    m_abort = true;
    if (m_thread.joinable())
        m_thread.join();
}

// `match` runs with the mutex held, so it must not call back into this stream. Text received
// before the end still counts, and an ended stream without a match returns false without waiting
// out the timeout.
bool CurlStream::waitFor(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_ended || match(m_text); });
    return match(m_text);
}

// Returns at once if the transfer has already ended; a timeout of 0 just asks.
bool CurlStream::waitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_ended; });
}

std::string CurlStream::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

CurlReply CurlStream::reply() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reply;
}

} // namespace kc::testing
