// The screen-share exports' state machine and the pipeline's answers to
// server and proxy faults, through the loaded engine library against the
// realtime-db double and the proxy double.

#include "ShareTestSupport.h"
#include "TestProxy.h"

#include <thread>

// ThreadSanitizer's runtime looks this hook up by name when the test program starts and adds the
// returned line to its suppressions. Race reports with a frame in libcpp-httplib.so are then
// dropped, while races in the engine and in the tests still fail a run. Without that sanitizer
// nothing calls it.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace sharetest;
using kc::testing::RealtimeDb;
using kc::testing::RealtimeDbFault;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The numbers must match the ids ShareSetup puts in the configuration: session 11, meeting 22,
// profile 7. The leading /firebase is the path every test appends to the double's base URL. Change
// either and the counts below quietly become zero.
const std::string kNode = "/firebase/meetings/11/22/ScreenShare/7/";

// Polls every 20 ms on the test's own thread, so a condition may read only atomics or things that
// lock for themselves, as Observed::count does. The result is the condition's value, not whether
// time was left.
bool waitFor(const std::function<bool()>& condition, milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

// Counts messages, not frames: a packet cut into three pieces adds three. Types 2 and 3 are the
// video ones, so connection tests stay out of the count.
size_t videoMessages(const RealtimeDb& db)
{
    size_t n = 0;
    for (const auto& m : db.uploadedMessages(kNode + "cluster.json"))
        n += m["PT"].asInt() == 2 || m["PT"].asInt() == 3;
    return n;
}

// Each test gets its own library object, double and record, so counts start from zero. The engine
// holds a pointer to the record and to a ShareSetup local to the test, which is why a test ends
// its share before its body returns.
class ScreenShareFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test calls through an export pointer
        // that was left null.
        ASSERT_TRUE(lib.loaded()) << lib.missing;
        ASSERT_GT(db.start(), 0);
    }
    ShareLibrary lib;
    RealtimeDb db;
    Observed observed;
};

} // namespace

TEST_F(ScreenShareFaults, ExportsRefuseCallsOutOfStateAndStopCleansUp)
{
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    // Nothing is initialised: refused without effect.
    lib.Start();
    lib.Resume();
    // A refused call returns statistics of zero, so zero frames is how the refusal shows.
    EXPECT_EQ(lib.GetStatistics().Screen_Capture_Total_Frames, 0u);

    // Stopped before it started: no statistics callback; a new share is accepted.
    lib.Init(setup.config);
    lib.Init(setup.config); // refused: already initialised
    // Without a callback, stop has finished by the time it returns and includes the clean-up,
    // which is why the next Init is accepted without a CleanUp in between.
    lib.Stop(nullptr, nullptr);
    EXPECT_EQ(observed.statisticsCalls, 0);

    lib.Init(setup.config);
    lib.Start();
    lib.Resume(); // refused while running
    ASSERT_TRUE(waitFor([&] { return videoMessages(db) > 0; }, milliseconds(5000)));
    EXPECT_GT(lib.GetStatistics().Screen_Capture_Total_Frames, 0u);

    // The callback form of pause leaves the share paused, so resume is accepted.
    std::atomic<int> paused{0};
    // The lambda captures nothing, so it converts to the plain function pointer the export takes,
    // and the counter travels through the user pointer. It is atomic because the completion may
    // run on another thread, and it has to outlive the call.
    lib.Pause(&paused, [](void* p) { ++*static_cast<std::atomic<int>*>(p); });
    ASSERT_TRUE(waitFor([&] { return paused == 1; }, milliseconds(3000)));
    EXPECT_EQ(lib.GetStatistics().Screen_Capture_Total_Frames, 0u) << "statistics are refused while paused";
    const size_t whilePaused = videoMessages(db);
    // At the configured 10 frames a second, 400 ms would bring about four more frames, so an
    // unchanged count shows that capture and upload really stopped.
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(videoMessages(db), whilePaused);
    lib.Resume();
    ASSERT_TRUE(waitFor([&] { return videoMessages(db) > whilePaused; }, milliseconds(5000)));

    // Clean-up of a running share stops it first and reports its statistics.
    lib.CleanUp();
    // The share stopped before it started reported nothing, so this is the first report. CleanUp
    // returns only after the callback has run, so no waiting is needed here.
    EXPECT_EQ(observed.statisticsCalls, 1);
    EXPECT_GT(observed.statistics.Screen_Encoder_Total_Frames, 0u);

    // The callback form of stop, then the clean-up the caller owes.
    lib.Init(setup.config);
    lib.Start();
    std::atomic<int> stopped{0};
    // This form may return before the share has ended. CleanUp then waits for the stop, so the
    // counter is already 1 on the next check without polling.
    lib.Stop(&stopped, [](void* p) { ++*static_cast<std::atomic<int>*>(p); });
    lib.CleanUp();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(observed.statisticsCalls, 2);
}

