#pragma once

#include "MediaAddress.h"

#include <cstdint>
#include <functional>

struct SdpSession;

// The transport under the SRTP transport: it carries datagrams on the RTP and
// RTCP sockets. The oRTP modifier (OrtpMemberTransport) and the tests' fake
// (FakeMemberTransport) implement it.
// Threads: sendRtp/sendRtcp come from the stream's send thread and from the
// DTLS keying (SIP, receive and clock threads); the receive callbacks run on
// the member's receive thread with a writable packet buffer that stays valid
// only during the call.
class MemberTransport {
public:
    using Receive = std::function<void(uint8_t *packet, int size)>;

    struct Info {
        MediaAddress localRtp;
        MediaAddress localRtcp;
        MediaAddress lastRtpSource; // source of the last received RTP-socket packet
        bool isUdp = true;          // a plain UDP transport (no ICE, one specific entry)
        bool iceActive = false;     // an ICE session exists
        bool iceRunning = false;    // its checks have completed
    };

    virtual ~MemberTransport() = default;

    // Replaces the receive callbacks and the remote addresses.
    virtual int attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp,
                       Receive rtp, Receive rtcp) = 0;
    virtual void detach() = 0;
    // Sends one datagram; the bytes are copied before return.
    virtual int sendRtp(const uint8_t *data, int size) = 0;
    virtual int sendRtcp(const uint8_t *data, int size, const MediaAddress *to) = 0;
    virtual Info info() const = 0;

    virtual int mediaCreate(const SdpSession *, int) { return 0; }
    virtual int encodeSdp(SdpSession &, const SdpSession *, int) { return 0; }
    virtual int mediaStart(const SdpSession *, const SdpSession *, int) { return 0; }
    virtual int mediaStop() { return 0; }
    virtual void destroy() {}
    // Called once when the ICE checks end with (status); only ICE members call it.
    virtual void addIceCompleteCallback(std::function<void(int status)>) {}
};
