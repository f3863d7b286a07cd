/*
 * Uploads packets over a pool of libcurl easy handles that one upload thread drives through the
 * multi interface. Callers wait for a free handle, queue a buffer with PerformRequest and collect
 * outcomes with TakeTransferResult; the upload thread starts, retries and completes the transfers.
 * m_lock guards the queues and the handle states. The proxy credentials are shared by the writers
 * under a second lock, taken after m_lock where both are needed. Initialize comes first and
 * StopAndCleanUp last, after which the writer can be initialised again.
 */
#include "share/CurlWriter.h"

#include "base/Time.h"
#include "rest/CurlHandler.h"
#include "share/ScreenCapture.h"
#include "share/ShareLog.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_ERROR;
using base::LOG_INFO;
using base::LOG_WARNING;

namespace {

// Upload traffic is marked for network priority (DSCP AF41).
constexpr int kTypeOfService = 136;
constexpr long kTotalTimeoutSeconds = 30;
constexpr long kTestTimeoutSeconds = 10;
// Compared with the duration of the latest attempt, not of all attempts together, because
// startTransfer stamps the send time anew for each one.
constexpr int64_t kRetryWindowMs = 10000;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr int kMaxRedirects = 5;

// The credentials every writer of the library shares: what the user gave
// last, how often they changed (generation), and the asking state.
struct ProxyAuthState {
    // Guards the fields below. Configure and applyOptions take it while holding m_lock, so code
    // that holds it must not go on to take a writer's m_lock.
    std::mutex lock;
    std::string user, password;
    int generation = 0;
    int askCount = 0;
    bool askInProgress = false;
    long method = long(CURLAUTH_ANY);
    void* userData = nullptr;
    ScreenShareEventCallback eventCallback = nullptr;
    ScreenShareProxyCallback proxyCallback = nullptr;
};

// A function-local static is created at the first call, and the language makes that creation
// thread-safe, so writers on different threads get the same object.
ProxyAuthState& proxyState()
{
    static ProxyAuthState state;
    return state;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Tests the prefix regardless of case: "SOCKS5" and "socks4a" match, "http" does not.
bool isSocks(const std::string& proxy) { return lowered(proxy).rfind("socks", 0) == 0; }

// The order of the list is the order of preference: an offer of Digest and NTLM picks Digest. With
// none of them on offer, CURLAUTH_ANY leaves the choice to libcurl.
long firstOfferedMethod(long offered)
{
    for (long method : {long(CURLAUTH_BASIC), long(CURLAUTH_DIGEST), long(CURLAUTH_NEGOTIATE), long(CURLAUTH_NTLM),
                        long(CURLAUTH_DIGEST_IE), long(CURLAUTH_NTLM_WB)})
        if (offered & method)
            return method;
    return long(CURLAUTH_ANY);
}

// Keeps at most 4096 bytes of the answer but reports the whole block as consumed, since libcurl
// ends a transfer with a write error on a smaller count. With 4000 bytes held and 500 arriving, 96
// are kept and 500 returned.
size_t discardResponse(char* data, size_t size, size_t count, void* userData)
{
    auto* text = static_cast<std::string*>(userData);
    if (text->size() < 4096)
        text->append(data, std::min(size * count, size_t(4096) - text->size()));
    return size * count;
}

// A non-zero return makes libcurl abort the transfer. This is how StopAndCleanUp, by setting
// m_abort, ends uploads without waiting for their timeouts.
int abortProgress(void* writerAbort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(writerAbort)->load() ? 1 : 0;
}

// A failure is logged and the connection goes on, as the marking affects priority and not
// delivery.
int setTypeOfService(void*, curl_socket_t socket, curlsocktype)
{
    const int tos = kTypeOfService;
    if (setsockopt(socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        SHARE_LOG(LOG_ERROR, "Error setting TOS: %s", std::strerror(errno));
    return CURL_SOCKOPT_OK;
}

} // namespace

std::atomic<int> CurlWriter::s_threadNumber{0};

// Removes the user and password in front of the host, so that they stay out of the log:
// user:pass@host:8080 becomes host:8080. An '@' after the first slash belongs to the path and
// changes nothing, as in host/a@b.
std::string CurlWriter::ProxyUrlForLog(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = url.find('@', start);
    const size_t slash = url.find('/', start);
    if (at == std::string::npos || (slash != std::string::npos && slash < at))
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

struct CurlWriter::Handle {
    CURL* easy = nullptr;
    int index = 0;
    int state = 0; // 0 free, 1 in flight, 2 parked (a 407 without new credentials)
    // The credential generation this handle last took up. A value below the shared one means there
    // may be credentials it has not sent yet.
    int proxyGeneration = 0;
    // Differs from the writer's first generation, 0, so the first transfer sets the options.
    int configGeneration = -1;
    int retries = 0;
    int64_t sendTimeUs = 0; // of this handle's transfer (a body may be shared)
    bool proxyUsed = false;
    CurlDataBufferPtr buffer;
    curl_slist* headers = nullptr;
    std::string url, proxyCredentials, response;
    std::string body; // this transfer's compressed body
    ~Handle()
    {
        // The easy handle goes before the header list, because libcurl refers to the list without
        // copying it.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        // The credentials text is a secret.
        std::fill(proxyCredentials.begin(), proxyCredentials.end(), '\0');
    }
};

CurlWriter::CurlWriter()
{
    // Paired with the curl_global_cleanup of the destructor; libcurl counts these calls, so
    // several writers can live side by side.
    curl_global_init(CURL_GLOBAL_ALL);
    m_multi = curl_multi_init();
}

CurlWriter::~CurlWriter()
{
    // Only in these two states is there an upload thread to end. A joinable std::thread left in
    // place would terminate the program when it is destroyed.
    if (m_state == kTesting || m_state == kRunning)
        StopAndCleanUp();
    // The easy handles are cleaned up before the multi handle they were used with.
    m_handles.clear();
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    curl_global_cleanup();
}

// A header writer has three privileges: it resets the shared proxy state in Initialize, it may ask
// the user through the proxy callback at any time, and its handles are not parked after a 407.
bool CurlWriter::isHeaderWriter() const
{
    return m_nodeName.find("Header Node") != std::string::npos;
}

// Continues an existing query: path?x=1 with the token t becomes path?x=1&auth=t, while a plain
// path gets ?auth=t.
std::string CurlWriter::UrlWithToken(const std::string& url, const std::string& token)
{
    if (token.empty())
        return url;
    return url + (url.find('?') != std::string::npos ? "&auth=" : "?auth=") + token;
}

// With Z_FINISH, deflate returns Z_OK for as long as output is left, so the loop drains it in 64
// KiB chunks: 150000 compressed bytes take three turns, and the third returns Z_STREAM_END. The
// result is empty when deflateInit fails.
std::string CurlWriter::Compress(const std::string& payload)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        SHARE_LOG(LOG_ERROR, " deflateInit failed while compressing ");
        return {};
    }
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    z.avail_in = uInt(payload.size());
    int result = Z_OK;
    do {
        char chunk[65536];
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        result = deflate(&z, Z_FINISH);
        out.append(chunk, sizeof chunk - z.avail_out);
    } while (result == Z_OK);
    if (result != Z_STREAM_END)
        SHARE_LOG(LOG_ERROR, " Exception during zlib compression: (%d) %s ", result, z.msg ? z.msg : "");
    deflateEnd(&z);
    return out;
}

// Accepted for a new or a stopped writer; in other states it logs and changes nothing. The state
// passes through kInitialising and kTesting to kRunning, and the connection test runs in between
// on the caller's thread.
void CurlWriter::Initialize(const CurlWriterConfig& config)
{
    if (m_state != kCreated && m_state != kStopped) {
        SHARE_LOG(LOG_WARNING, "Wrong CURL Writer state %d", m_state.load());
        return;
    }
    m_state = kInitialising;
    m_config = config;
    m_nodeName = config.nodeName;
    if (m_config.handleCount < 1) {
        SHARE_LOG(LOG_ERROR, "Invalid CURL handles ( less than or equal 0) [%d]. Setting to 1", m_config.handleCount);
        m_config.handleCount = 1;
    }
    // Both lists are brought to the same length, so that the URL index computed below is valid for
    // either; missing entries become empty strings.
    m_config.urlCount = std::clamp(m_config.urlCount, 1, 5);
    m_config.urls.resize(size_t(m_config.urlCount));
    m_config.tokens.resize(size_t(m_config.urlCount));
    m_retry = config.retry;
    m_haveRuntime = false;
    m_configGeneration = 0;
    {
        // The latest writer to be initialised sets the callbacks and their user data for all of
        // them. Credentials and counters are replaced by a header writer only, so the others keep
        // what the user has entered since.
        ProxyAuthState& p = proxyState();
        std::lock_guard<std::mutex> lock(p.lock);
        p.userData = config.userData;
        p.eventCallback = config.eventCallback;
        p.proxyCallback = config.proxyCallback;
        if (isHeaderWriter()) {
            p.user = config.proxyUser;
            p.password = config.proxyPassword;
            p.generation = 0;
            p.askCount = 0;
            p.askInProgress = false;
            p.method = long(CURLAUTH_ANY);
        }
        // Handles start at generation 0: given credentials reach them at the first 407.
        if (config.proxyRequired && !config.proxyUser.empty() && !config.proxyPassword.empty())
            ++p.generation;
    }

    m_handles.clear();
    // Handles are dealt to the URLs in blocks and the last URL takes the remainder. Seven handles
    // for three URLs give blocks of 2: handles 0 and 1 go to the first, 2 and 3 to the second, 4
    // to 6 to the third. With fewer handles than URLs the block is 1 and the last URLs get none.
    const int perUrl = std::max(1, m_config.handleCount / m_config.urlCount);
    for (int i = 0; i < m_config.handleCount; ++i) {
        auto h = std::make_unique<Handle>();
        h->index = i;
        h->easy = curl_easy_init();
        h->url = UrlWithToken(m_config.urls[size_t(std::min(i / perUrl, m_config.urlCount - 1))],
                              m_config.tokens[size_t(std::min(i / perUrl, m_config.urlCount - 1))]);
        m_handles.push_back(std::move(h));
    }
    {
        // Reset before the thread starts: an m_stop left over from an earlier StopAndCleanUp would
        // end ThreadMain at once.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
        m_requests.clear();
        m_results.clear();
    }
    m_packetsSent = 0;
    m_failedPackets = 0;
    m_thread = std::thread([this] { ThreadMain(); });
    // Needed before the test packets, since waiting for a handle and PerformRequest both refuse to
    // work outside kTesting and kRunning.
    m_state = kTesting;

    if (m_config.sendTestPackets && m_config.testMessage) {
        // Sends as many test packets as there are handles, all sharing one buffer. It ends early
        // when every handle is parked by the proxy, as further tests could not be sent.
        for (int i = 0; i < m_config.handleCount; ++i) {
            if (!WaitUntilCurlReadyForNextTransfer())
                break;
            PerformRequest(m_config.testMessage, true);
        }
        SHARE_LOG(LOG_DEBUG, "Network connection established.Test Packets sent [%2d]", m_config.handleCount);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bytesSent = 0;
        m_avgTransferMs = 0;
        m_firstRequestUs = base::Time::Now();
    }
    m_state = kRunning;
}

// Upload thread, under m_lock: the handle's options from the writer's
// configuration and the latest runtime configuration.
void CurlWriter::applyOptions(Handle& h)
{
    CURL* e = h.easy;
    // Once Configure has delivered a proxy setting, it replaces the one from Initialize
    // completely, including a switch to no proxy.
    const bool runtimeProxy = m_haveRuntime;
    const bool proxyRequired = runtimeProxy ? m_runtime.proxyRequired : m_config.proxyRequired;
    const std::vector<std::string>& addresses = runtimeProxy ? m_runtime.proxyAddresses : m_config.proxyAddresses;
    // Clears what an earlier configuration set, so every option the handle needs must be set again
    // below. Open connections survive the reset.
    curl_easy_reset(e);
    // The body is handed over through CURLOPT_POSTFIELDS in both modes, so PUT changes just the
    // method name.
    if (m_config.requestMode == 0)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
    else
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Tandrel/1.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discardResponse);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &h.response);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, abortProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &m_abort);
    // libcurl calls the progress function only with this at 0; without it m_abort would have no
    // effect on a running transfer.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, setTypeOfService);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_1));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Redirects stay on HTTPS.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (!m_config.caBundle.empty()) {
        // libcurl takes a folder of certificates and a single bundle through different options. A
        // path that cannot be examined is passed on as a file.
        struct stat st {};
        const bool folder = stat(m_config.caBundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        curl_easy_setopt(e, folder ? CURLOPT_CAPATH : CURLOPT_CAINFO, m_config.caBundle.c_str());
    }
    h.proxyUsed = false;
    if (!proxyRequired) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else if (addresses.empty() || addresses.front().empty()) {
        SHARE_LOG(LOG_ERROR, "Empty Proxy URL");
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else {
        const std::string& proxy = addresses.front();
        h.proxyUsed = true;
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, rest::CurlHandler::ProxyType(lowered(proxy)));
        long method;
        {
            ProxyAuthState& p = proxyState();
            std::lock_guard<std::mutex> lock(p.lock);
            method = p.method;
            // SOCKS proxies take credentials at once; HTTP ones after a 407
            // named the method, or after the user gave new ones.
            if (isSocks(proxy) || runtimeProxy || h.proxyGeneration > 0)
                h.proxyCredentials = p.user.empty() ? std::string()
                                                    : p.user + (p.password.empty() ? "" : ":" + p.password);
        }
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, method);
        if (!h.proxyCredentials.empty())
            curl_easy_setopt(e, CURLOPT_PROXYUSERPWD, h.proxyCredentials.c_str());
    }
    // The reset above made the easy handle forget the old list, so it can be freed before the new
    // one is built.
    curl_slist_free_all(h.headers);
    h.headers = nullptr;
    // The bare "Expect:" removes the header libcurl may add to large uploads, which would make it
    // wait for a 100 Continue before sending the body.
    for (const char* header : {"Expect:", "Connection: Keep-Alive", "Accept: application/json",
                               "Content-Type: application/json"})
        h.headers = curl_slist_append(h.headers, header);
    if (m_config.compress)
        h.headers = curl_slist_append(h.headers, "Content-Encoding: gzip");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_URL, h.url.c_str());
    // Lets ThreadMain get from a finished easy handle back to its Handle.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &h);
}

