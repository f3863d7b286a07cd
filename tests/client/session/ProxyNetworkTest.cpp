// Proxy and network changes reaching the session: the fan-out of the stored
// proxy setting to open handles, the proxy-login prompt of a request that
// meets 407, and the network relays. Requests go through the proxy double to
// the conference-service double.

#include "ChatInterface.h"
#include "ChatOperations.h"
#include "NetworkInterface.h"
#include "ProxyPrompt.h"
#include "SessionFixture.h"
#include "TestProxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QThreadPool>

#include <chrono>
#include <memory>

using namespace session_test;
using kc::testing::TestProxy;
using kc::testing::TestProxyOptions;

namespace {

const char kProxyUser[] = "proxy-user";
const char kProxyPassword[] = "proxy-secret";

// A chat engine whose message request is a CONNECT through the proxy double
// with the credentials the binding last handed it; the proxy's status is the
// request's answer.
struct ChatThroughProxy {
    static inline std::mutex mutex;
    static inline ChatProxySetting setting;
    static inline int proxyPort = 0;
    static inline int targetPort = 0;
    static inline std::vector<int> answers;

    static void install(KelmoraConference &controller, int proxy, int target)
    {
        std::lock_guard<std::mutex> lock(mutex);
        proxyPort = proxy;
        targetPort = target;
        answers.clear();
        setting = ChatInterface::GetProxySetting(); // what chat start-up hands the engine
        ChatInterface::Exports e;
        e.ChatCurrentTimestamp = [] { return int64_t(1000); };
        e.ChatChangeProxySettings = [](const ChatProxySetting *given) {
            std::lock_guard<std::mutex> lock(mutex);
            setting = *given;
        };
        e.ChatSendMessage = [](const std::string &, const std::list<std::string> &, int64_t stamp) {
            static ChatAPIResponse response;
            response = ChatAPIResponse{send(), stamp, "", 0};
            std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(response.httpCode);
            return &response;
        };
        controller.chatOperations()->chatInterface()->setExports(e);
    }

    static std::vector<int> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }

private:
    static int send()
    {
        ChatProxySetting used;
        {
            std::lock_guard<std::mutex> lock(mutex);
            used = setting;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(proxyPort));
        if (!socket.waitForConnected(5000))
            return 0;
        const QByteArray target = "127.0.0.1:" + QByteArray::number(targetPort);
        QByteArray head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (!used.proxyUserName.empty())
            head += "Proxy-Authorization: Basic " +
                    QByteArray::fromStdString(used.proxyUserName + ":" + used.proxyPassword).toBase64() + "\r\n";
        socket.write(head + "\r\n");
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
        }
        const QList<QByteArray> status = socket.readLine().split(' ');
        return status.size() > 1 ? status.at(1).toInt() : 0;
    }
};

class ProxyNetworkTest : public SessionTest {
protected:
    void TearDown() override
    {
        SessionTest::TearDown();
        saveProxy(QString(), 0);
        NetworkInterface::setProxyAuthentication(QString(), QString());
    }

    // A started proxy that wants the test's credentials, saved as the
    // configured proxy.
    std::unique_ptr<TestProxy> startCredentialProxy()
    {
        TestProxyOptions options;
        options.user = kProxyUser;
        options.password = kProxyPassword;
        auto proxy = std::make_unique<TestProxy>(options);
        if (proxy->start() > 0)
            saveProxy(QStringLiteral("127.0.0.1"), proxy->port());
        return proxy;
    }

    // A password-recovery request on the open main handle; true when the
    // service answered it and the controller reported the answer.
    bool requestThroughMainHandle()
    {
        QSignalSpy done(controller.get(), &KelmoraConference::sig_passwordLinkcomplete);
        const size_t from = service.requestCount();
        controller->recoverPasswordfromUsername(kEmail);
        return waitUntil([&] { return done.count() == 1; }, 10000)
            && service.waitForRequest("", ".*/password/recover", std::chrono::milliseconds(0), from);
    }
};

