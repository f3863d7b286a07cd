/*
 * Builds and runs the HTTP requests of the chat, file-sharing and remote-control code on one
 * reusable libcurl handle. Each request takes three steps in a fixed order: Curl_Set_Options
 * resets the handle, one builder sets address, headers and body, and an overload of
 * Curl_Write_Data_From_Server attaches the target and its callbacks and runs perform. Address,
 * headers and body are kept in members because libcurl reads some of them during the transfer. The
 * callbacks steer a running transfer through their return values: they store or parse bytes,
 * supply an upload, report progress, or end the request on a stop, a settings change or silence.
 * Trace output passes through the masking functions before it is logged.
 */
#include "chat/ChatCurlHandler.h"

#include "base/Time.h"
#include "chat/ChatLog.h"
#include "chat/ChatStreamReceiver.h"
#include "rest/Base64.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tandrel::chat {
namespace {

using namespace tandrel::base;

// Supplies only the initial settings, once, from the constructor. Later proxy changes go through
// changeProxySetting.
RestAPIConfig transferConfig(const ChatProxySetting& proxy, const std::string& caFile)
{
    RestAPIConfig config;
    config.sslCertificate = caFile;
    config.enableProxy = proxy.enableProxy;
    config.proxyURL = proxy.proxyURL;
    config.proxyUserName = proxy.proxyUserName;
    config.proxyPassword = proxy.proxyPassword;
    return config;
}

// libcurl delivers a reply in blocks of any size, so each is appended. Returning a different
// number than it passed in makes libcurl fail the transfer. The exception is caught here because
// it must not travel through libcurl's C code.
size_t WriteMemoryCallback(char* data, size_t size, size_t count, void* target)
{
    const size_t bytes = size * count;
    try {
        static_cast<ResponseBuffer*>(target)->append(data, bytes);
    } catch (const std::bad_alloc&) {
        CLOG(LOG_ERROR, " not enough memory (realloc returned NULL) ");
        return 0;
    }
    return bytes;
}

// A plain transfer into a chat context (a PubNub long poll): the reply is
// read after the transfer; the stop flags end it early.
size_t WriteMemoryCallbackStoppable(char* data, size_t size, size_t count, void* target)
{
    auto* context = static_cast<ChatStreamContext*>(target);
    // Stamped before the bytes are stored, since any arrival proves the connection alive and
    // restarts the silence limit.
    context->lastActivity = TimeTicks::Now();
    if (WriteMemoryCallback(data, size, count, &context->buffer) != size * count)
        return 0;
    // The block is already in the buffer at this point; the 0 only makes libcurl end the transfer
    // with a write error.
    return context->stopRequested || context->settingsChanged ? 0 : size * count;
}

size_t WriteToSink(char* data, size_t size, size_t count, void* target)
{
    // The sink returns false to refuse more data, which ends the transfer the same way as a failed
    // write.
    const auto& sink = *static_cast<const ChatCurlHandler::Sink*>(target);
    return sink(data, size * count) ? size * count : 0;
}

bool silent(int64_t lastActivity, int64_t limitUs, bool& expired)
{
    // The limit is in microseconds, so 90 seconds are 90000000, and 0 or less switches the check
    // off.
    if (limitUs <= 0 || TimeTicks::Now() - lastActivity < limitUs)
        return false;
    CLOG(LOG_ERROR, "Stream silent for %lld ms: ending the request", static_cast<long long>(limitUs / 1000));
    // Lets the owner tell a silent stream from a requested stop, as libcurl reports both as an
    // abort by the callback.
    expired = true;
    return true;
}

// libcurl calls the progress functions at least once a second, also while
// nothing arrives, so stops and settings changes reach a quiet stream.
int checkChatStreamStop(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* context = static_cast<ChatStreamContext*>(target);
    // A nonzero return makes libcurl abort. The flags are tested before the silence, so a
    // requested stop is not logged as a silent stream.
    if (context->stopRequested || context->settingsChanged)
        return 1;
    return silent(context->lastActivity, context->silenceLimitUs, context->silenceExpired) ? 1 : 0;
}

int checkRemoteStreamStop(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* context = static_cast<RemoteCtrlStreamContext*>(target);
    // Same rule as for the chat streams, but this flag has the opposite sense: the stream runs
    // while keepRunning is true.
    if (!context->keepRunning || context->settingsChanged)
        return 1;
    return silent(context->lastActivity, context->silenceLimitUs, context->silenceExpired) ? 1 : 0;
}

void report(TransferProgress& progress, int32_t percent)
{
    // A repeated percentage is not reported, so callers may call this as often as they like.
    // Without a callback it does nothing.
    if (!progress.callback || percent == progress.lastPercent)
        return;
    FileShareStatus status;
    status.fileId = progress.firstLabel;
    status.fileName = progress.secondLabel;
    // This is the total given to setProgress: the expected size on the wire for a chunked upload,
    // and 0 for a download.
    status.fileSize = progress.total;
    status.statusKind = FILE_STATUS_PROGRESS;
    status.statusValue = percent;
    // The status lives on the stack, so the callback must copy what it wants to keep.
    progress.callback(progress.userData, &status);
    progress.lastPercent = percent;
}

int xferinfo(void* target, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
             curl_off_t uploaded)
{
    auto* progress = static_cast<TransferProgress*>(target);
    const double now = TimeTicks::Now() / 1e6;
    // The first call only starts the clock, so the first report comes a second later at the
    // earliest.
    if (progress->lastReportTime == 0)
        progress->lastReportTime = now;
    if (now - progress->lastReportTime >= 1.0) {
        progress->lastReportTime = now;
        int64_t percent = 0;
        // Received bytes take precedence over sent ones. A total of 0 means the length is unknown
        // and gives 0 percent; otherwise 3000000 of 12000000 bytes give 25.
        if (downloaded > 0)
            percent = downloadTotal ? downloaded * 100 / downloadTotal : 0;
        else
            percent = uploadTotal ? uploaded * 100 / uploadTotal : 0;
        report(*progress, static_cast<int32_t>(std::min<int64_t>(percent, 100)));
    }
    // Checked on every call, not just once a second, so an abort does not wait for the next
    // report.
    return progress->abort && *progress->abort ? 1 : 0;
}

int xferinfo_v2(void* target, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* progress = static_cast<TransferProgress*>(target);
    if (downloaded > 0) {
        if (downloadTotal)
            report(*progress, static_cast<int32_t>(std::min<int64_t>(downloaded * 100 / downloadTotal, 100)));
    } else if (uploaded > 0 && uploaded != progress->lastUploadCount) {
        // libcurl counts per transfer, while the shared counter may run across several requests,
        // so only the difference is added. If a repeated request starts counting again, the
        // difference is negative: after 500 bytes, a count of 100 gives -400, which takes the
        // abandoned bytes back out.
        const int64_t delta = uploaded - progress->uploadedSoFar;
        progress->uploadedSoFar += delta;
        int64_t shared = delta;
        if (progress->sharedCounter)
            shared = (*progress->sharedCounter += delta);
        // With a shared counter of 600 and a total of 1000 this reports 60. The total is an
        // estimate that ignores the text around the file data, so the value is capped at 100.
        if (progress->total > 0)
            report(*progress, static_cast<int32_t>(std::min<int64_t>(shared * 100 / progress->total, 100)));
        progress->lastUploadCount = uploaded;
    }
    return progress->abort && *progress->abort ? 1 : 0;
}

size_t readChunkedUploadBody(char* buffer, size_t size, size_t count, void* target)
{
    // Each call hands over one piece: first the head, then blocks of encoded file data, then the
    // tail, and at last 0, which tells libcurl that the body is complete. The state carries the
    // position from call to call.
    auto* state = static_cast<ChunkedUploadState*>(target);
    const size_t room = size * count;
    if (room == 0)
        return 0;
    auto copy = [&](const std::string& text) {
        // Head and tail are each sent by a single call and are not resumed, so each must fit into
        // the buffer libcurl offers.
        const size_t n = std::min(room, text.size());
        std::copy(text.data(), text.data() + n, buffer);
        ++state->pieces;
        return n;
    };
    if (!state->headSent) {
        state->headSent = true;
        return copy(state->head);
    }
    if (!state->fileDone) {
        // Whole three-byte groups only, so "=" padding can only end the file.
        int64_t want = static_cast<int64_t>(room * 3 / 4) / 3 * 3;
        // A room of 16372 bytes gives 12279 file bytes, which encode to exactly 16372 characters.
        // Near the end only what remains is read: 100 bytes encode to 136 characters, padding
        // included.
        want = std::min(want, state->fileSize - state->offset);
        const int64_t encodedLength = (want + 2) / 3 * 4;
        // A block that would pass the limit is not started. The tail then closes this request with
        // fileDone still false, and the file position stays where the next part must begin.
        if (want > 0 && state->base64Count + encodedLength <= kMaxBase64PerRequest) {
            std::string bytes(static_cast<size_t>(want), '\0');
            const size_t got = fread(&bytes[0], 1, bytes.size(), state->file);
            // Bytes are still owed here, so reading none means that the file shrank or could not
            // be read. Aborting keeps a short body from being sent as complete, and readFailed
            // tells the owner the cause.
            if (got == 0) {
                state->readFailed = true;
                return CURL_READFUNC_ABORT;
            }
            state->lastRead = static_cast<int32_t>(got);
            // Advances by what was really read, so a short read is followed by another one from
            // the right place.
            state->offset += static_cast<int64_t>(got);
            const std::string encoded = Base64ChunkEncode(reinterpret_cast<unsigned char*>(&bytes[0]), got);
            state->base64Count += static_cast<int64_t>(encoded.size());
            // Set as soon as the last byte is read, so that the next call goes straight to the
            // tail. An empty file gets there through the test further down, having read nothing.
            if (state->offset >= state->fileSize)
                state->fileDone = true;
            ++state->pieces;
            std::copy(encoded.begin(), encoded.end(), buffer);
            return encoded.size();
        }
        // The file is done, or this request is full: the tail ends it.
        if (want <= 0)
            state->fileDone = true;
    }
    if (!state->tailSent) {
        state->tailSent = true;
        return copy(state->tail);
    }
    // Makes the state ready for another part of the same file. Since fileDone is cleared too, the
    // owner must compare endOffset with fileSize to see whether more is left. The Base64 count is
    // not cleared here and must be 0 again before the next part.
    state->headSent = state->tailSent = state->fileDone = false;
    state->endOffset = state->offset;
    return 0;
}

// libcurl's verbose output: info text, and header dumps with their secrets
// masked. Bodies are never logged, only their sizes.
int curl_trace(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    const char* what = nullptr;
    switch (type) {
    case CURLINFO_TEXT: {
        // Tested before the string is built, so masking costs nothing when the line would not be
        // logged.
        if (!LogIsOn(LOG_DEBUG))
            return 0;
        std::string text(data, size);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // Info lines can quote addresses and headers, so they need the same masking as the header
        // dumps.
        CLOG(LOG_DEBUG, "CURL-> Info: %s", MaskTraceSecrets(text).c_str());
        return 0;
    }
    case CURLINFO_HEADER_IN:
    case CURLINFO_HEADER_OUT:
        if (LogIsOn(LOG_TRACE)) {
            const std::string dump = TraceHeaderDump(type == CURLINFO_HEADER_IN ? "CURL-> Recv header" : "CURL-> Send header",
                                                     data, size);
            LogPrintf(LOG_TRACE, __FILE__, "dump", __LINE__, "%s", dump.c_str());
        }
        return 0;
    case CURLINFO_DATA_IN: what = "CURL-> Recv data"; break;
    case CURLINFO_DATA_OUT: what = "CURL-> Send data"; break;
    case CURLINFO_SSL_DATA_IN: what = "CURL-> Recv SSL data"; break;
    case CURLINFO_SSL_DATA_OUT: what = "CURL-> Send SSL data"; break;
    default: return 0;
    }
    // The precision pads with zeros: 300 bytes appear as "0000000300 bytes (0x0000012c)".
    CLOG(LOG_DEBUG, "%s, %10.10ld bytes (0x%8.8lx)", what, static_cast<long>(size), static_cast<long>(size));
    return 0;
}

// Replaces text[from, first of `stops` or the end) with "****"; returns the
// position after the mask.
size_t maskUntil(std::string& text, size_t from, const char* stops)
{
    // In "auth=abc&x" with from at 5, the text becomes "auth=****&x" and the result is 9, the
    // position of the "&". Searching on from there cannot find the mask again, so the callers'
    // loops end.
    size_t end = text.find_first_of(stops, from);
    if (end == std::string::npos)
        end = text.size();
    text.replace(from, end - from, "****");
    return from + 4;
}

// Only the text is lowered, so the prefix must be given in lower case. Text that ends before the
// prefix does is no match.
bool startsWithNoCase(const std::string& text, size_t at, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (at + i >= text.size() || std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

} // namespace

std::string Base64ChunkEncode(const unsigned char* bytes, size_t length)
{
    return rest::EncodeBase64(bytes, length);
}

std::string MaskTraceSecrets(std::string text)
{
    // A secret in a query ends at the next "&", one in a path at the next "/". Both sets also hold
    // quotes and line ends, because an address may stand inside a longer log line.
    static const char kValueEnd[] = "& #\r\n\"'";
    static const char kSegmentEnd[] = "/?& #\r\n\"'";
    // The realtime-database token in any address.
    for (size_t at = 0; (at = text.find("auth=", at)) != std::string::npos;) {
        // Masks only a real query parameter. A longer name that merely ends in "auth=" is stepped
        // over, which also keeps the search moving.
        if (at > 0 && (text[at - 1] == '?' || text[at - 1] == '&'))
            at = maskUntil(text, at + 5, kValueEnd);
        else
            at += 5;
    }
    // PubNub addresses: the keys, and a publish's message, which travels in the path.
    for (size_t at = 0; (at = text.find("/publish/", at)) != std::string::npos;) {
        size_t pos = maskUntil(text, at + 9, kSegmentEnd); // publish key
        // Walks the four segments after the publish key, masking the first and skipping the other
        // three. It ends early when the address is cut short.
        for (int segment = 0; segment < 4 && pos < text.size() && text[pos] == '/'; ++segment) {
            if (segment == 0)
                pos = maskUntil(text, pos + 1, kSegmentEnd); // subscribe key
            else if (const size_t next = text.find_first_of(kSegmentEnd, pos + 1); next != std::string::npos)
                pos = next; // "0", the channel, "0"
            else
                pos = text.size();
        }
        // The slash is not among the stops here, so a message that contains one is masked as a
        // whole.
        if (pos < text.size() && text[pos] == '/')
            pos = maskUntil(text, pos + 1, "? #\r\n\"'");
        at = pos;
    }
    // In these PubNub addresses the subscribe key follows directly after the marker.
    for (const char* marker : {"/subscribe/", "/sub-key/"}) {
        const size_t length = std::strlen(marker);
        for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos;)
            at = maskUntil(text, at + length, kSegmentEnd);
    }
    // Credentials in header lines.
    for (size_t line = 0; line < text.size();) {
        // Only the start of a line is compared, so the same word inside a value is left alone.
        for (const char* name : {"authorization:", "proxy-authorization:"}) {
            if (startsWithNoCase(text, line, name)) {
                size_t value = line + std::strlen(name);
                while (value < text.size() && text[value] == ' ')
                    ++value;
                // The whole value goes, with the scheme name in front of the credentials. The line
                // end is kept, as both the search below and the dump rely on it.
                maskUntil(text, value, "\r\n");
                break;
            }
        }
        // Searched from the start of the line, which the replacement did not move, although it may
        // have changed the length of the text after it.
        const size_t next = text.find('\n', line);
        line = next == std::string::npos ? text.size() : next + 1;
    }
    return text;
}

std::string TraceHeaderDump(const char* label, const char* data, size_t size)
{
    std::string text(data, size);
    // The final line end is removed so that the dump does not finish with an empty row.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // Masked as a whole before it is split, because a secret broken over two rows could no longer
    // be recognised.
    text = MaskTraceSecrets(std::move(text));
    char number[64];
    // Shows the size as received, while the offsets at the start of the rows count in the masked
    // text.
    snprintf(number, sizeof number, ", %10.10ld bytes (0x%8.8lx)", static_cast<long>(size), static_cast<long>(size));
    std::string dump = std::string(label) + number;
    constexpr size_t kWidth = 64;
    for (size_t i = 0; i < text.size();) {
        snprintf(number, sizeof number, "\n%4.4lx: ", static_cast<unsigned long>(i));
        dump += number;
        size_t c = 0;
        for (; c < kWidth && i + c < text.size(); ++c) {
            // For "A: b" CR LF "C: d" the first row holds 4 characters, c becomes 6 with the pair
            // skipped, and the next row starts at offset 0006. Each header thus gets its own row.
            if (text[i + c] == '\r' && i + c + 1 < text.size() && text[i + c + 1] == '\n') {
                c += 2; // a CR LF pair ends the line early
                break;
            }
            const auto byte = static_cast<unsigned char>(text[i + c]);
            // Control characters and bytes above 0x7F become dots, so a header cannot break the
            // layout of the log.
            dump += byte < 0x20 || byte > 0x7F ? '.' : static_cast<char>(byte);
        }
        i += c;
    }
    return dump;
}

// stopCheck makes plain transfers into a chat context obey its stop and settings flags; event
// streams do so in any case. defaultTimeout, in seconds, applies when Curl_Set_Options is given a
// negative value.
ChatCurlHandler::ChatCurlHandler(const ChatProxySetting& proxy, const std::string& caFile,
                                 const std::string& authToken, ChatFileStatusCallback progressCallback,
                                 bool stopCheck, long defaultTimeout)
    : m_transfer(transferConfig(proxy, caFile), defaultTimeout)
    , m_stopCheck(stopCheck)
    , m_defaultTimeout(defaultTimeout)
    , m_progressCallback(progressCallback)
    , m_authToken(authToken)
{
    CLOG_ENTRY();
}

ChatCurlHandler::~ChatCurlHandler() = default;

void ChatCurlHandler::changeProxySetting(const ChatProxySetting& proxy)
{
    CLOG_ENTRY();
    ProxySetting setting;
    setting.proxyURL = proxy.proxyURL;
    setting.proxyUserName = proxy.proxyUserName;
    setting.proxyPassword = proxy.proxyPassword;
    setting.enableProxy = proxy.enableProxy;
    m_transfer.ChangeProxySetting(setting);
}

void ChatCurlHandler::changeAuthToken(const std::string& token)
{
    CLOG_ENTRY();
    // The token may be changed from another thread while a builder reads it. A request already
    // built keeps the old token in its address, and the next builder uses the new one.
    std::lock_guard<std::mutex> guard(m_tokenMutex);
    m_authToken = token;
}

std::string ChatCurlHandler::withAuth(const std::string& url) const
{
    std::lock_guard<std::mutex> guard(m_tokenMutex);
    return url + rest::CurlHandler::AuthQuery(url, m_authToken);
}

// Converts a rate to the bytes per second libcurl expects, so 8000 kbps become 1000000. Files up
// to the threshold return 0, which libcurl reads as unlimited: with 1024 KiB, a file of 1048576
// bytes is not slowed. The operands are widened first so that the products cannot overflow.
int64_t ChatCurlHandler::SpeedCap(int64_t size, int32_t rateKbps, int32_t thresholdKiB)
{
    if (static_cast<int64_t>(thresholdKiB) * 1024 >= size)
        return 0;
    return static_cast<int64_t>(rateKbps) * 1000 / 8;
}

// Estimates how many bytes a file takes as chunked Base64. It serves only as the 100 percent mark
// for progress and is not sent as a length. For 30000 bytes there are 40000 characters in chunks
// of 16372, 16372 and 7256, giving 16381 + 16381 + 7264 + 39 = 40065.
int64_t ChatCurlHandler::ChunkedWireSize(int64_t size)
{
    int64_t base64 = 4 * ((size + 2) / 3);
    int64_t sum = 0;
    // The loop body runs at least once, so an empty file still counts one chunk and comes to 5 +
    // 39 = 44; the total used as a divisor is never 0.
    do {
        const int64_t chunk = std::min<int64_t>(base64, 16372);
        // Each chunk adds the digits of its length and the two line ends around the data, four
        // bytes.
        sum += static_cast<int64_t>(std::to_string(chunk).size()) + chunk + 4;
        base64 -= chunk;
    } while (base64 > 0);
    return sum + 39;
}

void ChatCurlHandler::Curl_Set_Options(int timeoutSeconds)
{
    CLOG_ENTRY();
    CURL* easy = m_transfer.EasyHandle();
    if (!easy)
        return;
    // Every request starts from the library's defaults (the builders differ
    // in body sources and callbacks); the connection cache stays.
    curl_easy_reset(easy);
    // Freed only after the reset: libcurl keeps a pointer to the header list, and the handle must
    // forget it first. Progress is switched off as well, so a plain request does not report under
    // the labels of an earlier file.
    m_headers.reset();
    m_progressOn = false;
    // A negative value selects the handler's default, while 0 means no limit to libcurl.
    m_transfer.Curl_Set_Options({}, {}, {}, true, timeoutSeconds < 0 ? m_defaultTimeout : timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tandrel/1.2");
    // To libcurl 0 means its built-in connect limit, not an endless wait. File requests set a
    // shorter one afterwards.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 0L);
    // Redirections stay on https: a file address must not be turned into a
    // plain-text request that carries the token.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Verbose tracing costs a callback per block: only while its lines are logged.
    if (LogIsOn(LOG_DEBUG)) {
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, curl_trace);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    }
}

// libcurl does not copy the list, so m_headers owns it until the next request. The entry "Expect:"
// without a value removes that header, so a larger upload does not pause for a "100 Continue"
// reply. The caller has already checked that the handle exists.
void ChatCurlHandler::setHeaders(std::initializer_list<const char*> headers)
{
    curl_slist* list = nullptr;
    for (const char* header : headers)
        list = curl_slist_append(list, header);
    m_headers.reset(list);
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_HTTPHEADER, list);
}

