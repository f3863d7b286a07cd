// The crash path end to end: a child process with the real crash hook
// crashes, the hook starts the real bin/KelmoraConferenceSupport, and the
// conference-service double of this test receives the report.
#include "SupportTestSupport.h"

#include "CrashHandler.h"
#include "MainWindow.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace support_test {
namespace {

using kc::testing::AccountData;
using kc::testing::ConferenceService;

const QString kSupportProgram = QStringLiteral(KC_BIN_DIR "/KelmoraConferenceSupport");

// Support programs started for this test's home (the hook detaches them, so
// they are found by their executable and their HOME).
QList<pid_t> supportProcesses()
{
    QList<pid_t> found;
    const QByteArray home = "HOME=" + QDir::homePath().toUtf8();
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() != QFileInfo(kSupportProgram).canonicalFilePath())
            continue;
        QFile environment("/proc/" + entry + "/environ");
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(home))
            found << pid;
    }
    return found;
}

void crashWithTheRealHook()
{
    const pid_t child = fork();
    if (child == 0) {
        CrashHandler::instance()->init(Folders::defaultLogFolder());
        // The signal a bad pointer raises; a real null store would be caught
        // first by the sanitizer builds.
        raise(SIGSEGV);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class SupportCrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QFileInfo(kSupportProgram).isExecutable()); }

    void SetUp() override
    {
        ConferenceService::Options options;
        options.stateDir = state.path().toStdString();
        service = std::make_unique<ConferenceService>(options);
        ASSERT_TRUE(service->start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        service->addAccount(account);
        qputenv("KC_RESOURCE_DIR", resourceFolderWithTestCa().toUtf8());
        saveLogin(kEmail, kPassword);
        logFolder = Folders::defaultLogFolder();
        QDir(logFolder).removeRecursively();
        writeFile(logFolder + "/" + logFileNameForDate(QDate::currentDate()), "main program log line\n");
    }
    void TearDown() override
    {
        // Only the support programs this test caused, by their ids.
        for (pid_t pid : supportProcesses())
            kill(pid, SIGTERM);
        waitFor([] { return supportProcesses().isEmpty(); }, 5000);
        service->stop();
    }
    QStringList dumpsInLogFolder() const { return QDir(logFolder).entryList({"*.dmp"}, QDir::Files); }

    QTemporaryDir state;
    std::unique_ptr<ConferenceService> service;
    QString logFolder;
};

TEST_F(SupportCrashTest, SilentModeSendsTheCrashReportAfterACrash)
{
    writeConfiguration(service->baseUrl(), MainWindow::SendSilently);
    crashWithTheRealHook();
    ASSERT_EQ(dumpsInLogFolder().size(), 1) << "the hook wrote a dump";

    ASSERT_TRUE(waitFor([&] { return !service->crashLogs().empty(); }));
    const auto upload = service->crashLogs().front();
    EXPECT_EQ(upload.emailAddress, kEmail);
    const QString zip = QString::fromStdString(upload.storedPath);
    EXPECT_EQ(zipEntries(zip), expectedZipEntries());
    QProcess unzip;
    unzip.start("/usr/bin/unzip", {"-p", zip, "KelmoraConferenceCrash.dmp"});
    unzip.waitForFinished(10000);
    EXPECT_TRUE(unzip.readAllStandardOutput().startsWith("KelmoraConference crash dump\n"));

    // The program ends by itself and leaves nothing behind.
    ASSERT_TRUE(waitFor([] { return supportProcesses().isEmpty(); }));
    EXPECT_TRUE(dumpsInLogFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(logFolder + "/KelmoraConferenceCrashLog"));
    EXPECT_TRUE(QDir(logFolder).entryList({"*.zip"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(logFolder + "/" + Support::KelmoraConference::supportLogFileName(QDate::currentDate())));
}

TEST_F(SupportCrashTest, ShowModeWaitsForTheUserAndASecondInstanceLeavesTheDumps)
{
    writeConfiguration(service->baseUrl(), MainWindow::Show);
    crashWithTheRealHook();
    const QString crashFolder = logFolder + "/KelmoraConferenceCrashLog";
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(crashFolder + "/KelmoraConferenceCrash.dmp"); }));
    ASSERT_EQ(supportProcesses().size(), 1);
    EXPECT_TRUE(dumpsInLogFolder().isEmpty());

    // A second start while the first window is open: it exits at once and
    // does not touch the new dump.
    writeFile(logFolder + "/crash_200_43.dmp", "a later dump\n");
    QProcess second;
    second.start(kSupportProgram, QStringList());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(dumpsInLogFolder(), QStringList{"crash_200_43.dmp"});
    EXPECT_TRUE(QFileInfo::exists(crashFolder + "/KelmoraConferenceCrash.dmp"));
    EXPECT_EQ(supportProcesses().size(), 1) << "the first window stays";
    EXPECT_TRUE(service->crashLogs().empty()) << "nothing is sent before the user submits";
}

TEST_F(SupportCrashTest, TwoInstancesStartedTogetherLeaveOneRunning)
{
    writeConfiguration(service->baseUrl(), MainWindow::Show);
    QProcess first;
    QProcess second;
    first.start(kSupportProgram, QStringList());
    second.start(kSupportProgram, QStringList());
    ASSERT_TRUE(first.waitForStarted() && second.waitForStarted());
    // The loser ends by itself with 0; the winner waits for its user.
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; },
                          10000));
    QProcess &ended = first.state() == QProcess::NotRunning ? first : second;
    QProcess &running = &ended == &first ? second : first;
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode(), 0);
    EXPECT_FALSE(running.waitForFinished(300));
    EXPECT_EQ(running.state(), QProcess::Running);
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(5000));
    EXPECT_EQ(running.exitCode(), 0) << "a terminated instance ends through its event loop";
}

TEST_F(SupportCrashTest, MissingCaBundleFailsClosed)
{
    writeConfiguration(service->baseUrl(), MainWindow::SendSilently);
    qputenv("KC_RESOURCE_DIR", resourceFolderWithTestCa(false).toUtf8());
    QProcess support;
    support.start(kSupportProgram, QStringList());
    ASSERT_TRUE(support.waitForStarted());
    // The sign-in fails before any request reaches the service; the program
    // then shows its error alert (and waits for the user there).
    const QString log = logFolder + "/" + Support::KelmoraConference::supportLogFileName(QDate::currentDate());
    ASSERT_TRUE(waitFor([&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Account details failed - HTTP 0");
    }));
    EXPECT_EQ(service->requestCount(), 0u);
    EXPECT_TRUE(service->crashLogs().empty());
    support.terminate();
    support.waitForFinished(5000);
}

} // namespace
} // namespace support_test
