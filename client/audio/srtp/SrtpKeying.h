#pragma once

#include <cstdint>

struct SdpSession;

// One keying method of the SRTP transport (SDES or DTLS-SRTP). Its state
// about the negotiation lives in the owning SrtpTransport; the keying reads
// and writes it there. Called on the SIP thread, except onPacket (receive
// thread).
class SrtpKeying {
public:
    virtual ~SrtpKeying() = default;

    virtual int method() const = 0;     // SrtpKeyingMethod
    virtual const char *name() const = 0; // "SDES" or "DTLS-SRTP"

    virtual int mediaCreate(const SdpSession *remote, int index) = 0;
    virtual int encodeSdp(SdpSession &local, const SdpSession *remote, int index) = 0;
    virtual int mediaStart(SdpSession &local, const SdpSession &remote, int index) = 0;
    virtual int mediaStop() = 0;

    // Whether received packets are offered to onPacket first.
    virtual bool hooksPackets() const { return false; }
    // PJ_EIGNORED for a packet that is not keying traffic, else 0 (consumed).
    virtual int onPacket(const uint8_t *, int) { return 70020; }
    // The same for a DTLS datagram that arrived on the RTCP socket.
    virtual int onRtcpPacket(const uint8_t *, int) { return 70020; }
};
