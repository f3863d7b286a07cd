// The support program's parts that need no service: the single-instance
// guard, the crash folder, the proxy monitor, the account answer table and
// the display modes.
#include "QtPrinters.h"

#include "CrashReportFolder.h"
#include "KelmoraConference.h"
#include "KelmoraConferenceOperations.h"
#include "MainWindow.h"
#include "NetworkInterface.h"
#include "PlatformUtilities.h"
#include "RunGuard.h"
#include "SettingsStores.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A guard killed on purpose leaves its semaphore in the kernel: remove the
// System V objects behind this test's own temporary folder when done.
class GuardLeftovers : public ::testing::Environment {
public:
    void TearDown() override
    {
        const QDir temp(QDir::tempPath());
        for (const QString &name : temp.entryList({"qipc_systemsem_*"}, QDir::Files)) {
            // The key is rebuilt from the file and the letter 'Q', as Qt does for its System V
            // objects. The key files must therefore still exist here; ftok gives -1 for a missing
            // one.
            const key_t key = ftok(QFile::encodeName(temp.filePath(name)).constData(), 'Q');
            // Without IPC_CREAT this opens an existing semaphore and never makes a new one; -1
            // means there is nothing to remove.
            const int id = key == -1 ? -1 : semget(key, 1, 0);
            if (id != -1)
                semctl(id, 0, IPC_RMID);
        }
        for (const QString &name : temp.entryList({"qipc_sharedmemory_*"}, QDir::Files)) {
            const key_t key = ftok(QFile::encodeName(temp.filePath(name)).constData(), 'Q');
            const int id = key == -1 ? -1 : shmget(key, 0, 0);
            // The kernel frees the segment once the last process has detached from it.
            if (id != -1)
                shmctl(id, IPC_RMID, nullptr);
        }
    }
};
// The initializer registers the environment before main runs the tests. GoogleTest owns and
// deletes the object, so nothing here may delete it.
const auto *const kGuardLeftovers = ::testing::AddGlobalTestEnvironment(new GuardLeftovers);

// --- single-instance guard ---------------------------------------------------

TEST(RunGuardTest, KeyHashIsSha1OfKeyAndSuffix)
{
    // sha1("KelmoraConferenceSupport_sharedmemKey")
    EXPECT_EQ(RunGuard::guardKeyHash(QStringLiteral("KelmoraConferenceSupport"), QStringLiteral("_sharedmemKey")),
              QString::fromLatin1(QCryptographicHash::hash("KelmoraConferenceSupport_sharedmemKey",
                                                           QCryptographicHash::Sha1)
                                      .toHex()));
    // Key and suffix are joined with nothing between them, so this is the SHA-1 of "ab", written
    // out so that it does not depend on QCryptographicHash.
    EXPECT_EQ(RunGuard::guardKeyHash(QStringLiteral("a"), QStringLiteral("b")),
              QStringLiteral("da23614e02469a0d7c7bd1bdab5c9c474b1904dc"));
}

TEST(RunGuardTest, OneHolderPerKeyUntilItIsDestroyed)
{
    // The process id keeps test runs at the same time from blocking each other's key.
    const QString key = QStringLiteral("guard-test-") + QString::number(getpid());
    {
        RunGuard first(key);
        ASSERT_TRUE(first.tryToRun());
        EXPECT_TRUE(first.tryToRun()) << "asking again keeps the segment";
        RunGuard second(key);
        EXPECT_FALSE(second.tryToRun());
        RunGuard otherUser(key + QStringLiteral("_other"));
        EXPECT_TRUE(otherUser.tryToRun()) << "another key (another user) is not blocked";
    }
    // The guards of the block are gone here, so the key that refused a second holder is free
    // again.
    RunGuard next(key);
    EXPECT_TRUE(next.tryToRun());
}

TEST(RunGuardTest, InstanceKilledWithoutItsDestructorDoesNotBlockTheNextStart)
{
    const QString key = QStringLiteral("guard-killed-") + QString::number(getpid());
    const pid_t child = fork();
    if (child == 0) {
        // The child takes the key and dies by SIGKILL, which cannot be caught, so the guard's
        // destructor does not run. Exit code 3 means that it never got the key; the WIFSIGNALED
        // check in the parent then fails.
        RunGuard guard(key);
        if (!guard.tryToRun())
            _exit(3);
        raise(SIGKILL);
    }
    int status = 0;
    // Waits until the child is really dead, so that the next guard meets leftovers and not a live
    // holder.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    RunGuard next(key);
    EXPECT_TRUE(next.tryToRun());
}

