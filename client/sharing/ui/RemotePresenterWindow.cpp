/*
 * Runs one remote-presenter session from the launch values to the program's quit, as a chain of
 * slots driven by the controller's signals. The role channel's start leads to a version check,
 * then to the share picker, whose choice goes into the settings store; the border and the session
 * start read it back from there. A normal end sets m_quitting and then waits for one controller
 * signal after another: remote control shut down, share ended, user removed. The same slots also
 * serve a mere pause of sharing, and m_quitting is what tells the two apart.
 */
#include "RemotePresenterWindow.h"

#include "AlertDialog.h"
#include "ConfigFileParser.h"
#include "KelmoraConference.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "PlatformUtilities.h"
#include "RemoteSharingProgressDialog.h"
#include "ScreenShareDialog.h"
#include "SettingsStores.h"
#include "SharingBorder.h"
#include "SharingOptionsDialog.h"
#include "Utilities.h"
#include "VersionController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

// A macro, so that __func__ and __LINE__ name the place that logs. The arguments follow printf
// rules, so a QString has to go through qPrintable.
#define MW_LOG(severity, ...) MeetingInterface::LogMessage(severity, "mainwindow", __func__, __LINE__, __VA_ARGS__)

namespace {

// Hidden, handed to deferred deletion and forgotten.
template <class T>
void release(T *&member)
{
    if (!member)
        return;
    member->hide();
    // Deletion is deferred because several callers run inside a signal of the very object they
    // release, as on_shareScreenOrApp does with the picker. The member is cleared at once, so the
    // null checks elsewhere treat the object as gone already.
    member->deleteLater();
    member = nullptr;
}

void storeSetting(const char *key, const QVariant &value)
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue(QString::fromLatin1(key), value);
    // Synced on the spot, since later steps read the value back through a store they open
    // themselves.
    store->sync();
}

QVariant setting(const char *key)
{
    // A key that was never written gives an invalid QVariant, which converts to 0. An unset
    // WindowID therefore reads as no window, and an unset ProxyType as automatic.
    return SettingsStores::open(SettingsStores::Store::Default)->value(QString::fromLatin1(key));
}