// Changes the tokens or the proxy of a running writer; in other states the call is logged and
// dropped. Transfers in flight finish with their old options.
void CurlWriter::Configure(const CurlWriterRuntimeConfig& config, int kind)
{
    if (m_state != kRunning) {
        SHARE_LOG(LOG_WARNING, "Wrong CURL Writer state %d", m_state.load());
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (kind == kConfigureTokens) {
        // Must match the division used in Initialize, or a handle would be given the token of
        // another URL. Surplus tokens are ignored, and with fewer tokens the remaining URLs keep
        // theirs.
        const int perUrl = std::max(1, m_config.handleCount / m_config.urlCount);
        for (size_t i = 0; i < config.tokens.size() && i < m_config.tokens.size(); ++i)
            m_config.tokens[i] = config.tokens[i];
        for (auto& h : m_handles) {
            const size_t u = size_t(std::min(h->index / perUrl, m_config.urlCount - 1));
            h->url = UrlWithToken(m_config.urls[u], m_config.tokens[u]);
        }
    } else if (kind == kConfigureProxy) {
        m_runtime.proxyRequired = config.proxyRequired;
        m_runtime.proxyAddresses = config.proxyAddresses;
        m_haveRuntime = true;
        if (!config.proxyRequired)
            SHARE_LOG(LOG_INFO, "Proxy NOT enabled");
        else if (!config.proxyAddresses.empty())
            SHARE_LOG(LOG_INFO, "Proxy [%s]", ProxyUrlForLog(config.proxyAddresses.front()).c_str());
        // Raising the generation tells the handles of every writer that there are credentials to
        // try, and clearing askInProgress allows a later 407 to ask the user again.
        ProxyAuthState& p = proxyState();
        std::lock_guard<std::mutex> proxyLock(p.lock);
        p.user = config.proxyUser;
        p.password = config.proxyPassword;
        ++p.generation;
        p.askInProgress = false;
        // Parked handles become usable again, as the new proxy settings may now succeed.
        for (auto& h : m_handles)
            if (h->state == 2)
                h->state = 0;
    }
    // The upload thread applies the change before a handle's next transfer.
    ++m_configGeneration;
    m_freed.notify_all();
    m_work.notify_all();
}

// Returns true as soon as a handle is free but does not reserve it. False means the writer is
// stopping or every handle is parked; waiting on would then last until the next proxy change.
bool CurlWriter::WaitUntilCurlReadyForNextTransfer()
{
    if (m_state != kTesting && m_state != kRunning) {
        SHARE_LOG(LOG_WARNING, "Wrong CURL Writer state %d", m_state.load());
        return false;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_stop || m_handles.empty())
            return false;
        bool allParked = true;
        for (const auto& h : m_handles) {
            if (h->state == 0)
                return true;
            allParked = allParked && h->state == 2;
        }
        if (allParked)
            return false;
        m_freed.wait(lock);
    }
}

