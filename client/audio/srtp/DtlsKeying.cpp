/*
 * Agrees on SRTP keys with the peer by a DTLS handshake on the media socket itself. The SDP calls
 * choose the role and store the peer's fingerprint; the handshake then runs on memory BIOs, fed by
 * onPacket() and drained by sendPendingRecords(), with a clock that repeats lost flights. When it
 * ends, the keys are exported, the peer's certificate is compared with the fingerprint, and the
 * SRTP transport is started, or the keys wait for mediaStart() if that has not run yet. A second
 * instance does the same for RTCP when it has its own socket. Certificate and profile list are
 * shared by the process and need moduleInit() first.
 */
#include "DtlsKeying.h"

#include "DtlsRecordFilter.h"
#include "RetransmitClock.h"
#include "SdpSession.h"
#include "SrtpLog.h"
#include "SrtpStatus.h"
#include "SrtpTransport.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <strings.h>

#include <cstring>
#include <vector>

using namespace pjstatus;

namespace {

const char *const kSender = "DTLS-SRTP";

// Pairs OpenSSL's name of a protection profile with the suite name that SRTP settings use.
struct Profile {
    const char *openssl;
    const char *suite;
};
const Profile kProfiles[] = {
    {"SRTP_AES128_CM_SHA1_80", "AES_CM_128_HMAC_SHA1_80"},
    {"SRTP_AES128_CM_SHA1_32", "AES_CM_128_HMAC_SHA1_32"},
    {"SRTP_AEAD_AES_256_GCM", "AEAD_AES_256_GCM"},
    {"SRTP_AEAD_AES_128_GCM", "AEAD_AES_128_GCM"},
};

// Process-wide: one certificate for every session, the supported profiles.
std::mutex g_moduleLock;
// SSL contexts take their own references, so sessions that still run survive moduleShutdown()
// freeing these two.
X509 *g_certificate = nullptr;
EVP_PKEY *g_privateKey = nullptr;
// The rows of kProfiles that the linked OpenSSL accepts; empty means not probed yet, or none
// accepted.
std::vector<Profile> g_supported;

const char *const kCommonName = "KelmoraConference";

// Builds a self-signed RSA certificate. Each step runs only if the earlier ones succeeded, and the
// globals are set only at the end, so a failure leaves them null and a later moduleInit() tries
// again.
int makeCertificate()
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *cert = X509_new();
    bool ok = key && cert;
    unsigned serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char *>(&serial), sizeof serial);
    // X.509 counts versions from zero: 2 means version 3.
    ok = ok && X509_set_version(cert, 2) == 1;
    // The mask clears the top bit, so the serial number is never negative.
    ok = ok && ASN1_INTEGER_set(X509_get_serialNumber(cert), serial & 0x7FFFFFFF) == 1;
    // Valid from one day ago, so a peer whose clock runs somewhat behind does not see a
    // certificate from the future; the end lies 365 days ahead.
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert), 31536000);
    X509_NAME *name = ok ? X509_get_subject_name(cert) : nullptr;
    ok = ok && name
         && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char *>(kCommonName), -1,
                                       -1, 0)
                == 1;
    // Issuer equals subject, which makes it self-signed. The name belongs to the certificate and
    // is not freed here.
    ok = ok && X509_set_issuer_name(cert, name) == 1;
    ok = ok && X509_set_pubkey(cert, key) == 1;
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    if (!ok) {
        // Both free functions accept null, so it does not matter which step failed.
        X509_free(cert);
        EVP_PKEY_free(key);
        return PJ_EUNKNOWN;
    }
    g_certificate = cert;
    g_privateKey = key;
    return PJ_SUCCESS;
}

// Tries each profile alone on a scratch context, because one unknown name in a joined list would
// make the whole list fail.
int fillProfiles()
{
    SSL_CTX *context = SSL_CTX_new(DTLS_method());
    if (!context)
        return PJ_ENOMEM;
    std::string text;
    for (const Profile &profile : kProfiles) {
        // This OpenSSL function returns 0 on success, unlike most of its neighbours.
        if (SSL_CTX_set_tlsext_use_srtp(context, profile.openssl) == 0) {
            g_supported.push_back(profile);
            text += std::string(":") + profile.suite;
        }
    }
    SSL_CTX_free(context);
    if (g_supported.empty()) {
        srtpPerror(4, kSender, PJMEDIA_SRTP_DTLS_ENOPROFILE, "Error getting SRTP profile");
        return PJMEDIA_SRTP_DTLS_ENOPROFILE;
    }
    srtpLog(4, kSender, "%s profile is supported", text.c_str());
    return PJ_SUCCESS;
}

int acceptAnyCertificate(int, X509_STORE_CTX *)
{
    // The peer is authenticated by the fingerprint from SDP, not by a chain.
    return 1;
}

