#pragma once

#include "MeetingInterface.h"

// Log lines of the video window, its layout engine and its tiles carry the
// source "videodialog" and the calling function.
#define VIDEO_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "videodialog", __func__, __LINE__, __VA_ARGS__)
