/*
 * Exercises RealtimeDb through its HTTPS interface: JSON reads and writes, push keys, ordered
 * queries, token checks, event streams and scripted faults. Each test gets a new server on its own
 * port, changes data either by request or directly on the object, and compares what the client
 * received with what the server stored or recorded. Stream tests wait for the first event before
 * they write, so that later writes arrive as separate events. Checks that something does not
 * arrive first wait for a later event or let a set time pass.
 */
#include "CurlClient.h"
#include "RealtimeDb.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

namespace kc::testing {
namespace {

using namespace std::chrono_literals;

// Bad JSON records a failure but does not stop the test. Comparing parsed values instead of text
// makes member order and spacing irrelevant.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
    return value;
}

// Uses the system clock because the result is compared with time stamps the server fills in.
int64_t epochMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

class FirebaseFace : public ::testing::Test {
protected:
    void SetUp() override
    {
        RealtimeDbOptions options;
        // A short interval lets the tests see several keep-alives within fractions of a second.
        options.keepAliveInterval = 100ms;
        db = std::make_unique<RealtimeDb>(options);
        ASSERT_GT(db->start(), 0);
    }

    std::string url(const std::string& path) const { return db->baseUrl() + path; }

    // The Accept header is what asks for an event stream; the same URL without it gives a single
    // answer.
    std::unique_ptr<CurlStream> listen(const std::string& path, CurlOptions options = {})
    {
        options.headers.push_back("Accept: text/event-stream");
        return std::make_unique<CurlStream>(url(path), options);
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::unique_ptr<RealtimeDb> db;
};

TEST_F(FirebaseFace, WritesReadBackOverVerifiedHttps)
{
    const CurlReply put = curlRequest("PUT", url("/meetings/1/2/Heartbeat.json"), withBody(R"({"a":1,"list":["x","y"]})"));
    ASSERT_EQ(put.code, CURLE_OK) << curl_easy_strerror(put.code);
    EXPECT_EQ(put.status, 200);
    EXPECT_EQ(parse(put.body), parse(R"({"a":1,"list":["x","y"]})"));
    // The certificate names localhost too.
    const std::string viaName = "https://localhost:" + std::to_string(db->port()) + "/meetings/1/2/Heartbeat/a.json";
    EXPECT_EQ(curlRequest("GET", viaName).body, "1");

    // PATCH merges: "a" and "list" stay and "b" is added, as the stored value below shows. With
    // print=silent the answer is 204 without a body, for reads as well.
    const CurlReply silent = curlRequest("PATCH", url("/meetings/1/2/Heartbeat.json?print=silent"), withBody(R"({"b":2})"));
    EXPECT_EQ(silent.status, 204);
    EXPECT_TRUE(silent.body.empty());
    const CurlReply silentRead = curlRequest("GET", url("/meetings/1/2/Heartbeat.json?print=silent"));
    EXPECT_EQ(silentRead.status, 204);
    EXPECT_TRUE(silentRead.body.empty());
    EXPECT_EQ(db->value("/meetings/1/2/Heartbeat"), parse(R"({"a":1,"b":2,"list":["x","y"]})"));

    const CurlReply removed = curlRequest("DELETE", url("/meetings/1/2/Heartbeat.json"));
    EXPECT_EQ(removed.body, "null");
    // Nothing empty is kept: the parents go with their last child.
    EXPECT_EQ(curlRequest("GET", url("/meetings.json")).body, "null");
}

TEST_F(FirebaseFace, PostMakesOrderedPushKeysAndResolvesServerTime)
{
    std::vector<std::string> keys;
    const int64_t before = epochMs();
    for (int i = 0; i < 5; ++i) {
        // The pieces join to, for the first round, {"t":{".sv":"timestamp"},"i":0}. The server
        // replaces the ".sv" object with its own time.
        const CurlReply post = curlRequest("POST", url("/chat.json"), withBody(R"({"t":{".sv":"timestamp"},"i":)" + std::to_string(i) + "}"));
        ASSERT_EQ(post.status, 200);
        keys.push_back(parse(post.body)["name"].asString());
        EXPECT_EQ(keys.back().size(), 20u);
    }
    const int64_t after = epochMs();
    // Keys made within one millisecond must still sort in posting order.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const Json::Value chat = db->value("/chat");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chat[keys[i]]["i"].asInt(), i);
        // The stored time must lie between the clock readings taken before the first and after the
        // last POST.
        EXPECT_GE(chat[keys[i]]["t"].asInt64(), before);
        EXPECT_LE(chat[keys[i]]["t"].asInt64(), after);
    }
    // Valid JSON followed by anything else is refused as a whole.
    EXPECT_EQ(curlRequest("POST", url("/chat.json?print=silent"), withBody("{}x")).status, 400);
}

TEST_F(FirebaseFace, OrderedQueries)
{
    // By time stamp the order is k5 (none), k2 (10), k3 (20), k1 (30), k4 (40). So endAt=30 with
    // limitToLast=2 leaves k5, k2, k3, k1 and keeps the last two, k3 and k1.
    db->setValue("/c", parse(R"({
        "k1": {"ChatMessage": {"TimeStamp": 30}},
        "k2": {"ChatMessage": {"TimeStamp": 10}},
        "k3": {"ChatMessage": {"TimeStamp": 20}},
        "k4": {"ChatMessage": {"TimeStamp": 40}},
        "k5": {"Other": 1}})"));
    struct Case {
        const char* query;
        // In alphabetical order, because JsonCpp returns member names sorted. The cases therefore
        // check which children are chosen, not the order they are sent in.
        std::vector<std::string> keys;
    } cases[] = {
        {R"(orderBy="ChatMessage/TimeStamp"&limitToLast=2)", {"k1", "k4"}},
        {R"(orderBy="ChatMessage/TimeStamp"&limitToFirst=2)", {"k2", "k5"}}, // missing child sorts first
        {R"(orderBy="ChatMessage/TimeStamp"&startAt=20)", {"k1", "k3", "k4"}},
        {R"(orderBy="ChatMessage/TimeStamp"&endAt=30&limitToLast=2)", {"k1", "k3"}},
        {R"(orderBy="ChatMessage/TimeStamp"&equalTo=10)", {"k2"}},
        {R"(orderBy="$key"&startAt="k2"&endAt="k3")", {"k2", "k3"}},
        {R"(orderBy="$key"&limitToLast=1)", {"k5"}},
    };
    for (const auto& c : cases) {
        std::string query = c.query;
        // Quotes have to be percent-encoded in a URL. The replacement contains no quote, so the
        // loop ends.
        for (size_t at; (at = query.find('"')) != std::string::npos;)
            query.replace(at, 1, "%22");
        const CurlReply reply = curlRequest("GET", url("/c.json?" + query));
        ASSERT_EQ(reply.status, 200) << c.query << " " << reply.body;
        EXPECT_EQ(parse(reply.body).getMemberNames(), c.keys) << c.query;
    }
    // A query on a path that holds nothing answers null, not an error.
    EXPECT_EQ(curlRequest("GET", url("/v.json?orderBy=%22$value%22")).body, "null");
    // A limit without orderBy, an orderBy value without quotes, and a limit of zero.
    for (const char* bad : {"limitToLast=2", "orderBy=TimeStamp", "orderBy=%22$key%22&limitToFirst=0"}) {
        const CurlReply reply = curlRequest("GET", url(std::string("/c.json?") + bad));
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_TRUE(parse(reply.body).isMember("error")) << bad;
    }
}

TEST_F(FirebaseFace, AuthTokenIsChecked)
{
    db->setFirebaseTokens({"good"});
    // A missing, an unknown and an empty token are all refused alike, for writes and for streams.
    for (const char* suffix : {"", "?auth=bad", "?auth="}) {
        const CurlReply reply = curlRequest("PUT", url(std::string("/n.json") + suffix), withBody("1"));
        EXPECT_EQ(reply.status, 401) << suffix;
        EXPECT_EQ(parse(reply.body)["error"].asString(), "Permission denied");
        auto stream = listen(std::string("/n.json") + suffix);
        // A refused stream ends by itself, so its reply can be read without calling stop().
        ASSERT_TRUE(stream->waitForEnd(5s));
        EXPECT_EQ(stream->reply().status, 401);
    }
    // Shows that the refused writes stored nothing.
    EXPECT_TRUE(db->value("/n").isNull());
    EXPECT_EQ(curlRequest("PUT", url("/n.json?auth=good&print=silent"), withBody("1")).status, 204);
    EXPECT_EQ(db->value("/n").asInt(), 1);
}

TEST_F(FirebaseFace, StreamSendsCurrentValueThenChangesInOrder)
{
    db->setValue("/m/1/CtrlInterrupt", parse(R"({"old":{"x":1}})"));
    // The client offers compression: event streams must still arrive at once.
    CurlOptions options;
    options.acceptEncoding = true;
    auto stream = listen("/m/1/CtrlInterrupt.json?print=silent", options);
    // A blank line closes an event, so this waits until the first one is complete.
    ASSERT_TRUE(stream->waitFor([](const std::string& t) { return has(t, "\n\n"); }, 5s));
    EXPECT_EQ(stream->text(), "event: put\ndata: {\"data\":{\"old\":{\"x\":1}},\"path\":\"/\"}\n\n");

    // The server picks the push key, and the expected event path below needs it.
    const std::string key = parse(curlRequest("POST", url("/m/1/CtrlInterrupt.json"), withBody(R"({"M":"hi"})")).body)["name"].asString();
    curlRequest("PUT", url("/m/1/Other.json"), withBody("5")); // a sibling: not seen
    curlRequest("PATCH", url("/m/1/CtrlInterrupt.json"), withBody(R"({"old":null,"n":2})"));
    curlRequest("PUT", url("/m/1.json"), withBody(R"({"CtrlInterrupt":7})")); // above: the whole node again
    // A deletion inside a PATCH is passed on as null, and paths are relative to the node being
    // listened to.
    const std::string expected =
        "event: put\ndata: {\"data\":{\"M\":\"hi\"},\"path\":\"/" + key + "\"}\n\n"
        "event: patch\ndata: {\"data\":{\"n\":2,\"old\":null},\"path\":\"/\"}\n\n"
        "event: put\ndata: {\"data\":7,\"path\":\"/\"}\n\n";
    // Events come in order, so once the last one is here the earlier ones are too.
    ASSERT_TRUE(stream->waitFor([&](const std::string& t) { return has(t, "\"data\":7"); }, 5s)) << stream->text();
    std::string events = stream->text();
    // Drops the first event, which was checked above, and leaves the changes.
    events.erase(0, events.find("\n\n") + 2);
    // Keep-alives can fall between any two events, so they are cut out before comparing. The text
    // is 30 characters long: 18 for the event line and 12 for the data line with the blank one.
    for (size_t at; (at = events.find("event: keep-alive\ndata: null\n\n")) != std::string::npos;)
        events.erase(at, 30);
    EXPECT_EQ(events, expected);
    // The sibling's event would have contained "data":5, followed by a comma.
    EXPECT_FALSE(has(stream->text(), "5,"));
}

TEST_F(FirebaseFace, QueriedStreamHoldsToItsRange)
{
    db->setValue("/chat", parse(R"({"a":{"ChatMessage":{"TimeStamp":10}},"b":{"ChatMessage":{"TimeStamp":20}}})"));
    auto stream = listen("/chat.json?orderBy=%22ChatMessage/TimeStamp%22&startAt=20&print=silent");
    ASSERT_TRUE(stream->waitFor([](const std::string& t) { return has(t, "\n\n"); }, 5s));
    EXPECT_EQ(stream->text(), "event: put\ndata: {\"data\":{\"b\":{\"ChatMessage\":{\"TimeStamp\":20}}},\"path\":\"/\"}\n\n");
    // The child outside the range is written first. Once "/new" has arrived, an event for "/old"
    // would have come before it, so its absence means something.
    curlRequest("PUT", url("/chat/old.json"), withBody(R"({"ChatMessage":{"TimeStamp":5}})"));
    curlRequest("PUT", url("/chat/new.json"), withBody(R"({"ChatMessage":{"TimeStamp":25}})"));
    ASSERT_TRUE(stream->waitFor([](const std::string& t) { return has(t, "\"path\":\"/new\""); }, 5s));
    EXPECT_FALSE(has(stream->text(), "/old"));
}

TEST_F(FirebaseFace, KeepAlivesRevokeAndCancel)
{
    // Two tokens, so that revoking one leaves the other stream's authorisation alone.
    db->setFirebaseTokens({"t1", "t2"});
    auto revoked = listen("/a.json?auth=t1");
    auto cancelled = listen("/b/c.json?auth=t2");
    ASSERT_TRUE(revoked->waitFor([](const std::string& t) { return has(t, "event: keep-alive\ndata: null\n\n"); }, 5s));

    // After either event the stream carries keep-alives only, and stays open.
    const auto keepsAliveAfter = [](const std::string& event) {
        // Copies the event text, since the returned function outlives the parameter. It looks for
        // a keep-alive only from the event's position on; earlier ones don't count.
        return [event](const std::string& t) {
            const size_t at = t.find(event);
            return at != std::string::npos && t.find("event: keep-alive", at) != std::string::npos;
        };
    };
    db->revokeFirebaseToken("t1");
    const std::string revokedEvent = "event: auth_revoked\ndata: \"credential is no longer valid\"\n\n";
    ASSERT_TRUE(revoked->waitFor(keepsAliveAfter(revokedEvent), 5s)) << revoked->text();
    // Written after the revocation, so its value must not appear in the stream.
    db->setValue("/a", 1);
    db->cancelStreams("/b");
    const std::string cancelEvent = "event: cancel\ndata: \"Permission denied\"\n\n";
    ASSERT_TRUE(cancelled->waitFor(keepsAliveAfter(cancelEvent), 5s)) << cancelled->text();
    db->setValue("/b/c", 2);
    // 300 ms covers about three keep-alive intervals. The second check needs no wait of its own,
    // as that time has passed for both streams.
    EXPECT_FALSE(revoked->waitForEnd(300ms));
    EXPECT_FALSE(cancelled->waitForEnd(0ms));
    EXPECT_FALSE(has(revoked->text(), "\"data\":1"));
    EXPECT_FALSE(has(cancelled->text(), "\"data\":2"));
    // New requests with the revoked token are refused too, not just the open stream.
    EXPECT_EQ(curlRequest("GET", url("/a.json?auth=t1")).status, 401);
    // The server leaves both streams open, so the client has to end them.
    revoked->stop();
    cancelled->stop();
}

TEST_F(FirebaseFace, ScriptedFaults)
{
    // The final 1 limits the fault to one request, so the second PUT succeeds.
    db->addFault({"PUT", "/p", RealtimeDbFault::Kind::Status, 407, "{}", {{"Proxy-Authenticate", "Basic realm=\"x\""}}, {}, 1});
    const CurlReply refused = curlRequest("PUT", url("/p.json"), withBody("1"));
    EXPECT_EQ(refused.status, 407);
    EXPECT_TRUE(has(refused.headers, "Proxy-Authenticate: Basic realm=\"x\""));
    EXPECT_EQ(curlRequest("PUT", url("/p.json"), withBody("1")).status, 200); // fired once only

    RealtimeDbFault delay;
    delay.kind = RealtimeDbFault::Kind::Delay;
    delay.pathPrefix = "/slow";
    delay.delay = 300ms;
    db->addFault(delay);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(curlRequest("GET", url("/slow.json")).status, 200);
    // Only a lower bound, so a slow machine can't make this fail.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    // With -1 the fault is not used up: the plain GET and the stream after it both meet it.
    db->addFault({"GET", "/dropped", RealtimeDbFault::Kind::Drop, 0, {}, {}, {}, -1});
    EXPECT_NE(curlRequest("GET", url("/dropped.json")).code, CURLE_OK);
    auto dropped = listen("/dropped.json");
    ASSERT_TRUE(dropped->waitForEnd(5s));
    EXPECT_TRUE(has(dropped->text(), "event: put")); // the first event, then a broken connection
    EXPECT_NE(dropped->reply().code, CURLE_OK);

    db->addFault({"GET", "/quiet", RealtimeDbFault::Kind::SilentStream, 0, {}, {}, {}, -1});
    auto quiet = listen("/quiet.json");
    ASSERT_TRUE(quiet->waitFor([](const std::string& t) { return has(t, "\n\n"); }, 5s));
    // The write and 500 ms of waiting, about five keep-alive intervals, would normally produce
    // both kinds of event; here neither may come.
    db->setValue("/quiet", 1);
    EXPECT_FALSE(quiet->waitFor([](const std::string& t) { return has(t, "keep-alive") || has(t, "\"data\":1"); }, 500ms));

    auto live = listen("/live.json");
    ASSERT_TRUE(live->waitFor([](const std::string& t) { return has(t, "\n\n"); }, 5s));
    db->dropStreams("/live");
    ASSERT_TRUE(live->waitForEnd(5s));
    // A dropped stream ends as a transfer error, not as a finished response.
    EXPECT_NE(live->reply().code, CURLE_OK);
}

TEST_F(FirebaseFace, RecordsRequestsAndWaitsForValues)
{
    // The delay lets waitForValue usually start before the value exists, so the wait itself is
    // tested and not just the first look.
    std::thread writer([this] {
        std::this_thread::sleep_for(50ms);
        curlRequest("PUT", url("/w/x.json?auth=tok"), withBody(R"({"v":3})"));
    });
    EXPECT_TRUE(db->waitForValue("/w/x/v", [](const Json::Value& v) { return v == 3; }, 5s));
    EXPECT_TRUE(db->waitForRequest([](const RecordedRequest& r) {
        // The count comes first because at() throws for a missing parameter.
        return r.method == "PUT" && r.params.count("auth") && r.params.at("auth") == "tok" && r.body == R"({"v":3})";
    }, 5s));
    // Joined before counting, so the PUT is complete and the thread no longer uses the fixture.
    writer.join();
    EXPECT_EQ(db->requestCount("/w", "PUT"), 1);
    // Waiting for a value looks into the server directly and leaves no GET in the record.
    EXPECT_EQ(db->requestCount("/w", "GET"), 0);
    // A condition that never comes true gives false after the timeout.
    EXPECT_FALSE(db->waitForValue("/w/x/v", [](const Json::Value& v) { return v == 4; }, 50ms));
}

} // namespace
} // namespace kc::testing