void ChatCurlHandler::prepare(const std::string& url, bool tlsFloor)
{
    m_url = withAuth(url);
    CURL* easy = m_transfer.EasyHandle();
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    // The constant names the lowest version allowed; libcurl still negotiates a newer one when the
    // server offers it.
    if (tlsFloor)
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_1));
}

// Must follow Curl_Set_Options, whose time limits it replaces. A large file may take any length of
// time, so there is no overall limit, but connecting may take only 30 seconds.
void ChatCurlHandler::prepareFileRequest(const std::string& url, bool stallLimit)
{
    prepare(url, true);
    CURL* easy = m_transfer.EasyHandle();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 0L);
    // Ends a transfer that stays below 1 byte per second for 60 seconds. The two upload builders
    // do not ask for it; the download and delete builders do.
    if (stallLimit) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    }
}

void ChatCurlHandler::setBody(const std::string& body, const char* method)
{
    m_body = body; // kept until the next builder, so the transfer may read it
    CURL* easy = m_transfer.EasyHandle();
    // PUT is sent as a POST with the method name replaced. A null method leaves it a real POST.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the data. The size is passed separately, so a
    // body containing zero bytes is sent in full.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
}

void ChatCurlHandler::Curl_GET_Request_Options(const std::string& url)
{
    CLOG_ENTRY();
    if (!m_transfer.EasyHandle())
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json"});
    prepare(url, true);
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_HTTPGET, 1L);
}

