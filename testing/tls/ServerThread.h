#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace httplib {
class Server;
}

namespace kc::testing {

// Runs an httplib::Server (or SSLServer) on 127.0.0.1 in a background thread.
// Offers:
//  - start(port): binds 127.0.0.1:port (0 picks a free port) before returning,
//    so clients may connect at once; returns the bound port, or -1 on failure.
//  - port(), running().
//  - stop(): stops accepting, waits for the worker threads and joins; safe to
//    call twice; the destructor calls it. Handlers that block (streams, long
//    polls) must watch their own stop flag, set before stop() is called.
// The server's worker pool is widened to kWorkers so that held streams do not
// starve ordinary requests. Not thread-safe itself: one owner starts and stops.
class ServerThread {
public:
    static constexpr int kWorkers = 64;

    explicit ServerThread(httplib::Server& server);
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    int start(int port = 0);
    void stop();
    int port() const { return m_port; }
    bool running() const { return m_thread.joinable(); }

private:
    httplib::Server& m_server;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    int m_port = -1;
};

} // namespace kc::testing
