/*
 * Carries RTP and RTCP between a test and its peer over loopback UDP, with one thread doing all
 * the receiving. Each datagram passes the optional filters first, then is either answered as a
 * STUN check or handed to an attached callback. A nominating check also redirects sending, so the
 * receive thread and the senders share the remote addresses under m_lock. Sending happens on the
 * caller's thread, with the address copied out first.
 */
#include "UdpMemberTransport.h"

#include "StunLite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Port 0 in the zeroed address lets the kernel choose a free one, which getsockname then reports
// in host order through `port`.
int boundSocket(int *port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace

UdpMemberTransport::UdpMemberTransport(bool separateRtcp)
{
    m_socket = boundSocket(&m_port);
    if (separateRtcp)
        m_rtcpSocket = boundSocket(&m_rtcpPort);
    // Started last: run() reads the socket descriptors without a lock, so they must be final by
    // now.
    m_thread = std::thread([this] { run(); });
}

UdpMemberTransport::~UdpMemberTransport()
{
    m_stop = true;
    // Joining before closing keeps the thread from polling or reading a closed descriptor. The 50
    // ms poll timeout lets an idle thread notice m_stop.
    m_thread.join();
    close(m_socket);
    if (m_rtcpSocket >= 0)
        close(m_rtcpSocket);
}

void UdpMemberTransport::setRemote(const MediaAddress &remote)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_remote = remote;
}

void UdpMemberTransport::setRemoteRtcp(const MediaAddress &remote)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_remoteRtcp = remote;
}

void UdpMemberTransport::setIceLite(const std::string &ufrag, const std::string &pwd)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ufrag = ufrag;
    m_pwd = pwd;
}

std::string UdpMemberTransport::nominated() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nominated.hasHost() ? m_nominated.toString() : std::string();
}

int UdpMemberTransport::attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp,
                               Receive rtp, Receive rtcp)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A pair the peer nominated wins over the addresses of its description.
    if (remoteRtp.hasHost() && remoteRtp.port > 0 && !m_nominated.hasHost())
        m_remote = remoteRtp;
    // Unlike the RTP address, which a later attach may replace until a pair is nominated, an RTCP
    // address that is already set stays, whether it came from a setter, a check or an earlier
    // attach.
    if (remoteRtcp.hasHost() && remoteRtcp.port > 0 && !m_remoteRtcp.hasHost())
        m_remoteRtcp = remoteRtcp;
    m_rtp = std::move(rtp);
    m_rtcp = std::move(rtcp);
    return 0;
}

void UdpMemberTransport::detach()
{
    // Only the callbacks go. The sockets and the thread live on, so checks are still answered and
    // the remote addresses are kept.
    std::lock_guard<std::mutex> lock(m_lock);
    m_rtp = nullptr;
    m_rtcp = nullptr;
}

int UdpMemberTransport::sendTo(int socket, const MediaAddress &remote, const uint8_t *data,
                               int size)
{
    if (!remote.hasHost())
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(remote.port);
    // The host must be a numeric IPv4 address; names are not resolved.
    inet_pton(AF_INET, remote.host.c_str(), &to.sin_addr);
    return sendto(socket, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == size
               ? 0
               : -1;
}

int UdpMemberTransport::sendRtp(const uint8_t *data, int size)
{
    MediaAddress remote;
    {
        // The lock covers only the copy, so it is not held during the system call.
        std::lock_guard<std::mutex> lock(m_lock);
        remote = m_remote;
    }
    return sendTo(m_socket, remote, data, size);
}

int UdpMemberTransport::sendRtcp(const uint8_t *data, int size, const MediaAddress *)
{
    // Without a second socket RTCP shares the RTP socket and its remote address.
    if (m_rtcpSocket < 0)
        return sendRtp(data, size);
    MediaAddress remote;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        remote = m_remoteRtcp.hasHost() ? m_remoteRtcp : m_remote;
        // With no RTCP address known, the port after the RTP one is used: RTP to 5004 means RTCP
        // to 5005. Only the local copy is changed.
        if (!m_remoteRtcp.hasHost())
            remote.port += 1;
    }
    return sendTo(m_rtcpSocket, remote, data, size);
}

MemberTransport::Info UdpMemberTransport::info() const
{
    Info info;
    info.localRtp = {"127.0.0.1", m_port, false};
    info.localRtcp = {"127.0.0.1", rtcpPort(), false};
    // The ports are fixed after construction; only the last source is written by the receive
    // thread and needs the lock.
    std::lock_guard<std::mutex> lock(m_lock);
    info.lastRtpSource = m_lastSource;
    return info;
}

void UdpMemberTransport::run()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_rtcpSocket, POLLIN, 0}};
        const int count = m_rtcpSocket >= 0 ? 2 : 1;
        if (poll(fds, count, 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            receiveOn(m_socket, false);
        if (count == 2 && (fds[1].revents & POLLIN))
            receiveOn(m_rtcpSocket, true);
    }
}

void UdpMemberTransport::receiveOn(int socket, bool rtcpSocket)
{
    uint32_t buffer[2048 / 4];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n =
        recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (n <= 0)
        return;
    auto *bytes = reinterpret_cast<uint8_t *>(buffer);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    // Both filters come before the STUN branch, so a blocked datagram is neither answered nor
    // counted as a check, and its source is not recorded.
    if (!acceptFrom.empty() && acceptFrom != text)
        return;
    if (dropIncoming && dropIncoming(bytes, static_cast<int>(n)))
        return;
    const MediaAddress source{text, ntohs(from.sin_port), false};
    if (stunlite::isStun(bytes, static_cast<int>(n))) {
        std::string ufrag, pwd;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ufrag = m_ufrag;
            pwd = m_pwd;
        }
        // Without ICE credentials STUN packets are dropped here; they do not reach the callbacks.
        if (ufrag.empty())
            return;
        const stunlite::Check check = stunlite::answer(bytes, static_cast<int>(n), ufrag, pwd,
                                                       from.sin_addr.s_addr, source.port);
        if (!check.valid)
            return;
        ++m_checks;
        // The answer leaves through the socket the check came in on, back to its source, so the
        // peer sees the pair it tested.
        sendTo(socket, source, check.response.data(), static_cast<int>(check.response.size()));
        if (check.useCandidate) {
            std::lock_guard<std::mutex> lock(m_lock);
            // A nomination on the RTCP socket moves only the RTCP address. On the main socket it
            // also sets m_nominated, which stops attach() from overwriting m_remote.
            if (rtcpSocket) {
                m_remoteRtcp = source;
            } else {
                m_remote = source;
                m_nominated = source;
            }
        }
        return;
    }
    // The callbacks are copied and run without the lock, because m_lock is not recursive and a
    // callback that calls sendRtp() would otherwise deadlock.
    Receive rtp, rtcp;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!rtcpSocket)
            m_lastSource = source;
        rtp = m_rtp;
        rtcp = m_rtcp;
    }
    // RFC 5761: RTCP packet types 200..206 (second byte 192..223 in all).
    const bool isRtcp = rtcpSocket
                        || (n > 1 && bytes[0] >= 128 && bytes[0] <= 191 && bytes[1] >= 192
                            && bytes[1] <= 223);
    // Bytes 128, 200 count as RTCP. RTP with payload type 96 and the marker bit has 224 as its
    // second byte and stays RTP. RTCP without an RTCP callback falls through to the RTP one.
    if (isRtcp && rtcp)
        rtcp(bytes, static_cast<int>(n));
    else if (rtp)
        rtp(bytes, static_cast<int>(n));
}
