// The channel message forms and the readers of PubNub replies, Firebase put
// events and event streams.

#include "rest/ChannelMessage.h"
#include "rest/RestJsonParser.h"

#include <gtest/gtest.h>

using namespace tandrel::rest;
using namespace tandrel::rest::channel;

namespace {

// Builds one record the way the reader expects it: an object whose single member, spelled
// CtrlItrptMessage, holds the fields. The texts go in unescaped, so a quote inside one would break
// the JSON. The time stamp goes in without quotes, which lets a caller choose its JSON type: 123
// gives a number, while a value that brings its own quotes gives text.
std::string ctrlHolder(const std::string& type, const std::string& message, const std::string& timestamp = "1")
{
    return "{\"CtrlItrptMessage\":{\"MessageType\":\"" + type + "\",\"Message\":\"" + message +
           "\",\"ParticipantID\":\"p1\",\"Timestamp\":" + timestamp + "}}";
}

struct PubNubCase {
    const char* name;
    std::string reply;
    // When false, the two fields below are not compared; the loop checks instead that both outputs
    // kept their starting values.
    bool parses;
    std::vector<std::string> messages; // Message of each record, in order
    int64_t timetoken;
};

TEST(ChannelMessage, PubNubRepliesHandEveryMessageOverInOrder)
{
    // The expected time token is the last element of the reply, the second of two or the third in
    // the history form, so 100,200 gives 200. An empty history with 0,0 is refused, while an empty
    // list with token 17 is a good reply. 15000000000000001 is odd and above 2^53, so a reader
    // that went through a double would return 15000000000000000. In the last case the holder
    // spelled CtrlIntrptMessage counts as foreign, just like the 42.
    const PubNubCase cases[] = {
        {"null", "null", false, {}, 0},
        {"empty array", "[]", false, {}, 0},
        {"empty history", "[[],0,0]", false, {}, 0},
        {"empty buffer", "", false, {}, 0},
        {"malformed", "[[{\"CtrlItrptMessage\":", false, {}, 0},
        {"no time token", "[[" + ctrlHolder("T", "a") + "]]", false, {}, 0},
        {"object instead of array", "{\"a\":1}", false, {}, 0},
        {"no messages", "[[],\"17\"]", true, {}, 17},
        {"one", "[[" + ctrlHolder("T", "a") + "],\"15000000000000001\"]", true, {"a"}, 15000000000000001},
        {"three, in order",
         "[[" + ctrlHolder("T", "a") + "," + ctrlHolder("T", "b") + "," + ctrlHolder("CtrlIntrptListenStop", "c") +
             "],\"99\"]",
         true, {"a", "b", "c"}, 99},
        {"history form", "[[" + ctrlHolder("T", "h") + "],100,200]", true, {"h"}, 200},
        {"foreign members skipped",
         "[[{\"CtrlIntrptMessage\":{\"MessageType\":\"T\"}},42," + ctrlHolder("T", "x") + "],\"5\"]", true, {"x"}, 5},
    };
    for (const PubNubCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The record placed here beforehand serves both outcomes: a refused reply must leave it
        // alone, and a good one must replace it. The "no messages" case therefore has to end with
        // an empty list.
        std::vector<CtrlIntrptMessage> messages{CtrlIntrptMessage()};
        // No case expects -7, so a token written during a refused reply shows up.
        int64_t timetoken = -7;
        EXPECT_EQ(ParsePubNubReply(c.reply, messages, timetoken), c.parses);
        if (!c.parses) {
            EXPECT_EQ(messages.size(), 1u); // untouched
            EXPECT_EQ(timetoken, -7);
            continue;
        }
        EXPECT_EQ(timetoken, c.timetoken);
        std::vector<std::string> texts;
        for (const auto& m : messages)
            texts.push_back(m.Message);
        EXPECT_EQ(texts, c.messages);
    }
}

TEST(ChannelMessage, FieldsAreTypeChecked)
{
    std::vector<CtrlIntrptMessage> messages;
    int64_t timetoken = 0;
    // The first time stamp is JSON text and the second a number. A wrong type costs only that
    // field: the record still arrives, with Timestamp 0, which is why two records are expected.
    ASSERT_TRUE(ParsePubNubReply("[[" + ctrlHolder("T", "a", "\"123\"") + "," + ctrlHolder("T", "b", "123") +
                                     "],\"1\"]",
                                 messages, timetoken));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Timestamp, 0); // text is not a time stamp
    EXPECT_EQ(messages[1].Timestamp, 123);
    EXPECT_EQ(messages[1].ParticipantID, "p1");

    // The same reader serves another record type; the element type of the vector decides which
    // holder it looks for.
    std::vector<KeyFrameRequestEvent> requests;
    ASSERT_TRUE(ParsePubNubReply("[[{\"KeyFrameRequestEvent\":{\"ParticipantID\":\"v\",\"Timestamp\":9}}],\"3\"]",
                                 requests, timetoken));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ParticipantID, "v");
    EXPECT_EQ(requests[0].Timestamp, 9);
}

