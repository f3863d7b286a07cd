// Screen-share pipeline at 1920 x 1080 with desktop-like changes (typing, and
// a scroll every 30th frame), VP8 real-time: the pipeline's frame rate and CPU
// time per frame beside a bare libvpx encode of the same frames with the same
// settings, and the packet-to-server latency on loopback.
//
// Targets: at least 30 frames per second; pipeline CPU per frame at most
// 1.15 x the bare encode.

#include "RealtimeDb.h"
#include "share/StreamMessageFormat.h"
#include "share/SyntheticScreenCapturer.h"
#include "tandrel/ScreenShare.h"

#include <dirent.h>
#include <unistd.h>
#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

using namespace tandrel::share;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 150, kBitrate = 4000;
constexpr int kPipelineSeconds = 6;

// CPU time of the whole process, summed over its threads, so encoder worker threads count as well
// as the caller. The difference of two readings can exceed the wall time between them.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// CPU seconds of the threads whose name starts with "ScreenShare" (the
// pipeline's threads and the codec's workers, which inherit the name).
double pipelineCpuSeconds()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        // Skips the "." and ".." entries; the other names in this folder are thread ids.
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        // A thread that ended since readdir leaves its comm file unreadable, so the name stays
        // empty and the thread is passed over.
        if (name.rfind("ScreenShare", 0) != 0)
            continue;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        // The thread name stands in parentheses and may itself hold spaces or a parenthesis, so
        // counting starts after the last one. Skipping ") " makes fields[0] the state, the third
        // value of the line, and so fields[11] and fields[12] the 14th and 15th. With an empty
        // line rfind gives npos, close + 2 wraps to 1, and the loop adds no field.
        const size_t close = line.rfind(')');
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < line.size()) {
            const size_t space = line.find(' ', at);
            fields.push_back(line.substr(at, space - at));
            if (space == std::string::npos)
                break;
            at = space + 1;
        }
        if (fields.size() > 12)
            total += (std::stod(fields[11]) + std::stod(fields[12])) / tick; // utime, stime
    }
    closedir(dir);
    return total;
}

struct Collect : ScreenCapturer::Delegate {
    // Whole copies of the captured frames, since bareEncode runs after capture has finished. One
    // frame of 1920 x 1080 at 4 bytes per pixel is 8,294,400 bytes, so 150 frames take about 1.24
    // GB.
    std::vector<std::vector<uint8_t>> frames;
    void OnCaptureCompleted(ScreenCaptureDataPtr f) override
    {
        frames.emplace_back(f->data(), f->data() + size_t(f->stride()) * f->size().height);
    }
    void OnCursorShapeChanged(std::unique_ptr<CursorShape>) override {}
};

// The same libvpx settings as the pipeline's VP8 encoder, whole frames converted.
double bareEncode(const std::vector<std::vector<uint8_t>>& frames)
{
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    cfg.g_w = kWidth;
    cfg.g_h = kHeight;
    // Times are in milliseconds: frame k starts at k * 33 and lasts 33, which is about 30 frames
    // per second. The target bitrate is in kbit/s.
    cfg.g_timebase = {1, 1000};
    cfg.g_pass = VPX_RC_ONE_PASS;
    cfg.g_lag_in_frames = 0;
    cfg.kf_mode = VPX_KF_AUTO;
    cfg.kf_max_dist = 10000;
    cfg.g_threads = std::thread::hardware_concurrency() <= 2 ? 1 : 2;
    cfg.rc_min_quantizer = 20;
    cfg.rc_max_quantizer = 50;
    cfg.rc_end_usage = VPX_VBR;
    cfg.rc_target_bitrate = kBitrate;
    vpx_codec_ctx_t codec;
    vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0);
    vpx_codec_control(&codec, VP8E_SET_CPUUSED, 8);
    vpx_codec_control(&codec, VP8E_SET_NOISE_SENSITIVITY, 0);
    vpx_image_t* image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, kWidth, kHeight, 16);
    // The clock starts after codec and image are set up, so the figure covers colour conversion
    // and encoding only.
    const double start = processCpuSeconds();
    for (size_t k = 0; k < frames.size(); ++k) {
        // Rows are read as kWidth * 4 = 7680 bytes, so the capturer's stride must be just that.
        libyuv::ARGBToI420(frames[k].data(), kWidth * 4, image->planes[0], image->stride[0], image->planes[1],
                           image->stride[1], image->planes[2], image->stride[2], kWidth, kHeight);
        vpx_codec_encode(&codec, image, vpx_codec_pts_t(k * 33), 33, 0, VPX_DL_REALTIME);
        vpx_codec_iter_t iter = nullptr;
        // Takes out the packets of this frame and drops them; only the encoding cost is wanted.
        while (vpx_codec_get_cx_data(&codec, &iter)) {
        }
    }
    const double cpu = processCpuSeconds() - start;
    vpx_img_free(image);
    vpx_codec_destroy(&codec);
    return cpu / double(frames.size());
}

