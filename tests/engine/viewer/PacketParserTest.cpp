// Ordering, gaps, loss and key-frame requests of the packet parser, with the
// requests going to the realtime-db and conference-service doubles.

#include "ConferenceService.h"
#include "RealtimeDb.h"
#include "share/ServerTime.h"
#include "share/StreamMessageFormat.h"
#include "viewer/PacketParser.h"

#include <gtest/gtest.h>

#include <mutex>

// The doubles run on cpp-httplib, which is not built for ThreadSanitizer.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace tandrel::viewer;
using kc::testing::RealtimeDb;

namespace {

// Records each callback of the parser. The three vectors grow together, so one index describes one
// delivered frame in all of them.
struct Delivered {
    std::mutex mutex;
    std::vector<std::string> frames; // decoded payloads, whole frames
    std::vector<bool> keys;
    std::vector<bool> headers;

    static void onWebM(void* context, uint8_t* data, int32_t size, bool header, bool key, int64_t)
    {
        auto* self = static_cast<Delivered*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->frames.emplace_back(reinterpret_cast<char*>(data), size_t(size));
        self->keys.push_back(key);
        self->headers.push_back(header);
    }
};

// One step of a case: a packet with its sequence, type and sender time.
struct Step {
    int seq;
    int type;
    // Milliseconds from the base that run() takes once for all its steps. Negative or real waiting
    // times are not needed, as the tests move only this clock.
    int64_t senderTime;
    // The number of packets that make up the frame, and the position of this one, counted from 0.
    int parts = 1, part = 0;
};

VPXPacket packetOf(const Step& s, int64_t base)
{
    VPXPacket p;
    p.PacketSeq = s.seq;
    p.PayloadType = s.type;
    // Only the generation time follows the step. Gaps of several seconds are thus played through
    // without sleeping, while the enqueue time below is the present and makes the packet look
    // fresh.
    p.PacketGenTimestamp = base + s.senderTime;
    p.PacketEnqTimestamp = tandrel::share::ServerTimeMillis();
    p.FrameNo = s.seq;
    p.PacketInFrame = s.parts;
    p.PacketNo = s.part;
    p.Codec = "VP8";
    p.PayloadEncapsulationFormat = "BASE64";
    // The payload is the sequence number as text, so the delivered frames name the packets they
    // came from: parts 10, 11 and 12 join to "101112".
    const std::string text = std::to_string(s.seq);
    p.Payload = tandrel::share::EncodeBase64Url(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    p.PayloadSize = int32_t(p.Payload.size());
    return p;
}

// The parser is given pointers into this object, to delivered, statsLock and stats. It is declared
// last and so destroyed first, while they still exist.
struct Fixture {
    RealtimeDb db;
    ViewerConfiguration config;
    Delivered delivered;
    std::mutex statsLock;
    VPXPacketStatsData stats{};
    std::unique_ptr<PacketParser> parser;

    // In these tests method 1 sends key-frame requests through the configured server, Firebase or
    // PubNub, and method 0 goes with the REST service.
    explicit Fixture(const std::string& serverType = "FireBase", int method = 1)
    {
        db.start();
        config.participantID = "42";
        config.sessionID = "S1";
        config.meetingID = "M1";
        ViewerServer server;
        server.type = serverType;
        server.url = db.baseUrl();
        server.publishKey = "pub";
        server.subscribeKey = "sub";
        config.servers = {server};
        config.sslCertificate = db.caFile();
        config.keyFrameRequestMethod = method;
        config.context = &delivered;
        config.fpOnWebMPacket = &Delivered::onWebM;
        // Built once the configuration is complete. Tests that change config afterwards create the
        // parser anew.
        parser = std::make_unique<PacketParser>(config, ProxySetting{},
                                                StatisticsSlot<VPXPacketStatsData>(&statsLock, &stats));
    }
    // The tests look at frames and requests as soon as this returns, with no wait, so they rely on
    // pushPackets having finished its deliveries and requests by then.
    void run(const std::vector<Step>& steps)
    {
        const int64_t base = tandrel::share::ServerTimeMillis();
        for (const Step& s : steps)
            parser->pushPackets(packetOf(s, base));
    }
    std::vector<std::string> frames()
    {
        std::lock_guard<std::mutex> guard(delivered.mutex);
        return delivered.frames;
    }
    VPXPacketStatsData statistics()
    {
        std::lock_guard<std::mutex> guard(statsLock);
        return stats;
    }
    // The path is made of the session, meeting and participant ids set in the constructor.
    int firebaseRequests() { return db.requestCount("/meetings/S1/M1/42/KeyFrameRequestEvents.json", "PUT"); }
};

constexpr int K = 2, B = 3; // key cluster, further block

} // namespace

TEST(PacketOrdering, LossAndDisorderTable)
{
    // The request count is checked twice, as PUTs that reached the database double and as the
    // parser's own statistic, so neither can drift from the other.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> delivered;
        int requests;
        int lost;
        int dropped;
    };
    // Time is measured on the sender's clock. After 10 was delivered at 0, a packet at 5000 still
    // waits for 11, and one at 5001 ends the wait. With no key cluster queued that leads to a
    // request and lost stays 0. With one queued the parser skips to it: 11 then 14 leaves out 12
    // and 13, so lost is 2. Before the first delivery, packets passed over are not counted: the
    // late joiner starts at 7 and 5 and 6 are neither lost nor dropped.
    const Case cases[] = {
        {"in order", {{10, K, 0}, {11, B, 40}, {12, B, 80}}, {"10", "11", "12"}, 0, 0, 0},
        {"out of order within the tolerance", {{10, K, 0}, {11, B, 40}, {13, B, 120}, {12, B, 80}},
         {"10", "11", "12", "13"}, 0, 0, 0},
        {"a late joiner waits for a key cluster, then skips to it",
         {{5, B, 0}, {6, B, 100}, {7, K, 200}, {8, B, 2600}}, {"7", "8"}, 0, 0, 0},
        {"no key cluster queued: one key-frame request", {{5, B, 0}, {6, B, 100}, {8, B, 2600}, {9, B, 2700}},
         {}, 1, 0, 0},
        {"a missing piece within 5000 ms after a base is waited for", {{10, K, 0}, {12, B, 5000}}, {"10"}, 0, 0, 0},
        {"5001 ms without it: loss and a request", {{10, K, 0}, {12, B, 5000}, {13, B, 5001}}, {"10"}, 1, 0, 0},
        {"a missing cluster: skip to the next key cluster",
         {{10, K, 0}, {11, B, 40}, {14, K, 6000}, {15, B, 6040}}, {"10", "11", "14", "15"}, 0, 2, 0},
        {"a duplicate of a passed packet is dropped and counted", {{10, K, 0}, {11, B, 40}, {11, B, 40}},
         {"10", "11"}, 0, 0, 1},
        {"duplicates before any base are not counted", {{5, B, 0}, {5, B, 0}}, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since sequence state, statistics and recorded requests
        // would otherwise carry over.
        Fixture f;
        f.run(c.steps);
        EXPECT_EQ(f.frames(), c.delivered);
        EXPECT_EQ(f.firebaseRequests(), c.requests);
        const VPXPacketStatsData s = f.statistics();
        EXPECT_EQ(s.screenTotalKeyFrameRequests, c.requests);
        EXPECT_EQ(s.ScreenNetTotalPacketsLost, c.lost);
        EXPECT_EQ(s.ScreenQueueDroppedPackets, c.dropped);
    }
}

TEST(PacketOrdering, KeyFrameRequestEventOnFirebaseNode)
{
    Fixture f;
    // Blocks without a key cluster, 2600 ms apart, are enough to trigger the request.
    f.run({{5, B, 0}, {8, B, 2600}});
    const Json::Value event = f.db.value("/meetings/S1/M1/42/KeyFrameRequestEvents");
    EXPECT_EQ(event["KeyFrameRequestEvent"]["ParticipantID"].asString(), "42");
    EXPECT_GT(event["KeyFrameRequestEvent"]["Timestamp"].asInt64(), 0);
}

TEST(PacketOrdering, KeyFrameRequestEventPublishedOnPubNub)
{
    Fixture f("PubNub");
    f.run({{5, B, 0}, {8, B, 2600}});
    // The same ids as in the Firebase path, joined with underscores into a channel name.
    const auto messages = f.db.channelMessages("meetings_S1_M1_42_KeyFrameRequestEvents");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["KeyFrameRequestEvent"]["ParticipantID"].asString(), "42");
}

