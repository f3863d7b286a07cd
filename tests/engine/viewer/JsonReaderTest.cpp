// The JSON message reader: replies of both databases, filters, statistics and
// malformed messages.

#include "viewer/ViewerJsonParser.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tandrel::viewer;

namespace {

// Gathers what one reader delivers, with the statistics it fills. The callbacks and slots from
// targets() point back into this object, so it must stay in place for as long as they are used.
struct Read {
    std::vector<PacketInfo> packets;
    std::vector<MousePayload> cursors;
    std::mutex lock;
    VPXPacketStatsData stream{};
    MouseStatsData mouse{};

    ReaderTargets targets(bool cursorMode)
    {
        ReaderTargets t;
        t.cursorMode = cursorMode;
        t.onPacket = [this](const PacketInfo& p) { packets.push_back(p); };
        t.onCursor = [this](const MousePayload& c) { cursors.push_back(c); };
        t.stream = StatisticsSlot<VPXPacketStatsData>(&lock, &stream);
        t.cursor = StatisticsSlot<MouseStatsData>(&lock, &mouse);
        return t;
    }
};

// Builds one video message with its members in alphabetical order, PL before PSQ and SW at the
// very end. The position of SW matters for the cases below: a record without it, like the audio
// one, is not delivered.
std::string message(int seq, int type, const std::string& extra = "")
{
    return R"({"CO":"VP8","FN":3,"IH":240,"IW":320,"MSID":7,"PEF":"BASE64","PET":1000,"PF":"WebM","PGT":2000,)"
           R"("PID":"12","PIF":1,"PL":"AAEC","PN":0,"PS":4,"PSQ":)"
           + std::to_string(seq) + R"(,"PT":)" + std::to_string(type) + R"(,"SH":240)" + extra + R"(,"SW":320})";
}

} // namespace

TEST(JsonReader, PubNubRepliesDeliverEveryMessageInOrderThenTakeTheToken)
{
    ViewerJsonParser reader("");
    Read r;
    const ReaderTargets t = r.targets(false);
    // A reply is an array of messages followed by the token as text. Of the two types sent, only
    // type 2 counts as a key frame, hence one key frame among two packets.
    ASSERT_TRUE(reader.jsonParser("[[" + message(4, 2) + "," + message(5, 3) + "],\"15000000000001234\"]", "PubNub", t));
    ASSERT_EQ(r.packets.size(), 2u);
    EXPECT_EQ(r.packets[0].packet.PacketSeq, 4);
    EXPECT_EQ(r.packets[1].packet.PacketSeq, 5);
    EXPECT_EQ(r.packets[0].packet.MediaShareID, "7"); // the writer's integer id as text
    EXPECT_EQ(r.packets[0].packet.Payload, "AAEC");
    EXPECT_EQ(r.packets[0].subscribeTimeToken, 0);   // delivered before the reply's token was read
    EXPECT_EQ(reader.subscribeTimeToken(), 15000000000001234);
    EXPECT_EQ(r.stream.screenNetTotalPackets, 2);
    EXPECT_EQ(r.stream.screenDecoderTotalKeyFrames, 1);
    EXPECT_GT(r.stream.screenNetTotalBytes, 0);

    // A reply without messages still moves the token forward and returns true, while the two
    // packets from before stay as they were.
    ASSERT_TRUE(reader.jsonParser(R"([[],"15000000000009999"])", "PubNub", t));
    EXPECT_EQ(r.packets.size(), 2u);
    EXPECT_EQ(reader.subscribeTimeToken(), 15000000000009999);

    // A root array holding just a number is taken as a time reply and is read back through a
    // different getter than the subscribe token.
    ASSERT_TRUE(reader.jsonParser("[17000000000000000]", "PubNub", t));
    EXPECT_EQ(reader.pubNubTimeToken(), 17000000000000000);
}

TEST(JsonReader, FirebaseEventsAndServerTime)
{
    ViewerJsonParser reader("");
    Read r;
    const ReaderTargets t = r.targets(false);
    // Here the message sits under "data" in an event object. Null data is accepted and delivers
    // nothing, and a bare number at the root is taken as the server time.
    EXPECT_TRUE(reader.jsonParser(R"({"path":"/","data":)" + message(1, 1) + "}", "FireBase", t));
    EXPECT_EQ(r.packets.size(), 1u);
    EXPECT_TRUE(reader.jsonParser(R"({"path":"/","data":null})", "FireBase", t));
    EXPECT_EQ(r.packets.size(), 1u);
    EXPECT_TRUE(reader.jsonParser("1766750000123", "FireBase", t));
    EXPECT_EQ(reader.fireBaseTime(), 1766750000123);
}

