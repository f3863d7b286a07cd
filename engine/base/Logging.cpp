#include "base/Logging.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace tandrel::base {

namespace {

enum Destination : int {
    kToNone = 0,
    kToFile = 1,
    kToStderr = 2,
};

// Lines of ERROR and above are copied to standard error even when only the
// file is the destination.
constexpr int kStderrCopyLevel = LOG_ERROR;
// The minimum file level never exceeds ERROR_REPORT, so failed checks always
// reach the file.
constexpr int kMaxMinFileLevel = LOG_ERROR_REPORT;
// A formatted message starts in a buffer of this size and grows only when it
// does not fit.
constexpr size_t kFormatBufferSize = 4096;
// HOST_NAME_MAX is 64 on Linux; this is the size the host name is read into.
constexpr size_t kHostNameBufferSize = 1024;
// How much of a fatal line is kept on the stack for a crash dump.
constexpr size_t kFatalCopySize = 1024;
constexpr const char* kDefaultLogFile = "debug.log";
constexpr const char* kTag = "ScreenCapture";

// One per process, never destroyed: threads may still log while the process
// runs its exit handlers.
struct LogState {
    std::mutex lock; // the log lock: file, fileName
    FILE* file = nullptr;
    std::string fileName;

    std::atomic<int> destination{kToStderr};
    std::atomic<int> minFileLevel{0};
    std::atomic<bool> debugChecks{false};

    // Start and stop come from one thread at a time; the flag is atomic so a
    // start on one thread and a check on another are still well defined.
    std::atomic<bool> started{false};
    std::mutex startNameMutex;
    std::string startName;

    // With lock held.
    void closeFile()
    {
        if (file)
            fclose(file);
        file = nullptr;
    }

