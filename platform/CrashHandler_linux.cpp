#include "CrashHandler.h"

#include "Folders.h"

#include <QByteArray>
#include <QDir>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
// Frames kept in a dump; 64 covers the deepest Qt event dispatch seen in practice.
constexpr int kMaxFrames = 64;
// The handler runs on its own stack so that a stack overflow can still be reported.
constexpr size_t kAltStackSize = 64 * 1024;

// Prepared by init(), read by the handler only.
char g_dumpFolder[PATH_MAX];
char g_supportPath[PATH_MAX];
bool g_installed = false;
struct sigaction g_previous[kSignalCount];
std::unique_ptr<char[]> g_altStack;
// The thread that handles the crash: the first one to fault. Lock-free
// (async-signal-safe), so two threads crashing together write one dump and
// start one support program.
std::atomic<pid_t> g_handlingThread{0};

// Async-signal-safe helpers: no allocation, no stdio.
size_t appendText(char *buffer, size_t used, size_t size, const char *text)
{
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

size_t appendNumber(char *buffer, size_t used, size_t size, unsigned long value, unsigned base = 10)
{
    char digits[32];
    int count = 0;
    do {
        const unsigned digit = value % base;
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && count < static_cast<int>(sizeof(digits)));
    while (count > 0 && used + 1 < size)
        buffer[used++] = digits[--count];
    buffer[used] = '\0';
    return used;
}

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// Writes the dump and fills minidumpId with its name (without folder).
bool writeDump(int signalNumber, const siginfo_t *info, char *minidumpId, size_t idSize)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    size_t used = appendText(minidumpId, 0, idSize, "crash_");
    used = appendNumber(minidumpId, used, idSize, static_cast<unsigned long>(now.tv_sec));
    used = appendText(minidumpId, used, idSize, "_");
    used = appendNumber(minidumpId, used, idSize, static_cast<unsigned long>(getpid()));
    appendText(minidumpId, used, idSize, ".dmp");

    char path[PATH_MAX];
    used = appendText(path, 0, sizeof(path), g_dumpFolder);
    used = appendText(path, used, sizeof(path), "/");
    appendText(path, used, sizeof(path), minidumpId);

    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    char header[256];
    used = appendText(header, 0, sizeof(header), "KelmoraConference crash dump\nversion: " KC_APPLICATION_VERSION "\npid: ");
    used = appendNumber(header, used, sizeof(header), static_cast<unsigned long>(getpid()));
    used = appendText(header, used, sizeof(header), "\ntime: ");
    used = appendNumber(header, used, sizeof(header), static_cast<unsigned long>(now.tv_sec));
    used = appendText(header, used, sizeof(header), "\nsignal: ");
    used = appendNumber(header, used, sizeof(header), static_cast<unsigned long>(signalNumber));
    used = appendText(header, used, sizeof(header), "\ncode: ");
    used = appendNumber(header, used, sizeof(header), static_cast<unsigned long>(info ? info->si_code : 0));
    used = appendText(header, used, sizeof(header), "\naddress: 0x");
    used = appendNumber(header, used, sizeof(header),
                        reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
    used = appendText(header, used, sizeof(header), "\nbacktrace:\n");
    writeAll(fd, header, used);

    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
    return true;
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *)
{
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t owner = 0;
    if (g_handlingThread.compare_exchange_strong(owner, self)) {
        char minidumpId[96];
        const bool written = writeDump(signalNumber, info, minidumpId, sizeof(minidumpId));
        minidumpCallback(g_dumpFolder, minidumpId, nullptr, written);
    } else if (owner != self) {
        // Another thread is writing the dump and ends the process when done.
        for (;;)
            pause();
    }
    // Done, or a fault inside the handler itself: the default action.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

// Owns the instance for the whole process; removes the handlers at exit.
struct CrashHandlerHolder {
    CrashHandler handler;
};

CrashHandler *CrashHandler::instance()
{
    static CrashHandlerHolder holder;
    return &holder.handler;
}

CrashHandler::~CrashHandler()
{
    uninstallHandler();
}

void CrashHandler::init(const QString &dumpPath)
{
    if (g_installed)
        return;
    installHandler(dumpPath);
}

bool CrashHandler::isInstalled() const
{
    return g_installed;
}

QString CrashHandler::dumpPath() const
{
    return g_installed ? QString::fromUtf8(g_dumpFolder) : QString();
}

QString CrashHandler::supportProgramPath()
{
    // Beside the executable, never in the user-writable data folder: that
    // folder must hold no programs.
    return QDir(Folders::executableFolder()).filePath(QStringLiteral("KelmoraConferenceSupport"));
}

bool CrashHandler::installHandler(const QString &dumpPath)
{
    const QByteArray folder = dumpPath.toUtf8();
    const QByteArray support = supportProgramPath().toUtf8();
    if (folder.isEmpty() || folder.size() >= PATH_MAX || support.size() >= PATH_MAX)
        return false;
    std::memcpy(g_dumpFolder, folder.constData(), static_cast<size_t>(folder.size()) + 1);
    std::memcpy(g_supportPath, support.constData(), static_cast<size_t>(support.size()) + 1);

    // backtrace() loads libgcc on its first call, which allocates: do it now,
    // outside any signal handler.
    void *frame[1];
    backtrace(frame, 1);

    g_altStack.reset(new char[kAltStackSize]);
    stack_t stack{};
    stack.ss_sp = g_altStack.get();
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &action, &g_previous[i]);
    g_installed = true;
    return true;
}

void CrashHandler::uninstallHandler()
{
    if (!g_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

bool minidumpCallback(const char *, const char *, void *, bool)
{
    if (g_supportPath[0] == '\0' || access(g_supportPath, X_OK) != 0)
        return true;

    // Double fork with a new session: the support program is not our child and
    // keeps running when the crashed process is gone.
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            char *const argv[] = {g_supportPath, nullptr};
            execve(g_supportPath, argv, environ);
        }
        _exit(0);
    }
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return true;
}