TEST_F(ProxyNetworkTest, ProxyChangeReachesHandlesAlreadyOpen)
{
    TestProxy proxy;
    ASSERT_GT(proxy.start(), 0);
    const std::string expectedUrl = "127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        const char *name;
        std::function<void(KelmoraConference &)> announce;
    };
    const Case cases[] = {
        {"system proxy changed", [](KelmoraConference &) { emit NetworkInterface::getInstance()->sig_ProxyChanged(); }},
        {"connection settings saved", [](KelmoraConference &c) { c.changeProxySettings(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A handle opened while the connection was direct.
        controller->operations()->releaseRestApiHandle();
        saveProxy(QString(), 0);
        controller->operations()->getRestAPIHandle();
        int tunnels = proxy.connectCount();
        ASSERT_TRUE(requestThroughMainHandle());
        EXPECT_EQ(proxy.connectCount(), tunnels);

        saveProxy(QStringLiteral("127.0.0.1"), proxy.port());
        c.announce(*controller);
        EXPECT_TRUE(controller->operations()->mainConfiguration().enableProxy);
        EXPECT_EQ(controller->operations()->mainConfiguration().proxyURL, expectedUrl);
        tunnels = proxy.connectCount();
        ASSERT_TRUE(requestThroughMainHandle());
        EXPECT_GT(proxy.connectCount(), tunnels);
    }
}

TEST_F(ProxyNetworkTest, RequestMeetingProxyLoginAsksTheUserOnceAndRepeats)
{
    const std::unique_ptr<TestProxy> started = startCredentialProxy();
    TestProxy &proxy = *started;
    ASSERT_GT(proxy.port(), 0);
    controller->changeProxySettings();

    QSignalSpy proxyChanged(controller.get(), &KelmoraConference::sig_ProxyChanged);
    ProxyPromptAnswerer user(kProxyUser, kProxyPassword);
    // The request meets 407, the pool task asks through sig_ProxyRequired,
    // the user answers the dialog and the task repeats with what was stored.
    ASSERT_TRUE(requestThroughMainHandle());
    EXPECT_EQ(user.shown(), 1);
    EXPECT_EQ(proxyChanged.count(), 1);
    EXPECT_GE(proxy.authRefusals(), 1);
    EXPECT_GE(proxy.authAttempts(), 1);
    const ProxyConfiguration stored = NetworkInterface::getInstance()->getProxyConfiguration();
    EXPECT_EQ(stored.userName, kProxyUser);
    EXPECT_EQ(controller->operations()->mainConfiguration().proxyUserName, kProxyUser);
    EXPECT_FALSE(proxyScreenOpen);

    // A failure reported with credentials that are no longer stored (another
    // request's dialog answered meanwhile) shows no dialog.
    controller->on_ProxyError(QStringLiteral("old-user"), QStringLiteral("old-password"));
    EXPECT_EQ(user.shown(), 1);
    EXPECT_EQ(proxyChanged.count(), 1);
    // With them stored the next request needs no prompt at all.
    ASSERT_TRUE(requestThroughMainHandle());
    EXPECT_EQ(user.shown(), 1);
}

TEST_F(ProxyNetworkTest, ChatMessageProxyLoginAsksTheUserAndRepeats)
{
    const std::unique_ptr<TestProxy> started = startCredentialProxy();
    TestProxy &proxy = *started;
    ASSERT_GT(proxy.port(), 0);
    struct Case {
        const char *name;
        QString storedUser, storedPassword;
    };
    const Case cases[] = {
        {"no credentials stored", QString(), QString()},
        {"credentials stored that the proxy refuses", QStringLiteral("old-user"), QStringLiteral("old-password")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetworkInterface::setProxyAuthentication(c.storedUser, c.storedPassword);
        ChatThroughProxy::install(*controller, proxy.port(), service.port());
        QSignalSpy failed(controller.get(), &KelmoraConference::sig_chatHTTPError);
        ProxyPromptAnswerer user(kProxyUser, kProxyPassword);
        controller->chatSendMessage(QStringLiteral("hello"), {"All"});
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<int> seen = ChatThroughProxy::seen();
            return (!seen.empty() && seen.back() != 407) || failed.count() > 0;
        }, 20000));
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents(); // the completion slot
        EXPECT_EQ(ChatThroughProxy::seen(), std::vector<int>({407, 200}));
        EXPECT_EQ(user.shown(), 1);
        EXPECT_EQ(failed.count(), 0);
        EXPECT_FALSE(proxyScreenOpen);
    }
}

TEST_F(ProxyNetworkTest, NetworkLostAndBackIsRelayed)
{
    QSignalSpy changed(controller.get(), &KelmoraConference::sig_NetworkChanged);
    NetworkInterface *network = NetworkInterface::getInstance();
    emit network->sig_NetworkChanged(false, false);
    emit network->sig_NetworkChanged(true, true);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(changed.at(0).at(1).toBool());
    EXPECT_TRUE(changed.at(1).at(0).toBool());
    EXPECT_TRUE(changed.at(1).at(1).toBool());
    EXPECT_EQ(controller->isNetworkAvailable(), network->isNetworkAvailable());
}

} // namespace
