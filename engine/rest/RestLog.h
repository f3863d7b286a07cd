#pragma once

#include "base/Logging.h"

// printf-style engine log line from the calling function.
#define RLOG(level, ...) ::tandrel::base::LogPrintf((level), __FILE__, __func__, __LINE__, __VA_ARGS__)
