// A call of our audio stack with baresip on loopback, beside a call of
// baresip with baresip measured the same way. Prints packets lost, jitter and
// round-trip time from our call statistics, the CPU time of our process for
// the call beside baresip's, and the one-way latency of a click track (half
// the median echo round trip: capture to the peer, echoed, back to playback).
// Runs in a private network namespace. Usage: bench_audio_call [seconds]

#include "BaresipPeer.h"
#include "PjsuaFacade.h"
#include "PrivateNetwork.h"
#include "SyntheticSoundCard.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Shared by the synthetic microphone, the click file and the matching window in roundTrips, so an
// echo that takes 500 ms or longer cannot be measured.
constexpr int kClickEveryMs = 500;

// Adds user and system time over all threads of this process since it began; callers subtract two
// readings to get the cost of a call.
double cpuSecondsSelf()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User plus system time of another process, from /proc/<pid>/stat.
double cpuSecondsOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so only
    // the last one marks its end. Two characters on, past the space, begins field 3.
    const size_t close = text.rfind(')');
    // A process that is gone leaves the text empty and gives 0, so a reading has to be taken while
    // the process still runs.
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name are already cut off; fields 14 and 15 are
    // user and system time in clock ticks.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    // With 100 ticks a second, 180 user and 70 system ticks give 2.5 s; nothing finer than one
    // tick can be seen.
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

// Of an even number of values it takes the upper middle one: four values give index 2. No values
// give NAN, which stays NAN when halved and so never passes for a latency of zero.
double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Round trips: each produced click to the first click heard after it, within
// one click period.
std::vector<double> roundTrips(const std::vector<double> &produced, const std::vector<double> &heard)
{
    std::vector<double> trips;
    for (double sent : produced) {
        // Needs heard in ascending order. With clicks heard at 980, 1090 and 2090 ms, one sent at
        // 1000 pairs with 1090 for a trip of 90; one sent at 1500 finds 2090, 590 ms later, and is
        // dropped as lost.
        auto it = std::upper_bound(heard.begin(), heard.end(), sent);
        if (it != heard.end() && *it - sent < kClickEveryMs)
            trips.push_back(*it - sent);
    }
    return trips;
}

