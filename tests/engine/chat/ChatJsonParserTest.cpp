// The chat's wire format: replies and stream events read into records, and
// the records written, as tables.

#include "chat/ChatCurlHandler.h"
#include "chat/ChatJsonParser.h"
#include "chat/FileNodeReader.h"
#include "chat/FileShare.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tandrel::chat;

namespace {

// Builds one ChatMessage object in which id sets both ParticipantID and the name ("7" gives "N
// 7"). A negative ts leaves TimeStamp out, while 0 still writes it. The text in extra goes in raw
// after IsPrivate, so it must begin with its own comma.
std::string msg(const std::string& id, long long ts, const std::string& extra = "")
{
    return R"({"ChatMessage":{"ParticipantID":")" + id + R"(","ParticipantName":"N )" + id +
           R"(","Message":"hi","MessageType":"Text","Recipients":"All","IsPrivate":false)" + extra +
           (ts >= 0 ? ",\"TimeStamp\":" + std::to_string(ts) : std::string()) + "}}";
}

// One row: the kind and text given to jsonParser, its expected result and the tokens expected
// afterwards. The test first feeds the same parser a reply that leaves 5 as the history start, so
// 5 in historyStart means the token survived and 0 means the reply reset it.
struct ReplyCase {
    const char* name;
    std::string kind;
    std::string text;
    bool parsed;
    std::vector<std::string> messageIds;
    int64_t historyStart;
    int64_t subscribeToken;
    int64_t timeToken;
};

class ParserReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParserReplies, ReadsRecordsAndTokens)
{
    const ReplyCase& c = GetParam();
    ChatJsonParser parser;
    // A token left from an earlier reply shows what an empty reply resets.
    parser.jsonParser("pubnub", "[[],5,9]");
    // The tokens are checked for refused replies too, because a refusal may either reset them or
    // leave them alone.
    EXPECT_EQ(parser.jsonParser(c.kind, c.text), c.parsed) << c.name;
    ParsedChatData& data = parser.GetJsonParsedMessageData();
    std::vector<std::string> ids;
    for (const ReceivedMessage& m : data.messages)
        ids.push_back(m.ParticipantID);
    // A row that expects a refusal says nothing about messages, so its messageIds are not
    // compared.
    if (c.parsed) {
        EXPECT_EQ(ids, c.messageIds) << c.name;
    }
    EXPECT_EQ(data.historyStartToken, c.historyStart) << c.name;
    EXPECT_EQ(data.subscribeTimeToken, c.subscribeToken) << c.name;
    EXPECT_EQ(parser.timeToken(), c.timeToken) << c.name;
}

