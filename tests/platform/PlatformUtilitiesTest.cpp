/*
 * Checks the platform layer on Linux: folders and settings files, the zipped logs, system
 * information, window and input calls, usage figures, the clipboard and click tracking. Many
 * expected values are built from the environment, so the XDG variables must hold absolute paths
 * and DISPLAY must be empty when the tests start. Two helpers change process-wide state, the
 * environment and Qt's message handler, and put it back when their scope ends. Messages caught
 * that way land in one global list, which the tests then read.
 */
#include "Folders.h"
#include "MouseClickTracker.h"
#include "PlatformUtilities.h"
#include "SettingsStores.h"

#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function and cannot carry an object along.
QStringList g_messages;

// Keeps only the text, in order of arrival. While this handler is installed Qt prints nothing
// itself.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// Collects Qt's messages for the life of the object.
struct MessageCapture {
    MessageCapture()
    {
        // Drops what an earlier capture left behind; the destructor does not clear the list.
        g_messages.clear();
        previous = qInstallMessageHandler(collect);
    }
    ~MessageCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

// Sets an environment variable for one scope.
struct ScopedEnv {
    // The old value is read in the initialisers, before the body changes the variable. A null
    // value unsets the variable, while an empty but non-null one sets it to an empty text.
    ScopedEnv(const char *name, const QByteArray &value) : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts back the old value, or unsets the variable if it was not set before.
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char *name;
    QByteArray old;
    // Needed because qgetenv alone does not tell clearly whether a variable was unset or just
    // empty.
    bool had;
};

// A file that cannot be read gives an empty text, which callers treat as "not available".
QString readTrimmed(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

TEST(Folders, FollowTheXdgVariables)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(Folders::homeFolder(), home);
    EXPECT_EQ(Folders::applicationDataFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/KelmoraConference");
    EXPECT_EQ(Folders::defaultLogFolder(), qEnvironmentVariable("XDG_STATE_HOME") + "/KelmoraConference/Logs");
    {
        // The null value unsets the variable, so the default below the home folder applies.
        ScopedEnv data("XDG_DATA_HOME", QByteArray());
        ScopedEnv state("XDG_STATE_HOME", "relative/state"); // relative values are ignored
        EXPECT_EQ(Folders::applicationDataFolder(), home + "/.local/share/KelmoraConference");
        EXPECT_EQ(Folders::defaultLogFolder(), home + "/.local/state/KelmoraConference/Logs");
    }
    {
        // Without the variable the folder is found relative to the program's own:
        // bin/../share/KelmoraConference. cleanPath resolves the "..", as the expected result
        // contains none.
        ScopedEnv resources("KC_RESOURCE_DIR", QByteArray());
        EXPECT_EQ(Folders::resourceFolder(), QDir::cleanPath(QStringLiteral(KC_TEST_BIN_DIR "/../share/KelmoraConference")));
    }
    ScopedEnv resources("KC_RESOURCE_DIR", "/opt/kc/share");
    EXPECT_EQ(Folders::resourceFolder(), QStringLiteral("/opt/kc/share"));
}

TEST(SettingsStores, BothProgramsOpenTheSameNamedFiles)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Default and StartUp have the same file name and differ only in the folder, so mixing them up
    // would go unnoticed without the full path.
    const struct {
        SettingsStores::Store store;
        QString file;
    } cases[] = {
        {SettingsStores::Store::Default, config + "/kelmora.example/KelmoraConference.conf"},
        {SettingsStores::Store::HandOver, config + "/Kelmora Communications/KelmoraConferenceTemp.conf"},
        {SettingsStores::Store::LegacyHandOver, config + "/Kelmora Communications/TandrelTemp.conf"},
        {SettingsStores::Store::Legacy, config + "/Kelmora Communications/Tandrel.conf"},
        {SettingsStores::Store::StartUp, config + "/Kelmora Communications/KelmoraConference.conf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsStores::open(c.store)->fileName(), c.file);
    // The application object's names do not change where the default store lives.
    QCoreApplication::setOrganizationName(QStringLiteral("Other"));
    EXPECT_EQ(SettingsStores::open(SettingsStores::Store::Default)->fileName(), cases[0].file);
    // With fallbacks on, QSettings would answer a key missing here from the organisation-wide or
    // system-wide files.
    EXPECT_FALSE(SettingsStores::open(SettingsStores::Store::HandOver)->fallbacksEnabled());
}

TEST(ZipArchive, HoldsTheLogFolderAndNamesItByTheTime)
{
    const QString folder = QDir::homePath() + "/log folder";
    // Leftovers of an earlier run would otherwise turn up as extra entries.
    QDir(folder).removeRecursively();
    // The logs sit in KelmoraConferenceLog below the folder handed over; the archive itself is
    // written one level higher, beside that folder, so it cannot contain itself.
    QDir().mkpath(folder + "/KelmoraConferenceLog/dumps");
    for (const QString &name : {QStringLiteral("a.log"), QStringLiteral("with space.log"), QStringLiteral("dumps/c.dmp")}) {
        QFile file(folder + "/KelmoraConferenceLog/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("line\n");
    }
    const QString archive = createZipMAC(folder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KelmoraConference_Log_\\d{2}_\\d{2}_\\d{4}_\\d{2}_\\d{2}_\\d{2}\\.zip$"))
                    .match(archive.section(QLatin1Char('/'), -1))
                    .hasMatch())
        << qPrintable(archive);
    EXPECT_TRUE(archive.startsWith(folder + "/"));
    // The pattern above accepts any digits; this ties the name to the current year.
    EXPECT_TRUE(archive.contains(QString::number(QDate::currentDate().year())));

    QProcess unzip;
    // The -Z1 option prints just the entry names, one per line.
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Sorted because the order inside the archive is not part of the check. The names are relative
    // to KelmoraConferenceLog, and the subfolder has an entry of its own.
    entries.sort();
    EXPECT_EQ(entries, QStringList({"a.log", "dumps/", "dumps/c.dmp", "with space.log"}));
}

TEST(SystemInformation, VersionAndHardwareIdentifier)
{
    const QString machineId = readTrimmed(QStringLiteral("/etc/machine-id"));
    // Not every system has this file; without it there is nothing to compare with.
    if (!machineId.isEmpty()) {
        EXPECT_EQ(GetMachineSpecificKey(), machineId);
    }
    const OSVersion version = getOSVersion();
    const QString release = readTrimmed(QStringLiteral("/etc/os-release"));
    // The multiline option lets ^ match at the start of each line. The quote is optional and only
    // the leading digits are taken: VERSION_ID="12.5" gives 12.
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("^VERSION_ID=\"?(\\d+)"),
                                                          QRegularExpression::MultilineOption).match(release);
    if (id.hasMatch())
        EXPECT_EQ(version.major, id.captured(1).toInt());
    else
        EXPECT_GT(version.major, 0); // the kernel release
}

TEST(NoDisplay, WindowAndInputCallsReportNotAvailable)
{
    // Stops the test if a display is present, as the calls below would then send real keys and
    // clicks.
    ASSERT_TRUE(qEnvironmentVariable("DISPLAY").isEmpty());
    // Start values that show what the failed call touches: the rectangle is reset, the screen
    // number stays 7.
    int screen = 7;
    QRect rect(1, 2, 3, 4);
    EXPECT_FALSE(getWindowInfo(0x400001, &screen, &rect));
    // QRect counts its right and bottom edges as inside, so corners (0, 0) and (-1, -1) mean a
    // width and height of 0.
    EXPECT_EQ(rect, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_EQ(screen, 7);
    EXPECT_EQ(getWindowOwnerPID(0x400001), 0);
    EXPECT_FALSE(activateWindowApplication(0x400001));
    EXPECT_EQ(getFullScreenWindowID(0x400001), 0u);
    EXPECT_TRUE(getApplicationWindowList().isEmpty());
    EXPECT_FALSE(sendKeyEvent(0));
    EXPECT_FALSE(sendKeyUpEvent(0));
    EXPECT_FALSE(isCapsLockOn());
    EXPECT_EQ(getScreenDisplayID(0), 0u);
    // These three return nothing; the check is that they come back without a display.
    sendMouseDownEvent(1, 1);
    sendMouseUpEvent(1, 1);
    MakeWindowTopmost(0x400001, 0);
    EXPECT_TRUE(getSharedScreenOrigin().isNull());
}

TEST(NoEquivalent, CallsLogOneLineAndDoNothing)
{
    MessageCapture capture;
    EXPECT_FALSE(setScreenWallpaper(0, true, QStringLiteral("/tmp/Blue.png")));
    EXPECT_FALSE(createHook(0x400001));
    destroyHook();
    // One line for each of the three calls above.
    EXPECT_EQ(g_messages.size(), 3);
    EXPECT_TRUE(g_messages.first().startsWith(QStringLiteral("setScreenWallpaper")));
    // A wallpaper that was not set must not be remembered in the settings either.
    EXPECT_FALSE(SettingsStores::open(SettingsStores::Store::Default)->contains(QStringLiteral("WallpaperLocation")));
    // No session bus: nothing keeps the display awake, and nothing fails.
    EXPECT_FALSE(createNoDisplaySleepAssertion());
    // Releasing must also work when nothing was acquired, as is the case here.
    releaseNoDisplaySleepAssertion();
}

TEST(UsageFigures, ComeFromProc)
{
    MessageCapture capture;
    getMemoryUsage();
    // ASSERT rather than EXPECT, because the lines below index both messages: memory first, then
    // CPU.
    ASSERT_EQ(g_messages.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Memory used by KelmoraConference\\(MB\\): \\d+$")).match(g_messages[0]).hasMatch())
        << qPrintable(g_messages[0]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CPU Percentage: \\d+\\.\\d$")).match(g_messages[1]).hasMatch())
        << qPrintable(g_messages[1]);
}

TEST(Clipboard, TakesTheText)
{
    copyTextToClipboard(QStringLiteral("https://meet.kelmora.example/j/123"));
    // Qt's clipboard is only available while a QGuiApplication object exists.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://meet.kelmora.example/j/123"));
}

TEST(MouseClicks, PressWithin2000MsOfAReleaseIsADoubleClick)
{
    using A = MouseClickTracker::Action;
    using Actions = MouseClickTracker::Actions;
    // The second press returns this whole sequence at once, without waiting for its release.
    const Actions doubleClick{A::LeftDown, A::LeftUp, A::LeftDown, A::LeftUp};
    {
        MouseClickTracker t;
        // Times are in milliseconds and passed in by the caller, so no waiting is needed.
        EXPECT_EQ(t.down(10000), Actions{A::LeftDown});
        EXPECT_EQ(t.up(10100), Actions{A::LeftUp});
        EXPECT_EQ(t.down(12099), doubleClick); // 1999 ms after the release
        EXPECT_EQ(t.up(12150), Actions{});    // the double click released already
        EXPECT_EQ(t.down(12200), Actions{A::LeftDown}); // third click: plain
    }
    {
        MouseClickTracker t;
        t.down(10000);
        t.up(10100);
        // The limit is exclusive and runs from the release, not from the first press: 12100 -
        // 10100 is 2000 and no longer a double click.
        EXPECT_EQ(t.down(12100), Actions{A::LeftDown}); // exactly 2000 ms
    }
    {
        MouseClickTracker t;
        t.down(10000);
        t.up(10100);
        // Forgets the release; without this the press 100 ms later would be a double click.
        t.reset();
        EXPECT_EQ(t.down(10200), Actions{A::LeftDown});
    }
}

TEST(MouseClicks, MovesDragWhileTheButtonIsDown)
{
    using A = MouseClickTracker::Action;
    using Actions = MouseClickTracker::Actions;
    MouseClickTracker t;
    EXPECT_EQ(t.move(), Actions{A::Move});
    t.down(1000);
    EXPECT_EQ(t.move(), (Actions{A::Move, A::Drag}));
    // Stopping while the button is down reports only the drag and ends it: the next move is a
    // plain one although up was not called.
    EXPECT_EQ(t.moveStop(), Actions{A::Drag});
    EXPECT_EQ(t.move(), Actions{A::Move});
    EXPECT_EQ(t.moveStop(), Actions{A::Move});
    // A right click has no separate press and release calls; one call gives both actions.
    EXPECT_EQ(t.rightClick(), (Actions{A::RightDown, A::RightUp}));
}
