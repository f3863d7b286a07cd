/*
 * Derives keys and password hashes with PBKDF2, decrypts AES text and encrypts with an RSA public
 * key. Both derivations meet in deriveKey and both RSA methods in encryptBytes, so a change there
 * affects each caller. Nothing is kept between calls; the one outside input is the salt setting.
 */
#include "Utilities.h"

#include "ConfigFileParser.h"
#include "RSAOpenSSL.h"
#include "StringCipher.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int kIterations = 1000;
// Shorter than one 20-byte SHA-1 block, so PBKDF2 computes a single block and cuts it.
constexpr size_t kDerivedLength = 16;
constexpr size_t kBlockLength = 20; // SHA-1

// PBKDF2-HMAC-SHA1 into out[16]. The work area holds two blocks, the salt and
// the block index, whatever the salt's length.
void deriveKey(const QByteArray &password, const QByteArray &salt, unsigned char *out)
{
    // With the built-in salt of 19 bytes this is 2 * 20 + 19 + 4 = 63 bytes. A smaller area would
    // make pbkdf2 return false and leave the output unset.
    std::vector<unsigned char> work(2 * kBlockLength + static_cast<size_t>(salt.size()) + 4);
    pbkdf2(hmac_sha1, kBlockLength, reinterpret_cast<const unsigned char *>(password.constData()),
           static_cast<size_t>(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
           static_cast<size_t>(salt.size()), kIterations, out, kDerivedLength, work.data(), work.size());
}

QByteArray keyDerivationSalt()
{
    const QString configured = ConfigFileParser::getInstance()->getConfigElementsValue(
        QStringLiteral("TandrelSettings"), QStringLiteral("KeyDerivationSalt"));
    return configured.isEmpty() ? QByteArray(Utilities::kDefaultKeyDerivationSalt) : configured.toLatin1();
}

// The result is sent to the service, so a failure gives an empty text.
QString encryptBytes(const QString &pemPublicKey, const unsigned char *data, int length)
{
    RSAOpenSSL rsa;
    rsa.setPublicKey(pemPublicKey.toLatin1().constData());
    unsigned char *cipher = nullptr;
    const int cipherLength = rsa.publicEncrypt(data, length, &cipher);
    // Takes over the array from publicEncrypt, so it is released with delete[] on both return
    // paths.
    const std::unique_ptr<unsigned char[]> owned(cipher);
    if (cipherLength < 0)
        return QString();
    return QString::fromStdString(Base64Encode(cipher, static_cast<unsigned int>(cipherLength)));
}

} // namespace

int Utilities::deriveEncryptionKey(const QByteArray &text, unsigned char *out)
{
    if (text.isEmpty())
        return 0;
    deriveKey(text, keyDerivationSalt(), out);
    return static_cast<int>(kDerivedLength);
}

void Utilities::derivePasswordHashHex(char *out, const QByteArray &salt, const QByteArray &password)
{
    unsigned char derived[kDerivedLength];
    deriveKey(password, salt, derived);
    // Each round writes two digits and a zero, which the next round overwrites; the last zero
    // lands in out[32]. A byte of value 10 gives "0A".
    for (size_t i = 0; i < kDerivedLength; ++i)
        std::snprintf(out + 2 * i, 3, "%02X", derived[i]);
}

QByteArray Utilities::getPasswordHash(const QByteArray &userName, const QByteArray &password)
{
    char hex[2 * kDerivedLength + 1];
    // The user name serves as the salt, so equal passwords of two users give different hashes.
    derivePasswordHashHex(hex, userName, password);
    return QByteArray(hex);
}

QByteArray Utilities::decryptText(const QByteArray &key, const QByteArray &base64)
{
    // A key given as text ends at its first zero byte.
    const std::string keyText(key.constData(), qstrnlen(key.constData(), static_cast<uint>(key.size())));
    return QByteArray::fromStdString(AESStringDecrypt(keyText, base64.toStdString()));
}

QString Utilities::encryptWithPublicKey(const QString &pemPublicKey, const QString &plain)
{
    // Latin-1 makes one byte per character, so the key's length limit counts characters.
    const QByteArray bytes = plain.toLatin1();
    return encryptBytes(pemPublicKey, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
}

QString Utilities::encryptBytesWithPublicKey(const QString &pemPublicKey, const unsigned char *data, int length)
{
    return encryptBytes(pemPublicKey, data, length);
}
