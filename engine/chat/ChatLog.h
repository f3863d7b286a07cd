#pragma once

#include "base/Logging.h"

// printf-style engine log line from the calling function.
#define CLOG(level, ...) ::tandrel::base::LogPrintf((level), __FILE__, __func__, __LINE__, __VA_ARGS__)
// The entry line every chat operation writes.
#define CLOG_ENTRY() CLOG(::tandrel::base::LOG_TRACE, " %d:%s", __LINE__, __func__)
