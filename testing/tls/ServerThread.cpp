#include "ServerThread.h"

#include <httplib.h>

#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace kc::testing {

ServerThread::ServerThread(httplib::Server& server) : m_server(server) {}

ServerThread::~ServerThread() { stop(); }

int ServerThread::start(int port)
{
    if (running())
        return m_port;
    m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // httplib closes a kept-alive connection after 5 requests by default; the
    // service keeps its connections, and clients' reuse is what is measured.
    m_server.set_keep_alive_max_count(100000);
    // Accepted sockets inherit TCP_NODELAY; without it each small answer can
    // wait out the peer's 40 ms delayed ACK.
    m_server.set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        const int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    const int bound = port == 0 ? m_server.bind_to_any_port("127.0.0.1")
                                : (m_server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return -1;
    m_port = bound;
    m_finished = false;
    m_thread = std::thread([this] {
        m_server.listen_after_bind();
        m_finished = true;
    });
    return m_port;
}

void ServerThread::stop()
{
    if (!m_thread.joinable())
        return;
    // httplib ignores stop() until its accept loop runs; wait for it (bounded
    // by the loop either starting or failing).
    while (!m_server.is_running() && !m_finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server.stop();
    m_thread.join();
}

} // namespace kc::testing
