/*
 * Moves one chat file between the disk and the meeting's file store and tells the participants
 * about it. An upload posts a record, streams the Base64 text in numbered parts and then sends the
 * announcement; a download reads the node back and decodes it into a temporary file. Upload and
 * download attempts go through one retry loop, which hands m_response to the application's error
 * callback, so an attempt must fill it first. The response pointers returned refer to that single
 * member, and the next step overwrites it.
 */
#include "chat/FileShare.h"

#include "base/Time.h"
#include "chat/ChatAPI.h"
#include "chat/ChatLog.h"
#include "chat/FileNodeReader.h"
#include "chat/ProxyCredentials.h"
#include "rest/Base64.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

#include <unistd.h>

namespace tandrel::chat {

using namespace tandrel::base;

namespace {

// 204 counts as success because Firebase answers a write with print=silent that way, without a
// body.
bool ok(int32_t status) { return status == 200 || status == 204; }

bool transient(int32_t code) { return code == 35 || code == 55 || code == 56; }

constexpr int kMaxTransientRetries = 3;

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct UrlParts {
    std::string scheme, authority, path;
};

bool splitUrl(const std::string& url, UrlParts& parts)
{
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    parts.scheme = lower(url.substr(0, colon));
    const size_t pathStart = url.find_first_of("/?#", colon + 3);
    parts.authority = lower(url.substr(colon + 3, pathStart == std::string::npos ? std::string::npos : pathStart - colon - 3));
    parts.path = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    return !parts.authority.empty() && parts.authority.find('@') == std::string::npos;
}

} // namespace

FileShare::FileShare(const ChatConfig& config, const ChatProxySetting& proxy)
    : Thread("FileShareThread")
    , m_config(config)
    , m_proxy(proxy)
    , m_nodes(config.serverBaseURL, config.fileShareBaseURL, config.sessionID, config.meetingID, config.pubNubPubKey,
              config.pubNubSubKey)
    , m_requestHandler(proxy, config.sslCertificate, config.fileShareAuthKey, config.fileStatusCallback, false, 30)
    , m_streamHandler(proxy, config.sslCertificate, config.fileShareAuthKey, config.fileStatusCallback, false, 0)
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "FileShare");
}

FileShare::~FileShare()
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "~FileShare");
    // Stopped here because the thread uses this object's members, which are gone by the time a
    // base-class destructor runs.
    Stop();
}