void ChatCurlHandler::Curl_GET_Streaming_RESTAPI_Firebase(const std::string& url)
{
    CLOG_ENTRY();
    if (!m_transfer.EasyHandle())
        return;
    // This Accept header is what makes Firebase keep the connection open and send events instead
    // of a single reply.
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: text/event-stream"});
    prepare(url, true);
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_HTTPGET, 1L);
    // A stream has no natural end, so the time limit is lifted. The silence limit and the stop
    // flags in the context end it instead.
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_TIMEOUT, 0L);
    // Makes the chat context overload use the callback that handles events as they arrive, instead
    // of collecting the reply.
    m_streamingMode = true;
}

void ChatCurlHandler::Curl_GET_Request_PubNub(const std::string& url, const std::string& text)
{
    CLOG_ENTRY();
    if (!m_transfer.EasyHandle())
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json"});
    // The auth query is decided on the given URL (the escaped text holds no "?").
    const std::string full = url + rest::CurlHandler::Curl_Escape_String(text);
    {
        // The token is added here and not through prepare, which would judge the complete address
        // including the escaped text.
        std::lock_guard<std::mutex> guard(m_tokenMutex);
        m_url = full + rest::CurlHandler::AuthQuery(url, m_authToken);
    }
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_1));
    curl_easy_setopt(m_transfer.EasyHandle(), CURLOPT_HTTPGET, 1L);
}

