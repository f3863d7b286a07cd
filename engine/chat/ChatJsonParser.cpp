/*
 * Turns chat, file and remote-control records into JSON and turns server replies back into those
 * records. jsonParser reads a reply and walks its tree: a named object or array selects the record
 * kind, and plain values below it fill the current record. A status or message reaches its list
 * only when the next one starts or its getter is called, so call the getter before the next parse
 * empties the lists. The record-building functions wrap their fields under the same key names the
 * walk looks for, so both halves must change together.
 */
#include "chat/ChatJsonParser.h"

#include "chat/ChatLog.h"
#include "rest/JsonValue.h"
#include "rest/RestJsonParser.h"

#include <json/reader.h>

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace tandrel::chat {
namespace {

using namespace tandrel::base;
using rest::assignValue;

// The position in this table is the event's number, so "click" is 0 and "keyUp" is 8. Both lookup
// functions stop at 8; a longer table needs that bound raised, and 10 and 11 are already taken.
const char* const kEventNames[] = {"click", "dblClick", "rightClick", "mouseUp", "mouseDown",
                                   "mouseStop", "mouseMove", "keyDown", "keyUp"};

// Null, {} and [] count as empty, while "", 0 and false do not and still reach SetJsonElement.
bool isEmptyValue(const Json::Value& v)
{
    return v.isNull() || ((v.isObject() || v.isArray()) && v.empty());
}

void resetStatus(ParticipantPresenceStatus& status) { status = ParticipantPresenceStatus(); }
void resetMessage(ReceivedMessage& message) { message = ReceivedMessage(); }

void resetEvent(RemoteCtrlEvents& event) { event = RemoteCtrlEvents(); }

std::list<std::string> splitRecipients(const std::string& text)
{
    std::list<std::string> out;
    size_t start = 0;
    // After a trailing ';' start equals text.size(), which substr accepts and answers with an
    // empty piece. Empty pieces are dropped, so "a;;b;" gives "a" and "b".
    while (start <= text.size()) {
        const size_t end = text.find(';', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            out.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

bool readJson(const char* text, size_t length, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // jsoncpp reports malformed text through the return value but throws when the nesting is too
    // deep; both end in the log line and false.
    try {
        if (reader->parse(text, text + length, &root, &errors))
            return true;
    } catch (const std::exception& e) {
        errors = e.what();
    }
    CLOG(LOG_ERROR, "Failed to parse JSON : \n %s ", errors.c_str());
    return false;
}

} // namespace

int64_t CurrentTimeMillis()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // The seconds are widened to 64 bits before the multiplication, which could overflow a 32-bit
    // time_t. 2 s and 345678 microseconds give 2345.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

std::string TimestampText(int64_t milliseconds)
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, "TimestampToDate");
    const time_t seconds = static_cast<time_t>(milliseconds / 1000);
    tm local{};
    {
        // Re-reading the time zone rewrites libc's zone state; one thread at
        // a time (libc's own lock is invisible to the race checker).
        static std::mutex zoneMutex;
        std::lock_guard<std::mutex> guard(zoneMutex);
        // localtime_r need not look at the zone setting itself, so tzset comes first to pick up a
        // changed zone.
        tzset();
        if (!localtime_r(&seconds, &local))
            return {};
    }
    char text[32] = {};
    strftime(text, sizeof text, "%I:%M %p", &local);
    char hour[8] = {};
    strftime(hour, sizeof hour, "%I", &local);
    return std::atoi(hour) <= 9 ? std::string(text + 1) : std::string(text);
}

const char* RemoteEventNameWord(int32_t name)
{
    if (name >= 0 && name <= 8)
        return kEventNames[name];
    // 10 lies outside the table and is handled apart; 9 has no word and reads as "Unknown".
    return name == 10 ? "controlEvent" : "Unknown";
}

int32_t RemoteEventNameNumber(const std::string& word)
{
    for (int32_t i = 0; i <= 8; ++i)
        if (word == kEventNames[i])
            return i;
    // RemoteEventNameWord turns 11 into "Unknown", so an unrecognized word stays unrecognized when
    // the event is written again.
    return word == "controlEvent" ? 10 : 11;
}

ChatJsonParser::ChatJsonParser()
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, "ChatJsonParser");
}

std::string ChatJsonParser::StyledText(const Json::Value& value) { return rest::RestJsonParser::StyledText(value); }