TEST(PacketOrdering, KeyFrameRequestByRestCarriesNoToken)
{
    kc::testing::ConferenceService service;
    ASSERT_TRUE(service.start());
    kc::testing::ScriptedAnswer answer;
    answer.body = R"({"StatusCode":1,"Description":"ok"})";
    service.script("GET", "/api/meeting/participant/.*/sendkeyframe", answer);
    Fixture f("FireBase", 0);
    f.config.restServerURL = service.baseUrl();
    f.config.sslCertificate = f.db.caFile();
    f.parser = std::make_unique<PacketParser>(f.config, ProxySetting{}, StatisticsSlot<VPXPacketStatsData>());
    // The requester is called directly, so the REST exchange is tested without packets that would
    // trigger it.
    KeyFrameRequester requester(f.config, ProxySetting{});
    EXPECT_EQ(requester.send(), 200);
    const auto request = service.waitForRequest("GET", "/api/meeting/participant/S1/42/sendkeyframe",
                                                std::chrono::seconds(2));
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->hasHeader("Authorization"));
    EXPECT_EQ(request->query.find("auth"), std::string::npos);

    // "StatusCode" 0, or written with a blank, is a failure and not repeated.
    for (const char* body : {R"({"StatusCode": 1})", R"({"StatusCode":0})"}) {
        // Forgets earlier calls, so the count below covers this answer alone.
        service.clearRequests();
        answer.body = body;
        service.script("GET", "/api/meeting/participant/.*/sendkeyframe", answer);
        // The return value is the HTTP status, so it stays 200 even when the body reports a
        // failure.
        EXPECT_EQ(requester.send(), 200);
        EXPECT_EQ(service.requests().size(), 1u);
    }
}

