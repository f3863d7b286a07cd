/*
 * Passes the exported logging calls on to the base logger, which drops messages whose level it
 * does not accept.
 */
#include "tandrel/Log.h"

#include <cstdarg>

#include "base/Logging.h"

using namespace tandrel::base;

TANDREL_EXPORT void ScreenShareLoggingStart(int level, const char* logFile)
{
    // The first format receives the int level and the second the file name, so their order and
    // conversions must match.
    LoggingStart(level, logFile, "ScreenShareLoggingStart", "Log Level           : %d",
                 "Log File Name       : %s");
}

TANDREL_EXPORT void ScreenShareLoggingStop(void)
{
    LoggingStop();
}

TANDREL_EXPORT void ScreenShareLogM(int level, const char* file, const char* function, int line,
                                    const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintV(level, file, function, line, format, args);
    va_end(args);
}

TANDREL_EXPORT void ScreenShareLog(int level, const char* file, const char* function, int line,
                                   const char* text)
{
    // Percent signs in text are not expanded.
    LogText(level, file, function, line, text);
}