bool isRtpProfile(const std::string &proto)
{
    static const char *const kProtos[] = {"RTP/AVP", "RTP/AVPF", "RTP/SAVP", "RTP/SAVPF",
                                          "UDP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVPF"};
    for (const char *known : kProtos)
        if (strcasecmp(proto.c_str(), known) == 0)
            return true;
    return false;
}

// A substring search, so the caller must mind words that contain one another.
bool containsNoCase(const std::string &text, const char *word)
{
    return strcasestr(text.c_str(), word) != nullptr;
}

// Text of nothing but white space gives an empty string.
std::string trim(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

// May be called repeatedly: certificate and profiles are each made only when absent. A new
// certificate would change the fingerprint that earlier SDP announced.
int DtlsKeying::moduleInit()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    OPENSSL_init_ssl(0, nullptr);
    if (!g_certificate) {
        const int status = makeCertificate();
        if (status != PJ_SUCCESS) {
            srtpPerror(4, kSender, status, "Failed generating DTLS certificate");
            return status;
        }
    }
    if (g_supported.empty())
        return fillProfiles();
    return PJ_SUCCESS;
}

void DtlsKeying::moduleShutdown()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    X509_free(g_certificate);
    EVP_PKEY_free(g_privateKey);
    g_certificate = nullptr;
    g_privateKey = nullptr;
    g_supported.clear();
}

// Writes the form SDP uses: hash name, a space, then upper-case hex pairs joined by colons.
// SHA-256 gives 8 + 32 * 3 - 1 = 103 characters. On failure *out is left alone.
int DtlsKeying::certFingerprint(X509 *cert, bool sha256, std::string *out)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!cert || X509_digest(cert, sha256 ? EVP_sha256() : EVP_sha1(), digest, &length) != 1)
        return PJ_EUNKNOWN;
    std::string text = sha256 ? "SHA-256 " : "SHA-1 ";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < length; ++i) {
        if (i)
            text += ':';
        // High half first: the byte 0x3F becomes "3F".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    if (text.size() + 1 > 128)
        return PJ_ETOOSMALL;
    *out = text;
    return PJ_SUCCESS;
}

// Empty when there is no certificate, as before moduleInit() or after moduleShutdown().
std::string DtlsKeying::localFingerprint()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    std::string text;
    certFingerprint(g_certificate, true, &text);
    return text;
}

int DtlsKeying::statusFromSslError(unsigned long code)
{
    if (code == 0)
        return 0;
    // Folds library and reason into one number: library 20 with reason 100 gives 24100. Above
    // 50000 only the reason is kept, so the result stays in a bounded range above kSslErrorBase.
    int status = ERR_GET_LIB(code) * 1200 + ERR_GET_REASON(code);
    if (status > 50000)
        status = ERR_GET_REASON(code);
    return status ? kSslErrorBase + status : 0;
}

// Takes the oldest error from the thread's OpenSSL queue. An empty queue still yields a failure
// code, since callers come here only after something failed.
int DtlsKeying::statusFromQueue()
{
    m_lastSslError = ERR_get_error();
    const int status = statusFromSslError(m_lastSslError);
    return status ? status : PJ_EUNKNOWN;
}

DtlsKeying::DtlsKeying(SrtpTransport *owner, bool rtcpChannel)
    : m_srtp(owner), m_fingerprintStatus(PJ_EPENDING), m_rtcpChannel(rtcpChannel)
{
    // The RTCP channel follows the addresses of the RTP one.
    m_useIce = rtcpChannel;
}

DtlsKeying::~DtlsKeying()
{
    // Must come before the lock: a running tick needs m_lock to finish, and the clock's callback
    // uses this object.
    destroyClock();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    releaseSsl();
}

