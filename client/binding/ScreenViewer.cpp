/*
 * Loads the engine library that sits beside the executable and forwards viewer calls to the
 * entries found in it. The constructor only sets the path; Init loads the library and fills the
 * function pointers, so it has to run before the other calls can have an effect. ScreenViewerInit
 * stores the handle the engine returns, the later calls pass it back, and ScreenViewerUnInit
 * clears it. The start methods run the same calls as pool tasks and name the receiver's slot for
 * the result.
 */
#include "ScreenViewer.h"

#include "MeetingInterface.h"
#include "BindingSupport.h"

#include <QCoreApplication>
#include <QDir>

namespace {
constexpr const char *kSource = "screenviewer";
} // namespace

ScreenViewer::ScreenViewer(QObject *parent) : QObject(parent)
{
    // An absolute path keeps the choice of library independent of the working directory.
    library.setFileName(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(MeetingInterface::kEngineLibraryFile)));
}

// Never unloaded, as ScreenShare explains.
ScreenViewer::~ScreenViewer() = default;

void ScreenViewer::Init()
{
    if (!library.load()) {
        MeetingInterface::LogMessage(INFO, kSource, "Init", __LINE__, "Tandrel library failed to load - %s",
                                     qUtf8Printable(library.errorString()));
        // Nothing has been resolved at this point, so the wrappers below find null pointers and do
        // nothing.
        return;
    }
    MeetingInterface::LogMessage(INFO, kSource, "Init", __LINE__, "Tandrel library loaded successfully");
    resolveEntry(library, fpScreenViewerLoggingStart, "ScreenViewerLoggingStart");
    // The log entry is process-wide; every binding resolves the same function.
    if (!MeetingInterface::screenShareLog()) {
        // Resolved into a local first, so a library without this entry leaves the shared log unset
        // and another binding can still supply it.
        MeetingInterface::ScreenShareLogFunction log = nullptr;
        resolveEntry(library, log, "ScreenShareLog");
        if (log)
            MeetingInterface::setScreenShareLog(log);
    }
    resolveEntry(library, fpScreenViewerLoggingStop, "ScreenViewerLoggingStop");
    resolveEntry(library, fpScreenViewerInit, "ScreenViewerInit");
    resolveEntry(library, fpScreenViewerUnInit, "ScreenViewerUnInit");
    resolveEntry(library, fpScreenViewerChangeProxySetting, "ScreenViewerChangeProxySetting");
    resolveEntry(library, fpScreenViewerChangeAuthToken, "ScreenViewerChangeAuthToken");
    resolveEntry(library, fpScreenViewerReSubscribe, "ScreenViewerReSubscribe");
    resolveEntry(library, fpScreenViewerImageScaling, "ScreenViewerImageScaling");
}

void ScreenViewer::ScreenViewerLoggingStart(int severity, const char *file)
{
    if (fpScreenViewerLoggingStart)
        fpScreenViewerLoggingStart(severity, file);
}

void ScreenViewer::ScreenViewerInit(ViewerProxySetting proxy, ScreenViewerConfig config)
{
    // proxy and config are this call's own copies; their addresses are valid only until it
    // returns.
    if (fpScreenViewerInit)
        handle.store(fpScreenViewerInit(&proxy, &config, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

void ScreenViewer::ScreenViewerUnInit()
{
    // Taking and zeroing the handle is one atomic step: with handle 5, the first of two un-inits
    // gets 5, the second gets 0 and skips the engine call.
    const int current = handle.exchange(0);
    if (fpScreenViewerUnInit && current)
        fpScreenViewerUnInit(current);
}

void ScreenViewer::ScreenViewerChangeProxySetting(const ViewerProxySetting *proxy)
{
    // With handle 0 the change is dropped, not kept for a later init.
    if (fpScreenViewerChangeProxySetting && handle.load())
        fpScreenViewerChangeProxySetting(handle.load(), proxy);
}

void ScreenViewer::ScreenViewerChangeAuthToken(const ViewerAuthToken *tokens)
{
    if (fpScreenViewerChangeAuthToken && handle.load())
        fpScreenViewerChangeAuthToken(handle.load(), tokens);
}

void ScreenViewer::ScreenViewerReSubscribe()
{
    if (fpScreenViewerReSubscribe && handle.load())
        fpScreenViewerReSubscribe(handle.load());
}

QFutureWatcher<void> *ScreenViewer::startScreenViewerInit(QObject *receiver, const ViewerProxySetting &proxy,
                                                          const ScreenViewerConfig &config,
                                                          std::shared_ptr<void> keep)
{
    // The lambda copies both records because the caller's references may be gone when the task
    // runs. It holds this as a bare pointer, so the binding must outlive the task.
    return startPoolTask(receiver, SLOT(OnComplete_ScreenViewerInit()),
                         [this, proxy, config, keep] { ScreenViewerInit(proxy, config); });
}

QFutureWatcher<void> *ScreenViewer::startScreenViewerUnInit(QObject *receiver)
{
    return startPoolTask(receiver, SLOT(OnComplete_ScreenViewerUnInit()), [this] { ScreenViewerUnInit(); });
}

QFutureWatcher<void> *ScreenViewer::startScreenViewerReSubscribe(QObject *receiver)
{
    return startPoolTask(receiver, SLOT(OnComplete_ScreenViewerReSubscribe()), [this] { ScreenViewerReSubscribe(); });
}