    // With lock held. Appends, never truncates; a failure is retried by the
    // next line.
    void openFile()
    {
        const std::string& name = fileName.empty() ? std::string(kDefaultLogFile) : fileName;
        file = fopen(name.c_str(), "ae");
    }
};

LogState& state()
{
    static LogState* s = new LogState;
    return *s;
}

const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

std::string hostName()
{
    char buffer[kHostNameBufferSize];
    if (gethostname(buffer, sizeof(buffer)) != 0)
        return std::string();
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}

std::string localTimeStamp()
{
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return std::string();
    // Room for any int fields, so the compiler sees no truncation.
    char buffer[80];
    snprintf(buffer, sizeof(buffer), "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

bool acceptedByExports(int level)
{
    return level >= LOG_TRACE && level <= LOG_FATAL && level != LOG_ERROR_REPORT;
}

[[noreturn]] void stopAtBreakpoint(const std::string& line)
{
    // Kept on the stack so that a crash dump shows what failed.
    char lastWords[kFatalCopySize];
    const size_t n = std::min(line.size(), sizeof(lastWords) - 1);
    memcpy(lastWords, line.data(), n);
    lastWords[n] = '\0';
    __asm__ volatile("" : : "r"(lastWords) : "memory");
#if defined(__x86_64__) || defined(__i386__)
    // A breakpoint: a debugger takes over here. Without one SIGTRAP ends the
    // process; should a handler return, the trap below still does.
    __asm__ volatile("int3");
#endif
    __builtin_trap();
}

// The single place where lines leave the process.
void writeLine(int level, const std::string& text)
{
    LogState& s = state();
    const int destination = s.destination.load();
    if ((destination & kToStderr) || level >= kStderrCopyLevel) {
        fwrite(text.data(), 1, text.size(), stderr);
        fflush(stderr);
    }
    if (destination & kToFile) {
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.file)
            s.openFile();
        if (s.file && level >= s.minFileLevel.load()) {
            fwrite(text.data(), 1, text.size(), s.file);
            fflush(s.file);
        }
    }
    if (level == LOG_FATAL)
        stopAtBreakpoint(text);
}

} // namespace

std::string LogLevelName(int level)
{
    static const char* const kNames[] = {"TRACE",   "DEBUG",        "INFO", "WARNING",
                                         "ERROR",   "ERROR_REPORT", "FATAL"};
    if (level < 0)
        return "VERBOSE" + std::to_string(-static_cast<int64_t>(level));
    if (level <= LOG_FATAL)
        return kNames[level];
    return "UNKNOWN";
}

LogMessage::LogMessage(const char* file, const char* function, int line, int level)
    : LogMessage(file, function, line, level, -1)
{
}

LogMessage::LogMessage(const char* file, const char* function, int line, int level, int systemError)
    : m_level(level), m_systemError(systemError)
{
    begin(file, function, line);
}

void LogMessage::begin(const char* file, const char* function, int line)
{
    m_stream << '[' << localTimeStamp() << "][" << hostName() << "][" << LogLevelName(m_level) << "]["
             << kTag << "][" << baseName(file ? file : "") << "][" << (function ? function : "")
             << "][Line:" << (line > 0 ? line : -1) << "][";
}

LogMessage::~LogMessage()
{
    if (m_systemError >= 0) {
        char buffer[256];
        m_stream << ": " << strerror_r(m_systemError, buffer, sizeof(buffer));
    }
    m_stream << "]\n";
    writeLine(m_level, m_stream.str());
}

bool LogIsOn(int level)
{
    const LogState& s = state();
    const int destination = s.destination.load();
    if ((destination & kToStderr) || level >= kStderrCopyLevel)
        return true;
    return (destination & kToFile) && level >= s.minFileLevel.load();
}

int MinLogFileLevel()
{
    return state().minFileLevel.load();
}

int VerboseThreshold()
{
    return std::max(-1, LOG_INFO - MinLogFileLevel());
}

bool DebugChecksEnabled()
{
    return state().debugChecks.load(std::memory_order_relaxed);
}

void LogPrintV(int level, const char* file, const char* function, int line, const char* format, va_list args)
{
    if (!acceptedByExports(level))
        return;
    std::vector<char> buffer(kFormatBufferSize);
    for (;;) {
        buffer[0] = '\0';
        va_list attempt;
        va_copy(attempt, args);
        const int length = vsnprintf(buffer.data(), buffer.size(), format ? format : "", attempt);
        va_end(attempt);
        if (length < 0) {
            // A formatting error: log the text produced so far.
            buffer.back() = '\0';
            break;
        }
        if (static_cast<size_t>(length) < buffer.size())
            break;
        buffer.assign(static_cast<size_t>(length) + 1, '\0');
    }
    // The message ends at its first NUL, as a %c of 0 would put there.
    LogMessage(file, function, line, level).stream() << buffer.data();
}

void LogPrintf(int level, const char* file, const char* function, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintV(level, file, function, line, format, args);
    va_end(args);
}

void LogText(int level, const char* file, const char* function, int line, const char* text)
{
    if (!acceptedByExports(level))
        return;
    LogMessage(file, function, line, level).stream() << (text ? text : "");
}

void LoggingStart(int level, const char* logFile, const char* function,
                  const char* levelFormat, const char* nameFormat)
{
    LogState& s = state();
    std::string name = logFile ? logFile : "";
    {
        std::lock_guard<std::mutex> lock(s.startNameMutex);
        s.startName = name;
    }
    if (!s.started) {
        s.debugChecks = true;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.closeFile();
            s.destination = kToFile;
            s.fileName = name;
            s.openFile();
        }
        s.minFileLevel = std::min(level, kMaxMinFileLevel);
        s.started = true;
    }
    LogPrintf(LOG_INFO, __FILE__, function, __LINE__, levelFormat, level);
    LogPrintf(LOG_INFO, __FILE__, function, __LINE__, nameFormat, name.c_str());
}

void LoggingStop()
{
    LogState& s = state();
    if (!s.started)
        return;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.closeFile();
    }
    {
        std::lock_guard<std::mutex> lock(s.startNameMutex);
        s.startName.clear();
    }
    s.started = false;
}

void ResetLoggingForTesting()
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.closeFile();
    s.fileName.clear();
    s.destination = kToStderr;
    s.minFileLevel = 0;
    s.debugChecks = false;
    s.started = false;
    std::lock_guard<std::mutex> nameLock(s.startNameMutex);
    s.startName.clear();
}

} // namespace tandrel::base
