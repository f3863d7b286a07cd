#pragma once

#include "MeetingInterface.h"

// The chat panel's log lines, under the panel's source name.
#define CHAT_UI_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../chatdialog.cpp", __func__, __LINE__, __VA_ARGS__)
