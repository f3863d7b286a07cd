#pragma once

// Header-only: the chat panel owns this interface.
#include "../../chat/ChatSharingSeam.h"

class KelmoraConference;

// The chat panel's view of the remote-control and presenter-role machines
// and of the controller's sharing state. GUI thread only.
class RemoteChatSharingSeam : public ChatSharingSeam {
public:
    explicit RemoteChatSharingSeam(KelmoraConference *controller);
    // The seam of a controller, made on first use and gone with the controller.
    static RemoteChatSharingSeam *of(KelmoraConference *controller);

    QObject *remoteControlSignals() override;
    QObject *presenterRoleSignals() override;
    int remoteControlStart(const QString &participantId) override;
    void remoteControlRequestCancel() override;
    void remoteControlInit() override;
    void setRemoteControlState(int state) override;
    int passPresenterRole(const QString &participantId) override;
    void presenterRoleRequestCancel() override;
    void presenterRoleInit() override;
    bool isPresenterRolePassed() const override;
    bool isScreenShareActive() const override;
    bool isVideoStarted() const override;
    void setScreenSharingStatus(bool sharing) override;
    void displayToastForSharePresenterRole() override;
    void displayToastForRemoteControl() override;
    void emitVideoCallStarted() override;
    void handlePresenterRoleOnVideo(const QString &presenterName) override;
    void revokePresenterRole(bool flag) override;
    void setCursorHidden(bool hidden) override;
    QWidget *createRemoteProgressWindow(const QString &viewerName, const QString &viewerAddress) override;

private:
    KelmoraConference *c;
    bool cursorHidden = false;
};
