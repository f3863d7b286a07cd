/*
 * Wraps a member transport so that RTP and RTCP are protected on sending and unprotected on
 * receipt. The media calls run in the order mediaCreate, encodeSdp, mediaStart, mediaStop; each
 * passes through the member and then the active keyings, which narrow down to one and leave their
 * keys in m_txNegotiated and m_rxNegotiated. startNegotiated() turns those keys into libsrtp
 * sessions, or switches to bypass, where packets pass unchanged. Sessions, policies and callbacks
 * are shared between the signalling and packet paths under the recursive m_lock; received packets
 * reach the callbacks after it is released.
 */
#include "SrtpTransport.h"

#include "DtlsKeying.h"
#include "SdesKeying.h"
#include "SdpSession.h"
#include "SrtpLog.h"
#include "SrtpStatus.h"

#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>
#include <strings.h>

#include <cstring>

using namespace pjstatus;

namespace {

const char *const kSender = "transport_srtp";

// Row 0 must stay the NULL suite: index 0 means "no cipher" or "no authentication" in the code
// below, and enumeration starts at row 1 in this order of preference. The key length covers master
// key and salt, 32 + 14 = 46 or 16 + 14 = 30 bytes. The two tag lengths are for SRTP and SRTCP;
// the _32 suites shorten only the SRTP one.
const SrtpSuite kSuites[kSuiteCount] = {
    {"NULL", SRTP_NULL_CIPHER, 0, SRTP_NULL_AUTH, 0, 0, 0, sec_serv_none},
    {"AES_256_CM_HMAC_SHA1_80", SRTP_AES_ICM_256, 46, SRTP_HMAC_SHA1, 20, 10, 10,
     sec_serv_conf_and_auth},
    {"AES_256_CM_HMAC_SHA1_32", SRTP_AES_ICM_256, 46, SRTP_HMAC_SHA1, 20, 4, 10,
     sec_serv_conf_and_auth},
    {"AES_CM_128_HMAC_SHA1_80", SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10, 10,
     sec_serv_conf_and_auth},
    {"AES_CM_128_HMAC_SHA1_32", SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 4, 10,
     sec_serv_conf_and_auth},
};

std::mutex g_libraryLock;
bool g_libraryInited = false;

// Flags count as well as key and name, since turning encryption or authentication off needs a
// different session.
bool sameCrypto(const SrtpCrypto &a, const SrtpCrypto &b)
{
    return a.key == b.key && strcasecmp(a.name.c_str(), b.name.c_str()) == 0 && a.flags == b.flags;
}

// libsrtp reads the packet as 32-bit words, so the address must be a multiple of 4; one ending in
// 0x2 gives 2 and is refused.
bool aligned(const void *p)
{
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

// Tests the library by creating a throwaway outbound session. Zeroing the policy also ends
// libsrtp's linked list of policies, as its next pointer becomes null.
bool libraryUsable()
{
    unsigned char key[30] = {1};
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = ssrc_any_outbound;
    policy.key = key;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok)
        return false;
    srtp_dealloc(session);
    return true;
}

} // namespace

const SrtpSuite &srtpSuite(int index)
{
    return kSuites[index];
}

// An empty name maps to the NULL suite, an unknown one to -1, so callers must check the result
// before using it as a row. Case is ignored.
int crypto_suite_index(const std::string &name)
{
    if (name.empty())
        return 0;
    for (int i = 0; i < kSuiteCount; ++i)
        if (strcasecmp(kSuites[i].name, name.c_str()) == 0)
            return i;
    return -1;
}

void pjmedia_srtp_setting_default(SrtpSetting *setting)
{
    *setting = SrtpSetting();
    setting->use = PJMEDIA_SRTP_OPTIONAL;
    setting->closeMemberTp = true;
}

int pjmedia_srtp_enum_crypto(unsigned *count, SrtpCrypto *crypto)
{
    // On entry *count is the capacity of the array, on return the number filled. With a capacity
    // of 2 the caller gets the two AES-256 suites. The entries carry no keys.
    if (!count || !crypto)
        return PJ_EINVAL;
    unsigned n = 0;
    for (int i = 1; i < kSuiteCount && n < *count && n < 4; ++i, ++n)
        crypto[n] = SrtpCrypto{std::string(), kSuites[i].name, 0};
    *count = n;
    return PJ_SUCCESS;
}

