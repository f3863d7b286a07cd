/*
 * Runs HTTP transfers over one libcurl easy handle that is reused and keeps its options between
 * requests. Curl_Set_Options sets proxy, TLS, login and timeout, then one of the GET, POST or PUT
 * option sets adds URL, headers and body, and Curl_Write_Data_From_Server performs the transfer
 * into a string. A file download brings its own URL and headers and writes to disk. Both ways
 * share one status rule and repeat a request at most once after a proxy answered 407. Header list
 * and body stay in members because libcurl reads them during the transfer.
 */
#include "rest/CurlHandler.h"

#include "rest/RestLog.h"

#include <cstdio>
#include <mutex>

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

void initCurlOnce()
{
    // Global initialisation once per process; never undone, so handles of
    // other threads are unaffected.
    static std::once_flag once;
    // Constructors that race here wait until the first one has finished, so no handle is created
    // before the global set-up is complete.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Called once per received piece, so it appends. Exceptions are caught here because they must not
// travel through libcurl's C code.
size_t WriteMemoryCallback(char* data, size_t size, size_t count, void* context)
{
    const size_t bytes = size * count;
    try {
        static_cast<std::string*>(context)->append(data, bytes);
    } catch (const std::bad_alloc&) {
        RLOG(LOG_ERROR, "not enough memory (realloc returned NULL)");
        // Drops what has arrived so far, so that a cut-off body cannot be mistaken for a whole
        // one.
        static_cast<std::string*>(context)->clear();
        // A count other than the one delivered makes libcurl end the transfer with a write error.
        return 0;
    }
    return bytes;
}

size_t WriteFileCallback(char* data, size_t size, size_t count, void* context)
{
    FILE* file = static_cast<FILE*>(context);
    // Without a file the data is reported as taken, so the transfer runs on and its content is
    // dropped.
    if (!file)
        return size * count;
    // fwrite counts items and libcurl expects bytes, hence the multiplication in the return below.
    // A short write, on a full disk for instance, thus returns too little and ends the transfer.
    const size_t written = fwrite(data, size, count, file);
    if (written < count)
        RLOG(LOG_ERROR, "File Write operation failed. Bytes written = %d", static_cast<int>(written * size));
    return written * size;
}

// libcurl calls this regularly during a download. Zero lets the transfer go on, any other value
// ends it. The flag is only read here; Curl_File_Download_From_Server clears it.
int xferinfo_file_download(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto* abort = static_cast<std::atomic<bool>*>(context);
    if (!abort->load())
        return 0;
    // The total is 0 while the size is unknown, and the check avoids dividing by it. With 50 of
    // 200 bytes received the result is 25.
    const int percent = total > 0 ? static_cast<int>(now * 100 / total) : 0;
    RLOG(LOG_INFO, "File Download Abort - Progress: %d", percent);
    return 1;
}

} // namespace

// The longer prefixes are tested first, since "socks4a" also starts with "socks4" and "socks5h"
// with "socks5". The comparison is case-sensitive, and an address that does not start with "socks"
// counts as an HTTP proxy.
long CurlHandler::ProxyType(const std::string& url)
{
    // rfind with position 0 can only match at the start, so the rest of the address is not
    // searched.
    auto startsWith = [&](const char* prefix) { return url.rfind(prefix, 0) == 0; };
    if (!startsWith("socks"))
        return CURLPROXY_HTTP;
    if (startsWith("socks4a"))
        return CURLPROXY_SOCKS4A;
    if (startsWith("socks4"))
        return CURLPROXY_SOCKS4;
    // With the "h" form the proxy resolves the host name, with plain "socks5" the client does.
    if (startsWith("socks5h"))
        return CURLPROXY_SOCKS5_HOSTNAME;
    if (startsWith("socks5"))
        return CURLPROXY_SOCKS5;
    return CURLPROXY_SOCKS4;
}