TEST(JsonReader, MalformedAndEmptyMessagesDeliverNothing)
{
    // The result and the delivered count are independent: true with 0 packets means the text was
    // read but held nothing to pass on.
    struct Case {
        const char* name;
        std::string text;
        bool result;
        size_t delivered;
        int32_t seq; // of the delivered packet
    };
    // The first six return false. "[[],0,0]" is among them, although an empty list with a token as
    // text succeeds in the test above. The cut text ends after 40 characters, inside the name
    // "MSID". From there on the result is true, and the member decides: a width that is no integer
    // keeps the packet back, while a bad sequence, such as 99999999999 against the 32-bit limit of
    // 2147483647, leaves PacketSeq at 0 and the packet still arrives.
    const Case cases[] = {
        {"null", "null", false, 0, 0},
        {"empty array", "[]", false, 0, 0},
        {"empty history", "[[],0,0]", false, 0, 0},
        {"no text", "", false, 0, 0},
        {"cut short", message(1, 2).substr(0, 40), false, 0, 0},
        {"not JSON", "<html>", false, 0, 0},
        {"width as text", R"([[{"PSQ":1,"PT":2,"SW":"320"}],"1"])", true, 0, 0},
        {"width a fraction", R"([[{"PSQ":1,"PT":2,"SW":320.5}],"1"])", true, 0, 0},
        {"sequence as text is ignored", R"([[{"PSQ":"9","PT":2,"SW":320}],"1"])", true, 1, 0},
        {"sequence beyond 32 bits is ignored", R"([[{"PSQ":99999999999,"PT":2,"SW":320}],"1"])", true, 1, 0},
        {"payload not a text", R"([[{"PL":5,"PSQ":3,"PT":2,"SW":320}],"1"])", true, 1, 3},
        {"array elements that are not objects", R"([[1,"x",null,{"PSQ":2,"SW":1}],"1"])", true, 1, 2},
        {"audio has no completing member", R"([[{"CH":1,"CO":"G711","PSQ":1,"PT":5,"SF":8000}],"1"])", true, 0, 0},
        {"PubNub root not an array", R"({"PSQ":1,"SW":2})", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerJsonParser reader("");
        Read r;
        EXPECT_EQ(reader.jsonParser(c.text, "PubNub", r.targets(false)), c.result);
        // Fatal on a mismatch, because the check below reads the first packet.
        ASSERT_EQ(r.packets.size(), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(r.packets[0].packet.PacketSeq, c.seq);
        }
    }
}

TEST(JsonReader, MediaShareFilter)
{
    struct Case {
        const char* configured;
        const char* packetId; // JSON value
        bool delivered;
    };
    // A packet passes when the configured id is empty or "0", when its own id is "0", or when both
    // are equal, whether the packet writes the id as a number or as text. Only 7 against 8 is held
    // back.
    const Case cases[] = {
        {"", "8", true}, {"0", "8", true}, {"8", "\"0\"", true}, {"8", "8", true}, {"8", "\"8\"", true},
        {"7", "8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " vs " + c.packetId);
        ViewerJsonParser reader(c.configured);
        Read r;
        reader.jsonParser(std::string(R"([[{"MSID":)") + c.packetId + R"(,"PSQ":1,"SW":2}],"1"])", "PubNub",
                          r.targets(false));
        EXPECT_EQ(r.packets.size(), c.delivered ? 1u : 0u);
    }
}

TEST(JsonReader, CursorRecordsAndTheirLossCount)
{
    ViewerJsonParser reader("");
    Read r;
    const ReaderTargets t = r.targets(true);
    // The enqueue time is 1000 plus the sequence, so record 10 must come back with 1010. The
    // payload is a nested object here, not encoded text.
    auto cursor = [](int seq, int x) {
        return R"({"PET":)" + std::to_string(1000 + seq) + R"(,"PL":{"IH":10,"IW":20,"LX":)" + std::to_string(x)
               + R"(,"LY":6,"SH":100,"SW":200},"PSQ":)" + std::to_string(seq) + R"(,"PT":4})";
    };
    // The first record sets the starting point: beginning at 7 does not count 1 to 6 as lost.
    reader.jsonParser("[[" + cursor(7, 5) + "],\"1\"]", "PubNub", t);
    EXPECT_EQ(r.mouse.mouseNetTotalPacketsLost, 0);
    // Going from 7 to 10 leaves out 8 and 9, so two are lost. The records arrive in separate
    // replies, so the last sequence has to survive between calls.
    reader.jsonParser("[[" + cursor(10, 9) + "],\"2\"]", "PubNub", t);
    EXPECT_EQ(r.mouse.mouseNetTotalPacketsLost, 2);
    ASSERT_EQ(r.cursors.size(), 2u);
    EXPECT_EQ(r.cursors[1].LocationX, 9);
    EXPECT_EQ(r.cursors[1].LocationY, 6);
    EXPECT_EQ(r.cursors[1].ScreenWidth, 200);
    EXPECT_EQ(r.cursors[1].PacketEnqTimestamp, 1010);
    EXPECT_EQ(r.mouse.mouseNetTotalPackets, 2);
}
