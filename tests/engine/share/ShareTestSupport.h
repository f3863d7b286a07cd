/*
 * Lets a test drive the engine through plain function pointers and watch it through callbacks.
 * ShareSetup builds the configuration that ShareLibrary's Init takes and points its user data at
 * an Observed, whose static callbacks record under a mutex what the engine reports. The
 * configuration holds bare pointers into the setup and the record, so both must stay in place
 * until the share has stopped. Afterwards the messages kept by the double go through reassemble,
 * and the joined bytes can be written to a file and given to an outside program.
 */
#pragma once

// What the screen-share tests share: the engine library loaded by file name
// with its screen-share exports, a configuration against the realtime-db
// double, the outside programs (ffprobe, ffmpeg, mkvinfo) run with argument
// lists, and the reassembly of a stream from the messages the double kept.

#include "../EngineLoader.h"
#include "RealtimeDb.h"
#include "share/StreamMessageFormat.h"
#include "tandrel/ScreenShare.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program; posix_spawnp needs it to hand the
// environment on.
extern char** environ;

namespace sharetest {

// With RTLD_NODELETE the library stays mapped after its handle is closed, so engine code still
// running on some thread keeps its pages. Its static state therefore also lives on from one test
// to the next in the same process.
struct ShareLibrary : kc::testing::EngineLoader {
    ShareLibrary() : EngineLoader(RTLD_NODELETE)
    {
        // If the library did not open, the pointers keep their null defaults. Check loaded()
        // before calling any of them.
        if (!handle)
            return;
        resolve(Init, "ScreenShareInit");
        resolve(Configure, "ScreenShareConfigure");
        resolve(Start, "ScreenShareStart");
        resolve(Pause, "ScreenSharePause");
        resolve(Resume, "ScreenShareResume");
        resolve(Stop, "ScreenShareStop");
        resolve(CleanUp, "ScreenShareCleanUp");
        resolve(SetCaptureFrame, "ScreenShareSetCaptureFrame");
        resolve(GetStatistics, "ScreenShareGetStatistics");
        resolve(LoggingStart, "ScreenShareLoggingStart");
        resolve(SetAppHideState, "ScreenShareSetAppHideState");
    }
    void (*Init)(ScreenShareConfig) = nullptr;
    void (*Configure)(ScreenShareRuntimeConfig) = nullptr;
    void (*Start)() = nullptr;
    // Takes the user pointer first and the completion second; the completion gets that pointer
    // back. Stop has the same shape.
    void (*Pause)(void*, ScreenShareCompletion) = nullptr;
    void (*Resume)() = nullptr;
    void (*Stop)(void*, ScreenShareCompletion) = nullptr;
    void (*CleanUp)() = nullptr;
    void (*SetCaptureFrame)(const uint8_t*, int32_t, int32_t, int32_t) = nullptr;
    ScreenShareStatistics (*GetStatistics)() = nullptr;
    void (*LoggingStart)(int, const char*) = nullptr;
    void (*SetAppHideState)(int32_t) = nullptr;
};

// What the application's callbacks saw.
struct Observed {
    // Guards the vectors, the statistics and the proxy answers, because the callbacks can run on
    // engine threads while the test reads. The atomics can be polled without it.
    std::mutex lock;
    std::vector<std::pair<int, int>> events; // kind, code
    // Runs parallel to events: entry i is the password carried by event i, since both are appended
    // under one lock.
    std::vector<std::string> eventPasswords;
    std::atomic<int> statisticsCalls{0};
    ScreenShareStatistics statistics{};
    std::atomic<int> proxyAsks{0};
    // Set these before the share can ask for credentials. Left empty, they answer with an empty
    // name and password.
    std::string proxyAnswerUser, proxyAnswerPassword;

    // Matches the code whatever the kind. It takes the lock itself, so a caller must not hold it.
    int count(int code)
    {
        std::lock_guard<std::mutex> l(lock);
        return int(std::count_if(events.begin(), events.end(), [code](auto& e) { return e.second == code; }));
    }
    static void onEvent(void* user, ScreenShareMessage* m)
    {
        auto* o = static_cast<Observed*>(user);
        std::lock_guard<std::mutex> l(o->lock);
        o->events.emplace_back(m->kind, m->code);
        o->eventPasswords.push_back(m->proxyPassword);
    }
    static void onStatistics(void* user, ScreenShareStatistics s)
    {
        auto* o = static_cast<Observed*>(user);
        std::lock_guard<std::mutex> l(o->lock);
        o->statistics = s;
        // Raised after the statistics are stored, so a test that sees the new count and then takes
        // the lock finds the complete values.
        ++o->statisticsCalls;
    }
    static void onProxy(void* user, ScreenShareProxyRequest* r)
    {
        auto* o = static_cast<Observed*>(user);
        ++o->proxyAsks;
        std::lock_guard<std::mutex> l(o->lock);
        // Cuts an answer that is too long to the size of the request's array and always ends it
        // with a zero byte.
        std::snprintf(r->userName, sizeof r->userName, "%s", o->proxyAnswerUser.c_str());
        std::snprintf(r->password, sizeof r->password, "%s", o->proxyAnswerPassword.c_str());
    }
};

// A share against the double: ids 11/22/33, profile 7, media share 5.
struct ShareSetup {
    // These strings own the text that the lists and the configuration point into. A copied or
    // moved setup would still point into the first one, so use it where it was built.
    std::string server, caFile, monitor = "synthetic";
    std::vector<const char*> servers, headers, keys;
    std::vector<const char*> proxies;
    // Starts zeroed, so settings the constructor does not name, the proxy ones among them, are off
    // or null until a test fills them in.
    ScreenShareConfig config{};

