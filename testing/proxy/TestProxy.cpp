#include "TestProxy.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace kc::testing {
namespace {

// A request head larger than this is refused (431).
constexpr size_t kMaxHeadBytes = 64 * 1024;
// Blocking loops look at the stop flag at least this often.
constexpr int kPollSliceMs = 50;

struct Head {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;

    // Names compare without regard to case and the first match wins; an absent header reads as
    // empty.
    std::string header(const char* name) const {
        for (const auto& [key, value] : headers)
            if (strcasecmp(key.c_str(), name) == 0)
                return value;
        return {};
    }
};

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false result instead of a SIGPIPE that would end the process. Size 0 succeeds
        // without sending.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool sendAll(int fd, const std::string& text) { return sendAll(fd, text.data(), text.size()); }

// Waits for fd to be readable; false on stop.
bool waitReadable(int fd, const std::atomic<bool>& stopping)
{
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kPollSliceMs);
        // A hangup counts as readable too; the caller learns of it when recv returns 0.
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Reads up to the blank line; bytes after it stay in `buffer`.
enum class ReadResult { Ok, Closed, TooLarge };
ReadResult readHead(int fd, std::string& buffer, std::string& head, const std::atomic<bool>& stopping)
{
    while (true) {
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Keeps the line break of the last header and drops the blank line, so parseHead finds
            // every line terminated. "GET / HTTP/1.1\r\nHost: a\r\n\r\nxy" leaves "xy" in the
            // buffer.
            head = buffer.substr(0, end + 2);
            buffer.erase(0, end + 4);
            return ReadResult::Ok;
        }
        // Checked after the search, so the limit applies only while the blank line is still
        // missing.
        if (buffer.size() > kMaxHeadBytes)
            return ReadResult::TooLarge;
        if (!waitReadable(fd, stopping))
            return ReadResult::Closed;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return ReadResult::Closed;
        buffer.append(chunk, size_t(n));
    }
}

bool parseHead(const std::string& text, Head& head)
{
    size_t lineEnd = text.find("\r\n");
    const std::string requestLine = text.substr(0, lineEnd);
    // The first and the last space delimit the target; a line with fewer than two spaces is
    // refused.
    const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
    if (s1 == std::string::npos || s2 == s1)
        return false;
    head.method = requestLine.substr(0, s1);
    head.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    head.version = requestLine.substr(s2 + 1);
    // Each round starts just past the previous line break and ends when the text is used up.
    for (size_t pos = lineEnd + 2; pos < text.size(); pos = lineEnd + 2) {
        lineEnd = text.find("\r\n", pos);
        if (lineEnd == std::string::npos)
            break;
        const std::string line = text.substr(pos, lineEnd - pos);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        const size_t valueStart = line.find_first_not_of(" \t", colon + 1);
        head.headers.emplace_back(line.substr(0, colon),
                                  valueStart == std::string::npos ? "" : line.substr(valueStart));
    }
    return true;
}

// "127.0.0.1:443" or "localhost:80" -> port; 0 for any other host.
int loopbackPort(const std::string& authority)
{
    const size_t colon = authority.rfind(':');
    // The port must be written out, which is why absoluteAuthority adds ":80". Port 0 or one above
    // 65535 also gives 0, so openUpstream answers 403 without trying to connect.
    if (colon == std::string::npos)
        return 0;
    const std::string host = authority.substr(0, colon);
    if (host != "127.0.0.1" && strcasecmp(host.c_str(), "localhost") != 0)
        return 0;
    const int port = std::atoi(authority.c_str() + colon + 1);
    return port > 0 && port < 65536 ? port : 0;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string simpleResponse(int status, const char* reason, const std::string& extraHeaders = {})
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extraHeaders
        + "Content-Length: 0\r\n\r\n";
}