// The texts "null", "[]" and "[[],0,0]" are refused and clear the history start. "[ ]", with a
// blank inside, counts as parsed and keeps 5; malformed text is refused but keeps 5 as well. An
// array of messages plus one token is a subscribe reply ("42" becomes both subscribe and time
// token), two tokens make a history page (7 is its start), and a lone number is the time. A
// message without TimeStamp, or with one of the wrong type, is dropped without failing its
// neighbours, but a TimeStamp of 0 is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserReplies,
    ::testing::Values(
        ReplyCase{"null", "firebase", "null", false, {}, 0, 0, 0},
        ReplyCase{"empty array", "pubnub", "[]", false, {}, 0, 0, 0},
        ReplyCase{"empty page", "pubnub", "[[],0,0]", false, {}, 0, 0, 0},
        ReplyCase{"blank inside", "pubnub", "[ ]", true, {}, 5, 0, 0},
        ReplyCase{"malformed", "firebase", "{\"a\":", false, {}, 5, 0, 0},
        ReplyCase{"subscribe", "pubnub", "[[" + msg("7", 1) + "],\"42\"]", true, {"7"}, 5, 42, 42},
        ReplyCase{"history", "pubnub", "[[" + msg("1", 1) + "," + msg("2", 2) + "],7,9]", true, {"1", "2"}, 7, 0, 0},
        ReplyCase{"time", "pubnub", "[42]", true, {}, 5, 0, 42},
        ReplyCase{"no time stamp dropped", "pubnub", "[[" + msg("1", -1) + "," + msg("2", 0) + "],\"3\"]", true,
                  {"2"}, 5, 3, 3},
        ReplyCase{"firebase children in key order", "firebase",
                  "{\"path\":\"/\",\"data\":{\"-b\":" + msg("B", 2) + ",\"-a\":" + msg("A", 1) + "}}", true,
                  {"A", "B"}, 5, 0, 0},
        ReplyCase{"wrong type", "firebase",
                  R"({"-a":{"ChatMessage":{"ParticipantID":"X","TimeStamp":"soon"}},"-b":)" + msg("Y", 4) + "}", true,
                  {"Y"}, 5, 0, 0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "blank
        // inside" becomes "blank_inside". Row names must still differ after the replacement, or
        // registration fails.
        std::string name = info.param.name;
        // The cast to unsigned char matters because isalnum is undefined for negative values other
        // than EOF.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A reply that is just a number fills serverTime and yields no message. The value needs more than
// 32 bits, so any narrowing on the way would show.
TEST(ChatJsonParser, BareIntegerIsTheFirebaseServerTime)
{
    ChatJsonParser parser;
    EXPECT_TRUE(parser.jsonParser("firebase", "1700000000000"));
    EXPECT_EQ(parser.serverTime(), 1700000000000);
    EXPECT_TRUE(parser.GetJsonParsedMessageData().messages.empty());
}

TEST(ChatJsonParser, RecipientsAndFieldsOfAMessage)
{
    // Recipients are split at semicolons and empty pieces vanish, so "1;;2" gives two entries and
    // "" gives none. Blanks are not trimmed: "12; 34" yields "12" and " 34".
    struct {
        const char* text;
        std::list<std::string> recipients;
    } cases[] = {{"All", {"All"}}, {"1;;2", {"1", "2"}}, {"12; 34", {"12", " 34"}}, {"", {}}};
    for (const auto& c : cases) {
        ChatJsonParser parser;
        const std::string text = std::string(R"({"ChatMessage":{"Recipients":")") + c.text +
                                 R"(","FileSize":12,"FileID":"f","FileName":"a.txt","IsPrivate":true,"TimeStamp":5}})";
        ASSERT_TRUE(parser.jsonParser("firebase", text));
        // The records live in the parser, which therefore has to outlive this reference.
        const auto& messages = parser.GetJsonParsedMessageData().messages;
        // This stops the test before front() is called on an empty list, which would be undefined.
        ASSERT_EQ(messages.size(), 1u) << c.text;
        EXPECT_EQ(messages.front().Recipients, c.recipients) << c.text;
        EXPECT_EQ(messages.front().FileSize, 12);
        EXPECT_EQ(messages.front().FileName, "a.txt");
        EXPECT_TRUE(messages.front().IsPrivate);
    }
}

// Event names and sources arrive as text and are stored as numbers: "keyUp" is 8, "Keyboard" 0 and
// "Mouse" 1. An unlisted name such as "wiggle" does not drop the event but is stored as 11.
TEST(ChatJsonParser, RemoteEvents)
{
    ChatJsonParser parser;
    ASSERT_TRUE(parser.jsonParser(
        "firebase",
        R"({"-a":{"RemoteEvent":{"EventName":"keyUp","EventSource":"Keyboard","EventTimeStamp":9,"KeyScanCode":"KeyA","MouseX":1,"MouseY":2}},
            "-b":{"RemoteEvent":{"EventName":"wiggle","EventSource":"Mouse","EventTimeStamp":10,"MouseX":3,"MouseY":4}},
            "-c":{"RemoteEvent":{"EventName":"click","EventSource":"Mouse","EventTimeStamp":11,"MouseX":3}}})"));
    const auto& events = parser.GetJsonParsedRemoteEventData().events;
    ASSERT_EQ(events.size(), 2u); // the one without MouseY is never committed
    EXPECT_EQ(events.front().EventName, 8);
    EXPECT_EQ(events.front().EventSource, 0);
    // KeyScanCode is a character array, so it has to be compared by content and must be
    // terminated.
    EXPECT_STREQ(events.front().KeyScanCode, "KeyA");
    EXPECT_EQ(events.front().EventTimeStamp, 9);
    EXPECT_EQ(events.back().EventName, 11);
    EXPECT_EQ(events.back().EventSource, 1);
    EXPECT_EQ(events.back().MouseY, 4);
}

