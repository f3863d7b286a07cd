/*
 * Checks the SRTP transport itself: its creation rules, the limits on packet size, protection on
 * the wire, replay handling and the release of the member transport. The KeyedPair tests skip SDP
 * and hand both sides one fixed key through start(), so packets sent by a can be pumped to b and
 * compared with what its application received. The SrtpSetup tests create their own transports,
 * because they vary the settings that the fixture fixes.
 */
#include "SrtpTestSupport.h"

#include "SrtpStatus.h"

#include <cstring>

using namespace pjstatus;

namespace {

// 30 bytes are the 16-byte key plus the 14-byte salt of the AES-128 suites.
const SrtpCrypto kKey128{std::string(30, '\x11'), "AES_CM_128_HMAC_SHA1_80", 0};

// Two endpoints keyed directly with the same 128-bit key in both directions.
struct KeyedPair : ::testing::Test {
    void SetUp() override
    {
        FakeMemberTransport::connect(a.member, b.member);
        ASSERT_EQ(0, a.create(settingWith(PJMEDIA_SRTP_MANDATORY, {PJMEDIA_SRTP_KEYING_SDES})));
        ASSERT_EQ(0, b.create(settingWith(PJMEDIA_SRTP_MANDATORY, {PJMEDIA_SRTP_KEYING_SDES})));
    }
    // Separate from SetUp so that a test can also look at the transports before they have keys.
    // The same key serves both directions, so the argument order makes no difference.
    void key()
    {
        ASSERT_EQ(0, a.srtp->start(&kKey128, &kKey128));
        ASSERT_EQ(0, b.srtp->start(&kKey128, &kKey128));
    }
    Endpoint a{4000}, b{5000};
};

} // namespace