TEST_F(ScreenShareFaults, HeaderRefusedGivesEventAndNoVideo)
{
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        db.clearRequests();
        // Without this the 401 fault of the first round could still answer in the second, and 403
        // would go untested.
        db.clearFaults();
        RealtimeDbFault refused;
        refused.method = "PUT";
        refused.pathPrefix = kNode + "header.json";
        refused.status = status;
        refused.body = "{\"error\":\"Permission denied\"}";
        db.addFault(refused);
        // A fresh record for each round keeps the first round's event out of the count. It is
        // declared before the setup that points to it and outlives the Stop below.
        Observed seen;
        ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), seen);
        lib.Init(setup.config);
        lib.Start();
        ASSERT_TRUE(waitFor([&] { return seen.count(-41) == 1; }, milliseconds(5000)));
        // Half a second is about five frames at the configured rate, time enough for a second
        // event or a stray video upload to show up.
        std::this_thread::sleep_for(milliseconds(500));
        lib.Stop(nullptr, nullptr);
        EXPECT_EQ(seen.count(-41), 1);
        EXPECT_EQ(videoMessages(db), 0u);
        // No retries after a refusal: the test message and the header, once each.
        EXPECT_EQ(db.requestCount(kNode + "header.json", "PUT"), 2);
        // The encoder goes on producing frames after the refusal, and they are dropped in the
        // queue instead of being sent. Reading the statistics without the lock works because Stop
        // has returned, so their callback is over.
        EXPECT_GT(seen.statistics.Screen_Queue_Dropped_Packets, 0u);
    }
}

TEST_F(ScreenShareFaults, KeyFrameRequestForcesKeyFrame)
{
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    setup.config.keyFrameWindowDuration = 1; // no key frame of its own after the first
    lib.Init(setup.config);
    lib.Start();
    // About fifteen frames pass, of which the first is a key frame. The request must come after
    // it, or both could fall on the same frame and the total would be 1.
    std::this_thread::sleep_for(milliseconds(1500));
    ScreenShareRuntimeConfig request{};
    // The flag says which kind of change the call carries; the members left at zero belong to
    // kinds that are not asked for.
    request.flags = kRuntimeKeyFrame;
    request.keyFrameRequest = 1;
    lib.Configure(request);
    std::this_thread::sleep_for(milliseconds(800));
    lib.Stop(nullptr, nullptr);

    // Only the first message of a key frame has type 2 and its further pieces have type 3, so this
    // counts key frames however many pieces each is cut into. Two are expected: the opening one
    // and the requested one.
    int keyFrames = 0;
    for (const auto& m : db.uploadedMessages(kNode + "cluster.json"))
        keyFrames += m["PT"].asInt() == 2;
    EXPECT_EQ(keyFrames, 2);
    EXPECT_EQ(observed.statistics.Screen_Key_Frame_Request_Received, 1u);
    EXPECT_EQ(observed.statistics.Screen_Encoder_Total_Key_Frames, 2u);
}