int pjmedia_srtp_enum_keying(unsigned *count, int *keying)
{
    if (!count || !keying)
        return PJ_EINVAL;
    const int methods[] = {PJMEDIA_SRTP_KEYING_SDES, PJMEDIA_SRTP_KEYING_DTLS_SRTP};
    unsigned n = 0;
    for (; n < *count && n < 2; ++n)
        keying[n] = methods[n];
    *count = n;
    return PJ_SUCCESS;
}

int pjmedia_srtp_init_lib()
{
    std::lock_guard<std::mutex> lock(g_libraryLock);
    if (g_libraryInited)
        return PJ_SUCCESS;
    // mediastreamer2 initialises libsrtp itself, and a second srtp_init then
    // fails (cipher types registered twice). A library that can make a
    // session is initialised, whoever did it.
    const srtp_err_status_t error = srtp_init();
    if (error != srtp_err_status_ok && !libraryUsable()) {
        srtpLog(4, kSender, "Failed to initialize libsrtp: %s", get_libsrtp_errstr(error));
        return kLibSrtpErrorBase + error;
    }
    DtlsKeying::moduleInit();
    // Set only after success, so a failed initialisation is tried again by the next call.
    g_libraryInited = true;
    return PJ_SUCCESS;
}

void srtp_library_deinit()
{
    std::lock_guard<std::mutex> lock(g_libraryLock);
    if (!g_libraryInited)
        return;
    const srtp_err_status_t error = srtp_shutdown();
    if (error != srtp_err_status_ok)
        srtpLog(4, kSender, "Failed to deinitialize libsrtp: %s", get_libsrtp_errstr(error));
    DtlsKeying::moduleShutdown();
    g_libraryInited = false;
}

// The keyings go first because they hold a plain pointer to this transport. The member is
// destroyed only when the setting hands over its ownership; otherwise the caller keeps it.
SrtpTransport::~SrtpTransport()
{
    for (auto &keying : m_keyings)
        keying.reset();
    if (m_setting.closeMemberTp && m_member)
        m_member->destroy();
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        stopLocked();
        stopRtcpLocked();
    }
}

int SrtpTransport::create(MemberTransport *member, const SrtpSetting *setting,
                          std::unique_ptr<SrtpTransport> *out)
{
    if (!member || !out)
        return PJ_EINVAL;
    // Checks the caller's whole list before anything is built. An entry without a key is accepted,
    // and a key may be too long but not too short. A disabled setting skips the checks because its
    // list is cleared below.
    if (setting && setting->use != PJMEDIA_SRTP_DISABLED) {
        for (const SrtpCrypto &crypto : setting->crypto) {
            const int index = crypto_suite_index(crypto.name);
            if (index < 0)
                return PJMEDIA_SRTP_ENOTSUPCRYPTO;
            if (!crypto.key.empty()
                && static_cast<int>(crypto.key.size()) < kSuites[index].cipherKeyLen)
                return PJMEDIA_SRTP_EINKEYLEN;
        }
    }
    const int status = pjmedia_srtp_init_lib();
    if (status != PJ_SUCCESS)
        return status;

    std::unique_ptr<SrtpTransport> srtp(new SrtpTransport());
    if (setting) {
        srtp->m_setting = *setting;
        if (srtp->m_setting.crypto.size() > kMaxCryptos)
            srtp->m_setting.crypto.resize(kMaxCryptos);
        if (srtp->m_setting.use == PJMEDIA_SRTP_DISABLED)
            srtp->m_setting.crypto.clear();
        // The index cannot be -1 here: the names were checked above, or the list was cleared.
        // Names take the table's spelling, and surplus key bytes are cut: 32 bytes for
        // AES_CM_128_HMAC_SHA1_80 become 30.
        for (SrtpCrypto &crypto : srtp->m_setting.crypto) {
            const SrtpSuite &suite = kSuites[crypto_suite_index(crypto.name)];
            crypto.name = suite.name;
            if (crypto.key.size() > static_cast<size_t>(suite.cipherKeyLen))
                crypto.key.resize(suite.cipherKeyLen);
        }
    } else {
        pjmedia_srtp_setting_default(&srtp->m_setting);
    }
    // An empty list means every suite but NULL, without keys.
    if (srtp->m_setting.crypto.empty() && srtp->m_setting.use != PJMEDIA_SRTP_DISABLED) {
        SrtpCrypto all[kMaxCryptos];
        unsigned count = kMaxCryptos;
        pjmedia_srtp_enum_crypto(&count, all);
        srtp->m_setting.crypto.assign(all, all + count);
    }
    srtp->m_member = member;
    srtp->m_peerUse = srtp->m_setting.use;
    if (srtp->m_setting.keying.empty()) {
        int keying[kMaxKeyings];
        unsigned count = kMaxKeyings;
        pjmedia_srtp_enum_keying(&count, keying);
        srtp->m_setting.keying.assign(keying, keying + count);
    }
    if (srtp->m_setting.keying.size() > kMaxKeyings)
        srtp->m_setting.keying.resize(kMaxKeyings);
    // Keyings are created in the order of the setting, which is also the order in which they are
    // tried later. They are created even when SRTP is disabled, because mediaCreate() still passes
    // a remote offer through them.
    for (int method : srtp->m_setting.keying) {
        if (method == PJMEDIA_SRTP_KEYING_SDES) {
            srtp->m_keyings.push_back(std::make_unique<SdesKeying>(srtp.get()));
            srtpLog(5, kSender, "SRTP keying SDES created");
        } else if (method == PJMEDIA_SRTP_KEYING_DTLS_SRTP) {
            srtp->m_keyings.push_back(std::make_unique<DtlsKeying>(srtp.get()));
            srtpLog(5, kSender, "SRTP keying DTLS-SRTP created");
        }
    }
    *out = std::move(srtp);
    return PJ_SUCCESS;
}

