/*
 * Checks SDES keying, where the SRTP keys travel in "crypto" lines of the SDP. The pair tests
 * create two endpoints that insist on SRTP, let one side write an offer, change the offer or the
 * answer on its way, and compare the status of the step that has to notice. A successful start
 * puts the keys in force at once, so audio can follow without a handshake. The final test calls
 * the attribute generator and parser directly, without a transport.
 */
#include "SrtpTestSupport.h"

#include "SdesKeying.h"
#include "SrtpStatus.h"

using namespace pjstatus;

namespace {

struct SdesPair : ::testing::Test {
    void SetUp() override
    {
        FakeMemberTransport::connect(a.member, b.member);
        ASSERT_EQ(0, a.create(settingWith(PJMEDIA_SRTP_MANDATORY, {PJMEDIA_SRTP_KEYING_SDES})));
        ASSERT_EQ(0, b.create(settingWith(PJMEDIA_SRTP_MANDATORY, {PJMEDIA_SRTP_KEYING_SDES})));
    }
    Endpoint a{4000}, b{5000};
};

std::vector<std::string> cryptoLines(const SdpMedia &m)
{
    std::vector<std::string> lines;
    for (const SdpAttribute &attribute : m.attributes)
        if (attribute.name == "crypto")
            lines.push_back(attribute.value);
    return lines;
}

} // namespace

TEST_F(SdesPair, OfferListsEverySuiteAndTheCallCarriesAudio)
{
    const Negotiation n = negotiate(a, b);
    ASSERT_EQ(0, n.offerEncode);
    EXPECT_EQ("RTP/SAVP", n.offer.media[0].proto);
    const auto lines = cryptoLines(n.offer.media[0]);
    ASSERT_EQ(4u, lines.size());
    const char *suites[] = {"AES_256_CM_HMAC_SHA1_80", "AES_256_CM_HMAC_SHA1_32",
                            "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"};
    // Base64 turns 3 bytes into 4 characters. The 46 bytes of key and salt of an AES-256 suite
    // fill 16 groups, 64 characters with padding; the 30 bytes of an AES-128 suite give 40.
    const size_t keyText[] = {64, 64, 40, 40};
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = std::to_string(i + 1) + " " + suites[i] + " inline:";
        ASSERT_EQ(0u, lines[i].find(prefix)) << lines[i];
        EXPECT_EQ(keyText[i], lines[i].size() - prefix.size());
    }
    ASSERT_EQ(0, n.answerEncode);
    ASSERT_EQ(0, n.answerStart);
    ASSERT_EQ(0, n.offerStart);
    EXPECT_EQ(1u, cryptoLines(n.answer.media[0]).size());
    // The answerer took the first suite on offer, so the order of the offered lines is the order
    // of preference.
    EXPECT_EQ("AES_256_CM_HMAC_SHA1_80", a.srtp->info().txPolicy.name);

    const auto packet = rtpPacket(1);
    ASSERT_EQ(0, a.srtp->sendRtp(packet.data(), int(packet.size())));
    ASSERT_EQ(0, b.srtp->sendRtp(packet.data(), int(packet.size())));
    FakeMemberTransport::pump(a.member, b.member);
    ASSERT_EQ(1u, b.rtp.size());
    EXPECT_EQ(packet, b.rtp[0]);
    ASSERT_EQ(1u, a.rtp.size());

    // A re-offer while SRTP runs repeats only the suite in force, same key, tag 1.
    ASSERT_EQ(0, a.srtp->mediaCreate(nullptr, 0));
    SdpSession reoffer = a.baseSdp();
    ASSERT_EQ(0, a.srtp->encodeSdp(reoffer, nullptr, 0));
    const auto again = cryptoLines(reoffer.media[0]);
    ASSERT_EQ(1u, again.size());
    // The whole text is compared, so a changed tag, suite or key would each fail here. A new key
    // would disturb the running stream.
    EXPECT_EQ(lines[0], again[0]);
}