const char kTimeLimitText[] = "Time Limit Reached\nYour meeting has reached the maximum time limit for a single event.";

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_controller(KelmoraConference::getInstance()), m_utilities(Utilities::getInstance()),
      m_quit([] { QCoreApplication::quit(); })
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(16, 17);
    setEnabled(false);
    setStyleSheet(QStringLiteral("background-color:transparent;"));
    setWindowTitle(QString());
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    central->setEnabled(false);
    central->setStyleSheet(QStringLiteral("background-color:transparent;"));
    central->setMaximumWidth(16);
    setCentralWidget(central);
    // closeEvent accepts each close and Qt then deletes the window, so it has to be created with
    // new.
    setAttribute(Qt::WA_DeleteOnClose);

    // This one key stands for all earlier preferences: defaults are written here only when it is
    // absent, so an ordinary later launch keeps what the user has set.
    if (!SettingsStores::open(SettingsStores::Store::Default)->contains(QStringLiteral("ProfileFullUserName"))) {
        qDebug() << "Setting Default Preferences as Launch after first installation";
        m_utilities->setDefaultPreferences();
    }
    // The configuration file beside the user's data, from the bundle when missing.
    const QString config = ConfigFileParser::configFilePath();
    // QFile::copy creates no folders, so the path has to exist before the copy below.
    QDir().mkpath(QFileInfo(config).absolutePath());
    if (!QFile::exists(config))
        QFile::copy(m_utilities->getResourceFolderPath() + QStringLiteral("/KelmoraConferenceConfig.xml"), config);
    // A window id left from an earlier run would make on_sessionStarted hook a window nobody chose
    // this time; 0 means that no single window is shared.
    storeSetting("WindowID", 0);

    KelmoraConference *c = m_controller;
    using W = MainWindow;
    using K = KelmoraConference;
    // Queued slots run later from the event loop and not inside the controller's emission. That
    // matters for on_serverConnectivityError, whose modal alert would otherwise hold up the code
    // that reported the error.
    const auto queued = Qt::QueuedConnection;
    connect(c, &K::sig_viewerDisconnected, this, &W::on_viewerNotPresent);
    connect(c, &K::sig_startRemotePresenterApp, this, &W::on_startRemotePresenterApp);
    connect(c, &K::sig_sessionStarted, this, &W::on_sessionStarted);
    connect(c, &K::sig_sessionEnded, this, &W::on_sessionEnded);
    connect(c, &K::sig_displayAlertServerError, this, &W::on_displayAlertServerError, queued);
    connect(c, &K::sig_displayHeaderError, this, &W::on_screenShareHeaderFailure, queued);
    connect(c, &K::sig_displayScreenCaptureError, this, &W::on_screenShareCaptureFailure, queued);
    connect(c, &K::sig_tokenFailed, this, &W::on_tokenExpiry, queued);
    connect(c, &K::sig_shareStopFromBrowser, this, &W::on_shareStopFromBrowser);
    connect(c, &K::sig_handleLockScreen, this, &W::on_handleLockScreen);
    connect(c, &K::sig_switchUser, this, &W::on_handleSwitchUserDisconnect);
    connect(c, &K::sig_switchUserRecovered, this, &W::on_handleSwitchUserConnect);
    connect(c, &K::sig_handleSleepMode, this, &W::on_handleSleepMode);
    connect(c, &K::sig_handleWakeupMode, this, &W::on_handleWakeupMode);
    connect(c, &K::sig_addRemotePresenterDone, this, &W::on_addRemotePresenterDone);
    connect(c, &K::sig_presenterRoleCommInit, this, &W::on_presenterRoleCommInit);
    connect(c, &K::sig_invalidMeeting, this, &W::on_invalidMeeting);
    connect(c, &K::sig_monitorDisconnected, this, &W::on_monitorDisconnected);
    connect(c, &K::sig_displayRemoteControlProgress, this, &W::on_displayRemoteControlProgress);
    connect(c, &K::sig_destroyRemoteControlProgress, this, &W::on_destroyRemoteControlProgress);
    connect(c, &K::sig_presenterRoleRevoke, this, &W::on_revokePresenterRole);
    // The second slot on this signal. Slots run in the order they were connected, so
    // on_screenShareCaptureFailure tells the viewer first and the border and share are taken down
    // after that.
    connect(c, &K::sig_displayScreenCaptureError, this, &W::on_screenSharingExit, queued);
    connect(c, &K::sig_mouseDragged, this, &W::on_mouseMoved, queued);
    connect(c, &K::sig_stopSharingAndBorder, this, &W::on_screenSharingExit, queued);
    connect(c, &K::sig_startSharingAndBorder, this, &W::on_startScreenSharingAgain, queued);
    connect(c, &K::sig_remoteCtrlUninitDone, this, &W::on_remoteCtrlUninitDone);
    connect(c, &K::sig_removeUserFromConferenceViewer, this, &W::on_removeUserFromConferenceViewer);
    connect(c, &K::sig_serverConnectivityError, this, &W::on_serverConnectivityError, queued);
    connect(c, &K::sig_NetworkChanged, this, &W::on_networkChanged, queued);
    connect(c, &K::sig_RedrawBorder, this, &W::on_RedrawBorder, queued);
}

MainWindow::~MainWindow()
{
    // release clears a member when it schedules the deletion, so an object already let go is not
    // deleted again here. The tray icon is missing from the list because it is a child of this
    // window.
    removeSharingBorder();
    delete m_picker;
    delete m_sharingBar;
    delete m_remotePanel;
    delete m_versionChecker;
}

void MainWindow::startRemotePresenter(QString sessionId, QString meetingId, QString viewerId, QString applicationId,
                                      QString authToken)
{
    MW_LOG(INFO, "Start Remote presenter");
    bool showNotification = false;
    if (m_utilities->checkAutoUpdateComplete(showNotification)) {
        MW_LOG(INFO, "Start Remote presenter");
        m_utilities->setDefaultPreferences();
        const QString saved = m_utilities->restorePreferencesAfterUpdate();
        const QString running = QCoreApplication::applicationVersion();
        if (saved == running)
            MW_LOG(INFO, "UPDATE_FAILED_MSG %s %s", qPrintable(saved), qPrintable(running));
    }
    m_sessionId = sessionId;
    m_meetingId = meetingId;
    m_viewerId = viewerId;
    m_applicationId = applicationId;
    m_authToken = authToken;
    // The stored copies, the token among them, are blanked; from here on this window works with
    // the values it was passed.
    for (const char *key : {"SessionID", "MeetingID", "RemotePresenterViewerID", "AuthToken", "ApplicationID"})
        storeSetting(key, QString());
    m_controller->initRemotePresenter(authToken, viewerId, applicationId);
    m_controller->getConferenceMeetingDetailsViewer(sessionId.toUtf8());
}

