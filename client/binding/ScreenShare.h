#pragma once

#include "tandrel/Log.h"
#include "tandrel/ScreenShare.h"

#include <QFutureWatcher>
#include <QLibrary>
#include <QObject>

#include <memory>

// The main program's binding to the screen-share exports of libtandrel.
//
// One QLibrary of its own on the engine file beside the executable; Init
// resolves the exports by name (a missing file or name leaves its entry null,
// and a call through a null entry does nothing). Init also binds the engine's
// ScreenShareLog to MeetingInterface::LogMessage when nothing is bound yet, so
// the program's log lines reach the engine log from then on.
//
// The starters run on the GUI thread: each creates a watcher (no parent),
// connects its finished() to the receiver's "OnComplete_" + entry slot, then
// runs the entry with copies of its arguments on QThreadPool::globalInstance()
// and returns the watcher; the receiver deletes it in that slot. Pause and
// stop with a null completion block in the engine until the work is done, so
// their completion means the pipeline has paused or stopped. The binding must
// outlive the tasks started on it.
class ScreenShare : public QObject {
    Q_OBJECT

public:
    explicit ScreenShare(QObject *parent = nullptr);
    ~ScreenShare() override;

    // Loads the engine and resolves the entries; always true (a load failure
    // is logged, and only reaches a log that an earlier Init bound).
    bool Init();
    bool isLoaded() const { return library.isLoaded(); }

    void ScreenShareLoggingStart(int severity, const char *file);
    void ScreenShareInit(ScreenShareConfig config);
    void ScreenShareStart();
    void ScreenSharePause(ScreenShareCallbackInfo_s callback);
    void ScreenShareResume();
    void ScreenShareStop(ScreenShareCallbackInfo_s callback);
    void ScreenShareConfigure(ScreenShareRuntimeConfig config);
    void ScreenShareSetAppHideState(int hide);
    void ScreenShareSimulateCrash();

    // `keep` (the owner of the record's texts) is held by the task until it returns.
    QFutureWatcher<void> *startScreenShareInit(QObject *receiver, const ScreenShareConfig &config,
                                               std::shared_ptr<void> keep = {});
    QFutureWatcher<void> *startScreenShareStart(QObject *receiver);
    QFutureWatcher<void> *startScreenSharePause(QObject *receiver, ScreenShareCallbackInfo_s callback);
    QFutureWatcher<void> *startScreenShareResume(QObject *receiver);
    QFutureWatcher<void> *startScreenShareStop(QObject *receiver, ScreenShareCallbackInfo_s callback);
    QFutureWatcher<void> *startScreenShareConfigure(QObject *receiver, const ScreenShareRuntimeConfig &config,
                                                    std::shared_ptr<void> keep = {});

    // Typed from the engine's header, so a changed export is a compile error.
    struct Entries {
        decltype(&::ScreenShareLoggingStart) fpScreenShareLoggingStart = nullptr;
        decltype(&::ScreenShareLoggingStop) fpScreenShareLoggingStop = nullptr;
        decltype(&::ScreenShareInit) fpScreenShareInit = nullptr;
        decltype(&::ScreenShareStart) fpScreenShareStart = nullptr;
        decltype(&::ScreenSharePause) fpScreenSharePause = nullptr;
        decltype(&::ScreenShareResume) fpScreenShareResume = nullptr;
        decltype(&::ScreenShareStop) fpScreenShareStop = nullptr;
        decltype(&::ScreenShareSetCaptureFrame) fpScreenShareSetCaptureFrame = nullptr;
        decltype(&::ScreenShareConfigure) fpScreenShareConfigure = nullptr;
        decltype(&::ScreenShareCleanUp) fpScreenShareCleanUp = nullptr;
        decltype(&::ScreenShareSetAppHideState) fpScreenShareSetAppHideState = nullptr;
        decltype(&::ScreenShareSimulateCrash) fpScreenShareSimulateCrash = nullptr;
    };
    const Entries &entries() const { return entry; }

private:
    QLibrary library;
    Entries entry;
};
