#pragma once

#include "MeetingInterface.h"

// Log lines of the home window carry the source "tandrelhomedialog" and the
// calling function.
#define HOME_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "tandrelhomedialog", __func__, __LINE__, __VA_ARGS__)
