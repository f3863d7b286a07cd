// proxy: the HTTP proxy double as a program. Runs until SIGINT or SIGTERM.
#include "TestProxy.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    kc::testing::TestProxyOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options come in name and value pairs, so a name left at the end without a value gets the
        // usage text.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: proxy [--port N] [--user U --password P] [--realm R]\n");
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--port")
            options.port = std::atoi(value.c_str());
        else if (arg == "--user")
            options.user = value;
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--realm")
            options.realm = value;
        else {
            std::fprintf(stderr, "proxy: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The signals are blocked before the proxy creates its threads, because new threads inherit
    // the mask. If one thread left SIGTERM unblocked, it could end the process by default action
    // instead of reaching sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kc::testing::TestProxy proxy(options);
    const int port = proxy.start();
    if (port <= 0) {
        std::fprintf(stderr, "proxy: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("port %d\n", port);
    // A piped stdout is fully buffered, so without the flush a parent reading the port would wait
    // until exit.
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    proxy.stop();
    return 0;
}