// --- crash folder ----------------------------------------------------------------

void writeFile(const QString &path, const QByteArray &content)
{
    // Creates the missing parent folders, so a test can name a path in a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves this helper only; the calling test goes on and is reported as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker text tells a file that cannot be opened from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(CrashReportFolderTest, GathersDayLogDumpsAndConfigurationIntoAnEmptiedFolder)
{
    QTemporaryDir root;
    const QString logs = root.filePath(QStringLiteral("Logs with space"));
    const QString config = root.filePath(QStringLiteral("data/KelmoraConferenceConfig.xml"));
    writeFile(logs + "/KelmoraConference_11_9_2024.log", "the day's log");
    writeFile(logs + "/KelmoraConference_11_8_2024.log", "yesterday's log");
    writeFile(logs + "/crash_1_10.dmp", "first dump");
    writeFile(logs + "/crash_2_11.dmp", "second dump");
    QDir().mkpath(logs + "/folder.dmp");
    writeFile(config, "<root/>");
    // A leftover of a run that did not end normally is never sent again.
    writeFile(CrashReportFolder::pathIn(logs) + "KelmoraConferenceCrash.dmp", "stale dump");
    writeFile(CrashReportFolder::pathIn(logs) + "stale.txt", "stale");

    // The date picks the log by name, month first and without leading zeros: 9 November 2024 gives
    // 11_9_2024, so the file of 11_8_2024 stays out.
    const QString crash = CrashReportFolder::gather(logs, config, QDate(2024, 11, 9));
    EXPECT_EQ(crash, logs + "/KelmoraConferenceCrashLog/");
    QStringList gathered = QDir(crash).entryList(QDir::Files);
    // Sorted by character code, where '.' comes before '_': the plain dump name therefore precedes
    // the one with _2.
    gathered.sort();
    EXPECT_EQ(gathered, (QStringList{"KelmoraConferenceConfig.xml", "KelmoraConferenceCrash.dmp",
                                     "KelmoraConferenceCrash_2.dmp", "KelmoraConference_11_9_2024.log"}));
    // The first dump gets the plain name and the second the suffix _2, following the order of
    // crash_1_10 and crash_2_11.
    EXPECT_EQ(readFile(crash + "KelmoraConferenceCrash.dmp"), "first dump");
    EXPECT_EQ(readFile(crash + "KelmoraConferenceCrash_2.dmp"), "second dump");
    EXPECT_EQ(readFile(crash + "KelmoraConference_11_9_2024.log"), "the day's log");
    // The dumps left the log folder; the logs and the folder named like a dump stay.
    EXPECT_EQ(QDir(logs).entryList({"*.dmp"}, QDir::Files), QStringList());
    EXPECT_TRUE(QFileInfo(logs + "/folder.dmp").isDir());
    EXPECT_TRUE(QFile::exists(logs + "/KelmoraConference_11_9_2024.log"));

    CrashReportFolder::remove(crash);
    EXPECT_FALSE(QFileInfo::exists(crash));
}

TEST(CrashReportFolderTest, MissingSourcesAreSkippedAndAfterMidnightTheNewDayIsTaken)
{
    QTemporaryDir root;
    const QString logs = root.filePath(QStringLiteral("Logs"));
    writeFile(logs + "/KelmoraConference_12_31_2024.log", "old day");
    // For 1 January 2025 the log of 12_31_2024 does not count, the configuration path does not
    // exist and there are no dumps, so nothing is gathered.
    const QString crash = CrashReportFolder::gather(logs, root.filePath("none.xml"), QDate(2025, 1, 1));
    EXPECT_EQ(QDir(crash).entryList(QDir::Files), QStringList());
}

TEST(CrashReportFolderTest, ZipOfTheFolderIsCheckedAndLiesBesideIt)
{
    QTemporaryDir root;
    const QString logs = root.filePath(QStringLiteral("Logs"));
    QDir().mkpath(CrashReportFolder::pathIn(logs));
    // Starts as true so that the check below proves the call itself set it to false; the second
    // call has to turn it back.
    bool succeeded = true;
    const QString none = createZipMAC(logs, CrashReportFolder::kFolderName, &succeeded);
    EXPECT_FALSE(succeeded) << "an archive without entries is a failure";

    writeFile(CrashReportFolder::pathIn(logs) + "KelmoraConferenceCrash.dmp", "dump");
    const QString zip = createZipMAC(logs, CrashReportFolder::kFolderName, &succeeded);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(QFileInfo(zip).absolutePath(), logs);
    // This date has leading zeros, unlike the one in the day log: 9 November 2024 would give
    // 11_09_2024 here.
    EXPECT_TRUE(QFileInfo(zip).fileName().startsWith(
        "KelmoraConference_Log_" + QDate::currentDate().toString("MM_dd_yyyy") + "_"));
    QProcess unzip;
    // With -Z1 unzip prints the bare entry names, one per line, so the comparison also proves that
    // the entry has no folder in front.
    unzip.start("/usr/bin/unzip", {"-Z1", zip});
    unzip.waitForFinished(10000);
    EXPECT_EQ(unzip.readAllStandardOutput(), "KelmoraConferenceCrash.dmp\n");
}

// --- proxy monitor ---------------------------------------------------------------

struct ProxyCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char *name;
    // 0 asks the system and 2 means SOCKS; the other values used here, 1 and 5, give an HTTP
    // proxy.
    int type;
    QString host;
    QString port;
    const char *systemProxy; // https_proxy, empty: none
    bool enabled;
    QByteArray address;
};

class ProxyConfigurationTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    // Environment variables belong to the whole process and would otherwise reach the tests that
    // follow.
    void TearDown() override { qunsetenv("https_proxy"); qunsetenv("http_proxy"); }
};

TEST_P(ProxyConfigurationTest, BuildsTheEngineRecordFromStoreOrSystem)
{
    const ProxyCase &c = GetParam();
    {
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue("ProxyType", c.type);
        store->setValue("ProxyHost", c.host);
        store->setValue("ProxyPort", c.port);
    }
    // Set in every case, also where no proxy results, so that the empty name and password expected
    // there prove they are held back. The umlaut shows that the password is passed on as UTF-8.
    Support::NetworkInterface::setProxyAuthentication("proxy user", "pässword");
    // An empty text means no system proxy. The variable is then removed, since one inherited from
    // the caller's environment would count as an answer.
    if (*c.systemProxy)
        qputenv("https_proxy", c.systemProxy);
    else
        qunsetenv("https_proxy");

    const Support::ProxyConfiguration proxy = Support::NetworkInterface::getInstance()->getProxyConfiguration();
    EXPECT_EQ(proxy.enabled, c.enabled);
    EXPECT_EQ(proxy.proxyURL, c.address);
    EXPECT_EQ(proxy.userName, c.enabled ? QByteArray("proxy user") : QByteArray());
    EXPECT_EQ(proxy.password, c.enabled ? QString("pässword").toUtf8() : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyConfigurationTest,
    ::testing::Values(
        ProxyCase{"SocksPlainHost", 2, "proxy.test", "1080", "", true, "socks4://proxy.test:1080"},
        ProxyCase{"SocksWithOwnScheme", 2, "SOCKS5://proxy.test", "1080", "", true, "socks5://proxy.test:1080"},
        ProxyCase{"Http", 1, "127.0.0.1", "3128", "", true, "127.0.0.1:3128"},
        ProxyCase{"OtherTypeIsHttp", 5, "127.0.0.1", "3128", "", true, "127.0.0.1:3128"},
        ProxyCase{"EmptyHostIsNoProxy", 1, "", "3128", "", false, ""},
        ProxyCase{"SystemWithoutProxy", 0, "ignored", "1", "", false, ""},
        ProxyCase{"SystemProxy", 0, "ignored", "1", "http://127.0.0.2:8080", true, "127.0.0.2:8080"}),
    [](const ::testing::TestParamInfo<ProxyCase> &info) { return std::string(info.param.name); });

TEST(ProxyMonitorTest, PollSignalsOnlyAChangedSystemAnswerWhileTheSystemProxyIsUsed)
{
    auto *monitor = Support::NetworkInterface::getInstance();
    QSignalSpy changed(monitor, &Support::NetworkInterface::sig_ProxyChanged);
    SettingsStores::open(SettingsStores::Store::Default)->setValue("ProxyType", 0);
    qputenv("https_proxy", "http://127.0.0.2:8080");
    monitor->getProxyConfiguration();
    monitor->CheckProxyChange();
    EXPECT_EQ(changed.count(), 0);

    qputenv("https_proxy", "http://127.0.0.3:8080");
    monitor->CheckProxyChange();
    EXPECT_EQ(changed.count(), 1);
    monitor->CheckProxyChange();
    EXPECT_EQ(changed.count(), 2) << "the remembered answer changes only with the next query";
    monitor->getProxyConfiguration();
    monitor->CheckProxyChange();
    EXPECT_EQ(changed.count(), 2);

    // A stored proxy does not follow the system's.
    SettingsStores::open(SettingsStores::Store::Default)->setValue("ProxyType", 1);
    qunsetenv("https_proxy");
    monitor->CheckProxyChange();
    EXPECT_EQ(changed.count(), 2);
}

TEST(ProxyMonitorTest, OnlineStateThatRepeatsEmitsNothing)
{
    auto *monitor = Support::NetworkInterface::getInstance();
    QSignalSpy changed(monitor, &Support::NetworkInterface::sig_NetworkChanged);
    // The monitor is shared and the machine may be online or not, so the test starts from the
    // state it finds.
    const bool online = monitor->isOnline();
    monitor->OnNetworkChange(online);
    EXPECT_EQ(changed.count(), 0);
    monitor->OnNetworkChange(!online);
    monitor->OnNetworkChange(!online);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toBool(), !online);
    // Puts the shared monitor back into the state found at the start.
    monitor->OnNetworkChange(online);
}