TEST(SrtpSetup, CreationChecksAndNormalisesTheCryptoList)
{
    struct Case {
        std::string name;
        std::string key;
        int status;
        // The name expected after creation, in the spelling of the suite table; it is not checked
        // for the cases that must fail.
        std::string stored;
    } cases[] = {
        {"aes_cm_128_hmac_sha1_80", "", 0, "AES_CM_128_HMAC_SHA1_80"},
        {"AES_256_CM_HMAC_SHA1_32", std::string(50, 'k'), 0, "AES_256_CM_HMAC_SHA1_32"},
        {"AEAD_AES_128_GCM", "", PJMEDIA_SRTP_ENOTSUPCRYPTO, ""},
        {"AES_CM_128_HMAC_SHA1_32", std::string(29, 'k'), PJMEDIA_SRTP_EINKEYLEN, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMemberTransport member({"127.0.0.1", 4000});
        SrtpSetting setting = settingWith(PJMEDIA_SRTP_MANDATORY, {});
        setting.closeMemberTp = false;
        setting.crypto = {{c.key, c.name, 0}};
        std::unique_ptr<SrtpTransport> srtp;
        EXPECT_EQ(c.status, SrtpTransport::create(&member, &setting, &srtp));
        if (c.status == 0) {
            ASSERT_EQ(1u, srtp->setting().crypto.size());
            EXPECT_EQ(c.stored, srtp->setting().crypto[0].name);
            // A longer key is cut to the suite's key-plus-salt length.
            if (!c.key.empty()) {
                // AES-256 needs 32 + 14 = 46 bytes, so the 50-byte key loses its last 4. The
                // 29-byte key above is one short of 30 and is refused, not padded. A new passing
                // case with an AES-128 key would need 30 here.
                EXPECT_EQ(46u, srtp->setting().crypto[0].key.size());
            }
        }
    }
}

TEST(SrtpSetup, DefaultsListFourSuitesAndBothKeyingsAndOfferSdesOnly)
{
    Endpoint e(4000);
    ASSERT_EQ(0, SrtpTransport::create(&e.member, nullptr, &e.srtp));
    std::vector<std::string> names;
    for (const SrtpCrypto &c : e.srtp->setting().crypto)
        names.push_back(c.name);
    EXPECT_EQ((std::vector<std::string>{"AES_256_CM_HMAC_SHA1_80", "AES_256_CM_HMAC_SHA1_32",
                                        "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"}),
              names);
    EXPECT_EQ((std::vector<int>{PJMEDIA_SRTP_KEYING_SDES, PJMEDIA_SRTP_KEYING_DTLS_SRTP}),
              e.srtp->setting().keying);
    ASSERT_EQ(0, e.srtp->mediaCreate(nullptr, 0));
    SdpSession offer = e.baseSdp();
    ASSERT_EQ(0, e.srtp->encodeSdp(offer, nullptr, 0));
    EXPECT_EQ("RTP/AVP", offer.media[0].proto); // optional use: not forced secure
    EXPECT_EQ(4, offer.media[0].count("crypto"));
    EXPECT_EQ(nullptr, offer.media[0].find("fingerprint"));

    // Goes in as the capacity of the array and comes back as the number filled in. With 2 the call
    // must stop early, since four suites exist and the array holds two.
    unsigned count = 2;
    SrtpCrypto crypto[2];
    EXPECT_EQ(PJ_EINVAL, pjmedia_srtp_enum_crypto(nullptr, crypto));
    EXPECT_EQ(0, pjmedia_srtp_enum_crypto(&count, crypto));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(-1, crypto_suite_index("bogus"));
    EXPECT_EQ(0, crypto_suite_index(""));
    EXPECT_STREQ("replay check failed (index too old)", get_libsrtp_errstr(10));
    EXPECT_STREQ("Unknown libsrtp error 25", get_libsrtp_errstr(25));
}

TEST_F(KeyedPair, SendingBeforeKeysIsRefusedAndNothingLeaves)
{
    const auto packet = rtpPacket(1);
    EXPECT_EQ(PJMEDIA_SRTP_EKEYNOTREADY, a.srtp->sendRtp(packet.data(), int(packet.size())));
    const auto report = rtcpPacket();
    EXPECT_EQ(PJMEDIA_SRTP_EKEYNOTREADY, a.srtp->sendRtcp(report.data(), int(report.size())));
    EXPECT_TRUE(a.member.sentRtp().empty());
    EXPECT_TRUE(a.member.sentRtcp().empty());
}

TEST_F(KeyedPair, PacketSizeLimitsLeaveRoomForTheTag)
{
    key();
    // The payload is 12 bytes under the limit to make room for the header, so the packet has
    // exactly the largest size allowed. On the wire it grows by the 10-byte tag of the 80-bit
    // suite, and one byte more at the input is refused.
    auto rtp = rtpPacket(1, 0, 0x33, kMaxRtpPacket - 12);
    EXPECT_EQ(0, a.srtp->sendRtp(rtp.data(), int(rtp.size())));
    ASSERT_EQ(1u, a.member.sentRtp().size());
    EXPECT_EQ(size_t(kMaxRtpPacket + 10), a.member.sentRtp()[0].size());
    rtp.push_back(0);
    EXPECT_EQ(PJ_ETOOBIG, a.srtp->sendRtp(rtp.data(), int(rtp.size())));

    // The RTCP limit likewise applies to the packet before protection, and the exact limit still
    // passes.
    auto rtcp = rtcpPacket(kMaxRtcpPacket);
    EXPECT_EQ(0, a.srtp->sendRtcp(rtcp.data(), int(rtcp.size())));
    rtcp.push_back(0);
    EXPECT_EQ(PJ_ETOOBIG, a.srtp->sendRtcp(rtcp.data(), int(rtcp.size())));

    FakeMemberTransport::pump(a.member, b.member);
    ASSERT_EQ(1u, b.rtp.size());
    EXPECT_EQ(rtpPacket(1, 0, 0x33, kMaxRtpPacket - 12), b.rtp[0]);
}

TEST_F(KeyedPair, MultiplexedSenderReportIsUnprotectedAsSrtcp)
{
    key();
    const auto rtp = rtpPacket(7);
    const auto report = rtcpPacket(28, 200); // PT 200: second byte 200, i.e. 72 without marker
    // Both kinds travel over the same wire here, so b has to sort them by the second byte before
    // it can unprotect them. A wrong choice would leave one of its lists empty.
    ASSERT_EQ(0, a.srtp->sendRtp(rtp.data(), int(rtp.size())));
    ASSERT_EQ(0, a.srtp->sendRtcp(report.data(), int(report.size())));
    FakeMemberTransport::pump(a.member, b.member);
    ASSERT_EQ(1u, b.rtp.size());
    EXPECT_EQ(rtp, b.rtp[0]);
    ASSERT_EQ(1u, b.rtcp.size());
    EXPECT_EQ(report, b.rtcp[0]);
    // Nothing on the wire is in clear.
    EXPECT_NE(0, std::memcmp(a.member.sentRtp()[0].data() + 12, rtp.data() + 12, 16));
}

TEST_F(KeyedPair, ReplayAfterAPeerRestartIsAcceptedOnlyDuringProbation)
{
    key();
    // The assertion returns from the lambda alone, not from the test, so the size checks after the
    // calls are what notice a lost packet.
    auto send = [this](uint16_t seq) {
        const auto p = rtpPacket(seq);
        ASSERT_EQ(0, a.srtp->sendRtp(p.data(), int(p.size())));
        FakeMemberTransport::pump(a.member, b.member);
    };
    for (uint16_t seq = 1000; seq < 1010; ++seq)
        send(seq);
    ASSERT_EQ(10u, b.rtp.size());
    // The peer starts again with the same key: its sequence numbers restart.
    ASSERT_EQ(0, a.srtp->start(&kKey128, &kKey128));
    // Sequence number 5 lies far behind 1009, the last one b has seen, and b was not restarted. It
    // has received just 10 packets, so it is still in its probation and takes the packet.
    send(5);
    ASSERT_EQ(11u, b.rtp.size()) << "within the first 100 packets the receiver restarts";

    // 194 more packets carry b past the 100 of its probation, even if the count began again at the
    // restart.
    for (uint16_t seq = 6; seq < 200; ++seq)
        send(seq);
    // Taken after the long run, so that the last check judges a single packet, number 2, which
    // lies 197 behind the newest.
    const size_t before = b.rtp.size();
    ASSERT_EQ(0, a.srtp->start(&kKey128, &kKey128));
    send(2);
    EXPECT_EQ(before, b.rtp.size()) << "after probation a replayed index is dropped";
}

TEST(SrtpSetup, DestroyClosesTheMemberOnlyWhenAsked)
{
    for (bool close : {true, false}) {
        FakeMemberTransport member({"127.0.0.1", 4000});
        SrtpSetting setting = settingWith(PJMEDIA_SRTP_MANDATORY, {PJMEDIA_SRTP_KEYING_SDES});
        setting.closeMemberTp = close;
        std::unique_ptr<SrtpTransport> srtp;
        ASSERT_EQ(0, SrtpTransport::create(&member, &setting, &srtp));
        // The transport is destroyed while the member is still in scope, so the test can ask the
        // member whether it was closed along with it.
        srtp.reset();
        EXPECT_EQ(close, member.destroyed());
    }
}
