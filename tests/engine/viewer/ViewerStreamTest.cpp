// The viewer as a host sees it: libtandrel.so loaded by file name, a stream
// that ffmpeg encoded, cut into stream messages of the shared format and
// published to the realtime-db double, on both faces; the frames the viewer
// decodes are compared with ffmpeg's own decode of the same file.

#include "../EngineLoader.h"
#include "RealtimeDb.h"
#include "TestProxy.h"
#include "WebmTestStreams.h"
#include "share/PacketJsonSerializer.h"
#include "share/ScreenCapturePacket.h"
#include "share/ServerTime.h"
#include "tandrel/ScreenViewer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// The doubles run on cpp-httplib, which is not built for ThreadSanitizer.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace viewertest;
using kc::testing::RealtimeDb;
using kc::testing::RealtimeDbFault;

namespace {

// Holds the engine's exports as function pointers. Their types come from the declarations in
// ScreenViewer.h, so a changed signature shows up when the tests are built.
struct ViewerLibrary : kc::testing::EngineLoader {
    ViewerLibrary() : EngineLoader(0, Unload::Never)
    {
        // Without a loaded library the pointers stay null, which is why the tests assert loaded()
        // before they call through them.
        if (!handle)
            return;
        resolve(Init, "ScreenViewerInit");
        resolve(UnInit, "ScreenViewerUnInit");
        resolve(ReSubscribe, "ScreenViewerReSubscribe");
        resolve(GetStatistics, "ScreenViewerGetStatistics");
        resolve(ImageScaling, "ScreenViewerImageScaling");
        resolve(ChangeAuthToken, "ScreenViewerChangeAuthToken");
        resolve(LoggingStart, "ScreenViewerLoggingStart");
    }
    decltype(&ScreenViewerInit) Init = nullptr;
    decltype(&ScreenViewerUnInit) UnInit = nullptr;
    decltype(&ScreenViewerReSubscribe) ReSubscribe = nullptr;
    decltype(&ScreenViewerGetStatistics) GetStatistics = nullptr;
    decltype(&ScreenViewerImageScaling) ImageScaling = nullptr;
    decltype(&ScreenViewerChangeAuthToken) ChangeAuthToken = nullptr;
    decltype(&ScreenViewerLoggingStart) LoggingStart = nullptr;
};

ViewerLibrary& library()
{
    static ViewerLibrary* lib = new ViewerLibrary; // stays loaded: engine threads may outlive a test
    return *lib;
}

std::string logPath() { return scratchPath("viewer_stream_test.log"); }

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the host's callbacks received.
struct Host {
    // Taken by the callbacks, which arrive while a test waits or publishes. A test must not hold
    // it while it calls stop(), because the statistics callback that comes with UnInit needs it
    // too.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> frames; // checksums of the I420 pictures
    int statisticsCalls = 0;
    VPXPacketStatsData screen{};
    VPXDecoderStatsData decoder{};
    int httpErrors = 0;
    std::string webm; // what fpOnWebMPacket delivered, joined
    std::vector<std::pair<bool, bool>> webmFlags; // header, cluster start

