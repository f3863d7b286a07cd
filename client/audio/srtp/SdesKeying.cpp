/*
 * Negotiates SRTP keys by carrying them as text in the crypto attributes of SDP. On the offering
 * side encodeSdp writes tagged lines for the configured suites, and mediaStart later matches the
 * answer's tag against them. On the answering side mediaCreate screens the offered protocol,
 * encodeSdp picks a suite and writes the answer, and mediaStart only notes the peer's protocol.
 * Both sides leave their result in the owning transport: our own key in negotiatedTx, the peer's
 * in negotiatedRx. Generated keys are written back into the transport's settings, which is where
 * mediaStart finds the key for sending.
 */
#include "SdesKeying.h"

#include "SdpSession.h"
#include "SrtpLog.h"
#include "SrtpStatus.h"
#include "SrtpTransport.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <vector>

using namespace pjstatus;

namespace {

const char *const kSender = "transport_srtp";

enum ProtoClass { kProtoAvp, kProtoSavp, kProtoOther };

// RTP/AVP or RTP/SAVP, with or without the feedback "F".
ProtoClass classify(const std::string &proto)
{
    if (strcasecmp(proto.c_str(), "RTP/AVP") == 0 || strcasecmp(proto.c_str(), "RTP/AVPF") == 0)
        return kProtoAvp;
    if (strcasecmp(proto.c_str(), "RTP/SAVP") == 0 || strcasecmp(proto.c_str(), "RTP/SAVPF") == 0)
        return kProtoSavp;
    // The whole string is compared, so a longer profile such as UDP/TLS/RTP/SAVP lands here too,
    // and the keying methods refuse it.
    return kProtoOther;
}

// Null for a missing session or an index outside its media list, so callers test one pointer. The
// result points into the session and must not outlive it.
const SdpMedia *mediaAt(const SdpSession *sdp, int index)
{
    if (!sdp || index < 0 || index >= static_cast<int>(sdp->media.size()))
        return nullptr;
    return &sdp->media[index];
}

std::string base64Encode(const std::string &bytes)
{
    // Four characters for each started group of three bytes, plus the terminator that
    // EVP_EncodeBlock writes: 30 bytes need 4 * 10 + 1 = 41.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

// False for text that is not Base64.
bool base64Decode(const std::string &text, std::string *bytes)
{
    // A non-empty multiple of four also guarantees that the last two characters, read below,
    // exist.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding as zero bytes. A 16-byte key travels as 24 characters ending
    // in two '=', decodes to n = 18, and loses the two extra bytes here.
    int padding = 0;
    if (text[text.size() - 1] == '=')
        ++padding;
    if (text[text.size() - 2] == '=')
        ++padding;
    bytes->assign(reinterpret_cast<char *>(out.data()), n - padding);
    return true;
}

// Splits off the next token ended by any of `ends` (or a space); false when none.
bool nextToken(const std::string &text, size_t &position, const char *ends, std::string *token)
{
    while (position < text.size() && text[position] == ' ')
        ++position;
    if (position >= text.size())
        return false;
    const size_t end = text.find_first_of(ends, position);
    *token = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
    // Steps over the one delimiter found, so the next call starts behind it. A delimiter right at
    // the start gives an empty token, which counts as none.
    position = end == std::string::npos ? text.size() : end + 1;
    return !token->empty();
}

} // namespace

// Writes "tag suite inline:key" to out. An empty crypto->key is filled with random bytes and stays
// in *crypto, so encoding the same entry again repeats the same key instead of changing it.
int generate_crypto_attr_value(std::string *out, int bufferLength, SrtpCrypto *crypto, int tag)
{
    const int index = crypto_suite_index(crypto->name);
    if (index < 0)
        return PJMEDIA_SRTP_ENOTSUPCRYPTO;
    // Table entry 0 gives an empty value with success; the offer loop in encodeSdp then adds no
    // line and spends no tag on it.
    if (index == 0) {
        out->clear();
        return PJ_SUCCESS;
    }
    const SrtpSuite &suite = srtpSuite(index);
    if (crypto->key.empty()) {
        if (suite.cipherKeyLen > 128)
            return PJ_ETOOSMALL;
        std::string key(suite.cipherKeyLen, '\0');
        // A key with a zero byte is drawn again: peers that treat keys as C
        // strings would cut it.
        for (;;) {
            if (RAND_bytes(reinterpret_cast<unsigned char *>(&key[0]), suite.cipherKeyLen) != 1)
                return PJ_EUNKNOWN;
            if (key.find('\0') == std::string::npos)
                break;
        }
        crypto->key = key;
    }
    // A key set by the caller is checked here too; a drawn one has this length already.
    if (static_cast<int>(crypto->key.size()) != suite.cipherKeyLen)
        return PJMEDIA_SRTP_EINKEYLEN;
    const std::string keyText = base64Encode(crypto->key);
    const std::string suiteName = suite.name;
    // The 16 covers the fixed text: a space, " inline:" and the terminator take 10, which leaves 6
    // for the digits of the tag.
    if (bufferLength < static_cast<int>(suiteName.size() + keyText.size() + 16))
        return PJ_ETOOSMALL;
    char buffer[512];
    const int n = snprintf(buffer, sizeof buffer, "%d %s inline:%s", tag, suiteName.c_str(),
                           keyText.c_str());
    if (n <= 0 || n >= bufferLength || n >= static_cast<int>(sizeof buffer))
        return PJ_ETOOSMALL;
    out->assign(buffer, n);
    return PJ_SUCCESS;
}

// Reads tag, suite, key method and key in that order. The outputs are written only after the last
// check, so a failure leaves them untouched. Whether the suite is known and the key fits it is
// left to the caller.
int sdes_parse_crypto_attr(const std::string &value, SrtpCrypto *crypto, int *tag)
{
    size_t position = 0;
    std::string token;
    if (!nextToken(value, position, " ", &token)) {
        srtpLog(4, kSender, "Attribute crypto expecting tag");
        return PJMEDIA_SDP_EINATTR;
    }
    for (char c : token)
        if (!isdigit(static_cast<unsigned char>(c))) {
            srtpLog(4, kSender, "Attribute crypto expecting tag");
            return PJMEDIA_SDP_EINATTR;
        }
    // "0" alone passes here, while "01" does not; callers that use the tag as an index check its
    // range themselves.
    if (token.size() > 1 && token[0] == '0') {
        srtpLog(4, kSender, "Attribute crypto expecting tag");
        return PJMEDIA_SDP_EINATTR;
    }
    // Nine digits reach at most 999999999, which fits an int, so std::stoi below cannot throw for
    // overflow.
    if (token.size() > 9) {
        srtpLog(4, kSender, "Attribute crypto expecting tag");
        return PJMEDIA_SDP_EINATTR;
    }
    const int parsedTag = std::stoi(token);

    std::string suite;
    if (!nextToken(value, position, " ", &suite)) {
        srtpLog(4, kSender, "Attribute crypto expecting crypto suite");
        return PJMEDIA_SDP_EINATTR;
    }
    std::string method;
    // The colon ends the method, so "inline:abcd" gives "inline" and leaves the position on the
    // key.
    if (!nextToken(value, position, ": ", &method)) {
        srtpLog(4, kSender, "Attribute crypto expecting key method");
        return PJMEDIA_SDP_EINATTR;
    }
    if (strcasecmp(method.c_str(), "inline") != 0) {
        srtpLog(4, kSender, "Attribute crypto key method '%.*s' not supported!",
                static_cast<int>(method.size()), method.c_str());
        return PJMEDIA_SDP_EINATTR;
    }
    std::string keyText;
    // Stops at the first '|', so key parameters after it, such as a lifetime, are ignored.
    if (!nextToken(value, position, "| ", &keyText)) {
        srtpLog(4, kSender, "Attribute crypto expecting key");
        return PJMEDIA_SDP_EINATTR;
    }
    // Bounds the key by its text length before decoding, padding included: 168 characters give 126
    // and pass, 172 give 129 and fail.
    if (keyText.size() * 3 / 4 > 128) {
        srtpLog(4, kSender, "Key too long");
        return PJMEDIA_SRTP_EINKEYLEN;
    }
    std::string key;
    if (!base64Decode(keyText, &key)) {
        srtpPerror(4, kSender, PJ_EINVAL, "Failed decoding crypto key from base64");
        return PJ_EINVAL;
    }
    crypto->name = suite;
    crypto->key = key;
    crypto->flags = 0;
    *tag = parsedTag;
    return PJ_SUCCESS;
}

// On entry *count is the capacity of the array, on success the number of crypto lines read. Each
// line goes to slot tag - 1, so the caller can look up an answered tag directly whatever the order
// of the lines.
int sdes_collect_cryptos_by_tag(const SdpMedia &media, SrtpCrypto *crypto, unsigned *count)
{
    for (unsigned i = 0; i < *count; ++i)
        crypto[i] = SrtpCrypto();
    unsigned read = 0;
    for (const SdpAttribute &attribute : media.attributes) {
        if (attribute.name != "crypto")
            continue;
        SrtpCrypto parsed;
        int tag = 0;
        const int status = sdes_parse_crypto_attr(attribute.value, &parsed, &tag);
        if (status != PJ_SUCCESS)
            return status;
        // Keeps the write below inside the array: with a capacity of 4, tags 1 to 4 fill slots 0
        // to 3, and 0 or 5 is refused.
        if (tag < 1 || static_cast<unsigned>(tag) > *count)
            return PJMEDIA_SRTP_ESDPINCRYPTOTAG;
        crypto[tag - 1] = parsed;
        ++read;
    }
    *count = read;
    return PJ_SUCCESS;
}

// Screens an incoming offer by its protocol alone, before any crypto line is read. An offerer has
// no remote description to judge and passes at once.
int SdesKeying::mediaCreate(const SdpSession *remote, int index)
{
    if (m_srtp->offererSide())
        return PJ_SUCCESS;
    const SdpMedia *media = mediaAt(remote, index);
    if (!media)
        return PJMEDIA_SRTP_ESDPINTRANSPORT;
    const ProtoClass proto = classify(media->proto);
    if (proto == kProtoOther)
        return PJMEDIA_SRTP_ESDPINTRANSPORT;
    switch (m_srtp->setting().use) {
    case PJMEDIA_SRTP_DISABLED:
        // RTP/SAVP demands encryption, so a disabled side cannot accept it, just as a mandatory
        // side below cannot accept plain RTP/AVP.
        return proto == kProtoSavp ? PJMEDIA_SRTP_ESDPINTRANSPORT : PJ_SUCCESS;
    case PJMEDIA_SRTP_OPTIONAL:
        return PJ_SUCCESS;
    case PJMEDIA_SRTP_MANDATORY:
        return proto == kProtoSavp ? PJ_SUCCESS : PJMEDIA_SRTP_ESDPINTRANSPORT;
    }
    return PJ_SUCCESS;
}

// Fills the local media line, as an offer or as the answer to remote. Only the answering path sets
// the negotiated keys; an offerer has to wait for mediaStart.
int SdesKeying::encodeSdp(SdpSession &local, const SdpSession *remote, int index)
{
    const bool offerer = m_srtp->offererSide();
    SdpMedia *localMedia =
        index >= 0 && index < static_cast<int>(local.media.size()) ? &local.media[index] : nullptr;
    if (!localMedia)
        return PJ_EINVAL;
    const SdpMedia *remoteMedia = mediaAt(remote, index);
    // An offer is judged by our own line, since remote may be null then; an answer is judged by
    // the peer's line.
    const SdpMedia *checked = offerer ? localMedia : remoteMedia;
    if (!checked || classify(checked->proto) == kProtoOther)
        return PJMEDIA_SRTP_ESDPINTRANSPORT;

    SrtpSetting &setting = m_srtp->mutableSetting();
    if (offerer) {
        switch (setting.use) {
        case PJMEDIA_SRTP_DISABLED:
            return PJ_SUCCESS;
        case PJMEDIA_SRTP_OPTIONAL:
            // Optional use offers plain RTP/AVP but still adds crypto lines below. Once mediaStart
            // has seen RTP/SAVP from the peer, later offers use that protocol.
            localMedia->proto =
                m_srtp->peerUse() == PJMEDIA_SRTP_MANDATORY ? "RTP/SAVP" : "RTP/AVP";
            break;
        case PJMEDIA_SRTP_MANDATORY:
            localMedia->proto = "RTP/SAVP";
            break;
        }
        // A line that already carries crypto keeps it; adding more would repeat tags.
        if (localMedia->find("crypto"))
            return PJ_SUCCESS;
        // While a suite is in force, a new offer lists that suite only; an empty name means none
        // is, and the whole configured list is offered.
        const std::string inForce = m_srtp->txInForce().name;
        int tag = 1;
        // Taken by reference so that a generated key lands in the settings, where mediaStart looks
        // it up.
        for (SrtpCrypto &crypto : setting.crypto) {
            if (!inForce.empty() && strcasecmp(inForce.c_str(), crypto.name.c_str()) != 0)
                continue;
            std::string value;
            const int status = generate_crypto_attr_value(&value, 512, &crypto, tag);
            if (status != PJ_SUCCESS)
                return status;
            if (!value.empty()) {
                localMedia->add("crypto", value);
                // Advances only for a line really added, so tags run 1, 2, 3 without gaps and the
                // highest equals the number of lines, which the tag check in mediaStart relies on.
                ++tag;
            }
        }
        return PJ_SUCCESS;
    }

    if (!remoteMedia)
        return PJ_EINVAL;
    const ProtoClass remoteProto = classify(remoteMedia->proto);
    if (setting.use == PJMEDIA_SRTP_DISABLED)
        return remoteProto == kProtoSavp ? PJMEDIA_SRTP_ESDPINTRANSPORT : PJ_SUCCESS;
    if (setting.use == PJMEDIA_SRTP_MANDATORY && remoteProto == kProtoAvp)
        return PJMEDIA_SRTP_ESDPINTRANSPORT;
    if (localMedia->find("crypto")) {
        localMedia->proto = remoteMedia->proto;
        return PJ_SUCCESS;
    }

    bool sawCrypto = false;
    int chosen = -1, chosenTag = 0;
    std::vector<int> seenTags;
    // The peer's order decides: the first offered line whose suite is configured here wins. With A
    // as tag 1 and B as tag 2 offered, and B, A configured, chosen becomes 1 (our A) and chosenTag
    // 1.
    for (const SdpAttribute &attribute : remoteMedia->attributes) {
        if (attribute.name != "crypto")
            continue;
        sawCrypto = true;
        SrtpCrypto offered;
        int tag = 0;
        const int status = sdes_parse_crypto_attr(attribute.value, &offered, &tag);
        if (status != PJ_SUCCESS)
            return status;
        for (int seen : seenTags)
            if (seen == tag)
                return PJMEDIA_SRTP_ESDPDUPCRYPTOTAG;
        seenTags.push_back(tag);
        // The loop goes on after a choice so that a malformed line or a repeated tag further down
        // still fails the offer.
        if (chosen >= 0)
            continue;
        for (size_t i = 0; i < setting.crypto.size(); ++i) {
            if (strcasecmp(setting.crypto[i].name.c_str(), offered.name.c_str()) != 0)
                continue;
            const int suite = crypto_suite_index(offered.name);
            if (suite < 0)
                return PJMEDIA_SRTP_ENOTSUPCRYPTO;
            // The key comes from the peer, so its length is checked against the suite before it is
            // kept for receiving.
            if (static_cast<int>(offered.key.size()) != srtpSuite(suite).cipherKeyLen)
                return PJMEDIA_SRTP_EINKEYLEN;
            m_srtp->negotiatedRx() = offered;
            chosen = static_cast<int>(i);
            chosenTag = tag;
            break;
        }
    }
    // Optional use falls back to plain RTP when an RTP/AVP offer has no usable crypto line, and
    // the answer then carries none. An RTP/SAVP offer gets one of the errors below instead.
    if (setting.use == PJMEDIA_SRTP_OPTIONAL && (!sawCrypto || chosen < 0)
        && remoteProto == kProtoAvp)
        return PJ_SUCCESS;
    if (!sawCrypto)
        return PJMEDIA_SRTP_ESDPREQCRYPTO;
    if (chosen < 0)
        return PJMEDIA_SRTP_ENOTSUPCRYPTO;
    std::string value;
    // The answer repeats the tag of the chosen offer line, which tells the peer which of its keys
    // is in use.
    const int status = generate_crypto_attr_value(&value, 512, &setting.crypto[chosen], chosenTag);
    if (status != PJ_SUCCESS)
        return status;
    // Copied only after the value is generated, because that call may have just filled in the key.
    m_srtp->negotiatedTx() = setting.crypto[chosen];
    localMedia->add("crypto", value);
    localMedia->proto = remoteMedia->proto;
    return PJ_SUCCESS;
}

// Applies the peer's description once both are known. For an offerer it checks the answer against
// our own offer and sets both negotiated keys.
int SdesKeying::mediaStart(SdpSession &local, const SdpSession &remote, int index)
{
    const SdpMedia *remoteMedia = mediaAt(&remote, index);
    if (!remoteMedia)
        return PJMEDIA_SRTP_ESDPINTRANSPORT;
    const ProtoClass proto = classify(remoteMedia->proto);
    if (proto == kProtoOther)
        return PJMEDIA_SRTP_ESDPINTRANSPORT;
    // Remembered for later offers: encodeSdp reads it to choose the protocol under optional use.
    m_srtp->setPeerUse(proto == kProtoSavp ? PJMEDIA_SRTP_MANDATORY : PJMEDIA_SRTP_OPTIONAL);
    // The answering side chose its keys in encodeSdp already.
    if (!m_srtp->offererSide())
        return PJ_SUCCESS;

    // Every refusal of the answer deactivates our line of the offer.
    SdpMedia *localMedia =
        index >= 0 && index < static_cast<int>(local.media.size()) ? &local.media[index] : nullptr;
    // Passes the status through, so each refusal is a single return; without a local line there is
    // nothing to deactivate.
    auto refuse = [localMedia](int status) {
        if (localMedia)
            localMedia->deactivate();
        return status;
    };
    const SrtpSetting &setting = m_srtp->setting();
    if (setting.use == PJMEDIA_SRTP_DISABLED) {
        if (remoteMedia->find("crypto"))
            return refuse(PJMEDIA_SRTP_ESDPINCRYPTO);
        return PJ_SUCCESS;
    }
    if (setting.use == PJMEDIA_SRTP_MANDATORY && proto != kProtoSavp)
        return refuse(PJMEDIA_SDP_EINPROTO);

    // Our own offer is parsed again because tags need not match positions in the settings:
    // encodeSdp skips some entries when numbering.
    SrtpCrypto offered[kMaxCryptos];
    unsigned offeredCount = kMaxCryptos;
    if (localMedia) {
        const int status = sdes_collect_cryptos_by_tag(*localMedia, offered, &offeredCount);
        if (status != PJ_SUCCESS)
            return status;
    } else {
        offeredCount = 0;
    }
    bool sawCrypto = false;
    for (const SdpAttribute &attribute : remoteMedia->attributes) {
        if (attribute.name != "crypto")
            continue;
        // An answer must pick exactly one suite, so a second crypto line is ambiguous.
        if (sawCrypto)
            return refuse(PJMEDIA_SRTP_ESDPAMBIGUEANS);
        sawCrypto = true;
        SrtpCrypto answered;
        int tag = 0;
        const int status = sdes_parse_crypto_attr(attribute.value, &answered, &tag);
        if (status != PJ_SUCCESS)
            return status;
        // Checked before the tag serves as an index: with two lines offered, an answer with tag 0
        // or 3 is refused.
        if (tag < 1 || tag > static_cast<int>(setting.crypto.size())
            || tag > static_cast<int>(offeredCount))
            return refuse(PJMEDIA_SRTP_ESDPINCRYPTOTAG);
        // The answer must keep the suite offered under that tag; the comparison ignores case.
        if (strcasecmp(answered.name.c_str(), offered[tag - 1].name.c_str()) != 0)
            return refuse(PJMEDIA_SRTP_ECRYPTONOTMATCH);
        // Our sending key is taken from the settings entry of that suite, where encodeSdp stored
        // it while generating the offer.
        for (const SrtpCrypto &mine : setting.crypto)
            if (strcasecmp(mine.name.c_str(), answered.name.c_str()) == 0) {
                m_srtp->negotiatedTx() = mine;
                break;
            }
        m_srtp->negotiatedRx() = answered;
    }
    // With optional use, an answer without crypto succeeds and leaves the negotiated keys as they
    // were.
    if (setting.use == PJMEDIA_SRTP_MANDATORY && !sawCrypto)
        return refuse(PJMEDIA_SRTP_ESDPREQCRYPTO);
    return PJ_SUCCESS;
}
