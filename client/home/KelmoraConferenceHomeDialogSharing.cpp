/*
 * Carries one screen share from the click to the clean-up. What is shared travels between the
 * methods through two stored numbers, "WindowID" and "MonitorID", which have to be written before
 * screenShareStart() because the wallpaper, the border and the window activation read them back.
 * Two flags hold the state: isSharing is set on request and cleared as soon as a stop begins,
 * while sessionStarted follows the conference's own reports. The button, the sharing bar and the
 * failures that end a share all go through screenShareStop(), and the clean-up waits for
 * on_sessionEnded(), which also serves a start that failed.
 */
#include "KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "ConfigFileParser.h"
#include "Folders.h"
#include "GenericToastDialog.h"
#include "HomeLog.h"
#include "PreloaderDialog.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "ScreenShareDialog.h"
#include "SettingsStores.h"
#include "SharingBorder.h"
#include "SharingOptionsDialog.h"
#include "VideoDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include <csignal>

// The share button and what the window does around a share: the picker,
// the presenter warning, the sharing bar, the border around what is shared,
// the busy indicator of a stop and the failure alerts.

namespace {

// Writes the value out at once with sync(), since storedTarget() opens the store afresh for each
// read instead of keeping a member.
void storeTarget(const char *key, int value)
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue(key, value);
    store->sync();
}

// A key that is absent or holds no number reads as 0, which for "WindowID" means that a monitor is
// shared, not an application window.
int storedTarget(const char *key)
{
    return SettingsStores::open(SettingsStores::Store::Default)->value(key, 0).toInt();
}

// A plain desktop picture while sharing, unless the user turned it off.
bool plainDesktopWhileSharing()
{
    // With nothing stored this is false, and the wallpaper is left alone both at the start and at
    // the end of a share.
    return SettingsStores::open(SettingsStores::Store::Default)->value("DisableDesktopBackground", false).toBool();
}

// The crash-report test of the stop button: "GenerateCrash" 1 ends the
// program through its own fault, any other number through the engine's.
void runCrashTestHook(KelmoraConference *conference)
{
    bool number = false;
    const int value = ConfigFileParser::getInstance()
                          ->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("GenerateCrash"))
                          .toInt(&number, 10);
    // toInt() reports failure for an absent or non-numeric entry, so only a real number other than
    // 0 gets past this point.
    if (!number || value == 0)
        return;
    HOME_LOG(INFO, "GenerateCrash [%d]", value);
    if (value == 1)
        std::raise(SIGSEGV);
    else
        conference->SimulateLibraryCrash();
}

} // namespace

// To be called once per window: these connections are not unique, so a second call would make each
// slot run twice per signal.
void KelmoraConferenceHomeDialog::connectSharing()
{
    KelmoraConference *c = conference;
    using H = KelmoraConferenceHomeDialog;
    connect(c, &KelmoraConference::sig_sessionStarted, this, &H::on_sessionStarted);
    connect(c, &KelmoraConference::sig_sessionEnded, this, &H::on_sessionEnded);
    connect(c, &KelmoraConference::sig_displayHeaderError, this, &H::on_screenShareHeaderFailure);
    connect(c, &KelmoraConference::sig_displayScreenCaptureError, this, &H::on_screenShareCaptureFailure);
    connect(c, &KelmoraConference::sig_screenShareInvalidConfig, this, &H::on_screenShareInvalidConfig);
    connect(c, &KelmoraConference::sig_monitorDisconnected, this, &H::on_monitorDisconnected);
    // Queued, so the border is rebuilt from the event loop and not inside the emitting call. The
    // session may be over by then, which is why on_RedrawBorder() tests sessionStarted.
    connect(c, &KelmoraConference::sig_RedrawBorder, this, &H::on_RedrawBorder, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_displayToastForSharePresenterRole, this,
            &H::on_displayToastForSharePresenterRole);
    connect(c, &KelmoraConference::sig_displayToastForRemoteControl, this, &H::on_displayToastForRemoteControl);
}

void KelmoraConferenceHomeDialog::toggleScreenShare()
{
    // The tooltip text selects the branch, so it must stay identical to what the button is given
    // while sharing. With another wording a stop click would fall through to the start checks
    // below and do nothing.
    if (ui->PlayButton->toolTip() == QLatin1String("Stop Sharing")) {
        runCrashTestHook(conference);
        // Both flags are needed: between screenShareStart() and the conference's report of a
        // started session a click is ignored.
        if (isSharing && sessionStarted)
            screenShareStop();
        return;
    }
    // After a stop isSharing is already false while sessionStarted stays true until
    // on_sessionEnded(), so no new share can begin before the old one has ended.
    if (isSharing || sessionStarted)
        return;
    if (conference->isPresenterRolePassed())
        showPresenterShareWarning();
    else
        showSharingOptionsDialog();
}

