/*
 * Places itself between an oRTP session and the network with one packet modifier for RTP and one
 * for RTCP. Outgoing media goes to a sender hook, which returns the protected bytes through
 * sendRtp or sendRtcp; incoming packets go to the attached callbacks, which report the accepted
 * length through acceptReceived. Thread-local pointers link those calls to the packet being
 * processed, and a send outside such a call is injected as a new datagram. STUN passes through for
 * ICE, with addresses rewritten when it came over the TURN channel. One mutex guards the
 * callbacks, modifiers and ICE state, and is released before callbacks run.
 */
#include "OrtpMemberTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <ortp/ortp.h>

#include "SrtpLog.h"
#include "SrtpStatus.h"

#include <cstring>

namespace {

// The packet being sent or received on this thread by a modifier.
struct Current {
    mblk_t *msg = nullptr;
    bool rtp = true;
    // Stays 0 until the callback reports a result, and 0 is then what the modifier returns to
    // oRTP.
    int length = 0;
};
// Thread-local so that a packet sent from another thread during a hook is injected, not written
// into this thread's message.
thread_local Current *t_sending = nullptr;
thread_local Current *t_receiving = nullptr;

// What protection may append: the SRTP tag (10) and the SRTCP index and tag
// (14), with room to spare as in the transport's own buffers.
constexpr int kProtectionRoom = 148;

bool isRtpOrRtcp(const uint8_t *p, int size)
{
    // RFC 7983: first byte 128..191 is RTP/RTCP; 0..3 STUN, 20..63 DTLS.
    return size > 0 && p[0] >= 128 && p[0] <= 191;
}

// A STUN message starts with two zero bits, so a Binding request (type 0x0001) has first byte 0
// and a Binding response (0x0101) has 1.
bool isStun(const uint8_t *p, int size)
{
    return size > 0 && p[0] <= 3;
}

// Turns a socket address into text, a host-order port and an IPv6 flag. An unknown family gives an
// empty address.
MediaAddress addressOf(const struct sockaddr_storage &storage)
{
    char text[INET6_ADDRSTRLEN] = {0};
    if (storage.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return {text, ntohs(in->sin_port), false};
    }
    if (storage.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
        // A dual-stack socket reports IPv4 peers as mapped IPv6. The last four of the 16 bytes
        // hold the IPv4 address, and unwrapping them lets the result compare equal to a plain IPv4
        // address.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
            return {text, ntohs(in6->sin6_port), false};
        }
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return {text, ntohs(in6->sin6_port), true};
    }
    return {};
}

} // namespace


OrtpMemberTransport::OrtpMemberTransport(RtpSession *session, std::string localHost, bool rtcpMux)
    : m_session(session), m_localHost(std::move(localHost)), m_rtcpMux(rtcpMux)
{
    RtpTransport *rtpTransport = nullptr, *rtcpTransport = nullptr;
    rtp_session_get_transports(session, &rtpTransport, &rtcpTransport);
    m_rtpModifier = ortp_new0(RtpTransportModifier, 1);
    // The callbacks are static C functions, so data is their only way back to this object.
    m_rtpModifier->data = this;
    m_rtpModifier->t_process_on_send = onSendRtp;
    m_rtpModifier->t_process_on_receive = onReceiveRtp;
    m_rtpModifier->t_destroy = onDestroy;
    m_rtcpModifier = ortp_new0(RtpTransportModifier, 1);
    m_rtcpModifier->data = this;
    m_rtcpModifier->t_process_on_send = onSendRtcp;
    m_rtcpModifier->t_process_on_receive = onReceiveRtcp;
    m_rtcpModifier->t_destroy = onDestroy;
    meta_rtp_transport_append_modifier(rtpTransport, m_rtpModifier);
    meta_rtp_transport_append_modifier(rtcpTransport, m_rtcpModifier);
}

OrtpMemberTransport::~OrtpMemberTransport()
{
    // oRTP may outlive us by a moment: leave the modifiers inert.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_rtpModifier)
        m_rtpModifier->data = nullptr;
    if (m_rtcpModifier)
        m_rtcpModifier->data = nullptr;
}

// oRTP calls this once per modifier when it drops it. Clearing the matching member makes a later
// inject fail with -1 instead of using freed memory.
void OrtpMemberTransport::onDestroy(RtpTransportModifier *tpm)
{
    if (auto *self = static_cast<OrtpMemberTransport *>(tpm->data)) {
        std::lock_guard<std::mutex> lock(self->m_lock);
        if (self->m_rtpModifier == tpm)
            self->m_rtpModifier = nullptr;
        if (self->m_rtcpModifier == tpm)
            self->m_rtcpModifier = nullptr;
    }
    ortp_free(tpm);
}

// Called from within the receive callback, on the same thread, to say how many bytes of the
// unprotected packet remain. Outside a callback it does nothing.
void OrtpMemberTransport::acceptReceived(int size)
{
    if (t_receiving)
        t_receiving->length = size;
}

// The address arguments are ignored, because the oRTP session already owns the sockets.
int OrtpMemberTransport::attach(const MediaAddress &, const MediaAddress &, Receive rtp,
                                Receive rtcp)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rtp = std::move(rtp);
    m_rtcp = std::move(rtcp);
    return 0;
}