// Takes the first free handle and blocks while others are merely in flight. If all are parked or
// the writer is stopping, the packet is dropped, yet a result with its sequence number is queued
// so that the sender can account for it.
void CurlWriter::PerformRequest(const CurlDataBufferPtr& buffer, bool)
{
    if (m_state != kTesting && m_state != kRunning) {
        SHARE_LOG(LOG_WARNING, "Wrong CURL Writer state %d", m_state.load());
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    Handle* free = nullptr;
    for (;;) {
        bool allParked = true;
        for (auto& h : m_handles) {
            if (h->state == 0) {
                free = h.get();
                break;
            }
            allParked = allParked && h->state == 2;
        }
        if (free || allParked || m_stop)
            break;
        m_freed.wait(lock);
    }
    if (!free) {
        SHARE_LOG(LOG_ERROR, "No Free handle available dropping the packet");
        CurlTransferResult r;
        r.sequenceNumber = buffer->sequenceNumber;
        r.payloadLength = int(buffer->payload.size());
        r.frameNumber = buffer->frameNumber;
        m_results.push_back(r);
        ++m_failedPackets;
        return;
    }
    // Set under the lock, which reserves the handle: no other caller can pick it before the upload
    // thread has finished with it.
    free->state = 1;
    free->buffer = buffer;
    free->retries = 0;
    free->sendTimeUs = base::Time::Now();
    m_requests.push_back(free->index);
    m_work.notify_all();
}

// Returns -1 when nothing is waiting, 1 when the result taken was the last one and 2 when more
// remain. With two results queued, three calls return 2, 1 and -1.
int CurlWriter::TakeTransferResult(CurlTransferResult& result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_results.empty())
        return -1;
    result = m_results.front();
    m_results.pop_front();
    return m_results.empty() ? 1 : 2;
}

