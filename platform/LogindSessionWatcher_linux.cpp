/*
 * Turns login manager messages on D-Bus into the watcher's Qt signals. The constructor subscribes
 * to sleep notices first, then looks up this process's session with blocking calls, and only with
 * a session path subscribes to lock, unlock and property changes. The slots run later from the
 * event loop and pass the news on; the property slot also compares with m_active, so a repeated
 * value emits nothing.
 */
#include "LogindSessionWatcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QtGlobal>

#include <unistd.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A blocking look-up at start-up must not hold the GUI thread long.
constexpr int kCallTimeoutMs = 2000;
} // namespace

LogindSessionWatcher::LogindSessionWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // isWatching() reports this subscription alone. It needs no session, so sleep notices arrive
    // even when the look-up below finds none.
    m_watching = m_bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"),
                               this, SLOT(onPrepareForSleep(bool)));
    m_sessionPath = findSessionPath();
    if (m_sessionPath.isEmpty())
        return;
    m_bus.connect(kService, m_sessionPath, kSessionInterface, QStringLiteral("Lock"), this, SLOT(onLock()));
    m_bus.connect(kService, m_sessionPath, kSessionInterface, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    // Property changes are announced through the standard Properties interface, with the owning
    // interface as first argument, so the slot has to filter by it.
    m_bus.connect(kService, m_sessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

// Asks by process id, then by session id. Each call can block for 2000 ms, so the constructor may
// wait about 4 seconds.
QString LogindSessionWatcher::findSessionPath()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                       QStringLiteral("GetSessionByPID"));
    // The method takes an unsigned 32-bit number; a plain pid_t would go out as a signed one and
    // not match.
    call << static_cast<quint32>(getpid());
    QDBusReply<QDBusObjectPath> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.isValid())
        return reply.value().path();

    // A process started outside the session (a service, a terminal of another
    // seat) still names its session in the environment.
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (sessionId.isEmpty())
        return QString();
    QDBusMessage byId = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                       QStringLiteral("GetSession"));
    byId << sessionId;
    QDBusReply<QDBusObjectPath> idReply = m_bus.call(byId, QDBus::Block, kCallTimeoutMs);
    return idReply.isValid() ? idReply.value().path() : QString();
}

void LogindSessionWatcher::onPrepareForSleep(bool start)
{
    if (start)
        emit sleeping();
    else
        emit wokeUp();
}

void LogindSessionWatcher::onLock()
{
    emit locked();
}

void LogindSessionWatcher::onUnlock()
{
    emit unlocked();
}

void LogindSessionWatcher::onPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                               const QStringList &)
{
    if (interfaceName != kSessionInterface || !changed.contains(QStringLiteral("Active")))
        return;
    const bool active = changed.value(QStringLiteral("Active")).toBool();
    // m_active starts true, so a first report of true is silent and a first false emits
    // switchedAway.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        emit switchedBack();
    else
        emit switchedAway();
}
