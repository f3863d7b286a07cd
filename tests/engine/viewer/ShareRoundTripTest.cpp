// The engine's own screen share (synthetic screen) uploads to the realtime-db
// double while a viewer handle of the same engine watches the same nodes:
// the pictures the viewer decodes match the captured pattern, cursor records
// arrive and the statistics count what was sent. Both faces, VP8 and VP9.

#include "../Psnr.h"
#include "ShareTestSupport.h"
#include "share/SyntheticPattern.h"
#include "tandrel/ScreenViewer.h"

#include <cmath>
#include <condition_variable>
#include <thread>

extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace sharetest;
using kc::testing::RealtimeDb;

namespace {

struct Face {
    const char* name;
    bool pubnub;
    int videoCodec;
};

using kc::testing::Psnr;

struct Watched {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> frames;
    std::pair<int, int> size;
    int cursors = 0;
    VPXPacketStatsData screen{};
    MouseStatsData mouse{};
    VPXDecoderStatsData decoder{};

    static void onFrame(void* c, uint8_t* p, int32_t w, int32_t h, int64_t, int64_t, const char*)
    {
        auto* self = static_cast<Watched*>(c);
        std::lock_guard<std::mutex> guard(self->lock);
        self->frames.emplace_back(p, p + size_t(w) * h * 4);
        self->size = {w, h};
        self->changed.notify_all();
    }
    static void onMouse(void* c, MousePayload* m)
    {
        auto* self = static_cast<Watched*>(c);
        std::lock_guard<std::mutex> guard(self->lock);
        EXPECT_EQ(m->ImageWidth, 320);
        ++self->cursors;
    }
    static void onStatistics(void* c, VPXPacketStatsData*, VPXPacketStatsData* screen, MouseStatsData* mouse,
                             VPXDecoderStatsData* decoder, ScreenShareStatistics*)
    {
        auto* self = static_cast<Watched*>(c);
        std::lock_guard<std::mutex> guard(self->lock);
        self->screen = *screen;
        self->mouse = *mouse;
        self->decoder = *decoder;
    }
};

class ShareRoundTrip : public ::testing::TestWithParam<Face> {};

} // namespace

