// A screen share end to end through the loaded engine library: the synthetic
// screen is captured, encoded, muxed, cut into messages and uploaded to the
// realtime-database double (Firebase and PubNub faces); the test puts the
// stream back together from what the double kept, and ffprobe / ffmpeg judge
// the WebM: codec, size, frame count, key-frame times and picture quality.

#include "../Psnr.h"
#include "ShareTestSupport.h"
#include "share/SyntheticPattern.h"

#include <cmath>
#include <thread>

extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace sharetest;
using kc::testing::RealtimeDb;
using std::chrono::milliseconds;

namespace {

struct Face {
    const char* name;
    bool pubnub;
    int videoCodec;
};

std::string serverFor(const RealtimeDb& db, bool pubnub)
{
    return db.baseUrl() + (pubnub ? "/publish/pubnub-pub/pubnub-sub/0" : "/firebase");
}

std::vector<Json::Value> nodeMessages(const RealtimeDb& db, bool pubnub, const std::string& node)
{
    if (pubnub)
        return db.channelMessages("meetings_11_22_ScreenShare_7_" + node);
    return db.uploadedMessages("/firebase/meetings/11/22/ScreenShare/7/" + node + ".json");
}

using kc::testing::Psnr;

class ScreenShareEndToEnd : public ::testing::TestWithParam<Face> {};

} // namespace