// Builds context, SSL object and BIO chain, or nothing: each failure path undoes what was made, so
// a later call starts afresh. An existing session is kept as it is. The caller holds m_lock.
int DtlsKeying::sslCreate()
{
    if (m_ssl)
        return PJ_SUCCESS;
    m_context = SSL_CTX_new(DTLS_method());
    if (!m_context)
        return statusFromQueue();
    std::string profiles;
    {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        if (g_supported.empty()) {
            SSL_CTX_free(m_context);
            m_context = nullptr;
            return PJMEDIA_SRTP_DTLS_ENOPROFILE;
        }
        // The outer loop runs over the configured suites, so the offered list keeps their order of
        // preference. The size check bounds the joined text below 100 characters; names beyond
        // that are left out.
        for (const SrtpCrypto &crypto : m_srtp->setting().crypto) {
            for (const Profile &profile : g_supported)
                if (crypto.name == profile.suite && profiles.size() + 24 < 100) {
                    profiles += std::string(":") + profile.openssl;
                    break;
                }
        }
        // The + 1 skips the leading colon. With no common suite the result is forced to 1, so the
        // error path below handles that case too.
        const int result = profiles.empty()
                               ? 1
                               : SSL_CTX_set_tlsext_use_srtp(m_context, profiles.c_str() + 1);
        srtpLog(4, kSender, "Setting crypto [%s], errcode=%d", profiles.c_str(), result);
        if (result != 0) {
            SSL_CTX_free(m_context);
            m_context = nullptr;
            return profiles.empty() ? PJMEDIA_SRTP_DTLS_ENOPROFILE : statusFromQueue();
        }
        SSL_CTX_set_cipher_list(m_context, "DEFAULT");
        SSL_CTX_use_certificate(m_context, g_certificate);
        SSL_CTX_use_PrivateKey(m_context, g_privateKey);
        SSL_CTX_check_private_key(m_context);
    }
    m_ssl = SSL_new(m_context);
    if (!m_ssl) {
        const int status = statusFromQueue();
        SSL_CTX_free(m_context);
        m_context = nullptr;
        return status;
    }
    if (!DTLS_set_link_mtu(m_ssl, 1500))
        srtpLog(4, kSender, "Ignored failure in setting MTU to %d (too small?)", 1500);
    // Asking for the certificate is what makes a client send one; without it the server side would
    // have nothing to compare with the SDP fingerprint.
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptAnyCertificate);

    m_readBio = BIO_new(BIO_s_mem());
    m_writeBio = BIO_new(BIO_s_mem());
    int status = PJ_SUCCESS;
    // The filter's BIO method is counted across sessions; m_filterTaken remembers that this one
    // holds a count to give back.
    m_filterTaken = kelmora_dtls_bio_filter_init() == 0;
    if (!m_filterTaken || !m_readBio || !m_writeBio)
        status = PJ_ENOMEM;
    if (status == PJ_SUCCESS)
        m_filterBio = BIO_new(BIO_kelmora_dtls_filter());
    if (!m_filterBio)
        status = PJ_ENOMEM;
    if (status != PJ_SUCCESS) {
        // The SSL object does not own the BIOs yet, so they are freed by hand here. After
        // SSL_set_bio() only SSL_free() may do it.
        BIO_free(m_readBio);
        BIO_free(m_writeBio);
        m_readBio = m_writeBio = nullptr;
        SSL_free(m_ssl);
        m_ssl = nullptr;
        SSL_CTX_free(m_context);
        m_context = nullptr;
        if (m_filterTaken)
            kelmora_dtls_bio_filter_uninit();
        m_filterTaken = false;
        return status;
    }
    BIO_set_close(m_readBio, BIO_CLOSE);
    BIO_set_close(m_writeBio, BIO_CLOSE);
    BIO_set_close(m_filterBio, BIO_CLOSE);
    // OpenSSL writes into the filter, which notes the size of each write and passes the bytes to
    // m_writeBio. Incoming packets enter through m_readBio.
    BIO_push(m_filterBio, m_writeBio);
    SSL_set_bio(m_ssl, m_readBio, m_filterBio);
    return PJ_SUCCESS;
}

void DtlsKeying::releaseSsl()
{
    if (m_ssl) {
        // SSL_shutdown() is an error while a handshake is still running, so it is called only
        // outside one.
        if (SSL_in_init(m_ssl) == 0)
            SSL_shutdown(m_ssl);
        // Frees the filter and both memory BIOs.
        SSL_free(m_ssl);
        m_ssl = nullptr;
        m_readBio = m_writeBio = m_filterBio = nullptr;
    }
    SSL_CTX_free(m_context);
    m_context = nullptr;
    // Only a session that took the counted method gives it back.
    if (m_filterTaken)
        kelmora_dtls_bio_filter_uninit();
    m_filterTaken = false;
}

// Forgets handshake and keys after the peer changed its role or certificate. The role and the new
// fingerprint stay, since callers have just parsed them. The clock may stay as well: tick() does
// nothing without an SSL object.
void DtlsKeying::resetSession()
{
    m_rtcp.reset();
    releaseSsl();
    m_negoStarted = false;
    m_negoCompleted = false;
    m_gotKeys = false;
    m_fingerprintStatus = PJ_EPENDING;
}

// Only pauses the clock. It may run with m_lock held and even from within a tick, where destroying
// the clock would wait for itself.
void DtlsKeying::stopClock()
{
    if (m_clock)
        m_clock->stop();
}

void DtlsKeying::destroyClock()
{
    // Not under m_lock: destruction waits for a running tick, which takes it.
    std::unique_ptr<RetransmitClock> clock;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        clock = std::move(m_clock);
    }
    clock.reset();
}

