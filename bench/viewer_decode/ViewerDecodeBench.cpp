// Decodes a 60 s 1920x1080 VP8 stream of screen content to BGRA with the
// viewer's WebM reader, decoder and converter, and with
//   ffmpeg -c:v libvpx -i STREAM -f rawvideo -pix_fmt bgra -
// on the same file, rounds interleaved; prints both times, their ratio
// (target: at most 1.0) and the viewer's frames per second.
//
// The stream is made by ffmpeg (a static background with moving text, 10
// fps), as no screen-share benchmark source exists yet.

#include "base/Logging.h"
#include "viewer/VPXDecoder.h"
#include "viewer/WebmParser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace tandrel::viewer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 600; // 60 s at 10 fps
constexpr int kRounds = 3;

// Runs a program with its standard output (and errors) sent to /dev/null.
bool run(const std::vector<std::string>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string makeStream()
{
    const std::string path = std::filesystem::temp_directory_path() / "viewer_bench_screen_1080p.webm";
    if (std::filesystem::exists(path))
        return path;
    const std::string font = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
    const std::string filter = "smptehdbars=s=1920x1080:r=10,drawtext=fontfile=" + font
                               + ":text='%{n} typing a line of text':fontsize=40:fontcolor=black:box=1:"
                                 "boxcolor=white:x=40+mod(n*13\\,1400):y=60+mod(n*7\\,900)";
    std::printf("making the stream (once): %s\n", path.c_str());
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", filter, "-frames:v", std::to_string(kFrames),
              "-c:v", "libvpx", "-b:v", "2M", "-g", "300", "-deadline", "realtime", "-cpu-used", "8", "-f", "webm",
              path}))
        return {};
    return path;
}

struct Counter {
    std::atomic<int> frames{0};
    std::atomic<uint64_t> touched{0};
    static void onFrame(void* c, uint8_t* p, int32_t w, int32_t h, int64_t, int64_t, const char*)
    {
        auto* self = static_cast<Counter*>(c);
        self->touched += p[size_t(w) * h * 2]; // the host reads the picture
        ++self->frames;
    }
};

double viewerSeconds(const std::vector<uint8_t>& file, int& frames)
{
    Counter counter;
    std::mutex lock;
    VPXDecoderStatsData stats{};
    const auto start = Clock::now();
    {
        VPXDecoder decoder;
        decoder.ConfigureOutput(&counter, &Counter::onFrame, false, StatisticsSlot<VPXDecoderStatsData>(&lock, &stats),
                                VPXDecoder::kBGRA);
        WebMParserState state;
        initWebMParser(state);
        WebMParserInput input;
        input.videoCodec = 1;
        int demuxed = 0;
        input.onVideo = [&](const VPXDataPacket& p) {
            decoder.RunDecodeTask(p);
            ++demuxed;
        };
        // Pieces of a live stream's size.
        constexpr size_t kChunk = 16000;
        for (size_t at = 0; at < file.size(); at += kChunk) {
            input.newChunk = file.data() + at;
            input.newChunkLength = int64_t(std::min(kChunk, file.size() - at));
            parseWebMPacket(state, input);
        }
        while (counter.frames.load() < demuxed)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    frames = counter.frames.load();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ffmpegSeconds(const std::string& path)
{
    const auto start = Clock::now();
    if (!run({"ffmpeg", "-v", "error", "-c:v", "libvpx", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"}))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    // Warnings and errors only, into a file: per-block lines are not part of the figure.
    const std::string log = std::filesystem::temp_directory_path() / "viewer_decode_bench.log";
    tandrel::base::LoggingStart(tandrel::base::LOG_WARNING, log.c_str(), "main", "Log Level : %d", "Log File : %s");
    const std::string path = makeStream();
    if (path.empty()) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> ours, theirs, ratios;
    int frames = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double v = viewerSeconds(file, frames);
        const double f = ffmpegSeconds(path);
        if (f <= 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        ours.push_back(v);
        theirs.push_back(f);
        ratios.push_back(v / f);
        std::printf("round %d: viewer %.3f s (%d frames), ffmpeg %.3f s, ratio %.3f\n", round + 1, v, frames, f, v / f);
    }
    const double v = median(ours), f = median(theirs);
    std::printf("stream: %s, %zu bytes, 1920x1080 VP8, %d frames\n", path.c_str(), file.size(), frames);
    std::printf("median viewer %.3f s, median ffmpeg %.3f s, median ratio %.3f (target <= 1.0)\n", v, f,
                median(ratios));
    std::printf("viewer decode + BGRA: %.1f frames per second\n", frames / v);
    return 0;
}