// True means that the text parsed, not that it held records, so callers have to look at the lists
// and tokens.
bool ChatJsonParser::jsonParser(const std::string& serverKind, const ResponseBuffer& buffer)
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    if (buffer.empty()) {
        CLOG(LOG_ERROR, "Memory is NULL. Check HTTP <Error> ");
        return false;
    }
    // The reply text ends at its first NUL.
    const size_t length = strnlen(buffer.data(), buffer.size());
    // The whole text must match byte for byte: "[ ]" with a blank goes on to the JSON reader and
    // leaves the history start token as it was.
    const auto is = [&](const char* text) { return length == std::strlen(text) && buffer.compare(0, length, text) == 0; };
    if (is("null") || is("[[],0,0]") || is("[]")) {
        m_chat.historyStartToken = 0;
        return false;
    }
    Json::Value root;
    if (!readJson(buffer.data(), length, root))
        return false;
    // Of the current file only the main data text is cleared here. Its numbered parts and their
    // count last until GetJsonParsedFileData resets the record.
    m_chat.messages.clear();
    m_chat.statuses.clear();
    m_chat.currentFile.Base64FileData.clear();

    if (serverKind == "firebase") {
        // The integer is stored only if it fits in signed 64 bits; a larger one is ignored, though
        // the call still returns true.
        if (root.isIntegral() && (root.isInt64() || root.isUInt64()) && root.isInt64())
            m_serverTime = root.asInt64();
        else if (root.isObject())
            TraverseJsonElement(root);
        return true;
    }
    if (!root.isArray())
        return true;
    // Position and type together tell the reply forms apart: [[...],100,200] is a history page
    // with tokens 100 and 200, [[...],"150"] a subscribe reply, and [150] a server time.
    for (Json::ArrayIndex j = 0; j < root.size(); ++j) {
        const Json::Value& element = root[j];
        if (element.isObject())
            TraverseJsonElement(element);
        if (j == 0 && element.isIntegral() && element.isInt64())
            m_timeToken = element.asInt64();
        if (j == 1 && element.isIntegral() && element.isInt64()) {
            m_chat.historyStartToken = element.asInt64();
            m_remote.remoteHistoryStartToken = m_chat.historyStartToken;
        }
        if (j == 2 && element.isIntegral() && element.isInt64())
            m_chat.historyEndToken = element.asInt64();
        if (j == 1 && element.isString()) {
            const std::string token = element.asString();
            char* end = nullptr;
            const long long value = std::strtoll(token.c_str(), &end, 10);
            // The text must be one whole non-negative number: "150" sets all three tokens, while
            // "150x", "-1" and "" leave them unchanged.
            if (!token.empty() && end && *end == '\0' && value >= 0) {
                m_timeToken = value;
                m_chat.subscribeTimeToken = value;
                m_remote.remoteSubscribeTimeToken = value;
            }
        }
        if (element.isArray())
            for (const Json::Value& item : element)
                if (item.isObject())
                    TraverseJsonElement(item);
    }
    return true;
}

void ChatJsonParser::TraverseJsonElement(const Json::Value& object)
{
    // jsoncpp keeps members in ascending byte order of their names; the
    // commit of a remote event at "MouseY" relies on it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string name = it.name();
        const Json::Value& value = *it;
        if (value.isObject() && !value.empty()) {
            // This must come before the recursion, because the fields below are routed by the kind
            // it sets. An unknown name, such as a generated node key, leaves the kind alone and is
            // just walked through.
            SetJsonMember(name);
            TraverseJsonElement(value);
        } else if (value.isArray() && !value.empty()) {
            SetJsonMember(name);
            for (const Json::Value& element : value) {
                // An empty element ends the array: of [{"a":1},null,{"b":2}] only the first object
                // is walked.
                if (isEmptyValue(element))
                    break;
                if (element.isObject())
                    TraverseJsonElement(element);
            }
        } else if (!isEmptyValue(value)) {
            SetJsonElement(name, value);
        }
    }
}

void ChatJsonParser::commitStatus()
{
    // A time stamp of -1 marks a record that is not to be listed. The reset follows in either
    // case, so no field carries over into the next record.
    if (m_chat.currentStatus.TimeStamp != -1)
        m_chat.statuses.push_back(m_chat.currentStatus);
    resetStatus(m_chat.currentStatus);
}

void ChatJsonParser::commitMessage()
{
    if (m_chat.currentMessage.TimeStamp != -1)
        m_chat.messages.push_back(m_chat.currentMessage);
    resetMessage(m_chat.currentMessage);
}

void ChatJsonParser::SetJsonMember(const std::string& name)
{
    // The commit stores the record filled before this one, whose own fields have not been read
    // yet.
    if (name == "Status") {
        m_kind = kStatus;
        commitStatus();
    } else if (name == "ChatMessage") {
        m_kind = kMessage;
        commitMessage();
    } else if (name == "Recipients") {
        // Under this kind the message-only keys are ignored. "TimeStamp", which sorts after
        // "Recipients", still reaches the message because its branch asks only whether the kind is
        // kStatus.
        m_kind = kRecipients;
        m_chat.currentMessage.Recipients.clear();
    } else if (name == "File") {
        // The current file is not reset here, so the data texts of several "File" objects in one
        // reply are joined in one record.
        m_kind = kFile;
    } else if (name == "RemoteEvent") {
        m_kind = kRemoteEvent;
        // There is nothing to commit, since an event is stored as soon as its "MouseY" is read.
        resetEvent(m_remote.currentEvent);
    }
}