TEST(ChannelMessage, FirebasePutEvents)
{
    struct Case {
        const char* name;
        std::string data;
        bool parses;
        bool wholeNode;
        std::vector<std::string> keys;
        std::vector<std::string> types;
    };
    // The path decides how the data is read. At "/" it is the whole node: null gives no records, a
    // map gives one per child, and a record lying directly on the node gets an empty key. At "/-C"
    // it is one child, whose key comes from the path. A deeper path such as "/-C/CtrlItrptMessage"
    // still parses but yields nothing, since it carries only a piece of a record.
    const Case cases[] = {
        {"empty node", "{\"path\":\"/\",\"data\":null}", true, true, {}, {}},
        {"whole node, children in key order",
         "{\"path\":\"/\",\"data\":{\"-B\":" + ctrlHolder("B", "") + ",\"-A\":" + ctrlHolder("A", "") + "}}", true,
         true, {"-A", "-B"}, {"A", "B"}},
        {"node written by PUT", "{\"path\":\"/\",\"data\":" + ctrlHolder("P", "") + "}", true, true, {""}, {"P"}},
        {"new child", "{\"path\":\"/-C\",\"data\":" + ctrlHolder("C", "") + "}", true, false, {"-C"}, {"C"}},
        {"part of a child", "{\"path\":\"/-C/CtrlItrptMessage\",\"data\":{\"MessageType\":\"X\"}}", true, false,
         {}, {}},
        {"keep-alive data", "null", false, false, {}, {}},
        {"cut off", "{\"path\":\"/\",\"data\":{", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeyedRecord<CtrlIntrptMessage>> messages;
        bool wholeNode = false;
        // A failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(ParseFirebasePut(c.data, messages, wholeNode), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(wholeNode, c.wholeNode);
        std::vector<std::string> keys, types;
        for (const auto& m : messages) {
            keys.push_back(m.key);
            types.push_back(m.record.MessageType);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(types, c.types);
    }
}

TEST(ChannelMessage, EventStreamTakesOnlyCompleteEvents)
{
    // The text stops in the middle of a data line, as a network read may. Only the keep-alive has
    // its closing blank line, so it alone is taken out, and the started put stays in the buffer
    // for the next call.
    std::string buffer = "event: keep-alive\ndata: null\n\nevent: put\ndata: {\"path\":\"/\",";
    auto events = TakeStreamEvents(buffer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "keep-alive");
    EXPECT_EQ(buffer, "event: put\ndata: {\"path\":\"/\",");

    // The new bytes finish the put left over from the first call, add a second event with CRLF
    // line ends, and start a third. The data of the second must come out without the carriage
    // return.
    buffer += "\"data\":null}\n\nevent: put\r\ndata: {\"path\":\"/x\"}\r\n\r\nevent: pu";
    events = TakeStreamEvents(buffer);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "put");
    EXPECT_EQ(events[0].data, "{\"path\":\"/\",\"data\":null}");
    EXPECT_EQ(events[1].data, "{\"path\":\"/x\"}");
    EXPECT_EQ(buffer, "event: pu");

    // A message text that looks like stream syntax stays inside its event.
    buffer = "event: put\ndata: {\"m\":\"event: put data: \"}\n\n";
    events = TakeStreamEvents(buffer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, "{\"m\":\"event: put data: \"}");
    EXPECT_TRUE(buffer.empty());
}

TEST(ChannelMessage, WrittenForms)
{
    PresenterRoleEvent event{"own-id", "to", "from", "msg", "type", 77};
    // Copied out by value, because the built object is a temporary that is gone after this
    // statement.
    const Json::Value role = BuildPresenterRoleEventJson(event)["PresenterRoleEvent"];
    // Six values went in and five names come out: the first one, "own-id", is not written. The
    // names are listed alphabetically because JsonCpp keeps object members sorted.
    EXPECT_EQ(role.getMemberNames(),
              (std::vector<std::string>{"Message", "MessageType", "ReceiveFrom", "SendTo", "Timestamp"}));
    EXPECT_EQ(role["Timestamp"].asInt64(), 77);

    CtrlIntrptMessage message{"Ada", "p1", "p2", "p1", "hello", "Ask", 5};
    // Goes through the writer and back through the reader, so the two must agree on the holder
    // name and on the field names.
    const std::string text = RestJsonParser::StyledText(BuildCtrlIntrptMessageJson(message));
    std::vector<CtrlIntrptMessage> back;
    int64_t timetoken = 0;
    ASSERT_TRUE(ParsePubNubReply("[[" + text + "],\"1\"]", back, timetoken));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].ParticipantName, "Ada");
    EXPECT_EQ(back[0].SendTo, "p2");
    EXPECT_EQ(back[0].ReceiveFrom, "p1");
    EXPECT_EQ(back[0].Message, "hello");
    EXPECT_EQ(back[0].Timestamp, 5);

    EXPECT_TRUE(IsFirebase("FireBase"));
    EXPECT_TRUE(IsFirebase("firebase"));
    EXPECT_FALSE(IsFirebase("PubNub"));
    // The comparison ignores case but takes in the whole name; a matching start is not enough.
    EXPECT_FALSE(IsFirebase("firebase2"));
}

} // namespace
