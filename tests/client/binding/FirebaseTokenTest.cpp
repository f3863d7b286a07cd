// The token service against the identity double over HTTPS.

#include "BindingTestSupport.h"
#include "FirebaseToken.h"
#include "IdentityService.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using binding_test::waitUntil;
using kc::testing::IdentityService;

namespace {

const char kApiKey[] = "test-api-key";
const char kCustomToken[] = "custom-1";

class FirebaseTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(identity.start());
        // The double's certificate comes from the test CA.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(identity.caFile())));
        QSslConfiguration::setDefaultConfiguration(tls);
        // Both endpoints on the double: nothing leaves the machine.
        const QByteArray base = QByteArray::fromStdString(identity.baseUrl());
        binding_test::writeConfiguration("<IdentityToolkitURL>" + base + "</IdentityToolkitURL>"
                                         "<SecureTokenURL>" + base + "</SecureTokenURL>");
        identity.addCustomToken(kCustomToken);
        token = std::make_unique<FirebaseToken>();
        spy = std::make_unique<QSignalSpy>(token.get(), &FirebaseToken::sig_idTokenUpdated);
    }

    // Runs the event loop (the replies need it) until the double saw `count` requests.
    bool requestsReach(size_t count)
    {
        return waitUntil([&] { return identity.requests().size() >= count; }, 10000);
    }
    // Runs the event loop for `ms` and reports how many requests arrived by then.
    size_t requestsAfter(int ms)
    {
        waitUntil([] { return false; }, ms);
        return identity.requests().size();
    }

    IdentityService identity{kApiKey};
    std::unique_ptr<FirebaseToken> token;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(FirebaseTokenTest, ExchangeThenRefreshAnnouncesTheRefreshedToken)
{
    token->requestIDToken(kApiKey, kCustomToken);
    ASSERT_TRUE(waitUntil([&] { return spy->count() == 1; }));
    // Custom token first, then the ID token of the refresh, never the exchange's.
    EXPECT_EQ(spy->at(0).at(0).toString(), kCustomToken);
    EXPECT_EQ(spy->at(0).at(1).toString(), "refresh-id-2");

    const auto requests = identity.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, IdentityService::kVerifyCustomTokenPath);
    EXPECT_EQ(requests[0].apiKey, kApiKey);
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].body, "{\"returnSecureToken\":true,\"token\":\"custom-1\"}");
    EXPECT_EQ(requests[1].path, IdentityService::kRefreshTokenPath);
    EXPECT_EQ(requests[1].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].body, "grant_type=refresh_token&refresh_token=refresh-1");
}

TEST_F(FirebaseTokenTest, TimerRefreshesUntilARefreshFails)
{
    token->setRefreshInterval(150);
    token->requestIDToken(kApiKey, kCustomToken);
    ASSERT_TRUE(waitUntil([&] { return spy->count() == 2; }));
    EXPECT_EQ(spy->at(1).at(1).toString(), "refresh-id-3");
    EXPECT_EQ(identity.requests().size(), 3u);

    // A failed refresh stops the timer: no signal, no further request.
    identity.failNext(IdentityService::kRefreshTokenPath, 400);
    ASSERT_TRUE(requestsReach(4));
    EXPECT_EQ(requestsAfter(600), 4u);
    EXPECT_EQ(spy->count(), 2);
}

TEST_F(FirebaseTokenTest, FailedExchangeStopsSilently)
{
    struct Case {
        const char *name;
        const char *customToken;
        int scriptedStatus; // 0: none
    } cases[] = {{"rejected token", "unknown", 0}, {"service error", kCustomToken, 503}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = identity.requests().size();
        if (c.scriptedStatus)
            identity.failNext(IdentityService::kVerifyCustomTokenPath, c.scriptedStatus);
        FirebaseToken failing;
        QSignalSpy announced(&failing, &FirebaseToken::sig_idTokenUpdated);
        failing.requestIDToken(kApiKey, c.customToken);
        ASSERT_TRUE(requestsReach(before + 1));
        EXPECT_EQ(requestsAfter(400), before + 1);
        EXPECT_EQ(announced.count(), 0);
    }
}

} // namespace