void ChatJsonParser::SetJsonElement(const std::string& key, const Json::Value& value)
{
    // A value of the wrong type leaves its field as it was (assignValue).
    ReceivedMessage& message = m_chat.currentMessage;
    ParticipantPresenceStatus& status = m_chat.currentStatus;
    FileRecord& file = m_chat.currentFile;
    RemoteCtrlEvents& event = m_remote.currentEvent;
    const bool isStatus = m_kind == kStatus;
    // The participant and time keys test only for kStatus; under every other kind they go to the
    // message.
    if (key == "ParticipantID") {
        assignValue(isStatus ? status.ParticipantID : message.ParticipantID, value);
    } else if (key == "ParticipantName") {
        assignValue(isStatus ? status.ParticipantName : message.ParticipantName, value);
    } else if (key == "Status" && isStatus) {
        // This is the plain text inside the object of the same name, as in
        // {"Status":{"Status":"x"}}; the outer one went to SetJsonMember.
        assignValue(status.Status, value);
    } else if (key == "RecipientParticipantID" && isStatus) {
        assignValue(status.RecipientParticipantID, value);
    } else if (key == "TimeStamp") {
        if (isStatus) {
            assignValue(status.TimeStamp, value);
        } else if (assignValue(message.TimeStamp, value)) {
            // The display text is derived from the time, so it is refreshed only when a new time
            // was accepted. createMessageJson does not write it.
            message.TimeText = TimestampText(message.TimeStamp);
        }
    } else if (m_kind == kMessage && key == "MessageType") {
        assignValue(message.MessageType, value);
    } else if (m_kind == kMessage && key == "IsPrivate") {
        assignValue(message.IsPrivate, value);
    } else if (m_kind == kMessage && key == "Message") {
        assignValue(message.Message, value);
    } else if (m_kind == kMessage && key == "FileShareURL") {
        assignValue(message.FileShareURL, value);
    } else if (m_kind == kMessage && key == "FileSize") {
        assignValue(message.FileSize, value);
    } else if (m_kind == kMessage && key == "FileID") {
        assignValue(message.FileID, value);
    } else if (key == "FileName") {
        assignValue(m_kind == kMessage ? message.FileName : file.FileName, value);
    } else if (m_kind == kMessage && key == "Recipients") {
        std::string text;
        if (assignValue(text, value))
            message.Recipients = splitRecipients(text);
    } else if (m_kind == kFile && key == "FileExtension") {
        assignValue(file.FileExtension, value);
    } else if (m_kind == kFile && key == "Base64FileSize") {
        assignValue(file.Base64FileSize, value);
    } else if (m_kind == kFile && key == "Base64FileData") {
        std::string text;
        if (assignValue(text, value))
            file.Base64FileData += text;
    } else if (m_kind == kFile && key.size() > 14 && key.compare(0, 14, "Base64FileData") == 0) {
        // "Base64FileData" has 14 characters, so only longer names get here. A part's slot is its
        // order of arrival, which is the byte order of the names: a suffix of 10 comes before 2.
        // With 20 slots filled, the next part only sets the overflow flag.
        if (file.partCount >= FileRecord::kMaxParts) {
            file.partsOverflow = true;
            return;
        }
        if (value.isString())
            file.parts[file.partCount++] = value.asString();
    } else if (m_kind == kRemoteEvent) {
        if (key == "EventSource") {
            if (assignValue(m_word, value))
                event.EventSource = m_word == "Keyboard" ? 0 : m_word == "Mouse" ? 1 : 2;
        } else if (key == "EventName") {
            if (assignValue(m_word, value))
                event.EventName = RemoteEventNameNumber(m_word);
        } else if (key == "MouseX") {
            assignValue(event.MouseX, value);
        } else if (key == "MouseY") {
            assignValue(event.MouseY, value);
            // All other event keys sort before "MouseY", so the event is complete here. It is
            // stored even if the value had the wrong type, and an event without this key is never
            // stored.
            m_remote.events.push_back(event);
        } else if (key == "KeyScanCode") {
            std::string text;
            if (assignValue(text, value)) {
                // Zeroing first keeps the tail of a longer earlier code from showing behind a
                // shorter one. At most 31 bytes are copied.
                std::memset(event.KeyScanCode, 0, sizeof event.KeyScanCode);
                std::memcpy(event.KeyScanCode, text.data(), std::min<size_t>(text.size(), 31));
            }
        } else if (key == "EventTimeStamp") {
            assignValue(event.EventTimeStamp, value);
        }
    }
}

