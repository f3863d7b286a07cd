#pragma once

#include "MemberTransport.h"
#include "SrtpKeying.h"
#include "SrtpTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct srtp_ctx_t_;
struct SdpSession;

// Process-wide libsrtp set-up. mediastreamer2 initialises libsrtp too, so an
// "already initialised" library is accepted. The DTLS module is initialised
// with it. Thread-safe.
int pjmedia_srtp_init_lib();
// Shuts libsrtp and the DTLS module down; every transport must be gone.
void srtp_library_deinit();

// The SRTP media transport: protects outgoing RTP/RTCP of one media line and
// unprotects incoming packets, keyed by SDES or DTLS-SRTP. It sits on a
// MemberTransport, which it owns when the setting's closeMemberTp holds.
// Threads: the SDP and media operations run on the SIP thread; sendRtp on the
// stream's send thread, sendRtcp on its RTCP thread (one sender each); the
// receive callbacks on the member's receive thread. The application callbacks
// are called outside the transport's lock.
class SrtpTransport {
public:
    using Receive = MemberTransport::Receive;

    ~SrtpTransport();
    SrtpTransport(const SrtpTransport &) = delete;
    SrtpTransport &operator=(const SrtpTransport &) = delete;

    // pjmedia_transport_srtp_create: null setting gives the defaults.
    static int create(MemberTransport *member, const SrtpSetting *setting,
                      std::unique_ptr<SrtpTransport> *out);

    int start(const SrtpCrypto *tx, const SrtpCrypto *rx); // pjmedia_transport_srtp_start
    int stop();                                             // pjmedia_transport_srtp_stop
    // Keys of RTCP's own DTLS handshake (a peer that does not multiplex).
    int startRtcp(const SrtpCrypto &tx, const SrtpCrypto &rx);

    // Application side.
    int attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp, Receive rtp,
               Receive rtcp);
    void detach();
    int sendRtp(const uint8_t *packet, int size);
    int sendRtcp(const uint8_t *packet, int size, const MediaAddress *to = nullptr);

    // Offer/answer.
    int mediaCreate(const SdpSession *remote, int index);
    int encodeSdp(SdpSession &local, const SdpSession *remote, int index);
    int mediaStart(SdpSession &local, const SdpSession &remote, int index);
    int mediaStop();

    SrtpInfo info() const;

    // The member's receive callbacks (public for the member adapters).
    void onMemberRtp(uint8_t *packet, int size);
    void onMemberRtcp(uint8_t *packet, int size);

    // For the keyings.
    const SrtpSetting &setting() const { return m_setting; }
    SrtpSetting &mutableSetting() { return m_setting; }
    bool offererSide() const { return m_offererSide; }
    SrtpUse peerUse() const { return m_peerUse; }
    void setPeerUse(SrtpUse use) { m_peerUse = use; }
    SrtpCrypto &negotiatedTx() { return m_txNegotiated; }
    SrtpCrypto &negotiatedRx() { return m_rxNegotiated; }
    const SrtpCrypto &txInForce() const { return m_txPolicy; }
    MemberTransport *member() const { return m_member; }
    bool started() const { return m_started; }
    void addPendingKeying() { ++m_keyingPending; }
    void removePendingKeying()
    {
        if (m_keyingPending > 0)
            --m_keyingPending;
    }
    // Starts SRTP with the negotiated crypto (or marks SRTP not active).
    int startNegotiated(const char *keyingName);
    bool sessionInited() const;
    int probation() const { return m_probation; }
    bool bypass() const { return m_bypass; }
    const std::vector<SrtpKeying *> &activeKeyings() const { return m_activeKeyings; }

private:
    SrtpTransport() = default;
    // libsrtp sessions for the pair (no flags: both directions protected).
    static int createSessions(const SrtpCrypto &tx, const SrtpCrypto &rx, srtp_ctx_t_ **txOut,
                              srtp_ctx_t_ **rxOut);
    int startLocked(const SrtpCrypto &tx, const SrtpCrypto &rx);
    void stopLocked();
    void stopRtcpLocked();
    void handleRtcp(uint8_t *packet, int size);
    int protect(const uint8_t *packet, int size, bool rtcp, int *length);

    mutable std::recursive_mutex m_lock;
    SrtpSetting m_setting;
    MemberTransport *m_member = nullptr;
    bool m_memberAttached = false;

    uint8_t m_rtpBuffer[1500];
    uint8_t m_rtcpBuffer[1500];

    bool m_rtcpMux = false;
    bool m_offererSide = false;
    bool m_bypass = false;
    bool m_started = false;
    SrtpUse m_peerUse = PJMEDIA_SRTP_DISABLED;
    int m_probation = 100;

    SrtpCrypto m_txPolicy, m_rxPolicy;         // in force
    SrtpCrypto m_txNegotiated, m_rxNegotiated; // from the current negotiation
    srtp_ctx_t_ *m_txSession = nullptr;
    srtp_ctx_t_ *m_rxSession = nullptr;
    // RTCP's own sessions, keyed by a DTLS handshake on the RTCP socket; while
    // null RTCP uses the RTP sessions.
    srtp_ctx_t_ *m_txRtcpSession = nullptr;
    srtp_ctx_t_ *m_rxRtcpSession = nullptr;

    Receive m_rtpCallback;
    Receive m_rtcpCallback;

    std::vector<std::unique_ptr<SrtpKeying>> m_keyings;
    std::vector<SrtpKeying *> m_activeKeyings;
    int m_keyingPending = 0;
};

// The largest packets that leave room for what protection appends.
constexpr int kMaxRtpPacket = 1356;
constexpr int kMaxRtcpPacket = 1352;