TEST_F(ScreenShareFaults, ProxyDemandsNewCredentialsOnceAndUploadsWaitForThem)
{
    kc::testing::TestProxy proxy({0, "alice", "Old-Secret-7Q"});
    ASSERT_GT(proxy.start(), 0);
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    // The configuration keeps a bare pointer to this text, so the string needs a name and a life
    // as long as the share's. Taking c_str() of the temporary would leave the pointer dangling.
    const std::string proxyUrl = proxy.url();
    setup.proxies = {proxyUrl.c_str()};
    setup.config.proxyRequired = 1;
    setup.config.proxyCount = 1;
    setup.config.proxyAddresses = setup.proxies.data();
    setup.config.proxyUserName = "alice";
    setup.config.proxyPassword = "Old-Secret-7Q";
    const std::string log = tempDir() + "/engine.log";
    lib.LoggingStart(0, log.c_str());
    // The log may hold text from earlier runs, so only what is written beyond this offset is
    // searched below.
    const size_t logStart = readFile(log).size();
    lib.Init(setup.config);
    lib.Start();
    // Several uploads have to succeed first, so that tunnels opened with the old password exist
    // when it changes.
    ASSERT_TRUE(waitFor([&] { return videoMessages(db) > 3; }, milliseconds(5000)));

    // The proxy changes its password; the server closes the open tunnels,
    // so the next uploads meet the proxy's 407.
    proxy.setCredentials("alice", "New-Secret-9Z");
    // The password changes before this fault is added: a tunnel closed earlier could be opened
    // again with the old password and no 407 would come. Five PUTs below the node are answered 204
    // with Connection: close.
    db.addFault({"PUT", kNode, RealtimeDbFault::Kind::Status, 204, "", {{"Connection", "close"}}, milliseconds(0), 5});
    ASSERT_TRUE(waitFor([&] { return observed.count(40) > 0; }, milliseconds(5000)));
    // Uploads already under way get time to finish before the first sample, so two equal samples
    // 500 ms apart mean that nothing is being sent.
    std::this_thread::sleep_for(milliseconds(500));
    const size_t parked = videoMessages(db);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(videoMessages(db), parked) << "uploads wait for the new credentials";

    ScreenShareRuntimeConfig change{};
    change.flags = kRuntimeProxy;
    change.proxyRequired = 1;
    change.proxyCount = 1;
    change.proxyAddresses = setup.proxies.data();
    change.proxyUserName = "alice";
    change.proxyPassword = "New-Secret-9Z";
    lib.Configure(change);
    EXPECT_TRUE(waitFor([&] { return videoMessages(db) > parked + 3; }, milliseconds(5000)));
    lib.Stop(nullptr, nullptr);
    // Several uploads can meet the 407 at once, yet the application is asked one time only.
    EXPECT_EQ(observed.count(40), 1);
    const std::string logged = readFile(log).substr(logStart);
    // Finding the proxy settings shows that the searched part of the log covers the configuration.
    // Without this check an empty log would pass the two password checks that follow.
    EXPECT_NE(logged.find("Proxy Required             : 1"), std::string::npos);
    EXPECT_EQ(logged.find("Old-Secret-7Q"), std::string::npos) << "passwords never reach the log";
    EXPECT_EQ(logged.find("New-Secret-9Z"), std::string::npos);
    // Taken only after the last count(40), because count() locks the same non-recursive mutex and
    // would deadlock under it.
    std::lock_guard<std::mutex> lock(observed.lock);
    EXPECT_EQ(observed.eventPasswords.front(), "Old-Secret-7Q") << "the event carries the current credentials";
}

TEST_F(ScreenShareFaults, ProxySwitchedOnMidShareAsksAtTheFirst407AndUploadsGoThroughIt)
{
    kc::testing::TestProxy proxy({0, "bob", "Mid-Share-5K"});
    ASSERT_GT(proxy.start(), 0);
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    const std::string proxyUrl = proxy.url();
    setup.proxies = {proxyUrl.c_str()};
    lib.Init(setup.config);
    lib.Start();
    ASSERT_TRUE(waitFor([&] { return videoMessages(db) > 3; }, milliseconds(5000)));
    // The baseline: until the change the uploads go straight to the server, so whatever the proxy
    // sees later comes from the switch.
    EXPECT_EQ(proxy.requestCount(), 0);

    // The user switches a proxy on; no credentials are known yet.
    ScreenShareRuntimeConfig on{};
    // The user name and password stay null here, which is what makes the first uploads through the
    // proxy fail with a 407.
    on.flags = kRuntimeProxy;
    on.proxyRequired = 1;
    on.proxyCount = 1;
    on.proxyAddresses = setup.proxies.data();
    lib.Configure(on);
    // The first uploads that meet the 407 already ask: the handles tried what
    // the change brought (nothing), so there is nothing new to retry with.
    ASSERT_TRUE(waitFor([&] { return observed.count(40) > 0; }, milliseconds(5000)));
    EXPECT_GE(proxy.authRefusals(), 1);
    std::this_thread::sleep_for(milliseconds(300));
    const size_t parked = videoMessages(db);

    // Copying the first change keeps its flag and its address list, so the second differs by the
    // credentials alone.
    ScreenShareRuntimeConfig answered = on;
    answered.proxyUserName = "bob";
    answered.proxyPassword = "Mid-Share-5K";
    lib.Configure(answered);
    EXPECT_TRUE(waitFor([&] { return videoMessages(db) > parked + 3; }, milliseconds(5000)));
    EXPECT_GE(proxy.authAttempts(), 1);
    const std::vector<std::string> targets = proxy.targets();
    // A CONNECT to the double's own port shows that the uploads were tunnelled through the proxy
    // and did not resume on a direct connection.
    EXPECT_NE(std::find(targets.begin(), targets.end(), "CONNECT 127.0.0.1:" + std::to_string(db.port())),
              targets.end());
    lib.Stop(nullptr, nullptr);
    EXPECT_EQ(observed.count(40), 1) << "one ask per proxy change";
}

