/*
 * Starts a session bus at a fixed address, puts a fake screen saver service on it and checks which
 * calls the sleep assertion functions make there. The service answers on its own thread while the
 * test thread blocks in its calls, and the two meet in a list of call texts behind a mutex. The
 * daemon has to be up before the service connects, and the service registered before the first
 * assertion.
 */
#include "PlatformUtilities.h"

#include <QDBusConnection>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// org.freedesktop.ScreenSaver as a desktop offers it, recording its calls.
// Lives on its own thread so that the blocking calls of the code under test
// get their answers.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the increment, so the text carries the cookie the caller gets: 41 for
        // the first call, 42 for the second.
        m_calls << QStringLiteral("Inhibit %1 / %2 -> %3").arg(application, reason).arg(m_next);
        return m_next++;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
    uint m_next = 41;
};

} // namespace

TEST(ScreenSaverInhibit, HoldsOneCookieAtATime)
{
    const QString socket = QStringLiteral(KC_DBUS_ADDRESS).mid(QStringLiteral("unix:path=").size());
    QFile::remove(socket);
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                                                 QStringLiteral("--address=" KC_DBUS_ADDRESS)});
    // The daemon prints its address once it listens, so the first output means that a connection
    // can be made.
    ASSERT_TRUE(daemon.waitForReadyRead(5000)) << "dbus-daemon did not start";

    QThread serviceThread;
    serviceThread.start();
    FakeScreenSaver service;
    // Bus calls run on the thread the object lives on; left on the test thread, they would wait
    // for the caller that waits for them.
    service.moveToThread(&serviceThread);
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QStringLiteral(KC_DBUS_ADDRESS), QStringLiteral("fake"));
    ASSERT_TRUE(serviceBus.isConnected());
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    EXPECT_TRUE(createNoDisplaySleepAssertion());
    EXPECT_TRUE(createNoDisplaySleepAssertion()); // replaces the first
    releaseNoDisplaySleepAssertion();
    releaseNoDisplaySleepAssertion(); // nothing held any more
    // The second create gives 41 back before it takes 42, and the second release adds no entry.
    EXPECT_EQ(service.calls(), QStringList({QStringLiteral("Inhibit KelmoraConference / KelmoraConference Media -> 41"),
                                            QStringLiteral("UnInhibit 41"),
                                            QStringLiteral("Inhibit KelmoraConference / KelmoraConference Media -> 42"),
                                            QStringLiteral("UnInhibit 42")}));

    // Without the service nothing is held and nothing fails.
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    EXPECT_FALSE(createNoDisplaySleepAssertion());

    QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    serviceThread.quit();
    // The service and then the QThread are destroyed at the end of the test, so the thread must
    // have ended by then.
    serviceThread.wait();
    daemon.terminate();
    daemon.waitForFinished(5000);
}

#include "ScreenSaverInhibitTest.moc"
