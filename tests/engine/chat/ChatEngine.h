/*
 * Gives tests a participant's view of the chat engine: callable entry points, ready-made
 * configurations, and a record of what comes back. A Participant is turned into chat, proxy and
 * remote-control settings, which carry the address of a ChatInbox as user data. The static
 * callbacks cast that pointer back and append to the inbox's lists from whatever thread calls
 * them, while a test blocks in waitFor until the lists satisfy its condition. One mutex guards the
 * lists, so the inbox has to outlive any callback that may still arrive.
 */
#pragma once

// libtandrel loaded by file name with its chat and remote-control exports
// resolved by name, as the program's binding does it; and an inbox of
// everything the chat callbacks of one participant received.

#include "../EngineLoader.h"
#include "tandrel/Chat.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kc::chat {

// Shared by both configuration builders, so participants built here all land in the same session
// and meeting and differ only in their Participant fields.
const char kSession[] = "S-15";
const char kMeeting[] = "9001";
const char kPubKey[] = "pub-c-chat";
const char kSubKey[] = "sub-c-chat";
const char kToken[] = "chat-token";
const char kFileToken[] = "file-token";

struct ChatEngine : kc::testing::EngineLoader {
    // The library stays loaded for the life of the process, as in the
    // program: unloading it would leave its process-wide allocations (the
    // transport's global state) unreachable, which LeakSanitizer reports.
    ChatEngine() : EngineLoader(0, Unload::Never)
    {
        // Without a loaded library the entry points below keep their null initialisers, so check
        // the handle before calling through them.
        if (!handle)
            return;
        resolve(Init, "ChatInit");
        resolve(UnInit, "ChatUnInit");
        resolve(ChangeProxySettings, "ChatChangeProxySettings");
        resolve(ReconnectCallbacks, "ChatReconnectCallbacks");
        resolve(ChangeAuthTokenSetting, "ChatChangeAuthTokenSetting");
        resolve(SetPresenceStatus, "ChatSetPresenceStatus");
        resolve(SendMessage, "ChatSendMessage");
        resolve(GetMessageHistory, "ChatGetMessageHistory");
        resolve(GetLimitedPublicMessageHistory, "ChatGetLimitedPublicMessageHistory");
        resolve(GetPrivateMessageHistory, "ChatGetPrivateMessageHistory");
        resolve(GetStatusHistory, "ChatGetStatusHistory");
        resolve(FileShare, "ChatFileShare");
        resolve(FileShareAbort, "ChatFileShareAbort");
        resolve(FileDownloadAbort, "ChatFileDownloadAbort");
        resolve(FileDownload, "ChatFileDownload");
        resolve(FileUnShare, "ChatFileUnShare");
        resolve(CurrentTimestamp, "ChatCurrentTimestamp");
        resolve(TimestampToDate, "ChatTimestampToDate");
        resolve(RemoteInit, "RemoteCtrlInit");
        resolve(RemoteUnInit, "RemoteCtrlUnInit");
        resolve(RemoteSendKeyMouse, "RemoteCtrlSendKeyMousePressEvent");
        resolve(RemoteSendMouseMove, "RemoteCtrlSendMouseMoveEvent");
        resolve(LoggingStart, "ScreenShareLoggingStart");
    }
    // Taking each type from the header's declaration keeps the pointer's signature in step with
    // it; only the export's name is given as a string above.
    decltype(&::ChatInit) Init = nullptr;
    decltype(&::ChatUnInit) UnInit = nullptr;
    decltype(&::ChatChangeProxySettings) ChangeProxySettings = nullptr;
    decltype(&::ChatReconnectCallbacks) ReconnectCallbacks = nullptr;
    decltype(&::ChatChangeAuthTokenSetting) ChangeAuthTokenSetting = nullptr;
    decltype(&::ChatSetPresenceStatus) SetPresenceStatus = nullptr;
    decltype(&::ChatSendMessage) SendMessage = nullptr;
    decltype(&::ChatGetMessageHistory) GetMessageHistory = nullptr;
    decltype(&::ChatGetLimitedPublicMessageHistory) GetLimitedPublicMessageHistory = nullptr;
    decltype(&::ChatGetPrivateMessageHistory) GetPrivateMessageHistory = nullptr;
    decltype(&::ChatGetStatusHistory) GetStatusHistory = nullptr;
    decltype(&::ChatFileShare) FileShare = nullptr;
    decltype(&::ChatFileShareAbort) FileShareAbort = nullptr;
    decltype(&::ChatFileDownloadAbort) FileDownloadAbort = nullptr;
    decltype(&::ChatFileDownload) FileDownload = nullptr;
    decltype(&::ChatFileUnShare) FileUnShare = nullptr;
    decltype(&::ChatCurrentTimestamp) CurrentTimestamp = nullptr;
    decltype(&::ChatTimestampToDate) TimestampToDate = nullptr;
    decltype(&::RemoteCtrlInit) RemoteInit = nullptr;
    decltype(&::RemoteCtrlUnInit) RemoteUnInit = nullptr;
    decltype(&::RemoteCtrlSendKeyMousePressEvent) RemoteSendKeyMouse = nullptr;
    decltype(&::RemoteCtrlSendMouseMoveEvent) RemoteSendMouseMove = nullptr;
    // This signature is written out by hand, so a change to the export's parameters has to be
    // repeated here.
    void (*LoggingStart)(int, const char*) = nullptr;
};

