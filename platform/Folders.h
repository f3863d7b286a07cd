#pragma once

#include <QString>

// Every folder of both programs is built here, from the XDG variables and the
// executable's location, so tests can move them all by pointing HOME and
// XDG_* at a temporary folder. Paths are absolute and carry no trailing
// separator. Callable from any thread; nothing is cached, nothing is created.
namespace Folders {

// The user's home folder ($HOME).
QString homeFolder();

// The program's data folder: $XDG_DATA_HOME/KelmoraConference
// (default ~/.local/share/KelmoraConference). Holds the configuration file,
// the chat file backups and "bgrp" (models and background pictures).
QString applicationDataFolder();

// The default log folder: $XDG_STATE_HOME/KelmoraConference/Logs
// (default ~/.local/state/KelmoraConference/Logs). The configuration key
// "LogFilePath" may replace it (Utilities::getLogFilePath).
QString defaultLogFolder();

// The bundle's resources: $KC_RESOURCE_DIR when set, otherwise
// <executable folder>/../share/KelmoraConference. Does not need an
// application object.
QString resourceFolder();

// The folder of the running executable (from /proc/self/exe).
QString executableFolder();

} // namespace Folders
