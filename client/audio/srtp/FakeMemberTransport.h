#pragma once

#include "MemberTransport.h"

#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A member transport for tests: two ends joined by a wire. Sent datagrams
// wait on the wire until pump() hands them to the other end's callbacks (on
// the caller's thread), so nothing re-enters a sender. Every datagram sent is
// also kept in sentRtp()/sentRtcp() for inspection. Thread-safe.
class FakeMemberTransport : public MemberTransport {
public:
    FakeMemberTransport(MediaAddress local, bool mux = true) : m_local(std::move(local)), m_mux(mux)
    {
    }

    static void connect(FakeMemberTransport &a, FakeMemberTransport &b)
    {
        a.m_peer = &b;
        b.m_peer = &a;
    }

    int attach(const MediaAddress &remoteRtp, const MediaAddress &, Receive rtp,
               Receive rtcp) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_remote = remoteRtp;
        m_rtp = std::move(rtp);
        m_rtcp = std::move(rtcp);
        ++m_attachCount;
        return 0;
    }
    void detach() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rtp = nullptr;
        m_rtcp = nullptr;
    }
    int sendRtp(const uint8_t *data, int size) override { return queue(data, size, false); }
    int sendRtcp(const uint8_t *data, int size, const MediaAddress *) override
    {
        return queue(data, size, true);
    }
    Info info() const override
    {
        Info info;
        info.localRtp = m_local;
        info.localRtcp = m_local;
        if (!m_mux)
            info.localRtcp.port = m_local.port + 1;
        info.lastRtpSource = m_lastSource;
        return info;
    }
    void destroy() override { m_destroyed = true; }

    // Hands every datagram waiting for this end to its callbacks; returns how many.
    int deliverIncoming()
    {
        int delivered = 0;
        for (;;) {
            Datagram datagram;
            Receive callback;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_incoming.empty())
                    return delivered;
                datagram = std::move(m_incoming.front());
                m_incoming.pop_front();
                callback = datagram.rtcp ? m_rtcp : m_rtp;
                if (m_peer)
                    m_lastSource = m_peer->m_local;
            }
            ++delivered;
            if (dropIncoming && dropIncoming(datagram.bytes))
                continue;
            // Receive buffers are 4-byte aligned, as a socket buffer would be.
            std::vector<uint32_t> aligned((datagram.bytes.size() + 3) / 4 + 1);
            std::memcpy(aligned.data(), datagram.bytes.data(), datagram.bytes.size());
            if (callback)
                callback(reinterpret_cast<uint8_t *>(aligned.data()),
                         static_cast<int>(datagram.bytes.size()));
        }
    }
    // Delivers on both ends until the wire is quiet.
    static void pump(FakeMemberTransport &a, FakeMemberTransport &b)
    {
        while (a.deliverIncoming() + b.deliverIncoming() > 0) {
        }
    }

    std::vector<std::vector<uint8_t>> sentRtp() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sentRtp;
    }
    std::vector<std::vector<uint8_t>> sentRtcp() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sentRtcp;
    }
    void clearSent()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sentRtp.clear();
        m_sentRtcp.clear();
    }
    int attachCount() const { return m_attachCount; }
    bool destroyed() const { return m_destroyed; }
    // Optional: return true to lose a datagram on arrival.
    std::function<bool(const std::vector<uint8_t> &)> dropIncoming;

private:
    struct Datagram {
        std::vector<uint8_t> bytes;
        bool rtcp = false;
    };

    int queue(const uint8_t *data, int size, bool rtcp)
    {
        std::vector<uint8_t> bytes(data, data + size);
        FakeMemberTransport *peer;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            (rtcp ? m_sentRtcp : m_sentRtp).push_back(bytes);
            peer = m_peer;
        }
        if (peer) {
            std::lock_guard<std::mutex> lock(peer->m_lock);
            // A multiplexed peer receives RTCP on its RTP socket.
            peer->m_incoming.push_back({std::move(bytes), rtcp && !peer->m_mux});
        }
        return 0;
    }

    MediaAddress m_local;
    bool m_mux;
    mutable std::mutex m_lock;
    FakeMemberTransport *m_peer = nullptr;
    MediaAddress m_remote;
    MediaAddress m_lastSource;
    Receive m_rtp, m_rtcp;
    std::deque<Datagram> m_incoming;
    std::vector<std::vector<uint8_t>> m_sentRtp, m_sentRtcp;
    int m_attachCount = 0;
    bool m_destroyed = false;
};
