#pragma once

#include "SrtpKeying.h"
#include "SrtpTypes.h"

#include <string>

struct SdpMedia;
class SrtpTransport;

// SDES keying (RFC 4568, "inline" keys in a=crypto). Stateless: everything it
// negotiates lives in the owning transport. Generated keys are stored in the
// transport's setting, so later offers repeat them.
class SdesKeying : public SrtpKeying {
public:
    explicit SdesKeying(SrtpTransport *owner) : m_srtp(owner) {}

    int method() const override { return PJMEDIA_SRTP_KEYING_SDES; }
    const char *name() const override { return "SDES"; }

    int mediaCreate(const SdpSession *remote, int index) override;
    int encodeSdp(SdpSession &local, const SdpSession *remote, int index) override;
    int mediaStart(SdpSession &local, const SdpSession &remote, int index) override;
    int mediaStop() override { return 0; }

private:
    SrtpTransport *m_srtp;
};

// "%d %s inline:%s" for crypto (a key is generated when it has none); the NULL
// suite gives an empty text. `bufferLength` models the caller's buffer.
int generate_crypto_attr_value(std::string *out, int bufferLength, SrtpCrypto *crypto, int tag);
// Parses one a=crypto value into crypto and tag.
int sdes_parse_crypto_attr(const std::string &value, SrtpCrypto *crypto, int *tag);
// The media line's a=crypto lines by tag into crypto[0..*count-1]; *count
// becomes the number of lines read.
int sdes_collect_cryptos_by_tag(const SdpMedia &media, SrtpCrypto *crypto, unsigned *count);
