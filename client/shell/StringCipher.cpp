/*
 * Turns short strings into encrypted Base64 text and back, and derives keys from passwords.
 * Encryption pads the text to whole AES blocks, encrypts each in place and encodes the result;
 * decryption runs the same steps backwards. The hash functions build on one streaming SHA-1 class:
 * hmac_sha1 runs it twice, and pbkdf2 repeats whatever keyed function it is given. No state is
 * kept between calls.
 */
#include "StringCipher.h"

#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kAesBlock = 16;
constexpr size_t kSha1Block = 64;
constexpr size_t kSha1Digest = 20;

// Gives the 6-bit value of a Base64 character, the reverse of indexing kAlphabet, or -1 for
// anything else, "=" included.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The mbed TLS AES context of one call, wiped when the call ends.
class AesContext {
public:
    AesContext() { mbedtls_aes_init(&m_context); }
    ~AesContext() { mbedtls_aes_free(&m_context); } // zeroises the context
    AesContext(const AesContext &) = delete;
    AesContext &operator=(const AesContext &) = delete;

    // A 128-bit key: the first 16 bytes of `key`, zero-filled.
    void setKey(const std::string &key, bool encrypt)
    {
        unsigned char raw[kAesBlock] = {};
        // Only the first 16 bytes count: a 20-byte key loses its last 4, and a 5-byte key is
        // followed by 11 zeros.
        std::memcpy(raw, key.data(), key.size() < kAesBlock ? key.size() : kAesBlock);
        if (encrypt)
            mbedtls_aes_setkey_enc(&m_context, raw, 128);
        else
            mbedtls_aes_setkey_dec(&m_context, raw, 128);
        // Wipes the stack copy of the key, which would otherwise remain in memory after the
        // return.
        mbedtls_platform_zeroize(raw, sizeof raw);
    }
    void crypt(bool encrypt, const unsigned char *in, unsigned char *out)
    {
        // Handles exactly one 16-byte block; in and out may be the same address, as in
        // AESStringEncrypt.
        mbedtls_aes_crypt_ecb(&m_context, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, in, out);
    }

private:
    mbedtls_aes_context m_context;
};

std::string paddedToBlocks(std::string bytes)
{
    // Rounds up to a multiple of 16: 17 bytes become 32, while 16 stay 16 and 0 stay 0. The
    // original length is not recorded.
    bytes.resize((bytes.size() + kAesBlock - 1) / kAesBlock * kAesBlock, '\0');
    return bytes;
}

// Streaming SHA-1 with a full 64-bit length, so any input length hashes right.
class Sha1 {
public:
    void update(const unsigned char *data, size_t length)
    {
        m_length += length;
        while (length > 0) {
            // Fills the block from where the last call stopped. From an empty block, 100 bytes go
            // in as 64, which are compressed, and 36, which wait for more.
            const size_t take = std::min(length, kSha1Block - m_used);
            std::memcpy(m_block + m_used, data, take);
            m_used += take;
            data += take;
            length -= take;
            if (m_used == kSha1Block) {
                compress();
                m_used = 0;
            }
        }
    }
    void finish(unsigned char *out)
    {
        // Taken before the padding, because update() counts padding bytes into m_length as well.
        const uint64_t bits = m_length * 8;
        const unsigned char one = 0x80;
        update(&one, 1);
        const unsigned char zero = 0;
        // Pads with zeros until 8 bytes are left for the length. After "abc" and the 0x80 byte, 52
        // zeros lead to position 56. With 60 bytes of input the marker lands at 61, so the zeros
        // fill that block and run on into another.
        while (m_used != kSha1Block - 8)
            update(&zero, 1);
        unsigned char length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        // These 8 bytes complete the block and trigger the last compress(), so m_state is final
        // from here on.
        update(length, 8);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j)
                out[4 * i + j] = static_cast<unsigned char>(m_state[i] >> (24 - 8 * j));
    }

private:
    // n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
    static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    void compress()
    {
        uint32_t w[80];
        // Builds big-endian words byte by byte, so the result does not depend on the machine's
        // byte order.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m_block[4 * i]) << 24 | uint32_t(m_block[4 * i + 1]) << 16 |
                   uint32_t(m_block[4 * i + 2]) << 8 | uint32_t(m_block[4 * i + 3]);
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // The rounds work on copies; adding them to the old state chains this block to those
        // before it.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
    }

    uint32_t m_state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    unsigned char m_block[kSha1Block] = {};
    size_t m_used = 0;
    uint64_t m_length = 0;
};

} // namespace

