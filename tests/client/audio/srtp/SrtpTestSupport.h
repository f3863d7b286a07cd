/*
 * Gives the SRTP tests their call parties, a scripted offer/answer exchange, sample packets and
 * settings. An Endpoint has to be created before negotiate() can use it, because the exchange
 * works on its transport. negotiate() then takes both sides through create, encode and start and
 * keeps the results, and packets handed to the transports afterwards end up in the receiver's rtp
 * and rtcp lists.
 */
#pragma once

#include "FakeMemberTransport.h"
#include "SdpSession.h"
#include "SrtpTransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// One side of a call over the fake wire: member, SRTP transport and what the
// application received.
struct Endpoint {
    explicit Endpoint(int port, bool mux = true) : member(MediaAddress{"127.0.0.1", port}, mux)
    {
    }

    int create(SrtpSetting setting)
    {
        // The member belongs to this Endpoint, so the transport must not close it, whatever the
        // caller's setting says.
        setting.closeMemberTp = false;
        const int status = SrtpTransport::create(&member, &setting, &srtp);
        if (status == 0)
            attachApplication();
        return status;
    }
    void attachApplication()
    {
        const MediaAddress remote{"127.0.0.1", 1};
        // The callbacks capture this, so the Endpoint must stay at its address while attached.
        // They copy the bytes, so the tests can compare packets later.
        srtp->attach(
            remote, remote, [this](uint8_t *p, int n) { rtp.emplace_back(p, p + n); },
            [this](uint8_t *p, int n) { rtcp.emplace_back(p, p + n); });
    }
    SdpSession baseSdp() const
    {
        SdpSession sdp;
        sdp.connection.address = "127.0.0.1";
        SdpMedia audio;
        audio.port = member.info().localRtp.port;
        audio.formats = {"0"};
        sdp.media.push_back(audio);
        return sdp;
    }

    FakeMemberTransport member;
    // Declared after member and therefore destroyed before it, as the transport works on a pointer
    // to member.
    std::unique_ptr<SrtpTransport> srtp;
    std::vector<std::vector<uint8_t>> rtp;
    std::vector<std::vector<uint8_t>> rtcp;
};

struct Negotiation {
    // Results are recorded, not asserted, and later steps run even after a failure, so a test can
    // look at the step it cares about.
    int offerCreate = 0, offerEncode = 0, answerCreate = 0, answerEncode = 0, answerStart = 0,
        offerStart = 0;
    SdpSession offer, answer;
};

// A whole offer/answer exchange; `editAnswer` and `editOffer` may change the
// descriptions on the way.
inline Negotiation negotiate(Endpoint &offerer, Endpoint &answerer,
                             const std::function<void(SdpSession &)> &editAnswer = nullptr,
                             const std::function<void(SdpSession &)> &editOffer = nullptr)
{
    Negotiation n;
    n.offerCreate = offerer.srtp->mediaCreate(nullptr, 0);
    n.offer = offerer.baseSdp();
    n.offerEncode = offerer.srtp->encodeSdp(n.offer, nullptr, 0);
    SdpSession received;
    // The other side works on a copy parsed from text, as over a real link. Edits therefore leave
    // n.offer and n.answer alone, though a refused mediaStart can still alter n.offer.
    EXPECT_TRUE(SdpSession::parse(n.offer.toString(), received));
    if (editOffer)
        editOffer(received);
    n.answerCreate = answerer.srtp->mediaCreate(&received, 0);
    n.answer = answerer.baseSdp();
    n.answerEncode = answerer.srtp->encodeSdp(n.answer, &received, 0);
    n.answerStart = answerer.srtp->mediaStart(n.answer, received, 0);
    SdpSession answer;
    EXPECT_TRUE(SdpSession::parse(n.answer.toString(), answer));
    if (editAnswer)
        editAnswer(answer);
    n.offerStart = offerer.srtp->mediaStart(n.offer, answer, 0);
    return n;
}

// An RTP packet: version 2, payload type pt, 160 payload bytes of `fill`.
inline std::vector<uint8_t> rtpPacket(uint16_t seq, int pt = 0, uint8_t fill = 0x55,
                                      int payload = 160)
{
    std::vector<uint8_t> p(12 + payload, fill);
    p[0] = 0x80;
    p[1] = static_cast<uint8_t>(pt);
    p[2] = seq >> 8;
    p[3] = seq & 0xFF;
    // One packet covers 160 samples: seq 10 gives 1600, stored as 00 00 06 40. The largest seq
    // gives 10485600, which fits in 32 bits.
    const uint32_t ts = seq * 160u;
    p[4] = ts >> 24;
    p[5] = ts >> 16;
    p[6] = ts >> 8;
    p[7] = ts;
    p[8] = 0x12;
    p[9] = 0x34;
    p[10] = 0x56;
    p[11] = 0x78;
    return p;
}

// An RTCP receiver report (PT 201) padded to `size` bytes.
inline std::vector<uint8_t> rtcpPacket(int size = 32, int pt = 201)
{
    std::vector<uint8_t> p(size, 0);
    p[0] = 0x80;
    p[1] = static_cast<uint8_t>(pt);
    // RTCP counts its length in 32-bit words minus one: 32 bytes give 7. The size should be a
    // multiple of 4 and at least 8.
    const int words = size / 4 - 1;
    p[2] = words >> 8;
    p[3] = words & 0xFF;
    p[4] = 0x12;
    p[5] = 0x34;
    p[6] = 0x56;
    p[7] = 0x78;
    return p;
}

inline SrtpSetting settingWith(SrtpUse use, std::vector<int> keying)
{
    SrtpSetting setting;
    // Defaults go in first, since they would overwrite the two choices below.
    pjmedia_srtp_setting_default(&setting);
    setting.use = use;
    setting.keying = std::move(keying);
    return setting;
}

#include "SrtpLog.h"
#include <cstdio>
#include <cstdlib>
// KC_SRTP_LOG=1 prints the transport's log lines.
struct SrtpLogToStderr {
    SrtpLogToStderr()
    {
        // Tests whether the variable exists, not its value, so KC_SRTP_LOG=0 turns the log on too.
        if (getenv("KC_SRTP_LOG"))
            setSrtpLogSink([](int level, const char *sender, const char *text) {
                fprintf(stderr, "[%d] %s: %s\n", level, sender, text);
            });
    }
};
inline SrtpLogToStderr g_srtpLogToStderr;
