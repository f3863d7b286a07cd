#pragma once

#include <QDate>
#include <QString>

// The crash folder "KelmoraConferenceCrashLog" of the log folder: what the
// service receives with a crash report, gathered from the main program's log
// of the day, the crash dumps of the log folder and the configuration file.
// Plain file work for the crash-report window; GUI thread.
namespace CrashReportFolder {

inline constexpr const char *kFolderName = "KelmoraConferenceCrashLog";
inline constexpr const char *kDumpName = "KelmoraConferenceCrash.dmp";

// logFolder + "/KelmoraConferenceCrashLog/" (with the final slash).
QString pathIn(const QString &logFolder);

// Empties the crash folder (a leftover of an earlier run is never sent
// again), then copies into it the main program's log of `day`, every "*.dmp"
// file of the log folder and `configFile`; a missing source is skipped. The
// first dump is named "KelmoraConferenceCrash.dmp", further ones
// "KelmoraConferenceCrash_2.dmp" and so on. A dump leaves the log folder only
// once its copy has been read back equal to it. Returns pathIn(logFolder).
QString gather(const QString &logFolder, const QString &configFile, const QDate &day);

// Removes the folder with everything in it, if it exists.
void remove(const QString &crashFolderPath);

} // namespace CrashReportFolder
