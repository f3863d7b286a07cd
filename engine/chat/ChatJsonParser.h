#pragma once

#include "chat/ChatContexts.h"

#include <json/value.h>

#include <cstdint>
#include <list>
#include <string>

namespace tandrel::chat {

// A shared file's description and data as stored in its node.
struct FileRecord {
    static constexpr int kMaxParts = 20;
    std::string FileName;
    std::string FileExtension;
    int32_t partCount = 0;
    std::string Base64FileData;
    std::string parts[kMaxParts];
    int64_t Base64FileSize = 0;
    bool partsOverflow = false; // more numbered parts than slots: the record is incomplete
};

// The records of the last parse, read in place by the owner before the next one.
struct ParsedChatData {
    int64_t historyStartToken = 0;  // PubNub: oldest time token of a history page; 0 after an empty reply
    int64_t historyEndToken = 0;    // PubNub: newest time token of a history page
    int64_t subscribeTimeToken = 0; // PubNub: time token of a subscribe reply
    ReceivedMessage currentMessage;
    ParticipantPresenceStatus currentStatus;
    FileRecord currentFile;
    std::list<ReceivedMessage> messages;
    std::list<ParticipantPresenceStatus> statuses;
};

struct ParsedRemoteEventData {
    int64_t remoteHistoryStartToken = 0;
    int64_t remoteSubscribeTimeToken = 0;
    RemoteCtrlEvents currentEvent;
    std::list<RemoteCtrlEvents> events; // emptied by their consumer
};

// The chat engine's wire format: builds the JSON records written to the
// realtime database and reads the replies and stream events back into
// records. One parser per owner, used only on the owner's thread.
class ChatJsonParser {
public:
    ChatJsonParser();

    // Parses a reply in the Firebase form (serverKind exactly "firebase") or
    // the PubNub form. False for no data, for "null", "[]", "[[],0,0]" (an
    // empty node or page: the history start token becomes 0) and for text
    // that is not JSON; then the lists keep what the previous parse left.
    bool jsonParser(const std::string& serverKind, const ResponseBuffer& buffer);

    // Commit the record being filled, then return the parsed data.
    ParsedChatData& GetJsonParsedStatusData();
    ParsedChatData& GetJsonParsedMessageData();
    // A copy of the file record; the current file is emptied.
    FileRecord GetJsonParsedFileData();
    ParsedRemoteEventData& GetJsonParsedRemoteEventData() { return m_remote; }

    int64_t timeToken() const { return m_timeToken; }   // PubNub server time or subscribe token
    int64_t serverTime() const { return m_serverTime; } // Firebase bare-integer reply

    static Json::Value createTimestampJson();
    static Json::Value createStatusJson(const ParticipantPresenceStatus& status);
    static Json::Value createMessageJson(const ReceivedMessage& message);
    static Json::Value createFileShareJson_v2(const FileRecord& file);
    static Json::Value createRemoteEventJson(RemoteCtrlEvents event);

    // jsoncpp's styled text (one member a line, three-blank indent, final newline).
    static std::string StyledText(const Json::Value& value);

private:
    enum Kind { kStatus = 0, kMessage = 1, kRecipients = 2, kFile = 3, kRemoteEvent = 5 };

    void TraverseJsonElement(const Json::Value& object);
    void SetJsonMember(const std::string& name);
    void SetJsonElement(const std::string& key, const Json::Value& value);
    void commitStatus();
    void commitMessage();

    int32_t m_kind = kStatus;
    ParsedChatData m_chat;
    ParsedRemoteEventData m_remote;
    std::string m_word;
    int64_t m_timeToken = 0;
    int64_t m_serverTime = 0;
};

// Wall-clock milliseconds since 1970.
int64_t CurrentTimeMillis();

// "h:MM AM" in local time, the hour without a leading zero ("9:05 PM").
// Thread-safe (localtime_r).
std::string TimestampText(int64_t milliseconds);

// The remote-control event name words, both directions.
const char* RemoteEventNameWord(int32_t name); // "Unknown" for numbers outside the table
int32_t RemoteEventNameNumber(const std::string& word); // 11 for other words

} // namespace tandrel::chat
