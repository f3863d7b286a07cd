/*
 * Checks DTLS-SRTP keying between two endpoints on a fake wire, from the SDP they exchange to the
 * audio that follows. The pair tests mostly run negotiate(), which settles roles and fingerprints,
 * and then pump(), which carries the handshake datagrams; sending before that pump finds no keys.
 * A completion callback stores one status per side for the test to read. The last tests need no
 * endpoint: they exercise the OpenSSL filter BIO and the error mapping directly.
 */
#include "SrtpTestSupport.h"

#include "DtlsKeying.h"
#include "DtlsRecordFilter.h"
#include "SrtpStatus.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <atomic>

using namespace pjstatus;

namespace {

struct DtlsPair : ::testing::Test {
    void SetUp() override
    {
        FakeMemberTransport::connect(a.member, b.member);
        SrtpSetting setting = settingWith(PJMEDIA_SRTP_MANDATORY, {PJMEDIA_SRTP_KEYING_DTLS_SRTP});
        // Both endpoints get the same setting, so the callback tells them apart by comparing the
        // transport pointer with a's.
        setting.onSrtpNegoComplete = [this](SrtpTransport *t, int status) {
            (t == a.srtp.get() ? aStatus : bStatus) = status;
        };
        ASSERT_EQ(0, a.create(setting));
        ASSERT_EQ(0, b.create(setting));
    }
    void pump() { FakeMemberTransport::pump(a.member, b.member); }

    Endpoint a{4000}, b{5000};
    // -1 stands for "nothing reported", so a handshake that never completes fails the checks for
    // 0.
    std::atomic<int> aStatus{-1}, bStatus{-1};
};

// DTLS record header: type(1) version(2) epoch(2) sequence(6) length(2).
size_t recordsIn(const std::vector<uint8_t> &datagram)
{
    size_t count = 0, offset = 0;
    // A whole 13-byte header must be there before the length at bytes 11 and 12 is read. A 40-byte
    // record holds 0x001B there, so the offset moves by 13 + 27 to 40 and the count becomes 1.
    while (offset + 13 <= datagram.size()) {
        offset += 13 + (size_t(datagram[offset + 11]) << 8 | datagram[offset + 12]);
        ++count;
    }
    // A cut-off record or a stray tail misses the exact end and gives 0, not a partial count.
    return offset == datagram.size() ? count : 0;
}

} // namespace

TEST_F(DtlsPair, AnswererAsClientKeysBothSidesOneRecordPerDatagram)
{
    const Negotiation n = negotiate(a, b);
    const SdpMedia &offer = n.offer.media[0];
    EXPECT_EQ("UDP/TLS/RTP/SAVP", offer.proto);
    ASSERT_NE(nullptr, offer.find("setup"));
    EXPECT_EQ("actpass", offer.find("setup")->value);
    ASSERT_NE(nullptr, offer.find("fingerprint"));
    EXPECT_EQ(0u, offer.find("fingerprint")->value.find("SHA-256 "));
    EXPECT_EQ(0, offer.count("crypto"));
    ASSERT_EQ(0, n.answerEncode);
    EXPECT_EQ("active", n.answer.media[0].find("setup")->value);
    ASSERT_EQ(0, n.offerStart);
    // Both sides have started, but no handshake datagram has been pumped yet, so sending must
    // fail. 172 is the 12-byte header plus 160 payload bytes.
    EXPECT_EQ(PJMEDIA_SRTP_EKEYNOTREADY, a.srtp->sendRtp(rtpPacket(1).data(), 172));

    pump();
    EXPECT_EQ(0, aStatus.load());
    EXPECT_EQ(0, bStatus.load());
    ASSERT_TRUE(a.srtp->info().active);
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", a.srtp->info().txPolicy.name);

    // The offerer is the DTLS server: its flight of several records left as
    // one datagram per record, none larger than the MTU.
    const auto flights = a.member.sentRtp();
    ASSERT_GE(flights.size(), 5u);
    for (const auto &datagram : flights) {
        EXPECT_EQ(1u, recordsIn(datagram));
        EXPECT_LE(datagram.size(), 1500u);
    }

    const auto packet = rtpPacket(10);
    ASSERT_EQ(0, a.srtp->sendRtp(packet.data(), int(packet.size())));
    ASSERT_EQ(0, b.srtp->sendRtp(packet.data(), int(packet.size())));
    pump();
    ASSERT_EQ(1u, b.rtp.size());
    EXPECT_EQ(packet, b.rtp[0]);
    ASSERT_EQ(1u, a.rtp.size());
    EXPECT_EQ(packet, a.rtp[0]);
}