bool SrtpTransport::sessionInited() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_txSession != nullptr;
}

static srtp_sec_serv_t serviceOf(int cipherIndex, int authIndex)
{
    if (cipherIndex && authIndex)
        return sec_serv_conf_and_auth;
    if (cipherIndex)
        return sec_serv_conf;
    if (authIndex)
        return sec_serv_auth;
    return sec_serv_none;
}

// Cipher and authentication come from separate rows so that the flags can turn off one and keep
// the other. The key is only borrowed, so its buffer must live until srtp_create() has returned.
static void fillPolicy(srtp_policy_t &policy, const SrtpSuite &cipher, const SrtpSuite &auth,
                       srtp_sec_serv_t service, unsigned char *key, srtp_ssrc_type_t ssrc)
{
    std::memset(&policy, 0, sizeof policy);
    policy.key = key;
    policy.ssrc.type = ssrc;
    policy.rtp.cipher_type = cipher.cipherType;
    policy.rtp.cipher_key_len = cipher.cipherKeyLen;
    policy.rtp.auth_type = auth.authType;
    policy.rtp.auth_key_len = auth.authKeyLen;
    policy.rtp.auth_tag_len = auth.srtpTagLen;
    policy.rtp.sec_serv = service;
    // SRTCP shares everything with SRTP except the tag length: AES_CM_128_HMAC_SHA1_32 uses 4
    // bytes for RTP and 10 for RTCP.
    policy.rtcp = policy.rtp;
    policy.rtcp.auth_tag_len = auth.srtcpTagLen;
}

int SrtpTransport::start(const SrtpCrypto *tx, const SrtpCrypto *rx)
{
    if (!tx || !rx)
        return PJ_EINVAL;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return startLocked(*tx, *rx);
}

// The suite rows for cipher and authentication; 0 where the flags turn one off.
static void suiteIndexes(const SrtpCrypto &crypto, int *cipher, int *auth)
{
    *cipher = *auth = crypto_suite_index(crypto.name);
    // Row 0 stands for "none", so a flag selects the NULL entry for its half only.
    if (crypto.flags & PJMEDIA_SRTP_NO_ENCRYPTION)
        *cipher = 0;
    if (crypto.flags & PJMEDIA_SRTP_NO_AUTHENTICATION)
        *auth = 0;
}

