#pragma once

#include "MemberTransport.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A member transport on one UDP socket of 127.0.0.1 (RTP and RTCP
// multiplexed), for test peers. A receive thread hands every datagram to the
// attached callback with a 4-byte aligned buffer. Thread-safe.
class UdpMemberTransport : public MemberTransport {
public:
    UdpMemberTransport();
    ~UdpMemberTransport() override;

    int port() const { return m_port; }
    // Where packets go until a keying attaches another address.
    void setRemote(const MediaAddress &remote);

    int attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp, Receive rtp,
               Receive rtcp) override;
    void detach() override;
    int sendRtp(const uint8_t *data, int size) override;
    int sendRtcp(const uint8_t *data, int size, const MediaAddress *to) override;
    Info info() const override;

    // Optional, set before use: return true to lose an incoming datagram.
    std::function<bool(const uint8_t *, int)> dropIncoming;

private:
    void run();

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    MediaAddress m_remote;
    MediaAddress m_lastSource;
    Receive m_rtp, m_rtcp;
    std::thread m_thread;
};
