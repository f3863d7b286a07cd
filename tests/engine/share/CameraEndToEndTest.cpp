// The camera family end to end through the loaded engine library: the
// synthetic camera and the synthetic tone are captured, encoded with an
// A-law track, cut into messages and uploaded to the realtime-database double
// (Firebase and PubNub faces); the test rebuilds the stream from what the
// double kept and ffprobe judges it, and the tone is heard back.

#include "ShareTestSupport.h"
#include "media/G711.h"
#include "tandrel/CameraCapture.h"

#include <cmath>
#include <cstdlib>
#include <thread>

// Drives a loaded engine through its C entry points while an in-process RealtimeDb server keeps
// what it uploads. CameraLibrary supplies the function pointers, serverFor picks the address the
// engine writes to, and nodeMessages reads the same data back under the matching names.
// timedPackets turns stored messages into packets that can be sorted into one stream. Both tests
// start the server before building the configuration, initialise before starting, and judge the
// totals after the stop. The function here is a hook that ThreadSanitizer's runtime calls for its
// suppression list; it silences race reports from the HTTP library.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace sharetest;
using kc::testing::RealtimeDb;
using std::chrono::milliseconds;

namespace {

constexpr double kToneHz = 600.0;

// Adds the camera entry points to those of the base. The base constructor and the null
// initialisers of the pointers run before this constructor's body, so resolve() fills in pointers
// that are already null.
struct CameraLibrary : ShareLibrary {
    CameraLibrary()
    {
        // Without a handle the pointers stay null, so a test must assert loaded() before it calls
        // through one of them.
        if (!handle)
            return;
        resolve(CamInit, "CameraCaptureInit");
        resolve(CamDevices, "CameraCaptureAvailableDevices");
        resolve(CamStart, "CameraCaptureStart");
        resolve(CamPause, "CameraCapturePause");
        resolve(CamResume, "CameraCaptureResume");
        resolve(CamStop, "CameraCaptureStop");
        resolve(CamCleanUp, "CameraCaptureCleanUp");
        resolve(CamSetFrame, "CameraCaptureSetCaptureFrame");
        resolve(CamStatistics, "CameraCaptureGetStatistics");
    }
    bool (*CamInit)(void*, CameraCaptureInitCompletion, ScreenShareConfig) = nullptr;
    CameraInfo* (*CamDevices)(int32_t*) = nullptr;
    void (*CamStart)(int32_t) = nullptr;
    void (*CamPause)(void*, ScreenShareCompletion) = nullptr;
    void (*CamResume)() = nullptr;
    void (*CamStop)(void*, ScreenShareCompletion) = nullptr;
    void (*CamCleanUp)() = nullptr;
    void (*CamSetFrame)(const uint8_t*, int32_t, int32_t, int32_t) = nullptr;
    ScreenShareStatistics (*CamStatistics)() = nullptr;
};

// Keeps what the local picture callback last saw. The fields are atomic because the callback can
// run on another thread than the test that reads them; format starts at -1 so that "no picture
// yet" differs from a real value.
struct LocalFrames {
    std::atomic<int> count{0};
    std::atomic<int> width{0}, height{0}, format{-1};
    // Being static, it converts to the plain function pointer that the configuration takes. The
    // result goes to the one shared instance, and the count is raised last, so a reader that sees
    // the new count also sees that picture's size and format.
    static void onFrame(void* user, uint8_t*, int32_t w, int32_t h, int32_t f)
    {
        auto* o = static_cast<Observed*>(user);
        (void)o;
        auto& self = instance();
        self.width = w;
        self.height = h;
        self.format = f;
        ++self.count;
    }
    // One instance lives for the whole process and is shared by both runs of the parameterised
    // test, so a test must reset the count before relying on it.
    static LocalFrames& instance()
    {
        static LocalFrames frames;
        return frames;
    }
};

// The path selects the face of the double. The names used here have to agree with those that
// nodeMessages looks up.
std::string serverFor(const RealtimeDb& db, bool pubnub)
{
    return db.baseUrl() + (pubnub ? "/publish/pubnub-pub/pubnub-sub/0" : "/firebase");
}

// One node has two spellings: the camera header is channel meetings_11_22_33_Camera_7_header on
// PubNub and path /firebase/meetings/11/22/33/Camera/7/header.json on Firebase. The fixed numbers
// must match the ids under which the capture uploads.
std::vector<Json::Value> nodeMessages(const RealtimeDb& db, bool pubnub, const std::string& kind,
                                      const std::string& node)
{
    if (pubnub)
        return db.channelMessages("meetings_11_22_33_" + kind + "_7_" + node);
    return db.uploadedMessages("/firebase/meetings/11/22/33/" + kind + "/7/" + node + ".json");
}

// The packets of one node in sequence order, tagged with the node's place
// among the nodes (video before audio at one time).
struct Timed {
    int64_t time;
    // Breaks ties between equal times; the test hands out 0 for the header, 1 for video and 2 for
    // audio.
    int order;
    std::string bytes;
    std::string encoding;
};

// Gives each packet of the list the same order value and keeps the sequence that reassemble()
// returned, which the stable sort in the test later depends on. The payload is moved out, not
// copied.
std::vector<Timed> timedPackets(const std::vector<Json::Value>& messages, int order)
{
    std::vector<Timed> out;
    for (auto& p : reassemble(messages))
        out.push_back({p.packetTime, order, std::move(p.bytes), p.encoding});
    return out;
}

// The strongest frequency of a signal (a scan of 1 Hz steps near `around`).
double strongestFrequency(const std::vector<double>& x, double rate, double around)
{
    // Starting below zero lets the first candidate win even at zero power. A silent signal
    // therefore returns around - 50, here 550, and fails the test's 3 Hz tolerance instead of
    // passing by accident.
    double best = 0, bestPower = -1;
    for (double f = around - 50; f <= around + 50; f += 0.5) {
        double re = 0, im = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            re += x[i] * std::cos(2 * M_PI * f * double(i) / rate);
            im += x[i] * std::sin(2 * M_PI * f * double(i) / rate);
        }
        const double p = re * re + im * im;
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

struct Face {
    const char* name;
    bool pubnub;
};

class CameraEndToEnd : public ::testing::TestWithParam<Face> {
protected:
    // Runs once before the suite's first test, so the variables are set before a test body loads
    // the library. The final 1 replaces a value already present in the environment.
    static void SetUpTestSuite()
    {
        setenv("KC_SYNTHETIC_CAMERA", "9", 1);
        setenv("KC_AUDIO_INPUT", "tone:600", 1);
    }
};

} // namespace

TEST_P(CameraEndToEnd, LocalOnlyThenStreamingGivesVideoAndALawTone)
{
    const Face face = GetParam();
    CameraLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.missing << dlerror();
    RealtimeDb db;
    // The server has to be up before the setup is built, because the setup takes its base URL and
    // certificate file.
    ASSERT_GT(db.start(), 0);
    Observed observed;
    ShareSetup setup(serverFor(db, face.pubnub), db.caFile(), observed);
    setup.setMonitor("synthetic:9");
    setup.config.captureWidth = 320;
    setup.config.captureHeight = 240;
    setup.config.frameRate = 15;
    setup.config.includeAudio = 1;
    // The checks further down expect A-law for this value: the track must be listed as A_G711, and
    // the samples are expanded with ALawToLinear.
    setup.config.audioCodec = 2;
    setup.config.localFrameCallback = LocalFrames::onFrame;
    auto& local = LocalFrames::instance();
    // The instance survives from the run with the other face, whose pictures would otherwise
    // satisfy the local-only check.
    local.count = 0;

    const std::string log = tempDir() + "/camera-engine.log";
    lib.LoggingStart(0, log.c_str());
    // The log may already hold lines from an earlier run. Its length now marks where this run
    // begins, so that the exact counts below cover only new lines.
    const std::string logBefore = readFile(log);

    int32_t count = 0;
    const CameraInfo* cameras = lib.CamDevices(&count);
    ASSERT_GE(count, 1);
    bool listed = false;
    for (int i = 0; i < count; ++i)
        listed = listed || std::string(cameras[i].id) == "synthetic:9";
    EXPECT_TRUE(listed);

    ASSERT_TRUE(lib.CamInit(nullptr, nullptr, setup.config));
    // Starting with 0 shows pictures locally without uploading; starting with 1 later turns
    // streaming on with no stop in between.
    lib.CamStart(0);
    std::this_thread::sleep_for(milliseconds(800));
    EXPECT_GT(local.count.load(), 0) << "local picture while not streaming";
    EXPECT_TRUE(timedPackets(nodeMessages(db, face.pubnub, "Camera", "header"), 0).empty())
        << "nothing streamed while local-only";
    lib.CamStart(1);
    std::this_thread::sleep_for(milliseconds(3000));
    // The checks that follow read the statistics and the stored messages without waiting, so they
    // rely on the stop having delivered both by the time it returns.
    lib.CamStop(nullptr, nullptr);

    EXPECT_EQ(local.width.load(), 320);
    EXPECT_EQ(local.height.load(), 240);
    EXPECT_EQ(local.format.load(), 6);
    EXPECT_EQ(observed.statisticsCalls, 1);
    EXPECT_TRUE(observed.events.empty());
    // Cuts off the old part by length, which needs a log that has only grown: substr throws if the
    // file is now shorter than before.
    const std::string logged = readFile(log).substr(logBefore.size());
    EXPECT_EQ(occurrences(logged, "Check failed"), 0u);
    EXPECT_EQ(occurrences(logged, "Statistics [Camera]"), 1u);

    auto header = timedPackets(nodeMessages(db, face.pubnub, "Camera", "header"), 0);
    auto video = timedPackets(nodeMessages(db, face.pubnub, "Camera", "cluster"), 1);
    auto audio = timedPackets(nodeMessages(db, face.pubnub, "Audio", "stream"), 2);
    // The single header must come first in the rebuilt file, and header[0] is read below, hence a
    // fatal check.
    ASSERT_EQ(header.size(), 1u);
    ASSERT_FALSE(video.empty());
    // Three seconds of streaming would give about 60 blocks, so 20 is a low floor that leaves room
    // for a slow run.
    ASSERT_GT(audio.size(), 20u) << "about 20 blocks a second";
    // Camera video travels in base85 on Firebase and in base64 on PubNub.
    EXPECT_EQ(video.front().encoding, face.pubnub ? "BASE64" : "BASE85");

    // Video and audio blocks back in the order the muxer made them.
    std::vector<Timed> blocks = video;
    // Copied, not moved, because the audio packets are needed again for the tone and the frame
    // count.
    blocks.insert(blocks.end(), audio.begin(), audio.end());
    // Of a video and an audio block both at time 1000, video (1) goes before audio (2). Packets
    // equal in time and order keep their sequence, which is why the sort must be stable.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](auto& a, auto& b) { return a.time != b.time ? a.time < b.time : a.order < b.order; });
    std::string webm = header[0].bytes;
    for (const auto& b : blocks)
        webm += b.bytes;
    const std::string file = writeFile(tempDir() + "/camera-stream.webm", webm);

    std::string probe;
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-show_streams", "-of", "json", file}, probe), 0);
    Json::Value info = parseJson(probe);
    // The checks in the loop say nothing about a track that is absent; these flags make a lost
    // video or audio track fail.
    bool sawVideo = false, sawAudio = false;
    for (const auto& s : info["streams"]) {
        if (s["codec_type"].asString() == "video") {
            sawVideo = true;
            EXPECT_EQ(s["codec_name"].asString(), "vp8");
            EXPECT_EQ(s["width"].asInt(), 320);
            EXPECT_EQ(s["height"].asInt(), 240);
        } else if (s["codec_type"].asString() == "audio") {
            sawAudio = true;
            // Compared as text because ffprobe prints sample_rate as a JSON string, while channels
            // is a number.
            EXPECT_EQ(s["sample_rate"].asString(), "8000");
            EXPECT_EQ(s["channels"].asInt(), 1);
        }
    }
    EXPECT_TRUE(sawVideo) << probe;
    EXPECT_TRUE(sawAudio) << probe;
    std::string tracks;
    // The exit code is not looked at; a run that fails shows up as A_G711 not being found in the
    // output.
    runProgram({"mkvinfo", file}, tracks, true);
    EXPECT_NE(tracks.find("A_G711"), std::string::npos) << tracks;

    // The tone: expand the A-law bytes of each SimpleBlock (9 bytes of block
    // header: ID, 4-byte size, track, time code, flags).
    std::vector<double> samples;
    for (const auto& a : audio) {
        ASSERT_GT(a.bytes.size(), 9u);
        // The cast matters where char is signed: the byte 0xA3 would compare as -93, not 163.
        ASSERT_EQ(uint8_t(a.bytes[0]), 0xA3);
        for (size_t i = 9; i < a.bytes.size(); ++i)
            samples.push_back(tandrel::media::ALawToLinear(uint8_t(a.bytes[i])));
    }
    ASSERT_GT(samples.size(), 8000u);
    // One second from the middle, past the resampler's start-up.
    std::vector<double> second(samples.begin() + 2000, samples.begin() + 10000);
    EXPECT_NEAR(strongestFrequency(second, 8000.0, kToneHz), kToneHz, 3.0);
    // The count is of encoded frames; the few still queued for upload when
    // the stop came (more on a slow, instrumented run) are not sent.
    EXPECT_NEAR(double(observed.statistics.Screen_Audio_Total_Frames), double(audio.size()), 6.0);
}

// The name generator gives each run the suffix Firebase or PubNub. GoogleTest requires these names
// to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Faces, CameraEndToEnd,
                         ::testing::Values(Face{"Firebase", false}, Face{"PubNub", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven camera servers on the per-server channel mode: five writers, a log
// line, and the pipeline still streams, also after a pause and resume; a
// second Init is refused; a camera without audio reports no audio figures.
TEST(CameraFamily, ServersCutToFiveAndInitRefusedWhileInitialised)
{
    // This test does not use the CameraEndToEnd fixture, so it sets the variable itself and also
    // works when run alone.
    setenv("KC_SYNTHETIC_CAMERA", "9", 1);
    CameraLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.missing << dlerror();
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    Observed observed;
    ShareSetup setup(serverFor(db, false), db.caFile(), observed);
    setup.setMonitor("synthetic:9");
    setup.config.secChannelMode = 1;
    setup.config.serverCount = 7;
    // All seven entries point into the one string setup.server, so every server is the same
    // double. Changing that string afterwards would leave the pointers dangling.
    setup.servers.assign(7, setup.server.c_str());
    setup.headers.assign(7, setup.server.c_str());
    setup.keys.assign(7, "");
    // Taken after the assigns above, which may move the vectors' storage.
    setup.config.serverUrlNames = setup.servers.data();
    setup.config.headerServerUrlNames = setup.headers.data();
    setup.config.headerNodeAuthKeys = setup.config.clusterNodeAuthKeys = setup.config.mouseNodeAuthKeys =
        setup.keys.data();

    const std::string log = tempDir() + "/camera-engine.log";
    lib.LoggingStart(0, log.c_str());
    const std::string logBefore = readFile(log);
    ASSERT_TRUE(lib.CamInit(nullptr, nullptr, setup.config));
    EXPECT_FALSE(lib.CamInit(nullptr, nullptr, setup.config)) << "already initialised";
    lib.CamStart(1);
    std::this_thread::sleep_for(milliseconds(1500));
    // Returned by value, so it remains a snapshot to compare with the figures after the resume.
    const ScreenShareStatistics running = lib.CamStatistics();
    lib.CamPause(nullptr, nullptr);
    lib.CamResume();
    std::this_thread::sleep_for(milliseconds(700));
    const ScreenShareStatistics resumed = lib.CamStatistics();
    lib.CamStop(nullptr, nullptr);
    // The counters must carry on across the pause. Had they begun again at zero, 700 ms of frames
    // would hardly exceed the 1500 ms counted before.
    EXPECT_GT(resumed.Screen_Capture_Total_Frames, running.Screen_Capture_Total_Frames) << "captures after resume";
    EXPECT_GT(resumed.Screen_Encoder_Total_Frames, running.Screen_Encoder_Total_Frames) << "encodes after resume";

    const std::string logged = readFile(log).substr(logBefore.size());
    EXPECT_EQ(occurrences(logged, "Camera server count 7 cut to 5"), 1u);
    EXPECT_EQ(occurrences(logged, "Invalid State [0]"), 1u);
    EXPECT_EQ(occurrences(logged, "Server URL Name            : "), 7u) << "the dump lists every server given";
    EXPECT_GT(running.Screen_Capture_Total_Frames, 0u);
    EXPECT_EQ(observed.statisticsCalls, 1);
    EXPECT_GT(observed.statistics.Screen_Net_Total_Packets, 0u);
    EXPECT_EQ(observed.statistics.Audio_Net_Total_Packets, 0u);
    EXPECT_EQ(observed.statistics.Screen_Audio_Total_Frames, 0u);
    // The getter no longer has the run's totals after the stop, so the checks above take them from
    // the copy that the statistics callback left in observed.
    EXPECT_EQ(lib.CamStatistics().Screen_Capture_Total_Frames, 0u) << "all zero once stopped";
}