std::string FileShare::BaseName(const std::string& path)
{
    size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FileShare::Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool FileShare::AddressUnderBase(const std::string& address, const std::string& base)
{
    UrlParts a, b;
    if (!splitUrl(address, a) || !splitUrl(base, b) || a.scheme != "https" || b.scheme != "https")
        return false;
    if (a.authority != b.authority)
        return false;
    // Trailing slashes are dropped so that the test below can demand a slash right after the
    // prefix. Base path "/m/1/" gives the prefix "/m/1": "/m/1/x" passes, "/m/12" fails on the
    // next character, and "/m/1" alone fails because it names no child.
    std::string prefix = b.path;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (a.path.compare(0, prefix.size(), prefix) != 0 || a.path.size() == prefix.size() || a.path[prefix.size()] != '/')
        return false;
    if (a.path.find_first_of("?#") != std::string::npos)
        return false;
    // libcurl removes dot segments, which would lead out of the prefix.
    size_t start = 0;
    while (start <= a.path.size()) {
        const size_t end = a.path.find('/', start);
        const std::string segment = lower(a.path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (segment == "." || segment == ".." || segment.find("%2e") != std::string::npos)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::string FileShare::Base64Decode(const std::string& text)
{
    CLOG_ENTRY();
    return rest::DecodeBase64(text);
}

// The handlers end a running transfer, and the flag keeps the retry and announcement loops from
// starting another. An attempt clears the abort state of the handlers it uses, but m_abort stays
// set until FileUpload or FileDownload has reported the outcome.
void FileShare::Abort()
{
    m_requestHandler.Abort();
    m_streamHandler.Abort();
    m_abort = true;
}

void FileShare::report(const std::string& fileId, int32_t kind, int32_t value)
{
    if (!m_config.fileStatusCallback)
        return;
    FileShareStatus status;
    status.fileId = fileId;
    status.fileName = m_fileName;
    status.fileSize = m_fileSize;
    status.statusKind = kind;
    status.statusValue = value;
    m_config.fileStatusCallback(m_config.userData, &status);
}

void FileShare::credentialExchange(ChatCurlHandler* repeatHandler)
{
    // Read before the exchange, because the callback receives a pointer to m_response and could
    // change the code.
    const bool proxyAsked = m_response.httpCode == 407;
    if (!m_config.httpErrorCallback)
        return;
    ExchangeProxyCredentials(m_config.httpErrorCallback, m_config.userData, m_response, m_proxy);
    if (!proxyAsked)
        return;
    m_requestHandler.changeProxySetting(m_proxy);
    m_streamHandler.changeProxySetting(m_proxy);
    if (repeatHandler)
        repeatHandler->changeProxySetting(m_proxy);
}

// Broken transfers are repeated at once without a call to the application; other failures, and the
// fourth break, go to its error callback. With transfer code 56 on each pass, retries goes 1, 2,
// 3, and the fourth result is reported and returned. New credentials do not reset the count, so it
// limits the whole operation.
int32_t FileShare::attemptWithRetries(const std::function<int32_t(int32_t* code)>& attempt)
{
    int retries = 0;
    for (;;) {
        int32_t code = 0;
        const int32_t status = attempt(&code);
        if (ok(status) || m_abort)
            return status;
        if (transient(code) && status != 407 && retries < kMaxTransientRetries) {
            ++retries;
            continue;
        }
        if (transient(code))
            ++retries;
        // A 407 is repeated while the application gives new credentials;
        // unchanged ones end the loop (it would ask for ever otherwise).
        const std::string before = credentials();
        credentialExchange(nullptr);
        if (status == 407 && !m_abort && m_config.httpErrorCallback && before != credentials())
            continue;
        return status;
    }
}

// The line break keeps the two parts apart: user "ab" with password "c" differs from user "a" with
// password "bc".
std::string FileShare::credentials() const { return m_proxy.proxyUserName + '\n' + m_proxy.proxyPassword; }

void FileShare::FileUpload(const std::string& fileId, const std::string& path,
                           const std::list<std::string>& recipients, int64_t)
{
    CLOG_ENTRY();
    m_state = kRunning;
    const int32_t status = attemptWithRetries(
        [&](int32_t* code) { return FileUploadOnServer_v2(fileId, path, recipients, code)->httpCode; });
    // Checked before the status, because an aborted transfer can also look like a failed one and
    // has to be reported as aborted.
    if (m_abort) {
        report(fileId, FILE_STATUS_ABORTED, 1);
        m_state = kAborted;
        m_abort = false;
        return;
    }
    if (!ok(status)) {
        report(fileId, FILE_STATUS_UPLOADED, status);
        // The state values serve both directions: this one means a failed upload here but a
        // finished download in FileDownload, and kUploadedOrDownloadFailed is the reverse.
        m_state = kUploadFailedOrDownloaded;
        m_abort = false;
        return;
    }
    // The data is stored from here on, so an abort only stops further repeats; the result reported
    // is that of the announcement.
    m_state = kAnnouncing;
    int32_t result = 0;
    for (;;) {
        // The time is taken anew for each pass, shifted by the server offset, so a message
        // repeated after a credential prompt carries the time of its own sending.
        result = FileMessageOnServer(fileId, recipients, CurrentTimeMillis() + ChatAPI::ServerTimeOffset.load())
                     ->httpCode;
        if (ok(result) || m_abort)
            break;
        const std::string before = credentials();
        credentialExchange(nullptr);
        if (result != 407 || m_abort || before == credentials())
            break;
    }
    report(fileId, FILE_STATUS_UPLOADED, result);
    m_state = ok(result) ? kUploadedOrDownloadFailed : kUploadFailedOrDownloaded;
    m_abort = false;
}

// One complete attempt: announcement, response and file record are built from nothing, so a repeat
// starts again at the first byte of the file. The announcement is only prepared here;
// FileMessageOnServer sends it.
ChatAPIResponse* FileShare::FileUploadOnServer_v2(const std::string& fileId, const std::string& path,
                                                  const std::list<std::string>& recipients, int32_t* code)
{
    CLOG_ENTRY();
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "filePath_basename");
    m_fileName = BaseName(path);
    m_announcement = ReceivedMessage();
    m_announcement.ParticipantName = m_config.participantName;
    m_announcement.ParticipantID = m_config.participantID;
    m_announcement.Recipients = recipients;
    m_announcement.Message = "File Shared";
    m_announcement.MessageType = "File";
    m_announcement.FileName = m_fileName;
    m_announcement.FileID = fileId;
    const std::string node = m_nodes.fileNode(fileId);
    m_announcement.FileShareURL = node + "?print=silent";
    m_fileSize = 0;
    m_response = ChatAPIResponse();
    m_response.message = fileId;
    if (code)
        *code = 0;

    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        CLOG(LOG_ERROR, " Error while opening file %s ", path.c_str());
        m_response.responseKind = CHAT_FILE_NOT_FOUND;
        return &m_response;
    }
    fseek(file, 0, SEEK_END);
    m_fileSize = ftell(file);
    fseek(file, 0, SEEK_SET);
    m_announcement.FileSize = m_fileSize;
    m_fileRecord = FileRecord();
    m_fileRecord.FileName = m_fileName;
    m_fileRecord.FileExtension = Extension(m_fileName);
    m_fileRecord.Base64FileSize = 4 * m_fileSize / 3;
    const std::string body = ChatJsonParser::StyledText(ChatJsonParser::createFileShareJson_v2(m_fileRecord));

    // Only the handler's own abort state is cleared. m_abort is left alone, so the retry loop
    // still ends after this attempt if an abort came before it.
    m_requestHandler.ClearAbort();
    m_requestHandler.Curl_Set_Options(-1);
    m_requestHandler.Curl_POST_FileShare_Request(fileId, m_fileName, m_fileSize, node + "?print=silent", body,
                                                 m_config.userData, m_config.fileBandwidthLimit,
                                                 m_config.fileBWTriggerSize, 2);
    m_responseBuffer.clear();
    int32_t status = m_requestHandler.Curl_Write_Data_From_Server(m_responseBuffer, code);
    m_responseBuffer.clear();
    m_response.httpCode = status;
    // Shared exit of both request stages. It closes the file, clears the figures and counts one
    // failure per attempt, so an upload that breaks four times adds four.
    auto failed = [&] {
        fclose(file);
        m_uploadBitRate = m_uploadNetBytes = 0;
        m_uploadDuration = 0;
        ++m_failedUploads;
        m_response.responseKind = CHAT_FILE_UPLOAD_FAILED;
        return &m_response;
    };
    if (!ok(status))
        return failed();

    // The suffix has to go before a child name can be added: ".../7.json" becomes
    // ".../7/File.json?print=silent". The record was posted to the parent node, so record and
    // parts can later be read together.
    const std::string dataNode = node.substr(0, node.find(".json")) + "/File.json?print=silent";
    m_announcement.FileShareURL = dataNode;
    const int64_t start = TimeTicks::Now();
    double netBytes = static_cast<double>(body.size());
    int64_t shared = 0;
    double weightedSpeed = 0, totalTime = 0;
    // Lives across the requests of this attempt, since each part goes on in the file where the
    // last one ended; only the per-request fields are reset in the loop.
    ChunkedUploadState state;
    state.fileSize = m_fileSize;
    state.file = file;
    m_streamHandler.ClearAbort();
    for (int n = 0;; ++n) {
        // The number gives each part its own key, Base64FileData0, Base64FileData1 and so on. Head
        // and tail enclose the Base64 text so that each request body is a complete JSON object.
        state.head = "{\"Base64FileData" + std::to_string(n) + "\": \"";
        state.tail = "\"}";
        state.headSent = state.tailSent = state.fileDone = false;
        state.base64Count = 0;
        state.pieces = 0;
        m_streamHandler.Curl_Set_Options(-1);
        m_streamHandler.Curl_POST_FileShare_Request_v2(fileId, m_fileName, m_fileSize, dataNode, m_config.userData,
                                                       m_config.fileBandwidthLimit, m_config.fileBWTriggerSize,
                                                       &shared);
        status = m_streamHandler.Curl_Write_Data_From_Server(state, code);
        if (!ok(status) || state.readFailed)
            break;
        const double requestTime = m_streamHandler.totalTime();
        // Mean speed weighted by time: 100 bytes/s for 2 s and then 400 bytes/s for 1 s give (200
        // + 400) / 3 = 200. The guard avoids a division by zero when no time was measured.
        if (totalTime + requestTime > 0)
            weightedSpeed = (weightedSpeed * totalTime + m_streamHandler.uploadSpeed() * requestTime) /
                            (totalTime + requestTime);
        totalTime += requestTime;
        netBytes += static_cast<double>(state.base64Count);
        // Tested after the request, so an empty file still makes one.
        if (state.offset >= m_fileSize)
            break;
    }
    if (state.readFailed) {
        CLOG(LOG_ERROR, " Error while reading file %s ", path.c_str());
        // Turns a read error into a failure whatever the server answered, as ok() looks at the
        // status alone.
        status = 0;
    }
    CLOG(LOG_INFO, " File Transfer Speed: %.3f bytes/sec during %.3f seconds\n", weightedSpeed, totalTime);
    m_response.httpCode = status;
    if (!ok(status))
        return failed();
    fclose(file);
    // Microseconds are rounded up to milliseconds, with a minimum of 1 to keep the division below
    // defined: 1001 gives 2, 0 gives 1. Bytes times 8 over milliseconds is kbit/s, so 1000 bytes
    // in 4 ms give 2000.
    const int64_t durationMs = std::max<int64_t>((TimeTicks::Now() - start + 999) / 1000, 1);
    m_uploadDuration = static_cast<uint32_t>(durationMs);
    m_uploadNetBytes = netBytes;
    m_uploadBitRate = netBytes * 8 / static_cast<double>(durationMs);
    m_response.responseKind = CHAT_FILE_UPLOAD_SUCCESS;
    return &m_response;
}

// Sends m_announcement to each recipient in turn and returns the status of the last request; with
// no recipients nothing is sent and 200 comes back. A 407 repeats the request for the same
// recipient while the credentials keep changing, without going back to earlier recipients.
int32_t FileShare::announce(const std::list<std::string>& recipients, int64_t timeStamp,
                            const std::string& firebaseToken)
{
    ChatCurlHandler handler(m_proxy, m_config.sslCertificate, firebaseToken, nullptr, false, 30);
    m_announcement.TimeStamp = timeStamp;
    const bool isPublic = !recipients.empty() && recipients.front() == "All";
    m_announcement.IsPrivate = !isPublic;
    const std::string body = ChatJsonParser::StyledText(ChatJsonParser::createMessageJson(m_announcement));
    const bool firebase = IsFirebaseServer(m_config.serverType);
    // A public message needs one pass and no recipient name, so a single empty entry stands in for
    // the list.
    const std::list<std::string> targets = isPublic ? std::list<std::string>{std::string()} : recipients;
    int32_t result = 200;
    for (const std::string& recipient : targets) {
        for (;;) {
            handler.Curl_Set_Options(-1);
            if (firebase)
                handler.Curl_POST_Request_Firebase(
                    (isPublic ? m_nodes.publicNode() : m_nodes.privateNode(recipient)) + "?print=silent", body);
            else
                handler.Curl_GET_Request_PubNub(
                    m_nodes.publishUrl(isPublic ? m_nodes.publicChannel() : m_nodes.privateChannel(recipient)), body);
            m_responseBuffer.clear();
            result = handler.Curl_Write_Data_From_Server(m_responseBuffer);
            m_responseBuffer.clear();
            if (result != 407 || m_abort)
                break;
            m_response.httpCode = 407;
            const std::string before = credentials();
            credentialExchange(&handler);
            if (before == credentials())
                break;
        }
    }
    return result;
}

ChatAPIResponse* FileShare::FileMessageOnServer(const std::string& fileId, const std::list<std::string>& recipients,
                                                int64_t timeStamp)
{
    CLOG_ENTRY();
    const int32_t result = announce(recipients, timeStamp, m_config.firebaseAuthKey);
    // Built only after announce, which may have left a 407 in the same member. The counters below
    // go up once per call, not once per recipient.
    m_response = ChatAPIResponse();
    m_response.httpCode = result;
    m_response.callerValue = timeStamp;
    m_response.message = fileId;
    if (ok(result)) {
        m_response.responseKind = CHAT_FILE_UPLOAD_SUCCESS;
        ++m_announcementsSent;
    } else {
        m_response.responseKind = CHAT_FILE_UPLOAD_FAILED;
        ++m_announcementsFailed;
    }
    return &m_response;
}

void FileShare::FileDownload(const std::string& fileId, int64_t size, const std::string& address,
                             const std::string& destination)
{
    CLOG_ENTRY();
    m_state = kRunning;
    m_fileSize = size;
    const int32_t status = attemptWithRetries(
        [&](int32_t* code) { return FileDownloadFromServer(fileId, size, address, destination, code)->httpCode; });
    if (m_abort) {
        m_fileSize = size;
        report(fileId, FILE_STATUS_ABORTED, 1);
        m_state = kAborted;
    } else {
        m_fileSize = size;
        const bool success = ok(status) && m_response.responseKind == CHAT_FILE_DOWNLOAD_SUCCESS;
        // A good status with no finished file is reported as 0, so the application does not get a
        // success code for a failed download. A refusal such as 404 is passed on as it is.
        report(fileId, FILE_STATUS_DOWNLOADED, success ? status : (ok(status) ? 0 : status));
        m_state = success ? kUploadFailedOrDownloaded : kUploadedOrDownloadFailed;
    }
    m_abort = false;
}

ChatAPIResponse* FileShare::FileDownloadFromServer(const std::string& fileId, int64_t size, const std::string& address,
                                                   const std::string& destination, int32_t* code)
{
    CLOG_ENTRY();
    m_fileSize = size;
    m_response = ChatAPIResponse();
    m_response.message = fileId;
    if (code)
        *code = 0;
    // The address comes from another participant: the file-share token goes
    // only to this meeting's file store (its FileShare node).
    const std::string meetingStore = m_nodes.fileBase + "/meetings/" + m_nodes.session + "/" + m_nodes.meeting + "/FileShare";
    if (!AddressUnderBase(address, meetingStore)) {
        CLOG(LOG_ERROR, " Download address is not under the file-share base: refused ");
        m_response.responseKind = CHAT_FILE_DOWNLOAD_FAILED;
        return &m_response;
    }
    // For ".../7/File.json" the result is ".../7.json", the parent node that holds the record and
    // the parts; an address without that child just gets the suffix.
    const size_t cut = address.find("/File.json");
    const std::string url = (cut == std::string::npos ? address : address.substr(0, cut)) + ".json";
    m_requestHandler.ClearAbort();
    m_requestHandler.Curl_Set_Options(-1);
    m_requestHandler.Curl_GET_FileShare_Request(url, size, m_config.userData, m_config.fileBandwidthLimit,
                                                m_config.fileBWTriggerSize, fileId);
    CLOG(LOG_TRACE, " Downloading File.... ");
    // Written beside the destination and renamed when complete, so no
    // truncated file is left under the destination's name.
    const std::string partial = destination + ".part";
    FILE* file = fopen(partial.c_str(), "wb");
    if (!file) {
        CLOG(LOG_ERROR, " Error while creating the %s File. ", destination.c_str());
        m_response.responseKind = CHAT_FILE_NOT_FOUND;
        if (m_config.httpErrorCallback)
            ReportHTTPError(m_config.httpErrorCallback, m_config.userData, m_response);
        return &m_response;
    }
    // The node is read, its parts decoded and written as the bytes arrive.
    FileNodeReader reader(file);
    const int32_t status = m_requestHandler.Curl_Write_Data_From_Server(
        [&reader](const char* data, size_t length) { return reader.feed(data, length); },
        [&reader] { reader.reset(); }, code);
    m_response.httpCode = status;
    auto discard = [&](int32_t kind) {
        fclose(file);
        std::remove(partial.c_str());
        m_response.responseKind = kind;
        return &m_response;
    };
    if (!ok(status))
        return discard(CHAT_FILE_DOWNLOAD_FAILED);
    // An abort after a good answer still drops the file. FileDownload looks at m_abort before
    // responseKind, so this kind does not turn into a reported success.
    if (m_abort)
        return discard(CHAT_FILE_DOWNLOAD_SUCCESS);
    CLOG(LOG_INFO, " File Transfer Speed: %.3f bytes/sec during %.3f seconds\n", m_requestHandler.downloadSpeed(),
         m_requestHandler.totalTime());
    if (!reader.complete() || !reader.hasFile() || reader.partCount() == 0) {
        CLOG(LOG_ERROR, " The file node holds no complete file ");
        return discard(CHAT_FILE_DOWNLOAD_FAILED);
    }
    bool written = !reader.writeFailed();
    std::string finished = partial;
    if (written && reader.outOfOrder()) {
        // Parts came out of key order: the file is put together again in order.
        finished = destination + ".ordered";
        FILE* ordered = fopen(finished.c_str(), "wb");
        written = ordered && reader.WriteOrdered(ordered);
        if (ordered)
            written = fclose(ordered) == 0 && written;
    }
    CLOG(LOG_DEBUG, " Writing %s File.... ", reader.fileName().c_str());
    // fclose flushes, so a full disk may show only here. It stands first in the expression so that
    // the file is closed even when writing has already failed, and it comes after WriteOrdered
    // because the reader was built on this file.
    written = fclose(file) == 0 && written;
    if (finished != partial)
        std::remove(partial.c_str());
    // Both possible names extend the destination path, so the rename stays within one directory
    // and, on POSIX, replaces an existing file in one step. It is skipped when writing failed.
    if (!written || std::rename(finished.c_str(), destination.c_str()) != 0) {
        std::remove(finished.c_str());
        CLOG(LOG_ERROR, " Error while creating the %s File. ", destination.c_str());
        // The transfer itself succeeded, so its status has to be cleared; otherwise
        // attemptWithRetries would return at once without telling the error callback.
        m_response.httpCode = 0;
        m_response.responseKind = CHAT_FILE_NOT_FOUND;
        return &m_response;
    }
    m_response.responseKind = CHAT_FILE_DOWNLOAD_SUCCESS;
    m_fileName = reader.fileName();
    return &m_response;
}

ChatAPIResponse* FileShare::FileUnShare(const std::string& fileId, const std::string& fileName,
                                        const std::list<std::string>& recipients, int64_t timeStamp)
{
    CLOG_ENTRY();
    const std::string node = m_nodes.fileNode(fileId) + "?print=silent";
    int32_t result = 0;
    for (int attempt = 0;; ++attempt) {
        // A new handler for each pass picks up the credentials now in m_proxy, which is why
        // credentialExchange is given no handler here.
        ChatCurlHandler handler(m_proxy, m_config.sslCertificate, m_config.fileShareAuthKey, nullptr, false, 30);
        handler.Curl_Set_Options(-1);
        handler.Curl_DELETE_FileShare_Request(node);
        CLOG(LOG_DEBUG, " Deleting File.... ");
        m_responseBuffer.clear();
        result = handler.Curl_Write_Data_From_Server(m_responseBuffer);
        m_responseBuffer.clear();
        if (result != 407 || m_abort)
            break;
        m_response = ChatAPIResponse();
        m_response.httpCode = 407;
        m_response.message = fileId;
        const std::string before = credentials();
        credentialExchange(nullptr);
        // Bounded: unchanged credentials would be refused again.
        if (before == credentials())
            break;
    }
    // The message goes out only after the node was deleted, so nobody is told of a removal that
    // did not happen. From here on, result is the status of the announcement.
    if (ok(result)) {
        m_announcement = ReceivedMessage();
        m_announcement.ParticipantName = m_config.participantName;
        m_announcement.ParticipantID = m_config.participantID;
        m_announcement.Recipients = recipients;
        m_announcement.Message = "File UnShared";
        m_announcement.MessageType = "File";
        m_announcement.FileName = fileName;
        m_announcement.FileID = fileId;
        m_announcement.FileSize = 0;
        m_announcement.FileShareURL = node;
        result = announce(recipients, timeStamp, m_config.firebaseAuthKey);
    }
    m_response = ChatAPIResponse();
    m_response.httpCode = result;
    m_response.message = fileId;
    if (ok(result)) {
        m_response.responseKind = CHAT_FILE_DELETE_SUCCESS;
        ++m_announcementsSent;
    } else {
        m_response.responseKind = CHAT_FILE_DELETE_FAILED;
        ++m_announcementsFailed;
    }
    return &m_response;
}

} // namespace tandrel::chat
