#include "Folders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An XDG base folder: the variable when it holds an absolute path (the XDG
// rules ignore relative ones), otherwise $HOME + fallback.
QString xdgFolder(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(Folders::homeFolder() + QLatin1Char('/') + QLatin1String(fallback));
}

} // namespace

namespace Folders {

QString homeFolder()
{
    return QDir::cleanPath(QDir::homePath());
}

QString applicationDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/KelmoraConference");
}

QString defaultLogFolder()
{
    return xdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/KelmoraConference/Logs");
}

QString executableFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString resourceFolder()
{
    const QString overridden = qEnvironmentVariable("KC_RESOURCE_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    return QDir::cleanPath(executableFolder() + QStringLiteral("/../share/KelmoraConference"));
}

} // namespace Folders