ScreenShareStatistics g_statistics{};
void onStatistics(void*, ScreenShareStatistics s) { g_statistics = s; }

} // namespace

int main()
{
    // The frames of the synthetic desktop, as the pipeline will capture them.
    SyntheticScreenCapturer source(SyntheticScreenCapturer::Mode::Desktop, {kWidth, kHeight});
    Collect collect;
    source.Start(&collect);
    // bareEncode reads collect.frames right after this loop, so each CaptureFrame call has to
    // deliver its frame before it returns.
    for (int k = 0; k < kFrames; ++k)
        source.CaptureFrame(false);
    const double bare = bareEncode(collect.frames);

    kc::testing::RealtimeDb db;
    if (db.start() <= 0) {
        std::fprintf(stderr, "realtime-db double did not start\n");
        return 1;
    }
    // The config below holds plain char pointers into these strings, so they are named variables
    // that live until main ends.
    const std::string server = db.baseUrl() + "/firebase", ca = db.caFile();
    const char* servers[] = {server.c_str()};
    const char* keys[] = {""};
    ScreenShareConfig c{};
    c.sessionId = 1;
    c.meetingId = 2;
    c.participantId = 3;
    c.profileId = 4;
    c.captureType = 1;
    c.captureSource = 1;
    c.monitorType = "synthetic:desktop";
    c.captureWidth = kWidth;
    c.captureHeight = kHeight;
    c.frameRate = 30;
    c.mouseCaptureRate = 10;
    c.bitRate = kBitrate;
    c.keyFrameIntervalLong = 30;
    c.keyFrameIntervalShort = 5;
    c.keyFrameWindowDuration = 10;
    c.videoCodec = 1;
    c.videoCpu = -1;
    c.clusterCurlHandles = 4;
    c.mouseCurlHandles = 2;
    c.rootCertificateDirectory = ca.c_str();
    c.jsonPayloadSize = 16000;
    c.packetQueueSize = 10;
    c.serverCount = 1;
    c.serverUrlNames = c.headerServerUrlNames = servers;
    c.headerNodeAuthKeys = c.clusterNodeAuthKeys = c.mouseNodeAuthKeys = keys;
    c.statsCallback = onStatistics;

    ScreenShareInit(c);
    ScreenShareStart();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // warm-up: codec, connections
    // Readings are taken as differences over the window, so warm-up frames and their CPU time stay
    // out.
    const ScreenShareStatistics before = ScreenShareGetStatistics();
    const double cpuBefore = pipelineCpuSeconds();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kPipelineSeconds));
    const ScreenShareStatistics after = ScreenShareGetStatistics();
    // Read before ScreenShareStop: a thread that has ended is no longer listed under
    // /proc/self/task, and its CPU time would be missing from the sum.
    const double cpu = pipelineCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    ScreenShareStop(nullptr, nullptr);

    const double frames = double(after.Screen_Encoder_Total_Frames - before.Screen_Encoder_Total_Frames);
    const double fps = frames / wall;
    const double perFrame = frames > 0 ? cpu / frames : 0;

    std::vector<int64_t> latency;
    for (const auto& r : db.requests()) {
        if (r.path.find("cluster.json") == std::string::npos)
            continue;
        StreamMessage m;
        // Latency is the server's receive time less the time in the message, so both need the same
        // millisecond clock.
        if (ReadStreamMessage(r.body, m) && (m.payloadType == 2 || m.payloadType == 3))
            latency.push_back(r.receivedMs - m.packetTime);
    }
    std::sort(latency.begin(), latency.end());
    // Picks from the sorted list by rank: with 200 messages p = 0.5 takes index 100 and p = 0.99
    // index 198. The index is capped at the last entry, and an empty list gives 0.
    auto percentile = [&](double p) {
        return latency.empty() ? 0 : latency[std::min(latency.size() - 1, size_t(p * double(latency.size())))];
    };

    std::printf("Screen share 1920x1080, VP8 real-time, %d kbit/s, synthetic desktop (typing, scroll every 30th frame)\n",
                kBitrate);
    std::printf("  bare libvpx encode      : %8.2f ms CPU per frame (%d frames)\n", bare * 1000, kFrames);
    std::printf("  pipeline                : %8.2f frames per second (target >= 30)\n", fps);
    std::printf("  pipeline CPU per frame  : %8.2f ms (%.2fx the bare encode, target <= 1.15x)\n", perFrame * 1000,
                bare > 0 ? perFrame / bare : 0.0);
    std::printf("  encoder delay (average) : %8.2f ms\n", after.Screen_Encoder_Delay_MilliSec);
    std::printf("  packet-to-server latency: median %lld ms, p99 %lld ms (%zu messages)\n",
                (long long)percentile(0.5), (long long)percentile(0.99), latency.size());
    // An estimate: it adds the encoder's delay figure to the median latency instead of timing
    // single frames end to end.
    std::printf("  capture-to-upload       : median %.1f ms (encoder delay + packet-to-server)\n",
                after.Screen_Encoder_Delay_MilliSec + double(percentile(0.5)));
    return 0;
}
