#pragma once

#include <cstddef>
#include <string>

// Byte-string helpers of the saved credentials and the meeting's custom
// information. std::string is used as a byte container. All functions keep
// their state on the stack and are safe on any thread.

// Standard Base64 (RFC 4648) with "=" padding.
std::string Base64Encode(const unsigned char *data, unsigned int length);
// Stops at the first "=" or character outside the alphabet; a final group of
// 2 or 3 characters gives 1 or 2 bytes, a single leftover character nothing.
std::string Base64Decode(const std::string &text);

// AES-128-ECB with zero padding, Base64 text. The key is the first 16 bytes
// of `key`, zero-filled when shorter. An empty plain text gives "".
std::string AESStringEncrypt(const std::string &key, const std::string &plain);
// The inverse; each decrypted block contributes its bytes up to its first
// zero byte (that removes the padding). Never fails: foreign input gives
// meaningless text.
std::string AESStringDecrypt(const std::string &key, const std::string &base64);

// SHA-1 (FIPS 180-4) of `length` bytes into out[20].
void sha1(const unsigned char *data, size_t length, unsigned char *out);
// HMAC-SHA1 (RFC 2104) into out[20]; key and message of any length.
void hmac_sha1(const unsigned char *key, size_t keyLength, const unsigned char *data,
               size_t dataLength, unsigned char *out);

// The pseudo-random function of pbkdf2: (password, length, message, length, out).
using PseudoRandomFunction = void (*)(const unsigned char *, size_t, const unsigned char *, size_t,
                                      unsigned char *);
// PBKDF2 (RFC 8018). `work` must hold 2 * blockLength + saltLength + 4 bytes;
// returns false (out untouched) when workLength is smaller.
bool pbkdf2(PseudoRandomFunction prf, size_t blockLength, const unsigned char *password,
            size_t passwordLength, const unsigned char *salt, size_t saltLength,
            unsigned int iterations, unsigned char *out, size_t outLength, unsigned char *work,
            size_t workLength);