// Click onsets (sample index) in a recording.
std::vector<double> onsetsMs(const std::vector<int16_t> &samples, int rate)
{
    std::vector<double> out;
    int quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 4000) {
            // A loud sample starts a new click only after more than 20 ms of quiet (160 samples at
            // 8000 Hz), so the swings within one click count once. The result is in milliseconds:
            // sample 4000 at 8000 Hz becomes 500.
            if (quiet > rate / 50)
                out.push_back(i * 1000.0 / rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// 48 kHz stereo: the format baresip's sources are set to.
void writeClickWave(const std::string &path, int seconds)
{
    const int rate = 48000, channels = 2, samples = rate * seconds;
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the value's bytes as they lie in memory, which matches the little-endian
    // WAVE format on a little-endian host.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    u32(36 + samples * 2 * channels);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, two channels, 48000 frames and 192000 bytes a
    // second, 4 bytes a frame, 16 bits a sample.
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * 2 * channels);
    u16(2 * channels);
    u16(16);
    out.write("data", 4);
    u32(samples * 2 * channels);
    // A period is 24000 frames, and its first 48 frames, 1 ms, carry the value 20000 on both
    // channels. That is well above the 4000 onsetsMs looks for.
    const int period = rate * kClickEveryMs / 1000;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            u16(static_cast<uint16_t>(i % period < rate / 1000 ? 20000 : 0));
}

// In the call between two baresip processes cpuOurs holds the caller's time, not this process's,
// and stats keeps its defaults. A call that fails early returns with ok still false.
struct Figures {
    double cpuOurs = 0, cpuPeer = 0;
    double oneWayMs = NAN;
    PjsuaCallStatistics stats;
    bool ok = false;
};

Figures ourCall(const std::string &dir, int seconds)
{
    Figures figures;
    // The device names are the keys by which the clicks are fetched after the call, so they must
    // match the names used there.
    SyntheticSoundCard::setDevices({{"Bench Microphone", true, false, 0, 0, kClickEveryMs},
                                    {"Bench Speaker", false, true, 0, 0}});
    BaresipPeer peer(dir + "/echo", {"dtls_srtp", 440, true});
    if (!peer.start()) {
        fprintf(stderr, "baresip did not start:\n%s\n", peer.log().c_str());
        return figures;
    }
    // Declared before the facade and therefore destroyed after it: the callback holds references
    // to all three.
    std::mutex lock;
    std::condition_variable changed;
    int state = 0;
    PjsuaConfig config;
    config.userAgent = "bench";
    config.identityUser = "1";
    config.caFile = peer.caFile();
    config.ecOptions = 0x3C3;
    PjsuaCallbacks callbacks;
    // Only the latest state is kept, under the lock, and the waiting thread checks it again at
    // each wake-up.
    callbacks.onCallState = [&](int, PjsuaCallState s, int) {
        std::lock_guard<std::mutex> guard(lock);
        state = s;
        changed.notify_all();
    };
    PjsuaFacade facade;
    facade.create();
    facade.init(config, callbacks);
    facade.transportCreateTls(0, nullptr);
    facade.start();
    int id = -1;
    // Read after the stack has started, so its start-up is left out while setting up the call is
    // counted on both sides.
    const double cpuBefore = cpuSecondsSelf();
    const double peerBefore = cpuSecondsOf(peer.pid());
    facade.makeCall("sip:test:pw@127.0.0.1:" + std::to_string(peer.port()) + ";transport=tls",
                    {{"X-Conference-Info", "sid=1;apin=1;info=x"}}, &id);
    {
        // The condition is checked before sleeping, so a call confirmed before this point is not
        // missed. The inner block releases the lock before the long sleep, because the callback
        // needs it too.
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(10),
                              [&] { return state == PJSIP_INV_STATE_CONFIRMED; })) {
            fprintf(stderr, "the call did not connect:\n%s\n", peer.log().c_str());
            return figures;
        }
    }
    // Slot 0 of the conference bridge is the sound device. Each connection carries audio one way,
    // so it takes two: microphone to call, and the returning echo to the speaker.
    const int slot = facade.callConfSlot(id);
    facade.confConnect(0, slot);
    facade.confConnect(slot, 0);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Read while the call is still up, since its streams end with the hangup.
    figures.stats = facade.callStatistics(id);
    facade.hangup(id);
    // Leaves time for the hangup to finish, so that its cost falls within both CPU readings. The
    // peer's reading must come before peer.stop(), as its entry under /proc goes away with the
    // process.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    figures.cpuOurs = cpuSecondsSelf() - cpuBefore;
    figures.cpuPeer = cpuSecondsOf(peer.pid()) - peerBefore;
    facade.destroy();
    peer.stop();
    const auto trips = roundTrips(SyntheticSoundCard::clicksProduced("Bench Microphone"),
                                  SyntheticSoundCard::clicksHeard("Bench Speaker"));
    // A median round trip of 90 ms is reported as 45. If no click came back this is NAN, yet ok is
    // still set, because the call itself did run.
    figures.oneWayMs = median(trips) / 2;
    figures.ok = true;
    return figures;
}

