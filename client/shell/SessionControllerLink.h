#pragma once

#include <QObject>
#include <QString>

#include "EngineMetaTypes.h"
#include "tandrel/RestTypes.h"

// What the shell services need of the session controller (the
// `KelmoraConference` singleton): its hot-key and Escape signals, the file
// download and crash-log upload it runs on the engine, and the session-event
// operations. The controller implements this interface and registers itself
// with setInstance() when it is created; until then instance() is null and
// the shell's callers log that the controller is not available.
// GUI thread only; the signals are emitted on the GUI thread.
class SessionControllerLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SessionControllerLink() override;

    // The registered controller, or null.
    static SessionControllerLink *instance();
    // The controller, created by the registered factory when none exists yet
    // (creating a hot key obtains the controller this way); null without either.
    static SessionControllerLink *obtain();
    // Registers (or, with null, clears) the controller. Not owned.
    static void setInstance(SessionControllerLink *controller);
    // Registers the function that creates the controller (KelmoraConference::getInstance).
    static void setFactory(SessionControllerLink *(*factory)());

    // Downloads url into targetPath; the answer is sig_versionFileDownloaded or,
    // while the update flag is on, sig_latestSetupDownloaded.
    virtual void fileDownload(const QString &url, const QString &targetPath) = 0;
    virtual void fileDownloadAbort() = 0;
    virtual void setUpdateInProgress(bool inProgress) = 0;
    // Uploads the log zip; the answer is sig_crashLogSent.
    virtual void uploadCrashLog(const QString &zipPath, const QString &description) = 0;

    // The global Escape hot key, from the home window or the remote-presenter window.
    virtual void on_hotKeyPressed() = 0;
    virtual void on_hotKeyForRemotePresenter() = 0;

    // Session events of the operating system.
    virtual void emitHandleLockScreen() = 0;
    virtual void handleUnlockScreen() = 0;
    virtual void emitHandleSleepMode() = 0;
    virtual void emitHandleWakeupMode() = 0;
    virtual void emitSwitchUser() = 0;
    virtual void emitSwitchUserRecovered() = 0;

signals:
    void sig_registerHotKey(bool registerHotKey);
    void sig_escapeKeyPressed();
    void sig_versionFileDownloaded(int status);
    void sig_latestSetupDownloaded(int status);
    // The upload's answer, a copy of the engine's result record.
    void sig_crashLogSent(ServerResponse response);
};