// Creates both directions or neither: when the second session fails, the first is released and
// both outputs are null. Callers free any earlier sessions first, because the outputs are
// overwritten.
int SrtpTransport::createSessions(const SrtpCrypto &tx, const SrtpCrypto &rx,
                                  srtp_ctx_t_ **txOut, srtp_ctx_t_ **rxOut)
{
    int txCipher, txAuth, rxCipher, rxAuth;
    suiteIndexes(tx, &txCipher, &txAuth);
    suiteIndexes(rx, &rxCipher, &rxAuth);
    if (txCipher < 0 || txAuth < 0 || rxCipher < 0 || rxAuth < 0)
        return PJMEDIA_SRTP_ENOTSUPCRYPTO;
    // The length must match exactly, which also keeps the copies below within their 128-byte
    // buffers.
    if (static_cast<int>(tx.key.size()) != kSuites[txCipher].cipherKeyLen
        || static_cast<int>(rx.key.size()) != kSuites[rxCipher].cipherKeyLen)
        return PJMEDIA_SRTP_EINKEYLEN;
    unsigned char txKey[128] = {0}, rxKey[128] = {0};
    std::memcpy(txKey, tx.key.data(), tx.key.size());
    std::memcpy(rxKey, rx.key.data(), rx.key.size());

    srtp_policy_t txPolicy, rxPolicy;
    // The wildcard SSRC types let one session serve whatever streams are sent, and the other
    // whatever streams arrive, without naming an SSRC in advance.
    fillPolicy(txPolicy, kSuites[txCipher], kSuites[txAuth], serviceOf(txCipher, txAuth), txKey,
               ssrc_any_outbound);
    srtp_err_status_t error = srtp_create(txOut, &txPolicy);
    if (error != srtp_err_status_ok) {
        *txOut = nullptr;
        return kLibSrtpErrorBase + error;
    }
    fillPolicy(rxPolicy, kSuites[rxCipher], kSuites[rxAuth],
               static_cast<srtp_sec_serv_t>(kSuites[rxCipher].service), rxKey, ssrc_any_inbound);
    error = srtp_create(rxOut, &rxPolicy);
    // libsrtp has derived its own session keys by now, so the master keys need not stay on the
    // stack.
    std::memset(txKey, 0, sizeof txKey);
    std::memset(rxKey, 0, sizeof rxKey);
    if (error != srtp_err_status_ok) {
        srtp_dealloc(*txOut);
        *txOut = nullptr;
        *rxOut = nullptr;
        return kLibSrtpErrorBase + error;
    }
    return PJ_SUCCESS;
}

// Gives RTCP its own pair of sessions. While they exist, protect() and handleRtcp() prefer them to
// the RTP pair; after a failure both are null and RTCP uses the RTP pair again.
int SrtpTransport::startRtcp(const SrtpCrypto &tx, const SrtpCrypto &rx)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    stopRtcpLocked();
    const int status = createSessions(tx, rx, &m_txRtcpSession, &m_rxRtcpSession);
    if (status == PJ_SUCCESS)
        srtpLog(4, kSender, "SRTCP keyed by its own DTLS, crypto=%s",
                kSuites[crypto_suite_index(tx.name)].name);
    return status;
}

void SrtpTransport::stopRtcpLocked()
{
    if (m_rxRtcpSession)
        srtp_dealloc(m_rxRtcpSession);
    if (m_txRtcpSession)
        srtp_dealloc(m_txRtcpSession);
    m_rxRtcpSession = m_txRtcpSession = nullptr;
}

// The caller holds m_lock. Running sessions are released before the new ones are tried, so after a
// failure there is no session and the policies are empty. Outside bypass, sending then returns
// PJMEDIA_SRTP_EKEYNOTREADY and received packets are dropped.
int SrtpTransport::startLocked(const SrtpCrypto &txIn, const SrtpCrypto &rxIn)
{
    // Copies: the arguments may be the crypto in force that stopLocked clears.
    const SrtpCrypto tx = txIn, rx = rxIn;
    if (m_txSession)
        stopLocked();

    int txCipher, txAuth, rxCipher, rxAuth;
    suiteIndexes(tx, &txCipher, &txAuth);
    suiteIndexes(rx, &rxCipher, &rxAuth);
    if (txCipher < 0 || txAuth < 0 || rxCipher < 0 || rxAuth < 0)
        return PJMEDIA_SRTP_ENOTSUPCRYPTO;
    // With NULL on both sides there is nothing to protect, so packets skip libsrtp altogether.
    if (!txCipher && !txAuth && !rxCipher && !rxAuth) {
        m_bypass = true;
        return PJ_SUCCESS;
    }
    const int status = createSessions(tx, rx, &m_txSession, &m_rxSession);
    if (status != PJ_SUCCESS)
        return status;
    // Recorded only once both sessions exist, so the policies describe the crypto in force.
    // startNegotiated() compares against them, and the replay recovery in onMemberRtp() restarts
    // from them.
    m_txPolicy = tx;
    m_txPolicy.name = kSuites[crypto_suite_index(tx.name)].name;
    m_rxPolicy = rx;
    m_rxPolicy.name = kSuites[crypto_suite_index(rx.name)].name;
    m_bypass = false;

    srtpLog(5, kSender, "TX: %s key=(not logged)", m_txPolicy.name.c_str());
    if (tx.flags)
        srtpLog(5, kSender, "TX: disable%s%s", (tx.flags & 1) ? " enc" : "",
                (tx.flags & 2) ? " auth" : "");
    srtpLog(5, kSender, "RX: %s key=(not logged)", m_rxPolicy.name.c_str());
    if (rx.flags)
        srtpLog(5, kSender, "RX: disable%s%s", (rx.flags & 1) ? " enc" : "",
                (rx.flags & 2) ? " auth" : "");
    return PJ_SUCCESS;
}

