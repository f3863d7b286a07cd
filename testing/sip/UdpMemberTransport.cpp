#include "UdpMemberTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

UdpMemberTransport::UdpMemberTransport()
{
    m_socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

UdpMemberTransport::~UdpMemberTransport()
{
    m_stop = true;
    m_thread.join();
    close(m_socket);
}

void UdpMemberTransport::setRemote(const MediaAddress &remote)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_remote = remote;
}

int UdpMemberTransport::attach(const MediaAddress &remoteRtp, const MediaAddress &, Receive rtp,
                               Receive rtcp)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (remoteRtp.hasHost() && remoteRtp.port > 0)
        m_remote = remoteRtp;
    m_rtp = std::move(rtp);
    m_rtcp = std::move(rtcp);
    return 0;
}

void UdpMemberTransport::detach()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rtp = nullptr;
    m_rtcp = nullptr;
}

int UdpMemberTransport::sendRtp(const uint8_t *data, int size)
{
    MediaAddress remote;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        remote = m_remote;
    }
    if (!remote.hasHost())
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(remote.port);
    inet_pton(AF_INET, remote.host.c_str(), &to.sin_addr);
    return sendto(m_socket, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == size
               ? 0
               : -1;
}

int UdpMemberTransport::sendRtcp(const uint8_t *data, int size, const MediaAddress *)
{
    return sendRtp(data, size);
}

MemberTransport::Info UdpMemberTransport::info() const
{
    Info info;
    info.localRtp = {"127.0.0.1", m_port, false};
    info.localRtcp = info.localRtp;
    std::lock_guard<std::mutex> lock(m_lock);
    info.lastRtpSource = m_lastSource;
    return info;
}

void UdpMemberTransport::run()
{
    uint32_t buffer[2048 / 4];
    while (!m_stop) {
        pollfd fd{m_socket, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr *>(&from), &length);
        if (n <= 0)
            continue;
        auto *bytes = reinterpret_cast<uint8_t *>(buffer);
        if (dropIncoming && dropIncoming(bytes, static_cast<int>(n)))
            continue;
        Receive rtp, rtcp;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            m_lastSource = {text, ntohs(from.sin_port), false};
            rtp = m_rtp;
            rtcp = m_rtcp;
        }
        // RFC 5761: RTCP packet types 200..206 (second byte 192..223 in all).
        const bool isRtcp = n > 1 && bytes[0] >= 128 && bytes[0] <= 191 && bytes[1] >= 192
                            && bytes[1] <= 223;
        if (isRtcp && rtcp)
            rtcp(bytes, static_cast<int>(n));
        else if (rtp)
            rtp(bytes, static_cast<int>(n));
    }
}