void ChatCurlHandler::Curl_PUT_Request_Firebase(const std::string& url, const std::string& body)
{
    CLOG_ENTRY();
    if (!m_transfer.EasyHandle())
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json", "Content-Type: application/json"});
    prepare(url, true);
    // In Firebase a PUT replaces what the node holds, whereas the POST of the next builder adds a
    // new child under it.
    setBody(body, "PUT");
}

void ChatCurlHandler::Curl_POST_Request_Firebase(const std::string& url, const std::string& body)
{
    CLOG_ENTRY();
    if (!m_transfer.EasyHandle())
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json", "Content-Type: application/json"});
    prepare(url, true);
    setBody(body, nullptr);
}

void ChatCurlHandler::setProgress(const std::string& firstLabel, const std::string& secondLabel, int64_t total,
                                  void* userData, int64_t* sharedCounter, bool chunked)
{
    // Starts from a fresh object so that the last percentage and byte counts of an earlier file do
    // not carry over. The abort flag is not cleared here, so an abort requested before the start
    // still ends the transfer at its first progress call.
    m_progress = TransferProgress();
    m_progress.firstLabel = firstLabel;
    m_progress.secondLabel = secondLabel;
    m_progress.total = total;
    m_progress.userData = userData;
    m_progress.abort = &m_abort;
    m_progress.sharedCounter = sharedCounter;
    m_progress.callback = m_progressCallback;
    // Only noted here; perform installs the callback that fits the choice of chunked.
    m_progressOn = true;
    m_chunkedProgress = chunked;
}