int SrtpTransport::stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    stopLocked();
    stopRtcpLocked();
    return PJ_SUCCESS;
}

// The caller holds m_lock. A failed release is only logged; the pointers are cleared regardless,
// so no later packet uses the old sessions. RTCP's own pair is left alone, which lets a replay
// restart keep it.
void SrtpTransport::stopLocked()
{
    if (m_txSession || m_rxSession) {
        if (m_rxSession) {
            const srtp_err_status_t error = srtp_dealloc(m_rxSession);
            if (error != srtp_err_status_ok)
                srtpLog(4, kSender, "Failed to dealloc RX SRTP context: %s",
                        get_libsrtp_errstr(error));
        }
        if (m_txSession) {
            const srtp_err_status_t error = srtp_dealloc(m_txSession);
            if (error != srtp_err_status_ok)
                srtpLog(4, kSender, "Failed to dealloc TX SRTP context: %s",
                        get_libsrtp_errstr(error));
        }
    }
    m_rxSession = m_txSession = nullptr;
    m_txPolicy = SrtpCrypto();
    m_rxPolicy = SrtpCrypto();
}

int SrtpTransport::attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp,
                          Receive rtp, Receive rtcp)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Stored before the member is attached, because packets may arrive as soon as it is.
        // Without an RTP callback the earlier pair stays, so the addresses can change while the
        // receivers remain.
        if (rtp) {
            m_rtpCallback = std::move(rtp);
            m_rtcpCallback = std::move(rtcp);
        }
    }
    const int status = m_member->attach(
        remoteRtp, remoteRtcp, [this](uint8_t *p, int n) { onMemberRtp(p, n); },
        [this](uint8_t *p, int n) { onMemberRtcp(p, n); });
    if (status != PJ_SUCCESS) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_rtpCallback = nullptr;
        m_rtcpCallback = nullptr;
        return status;
    }
    // Equal remote addresses mean that RTP and RTCP share one socket, which makes onMemberRtp()
    // sort the packets by payload type.
    m_rtcpMux = remoteRtp.hasHost() && remoteRtp == remoteRtcp;
    m_memberAttached = true;
    return PJ_SUCCESS;
}

void SrtpTransport::detach()
{
    // Called without m_lock, which the receive callbacks take themselves.
    m_member->detach();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_rtpCallback = nullptr;
    m_rtcpCallback = nullptr;
    m_memberAttached = false;
}

// Copies the packet into the direction's buffer and protects it there;
// returns the protected length in *length.
int SrtpTransport::protect(const uint8_t *packet, int size, bool rtcp, int *length)
{
    // The limit applies to the unprotected packet. libsrtp then appends in place: with a 10-byte
    // tag, 172 bytes of RTP become 182, while SRTCP grows by 14 because it also carries a 4-byte
    // index.
    if (size > (rtcp ? kMaxRtcpPacket : kMaxRtpPacket))
        return PJ_ETOOBIG;
    // RTP and RTCP have separate buffers, so a report does not overwrite an audio packet that is
    // still being sent.
    uint8_t *buffer = rtcp ? m_rtcpBuffer : m_rtpBuffer;
    std::memcpy(buffer, packet, size);
    *length = size;
    srtp_err_status_t error;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_txSession)
            return PJMEDIA_SRTP_EKEYNOTREADY;
        // RTCP falls back to the RTP session unless startRtcp() made its own, but in either case
        // the RTP session must exist.
        error = rtcp ? srtp_protect_rtcp(m_txRtcpSession ? m_txRtcpSession : m_txSession, buffer,
                                         length)
                     : srtp_protect(m_txSession, buffer, length);
    }
    return error == srtp_err_status_ok ? PJ_SUCCESS : kLibSrtpErrorBase + error;
}

