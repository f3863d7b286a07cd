// The single-instance rule: in-process for the socket's life cycle, and with
// two real starts of the program for the hand-over.

#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each test gets its own runtime folder, so no other run on this machine
// (same user, same socket name) can answer.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QTemporaryDir runtime;
};

TEST_F(SingleInstanceTest, NameHoldsTheUserIdInsideTheRuntimeFolder)
{
    EXPECT_EQ(SingleInstance::serverName(), runtime.filePath(QStringLiteral("KelmoraConference-%1").arg(getuid())));
}

TEST_F(SingleInstanceTest, NobodyRunningTakesNothingAndAStaleSocketIsReplaced)
{
    EXPECT_FALSE(SingleInstance::handToRunningInstance({"KelmoraConference"}, 300));

    // A socket file left by a program that ended without removing it.
    const QByteArray path = QFile::encodeName(SingleInstance::serverName());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    close(fd);
    ASSERT_TRUE(QFile::exists(SingleInstance::serverName()));

    SingleInstance first;
    EXPECT_TRUE(first.listen());
    SingleInstance second;
    EXPECT_FALSE(second.listen()) << "a live socket is never taken over";
}

QString readLogs(const QString &home)
{
    QString all;
    QDirIterator it(home, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

// Two starts of the real program by the same user: the second hands its
// launch URL to the first and ends; the first goes on running.
TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirstAndEnds)
{
    QTemporaryDir homeA, homeB;
    const QString program = QStringLiteral(KC_BIN_DIR "/KelmoraConference");
    auto environment = [&](const QString &home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        for (const char *name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.insert(name, home + "/" + name);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    };

    QProcess first;
    first.setProcessEnvironment(environment(homeA.path()));
    first.start(program, QStringList());
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(SingleInstance::serverName()); }, 15000))
        << "the first start does not listen";

    QProcess second;
    second.setProcessEnvironment(environment(homeB.path()));
    second.start(program, {QStringLiteral("kelmoraconference://launch?sessionid=S1")});
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second start keeps running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(readLogs(homeB.path()).contains("KelmoraConference is already running"));

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readLogs(homeA.path()).contains("Another start of KelmoraConference handed over 2 arguments"); },
        10000));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

} // namespace