void CurlWriter::WaitForCompletionOfAllTransfers()
{
    if (m_state == kStopped)
        return;
    if (m_state != kTesting && m_state != kRunning) {
        SHARE_LOG(LOG_WARNING, "Wrong CURL Writer state %d", m_state.load());
        return;
    }
    // While this is set, completeTransfer does not retry, so a failing transfer ends after its
    // current attempt and the wait is bounded by the timeout. Parked handles are not waited for.
    m_draining = true;
    std::unique_lock<std::mutex> lock(m_lock);
    m_freed.wait(lock, [this] {
        return m_stop || std::none_of(m_handles.begin(), m_handles.end(), [](const auto& h) { return h->state == 1; });
    });
    m_draining = false;
}

void CurlWriter::StopAndCleanUp()
{
    if (m_state == kStopped) {
        SHARE_LOG(LOG_DEBUG, "CURL Writer already stopped");
        return;
    }
    if (m_state != kTesting && m_state != kRunning) {
        SHARE_LOG(LOG_WARNING, "Wrong CURL Writer state %d", m_state.load());
        return;
    }
    // Makes the running transfers give up, so that the wait below ends quickly. Lowered again
    // afterwards, because the same flag serves the writer after a new Initialize.
    m_abort = true;
    WaitForCompletionOfAllTransfers();
    m_abort = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_results.clear();
        // Changed under the lock that the waiting threads check it with, so that none of them
        // misses the wake-up.
        m_stop = true;
        m_work.notify_all();
        m_freed.notify_all();
    }
    // The thread must be gone before the handles are touched below, because a multi handle must
    // not be used from two threads at once.
    if (m_thread.joinable())
        m_thread.join();
    SHARE_LOG(LOG_INFO, "Screen Share CURL thread finished");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Bits per millisecond equal kilobits per second: 125000 bytes in 1000 ms are 1000 kbps.
        const double ms = double(m_lastCompletionUs - m_firstRequestUs) / 1000.0;
        SHARE_LOG(LOG_DEBUG,
                  "[  CURL ] Time required to send     %8.0f bytes is %8.0f ms So Transfer Rate is %8.2f kbps [Packet Count: %3d]\n",
                  m_bytesSent, ms, ms > 0 ? m_bytesSent * 8 / ms : 0.0, int(m_packetsSent.load()));
    }
    SHARE_LOG(LOG_DEBUG, "[  CURL ] Total Packets sent: %3d [Failed Packets: %3d]", int(m_packetsSent.load()),
              int(m_failedPackets.load()));
    for (auto& h : m_handles) {
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), h->easy);
        h->buffer.reset();
    }
    m_state = kStopped;
}