TEST_P(ShareRoundTrip, ViewerSeesWhatTheShareCaptured)
{
    const Face face = GetParam();
    ShareLibrary share;
    ASSERT_TRUE(share.loaded()) << share.missing;
    // The viewer's exports of the same loaded engine.
    decltype(&ScreenViewerInit) viewerInit = nullptr;
    decltype(&ScreenViewerUnInit) viewerUnInit = nullptr;
    share.resolve(viewerInit, "ScreenViewerInit");
    share.resolve(viewerUnInit, "ScreenViewerUnInit");
    ASSERT_TRUE(viewerInit && viewerUnInit) << share.missing;

    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    Observed observed;
    const std::string shareServer =
        db.baseUrl() + (face.pubnub ? "/publish/pubnub-pub/pubnub-sub/0" : "/firebase");
    ShareSetup setup(shareServer, db.caFile(), observed);
    setup.config.videoCodec = face.videoCodec;
    setup.config.profileId = 1; // the viewer reads the stream's first profile
    // A key frame every second throughout, so a viewer whose cluster stream
    // opens late (Firebase, slow sanitizer builds) still finds one soon.
    setup.config.keyFrameWindowDuration = 30;

    const std::string viewerServer = face.pubnub ? db.baseUrl() : db.baseUrl() + "/firebase";
    const std::string ca = db.caFile();
    const char* urls[] = {viewerServer.c_str()};
    const char* types[] = {face.pubnub ? "PubNub" : "FireBase"};
    const char* keys[] = {"pubnub-sub"};
    const char* none[] = {""};
    Watched watched;
    ScreenViewerConfig c{};
    c.participantID = "33";
    c.sessionID = "11";
    c.meetingID = "22";
    c.mediaShareID = "5";
    c.serverCount = 1;
    c.serverType = types;
    c.serverURL = urls;
    c.publishKey = c.headerPublishKey = keys;
    c.subscribeKey = c.headerSubscribeKey = keys;
    c.authKey = c.headerAuthKey = none;
    c.sslCertificate = ca.c_str();
    c.context = &watched;
    c.keyFrameRequestMethod = 1;
    c.videoDecoder = 1;
    c.outputColorFormat = 6;
    c.fpOnDecodeFrame = &Watched::onFrame;
    c.fpOnMousePayload = &Watched::onMouse;
    c.fpOnStatisticsCalculation = &Watched::onStatistics;
    ViewerProxySetting proxy{};
    const int32_t handle = viewerInit(&proxy, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // PubNub: the cluster long poll is waiting. Firebase: the header stream
    // is open (the cluster stream follows the header, as for any late joiner).
    ASSERT_TRUE(db.waitForRequest([&](const kc::testing::RecordedRequest& r) {
        return r.path.find(face.pubnub ? "ScreenShare_1_cluster/0/" : "header.json") != std::string::npos
               && (!face.pubnub || r.path.substr(r.path.size() - 2) != "/0");
    }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    share.Init(setup.config);
    share.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    {
        std::unique_lock<std::mutex> lock(watched.lock);
        watched.changed.wait_for(lock, std::chrono::seconds(15), [&] { return watched.frames.size() >= 10; });
    }
    share.Stop(nullptr, nullptr);
    {
        std::unique_lock<std::mutex> lock(watched.lock);
        watched.changed.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return watched.frames.size() >= observed.statistics.Screen_Encoder_Total_Frames; });
    }
    viewerUnInit(handle);

    std::lock_guard<std::mutex> guard(watched.lock);
    const uint32_t sent = observed.statistics.Screen_Encoder_Total_Frames;
    ASSERT_GT(sent, 10u);
    // PubNub keeps every message; a Firebase node holds only its latest value,
    // so the first frames may pass before the cluster stream is open.
    // Either way a frame encoded while the stop disconnects the writer is
    // not uploaded (more of them on a slow, instrumented run).
    EXPECT_LE(watched.frames.size(), sent);
    if (face.pubnub) {
        EXPECT_GE(watched.frames.size() + 6, sent);
    }
    ASSERT_GE(watched.frames.size(), 10u);
    EXPECT_EQ(watched.size, std::make_pair(320, 192));
    // Each picture is the synthetic screen of a later frame than the one before.
    const tandrel::share::Size size{320, 192};
    std::vector<uint8_t> expected(size_t(320) * 192 * 4);
    int next = 0;
    for (size_t k = 0; k < watched.frames.size(); ++k) {
        double best = 0;
        int bestFrame = -1;
        for (int n = next; n < int(sent); ++n) {
            tandrel::share::RenderSyntheticMoving(n, size, expected.data());
            const double quality = Psnr(watched.frames[k].data(), expected.data(), size_t(320) * 192);
            if (quality > best) {
                best = quality;
                bestFrame = n;
            }
            if (best > 30)
                break;
        }
        ASSERT_GT(best, 30.0) << "picture " << k;
        next = bestFrame + 1;
    }
    EXPECT_GE(watched.cursors, 10);
    EXPECT_EQ(watched.decoder.TotalDecodedFrames, int(watched.frames.size()));
    const auto cursorMessages = face.pubnub ? db.channelMessages("meetings_11_22_ScreenShare_1_mouse")
                                            : db.uploadedMessages("/firebase/meetings/11/22/ScreenShare/1/mouse.json");
    EXPECT_LE(size_t(watched.mouse.mouseNetTotalPackets), cursorMessages.size());
    if (face.pubnub) {
        EXPECT_EQ(size_t(watched.mouse.mouseNetTotalPackets), cursorMessages.size());
        EXPECT_EQ(watched.screen.ScreenNetTotalPacketsLost, 0);
        EXPECT_EQ(uint32_t(watched.screen.screenDecoderTotalKeyFrames),
                  observed.statistics.Screen_Encoder_Total_Key_Frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, ShareRoundTrip,
                         ::testing::Values(Face{"FirebaseVP8", false, 1}, Face{"PubNubVP8", true, 1},
                                           Face{"FirebaseVP9", false, 2}, Face{"PubNubVP9", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });
