#pragma once

#include "MeetingInterface.h"

// Log lines of the preferences window carry the source "../preferencesdialog"
// and the calling function.
#define PREF_LOG(severity, ...) \
    MeetingInterface::LogMessage(eLogSeverity(severity), "../preferencesdialog", __func__, __LINE__, __VA_ARGS__)