double CurlWriter::bytesSent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytesSent;
}

double CurlWriter::averageTransferTimeMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_avgTransferMs;
}

// Runs on the upload thread, for new requests from ThreadMain and for retries from
// completeTransfer. It takes m_lock itself, so the caller must not hold it.
void CurlWriter::startTransfer(Handle& h)
{
    {
        // Configure writes what the options are made of under this lock.
        std::lock_guard<std::mutex> lock(m_lock);
        // The options are rebuilt only after a change of configuration; otherwise the handle goes
        // on with those it has, including the credentials set by handleProxyAuth.
        if (h.configGeneration != m_configGeneration) {
            applyOptions(h);
            h.configGeneration = m_configGeneration;
        }
    }
    CurlDataBuffer& b = *h.buffer;
    h.sendTimeUs = base::Time::Now();
    h.response.clear();
    // A body may be shared by several handles (the connection test), so the
    // compressed copy belongs to the handle.
    const std::string* body = &b.payload;
    if (m_config.compress) {
        h.body = Compress(b.payload);
        body = &h.body;
    }
    // libcurl keeps the pointer and does not copy the data, so h.buffer and h.body must stay
    // untouched until the transfer has ended.
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    // The connection test must not hold a handle for the full 30 s.
    curl_easy_setopt(h.easy, CURLOPT_TIMEOUT, b.frameNumber == -1 ? kTestTimeoutSeconds : kTotalTimeoutSeconds);
    if (curl_multi_add_handle(static_cast<CURLM*>(m_multi), h.easy) == CURLM_OK) {
        ++m_inFlight;
        return;
    }
    SHARE_LOG(LOG_ERROR, "Cannot start a transfer on handle %d", h.index);
    // A transfer that never started yields no completion message, so the result is queued and the
    // handle freed here. Otherwise the handle would stay in flight for good and a drain would not
    // end.
    CurlTransferResult failed;
    failed.sequenceNumber = b.sequenceNumber;
    failed.payloadLength = int(b.payload.size());
    failed.transferStatus = CURLE_FAILED_INIT;
    failed.frameNumber = b.frameNumber;
    std::lock_guard<std::mutex> lock(m_lock);
    h.buffer.reset();
    h.state = 0;
    ++m_failedPackets;
    m_results.push_back(failed);
    m_freed.notify_all();
}

