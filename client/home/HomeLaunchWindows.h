#pragma once

#include "LaunchWindows.h"

// The start-up seam: creates the home window for the shell and forwards the
// single sign-on hand-over and the hide-state hot key to it. Registered with
// LaunchWindows::setInstance before main() runs. The remote-presenter window
// comes with the sharing subsystem; until then that launch opens nothing.
// GUI thread only.
class HomeLaunchWindows : public LaunchWindows {
public:
    QWidget *createHomeDialog() override;
    void setSSOLoginCredentials(QWidget *homeDialog, const QString &token, const QString &email,
                                const QString &idpId) override;
    QWidget *createRemotePresenterWindow() override;
    void startRemotePresenter(QWidget *window, const QString &sessionId, const QString &meetingId,
                              const QString &viewerId, const QString &applicationId,
                              const QString &authToken) override;
    bool isBoundToController(QWidget *window) override;
    void setAppHideState(QWidget *window, bool hide) override;
};

// Referenced by the link options of kc_home so that the registration object
// is linked into every program that links the home window.
extern "C" int kcHomeLaunchWindowsAnchor;