    ShareSetup(const std::string& serverUrl, const std::string& ca, Observed& observed) : server(serverUrl), caFile(ca)
    {
        // The pointers come from the members, not from the parameters: tests pass a temporary such
        // as baseUrl() + "/firebase", which is gone once the constructor call is over.
        servers = {server.c_str()};
        headers = {server.c_str()};
        keys = {""};
        ScreenShareConfig& c = config;
        c.sessionId = 11;
        c.meetingId = 22;
        c.participantId = 33;
        c.mediaShareId = 5;
        c.profileId = 7;
        c.captureType = 1;
        c.captureSource = 1;
        c.monitorType = monitor.c_str();
        c.captureWidth = 320;
        c.captureHeight = 192;
        // The sleeps in the tests are reckoned from this rate: 500 ms is about five frames.
        c.frameRate = 10;
        c.mouseCaptureRate = 10;
        c.bitRate = 1500;
        c.bitRateMode = 1;
        c.keyFrameIntervalLong = 30;
        c.keyFrameIntervalShort = 1;
        c.keyFrameWindowDuration = 3;
        c.videoCodec = 1;
        c.videoCpu = 50;
        c.clusterCurlHandles = 3;
        c.mouseCurlHandles = 2;
        c.rootCertificateDirectory = caFile.c_str();
        c.jsonPayloadSize = 16000;
        c.jitterBufferTime = 0;
        c.packetQueueSize = 10;
        // Must equal the length of each server and key list, which have one entry here.
        c.serverCount = 1;
        c.serverUrlNames = servers.data();
        c.headerServerUrlNames = headers.data();
        c.headerNodeAuthKeys = keys.data();
        c.clusterNodeAuthKeys = keys.data();
        c.mouseNodeAuthKeys = keys.data();
        c.userData = &observed;
        c.eventCallback = Observed::onEvent;
        c.proxyCallback = Observed::onProxy;
        c.statsCallback = Observed::onStatistics;
    }
    // Assigning can move the string's buffer, so the pointer is taken anew. Call it before Init,
    // which gets the configuration by value and would keep the old pointer.
    void setMonitor(const std::string& m)
    {
        monitor = m;
        config.monitorType = monitor.c_str();
    }
};

// Runs a program with an argument list; returns its exit status, standard
// output in `out` (standard error joined when `joinErrors`).
inline int runProgram(const std::vector<std::string>& args, std::string& out, bool joinErrors = false)
{
    // No shell is involved, so arguments reach the program exactly as given. The output is
    // appended to whatever `out` already holds. The result -1 stands for a failed pipe, a failed
    // start or a death by signal.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (joinErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The list must end in a null pointer. At least one argument is required, since the first is
    // the program's name, looked up in PATH.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or the read loop below would never see the end of
    // the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return -1;
    }
    char buffer[65536];
    ssize_t n;
    // Empties the pipe before waiting for the child. The other way round, a program with more
    // output than the pipe holds would block in its write while this side waits for it to exit.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A parse error is not reported: the error text is dropped and the caller gets whatever the parser
// left in the value.
inline Json::Value parseJson(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// One packet put together from its messages.
struct Reassembled {
    // The type, time and encoding are those of the packet's first piece, so a key frame in several
    // pieces has type 2 here although its later pieces say 3.
    int payloadType = 0;
    uint32_t frameNumber = 0;
    std::string bytes;
    int64_t packetTime = 0;
    std::string encoding;
};

// Orders a node's messages by sequence number (connection tests left out)
// and joins the pieces of each packet.
inline std::vector<Reassembled> reassemble(const std::vector<Json::Value>& messages)
{
    // Messages the reader rejects are left out without a word, so a test that cares has to check
    // how many packets come back.
    std::vector<tandrel::share::StreamMessage> read;
    for (const auto& m : messages) {
        tandrel::share::StreamMessage s;
        if (tandrel::share::ReadStreamMessage(m, s) && s.payloadType != tandrel::share::kPayloadConnectionTest)
            read.push_back(s);
    }
    // Several upload handles work side by side, so arrival order need not be sending order.
    // Messages with equal numbers keep the order in which they came.
    std::stable_sort(read.begin(), read.end(), [](auto& a, auto& b) { return a.sequence < b.sequence; });
    std::vector<Reassembled> out;
    for (const auto& s : read) {
        // A message without piece numbers, or piece 0, opens a new packet and the others extend
        // the latest. Pieces 0, 1, 2 and then 0 give two packets, the first with three payloads
        // joined.
        if (!s.hasPieces || s.pieceIndex == 0)
            out.push_back({s.payloadType, s.frameNumber, {}, s.packetTime, s.encoding});
        if (!out.empty())
            out.back().bytes += s.payload;
    }
    return out;
}

inline std::string writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// A missing file reads as an empty string, so a log that does not exist yet has size 0.
inline std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Steps on by one character after a hit, so overlapping hits count: "aa" occurs twice in "aaa".
inline size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// HOME comes first and /tmp is only the fallback. Nothing is removed afterwards, so files can
// carry over between runs.
inline std::string tempDir()
{
    const char* home = getenv("HOME");
    return home ? home : "/tmp";
}

} // namespace sharetest