void MainWindow::setAppHideState(bool hide) { m_controller->unhideAllWindows(hide, false); }

// ---- Channel ready, version check and update ----

void MainWindow::on_presenterRoleCommInit()
{
    MW_LOG(INFO, "Presenter Role Channel Init");
    // The viewer hears of the launch before the version check starts, since that check may itself
    // send an update message on the channel.
    m_controller->sendApplicationLaunchMessage();
    m_controller->startRemotePresenterMeetingTimer();
    updateToLatestVersion();
}

void MainWindow::updateToLatestVersion()
{
    MW_LOG(INFO, "Check Update");
    // When the channel starts again, the old checker goes together with its connections, so a late
    // answer from it cannot reach the slots below.
    delete m_versionChecker;
    m_versionChecker = new VersionController;
    connect(m_versionChecker, &VersionController::sig_VersionCheck, this, &MainWindow::on_VersionCheck);
    connect(m_versionChecker, &VersionController::sig_VersionCheckFailed, this, &MainWindow::on_VersionCheckFailed);
    m_versionChecker->checkForUpdate();
}

void MainWindow::on_VersionCheck(QString latestVersionLink, bool isUpdateMandatory)
{
    MW_LOG(INFO, "Check Version");
    // Kept for on_ApplicationVersionUpdateComplete, which decides only after the download whether
    // the meeting may start.
    m_updateMandatory = isUpdateMandatory;
    if (m_versionChecker) {
        // Deferred, because this slot runs inside the checker's own signal.
        m_versionChecker->deleteLater();
        m_versionChecker = nullptr;
    }
    // An empty link means there is nothing to download, so the meeting starts at once, whatever
    // the mandatory flag says.
    if (latestVersionLink.isEmpty()) {
        startMeeting();
        return;
    }
    const int disabled = ConfigFileParser::getInstance()
                             ->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                      QStringLiteral("DisableRemotePresenterUpdate"))
                             .toInt();
    MW_LOG(INFO, "DisableRemotePresenterUpdate : %d", disabled);
    // Only the value 1 turns updates off, and it does so for mandatory ones too. Text that is not
    // a number converts to 0 and leaves them on.
    if (disabled == 1) {
        startMeeting();
        return;
    }
    m_controller->sendApplicationUpdateStartMessage();
    downloadSetupFile(latestVersionLink);
}

void MainWindow::on_VersionCheckFailed(int)
{
    MW_LOG(INFO, "Version check failed");
    // Quits directly instead of through endSession: in the normal order the user joins the meeting
    // only after the picker, so there is no share to stop and nobody to remove yet.
    quitApplication();
}

void MainWindow::downloadSetupFile(const QString &link)
{
    MW_LOG(INFO, "Download Setup file");
    const QString target =
        QDir(m_utilities->getApplicationDataFolderPath()).filePath(QStringLiteral("KelmoraConference.pkg"));
    // The flags and the connection are in place before the download starts, so that even an
    // immediate result finds them. m_setupDownloadInProgress also tells quitRemotePresenterMeeting
    // that there is a transfer to abort, and the unique connection keeps one result from being
    // handled twice.
    m_setupDownloadInProgress = true;
    m_controller->setUpdateInProgress(true);
    connect(m_controller, &KelmoraConference::sig_latestSetupDownloaded, this,
            &MainWindow::on_ApplicationVersionUpdateComplete, Qt::UniqueConnection);
    m_controller->fileDownload(link, target);
}

