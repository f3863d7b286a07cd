#include "CrashHandler.h"
#include "Folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kMarker = QStringLiteral("support_ran.txt");

// Forks a child that installs the hook on dumpFolder and then crashes;
// returns the child's wait status.
int crashInChild(const QString &dumpFolder, int signalNumber, const QString &laterFolder = QString())
{
    const pid_t child = fork();
    if (child == 0) {
        CrashHandler::instance()->init(dumpFolder);
        if (!laterFolder.isEmpty())
            CrashHandler::instance()->init(laterFolder);
        if (signalNumber == SIGSEGV) {
            volatile int *nowhere = nullptr;
            *nowhere = 1;
        }
        raise(signalNumber);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

QStringList dumpsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("crash_*.dmp")}, QDir::Files);
}

// The support program runs detached, so its start is awaited, bounded.
QStringList waitForMarkerLines(const QString &path, int expected)
{
    QElapsedTimer timer;
    timer.start();
    QStringList lines;
    while (timer.elapsed() < 5000) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= expected)
                return lines;
        }
        QThread::msleep(20);
    }
    return lines;
}

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_logs.isValid());
        QDir().mkpath(Folders::applicationDataFolder());
        m_support = CrashHandler::supportProgramPath();
        QFile::remove(m_support);
        QFile::remove(markerPath());
    }
    void installSupport()
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KC_SUPPORT_STANDIN), m_support));
    }
    QString markerPath() const { return QFileInfo(m_support).dir().filePath(kMarker); }

    QTemporaryDir m_logs;
    QString m_support;
};

TEST_F(CrashHandlerTest, CrashWritesDumpAndStartsSupportOnceWithoutArguments)
{
    installSupport();
    for (int signalNumber : {SIGSEGV, SIGABRT}) {
        QFile::remove(markerPath());
        QTemporaryDir logs;
        const int status = crashInChild(logs.path(), signalNumber);
        // The process still ends by the signal, as without the hook.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signalNumber);

        const QStringList dumps = dumpsIn(logs.path());
        ASSERT_EQ(dumps.size(), 1);
        QFile dump(QDir(logs.path()).filePath(dumps.first()));
        ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
        const QByteArray content = dump.readAll();
        EXPECT_TRUE(content.startsWith("KelmoraConference crash dump\n"));
        EXPECT_TRUE(content.contains("signal: " + QByteArray::number(signalNumber) + "\n"));
        EXPECT_TRUE(content.contains("backtrace:\n"));
        EXPECT_GT(content.size() - content.indexOf("backtrace:\n"), 20);

        ASSERT_EQ(waitForMarkerLines(markerPath(), 1).size(), 1);
        QThread::msleep(200);  // a second start would show up by now
        EXPECT_EQ(waitForMarkerLines(markerPath(), 0), QStringList{QStringLiteral("1 1")})
            << "one start, no arguments, own session";
    }
}

TEST_F(CrashHandlerTest, CrashWithoutSupportProgramOnlyWritesDump)
{
    const int status = crashInChild(m_logs.path(), SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dumpsIn(m_logs.path()).size(), 1);
    EXPECT_FALSE(QFile::exists(markerPath()));
}

TEST_F(CrashHandlerTest, SupportProgramThatIsNotExecutableIsNotStarted)
{
    installSupport();
    QFile::setPermissions(m_support, QFile::ReadOwner | QFile::WriteOwner);
    crashInChild(m_logs.path(), SIGSEGV);
    EXPECT_EQ(dumpsIn(m_logs.path()).size(), 1);
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(markerPath()));
}

TEST(CrashHandlerInit, SecondInitKeepsFirstFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    const int status = crashInChild(first.path(), SIGSEGV, second.path());
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dumpsIn(first.path()).size(), 1);
    EXPECT_TRUE(dumpsIn(second.path()).isEmpty());
}

} // namespace
