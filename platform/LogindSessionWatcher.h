#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Watches the login manager (systemd-logind, "org.freedesktop.login1") for
// the events of this user session: the machine going to sleep and waking up
// (Manager.PrepareForSleep), the session being locked and unlocked
// (Session.Lock / Session.Unlock) and the user switching away and back (the
// session's "Active" property). Where no such bus or service exists the
// watcher stays silent. Lives on the thread that created it; signals are
// emitted there, from the event loop.
class LogindSessionWatcher : public QObject {
    Q_OBJECT

public:
    // bus: the bus that carries the login manager, the system bus normally.
    explicit LogindSessionWatcher(const QDBusConnection &bus = QDBusConnection::systemBus(),
                                  QObject *parent = nullptr);

    // True when the manager's signals are subscribed.
    bool isWatching() const { return m_watching; }
    // The object path of this process's session, empty when unknown.
    QString sessionPath() const { return m_sessionPath; }

signals:
    void sleeping();
    void wokeUp();
    void locked();
    void unlocked();
    void switchedAway();
    void switchedBack();

private slots:
    void onPrepareForSleep(bool start);
    void onLock();
    void onUnlock();
    void onPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                             const QStringList &invalidated);

private:
    QString findSessionPath();

    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_watching = false;
    bool m_active = true;
};
