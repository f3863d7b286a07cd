#pragma once

// The chat and remote-control interface of the engine: the records that cross
// into the program and the flat exports. The records keep their field order:
// the program reads them with this layout.
//
// Threads: the exports may be called from any thread (the program runs them
// on its worker pool). Blocking exports wait for their task on the engine's
// chat thread. Callbacks are made on engine threads (chat subscribers,
// file-transfer threads, remote-control receivers) with records valid only
// during the call; a null callback is not called.
//
// Result pointers point into the engine object that produced them: the
// record is overwritten by the next request of the same kind and is gone
// after the matching tear-down; copy what you keep, never free it.
//
// Messages, statuses and events are data: their sender fields are what the
// sender wrote, not a proof of who sent them.

#include "tandrel/Export.h"
#include "tandrel/RestStatistics.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

// One request's outcome. httpCode: HTTP status, or 0 (or the transport's
// code) when no answer came; 200 and 204 mean success.
struct ChatAPIResponse {
    int32_t httpCode = 0;
    int64_t callerValue = 0; // the time stamp the caller passed, echoed
    std::string message;     // the file id in file-sharing results, else ""
    int32_t responseKind = 0; // a ChatResponseKind
};

enum ChatResponseKind : int32_t {
    CHAT_MESSAGE_SENT = 0,
    CHAT_MESSAGE_FAILED = 1,
    CHAT_MESSAGE_RECEPTION_SUCCESS = 2,
    CHAT_MESSAGE_RECEPTION_FAILED = 3,
    CHAT_STATUS_UPDATE_SUCCESS = 4,
    CHAT_STATUS_UPDATE_FAILED = 5,
    CHAT_STATUS_MESSAGE_SENT = 6,
    CHAT_STATUS_SENDING_FAILED = 7,
    CHAT_FILE_NOT_FOUND = 8,
    CHAT_FILE_UPLOAD_SUCCESS = 9,
    CHAT_FILE_UPLOAD_FAILED = 10,
    CHAT_FILE_DELETE_SUCCESS = 11,
    CHAT_FILE_DELETE_FAILED = 12,
    CHAT_FILE_ABORT_FAILED = 13,
    CHAT_FILE_DOWNLOAD_SUCCESS = 15,
    CHAT_FILE_DOWNLOAD_FAILED = 16,
    REMOTE_CTRL_EVENT_SENT = 17,
    REMOTE_CTRL_EVENT_FAILED = 18,
    REMOTE_CTRL_DOWNLOAD_FAILED = 19,
};

// One chat message ("ChatMessage"). TimeStamp: server-clock milliseconds
// since 1970, -1 when not set.
struct ReceivedMessage {
    std::string ParticipantName;
    std::string ParticipantID;
    std::string Message;
    std::string FileName;
    std::string FileID;
    int64_t FileSize = 0;
    std::string MessageType; // "Text", "File" or "ControlEvent"
    std::string FileShareURL;
    std::list<std::string> Recipients; // "All" or participant ids
    int64_t TimeStamp = -1;
    std::string TimeText; // local display time, filled when parsed
    bool IsPrivate = false;
};

// One presence record ("Status").
struct ParticipantPresenceStatus {
    std::string ParticipantName;
    std::string ParticipantID;
    std::string Status; // "Online" or "Offline"
    int64_t TimeStamp = -1;
    std::string RecipientParticipantID;
};

struct HistoryMessageList {
    std::list<ReceivedMessage> messages; // oldest first
    ChatAPIResponse response;
};

struct HistoryStatusList {
    std::map<std::string, ParticipantPresenceStatus> statuses; // by participant id
    ChatAPIResponse response;
};

struct TimestampResult {
    int64_t timestamp = 0;
    std::string text; // "9:05 PM"
};

struct ChatAuthTokenSetting {
    std::string chatToken;
    std::string remoteCtrlToken;
    std::string fileShareToken;
};

// What the message and status callbacks get. Message batches: the messages
// oldest first and the subscriber's whole status map; status reports: no
// messages and only the changed statuses.
struct ChatEventRecord {
    std::list<ReceivedMessage> messages;
    std::map<std::string, ParticipantPresenceStatus> statuses;
    ChatAPIResponse response;
};
typedef ChatEventRecord* pReceivedMessage;
typedef ChatEventRecord* pParticipantPresenceStatus;