int SrtpTransport::sendRtp(const uint8_t *packet, int size)
{
    if (m_bypass)
        return m_member->sendRtp(packet, size);
    int length = 0;
    const int status = protect(packet, size, false, &length);
    return status == PJ_SUCCESS ? m_member->sendRtp(m_rtpBuffer, length) : status;
}

int SrtpTransport::sendRtcp(const uint8_t *packet, int size, const MediaAddress *to)
{
    if (m_bypass)
        return m_member->sendRtcp(packet, size, to);
    int length = 0;
    const int status = protect(packet, size, true, &length);
    return status == PJ_SUCCESS ? m_member->sendRtcp(m_rtcpBuffer, length, to) : status;
}

// The order of the steps matters. Keying packets are offered to the keyings first, since they
// arrive before any session exists and are not SRTP. What remains must be aligned, and is then
// sorted into RTCP or RTP, unprotected in place and delivered.
void SrtpTransport::onMemberRtp(uint8_t *packet, int size)
{
    if (m_bypass) {
        Receive callback;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            callback = m_rtpCallback;
        }
        if (callback)
            callback(packet, size);
        return;
    }
    if (size < 0)
        return;
    for (SrtpKeying *keying : m_activeKeyings) {
        if (keying->hooksPackets() && keying->onPacket(packet, size) != PJ_EIGNORED)
            return;
    }
    if (!aligned(packet))
        return;
    // Counts down before the check below, so from 100 the first 99 packets that get here can
    // trigger a restart and the 100th cannot.
    if (m_probation > 0)
        --m_probation;

    Receive callback;
    int length = size;
    {
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        if (!m_rxSession)
            return;
        // RFC 5761: payload types 64..95 on a multiplexed socket are RTCP
        // (72 is a sender report with its marker bit).
        if (m_rtcpMux && size > 1) {
            // The mask removes the top bit of the RTCP type: a receiver report, type 201, gives
            // 201 - 128 = 73 and falls in the range.
            const int pt = packet[1] & 0x7F;
            if (pt >= 64 && pt <= 95) {
                // handleRtcp() calls the receiver, which must not happen under m_lock; as the lock
                // is recursive, keeping it here would go unnoticed.
                lock.unlock();
                handleRtcp(packet, size);
                return;
            }
        }
        srtp_err_status_t error = srtp_unprotect(m_rxSession, packet, &length);
        // A replay error early after a start can mean that the peer began again with the same
        // keys, since startNegotiated() keeps the running sessions then. Later replay errors just
        // drop the packet.
        if (m_probation > 0
            && (error == srtp_err_status_replay_fail || error == srtp_err_status_replay_old)) {
            // The peer restarted its sequence numbers: start the sessions again.
            const SrtpCrypto tx = m_txPolicy, rx = m_rxPolicy;
            const int status = startLocked(tx, rx);
            if (status != PJ_SUCCESS) {
                char text[64];
                srtpLog(5, kSender, "Failed to restart SRTP, err=%s",
                        statusText(status, text, sizeof text));
            } else if (!m_bypass) {
                // The replay check comes before decryption, so the packet bytes are still intact
                // and can be tried once more with the full length. If the restart failed, the
                // replay error stands and the packet is dropped below.
                length = size;
                error = srtp_unprotect(m_rxSession, packet, &length);
            }
        }
        if (error != srtp_err_status_ok) {
            srtpLog(5, kSender, "Failed to unprotect SRTP, pkt size=%d, err=%s", size,
                    get_libsrtp_errstr(error));
            return;
        }
        // Copied under the lock and called after it, so a detach() on another thread cannot clear
        // the callback in the middle of the call.
        callback = m_rtpCallback;
    }
    if (callback)
        callback(packet, length);
}

void SrtpTransport::onMemberRtcp(uint8_t *packet, int size)
{
    if (m_bypass) {
        Receive callback;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            callback = m_rtcpCallback;
        }
        if (callback)
            callback(packet, size);
        return;
    }
    // DTLS of RTCP's own handshake (RFC 7983: first byte 20..63).
    if (size > 0 && packet[0] >= 20 && packet[0] <= 63) {
        for (SrtpKeying *keying : m_activeKeyings)
            if (keying->hooksPackets() && keying->onRtcpPacket(packet, size) != PJ_EIGNORED)
                return;
        return;
    }
    handleRtcp(packet, size);
}