void MainWindow::on_ApplicationVersionUpdateComplete(int status)
{
    MW_LOG(INFO, "Application Version Update Complete Status [%d]", status);
    disconnect(m_controller, &KelmoraConference::sig_latestSetupDownloaded, this,
               &MainWindow::on_ApplicationVersionUpdateComplete);
    m_setupDownloadInProgress = false;
    m_controller->setUpdateInProgress(false);
    if (status == 200 || status == 204) {
        // A downloaded package is never run: it stays in the data folder for
        // the user to install, and this run goes on with the running version.
        MW_LOG(INFO, "Setup package saved, not installed");
    }
    // Sent whatever the status was, because even after a 200 the running version has not changed.
    m_controller->sendApplicationUpdateFailedMessage();
    // An end already under way must neither open the picker nor start a second end.
    if (m_quitting)
        return;
    // The mandatory flag decides here, not the status: with the flag unset a 500 still leads to
    // the meeting, with it set even a 200 leads to the end.
    if (!m_updateMandatory) {
        startMeeting();
        return;
    }
    MW_LOG(INFO, "Mandatory Update");
    on_revokePresenterRole();
}

// ---- The choice ----

void MainWindow::startMeeting()
{
    MW_LOG(INFO, "Start Meeting");
    showPicker(false);
}

void MainWindow::showPicker(bool afterPause)
{
    if (!m_picker)
        m_picker = new SharingOptionsDialog(this, false, true);
    storeSetting("WindowID", 0);
    // A picker that is still open is used again, possibly for the other purpose. Without this
    // disconnect a single choice could run both the first-start slot and the after-pause slot.
    m_picker->disconnect(this);
    connect(m_picker, &SharingOptionsDialog::sig_shareScreenOrApp, this,
            afterPause ? &MainWindow::on_shareScreenOrAppAfterPause : &MainWindow::on_shareScreenOrApp);
    connect(m_picker, &SharingOptionsDialog::sig_closeSharingOptionsDialog, this,
            &MainWindow::on_closeSharingOptionsDialog);
    m_picker->show();
    m_picker->activateWindow();
    m_picker->raise();
    m_picker->setFocusPolicy(Qt::StrongFocus);
}

void MainWindow::storeChoice(int id, const QString &type)
{
    // A non-zero WindowID takes precedence at session start, so choosing a screen has to clear it.
    // For example, id 3 with type "Application" sets WindowID to 3 and leaves MonitorID alone; id
    // 3 with another type sets MonitorID to 3 and WindowID to 0.
    if (type != QLatin1String("Application")) {
        storeSetting("MonitorID", id);
        storeSetting("WindowID", 0);
    } else {
        storeSetting("WindowID", id);
    }
}

void MainWindow::on_shareScreenOrApp(int windowId, QString type)
{
    // Stored before the controller is told, because on_sessionStarted and drawSharingBorder take
    // the choice from the settings and not from an argument.
    storeChoice(windowId, type);
    release(m_picker);
    m_controller->emitStartRemotePresenterApp(windowId);
}

void MainWindow::on_startRemotePresenterApp(int monitorId)
{
    MW_LOG(INFO, "Start Remote presenter application Monitor [%d]", monitorId);
    // The icon's Exit entry is in place before the user joins, so there is a way out from the
    // start. The id passed in is only logged.
    displayApplicationIconInSystemTray();
    hide();
    m_controller->addUserToConferenceViewer();
}

void MainWindow::displayApplicationIconInSystemTray()
{
    MW_LOG(INFO, "Display KelmoraConference application in system tray.");
    if (m_trayIcon)
        return;
    m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/Images/images/kelmoraconference-256x256.png")), this);
    m_trayIcon->setToolTip(QStringLiteral("Kelmora Conference"));
    m_trayIcon->setVisible(true);
    auto *menu = new QMenu;
    // A tray icon does not take ownership of its context menu and, not being a widget, cannot be
    // the menu's parent. This connection makes the menu go when the icon does.
    connect(m_trayIcon, &QObject::destroyed, menu, &QObject::deleteLater);
    QAction *exit = menu->addAction(QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, &MainWindow::on_systemTrayQuit);
    m_trayIcon->setContextMenu(menu);
}

void MainWindow::on_addRemotePresenterDone(QString participantID) { m_controller->sendAddUserMessage(participantID); }

// ---- Sharing ----

