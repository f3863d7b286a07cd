/*
 * Runs NetworkInterface against loopback TCP listeners and checks what it reports about the local
 * address, reachability and the proxy. The tests change an input (the listener it contacts, the
 * m_online flag, the stored proxy preferences or the https_proxy variable), then poll by hand and
 * read signal spies or the proxy configuration. A poll reports what the previous address check
 * found and starts a new check, so a new address needs two polls to show up. Proxy input lives in
 * the process environment and the default settings store, which outlive a test, so the fixture
 * resets both.
 */
#include "NetworkInterface.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Only loopback listeners are ever contacted.
NetworkInterface::Options loopbackOptions(quint16 port, bool *online)
{
    NetworkInterface::Options options;
    options.addressCheckHost = QStringLiteral("127.0.0.1");
    options.addressCheckPort = port;
    // Shorter than the 5000 ms that waitForCheck allows, so a connect that times out still ends
    // within the wait.
    options.connectTimeoutMs = 2000;
    options.pollIntervalMs = 3600 * 1000;  // the test polls by hand
    options.versionFileUrl = QStringLiteral("https://kelmora.example/versioninfo.xml");
    // The pointer is captured, not the value: a test flips the flag later and the monitor sees it
    // at its next poll. The bool must therefore outlive the monitor.
    options.reachability = [online] { return *online; };
    return options;
}

// In the cases below, types 1, 2 and 7 are manual settings, with 2 adding a SOCKS scheme, and type
// 0 follows the system proxy.
void setProxyPreferences(int type, const QString &host, int port)
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue("ProxyType", type);
    store->setValue("ProxyHost", host);
    store->setValue("ProxyPort", port);
}

class NetworkInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No port is given, so the system picks a free one and parallel runs don't collide;
        // create() passes it on through serverPort().
        ASSERT_TRUE(m_v4.listen(QHostAddress::LocalHost));
        // A proxy variable inherited from the shell would otherwise be picked up in automatic
        // mode.
        qunsetenv("https_proxy");
        qunsetenv("all_proxy");
        setProxyPreferences(0, QString(), 0);
        // Credentials are kept in the settings, so those stored by one test would show up in the
        // next.
        Utilities::getInstance()->writeProxyInfoToSetting(QString(), QString());
    }
    void TearDown() override
    {
        qunsetenv("https_proxy");
        qunsetenv("all_proxy");
    }
    std::unique_ptr<NetworkInterface> create()
    {
        auto monitor = std::make_unique<NetworkInterface>(loopbackOptions(m_v4.serverPort(), &m_online));
        // The first address check must end before the test starts, so that currentAddress() is
        // already filled.
        waitForCheck(*monitor);
        return monitor;
    }
    // ASSERT_TRUE needs a void function, which is why create() calls this helper. A failure leaves
    // only the helper; the calling test goes on.
    static void waitForCheck(NetworkInterface &monitor)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isAddressCheckRunning(); }, 5000));
        // Delivers what the finished check may have queued before a test reads its spies.
        QCoreApplication::processEvents();
    }
    // One poll, then wait for the address check it started.
    static void poll(NetworkInterface &monitor)
    {
        monitor.CheckProxyChange();
        waitForCheck(monitor);
    }

    QTcpServer m_v4;
    bool m_online = true;
};

TEST_F(NetworkInterfaceTest, AddressChangesAreReportedOnceAtTheNextPoll)
{
    QTcpServer v6;
    if (!v6.listen(QHostAddress::LocalHostIPv6))
        GTEST_SKIP() << "no IPv6 loopback";
    auto monitor = create();
    QSignalSpy changed(monitor.get(), &NetworkInterface::sig_NetworkChanged);
    EXPECT_EQ(monitor->currentAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(monitor->previousAddress(), QStringLiteral("127.0.0.1"));
    poll(*monitor);
    EXPECT_EQ(changed.count(), 0) << "the first address is no change";

    // A failed check between two with the same address reports nothing.
    QTcpServer closed;
    // Listening and closing again yields a port nobody listens on, so the connect is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    monitor->setAddressCheckServer(QStringLiteral("127.0.0.1"), closedPort);
    poll(*monitor);
    EXPECT_TRUE(monitor->currentAddress().isEmpty());
    // The failed check has emptied the current address. This second poll is the one that would
    // report it if an empty address counted as a change.
    poll(*monitor);
    EXPECT_EQ(changed.count(), 0);

    // Another local address: the check finds it, the following poll reports it once.
    monitor->setAddressCheckServer(QStringLiteral("::1"), v6.serverPort());
    poll(*monitor);
    poll(*monitor);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), QVariantList({true, true}));
    poll(*monitor);
    EXPECT_EQ(changed.count(), 1) << "the same address again is no change";

    // Reachability and address change in the same poll: reachability first.
    monitor->setAddressCheckServer(QStringLiteral("127.0.0.1"), m_v4.serverPort());
    poll(*monitor);  // finds 127.0.0.1 again, reports it at the next poll
    changed.clear();
    // The next poll now has two things to report: the lost reachability and the address found by
    // the poll before. That gives (false, false), then (false, true).
    m_online = false;
    poll(*monitor);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0), QVariantList({false, false}));
    EXPECT_EQ(changed.at(1), QVariantList({false, true}));
}

