#pragma once

#include "tandrel/Export.h"

// The engine log exports. Callable from any thread; start and stop from one
// thread at a time.
//
// Levels: 0 TRACE, 1 DEBUG, 2 INFO, 3 WARNING, 4 ERROR, 6 FATAL (the process
// stops after the line is written). Level 5 and values outside 0-6 are dropped.

// Opens the engine log on `logFile` (appended to, relative names against the
// current folder) with minimum file level `level` (above 5 counts as 5). While
// the log is already open only two lines naming `level` and `logFile` are
// written; the file and level stay.
TANDREL_EXPORT void ScreenShareLoggingStart(int level, const char* logFile);

// Closes the log file. A line written afterwards appends to the same file.
TANDREL_EXPORT void ScreenShareLoggingStop(void);

// One log line with a printf-style message. Null file or function give empty
// fields; a line of 0 or less is written as -1.
TANDREL_EXPORT void ScreenShareLogM(int level, const char* file, const char* function, int line,
                                    const char* format, ...) __attribute__((format(printf, 5, 6)));

// One log line with `text` as the message (not a format).
TANDREL_EXPORT void ScreenShareLog(int level, const char* file, const char* function, int line,
                                   const char* text);
