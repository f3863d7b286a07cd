/*
 * Runs real libcurl requests through a TestProxy standing in front of two RealtimeDb servers, one
 * over TLS and one plain, and checks both what the client gets and what each side recorded. HTTPS
 * requests go through a CONNECT tunnel, so the proxy's refusals show up in connectStatus; plain
 * ones are forwarded, and its refusals arrive as the ordinary status. The fixture builds fresh
 * servers and a fresh proxy for each test, which is why the exact counter values hold.
 */
#include "CurlClient.h"
#include "RealtimeDb.h"
#include "TestProxy.h"

#include <gtest/gtest.h>

#include <memory>

namespace kc::testing {
namespace {

using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A proxy demanding "alice:secret" in front of an HTTPS and a plain realtime-db.
class ProxyTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on all three
    // being up.
    void SetUp() override
    {
        RealtimeDbOptions plainOptions;
        plainOptions.tls = false;
        plain = std::make_unique<RealtimeDb>(plainOptions);
        ASSERT_GT(https.start(), 0);
        ASSERT_GT(plain->start(), 0);
        https.setValue("/n", "over tls");
        plain->setValue("/n", "plain");
        TestProxyOptions options;
        options.user = "alice";
        options.password = "secret";
        options.realm = "Kelmora";
        proxy = std::make_unique<TestProxy>(options);
        ASSERT_GT(proxy->start(), 0);
    }

    // With an empty userPwd the client sets no proxy credentials at all, so the proxy sees a
    // request without them rather than one with a blank user.
    CurlOptions through(const std::string& userPwd, long auth = CURLAUTH_BASIC) const
    {
        CurlOptions options;
        options.proxy = proxy->url();
        options.proxyUserPwd = userPwd;
        options.proxyAuth = auth;
        return options;
    }

    // Members are destroyed in reverse order, so the proxy goes away before the servers it
    // connects to.
    RealtimeDb https;
    std::unique_ptr<RealtimeDb> plain;
    std::unique_ptr<TestProxy> proxy;
};

TEST_F(ProxyTest, ConnectTunnelNeedsCredentials)
{
    for (const char* userPwd : {"", "alice:wrong"}) {
        const CurlReply refused = curlRequest("GET", https.baseUrl() + "/n.json", through(userPwd));
        EXPECT_NE(refused.code, CURLE_OK) << userPwd;
        EXPECT_EQ(refused.connectStatus, 407) << userPwd;
        EXPECT_TRUE(has(refused.headers, "Proxy-Authenticate: Basic realm=\"Kelmora\"")) << refused.headers;
    }
    // The refused CONNECTs must not have reached the server behind the proxy.
    EXPECT_EQ(https.requestCount("/"), 0);

    const CurlReply ok = curlRequest("GET", https.baseUrl() + "/n.json", through("alice:secret"));
    ASSERT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
    EXPECT_EQ(ok.connectStatus, 200);
    EXPECT_EQ(ok.body, "\"over tls\"");
    // Three CONNECTs: none, wrong and right credentials. The last two count as attempts, the first
    // two as refusals.
    EXPECT_EQ(proxy->connectCount(), 3);
    EXPECT_EQ(proxy->authAttempts(), 2);  // the empty try carried no credentials
    EXPECT_EQ(proxy->authRefusals(), 2);
    EXPECT_EQ(proxy->targets().back(), "CONNECT 127.0.0.1:" + std::to_string(https.port()));
}

TEST_F(ProxyTest, AnswersTheChallengeWithCredentials)
{
    // With CURLAUTH_ANY libcurl first asks without credentials and answers the challenge.
    const CurlReply ok = curlRequest("GET", https.baseUrl() + "/n.json", through("alice:secret", CURLAUTH_ANY));
    ASSERT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
    EXPECT_EQ(ok.body, "\"over tls\"");
    // The bare request is the one refusal, and the repeat with credentials is the one attempt.
    EXPECT_EQ(proxy->requestCount(), 2);
    EXPECT_EQ(proxy->authAttempts(), 1);
    EXPECT_EQ(proxy->authRefusals(), 1);
}

TEST_F(ProxyTest, ForwardsPlainRequestsWithoutProxyCredentials)
{
    CurlOptions options = through("alice:secret");
    options.body = R"({"v":1})";
    const CurlReply put = curlRequest("PUT", plain->baseUrl() + "/w.json?print=silent", options);
    ASSERT_EQ(put.code, CURLE_OK) << curl_easy_strerror(put.code);
    EXPECT_EQ(put.status, 204);
    EXPECT_EQ(plain->value("/w/v").asInt(), 1);
    EXPECT_EQ(curlRequest("GET", plain->baseUrl() + "/n.json", through("alice:secret")).body, "\"plain\"");
    // Taken before the last request of this test, so it holds just the PUT and the GET.
    const std::vector<RecordedRequest> seen = plain->requests();
    ASSERT_EQ(seen.size(), 2u);
    // The server sees a path, while the proxy was given the absolute URL, as the check on
    // targets() below shows.
    EXPECT_EQ(seen[0].target, "/w.json?print=silent");
    EXPECT_EQ(seen[0].headers.count("Proxy-Authorization"), 0u);
    EXPECT_EQ(proxy->targets().front(), "PUT " + plain->baseUrl() + "/w.json?print=silent");

    // No tunnel is involved here, so the 407 is the response status and not connectStatus.
    EXPECT_EQ(curlRequest("GET", plain->baseUrl() + "/n.json", through("")).status, 407);
}

TEST_F(ProxyTest, RefusesTargetsOffLoopback)
{
    // 192.0.2.1 is a documentation address: the proxy must refuse before connecting.
    EXPECT_EQ(curlRequest("GET", "http://192.0.2.1/x", through("alice:secret")).status, 403);
    // The credentials are right, so the 403 can only concern the target.
    const CurlReply tunnel = curlRequest("GET", "https://192.0.2.1/x", through("alice:secret"));
    EXPECT_EQ(tunnel.connectStatus, 403);
    EXPECT_TRUE(proxy->waitForRequests(2, 1s));
}

TEST_F(ProxyTest, OpenProxyAndEventStreamsThroughTheTunnel)
{
    // Empty credentials open the proxy, and the change takes effect although it is already
    // running.
    proxy->setCredentials("", "");
    CurlOptions options = through("");
    options.headers = {"Accept: text/event-stream"};
    CurlStream stream(https.baseUrl() + "/n.json", options);
    // Waits for the first value before changing it, so the second wait proves that a later event
    // also passes through the open tunnel.
    ASSERT_TRUE(stream.waitFor([](const std::string& t) { return has(t, "\"data\":\"over tls\""); }, 5s));
    https.setValue("/n", "changed");
    EXPECT_TRUE(stream.waitFor([](const std::string& t) { return has(t, "\"data\":\"changed\""); }, 5s));
    EXPECT_EQ(proxy->authAttempts(), 0);
    proxy->stop(); // closes the tunnel
    EXPECT_TRUE(stream.waitForEnd(5s));
}

} // namespace
} // namespace kc::testing
