#pragma once

// The engine log: one process-wide text file, one line per message, every line
// prefixed by
//   [YYYY/MM/DD hh:mm:ss][host][LEVEL][ScreenCapture][file][function][Line:n][message]
// Callable from any thread. A line is built in the calling thread without a
// lock; only opening, writing and closing the file take the log lock.
//
// Levels: 0 TRACE, 1 DEBUG, 2 INFO, 3 WARNING, 4 ERROR, 5 ERROR_REPORT (failed
// debug check, execution continues), 6 FATAL (the process stops after the line
// is written), negative n VERBOSE<-n>.
//
// Before the first LoggingStart every line goes to standard error only. After
// it lines at or above the minimum file level go to the file, lines of level 4
// and above also to standard error.

#include <cerrno>
#include <cstdarg>
#include <functional>
#include <sstream>
#include <string>

namespace tandrel::base {

enum LogLevel : int {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARNING = 3,
    LOG_ERROR = 4,
    LOG_ERROR_REPORT = 5,
    LOG_FATAL = 6,
};

// "TRACE" ... "FATAL", "VERBOSE<n>" for level -n, "UNKNOWN" above 6.
std::string LogLevelName(int level);

// One line under construction: the prefix is written (and the time taken)
// when it is created, the line leaves the process when it is destroyed.
// A null file or function gives an empty field; a line of 0 or less gives -1.
class LogMessage {
public:
    LogMessage(const char* file, const char* function, int line, int level);
    // Appends ": " + strerror(systemError) before the closing bracket.
    LogMessage(const char* file, const char* function, int line, int level, int systemError);
    ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    std::ostream& stream() { return m_stream; }

private:
    void begin(const char* file, const char* function, int line);

    const int m_level;
    const int m_systemError; // -1: none
    std::ostringstream m_stream;
};

// Lets `cond ? (void)0 : LogMessageVoidify() & stream` type-check.
struct LogMessageVoidify {
    void operator&(std::ostream&) {}
};

// Whether a line of `level` would reach the file or standard error now.
bool LogIsOn(int level);
// The minimum level of lines written to the file (0 until a start sets it).
int MinLogFileLevel();
// Verbose lines of verbosity n are written while n <= this (no per-file table
// exists): INFO minus the minimum file level, at least -1.
int VerboseThreshold();
// Debug checks run only after the first LoggingStart.
bool DebugChecksEnabled();

// printf-style line, the body of the ScreenShareLogM export: levels 0-4 and 6
// only (5 and anything outside 0-6 are dropped); the text ends at its first NUL.
void LogPrintf(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LogPrintV(int level, const char* file, const char* function, int line, const char* format, va_list args);
// Ready text as the message, the body of ScreenShareLog: same level filter;
// a null text is an empty message.
void LogText(int level, const char* file, const char* function, int line, const char* text);

// Opens the log on `logFile` (appending) with minimum file level `level`
// (values above 5 become 5) unless it is already started, then logs two INFO
// lines from `function`: `levelFormat` with the level given and `nameFormat`
// with the file name given. Both log-start exports of the engine share this
// state and differ only in those three texts. One thread at a time.
void LoggingStart(int level, const char* logFile, const char* function,
                  const char* levelFormat, const char* nameFormat);
// Closes the log file; the next line opens the same file again for appending.
void LoggingStop();

// For tests only: back to the state of a fresh process (file closed, standard
// error only, no file name, debug checks off).
void ResetLoggingForTesting();

// Builds "Check failed: <text> (<a> vs. <b>)" for a failed comparison, or
// returns nullptr when it holds.
template <class A, class B, class Op>
std::string* CheckOpMessage(const A& a, const B& b, Op op, const char* text)
{
    if (op(a, b))
        return nullptr;
    std::ostringstream out;
    out << "Check failed: " << text << " (" << a << " vs. " << b << ")";
    return new std::string(out.str());
}

// Owns the text of a failed comparison while its line is written.
class CheckOpResult {
public:
    explicit CheckOpResult(std::string* message) : m_message(message) {}
    ~CheckOpResult() { delete m_message; }
    CheckOpResult(const CheckOpResult&) = delete;
    CheckOpResult& operator=(const CheckOpResult&) = delete;
    explicit operator bool() const { return m_message != nullptr; }
    const std::string& message() const { return *m_message; }

private:
    std::string* m_message;
};

} // namespace tandrel::base

#define TLOG_STREAM_(level) ::tandrel::base::LogMessage(__FILE__, __func__, __LINE__, (level)).stream()
#define TLAZY_STREAM_(stream, condition) \
    !(condition) ? (void)0 : ::tandrel::base::LogMessageVoidify() & (stream)

// TLOG(2) << "connected to " << host;
#define TLOG(level) TLAZY_STREAM_(TLOG_STREAM_(level), ::tandrel::base::LogIsOn(level))

// As TLOG, followed by ": " and the text of errno as it was when the line began.
#define TPLOG(level)                                                                     \
    TLAZY_STREAM_(::tandrel::base::LogMessage(__FILE__, __func__, __LINE__, (level), errno) \
                      .stream(),                                                         \
                  ::tandrel::base::LogIsOn(level))

// Verbose line of verbosity n (1 or more), written at level -n.
#define TVLOG(n)                                                                       \
    TLAZY_STREAM_(TLOG_STREAM_(-(n)),                                                  \
                  (n) <= ::tandrel::base::VerboseThreshold() && ::tandrel::base::LogIsOn(-(n)))

// Hard check: a failure writes a FATAL line and stops the process.
#define TCHECK(condition) \
    TLAZY_STREAM_(TLOG_STREAM_(::tandrel::base::LOG_FATAL), !(condition)) << "Check failed: " #condition ". "

// Debug check: only after the first log start; a failure writes an
// ERROR_REPORT line and execution continues.
#define TDCHECK(condition)                                                                 \
    TLAZY_STREAM_(TLOG_STREAM_(::tandrel::base::LOG_ERROR_REPORT),                         \
                  ::tandrel::base::DebugChecksEnabled() && !(condition)) << "Check failed: " \
                                                                           #condition ". "

// The switch keeps a following `else` from binding to the macro's own if.
#define TCHECK_OP_(a, b, op, functor, level)                                               \
    switch (0)                                                                             \
    case 0:                                                                                \
    default:                                                                               \
        if (::tandrel::base::CheckOpResult tcheck_result_{                                 \
                ::tandrel::base::CheckOpMessage((a), (b), functor{}, #a " " #op " " #b)};  \
            !tcheck_result_)                                                               \
            ;                                                                              \
        else                                                                               \
            ::tandrel::base::LogMessage(__FILE__, __func__, __LINE__, (level)).stream()    \
                << tcheck_result_.message()

#define TCHECK_EQ(a, b) TCHECK_OP_(a, b, ==, ::std::equal_to<>, ::tandrel::base::LOG_FATAL)
#define TCHECK_NE(a, b) TCHECK_OP_(a, b, !=, ::std::not_equal_to<>, ::tandrel::base::LOG_FATAL)
#define TCHECK_LT(a, b) TCHECK_OP_(a, b, <, ::std::less<>, ::tandrel::base::LOG_FATAL)
#define TCHECK_LE(a, b) TCHECK_OP_(a, b, <=, ::std::less_equal<>, ::tandrel::base::LOG_FATAL)
#define TCHECK_GT(a, b) TCHECK_OP_(a, b, >, ::std::greater<>, ::tandrel::base::LOG_FATAL)
#define TCHECK_GE(a, b) TCHECK_OP_(a, b, >=, ::std::greater_equal<>, ::tandrel::base::LOG_FATAL)