TEST_F(ScreenShareFaults, InjectedFramesAreCheckedAndStreamed)
{
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    // With this capture type the pictures come from SetCaptureFrame, so the test decides exactly
    // which frames exist.
    setup.config.captureType = 3;
    lib.Init(setup.config);
    lib.Start();
    // Four bytes a pixel: 200 x 120 x 4 = 96000. The cast makes the product size_t from the first
    // factor on.
    std::vector<uint8_t> frame(size_t(200) * 120 * 4, 0x40);
    // Refused: no pixels, sizes outside 1..16384, unknown format.
    lib.SetCaptureFrame(nullptr, 200, 120, kFrameFormatBGRA);
    lib.SetCaptureFrame(frame.data(), 0, 120, kFrameFormatBGRA);
    lib.SetCaptureFrame(frame.data(), 20000, 120, kFrameFormatBGRA);
    lib.SetCaptureFrame(frame.data(), 200, 120, 5);
    for (int i = 0; i < 8; ++i) {
        // Flips one byte so that each frame differs from the one before. The largest offset is 7 x
        // 4000 = 28000, well inside the 96000 bytes.
        frame[size_t(i) * 4000] ^= 0xff;
        lib.SetCaptureFrame(frame.data(), 200, 120, i % 2 ? kFrameFormatBGRA : kFrameFormatRGBA);
        std::this_thread::sleep_for(milliseconds(150));
    }
    lib.Stop(nullptr, nullptr);
    auto header = reassemble(db.uploadedMessages(kNode + "header.json"));
    // One header for the whole stream: swapping between RGBA and BGRA on every frame does not
    // start a new one.
    ASSERT_EQ(header.size(), 1u);
    auto messages = db.uploadedMessages(kNode + "cluster.json");
    ASSERT_GT(videoMessages(db), 3u);
    for (const auto& m : messages)
        if (m["PT"].asInt() == 2 || m["PT"].asInt() == 3) {
            // The size is that of the injected frame, not the configured 320 x 192. The refused
            // sizes would show up here if one had got through.
            EXPECT_EQ(m["IW"].asInt(), 200);
            EXPECT_EQ(m["IH"].asInt(), 120);
        }
}

TEST_F(ScreenShareFaults, UnusableSettingsAreEventsNotCrashes)
{
    struct Case { const char* what; int payloadSize; int width; int code; };
    // Each row gets past one check to reach another. Width 16384 is the largest SetCaptureFrame
    // accepts, so the refusal has to come from the codec.
    const Case cases[] = {
        // Too small to carry a message: refused at configuration, nothing uploaded.
        {"payload size", 200, 64, -41},
        // Wider than VP8 can code (16383): the frame is dropped with one event.
        {"codec", 16000, 16384, -43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.clearRequests();
        Observed seen;
        ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), seen);
        setup.config.captureType = 3;
        setup.config.jsonPayloadSize = c.payloadSize;
        lib.Init(setup.config);
        lib.Start();
        // The wide case needs 16384 x 16 x 4 = 1048576 bytes and the narrow one 4096, so the
        // offsets 0, 64 and 128 changed below fit both.
        std::vector<uint8_t> frame(size_t(c.width) * 16 * 4, 0x80);
        for (int i = 0; i < 3; ++i) {
            frame[size_t(i) * 64] ^= 0xff;
            lib.SetCaptureFrame(frame.data(), c.width, 16, kFrameFormatBGRA);
            std::this_thread::sleep_for(milliseconds(150));
        }
        EXPECT_TRUE(waitFor([&] { return seen.count(c.code) == 1; }, milliseconds(3000)));
        lib.Stop(nullptr, nullptr);
        // Checked again after the stop: three frames went in, and the fault must still have been
        // reported once, not once a frame.
        EXPECT_EQ(seen.count(c.code), 1);
        EXPECT_EQ(videoMessages(db), 0u);
    }
}