ParsedChatData& ChatJsonParser::GetJsonParsedStatusData()
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    // The last status of a reply has no successor to commit it, so that happens here. The returned
    // reference is to the parser's own data, which the next successful parse changes.
    if (m_chat.currentStatus.TimeStamp != -1)
        commitStatus();
    return m_chat;
}

ParsedChatData& ChatJsonParser::GetJsonParsedMessageData()
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    if (m_chat.currentMessage.TimeStamp != -1)
        commitMessage();
    return m_chat;
}

FileRecord ChatJsonParser::GetJsonParsedFileData()
{
    FileRecord copy = m_chat.currentFile;
    // Replacing the whole record also drops the numbered parts, their count and the overflow flag,
    // so parts of one file do not mix with those of the next.
    m_chat.currentFile = FileRecord();
    return copy;
}

namespace {

// The sender fields every status and message record starts with.
template <class Record>
Json::Value senderFields(const Record& record)
{
    Json::Value inner(Json::objectValue);
    inner["ParticipantName"] = record.ParticipantName;
    inner["ParticipantID"] = record.ParticipantID;
    inner["TimeStamp"] = Json::Int64(record.TimeStamp);
    return inner;
}

// A record under its one key, as the nodes store it.
Json::Value wrapped(const char* key, Json::Value inner)
{
    // SetJsonMember compares this key when the record is read back; under another spelling no new
    // record would be started.
    Json::Value outer(Json::objectValue);
    outer[key] = std::move(inner);
    return outer;
}

} // namespace

Json::Value ChatJsonParser::createTimestampJson()
{
    Json::Value value(Json::objectValue);
    // Firebase replaces this placeholder with its own clock when it stores the value, so the time
    // does not depend on the local clock.
    value[".sv"] = "timestamp";
    return value;
}

Json::Value ChatJsonParser::createStatusJson(const ParticipantPresenceStatus& status)
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    Json::Value inner = senderFields(status);
    inner["Status"] = status.Status;
    inner["RecipientParticipantID"] = status.RecipientParticipantID;
    return wrapped("Status", std::move(inner));
}

Json::Value ChatJsonParser::createMessageJson(const ReceivedMessage& message)
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    Json::Value inner = senderFields(message);
    inner["Message"] = message.Message;
    inner["MessageType"] = message.MessageType;
    // The URL is cut from "?print=silent" on. Without that text find returns npos, and substr then
    // keeps the whole URL.
    const size_t silent = message.FileShareURL.find("?print=silent");
    inner["FileShareURL"] = message.FileShareURL.substr(0, silent);
    inner["FileName"] = message.FileName;
    inner["FileSize"] = Json::Int64(message.FileSize);
    inner["FileID"] = message.FileID;
    inner["IsPrivate"] = message.IsPrivate;
    std::string recipients;
    bool first = true;
    for (const std::string& r : message.Recipients) {
        // The separator goes before every recipient but the first: a, b and c give "a; b; c", and
        // an empty list gives an empty text.
        if (!first)
            recipients += "; ";
        recipients += r;
        first = false;
    }
    inner["Recipients"] = recipients;
    return wrapped("ChatMessage", std::move(inner));
}

Json::Value ChatJsonParser::createFileShareJson_v2(const FileRecord& file)
{
    CLOG(LOG_TRACE, "%d:%s", __LINE__, __func__);
    // Only the file's description is written; neither Base64FileData nor the numbered parts are
    // included.
    Json::Value inner(Json::objectValue);
    inner["FileName"] = file.FileName;
    inner["Base64FileSize"] = Json::Int64(file.Base64FileSize);
    inner["FileExtension"] = file.FileExtension;
    return wrapped("File", std::move(inner));
}

Json::Value ChatJsonParser::createRemoteEventJson(RemoteCtrlEvents event)
{
    Json::Value inner(Json::objectValue);
    // The reverse of the mapping in SetJsonElement, where any word but these two becomes 2.
    inner["EventSource"] = event.EventSource == 0 ? "Keyboard" : event.EventSource == 1 ? "Mouse" : "Unknown";
    inner["EventName"] = RemoteEventNameWord(event.EventName);
    inner["MouseX"] = event.MouseX;
    inner["MouseY"] = event.MouseY;
    // The event was passed by value, so the terminator goes into a copy. Without it, a completely
    // filled array would let the string constructor read past its end.
    event.KeyScanCode[sizeof event.KeyScanCode - 1] = '\0';
    inner["KeyScanCode"] = std::string(event.KeyScanCode);
    inner["EventTimeStamp"] = Json::Int64(event.EventTimeStamp);
    return wrapped("RemoteEvent", std::move(inner));
}

} // namespace tandrel::chat
