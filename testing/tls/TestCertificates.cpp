/*
 * Builds a small certificate chain with OpenSSL and stores it as PEM files: a self-signed
 * authority, then a server certificate signed with the authority's key. Callers get back an object
 * that holds only the folder, from which the file paths are derived. A set is either made in a
 * temporary folder once per process or kept in a folder the caller names. Failed checks throw, and
 * the keys and certificates sit in smart pointers so that they are freed on the way out.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kc::testing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Ten years either way of "now" would trip some verifiers; one day back
// absorbs clock skew, two years forward outlives any test run.
constexpr long kNotBeforeSeconds = -24L * 3600;
constexpr long kNotAfterSeconds = 2L * 365 * 24 * 3600;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr newKey()
{
    // P-256: quick to generate, accepted by every TLS stack we use.
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key generation failed");
    return key;
}

// `value` uses OpenSSL's configuration syntax. Forms such as "hash" and "keyid:always" are
// computed from the subject and issuer certificates in `ctx`, so it must be set up first.
void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value)
{
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "bad extension");
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ours is freed whether or not adding worked, and before the
    // check that may throw.
    X509_EXTENSION_free(ext);
    check(added, "adding extension failed");
}

// Returns a certificate without issuer, extensions or signature; generate() adds those. Serials
// must differ between certificates of one issuer, hence 1 and 2 there.
CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long serial)
{
    CertPtr cert(X509_new(), &X509_free);
    check(cert != nullptr, "X509_new failed");
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), kNotBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kNotAfterSeconds);
    check(X509_set_pubkey(cert.get(), key) == 1, "set public key failed");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kelmora Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

void writePem(const std::string& path, const std::function<int(FILE*)>& write)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "cannot open output file");
    const int ok = write(file);
    // fclose comes first in the condition so that the file is closed even when `write` failed; it
    // also reports errors from flushing buffered data.
    check(std::fclose(file) == 0 && ok == 1, "writing PEM failed");
}

std::string makeTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kc-test-tls-XXXXXX";
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name
    // afterwards. An empty TMPDIR counts as unset.
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    return pattern;
}

// Removes the per-process folder at exit.
struct ProcessSet {
    TestCertificates certificates;
    ~ProcessSet() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(certificates.dir(), ignored);
    }
};

} // namespace

TestCertificates::TestCertificates(std::string dir) : m_dir(std::move(dir)) {}

const TestCertificates& TestCertificates::instance()
{
    // The language runs this initialisation once even with concurrent first calls. If generate()
    // throws, the next call tries again.
    static ProcessSet set{generate(makeTempDir())};
    return set.certificates;
}

std::string TestCertificates::caFile() const { return m_dir + "/ca.pem"; }
std::string TestCertificates::certFile() const { return m_dir + "/server.pem"; }
std::string TestCertificates::keyFile() const { return m_dir + "/server-key.pem"; }
std::string TestCertificates::dir() const { return m_dir; }

TestCertificates TestCertificates::inDir(const std::string& dir)
{
    TestCertificates existing(dir);
    // Only the presence of the files is tested. One missing file renews all three, because the
    // authority's key is not on disk to sign a replacement.
    for (const auto& file : {existing.caFile(), existing.certFile(), existing.keyFile()})
        if (!std::filesystem::exists(file))
            return generate(dir);
    return existing;
}

TestCertificates TestCertificates::generate(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    TestCertificates result(dir);

    KeyPtr caKey = newKey();
    CertPtr ca = newCertificate(caKey.get(), "Kelmora Test CA", 1);
    // Issuer equal to subject makes this the self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    X509V3_CTX caCtx;
    X509V3_set_ctx_nodb(&caCtx);
    X509V3_set_ctx(&caCtx, ca.get(), ca.get(), nullptr, nullptr, 0);
    addExtension(ca.get(), &caCtx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), &caCtx, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The subject key identifier has to precede the authority key identifier, which is copied from
    // it; here the issuer is the certificate itself.
    addExtension(ca.get(), &caCtx, NID_subject_key_identifier, "hash");
    addExtension(ca.get(), &caCtx, NID_authority_key_identifier, "keyid:always");
    // The signature covers the extensions, so signing comes after the last one. X509_sign returns
    // the signature's size, hence the test for more than 0.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing CA failed");

    KeyPtr serverKey = newKey();
    CertPtr server = newCertificate(serverKey.get(), "127.0.0.1", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The authority is the issuer here, so the server's authority key identifier matches the
    // authority's subject key identifier.
    X509V3_set_ctx(&ctx, ca.get(), server.get(), nullptr, nullptr, 0);
    addExtension(server.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), &ctx, NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), &ctx, NID_subject_key_identifier, "hash");
    addExtension(server.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    addExtension(server.get(), &ctx, NID_subject_alt_name,
                 "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing server failed");

    writePem(result.caFile(), [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
    writePem(result.certFile(), [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    writePem(result.keyFile(), [&](FILE* f) {
        // No cipher is given, so the key is written unencrypted and loads without a passphrase.
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return result;
}

} // namespace kc::testing
