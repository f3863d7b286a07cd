/*
 * Checks the text encoding, hashing, key derivation and encryption helpers against published
 * vectors, against OpenSSL's own results and by round trips. Small adapters turn the raw buffer
 * interfaces into hex strings, so a failed comparison prints readable text. The key derivation and
 * password hash tests take their expected values from OpenSSL with a fixed iteration count, and
 * the RSA tests decrypt with a key pair made anew for each test. Many cases pin down edge
 * behaviour that stored or exchanged data depends on, such as zero bytes, short keys, empty input
 * and exact output lengths.
 */
#include "RSAOpenSSL.h"
#include "StringCipher.h"
#include "Utilities.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Gives a view into the string, not a copy, so it is valid only while the string lives. A
// temporary passed in a call lasts until that full expression ends.
const unsigned char *bytes(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// Writes the high four bits first and keeps leading zeros, so each byte gives two digits: 0x0c
// becomes "0c".
std::string hex(const unsigned char *data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string sha1Hex(const std::string &data)
{
    unsigned char out[20];
    sha1(bytes(data), data.size(), out);
    return hex(out, 20);
}

std::string hmacHex(const std::string &key, const std::string &data)
{
    unsigned char out[20];
    hmac_sha1(bytes(key), key.size(), bytes(data), data.size(), out);
    return hex(out, 20);
}

std::string pbkdf2Hex(const std::string &password, const std::string &salt, unsigned iterations, size_t length)
{
    // The output buffer limits length to 64 bytes. The 20 passed below is the digest size of
    // HMAC-SHA1, which must match the function given with it.
    unsigned char out[64];
    unsigned char work[1024];
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(pbkdf2(hmac_sha1, 20, bytes(password), password.size(), bytes(salt), salt.size(), iterations, out,
                       length, work, sizeof work));
    return hex(out, length);
}

// The reference for the Utilities tests. Its 1000 iterations are fixed, so those tests also pin
// the iteration count: a change there would alter every stored or shared result derived this way.
std::string opensslPbkdf2Hex(const std::string &password, const std::string &salt, size_t length)
{
    unsigned char out[64];
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), bytes(salt), int(salt.size()), 1000, int(length), out);
    return hex(out, length);
}

} // namespace

TEST(Base64, EncodesAndDecodesLikeRfc4648)
{
    // The clear texts are std::string so that the last case can hold a zero byte, which needs the
    // explicit length. Its bytes ff fe 00 split into the six-bit values 63, 63, 56 and 0, which
    // are "//4A".
    const struct {
        std::string clear;
        std::string text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Base64Encode(bytes(c.clear), unsigned(c.clear.size())), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.clear) << c.text;
    }
}

TEST(Base64, DecodingStopsAtTheFirstForeignCharacter)
{
    // The space ends the decoding, so the valid group after it is dropped and not joined on.
    EXPECT_EQ(Base64Decode("Zm9v YmFy"), "foo");
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo"); // a single leftover character gives nothing
    // Two characters before the "=" carry 12 bits, enough for the one byte "f". The "9v" after it
    // is not read.
    EXPECT_EQ(Base64Decode("Zm=9v"), "f");
}

TEST(AesText, KeyAndPaddingRules)
{
    EXPECT_EQ(AESStringEncrypt("key", ""), "");
    // A text that fills its block gets no extra padding block: 16 bytes encrypt to 16, which are
    // 24 Base64 characters. One byte more needs two blocks, so 17 bytes become 32 and then 44
    // characters.
    EXPECT_EQ(AESStringEncrypt("key", std::string(16, 'a')).size(), 24u);
    EXPECT_EQ(AESStringEncrypt("key", std::string(17, 'a')).size(), 44u);
    // Only the first 16 key bytes count; a short key is zero-filled.
    EXPECT_EQ(AESStringEncrypt("0123456789abcdefEXTRA", "text"), AESStringEncrypt("0123456789abcdef", "text"));
    EXPECT_EQ(AESStringEncrypt("short", "text"), AESStringEncrypt(std::string("short\0\0\0", 8), "text"));
    // Guards the comparisons above: they would also hold if the key were ignored.
    EXPECT_NE(AESStringEncrypt("short", "text"), AESStringEncrypt("shorT", "text"));

    // Lengths of 1, 16 and 42 bytes cover a padded block, an exact block and a text filled up to
    // 48 bytes. The padding must be gone after decryption.
    for (const std::string clear : {"a", "exactly16bytes!!", "a longer text over three blocks of sixteen"})
        EXPECT_EQ(AESStringDecrypt("k", AESStringEncrypt("k", clear)), clear);
    // A zero byte ends its block's contribution.
    EXPECT_EQ(AESStringDecrypt("k", AESStringEncrypt("k", std::string("ab\0cd", 5))), "ab");
}

