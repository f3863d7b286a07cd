// The stream message format: payload codecs, the serializer's numbering,
// cutting and message shapes, and the reader the viewer uses.

#include "share/PacketJsonSerializer.h"
#include "share/ServerTime.h"
#include "share/StreamMessageFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tandrel::share;

namespace {

// Takes a C string literal, so the text ends at the first zero byte. That is why the case of four
// zero bytes below is built by length and count.
std::string bytes(const std::string& s) { return s; }

std::string base64(const std::string& s)
{
    return EncodeBase64Url(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string base85(const std::string& s)
{
    return EncodeBase85(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The standard fixes the output of mt19937, so a given seed yields the same bytes on every run and
// a failure can be repeated.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

// The id serves as the frame number from which the serializer works out its sequence numbers. The
// fixed time and sizes are the values the tests look for in the messages.
ScreenCapturePacketPtr makePacket(int id, int type, const std::string& format, const std::string& payload,
                                  const std::string& codec = "VP8")
{
    ScreenCapturePacketPtr p(new ScreenCapturePacket);
    p->id = id;
    p->payloadType = type;
    p->format = format;
    p->codec = codec;
    p->creationTime = 1234567890123;
    p->screenWidth = 1920;
    p->screenHeight = 1080;
    p->imageWidth = 1280;
    p->imageHeight = 720;
    p->SetPayload(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    return p;
}

// Takes the serializer by reference because its numbering and metadata state carries on from one
// call to the next; the order of calls in a test matters.
std::vector<Json::Value> serialize(PacketJsonSerializer& s, const ScreenCapturePacketPtr& p)
{
    std::vector<Json::Value> out;
    s.Serialize(*p, out);
    return out;
}

// The participant 77 and the media share 5 come back as PID and MSID in the expectations below.
struct Serializer : PacketJsonSerializer {
    explicit Serializer(const std::string& encoding, uint32_t size = 16000)
    {
        SetParticipantId(77);
        SetMediaShareId(5);
        SetMaximumMessageSize(size);
        SetPayloadEncoding(encoding);
    }
};

// Comparing whole sets makes a superfluous key fail a test just as a missing one does.
std::set<std::string> keysOf(const Json::Value& m)
{
    auto names = m.getMemberNames();
    return {names.begin(), names.end()};
}

} // namespace

TEST(StreamPayloadCodecs, KnownValues)
{
    struct Case { std::string in, b64, b85; };
    // The bytes fb ff split into 111110, 111111 and 1111 padded to 111100, which are 62, 63 and
    // 60: "-", "_" and "8". Those first two are where the URL alphabet departs from the standard
    // one, and no "=" is added.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg", ""},
        {"fo", "Zm8", ""},
        {"foo", "Zm9v", ""},
        {"foobar", "Zm9vYmFy", ""},
        {"abc", "YWJj", "VPaz"},
        {bytes("\xfb\xff"), "-_8", ""},
        {std::string(4, '\0'), "AAAAAA", "00000"},
        {bytes("\xff\xff\xff\xff"), "_____w", "|NsC0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64(c.in), c.b64) << c.in;
        // An empty b85 means that no value is listed and the check is skipped, except for empty
        // input, where empty output is the expected result.
        if (!c.b85.empty() || c.in.empty()) {
            EXPECT_EQ(base85(c.in), c.b85) << c.in;
        }
    }
}

TEST(StreamPayloadCodecs, RoundTripEveryLength)
{
    for (size_t n = 0; n < 40; ++n) {
        std::string in = randomBytes(n, unsigned(n));
        std::string b64 = base64(in), b85 = base85(in), out;
        // A rest of r bytes takes r + 1 characters in both codecs. For n = 5, base64 gives 4 + 3 =
        // 7 and base85 gives 5 + 2 = 7.
        EXPECT_EQ(b64.size(), n / 3 * 4 + (n % 3 ? n % 3 + 1 : 0));
        EXPECT_EQ(b85.size(), n / 4 * 5 + (n % 4 ? n % 4 + 1 : 0));
        EXPECT_EQ(b64.find('='), std::string::npos);
        ASSERT_TRUE(DecodeBase64Url(b64, out));
        EXPECT_EQ(out, in);
        ASSERT_TRUE(DecodeBase85(b85, out));
        EXPECT_EQ(out, in);
        // Neither alphabet needs escaping in a JSON string.
        for (char c : b64 + b85)
            EXPECT_TRUE(c != '"' && c != '\\' && c > ' ') << c;
    }
}

TEST(StreamPayloadCodecs, DecodersRefuseForeignText)
{
    std::string out;
    EXPECT_FALSE(DecodeBase64Url("Zm9v+A", out)); // standard alphabet
    EXPECT_FALSE(DecodeBase64Url("Zm9vY", out));  // 4n+1 characters
    EXPECT_FALSE(DecodeBase64Url("Zm 9", out));
    // Padding is accepted when reading although the encoder never writes it.
    EXPECT_TRUE(DecodeBase64Url("Zm8=", out));
    EXPECT_EQ(out, "fo");
    EXPECT_FALSE(DecodeBase85("VPa\"z", out));
    EXPECT_FALSE(DecodeBase85("00000V", out));    // final group of one digit
    // Five times the highest digit is 85^5 - 1 = 4437053124, while four bytes hold at most
    // 4294967295.
    EXPECT_FALSE(DecodeBase85("~~~~~", out));     // above 2^32-1
}

TEST(PacketJsonSerializer, OneByteVideoPacketHasEveryKeyOfItsShape)
{
    Serializer s(kEncodingBase64);
    auto messages = serialize(s, makePacket(1, kPayloadVideoBlock, kFormatWebm, "x"));
    ASSERT_EQ(messages.size(), 1u);
    const Json::Value& m = messages[0];
    EXPECT_EQ(keysOf(m), (std::set<std::string>{"MSID", "PID", "PSQ", "PGT", "PET", "PT", "PF", "PEF", "CO", "PN",
                                                "PIF", "PL", "PS", "FN", "SW", "SH", "IW", "IH"}));
    EXPECT_EQ(m["PN"].asUInt(), 0u);
    EXPECT_EQ(m["PIF"].asUInt(), 1u);
    // "x" is 01111000, which splits into 011110 and 00 padded to 000000: 30 and 0, hence "eA". PS
    // below is the length of this encoded text, 2, not of the one byte that went in.
    EXPECT_EQ(m["PL"].asString(), "eA");
    EXPECT_EQ(m["PS"].asUInt(), 2u);
    EXPECT_EQ(m["MSID"].asInt(), 5);
    EXPECT_EQ(m["PID"].asInt(), 77);
    EXPECT_EQ(m["PET"].asInt64(), 1234567890123);
    EXPECT_EQ(m["CO"].asString(), "VP8");
    EXPECT_EQ(m["IW"].asInt(), 1280);

    std::string text = StreamMessageText(m);
    // The closing newline separates messages, and the absence of spaces keeps them short. The
    // newline is not part of the JSON value.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.rfind("{\"CO\":", 0), 0u) << "members in byte order of their keys";
}

TEST(PacketJsonSerializer, AudioAndCursorShapes)
{
    Serializer audio(kEncodingBase64);
    auto a = serialize(audio, makePacket(3, kPayloadAudio, kFormatWebm, "pcm!", "G711"));
    ASSERT_EQ(a.size(), 1u);
    // Audio has neither a frame number nor piece numbers; the sampling rate and the channel count
    // take the place of the picture sizes.
    EXPECT_EQ(keysOf(a[0]), (std::set<std::string>{"MSID", "PID", "PSQ", "PGT", "PET", "PT", "PF", "PEF", "CO",
                                                   "PL", "PS", "SF", "CH"}));
    EXPECT_EQ(a[0]["PT"].asInt(), 5);
    EXPECT_EQ(a[0]["SF"].asInt(), 8000);
    EXPECT_EQ(a[0]["CH"].asInt(), 1);

    Serializer cursor(kEncodingNone);
    const std::string record = R"({"LX":10,"LY":20,"IW":1280,"IH":720,"SW":1920,"SH":1080})";
    auto c = serialize(cursor, makePacket(1, kPayloadCursor, kFormatJson, record, ""));
    ASSERT_EQ(c.size(), 1u);
    // The record is embedded as a JSON object, not as a quoted string, while PS still gives the
    // length of the original text.
    EXPECT_TRUE(c[0]["PL"].isObject());
    EXPECT_EQ(c[0]["PL"]["LY"].asInt(), 20);
    EXPECT_EQ(c[0]["PS"].asUInt(), record.size());
    EXPECT_EQ(c[0]["PT"].asInt(), 4);
    EXPECT_FALSE(c[0].isMember("FN"));

    // Not JSON: the message still goes, without a payload, and counts.
    auto bad = serialize(cursor, makePacket(2, kPayloadCursor, kFormatJson, "{nope", ""));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_FALSE(bad[0].isMember("PL"));
    EXPECT_FALSE(bad[0].isMember("PS"));
    EXPECT_EQ(bad[0]["PIF"].asUInt(), 1u);

    auto test = serialize(cursor, makePacket(0, kPayloadConnectionTest, kFormatNone, "ping", ""));
    ASSERT_EQ(test.size(), 1u);
    EXPECT_EQ(test[0]["PL"].asString(), "ping");
    EXPECT_EQ(test[0]["PS"].asUInt(), 4u);
}

TEST(PacketJsonSerializer, SequenceNumbersGapOnMissingFrameAndRestartOnZero)
{
    Serializer s(kEncodingBase64);
    std::vector<int> psq;
    for (int id : {5, 6, 8}) {
        auto m = serialize(s, makePacket(id, kPayloadVideoBlock, kFormatWebm, "abc"));
        psq.push_back(m.at(0)["PSQ"].asInt());
    }
    // The numbers follow the frame ids: from 5 to 6 is one step, from 6 to 8 two, three in all.
    // The hole left for frame 7 is how a receiver can tell that something is missing.
    EXPECT_EQ(psq[1], psq[0] + 1);
    EXPECT_EQ(psq[2], psq[0] + 3);

    EXPECT_EQ(serialize(s, makePacket(0, kPayloadWebmHeader, kFormatWebm, "hdr")).at(0)["PSQ"].asInt(), 0);
    // An empty packet sends nothing, but its number still counts.
    EXPECT_TRUE(serialize(s, makePacket(1, kPayloadVideoBlock, kFormatWebm, "")).empty());
    // The header took 0, so 1 is next. Frame 1 was empty and used no number but counts as seen, so
    // only frame 2 is missing and one number is skipped: 2. Had frame 1 been forgotten, the result
    // would be 3.
    EXPECT_EQ(serialize(s, makePacket(3, kPayloadVideoBlock, kFormatWebm, "a")).at(0)["PSQ"].asInt(), 2);
}

TEST(PacketJsonSerializer, ClusterStartCutIntoPieces)
{
    Serializer s(kEncodingBase64, 2000); // 1500-byte chunks
    const std::string payload = randomBytes(2500, 9);
    auto m = serialize(s, makePacket(1, kPayloadClusterStart, kFormatWebm, payload));
    ASSERT_GE(m.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < m.size(); ++i) {
        // Only the first piece is marked as the start of a cluster, so a reader finds a single
        // entry point for each key frame.
        EXPECT_EQ(m[i]["PT"].asInt(), i == 0 ? 2 : 3);
        EXPECT_EQ(m[i]["PN"].asUInt(), i);
        EXPECT_EQ(m[i]["PIF"].asUInt(), m.size());
        // Every piece has a sequence number of its own, which lets a receiver sort and join pieces
        // without looking at the frame number.
        EXPECT_EQ(m[i]["PSQ"].asInt(), m[0]["PSQ"].asInt() + int(i));
        EXPECT_LE(StreamMessageText(m[i]).size(), 1500u);
        std::string piece;
        // Each piece decodes by itself: the payload is cut first and encoded afterwards, so no
        // group of characters runs across two messages.
        ASSERT_TRUE(DecodeBase64Url(m[i]["PL"].asString(), piece));
        joined += piece;
    }
    EXPECT_EQ(joined, payload);
}

TEST(PacketJsonSerializer, ChunkSizesAtSixteenThousand)
{
    struct Case { const char* encoding; size_t firstChunk; };
    // In base64 11000 bytes become 14667 characters and in base85 12000 become 15000, so both
    // leave room for the other members within 16000.
    const Case cases[] = {{kEncodingBase64, 11000}, {kEncodingBase85, 12000}};
    for (const auto& c : cases) {
        Serializer s(c.encoding);
        // 30000 bytes are more than either chunk size, so the first message is a full one and
        // shows the limit.
        auto m = serialize(s, makePacket(1, kPayloadVideoBlock, kFormatWebm, randomBytes(30000, 3)));
        ASSERT_FALSE(m.empty());
        StreamMessage first;
        ASSERT_TRUE(ReadStreamMessage(StreamMessageText(m[0]), first));
        EXPECT_EQ(first.payload.size(), c.firstChunk) << c.encoding;
        EXPECT_EQ(first.encoding, c.encoding);
    }
}

TEST(PacketJsonSerializer, TinyMessageSizeStillTerminates)
{
    // The limit in use is 500 below the setting, as 2000 giving 1500 shows. These values lie
    // under, just over and far above that margin: an unchecked 499 - 500 would wrap to 4294967295,
    // and a chunk of zero bytes would never finish.
    for (uint32_t size : {0u, 1u, 2u, 499u, 501u, 0xffffffffu}) {
        Serializer s(kEncodingBase64, size);
        auto m = serialize(s, makePacket(1, kPayloadVideoBlock, kFormatWebm, "0123456789"));
        ASSERT_FALSE(m.empty()) << size;
        std::string joined, piece;
        for (const auto& msg : m) {
            ASSERT_TRUE(DecodeBase64Url(msg["PL"].asString(), piece));
            joined += piece;
        }
        EXPECT_EQ(joined, "0123456789") << size;
    }
}

TEST(PacketJsonSerializer, McuMetadataRidesOnChangesAndKeyFrames)
{
    Serializer s(kEncodingBase64);
    // Three bytes fit in one message, so looking at the first is enough to tell whether the frame
    // carried the metadata.
    auto send = [&](int id, int type) {
        return serialize(s, makePacket(id, type, kFormatWebm, "abc")).at(0).isMember("MCU");
    };
    EXPECT_FALSE(send(1, kPayloadVideoBlock));
    s.SetMcuMetadata("layout-1");
    EXPECT_TRUE(send(2, kPayloadVideoBlock));
    // Metadata already sent is not repeated on ordinary frames. The key frame after this one
    // carries it again, so a viewer who joins there gets it too.
    EXPECT_FALSE(send(3, kPayloadVideoBlock));
    EXPECT_TRUE(send(4, kPayloadClusterStart));
    s.SetMcuMetadata("layout-1");
    // Setting the same text again is no change, so nothing is sent until the next key frame or a
    // different value.
    EXPECT_FALSE(send(5, kPayloadVideoBlock));
    s.SetMcuMetadata("layout-2");
    EXPECT_TRUE(send(6, kPayloadVideoBlock));
}

TEST(StreamMessageReader, ReadsWhatTheSerializerWrites)
{
    Serializer s(kEncodingBase85);
    auto m = serialize(s, makePacket(9, kPayloadClusterStart, kFormatWebm, "key frame", "VP9"));
    StreamMessage r;
    ASSERT_TRUE(ReadStreamMessage(StreamMessageText(m.at(0)), r));
    EXPECT_EQ(r.payload, "key frame");
    EXPECT_EQ(r.payloadType, 2);
    EXPECT_EQ(r.codec, "VP9");
    EXPECT_EQ(r.frameNumber, 9u);
    EXPECT_TRUE(r.hasPieces);
    EXPECT_EQ(r.pieceCount, 1u);
    EXPECT_EQ(r.screenWidth, 1920);

    // The std::string wrapper selects the overload that takes text; a bare literal could also
    // convert to a Json::Value. An array is refused because a message has to be an object.
    EXPECT_FALSE(ReadStreamMessage(std::string("[1,2]"), r));
    EXPECT_FALSE(ReadStreamMessage(std::string(R"({"PT":3,"PF":"WebM"})"), r));
    // This one has its sequence number and a payload, but "+" is not in the URL alphabet, so a
    // payload that cannot be decoded fails the whole message.
    EXPECT_FALSE(ReadStreamMessage(std::string(R"({"PSQ":1,"PT":3,"PF":"WebM","PEF":"BASE64","PL":"+"})"), r));
}

TEST(ServerClock, OffsetAndAlignedBuffers)
{
    SetServerTimeOffset(-5000);
    int64_t local = CurrentTimeMillis();
    int64_t server = ServerTimeMillis();
    // The clocks are read one after the other, so the difference may be off by the time between
    // the two calls; 50 ms allows for a busy machine.
    EXPECT_NEAR(double(server - local), -5000.0, 50.0);
    // The offset is shared by the whole process and would shift the times of every test that runs
    // later.
    SetServerTimeOffset(0);

    // An alignment has to be a power of two; 3 and 0 are refused with null instead of being
    // rounded.
    EXPECT_EQ(AlignedAlloc(100, 3), nullptr);
    EXPECT_EQ(AlignedAlloc(100, 0), nullptr);
    // 1 is valid here although it is smaller than a pointer, a value posix_memalign by itself
    // would refuse.
    for (size_t alignment : {1u, 8u, 64u, 4096u}) {
        void* p = AlignedAlloc(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        // Writes all 100 bytes, so a block that came out too short shows up under a memory
        // checker.
        std::memset(p, 0xab, 100);
        AlignedFree(p);
    }
    // Null is accepted and ignored, as with free, so callers need no check of their own.
    AlignedFree(nullptr);
}
