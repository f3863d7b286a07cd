/*
 * Translates the channel records to and from JSON and splits the event stream that carries some of
 * them. Traits gives each record its wire name and field reader; ReadHolder applies them, and both
 * reply parsers are built on ReadHolder. A PubNub reply goes to ParsePubNubReply as one text,
 * whereas Firebase bytes are first cut by TakeStreamEvents and the data of a put event then goes
 * to ParseFirebasePut. Nothing is kept between calls, so a caller holds the time token and the
 * unfinished stream bytes itself.
 */
#include "rest/ChannelMessage.h"

#include "rest/JsonValue.h"
#include "rest/RestLog.h"

#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace tandrel::rest::channel {
namespace {

using namespace tandrel::base;

// Left undefined on purpose of the type system: a record without a specialization fails to compile
// instead of being read with a wrong member name.
template <class Record>
struct Traits;

template <>
struct Traits<CtrlIntrptMessage> {
    // The spelling differs from the type's name and is part of the wire form. Builder and reader
    // both take it from here, so a change would make messages from peers using the present name
    // unrecognisable.
    static constexpr const char* kMember = "CtrlItrptMessage";
    // A missing member reads as a JSON null, because operator[] on a const value inserts nothing.
    static void read(const Json::Value& in, CtrlIntrptMessage& m)
    {
        assignValue(m.ParticipantName, in["ParticipantName"]);
        assignValue(m.ParticipantID, in["ParticipantID"]);
        assignValue(m.SendTo, in["SendTo"]);
        assignValue(m.ReceiveFrom, in["ReceiveFrom"]);
        assignValue(m.Message, in["Message"]);
        assignValue(m.MessageType, in["MessageType"]);
        assignValue(m.Timestamp, in["Timestamp"]);
    }
};

template <>
struct Traits<PresenterRoleEvent> {
    static constexpr const char* kMember = "PresenterRoleEvent";
    static void read(const Json::Value& in, PresenterRoleEvent& e)
    {
        // Read when a sender supplies it, although BuildPresenterRoleEventJson does not write it.
        assignValue(e.ParticipantID, in["ParticipantID"]);
        assignValue(e.SendTo, in["SendTo"]);
        assignValue(e.ReceiveFrom, in["ReceiveFrom"]);
        assignValue(e.Message, in["Message"]);
        assignValue(e.MessageType, in["MessageType"]);
        assignValue(e.Timestamp, in["Timestamp"]);
    }
};

template <>
struct Traits<KeyFrameRequestEvent> {
    static constexpr const char* kMember = "KeyFrameRequestEvent";
    static void read(const Json::Value& in, KeyFrameRequestEvent& e)
    {
        assignValue(e.ParticipantID, in["ParticipantID"]);
        assignValue(e.Timestamp, in["Timestamp"]);
    }
};

// Empty text is reported separately and never reaches the parser. jsoncpp can throw as well as
// return false, for instance on too deeply nested input; the catch turns both into the same logged
// failure.
bool readJson(const std::string& text, Json::Value& document)
{
    if (text.empty()) {
        RLOG(LOG_ERROR, "Memory is NULL. Check HTTP <Error> ");
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &document, &errors))
            return true;
    } catch (const std::exception& e) {
        errors = e.what();
    }
    RLOG(LOG_ERROR, "Failed to parse JSON : \n %s ", errors.c_str());
    return false;
}

// The reply's position: a decimal string, or in the history form the third
// element when the second is a number.
int64_t replyTimetoken(const Json::Value& reply)
{
    // Zero means "no position" to ParsePubNubReply, which rejects the whole reply for it.
    if (reply.size() < 2)
        return 0;
    const Json::Value& second = reply[1];
    if (second.isString()) {
        const std::string text = second.asString();
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // The whole string must be a number: "17" gives 17, while "17x" stops before the end and
        // an empty string consumes nothing, so both give 0.
        return end != text.c_str() && *end == '\0' ? value : 0;
    }
    int64_t value = 0;
    // In the history form [[...], 5, 9] the position is 9, the end of the range, so that reading
    // goes on after the returned messages.
    if (second.isIntegral() && reply.size() > 2)
        assignValue(value, reply[2]);
    return value;
}

} // namespace

