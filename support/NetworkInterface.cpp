/*
 * Works out the proxy that applies now and notices when the system's proxy or the online state
 * changes. GetProxyInfo asks the system and remembers the address together with the answer; the
 * timer's CheckProxyChange asks again for that address and compares. The comparison leaves the
 * remembered answer as it is, so a lasting difference is reported on each poll until GetProxyInfo
 * runs again. The system is asked outside the lock, which covers just the two remembered values.
 */
#include "NetworkInterface.h"

#include "SettingsStores.h"
#include "Utilities.h"

#include <QMutexLocker>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QTimer>
#include <QUrl>

namespace Support {

namespace {

QList<QNetworkProxy> systemProxiesFor(const QString &url)
{
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url), QNetworkProxyQuery::UrlRequest));
}

int storedProxyType()
{
    return SettingsStores::open(SettingsStores::Store::Default)->value(QStringLiteral("ProxyType"), 0).toInt();
}

} // namespace

NetworkInterface *NetworkInterface::getInstance()
{
    static NetworkInterface *instance = new NetworkInterface();
    return instance;
}

NetworkInterface::NetworkInterface() : QObject(nullptr), pollTimer(new QTimer(this))
{
    connect(pollTimer, &QTimer::timeout, this, &NetworkInterface::CheckProxyChange);
    connect(pollTimer, &QTimer::timeout, this, [this] { OnNetworkChange(interfaceOnline()); });
    pollTimer->start(kPollIntervalMs);
    // Set directly rather than through OnNetworkChange, so the state found at start emits no
    // signal; the first poll follows 5000 ms later.
    online = interfaceOnline();
}

bool NetworkInterface::interfaceOnline()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        // A link without an address does not count as online, nor does loopback, which needs no
        // network.
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

ProxyConfiguration NetworkInterface::getProxyConfiguration()
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    const int type = store->value(QStringLiteral("ProxyType"), 0).toInt();
    const QString host = store->value(QStringLiteral("ProxyHost")).toString().trimmed();
    const int port = store->value(QStringLiteral("ProxyPort")).toString().toInt();
    QString userName;
    QString password;
    Utilities::getInstance()->readProxyInfoFromSetting(userName, password);

    // A stored type other than 0 wins and the system is not asked. For type 0, value(0) takes the
    // system's first proxy, or a default QNetworkProxy when the list is empty.
    const QString address =
        type != 0 ? ::NetworkInterface::configuredProxyAddress(type, host, port)
                  : ::NetworkInterface::systemProxyAddress(GetProxyInfo(QString::fromLatin1(kProxyQueryAddress)).value(0));
    ProxyConfiguration configuration;
    if (address.isEmpty())
        return configuration;
    // UTF-8, as the main program sends the same stored credentials to the same proxy.
    configuration.enabled = true;
    configuration.proxyURL = address.toUtf8();
    configuration.userName = userName.toUtf8();
    configuration.password = password.toUtf8();
    return configuration;
}

QList<QNetworkProxy> NetworkInterface::GetProxyInfo(const QString &url)
{
    const QList<QNetworkProxy> answer = systemProxiesFor(url);
    QMutexLocker lock(&rememberedLock);
    rememberedAddress = url;
    rememberedProxies = answer;
    return answer;
}

void NetworkInterface::setProxyAuthentication(const QString &userName, const QString &password)
{
    Utilities::getInstance()->writeProxyInfoToSetting(userName, password);
}

void NetworkInterface::CheckProxyChange()
{
    QString address;
    QList<QNetworkProxy> remembered;
    {
        // Copies are taken so that the system query below, which can take long, does not hold up a
        // request thread waiting in GetProxyInfo.
        QMutexLocker lock(&rememberedLock);
        address = rememberedAddress;
        remembered = rememberedProxies;
    }
    if (address.isEmpty() || storedProxyType() != 0)
        return;
    // QNetworkProxy's equality covers kind, host, port, user, password and capabilities.
    if (systemProxiesFor(address) != remembered)
        emit sig_ProxyChanged();
}

void NetworkInterface::OnNetworkChange(bool isOnline)
{
    if (isOnline == online)
        return;
    online = isOnline;
    emit sig_NetworkChanged(isOnline);
}

} // namespace Support