void MainWindow::on_sessionStarted(bool started)
{
    MW_LOG(INFO, "Session Started...");
    // A failed start is handled like the end of a share: while quitting it goes on to leave the
    // meeting, otherwise the user stays in it.
    if (!started) {
        on_sessionEnded(true, true);
        return;
    }
    const quint64 window = setting("WindowID").toULongLong();
    // Only a shared window needs the hook and has its owner brought to the front; for a whole
    // screen WindowID is 0 and this is skipped.
    if (window != 0) {
        drawSharingBorder();
        createHook(PlatformWindowId(window));
        m_utilities->activateWindowOwner(window);
    }
    // drawSharingBorder does nothing while a border exists, so the old one has to go first.
    // Otherwise a share resumed on another screen would keep its frame on the previous one.
    removeSharingBorder();
    drawSharingBorder();
    // The bar outlives a pause, so finding one means that sharing has resumed: it is replaced, and
    // the viewer gets no second start message. Only a start without a bar sends that message.
    if (m_sharingBar) {
        release(m_sharingBar);
        m_sharingBar = new ScreenShareDialog(this, 1);
        m_sharingBar->show();
    } else {
        m_sharingBar = new ScreenShareDialog(this, 1);
        m_sharingBar->show();
        m_controller->sendScreenShareStartMessage();
    }
    m_sharingBar->setHideButtonEnabled(true);
}

void MainWindow::drawSharingBorder()
{
    if (m_border)
        return;
    // What to frame is read from the settings on each draw, which lets on_RedrawBorder rebuild the
    // border without knowing the choice.
    m_border = new SharingBorder(setting("WindowID").toULongLong(), setting("MonitorID").toInt());
}

void MainWindow::removeSharingBorder() { release(m_border); }

void MainWindow::on_mouseMoved() { on_RedrawBorder(); }

void MainWindow::on_RedrawBorder()
{
    // A redraw must not create a border where there was none. Redraws are queued, so one may
    // arrive just after on_screenSharingExit has removed it.
    if (!m_border)
        return;
    removeSharingBorder();
    drawSharingBorder();
}

void MainWindow::on_screenSharingExit()
{
    MW_LOG(INFO, "on_screenSharingExit");
    // This is a pause and not the end: m_quitting stays false and the bar stays, so
    // on_sessionEnded does not leave the meeting and on_startScreenSharingAgain can offer a new
    // choice.
    removeSharingBorder();
    destroyHook();
    m_controller->screenShareStop(true);
}

void MainWindow::on_startScreenSharingAgain()
{
    MW_LOG(INFO, "on_startScreenSharingAgain");
    // Closing this picker without a choice ends the whole run, just as it does on the first start.
    showPicker(true);
}

void MainWindow::on_shareScreenOrAppAfterPause(int windowId, QString type)
{
    storeChoice(windowId, type);
    release(m_picker);
    // The user is still in the meeting, so the share restarts directly, without the join done in
    // on_startRemotePresenterApp.
    m_controller->screenShareStartAgain();
}

// ---- The end ----

void MainWindow::endSession(const char *logText)
{
    MW_LOG(INFO, "%s", logText);
    // Set before anything is torn down, because every later step of the end reads it to tell this
    // from a pause. It is not reset afterwards.
    m_quitting = true;
    quitRemotePresenterMeeting();
}

// These slots differ only in the text they log; endSession keeps the flag and the order of the
// steps the same for each.
void MainWindow::on_viewerNotPresent() { endSession("Viewer is absent. Quit application."); }
void MainWindow::on_invalidMeeting() { endSession("Invalid Meeting. Quit application."); }
void MainWindow::on_shareStopFromBrowser() { endSession("Screen Share Stop from Browser"); }
void MainWindow::on_monitorDisconnected() { endSession("Selected monitor is removed hence revoke the presenter role."); }
void MainWindow::on_revokePresenterRole() { endSession("Revoke via Reutrn button click. Quit application "); }
void MainWindow::on_systemTrayQuit() { endSession("System Tray Quit application"); }
void MainWindow::on_closeSharingOptionsDialog() { endSession("Screen share option dialog cancel. Quit application."); }

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Once the end runs, a second close (the quit itself) has nothing to end.
    if (!m_quitting)
        endSession("System Tray Quit application");
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    // Restoring or maximizing the window sends it straight back to minimized. The state change
    // this causes finds isMinimized true and goes to the base class, so there is no loop.
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
        showMinimized();
        event->ignore();
        return;
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::quitRemotePresenterMeeting()
{
    MW_LOG(INFO, "Quit Remote Presenter");
    removeSharingBorder();
    destroyHook();
    if (m_quitting) {
        if (m_setupDownloadInProgress) {
            MW_LOG(INFO, "Setup download abort - %d", 1);
            m_controller->fileDownloadAbort();
        }
        release(m_sharingBar);
        release(m_picker);
        release(m_trayIcon);
    }
    // The share is not stopped here. The end continues in on_remoteCtrlUninitDone once the
    // controller reports that remote control is down.
    m_controller->RemoteUnInitRecv();
}