Figures baresipCall(const std::string &dir, int seconds)
{
    Figures figures;
    BaresipPeer echo(dir + "/b-echo", {"dtls_srtp", 440, true});
    if (!echo.start())
        return figures;
    // Ten seconds longer than the measured call, so the clicks do not run out while the caller is
    // starting.
    writeClickWave(dir + "/clicks.wav", seconds + 10);
    BaresipPeer caller(dir + "/b-caller",
                       {"dtls_srtp", 440, false, dir + "/clicks.wav",
                        "sip:test@127.0.0.1:" + std::to_string(echo.port()) + ";transport=tls"});
    // Taken before the caller starts, so call setup counts for the echo side. The caller's own
    // baseline can only be read once its process exists.
    const double echoBefore = cpuSecondsOf(echo.pid());
    if (!caller.start())
        return figures;
    const double callerBefore = cpuSecondsOf(caller.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    figures.cpuOurs = cpuSecondsOf(caller.pid()) - callerBefore;
    figures.cpuPeer = cpuSecondsOf(echo.pid()) - echoBefore;
    caller.stop();
    echo.stop();
    int rate = 8000;
    const auto sent = onsetsMs(caller.sentAudio(&rate), rate);
    const auto decoded = caller.receivedAudio(&rate);
    const auto received = onsetsMs(decoded, rate);
    // Serves the error report only: it tells a silent recording from one whose clicks stay below
    // the onset threshold.
    int loudest = 0;
    for (int16_t v : decoded)
        loudest = std::max(loudest, std::abs(int(v)));
    figures.oneWayMs = median(roundTrips(sent, received)) / 2;
    figures.ok = !sent.empty() && !received.empty();
    if (!figures.ok) {
        fprintf(stderr, "baresip to baresip: no click track recorded (sent %zu, received %zu "
                        "clicks, loudest received sample %d); caller log:\n%s\n",
                sent.size(), received.size(), loudest, caller.log().c_str());
        for (const auto &entry : std::filesystem::directory_iterator(dir + "/b-caller/snd"))
            fprintf(stderr, "recording %s (%ju bytes)\n", entry.path().c_str(),
                    static_cast<uintmax_t>(entry.file_size()));
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number reads as 0 and is raised to 5, as is any shorter time.
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    bool passed = false;
    std::string why;
    // The seconds are handed on after the limit is applied, so a run started from here measures
    // the same length. Being refused a private network counts as skipped and exits with 0.
    switch (PrivateNetwork::enterOrRunProgram({std::to_string(seconds)}, &passed, &why)) {
    case PrivateNetwork::kNotAllowed:
        printf("skipped: %s\n", why.c_str());
        return 0;
    case PrivateNetwork::kDone:
        return passed ? 0 : 1;
    case PrivateNetwork::kRunHere:
        break;
    }
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("kc-audio-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    printf("audio call benchmark: %d s calls on loopback, DTLS-SRTP, G.711\n", seconds);
    // Shows the heading before the long calls even when the output is a pipe.
    fflush(stdout);
    const Figures ours = ourCall(dir, seconds);
    const Figures theirs = baresipCall(dir, seconds);
    // The figures are already in memory; setting KC_BENCH_KEEP to any value keeps the recordings
    // for inspection.
    if (!getenv("KC_BENCH_KEEP"))
        std::filesystem::remove_all(dir);
    // Only a failure of our own call changes the exit status. A failed comparison call prints as
    // not measured, and a missed target is merely visible in the output.
    if (!ours.ok) {
        printf("our call failed\n");
        return 1;
    }
    const PjsuaCallStatistics &s = ours.stats;
    printf("our call: received %u packets, lost %u, jitter mean %.2f ms max %.2f ms, "
           "round trip %.2f ms\n",
           s.rx.packets, s.rx.loss, s.rx.jitterMeanUs / 1000, s.rx.jitterMaxUs / 1000,
           s.rttMeanUs / 1000);
    // The peer's time can read as 0, in which case the ratio prints as NAN instead of dividing by
    // zero.
    printf("CPU time for the call: ours %.2f s, baresip (the peer) %.2f s, ratio %.2f "
           "(target <= 1.2)\n",
           ours.cpuOurs, ours.cpuPeer, ours.cpuPeer > 0 ? ours.cpuOurs / ours.cpuPeer : NAN);
    printf("one-way latency, capture to the peer (half the median click echo): ours %.1f ms "
           "(target <= 60)",
           ours.oneWayMs);
    if (theirs.ok)
        printf(", baresip to baresip %.1f ms; baresip caller CPU %.2f s\n", theirs.oneWayMs,
               theirs.cpuOurs);
    else
        printf(", baresip to baresip: not measured\n");
    return 0;
}
