/*
 * Finds the program's data, resource and log folders and hands out the one shared helper object.
 * The plain folder getters forward to Folders. The log folder is read from the configuration, then
 * checked on disk and created when missing, with the default folder taking over on failure.
 */
#include "Utilities.h"

#include "ConfigFileParser.h"
#include "Folders.h"
#include "MeetingInterface.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr const char *kLogFile = "../utilities";

// The default log folder, created when missing; logs when that fails.
QString defaultLogFolderAfterFailure()
{
    MeetingInterface::LogMessage(INFO, kLogFile, "getLogFilePath", __LINE__, "Log file Path creation failed");
    const QString folder = Folders::defaultLogFolder();
    if (!QFileInfo(folder).exists() && !QDir().mkpath(folder))
        MeetingInterface::LogMessage(INFO, kLogFile, "getLogFilePath", __LINE__,
                                     "Default Log file Path creation failed");
    return folder;
}

} // namespace

Utilities *Utilities::getInstance()
{
    // The static is initialised once even when threads race here.
    static Utilities *instance = new Utilities();
    return instance;
}

QString Utilities::getApplicationDataFolderPath()
{
    return Folders::applicationDataFolder();
}

QString Utilities::getResourceFolderPath()
{
    return Folders::resourceFolder();
}

QString Utilities::getLogFilePath()
{
    QString path = Folders::defaultLogFolder();
    const QString configured = ConfigFileParser::getInstance()->getConfigElementsValue(
        QStringLiteral("TandrelSettings"), QStringLiteral("LogFilePath"));
    if (configured.isEmpty()) {
        MeetingInterface::LogMessage(DEBUG, kLogFile, "getLogFilePath", __LINE__,
                                     "Log file Path is EMPTY hence using default path");
    } else {
        // Inner spaces go too: "/logs/my app" becomes "/logs/myapp". A value of spaces only ends
        // up empty and keeps the default path.
        const QString compact = configured.trimmed().remove(QLatin1Char(' '));
        if (!compact.isEmpty())
            path = compact;
    }

    const QFileInfo info(path);
    if (info.exists()) {
        // An ordinary file at this path cannot hold logs.
        if (!info.isDir())
            return defaultLogFolderAfterFailure();
        return path;
    }
    if (!QDir().mkpath(path))
        return defaultLogFolderAfterFailure();
    return path;
}