// Starts the handshake in the role of m_setup; anything but kActive acts as the server. Calling it
// again once started does nothing and returns success, so the SDP calls, the ICE callback and
// onPacket() may each try. The caller holds m_lock.
int DtlsKeying::startHandshake()
{
    int status = sslCreate();
    if (status != PJ_SUCCESS)
        return status;
    if (m_negoStarted || SSL_is_init_finished(m_ssl))
        return PJ_SUCCESS;
    if (m_setup == kActive)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
    const int result = SSL_do_handshake(m_ssl);
    if (result < 0) {
        const int error = SSL_get_error(m_ssl, result);
        // The normal result: a client has written its first flight and waits for the answer, a
        // server waits for the client. The flight lies in the memory BIO until it is sent here.
        if (error == SSL_ERROR_WANT_READ) {
            status = sendPendingRecords();
            if (status != PJ_SUCCESS) {
                stopClock();
                return status;
            }
        } else if (error != SSL_ERROR_NONE) {
            // Only SSL_ERROR_SSL leaves details in the error queue; for the others the
            // SSL_get_error() code itself is turned into a status.
            status = error == SSL_ERROR_SSL ? statusFromQueue() : statusFromSslError(error);
            srtpPerror(2, kSender, status, "SSL_do_handshake() error");
            stopClock();
            return status;
        }
    }
    // Ticks every 250 ms, but OpenSSL decides in tick() whether its own retransmission time has
    // passed. The clock object is reused if a session is restarted.
    if (!m_clock)
        m_clock = std::make_unique<RetransmitClock>(250, [this] { tick(); });
    m_clock->start();
    m_negoStarted = true;
    srtpLog(4, kSender, "DTLS-SRTP negotiation initiated as %s",
            m_setup == kActive ? "client" : "server");
    return PJ_SUCCESS;
}

void DtlsKeying::tick()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_ssl)
        return;
    // Positive only when a timeout expired and a flight was queued again.
    if (DTLSv1_handle_timeout(m_ssl) > 0)
        sendPendingRecords();
}

// Sends what OpenSSL has queued, then checks whether the handshake has just finished and, the
// first time, hands the keys on. Sending comes first because the last flight of our side must
// leave even though our own handshake is already done. The caller holds m_lock.
int DtlsKeying::sendPendingRecords()
{
    MemberTransport *member = m_srtp->member();
    // On the filter this gives the size of the next single write, not the total waiting in
    // m_writeBio.
    long pending = BIO_ctrl_pending(m_filterBio);
    while (pending > 0) {
        // Each queued size is one write of the DTLS layer: read exactly that
        // much, so one record leaves per datagram. A write larger than the
        // buffer cannot come from DTLS at MTU 1500; it is read in pieces.
        long left = pending;
        while (left > 0) {
            const int chunk = static_cast<int>(std::min<long>(left, sizeof m_sendBuffer));
            const int n = BIO_read(m_writeBio, m_sendBuffer, chunk);
            if (n <= 0)
                break;
            // A lost datagram is retransmitted.
            if (m_rtcpChannel)
                member->sendRtcp(m_sendBuffer, n, nullptr);
            else
                member->sendRtp(m_sendBuffer, n);
            left -= n;
        }
        pending = BIO_ctrl_pending(m_filterBio);
    }
    if (m_negoCompleted || !SSL_is_init_finished(m_ssl))
        return PJ_SUCCESS;

    // Set before the keys are handled, so this part runs once per session whatever the outcome.
    m_negoCompleted = true;
    stopClock();
    if (m_rtcpChannel)
        return completeRtcpChannel();
    srtpLog(2, kSender, "DTLS-SRTP negotiation completed!");
    int status = exportKeys();
    if (status != PJ_SUCCESS) {
        srtpPerror(4, kSender, status, "Failed to get SRTP material");
    } else {
        // An offerer can finish the handshake before the answer brings the fingerprint. The status
        // then stays pending and mediaStart() makes the check.
        if (!m_remoteFingerprint.empty() && m_fingerprintStatus == PJ_EPENDING)
            m_fingerprintStatus = checkRemoteFingerprint();
        if (!m_remoteFingerprint.empty() && m_fingerprintStatus != PJ_SUCCESS) {
            status = m_fingerprintStatus;
            srtpPerror(4, kSender, status,
                       "Fingerprint specified in remote SDP doesn't match to actual remote "
                       "certificate fingerprint!");
        } else if (m_srtpNegoStarted) {
            // The flag says that mediaStart() has registered pending keying; it is cleared so that
            // it is taken back only once. If mediaStart() has not run yet, the keys stay in
            // m_txCrypto and m_rxCrypto for it.
            m_srtpNegoStarted = false;
            m_srtp->removePendingKeying();
            m_srtp->negotiatedTx() = m_txCrypto;
            m_srtp->negotiatedRx() = m_rxCrypto;
            status = m_srtp->startNegotiated(name());
            if (status != PJ_SUCCESS)
                srtpPerror(4, kSender, status, "Failed starting SRTP");
        }
    }
    if (m_srtp->setting().onSrtpNegoComplete)
        m_srtp->setting().onSrtpNegoComplete(m_srtp, status);
    return status;
}