// --- account answers, display modes, names -----------------------------------------

TEST(AccountAnswerTest, StatusesMapToTheWindowsTexts)
{
    // Only HTTP 200 with status 1 gives the empty text that stands for success. 401 blames the
    // credentials whatever the status is, and the rest, even 204 with status 1, is a plain failed
    // login.
    struct Case {
        uint32_t http;
        int32_t status;
        const char *error;
    } cases[] = {{200, 1, ""},
                 {200, 0, "Login Failed"},
                 {401, 1, "Invalid Username and/or Password"},
                 {401, 0, "Invalid Username and/or Password"},
                 {204, 1, "Login Failed"},
                 {0, 0, "Login Failed"},
                 {407, 0, "Login Failed"},
                 {500, 1, "Login Failed"}};
    for (const Case &c : cases) {
        ConferenceInfo answer;
        answer.Response.HttpResponseCode = c.http;
        answer.Response.StatusCode = c.status;
        EXPECT_EQ(Support::KelmoraConferenceOperations::accountError(&answer), QString::fromLatin1(c.error))
            << c.http << "/" << c.status;
    }
    EXPECT_EQ(Support::KelmoraConferenceOperations::accountError(nullptr), QStringLiteral("Login Failed"))
        << "no engine, no answer";
}

TEST(DisplayModeTest, OnlyTwoAndThreeChangeTheShownForm)
{
    // Numbers out of range (7, 0, -2), an empty text and one that is no number all fall back to
    // mode 1.
    const std::pair<const char *, int> cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"7", 1}, {"0", 1},
                                                  {"", 1},  {"x", 1}, {"-2", 1}};
    for (const auto &[text, mode] : cases)
        EXPECT_EQ(MainWindow::displayModeFor(QString::fromLatin1(text)), mode) << '"' << text << '"';
}

TEST(SupportLogTest, FileNameCarriesTheDateWithoutLeadingZeros)
{
    // 7 March 2024 gives 3_7_2024, month first; the second date shows that two-digit parts stay
    // whole.
    EXPECT_EQ(Support::KelmoraConference::supportLogFileName(QDate(2024, 3, 7)),
              QStringLiteral("KelmoraConferenceSupport_3_7_2024.log"));
    EXPECT_EQ(Support::KelmoraConference::supportLogFileName(QDate(2024, 12, 30)),
              QStringLiteral("KelmoraConferenceSupport_12_30_2024.log"));
}

} // namespace