void OrtpMemberTransport::setSenders(Sender rtp, Sender rtcp)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sendRtp = std::move(rtp);
    m_sendRtcp = std::move(rtcp);
}

// Drops only the receive callbacks; the sender hooks stay set. Media arriving afterwards is
// reported as length 0.
void OrtpMemberTransport::detach()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rtp = nullptr;
    m_rtcp = nullptr;
}

int OrtpMemberTransport::onSendRtp(RtpTransportModifier *tpm, mblk_t *msg)
{
    auto *self = static_cast<OrtpMemberTransport *>(tpm->data);
    return self ? self->send(msg, true) : static_cast<int>(msgdsize(msg));
}

int OrtpMemberTransport::onSendRtcp(RtpTransportModifier *tpm, mblk_t *msg)
{
    auto *self = static_cast<OrtpMemberTransport *>(tpm->data);
    return self ? self->send(msg, false) : static_cast<int>(msgdsize(msg));
}

int OrtpMemberTransport::onReceiveRtp(RtpTransportModifier *tpm, mblk_t *msg)
{
    auto *self = static_cast<OrtpMemberTransport *>(tpm->data);
    return self ? self->receive(msg, true) : 0;
}

int OrtpMemberTransport::onReceiveRtcp(RtpTransportModifier *tpm, mblk_t *msg)
{
    auto *self = static_cast<OrtpMemberTransport *>(tpm->data);
    return self ? self->receive(msg, false) : 0;
}

// The modifier's contract: protect in place and return the new length; oRTP
// moves the write pointer itself.
int OrtpMemberTransport::send(mblk_t *msg, bool rtp)
{
    const int size = static_cast<int>(msgdsize(msg));
    if (size <= 0 || !msg->b_rptr)
        return size;
    if (!isRtpOrRtcp(msg->b_rptr, size))
        return size; // STUN keep-alives and checks go out as they are
    // Joins the message into one block and reserves space behind it, since the protected packet is
    // written back over the original and is longer. A 172-byte packet gets room for 320. The block
    // may move, so b_rptr must be read again afterwards.
    msgpullup(msg, size + kProtectionRoom);
    Sender hook;
    {
        // The hook is copied out and run without the lock, since it may call inject, which takes
        // the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        hook = rtp ? m_sendRtp : m_sendRtcp;
    }
    if (!hook)
        return 0;
    Current current{msg, rtp, 0};
    t_sending = &current;
    const int status = hook(msg->b_rptr, size);
    t_sending = nullptr;
    if (status == pjstatus::PJMEDIA_SRTP_EKEYNOTREADY)
        srtpLog(4, "transport_srtp", "Failed to send %s: PJMEDIA_SRTP_EKEYNOTREADY",
                rtp ? "RTP" : "RTCP");
    // Fires once, for the first packet the hook both accepted and wrote back. Success with length
    // 0 doesn't count.
    if (rtp && status == pjstatus::PJ_SUCCESS && current.length > 0 && !m_protectedRtpSent) {
        m_protectedRtpSent = true;
        if (m_onFirstProtectedRtp)
            m_onFirstProtectedRtp();
    }
    return current.length;
}

// Returns the length oRTP should go on with: the full size for STUN, the accepted length for other
// packets, and 0 if nothing is attached or the callback accepts nothing.
int OrtpMemberTransport::receive(mblk_t *msg, bool rtp)
{
    const int size = static_cast<int>(msgdsize(msg));
    if (size <= 0)
        return size;
    if (isStun(msg->b_rptr, size)) {
        // Only the RTP modifier rewrites addresses; STUN arriving on the RTCP transport keeps its
        // own.
        if (rtp)
            restoreChannelAddresses(msg);
        return size; // ICE reads it after us
    }
    Receive callback;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // STUN has already returned above, so connectivity checks never change the last source.
        if (rtp && msg->net_addrlen > 0)
            m_lastSource = addressOf(msg->net_addr);
        callback = rtp ? m_rtp : m_rtcp;
    }
    if (!callback)
        return 0;
    // The value -1 joins all fragments into one block, because the callback gets a single pointer
    // and size.
    msgpullup(msg, -1);
    Current current{msg, rtp, 0};
    t_receiving = &current;
    callback(msg->b_rptr, size);
    t_receiving = nullptr;
    return current.length;
}

// Inside an RTP send hook this overwrites the packet in place and records its new length. In other
// cases, for example from a receive callback, it goes out as a separate datagram.
int OrtpMemberTransport::sendRtp(const uint8_t *data, int size)
{
    if (t_sending && t_sending->rtp) {
        std::memcpy(t_sending->msg->b_rptr, data, size);
        t_sending->length = size;
        return 0;
    }
    return inject(data, size, true);
}

// Mirrors sendRtp for RTCP. The destination argument is unused, as the session's RTCP transport
// decides where the packet goes.
int OrtpMemberTransport::sendRtcp(const uint8_t *data, int size, const MediaAddress *)
{
    if (t_sending && !t_sending->rtp) {
        std::memcpy(t_sending->msg->b_rptr, data, size);
        t_sending->length = size;
        return 0;
    }
    return inject(data, size, false);
}