// RTCP's handshake ended: its keys, from a peer with the fingerprint of the
// description, protect RTCP from now on.
int DtlsKeying::completeRtcpChannel()
{
    srtpLog(2, kSender, "DTLS-SRTP negotiation on the RTCP socket completed");
    int status = exportKeys();
    if (status == PJ_SUCCESS && !m_remoteFingerprint.empty())
        status = m_fingerprintStatus = checkRemoteFingerprint();
    // Stricter than the RTP channel: no later SDP step checks this one, so without a fingerprint
    // its keys are refused.
    if (status == PJ_SUCCESS && m_remoteFingerprint.empty())
        status = PJMEDIA_SRTP_DTLS_EPEERNOCERT;
    if (status == PJ_SUCCESS)
        status = m_srtp->startRtcp(m_txCrypto, m_rxCrypto);
    if (status != PJ_SUCCESS)
        srtpPerror(4, kSender, status, "RTCP keys not used");
    return status;
}

int DtlsKeying::onRtcpPacket(const uint8_t *packet, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_rtcp ? m_rtcp->onPacket(packet, size) : PJ_EIGNORED;
}

// A peer without RTCP multiplexing runs a second handshake on the RTCP
// socket, in the same roles and with the same certificates.
void DtlsKeying::startRtcpChannel(const MemberTransport::Info &info)
{
    // Equal local addresses mean that RTP and RTCP share a socket and one handshake serves both.
    // The first test keeps the RTCP instance from making another one.
    if (m_rtcpChannel || m_rtcp || info.localRtp == info.localRtcp)
        return;
    m_rtcp = std::make_unique<DtlsKeying>(m_srtp, true);
    m_rtcp->m_setup = m_setup == kActive ? kActive : kPassive;
    m_rtcp->m_remoteFingerprint = m_remoteFingerprint;
    // As the server it has nothing to send yet; its handshake starts with the first packet that
    // reaches onRtcpPacket().
    if (m_rtcp->m_setup == kActive) {
        std::lock_guard<std::recursive_mutex> lock(m_rtcp->m_lock);
        const int status = m_rtcp->startHandshake();
        if (status != PJ_SUCCESS)
            srtpPerror(4, kSender, status, "Failed starting DTLS nego on the RTCP socket");
    }
}

// Derives both directions' master keys from the finished handshake and sets m_gotKeys only when
// all went well. It does not check the peer's identity; callers do that before they use the keys.
int DtlsKeying::exportKeys()
{
    const SRTP_PROTECTION_PROFILE *profile = SSL_get_selected_srtp_profile(m_ssl);
    if (!profile)
        return PJMEDIA_SRTP_DTLS_ENOCRYPTO;
    m_txCrypto = SrtpCrypto();
    m_rxCrypto = SrtpCrypto();
    const Profile *row = nullptr;
    // Looks the row up by OpenSSL's name to get the suite name; an index of 0 or less counts as
    // unsupported.
    for (const Profile &candidate : kProfiles)
        if (strcasecmp(candidate.openssl, profile->name) == 0)
            row = &candidate;
    if (!row || crypto_suite_index(row->suite) <= 0)
        return PJMEDIA_SRTP_ENOTSUPCRYPTO;
    unsigned char material[128];
    static const char kLabel[] = "EXTRACTOR-dtls_srtp";
    // 19 is the label's length without its final zero byte. Both peers must use the same label and
    // no context, or their keys differ.
    if (SSL_export_keying_material(m_ssl, material, sizeof material, kLabel, 19, nullptr, 0, 0)
        != 1)
        return PJMEDIA_SRTP_EINKEYLEN;
    const SrtpSuite &suite = srtpSuite(crypto_suite_index(row->suite));
    const int k = suite.cipherKeyLen - kSaltLength, s = kSaltLength;
    const char *m = reinterpret_cast<const char *>(material);
    // With key length k and salt length s, the block holds client key at 0, server key at k,
    // client salt at 2k and server salt at 2k + s.
    const std::string clientKey(m, k), serverKey(m + k, k), clientSalt(m + 2 * k, s),
        serverSalt(m + 2 * k + s, s);
    OPENSSL_cleanse(material, sizeof material);
    const bool client = m_setup == kActive;
    // Each side sends with its own write key, so the client's sending key is the server's
    // receiving key. Each key is stored with its salt directly behind it.
    m_txCrypto = {client ? clientKey + clientSalt : serverKey + serverSalt, suite.name, 0};
    m_rxCrypto = {client ? serverKey + serverSalt : clientKey + clientSalt, suite.name, 0};
    m_gotKeys = true;
    return PJ_SUCCESS;
}