namespace {

// The first offered method in the order Basic, Digest, Negotiate, NTLM,
// Digest-IE, NTLM with winbind; "any" when none is offered.
unsigned long chooseProxyAuth(long offered)
{
    static const unsigned long order[] = {CURLAUTH_BASIC, CURLAUTH_DIGEST, CURLAUTH_NEGOTIATE,
                                          CURLAUTH_NTLM, CURLAUTH_DIGEST_IE, CURLAUTH_NTLM_WB};
    // The offer is a bit mask, so the first hit in the list wins: a proxy that offers Digest and
    // NTLM gets Digest.
    for (unsigned long method : order) {
        if (static_cast<unsigned long>(offered) & method)
            return method;
    }
    return CURLAUTH_ANY;
}

} // namespace

CurlHandler::CurlHandler(const RestAPIConfig& config, long defaultTimeoutSeconds, bool ctrlIntrpKind,
                         bool presenterRoleKind, bool keyFrameRequestKind)
    : m_caBundle(config.sslCertificate)
    , m_defaultTimeout(defaultTimeoutSeconds)
    , m_ctrlIntrpKind(ctrlIntrpKind)
    , m_presenterRoleKind(presenterRoleKind)
    , m_keyFrameRequestKind(keyFrameRequestKind)
    , m_proxyURL(config.proxyURL)
    , m_proxyUserName(config.proxyUserName)
    , m_proxyPassword(config.proxyPassword)
    , m_proxyEnabled(config.enableProxy)
{
    // Has to come before curl_easy_init, which relies on the global set-up.
    initCurlOnce();
    // If this fails the object still exists: the option methods then return early, and performing
    // a request gives status 0 with CURLE_FAILED_INIT.
    m_easy.reset(curl_easy_init());
    if (!m_easy)
        RLOG(LOG_ERROR, "Curl Easy Init Failed");
    // curl_version() fills a static buffer on each call: read it once.
    static const std::string version = curl_version();
    RLOG(LOG_TRACE, "CURL version: %s", version.c_str());
}

CurlHandler::~CurlHandler() = default;

// Only stores the values. They reach libcurl with the next Curl_Set_Options, so a running transfer
// keeps its proxy. The lock lets another thread call this meanwhile.
void CurlHandler::ChangeProxySetting(const ProxySetting& proxy)
{
    std::lock_guard<std::mutex> guard(m_proxyMutex);
    m_proxyURL = proxy.proxyURL;
    m_proxyUserName = proxy.proxyUserName;
    m_proxyPassword = proxy.proxyPassword;
    m_proxyEnabled = proxy.enableProxy;
}

