/*
 * Encrypts and decrypts short buffers with RSA keys held as PEM text. The setters only store the
 * text; each cipher call parses its key anew inside run(), so no OpenSSL object outlives a call.
 * Failures of any step come back as -1.
 */
#include "RSAOpenSSL.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

namespace {

struct KeyDeleter {
    // Owning pointers with these deleters let run() return early at any check without leaking the
    // key or context.
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

Key readKey(const std::string &pem, bool isPrivate)
{
    // The BIO reads the string's own bytes without copying them, so pem must stay alive until
    // BIO_free.
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return nullptr;
    EVP_PKEY *key = isPrivate ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                              : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return Key(key);
}

// One RSA operation with PKCS#1 v1.5 padding into a new buffer of the
// modulus size.
int run(const std::string &pem, bool isPrivate, const unsigned char *data, int length,
        unsigned char **out)
{
    *out = nullptr;
    if (!data || length < 0)
        return -1;
    const Key key = readKey(pem, isPrivate);
    // A readable key of another kind, such as an elliptic-curve one, is refused here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return -1;
    const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!context)
        return -1;
    const int ready = isPrivate ? EVP_PKEY_decrypt_init(context.get()) : EVP_PKEY_encrypt_init(context.get());
    if (ready <= 0 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
        return -1;

    // size goes in as the buffer's capacity and comes back as the bytes written. A 2048-bit key
    // gives 256 bytes; decrypting usually returns fewer.
    size_t size = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]());
    const size_t inLength = static_cast<size_t>(length);
    const int done = isPrivate ? EVP_PKEY_decrypt(context.get(), buffer.get(), &size, data, inLength)
                               : EVP_PKEY_encrypt(context.get(), buffer.get(), &size, data, inLength);
    // On failure the buffer frees itself and *out stays null; only success passes ownership to the
    // caller.
    if (done <= 0)
        return -1;
    *out = buffer.release();
    return static_cast<int>(size);
}

} // namespace

void RSAOpenSSL::setPrivateKey(const char *pem)
{
    // A std::string must not be assigned a null pointer, hence the substitution. A malformed key
    // is noticed only by the later cipher call.
    m_privateKey = pem ? pem : "";
}

void RSAOpenSSL::setPublicKey(const char *pem)
{
    m_publicKey = pem ? pem : "";
}

int RSAOpenSSL::publicEncrypt(const unsigned char *data, int length, unsigned char **out)
{
    return run(m_publicKey, false, data, length, out);
}

int RSAOpenSSL::privateDecrypt(const unsigned char *data, int length, unsigned char **out)
{
    return run(m_privateKey, true, data, length, out);
}
