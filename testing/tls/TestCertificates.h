#pragma once

#include <string>

namespace kc::testing {

// A certificate authority and a server certificate signed by it, for the
// doubles' HTTPS servers and the clients that verify them.
// Offers:
//  - instance(): one set per process, generated on first use into a fresh
//    temporary folder that is removed when the process exits; thread-safe.
//  - generate(dir): a new set written into dir (created if missing).
// The server certificate names 127.0.0.1 as an IP address and as a DNS name,
// and localhost, so host verification passes however the client spells it.
// Files are PEM: "ca.pem", "server.pem" (leaf only), "server-key.pem".
// Failures to generate throw std::runtime_error (test set-up only).
class TestCertificates {
public:
    static const TestCertificates& instance();

    std::string caFile() const;
    std::string certFile() const;
    std::string keyFile() const;
    std::string dir() const;

    static TestCertificates generate(const std::string& dir);
    // The set already in dir when all three files are there, else generate(dir):
    // servers started one after another with one folder share one CA.
    static TestCertificates inDir(const std::string& dir);

private:
    explicit TestCertificates(std::string dir);

    std::string m_dir;
};

} // namespace kc::testing
