/*
 * Builds a fresh folder of crash material from copies. The gathering step removes the old folder,
 * creates a new one and fills it with the log, the dumps and the configuration file in that order.
 * Failed copies of the log and the configuration are ignored, while a dump is in effect moved:
 * copied, compared and only then deleted at its source.
 */
#include "CrashReportFolder.h"

#include "LogMessageHandler.h"

#include <QDir>
#include <QFile>

namespace CrashReportFolder {

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies and reads the copy back: a short or failed copy is removed again.
bool verifiedCopy(const QString &source, const QString &target)
{
    if (!QFile::copy(source, target))
        return false;
    const QByteArray original = contentOf(source);
    // An unreadable file yields empty content, so the size on disk is compared too: a 4096-byte
    // dump that cannot be opened gives 0 bytes and fails.
    if (QFileInfo(source).size() == original.size() && contentOf(target) == original)
        return true;
    QFile::remove(target);
    return false;
}

QString dumpTargetName(int index)
{
    if (index == 1)
        return QString::fromLatin1(kDumpName);
    return QStringLiteral("KelmoraConferenceCrash_%1.dmp").arg(index);
}

} // namespace

QString pathIn(const QString &logFolder)
{
    return logFolder + QLatin1Char('/') + QLatin1String(kFolderName) + QLatin1Char('/');
}

QString gather(const QString &logFolder, const QString &configFile, const QDate &day)
{
    const QString crashFolderPath = pathIn(logFolder);
    // QFile::copy never overwrites, so a leftover file would block the new copy.
    remove(crashFolderPath);
    const QDir logs(logFolder);
    const QDir crash(crashFolderPath);
    QDir().mkpath(crashFolderPath);

    const QString dayLog = logFileNameForDate(day);
    QFile::copy(logs.filePath(dayLog), crash.filePath(dayLog));

    int index = 0;
    const QStringList dumps =
        logs.entryList({QStringLiteral("*.dmp")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString &dump : dumps) {
        // The number rises only after a success, so names have no gaps: if the second of three
        // dumps fails, the third becomes "_2" and the second stays in the log folder.
        if (verifiedCopy(logs.filePath(dump), crash.filePath(dumpTargetName(index + 1)))) {
            ++index;
            QFile::remove(logs.filePath(dump));
        }
    }

    QFile::copy(configFile, crash.filePath(QFileInfo(configFile).fileName()));
    return crashFolderPath;
}

void remove(const QString &crashFolderPath)
{
    QDir folder(crashFolderPath);
    if (folder.exists())
        folder.removeRecursively();
}

} // namespace CrashReportFolder