Json::Value BuildCtrlIntrptMessageJson(const CtrlIntrptMessage& m)
{
    Json::Value inner(Json::objectValue);
    inner["ParticipantName"] = m.ParticipantName;
    inner["ParticipantID"] = m.ParticipantID;
    inner["SendTo"] = m.SendTo;
    inner["ReceiveFrom"] = m.ReceiveFrom;
    inner["Message"] = m.Message;
    inner["MessageType"] = m.MessageType;
    // The cast names jsoncpp's own 64-bit type, so the choice of Value constructor does not depend
    // on what int64_t is on the platform.
    inner["Timestamp"] = Json::Int64(m.Timestamp);
    Json::Value outer(Json::objectValue);
    outer[Traits<CtrlIntrptMessage>::kMember] = inner;
    return outer;
}

Json::Value BuildPresenterRoleEventJson(const PresenterRoleEvent& e)
{
    Json::Value inner(Json::objectValue);
    inner["SendTo"] = e.SendTo;
    inner["ReceiveFrom"] = e.ReceiveFrom;
    inner["Message"] = e.Message;
    inner["MessageType"] = e.MessageType;
    inner["Timestamp"] = Json::Int64(e.Timestamp);
    Json::Value outer(Json::objectValue);
    outer[Traits<PresenterRoleEvent>::kMember] = inner;
    return outer;
}

Json::Value BuildKeyFrameRequestEventJson(const KeyFrameRequestEvent& e)
{
    Json::Value inner(Json::objectValue);
    inner["ParticipantID"] = e.ParticipantID;
    inner["Timestamp"] = Json::Int64(e.Timestamp);
    Json::Value outer(Json::objectValue);
    outer[Traits<KeyFrameRequestEvent>::kMember] = inner;
    return outer;
}

