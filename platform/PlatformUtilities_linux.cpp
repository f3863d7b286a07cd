// The desktop services that need no X connection of their own: the log
// archive, system version, hardware identifier, display-sleep inhibition,
// clipboard, cursor, usage figures and the calls with no Linux equivalent.
#include "PlatformUtilities.h"
#include "SettingsStores.h"
#include "X11Display.h"

#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtDebug>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Upper bound for one blocking D-Bus call: the calling thread stands still this long when the
// screen-saver service does not answer.
constexpr int kDBusTimeoutMs = 2000;
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// 0 when no inhibition is held.
quint32 g_inhibitCookie = 0;
// True while the blank cursor pushed by setCursorHidden() lies on Qt's override stack.
bool g_cursorHidden = false;

// A file that cannot be opened and an empty one both give an empty string, so a caller can choose
// a fallback with isEmpty() alone.
QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// "12", "12.5" or "6.1.0-18-amd64" into up to three numbers.
void parseVersion(const QString &text, OSVersion &version)
{
    // Text after the third number is ignored, so "6.1.0-18-amd64" gives 6, 1, 0. A missing group
    // captures an empty string, which toInt() turns into 0: "12" gives 12, 0, 0. Text without a
    // leading digit leaves version as it was.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(text);
    if (!match.hasMatch())
        return;
    version.major = match.captured(1).toInt();
    version.minor = match.captured(2).toInt();
    version.patch = match.captured(3).toInt();
}

QString osReleaseValue(const QString &content, const QString &key)
{
    for (const QString &line : content.split(QLatin1Char('\n'))) {
        // The '=' belongs to the test: without it, a search for VERSION would stop at a VERSION_ID
        // line.
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // VERSION_ID="12" arrives here as four characters, quotes included, and mid(1, 2) leaves
        // 12.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

// Whether the archive holds at least one entry: zip writes a bare 22-byte
// end record ("PK\5\6", entry count at offset 10) for an empty folder.
bool archiveHasEntries(const QString &path)
{
    constexpr qint64 kEndRecordSize = 22;
    QFile file(path);
    // A missing file fails here as well, which createZipMAC() relies on when zip never started.
    if (!file.open(QIODevice::ReadOnly) || file.size() < kEndRecordSize)
        return false;
    if (file.size() > kEndRecordSize)
        return true;
    // Only a file of exactly 22 bytes gets this far, so the read is small and offsets 10 and 11,
    // the two bytes of the entry count, exist.
    const QByteArray end = file.readAll();
    return !(end.startsWith("PK\x05\x06") && end.at(10) == 0 && end.at(11) == 0);
}

void logNoEquivalent(const char *function)
{
    qInfo("%s: not available on this desktop, nothing done", function);
}

} // namespace

// Packs the content of subfolder into an archive placed in folder. The path is returned even on
// failure, so only succeeded, which may be null, tells whether the archive can be used.
QString createZipMAC(const QString &folder, const QString &subfolder, bool *succeeded)
{
    // Calendar year (yyyy): the week-based year would name the last days of
    // December after the next year.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("MM_dd_yyyy_HH_mm_ss"));
    const QString archive = folder + QStringLiteral("/KelmoraConference_Log_") + stamp + QStringLiteral(".zip");
    QProcess zip;
    // Running inside the packed folder makes "." store entry names relative to it.
    zip.setWorkingDirectory(folder + QLatin1Char('/') + subfolder + QLatin1Char('/'));
    // No shell is involved: zip receives the bare * and matches it itself.
    zip.start(QStringLiteral("/usr/bin/zip"),
              {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral("."), QStringLiteral("-i"),
               QStringLiteral("*")});
    // -1 sets no time limit, so the caller blocks until zip ends.
    zip.waitForFinished(-1);
    // The exit values alone are not enough: a process that failed to start still shows a normal
    // exit with code 0, and only the look at the archive exposes it.
    if (succeeded)
        *succeeded = zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0 && archiveHasEntries(archive);
    return archive;
}

// Prefers the distribution's own version and falls back to the kernel's. With no source readable,
// the fields keep their defaults.
OSVersion getOSVersion()
{
    OSVersion version;
    const QString release = readTrimmed(QStringLiteral("/etc/os-release"));
    version.name = osReleaseValue(release, QStringLiteral("PRETTY_NAME"));
    const QString id = osReleaseValue(release, QStringLiteral("VERSION_ID"));
    // VERSION_ID is optional in os-release. Without it the numbers below are those of the kernel
    // release, while a PRETTY_NAME already found is kept as the name.
    if (!id.isEmpty()) {
        parseVersion(id, version);
        return version;
    }
    struct utsname system{};
    if (uname(&system) == 0) {
        parseVersion(QString::fromLatin1(system.release), version);
        if (version.name.isEmpty())
            version.name = QString::fromLatin1(system.sysname);
    }
    return version;
}

// The result is empty when neither source can be read; the second is commonly readable by root
// only.
QString GetMachineSpecificKey()
{
    const QString machineId = readTrimmed(QStringLiteral("/etc/machine-id"));
    if (!machineId.isEmpty())
        return machineId;
    return readTrimmed(QStringLiteral("/sys/class/dmi/id/product_uuid"));
}

bool setScreenWallpaper(int, bool, const QString &)
{
    logNoEquivalent("setScreenWallpaper");
    return false;
}

// Blocks for up to two D-Bus calls, UnInhibit for an older cookie and then Inhibit, so about 4
// seconds at worst. Without a session bus it returns before touching an inhibition already held.
bool createNoDisplaySleepAssertion()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The variable holds a single cookie; overwriting a live one would leave an inhibition that
    // could no longer be released.
    releaseNoDisplaySleepAssertion();
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("KelmoraConference") << QStringLiteral("KelmoraConference Media");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    g_inhibitCookie = reply.arguments().first().toUInt();
    return true;
}