// Hashes the certificate the peer really used with the algorithm its SDP names, then compares the
// full texts without regard to case. An unknown algorithm is an error, not a pass.
int DtlsKeying::checkRemoteFingerprint()
{
    bool sha256;
    if (strncasecmp(m_remoteFingerprint.c_str(), "SHA-256 ", 8) == 0) {
        sha256 = true;
    } else if (strncasecmp(m_remoteFingerprint.c_str(), "SHA-1 ", 6) == 0) {
        sha256 = false;
    } else {
        srtpLog(4, kSender,
                "Hash algo specified in remote SDP for its DTLS certificate fingerprint is not "
                "supported");
        return PJ_ENOTSUP;
    }
    X509 *peer = SSL_get1_peer_certificate(m_ssl);
    if (!peer)
        return PJMEDIA_SRTP_DTLS_EPEERNOCERT;
    std::string text;
    const int status = certFingerprint(peer, sha256, &text);
    // SSL_get1_peer_certificate() returned a reference of our own.
    X509_free(peer);
    if (status != PJ_SUCCESS)
        return status;
    return strcasecmp(text.c_str(), m_remoteFingerprint.c_str()) == 0
               ? PJ_SUCCESS
               : PJMEDIA_SRTP_DTLS_EFPNOTMATCH;
}

// Takes DTLS packets from the media socket; PJ_EIGNORED tells the caller that the packet is
// something else, such as RTP, whose first byte is 128 or more.
int DtlsKeying::onPacket(const uint8_t *packet, int size)
{
    {
        // The first packet after completion ends the retransmission clock.
        bool done;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            done = m_clock && m_negoCompleted;
        }
        // Done here and not at completion, because completion can happen inside a tick, and
        // outside m_lock, because destruction waits for that tick.
        if (done)
            destroyClock();
    }
    // RFC 5764 §5.1.2: first bytes 20..63 are DTLS.
    if (size <= 0 || packet[0] < 20 || packet[0] > 63)
        return PJ_EIGNORED;

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    MemberTransport *member = m_srtp->member();
    // Without ICE, replies follow the address the peer really sends from, which behind a NAT
    // differs from the one in its SDP. This ends with the handshake.
    if (!m_useIce && !m_negoCompleted) {
        const MemberTransport::Info info = member->info();
        if (info.lastRtpSource.hasHost() && info.lastRtpSource != m_remoteRtp) {
            m_remoteRtp = info.lastRtpSource;
            attachToRemote(info);
        }
    }
    // A packet that arrives while we still offer both roles shows that the peer took the active
    // one, so we become the server before its answer is seen.
    if (!m_negoStarted && (m_setup == kActpass || m_setup == kPassive)) {
        m_setup = kPassive;
        const int status = startHandshake();
        if (status != PJ_SUCCESS)
            return status;
    }
    // We are the client and have not started yet, so there is no session to give the packet to.
    if (!m_ssl)
        return PJ_SUCCESS;
    if (BIO_write(m_readBio, packet, size) < size)
        return statusFromQueue();
    unsigned char scratch[128];
    // Reading drives the handshake forward. Application data has no use here and is thrown away.
    while (SSL_read(m_ssl, scratch, sizeof scratch) > 0) {
    }
    // A read that merely wants more input or fails may leave errors that statusFromQueue() would
    // later report for another call.
    ERR_clear_error();
    sendPendingRecords();
    return PJ_SUCCESS;
}

MediaAddress DtlsKeying::rtcpFor(const MediaAddress &rtp, bool portPlusOne) const
{
    MediaAddress rtcp = rtp;
    if (portPlusOne)
        rtcp.port = rtp.port + 1;
    return rtcp;
}

int DtlsKeying::attachMember(const MediaAddress &rtp, const MediaAddress &rtcp)
{
    return m_srtp->attach(rtp, rtcp, nullptr, nullptr);
}

// Attaches to the remote RTP address; RTCP goes to the same address when the
// member multiplexes, else to the known remote RTCP address, else to port + 1.
int DtlsKeying::attachToRemote(const MemberTransport::Info &info)
{
    MediaAddress rtcp;
    if (info.localRtp == info.localRtcp)
        rtcp = m_remoteRtp;
    else if (m_remoteRtcp.hasHost())
        rtcp = m_remoteRtcp;
    else
        rtcp = rtcpFor(m_remoteRtp, true);
    return attachMember(m_remoteRtp, rtcp);
}