TEST_F(NetworkInterfaceTest, ProxyConfigurationFromPreferencesAndSystem)
{
    // Stored once for all cases: each enabled case must return this pair, each disabled one must
    // return it empty.
    Utilities::getInstance()->writeProxyInfoToSetting(QStringLiteral("user"), QStringLiteral("secret"));
    struct Case {
        int type;
        const char *host;
        int port;
        const char *systemProxy;  // https_proxy, or null
        bool enabled;
        const char *url;
    };
    const Case cases[] = {
        {1, "proxy.local", 3128, nullptr, true, "proxy.local:3128"},
        {7, "proxy.local", 8080, nullptr, true, "proxy.local:8080"},
        {2, "proxy.local", 1080, nullptr, true, "socks4://proxy.local:1080"},
        // The scheme is written in the lower case the engine compares.
        {2, "SOCKS5://proxy.local", 1080, nullptr, true, "socks5://proxy.local:1080"},
        {2, "socks5h://proxy.local", 1080, nullptr, true, "socks5h://proxy.local:1080"},
        // An empty host names no proxy.
        {1, "", 0, nullptr, false, ""},
        {2, "  ", 1080, nullptr, false, ""},
        // Manual settings ignore the system proxy.
        {1, "proxy.local", 3128, "http://system.local:9000", true, "proxy.local:3128"},
        // Automatic: the system's proxy for the version-file URL; a SOCKS one keeps its type.
        {0, "", 0, "http://system.local:9000", true, "system.local:9000"},
        {0, "", 0, "socks5://socks.local:1080", true, "socks5://socks.local:1080"},
        {0, "", 0, nullptr, false, ""},
    };
    // One monitor serves all cases, which works only because getProxyConfiguration() reads the
    // preferences and the environment anew on each call.
    NetworkInterface monitor(loopbackOptions(m_v4.serverPort(), &m_online));
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 host '%2' system '%3'").arg(c.type).arg(c.host).arg(c.systemProxy).toStdString());
        setProxyPreferences(c.type, QString::fromLatin1(c.host), c.port);
        // A null must remove the variable, or the value of an earlier case would leak into this
        // one.
        if (c.systemProxy)
            qputenv("https_proxy", c.systemProxy);
        else
            qunsetenv("https_proxy");
        const ProxyConfiguration configuration = monitor.getProxyConfiguration();
        EXPECT_EQ(configuration.enabled, c.enabled);
        EXPECT_EQ(configuration.proxyURL, QByteArray(c.url));
        EXPECT_EQ(configuration.userName, c.enabled ? QByteArray("user") : QByteArray());
        EXPECT_EQ(configuration.password, c.enabled ? QByteArray("secret") : QByteArray());
    }
}

TEST_F(NetworkInterfaceTest, SystemProxyChangeIsReportedUntilTheConfigurationIsRead)
{
    auto monitor = create();
    QSignalSpy proxyChanged(monitor.get(), &NetworkInterface::sig_ProxyChanged);
    poll(*monitor);
    EXPECT_EQ(proxyChanged.count(), 0);

    qputenv("https_proxy", "http://system.local:9000");
    poll(*monitor);
    poll(*monitor);
    EXPECT_EQ(proxyChanged.count(), 2) << "every poll until somebody reads it";
    // Called for its side effect: reading the configuration marks the present system proxy as
    // known, so the next poll is silent.
    monitor->getProxyConfiguration();
    poll(*monitor);
    EXPECT_EQ(proxyChanged.count(), 2);

    // Manual mode: the system proxy is not watched.
    setProxyPreferences(1, QStringLiteral("proxy.local"), 3128);
    // This differs from the value read last, so automatic mode would report it and the count would
    // reach 3.
    qputenv("https_proxy", "http://other.local:9001");
    poll(*monitor);
    EXPECT_EQ(proxyChanged.count(), 2);
}

TEST_F(NetworkInterfaceTest, StoredProxyCredentialsComeBackFromTheConfiguration)
{
    // Credentials come back only with an enabled proxy, so a manual host is set first.
    setProxyPreferences(1, QStringLiteral("proxy.local"), 3128);
    NetworkInterface monitor(loopbackOptions(m_v4.serverPort(), &m_online));
    monitor.setProxyAuthentication(QStringLiteral("bob"), QStringLiteral("pa ss"));
    const ProxyConfiguration configuration = monitor.getProxyConfiguration();
    EXPECT_EQ(configuration.userName, QByteArray("bob"));
    EXPECT_EQ(configuration.password, QByteArray("pa ss"));
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    EXPECT_NE(store->value("ProxyPassword").toString(), QStringLiteral("pa ss")) << "stored encrypted";
}

} // namespace
