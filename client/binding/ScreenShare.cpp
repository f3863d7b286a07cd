/*
 * Loads the engine library at run time and offers its screen-share functions in two forms: direct
 * calls that run on the caller's thread, and starters that run the same calls on a pool thread and
 * report back through a slot on the receiver. Init fills one table of function pointers that both
 * forms read, so it has to come before either. A starter's task goes through the direct method and
 * so shares its null check.
 */
#include "ScreenShare.h"

#include "MeetingInterface.h"
#include "BindingSupport.h"

#include <QCoreApplication>
#include <QDir>

namespace {
constexpr const char *kSource = "screenshare";
} // namespace

ScreenShare::ScreenShare(QObject *parent) : QObject(parent)
{
    // Only the name is set here; nothing is loaded until Init.
    library.setFileName(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(MeetingInterface::kEngineLibraryFile)));
}

// The engine stays mapped for the life of the process: the process-wide log
// pointer and the engine's own threads point into it, so no binding unloads it.
ScreenShare::~ScreenShare() = default;

bool ScreenShare::Init()
{
    if (!library.load()) {
        MeetingInterface::LogMessage(INFO, kSource, "Init", __LINE__, "Tandrel failed to load - %s",
                                     qUtf8Printable(library.errorString()));
        // True here does not mean the engine is present; isLoaded tells the two cases apart.
        return true;
    }
    MeetingInterface::LogMessage(INFO, kSource, "Init", __LINE__, "Tandrel loaded successfully");
    resolveEntry(library, entry.fpScreenShareLoggingStart, "ScreenShareLoggingStart");
    // Every binding resolves the same engine function; one already bound (by
    // the log call's own lazy binding, or a test's recorder) stays.
    if (!MeetingInterface::screenShareLog()) {
        // A local receives the lookup first, so a missing export never replaces the shared log
        // pointer with null.
        MeetingInterface::ScreenShareLogFunction log = nullptr;
        resolveEntry(library, log, "ScreenShareLog");
        if (log)
            MeetingInterface::setScreenShareLog(log);
    }
    // This entry, ScreenShareSetCaptureFrame and ScreenShareCleanUp have no forwarding method
    // here; they are reached through entries(), where the caller must do the null check.
    resolveEntry(library, entry.fpScreenShareLoggingStop, "ScreenShareLoggingStop");
    resolveEntry(library, entry.fpScreenShareInit, "ScreenShareInit");
    resolveEntry(library, entry.fpScreenShareStart, "ScreenShareStart");
    resolveEntry(library, entry.fpScreenSharePause, "ScreenSharePause");
    resolveEntry(library, entry.fpScreenShareResume, "ScreenShareResume");
    resolveEntry(library, entry.fpScreenShareStop, "ScreenShareStop");
    resolveEntry(library, entry.fpScreenShareSetCaptureFrame, "ScreenShareSetCaptureFrame");
    resolveEntry(library, entry.fpScreenShareConfigure, "ScreenShareConfigure");
    resolveEntry(library, entry.fpScreenShareSetAppHideState, "ScreenShareSetAppHideState");
    resolveEntry(library, entry.fpScreenShareSimulateCrash, "ScreenShareSimulateCrash");
    resolveEntry(library, entry.fpScreenShareCleanUp, "ScreenShareCleanUp");
    return true;
}

void ScreenShare::ScreenShareLoggingStart(int severity, const char *file)
{
    if (entry.fpScreenShareLoggingStart)
        entry.fpScreenShareLoggingStart(severity, file);
}

void ScreenShare::ScreenShareInit(ScreenShareConfig config)
{
    if (entry.fpScreenShareInit)
        entry.fpScreenShareInit(config);
}

void ScreenShare::ScreenShareStart()
{
    if (entry.fpScreenShareStart)
        entry.fpScreenShareStart();
}

// Splits the record into the engine's two arguments, user data first. With a null function the
// call blocks until the pause is done, so on the GUI thread use the starter.
void ScreenShare::ScreenSharePause(ScreenShareCallbackInfo_s callback)
{
    if (entry.fpScreenSharePause)
        entry.fpScreenSharePause(callback.userData, callback.function);
}

void ScreenShare::ScreenShareResume()
{
    if (entry.fpScreenShareResume)
        entry.fpScreenShareResume();
}

void ScreenShare::ScreenShareStop(ScreenShareCallbackInfo_s callback)
{
    if (entry.fpScreenShareStop)
        entry.fpScreenShareStop(callback.userData, callback.function);
}

void ScreenShare::ScreenShareConfigure(ScreenShareRuntimeConfig config)
{
    if (entry.fpScreenShareConfigure)
        entry.fpScreenShareConfigure(config);
}

// There is no starter for this one, so the engine call is made on the caller's thread.
void ScreenShare::ScreenShareSetAppHideState(int hide)
{
    if (entry.fpScreenShareSetAppHideState)
        entry.fpScreenShareSetAppHideState(hide);
}

void ScreenShare::ScreenShareSimulateCrash()
{
    if (entry.fpScreenShareSimulateCrash)
        entry.fpScreenShareSimulateCrash();
}

// The lambda copies the record, but a copy duplicates only the pointers to its texts. Capturing
// keep, though the body never uses it, holds their owner: if the caller drops its own reference
// right after this call, the count falls from 2 to 1 instead of 0.
QFutureWatcher<void> *ScreenShare::startScreenShareInit(QObject *receiver, const ScreenShareConfig &config,
                                                        std::shared_ptr<void> keep)
{
    // SLOT turns the name into a string, so a receiver lacking this exact slot fails at run time,
    // not at compile time.
    return startPoolTask(receiver, SLOT(OnComplete_ScreenShareInit()),
                         [this, config, keep] { ScreenShareInit(config); });
}

// Pool tasks may overlap or run out of order, so a caller that needs init finished first should
// start this from OnComplete_ScreenShareInit. With a null entry the task just returns, and the
// completion slot still runs.
QFutureWatcher<void> *ScreenShare::startScreenShareStart(QObject *receiver)
{
    return startPoolTask(receiver, SLOT(OnComplete_ScreenShareStart()), [this] { ScreenShareStart(); });
}

// The callback record is copied, but what userData points to is not; it must stay valid until the
// engine has finished with it. With a non-null function, the watcher finishing shows only that the
// engine call returned.
QFutureWatcher<void> *ScreenShare::startScreenSharePause(QObject *receiver, ScreenShareCallbackInfo_s callback)
{
    return startPoolTask(receiver, SLOT(OnComplete_ScreenSharePause()), [this, callback] { ScreenSharePause(callback); });
}

QFutureWatcher<void> *ScreenShare::startScreenShareResume(QObject *receiver)
{
    return startPoolTask(receiver, SLOT(OnComplete_ScreenShareResume()), [this] { ScreenShareResume(); });
}

QFutureWatcher<void> *ScreenShare::startScreenShareStop(QObject *receiver, ScreenShareCallbackInfo_s callback)
{
    return startPoolTask(receiver, SLOT(OnComplete_ScreenShareStop()), [this, callback] { ScreenShareStop(callback); });
}

QFutureWatcher<void> *ScreenShare::startScreenShareConfigure(QObject *receiver,
                                                            const ScreenShareRuntimeConfig &config,
                                                            std::shared_ptr<void> keep)
{
    // As with init, keep is captured only to hold the texts until the task has run.
    return startPoolTask(receiver, SLOT(OnComplete_ScreenShareConfigure()),
                 [this, config, keep] { ScreenShareConfigure(config); });
}
