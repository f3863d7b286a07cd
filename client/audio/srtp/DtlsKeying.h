#pragma once

#include "MediaAddress.h"
#include "MemberTransport.h"
#include "SrtpKeying.h"
#include "SrtpTypes.h"

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>

class RetransmitClock;
class SrtpTransport;

// DTLS-SRTP keying (RFC 5763, RFC 5764): agrees on the DTLS role and the
// peer's certificate fingerprint in SDP, runs the handshake over the member's
// RTP socket through memory BIOs and the record filter (one record per
// datagram), checks the peer certificate against the fingerprint, exports the
// keys and starts SRTP on the owning transport.
// Threads: SDP and media operations on the SIP thread, onPacket on the receive
// thread, retransmission ticks every 250 ms on the clock's thread. One lock
// serialises them; it is taken before the transport's lock, never after.
class DtlsKeying : public SrtpKeying {
public:
    enum Setup { kUnknown = 0, kActpass = 1, kActive = 2, kPassive = 3 };

    // With rtcpChannel, the second handshake that a peer without RTCP
    // multiplexing runs on the RTCP socket: it keys SRTCP only.
    explicit DtlsKeying(SrtpTransport *owner, bool rtcpChannel = false);
    ~DtlsKeying() override;

    // The certificate, key and supported profiles of the process.
    static int moduleInit();
    static void moduleShutdown();
    // "SHA-256 AB:CD:..." (or "SHA-1 ...") of cert.
    static int certFingerprint(X509 *cert, bool sha256, std::string *out);
    static std::string localFingerprint();
    // Maps an OpenSSL error code to a status (0 stays 0).
    static int statusFromSslError(unsigned long code);

    int method() const override { return PJMEDIA_SRTP_KEYING_DTLS_SRTP; }
    const char *name() const override { return "DTLS-SRTP"; }

    int mediaCreate(const SdpSession *remote, int index) override;
    int encodeSdp(SdpSession &local, const SdpSession *remote, int index) override;
    int mediaStart(SdpSession &local, const SdpSession &remote, int index) override;
    int mediaStop() override;

    bool hooksPackets() const override { return true; }
    int onPacket(const uint8_t *packet, int size) override;
    int onRtcpPacket(const uint8_t *packet, int size) override;

    Setup setup() const { return m_setup; }
    bool negotiationCompleted() const { return m_negoCompleted; }
    int fingerprintStatus() const { return m_fingerprintStatus; }

private:
    int parseSetupAndFingerprint(bool answering, const SdpSession &remote, int index);
    int remoteAddresses(const SdpSession &remote, int index);
    int attachMember(const MediaAddress &rtp, const MediaAddress &rtcp);
    void startRtcpChannel(const MemberTransport::Info &info);
    int completeRtcpChannel();
    int attachToRemote(const MemberTransport::Info &info);
    MediaAddress rtcpFor(const MediaAddress &rtp, bool portPlusOne) const;
    int sslCreate();
    void releaseSsl();
    void resetSession();
    int startHandshake();
    int sendPendingRecords();
    int exportKeys();
    int checkRemoteFingerprint();
    int statusFromQueue();
    void tick();
    void stopClock();
    void destroyClock();

    SrtpTransport *m_srtp;
    std::recursive_mutex m_lock;
    Setup m_setup = kUnknown;
    unsigned long m_lastSslError = 0;
    bool m_useIce = false;
    bool m_negoStarted = false;
    bool m_negoCompleted = false;
    std::string m_remoteFingerprint;
    int m_fingerprintStatus;
    MediaAddress m_remoteRtp;
    MediaAddress m_remoteRtcp;
    bool m_srtpNegoStarted = false;
    bool m_gotKeys = false;
    SrtpCrypto m_txCrypto;
    SrtpCrypto m_rxCrypto;
    uint8_t m_sendBuffer[1500];
    std::unique_ptr<RetransmitClock> m_clock;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_readBio = nullptr;
    BIO *m_writeBio = nullptr;
    BIO *m_filterBio = nullptr;
    bool m_filterTaken = false;
    bool m_rtcpChannel = false;
    std::unique_ptr<DtlsKeying> m_rtcp; // RTCP's handshake, when not multiplexed
};