enum FileStatusKind : int32_t {
    FILE_STATUS_PROGRESS = 0,
    FILE_STATUS_UPLOADED = 1,   // finished, successfully or not (statusValue: HTTP status)
    FILE_STATUS_ABORTED = 2,    // statusValue 1
    FILE_STATUS_DOWNLOADED = 3, // finished, successfully or not
};

struct FileShareStatus {
    std::string fileId;
    std::string fileName; // empty in download progress reports
    int64_t fileSize = 0;
    int32_t statusKind = FILE_STATUS_PROGRESS;
    int32_t statusValue = 0; // percent, HTTP status, or 1 when aborted
};
typedef FileShareStatus* pFileShareStatus;

// The chat's usage figures (MeetingStatistics, shared with the statistics
// upload request) are handed over once when the chat stops.

// The HTTP-error callbacks get a 1024-byte credential buffer: the proxy user
// name NUL-terminated at byte 0, the password at byte 512 (each at most 511
// characters). For 407 the callback writes the new credentials there and the
// engine takes them back; for other codes it only informs.
typedef void (*ChatStatusCallback)(void* userData, pParticipantPresenceStatus record);
typedef void (*ChatMessageCallback)(void* userData, pReceivedMessage record);
typedef void (*ChatHTTPErrorCallback)(void* userData, ChatAPIResponse* response, char* credentials);
typedef void (*ChatFileStatusCallback)(void* userData, pFileShareStatus status);
typedef void (*ChatStatsCallback)(void* userData, MeetingStatistics statistics);

const int kChatCredentialBufferSize = 1024;
const int kChatCredentialHalf = 512;

struct ChatConfig {
    std::string participantName; // first and last name joined by one blank
    std::string participantID;   // decimal text
    std::string sessionID;
    std::string meetingID;
    std::string serverType; // "FireBase" (any case) selects Firebase, anything else PubNub
    std::string serverBaseURL;
    std::string pubNubPubKey;
    std::string pubNubSubKey;
    std::string firebaseAuthKey;
    std::string fileShareAuthKey;
    std::string fileShareBaseURL;
    std::string sslCertificate; // CA bundle path; empty: the default trust store
    void* userData = nullptr;
    int32_t fileBandwidthLimit = 512;  // kbit/s
    int32_t fileBWTriggerSize = 10240; // KiB: larger transfers are capped at the limit
    ChatStatusCallback statusCallback = nullptr;
    ChatMessageCallback messageCallback = nullptr;
    ChatHTTPErrorCallback httpErrorCallback = nullptr;
    ChatFileStatusCallback fileStatusCallback = nullptr;
    ChatStatsCallback statsCallback = nullptr;
};

struct ChatProxySetting {
    std::string proxyURL; // host:port, optionally "socks4", "socks5h", ... first
    std::string proxyUserName;
    std::string proxyPassword;
    bool enableProxy = false;
};

// Remote control.

enum RemoteCtrlEventSource : int32_t { REMOTE_EVENT_KEYBOARD = 0, REMOTE_EVENT_MOUSE = 1, REMOTE_EVENT_OTHER = 2 };
enum RemoteCtrlEventName : int32_t {
    REMOTE_EVENT_CLICK = 0,
    REMOTE_EVENT_DBLCLICK = 1,
    REMOTE_EVENT_RIGHTCLICK = 2,
    REMOTE_EVENT_MOUSEUP = 3,
    REMOTE_EVENT_MOUSEDOWN = 4,
    REMOTE_EVENT_MOUSESTOP = 5,
    REMOTE_EVENT_MOUSEMOVE = 6,
    REMOTE_EVENT_KEYDOWN = 7,
    REMOTE_EVENT_KEYUP = 8,
    REMOTE_EVENT_CONTROLEVENT = 10,
    REMOTE_EVENT_UNKNOWN = 11,
};

// One input event, by value (56 bytes).
struct RemoteCtrlEvents {
    int32_t MouseX = -1;
    int32_t MouseY = -1;
    char KeyScanCode[32] = {}; // NUL-padded, at most 31 characters
    int32_t EventSource = REMOTE_EVENT_OTHER;
    int32_t EventName = REMOTE_EVENT_UNKNOWN;
    int64_t EventTimeStamp = 0; // milliseconds
};
static_assert(sizeof(RemoteCtrlEvents) == 56, "the program reads this layout");

struct RemoteCtrlStatistics {
    int32_t totalMessages = 0;
    int32_t failedMessages = 0;
    int32_t totalConnections = 0;
    int32_t totalBytes = 0;
    double avgPacketSizeBytes = 0;
    double uploadBitrateKbps = 0;
    double transportDelayMilliSec = 0;
};
static_assert(sizeof(RemoteCtrlStatistics) == 40, "the program reads this layout");