TEST(PacketOrdering, RequestsAreAtLeast30SecondsApartWhileOutstanding)
{
    Fixture f;
    // Sender time runs ahead; the wall clock does not: one request only.
    f.run({{5, B, 0}, {8, B, 2600}, {20, B, 9000}, {40, B, 20000}});
    // At 9000 and 20000 there is still no key cluster, yet no second request goes out, because the
    // steps run without pauses and take far less than 30 real seconds.
    EXPECT_EQ(f.firebaseRequests(), 1);
}

TEST(PacketOrdering, MultiPartFrameIsDeliveredOnceWithTheKeyFlagOfItsStart)
{
    Fixture f;
    // Packets 10 to 12 are parts 0 to 2 of one frame, and only the first has the key type. Packet
    // 13 is a frame of its own, so four packets make two deliveries.
    f.run({{10, K, 0, 3, 0}, {11, B, 0, 3, 1}, {12, B, 0, 3, 2}, {13, B, 40, 1, 0}});
    // The vectors are read directly under this lock. Calling f.frames() here would lock the same
    // mutex a second time.
    std::lock_guard<std::mutex> guard(f.delivered.mutex);
    ASSERT_EQ(f.delivered.frames.size(), 2u);
    EXPECT_EQ(f.delivered.frames[0], "101112");
    EXPECT_TRUE(f.delivered.keys[0]);
    EXPECT_FALSE(f.delivered.keys[1]);
}

TEST(PacketOrdering, HeaderGoesStraightOutAndIsNotQueued)
{
    Fixture f;
    // Type 1 is the stream header. Packet 10 follows at once although 1 to 9 never came, so the
    // header's sequence 0 does not open a gap.
    f.run({{0, 1, 0}, {10, K, 0}});
    std::lock_guard<std::mutex> guard(f.delivered.mutex);
    ASSERT_EQ(f.delivered.frames.size(), 2u);
    EXPECT_TRUE(f.delivered.headers[0]);
    EXPECT_EQ(f.delivered.frames[0], "0");
}

TEST(PacketOrdering, StaleCameraPacketIsDroppedAndWaitedForAsAGap)
{
    Fixture f;
    f.config.cameraStream = true;
    // The statistics slot is left empty, so f.statistics() would show nothing of this parser; the
    // test judges by the frames alone.
    f.parser = std::make_unique<PacketParser>(f.config, ProxySetting{}, StatisticsSlot<VPXPacketStatsData>());
    const int64_t base = tandrel::share::ServerTimeMillis();
    VPXPacket key = packetOf({10, K, 0}, base);
    key.PacketEnqTimestamp -= 10000; // a key cluster of any age passes
    VPXPacket stale = packetOf({11, B, 40}, base);
    // An age of 2001 ms is enough for a block to be dropped, while the key cluster above passes at
    // 10000 ms.
    stale.PacketEnqTimestamp -= 2001;
    VPXPacket fresh = packetOf({12, B, 80}, base);
    f.parser->pushPackets(key);
    f.parser->pushPackets(stale);
    f.parser->pushPackets(fresh);
    // Packet 12 is fresh but held back, because 11 is missing and only 80 ms of sender time have
    // gone by. Had the dropped packet counted as passed, "12" would be here too.
    EXPECT_EQ(f.frames(), (std::vector<std::string>{"10"}));
}
