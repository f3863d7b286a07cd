#pragma once

// The app-wide log call for files that include the engine's chat header,
// which cannot share a translation unit with the REST request header that
// MeetingInterface.h pulls in. Severity as eLogSeverity (2 INFO, 3 WARNING, 4 ERROR).
void engineLog(int severity, const char *file, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