std::string Base64Encode(const unsigned char *data, unsigned int length)
{
    std::string text;
    // Each started group of 3 bytes takes 4 characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve((length + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const unsigned int rest = length - i;
    if (rest > 0) {
        // One or two bytes remain and "=" fills the group: "M" becomes "TQ==" and "Ma" becomes
        // "TWE=".
        const uint32_t group = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string Base64Decode(const std::string &text)
{
    std::string bytes;
    uint32_t group = 0;
    int count = 0;
    for (const char ch : text) {
        const int value = base64Value(static_cast<unsigned char>(ch));
        if (value < 0) // "=" or a foreign character ends the text
            break;
        group = group << 6 | uint32_t(value);
        if (++count == 4) {
            bytes += char(group >> 16);
            bytes += char(group >> 8);
            bytes += char(group);
            group = 0;
            count = 0;
        }
    }
    // An incomplete group still yields its whole bytes, so missing "=" does no harm. Two
    // characters carry 12 bits, of which the low 4 are dropped; three carry 18 and lose 2. A
    // single leftover character holds too few bits for a byte and is ignored.
    if (count == 2) {
        bytes += char(group >> 4);
    } else if (count == 3) {
        bytes += char(group >> 10);
        bytes += char(group >> 2);
    }
    return bytes;
}

std::string AESStringEncrypt(const std::string &key, const std::string &plain)
{
    // Works on a padded copy, encrypted in place. Five bytes of text become one block and so 24
    // Base64 characters; empty text gives an empty result.
    std::string blocks = paddedToBlocks(plain);
    AesContext aes;
    aes.setKey(key, true);
    auto *data = reinterpret_cast<unsigned char *>(&blocks[0]);
    for (size_t offset = 0; offset < blocks.size(); offset += kAesBlock)
        aes.crypt(true, data + offset, data + offset);
    const std::string text = Base64Encode(data, static_cast<unsigned int>(blocks.size()));
    mbedtls_platform_zeroize(&blocks[0], blocks.size());
    return text;
}

std::string AESStringDecrypt(const std::string &key, const std::string &base64)
{
    // Padding again makes sure the loop reads only whole blocks, even when the decoded text was
    // cut short.
    const std::string blocks = paddedToBlocks(Base64Decode(base64));
    AesContext aes;
    aes.setKey(key, false);
    std::string plain;
    unsigned char clear[kAesBlock];
    for (size_t offset = 0; offset < blocks.size(); offset += kAesBlock) {
        aes.crypt(false, reinterpret_cast<const unsigned char *>(blocks.data()) + offset, clear);
        // strnlen drops the zero fill, and its limit is needed because a full block has no
        // terminator. The text must therefore contain no zero bytes of its own.
        plain.append(reinterpret_cast<const char *>(clear), strnlen(reinterpret_cast<const char *>(clear), kAesBlock));
    }
    mbedtls_platform_zeroize(clear, sizeof clear);
    return plain;
}

void sha1(const unsigned char *data, size_t length, unsigned char *out)
{
    Sha1 hash;
    hash.update(data, length);
    hash.finish(out);
}

void hmac_sha1(const unsigned char *key, size_t keyLength, const unsigned char *data,
               size_t dataLength, unsigned char *out)
{
    unsigned char block[kSha1Block] = {};
    // The key must fill exactly one hash block. A 65-byte key is replaced by its 20-byte digest
    // followed by 44 zeros; one of up to 64 bytes is used as it is and zero-filled.
    if (keyLength > kSha1Block)
        sha1(key, keyLength, block);
    else
        std::memcpy(block, key, keyLength);

    unsigned char pad[kSha1Block];
    for (size_t i = 0; i < kSha1Block; ++i)
        pad[i] = block[i] ^ 0x36;
    unsigned char inner[kSha1Digest];
    // The inner hash covers the padded key and the data; the outer one covers the key under the
    // other pad and the inner digest.
    Sha1 innerHash;
    innerHash.update(pad, kSha1Block);
    innerHash.update(data, dataLength);
    innerHash.finish(inner);

    for (size_t i = 0; i < kSha1Block; ++i)
        pad[i] = block[i] ^ 0x5C;
    Sha1 outerHash;
    outerHash.update(pad, kSha1Block);
    outerHash.update(inner, kSha1Digest);
    outerHash.finish(out);
    mbedtls_platform_zeroize(block, sizeof block);
    mbedtls_platform_zeroize(pad, sizeof pad);
}

bool pbkdf2(PseudoRandomFunction prf, size_t blockLength, const unsigned char *password,
            size_t passwordLength, const unsigned char *salt, size_t saltLength,
            unsigned int iterations, unsigned char *out, size_t outLength, unsigned char *work,
            size_t workLength)
{
    // Work area: U (one block), T (one block), then salt || INT(i).
    if (blockLength == 0 || workLength < 2 * blockLength + saltLength + 4)
        return false;
    unsigned char *u = work;
    unsigned char *t = work + blockLength;
    unsigned char *message = work + 2 * blockLength;
    std::memcpy(message, salt, saltLength);
    std::vector<unsigned char> next(blockLength); // the PRF never writes over its own input

    // Each pass makes one output block, numbered from 1 and appended to the salt as a big-endian
    // integer, so the blocks differ.
    for (uint32_t index = 1; outLength > 0; ++index) {
        message[saltLength] = static_cast<unsigned char>(index >> 24);
        message[saltLength + 1] = static_cast<unsigned char>(index >> 16);
        message[saltLength + 2] = static_cast<unsigned char>(index >> 8);
        message[saltLength + 3] = static_cast<unsigned char>(index);
        prf(password, passwordLength, message, saltLength + 4, u);
        std::memcpy(t, u, blockLength);
        // The call above was the first iteration, so this loop adds iterations - 1 more, each fed
        // with the previous result and XORed into t.
        for (unsigned int j = 1; j < iterations; ++j) {
            prf(password, passwordLength, u, blockLength, next.data());
            std::memcpy(u, next.data(), blockLength);
            for (size_t k = 0; k < blockLength; ++k)
                t[k] ^= u[k];
        }
        // The last block may be used in part: 32 bytes from 20-byte blocks take 20 and then 12.
        const size_t take = std::min(outLength, blockLength);
        std::memcpy(out, t, take);
        out += take;
        outLength -= take;
    }
    return true;
}