// The node lists "-k2" before "-k1", yet Base64FileData0 must land in slot 0 and Base64FileData1
// in slot 1.
TEST(ChatJsonParser, FileNodeParts)
{
    ChatJsonParser parser;
    ASSERT_TRUE(parser.jsonParser("firebase", R"({"File":{"FileName":"r.pdf","FileExtension":".pdf","Base64FileSize":4,
        "-k2":{"Base64FileData1":"Yw=="},"-k1":{"Base64FileData0":"YWJj"}}})"));
    // The record is kept in a local because the getter hands it over: the second call below finds
    // no parts.
    const FileRecord file = parser.GetJsonParsedFileData();
    EXPECT_EQ(file.FileName, "r.pdf");
    ASSERT_EQ(file.partCount, 2);
    EXPECT_EQ(file.parts[0], "YWJj");
    EXPECT_EQ(file.parts[1], "Yw==");
    EXPECT_EQ(parser.GetJsonParsedFileData().partCount, 0); // taken once

    // More numbered parts than slots: marked, never written past the slots.
    std::string many = R"({"File":{"FileName":"big")";
    // Writes the children "-ka" to "-ky", holding Base64FileData0 to Base64FileData24. The test
    // needs kMaxParts to stay below 25; if the limit is raised, this count must grow with it.
    for (int i = 0; i < 25; ++i)
        many += ",\"-k" + std::string(1, char('a' + i)) + "\":{\"Base64FileData" + std::to_string(i) + "\":\"QQ==\"}";
    many += "}}";
    // Too many parts do not make the parse fail. A caller learns of the loss only from
    // partsOverflow, as partCount simply stops at kMaxParts.
    ASSERT_TRUE(parser.jsonParser("firebase", many));
    const FileRecord big = parser.GetJsonParsedFileData();
    EXPECT_EQ(big.partCount, FileRecord::kMaxParts);
    EXPECT_TRUE(big.partsOverflow);
}

// Returns a copy, so the result stays valid after the temporary object passed in is gone. Reading
// through a const value gives null for a missing member instead of adding it.
Json::Value inner(const Json::Value& outer, const char* member) { return outer[member]; }

TEST(ChatJsonParser, Builders)
{
    ReceivedMessage m;
    m.ParticipantName = "Ann Lee";
    m.ParticipantID = "12";
    m.Message = "x";
    m.MessageType = "File";
    m.FileShareURL = "https://h/meetings/S/M/FileShare/f/File.json?print=silent&x=1";
    m.Recipients = {"3", "4"};
    m.TimeStamp = 77;
    m.IsPrivate = true;
    Json::Value v = inner(ChatJsonParser::createMessageJson(m), "ChatMessage");
    // The builder cuts the address at the question mark, so "?print=silent&x=1" is not sent along.
    EXPECT_EQ(v["FileShareURL"].asString(), "https://h/meetings/S/M/FileShare/f/File.json");
    // Recipients are joined with a semicolon and a blank.
    EXPECT_EQ(v["Recipients"].asString(), "3; 4");
    EXPECT_EQ(v["TimeStamp"].asInt64(), 77);
    EXPECT_TRUE(v["IsPrivate"].asBool());
    m.Recipients.clear();
    // An empty list is written as empty text, not as "All".
    EXPECT_EQ(inner(ChatJsonParser::createMessageJson(m), "ChatMessage")["Recipients"].asString(), "");

    RemoteCtrlEvents e;
    e.EventName = 9; // not in the table
    e.EventSource = 1;
    e.MouseX = 5;
    e.MouseY = 6;
    // Only the five letters are copied, without a terminator. The rest of the array must already
    // be zero for the text to end after "Enter".
    std::memcpy(e.KeyScanCode, "Enter", 5);
    e.EventTimeStamp = 99;
    Json::Value r = inner(ChatJsonParser::createRemoteEventJson(e), "RemoteEvent");
    // A number outside the table is written as "Unknown" and does not make the builder fail.
    EXPECT_EQ(r["EventName"].asString(), "Unknown");
    EXPECT_EQ(r["EventSource"].asString(), "Mouse");
    EXPECT_EQ(r["KeyScanCode"].asString(), "Enter");

    // The written form reads back as the same record.
    ChatJsonParser parser;
    // Only the time stamp is compared after the round trip. EventName 9 was written as "Unknown",
    // so the text no longer holds that number.
    ASSERT_TRUE(parser.jsonParser("firebase", ChatJsonParser::StyledText(ChatJsonParser::createRemoteEventJson(e))));
    EXPECT_EQ(parser.GetJsonParsedRemoteEventData().events.front().EventTimeStamp, 99);

    // Firebase replaces this placeholder with its own clock when it stores the value. The
    // comparison is exact, down to the indent of three blanks and the final newline.
    EXPECT_EQ(ChatJsonParser::StyledText(ChatJsonParser::createTimestampJson()), "{\n   \".sv\" : \"timestamp\"\n}\n");
}