void KelmoraConferenceHomeDialog::showSharingOptionsDialog()
{
    // Drops the window of an earlier share, so that the target counts as a monitor until the user
    // picks an application.
    storeTarget("WindowID", 0);
    // Connected only on creation; connecting at each opening would deliver one choice several
    // times.
    if (!sharingOptionsDialog) {
        sharingOptionsDialog = new SharingOptionsDialog(alertParent(), false, false);
        connect(sharingOptionsDialog, &SharingOptionsDialog::sig_shareScreenOrApp, this,
                &KelmoraConferenceHomeDialog::on_shareScreenOrApp);
        connect(sharingOptionsDialog, &SharingOptionsDialog::sig_closeSharingOptionsDialog, this,
                &KelmoraConferenceHomeDialog::on_closeSharingOptionsDialog);
    }
    sharingOptionsDialog->show();
    sharingOptionsDialog->activateWindow();
    sharingOptionsDialog->raise();
    sharingOptionsDialog->setFocusPolicy(Qt::StrongFocus);
}

// Another participant presents: starting a share takes the role back first.
void KelmoraConferenceHomeDialog::showPresenterShareWarning()
{
    if (!presenterShareWarningAlert) {
        presenterShareWarningAlert = new AlertDialog(alertParent(), 0, 0);
        connect(presenterShareWarningAlert, &QDialog::accepted, this,
                &KelmoraConferenceHomeDialog::on_AcceptButtonClicked);
        connect(presenterShareWarningAlert, &QDialog::rejected, this,
                &KelmoraConferenceHomeDialog::on_RejectButtonClicked);
    }
    presenterShareWarningAlert->setTitle(QStringLiteral("Warning"));
    presenterShareWarningAlert->setImage(ALERT_WARNING);
    presenterShareWarningAlert->setDescription(
        QStringLiteral("Presenter is sharing screen. Starting screen share will revoke the presenter role."));
    presenterShareWarningAlert->isCenterButton(false);
    presenterShareWarningAlert->setModal(true);
    presenterShareWarningAlert->show();
}

void KelmoraConferenceHomeDialog::on_AcceptButtonClicked()
{
    closeWindow(presenterShareWarningAlert);
    // The picker opens once the role is back (on_screenScreenShareCanStart).
    conference->emitRevokePresenterRole(true);
}

void KelmoraConferenceHomeDialog::on_RejectButtonClicked() { closeWindow(presenterShareWarningAlert); }

void KelmoraConferenceHomeDialog::on_screenScreenShareCanStart() { showSharingOptionsDialog(); }

void KelmoraConferenceHomeDialog::on_shareScreenOrApp(int id, QString type)
{
    // Every type but "Application" is taken as a monitor. Monitor 2 stores MonitorID 2 and
    // WindowID 0; application window 512 stores WindowID 512 and leaves MonitorID at its earlier
    // value.
    if (type != QLatin1String("Application")) {
        storeTarget("MonitorID", id);
        storeTarget("WindowID", 0);
    } else {
        storeTarget("WindowID", id);
    }
    closeWindow(sharingOptionsDialog);
    screenShareStart();
}

void KelmoraConferenceHomeDialog::on_closeSharingOptionsDialog() { closeWindow(sharingOptionsDialog); }

void KelmoraConferenceHomeDialog::screenShareStart()
{
    HOME_LOG(INFO, "screenShareStart");
    if (isSharing) {
        HOME_LOG(INFO, "Screen share start is already in progress");
        return;
    }
    // Set before the conference is asked, so that a second request made meanwhile returns at the
    // check above.
    isSharing = true;
    updateShareButton();
    if (videoDialog)
        videoDialog->setShareButtonStyleSheet(true);
    // The display stays awake while sharing.
    createNoDisplaySleepAssertion();
    // Cleared before the conference starts, so each start may raise one header failure alert again
    // and a failure of this start is not wiped out.
    shareErrorShown = false;
    conference->screenShareStart();
    if (plainDesktopWhileSharing())
        setScreenWallpaper(storedTarget("MonitorID"), true, Folders::resourceFolder() + QStringLiteral("/Blue.png"));
    // While the video window is open its share button takes the bar's role.
    if (!screenShareDialog && !videoDialog) {
        screenShareDialog = new ScreenShareDialog(this, 0);
        screenShareDialog->show();
        connect(screenShareDialog, &ScreenShareDialog::sig_stopScreenSharing, this,
                &KelmoraConferenceHomeDialog::on_screenSharingEnd);
    }
}