typedef void (*RemoteCtrlHTTPErrorCallback)(void* userData, ChatAPIResponse* response, char* credentials);
typedef void (*RemoteCtrlEventCallback)(void* userData, RemoteCtrlEvents event);
typedef void (*RemoteCtrlStatsCallback)(void* userData, RemoteCtrlStatistics statistics);

struct RemoteCtrlConfig {
    std::string participantName;     // 0
    std::string participantID;       // 1
    std::string sessionID;           // 2
    std::string meetingID;           // 3
    std::string remoteCtrlSessionID; // 4
    std::string serverType;          // 5: "FireBase" selects Firebase
    std::string serverBaseURL;       // 6
    std::string mouseMovePubKey;     // 7
    std::string mouseMoveSubKey;     // 8
    std::string mouseMoveAuthToken;  // 9
    std::string eventsPubKey;        // 10
    std::string eventsSubKey;        // 11
    std::string eventsAuthToken;     // 12
    std::string sslCertificate;      // 13
    void* userData = nullptr;
    RemoteCtrlHTTPErrorCallback httpErrorCallback = nullptr;
    RemoteCtrlEventCallback eventCallback = nullptr; // receiving side only
    RemoteCtrlStatsCallback statsCallback = nullptr; // receiving side only
};

// Chat. Every export but ChatInit and ChatReconnectCallbacks needs a started
// chat (else it logs "Invalid State [n]" and returns null, -1 or nothing).
TANDREL_EXPORT void ChatInit(const ChatConfig* config, const ChatProxySetting* proxy);
TANDREL_EXPORT void ChatUnInit();
TANDREL_EXPORT void ChatChangeProxySettings(const ChatProxySetting* proxy);
TANDREL_EXPORT void ChatReconnectCallbacks();
TANDREL_EXPORT void ChatChangeAuthTokenSetting(const ChatAuthTokenSetting* tokens);
TANDREL_EXPORT ChatAPIResponse* ChatSetPresenceStatus(const std::string& status, int64_t timeStamp,
                                                      const std::string& recipientParticipantID);
TANDREL_EXPORT ChatAPIResponse* ChatSendMessage(const std::string& message, const std::list<std::string>& recipients,
                                                int64_t timeStamp);
// The history exports start the live subscriptions once they have returned.
TANDREL_EXPORT HistoryMessageList* ChatGetMessageHistory();
TANDREL_EXPORT HistoryMessageList* ChatGetLimitedPublicMessageHistory(int count);
TANDREL_EXPORT HistoryMessageList* ChatGetPrivateMessageHistory();
TANDREL_EXPORT HistoryStatusList* ChatGetStatusHistory();
// File transfers run in the background; results through the file-status and
// HTTP-error callbacks. A download address must lie under this meeting's
// file-share base URL, else the download fails without a request.
TANDREL_EXPORT void ChatFileShare(const std::string& fileId, const std::string& filePath,
                                  const std::list<std::string>& recipients, int64_t timeStamp);
TANDREL_EXPORT void ChatFileShareAbort(const std::string& fileId);
TANDREL_EXPORT void ChatFileDownloadAbort(const std::string& fileId);
TANDREL_EXPORT void ChatFileDownload(const std::string& fileId, int64_t fileSize, const std::string& address,
                                     const std::string& destinationPath);
// Only files this client uploaded can be unshared (else kind 12, code 0).
TANDREL_EXPORT ChatAPIResponse* ChatFileUnShare(const std::string& fileId, const std::string& fileName,
                                                const std::list<std::string>& recipients, int64_t timeStamp);
TANDREL_EXPORT int64_t ChatCurrentTimestamp();
TANDREL_EXPORT TimestampResult* ChatTimestampToDate(int64_t timeStamp);

// Remote control: receive = true for the controlled side (events reach the
// event callback only while it is initialised), false for the controller.
TANDREL_EXPORT void RemoteCtrlInit(const RemoteCtrlConfig* config, const ChatProxySetting* proxy, bool receive);
TANDREL_EXPORT void RemoteCtrlUnInit(bool receive);
TANDREL_EXPORT ChatAPIResponse* RemoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents event);
// Always null: the move is sent in the background, or dropped when ten are on their way.
TANDREL_EXPORT ChatAPIResponse* RemoteCtrlSendMouseMoveEvent(RemoteCtrlEvents event);
