/*
 * Plays the answering side of ICE connectivity checks: it parses a STUN binding request,
 * authenticates it and builds the success response in memory, leaving the sending to the caller.
 * answer() filters with isStun(), walks the attributes once and builds a response only if both
 * user name and integrity hold. The same password keys the HMAC of request and response.
 */
#include "StunLite.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace stunlite {

namespace {

constexpr uint32_t kCookie = 0x2112A442;
constexpr uint16_t kBindingRequest = 0x0001, kBindingSuccess = 0x0101;
constexpr uint16_t kUsername = 0x0006, kIntegrity = 0x0008, kXorMapped = 0x0020,
                   kUseCandidate = 0x0025, kFingerprint = 0x8028;

uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void put16(std::vector<uint8_t> &out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void append16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void append32(std::vector<uint8_t> &out, uint32_t value)
{
    append16(out, static_cast<uint16_t>(value >> 16));
    append16(out, static_cast<uint16_t>(value));
}

uint32_t crc32(const uint8_t *data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Negating the low bit gives a mask of all ones or zero, so the polynomial is applied
        // without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void hmacSha1(const std::string &key, const uint8_t *data, size_t size, uint8_t out[20])
{
    unsigned int length = 20;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data, size, out, &length);
}

} // namespace

bool isStun(const uint8_t *packet, int size)
{
    // The size test comes first because the others read up to byte 7. A first byte of 0 to 3 keeps
    // DTLS and RTP out.
    return size >= 20 && packet[0] <= 3 && get16(packet + 4) == (kCookie >> 16)
           && get16(packet + 6) == (kCookie & 0xFFFF);
}

Check answer(const uint8_t *packet, int size, const std::string &ufrag, const std::string &pwd,
             uint32_t sourceIp, uint16_t sourcePort)
{
    Check check;
    if (!isStun(packet, size) || get16(packet) != kBindingRequest)
        return check;
    const int length = get16(packet + 2);
    if (20 + length > size)
        return check;
    bool userOk = false, integrityOk = false;
    for (int at = 20; at + 4 <= 20 + length;) {
        const uint16_t type = get16(packet + at);
        const uint16_t valueLength = get16(packet + at + 2);
        const uint8_t *value = packet + at + 4;
        // Checked before the value is read, so a false attribute length can't lead past the
        // message.
        if (at + 4 + valueLength > 20 + length)
            return check;
        if (type == kUsername) {
            const std::string name(reinterpret_cast<const char *>(value), valueLength);
            // The colon makes the match exact: for ufrag "abcd", "abcd:wxyz" passes and
            // "abcde:wxyz" does not.
            userOk = name.rfind(ufrag + ":", 0) == 0;
        } else if (type == kUseCandidate) {
            // Set before authentication is settled, so it counts only together with `valid`.
            check.useCandidate = true;
        } else if (type == kIntegrity && valueLength == 20) {
            // Over the message up to this attribute, its length counting up to it.
            std::vector<uint8_t> covered(packet, packet + at);
            // With the attribute at offset 60, the length becomes 64: 40 bytes of earlier
            // attributes plus 24 for this one.
            put16(covered, 2, static_cast<uint16_t>(at + 24 - 20));
            uint8_t mac[20];
            hmacSha1(pwd, covered.data(), covered.size(), mac);
            integrityOk = std::memcmp(mac, value, 20) == 0;
        }
        // Values are padded to four bytes: a length of 5 advances by 4 + 8 = 12.
        at += 4 + ((valueLength + 3) & ~3);
    }
    if (!userOk || !integrityOk)
        return check;
    check.valid = true;
    std::vector<uint8_t> &out = check.response;
    append16(out, kBindingSuccess);
    append16(out, 0);
    out.insert(out.end(), packet + 4, packet + 20); // cookie and transaction id
    append16(out, kXorMapped);
    append16(out, 8);
    out.push_back(0);
    out.push_back(1); // IPv4
    // The port is taken in host order: 5000 (0x1388) ^ 0x2112 is sent as 0x329A. The address is
    // read bytewise, thus in network order.
    append16(out, static_cast<uint16_t>(sourcePort ^ (kCookie >> 16)));
    const uint8_t *ip = reinterpret_cast<const uint8_t *>(&sourceIp);
    append32(out, (static_cast<uint32_t>(ip[0]) << 24 | ip[1] << 16 | ip[2] << 8 | ip[3]) ^ kCookie);
    // The length must count the integrity attribute before the HMAC is taken: 32 - 20 + 24 = 36.
    put16(out, 2, static_cast<uint16_t>(out.size() - 20 + 24));
    uint8_t mac[20];
    hmacSha1(pwd, out.data(), out.size(), mac);
    append16(out, kIntegrity);
    append16(out, 20);
    out.insert(out.end(), mac, mac + 20);
    // Likewise for the fingerprint, whose CRC covers the raised length: 56 - 20 + 8 = 44.
    put16(out, 2, static_cast<uint16_t>(out.size() - 20 + 8));
    const uint32_t fingerprint = crc32(out.data(), out.size()) ^ 0x5354554Eu;
    append16(out, kFingerprint);
    append16(out, 4);
    append32(out, fingerprint);
    return check;
}

std::string randomToken(int length)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes(length);
    RAND_bytes(bytes.data(), length);
    std::string token;
    // 256 is a multiple of 64, so the remainder favours no character.
    for (uint8_t byte : bytes)
        token += kAlphabet[byte % 64];
    return token;
}

} // namespace stunlite
