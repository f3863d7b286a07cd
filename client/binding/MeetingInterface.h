#pragma once

#include <QObject>

// Severities of the app-wide log call, shared with the engine log.
enum eLogSeverity {
    TRACE = 0,
    DEBUG = 1,
    INFO = 2,
    WARNING = 3,
    ERROR = 4,
    ERROR_REPORT = 5,
    FATAL = 6,
};

// The engine binding of the main program. This part holds the app-wide log
// call and its binding to the engine export ScreenShareLog.
class MeetingInterface : public QObject {
    Q_OBJECT

public:
    // The engine library's file in the executable's folder.
    static constexpr const char *kEngineLibraryFile = "libtandrel.so";

    // The signature of the engine export ScreenShareLog.
    using ScreenShareLogFunction = void (*)(int level, const char *file, const char *function,
                                            int line, const char *text);

    // Formats the message (printf rules, never truncated) and hands it to the
    // engine's ScreenShareLog. Until that export is bound the text is dropped.
    // The first call after the application object exists tries once to bind
    // the export from kEngineLibraryFile in QCoreApplication::applicationDirPath().
    // Callable from any thread.
    static void LogMessage(eLogSeverity severity, const char *file, const char *function, int line,
                           const char *format, ...) __attribute__((format(printf, 5, 6)));

    // Binds the export explicitly (the screen-share binder does this after it
    // loaded the engine). Null unbinds (tests). Callable from any thread.
    static void setScreenShareLog(ScreenShareLogFunction function);
    // The bound export, null while unbound.
    static ScreenShareLogFunction screenShareLog();
};