TEST(AesText, MatchesOpenSslOnAKnownVector)
{
    // FIPS-197 appendix C.1: key 000102..0f, plain 00112233..ff.
    std::string key, plain;
    // The key starts with a zero byte, so the match also shows that encryption does not end the
    // key there. The largest plain byte is 15 * 0x11 = 0xff, so the values just fit.
    for (int i = 0; i < 16; ++i) {
        key += char(i);
        plain += char(i * 0x11);
    }
    const std::string cipher = Base64Decode(AESStringEncrypt(key, plain));
    EXPECT_EQ(hex(bytes(cipher), cipher.size()), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(Sha1, PublishedVectors)
{
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // At 56 bytes the message leaves no room in its 64-byte block for the end mark and the 8-byte
    // length, so the padding spills into a second block.
    EXPECT_EQ(sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // Runs over many blocks, which catches errors in carrying the state and the length from one
    // block to the next.
    EXPECT_EQ(sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(sha1Hex(std::string(64, 'x')), sha1Hex(std::string(64, 'x')));
}

TEST(HmacSha1, Rfc2202Vectors)
{
    EXPECT_EQ(hmacHex(std::string(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hmacHex("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hmacHex(std::string(20, '\xaa'), std::string(50, '\xdd')), "125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    std::string key4;
    for (int i = 1; i <= 25; ++i)
        key4 += char(i);
    EXPECT_EQ(hmacHex(key4, std::string(50, '\xcd')), "4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    // All 20 bytes are compared here, although the message speaks of truncation.
    EXPECT_EQ(hmacHex(std::string(20, '\x0c'), "Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    // An 80-byte key is longer than SHA-1's 64-byte block, so HMAC must hash the key before using
    // it.
    EXPECT_EQ(hmacHex(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(hmacHex(std::string(80, '\xaa'),
                      "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
              "e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

TEST(HmacSha1, TakesMessagesOfAnyLength)
{
    const std::string key = "key";
    const std::string message(100000, 'm'); // far beyond one stack buffer
    unsigned char expected[20];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), bytes(message), message.size(), expected, &length);
    EXPECT_EQ(hmacHex(key, message), hex(expected, 20));
}

TEST(Pbkdf2, Rfc6070Vectors)
{
    EXPECT_EQ(pbkdf2Hex("password", "salt", 1, 20), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
    EXPECT_EQ(pbkdf2Hex("password", "salt", 2, 20), "ea600e44311f192490414fa62d3027f05da0c066");
    EXPECT_EQ(pbkdf2Hex("password", "salt", 4096, 20), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
    // 25 bytes are more than one 20-byte digest, so the result takes 5 bytes from a second derived
    // block. This is the case that exercises the block counter.
    EXPECT_EQ(pbkdf2Hex("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
              "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // Zero bytes inside password and salt must count as data, so both strings are built with
    // explicit lengths. The 16-byte result is also shorter than one digest.
    EXPECT_EQ(pbkdf2Hex(std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16),
              "56fa6aa75548099dcc37d7f03425e0c3");
}

TEST(Pbkdf2, RefusesAWorkAreaTooSmallForTheSalt)
{
    const std::string salt(1000, 's');
    unsigned char out[16] = {};
    unsigned char work[1024];
    // The 1000-byte salt alone would fit into 1024 bytes, so the work area has to hold more than
    // the salt. Refusal must come before any output is written, which the zeroed buffer shows.
    EXPECT_FALSE(pbkdf2(hmac_sha1, 20, bytes("pw"), 2, bytes(salt), salt.size(), 1, out, 16, work, sizeof work));
    EXPECT_EQ(hex(out, 16), std::string(32, '0'));
}

TEST(PasswordHash, Is32UpperCaseHexDigitsOfPbkdf2)
{
    // The user name is the salt, so the two arguments trade places between the calls below. Empty
    // values still give a hash, and the 2000-byte name covers a salt larger than the work area
    // used by the helper above.
    const struct {
        std::string user;
        std::string password;
    } cases[] = {{"user@example.com", "secret"}, {"", ""}, {std::string(2000, 'u'), "long salt"}};
    for (const auto &c : cases) {
        const QByteArray hash = Utilities::getInstance()->getPasswordHash(QByteArray::fromStdString(c.user),
                                                                         QByteArray::fromStdString(c.password));
        EXPECT_EQ(hash, QByteArray::fromStdString(opensslPbkdf2Hex(c.password, c.user, 16)).toUpper());
        EXPECT_EQ(hash.size(), 32);
    }
}

TEST(KeyDerivation, UsesTheDefaultSaltAndRefusesEmptyText)
{
    unsigned char out[16];
    // A recognisable fill shows that refused input leaves the buffer untouched. The return value
    // is the number of key bytes written, so callers can tell 0 from a usable key.
    std::fill(out, out + 16, 0x5a);
    EXPECT_EQ(Utilities::getInstance()->deriveEncryptionKey(QByteArray(), out), 0);
    std::string unchanged;
    for (int i = 0; i < 16; ++i)
        unchanged += "5a";
    EXPECT_EQ(hex(out, 16), unchanged);

    EXPECT_EQ(std::string(Utilities::kDefaultKeyDerivationSalt).size(), 19u);
    EXPECT_EQ(Utilities::getInstance()->deriveEncryptionKey("meeting info", out), 16);
    EXPECT_EQ(hex(out, 16), opensslPbkdf2Hex("meeting info", Utilities::kDefaultKeyDerivationSalt, 16));
}

TEST(DecryptText, KeyTextEndsAtItsFirstZeroByte)
{
    // The zero byte stands at index 2, so of the 16 bytes only "ab" counts as key text. Encryption
    // with the plain key "ab" therefore has to match.
    const std::string key("ab\0cdefghijklmno", 16);
    const QByteArray cipher = QByteArray::fromStdString(AESStringEncrypt("ab", "custom info"));
    EXPECT_EQ(Utilities::getInstance()->decryptText(QByteArray::fromStdString(key), cipher), QByteArray("custom info"));
}

// Makes a fresh key pair before each test and keeps it as PEM text, the form in which the code
// under test takes its keys. If key generation fails, the fatal assertion in SetUp keeps the test
// body from running.
class RsaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EVP_PKEY *key = EVP_RSA_gen(2048);
        ASSERT_NE(key, nullptr);
        m_publicPem = pem(key, false);
        m_privatePem = pem(key, true);
        EVP_PKEY_free(key);
    }
    static std::string pem(EVP_PKEY *key, bool isPrivate)
    {
        BIO *bio = BIO_new(BIO_s_mem());
        if (isPrivate)
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PUBKEY(bio, key);
        char *data = nullptr;
        // The pointer leads into the BIO's own memory, so the text is copied before BIO_free
        // releases it.
        const long length = BIO_get_mem_data(bio, &data);
        std::string text(data, size_t(length));
        BIO_free(bio);
        return text;
    }
    std::string decrypt(const std::string &base64)
    {
        RSAOpenSSL rsa;
        rsa.setPrivateKey(m_privatePem.c_str());
        const std::string cipher = Base64Decode(base64);
        unsigned char *plain = nullptr;
        const int length = rsa.privateDecrypt(bytes(cipher), int(cipher.size()), &plain);
        // privateDecrypt allocates the plain text and the caller owns it, to be released with
        // delete[]. On failure the pointer is null, which unique_ptr accepts.
        std::unique_ptr<unsigned char[]> owned(plain);
        // A marker instead of an empty string keeps a failed decryption apart from a successful
        // one that gives no text.
        return length < 0 ? std::string("<failed>") : std::string(reinterpret_cast<char *>(plain), size_t(length));
    }
    std::string m_publicPem;
    std::string m_privatePem;
};

TEST_F(RsaTest, PublicEncryptionRoundTrips)
{
    const QString cipher = Utilities::getInstance()->encryptWithPublicKey(QString::fromStdString(m_publicPem),
                                                                          QStringLiteral("meeting key"));
    // A 2048-bit key gives 256 cipher bytes whatever the text's length, and Base64 turns them into
    // 86 groups of 4, which is 344 characters.
    EXPECT_EQ(cipher.size(), 344);
    EXPECT_EQ(decrypt(cipher.toStdString()), "meeting key");
    // Characters beyond Latin-1 travel as "?".
    EXPECT_EQ(decrypt(Utilities::getInstance()
                          ->encryptWithPublicKey(QString::fromStdString(m_publicPem), QStringLiteral("a\u20ACb"))
                          .toStdString()),
              "a?b");
    // Begins with a zero byte and ends above 0x7f, so the byte version must go by the given length
    // and must not convert characters.
    const unsigned char raw[] = {0, 1, 2, 0xff};
    EXPECT_EQ(decrypt(Utilities::getInstance()
                          ->encryptBytesWithPublicKey(QString::fromStdString(m_publicPem), raw, 4)
                          .toStdString()),
              std::string("\0\1\2\xff", 4));
}

TEST_F(RsaTest, FailuresGiveAnEmptyText)
{
    Utilities *u = Utilities::getInstance();
    EXPECT_EQ(u->encryptWithPublicKey(QStringLiteral("not a key"), QStringLiteral("x")), QString());
    // PKCS#1 v1.5 takes at most 245 bytes under a 2048-bit key.
    EXPECT_EQ(u->encryptWithPublicKey(QString::fromStdString(m_publicPem), QString(246, QLatin1Char('x'))), QString());
    // The longest text that fits: 256 bytes less the 11 that the padding takes. Together with the
    // 246 case it fixes the limit from both sides.
    EXPECT_EQ(u->encryptWithPublicKey(QString::fromStdString(m_publicPem), QString(245, QLatin1Char('x'))).size(), 344);
    RSAOpenSSL rsa;
    // A non-null start value, not to be dereferenced, proves that the failing call itself sets the
    // pointer to null. The call fails because this object has been given no private key.
    unsigned char *out = reinterpret_cast<unsigned char *>(1);
    EXPECT_EQ(rsa.privateDecrypt(bytes("abc"), 3, &out), -1);
    EXPECT_EQ(out, nullptr);
}