void ChatCurlHandler::Curl_POST_FileShare_Request(const std::string& firstLabel, const std::string& secondLabel,
                                                  int64_t size, const std::string& url, const std::string& body,
                                                  void* userData, int32_t rateKbps, int32_t thresholdKiB,
                                                  int32_t mode)
{
    CLOG_ENTRY();
    CURL* easy = m_transfer.EasyHandle();
    if (!easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json", "Content-Type: application/json"});
    prepareFileRequest(url, false);
    curl_easy_setopt(easy, CURLOPT_MAX_SEND_SPEED_LARGE,
                     static_cast<curl_off_t>(SpeedCap(size, rateKbps, thresholdKiB)));
    // In other modes no progress callback is installed, so the request neither reports nor reacts
    // to the abort flag.
    if (mode == 1)
        setProgress(firstLabel, secondLabel, size, userData, nullptr, false);
    setBody(body, "PUT");
}

void ChatCurlHandler::Curl_POST_FileShare_Request_v2(const std::string& firstLabel, const std::string& secondLabel,
                                                     int64_t fileSize, const std::string& url, void* userData,
                                                     int32_t rateKbps, int32_t thresholdKiB, int64_t* sharedCounter)
{
    CLOG_ENTRY();
    CURL* easy = m_transfer.EasyHandle();
    if (!easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json", "Content-Type: application/json",
                "Transfer-Encoding: chunked"});
    prepareFileRequest(url, false);
    curl_easy_setopt(easy, CURLOPT_MAX_SEND_SPEED_LARGE,
                     static_cast<curl_off_t>(SpeedCap(fileSize, rateKbps, thresholdKiB)));
    // No body is set here, because the data is read piece by piece. This builder therefore has to
    // be followed by the ChunkedUploadState overload, which supplies the read callback.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The total covers the whole file even when this request carries only a part, so with a shared
    // counter the percentage runs on across all parts.
    setProgress(firstLabel, secondLabel, ChunkedWireSize(fileSize), userData, sharedCounter, true);
}