// DTLS datagrams leave after our modifier, so they are not protected again.
int OrtpMemberTransport::inject(const uint8_t *data, int size, bool rtp)
{
    RtpTransport *rtpTransport = nullptr, *rtcpTransport = nullptr;
    rtp_session_get_transports(m_session, &rtpTransport, &rtcpTransport);
    RtpTransportModifier *modifier;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        modifier = rtp ? m_rtpModifier : m_rtcpModifier;
    }
    if (!modifier)
        return -1;
    // The bytes are copied, so the caller's buffer is needed only until this call returns.
    mblk_t *m = allocb(size, 0);
    std::memcpy(m->b_wptr, data, size);
    m->b_wptr += size;
    const int sent = meta_rtp_transport_modifier_inject_packet_to_send(
        rtp ? rtpTransport : rtcpTransport, modifier, m, 0);
    freemsg(m);
    // Turns oRTP's byte count into this interface's 0 for success and -1 for failure.
    return sent > 0 ? 0 : -1;
}

MemberTransport::Info OrtpMemberTransport::info() const
{
    Info info;
    info.localRtp = {m_localHost, rtp_session_get_local_port(m_session), false};
    info.localRtcp = info.localRtp;
    // With multiplexing RTCP shares the RTP port, so the copied address is already right.
    if (!m_rtcpMux)
        info.localRtcp.port = rtp_session_get_local_rtcp_port(m_session);
    std::lock_guard<std::mutex> lock(m_lock);
    info.lastRtpSource = m_lastSource;
    info.iceActive = m_iceActive;
    info.iceRunning = m_iceRunning;
    return info;
}

// Stores the addresses that restoreChannelAddresses puts back. Peer and relay must be IPv4
// literals.
void OrtpMemberTransport::setTurnChannel(const MediaAddress &server, const MediaAddress &peer,
                                         const MediaAddress &relay)
{
    sockaddr_in peerAddress{};
    sockaddr_in relayAddress{};
    const bool usable = server.hasHost()
                        && inet_pton(AF_INET, peer.host.c_str(), &peerAddress.sin_addr) == 1
                        && inet_pton(AF_INET, relay.host.c_str(), &relayAddress.sin_addr) == 1;
    peerAddress.sin_family = relayAddress.sin_family = AF_INET;
    peerAddress.sin_port = htons(static_cast<uint16_t>(peer.port));
    relayAddress.sin_port = htons(static_cast<uint16_t>(relay.port));
    std::lock_guard<std::mutex> lock(m_lock);
    // An empty server address switches the rewriting off, so unusable input also cancels an
    // earlier channel.
    m_turnServer = usable ? server : MediaAddress();
    m_channelPeer = peerAddress;
    m_relay = relayAddress;
}

// Makes a Binding message that arrived from the TURN server look as if it came from the peer to
// the relay address, so that ICE matches it to the right pair. Messages shorter than the 20-byte
// STUN header are left alone.
void OrtpMemberTransport::restoreChannelAddresses(mblk_t *msg)
{
    if (msgdsize(msg) < 20 || msg->b_wptr - msg->b_rptr < 2)
        return;
    // The STUN method (RFC 5389 §6): Binding requests, responses and indications.
    const unsigned type = (msg->b_rptr[0] << 8) | msg->b_rptr[1];
    // Skips the class bits 0x0010 and 0x0100 and closes the gaps between the method bits. Request
    // 0x0001, indication 0x0011 and response 0x0101 all give 1, while an Allocate request, 0x0003,
    // gives 3 and is left alone.
    const unsigned method = (type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2);
    if (method != 1 || msg->net_addrlen <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_turnServer.hasHost() || addressOf(msg->net_addr) != m_turnServer)
        return;
    std::memset(&msg->net_addr, 0, sizeof msg->net_addr);
    std::memcpy(&msg->net_addr, &m_channelPeer, sizeof m_channelPeer);
    msg->net_addrlen = sizeof m_channelPeer;
    msg->recv_addr.family = AF_INET;
    msg->recv_addr.addr.ipi_addr = m_relay.sin_addr;
    msg->recv_addr.port = m_relay.sin_port;
}

// Either way ICE counts as not running until iceCompleted reports 0. Switching it off discards
// waiting callbacks without calling them.
void OrtpMemberTransport::setIceActive(bool active)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_iceActive = active;
    m_iceRunning = false;
    if (!active)
        m_iceComplete.clear();
}

void OrtpMemberTransport::iceCompleted(int status)
{
    std::vector<std::function<void(int)>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_iceRunning = status == 0;
        // Swapping empties the list, so each callback runs once. They run after the lock is
        // released and may register a new callback without deadlock.
        callbacks.swap(m_iceComplete);
    }
    for (const auto &callback : callbacks)
        callback(status);
}

// The callback waits for the next iceCompleted; it is not called at once if ICE is already
// running.
void OrtpMemberTransport::addIceCompleteCallback(std::function<void(int status)> callback)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_iceComplete.push_back(std::move(callback));
}