// Works byte by byte and leaves only letters, digits and four marks unescaped: "a b/c" becomes
// "a%20b%2Fc", and a UTF-8 character of two bytes becomes two escapes.
std::string CurlHandler::Curl_Escape_String(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned, or values from 0x80 up could be negative and index outside the
    // digit table.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half comes first: "/" is 0x2F, which gives digit 2 and then digit F.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Continues a query that the URL already has, or else begins one. The token is appended unescaped,
// so it must already be in a form that fits a URL.
std::string CurlHandler::AuthQuery(const std::string& url, const std::string& token)
{
    if (token.empty())
        return {};
    return (url.find('?') != std::string::npos ? "&auth=" : "?auth=") + token;
}

// Call it before the option sets. Each setting is written in both directions, on or off, because
// the handle would otherwise carry over the value of an earlier request.
void CurlHandler::Curl_Set_Options(const std::string& user, const std::string& password,
                                   const std::string& token, bool useGivenTimeout, long timeoutSeconds)
{
    CURL* easy = m_easy.get();
    if (!easy)
        return;
    // Local copies keep the lock short and make sure that address, user and password come from the
    // same ChangeProxySetting call.
    std::string proxyURL, proxyUser, proxyPassword;
    bool proxyEnabled;
    {
        std::lock_guard<std::mutex> guard(m_proxyMutex);
        proxyURL = m_proxyURL;
        proxyUser = m_proxyUserName;
        proxyPassword = m_proxyPassword;
        proxyEnabled = m_proxyEnabled;
    }
    if (!proxyEnabled)
        RLOG(LOG_DEBUG, "Proxy not enabled.");

    // The first option checks the certificate chain, and the value 2 in the next one checks that
    // the certificate names the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a bundle the library's default store stays in force (setting
    // NULL would switch it off).
    if (!m_caBundle.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_caBundle.c_str());

    // An enabled proxy without an address counts as no proxy.
    if (proxyEnabled && !proxyURL.empty()) {
        const long type = ProxyType(proxyURL);
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, type);
        curl_easy_setopt(easy, CURLOPT_PROXY, proxyURL.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, m_proxyAuthMethod);
        // Kept in a member because retryAfterProxyAuth needs the credentials again. If user or
        // password is missing it stays empty, and a 407 then goes back to the caller without a
        // repeat.
        m_proxyCredentials.clear();
        if (!proxyUser.empty() && !proxyPassword.empty())
            m_proxyCredentials = proxyUser + ":" + proxyPassword;
        // An HTTP proxy gets the credentials only once a 407 named its method.
        const bool sendNow = type != CURLPROXY_HTTP || m_proxyAuthMethod != CURLAUTH_ANY;
        // Null removes credentials set earlier. An HTTP proxy gets null while the method is still
        // CURLAUTH_ANY, whereas a SOCKS proxy gets them at once, since it has no 407 to answer
        // with.
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD,
                         !m_proxyCredentials.empty() && sendNow ? m_proxyCredentials.c_str() : nullptr);
    } else {
        // The empty text: no proxy, whatever the environment says.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, nullptr);
        m_proxyCredentials.clear();
    }

    if (!user.empty() && !password.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    } else {
        // Nothing may stay from an earlier request of this handle.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
        curl_easy_setopt(easy, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, nullptr);
    }
    (void)token; // the bearer header belongs to the option sets

    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tandrel/1.1");
    // Limits the whole transfer in seconds, not just the connection.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, useGivenTimeout ? timeoutSeconds : m_defaultTimeout);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // A status of 400 or more makes the transfer fail and keeps the error body out of the
    // response; statusAfterPerform can still read the code.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
}

// The caller must have checked m_easy. libcurl copies each header text into the list, so the
// temporary Authorization string may go, but it does not copy the list itself.
void CurlHandler::setHeaders(std::initializer_list<const char*> headers, const std::string& token)
{
    curl_slist* list = nullptr;
    for (const char* header : headers)
        list = curl_slist_append(list, header);
    if (!token.empty())
        list = curl_slist_append(list, ("Authorization: Bearer " + token).c_str());
    // Frees the list of the previous request and owns the new one until the next call. No transfer
    // runs between this line and the next, so the handle does not read the freed list.
    m_headers.reset(list);
    curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, list);
}

void CurlHandler::prepare(const std::string& url, long sslVersion)
{
    m_url = url;
    curl_easy_setopt(m_easy.get(), CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(m_easy.get(), CURLOPT_SSLVERSION, sslVersion);
    // Removes a "PUT" left by an earlier request; without this a later GET would still go out
    // under that word.
    curl_easy_setopt(m_easy.get(), CURLOPT_CUSTOMREQUEST, nullptr);
}

void CurlHandler::setBody(const std::string& body, const char* customMethod)
{
    m_body = body; // kept until the next request, so the transfer may read it
    curl_easy_setopt(m_easy.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_POSTFIELDS, m_body.data());
    // The explicit size lets the body contain zero bytes and spares libcurl from measuring it.
    curl_easy_setopt(m_easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
    // Null leaves the method as POST. "PUT" only replaces the word in the request line, while the
    // body is sent in the same way.
    curl_easy_setopt(m_easy.get(), CURLOPT_CUSTOMREQUEST, customMethod);
}

void CurlHandler::Curl_GET_Request_Options(const std::string& url, const std::string& token)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!m_easy)
        return;
    // "Expect:" without a value removes that header, so libcurl does not wait for a "100 Continue"
    // before sending a larger body.
    setHeaders({"Expect:", "Connection: Keep-Alive"}, token);
    prepare(url, CURL_SSLVERSION_TLSv1_1);
    // Switches the handle back to GET after a request with a body.
    curl_easy_setopt(m_easy.get(), CURLOPT_HTTPGET, 1L);
    // The empty text offers every encoding that this libcurl can decode, and the answer arrives
    // decoded.
    curl_easy_setopt(m_easy.get(), CURLOPT_ACCEPT_ENCODING, "");
}