// Takes our role and the peer's fingerprint from its SDP; answering is true when that SDP is an
// offer. Without a usable setup attribute there is no telling who starts, so it fails.
int DtlsKeying::parseSetupAndFingerprint(bool answering, const SdpSession &remote, int index)
{
    const SdpAttribute *setup = sdpFindAttribute(remote, index, "setup");
    if (!setup)
        return PJMEDIA_SRTP_ESDPAMBIGUEANS;
    // We take the role opposite to the peer's, and the active one when an offer leaves the choice
    // to us. In an answer "actpass" is no decision and ends in the error below.
    if (containsNoCase(setup->value, "passive")
        || (answering && containsNoCase(setup->value, "actpass")))
        m_setup = kActive;
    else if (containsNoCase(setup->value, "active"))
        m_setup = kPassive;
    else
        return PJMEDIA_SRTP_ESDPAMBIGUEANS;
    const SdpAttribute *fingerprint = sdpFindAttribute(remote, index, "fingerprint");
    if (!fingerprint)
        return PJMEDIA_SRTP_DTLS_ENOFPRINT;
    const std::string value = trim(fingerprint->value);
    // A value that differs only in case keeps the old text, as it names the same certificate.
    if (strcasecmp(value.c_str(), m_remoteFingerprint.c_str()) != 0)
        m_remoteFingerprint = value;
    return PJ_SUCCESS;
}

int DtlsKeying::remoteAddresses(const SdpSession &remote, int index)
{
    const SdpConnection &connection = sdpConnection(remote, index);
    if (connection.netType != "IN" || (connection.addrType != "IP4" && connection.addrType != "IP6"))
        return PJ_EAFNOTSUP;
    const SdpMedia &media = remote.media[index];
    m_remoteRtp = {connection.address, media.port, connection.addrType == "IP6"};
    m_remoteRtcp = MediaAddress();
    if (const SdpAttribute *rtcp = media.find("rtcp")) {
        // a=rtcp:<port> [IN IP4 <address>] (RFC 3605)
        int port = 0;
        char net[8] = {0}, type[8] = {0}, address[64] = {0};
        // The widths leave room for the final zero. "5001" gives one field: port 5001 on the RTP
        // host. With all four fields the given address is used.
        const int fields =
            sscanf(rtcp->value.c_str(), "%d %7s %7s %63s", &port, net, type, address);
        if (fields >= 1 && port > 0 && port <= 65535) {
            if (fields == 4)
                m_remoteRtcp = {address, port, strcmp(type, "IP6") == 0};
            else
                m_remoteRtcp = {m_remoteRtp.host, port, m_remoteRtp.ipv6};
        }
    }
    // No attribute, or one with a bad port, leaves the default of RTP port plus one: 4000 gives
    // 4001.
    if (!m_remoteRtcp.hasHost())
        m_remoteRtcp = rtcpFor(m_remoteRtp, true);
    return PJ_SUCCESS;
}

int DtlsKeying::mediaCreate(const SdpSession *remote, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // An offerer has no remote SDP to judge yet. An answerer declines media that is not RTP, has
    // no fingerprint, or for which SRTP is disabled.
    if (!m_srtp->offererSide()) {
        if (!remote || index < 0 || index >= static_cast<int>(remote->media.size()))
            return PJMEDIA_SRTP_ESDPINTRANSPORT;
        if (!isRtpProfile(remote->media[index].proto)
            || !sdpFindAttribute(*remote, index, "fingerprint")
            || m_srtp->setting().use == PJMEDIA_SRTP_DISABLED)
            return PJMEDIA_SRTP_ESDPINTRANSPORT;
    }
    // Makes the next negotiation compare the fingerprint again, even if the handshake is kept.
    m_fingerprintStatus = PJ_EPENDING;
    return PJ_SUCCESS;
}

int DtlsKeying::encodeSdp(SdpSession &local, const SdpSession *remote, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (index < 0 || index >= static_cast<int>(local.media.size()))
        return PJ_EINVAL;
    SdpMedia &media = local.media[index];
    if (m_srtp->offererSide()) {
        // A first offer leaves the role open with "actpass"; a later one repeats the role already
        // agreed, so the running session need not restart.
        if (!media.find("setup") && !local.find("setup")) {
            if (m_setup == kUnknown)
                m_setup = kActpass;
            media.add("setup", m_setup == kActive    ? "active"
                               : m_setup == kPassive ? "passive"
                                                     : "actpass");
        }
        media.proto = "UDP/TLS/RTP/SAVP";
    } else {
        if (!remote || index >= static_cast<int>(remote->media.size()))
            return PJ_EINVAL;
        // Saved because parsing overwrites both, and a change in either means that the peer starts
        // a new DTLS session.
        const Setup previousSetup = m_setup;
        const std::string previousFingerprint = m_remoteFingerprint;
        const int status = parseSetupAndFingerprint(true, *remote, index);
        if (status != PJ_SUCCESS)
            return status;
        media.add("setup", m_setup == kActive ? "active" : "passive");
        if ((previousSetup != kUnknown && previousSetup != m_setup)
            || (!previousFingerprint.empty()
                && strcasecmp(previousFingerprint.c_str(), m_remoteFingerprint.c_str()) != 0))
            resetSession();
        media.proto = remote->media[index].proto;
    }
    media.add("fingerprint", localFingerprint());

    // Attaches already here, before negotiation is over, because the peer's first DTLS packet can
    // arrive ahead of its answer.
    if (!m_negoCompleted) {
        MemberTransport *member = m_srtp->member();
        const MemberTransport::Info info = member->info();
        if (!m_srtp->offererSide()) {
            const int status = remoteAddresses(*remote, index);
            if (status != PJ_SUCCESS)
                return status;
        }
        // An offerer does not know the remote address yet and attaches with its local one in its
        // place; onPacket() or mediaStart() attaches to the real one later.
        const MediaAddress rtp = m_remoteRtp.hasHost() ? m_remoteRtp : info.localRtp;
        MediaAddress rtcp;
        if (info.localRtp == info.localRtcp)
            rtcp = rtp;
        else if (m_remoteRtcp.hasHost())
            rtcp = m_remoteRtcp;
        else
            rtcp = info.localRtcp;
        if (attachMember(rtp, rtcp) == PJ_SUCCESS && info.isUdp)
            member->mediaStart(nullptr, nullptr, -1);
        // With ICE active no path is known yet, so the start is left to mediaStart().
        if (m_setup == kActive && !info.iceActive) {
            const int status = startHandshake();
            if (status != PJ_SUCCESS)
                return status;
        }
    }
    return PJ_SUCCESS;
}

