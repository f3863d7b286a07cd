#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace kc::testing {

class ServerThread;

// One request as the identity double received it.
struct IdentityRequest {
    std::string path;        // "/identitytoolkit/v3/relyingparty/verifyCustomToken" or "/v1/token"
    std::string apiKey;      // the "key" query item
    std::string contentType;
    std::string body;
};

// Double of the identity service's token endpoints, HTTPS on 127.0.0.1 with
// the test CA (TestCertificates::instance()).
// Offers:
//  - POST "/identitytoolkit/v3/relyingparty/verifyCustomToken?key=K" with the
//    JSON {"token": custom, "returnSecureToken": true}: a known custom token
//    gets 200 {"idToken": "exchange-id-N", "refreshToken": "refresh-N",
//    "expiresIn": "3600"};
//  - POST "/v1/token?key=K" with the form "grant_type=refresh_token&
//    refresh_token=R": an issued refresh token gets 200 {"id_token":
//    "refresh-id-N", "refresh_token": "refresh-N", "expires_in": "3600"};
//  - 400 with an error object for a wrong key, body or token, 404 elsewhere;
//  - scripted failures per path (status, for the next n requests);
//  - a record of every request and a bounded wait for a count.
// N counts tokens issued by this instance, from 1. Thread-safe.
class IdentityService {
public:
    static constexpr const char* kVerifyCustomTokenPath = "/identitytoolkit/v3/relyingparty/verifyCustomToken";
    static constexpr const char* kRefreshTokenPath = "/v1/token";

    explicit IdentityService(std::string apiKey = "test-api-key");
    ~IdentityService();
    IdentityService(const IdentityService&) = delete;
    IdentityService& operator=(const IdentityService&) = delete;

    // Binds 127.0.0.1 on a free port; false on failure.
    bool start();
    void stop();
    int port() const;
    std::string baseUrl() const; // "https://127.0.0.1:<port>"
    std::string caFile() const;

    void addCustomToken(const std::string& customToken);
    // The next `times` requests to `path` get `status` with an error body.
    void failNext(const std::string& path, int status, int times = 1);

    std::vector<IdentityRequest> requests() const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Failure {
        int status = 0;
        int times = 0;
    };
    void answer(const std::string& path, const std::string& apiKey, const std::string& contentType,
                const std::string& body, int& status, std::string& reply);

    std::string m_apiKey;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::set<std::string> m_customTokens;
    std::set<std::string> m_refreshTokens;
    std::map<std::string, Failure> m_failures;
    std::vector<IdentityRequest> m_requests;
    int m_issued = 0;
};

} // namespace kc::testing
