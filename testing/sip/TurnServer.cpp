/*
 * Runs an external STUN and TURN program as a child process and learns what it did from its log.
 * start() picks a port, spawns the program and returns true once a TCP connection to that port
 * succeeds, so a test can use address() straight after. The counts come from searching the log
 * file the child writes into the given folder; no tally is kept here. stop() also runs from the
 * destructor and when start() times out.
 */
#include "TurnServer.h"

#include "PrivateNetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const char *const kProgram = "/usr/bin/turnserver";

// A port free for both UDP and TCP on 127.0.0.1.
int freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(tcp, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        // The bind above asked for port 0, so the kernel chose one; reading it back into the same
        // address makes the UDP bind below try that very number. The TCP socket stays open
        // meanwhile to hold it.
        getsockname(tcp, reinterpret_cast<sockaddr *>(&address), &length);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const bool free = bind(udp, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        close(udp);
        close(tcp);
        if (free)
            return ntohs(address.sin_port);
    }
    return 0;
}

// Probes with TCP because connecting a UDP socket succeeds even when nobody listens.
bool accepting(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

int countOf(const std::string &text, const std::string &what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

TurnServer::TurnServer(std::string dir, Options options)
    : m_dir(std::move(dir)), m_options(std::move(options))
{
}

TurnServer::~TurnServer()
{
    stop();
}

bool TurnServer::installed()
{
    return access(kProgram, X_OK) == 0;
}

bool TurnServer::start()
{
    if (!installed())
        return false;
    m_port = freePort();
    if (m_port == 0)
        return false;
    // Relayed ports from a range of their own, away from the test's sockets.
    const int minPort = 40000 + (getpid() % 200) * 100;
    // Pid 12345 gives 12345 % 200 = 145, so relays use ports 54500 to 54599; the highest block
    // ends at 59999.
    m_pid = PrivateNetwork::spawn(
        {kProgram, "-n", "--listening-ip=127.0.0.1", "--relay-ip=" + m_options.relayIp,
         "--listening-port=" + std::to_string(m_port), "--min-port=" + std::to_string(minPort),
         "--max-port=" + std::to_string(minPort + 99), "--lt-cred-mech", "--fingerprint",
         "--user=" + m_options.user + ":" + m_options.password, "--realm=" + m_options.realm,
         "--allow-loopback-peers", "--no-tls", "--no-dtls", "--no-cli", "--no-rfc5780",
         "--log-file=stdout", "--simple-log", "--Verbose",
         "--pidfile=" + m_dir + "/turnserver.pid", "--userdb=" + m_dir + "/turnserver.db"},
        m_dir + "/turnserver.log");
    if (m_pid <= 0)
        return false;
    // Up to 50 probes 100 ms apart give the program about five seconds.
    for (int i = 0; i < 50; ++i) {
        if (accepting(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop();
    return false;
}

void TurnServer::stop()
{
    PrivateNetwork::stop(m_pid);
    m_pid = -1;
}

std::string TurnServer::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string TurnServer::log() const
{
    // A log that cannot be opened reads as an empty string, which makes both counts 0.
    std::ifstream in(m_dir + "/turnserver.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int TurnServer::allocations() const
{
    return countOf(log(), "ALLOCATE processed, success");
}

int TurnServer::bindings() const
{
    return countOf(log(), "handle_turn_binding") / 2; // its start and end lines
}