// Each turn takes over the queued requests, starts them, lets libcurl work, completes what has
// finished and then waits briefly for network activity. The multi handle is driven from this
// thread alone while it runs.
void CurlWriter::ThreadMain()
{
    SHARE_LOG(LOG_DEBUG, "ThreadMain Enter");
    const std::string name = "ScreenShareCurlThread_" + std::to_string(++s_threadNumber);
    // Linux rejects thread names longer than 15 characters, hence the cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    CURLM* multi = static_cast<CURLM*>(m_multi);
    for (;;) {
        std::vector<int> starting;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // With transfers in flight the wait returns at once, since libcurl makes progress only
            // when it is called.
            m_work.wait(lock, [&] { return m_stop || !m_requests.empty() || m_inFlight > 0; });
            if (m_stop && m_inFlight == 0 && m_requests.empty())
                break;
            // The requests are moved out so that the lock is free again when startTransfer takes
            // it.
            starting.assign(m_requests.begin(), m_requests.end());
            m_requests.clear();
        }
        for (int index : starting)
            startTransfer(*m_handles[size_t(index)]);
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            SHARE_LOG(LOG_ERROR, "curl_multi_perform - Error in Transfer");
        // Finished transfers are read every turn, whatever is still running.
        int messages = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &messages)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Handle* h = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&h));
            // Read before the handle is removed, because the message is no longer valid after
            // that.
            const int code = int(msg->data.result);
            curl_multi_remove_handle(multi, msg->easy_handle);
            // Counted down before the completion, which may start a retry on the same handle and
            // count it up again.
            --m_inFlight;
            if (h)
                completeTransfer(*h, code);
        }
        // A new request does not interrupt this poll, so while transfers are running the 10 ms are
        // the longest delay the poll adds before it is picked up.
        if (m_inFlight > 0)
            curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    }
    SHARE_LOG(LOG_DEBUG, "ThreadMain Exit");
}

