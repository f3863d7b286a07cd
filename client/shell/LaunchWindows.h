#pragma once

#include <QString>

class QWidget;

// What start-up and the hot keys need of the two windows that a launch opens:
// the home window (`KelmoraConferenceHomeDialog`) and the remote-presenter
// window (`MainWindow`). Those windows' code implements this interface and
// registers it with setInstance() before start-up runs; without it start-up
// logs that the window is not available and opens nothing.
// GUI thread only.
class LaunchWindows {
public:
    virtual ~LaunchWindows();

    static LaunchWindows *instance();
    // Registers (or, with null, clears) the implementation. Not owned.
    static void setInstance(LaunchWindows *windows);

    // new KelmoraConferenceHomeDialog(nullptr); the caller shows it.
    virtual QWidget *createHomeDialog() = 0;
    // KelmoraConferenceHomeDialog::setSSOLoginCredentials.
    virtual void setSSOLoginCredentials(QWidget *homeDialog, const QString &token, const QString &email,
                                        const QString &idpId) = 0;
    // new MainWindow(nullptr), hidden.
    virtual QWidget *createRemotePresenterWindow() = 0;
    // MainWindow::startRemotePresenter.
    virtual void startRemotePresenter(QWidget *window, const QString &sessionId, const QString &meetingId,
                                      const QString &viewerId, const QString &applicationId,
                                      const QString &authToken) = 0;
    // True when the window holds its reference to the session controller.
    virtual bool isBoundToController(QWidget *window) = 0;
    // KelmoraConferenceHomeDialog::setAppHideState or MainWindow::setAppHideState.
    virtual void setAppHideState(QWidget *window, bool hide) = 0;
};