    static void onFrame(void* c, uint8_t* p, int32_t w, int32_t h, int64_t, int64_t, const char*)
    {
        auto* self = static_cast<Host*>(c);
        std::lock_guard<std::mutex> guard(self->mutex);
        // An I420 picture has w * h * 3 / 2 bytes, 115200 for 320 x 240. With mouse merge the
        // output format is another one, so that test uses just the number of entries and not the
        // checksums.
        self->frames.push_back(checksum(p, size_t(w) * h * 3 / 2));
        self->changed.notify_all();
    }
    // Copies the structures, so the tests can read them after the call. No waiter is woken,
    // because the tests look at these values after stop() has returned.
    static void onStatistics(void* c, VPXPacketStatsData*, VPXPacketStatsData* screen, MouseStatsData*,
                             VPXDecoderStatsData* decoder, ScreenShareStatistics*)
    {
        auto* self = static_cast<Host*>(c);
        std::lock_guard<std::mutex> guard(self->mutex);
        ++self->statisticsCalls;
        self->screen = *screen;
        self->decoder = *decoder;
    }
    static void onWebM(void* c, uint8_t* data, int32_t size, bool header, bool clusterStart, int64_t)
    {
        auto* self = static_cast<Host*>(c);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->webm.append(reinterpret_cast<char*>(data), size_t(size));
        // One entry is added per packet, so the size of this list is also the number of packets
        // received.
        self->webmFlags.emplace_back(header, clusterStart);
        self->changed.notify_all();
    }
    std::vector<int> httpStatuses;
    std::string offeredUser; // what the engine put in the buffer on the first 407
    // The credentials buffer goes both ways: it arrives with the user name the engine has, and on
    // a 407 the host writes its answer into it.
    static void onHttpError(void* c, HttpErrorInfo* error, char* credentials)
    {
        auto* self = static_cast<Host*>(c);
        std::lock_guard<std::mutex> guard(self->mutex);
        ++self->httpErrors;
        self->httpStatuses.push_back(error->status);
        if (error->status == 407) {
            // Must be read before the buffer is overwritten below. The check for empty keeps the
            // name from the first 407.
            if (self->offeredUser.empty())
                self->offeredUser = credentials;
            std::snprintf(credentials, 512, "%s", "viewer");
            // The password has its own 512-byte half, which starts right after the half for the
            // user name.
            std::snprintf(credentials + 512, 512, "%s", "right-password");
        }
    }
    // Frames that came before the call count too. The wait ends at count or more, so a surplus
    // frame is found by comparing the whole list afterwards. A timeout returns false.
    bool waitForFrames(size_t count, std::chrono::seconds timeout = std::chrono::seconds(15))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return frames.size() >= count; });
    }
    // Returns a copy, so the comparison runs without the lock while the engine may still deliver
    // frames.
    std::vector<uint64_t> received()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frames;
    }
};

// A clip as the sender would publish it: the header message and the cluster
// node's messages, each with its frame number.
struct Stream {
    int width = 320, height = 240;
    Json::Value header;
    // A frame can span several messages, so the size is not the number of frames. The "FN" field
    // tells which frame a message belongs to.
    std::vector<Json::Value> cluster;
    std::vector<uint64_t> reference; // ffmpeg's own decode, per frame
};

// Encodes a clip, keeps the checksums of ffmpeg's decode as the reference, then cuts the same file
// into pieces and serializes each as the sender's messages. Reference and messages therefore
// describe the same frames in the same order.
Stream makeStream(const std::string& codec, int frames, int gop)
{
    Stream s;
    const std::string path = scratchPath("viewer_stream_" + codec + ".webm");
    // An ASSERT needs a void function, so a failed encode is reported here and the function goes
    // on. Tests that index into the reference check its size first.
    EXPECT_TRUE(makeClip(path, codec, s.width, s.height, frames, gop));
    for (const Bytes& f : ffmpegFrames(path, s.width, s.height))
        s.reference.push_back(checksum(f.data(), f.size()));
    tandrel::share::PacketJsonSerializer headerWriter, clusterWriter;
    for (auto* w : {&headerWriter, &clusterWriter}) {
        w->SetMaximumMessageSize(4000); // several messages per key frame
        // These ids match what Viewer::start() puts in the configuration, "5" for the media share
        // and kParticipant for the participant. Change them together.
        w->SetMediaShareId(5);
        w->SetParticipantId(42);
    }
    int frame = 0;
    for (const Piece& piece : cutWebm(readFile(path))) {
        auto packet = tandrel::base::MakeRefCounted<tandrel::share::ScreenCapturePacket>();
        packet->payloadType = piece.payloadType;
        packet->format = "WebM";
        packet->codec = codec == "libvpx" ? "VP8" : "VP9";
        // The header has id 0 and does not use up a number, so the clusters count from 0: a header
        // and two clusters get 0, 0 and 1. Frame number n therefore belongs to reference[n].
        packet->id = piece.payloadType == 1 ? 0 : frame++;
        packet->screenWidth = packet->imageWidth = s.width;
        packet->screenHeight = packet->imageHeight = s.height;
        packet->SetPayload(piece.bytes.data(), piece.bytes.size());
        std::vector<Json::Value> messages;
        (piece.payloadType == 1 ? headerWriter : clusterWriter).Serialize(*packet, messages);
        // The conditional evaluates just the chosen side, so a header message does not leave an
        // empty entry in the cluster list.
        for (Json::Value& m : messages)
            (piece.payloadType == 1 ? s.header : s.cluster.emplace_back()) = m;
    }
    return s;
}