// Everything one participant's callbacks received (any engine thread).
struct ChatInbox {
    // Guards the record lists and offeredUsers; hold it when reading them outside waitFor while
    // callbacks can still arrive. It is not recursive.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedMessage> messages;
    std::vector<ParticipantPresenceStatus> statuses;
    std::vector<FileShareStatus> files;
    std::vector<ChatAPIResponse> errors;
    std::vector<MeetingStatistics> stats;
    std::vector<RemoteCtrlEvents> events;
    std::vector<RemoteCtrlStatistics> remoteStats;
    // The reply is used only if replyUser is non-empty; a password alone changes nothing. Set both
    // before callbacks start, or under the mutex.
    std::string replyUser, replyPassword; // written into a 407 buffer when set
    std::vector<std::string> offeredUsers;
    // Called with every record as it arrives (the peer program prints them).
    std::function<void(const char* kind, const void* record)> onRecord;

    // Stores a copy under the lock, then reports it, then wakes waiters. `kind` tells onRecord
    // which type is behind its untyped pointer, for example "file" for a FileShareStatus.
    template <class T>
    void add(std::vector<T>& list, const T& value, const char* kind)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            list.push_back(value);
        }
        // Runs with the mutex released, so the hook may lock the inbox itself. It can run on
        // several threads at once, and the pointer refers to the caller's value, so it is good
        // only during the call.
        if (onRecord)
            onRecord(kind, &value);
        changed.notify_all();
    }
    // The cast is unchecked: user data must be the address of a ChatInbox and nothing else.
    static ChatInbox& of(void* self) { return *static_cast<ChatInbox*>(self); }
    static void onMessages(void* self, ChatEventRecord* record)
    {
        // Each message is added separately, so a waiter can wake with only part of a batch stored;
        // wait for a count rather than for any arrival.
        for (const ReceivedMessage& m : record->messages)
            of(self).add(of(self).messages, m, "message");
    }
    static void onStatuses(void* self, ChatEventRecord* record)
    {
        // Only the mapped value is kept; the entry's key is dropped.
        for (const auto& entry : record->statuses)
            of(self).add(of(self).statuses, entry.second, "status");
    }
    static void onFile(void* self, FileShareStatus* status) { of(self).add(of(self).files, *status, "file"); }
    static void onStats(void* self, MeetingStatistics stats) { of(self).add(of(self).stats, stats, "stats"); }
    static void onError(void* self, ChatAPIResponse* response, char* buffer)
    {
        ChatInbox& inbox = of(self);
        {
            std::lock_guard<std::mutex> guard(inbox.mutex);
            // Saves the buffer's text before a reply can overwrite it, and does so for every
            // error, not just 407. Since the error itself is added later, a waiter that sees N
            // errors also finds at least N offered users.
            inbox.offeredUsers.push_back(buffer);
            if (response->httpCode == 407 && !inbox.replyUser.empty()) {
                // The buffer holds two strings: the user at offset 0 and the password at
                // kChatCredentialHalf. Clearing it first matters because strncpy writes no
                // terminator when it cuts a long value; copying at most half minus one leaves a
                // zero at the end of each part.
                std::memset(buffer, 0, kChatCredentialBufferSize);
                std::strncpy(buffer, inbox.replyUser.c_str(), kChatCredentialHalf - 1);
                std::strncpy(buffer + kChatCredentialHalf, inbox.replyPassword.c_str(), kChatCredentialHalf - 1);
            }
        }
        // Must stay outside the block above, because add locks the same mutex and would deadlock.
        inbox.add(inbox.errors, *response, "error");
    }
    static void onEvent(void* self, RemoteCtrlEvents event) { of(self).add(of(self).events, event, "event"); }
    static void onRemoteStats(void* self, RemoteCtrlStatistics stats)
    {
        of(self).add(of(self).remoteStats, stats, "remote-stats");
    }

    // Waits until `ready` holds (checked under the lock).
    bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        // The lock is held whenever `ready` runs, so it may read the lists directly but must not
        // lock the mutex or call add. With a condition of two messages, the first add wakes it,
        // the check fails and it sleeps again; the second makes it return true. On timeout the
        // result is the condition's final value, so false means it never came to hold.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, ready);
    }
};

