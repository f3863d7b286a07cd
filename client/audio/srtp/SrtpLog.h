#pragma once

#include <functional>

// Log lines of the SRTP transport and its keyings, with the stack's levels
// (1 error .. 5 trace). The audio facade installs the sink that forwards them
// to the program log; without a sink lines are dropped. Callable from any
// thread; the sink must be installed before media threads run.
using SrtpLogSink = std::function<void(int level, const char *sender, const char *text)>;

void setSrtpLogSink(SrtpLogSink sink);
void srtpLog(int level, const char *sender, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// pj_perror's form: "<title>: <status text>".
void srtpPerror(int level, const char *sender, int status, const char *title);