void ChatCurlHandler::Curl_DELETE_FileShare_Request(const std::string& url)
{
    CLOG_ENTRY();
    CURL* easy = m_transfer.EasyHandle();
    if (!easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json"});
    // The same connect time-out, stall limit and TLS floor as the other file
    // requests, so a dead server cannot hold the chat thread for ever.
    prepareFileRequest(url, true);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
}

void ChatCurlHandler::Curl_GET_FileShare_Request(const std::string& url, int64_t size, void* userData,
                                                 int32_t rateKbps, int32_t thresholdKiB, const std::string& firstLabel)
{
    CLOG_ENTRY();
    CURL* easy = m_transfer.EasyHandle();
    if (!easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: application/json"});
    prepareFileRequest(url, true);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(SpeedCap(size, rateKbps, thresholdKiB)));
    // File nodes are large: fewer, bigger blocks for the decoder.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    // The total is 0 because a download's percentage comes from the length libcurl learns from the
    // server.
    setProgress(firstLabel, std::string(), 0, userData, nullptr, false);
}

// Returns the HTTP status and puts the libcurl result into code when given. Without a handle the
// status is 0 and the code CURLE_FAILED_INIT, so a caller can tell this from a server's answer.
int32_t ChatCurlHandler::perform(const std::function<void()>& beforeRetry, int32_t* code)
{
    CLOG_ENTRY();
    CURL* easy = m_transfer.EasyHandle();
    if (!easy) {
        if (code)
            *code = CURLE_FAILED_INIT;
        return 0;
    }
    // Installed late, so it would replace a stop check set by a context overload. Only file
    // builders switch progress on, and those do not use the stream contexts.
    if (m_progressOn) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, m_chunkedProgress ? xferinfo_v2 : xferinfo);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &m_progress);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    // The first transfer's code goes to the caller; a 407 repeat only to the handle.
    int32_t firstCode = CURLE_OK;
    bool first = true;
    const uint32_t status = m_transfer.PerformPrepared([&] {
        // Before a repeat the handle still holds the result of the first transfer, so it is saved
        // now. If no repeat takes place, this function does not run and the result is read
        // afterwards.
        if (first)
            firstCode = m_transfer.LastResult();
        first = false;
        if (beforeRetry)
            beforeRetry();
    });
    if (first)
        firstCode = m_transfer.LastResult();
    if (code)
        *code = firstCode;
    curl_off_t up = 0, down = 0;
    // The speeds are in bytes per second and, like the total time, describe the last transfer,
    // which is the repeat if there was one.
    curl_easy_getinfo(easy, CURLINFO_SPEED_UPLOAD_T, &up);
    curl_easy_getinfo(easy, CURLINFO_SPEED_DOWNLOAD_T, &down);
    m_uploadSpeed = static_cast<double>(up);
    m_downloadSpeed = static_cast<double>(down);
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME, &m_totalTime);
    return static_cast<int32_t>(status);
}

