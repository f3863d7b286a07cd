// realtime-db: the Firebase and PubNub double as a program, for manual runs
// and the local service. Runs until SIGINT or SIGTERM.
#include "RealtimeDb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    // Goes to stderr, since stdout carries the port and ca lines that a calling script reads. The
    // exit code 2 tells a wrong command line from the 1 of a failed listen.
    std::fprintf(stderr,
                 "usage: realtime-db [--port N] [--tls-dir DIR | --plain] [--token T]...\n"
                 "                   [--pubnub-keys PUB:SUB]... [--pubnub-auth KEY]...\n"
                 "                   [--keep-alive-ms N] [--long-poll-ms N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    kc::testing::RealtimeDbOptions options;
    std::vector<std::string> tokens, authKeys;
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Looks one argument ahead, so the branches below can take argv[++i] without running past
        // the end. Anything but --plain in last place therefore ends in the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--plain") {
            options.tls = false;
        } else if (!hasValue) {
            return usage();
        } else if (arg == "--port") {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--tls-dir") {
            options.tlsDir = argv[++i];
        } else if (arg == "--token") {
            tokens.push_back(argv[++i]);
        } else if (arg == "--pubnub-auth") {
            authKeys.push_back(argv[++i]);
        } else if (arg == "--pubnub-keys") {
            const std::string pair = argv[++i];
            // The first colon splits the pair: "a:b:c" gives the publish key "a" and the subscribe
            // key "b:c".
            const size_t colon = pair.find(':');
            if (colon == std::string::npos)
                return usage();
            keys.emplace_back(pair.substr(0, colon), pair.substr(colon + 1));
        } else if (arg == "--keep-alive-ms") {
            options.keepAliveInterval = std::chrono::milliseconds(std::atol(argv[++i]));
        } else if (arg == "--long-poll-ms") {
            options.longPollTimeout = std::chrono::milliseconds(std::atol(argv[++i]));
        } else {
            return usage();
        }
    }

    // Threads inherit the signal mask, so blocking here leaves both signals to the sigwait below.
    // One that arrives during startup stays pending and is taken there.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // before any server thread exists

    kc::testing::RealtimeDb db(options);
    db.setFirebaseTokens(tokens);
    db.setPubNubAuthKeys(authKeys);
    for (const auto& [pub, sub] : keys)
        db.setPubNubKeys(pub, sub);
    const int port = db.start();
    if (port <= 0) {
        std::fprintf(stderr, "realtime-db: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("port %d\n", port);
    if (options.tls)
        std::printf("ca %s\n", db.caFile().c_str());
    // A piped stdout is fully buffered, so without the flush a parent process would wait for the
    // port line while this one sleeps in sigwait.
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    db.stop();
    return 0;
}