void MainWindow::on_remoteCtrlUninitDone()
{
    MW_LOG(INFO, "Remote control uninit complete");
    // The panel and the Esc hot key belong to remote control, so they go even when the run is not
    // ending; in that case the share itself carries on.
    release(m_remotePanel);
    m_controller->registerHotKeyEscEvent(false);
    if (m_quitting) {
        m_controller->screenShareStop(true);
        m_controller->sendScreenShareStopMessage();
        // No share was running: nothing will report its end, so the leave
        // follows at once.
        if (!m_controller->isScreenShareActive())
            on_sessionEnded(true, true);
    }
}

void MainWindow::on_sessionEnded(bool, bool)
{
    MW_LOG(INFO, "Screen Share Session ended");
    // Both arguments are ignored, since m_quitting alone decides. While quitting, the user leaves
    // the meeting and the program waits for sig_removeUserFromConferenceViewer before it quits;
    // after a pause only the bar's hide button is enabled again.
    if (m_quitting) {
        m_controller->stopRemotePresenterMeetingTimer();
        m_controller->removeUserFromConferenceViewer();
    } else if (m_sharingBar) {
        m_sharingBar->setHideButtonEnabled(true);
    }
}

void MainWindow::on_removeUserFromConferenceViewer()
{
    MW_LOG(INFO, "User removed from Meeting. Quitting Application...");
    quitApplication();
}

void MainWindow::quitApplication()
{
    // Calling an empty std::function throws, and setQuitFunction may have been given one.
    if (m_quit)
        m_quit();
}

// ---- Reports to the viewer and system events ----

void MainWindow::on_displayAlertServerError()
{
    MW_LOG(INFO, "Server Connection Error...");
    // This and the next three reports only inform the viewer. They open no window and do not end
    // the run; ending it on a refused request is left to on_serverConnectivityError.
    m_controller->sendServerConnectionErrorMessage();
}

void MainWindow::on_screenShareHeaderFailure()
{
    MW_LOG(INFO, "Screen Share Header failure");
    m_controller->sendHeaderSendFailedMessage();
}

void MainWindow::on_screenShareCaptureFailure()
{
    MW_LOG(INFO, "Screen Share Capture failure");
    m_controller->sendScreenCaptureFailedMessage();
}

void MainWindow::on_tokenExpiry()
{
    MW_LOG(INFO, "Screen Share Token expired");
    m_controller->sendServerPermissionDeniedMessage();
}

void MainWindow::stopAndTell(const char *logText)
{
    MW_LOG(INFO, "%s", logText);
    // m_quitting is left alone, so a lock, user switch or sleep stops the share without leaving
    // the meeting. The matching return events below only write to the log and do not resume it.
    m_controller->screenShareStop(true);
    m_controller->sendScreenShareStopMessage();
}

void MainWindow::on_handleLockScreen() { stopAndTell("Screen is Locked"); }
void MainWindow::on_handleSwitchUserDisconnect() { stopAndTell("User Switched."); }
void MainWindow::on_handleSleepMode() { stopAndTell("Sleep Mode"); }
void MainWindow::on_handleSwitchUserConnect() { MW_LOG(INFO, "User Switched connected."); }
void MainWindow::on_handleWakeupMode() { MW_LOG(INFO, "Wakeup Mode"); }

