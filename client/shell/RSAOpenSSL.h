#pragma once

#include <string>

// RSA ciphers with PEM keys.
class RSACryptoAlgorithm {
public:
    virtual ~RSACryptoAlgorithm() = default;
    virtual void setPrivateKey(const char *pem) = 0;
    virtual void setPublicKey(const char *pem) = 0;
    // Allocates *out (modulus size, zeroed; the caller frees it with delete[])
    // and returns the cipher length, or -1 (and *out null) on failure.
    virtual int publicEncrypt(const unsigned char *data, int length, unsigned char **out) = 0;
    // Same for the plain text; returns its length or -1.
    virtual int privateDecrypt(const unsigned char *data, int length, unsigned char **out) = 0;
};

// RSA with PKCS#1 v1.5 padding over OpenSSL 3's EVP interface. The public key
// is a SubjectPublicKeyInfo PEM ("PUBLIC KEY"), the private key any PEM
// private key OpenSSL reads.
class RSAOpenSSL : public RSACryptoAlgorithm {
public:
    void setPrivateKey(const char *pem) override;
    void setPublicKey(const char *pem) override;
    int publicEncrypt(const unsigned char *data, int length, unsigned char **out) override;
    int privateDecrypt(const unsigned char *data, int length, unsigned char **out) override;

private:
    std::string m_privateKey;
    std::string m_publicKey;
};
