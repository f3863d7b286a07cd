#pragma once

#include "shell/NetworkInterface.h"

#include <QList>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

class QTimer;

namespace Support {

// The engine's proxy record, the same one the main program builds.
using ProxyConfiguration = ::ProxyConfiguration;

// The support program's proxy monitor, a reduced form of the main program's:
// it tells which proxy applies now, from the main program's stored proxy
// settings or (with "ProxyType" 0) from the system's proxy configuration,
// polls the system proxy and the online state (an interface up with an
// address) every 5000 ms and reports their changes, and stores the credentials typed into the proxy-login dialog.
//
// Created on the GUI thread by the first getInstance() and never destroyed;
// its poll and signals belong to the GUI thread. getProxyConfiguration and
// GetProxyInfo may be called from any thread (the request tasks call them
// during the proxy retry); the remembered system answer is under a lock.
class NetworkInterface : public QObject {
    Q_OBJECT

public:
    // The public address the system proxy is asked for; nothing is sent to it.
    static constexpr const char *kProxyQueryAddress = "https://kelmora.example/";
    static constexpr int kPollIntervalMs = 5000;

    static NetworkInterface *getInstance();

    // The proxy to use now. Any thread.
    ProxyConfiguration getProxyConfiguration();
    // The system's proxies for a web request to url; remembered for the poll. Any thread.
    QList<QNetworkProxy> GetProxyInfo(const QString &url);
    // Stores the proxy credentials, encrypted, in the main program's store.
    static void setProxyAuthentication(const QString &userName, const QString &password);

    bool isOnline() const { return online; }

signals:
    void sig_ProxyChanged();
    void sig_NetworkChanged(bool Status);

public slots:
    // Emits sig_ProxyChanged once when the system's answer for the
    // remembered address differs from the remembered one. Only while the
    // stored settings ask for the system proxy ("ProxyType" 0) and after a
    // first query: a stored proxy does not follow the system's.
    void CheckProxyChange();
    void OnNetworkChange(bool isOnline);

private:
    static bool interfaceOnline();
    NetworkInterface();

    mutable QMutex rememberedLock;
    QList<QNetworkProxy> rememberedProxies;
    QString rememberedAddress;
    QTimer *pollTimer;
    bool online = false;
};

} // namespace Support