void CurlHandler::Curl_POST_Request_Options(const std::string& url, const std::string& body,
                                            const std::string& token)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!m_easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json", "Content-Type: application/json"},
               token);
    prepare(url, CURL_SSLVERSION_TLSv1_1);
    setBody(body, nullptr);
}

void CurlHandler::Curl_GET_Request_PubNub(const std::string& url, const std::string& token,
                                          const std::string& suffix)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!m_easy)
        return;
    // The token is left out of the headers because it travels in the query here.
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json"}, {});
    const std::string escaped = suffix.empty() ? std::string() : Curl_Escape_String(suffix);
    // Only the suffix is escaped, and the token follows it. The URL "h/x?t=" with suffix "b c" and
    // token K becomes "h/x?t=b%20c&auth=K"; the "&" is chosen by looking at the URL without the
    // suffix.
    prepare(url + escaped + AuthQuery(url, token), CURL_SSLVERSION_TLSv1_1);
    curl_easy_setopt(m_easy.get(), CURLOPT_HTTPGET, 1L);
}

// Common to the Firebase POST and PUT, which differ only in customMethod; null means a plain POST.
void CurlHandler::firebaseBodyRequest(const std::string& url, const std::string& token, const std::string& body,
                                      const char* customMethod)
{
    if (!m_easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json", "Content-Type: application/json"},
               {});
    prepare(url + AuthQuery(url, token), CURL_SSLVERSION_TLSv1_1);
    setBody(body, customMethod);
}

void CurlHandler::Curl_POST_Request_Firebase(const std::string& url, const std::string& token,
                                             const std::string& body)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    firebaseBodyRequest(url, token, body, nullptr);
}

void CurlHandler::Curl_PUT_Request_Firebase(const std::string& url, const std::string& token,
                                            const std::string& body)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    firebaseBodyRequest(url, token, body, "PUT");
}

// Returns the server's status if there is one. Otherwise a CONNECT answer of 300 or more stands in
// for it, so a proxy that refuses a tunnel with 407 is noticed as well; 0 means that no usable
// answer came.
uint32_t CurlHandler::statusAfterPerform(int line)
{
    long code = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code != 0)
        return static_cast<uint32_t>(code);
    // An unknown connect code is treated as 200, which leads to a result of 0 below.
    long connectCode = 200;
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode) != CURLE_OK || connectCode == 0)
        connectCode = 200;
    RLOG(LOG_ERROR, " %d :: HTTP Connect Code: %ld ", line, connectCode);
    return connectCode >= 300 ? static_cast<uint32_t>(connectCode) : 0;
}

// Stores the libcurl result and logs failures but decides nothing; the callers judge by the
// status. The flag only changes the wording of the log.
void CurlHandler::performOnce(bool firstAttempt)
{
    m_lastResult = curl_easy_perform(m_easy.get());
    if (m_lastResult == CURLE_OK)
        return;
    long code = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
    if (firstAttempt) {
        RLOG(LOG_ERROR, "curl_easy_perform() failed: [%s (%d)]", curl_easy_strerror(m_lastResult),
             static_cast<int>(m_lastResult));
        RLOG(LOG_ERROR, "HTTP ERROR Response Code: %ld", code);
    } else {
        RLOG(LOG_ERROR, "curl_easy_perform() failed: %s", curl_easy_strerror(m_lastResult));
        RLOG(LOG_ERROR, "HTTP Response Code: %ld", code);
    }
}