// The size test comes first and keeps std::equal inside the array; sizeof counts the terminator,
// hence the minus 1. Only the input is lowered, so the constant has to stay in lower case. The
// unsigned char cast is needed because tolower is undefined for negative values.
bool IsFirebase(const std::string& serverType)
{
    static const char kFirebase[] = "firebase";
    return serverType.size() == sizeof kFirebase - 1 &&
           std::equal(serverType.begin(), serverType.end(), kFirebase,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Both levels are tested before use, since jsoncpp does not allow looking up a member by name in a
// string, number or array. The record is reset only once a holder is found: a false result leaves
// it untouched, and a true one carries no field over from an earlier message.
template <class Record>
bool ReadHolder(const Json::Value& value, Record& record)
{
    if (!value.isObject())
        return false;
    const Json::Value& inner = value[Traits<Record>::kMember];
    if (!inner.isObject())
        return false;
    record = Record();
    Traits<Record>::read(inner, record);
    return true;
}

// Results are collected in locals and assigned at the end, which is what leaves the outputs
// unchanged on failure. Entries that are not holders are skipped without failing the reply: [[m1,
// "x", m2], "17"] gives two messages and position 17, so the caller still moves past the foreign
// entry.
template <class Record>
bool ParsePubNubReply(const std::string& text, std::vector<Record>& messages, int64_t& timetoken)
{
    Json::Value reply;
    if (!readJson(text, reply) || !reply.isArray() || reply.empty() || !reply[0].isArray())
        return false;
    const int64_t position = replyTimetoken(reply);
    if (position <= 0)
        return false;
    std::vector<Record> found;
    for (const Json::Value& message : reply[0]) {
        Record record;
        if (ReadHolder(message, record))
            found.push_back(std::move(record));
    }
    messages = std::move(found);
    timetoken = position;
    return true;
}

// True means that the event was readable, not that it held a message: a put of null, or one to a
// deeper path such as "/k/Message", returns true with an empty list. The outputs are changed only
// after the event has passed its checks.
template <class Record>
bool ParseFirebasePut(const std::string& text, std::vector<KeyedRecord<Record>>& messages, bool& wholeNode)
{
    Json::Value event;
    if (!readJson(text, event) || !event.isObject() || !event["path"].isString())
        return false;
    const std::string path = event["path"].asString();
    const Json::Value& data = event["data"];
    messages.clear();
    wholeNode = path == "/";
    Record record;
    if (wholeNode) {
        // The node's own value is tried first. Only when it is not a holder itself are its members
        // taken as children, each stored under its key.
        if (ReadHolder(data, record)) {
            messages.push_back({std::string(), std::move(record)});
        } else if (data.isObject()) {
            for (auto it = data.begin(); it != data.end(); ++it) {
                // Reusing the moved-from record is fine because ReadHolder assigns a fresh one
                // before filling it.
                if (ReadHolder(*it, record))
                    messages.push_back({it.name(), std::move(record)});
            }
        }
        return true;
    }
    // "/<key>": one new child. Deeper paths change a part of a message,
    // which no writer of these channels does.
    const std::string key = path.substr(1);
    if (key.find('/') == std::string::npos && ReadHolder(data, record))
        messages.push_back({key, std::move(record)});
    return true;
}

// Works on whatever has arrived so far: "event: put\ndata: 1\n\nev" yields one event and leaves
// "ev" for the next call. The search restarts at the front of the remainder each time, so a
// terminator split across two network blocks is still found.
std::vector<StreamEvent> TakeStreamEvents(std::string& buffer)
{
    std::vector<StreamEvent> events;
    size_t start = 0;
    for (;;) {
        // An event ends at an empty line; servers may end lines with CRLF.
        size_t end = buffer.find("\n\n", start);
        size_t crlfEnd = buffer.find("\r\n\r\n", start);
        size_t gap = 2;
        // The nearer terminator wins, so a stream mixing both line endings is not cut too late.
        // The gap is the terminator's length, 2 or 4 bytes.
        if (crlfEnd != std::string::npos && (end == std::string::npos || crlfEnd < end)) {
            end = crlfEnd;
            gap = 4;
        }
        if (end == std::string::npos)
            break;
        StreamEvent event;
        bool haveData = false;
        size_t line = start;
        while (line < end) {
            // The last line has to stop at the terminator. In the CRLF form the next newline lies
            // one past end, and with none found the result is npos; min handles both.
            size_t lineEnd = std::min(buffer.find('\n', line), end);
            std::string text = buffer.substr(line, lineEnd - line);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            // Without a colon the whole line is the field name and the value is empty. A comment
            // line such as ": ping" has an empty field name and matches neither branch below.
            const size_t colon = text.find(':');
            const std::string field = text.substr(0, colon);
            std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
            // Only one space after the colon is a separator: "data:  x" keeps one leading space.
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            if (field == "event") {
                event.type = value;
            } else if (field == "data") {
                // haveData, not the length of the text, decides on the newline, so an empty first
                // data line counts: "data:" followed by "data: x" gives "\nx".
                event.data += (haveData ? "\n" : "") + value;
                haveData = true;
            }
            line = lineEnd + 1;
        }
        // A block of comments or unknown fields produces no event but is still consumed.
        if (!event.type.empty() || haveData)
            events.push_back(std::move(event));
        start = end + gap;
    }
    // One erase for all events taken, instead of moving the remainder after each. With no complete
    // event start is 0 and the buffer stays as it was.
    buffer.erase(0, start);
    return events;
}

// The templates are defined in this source file, so other sources can link only to the instances
// made here. A new record type needs a Traits specialization and a line below.
#define KC_CHANNEL_RECORD(Record)                                                                            \
    template bool ReadHolder<Record>(const Json::Value&, Record&);                                           \
    template bool ParsePubNubReply<Record>(const std::string&, std::vector<Record>&, int64_t&);              \
    template bool ParseFirebasePut<Record>(const std::string&, std::vector<KeyedRecord<Record>>&, bool&);
KC_CHANNEL_RECORD(CtrlIntrptMessage)
KC_CHANNEL_RECORD(PresenterRoleEvent)
KC_CHANNEL_RECORD(KeyFrameRequestEvent)
#undef KC_CHANNEL_RECORD

} // namespace tandrel::rest::channel