struct Participant {
    std::string serverType; // "FireBase" or "PubNub"
    std::string baseUrl;
    std::string caFile;
    std::string id;
    std::string name;
    std::string proxyURL;
};

inline ChatConfig chatConfig(const Participant& p, ChatInbox& inbox)
{
    ChatConfig c;
    c.participantName = p.name;
    c.participantID = p.id;
    c.sessionID = kSession;
    c.meetingID = kMeeting;
    c.serverType = p.serverType;
    c.serverBaseURL = p.baseUrl;
    c.pubNubPubKey = kPubKey;
    c.pubNubSubKey = kSubKey;
    c.firebaseAuthKey = kToken;
    c.fileShareAuthKey = kFileToken;
    // Plain concatenation, so baseUrl should have no trailing slash, or the path gets two.
    c.fileShareBaseURL = p.baseUrl + "/files";
    c.sslCertificate = p.caFile;
    // A raw pointer is stored, which is why the inbox is taken by reference and must stay at the
    // same address.
    c.userData = &inbox;
    c.fileBandwidthLimit = 4096;
    c.fileBWTriggerSize = 1 << 20; // no cap in tests
    c.statusCallback = ChatInbox::onStatuses;
    c.messageCallback = ChatInbox::onMessages;
    c.httpErrorCallback = ChatInbox::onError;
    c.fileStatusCallback = ChatInbox::onFile;
    c.statsCallback = ChatInbox::onStats;
    return c;
}

inline ChatProxySetting proxySetting(const Participant& p)
{
    ChatProxySetting proxy;
    proxy.proxyURL = p.proxyURL;
    // An empty proxyURL means a direct connection, so one Participant type serves both cases.
    proxy.enableProxy = !p.proxyURL.empty();
    return proxy;
}

// Uses the same error callback as chat, so if one inbox serves both, their errors share one list
// and a 407 gets the same reply.
inline RemoteCtrlConfig remoteConfig(const Participant& p, ChatInbox& inbox, bool receive)
{
    RemoteCtrlConfig c;
    c.participantName = p.name;
    c.participantID = p.id;
    c.sessionID = kSession;
    c.meetingID = kMeeting;
    c.remoteCtrlSessionID = "RC-1";
    c.serverType = p.serverType;
    c.serverBaseURL = p.baseUrl;
    c.mouseMovePubKey = "pub-c-move";
    c.mouseMoveSubKey = "sub-c-move";
    c.mouseMoveAuthToken = "move-token";
    c.eventsPubKey = "pub-c-events";
    c.eventsSubKey = "sub-c-events";
    c.eventsAuthToken = "events-token";
    c.sslCertificate = p.caFile;
    c.userData = &inbox;
    c.httpErrorCallback = ChatInbox::onError;
    // A sender leaves both callbacks at the defaults of RemoteCtrlConfig, so its inbox gets no
    // events or remote statistics through this configuration, only errors.
    if (receive) {
        c.eventCallback = ChatInbox::onEvent;
        c.statsCallback = ChatInbox::onRemoteStats;
    }
    return c;
}

} // namespace kc::chat