TEST_F(DtlsPair, PassiveAnswerMakesTheOffererTheClientAndAReofferKeepsTheKeys)
{
    // Offered as active, the answerer turns passive and waits for our ClientHello.
    auto offerActive = [](SdpSession &offer) {
        for (SdpAttribute &attribute : offer.media[0].attributes)
            if (attribute.name == "setup")
                attribute.value = "active";
    };
    // Just the answerer's parsed copy says active. The offerer's own text is unchanged, and it
    // becomes the client because the answer comes back as passive.
    const Negotiation n = negotiate(a, b, nullptr, offerActive);
    EXPECT_EQ("passive", n.answer.media[0].find("setup")->value);
    ASSERT_EQ(0, n.offerStart);
    pump();
    ASSERT_TRUE(a.srtp->info().active);
    ASSERT_TRUE(b.srtp->info().active);

    // Same role and fingerprint again: no new handshake, the keys stay.
    a.member.clearSent();
    const Negotiation again = negotiate(a, b, nullptr, offerActive);
    EXPECT_EQ(0, again.offerStart);
    pump();
    EXPECT_TRUE(a.member.sentRtp().empty());
    EXPECT_TRUE(a.srtp->info().active);
}

TEST_F(DtlsPair, FingerprintMismatchCompletesTheHandshakeButNeverKeys)
{
    // The edit reaches a alone, so a is the side that reports the mismatch. 95 characters is the
    // length of a SHA-256 digest written as 32 hex pairs with 31 separators (64 + 31).
    const Negotiation n = negotiate(a, b, [](SdpSession &answer) {
        for (SdpAttribute &attribute : answer.media[0].attributes)
            if (attribute.name == "fingerprint")
                attribute.value = "sha-256 " + std::string(95, '0').replace(2, 1, ":");
    });
    ASSERT_EQ(0, n.offerStart);
    pump();
    EXPECT_EQ(PJMEDIA_SRTP_DTLS_EFPNOTMATCH, aStatus.load());
    EXPECT_FALSE(a.srtp->info().active);
    const auto packet = rtpPacket(1);
    EXPECT_EQ(PJMEDIA_SRTP_EKEYNOTREADY, a.srtp->sendRtp(packet.data(), int(packet.size())));
}