TEST(ChatJsonParser, TimeTextInUtc)
{
    // TimestampText gives local time, so the zone is fixed before the first call. The setting
    // holds for the whole process, including tests that run later.
    setenv("TZ", "UTC", 1);
    // 1700000000000 ms is 22:13:20 UTC, shown on the 12-hour clock without seconds. Thirteen hours
    // earlier is 09:13:20, whose hour is shown without a leading zero.
    EXPECT_EQ(TimestampText(1700000000000), "10:13 PM");
    EXPECT_EQ(TimestampText(1700000000000 - 13 * 3600 * 1000LL), "9:13 AM");
    EXPECT_EQ(TimestampText(7 * 3600 * 1000LL + 30 * 60000), "7:30 AM");
}

TEST(ChatTransport, Base64AndSizes)
{
    auto enc = [](const std::string& s) {
        return Base64ChunkEncode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_EQ(enc("abc"), "YWJj");
    // Two bytes left over give three characters and one "=", a single byte gives two characters
    // and "==".
    EXPECT_EQ(enc("ab"), "YWI=");
    EXPECT_EQ(enc("a"), "YQ==");
    EXPECT_EQ(enc(""), "");
    // The last text holds the bytes 0x01 and 0xff, so the round trip also covers values outside
    // printable ASCII.
    for (const std::string s : {"", "a", "ab", "abc", "hello world!\x01\xff"})
        EXPECT_EQ(FileShare::Base64Decode(enc(s)), s);
    // The cap applies only above 10 MiB: 10485761 bytes give 64000, while exactly 10485760 give 0.
    EXPECT_EQ(ChatCurlHandler::SpeedCap(10 * 1024 * 1024 + 1, 512, 10240), 64000);
    EXPECT_EQ(ChatCurlHandler::SpeedCap(10 * 1024 * 1024, 512, 10240), 0);
    // Only the second term depends on the data: it is the Base64 length, 0 for no bytes and 4 for
    // three. The sizes are therefore 44 and 48.
    EXPECT_EQ(ChatCurlHandler::ChunkedWireSize(0), 1 + 0 + 4 + 39);
    EXPECT_EQ(ChatCurlHandler::ChunkedWireSize(3), 1 + 4 + 4 + 39);
}

// BaseName cuts after the last slash or backslash. Extension starts at the last dot and includes
// it, so "report.final.pdf" gives ".pdf", and a name without a dot gives an empty extension.
TEST(FileShareNames, BaseNameExtensionAndAddresses)
{
    EXPECT_EQ(FileShare::BaseName("/a/b/report.final.pdf"), "report.final.pdf");
    EXPECT_EQ(FileShare::Extension("report.final.pdf"), ".pdf");
    EXPECT_EQ(FileShare::BaseName("C:\\x\\y.txt"), "y.txt");
    EXPECT_EQ(FileShare::BaseName("plain"), "plain");
    EXPECT_EQ(FileShare::Extension("plain"), "");

    const std::string base = "https://127.0.0.1:4443/files";
    // An address passes only when scheme, host and port match the base and its path continues with
    // a slash after "/files"; the scheme may differ in case. Sharing a prefix is not enough, as
    // "/filesX" shows, and the bare base is refused. Parent steps are refused both plain and
    // percent-encoded ("%2e%2e" is ".."), and so are a query and user information before the host.
    struct {
        std::string address;
        bool allowed;
    } cases[] = {
        {base + "/meetings/S/M/FileShare/f/File.json", true},
        {"https://127.0.0.1:4443/files/meetings/S/M/FileShare/f/File.json", true},
        {"HTTPS://127.0.0.1:4443/files/x", true},
        {"https://127.0.0.2:4443/files/meetings/S/M/FileShare/f/File.json", false},
        {"https://127.0.0.1:4444/files/meetings/f", false},
        {"http://127.0.0.1:4443/files/meetings/f", false},
        {"https://127.0.0.1:4443/filesX/meetings/f", false},
        {"https://127.0.0.1:4443/files/../other/f", false},
        {"https://127.0.0.1:4443/files/a/%2e%2e/b", false},
        {"https://127.0.0.1:4443/files/f?x=1", false},
        {"https://evil@127.0.0.1:4443/files/f", false},
        {"https://127.0.0.1:4443.evil/files/f", false},
        {"https://127.0.0.1:4443/files", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileShare::AddressUnderBase(c.address, base), c.allowed) << c.address;
}

} // namespace

namespace {

using tandrel::chat::FileNodeReader;

TEST(FileNodeReader, DecodesPartsFedInAnyBlocksAndWritesThemThrough)
{
    // The parts come before the size and the name, so the reader has to decode and write them
    // before it knows what the file is called.
    const std::string node =
        R"({"File":{"-k1":{"Base64FileData0":"YWJj"},"-k2":{"Base64FileData1":"ZGVm\/Zw=="},)"
        R"("Base64FileSize":8,"FileExtension":".txt","FileName":"a \"b\".txt"}})";
    // "\/" is an escaped "/", which is part of the Base64 alphabet.
    const std::string expected = std::string("abc") + tandrel::chat::FileShare::Base64Decode("ZGVm/Zw==");
    // Every split position is tried, including both ends, where one block is empty. Cuts thus fall
    // inside keys, the escapes and groups of four Base64 characters, and the reader must carry its
    // state from one feed to the next.
    for (size_t cut = 0; cut <= node.size(); ++cut) {
        // The test owns the stream and closes it while the reader still exists, so the reader's
        // destructor must not touch it.
        FILE* out = tmpfile();
        FileNodeReader reader(out);
        ASSERT_TRUE(reader.feed(node.data(), cut)) << cut;
        ASSERT_TRUE(reader.feed(node.data() + cut, node.size() - cut)) << cut;
        ASSERT_TRUE(reader.complete()) << cut;
        EXPECT_EQ(reader.fileName(), "a \"b\".txt");
        EXPECT_FALSE(reader.outOfOrder());
        std::string written(64, '\0');
        // Switching a stream from writing to reading requires a repositioning call in between.
        rewind(out);
        written.resize(fread(&written[0], 1, written.size(), out));
        fclose(out);
        EXPECT_EQ(written, expected) << cut;
    }
}