void KelmoraConferenceHomeDialog::screenShareStop()
{
    HOME_LOG(INFO, "screenShareStop");
    if (!isSharing) {
        HOME_LOG(INFO, "Screen share stop is already in progress");
        return;
    }
    // Cleared first, so a further stop from the bar or a failure slot returns early.
    // sessionStarted is left alone, as only the conference's report ends the session.
    isSharing = false;
    closeWindow(screenShareDialog);
    // Busy until the controller reports the session ended.
    const QRect frame = videoDialog ? videoDialog->geometry() : geometry();
    preloader->setPos(videoDialog != nullptr, frame.left(), frame.top(), frame.width(), frame.bottom());
    preloader->show();
    // Runs for each stop, also for a monitor share, where on_sessionStarted() made no hook.
    destroyHook();
    // Remote control of the share ends with it.
    conference->emitEndRemoteControl();
    conference->screenShareStop(true);
}

void KelmoraConferenceHomeDialog::on_screenSharingEnd() { screenShareStop(); }

void KelmoraConferenceHomeDialog::on_sessionStarted(bool ok)
{
    HOME_LOG(INFO, "on_sessionStarted");
    hidePreloader();
    // A failed start takes the same clean-up as a finished share, which puts back the wallpaper,
    // the button and the display sleep setting, and shows the stop toast.
    if (!ok) {
        // The session never started: back to the idle button without a share running.
        isSharing = false;
        closeWindow(screenShareDialog);
        on_sessionEnded(true, true);
        return;
    }
    sessionStarted = true;
    // Decides the rest of the method: with 0 there is no hook and no activation and the video
    // window stays where it is, with 512 all three steps apply to that window.
    const int windowId = storedTarget("WindowID");
    if (windowId != 0) {
        // The shared application comes to the front.
        createHook(PlatformWindowId(windowId));
        activateWindowApplication(PlatformWindowId(windowId));
    }
    drawShareBorder();
    // The video window must not cover the shared application.
    if (conference->isVideoStarted() && windowId != 0)
        conference->emitLowerVideoWindow();
}

void KelmoraConferenceHomeDialog::on_sessionEnded(bool ended, bool showToast)
{
    HOME_LOG(INFO, "on_sessionEnded");
    // While the program is quitting the busy indicator stays up, because it then belongs to the
    // quit.
    if (!quitInProgress)
        hidePreloader();
    // A report of a session that did not end only hides the busy indicator; flags, toast and
    // border stay as they are.
    if (!ended)
        return;
    // Cleared before the border goes, so a redraw still waiting in the event queue finds no
    // session and does not draw a new one.
    sessionStarted = false;
    isSharing = false;
    closeWindow(screenShareDialog);
    // Needed here as well as in showShareToast(), because a toast from during the share must also
    // go when no new one is wanted.
    on_destroyToast();
    if (showToast) {
        showShareToast(recordingStoppedWithShare ? QStringLiteral("BOTH SCREEN SHARING\n& RECORDING STOPPED")
                                                 : QStringLiteral("SCREEN SHARING STOPPED"),
                       QStringLiteral("Your screen is not being shown."));
        // Used up by the toast that mentions it, so the next share's end does not report a
        // recording again.
        recordingStoppedWithShare = false;
    }
    if (plainDesktopWhileSharing())
        setScreenWallpaper(storedTarget("MonitorID"), false,
                           SettingsStores::open(SettingsStores::Store::Default)->value("WallpaperLocation").toString());
    // A call or the camera still needs the display awake.
    if (conference->getAudioCallState() != 2 && !conference->isVideoStarted())
        releaseNoDisplaySleepAssertion();
    removeShareBorder();
    updateShareButton();
    if (videoDialog)
        videoDialog->setShareButtonStyleSheet(false);
    // The sharing bar may have hidden the meeting's window: it comes back.
    if (videoDialog) {
        if (videoDialog->isHidden())
            videoDialog->show();
    } else if (isHidden()) {
        show();
    }
}

