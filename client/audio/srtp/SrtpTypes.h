#pragma once

#include <functional>
#include <string>
#include <vector>

class SrtpTransport;

// How a transport uses SRTP (the SIP layer's use_srtp).
enum SrtpUse { PJMEDIA_SRTP_DISABLED = 0, PJMEDIA_SRTP_OPTIONAL = 1, PJMEDIA_SRTP_MANDATORY = 2 };

// Keying methods, in the order of the default list.
enum SrtpKeyingMethod { PJMEDIA_SRTP_KEYING_SDES = 0, PJMEDIA_SRTP_KEYING_DTLS_SRTP = 1 };

// Flags of a crypto: switch a service off.
enum SrtpCryptoFlags { PJMEDIA_SRTP_NO_ENCRYPTION = 1, PJMEDIA_SRTP_NO_AUTHENTICATION = 2 };

// One SRTP crypto: master key followed by salt (bytes), suite name, flags.
struct SrtpCrypto {
    std::string key;
    std::string name;
    unsigned flags = 0;

    bool empty() const { return name.empty(); }
};

constexpr int kMaxCryptos = 16;
constexpr int kMaxKeyings = 2;

// The caller's options, copied into the transport at creation.
struct SrtpSetting {
    SrtpUse use = PJMEDIA_SRTP_OPTIONAL;
    bool closeMemberTp = true;
    std::vector<SrtpCrypto> crypto; // at most kMaxCryptos
    std::vector<int> keying;        // SrtpKeyingMethod values, at most kMaxKeyings
    // Called when a delayed keying (DTLS-SRTP) ends, on the thread that ended it.
    std::function<void(SrtpTransport *, int status)> onSrtpNegoComplete;
    void *userData = nullptr;
};

// One row of the suite table.
struct SrtpSuite {
    const char *name;
    int cipherType;     // libsrtp cipher type
    int cipherKeyLen;   // key + salt bytes
    int authType;       // libsrtp auth type
    int authKeyLen;
    int srtpTagLen;
    int srtcpTagLen;
    int service;        // libsrtp security service of the suite
};

constexpr int kSaltLength = 14;
constexpr int kSuiteCount = 5; // row 0 is NULL

const SrtpSuite &srtpSuite(int index);
// Case-insensitive: 0 for an empty name, -1 for an unknown one.
int crypto_suite_index(const std::string &name);

void pjmedia_srtp_setting_default(SrtpSetting *setting);
// Rows 1..4 of the suite table (count cut to 4); PJ_EINVAL without arguments.
int pjmedia_srtp_enum_crypto(unsigned *count, SrtpCrypto *crypto);
// SDES, then DTLS-SRTP, as far as *count allows; PJ_EINVAL without arguments.
int pjmedia_srtp_enum_keying(unsigned *count, int *keying);

// Information the transport adds to the media transport info.
struct SrtpInfo {
    bool active = false;
    SrtpCrypto rxPolicy;
    SrtpCrypto txPolicy;
    SrtpUse use = PJMEDIA_SRTP_DISABLED;
    SrtpUse peerUse = PJMEDIA_SRTP_DISABLED;
};