TEST(FileNodeReader, OutOfOrderMalformedAndEmptyNodes)
{
    FILE* out = tmpfile();
    FileNodeReader unordered(out);
    // Part 1 comes first in the text under the later key. Feeding still succeeds and outOfOrder
    // reports it; WriteOrdered then produces "a" from "-k1" followed by "b" from "-k2".
    const std::string swapped = R"({"File":{"-k2":{"Base64FileData1":"Yg=="},"-k1":{"Base64FileData0":"YQ=="}}})";
    ASSERT_TRUE(unordered.feed(swapped.data(), swapped.size()));
    EXPECT_TRUE(unordered.outOfOrder());
    ASSERT_EQ(unordered.partCount(), 2u);
    FILE* ordered = tmpfile();
    ASSERT_TRUE(unordered.WriteOrdered(ordered));
    // Zeroed and larger than the two bytes expected, so the text is terminated for the comparison
    // below.
    char bytes[4] = {};
    rewind(ordered);
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, ordered), 2u);
    EXPECT_STREQ(bytes, "ab"); // key order
    fclose(ordered);
    fclose(out);

    // The three results are independent. hasFile turns true once the File object has been seen and
    // stays so when later text is refused or cut short, so only complete tells that the node ended
    // properly. Unrelated members are skipped whatever their nesting, a document without File can
    // still be complete, and a surplus closing brace makes feed fail.
    struct {
        std::string text;
        bool feeds, complete, file;
    } cases[] = {
        {"null", true, false, false},
        {R"({"File":{"FileName":"x"}})", true, true, true},
        {R"({"File":{"-k":{"Base64FileData0":"YQ=="}})", true, false, true}, // unfinished
        {R"({"File":{"-k":{"Base64FileData0":"YQ=="}}}})", false, false, true},
        {R"({"File":{"-k":{"Base64FileData0":"Y\q"}}})", false, false, true},
        {R"({"File":{"-k" "x"}})", false, false, true},
        {R"({"a":[1,[],{"b":true}],"File":{}})", true, true, true},
        {R"({"a":[1,[],{"b":true}]})", true, true, false},
        {R"({"File":{"-k":{"Base64FileData0":""}}})", true, true, true},
    };
    for (const auto& c : cases) {
        FILE* sink = tmpfile();
        FileNodeReader reader(sink);
        EXPECT_EQ(reader.feed(c.text.data(), c.text.size()), c.feeds) << c.text;
        EXPECT_EQ(reader.complete(), c.complete) << c.text;
        EXPECT_EQ(reader.hasFile(), c.file) << c.text;
        fclose(sink);
    }
}

