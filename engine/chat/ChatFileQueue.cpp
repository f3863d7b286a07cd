// The file-sharing queue of the main chat object: uploads and downloads
// start while the bytes in flight of their direction fit the window.

#include "chat/ChatAPI.h"
#include "chat/ChatLog.h"
#include "chat/FileShare.h"
#include "chat/ProxyCredentials.h"

#include <algorithm>
#include <cstdio>

namespace tandrel::chat {

using namespace tandrel::base;

namespace {

// Bytes, counted separately for uploads and for downloads, so each direction has a full window of
// its own.
constexpr int64_t kWindowBytes = 250000000;
// retire() frees window space but starts nothing itself. A waiting file is picked up at the next
// tick, or earlier if another ShareFile or FileDownload posts a check.
constexpr std::chrono::seconds kRecheckPeriod{10};

bool ok(int32_t status) { return status == 200 || status == 204; }

} // namespace

// Works on a copy of the settings, with the callbacks pointed at the static hooks below and
// userData at this object. The application's own callbacks and userData stay in m_config, where
// the hooks read them to pass each event on.
ChatConfig ChatAPI::transferConfig(bool upload)
{
    ChatConfig config = configCopy();
    config.userData = this;
    config.httpErrorCallback = &ChatAPI::OnFileHTTPError;
    config.fileStatusCallback = upload ? &ChatAPI::OnFileUploadProgressStatus : &ChatAPI::OnFileDownloadProgressStatus;
    return config;
}

void ChatAPI::OnFileUploadProgressStatus(void* self, FileShareStatus* status)
{
    // self is the userData set by transferConfig(). The reference keeps the chat object alive
    // while the application's callback runs.
    scoped_refptr<ChatAPI> chat(static_cast<ChatAPI*>(self));
    if (chat->m_config.fileStatusCallback)
        chat->m_config.fileStatusCallback(chat->m_config.userData, status);
    if (status->statusKind == FILE_STATUS_UPLOADED) {
        const std::string id = status->fileId;
        ChatAPI* raw = chat.get();
        // The removal is posted because retire() stops the very transfer that is making this
        // callback. The ID is copied first, since the task runs after the status may be gone.
        chat->PostTask([raw, id] { raw->DeleteFileShareInstance(id); });
    }
}

void ChatAPI::OnFileDownloadProgressStatus(void* self, FileShareStatus* status)
{
    scoped_refptr<ChatAPI> chat(static_cast<ChatAPI*>(self));
    if (chat->m_config.fileStatusCallback)
        chat->m_config.fileStatusCallback(chat->m_config.userData, status);
    if (status->statusKind == FILE_STATUS_DOWNLOADED) {
        const std::string id = status->fileId;
        ChatAPI* raw = chat.get();
        chat->PostTask([raw, id] { raw->DeleteFileDownloadInstance(id); });
    }
}

void ChatAPI::OnFileHTTPError(void* self, ChatAPIResponse* response, char* credentials)
{
    scoped_refptr<ChatAPI> chat(static_cast<ChatAPI*>(self));
    if (chat->m_config.httpErrorCallback)
        chat->m_config.httpErrorCallback(chat->m_config.userData, response, credentials);
}

void ChatAPI::ShareFile(const std::string& fileId, const std::string& path, const std::list<std::string>& recipients,
                        int64_t timeStamp)
{
    CLOG_ENTRY();
    auto info = MakeRefCounted<FileInfo>();
    info->transfer = MakeRefCounted<FileShare>(transferConfig(true), proxyCopy());
    info->fileId = fileId;
    info->path = path;
    info->recipients = recipients;
    info->timeStamp = timeStamp;
    // The size is measured here because checkWindow() needs it before the transfer starts. If the
    // file can't be opened, the size keeps its initial value and the entry is queued all the same.
    if (FILE* file = fopen(path.c_str(), "rb")) {
        fseek(file, 0, SEEK_END);
        info->size = ftell(file);
        fclose(file);
    }
    // Keyed by file ID: an entry already held under the same ID is replaced.
    m_uploads[fileId] = info;
    PostTask([this] { OnCheckFileShareTimer(); });
}

void ChatAPI::FileDownload(const std::string& fileId, int64_t size, const std::string& address,
                           const std::string& destination)
{
    CLOG_ENTRY();
    auto info = MakeRefCounted<FileInfo>();
    info->transfer = MakeRefCounted<FileShare>(transferConfig(false), proxyCopy());
    info->fileId = fileId;
    info->path = destination;
    info->address = address;
    // The caller's figure is used as it stands, both for the window and as the size handed to the
    // transfer.
    info->size = size;
    m_downloads[fileId] = info;
    PostTask([this] { OnCheckFileDownloadTimer(); });
}

void ChatAPI::OnCheckFileShareTimer() { checkWindow(true); }
void ChatAPI::OnCheckFileDownloadTimer() { checkWindow(false); }

// Adds up the sizes of the started transfers, then starts waiting ones in map order while the sum
// stays within the window. With 100 MB running and files of 100 MB and 80 MB waiting, the first
// brings the sum to 200 MB and starts; the second would make 280 MB, so it waits and the timer
// keeps running.
void ChatAPI::checkWindow(bool upload)
{
    auto& map = upload ? m_uploads : m_downloads;
    RepeatingTimer* timer = upload ? m_fileShareTimer.get() : m_fileDownloadTimer.get();
    if (map.empty()) {
        if (timer && timer->IsRunning())
            timer->Stop();
        return;
    }
    int64_t inFlight = 0;
    int waiting = 0;
    for (const auto& [id, info] : map) {
        // A started entry counts at its full size until it leaves the map, however much of it has
        // already been sent.
        if (info->started)
            inFlight += info->size;
        else
            ++waiting;
    }
    if (inFlight < kWindowBytes) {
        for (auto& [id, info] : map) {
            if (info->started)
                continue;
            inFlight += info->size;
            // Reaching the window exactly is allowed. The pass ends at the first file that doesn't
            // fit, so a smaller one behind it isn't tried in this pass.
            if (inFlight > kWindowBytes)
                break;
            // Marked before the work is posted, so that a later check counts this transfer instead
            // of starting it twice.
            info->started = true;
            FileShare* transfer = info->transfer.get();
            transfer->Start();
            // The task holds its own reference and copies of the arguments, so it stays valid even
            // if the entry is erased before it runs.
            scoped_refptr<FileShare> keep = info->transfer;
            if (upload) {
                transfer->PostTask([keep, id = info->fileId, path = info->path, recipients = info->recipients,
                                    ts = info->timeStamp] { keep->FileUpload(id, path, recipients, ts); });
            } else {
                transfer->PostTask([keep, id = info->fileId, size = info->size, address = info->address,
                                    path = info->path] { keep->FileDownload(id, size, address, path); });
            }
            --waiting;
        }
    }
    if (waiting > 0) {
        // Started only when idle, so a check made in between doesn't restart the running period.
        if (timer && !timer->IsRunning())
            timer->Start(this, kRecheckPeriod, [this, upload] { checkWindow(upload); });
    } else if (timer && timer->IsRunning()) {
        timer->Stop();
    }
}

void ChatAPI::DeleteFileShareInstance(const std::string& fileId) { retire(true, fileId); }
void ChatAPI::DeleteFileDownloadInstance(const std::string& fileId) { retire(false, fileId); }

void ChatAPI::retire(bool upload, const std::string& fileId)
{
    CLOG_ENTRY();
    auto& map = upload ? m_uploads : m_downloads;
    const auto it = map.find(fileId);
    if (it == map.end()) {
        CLOG(LOG_ERROR, "File ID [%s] not Found in MAP", fileId.c_str());
        return;
    }
    // Keeps the entry alive after the erase, as the figures below are still read from it.
    scoped_refptr<FileInfo> info = it->second;
    map.erase(it);
    // Takes IDs from both directions, while m_ownUploads gets only successful uploads, the ones
    // FileUnShare() accepts.
    m_sharedFiles.push_back(fileId);
    info->started = false;
    // The thread is stopped before the transfer's figures are read.
    info->transfer->Stop();
    const FileShare& t = *info->transfer;
    MeetingStatistics& s = m_statistics;
    // One state value serves both directions with opposite meanings: for an upload this one is
    // success, and kUploadFailedOrDownloaded is failure.
    if (upload && t.state() == FileShare::kUploadedOrDownloadFailed) {
        m_ownUploads.push_back(fileId);
        const double size = static_cast<double>(info->size);
        s.File_Total_File_Bytes += size;
        s.File_Max_File_Size = std::max(s.File_Max_File_Size, size);
        // Zero stands for no minimum recorded yet.
        if (s.File_Min_File_Size == 0 || s.File_Min_File_Size > size)
            s.File_Min_File_Size = size;
        s.File_Net_Total_Bytes += t.uploadNetBytes();
        // Running averages over n earlier uploads, so File_Total_Shares may only be raised
        // afterwards. With n = 3, an average of 1000 and a new value of 2000, the result is (3000
        // + 2000) / 4 = 1250.
        const double n = s.File_Total_Shares;
        s.File_Net_Upload_Bitrate_Kbps = (s.File_Net_Upload_Bitrate_Kbps * n + t.uploadBitRate()) / (n + 1);
        s.File_Net_Transport_Delay_MilliSec = (s.File_Net_Transport_Delay_MilliSec * n + t.uploadDuration()) / (n + 1);
        s.Chat_Total_Messages += t.announcementsSent();
        s.Chat_Failed_Messages += t.announcementsFailed();
        s.File_Total_Shares += 1;
    } else if (upload && t.state() == FileShare::kUploadFailedOrDownloaded) {
        s.File_Failed_Shares += t.failedUploads();
    }
    info->transfer.reset();
}

void ChatAPI::abortTransfer(bool upload, const std::string& fileId)
{
    auto& map = upload ? m_uploads : m_downloads;
    const auto it = map.find(fileId);
    if (it == map.end())
        return;
    scoped_refptr<FileInfo> info = it->second;
    if (!info->started) {
        // A waiting transfer is dropped; an upload says so (nobody else would).
        map.erase(it);
        if (upload && m_config.fileStatusCallback) {
            // A local object: the pointer is valid only during the callback, which must copy what
            // it wants to keep.
            FileShareStatus status;
            status.fileId = fileId;
            status.fileName = FileShare::BaseName(info->path);
            status.fileSize = info->size;
            status.statusKind = FILE_STATUS_ABORTED;
            status.statusValue = 1;
            m_config.fileStatusCallback(m_config.userData, &status);
        }
        return;
    }
    info->transfer->Abort();
    info->transfer->Stop();
    // The transfer may have finished before the abort took hold. Its entry then stays in the map,
    // where the removal posted by the completion hook can find it and count its statistics.
    if (info->transfer->state() == FileShare::kAborted) {
        map.erase(fileId);
        info->transfer.reset();
    }
}

void ChatAPI::FileShareAbort(const std::string& fileId)
{
    CLOG_ENTRY();
    abortTransfer(true, fileId);
}

void ChatAPI::FileDownloadAbort(const std::string& fileId)
{
    CLOG_ENTRY();
    abortTransfer(false, fileId);
}

void ChatAPI::abortAll(bool upload)
{
    auto& map = upload ? m_uploads : m_downloads;
    for (auto& [id, info] : map) {
        scoped_refptr<FileInfo> keep = info;
        if (!keep->transfer)
            continue;
        keep->transfer->Abort();
        keep->transfer->Stop();
        if (keep->transfer->state() == FileShare::kAborted)
            keep->transfer.reset();
    }
    // Cleared after the loop, since erasing entries inside it would invalidate the iteration.
    // Waiting entries go too, without the aborted status that abortTransfer() reports for uploads.
    map.clear();
}

ChatAPIResponse* ChatAPI::FileUnShare(const std::string& fileId, const std::string& fileName,
                                      const std::list<std::string>& recipients, int64_t timeStamp)
{
    CLOG_ENTRY();
    // Only a file this client uploaded may be withdrawn; a downloaded one
    // belongs to its sharer.
    if (std::find(m_ownUploads.begin(), m_ownUploads.end(), fileId) == m_ownUploads.end()) {
        // Refused without any request: status 0, with the caller's time stamp handed back in
        // callerValue, which is 0 on the other path.
        m_response.httpCode = 0;
        m_response.callerValue = timeStamp;
        m_response.message = fileId;
        m_response.responseKind = CHAT_FILE_DELETE_FAILED;
        return &m_response;
    }
    // A temporary transfer that is never started: the request runs within this call. It gets the
    // plain settings, so its callbacks go straight to the application.
    auto transfer = MakeRefCounted<FileShare>(configCopy(), proxyCopy());
    ChatAPIResponse* result = transfer->FileUnShare(fileId, fileName, recipients, timeStamp);
    if (ok(result->httpCode)) {
        m_statistics.File_Total_Unshares += 1;
        m_statistics.Chat_Total_Messages += transfer->announcementsSent();
        m_statistics.Chat_Failed_Messages += transfer->announcementsFailed();
    }
    // Copied into the member because the temporary transfer is released on return. The caller gets
    // a pointer to m_response and must read it before the next call overwrites it.
    m_response.httpCode = result->httpCode;
    m_response.callerValue = 0;
    m_response.message = fileId;
    m_response.responseKind = result->responseKind;
    return &m_response;
}

} // namespace tandrel::chat
