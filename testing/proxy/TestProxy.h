#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kc::testing {

struct TestProxyOptions {
    int port = 0;             // 0: a free port
    std::string user;         // empty: no credentials demanded
    std::string password;
    std::string realm = "Kelmora Test Proxy";
    int maxConnections = 64;  // beyond this a connection gets 503 and is closed
};

// An HTTP proxy on 127.0.0.1 that forwards only to 127.0.0.1 ("localhost"
// is taken to mean it; any other host gets 403).
// Offers:
//  - CONNECT host:port tunnels (HTTPS), and absolute-URI requests
//    ("GET http://127.0.0.1:P/x HTTP/1.1") forwarded with "Connection: close";
//  - Basic credentials when a user is set: 407 with
//    `Proxy-Authenticate: Basic realm="..."` until "Proxy-Authorization" is right
//    (the connection stays open, as browsers and libcurl expect);
//  - counts of requests, CONNECTs, authentication attempts (requests that
//    carried credentials) and refusals, the targets seen, and a bounded wait.
// A thread per connection, bounded by maxConnections. Control methods may be
// called from any thread; stop() closes every connection and joins.
class TestProxy {
public:
    explicit TestProxy(TestProxyOptions options = {});
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    // Returns the bound port, or -1.
    int start();
    void stop();
    int port() const { return m_port; }
    std::string url() const; // "http://127.0.0.1:PORT"

    void setCredentials(const std::string& user, const std::string& password);

    int requestCount() const { return m_requests; }
    int connectCount() const { return m_connects; }
    int authAttempts() const { return m_authAttempts; }
    int authRefusals() const { return m_authRefusals; }
    std::vector<std::string> targets() const;
    bool waitForRequests(int count, std::chrono::milliseconds timeout) const;

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& connection);
    bool authorized(const std::string& header);
    void reapFinished();

    TestProxyOptions m_options;
    int m_listenFd = -1;
    int m_port = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_counted;
    std::list<Connection> m_connections;
    std::vector<std::string> m_targets;
    std::atomic<int> m_requests{0}, m_connects{0}, m_authAttempts{0}, m_authRefusals{0};
};

} // namespace kc::testing
