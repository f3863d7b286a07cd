#pragma once

#include "base/Logging.h"

// printf-style engine log line from the calling function. The chat writes a
// line at the entry of every operation: a line the log would drop is not
// formatted at all.
#define CLOG(level, ...)                                                                              \
    do {                                                                                              \
        if (::tandrel::base::LogIsOn(level))                                                          \
            ::tandrel::base::LogPrintf((level), __FILE__, __func__, __LINE__, __VA_ARGS__);           \
    } while (0)
// The entry line every chat operation writes.
#define CLOG_ENTRY() CLOG(::tandrel::base::LOG_TRACE, " %d:%s", __LINE__, __func__)