// Serves both the RTCP socket and RTCP found on a multiplexed RTP socket. Must be called without
// m_lock held, so that the callback runs unlocked.
void SrtpTransport::handleRtcp(uint8_t *packet, int size)
{
    if (size < 0 || !aligned(packet))
        return;
    Receive callback;
    int length = size;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_rxSession)
            return;
        const srtp_err_status_t error = srtp_unprotect_rtcp(
            m_rxRtcpSession ? m_rxRtcpSession : m_rxSession, packet, &length);
        if (error != srtp_err_status_ok) {
            srtpLog(5, kSender, "Failed to unprotect SRTCP, pkt size=%d, err=%s", size,
                    get_libsrtp_errstr(error));
            return;
        }
        callback = m_rtcpCallback;
    }
    if (callback)
        callback(packet, length);
}

// Begins a negotiation; a null remote makes this side the offerer. Every keying becomes a
// candidate and those that fail drop out. The call fails only when none is left and one reported
// an error, in which case the last error is returned.
int SrtpTransport::mediaCreate(const SdpSession *remote, int index)
{
    m_txNegotiated = SrtpCrypto();
    m_rxNegotiated = SrtpCrypto();
    m_offererSide = remote == nullptr;
    // A disabled offerer needs no keying. A disabled answerer still passes the offer to the
    // keyings, so that their refusal can fail the call; bypass is set at the end instead.
    if (m_setting.use == PJMEDIA_SRTP_DISABLED && m_offererSide) {
        m_bypass = true;
        m_activeKeyings.clear();
    } else {
        m_bypass = false;
        m_activeKeyings.clear();
        for (auto &keying : m_keyings)
            m_activeKeyings.push_back(keying.get());
    }
    int status = m_member->mediaCreate(remote, index);
    if (status != PJ_SUCCESS)
        return status;

    int lastStatus = PJ_SUCCESS;
    std::vector<SrtpKeying *> kept;
    for (SrtpKeying *keying : m_activeKeyings) {
        status = keying->mediaCreate(remote, index);
        if (status != PJ_SUCCESS) {
            lastStatus = status;
            continue;
        }
        kept.push_back(keying);
        // The offer carries one keying method: the first that succeeds.
        if (m_offererSide)
            break;
    }
    // An answerer may still hold several keyings here; encodeSdp() reduces them to one.
    m_activeKeyings = kept;
    if (m_activeKeyings.empty() && lastStatus != PJ_SUCCESS)
        return lastStatus;
    if (m_setting.use == PJMEDIA_SRTP_DISABLED) {
        m_bypass = true;
        m_activeKeyings.clear();
    }
    return PJ_SUCCESS;
}

int SrtpTransport::encodeSdp(SdpSession &local, const SdpSession *remote, int index)
{
    // Clears the keys of the previous round, so that mediaStart() cannot start sessions with stale
    // ones.
    m_txNegotiated = SrtpCrypto();
    m_rxNegotiated = SrtpCrypto();
    m_offererSide = remote == nullptr;
    // m_started marks a running call, where the list has already shrunk to the keying in use. In a
    // first negotiation the survivors of mediaCreate() are kept.
    if (!m_offererSide && m_started) {
        // An answer in a renegotiation may pick another keying.
        m_activeKeyings.clear();
        for (auto &keying : m_keyings)
            m_activeKeyings.push_back(keying.get());
    }
    int status = m_member->encodeSdp(local, remote, index);
    if (status != PJ_SUCCESS)
        return status;

    int lastStatus = PJ_SUCCESS;
    std::vector<SrtpKeying *> kept;
    for (SrtpKeying *keying : m_activeKeyings) {
        status = keying->encodeSdp(local, remote, index);
        if (status != PJ_SUCCESS) {
            lastStatus = status;
            continue;
        }
        kept.push_back(keying);
        // The answer takes the first keying that accepts the offer. With SDES before DTLS-SRTP in
        // the setting, DTLS-SRTP is tried only if SDES fails.
        if (!m_offererSide)
            break;
    }
    m_activeKeyings = kept;
    if (!m_activeKeyings.empty()) {
        if (m_setting.use == PJMEDIA_SRTP_DISABLED) {
            m_bypass = true;
            m_activeKeyings.clear();
        } else {
            srtpLog(4, kSender, "SRTP uses keying method %s", m_activeKeyings.front()->name());
        }
    } else if (lastStatus != PJ_SUCCESS) {
        // Every keying refused, so the media line is rejected in the SDP as well: port 0 and no
        // attributes.
        if (index >= 0 && index < static_cast<int>(local.media.size()))
            local.media[index].deactivate();
        return lastStatus;
    }
    return PJ_SUCCESS;
}