uint32_t CurlHandler::perform(std::string& response)
{
    // The repeat appends to the same string, so whatever the first attempt left must go
    // beforehand.
    return PerformPrepared([&response] { response.clear(); });
}

// Expects all options to be set, including the target for received data. beforeRetry runs only if
// the request is repeated, so that the caller can empty that target.
uint32_t CurlHandler::PerformPrepared(const std::function<void()>& beforeRetry)
{
    if (!m_easy) {
        m_lastResult = CURLE_FAILED_INIT;
        return 0;
    }
    performOnce(true);
    const uint32_t status = statusAfterPerform(__LINE__);
    if (status != 407)
        return status;
    return retryAfterProxyAuth(beforeRetry);
}

uint32_t CurlHandler::retryAfterProxyAuth(const std::function<void()>& beforeRetry)
{
    RLOG(LOG_ERROR, "Proxy Authentication Failed");
    long offered = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_PROXYAUTH_AVAIL, &offered);
    // Remembered beyond this request, even if there are no credentials: the next Curl_Set_Options
    // uses the method and may send credentials at once.
    m_proxyAuthMethod = chooseProxyAuth(offered);
    curl_easy_setopt(m_easy.get(), CURLOPT_PROXYAUTH, m_proxyAuthMethod);
    if (m_proxyCredentials.empty())
        return 407;
    RLOG(LOG_INFO, "Proxy Authentication Failed: Reusing Credentials");
    // Needed because Curl_Set_Options may have held them back while the method was unknown.
    curl_easy_setopt(m_easy.get(), CURLOPT_PROXYUSERPWD, m_proxyCredentials.c_str());
    if (beforeRetry)
        beforeRetry();
    // The only repeat: a second 407 is simply returned as the status.
    performOnce(false);
    return statusAfterPerform(__LINE__);
}

// Received data is appended, so the caller should pass an empty string.
uint32_t CurlHandler::Curl_Write_Data_From_Server(std::string& response)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!m_easy) {
        m_lastResult = CURLE_FAILED_INIT;
        return 0;
    }
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(m_easy.get(), CURLOPT_NOPROGRESS, 1L);
    return perform(response);
}

// Proxy, TLS and login stay as the handle has them from an earlier Curl_Set_Options. The result is
// 0 if the file cannot be opened or the download was aborted.
uint32_t CurlHandler::Curl_File_Download_From_Server(const std::string& url, const std::string& path)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    // Clears an old abort request, which would otherwise end this download at its first progress
    // call.
    m_downloadAbort = false;
    if (!m_easy)
        return 0;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        RLOG(LOG_ERROR, "Error while opening the file - %s", path.c_str());
        return 0;
    }
    RLOG(LOG_TRACE, "Download file opened Successfully");
    CURL* easy = m_easy.get();
    setHeaders({"Expect:", "Connection: Keep-Alive"}, {});
    prepare(url, CURL_SSLVERSION_TLSv1_1);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L);
    // No limit on the total time, since a large file may take long; only connecting is limited, to
    // 10 seconds.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteFileCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, xferinfo_file_download);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &m_downloadAbort);
    // Despite its name, 0 switches progress calls on; without it the abort flag would not be
    // looked at.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    performOnce(true);
    // Reads and clears the flag in one step, so that a request arriving between the two cannot be
    // lost unseen.
    const bool aborted = m_downloadAbort.exchange(false);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    // After an abort the status is 0, even if the server had already answered with 200.
    uint32_t status = aborted ? 0 : statusAfterPerform(__LINE__);
    if (status == 407) {
        // The repeat writes the file from its start again.
        file = freopen(path.c_str(), "wb", file);
        // freopen closes the old stream even when it fails, so after a null result there is
        // nothing to close and the status stays 407.
        if (file) {
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
            // No step before the repeat is needed, because reopening with "wb" has already emptied
            // the file.
            status = retryAfterProxyAuth({});
        }
    }
    if (file)
        fclose(file);
    return status;
}

} // namespace tandrel::rest