const std::string kSession = "S7", kMeeting = "M9", kParticipant = "42";
// Distinctive texts, so that the last test can search the engine's log for them.
const std::string kClusterToken = "cluster-secret-token", kHeaderToken = "header-secret-token";

// One engine handle with its host callbacks and the database double it talks to. The double is
// held by reference and must outlive the viewer, so the tests declare it first. Options such as
// mouseMerge, the proxy fields and second take effect in start() and must be set before it.
struct Viewer {
    RealtimeDb& db;
    bool firebase;
    Host host;
    int32_t handle = 0;

    Viewer(RealtimeDb& database, bool fb) : db(database), firebase(fb) {}
    // Runs when an ASSERT leaves the test early too, so the engine handle is closed before host,
    // whose address the engine holds as its context, is destroyed.
    ~Viewer() { stop(); }

    // The leaf "cluster" becomes /meetings/S7/M9/ScreenShare/1/cluster on Firebase and
    // meetings_S7_M9_ScreenShare_1_cluster on PubNub.
    std::string node(const std::string& leaf) const
    {
        return firebase ? "/meetings/" + kSession + "/" + kMeeting + "/ScreenShare/1/" + leaf
                        : "meetings_" + kSession + "_" + kMeeting + "_ScreenShare_1_" + leaf;
    }
    // On Firebase each message replaces the value of the node, while PubNub keeps them all.
    // Cluster messages must therefore wait until the viewer is subscribed, but a single header may
    // be published before start().
    void publish(const std::string& leaf, const Json::Value& message)
    {
        if (firebase)
            db.setValue(node(leaf), message);
        else
            db.publish(node(leaf), message);
    }
    bool mouseMerge = false;
    std::string proxyUrl, proxyUser, proxyPassword; // empty URL: no proxy
    Viewer* second = nullptr; // a second server entry, with that viewer's double and face
    void start(int keyFrameMethod = 1)
    {
        // Named strings keep the c_str() pointers below valid through the Init call.
        const std::string url = db.baseUrl(), ca = db.caFile();
        const std::string url2 = second ? second->db.baseUrl() : url;
        const char* urls[] = {url.c_str(), url2.c_str()};
        const char* types[] = {firebase ? "FireBase" : "PubNub",
                               second && !second->firebase ? "PubNub" : "FireBase"};
        const char* pub[] = {"pub", "pub"};
        const char* sub[] = {"sub", "sub"};
        const char* auth[] = {kClusterToken.c_str(), kClusterToken.c_str()};
        const char* headerAuth[] = {kHeaderToken.c_str(), kHeaderToken.c_str()};
        ScreenViewerConfig c{};
        c.participantName = "Presenter";
        c.participantID = kParticipant.c_str();
        c.sessionID = kSession.c_str();
        c.meetingID = kMeeting.c_str();
        c.mediaShareID = "5";
        // The arrays have two entries in either case; this count decides whether the second is
        // used. Without a second viewer that entry just repeats the first URL.
        c.serverCount = second ? 2 : 1;
        c.serverType = types;
        c.serverURL = urls;
        c.publishKey = pub;
        c.subscribeKey = sub;
        c.authKey = auth;
        c.headerPublishKey = pub;
        c.headerSubscribeKey = sub;
        c.headerAuthKey = headerAuth;
        c.sslCertificate = ca.c_str();
        c.context = &host;
        c.keyFrameRequestMethod = keyFrameMethod;
        c.videoDecoder = 1;
        // Format 1 delivers the I420 pictures that onFrame sums up and that ffmpeg's reference
        // frames are compared with.
        c.outputColorFormat = 1;
        c.fpOnDecodeFrame = &Host::onFrame;
        c.fpOnStatisticsCalculation = &Host::onStatistics;
        c.fpOnHTTPError = &Host::onHttpError;
        c.fpOnWebMPacket = &Host::onWebM;
        if (mouseMerge) {
            c.enableMouseMerge = 1;
            // Mouse merge works with another picture format, so the I420 choice made above is
            // replaced.
            c.outputColorFormat = 6;
        }
        ViewerProxySetting proxy{proxyUrl.c_str(), proxyUser.c_str(), proxyPassword.c_str(),
                                 uint8_t(proxyUrl.empty() ? 0 : 1)};
        handle = library().Init(&proxy, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Until the cluster subscription can receive what is published now.
    bool waitForClusterSubscription()
    {
        // On PubNub the first subscribe request ends in timetoken 0 and just fetches a starting
        // point. The one that can receive messages carries a real timetoken, so a path ending in
        // "_cluster/0/0" is passed over and one ending in "_cluster/0/17" is accepted.
        const std::string leaf = firebase ? "cluster.json" : "_cluster/0/";
        const bool seen = db.waitForRequest(
            [&](const kc::testing::RecordedRequest& r) {
                return r.path.find(leaf) != std::string::npos
                       && (firebase || r.path.substr(r.path.size() - 2) != "/0");
            },
            std::chrono::seconds(10));
        // A recorded request does not yet show that the stream is delivering. The pause bridges
        // that gap, since on Firebase a message published too early is overwritten by the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return seen;
    }
    // May be called twice, as an explicit call is followed by the destructor's: the handle is set
    // to 0 and the second call does nothing. A test that needs the number afterwards must save it
    // first.
    void stop()
    {
        if (handle)
            library().UnInit(handle);
        handle = 0;
    }
};

// The parameter selects the face: true for Firebase, false for PubNub.
class ViewerStream : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the bodies can use the
        // library and the double without checking again.
        ASSERT_TRUE(library().loaded()) << library().missing;
        library().LoggingStart(1, logPath().c_str());
        ASSERT_GT(db.start(), 0);
        // The double is given the same tokens and keys that Viewer::start() hands to the engine.
        db.setFirebaseTokens({kClusterToken, kHeaderToken});
        db.setPubNubKeys("pub", "sub");
    }
    RealtimeDb db;
};

} // namespace