TEST_F(DtlsPair, FingerprintCaseAndHashNames)
{
    // The edits change the answer's fingerprint as a sees it. "SHA-256" has seven characters, so
    // substr(7) keeps the space and the digest and swaps just the hash name.
    struct Case {
        const char *name;
        std::function<std::string(const std::string &)> edit;
        int status;
    } cases[] = {
        {"lower case matches", [](const std::string &fp) {
             std::string lower = fp;
             for (char &c : lower)
                 c = char(tolower(c));
             return lower;
         }, 0},
        {"other hash refused", [](const std::string &fp) { return "SHA-512" + fp.substr(7); },
         PJ_ENOTSUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already run SetUp once; running it again gives this case new transports
        // on the same endpoints.
        SetUp();
        negotiate(a, b, [&](SdpSession &answer) {
            for (SdpAttribute &attribute : answer.media[0].attributes)
                if (attribute.name == "fingerprint")
                    attribute.value = c.edit(attribute.value);
        });
        pump();
        EXPECT_EQ(c.status, aStatus.load());
    }
}

TEST_F(DtlsPair, AnswererRefusesOffersWithoutFingerprintOrRtpProfile)
{
    a.srtp->mediaCreate(nullptr, 0);
    SdpSession offer = a.baseSdp();
    ASSERT_EQ(0, a.srtp->encodeSdp(offer, nullptr, 0));
    SdpSession noFingerprint = offer;
    noFingerprint.media[0].removeAll("fingerprint");
    EXPECT_EQ(PJMEDIA_SRTP_ESDPINTRANSPORT, b.srtp->mediaCreate(&noFingerprint, 0));
    SdpSession bareUdp = offer;
    bareUdp.media[0].proto = "UDP";
    EXPECT_EQ(PJMEDIA_SRTP_ESDPINTRANSPORT, b.srtp->mediaCreate(&bareUdp, 0));
    SdpSession noSetup = offer;
    noSetup.media[0].removeAll("setup");
    // A missing setup passes mediaCreate and is refused when the answer is written, so this case
    // needs both calls.
    ASSERT_EQ(0, b.srtp->mediaCreate(&noSetup, 0));
    SdpSession answer = b.baseSdp();
    EXPECT_EQ(PJMEDIA_SRTP_ESDPAMBIGUEANS, b.srtp->encodeSdp(answer, &noSetup, 0));
}

TEST_F(DtlsPair, FirstByteDecidesBetweenDtlsAndSrtp)
{
    negotiate(a, b);
    // The cast relies on the fixture listing DTLS as the sole keying; with SDES listed too, the
    // first entry could have another type.
    DtlsKeying *keying = static_cast<DtlsKeying *>(a.srtp->activeKeyings().at(0));
    // DTLS owns first bytes 20 to 63. 19 and 64 sit just outside, while 128 and 191 are the ends
    // of the range for RTP version 2, whose top bits are 10.
    for (uint8_t first : {uint8_t(19), uint8_t(64), uint8_t(128), uint8_t(191)}) {
        uint8_t packet[16] = {first};
        EXPECT_EQ(PJ_EIGNORED, keying->onPacket(packet, sizeof packet)) << int(first);
    }
    EXPECT_EQ(PJ_EIGNORED, keying->onPacket(nullptr, 0));
    for (uint8_t first : {uint8_t(20), uint8_t(63)}) {
        uint8_t packet[16] = {first};
        EXPECT_EQ(0, keying->onPacket(packet, sizeof packet)) << int(first);
    }
}

// A DTLS handshake record of `size` bytes in all.
std::vector<uint8_t> record(int size)
{
    // The size must be at least 13, because the length field leaves out the header: size 193
    // stores 180, as 0x00 and 0xB4.
    std::vector<uint8_t> r(size, 0xAB);
    r[0] = 22;
    r[11] = uint8_t((size - 13) >> 8);
    r[12] = uint8_t((size - 13) & 0xFF);
    return r;
}

TEST(DtlsFilter, AnswersQueuedRecordSizesOneByOne)
{
    ASSERT_EQ(0, kelmora_dtls_bio_filter_init());
    BIO *filter = BIO_new(BIO_kelmora_dtls_filter());
    BIO *memory = BIO_new(BIO_s_mem());
    BIO_push(filter, memory);
    for (int size : {100, 13, 193})
        ASSERT_EQ(size, BIO_write(filter, record(size).data(), size));
    // One write holding two whole records (a flight flushed at once) counts twice.
    std::vector<uint8_t> two = record(40);
    const std::vector<uint8_t> second = record(60);
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_EQ(100, BIO_write(filter, two.data(), 100));
    EXPECT_EQ(0, BIO_ctrl_wpending(filter)) << "bytes in the write BIO are never admitted";
    EXPECT_EQ(1, BIO_flush(filter));
    EXPECT_EQ(kFilterQueryMtu, BIO_ctrl(filter, BIO_CTRL_DGRAM_QUERY_MTU, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(filter, BIO_CTRL_DGRAM_GET_MTU_OVERHEAD, 0, nullptr));
    // A pending query hands out the next record size and removes it, in write order. The double
    // write yields 40 and then 60, not 100.
    for (size_t size : {100u, 13u, 193u, 40u, 60u})
        EXPECT_EQ(size, BIO_ctrl_pending(filter));
    EXPECT_EQ(0u, BIO_ctrl_pending(filter));
    // Asked directly, the memory BIO still holds all the bytes, 100 + 13 + 193 + 40 + 60, so the
    // size queries consumed no data.
    EXPECT_EQ(406u, BIO_ctrl_pending(memory));
    BIO_free_all(filter);
    kelmora_dtls_bio_filter_uninit();
    EXPECT_EQ(nullptr, BIO_kelmora_dtls_filter());
}

TEST(DtlsModule, SslErrorsMapIntoTheSslSpace)
{
    // Zero must stay success and not turn into the bare error base. The last case would come to 45
    // * 1200 + 5 = 54005, which is past the limit.
    EXPECT_EQ(0, DtlsKeying::statusFromSslError(0));
    // library 20 (SSL), reason 1: 20*1200 + 1
    EXPECT_EQ(kSslErrorBase + 24001, DtlsKeying::statusFromSslError(ERR_PACK(20, 0, 1)));
    // over 50000: the reason alone
    EXPECT_EQ(kSslErrorBase + 5, DtlsKeying::statusFromSslError(ERR_PACK(45, 0, 5)));
}