TEST_P(ScreenShareEndToEnd, StreamPlaysAndMatchesTheScreen)
{
    const Face face = GetParam();
    ShareLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.missing << dlerror();
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    Observed observed;
    ShareSetup setup(serverFor(db, face.pubnub), db.caFile(), observed);
    setup.config.videoCodec = face.videoCodec;
    const std::string dump = tempDir() + "/webm_packet_dump.webm";
    setup.config.enableWebmDump = 1;
    setup.config.webmFileName = dump.c_str();

    // The engine log at every level, so its debug checks run too.
    const std::string log = tempDir() + "/engine.log";
    lib.LoggingStart(0, log.c_str());
    const std::string logBefore = readFile(log);

    lib.Init(setup.config);
    lib.Start();
    std::this_thread::sleep_for(milliseconds(3500));
    lib.Stop(nullptr, nullptr);
    lib.CleanUp(); // a second clean-up after the blocking stop's own is harmless

    EXPECT_EQ(observed.statisticsCalls, 1);
    EXPECT_TRUE(observed.events.empty());
    const std::string logged = readFile(log).substr(logBefore.size());
    EXPECT_EQ(occurrences(logged, "Check failed"), 0u);
    EXPECT_EQ(occurrences(logged, "Statistics [Screen Share]"), 1u) << "stopped before the first 10-second print-out";
    EXPECT_EQ(occurrences(logged, "Session ID                 : 11"), 1u);

    // The stream as a viewer would rebuild it.
    auto header = reassemble(nodeMessages(db, face.pubnub, "header"));
    auto cluster = reassemble(nodeMessages(db, face.pubnub, "cluster"));
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].payloadType, 1);
    ASSERT_FALSE(cluster.empty());
    EXPECT_EQ(cluster.front().payloadType, 2) << "the stream starts with a key frame";
    std::string webm = header[0].bytes;
    for (const auto& p : cluster)
        webm += p.bytes;
    const std::string file = writeFile(tempDir() + "/stream.webm", webm);

    std::string probe;
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_packets", "-of", "json",
                          file}, probe), 0);
    Json::Value info = parseJson(probe);
    ASSERT_EQ(info["streams"].size(), 1u);
    const Json::Value& stream = info["streams"][0];
    EXPECT_EQ(stream["codec_name"].asString(), face.videoCodec == 1 ? "vp8" : "vp9");
    EXPECT_EQ(stream["width"].asInt(), 320);
    EXPECT_EQ(stream["height"].asInt(), 192);
    EXPECT_EQ(std::stoul(stream["nb_read_frames"].asString()), cluster.size());
    // A frame encoded while the stop disconnects the writer is not uploaded.
    EXPECT_LE(cluster.size(), observed.statistics.Screen_Encoder_Total_Frames);
    // (more of them on a slow, instrumented run).
    EXPECT_GE(cluster.size() + 6, observed.statistics.Screen_Encoder_Total_Frames);

    // Key frames: the first, then one per second while the 3-second window is open.
    std::vector<double> keyTimes;
    for (const auto& p : info["packets"])
        if (p["flags"].asString().find('K') != std::string::npos)
            keyTimes.push_back(std::stod(p["pts_time"].asString()));
    ASSERT_EQ(keyTimes.size(), 3u);
    EXPECT_NEAR(keyTimes[0], 0.0, 0.01);
    // Frame times follow the capture clock, which a loaded, instrumented run
    // stretches: the margins tell a one-second rhythm from none.
    EXPECT_NEAR(keyTimes[1], 1.1, 0.6);
    EXPECT_NEAR(keyTimes[2], 2.2, 0.9);
    EXPECT_GT(keyTimes[2] - keyTimes[1], 0.5);
    EXPECT_EQ(observed.statistics.Screen_Encoder_Total_Key_Frames, 3u);

    // Every decoded picture is the synthetic screen of its frame number.
    std::string raw;
    ASSERT_EQ(runProgram({"ffmpeg", "-v", "error", "-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"}, raw), 0);
    const tandrel::share::Size size{320, 192};
    const size_t frameBytes = size_t(size.width) * size.height * 4;
    ASSERT_EQ(raw.size(), frameBytes * cluster.size());
    std::vector<uint8_t> expected(frameBytes);
    double worst = 99;
    for (size_t k = 0; k < cluster.size(); ++k) {
        tandrel::share::RenderSyntheticMoving(int(k), size, expected.data());
        worst = std::min(worst, Psnr(reinterpret_cast<const uint8_t*>(raw.data()) + k * frameBytes, expected.data(),
                                     size_t(size.width) * size.height));
    }
    EXPECT_GT(worst, 30.0);

    // Cursor positions on their own node, as embedded records.
    auto cursor = nodeMessages(db, face.pubnub, "mouse");
    int positions = 0;
    for (const auto& m : cursor) {
        if (m["PT"].asInt() == 99)
            continue;
        ++positions;
        EXPECT_TRUE(m["PL"].isObject());
        EXPECT_EQ(m["PL"]["IW"].asInt(), 320);
        EXPECT_EQ(m["PF"].asString(), "JSON");
    }
    EXPECT_GE(positions, 10);

    // What the application was told equals what the server received.
    const auto headerMessages = nodeMessages(db, face.pubnub, "header");
    const auto clusterMessages = nodeMessages(db, face.pubnub, "cluster");
    // An upload in flight when the stop aborts it may have reached the server
    // without counting as sent.
    const size_t received = headerMessages.size() + clusterMessages.size();
    EXPECT_LE(observed.statistics.Screen_Net_Total_Packets, received);
    EXPECT_GE(observed.statistics.Screen_Net_Total_Packets + 2, received);
    EXPECT_LE(observed.statistics.Mouse_Net_Total_Packets, cursor.size());
    EXPECT_GE(observed.statistics.Mouse_Net_Total_Packets + 2, cursor.size());
    EXPECT_LE(uint32_t(positions), observed.statistics.Mouse_Capture_Total_Frames);
    EXPECT_GE(uint32_t(positions) + 2, observed.statistics.Mouse_Capture_Total_Frames);
    EXPECT_EQ(observed.statistics.Screen_Net_Total_Failed_Frames, 0u);
    EXPECT_GT(observed.statistics.Screen_Net_Upload_Bitrate_Kbps, 0.0);

    // The local dump plays in both judges.
    std::string out;
    EXPECT_EQ(runProgram({"ffprobe", "-v", "error", dump}, out, true), 0) << out;
    EXPECT_TRUE(out.empty()) << out;
    out.clear();
    EXPECT_EQ(runProgram({"mkvinfo", dump}, out, true), 0) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Faces, ScreenShareEndToEnd,
                         ::testing::Values(Face{"FirebaseVP8", false, 1}, Face{"PubNubVP8", true, 1},
                                           Face{"PubNubVP9", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });
