#pragma once

#include "base/RefCounted.h"
#include "base/Thread.h"
#include "chat/ChatCurlHandler.h"
#include "chat/ChatJsonParser.h"
#include "chat/ChatNodes.h"

#include <atomic>
#include <functional>
#include <list>
#include <string>

namespace tandrel::chat {

// One file operation of the chat: an upload with its announcement, or a
// download, on its own "FileShareThread"; or an unshare, run on the caller's
// thread. The file store is the meeting's Firebase node below the file-share
// base URL; the announcement goes where the chat's messages go.
//
// The queue reads the figures and the state only after it stopped the thread.
class FileShare : public base::Thread, public base::RefCountedThreadSafe<FileShare> {
public:
    enum State : uint32_t { kNotRun = 0, kRunning = 1, kAnnouncing = 2, kUploadFailedOrDownloaded = 3,
                            kUploadedOrDownloadFailed = 4, kAborted = 5 };

    FileShare(const ChatConfig& config, const ChatProxySetting& proxy);
    ~FileShare();

    void FileUpload(const std::string& fileId, const std::string& path, const std::list<std::string>& recipients,
                    int64_t timeStamp);
    ChatAPIResponse* FileUploadOnServer_v2(const std::string& fileId, const std::string& path,
                                           const std::list<std::string>& recipients, int32_t* code);
    ChatAPIResponse* FileMessageOnServer(const std::string& fileId, const std::list<std::string>& recipients,
                                         int64_t timeStamp);
    void FileDownload(const std::string& fileId, int64_t size, const std::string& address,
                      const std::string& destination);
    ChatAPIResponse* FileDownloadFromServer(const std::string& fileId, int64_t size, const std::string& address,
                                            const std::string& destination, int32_t* code);
    ChatAPIResponse* FileUnShare(const std::string& fileId, const std::string& fileName,
                                 const std::list<std::string>& recipients, int64_t timeStamp);
    void Abort();

    static std::string Base64Decode(const std::string& text);
    // The file name after the last "/" (else "\\"), and its extension from the last ".".
    static std::string BaseName(const std::string& path);
    static std::string Extension(const std::string& name);
    // Whether a download address lies under `base` (same scheme, host, port
    // and path prefix), https only; the downloads use this meeting's
    // FileShare node below the configured file-share base URL.
    static bool AddressUnderBase(const std::string& address, const std::string& base);

    uint32_t state() const { return m_state; }
    uint32_t announcementsSent() const { return m_announcementsSent; }
    uint32_t announcementsFailed() const { return m_announcementsFailed; }
    uint32_t failedUploads() const { return m_failedUploads; }
    double uploadBitRate() const { return m_uploadBitRate; }
    double uploadNetBytes() const { return m_uploadNetBytes; }
    uint32_t uploadDuration() const { return m_uploadDuration; }
    int64_t fileSize() const { return m_fileSize; }

private:
    void credentialExchange(ChatCurlHandler* repeatHandler);
    // Runs an attempt again after TLS, send and receive errors (three times)
    // and after a 407 answered with new credentials; returns the last status.
    int32_t attemptWithRetries(const std::function<int32_t(int32_t* code)>& attempt);
    std::string credentials() const;
    void report(const std::string& fileId, int32_t kind, int32_t value);
    int32_t announce(const std::list<std::string>& recipients, int64_t timeStamp,
                     const std::string& firebaseToken);

    ChatConfig m_config;
    ChatProxySetting m_proxy;
    ChatNodes m_nodes;
    ResponseBuffer m_responseBuffer;
    ChatAPIResponse m_response;
    ReceivedMessage m_announcement;
    FileRecord m_fileRecord;
    std::string m_fileName;
    int64_t m_fileSize = 0;
    ChatCurlHandler m_requestHandler;
    ChatCurlHandler m_streamHandler;
    std::atomic<bool> m_abort{false};
    uint32_t m_announcementsSent = 0;
    uint32_t m_announcementsFailed = 0;
    uint32_t m_failedUploads = 0;
    double m_uploadBitRate = 0;
    double m_uploadNetBytes = 0;
    uint32_t m_uploadDuration = 0;
    std::atomic<uint32_t> m_state{kNotRun};
};

} // namespace tandrel::chat
