#include "KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "ConfigFileParser.h"
#include "Folders.h"
#include "GenericToastDialog.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "ScreenShareDialog.h"
#include "SettingsStores.h"
#include "SharingBorder.h"
#include "SharingOptionsDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include <csignal>

// The share button and what the window does around a share: the picker,
// the sharing bar, the border around what is shared and the failure toasts.

namespace {

template <class T>
void closeMember(T *&member)
{
    if (!member)
        return;
    member->hide();
    member->deleteLater();
    member = nullptr;
}

void storeTarget(const char *key, int value)
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue(key, value);
    store->sync();
}

int storedTarget(const char *key)
{
    return SettingsStores::open(SettingsStores::Store::Default)->value(key, 0).toInt();
}

// A plain desktop picture while sharing, unless the user turned it off.
bool plainDesktopWhileSharing()
{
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
    if (!number || value == 0)
        return;
    HOME_LOG(INFO, "GenerateCrash [%d]", value);
    if (value == 1)
        std::raise(SIGSEGV);
    else
        conference->SimulateLibraryCrash();
}

} // namespace

void KelmoraConferenceHomeDialog::connectSharing()
{
    KelmoraConference *c = conference;
    using H = KelmoraConferenceHomeDialog;
    connect(c, &KelmoraConference::sig_sessionStarted, this, &H::on_sessionStarted);
    connect(c, &KelmoraConference::sig_sessionEnded, this, &H::on_sessionEnded);
    connect(c, &KelmoraConference::sig_displayHeaderError, this, &H::on_screenShareHeaderFailure);
    connect(c, &KelmoraConference::sig_displayScreenCaptureError, this, &H::on_screenShareCaptureFailure);
    connect(c, &KelmoraConference::sig_monitorDisconnected, this, &H::on_monitorDisconnected);
    connect(c, &KelmoraConference::sig_RedrawBorder, this, &H::on_RedrawBorder, Qt::QueuedConnection);
}

void KelmoraConferenceHomeDialog::toggleScreenShare()
{
    if (ui->PlayButton->toolTip() == QLatin1String("Stop Sharing")) {
        runCrashTestHook(conference);
        if (isSharing && sessionStarted)
            screenShareStop();
        return;
    }
    if (isSharing || sessionStarted)
        return;
    // Handing the presenter role back first is the presenter-role machine's (not built yet).
    if (conference->isPresenterRolePassed()) {
        HOME_LOG(INFO, "Presenter role passed. Can not start sharing.");
        return;
    }
    showSharingOptionsDialog();
}

void KelmoraConferenceHomeDialog::showSharingOptionsDialog()
{
    storeTarget("WindowID", 0);
    if (!sharingOptionsDialog) {
        sharingOptionsDialog = new SharingOptionsDialog(this, false, false);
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

void KelmoraConferenceHomeDialog::on_shareScreenOrApp(int id, QString type)
{
    if (type != QLatin1String("Application")) {
        storeTarget("MonitorID", id);
        storeTarget("WindowID", 0);
    } else {
        storeTarget("WindowID", id);
    }
    closeMember(sharingOptionsDialog);
    screenShareStart();
}

void KelmoraConferenceHomeDialog::on_closeSharingOptionsDialog() { closeMember(sharingOptionsDialog); }

void KelmoraConferenceHomeDialog::screenShareStart()
{
    HOME_LOG(INFO, "screenShareStart");
    if (isSharing) {
        HOME_LOG(INFO, "Screen share start is already in progress");
        return;
    }
    isSharing = true;
    updateShareButton();
    // The display stays awake while sharing.
    createNoDisplaySleepAssertion();
    shareErrorShown = false;
    conference->screenShareStart();
    if (plainDesktopWhileSharing())
        setScreenWallpaper(storedTarget("MonitorID"), true, Folders::resourceFolder() + QStringLiteral("/Blue.png"));
    if (!screenShareDialog) {
        screenShareDialog = new ScreenShareDialog(this, 0);
        screenShareDialog->show();
        connect(screenShareDialog, &ScreenShareDialog::sig_stopScreenSharing, this,
                &KelmoraConferenceHomeDialog::on_screenSharingEnd);
    }
}

void KelmoraConferenceHomeDialog::screenShareStop()
{
    HOME_LOG(INFO, "screenShareStop");
    if (!isSharing)
        return;
    isSharing = false;
    closeMember(screenShareDialog);
    destroyHook();
    conference->screenShareStop(true);
}

void KelmoraConferenceHomeDialog::on_screenSharingEnd() { screenShareStop(); }

void KelmoraConferenceHomeDialog::on_sessionStarted(bool ok)
{
    HOME_LOG(INFO, "on_sessionStarted");
    if (!ok) {
        // The session never started: back to the idle button without a share running.
        isSharing = false;
        closeMember(screenShareDialog);
        on_sessionEnded(true, true);
        return;
    }
    sessionStarted = true;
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
    if (!ended)
        return;
    sessionStarted = false;
    isSharing = false;
    closeMember(screenShareDialog);
    if (showToast)
        showShareToast(QStringLiteral("SCREEN SHARING STOPPED"), QStringLiteral("Your screen is not being shown."));
    if (plainDesktopWhileSharing())
        setScreenWallpaper(storedTarget("MonitorID"), false,
                           SettingsStores::open(SettingsStores::Store::Default)->value("WallpaperLocation").toString());
    // A call or the camera still needs the display awake.
    if (conference->getAudioCallState() != 2 && !conference->isVideoStarted())
        releaseNoDisplaySleepAssertion();
    removeShareBorder();
    updateShareButton();
}

void KelmoraConferenceHomeDialog::showShareToast(const QString &title, const QString &text)
{
    closeMember(shareToast);
    shareToast = new GenericToastDialog(this, title, text);
    connect(shareToast, &GenericToastDialog::sig_destroyToast, this, [this] { closeMember(shareToast); });
    shareToast->show();
}

void KelmoraConferenceHomeDialog::on_screenShareHeaderFailure()
{
    if (quitInProgress || shareErrorShown)
        return;
    shareErrorShown = true;
    showShareToast(QStringLiteral("SCREEN SHARING FAILED"), QStringLiteral("Your screen could not be sent to the meeting."));
}

void KelmoraConferenceHomeDialog::on_screenShareCaptureFailure()
{
    if (quitInProgress)
        return;
    showShareToast(QStringLiteral("SCREEN SHARING FAILED"), QStringLiteral("The shared window could not be captured."));
}

void KelmoraConferenceHomeDialog::on_monitorDisconnected() { on_RedrawBorder(); }

void KelmoraConferenceHomeDialog::on_RedrawBorder()
{
    if (!sessionStarted)
        return;
    removeShareBorder();
    drawShareBorder();
}

void KelmoraConferenceHomeDialog::drawShareBorder()
{
    if (sharingBorder)
        return;
    sharingBorder = new SharingBorder(quint64(storedTarget("WindowID")), storedTarget("MonitorID"));
}

void KelmoraConferenceHomeDialog::removeShareBorder() { closeMember(sharingBorder); }
