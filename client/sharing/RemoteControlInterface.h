#pragma once

#include "RemoteControlOperations.h"
#include "RemoteSessionControl.h"

#include <QObject>
#include <QString>

class QTimer;

// The presenter's side of a remote-control exchange: offers control of the
// shared screen to one viewer, starts the receiving channel once the viewer
// accepted and ends it on Escape, re-selection, end of sharing or the
// viewer's stop. `state` follows only confirmed changes (on_remoteControlState)
// and the meeting details.
class RemoteControlInterface : public QObject {
    Q_OBJECT

public:
    static constexpr int kRequestDelayMs = 5000;
    static constexpr int kStoppingTimeoutMs = 30000;

    explicit RemoteControlInterface(RemoteSessionControl *control, QObject *parent = nullptr);

    void Init();
    bool RemoteControlChangeState(RemoteControlState newState, QString participant);
    // 0: no screen share; 1: another viewer's exchange is open; 2: handled.
    int RemoteControlStart(QString participant);
    void RemoteControlRequestCancel();

    RemoteControlState currentState() const { return state; }
    // The state word alone, without the actions of a change (the chat panel
    // clears it when it closes).
    void setRemoteControlState(int newState) { state = static_cast<RemoteControlState>(newState); }
    bool isAwaitingStateReply() const { return awaitingStateReply; }
    bool hasRequestTimer() const { return requestTimer != nullptr; }
    bool hasStoppingTimer() const { return stoppingTimer != nullptr; }
    QString viewer() const { return viewerParticipantId; }

signals:
    void sig_remoteControlRequestDialog();
    void sig_remoteControlStopDialog();
    void sig_remoteControlRejectDialog();
    void sig_remoteControlStoppingDialog();
    void sig_closeRemoteControlProgressDialog();
    void sig_closeRemoteControlRequestDialog();
    void sig_closeRemoteControlAcceptDialog();
    void sig_closeRemoteControlStoppingDialog();
    void sig_displayAcceptToastMessage();
    void sig_remoteControlProgress(QString name, QString address);

public slots:
    void on_UpdateMeetingDetails(pConferenceInfo pInfo);
    void onRemoteStoppingTimer();
    void on_remoteControlState(int newState);
    void on_endRemoteControl();
    void onRequestTimerExpired();
    void on_getHotKeyPressed();

private:
    void RemoteControlStateHandler(const ConferenceInfo &info);
    void startStopping();
    void forgetTimer(QTimer *&timer);

    RemoteControlState state = RC_RESET;
    RemoteSessionControl *controller;
    QTimer *stoppingTimer = nullptr;
    QTimer *requestTimer = nullptr;
    bool awaitingStateReply = false;
    QString viewerParticipantId;
    bool handlingUpdate = false;
    int lastRemoteParticipant = 0;
};

// The controlling side: this user is the participant the presenter offered
// control to. Follows the meeting details only.
class RemoteControlHostInterface : public QObject {
    Q_OBJECT

public:
    static constexpr int kStartNoticeMs = 5000;

    explicit RemoteControlHostInterface(RemoteSessionControl *control, QObject *parent = nullptr);

    // The video window sets ACCEPT or REJECT after answering the request.
    void setRemoteControlState(int newState) { state = static_cast<RemoteControlState>(newState); }
    void stopRemoteStartTimer();
    RemoteControlState currentState() const { return state; }
    QString requestParticipant() const { return participantId; }

signals:
    void sig_displayRemoteControlSelection();
    void sig_displayRemoteControlStarts();
    void sig_displayRemoteControlStop();
    void sig_displayRemoteControlCancel();
    void sig_destroyConfirmationDialog();

public slots:
    void on_UpdateMeetingDetails(pConferenceInfo pInfo);
    void onRemoteStartTimer();

private:
    RemoteControlState state = RC_RESET;
    bool handlingUpdate = false;
    RemoteSessionControl *controller;
    QString participantId;
    QTimer *startTimer = nullptr;
};
