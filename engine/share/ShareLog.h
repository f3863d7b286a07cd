#pragma once

// printf-style engine log lines of the pipeline, with this source line.

#include "base/Logging.h"

#define SHARE_LOG(level, ...) ::tandrel::base::LogPrintf((level), __FILE__, __func__, __LINE__, __VA_ARGS__)
