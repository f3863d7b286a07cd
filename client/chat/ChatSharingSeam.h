#pragma once

// What the chat panel needs of the remote-control and presenter-role state
// machines and of the sharing and video drivers. Those belong to the sharing
// UI; it implements this seam and hands it to the panel
// (ChatDialog::setSharingSeam), which then connects the state machines'
// prompt signals to its prompt slots by name. Without a seam the panel's
// remote-control and presenter-role actions do nothing. GUI thread only.

#include <QString>

class QObject;
class QWidget;

class ChatSharingSeam {
public:
    virtual ~ChatSharingSeam() = default;

    // The state machines (QObjects carrying the sig_... prompt signals).
    virtual QObject *remoteControlSignals() = 0;
    virtual QObject *presenterRoleSignals() = 0;

    // 0: the user's screen share is not running; 1: an exchange with another
    // participant is active; 2: started (or stopping) for this participant.
    virtual int remoteControlStart(const QString &participantId) = 0;
    virtual void remoteControlRequestCancel() = 0;
    // Back to state 0, stored ids and flags cleared.
    virtual void remoteControlInit() = 0;
    // Sets the state word directly, without its state-change actions.
    virtual void setRemoteControlState(int state) = 0;

    // 0: the user's own screen share is running; 1: an exchange with another
    // participant is active; 2: requested (or stopping) for this participant.
    virtual int passPresenterRole(const QString &participantId) = 0;
    virtual void presenterRoleRequestCancel() = 0;
    virtual void presenterRoleInit() = 0;

    virtual bool isPresenterRolePassed() const = 0;
    virtual bool isScreenShareActive() const = 0;
    virtual bool isVideoStarted() const = 0;
    virtual void setScreenSharingStatus(bool sharing) = 0;
    virtual void displayToastForSharePresenterRole() = 0;
    virtual void displayToastForRemoteControl() = 0;
    virtual void emitVideoCallStarted() = 0;
    virtual void handlePresenterRoleOnVideo(const QString &presenterName) = 0;
    virtual void revokePresenterRole(bool flag) = 0;
    virtual void setCursorHidden(bool hidden) = 0;
    // The window shown while a viewer controls the user's screen; it emits
    // sig_destroyRemoteProgress() when it wants to be closed.
    virtual QWidget *createRemoteProgressWindow(const QString &viewerName, const QString &viewerAddress) = 0;
};