// Copies both ways until one side closes or the proxy stops.
void relay(int a, int b, const std::atomic<bool>& stopping)
{
    char chunk[16384];
    while (!stopping) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const int r = ::poll(p, 2, kPollSliceMs);
        if (r < 0 && errno != EINTR)
            return;
        // p[1 - i] is the opposite side, so data read from a goes to b and the reverse. r is 0 on
        // a timeout and negative on EINTR; both skip the loop and look at the stop flag again.
        for (int i = 0; i < 2 && r > 0; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
            if (n <= 0 || !sendAll(p[1 - i].fd, chunk, size_t(n)))
                return;
        }
    }
}

// Connects to a loopback target, or answers 403 (elsewhere) or 502 and returns -1.
int openUpstream(int client, const std::string& authority)
{
    // When this returns -1 the client already has its answer, so the caller only has to end the
    // connection.
    const int port = loopbackPort(authority);
    if (port == 0) {
        sendAll(client, simpleResponse(403, "Forbidden", "Connection: close\r\n"));
        return -1;
    }
    const int upstream = connectLoopback(port);
    if (upstream < 0)
        sendAll(client, simpleResponse(502, "Bad Gateway", "Connection: close\r\n"));
    return upstream;
}

// "http://host[:port]/path" -> "host:port" (port 80 by default); empty for other forms.
std::string absoluteAuthority(const std::string& target)
{
    const std::string scheme = "http://";
    if (target.compare(0, scheme.size(), scheme) != 0)
        return {};
    const size_t pathStart = target.find('/', scheme.size());
    std::string authority = target.substr(scheme.size(), pathStart == std::string::npos ? std::string::npos
                                                                                        : pathStart - scheme.size());
    if (authority.find(':') == std::string::npos)
        authority += ":80";
    return authority;
}

// The origin-form head sent upstream: no proxy credentials, one request per connection.
std::string forwardedHead(const Head& head)
{
    const size_t pathStart = head.target.find('/', std::strlen("http://"));
    std::string out = head.method + " " + (pathStart == std::string::npos ? "/" : head.target.substr(pathStart))
        + " HTTP/1.1\r\n";
    for (const auto& [key, value] : head.headers) {
        if (strcasecmp(key.c_str(), "Proxy-Authorization") == 0 || strcasecmp(key.c_str(), "Proxy-Connection") == 0
            || strcasecmp(key.c_str(), "Connection") == 0)
            continue;
        out += key + ": " + value + "\r\n";
    }
    // Asks the upstream to close after its response, which is what ends the relay.
    return out + "Connection: close\r\n\r\n";
}

std::string base64(const std::string& text)
{
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes. Five bytes reserve 4 * 2 + 1 = 9, and the resize below cuts that to the 8 returned.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(size_t(n));
    return out;
}

} // namespace

TestProxy::TestProxy(TestProxyOptions options) : m_options(std::move(options)) {}

TestProxy::~TestProxy() { stop(); }

std::string TestProxy::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

int TestProxy::start()
{
    // A second call while listening changes nothing and returns the same port.
    if (m_listenFd >= 0)
        return m_port;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_options.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // getsockname reads back the bound address, which supplies the real port when the option is 0
    // and the system picks one.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return -1;
    }
    m_port = ntohs(addr.sin_port);
    // Has to be cleared before the thread starts, or waitReadable would end the accept loop at
    // once after an earlier stop.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return m_port;
}

void TestProxy::stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    // Once the accept thread has ended, nothing can add to the connection list.
    m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    // Join outside the lock: the connection threads take it to count.
    std::list<Connection> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Splicing moves the list nodes, not the Connection objects, so the references held by
        // running threads stay valid.
        connections.splice(connections.end(), m_connections);
    }
    for (auto& connection : connections) {
        connection.thread.join();
        ::close(connection.fd);
    }
}

void TestProxy::setCredentials(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.user = user;
    m_options.password = password;
}

std::vector<std::string> TestProxy::targets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

bool TestProxy::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Requests are counted before authorization, so those refused with 407 are included.
    return m_counted.wait_for(lock, timeout, [&] { return m_requests >= count; });
}

