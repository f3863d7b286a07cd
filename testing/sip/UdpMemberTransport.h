#pragma once

#include "MemberTransport.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A member transport on UDP sockets of 127.0.0.1 for test peers: one socket
// with RTP and RTCP multiplexed, or, when made with separateRtcp, a second
// socket for RTCP (and the DTLS that runs there). A receive thread hands
// every datagram to the attached callback with a 4-byte aligned buffer.
// As an ICE-lite agent it answers the peer's connectivity checks and sends
// to the pair the peer nominates. Thread-safe.
class UdpMemberTransport : public MemberTransport {
public:
    explicit UdpMemberTransport(bool separateRtcp = false);
    ~UdpMemberTransport() override;

    int port() const { return m_port; }
    int rtcpPort() const { return m_rtcpSocket >= 0 ? m_rtcpPort : m_port; }
    // Where packets go until a keying attaches another address.
    void setRemote(const MediaAddress &remote);
    void setRemoteRtcp(const MediaAddress &remote);

    // Answers Binding requests for `ufrag` checked with `pwd`; set before use.
    void setIceLite(const std::string &ufrag, const std::string &pwd);
    int checksAnswered() const { return m_checks; }
    // The source of the last nominating check ("host:port"), empty if none.
    std::string nominated() const;

    int attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp, Receive rtp,
               Receive rtcp) override;
    void detach() override;
    int sendRtp(const uint8_t *data, int size) override;
    int sendRtcp(const uint8_t *data, int size, const MediaAddress *to) override;
    Info info() const override;

    // Optional, set before use: return true to lose an incoming datagram.
    std::function<bool(const uint8_t *, int)> dropIncoming;
    // Optional, set before use: only datagrams from this host are read (the
    // direct path from anywhere else is blocked).
    std::string acceptFrom;

private:
    void run();
    void receiveOn(int socket, bool rtcpSocket);
    int sendTo(int socket, const MediaAddress &remote, const uint8_t *data, int size);

    int m_socket = -1;
    int m_port = 0;
    int m_rtcpSocket = -1;
    int m_rtcpPort = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_checks{0};
    mutable std::mutex m_lock;
    MediaAddress m_remote, m_remoteRtcp;
    MediaAddress m_lastSource;
    MediaAddress m_nominated;
    std::string m_ufrag, m_pwd;
    Receive m_rtp, m_rtcp;
    std::thread m_thread;
};
