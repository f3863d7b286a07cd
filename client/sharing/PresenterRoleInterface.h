#pragma once

#include "RemoteSessionControl.h"

#include <QObject>
#include <QString>

class QTimer;

enum PresenterRoleState : int32_t { PR_RESET = 0, PR_REQUEST = 1, PR_ACCEPT = 2, PR_REJECT = 3, PR_START = 4, PR_STOP = 5 };

// The host's side of passing the presenter role: asks for each state change,
// follows the meeting details, runs the shared-screen viewer while the chosen
// participant shares, and lets the local share start again once the role is back.
class PresenterRoleInterface : public QObject {
    Q_OBJECT

public:
    static constexpr int kRequestTimerMs = 2000;
    static constexpr int kStartShareTickMs = 1000;
    static constexpr int kStoppingTimeoutMs = 30000;
    static constexpr int kMaxStartShareAttempts = 30;

    explicit PresenterRoleInterface(RemoteSessionControl *control, QObject *parent = nullptr);

    void init();
    bool presenterRoleChangeState(PresenterRoleState newState, QString participant);
    // 0: this computer shares its screen; 1: the role is being passed to another participant; 2: handled.
    int passPresenterRole(QString participant);
    void presenterRoleRequestCancel();

    PresenterRoleState currentState() const { return state; }
    bool isAwaitingStateReply() const { return awaitingStateReply; }
    bool isViewerRunning() const { return viewerRunning; }
    bool hasRequestTimer() const { return requestTimer != nullptr; }
    bool hasStartShareTimer() const { return startShareTimer != nullptr; }
    bool hasStoppingTimer() const { return stoppingTimer != nullptr; }

signals:
    void sig_presenterRoleStoppingDialog();
    void sig_closePresenterRoleStoppingDialog();
    void sig_presenterRoleRequestDialog();
    void sig_closePresenterRoleRequestDialog();
    void sig_closePresenterRoleAcceptDialog();
    void sig_displayAcceptPresenterMessage();
    void sig_presenterRoleRejectDialog();
    void sig_presenterRoleStopDialog();
    void sig_screenScreenShareCanStart();

public slots:
    void on_UpdateMeetingDetails(pConferenceInfo pInfo);
    void on_presenterRolePassed(int newState);
    void on_presenterRequestTimerExpired();
    void on_revokePresenterRole(bool startScreenShareOnceRevoked);
    void on_startScreenShare();
    void on_presenterRoleStoppingTimer();

private:
    void presenterRoleStateHandler(const ConferenceInfo &info);
    void stopViewer(bool closeState);
    void revoke();
    void startShareWait();
    static void forget(QTimer *&timer);

    PresenterRoleState state = PR_RESET;
    RemoteSessionControl *controller;
    QTimer *requestTimer = nullptr;
    bool awaitingStateReply = false;
    QString participant;
    QTimer *startShareTimer = nullptr;
    QTimer *stoppingTimer = nullptr;
    int startShareAttempts = 0;
    bool sharingTextShown = false;
    bool startScreenShareOnceRevoked = false;
    bool handlingUpdate = false;
    bool viewerRunning = false;
    // From the last meeting-details result (the timers read them).
    int lastParticipant = 0;
    bool lastSharing = false;
};
