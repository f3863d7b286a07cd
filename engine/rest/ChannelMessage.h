#pragma once

#include "tandrel/RestTypes.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::rest::channel {

// The JSON forms of the three realtime-channel records and the readers of
// what the two realtime databases send back. Pure functions, any thread.
//
// Written form: one object with one member ("CtrlItrptMessage",
// "PresenterRoleEvent", "KeyFrameRequestEvent") holding the fields; the text
// is jsoncpp's styled form (RestJsonParser::StyledText).
Json::Value BuildCtrlIntrptMessageJson(const CtrlIntrptMessage& message);
Json::Value BuildPresenterRoleEventJson(const PresenterRoleEvent& event); // ParticipantID is not written
Json::Value BuildKeyFrameRequestEventJson(const KeyFrameRequestEvent& event);

// "firebase" in any case selects Firebase; anything else PubNub.
bool IsFirebase(const std::string& serverType);

// A record read from a message holder: a JSON object whose member named as
// above is an object. Text fields take JSON strings and numbers; Timestamp
// takes 64-bit integers only. False when `value` is not a holder.
template <class Record>
bool ReadHolder(const Json::Value& value, Record& record);

// A PubNub subscribe reply: [[messages...], "timetoken"] (or the history form
// [[messages...], start, end]). Every holder among the messages is returned,
// in order. False, with nothing changed, for text that does not parse or has
// no positive time token ("null", "[]", "[[],0,0]").
template <class Record>
bool ParsePubNubReply(const std::string& text, std::vector<Record>& messages, int64_t& timetoken);

// One message of a Firebase "put" event, with the child key it was stored
// under ("" when the node's own value is the message, as after a PUT).
template <class Record>
struct KeyedRecord {
    std::string key;
    Record record;
};

// The data of a Firebase "put" event: {"path": "/" or "/<key>", "data": ...}.
// A put of the whole node ("/") yields each child holder in key order (push
// keys ascend with time); a put of one child yields that child. `wholeNode`
// tells which. False when the text is not such an event.
template <class Record>
bool ParseFirebasePut(const std::string& text, std::vector<KeyedRecord<Record>>& messages, bool& wholeNode);

// Splits a server-sent event stream. Takes complete events (ended by an empty
// line) from the front of `buffer`, leaving an incomplete one in it.
struct StreamEvent {
    std::string type; // the "event:" field
    std::string data; // the "data:" lines, joined by "\n"
};
std::vector<StreamEvent> TakeStreamEvents(std::string& buffer);

} // namespace tandrel::rest::channel
