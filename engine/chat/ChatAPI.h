#pragma once

#include "base/Lock.h"
#include "base/RefCounted.h"
#include "base/RepeatingTimer.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "chat/ChatCurlHandler.h"
#include "chat/ChatJsonParser.h"
#include "chat/ChatNodes.h"

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tandrel::chat {

class FileShare;

// One queued or running upload or download (the file-sharing queue).
struct FileInfo : base::RefCountedThreadSafe<FileInfo> {
    bool started = false;
    base::scoped_refptr<FileShare> transfer;
    std::string fileId;
    std::string path;    // upload: local file; download: destination
    std::string address; // download: the announced address
    std::list<std::string> recipients;
    int64_t timeStamp = 0;
    int64_t size = 0;
    virtual ~FileInfo() = default;
};

// The chat of one meeting as one object on its own "ChatThread". The export
// layer makes four: the main object serves every request (presence, sends,
// histories, file sharing, statistics); three subscribers each run one live
// subscription. Requests of Parts below run on this object's thread (posted
// tasks); ChangeProxySettings, ChangeAuthTokenSetting, RequestStop,
// CurrentTimestamp and TimestampToDate may be called on any thread.
// Result pointers point into the object, valid until the next request of the
// same kind.
class ChatAPI : public base::Thread, public base::RefCountedThreadSafe<ChatAPI> {
public:
    ChatAPI(const ChatConfig& config, const ChatProxySetting& proxy);
    ~ChatAPI();

    void ChangeProxySettings(const ChatProxySetting& proxy);
    void ChangeAuthTokenSetting(const ChatAuthTokenSetting& tokens);

    // Server clock.
    ChatAPIResponse* GetServerTimestamp();
    void InitServerTimeOffset();
    int64_t CurrentTimestamp() const;
    TimestampResult* TimestampToDate(int64_t milliseconds);

    // Presence and sending (ChatRequestLock held throughout).
    ChatAPIResponse* SetPresenceStatus(const std::string& status, int64_t timeStamp,
                                       const std::string& recipientParticipantID);
    ChatAPIResponse* SendChatMessage(const std::string& message, const std::list<std::string>& recipients,
                                     int64_t timeStamp);

    // Histories (ChatRequestLock held throughout).
    HistoryStatusList* GetChatStatusHistory();
    HistoryMessageList* GetChatMessageHistory();
    HistoryMessageList* GetLimitedPublicMessageHistory(int32_t count);
    HistoryMessageList* ChatGetLimitedPublicMessageHistoryFirebase(int32_t count);
    HistoryMessageList* ChatGetLimitedPublicMessageHistoryPubnub(int32_t count);
    HistoryMessageList* GetPrivateMessageHistory();
    HistoryMessageList* ChatGetPrivateMessageHistoryFirebase();
    HistoryMessageList* ChatGetPrivateMessageHistoryPubnub();
    int32_t GetChatMessageHistoryPrivate_v2(std::list<ReceivedMessage>& out);

    // Live subscriptions: tasks on a subscriber, bound with the main object.
    void GetPresenceStatus_v2(base::scoped_refptr<ChatAPI> main, bool resume);
    void GetRecentPublicChatMessage_v2(base::scoped_refptr<ChatAPI> main, bool resume);
    void GetRecentPrivateChatMessage_v2(base::scoped_refptr<ChatAPI> main, bool resume);
    void RequestStop(bool value) { m_readResponse.stopRequested = value; }

    // Start, stop, statistics.
    void StartChat();
    void StopChat();
    void PrintStatistics();
    MeetingStatistics statistics() const { return m_statistics; }

    // File sharing.
    void ShareFile(const std::string& fileId, const std::string& path, const std::list<std::string>& recipients,
                   int64_t timeStamp);
    void FileDownload(const std::string& fileId, int64_t size, const std::string& address,
                      const std::string& destination);
    void FileShareAbort(const std::string& fileId);
    void FileDownloadAbort(const std::string& fileId);
    ChatAPIResponse* FileUnShare(const std::string& fileId, const std::string& fileName,
                                 const std::list<std::string>& recipients, int64_t timeStamp);

    base::WaitableEvent& stopEvent() { return m_stopEvent; }
    std::atomic<bool> presenceLoopEnded{true}, privateLoopEnded{true}, publicLoopEnded{true};

    // Stream timing, process-wide: a stream silent (no byte, no keep-alive)
    // for `silence` is ended and reopened; a dropped connection is reopened
    // after `reconnectDelay`. Tests shorten them.
    static void SetStreamTiming(std::chrono::milliseconds silence, std::chrono::milliseconds reconnectDelay);

    // Process-wide: server clock minus local clock, milliseconds.
    static std::atomic<int32_t> ServerTimeOffset;

private:
    enum class Feed { Presence, Public, Private };
    struct SendFigures;

    bool firebase() const { return m_firebase; }
    ChatConfig configCopy() const;
    ChatProxySetting proxyCopy() const;
    void applyProxy(const ChatProxySetting& proxy);
    int32_t get(const std::string& url); // plain GET into m_readResponse.buffer
    int32_t timedSend(const std::string& body, const std::string& firebaseNode, const std::string& channel,
                      int timeoutSeconds, int64_t& durationUs);
    void updateSendStatistics(SendFigures figures, int32_t status, int64_t durationUs, size_t bodyLength);
    void pubNubPaging(const std::string& channel, const std::string& start, bool statuses,
                      std::list<ReceivedMessage>* messages, std::list<ParticipantPresenceStatus>* statusList,
                      int32_t& status, const char* operation);

    void runSubscription(Feed feed, const base::scoped_refptr<ChatAPI>& main, bool resume);
    std::atomic<int64_t>* latestFor(Feed feed);
    void deliverPubNubBatch(int32_t status);
    void reportPubNubPresence(int32_t status);
    bool pauseBeforeReconnect();

    void OnCheckFileShareTimer();
    void OnCheckFileDownloadTimer();
    void checkWindow(bool upload);
    void DeleteFileShareInstance(const std::string& fileId);
    void DeleteFileDownloadInstance(const std::string& fileId);
    void retire(bool upload, const std::string& fileId);
    void abortTransfer(bool upload, const std::string& fileId);
    void abortAll(bool upload);
    ChatConfig transferConfig(bool upload);
    static void OnFileUploadProgressStatus(void* self, FileShareStatus* status);
    static void OnFileDownloadProgressStatus(void* self, FileShareStatus* status);
    static void OnFileHTTPError(void* self, ChatAPIResponse* response, char* credentials);

    ChatJsonParser m_parser;
    mutable std::mutex m_settingsMutex; // proxy, tokens and the two auth keys of the configuration
    ChatProxySetting m_proxySetting;
    ChatAuthTokenSetting m_authTokenSetting;
    ChatConfig m_config;
    bool m_firebase = false;
    ChatNodes m_nodes;
    ChatCurlHandler m_requestHandle;
    ChatCurlHandler m_streamHandle;
    ChatStreamContext m_sendResponse;
    ChatStreamContext m_readResponse;
    int32_t m_pubnubHistoryCalls = 0;
    int32_t m_firebaseHistoryCalls = 0;
    std::string m_historyCursor;
    HistoryMessageList m_fullHistory, m_publicHistory, m_privateHistory;
    HistoryStatusList m_statusHistory;
    std::atomic<int64_t> m_latestPublicTimeStamp{0};
    std::atomic<int64_t> m_latestPrivateTimeStamp{0};
    std::list<ReceivedMessage> m_privateCarryList;
    int64_t m_privateCarryToken = 0; // time token of the oldest carried message

    int64_t m_timeBefore = 0, m_timeAfter = 0, m_roundTrip = 0, m_serverTime = 0;
    std::mutex m_timestampMutex;
    TimestampResult m_timestampResult;
    ChatAPIResponse m_response;
    std::map<std::string, ParticipantPresenceStatus> m_presenceMap;
    std::map<std::string, base::scoped_refptr<FileInfo>> m_uploads, m_downloads;
    std::list<std::string> m_sharedFiles; // retired transfers, in order
    std::list<std::string> m_ownUploads;  // retired uploads of this client: the ones it may unshare
    // Connection counts: the chat, presence and file channels each open a fixed number.
    MeetingStatistics m_statistics = [] {
        MeetingStatistics s;
        s.Chat_Net_Total_Connections = 3;
        s.Presence_Net_Total_Connections = 2;
        s.File_Net_Total_Connections = 1;
        return s;
    }();
    int64_t m_chatStartTime = 0;
    std::unique_ptr<base::RepeatingTimer> m_statisticsTimer, m_fileShareTimer, m_fileDownloadTimer;
    base::WaitableEvent m_stopEvent;
};

// Serialises every presence send, message send and history request of all
// chat objects.
std::mutex& ChatRequestLock();

} // namespace tandrel::chat