// Handles a 407 and returns true when the handle received credentials to try. It settles the
// method, asks the user if nothing untried is known, and then copies the shared credentials to the
// handle if their generation is newer.
bool CurlWriter::handleProxyAuth(Handle& h)
{
    ProxyAuthState& p = proxyState();
    std::unique_lock<std::mutex> lock(p.lock);
    SHARE_LOG(LOG_DEBUG, "HTTP Error code 407 received for handle %X [%s] Request Inf: State-[%d] Cnt-[%d %d] Retry-[%d] Progress-[%d]",
              unsigned(h.index), m_nodeName.c_str(), m_state.load(), p.generation, h.proxyGeneration, p.askCount,
              int(p.askInProgress));
    long offered = 0;
    curl_easy_getinfo(h.easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    // Stored in the shared state as well, so that other handles use the method when their options
    // are next built.
    p.method = firstOfferedMethod(offered);
    SHARE_LOG(LOG_INFO, "CURLOPT_PROXYAUTH : %ld", p.method);
    curl_easy_setopt(h.easy, CURLOPT_PROXYAUTH, p.method);
    // Credentials this handle has not sent yet are tried first. When it sent
    // the latest ones, or none are known (a proxy switched on mid-share),
    // only the user can help: without the ask the handle would stay parked.
    const std::string latest = p.user.empty() ? std::string() : p.user + (p.password.empty() ? "" : ":" + p.password);
    const bool untried = h.proxyGeneration < p.generation && !latest.empty() && latest != h.proxyCredentials;
    // Three empty answers in a row end the asking; an answer with a name or password sets the
    // count back to 0. askInProgress keeps the other handles from raising the same question again.
    if (!untried && !p.askInProgress && p.askCount < 3) {
        // During the test and for a header writer the answer is needed at once, so the callback
        // fills in the request before it returns. Otherwise an event is raised and the answer
        // arrives later through Configure.
        if (m_state == kTesting || isHeaderWriter()) {
            SHARE_LOG(LOG_ERROR, "Sending header packet or dummy packets to server failed due to Proxy authentication error 407");
            ScreenShareProxyRequest request{};
            request.kind = 1;
            std::strncpy(request.userName, p.user.c_str(), sizeof request.userName - 1);
            std::strncpy(request.password, p.password.c_str(), sizeof request.password - 1);
            p.askInProgress = true;
            if (p.proxyCallback)
                p.proxyCallback(p.userData, &request);
            // The callback may have filled the fields to the last byte, and they are read as C
            // strings below.
            request.userName[sizeof request.userName - 1] = '\0';
            request.password[sizeof request.password - 1] = '\0';
            p.askInProgress = false;
            SHARE_LOG(LOG_DEBUG, "Proxy user name received [%s]", request.userName);
            if (request.userName[0] || request.password[0]) {
                p.user = request.userName;
                p.password = request.password;
                p.askCount = 0;
                ++p.generation;
            } else {
                ++p.askCount;
            }
            std::memset(request.password, 0, sizeof request.password);
        } else {
            SHARE_LOG(LOG_ERROR, "Sending packets to server failed due to Proxy authentication error 407");
            const ScreenShareEventCallback callback = p.eventCallback;
            void* userData = p.userData;
            // Copied while the lock is held, since another writer may change them after the
            // unlock. The event is raised without the lock because its handler may lead to
            // Configure, which takes it.
            const std::string user = p.user, password = p.password;
            p.askInProgress = true; // until the next proxy change through Configure
            lock.unlock();
            RaiseShareEvent(callback, userData, 0, 40, "Required Proxy authentication information", user.c_str(),
                            password.c_str());
            lock.lock();
        }
    }
    bool updated = false;
    // True when the question above brought an answer, but also when another handle or writer
    // obtained credentials in the meantime.
    if (h.proxyGeneration < p.generation) {
        SHARE_LOG(LOG_INFO, "Updating Proxy authentication for CURL handle [%X]", unsigned(h.index));
        if (!p.user.empty()) {
            h.proxyCredentials = p.user + (p.password.empty() ? "" : ":" + p.password);
            curl_easy_setopt(h.easy, CURLOPT_PROXYUSERPWD, h.proxyCredentials.c_str());
            updated = true;
        }
    }
    // Recorded even when no user name is known, so the handle counts as up to date until the
    // generation rises again.
    h.proxyGeneration = p.generation;
    return updated;
}

void CurlWriter::completeTransfer(Handle& h, int curlCode)
{
    if (curlCode != CURLE_OK)
        SHARE_LOG(LOG_ERROR, "curl_multi_info_read - Error in Transfer [%s(%2d)]",
                  curl_easy_strerror(CURLcode(curlCode)), curlCode);
    long http = 0;
    if (curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &http) != CURLE_OK)
        http = 200;
    // When the proxy refuses the tunnel, the server has sent no status and the code is 0. The
    // proxy's answer to CONNECT is used instead, so a 407 is recognised for HTTPS too; a
    // successful CONNECT leaves the 0.
    if (http == 0 && h.proxyUsed) {
        long connect = 0;
        if (curl_easy_getinfo(h.easy, CURLINFO_HTTP_CONNECTCODE, &connect) != CURLE_OK)
            connect = 200;
        SHARE_LOG(LOG_ERROR, " %d :: HTTP Connect Code: %ld ", 794, connect);
        if (connect >= 300)
            http = connect;
    }
    // Done before the retry decision, so that a retry already carries the new credentials.
    const bool updated = http == 407 && handleProxyAuth(h);
    CurlDataBuffer& b = *h.buffer;
    const int64_t now = base::Time::Now();
    // Rounded up to whole milliseconds: 1200 microseconds count as 2 ms.
    const int timeMs = int((now - h.sendTimeUs + 999) / 1000);
    SHARE_LOG(LOG_DEBUG, "HTTP transfer completed with status [%s(%2d)]", curl_easy_strerror(CURLcode(curlCode)),
              curlCode);

    CurlTransferResult result;
    result.sequenceNumber = b.sequenceNumber;
    result.payloadLength = int(b.payload.size());
    result.transferStatus = curlCode;
    result.httpStatus = int(http);
    result.transferTimeMs = timeMs;
    result.frameNumber = b.frameNumber;
    const bool failed = result.failed();

    // A retry keeps the handle in state 1 and queues no result, so the sender sees one result per
    // packet, that of the last attempt. 401 and 403 are final, as repeating the request with the
    // same token would not change the answer.
    if (failed && m_retry && !m_draining && timeMs <= kRetryWindowMs && h.retries < kMaxRetries && http != 401
        && http != 403) {
        SHARE_LOG(LOG_DEBUG, "Retrying the packet transmission. Upload duration: %.2fms", double(timeMs));
        ++h.retries;
        // Sleeps on the upload thread, so the writer's other transfers wait as well; m_lock is not
        // held meanwhile.
        std::this_thread::sleep_for(kRetryPause);
        startTransfer(h);
        return;
    }
    if (failed && !m_draining)
        SHARE_LOG(LOG_ERROR, "Error in transfer: [%s(%2d [HTTP Error Code: %ld]). Dropping the packet %3d (Size: %5d [Compressed: %5d])",
                  curl_easy_strerror(CURLcode(curlCode)), curlCode, http, b.sequenceNumber, int(b.payload.size()),
                  int(h.body.size()));
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastCompletionUs = now;
    if (!failed) {
        const double size = double(m_config.compress ? h.body.size() : b.payload.size());
        const uint32_t sent = ++m_packetsSent;
        // Updates the mean without storing the samples: a mean of 100 ms over three packets and a
        // fourth of 140 ms give 100 + 40 / 4 = 110 ms.
        m_avgTransferMs += (timeMs - m_avgTransferMs) / sent;
        m_bytesSent += size;
    } else {
        ++m_failedPackets;
    }
    h.buffer.reset();
    // A handle refused with 407 and without new credentials is parked until Configure brings a
    // proxy change, so that it does not fail packet after packet. A header writer's handle becomes
    // free instead, and its next packet may ask the user again.
    h.state = !isHeaderWriter() && http == 407 && !updated ? 2 : 0;
    m_results.push_back(result);
    // Wakes callers waiting for a free handle as well as a drain that waits for the last transfer.
    m_freed.notify_all();
}

} // namespace tandrel::share