TEST_P(ViewerStream, EveryFrameOfAnFfmpegStreamDecodesAsFfmpegDecodesIt)
{
    // With a key frame every 10 frames, the 20 frames hold two of them, frames 0 and 10. The key
    // frame count at the end relies on this.
    const Stream stream = makeStream("libvpx", 20, 10);
    ASSERT_EQ(stream.reference.size(), 20u);
    Viewer viewer(db, GetParam());
    viewer.publish("header", stream.header); // a late joiner: the header comes from history
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    for (const Json::Value& m : stream.cluster)
        viewer.publish("cluster", m);
    ASSERT_TRUE(viewer.host.waitForFrames(20));
    EXPECT_EQ(viewer.host.received(), stream.reference);
    // Stop first, then lock: UnInit delivers the final statistics through a callback that takes
    // this same mutex.
    viewer.stop();
    std::lock_guard<std::mutex> guard(viewer.host.mutex);
    EXPECT_EQ(viewer.host.statisticsCalls, 1);
    EXPECT_EQ(viewer.host.decoder.TotalDecodedFrames, 20);
    // Counts cluster messages, not frames, and leaves the header message out.
    EXPECT_EQ(viewer.host.screen.screenNetTotalPackets, int(stream.cluster.size()));
    EXPECT_EQ(viewer.host.screen.ScreenNetTotalPacketsLost, 0);
    EXPECT_EQ(viewer.host.screen.screenDecoderTotalKeyFrames, 2);
}

