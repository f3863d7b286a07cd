#include "CrashHandler.h"
#include "Folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kMarker = QStringLiteral("support_ran.txt");

// A real invalid store, the fault the hook exists for. Left out of
// UndefinedBehaviorSanitizer's checks, which would stop the child with a
// report of its own before the signal reaches the hook.
__attribute__((no_sanitize_undefined, noinline)) void storeThroughNull()
{
    // Read through a volatile pointer: the compiler cannot know it is null,
    // so it can neither drop the store nor turn it into a trap.
    static volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

// Forks a child that installs the hook on dumpFolder and then crashes;
// returns the child's wait status.

int crashInChild(const QString &dumpFolder, int signalNumber, const QString &laterFolder = QString())
{
    const pid_t child = fork();
    if (child == 0) {
        CrashHandler::instance()->init(dumpFolder);
        if (!laterFolder.isEmpty())
            CrashHandler::instance()->init(laterFolder);
        if (signalNumber == SIGSEGV)
            storeThroughNull();
        raise(signalNumber);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Like crashInChild, but `threads` threads fault at the same moment.
int crashThreadsInChild(const QString &dumpFolder, int threads)
{
    const pid_t child = fork();
    if (child == 0) {
        CrashHandler::instance()->init(dumpFolder);
        std::atomic<bool> go{false};
        std::vector<std::thread> crashing;
        for (int i = 0; i < threads; ++i)
            crashing.emplace_back([&go] {
                while (!go.load())
                    ;
                storeThroughNull();
            });
        go = true;
        for (auto &thread : crashing)
            thread.join();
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
        m_support = CrashHandler::supportProgramPath();
        QFile::remove(m_support);
        QFile::remove(markerPath());
    }
    void TearDown() override
    {
        QFile::remove(m_support);
        QFile::remove(markerPath());
    }
    void installSupport(const QString &path = QString())
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KC_SUPPORT_STANDIN), path.isEmpty() ? m_support : path));
    }
    QString markerPath() const { return QFileInfo(m_support).dir().filePath(kMarker); }
    // The content of the one dump in `folder`; empty (and a failure) when there is not exactly one.
    static QByteArray onlyDump(const QString &folder)
    {
        const QStringList dumps = dumpsIn(folder);
        EXPECT_EQ(dumps.size(), 1);
        QFile dump(QDir(folder).filePath(dumps.value(0)));
        return dumps.size() == 1 && dump.open(QIODevice::ReadOnly) ? dump.readAll() : QByteArray();
    }
    void expectSupportStartedOnce() const
    {
        ASSERT_EQ(waitForMarkerLines(markerPath(), 1).size(), 1);
        QThread::msleep(200);  // a second start would show up by now
        EXPECT_EQ(waitForMarkerLines(markerPath(), 0), QStringList{QStringLiteral("1 1")})
            << "one start, no arguments, own session";
    }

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

        const QByteArray content = onlyDump(logs.path());
        EXPECT_TRUE(content.startsWith("KelmoraConference crash dump\n"));
        EXPECT_TRUE(content.contains("signal: " + QByteArray::number(signalNumber) + "\n"));
        EXPECT_TRUE(content.contains("backtrace:\n"));
        EXPECT_GT(content.size() - content.indexOf("backtrace:\n"), 20);
        expectSupportStartedOnce();
    }
}

TEST_F(CrashHandlerTest, ThreadsCrashingTogetherWriteOneDumpAndStartSupportOnce)
{
    installSupport();
    const int status = crashThreadsInChild(m_logs.path(), 4);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(onlyDump(m_logs.path()).contains("\nversion: 10.0.127\n"));
    expectSupportStartedOnce();
}

TEST_F(CrashHandlerTest, CrashWithoutSupportProgramOnlyWritesDump)
{
    const int status = crashInChild(m_logs.path(), SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dumpsIn(m_logs.path()).size(), 1);
    EXPECT_FALSE(QFile::exists(markerPath()));
}

TEST_F(CrashHandlerTest, SupportProgramIsLookedForBesideTheExecutableOnly)
{
    EXPECT_EQ(QFileInfo(m_support).absolutePath(), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()
                                                        .section(QLatin1Char('/'), 0, -2));
    // The user-writable data folder holds no programs: one placed there is never run.
    const QString dataFolder = Folders::applicationDataFolder();
    QDir().mkpath(dataFolder);
    const QString planted = QDir(dataFolder).filePath(QStringLiteral("KelmoraConferenceSupport"));
    QFile::remove(planted);
    installSupport(planted);
    crashInChild(m_logs.path(), SIGSEGV);
    EXPECT_EQ(dumpsIn(m_logs.path()).size(), 1);
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(QDir(dataFolder).filePath(kMarker)));
    QFile::remove(planted);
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