// The caller holds m_mutex. Joining under it cannot deadlock, because a thread sets `done` as its
// last step, after serve has finished with the lock.
void TestProxy::reapFinished()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        ::close(it->fd);
        it = m_connections.erase(it);
    }
}

void TestProxy::acceptLoop()
{
    while (waitReadable(m_listenFd, m_stopping)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Finished connections leave the list here, before the limit is checked, so they do not
        // take up places.
        reapFinished();
        if (int(m_connections.size()) >= m_options.maxConnections) {
            sendAll(fd, simpleResponse(503, "Service Unavailable", "Connection: close\r\n"));
            ::close(fd);
            continue;
        }
        // The thread keeps a reference to this entry, which std::list leaves in place while others
        // come and go.
        Connection& connection = m_connections.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] {
            serve(connection);
            ::shutdown(connection.fd, SHUT_RDWR);
            // shutdown tells the client at once that the connection is over, but the descriptor is
            // closed only after the join, so its number cannot be reused while this thread still
            // needs it.
            connection.done = true;
        });
    }
}

bool TestProxy::authorized(const std::string& header)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no user set every request passes and nothing is counted.
    if (m_options.user.empty())
        return true;
    // A request without credentials is a refusal but not an attempt: a bare request followed by a
    // correct one leaves one attempt and one refusal.
    if (!header.empty())
        ++m_authAttempts;
    const bool ok = header == "Basic " + base64(m_options.user + ":" + m_options.password);
    if (!ok)
        ++m_authRefusals;
    return ok;
}

void TestProxy::serve(Connection& connection)
{
    const int fd = connection.fd;
    std::string buffer, text;
    while (true) {
        const ReadResult read = readHead(fd, buffer, text, m_stopping);
        if (read == ReadResult::TooLarge)
            sendAll(fd, simpleResponse(431, "Request Header Fields Too Large", "Connection: close\r\n"));
        if (read != ReadResult::Ok)
            return;
        Head head;
        if (!parseHead(text, head)) {
            sendAll(fd, simpleResponse(400, "Bad Request", "Connection: close\r\n"));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requests;
            if (head.method == "CONNECT")
                ++m_connects;
            m_targets.push_back(head.method + " " + head.target);
        }
        m_counted.notify_all();

        // A missing, negative or non-numeric length counts as 0.
        const size_t bodyLength = size_t(std::max(0L, std::atol(head.header("Content-Length").c_str())));
        if (!authorized(head.header("Proxy-Authorization"))) {
            // Drop the refused request's body so the next head starts clean.
            while (buffer.size() < bodyLength && waitReadable(fd, m_stopping)) {
                char chunk[4096];
                // Never asks for more than the body still lacks, so the next head is not
                // swallowed. With a length of 10 and 4 bytes buffered, it reads at most 6.
                const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, bodyLength - buffer.size()), 0);
                if (n <= 0)
                    return;
                buffer.append(chunk, size_t(n));
            }
            buffer.erase(0, std::min(bodyLength, buffer.size()));
            std::string realm;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Copied under the lock so that the send below runs without it.
                realm = m_options.realm;
            }
            if (!sendAll(fd, simpleResponse(407, "Proxy Authentication Required",
                                            "Proxy-Authenticate: Basic realm=\"" + realm + "\"\r\n")))
                return;
            // The only way round the loop: the client can repeat the request with credentials on
            // this connection.
            continue;
        }

        const bool connect = head.method == "CONNECT";
        const int upstream = openUpstream(fd, connect ? head.target : absoluteAuthority(head.target));
        if (upstream < 0)
            return;
        const bool ready = connect ? sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n")
                                   : sendAll(upstream, forwardedHead(head));
        // Whatever followed the head (a body, a TLS hello) goes on, then the
        // relay carries the rest both ways until one side closes.
        if (ready && sendAll(upstream, buffer))
            relay(fd, upstream, m_stopping);
        ::close(upstream);
        return;
    }
}

} // namespace kc::testing