int DtlsKeying::mediaStart(SdpSession &, const SdpSession &remote, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_srtp->offererSide()) {
        const Setup previousSetup = m_setup;
        const std::string previousFingerprint = m_remoteFingerprint;
        const int status = parseSetupAndFingerprint(false, remote, index);
        if (status != PJ_SUCCESS)
            return status;
        // Going from "actpass" to a fixed role is the normal end of an offer, not a change. A
        // fingerprint seen for the first time does not reset either, so a handshake that ran ahead
        // of the answer is kept.
        if ((previousSetup != kActpass && previousSetup != m_setup)
            || (!previousFingerprint.empty()
                && strcasecmp(previousFingerprint.c_str(), m_remoteFingerprint.c_str()) != 0))
            resetSession();
    }
    MemberTransport *member = m_srtp->member();
    const MemberTransport::Info info = member->info();
    m_useIce = info.iceActive;
    // Comes after parsing and any reset, since the RTCP instance copies role and fingerprint and a
    // reset would discard it.
    startRtcpChannel(info);

    // The handshake ended before this call, so the keys only need the fingerprint check that may
    // have been impossible then.
    if (m_gotKeys) {
        m_srtp->negotiatedTx() = m_txCrypto;
        m_srtp->negotiatedRx() = m_rxCrypto;
        if (!m_remoteFingerprint.empty()) {
            if (m_fingerprintStatus == PJ_EPENDING)
                m_fingerprintStatus = checkRemoteFingerprint();
            if (m_fingerprintStatus != PJ_SUCCESS) {
                srtpPerror(4, kSender, m_fingerprintStatus,
                           "Fingerprint specified in remote SDP doesn't match to actual remote "
                           "certificate fingerprint!");
                // Keys from an unauthenticated peer are never used.
                m_srtp->negotiatedTx() = SrtpCrypto();
                m_srtp->negotiatedRx() = SrtpCrypto();
                return m_fingerprintStatus;
            }
        }
        return PJ_SUCCESS;
    }

    // Matched by removePendingKeying() in sendPendingRecords() once the handshake has ended and
    // the fingerprint fits.
    m_srtp->addPendingKeying();
    m_srtpNegoStarted = true;
    if (m_setup == kActive) {
        if (m_useIce && !info.iceRunning) {
            member->addIceCompleteCallback([this](int status) {
                if (status != PJ_SUCCESS)
                    return;
                // The callback runs later and so takes the lock itself; the role is tested again
                // because new SDP may have changed it meanwhile.
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                if (m_setup != kActive)
                    return;
                const int result = startHandshake();
                if (result != PJ_SUCCESS)
                    srtpPerror(4, kSender, result, "Failed starting DTLS nego");
            });
        } else {
            // An offerer learns the remote address only from the answer; an answerer has it from
            // encodeSdp().
            if (!m_remoteRtp.hasHost()) {
                const int status = remoteAddresses(remote, index);
                if (status != PJ_SUCCESS)
                    return status;
            }
            attachToRemote(info);
            return startHandshake();
        }
    }
    // As the server we wait: onPacket() starts the handshake when the client's first packet
    // arrives.
    return PJ_SUCCESS;
}

// Stops retransmission here and on the RTCP channel but keeps session and keys. The clock is not
// destroyed, since m_lock is held and a running tick may be waiting for it.
int DtlsKeying::mediaStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    stopClock();
    if (m_rtcp)
        m_rtcp->mediaStop();
    return PJ_SUCCESS;
}
