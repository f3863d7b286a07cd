#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkProxy;
class QTimer;

// The proxy configuration every engine-facing component hands to the engine.
struct ProxyConfiguration {
    bool enabled = false;
    QByteArray proxyURL;   // host:port, "socks4://host:port" or "socks5://host:port"
    QByteArray userName;
    QByteArray password;
};


// The main program's watcher of the network (GUI thread): every poll it
// checks reachability, the machine's local IPv4 address (found by connecting
// a TCP socket to the address-check server, on a pool thread, at most one at
// a time) and, while "ProxyType" is 0 (automatic), the system proxy; changes
// are reported by sig_NetworkChanged and sig_ProxyChanged.
class NetworkInterface : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The address check connects here; nothing is sent. The program reads
        // "AddressCheckHost" / "AddressCheckPort" of "TandrelSettings", default
        // a public resolver's DNS port.
        QString addressCheckHost = QStringLiteral("1.1.1.1");
        quint16 addressCheckPort = 53;
        int connectTimeoutMs = 30000;
        int pollIntervalMs = 5000;
        // The URL the system proxy is asked for ("XMLURL").
        QString versionFileUrl;
        // Whether the internet is reachable; default: an interface is up with an address.
        std::function<bool()> reachability;
    };

    static NetworkInterface *getInstance();
    // Options from the configuration file, as getInstance() uses them.
    static Options configuredOptions();

    explicit NetworkInterface(const Options &options, QObject *parent = nullptr);
    ~NetworkInterface() override;

    // Any thread.
    ProxyConfiguration getProxyConfiguration();
    // The engine's proxy address for the stored "ProxyType" (1 HTTP, 2 SOCKS),
    // host and port: "host:port"; SOCKS as "socks4://host:port" unless the host
    // carries its own socks scheme. Empty for an empty host: no proxy.
    static QString configuredProxyAddress(int proxyType, const QString &host, int port);
    // The engine's address of one system proxy entry ("host:port", SOCKS as
    // "socks5://host:port"); empty when the entry names no host.
    static QString systemProxyAddress(const QNetworkProxy &proxy);
    // Stores the proxy credentials (encrypted); the next configuration carries them.
    static void setProxyAuthentication(const QString &user, const QString &password);
    // GUI thread (it may start an address check).
    bool isNetworkAvailable();
    // The system proxies for the version-file URL as "host:port" (a SOCKS proxy
    // as "socks5://host:port"); becomes the remembered list. Any thread.
    QStringList GetProxyInfo();
    QFutureWatcher<QString> *CheckIPAddressChange();
    QString CheckIPAddressChangeWrapper() const;

    // Points the address check elsewhere (a changed configuration); the
    // next check uses it.
    void setAddressCheckServer(const QString &host, quint16 port);

    QString currentAddress() const { return m_currentAddress; }
    QString previousAddress() const { return m_previousAddress; }
    bool isAddressCheckRunning() const;

signals:
    void sig_ProxyChanged();
    void sig_NetworkChanged(bool Status, bool ipChanged);

public slots:
    void CheckProxyChange();
    virtual void OnComplete_CheckIPAddressChange();

private:
    QStringList systemProxyList() const;
    bool reachable() const;
    void startAddressCheck();

    QString m_checkHost;
    quint16 m_checkPort = 0;
    mutable QMutex m_checkServerLock;
    QStringList m_proxyList;
    mutable QMutex m_proxyListLock;
    QTimer *m_pollTimer;
    Options m_options;
    bool m_online = false;
    QString m_currentAddress;
    QString m_previousAddress;
    QFutureWatcher<QString> *m_addressCheck = nullptr;
};
