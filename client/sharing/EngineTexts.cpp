#include "EngineTexts.h"

#include "Folders.h"
#include "NetworkInterface.h"

#include <QFileInfo>

QString programCaBundle()
{
    const QString bundle = Folders::resourceFolder() + QStringLiteral("/cacert.pem");
    return QFileInfo::exists(bundle) ? bundle : QString();
}

void fillEngineProxy(EngineTexts &texts, uint8_t &required, int32_t &count, const char **&addresses,
                     const char *&userName, const char *&password)
{
    const ProxyConfiguration proxy = NetworkInterface::getInstance()->getProxyConfiguration();
    required = proxy.enabled ? 1 : 0;
    count = 1;
    addresses = texts.listOf({proxy.proxyURL});
    userName = texts.text(proxy.userName);
    password = texts.text(proxy.password);
}

void fillRuntimeKeyFrameAndProxy(ScreenShareRuntimeConfig &r, int flags, EngineTexts &texts)
{
    if (flags & kRuntimeKeyFrame) {
        r.flags |= kRuntimeKeyFrame;
        r.keyFrameRequest = 1;
        r.dumpControl = 0;
        r.dumpEnable = 0;
        r.dumpFileName = nullptr;
    }
    if (flags & kRuntimeProxy) {
        r.flags |= kRuntimeProxy;
        fillEngineProxy(texts, r.proxyRequired, r.proxyCount, r.proxyAddresses, r.proxyUserName, r.proxyPassword);
    }
}
