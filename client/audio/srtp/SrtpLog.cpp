/*
 * Formats log lines and status texts and hands them to one process-wide sink. Both logging
 * functions end in emit(), which copies the sink under its lock and calls the copy after releasing
 * it. Status numbers become text through statusText(), which passes the libsrtp range on to
 * get_libsrtp_errstr().
 */
#include "SrtpLog.h"

#include "SrtpStatus.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
// Function-local: a sink may be installed during static initialisation.
struct SinkSlot {
    std::mutex lock;
    SrtpLogSink sink;
};
SinkSlot &slot()
{
    static SinkSlot s;
    return s;
}
} // namespace

void setSrtpLogSink(SrtpLogSink sink)
{
    std::lock_guard<std::mutex> lock(slot().lock);
    slot().sink = std::move(sink);
}

static void emit(int level, const char *sender, const std::string &text)
{
    // Calling a copy outside the lock lets the sink log or replace itself without deadlocking on
    // this non-recursive mutex.
    SrtpLogSink sink;
    {
        std::lock_guard<std::mutex> lock(slot().lock);
        sink = slot().sink;
    }
    if (sink)
        sink(level, sender ? sender : "", text.c_str());
}

void srtpLog(int level, const char *sender, const char *format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters plus the terminator.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    emit(level, sender, buffer);
}

void srtpPerror(int level, const char *sender, int status, const char *title)
{
    char text[64];
    emit(level, sender, std::string(title) + ": " + statusText(status, text, sizeof text));
}

const char *get_libsrtp_errstr(int code)
{
    // The position is the libsrtp error code, so entries must keep their order and the bound below
    // must match their number.
    static const char *const kTexts[] = {
        "ok",
        "unspecified failure",
        "unsupported parameter",
        "couldn't allocate memory",
        "couldn't deallocate properly",
        "couldn't initialize",
        "can't process as much data as requested",
        "authentication failure",
        "cipher failure",
        "replay check failed (bad index)",
        "replay check failed (index too old)",
        "algorithm failed test routine",
        "unsupported operation",
        "no appropriate context found",
        "unable to perform desired validation",
        "can't use key any more",
        "error in use of socket",
        "error in use POSIX signals",
        "nonce check failed",
        "couldn't read data",
        "couldn't write data",
        "error pasring data",
        "error encoding data",
        "error while using semaphores",
        "error while using pfkey",
    };
    if (code >= 0 && code <= 24)
        return kTexts[code];
    static char unknown[32];
    snprintf(unknown, sizeof unknown, "Unknown libsrtp error %d", code);
    return unknown;
}

const char *statusText(int status, char *buffer, int length)
{
    // Status 259806 is code 7, "authentication failure". For this range the caller's buffer stays
    // untouched, so use the returned pointer, not the buffer.
    if (status >= pjstatus::kLibSrtpErrorBase && status <= 259997)
        return get_libsrtp_errstr(status - pjstatus::kLibSrtpErrorBase);
    snprintf(buffer, length, "status %d", status);
    return buffer;
}
