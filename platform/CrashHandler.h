#pragma once

#include <QString>

// The crash-dump hook: one per process, installed once at start-up on the log
// folder. On a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
// SIGTRAP) it writes a dump file "crash_<seconds>_<pid>.dmp" (header, signal,
// fault address, backtrace) into that folder and then starts the support
// program "KelmoraConferenceSupport" of the executable's folder, detached and
// without arguments, when it exists and is executable. Afterwards the
// signal is raised again with its default action, so the process ends as it
// would have without the hook.
//
// Everything the signal handler needs (paths, the alternate signal stack, the
// backtrace machinery) is prepared by init(); the handler itself calls only
// async-signal-safe functions. init() and instance() belong to the GUI thread
// (start-up); the handler may run on any thread.
class CrashHandler {
public:
    static CrashHandler *instance();

    // Installs the hook on dumpPath (an absolute folder). A second call is
    // ignored: the first folder stays.
    void init(const QString &dumpPath);

    bool isInstalled() const;
    // The folder given to the first init(), empty before.
    QString dumpPath() const;
    // Where the support program is looked for: beside the running executable.
    static QString supportProgramPath();

    CrashHandler(const CrashHandler &) = delete;
    CrashHandler &operator=(const CrashHandler &) = delete;

private:
    CrashHandler() = default;
    ~CrashHandler();
    bool installHandler(const QString &dumpPath);
    void uninstallHandler();

    friend struct CrashHandlerHolder;
};

// Called by the hook after the dump was written (succeeded false when the dump
// file could not be written): starts the support program when it is present.
// Returns true: the crash counts as handled. Async-signal-safe.
bool minidumpCallback(const char *dumpFolder, const char *minidumpId, void *context, bool succeeded);