TEST_P(ViewerStream, MissingClusterAsksForAKeyFrameAndResumesAtTheNextOne)
{
    // The key frames are 0, 10 and 20. Losing frame 10 makes 11 to 19 undecodable, so 20 is the
    // next place where decoding can resume.
    const Stream stream = makeStream("libvpx", 25, 10);
    ASSERT_EQ(stream.reference.size(), 25u); // the expected frames are cut from it below
    Viewer viewer(db, GetParam());
    viewer.publish("header", stream.header);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    // Frames 0-4, then 12-14 after 6 s of sender time (10-11 and the key
    // frame are lost), then the key cluster of frame 20 and what follows.
    const int64_t base = tandrel::share::ServerTimeMillis();
    // Taken by value, because the send time is rewritten for this run.
    for (Json::Value m : stream.cluster) {
        const int frame = m["FN"].asInt();
        const bool sent = frame < 5 || (frame >= 12 && frame < 15) || frame >= 20;
        if (!sent)
            continue;
        // Frame 4 is stamped base + 400 and frame 12 base + 7200, so the viewer sees a jump of
        // 6800 ms in sender time although the messages follow each other at once.
        m["PGT"] = Json::Int64(base + frame * 100 + (frame >= 12 ? 6000 : 0));
        viewer.publish("cluster", m);
        // The request has to be seen before frame 20 is published, because that key frame would
        // end the gap by itself. Frame 14 may be cut into several messages, in which case the
        // check simply runs again.
        if (frame == 14) {
            // On Firebase the request shows up as a value under the participant's node, on PubNub
            // as a request whose path names the channel.
            const bool asked = viewer.firebase
                ? db.waitForValue("/meetings/" + kSession + "/" + kMeeting + "/" + kParticipant + "/KeyFrameRequestEvents",
                                  [](const Json::Value& v) { return v.isMember("KeyFrameRequestEvent"); },
                                  std::chrono::seconds(5))
                : db.waitForRequest([](const kc::testing::RecordedRequest& r) {
                      return r.path.find("KeyFrameRequestEvents") != std::string::npos;
                  }, std::chrono::seconds(5));
            EXPECT_TRUE(asked);
        }
    }
    // Ten frames are expected: 0 to 4 and 20 to 24. Frames 12 to 14 reach the viewer but must not
    // reach the host, because the key frame they build on is missing.
    ASSERT_TRUE(viewer.host.waitForFrames(10));
    std::vector<uint64_t> expected(stream.reference.begin(), stream.reference.begin() + 5);
    expected.insert(expected.end(), stream.reference.begin() + 20, stream.reference.end());
    EXPECT_EQ(viewer.host.received(), expected);
    viewer.stop();
    // Several undecodable frames arrived during the gap, yet they must lead to a single request.
    EXPECT_EQ(viewer.host.screen.screenTotalKeyFrameRequests, 1);
    EXPECT_GT(viewer.host.screen.ScreenNetTotalPacketsLost, 0);
}

