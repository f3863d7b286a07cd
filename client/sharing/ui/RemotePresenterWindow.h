#pragma once

#include <QMainWindow>

#include <functional>
#include <QPointer>
#include <QString>

class AlertDialog;
class KelmoraConference;
class QSystemTrayIcon;
class RemoteSharingProgressDialog;
class ScreenShareDialog;
class SharingBorder;
class SharingOptionsDialog;
class Utilities;
class VersionController;

// The remote-presenter mode's window: started from a launch link on behalf
// of a viewer who watches in a web browser, it shares one screen or window
// into that viewer's meeting until the viewer, the user or the service ends
// it. The window itself never shows; the user sees the share picker, a tray
// icon, the sharing bar, the border and the remote-control panel. Every
// network step is the session controller's; this window orders them, tells
// the viewer on the presenter-role channel and decides when the program
// quits. GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent);
    ~MainWindow() override;

    void startRemotePresenter(QString sessionId, QString meetingId, QString viewerId, QString applicationId,
                              QString authToken);
    void setAppHideState(bool hide);

    // What a test looks at.
    bool isQuitting() const { return m_quitting; }
    SharingOptionsDialog *sharePicker() const { return m_picker; }
    ScreenShareDialog *sharingBar() const { return m_sharingBar; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    RemoteSharingProgressDialog *remoteControlPanel() const { return m_remotePanel; }
    SharingBorder *sharingBorder() const { return m_border; }
    // The quit of the application at the end of the run (tests replace it).
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }

public slots:
    void on_viewerNotPresent();
    void on_startRemotePresenterApp(int monitorId);
    void on_sessionStarted(bool started);
    void on_sessionEnded(bool ended, bool stopped);
    void on_systemTrayQuit();
    void on_shareStopFromBrowser();
    void on_VersionCheck(QString latestVersionLink, bool isUpdateMandatory);
    void on_VersionCheckFailed(int status);
    void on_ApplicationVersionUpdateComplete(int status);
    void on_displayAlertServerError();
    void on_screenShareHeaderFailure();
    void on_screenShareCaptureFailure();
    void on_tokenExpiry();
    void on_handleLockScreen();
    void on_handleSwitchUserDisconnect();
    void on_handleSwitchUserConnect();
    void on_handleSleepMode();
    void on_handleWakeupMode();
    void on_addRemotePresenterDone(QString participantID);
    void on_presenterRoleCommInit();
    void on_invalidMeeting();
    void on_monitorDisconnected();
    void on_displayRemoteControlProgress(QString first, QString second);
    void on_destroyRemoteControlProgress();
    void on_screenSharingExit();
    void on_revokePresenterRole();
    void on_startScreenSharingAgain();
    void on_shareScreenOrApp(int windowId, QString type);
    void on_shareScreenOrAppAfterPause(int windowId, QString type);
    void on_closeSharingOptionsDialog();
    void on_remoteCtrlUninitDone();
    void on_removeUserFromConferenceViewer();
    void on_serverConnectivityError(int httpError);
    void on_networkChanged(bool status, bool ipChanged);
    void on_mouseMoved();
    void on_RedrawBorder();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateToLatestVersion();
    void startMeeting();
    void downloadSetupFile(const QString &link);
    void displayApplicationIconInSystemTray();
    void quitRemotePresenterMeeting();
    void endSession(const char *logText);
    void showPicker(bool afterPause);
    static void storeChoice(int id, const QString &type);
    void drawSharingBorder();
    void removeSharingBorder();
    void stopAndTell(const char *logText);
    void quitApplication();

    KelmoraConference *m_controller;
    Utilities *m_utilities;
    QString m_viewerId, m_sessionId, m_meetingId, m_applicationId, m_authToken;
    bool m_quitting = false;
    VersionController *m_versionChecker = nullptr;
    SharingBorder *m_border = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    RemoteSharingProgressDialog *m_remotePanel = nullptr;
    ScreenShareDialog *m_sharingBar = nullptr;
    SharingOptionsDialog *m_picker = nullptr;
    QPointer<AlertDialog> m_timeLimitAlert;
    bool m_setupDownloadInProgress = false;
    bool m_updateMandatory = false;
    bool m_timeLimitAlertShown = false;
    bool m_networkLost = false;
    qint64 m_lastConnectivityAlert = 0;
    std::function<void()> m_quit;
};