// The buffer is emptied only before a repeat, so that the proxy's 407 page is not mixed with the
// real reply. Bytes already in it stay in front, so the caller must clear it first, as
// ChatAPI::get does.
int32_t ChatCurlHandler::Curl_Write_Data_From_Server(ResponseBuffer& reply, int32_t* code)
{
    CURL* easy = m_transfer.EasyHandle();
    if (easy) {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    }
    return perform([&reply] { reply.clear(); }, code);
}

int32_t ChatCurlHandler::Curl_Write_Data_From_Server(ChatStreamContext& context, int32_t* code)
{
    CURL* easy = m_transfer.EasyHandle();
    if (easy) {
        // Silence is measured from the start of this transfer; a stamp left by an earlier one
        // could make the new connection expire at once.
        context.lastActivity = TimeTicks::Now();
        context.silenceExpired = false;
        context.bytesReceived = 0;
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                         m_streamingMode ? WriteMemoryCallback_v2 : WriteMemoryCallbackStoppable);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
        // Without this hook a quiet connection would notice a stop only when its next bytes
        // arrive.
        if (m_streamingMode || m_stopCheck) {
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkChatStreamStop);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
    }
    return perform([&context] { context.buffer.clear(); }, code);
}

int32_t ChatCurlHandler::Curl_Write_Data_From_Server(RemoteCtrlStreamContext& context, int32_t* code)
{
    CURL* easy = m_transfer.EasyHandle();
    if (easy) {
        context.lastActivity = TimeTicks::Now();
        context.silenceExpired = false;
        context.bytesReceived = 0;
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteMemoryCallbackRemoteCtrl);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
        // Installed whatever stopCheck says, since a receiver's stream has to be stoppable at any
        // time.
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkRemoteStreamStop);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    return perform([&context] { context.buffer.clear(); }, code);
}