// Answers the offerer receives, edited from the real answer.
TEST_F(SdesPair, OffererJudgesTheAnswer)
{
    // 40 base64 characters decode to 30 bytes, the key-plus-salt length that the AES-128 suites
    // need.
    const std::string key30 = "inline:MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw";
    struct Case {
        const char *name;
        std::vector<std::string> crypto;
        int status;
        bool deactivated;
    } cases[] = {
        {"tag 3 AES-128/80", {"3 AES_CM_128_HMAC_SHA1_80 " + key30}, 0, false},
        {"lifetime and MKI ignored", {"3 AES_CM_128_HMAC_SHA1_80 " + key30 + "|2^20|1:4"}, 0, false},
        {"suite differs from tag 3", {"3 AES_CM_128_HMAC_SHA1_32 " + key30},
         PJMEDIA_SRTP_ECRYPTONOTMATCH, true},
        {"two answers", {"3 AES_CM_128_HMAC_SHA1_80 " + key30, "4 AES_CM_128_HMAC_SHA1_32 " + key30},
         PJMEDIA_SRTP_ESDPAMBIGUEANS, true},
        {"tag with leading zero", {"03 AES_CM_128_HMAC_SHA1_80 " + key30}, PJMEDIA_SDP_EINATTR, false},
        {"tag 0", {"0 AES_CM_128_HMAC_SHA1_80 " + key30}, PJMEDIA_SRTP_ESDPINCRYPTOTAG, true},
        {"tag 5", {"5 AES_CM_128_HMAC_SHA1_80 " + key30}, PJMEDIA_SRTP_ESDPINCRYPTOTAG, true},
        {"other key method", {"3 AES_CM_128_HMAC_SHA1_80 uri:http://x"}, PJMEDIA_SDP_EINATTR, false},
        {"no crypto", {}, PJMEDIA_SRTP_ESDPREQCRYPTO, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New transports for this case, since a start that succeeded in the previous one would
        // leave keys behind.
        SetUp();
        // The answerer has already started from its own real answer; just the offerer's copy gets
        // the lines of the case. Tag 3 refers to the third offered line, AES_CM_128_HMAC_SHA1_80,
        // and tag 5 lies beyond the four lines offered.
        const Negotiation n = negotiate(a, b, [&](SdpSession &answer) {
            answer.media[0].removeAll("crypto");
            for (const std::string &line : c.crypto)
                answer.media[0].add("crypto", line);
        });
        EXPECT_EQ(c.status, n.offerStart);
        // The transport's copy of the offer is the one deactivated.
        if (c.status == 0)
            EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", a.srtp->info().txPolicy.name);
        else
            EXPECT_FALSE(a.srtp->info().active);
    }
}

TEST_F(SdesPair, RefusalDeactivatesTheLocalLine)
{
    a.srtp->mediaCreate(nullptr, 0);
    SdpSession offer = a.baseSdp();
    ASSERT_EQ(0, a.srtp->encodeSdp(offer, nullptr, 0));
    SdpSession answer = b.baseSdp();
    answer.media[0].proto = "RTP/SAVP";
    answer.media[0].add("crypto", "1 AES_256_CM_HMAC_SHA1_80 inline:" + std::string(64, 'A'));
    answer.media[0].add("crypto", "2 AES_256_CM_HMAC_SHA1_32 inline:" + std::string(64, 'A'));
    // Two crypto lines in an answer leave the choice open, so the start fails. mediaStart takes
    // the local offer by reference and disables its media line in place: the caller finds port 0
    // and no attributes afterwards.
    EXPECT_EQ(PJMEDIA_SRTP_ESDPAMBIGUEANS, a.srtp->mediaStart(offer, answer, 0));
    EXPECT_EQ(0, offer.media[0].port);
    EXPECT_TRUE(offer.media[0].attributes.empty());
}

TEST_F(SdesPair, AnswererRefusesOffersItCannotKey)
{
    struct Case {
        const char *name;
        std::function<void(SdpMedia &)> edit;
        // Expected results of mediaCreate and encodeSdp. When create is not 0 the loop stops
        // there, and encode is not checked.
        int create, encode;
    } cases[] = {
        {"plain RTP offer to a mandatory answerer", [](SdpMedia &m) {
             m.proto = "RTP/AVP";
             m.removeAll("crypto");
         }, PJMEDIA_SRTP_ESDPINTRANSPORT, PJMEDIA_SRTP_ESDPINTRANSPORT},
        {"secure offer without crypto", [](SdpMedia &m) { m.removeAll("crypto"); }, 0,
         PJMEDIA_SRTP_ESDPREQCRYPTO},
        {"duplicate tag", [](SdpMedia &m) {
             // Relies on the second attribute being the second crypto line. Its text begins with
             // tag 2, and overwriting that character with 1 makes it clash with the first line.
             m.attributes[1].value.replace(0, 1, "1");
         }, 0, PJMEDIA_SRTP_ESDPDUPCRYPTOTAG},
        {"DTLS offer", [](SdpMedia &m) { m.proto = "UDP/TLS/RTP/SAVP"; },
         PJMEDIA_SRTP_ESDPINTRANSPORT, PJMEDIA_SRTP_ESDPINTRANSPORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        a.srtp->mediaCreate(nullptr, 0);
        SdpSession offer = a.baseSdp();
        ASSERT_EQ(0, a.srtp->encodeSdp(offer, nullptr, 0));
        c.edit(offer.media[0]);
        EXPECT_EQ(c.create, b.srtp->mediaCreate(&offer, 0));
        if (c.create != 0)
            continue; // the call layer stops at the failed media_create
        SdpSession answer = b.baseSdp();
        EXPECT_EQ(c.encode, b.srtp->encodeSdp(answer, &offer, 0));
        if (c.encode != 0) {
            // Port 0 is how SDP rejects a media line, so the refusal is also visible in the answer
            // itself.
            EXPECT_EQ(0, answer.media[0].port);
        }
    }
}

TEST(SdesAttribute, GeneratedKeysHaveNoZeroByteAndParseBack)
{
    // One round would prove little: a random 30-byte key contains a zero byte in about 11% of
    // cases. Over 50 rounds, a generator that let zeros through would pass less than once in 300
    // runs.
    for (int round = 0; round < 50; ++round) {
        SrtpCrypto crypto{std::string(), "AES_CM_128_HMAC_SHA1_32", 0};
        std::string value;
        ASSERT_EQ(0, generate_crypto_attr_value(&value, 512, &crypto, 7));
        EXPECT_EQ(std::string::npos, crypto.key.find('\0'));
        SrtpCrypto parsed;
        int tag = 0;
        ASSERT_EQ(0, sdes_parse_crypto_attr(value, &parsed, &tag));
        EXPECT_EQ(7, tag);
        EXPECT_EQ(crypto.key, parsed.key);
    }
    SrtpCrypto crypto{std::string(), "AES_CM_128_HMAC_SHA1_80", 0};
    std::string value;
    // The full text needs 73 characters: 2 for the tag and space, 23 for the suite, 8 for "
    // inline:" and 40 for the key. A limit of 50 must be refused, not cut short.
    EXPECT_EQ(PJ_ETOOSMALL, generate_crypto_attr_value(&value, 50, &crypto, 1));
    SrtpCrypto none{std::string(), "NULL", 0};
    // The NULL suite has no key to announce, so success comes with an empty value.
    EXPECT_EQ(0, generate_crypto_attr_value(&value, 512, &none, 1));
    EXPECT_TRUE(value.empty());
    SrtpCrypto parsed;
    int tag;
    // 200 characters decode to 150 bytes. The result is the key length error although X is no
    // suite name used elsewhere here, so the length is judged without relying on the suite.
    EXPECT_EQ(PJMEDIA_SRTP_EINKEYLEN,
              sdes_parse_crypto_attr("1 X inline:" + std::string(200, 'A'), &parsed, &tag));
}
