/*
 * Exercises the PubNub-style HTTP interface of a RealtimeDb over real curl requests: publish,
 * subscribe, history and time. The fixture starts a new server for each test, and requests go to
 * its base URL while the same object is also driven directly to publish messages, change settings
 * and read back what was stored. Timetokens link the steps: one returned by a reply or a publish
 * is fed into the next subscribe or history request, so the order of calls within a test matters.
 */
#include "CurlClient.h"
#include "RealtimeDb.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <future>
#include <memory>

namespace kc::testing {
namespace {

using namespace std::chrono_literals;

// Bad JSON records a non-fatal failure and yields a null value, so the calling test carries on and
// its later checks may fail as well.
Json::Value parse(const std::string& text)
{
    const auto value = parseJsonText(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Json::Value());
}

// windowBits 15: zlib format; 31: gzip format.
std::string deflateText(const std::string& text, int windowBits)
{
    // Zero-initialising leaves the allocator callbacks null, which makes zlib use its default
    // ones.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // A single deflate call with Z_FINISH needs room for the whole result. The 32 spare bytes
    // leave space for the gzip header and trailer, which are larger than the zlib ones.
    std::string out(compressBound(uLong(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Keeps one server per test, so channels, keys and auth settings don't carry over between tests.
class PubNubFace : public ::testing::Test {
protected:
    void SetUp() override
    {
        RealtimeDbOptions options;
        // Short enough that an idle subscribe ends quickly; the timetoken test also measures its
        // held poll against this same 300ms.
        options.longPollTimeout = 300ms;
        db = std::make_unique<RealtimeDb>(options);
        ASSERT_GT(db->start(), 0);
        db->setPubNubKeys("pub", "sub");
    }

    std::string url(const std::string& path) const { return db->baseUrl() + path; }
    // Drops the HTTP status and parses the body whatever it was, so tests that care about the
    // status call curlRequest themselves.
    Json::Value get(const std::string& path) { return parse(curlRequest("GET", url(path)).body); }

    std::unique_ptr<RealtimeDb> db;
};

TEST_F(PubNubFace, TimetokensCarrySubscribersFromReplyToReply)
{
    const int64_t now = get("/time/0")[0].asInt64();
    const Json::Value first = get("/subscribe/sub/meetings_1_2_CtrlInterrupt/0/0");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[0].empty()); // position zero answers at once with no messages
    const std::string start = first[1].asString();
    EXPECT_GE(std::stoll(start), now);

    // The escaped messages decode to {"n":1} and {"n":2}.
    for (const char* m : {"%7B%22n%22%3A1%7D", "%7B%22n%22%3A2%7D"})
        EXPECT_EQ(get(std::string("/publish/pub/sub/0/meetings_1_2_CtrlInterrupt/0/") + m)[1].asString(), "Sent");
    const Json::Value both = get("/subscribe/sub/meetings_1_2_CtrlInterrupt/0/" + start);
    ASSERT_EQ(both[0].size(), 2u); // everything waiting comes in one reply, in order
    EXPECT_EQ(both[0][0]["n"].asInt(), 1);
    EXPECT_EQ(both[0][1]["n"].asInt(), 2);
    const std::string next = both[1].asString();
    EXPECT_GT(std::stoll(next), std::stoll(start));

    // Nothing new: the poll is held, then answers the same token with no messages.
    const auto before = std::chrono::steady_clock::now();
    const Json::Value empty = get("/subscribe/sub/meetings_1_2_CtrlInterrupt/0/" + next);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_TRUE(empty[0].empty());
    EXPECT_EQ(empty[1].asString(), next);

    // A message published while the poll is held ends it at once.
    db->setLongPollTimeout(10s);
    // The idle poll above used the same token in its path, so its record would satisfy the wait
    // below before the new poll had arrived.
    db->clearRequests();
    // The lambda borrows next by reference; that is sound because next is declared before held,
    // and the future from std::async waits for its task when destroyed.
    auto held = std::async(std::launch::async, [&] { return get("/subscribe/sub/meetings_1_2_CtrlInterrupt/0/" + next); });
    ASSERT_TRUE(db->waitForRequest([&](const RecordedRequest& r) { return r.path.find("/" + next) != std::string::npos; }, 5s));
    db->publish("meetings_1_2_CtrlInterrupt", parse(R"({"n":3})"));
    // The 5s limit is below the 10s hold, so a reply in time must come from the publish and not
    // from the poll running out.
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    const Json::Value third = held.get();
    ASSERT_EQ(third[0].size(), 1u);
    EXPECT_EQ(third[0][0]["n"].asInt(), 3);
}

TEST_F(PubNubFace, MessagePublishedRightAfterTheFirstPollIsNotMissed)
{
    // The token of a position-zero reply and the next message often fall in one
    // millisecond; the message must still sort after that token.
    for (int i = 0; i < 20; ++i) {
        // A new channel per round means the reply can hold just that round's message, for example
        // [7] for race7.
        const std::string channel = "race" + std::to_string(i);
        const std::string token = get("/subscribe/sub/" + channel + "/0/0")[1].asString();
        db->publish(channel, Json::Value(i));
        EXPECT_EQ(get("/subscribe/sub/" + channel + "/0/" + token)[0], parse("[" + std::to_string(i) + "]"));
    }
}

TEST_F(PubNubFace, PublishForms)
{
    // An escaped "/" and spaces stay inside the message.
    const Json::Value sent = get("/publish/pub/sub/0/ch/0/%7B%22t%22%3A%22a%2Fb%20c%22%7D?auth=x");
    EXPECT_EQ(sent[0].asInt(), 1);
    EXPECT_EQ(sent[2].asString().size(), 17u);

    CurlOptions gzip = withBody(deflateText(R"({"z":"gzip"})", 31));
    gzip.headers = {"Content-Encoding: gzip", "Content-Type: application/json"};
    EXPECT_EQ(curlRequest("POST", url("/publish/pub/sub/0/ch/0/"), gzip).status, 200);
    // The uplink labels zlib-format bodies gzip as well; both are accepted.
    CurlOptions zlib = withBody(deflateText(R"({"z":"zlib"})", 15));
    zlib.headers = gzip.headers;
    EXPECT_EQ(curlRequest("POST", url("/publish/pub/sub/0/ch/0"), zlib).status, 200);
    EXPECT_EQ(curlRequest("POST", url("/publish/pub/sub/0/ch/0"), withBody(R"({"z":"plain"})")).status, 200);

    // The message decodes to {not, which is refused and not stored, so the count below stays at
    // the four accepted publishes.
    const CurlReply bad = curlRequest("GET", url("/publish/pub/sub/0/ch/0/%7Bnot"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(parse(bad.body)[1].asString(), "Invalid JSON");

    const std::vector<Json::Value> messages = db->channelMessages("ch");
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]["t"].asString(), "a/b c");
    EXPECT_EQ(messages[1]["z"].asString(), "gzip");
    EXPECT_EQ(messages[2]["z"].asString(), "zlib");
    EXPECT_EQ(messages[3]["z"].asString(), "plain");
}

TEST_F(PubNubFace, KeysAndAuthAreChecked)
{
    db->setPubNubAuthKeys({"token"});
    // A wrong publish or subscribe key gives 400 even with a valid auth token, while a wrong or
    // absent token gives 403. A non-numeric position also gives 400.
    struct Case {
        std::string path;
        long status;
    } cases[] = {
        {"/publish/pub/other/0/ch/0/1?auth=token", 400},
        {"/publish/other/sub/0/ch/0/1?auth=token", 400},
        {"/publish/pub/sub/0/ch/0/1?auth=wrong", 403},
        {"/publish/pub/sub/0/ch/0/1", 403},
        {"/subscribe/other/ch/0/0?auth=token", 400},
        {"/subscribe/sub/ch/0/0?auth=wrong", 403},
        {"/v2/history/sub-key/sub/channel/ch?count=1", 403},
        {"/subscribe/sub/ch/0/x?auth=token", 400},
        {"/publish/pub/sub/0/ch/0/1?auth=token", 200},
        {"/subscribe/sub/ch/0/0?auth=token", 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curlRequest("GET", url(c.path)).status, c.status) << c.path;
    // The refusal body is JSON too and names the channel that was denied.
    const Json::Value refused = get("/subscribe/sub/ch/0/0?auth=wrong");
    EXPECT_EQ(refused["status"].asInt(), 403);
    EXPECT_EQ(refused["payload"]["channels"][0].asString(), "ch");
    // Just one publish in the table succeeds, so a single stored message shows that the refused
    // ones left nothing behind.
    EXPECT_EQ(db->channelMessages("ch").size(), 1u);
}

TEST_F(PubNubFace, HistoryPages)
{
    // Compared as raw text, which pins the exact form for an empty channel: no messages and 0 for
    // both tokens.
    EXPECT_EQ(curlRequest("GET", url("/v2/history/sub-key/sub/channel/chat?count=100&start=")).body, "[[],0,0]");
    std::vector<int64_t> tokens;
    for (int i = 0; i < 5; ++i)
        tokens.push_back(db->publish("chat", Json::Value(i)));

    const Json::Value newest = get("/v2/history/sub-key/sub/channel/chat?count=2&start=");
    // Of messages 0 to 4, count=2 picks the newest two but lists them oldest first. The two
    // numbers after the list are the tokens of the page's first and last message.
    EXPECT_EQ(newest[0], parse("[3,4]"));
    EXPECT_EQ(newest[1].asInt64(), tokens[3]);
    EXPECT_EQ(newest[2].asInt64(), tokens[4]);
    // Paging back: start is exclusive.
    const Json::Value older = get("/v2/history/sub-key/sub/channel/chat?count=2&start=" + std::to_string(tokens[3]));
    // Starting from the token of message 3 leaves 0, 1 and 2, of which the newest two are
    // returned.
    EXPECT_EQ(older[0], parse("[1,2]"));
    // With reverse=true the page is taken from the oldest end, still in ascending order.
    EXPECT_EQ(get("/v2/history/sub-key/sub/channel/chat?count=2&reverse=true")[0], parse("[0,1]"));
    const Json::Value withTokens = get("/v2/history/sub-key/sub/channel/chat?count=1&include_token=true");
    // With include_token each entry becomes an object holding the message and its timetoken,
    // instead of the bare message.
    EXPECT_EQ(withTokens[0][0]["message"].asInt(), 4);
    EXPECT_EQ(withTokens[0][0]["timetoken"].asInt64(), tokens[4]);
    // This path form answers with the bare message list, without the surrounding array and tokens.
    EXPECT_EQ(get("/history/sub/chat/0/1"), parse("[4]"));
}

} // namespace
} // namespace kc::testing
