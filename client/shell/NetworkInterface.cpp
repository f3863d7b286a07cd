/*
 * Polls the network on a timer, signals differences from the remembered state, and builds the
 * engine's proxy configuration from the stored settings or the system. The address check runs on a
 * pool thread and leaves its result in m_currentAddress through OnComplete_CheckIPAddressChange(),
 * so a poll usually sees the address of an earlier check. The remembered proxy list is replaced in
 * GetProxyInfo(); the poll merely compares with it. Two mutexes guard what threads share: the
 * check server's host and port, and the proxy list.
 */
#include "NetworkInterface.h"

#include "ConfigFileParser.h"
#include "MeetingInterface.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QMutexLocker>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

namespace {

constexpr const char *kSource = "../networkinterface";

// An interface that is up, running and not the loopback, with an address.
bool anyInterfaceConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        if (!interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

int readProxyType(QSettings &store)
{
    return store.value(QStringLiteral("ProxyType"), 0).toInt();
}

// A host typed with its own scheme ("SOCKS5://host") keeps it, in the lower
// case the engine compares; a plain host gets "socks4://".
QString socksProxyUrl(const QString &host, int port)
{
    const QString address = host + QLatin1Char(':') + QString::number(port);
    if (!host.startsWith(QLatin1String("socks"), Qt::CaseInsensitive))
        return QStringLiteral("socks4://") + address;
    const int schemeEnd = host.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return address;
    return host.left(schemeEnd).toLower() + host.mid(schemeEnd) + QLatin1Char(':') + QString::number(port);
}

} // namespace

NetworkInterface *NetworkInterface::getInstance()
{
    // The first call creates the object and so fixes its thread; that must be the GUI thread,
    // since the poll timer needs a running event loop there.
    static NetworkInterface *instance = new NetworkInterface(configuredOptions());
    return instance;
}

NetworkInterface::Options NetworkInterface::configuredOptions()
{
    ConfigFileParser *config = ConfigFileParser::getInstance();
    const QString group = QStringLiteral("TandrelSettings");
    Options options;
    options.versionFileUrl = config->getConfigElementsValue(group, QStringLiteral("XMLURL"));
    const QString host = config->getConfigElementsValue(group, QStringLiteral("AddressCheckHost")).trimmed();
    if (!host.isEmpty())
        options.addressCheckHost = host;
    bool ok = false;
    const int port = config->getConfigElementsValue(group, QStringLiteral("AddressCheckPort")).toInt(&ok);
    // Text that is not a number, and values outside 1 to 65535 such as 0 or 65536, leave the
    // default port in place; the check also keeps the cast to quint16 from wrapping.
    if (ok && port > 0 && port < 65536)
        options.addressCheckPort = static_cast<quint16>(port);
    return options;
}

NetworkInterface::NetworkInterface(const Options &options, QObject *parent)
    : QObject(parent), m_checkHost(options.addressCheckHost), m_checkPort(options.addressCheckPort),
      m_pollTimer(new QTimer(this)), m_options(options)
{
    connect(m_pollTimer, &QTimer::timeout, this, &NetworkInterface::CheckProxyChange);
    m_pollTimer->start(m_options.pollIntervalMs);
    startAddressCheck();
    // Taken before the first poll, so that poll compares with a real state and does not report a
    // change merely because m_online began as false.
    m_online = reachable();

    auto store = SettingsStores::open(SettingsStores::Store::Default);
    switch (readProxyType(*store)) {
    case 0:
        MeetingInterface::LogMessage(INFO, kSource, "NetworkInterface", __LINE__,
                                     "Proxy Type - Automatic Proxy Detection");
        break;
    case 1:
        MeetingInterface::LogMessage(INFO, kSource, "NetworkInterface", __LINE__, "Proxy Type - HTTP");
        break;
    case 2:
        MeetingInterface::LogMessage(INFO, kSource, "NetworkInterface", __LINE__, "Proxy Type - SOCKS");
        break;
    default:
        MeetingInterface::LogMessage(INFO, kSource, "NetworkInterface", __LINE__,
                                     "Proxy Type - Invalid configuration");
        break;
    }
}

NetworkInterface::~NetworkInterface()
{
    m_pollTimer->stop();
    if (m_addressCheck) {
        // The pool function reads members of this object, so it has to end before they are
        // destroyed. The wait can last as long as the connect timeout.
        m_addressCheck->waitForFinished();
        delete m_addressCheck;
    }
}

bool NetworkInterface::reachable() const
{
    return m_options.reachability ? m_options.reachability() : anyInterfaceConnected();
}

void NetworkInterface::setAddressCheckServer(const QString &host, quint16 port)
{
    // Host and port change under one lock, so a check cannot pair the new host with the old port.
    // A check that has already copied them finishes with the old pair.
    QMutexLocker lock(&m_checkServerLock);
    m_checkHost = host;
    m_checkPort = port;
}

bool NetworkInterface::isAddressCheckRunning() const
{
    return m_addressCheck && m_addressCheck->isRunning();
}

void NetworkInterface::startAddressCheck()
{
    // With the default 5000 ms poll and 30000 ms connect timeout, one slow check can span about
    // six polls; those polls must not start further checks.
    if (!isAddressCheckRunning())
        CheckIPAddressChange();
}

QFutureWatcher<QString> *NetworkInterface::CheckIPAddressChange()
{
    if (m_addressCheck)
        m_addressCheck->deleteLater();
    m_addressCheck = new QFutureWatcher<QString>(this);
    connect(m_addressCheck, &QFutureWatcher<QString>::finished, this,
            &NetworkInterface::OnComplete_CheckIPAddressChange);
    m_addressCheck->setFuture(QtConcurrent::run([this] { return CheckIPAddressChangeWrapper(); }));
    return m_addressCheck;
}

QString NetworkInterface::CheckIPAddressChangeWrapper() const
{
    QString host;
    quint16 port;
    {
        // The lock covers just the copying. Held during the connect, it would block
        // setAddressCheckServer() for up to the whole timeout.
        QMutexLocker lock(&m_checkServerLock);
        host = m_checkHost;
        port = m_checkPort;
    }
    QTcpSocket socket;
    socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    QString address;
    if (socket.waitForConnected(m_options.connectTimeoutMs)) {
        // A connected socket's local address is that of the interface the system chose for the
        // route, which a plain list of interfaces would not tell. On failure the address stays
        // empty.
        address = socket.localAddress().toString();
        MeetingInterface::LogMessage(DEBUG, kSource, "CheckIPAddressChangeWrapper", __LINE__, "IP Address : %s",
                                     qPrintable(address));
    } else {
        MeetingInterface::LogMessage(INFO, kSource, "CheckIPAddressChangeWrapper", __LINE__,
                                     "Could not determine local IPv4 address: %s",
                                     qPrintable(socket.errorString()));
    }
    socket.abort();
    return address;
}

void NetworkInterface::OnComplete_CheckIPAddressChange()
{
    // sender() is null when the slot is called directly instead of by a signal; the current
    // watcher then takes its place.
    auto *watcher = dynamic_cast<QFutureWatcher<QString> *>(sender());
    if (!watcher)
        watcher = m_addressCheck;
    if (!watcher)
        return;
    m_currentAddress = watcher->result();
    // The first address found is where we start, not a change.
    if (m_previousAddress.isEmpty())
        m_previousAddress = m_currentAddress;
    // Cleared before the deferred deletion, so that neither the destructor nor the next check
    // touches a deleted watcher. A newer watcher stays in place.
    if (watcher == m_addressCheck)
        m_addressCheck = nullptr;
    watcher->deleteLater();
}

void NetworkInterface::CheckProxyChange()
{
    const bool wasOnline = m_online;
    // This only starts the check; the address comparison further down normally works with the
    // result of a previous one.
    startAddressCheck();
    m_online = reachable();
    if (m_online != wasOnline) {
        MeetingInterface::LogMessage(INFO, kSource, "CheckProxyChange", __LINE__,
                                     "Network Change detected - Current: %d Previous: %d", m_online ? 1 : 0,
                                     wasOnline ? 1 : 0);
        emit sig_NetworkChanged(m_online, false);
    }

    if (!m_currentAddress.isEmpty() && m_currentAddress != m_previousAddress) {
        MeetingInterface::LogMessage(INFO, kSource, "CheckProxyChange", __LINE__,
                                     "IPAddress Change detected - Current: %s Previous: %s",
                                     qPrintable(m_currentAddress), qPrintable(m_previousAddress));
        // Remembered before the signal, so each change is reported once, even if a slot runs
        // another poll.
        m_previousAddress = m_currentAddress;
        emit sig_NetworkChanged(m_online, true);
    }

    auto store = SettingsStores::open(SettingsStores::Store::Default);
    // With a manually set proxy the system's list has no effect on the configuration, so its
    // changes are not reported.
    if (readProxyType(*store) != 0)
        return;
    const QStringList fresh = systemProxyList();
    bool changed;
    {
        QMutexLocker lock(&m_proxyListLock);
        // The list is not stored here: sig_ProxyChanged repeats at each poll until GetProxyInfo()
        // takes over the new list, as getProxyConfiguration() does in automatic mode.
        changed = fresh != m_proxyList;
    }
    if (changed) {
        MeetingInterface::LogMessage(INFO, kSource, "CheckProxyChange", __LINE__, "PROXY changed");
        emit sig_ProxyChanged();
    }
}

QStringList NetworkInterface::systemProxyList() const
{
    const QNetworkProxyQuery query(QUrl(m_options.versionFileUrl), QNetworkProxyQuery::UrlRequest);
    QStringList list;
    const auto proxies = QNetworkProxyFactory::systemProxyForQuery(query);
    for (const QNetworkProxy &proxy : proxies) {
        const QString address = systemProxyAddress(proxy);
        // A "no proxy" entry has no host and drops out, so a system that connects directly gives
        // an empty list.
        if (!address.isEmpty())
            list << address;
    }
    return list;
}

QString NetworkInterface::systemProxyAddress(const QNetworkProxy &proxy)
{
    if (proxy.hostName().isEmpty())
        return QString();
    const QString address = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
    // The engine tells a SOCKS proxy by its scheme; without one it would
    // speak HTTP to it.
    return proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("socks5://") + address : address;
}

QString NetworkInterface::configuredProxyAddress(int proxyType, const QString &host, int port)
{
    // An empty host names no proxy: connect directly instead of to ":0".
    if (host.isEmpty())
        return QString();
    return proxyType == 2 ? socksProxyUrl(host, port) : host + QLatin1Char(':') + QString::number(port);
}

QStringList NetworkInterface::GetProxyInfo()
{
    // The system is asked before the lock is taken, so a slow query does not hold up another
    // thread that needs the list.
    const QStringList list = systemProxyList();
    QMutexLocker lock(&m_proxyListLock);
    if (list != m_proxyList)
        m_proxyList = list;
    return list;
}

ProxyConfiguration NetworkInterface::getProxyConfiguration()
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    const int type = readProxyType(*store);
    const QString host = store->value(QStringLiteral("ProxyHost")).toString().trimmed();
    const int port = store->value(QStringLiteral("ProxyPort"), 0).toInt();
    QString user;
    QString password;
    Utilities::getInstance()->readProxyInfoFromSetting(user, password);

    ProxyConfiguration configuration;
    QString url;
    if (type == 0) {
        // The first system proxy is used; value(0) gives an empty string for an empty list, where
        // at(0) would be out of range.
        url = GetProxyInfo().value(0);
    } else {
        url = configuredProxyAddress(type, host, port);
    }
    // Without a proxy address the default configuration goes back: disabled and without the stored
    // credentials.
    if (url.isEmpty())
        return configuration;
    configuration.enabled = true;
    configuration.proxyURL = url.toUtf8();
    configuration.userName = user.toUtf8();
    configuration.password = password.toUtf8();
    return configuration;
}

void NetworkInterface::setProxyAuthentication(const QString &user, const QString &password)
{
    Utilities::getInstance()->writeProxyInfoToSetting(user, password);
}

bool NetworkInterface::isNetworkAvailable()
{
    startAddressCheck();
    // The answer is not written to m_online, so the next poll still notices and signals a change
    // first seen here.
    return reachable();
}