TEST(FileNodeReader, LongPartsDecodeWholeAndControlCharactersDeepInsideAreRefused)
{
    // 300001 is 3 * 100000 + 1, so the Base64 text has 400004 characters and ends in "==".
    std::string bytes(300001, '\0');
    // The product is shifted first and the cast then keeps the low eight bits: i = 1 gives 324027,
    // stored as the byte 187. The pattern is the same on each run.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    const std::string text = tandrel::chat::Base64ChunkEncode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                              bytes.size());
    const std::string node = R"({"File":{"-k1":{"Base64FileData0":")" + text + R"("}}})";
    FILE* out = tmpfile();
    FileNodeReader reader(out);
    // 7777 is not a multiple of four, so block borders keep falling inside Base64 groups. The
    // minimum shortens the last block to what is left.
    for (size_t at = 0; at < node.size(); at += 7777)
        ASSERT_TRUE(reader.feed(node.data() + at, std::min<size_t>(7777, node.size() - at))) << at;
    ASSERT_TRUE(reader.complete());
    // The eight spare bytes let output that is too long show up as a difference.
    std::string written(bytes.size() + 8, '\0');
    rewind(out);
    written.resize(fread(&written[0], 1, written.size(), out));
    fclose(out);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
    EXPECT_TRUE(written == bytes);

    // Near the start, deep inside, and the last character before the closing "==".
    for (size_t at : {size_t(5), size_t(10000), text.size() - 3}) {
        std::string bad = node;
        // The text before the Base64 data is 35 characters long, so this replaces character number
        // at of the data. JSON forbids raw control characters inside strings.
        bad[35 + at] = '\x01';
        FILE* sink = tmpfile();
        FileNodeReader refused(sink);
        EXPECT_FALSE(refused.feed(bad.data(), bad.size())) << at;
        fclose(sink);
    }
}

} // namespace