int32_t ChatCurlHandler::Curl_Write_Data_From_Server(const Sink& sink, const std::function<void()>& restart,
                                                     int32_t* code)
{
    CURL* easy = m_transfer.EasyHandle();
    if (easy) {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToSink);
        // libcurl gets the address of the caller's own sink, which stays valid because perform
        // returns only after the transfer. The restart function lets the caller discard what the
        // sink took in before a repeat.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    }
    return perform(restart, code);
}

int32_t ChatCurlHandler::Curl_Write_Data_From_Server(ChunkedUploadState& state, int32_t* code)
{
    CURL* easy = m_transfer.EasyHandle();
    ResponseBuffer unused;
    // The part may begin in the middle of the file, so both the counted offset and the real file
    // position are remembered for a repeat.
    const int64_t startOffset = state.offset;
    const long startPosition = state.file ? ftell(state.file) : 0;
    if (easy) {
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readChunkedUploadBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, &state);
        // The reply is collected and thrown away. Without a write callback libcurl would print it
        // to standard output.
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &unused);
    }
    // A 407 repeat sends the same part again from its start.
    return perform(
        [&] {
            // Offset and file position must go back together, or the count would no longer match
            // the data read. The flags need resetting because the first attempt may have been cut
            // off between head and tail, and the Base64 count because the part must be filled to
            // the same point again.
            state.offset = startOffset;
            if (state.file)
                fseek(state.file, startPosition, SEEK_SET);
            state.headSent = state.tailSent = state.fileDone = false;
            state.base64Count = 0;
            unused.clear();
        },
        code);
}

} // namespace tandrel::chat