void MainWindow::on_serverConnectivityError(int httpError)
{
    // 0 is the case of an unreachable server, 401 and 403 are taken as the time limit, and other
    // codes such as 500 are ignored.
    if (httpError == 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // At most one alert a minute, with 0 meaning none so far. After an alert at 100000 ms, a
        // report at 160000 is dropped (60000 < 60001) and one at 160001 is shown.
        if (m_quitting || (m_lastConnectivityAlert != 0 && now - m_lastConnectivityAlert < 60001))
            return;
        // Stamped before exec, which runs its own event loop: further queued reports arrive while
        // the alert is open and would otherwise stack new alerts on it.
        m_lastConnectivityAlert = now;
        QString message = QStringLiteral("Unable to connect to meeting server");
        const bool manualProxy = setting("ProxyType").toInt() != 0;
        if (manualProxy)
            message = QStringLiteral("Unable to connect to meeting server.\nSwitching to Automatic proxy detection "
                                     "\nand trying again.");
        AlertDialog alert(this);
        alert.setTitle(QStringLiteral("Error"));
        alert.setImage(ALERT_CONNECTION_ERROR);
        alert.setDescription(message);
        alert.isCenterButton(true);
        alert.exec();
        MW_LOG(INFO, "%s", qPrintable(message));
        if (manualProxy) {
            MW_LOG(INFO, "Proxy Type - Automatic Proxy Detection");
            // changeProxySettings takes no arguments, so the new values are stored before the
            // call. With the type now 0, the next failure shows the plain message and changes
            // nothing.
            storeSetting("ProxyType", 0);
            storeSetting("ProxyHost", QString());
            storeSetting("ProxyPort", QString());
            m_controller->changeProxySettings();
        }
        return;
    }
    if (httpError != 401 && httpError != 403)
        return;
    MW_LOG(ERROR, "%s Received", kTimeLimitText);
    if (m_quitting || m_timeLimitAlertShown)
        return;
    m_timeLimitAlertShown = true;
    // Without a parent, the alert does not go down with this window while the session ends. It is
    // shown without exec, so endSession below runs at once, and it deletes itself when the user
    // dismisses it.
    auto *alert = new AlertDialog(nullptr);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTitle(QString());
    alert->setImage(ALERT_CONNECTION_ERROR);
    alert->setDescription(QString::fromLatin1(kTimeLimitText));
    alert->isCenterButton(true);
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    alert->show();
    alert->activateWindow();
    m_timeLimitAlert = alert;
    MW_LOG(INFO, "%s", kTimeLimitText);
    endSession("Persmission error. Quit application.");
}

void MainWindow::on_networkChanged(bool status, bool)
{
    if (!status) {
        MW_LOG(INFO, "Internet connectivity lost");
        // Only a change of state counts. Reports of lost, lost, restored give one alert, one pause
        // and one resume, so the timer's stop and start stay paired.
        if (m_networkLost)
            return;
        m_networkLost = true;
        auto *alert = new AlertDialog(this);
        alert->setTitle(QStringLiteral("Error"));
        alert->setImage(ALERT_CONNECTION_ERROR);
        alert->setDescription(QStringLiteral("Unable to connect to the Internet.\nPlease check and try again."));
        alert->isCenterButton(true);
        connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
        alert->show();
        // Paused and not stopped, so the share can resume later without a new trip through the
        // picker.
        m_controller->screenSharePause();
        m_controller->stopRemotePresenterMeetingTimer();
        return;
    }
    // An address change without a loss before it ends here, as there is no pause to undo.
    if (!m_networkLost)
        return;
    MW_LOG(INFO, "Internet connectivity restored OR IP changed");
    m_networkLost = false;
    m_controller->screenShareResume();
    m_controller->startRemotePresenterMeetingTimer();
}

// ---- The remote-control panel ----

void MainWindow::on_displayRemoteControlProgress(QString first, QString second)
{
    if (!m_remotePanel) {
        // The signal carries the two texts in the opposite order to the dialog's parameters, hence
        // the swap: `second` goes where createRemoteProgressWindow passes the viewer's name,
        // `first` where it passes the address.
        m_remotePanel = new RemoteSharingProgressDialog(m_controller->remoteSessionControl(), nullptr, second, first);
        connect(m_remotePanel, &RemoteSharingProgressDialog::sig_destroyRemoteProgress, this,
                &MainWindow::on_destroyRemoteControlProgress);
    }
    // A repeated request brings the existing panel back, out of the minimized state if need be,
    // and opens no second one.
    m_remotePanel->showNormal();
    m_remotePanel->show();
    m_remotePanel->raise();
    m_remotePanel->activateWindow();
    m_remotePanel->setOpaqueFrame();
}

// Reached from the panel's own signal as well as from the controller's; whichever comes second
// finds null and does nothing.
void MainWindow::on_destroyRemoteControlProgress() { release(m_remotePanel); }