// The window's one toast, replacing whichever the recording or a share showed.
void KelmoraConferenceHomeDialog::showShareToast(const QString &title, const QString &text)
{
    // Comes first because the pointer is overwritten next, after which an older toast could no
    // longer be reached through it.
    on_destroyToast();
    genericToast = new GenericToastDialog(alertParent(), title, text);
    genericToast->show();
    connect(genericToast, &GenericToastDialog::sig_destroyToast, this, &KelmoraConferenceHomeDialog::on_destroyToast);
}

void KelmoraConferenceHomeDialog::on_displayToastForSharePresenterRole()
{
    showShareToast(QStringLiteral("SCREEN SHARING IN PROGRESS"), QStringLiteral("Control cannot be passed while on."));
}

void KelmoraConferenceHomeDialog::on_displayToastForRemoteControl()
{
    showShareToast(QStringLiteral("SCREEN SHARING NOT IN PROGRESS"),
                   QStringLiteral("Control cannot be passed when off."));
}

// An error alert of the share, on the front window and gone when answered.
void KelmoraConferenceHomeDialog::showShareErrorAlert(const QString &text)
{
    AlertDialog *alert = makeAlert(alertParent(), QStringLiteral("Error"), ALERT_CONNECTION_ERROR, text, true);
    // No member keeps this alert, so it has to delete itself when closed. Several can be open at
    // once.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

void KelmoraConferenceHomeDialog::on_screenShareHeaderFailure()
{
    HOME_LOG(INFO, "on_screenShareHeaderFailure [%d]", int(shareErrorShown));
    // Repeated reports for one start stop here; the first has already shown the alert and stopped
    // the share.
    if (quitInProgress || shareErrorShown)
        return;
    shareErrorShown = true;
    showShareErrorAlert(QStringLiteral("Unable to start Screen Sharing"));
    HOME_LOG(ERROR, "Unable to start Screen Sharing");
    screenShareStop();
}

void KelmoraConferenceHomeDialog::on_screenShareCaptureFailure()
{
    // Has to come before the stop below, which closes the sharing bar this branch relies on.
    if (isHidden()) {
        // The user sees the alert on a window that is shown again.
        if (screenShareDialog)
            screenShareDialog->screenSharingOnButtonAction();
        else if (videoDialog)
            videoDialog->show();
        else
            show();
    }
    // While an earlier alert is still open a further failure is only logged, as the first one has
    // already stopped the share.
    if (!shareCaptureFailedAlert) {
        shareCaptureFailedAlert =
            makeAlert(alertParent(), QStringLiteral("Error"), ALERT_CONNECTION_ERROR,
                      QStringLiteral("Screen sharing has stopped as the shared window capture failed."), true);
        shareCaptureFailedAlert->show();
        screenShareStop();
        connect(shareCaptureFailedAlert, &QDialog::accepted, this,
                &KelmoraConferenceHomeDialog::on_applicationSharingStop);
        connect(shareCaptureFailedAlert, &QDialog::rejected, this,
                &KelmoraConferenceHomeDialog::on_applicationSharingStop);
    }
    HOME_LOG(ERROR, "Screen sharing has stopped as the shared window capture failed.");
}

// Only the alert is left to close; the share was stopped when the alert was raised.
void KelmoraConferenceHomeDialog::on_applicationSharingStop() { closeWindow(shareCaptureFailedAlert); }

// A configuration value out of range; the share goes on.
void KelmoraConferenceHomeDialog::on_screenShareInvalidConfig(QString message)
{
    showShareErrorAlert(message);
    // The message goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    HOME_LOG(ERROR, "%s", qPrintable(message));
}

// The shared display is gone: the share ends with it.
void KelmoraConferenceHomeDialog::on_monitorDisconnected()
{
    HOME_LOG(INFO, "on_monitorDisconnected");
    // screenShareStop() closes the bar too, but returns early when no share is marked as running;
    // closing it here covers that case.
    closeWindow(screenShareDialog);
    screenShareStop();
}

void KelmoraConferenceHomeDialog::on_RedrawBorder()
{
    if (!sessionStarted)
        return;
    // The old border must go first, since drawShareBorder() does nothing while one exists.
    removeShareBorder();
    drawShareBorder();
}

void KelmoraConferenceHomeDialog::drawShareBorder()
{
    if (sharingBorder)
        return;
    // Both stored numbers are handed over: monitor 2 gives (0, 2), and window 512 chosen after it
    // gives (512, 2).
    sharingBorder = new SharingBorder(quint64(storedTarget("WindowID")), storedTarget("MonitorID"));
}

void KelmoraConferenceHomeDialog::removeShareBorder() { closeWindow(sharingBorder); }
