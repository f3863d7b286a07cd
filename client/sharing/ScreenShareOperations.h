#pragma once

#include "EngineTexts.h"
#include "ShareCallbacks.h"
#include "tandrel/RestTypes.h"
#include "tandrel/ScreenShare.h"

#include <QFutureWatcher>
#include <QMap>
#include <QObject>
#include <QString>

class Monitor;
class ScreenShare;
class Utilities;

// The driver of the outgoing screen share: builds the engine's configuration
// from the meeting details, the "TandrelSettings" group of the configuration
// file and the preferences ("ScreenShareVideoQuality", "MonitorID",
// "WindowID"), runs init+start, pause, resume, configure and stop on the
// worker pool through the binding, watches the monitors while a share runs
// and reports each step as a signal.
//
// GUI thread. sig_EventReceived, sig_StatsReceived and sig_ProxyRequired are
// emitted on engine threads (connect them queued; the proxy one
// blocking-queued). A second operation of a kind while its task runs is
// refused with a log line, and so is an init while a share runs (from an init
// until its stop completed). The object must outlive its tasks: the owner
// stops the share before deleting it.
class ScreenShareOperations : public QObject {
    Q_OBJECT

public:
    // `controller` is only kept (the owner); no Qt parent.
    explicit ScreenShareOperations(QObject *controller = nullptr);
    ~ScreenShareOperations() override;

    void ScreenShareLoggingStart(int severity, QString logFile);
    void ScreenShareInit(ConferenceInfo *info, QString mediaShareID, QMap<QString, QString> tokens);
    void ScreenShareConfigure(int flags, ConferenceInfo *info, QMap<QString, QString> tokens);
    void ScreenSharePause();
    void ScreenShareResume();
    void ScreenShareStop();
    void ScreenShareSetAppHideState(int hide);
    void SimulateLibraryCrash();

    // The value check of one configuration key (see the table in the source);
    // a failing key other than "MonitorID" is appended to invalidConfigKeys.
    bool isValidConfigValue(const QString &key, int value);

    // The record of the last init, for inspection (its texts live until the
    // stop completed).
    const ScreenShareConfig &configuration() const { return *config; }
    const ScreenShareRuntimeConfig &runtimeConfiguration() const { return *runtimeConfig; }
    QString sharedMonitor() const { return sharedMonitorID; }
    bool isShareRunning() const { return running; }
    Monitor *monitorList() const { return monitor; }

signals:
    void sig_screenShareStarted();
    void sig_screenShareStopped();
    void sig_screenSharePaused();
    void sig_screenShareResumed();
    void sig_screenShareConfigured();
    void sig_screenShareInvalidConfig(QString keys);
    void sig_monitorDisconnected();
    void sig_ProxyRequired(QString userName, QString password);
    void sig_StatsReceived(ScreenShareStatistics statistics);
    void sig_EventReceived(ScreenShareMessage message);
    void sig_redrawBorder();

public slots:
    virtual void OnComplete_ScreenShareInit();
    virtual void OnComplete_ScreenShareStart();
    virtual void OnComplete_ScreenSharePause();
    virtual void OnComplete_ScreenShareResume();
    virtual void OnComplete_ScreenShareStop();
    virtual void OnComplete_ScreenShareConfigure();
    void primaryScreenChanged();
    void screenResized(int screen);
    void screenCountChanged(int newCount);

private:
    void fillServers(const MeetingServer *primary, EngineTexts &texts);
    void connectMonitor(bool connectIt);
    bool refuse(QFutureWatcher<void> *watcher, const char *function);
    void finish(QFutureWatcher<void> *&watcher, const char *slotName);

    QObject *controller = nullptr;
    ScreenShare *screenShare = nullptr;
    Monitor *monitor = nullptr;
    QFutureWatcher<void> *initWatcher = nullptr;
    QFutureWatcher<void> *configureWatcher = nullptr;
    QFutureWatcher<void> *startWatcher = nullptr;
    QFutureWatcher<void> *pauseWatcher = nullptr;
    QFutureWatcher<void> *resumeWatcher = nullptr;
    QFutureWatcher<void> *stopWatcher = nullptr;
    ScreenShareConfig *config = nullptr;
    ScreenShareRuntimeConfig *runtimeConfig = nullptr;
    QString invalidConfigKeys;
    QString sharedMonitorID;
    Utilities *utilities = nullptr;

    EngineTextsPointer configTexts;
    EngineTextsPointer runtimeTexts;
    bool running = false;
    int windowID = 0;
};
