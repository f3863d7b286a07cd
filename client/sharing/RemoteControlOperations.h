#pragma once

#include <atomic>

#include "RemoteControlInjection.h"
#include "tandrel/Chat.h"
#include "tandrel/RestTypes.h"

#include <QFutureWatcher>
#include <QMap>
#include <QMetaType>
#include "EngineMetaTypes.h"

#include <QObject>
#include <QString>

#include <memory>

class RemoteInterface;


// Remote-control session states of the meeting details (RemoteCtrlSessionState).
enum RemoteControlState : int32_t { RC_RESET = 0, RC_REQUEST = 1, RC_ACCEPT = 2, RC_REJECT = 3, RC_START = 4, RC_STOP = 5 };

// The main program's side of the engine's remote-control channel: starts and
// stops it on the worker pool, sends this computer's input when it controls
// another one and injects what it receives when it is controlled.
//
// Received events are injected only while the meeting details (updateGrant)
// show an accepted or started session for a participant and the channel runs
// as receiver; anything else is dropped, and ending the channel disarms at once.
class RemoteControlOperations : public QObject {
    Q_OBJECT

public:
    explicit RemoteControlOperations(QObject *parent = nullptr,
                                     std::unique_ptr<InputInjector> injector = nullptr);
    ~RemoteControlOperations() override;

    // The server the channel uses: the last primary entry, else the first; null when empty.
    static const MeetingServer *chooseServer(const ConferenceInfo &info);
    static RemoteCtrlConfig buildConfig(const ConferenceInfo &info, int ownParticipantId);

    void remoteCtrlInit(const ConferenceInfo *info, int ownParticipantId, bool receiver);
    void remoteCtrlUnInit(bool receiver);
    void remoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents event);
    void remoteCtrlSendMouseMoveEvent(RemoteCtrlEvents event);

    // Arms or disarms injection from a meeting-details result.
    void updateGrant(const ConferenceInfo &info);
    bool isInjectionArmed() const { return receiving && grantedParticipant != 0; }

    bool isEscapeKeyFromViewer() const { return escapeKeyFromViewer; }
    void clearEscapeKeyFromViewer() { escapeKeyFromViewer = false; }
    const RemoteCtrlConfig &configuration() const { return config; }

    // Engine callbacks (engine threads); userData is the driver.
    static void httpErrorCallback(void *userData, ChatAPIResponse *response, char *credentials);
    static void eventCallback(void *userData, RemoteCtrlEvents event);
    static void statsCallback(void *userData, RemoteCtrlStatistics statistics);

signals:
    void ProxyRequired(QString userName, QString password);
    void HTTPError(ChatAPIResponse response);
    void RemoteCtrlStatsReceived(RemoteCtrlStatistics statistics);
    void RemoteCtrlEventReceived(RemoteCtrlEvents event);
    void sig_uploadRemoteStat(RemoteCtrlStatistics statistics);
    void sig_remoteCtrlUninitDone();
    void sig_remoteCtrlHTTPError(QString message);
    void sig_remoteCtrlAuthHTTPError();

public slots:
    virtual void OnComplete_RemoteCtrlInit();
    virtual void OnComplete_RemoteCtrlUnInit();
    virtual void OnComplete_RemoteCtrlSendKeyMousePressEvent();
    virtual void OnComplete_RemoteCtrlSendMouseMoveEvent();
    void OnRemoteCtrlEventReceived(RemoteCtrlEvents event);
    void OnRemoteCtrlStatsReceived(RemoteCtrlStatistics statistics);
    void OnRemoteCtrlHTTPError(ChatAPIResponse response);

private:
    void bringSharedWindowForward();

    bool escapeKeyFromViewer = false;
    RemoteCtrlConfig config;
    std::unique_ptr<RemoteInterface> remoteInterface;
    std::unique_ptr<InputInjector> injector;
    bool isViewerNonWindows = false;
    bool receiving = false;
    // Set by the destructor: engine callbacks deliver nothing more.
    std::atomic<bool> closing{false};
    int grantedParticipant = 0;
    int controllingParticipant = 0;
    QFutureWatcher<void> *initWatcher = nullptr;
    QFutureWatcher<void> *unInitWatcher = nullptr;
    QFutureWatcher<void> *keyMousePressWatcher = nullptr;
    QFutureWatcher<void> *mouseMoveWatcher = nullptr;
};