int SrtpTransport::mediaStart(SdpSession &local, const SdpSession &remote, int index)
{
    // Offer and answer must have settled on at most one keying by now.
    if (m_activeKeyings.size() > 1)
        return PJ_EINVAL;
    m_started = true;
    int status = m_member->mediaStart(&local, &remote, index);
    if (status != PJ_SUCCESS)
        return status;

    int lastStatus = PJ_SUCCESS;
    std::vector<SrtpKeying *> kept;
    for (SrtpKeying *keying : m_activeKeyings) {
        status = keying->mediaStart(local, remote, index);
        if (status != PJ_SUCCESS) {
            lastStatus = status;
            continue;
        }
        kept.push_back(keying);
        // Name and key for both directions mean that the keying is complete, so nothing remains
        // pending.
        if (!m_txNegotiated.name.empty() && !m_txNegotiated.key.empty()
            && !m_rxNegotiated.name.empty() && !m_rxNegotiated.key.empty()) {
            kept = {keying};
            m_keyingPending = 0;
            break;
        }
    }
    const bool hadKeyings = !m_activeKeyings.empty();
    m_activeKeyings = kept;
    if (hadKeyings && m_activeKeyings.empty())
        return lastStatus;
    // The keys are still to come, so success is returned without starting sessions or falling back
    // to bypass.
    if (m_keyingPending > 0)
        return PJ_SUCCESS;
    // With no keying, as when SRTP is disabled, no keys were negotiated either and this call ends
    // in bypass.
    return startNegotiated(m_activeKeyings.empty() ? "" : m_activeKeyings.front()->name());
}

// Applies the negotiated crypto when both directions have a name and a key; otherwise stops the
// sessions and lets packets pass unprotected.
int SrtpTransport::startNegotiated(const char *keyingName)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_txNegotiated.name.empty() && !m_txNegotiated.key.empty()
        && !m_rxNegotiated.name.empty() && !m_rxNegotiated.key.empty()) {
        // Renewed even if the sessions below are kept, because the peer may restart its sequence
        // numbers after a renegotiation that repeats the keys.
        m_probation = 100;
        // Unchanged crypto keeps the running sessions, and with them libsrtp's rollover counters
        // and replay windows.
        if (!sameCrypto(m_txNegotiated, m_txPolicy) || !sameCrypto(m_rxNegotiated, m_rxPolicy)
            || !m_txSession) {
            const int status = startLocked(m_txNegotiated, m_rxNegotiated);
            if (status != PJ_SUCCESS)
                return status;
            srtpLog(4, kSender, "SRTP started, keying=%s, crypto=%s", keyingName,
                    m_txPolicy.name.c_str());
        }
        m_bypass = false;
        return PJ_SUCCESS;
    }
    m_bypass = true;
    m_peerUse = PJMEDIA_SRTP_DISABLED;
    stopLocked();
    srtpLog(4, kSender, "SRTP not active");
    return PJ_SUCCESS;
}

// Stops the keyings, then the member, then the sessions. A failure of the member is only logged,
// so the sessions are released in any case and the result is that of stop().
int SrtpTransport::mediaStop()
{
    m_started = false;
    for (SrtpKeying *keying : m_activeKeyings)
        keying->mediaStop();
    const int status = m_member->mediaStop();
    if (status != PJ_SUCCESS)
        srtpPerror(4, kSender, status, "SRTP failed stop underlying media transport.");
    return stop();
}

// Takes a consistent snapshot under the lock. The policies include the keys in force and are empty
// while no session runs.
SrtpInfo SrtpTransport::info() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    SrtpInfo info;
    info.active = m_txSession != nullptr;
    info.rxPolicy = m_rxPolicy;
    info.txPolicy = m_txPolicy;
    info.use = m_setting.use;
    info.peerUse = m_peerUse;
    return info;
}
