#include "MeetingInterface.h"

#include "tandrel/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <vector>

static_assert(std::is_same_v<MeetingInterface::ScreenShareLogFunction, decltype(&ScreenShareLog)>,
              "the log binding must match the engine export");

namespace {

std::atomic<MeetingInterface::ScreenShareLogFunction> g_screenShareLog{nullptr};
std::once_flag g_lazyBind;
constexpr size_t kMaxErrorBuffer = 1 << 20;

// Resolves the export from the engine file beside the executable. Tried once,
// and only once the application object exists (its folder is needed).
void bindFromEngineLibrary()
{
    QLibrary library(QDir(QCoreApplication::applicationDirPath())
                         .filePath(QString::fromLatin1(MeetingInterface::kEngineLibraryFile)));
    // The library stays loaded for the life of the process: QLibrary's
    // destructor does not unload it.
    auto function = reinterpret_cast<MeetingInterface::ScreenShareLogFunction>(
        library.resolve("ScreenShareLog"));
    if (function) {
        MeetingInterface::ScreenShareLogFunction expected = nullptr;
        g_screenShareLog.compare_exchange_strong(expected, function);
    }
}

} // namespace

void MeetingInterface::setScreenShareLog(ScreenShareLogFunction function)
{
    g_screenShareLog.store(function);
}

MeetingInterface::ScreenShareLogFunction MeetingInterface::screenShareLog()
{
    return g_screenShareLog.load();
}

void MeetingInterface::LogMessage(eLogSeverity severity, const char *file, const char *function,
                                  int line, const char *format, ...)
{
    if (!g_screenShareLog.load() && QCoreApplication::instance())
        std::call_once(g_lazyBind, bindFromEngineLibrary);

    // 1024 bytes fit nearly every line; longer ones grow the buffer to the
    // length the formatter reports, so nothing is truncated.
    if (!format)
        format = "";
    std::vector<char> buffer(1024);
    for (;;) {
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        va_end(arguments);
        if (length >= 0 && static_cast<size_t>(length) < buffer.size())
            break;
        // An encoding error repeats at any size: stop doubling at 1 MiB.
        if (length < 0 && buffer.size() >= kMaxErrorBuffer) {
            buffer.back() = '\0';
            break;
        }
        buffer.resize(length >= 0 ? static_cast<size_t>(length) + 1 : buffer.size() * 2);
    }

    if (ScreenShareLogFunction log = g_screenShareLog.load())
        log(severity, file, function, line, buffer.data());
}
