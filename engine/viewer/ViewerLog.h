#pragma once

// printf-style engine log lines of the viewer pipeline, with this source line.

#include "base/Logging.h"

#define VIEWER_LOG(level, ...) ::tandrel::base::LogPrintf((level), __FILE__, __func__, __LINE__, __VA_ARGS__)