TEST_P(ViewerStream, MouseMergeReencodesTheStreamAsPlayableWebm)
{
    const Stream stream = makeStream("libvpx", 10, 10);
    Viewer viewer(db, GetParam());
    viewer.mouseMerge = true;
    viewer.publish("header", stream.header);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    // Sender times 100 ms apart, as a live sender stamps them.
    const int64_t base = tandrel::share::ServerTimeMillis();
    for (Json::Value m : stream.cluster) {
        m["PGT"] = Json::Int64(base + m["FN"].asInt() * 100);
        viewer.publish("cluster", m);
    }
    ASSERT_TRUE(viewer.host.waitForFrames(10));
    // The transcoder encodes each decoded picture, late under load: wait,
    // within a bound, for more than the header and first cluster, then give
    // it its last frame.
    {
        std::unique_lock<std::mutex> lock(viewer.host.mutex);
        // The result of the wait is not checked here; the assertion on the number of packets after
        // stop() decides.
        viewer.host.changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return viewer.host.webmFlags.size() >= 3; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    viewer.stop();
    std::lock_guard<std::mutex> guard(viewer.host.mutex);
    ASSERT_GE(viewer.host.webmFlags.size(), 3u);
    EXPECT_EQ(viewer.host.webmFlags[0], std::make_pair(true, false));  // header
    EXPECT_EQ(viewer.host.webmFlags[1], std::make_pair(false, true));  // first cluster
    const std::string file = scratchPath("viewer_transcoded.webm");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffmpeg reads it.
    std::ofstream(file, std::ios::binary) << viewer.host.webm;
    // ffmpeg's decode of what the host received: every re-encoded picture
    // plays. (A burst of decoded frames is encoded as its latest picture.)
    const std::vector<Bytes> played = ffmpegFrames(file, stream.width, stream.height);
    // Each packet except the header carries one picture, so 11 packets must give 10 played
    // pictures.
    EXPECT_EQ(played.size(), viewer.host.webmFlags.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Faces, ViewerStream, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Firebase" : "PubNub"; });

TEST(ViewerStreamFaults, DroppedStreamResumesAfterReSubscribe)
{
    ASSERT_TRUE(library().loaded()) << library().missing;
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    const Stream stream = makeStream("libvpx-vp9", 10, 10);
    Viewer viewer(db, true);
    viewer.publish("header", stream.header);
    RealtimeDbFault drop;
    drop.kind = RealtimeDbFault::Kind::Drop;
    drop.pathPrefix = viewer.node("cluster");
    // The fault applies once and is set before start(), so it hits the first cluster stream and
    // the one opened later goes through.
    drop.times = 1;
    db.addFault(drop);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    library().ReSubscribe(viewer.handle);
    ASSERT_TRUE(db.waitForRequest([&](const kc::testing::RecordedRequest& r) {
        return r.path.find("cluster.json") != std::string::npos;
    }, std::chrono::seconds(5)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Two open streams mean that the header and the cluster node are both connected again.
    // Clusters published before that would be lost on Firebase.
    while (db.openStreamCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const Json::Value& m : stream.cluster)
        viewer.publish("cluster", m);
    ASSERT_TRUE(viewer.host.waitForFrames(10));
    EXPECT_EQ(viewer.host.received(), stream.reference);
}

TEST(ViewerStreamFaults, SilentStreamDoesNotHoldUpUnInit)
{
    ASSERT_TRUE(library().loaded()) << library().missing;
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    Viewer viewer(db, true);
    // The viewer opens its cluster stream after it has read the header, so without this the silent
    // stream would not be reached.
    viewer.publish("header", makeStream("libvpx", 2, 2).header);
    RealtimeDbFault silent;
    silent.kind = RealtimeDbFault::Kind::SilentStream;
    silent.pathPrefix = viewer.node("cluster");
    db.addFault(silent);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    const auto started = std::chrono::steady_clock::now();
    viewer.stop();
    // The cluster stream is open but sends nothing, so UnInit must be able to interrupt a pending
    // read and not wait for it to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(viewer.host.statisticsCalls, 1);
}

TEST(ViewerStreamFaults, ProxyAsksForCredentialsAndTheHostsAnswerIsUsed)
{
    ASSERT_TRUE(library().loaded()) << library().missing;
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    kc::testing::TestProxyOptions options;
    options.user = "viewer";
    options.password = "right-password";
    kc::testing::TestProxy proxy(options);
    ASSERT_GT(proxy.start(), 0);
    const Stream stream = makeStream("libvpx", 10, 10);
    Viewer viewer(db, false);
    viewer.proxyUrl = proxy.url();
    viewer.proxyUser = "viewer";
    // Deliberately wrong, so that the proxy answers 407 and the engine has to ask the host, whose
    // callback supplies the right one.
    viewer.proxyPassword = "wrong-password";
    viewer.publish("header", stream.header);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    for (const Json::Value& m : stream.cluster)
        viewer.publish("cluster", m);
    ASSERT_TRUE(viewer.host.waitForFrames(10));
    EXPECT_EQ(viewer.host.received(), stream.reference);
    // Shows that the traffic went through the proxy; the frames alone would also arrive over a
    // direct connection.
    EXPECT_GT(proxy.connectCount(), 0);
    // Declared after viewer, so it is released before the viewer's destructor calls UnInit, whose
    // callbacks need the mutex.
    std::lock_guard<std::mutex> guard(viewer.host.mutex);
    ASSERT_FALSE(viewer.host.httpStatuses.empty());
    EXPECT_EQ(viewer.host.httpStatuses[0], 407);
    EXPECT_EQ(viewer.host.offeredUser, "viewer");
}

TEST(ViewerStreamFaults, NewTokensReopenTheNodes)
{
    ASSERT_TRUE(library().loaded()) << library().missing;
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    db.setFirebaseTokens({kClusterToken, kHeaderToken});
    const Stream stream = makeStream("libvpx", 10, 10);
    Viewer viewer(db, true);
    viewer.publish("header", stream.header);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    // The service rotates the tokens: the old ones stop working.
    db.setFirebaseTokens({"cluster-new", "header-new"});
    // The old cluster token is refused from here on, so frames can arrive only over a stream
    // opened with the new one.
    db.revokeFirebaseToken(kClusterToken);
    const char* auth[] = {"cluster-new"};
    const char* headerAuth[] = {"header-new"};
    ViewerAuthToken tokens{1, auth, headerAuth};
    // Forgets the requests made so far, so the wait below sees what the token change caused.
    db.clearRequests();
    library().ChangeAuthToken(viewer.handle, &tokens);
    ASSERT_TRUE(db.waitForRequest([](const kc::testing::RecordedRequest& r) {
        // The count() check comes first because at() throws when a request has no such parameter.
        return r.path.find("cluster.json") != std::string::npos && r.params.count("auth")
               && r.params.at("auth") == "cluster-new";
    }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const Json::Value& m : stream.cluster)
        viewer.publish("cluster", m);
    ASSERT_TRUE(viewer.host.waitForFrames(10));
    EXPECT_EQ(viewer.host.received(), stream.reference);
}

TEST(ViewerStreamFaults, TwoServersCarryingTheSameStreamDecodeItOnce)
{
    ASSERT_TRUE(library().loaded()) << library().missing;
    RealtimeDb firebase, pubnub;
    ASSERT_GT(firebase.start(), 0);
    ASSERT_GT(pubnub.start(), 0);
    const Stream stream = makeStream("libvpx", 20, 10);
    Viewer viewer(firebase, true), other(pubnub, false);
    // Must be set before start(), which reads the other viewer's address and face into the second
    // server entry. The other viewer is not started itself; it serves to publish and to wait on
    // its own double.
    viewer.second = &other;
    viewer.publish("header", stream.header);
    other.publish("header", stream.header);
    viewer.start();
    ASSERT_TRUE(viewer.waitForClusterSubscription());
    ASSERT_TRUE(other.waitForClusterSubscription());
    for (const Json::Value& m : stream.cluster) {
        viewer.publish("cluster", m);
        other.publish("cluster", m);
    }
    ASSERT_TRUE(viewer.host.waitForFrames(20));
    // The wait above ends at the 20th frame. The pause gives a wrongly repeated frame time to
    // arrive, so that the comparison would catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(viewer.host.received(), stream.reference); // each frame once, in order
    viewer.stop();
    std::lock_guard<std::mutex> guard(viewer.host.mutex);
    // Packets are counted as received from both servers, before the second copy is dropped in the
    // queue; that is why the total is twice the message count and none counts as lost.
    EXPECT_EQ(viewer.host.screen.screenNetTotalPackets, 2 * int(stream.cluster.size()));
    EXPECT_GT(viewer.host.screen.ScreenQueueDroppedPackets, 0);
    EXPECT_EQ(viewer.host.screen.ScreenNetTotalPacketsLost, 0);
}

TEST(ViewerHandles, NumberingCallsAfterUnInitAndScaling)
{
    ASSERT_TRUE(library().loaded()) << library().missing;
    library().LoggingStart(1, logPath().c_str());
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    Viewer first(db, false), second(db, false);
    first.start();
    second.start();
    // Handles are numbered one after the other, and nothing else is initialised between the two
    // calls.
    EXPECT_EQ(second.handle, first.handle + 1);

    // Scaling to 641 x 359 fills a 642 x 360 picture whose last column and row are 0.
    std::vector<uint8_t> source(size_t(320) * 240 * 3 / 2, 200);
    // Sized for the rounded-up 642 x 360 picture, not for the 641 x 359 requested. The fill of 7
    // makes sure that a 0 found later was written by the engine.
    std::vector<uint8_t> destination(size_t(642) * 360 * 3 / 2, 7);
    // The last two fields go both ways: they hold the wanted size before the call and the size of
    // the filled picture after it.
    ViewerImageScaleRequest request{source.data(), destination.data(), 320, 240, 641, 359};
    library().ImageScaling(first.handle, &request);
    EXPECT_EQ(request.destinationWidth, 642);
    EXPECT_EQ(request.destinationHeight, 360);
    for (int y = 0; y < 359; ++y) {
        // Rows are 642 bytes apart, so column 641 is the added one. Column 100 lies inside the
        // scaled picture and must keep the grey value of 200, give or take rounding.
        ASSERT_EQ(destination[size_t(y) * 642 + 641], 0) << y;
        ASSERT_NEAR(destination[size_t(y) * 642 + 100], 200, 2) << y;
    }
    for (int x = 0; x < 642; ++x)
        ASSERT_EQ(destination[size_t(359) * 642 + x], 0) << x;

    // Saved before stop(), which resets the member to 0.
    const int32_t gone = first.handle;
    first.stop();
    library().ReSubscribe(gone);
    library().UnInit(gone);
    // The -1 values are markers: a call on a closed handle must leave the caller's structure as it
    // is.
    VPXDecoderStatsData decoder{-1, -1, -1};
    library().GetStatistics(gone, nullptr, nullptr, nullptr, &decoder, nullptr);
    EXPECT_EQ(decoder.TotalDecodedFrames, -1); // untouched
    // The second UnInit on the same number must not deliver statistics again.
    EXPECT_EQ(first.host.statisticsCalls, 1);
    second.stop();
    Viewer third(db, false);
    third.start();
    EXPECT_GT(third.handle, second.handle); // never reused
    third.stop();

    const std::string log = readText(logPath());
    // The engine logs the handle in upper-case hex without leading zeros, so handle 10 would
    // appear as [0xA]. The lambda is called on the spot to build that text.
    EXPECT_NE(log.find("Invalid Handle [0x" + [&] {
        char hex[16];
        snprintf(hex, sizeof hex, "%X", unsigned(gone));
        return std::string(hex);
    }() + "]"), std::string::npos);
    // Both tokens were passed to the engine by each start() above and must not show up in its log.
    // An empty log would pass these two checks as well, but not the one for the invalid handle
    // before them.
    EXPECT_EQ(log.find(kClusterToken), std::string::npos);
    EXPECT_EQ(log.find(kHeaderToken), std::string::npos);
}