TEST_F(ScreenShareFaults, SlowServerDropsOldPacketsAndResumesAtAKeyFrame)
{
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    // One waiting packet and one upload handle: a single slow answer holds up the whole stream,
    // and the next frames push each other out of the queue.
    setup.config.packetQueueSize = 1;
    setup.config.clusterCurlHandles = 1;
    lib.Init(setup.config);
    lib.Start();
    ASSERT_TRUE(waitFor([&] { return videoMessages(db) > 2; }, milliseconds(5000)));
    RealtimeDbFault slow;
    slow.method = "PUT";
    slow.pathPrefix = kNode + "cluster.json";
    slow.kind = RealtimeDbFault::Kind::Delay;
    slow.delay = milliseconds(1500);
    // Two answers of 1.5 s take 3 s, so the 4.5 s sleep leaves about 1.5 s in which the stream can
    // recover. At 10 frames a second some fifteen frames are captured during each delay.
    slow.times = 2;
    db.addFault(slow);
    std::this_thread::sleep_for(milliseconds(4500));
    lib.Stop(nullptr, nullptr);

    EXPECT_GT(observed.statistics.Screen_Queue_Dropped_Packets, 0u);
    // The path of recovery: dropping packets makes the upload side ask for a key frame, and the
    // request then counts as received on the encoder's side.
    EXPECT_GE(observed.statistics.Screen_Net_Total_Key_Frame_Requests, 1u);
    EXPECT_GE(observed.statistics.Screen_Key_Frame_Request_Received, 1u);
    EXPECT_GT(observed.statistics.Screen_Net_Total_Failed_Frames, 0u);

    // What did arrive still plays: after the gap the stream goes on at a key frame.
    auto header = reassemble(db.uploadedMessages(kNode + "header.json"));
    auto cluster = reassemble(db.uploadedMessages(kNode + "cluster.json"));
    ASSERT_EQ(header.size(), 1u);
    // A WebM file is the header followed by the clusters, so joining the packets in order gives
    // something a player can open.
    std::string webm = header[0].bytes;
    uint32_t previous = 0;
    bool gap = false;
    for (const auto& p : cluster) {
        // Zero means that no frame has been seen yet, so the first one is not taken for a gap. If
        // frame 30 followed frame 14, frame 30 would have to be of type 2, since a frame that
        // refers to a lost one cannot be decoded.
        if (previous && p.frameNumber != previous + 1) {
            gap = true;
            EXPECT_EQ(p.payloadType, 2) << "frame " << p.frameNumber << " after " << previous;
        }
        previous = p.frameNumber;
        webm += p.bytes;
    }
    EXPECT_TRUE(gap);
    const std::string file = writeFile(tempDir() + "/gap.webm", webm);
    std::string out;
    // Every frame decodes (ffprobe decodes to count them).
    EXPECT_EQ(runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
                          "csv=p=0", file}, out, true), 0);
    // Standard error is joined to the output, so a decoder complaint breaks the comparison as
    // surely as a wrong count. Each packet holds one frame, hence the packet count is the expected
    // number.
    EXPECT_EQ(out, std::to_string(cluster.size()) + "\n");
}

TEST_F(ScreenShareFaults, AdaptivePacingFollowsTheSchedulerDelay)
{
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    setup.config.frameRate = -1; // at most one capture per 50 ms on a fast machine
    lib.Init(setup.config);
    lib.Start();
    std::this_thread::sleep_for(milliseconds(2000));
    lib.Stop(nullptr, nullptr);
    // 2000 ms at 50 ms a capture gives 40 frames, and 42 leaves room for the edges. The low bound
    // of 15 allows for a slow or busy machine, where the pacing backs off.
    EXPECT_GE(observed.statistics.Screen_Capture_Total_Frames, 15u);
    EXPECT_LE(observed.statistics.Screen_Capture_Total_Frames, 42u);
    EXPECT_LE(observed.statistics.Screen_Capture_Frame_Rate, 21.0);
}
