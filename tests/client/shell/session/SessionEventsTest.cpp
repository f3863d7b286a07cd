/*
 * Checks that login manager signals on D-Bus arrive at the session controller as named operations.
 * A private dbus-daemon carries them: emitSignal sends on m_service, the watcher receives on
 * m_bus, applicationEvents turns them into controller calls, and the fake controller records these
 * in sessionCalls. The controller is found through a global instance, which SetUp installs and
 * TearDown withdraws. A separate test gives the watcher a connection that never opened.
 */
#include "../fakes/FakeSessionControllerLink.h"
#include "LogindSessionWatcher.h"
#include "SessionControllerLink.h"
#include "applicationEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
// The fake manager answers every look-up with this path, so signals on it count as our own
// session's.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// The login manager's look-up of a process's session.
class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    // Ignores the process id. ExportAllSlots publishes the slot, under the interface named in
    // Q_CLASSINFO above.
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
};


// A private bus with a stand-in login manager whose object lives on its own
// thread, so the watcher's blocking look-up is answered.
class SessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        // The daemon prints its address to descriptor 1, its standard output, where SetUp reads
        // it. Without forking it stays a child of m_daemon, so kill() in TearDown reaches it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 5000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Service and watcher get separate connections, so each signal really passes through the
        // daemon.
        m_service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("service")));
        ASSERT_TRUE(m_service->isConnected());
        ASSERT_TRUE(m_service->registerService(kService));
        m_manager.moveToThread(&m_thread);
        m_thread.start();
        ASSERT_TRUE(m_service->registerObject(kManagerPath, &m_manager, QDBusConnection::ExportAllSlots));
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("watcher")));
        ASSERT_TRUE(m_bus->isConnected());
        SessionControllerLink::setInstance(&m_controller);
    }
    // Also runs when SetUp skipped or failed halfway, so the connections may still be null and the
    // thread and daemon not started.
    void TearDown() override
    {
        SessionControllerLink::setInstance(nullptr);
        // The thread must have ended before the members are destroyed: a QThread destroyed while
        // running aborts the program, and m_manager lives on it.
        m_thread.quit();
        m_thread.wait();
        m_bus.reset();
        m_service.reset();
        // Qt keeps connections by name. Without this, a later test would get the old connection
        // under the same name instead of one to its own daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // send() only queues the message, so callers must wait for its effect.
    void emitSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        ASSERT_TRUE(m_service->send(message));
    }

    QProcess m_daemon;
    QThread m_thread;
    FakeManager m_manager;
    std::unique_ptr<QDBusConnection> m_service;
    std::unique_ptr<QDBusConnection> m_bus;
    FakeSessionControllerLink m_controller;
};

TEST_F(SessionEventsTest, LoginManagerSignalsBecomeControllerOperations)
{
    LogindSessionWatcher watcher(*m_bus);
    EXPECT_TRUE(watcher.isWatching());
    EXPECT_EQ(watcher.sessionPath(), kSessionPath);
    applicationEvents events(&watcher);
    QSignalSpy locked(&events, &applicationEvents::sig_screenLocked);
    // The watcher's match rules travel on its own connection: one round trip
    // there makes sure the bus has them before the signals below are sent.
    const QDBusMessage ping = m_bus->call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(ping.type(), QDBusMessage::ReplyMessage) << ping.errorMessage().toStdString();

    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    emitSignal(kManagerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {true});
    emitSignal(kManagerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {false});
    emitSignal(kSessionPath, sessionInterface, QStringLiteral("Lock"), {});
    emitSignal(kSessionPath, sessionInterface, QStringLiteral("Unlock"), {});
    // Another session's lock is not ours.
    emitSignal(QStringLiteral("/org/freedesktop/login1/session/_32"), sessionInterface, QStringLiteral("Lock"), {});
    // Active turning false means the user switched away and gives "switch"; turning true again
    // gives "switchback".
    emitSignal(kSessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{{QStringLiteral("Active"), false}}, QStringList()});
    // Repeated or unrelated property changes report nothing.
    emitSignal(kSessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{{QStringLiteral("Active"), false}}, QStringList()});
    emitSignal(kSessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{{QStringLiteral("IdleHint"), true}}, QStringList()});
    emitSignal(kSessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{{QStringLiteral("Active"), true}}, QStringList()});

    // Nine signals are sent and six operations expected: the other session's lock, the repeated
    // Active and the IdleHint change drop out.
    const QStringList expected{"sleep", "wakeup", "lock", "unlock", "switch", "switchback"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_controller.sessionCalls.size() >= expected.size(); }, 5000));
    // The wait above ends at the sixth call; this pause lets a surplus one arrive and fail the
    // comparison.
    QTest::qWait(100);
    EXPECT_EQ(m_controller.sessionCalls, expected);
    // Two Lock signals were sent, but only the one for our session counts.
    EXPECT_EQ(locked.count(), 1);
}

TEST(SessionEventsWithoutBus, WatcherStaysSilent)
{
    // connectToBus still returns an object when the connect fails; it is just not connected, and
    // the watcher has to cope with that.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("none"));
    LogindSessionWatcher watcher(none);
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(watcher.sessionPath().isEmpty());
    applicationEvents events(&watcher);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

} // namespace

#include "SessionEventsTest.moc"