// Does nothing when no cookie is held, so it may be called repeatedly.
void releaseNoDisplaySleepAssertion()
{
    if (g_inhibitCookie == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("UnInhibit"));
    call << g_inhibitCookie;
    QDBusConnection::sessionBus().call(call, QDBus::Block, kDBusTimeoutMs);
    // Cleared whatever the service answered, so a failed UnInhibit is not tried again.
    g_inhibitCookie = 0;
}

// Returns the whole rectangle of the shared window or monitor, not just its origin. A stored
// window wins over a stored monitor, and scale, if given, is set to 1.
QRect getSharedScreenOrigin(double *scale)
{
    if (scale)
        *scale = 1;
    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    const quint64 windowId = store->value(QStringLiteral("WindowID")).toULongLong();
    if (windowId != 0)
        return getWindowRect(windowId);
    if (!X11Display::get())
        return QRect();
    const QVector<X11Display::Monitor> monitors = X11Display::monitors();
    // A missing setting reads as 0 and so selects the first monitor. The primary one is tried only
    // for an index out of range, such as 2 when two monitors are present.
    const int monitorId = store->value(QStringLiteral("MonitorID")).toInt();
    if (monitorId >= 0 && monitorId < monitors.size())
        return monitors[monitorId].rect;
    for (const X11Display::Monitor &monitor : monitors)
        if (monitor.primary)
            return monitor.rect;
    return monitors.first().rect;
}

bool createHook(PlatformWindowId)
{
    logNoEquivalent("createHook");
    return false;
}

void destroyHook()
{
    logNoEquivalent("destroyHook");
}

// setText() without a mode writes the regular clipboard and leaves the X11 primary selection
// alone.
void copyTextToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void setTransparentTitleBar(PlatformWindowId)
{
    logNoEquivalent("setTransparentTitleBar");
}

void setMovableByWindowBackground(bool)
{
    logNoEquivalent("setMovableByWindowBackground");
}

void setWindowResizable(PlatformWindowId)
{
    logNoEquivalent("setWindowResizable");
}

void setWindowCollectionBehaviorManaged(PlatformWindowId)
{
    logNoEquivalent("setWindowCollectionBehaviorManaged");
}

void hideWindowTitleBarButtons(PlatformWindowId)
{
    logNoEquivalent("hideWindowTitleBarButtons");
}

// Qt keeps override cursors on a stack, so pushes and pops must balance. Repeated calls with the
// same value are dropped for that reason.
void setCursorHidden(bool hidden)
{
    // Without a QGuiApplication the flag stays unchanged too, so a later call can still take
    // effect.
    if (hidden == g_cursorHidden || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (hidden)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    g_cursorHidden = hidden;
}

// Writes both figures to the log only; a figure that cannot be worked out is logged as empty text.
void getMemoryUsage()
{
    // Resident set size from /proc/self/status ("VmRSS: 123456 kB").
    QString memory;
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+)\\s+kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(readTrimmed(QStringLiteral("/proc/self/status")));
    // Whole megabytes, rounded down: 123456 kB gives 120.
    if (match.hasMatch())
        memory = QString::number(match.captured(1).toLongLong() / 1024);
    qInfo("Memory used by KelmoraConference(MB): %s", qUtf8Printable(memory));

    // Processor time over the process's lifetime: utime + stime (fields 14
    // and 15 of /proc/self/stat) against the time since start (field 22).
    QString cpu;
    const QString stat = readTrimmed(QStringLiteral("/proc/self/stat"));
    // The process name in field 2 may itself contain spaces or parentheses, so splitting starts
    // after the last ')'.
    const int afterName = stat.lastIndexOf(QLatin1Char(')'));
    const QStringList fields = stat.mid(afterName + 2).split(QLatin1Char(' '));
    const QStringList uptime = readTrimmed(QStringLiteral("/proc/uptime")).split(QLatin1Char(' '));
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // fields[0] is field 3 of the file.
    if (afterName > 0 && fields.size() > 19 && !uptime.isEmpty() && ticks > 0) {
        // Fields 14 and 15 are at indexes 11 and 12. With 100 ticks per second, 1500 + 500 ticks
        // make 20 seconds.
        const double used = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
        // Field 22 counts ticks from boot to process start. An uptime of 1000 seconds and a start
        // at 90000 ticks leave 100 seconds, so 20 used seconds log as 20.0. Several busy threads
        // can push the figure above 100.
        const double running = uptime.first().toDouble() - fields[19].toDouble() / ticks;
        if (running > 0)
            cpu = QString::number(100.0 * used / running, 'f', 1);
    }
    qInfo("CPU Percentage: %s", qUtf8Printable(cpu));
}
