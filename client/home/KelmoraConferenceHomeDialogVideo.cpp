/*
 * Takes a video call from a button click to the closing of its window. A click leads through the
 * meeting check to the options dialog, and once the conference reports that video has started, the
 * video window is built, the chat panel docked and the camera timer started; on_stopVideoCall()
 * undoes these steps. videoDialog is the shared state: null means no video window is open, and
 * many slots return early on it. The chat panel must leave the video window before that window is
 * deleted. Network failures stop the video first and offer the device dialog once the alert is
 * closed.
 */
#include "KelmoraConferenceHomeDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "ChatDialog.h"
#include "ComputerAudioConnected.h"
#include "DialogSupport.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "PreferencesDialog.h"
#include "PreloaderDialog.h"
#include "QuickTourDialog.h"
#include "ScreenShareDialog.h"
#include "SharingOptionsDialog.h"
#include "VideoAccessConfirmationDialog.h"
#include "VideoDialog.h"
#include "VoiceConnection.h"

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

// The home window's side of the video call: the video button, the video
// options, the video window's life (the chat panel docks in it and the home
// window hides while it is open), its forwarded buttons, the camera check
// while video runs and the camera and network failures of the video call.

namespace {
// A tick that finds the previous fetch still running starts no second one, so a slow camera query
// stretches the gap instead of piling up work.
constexpr int kCameraCheckIntervalMs = 5000;

// arg() replaces every %1, so one base name picks three images: true gives
// bt_video_disconnected.png, bt_video_disconnected_press.png and bt_video_disconnected_hover.png.
// A new base name needs all three in the resources.
QString videoButtonStyle(bool disconnected)
{
    const QString base = disconnected ? QStringLiteral("bt_video_disconnected") : QStringLiteral("bt_video");
    return QStringLiteral("QPushButton{background-image: url(:/Images/images/%1.png);}"
                          "QPushButton:pressed{border-image: url(:/Images/images/%1_press.png); border: none;}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1_hover.png);}"
                          "QToolTip{background:white;color:black;}")
        .arg(base);
}
} // namespace

// Call once per conference object: the connections are not unique, so a second call would make
// every slot here run twice for one signal.
void KelmoraConferenceHomeDialog::connectVideoController()
{
    KelmoraConference *c = conference;
    using H = KelmoraConferenceHomeDialog;
    connect(c, &KelmoraConference::sig_videoCallStarted, this, &H::on_videoCallStarted);
    connect(c, &KelmoraConference::sig_cameraCaptureError, this, &H::on_cameraCaptureError);
    connect(c, &KelmoraConference::sig_displayAlertVideoError, this, &H::on_displayAlertVideoError);
    connect(c, &KelmoraConference::sig_videoAccessComplete, this, &H::on_videoAccessComplete);
    connect(c, &KelmoraConference::sig_setVideoCallingDimensions, this, &H::on_setVideoCallingDimensions);
    connect(c, &KelmoraConference::sig_screenShareStartInVideo, this, &H::on_screenShareStartInVideo);
    connect(c, &KelmoraConference::sig_screenShareStopInVideo, this, &H::on_screenShareStopInVideo);
}

// Needs an existing chatDialog. The connections end with that object, so a newly created chat
// panel has to be connected again.
void KelmoraConferenceHomeDialog::connectVideoChat()
{
    using H = KelmoraConferenceHomeDialog;
    connect(chatDialog, &ChatDialog::sig_remoteVideoInitlaunchVideoDialog, this,
            &H::on_remoteVideoInitlaunchVideoDialog);
    connect(chatDialog, &ChatDialog::sig_destroyVideoCallingScreen, this, &H::on_destroyVideoCallingScreen);
}

// Changes the home window's button only; the video window keeps its own state, set through
// setVideoButtonStyleSheet().
void KelmoraConferenceHomeDialog::setVideoButtonLook(bool disconnected)
{
    ui->VideoButton->setStyleSheet(videoButtonStyle(disconnected));
}

void KelmoraConferenceHomeDialog::resetVideoButton() { setVideoButtonLook(false); }

// A start from the video window takes the same route as a click on the home window, with the same
// quit and meeting checks.
void KelmoraConferenceHomeDialog::on_videoCallStart() { on_VideoButton_clicked(); }

// Popups are closed and the disconnected look is cleared before the checks, so a click wipes the
// mark of an earlier failure even when no call follows.
void KelmoraConferenceHomeDialog::on_VideoButton_clicked()
{
    HOME_LOG(INFO, "on_VideoButton_clicked");
    closeTransientPopups();
    on_closeAudioMenuDialog();
    setVideoButtonLook(false);
    if (quitInProgress) {
        HOME_LOG(INFO, "Meeting quit in progress...");
        return;
    }
    if (meetingCheck())
        showVideoOptions();
}

// Ends in the audio and video settings dialog if the account may use video, otherwise in a modal
// alert.
void KelmoraConferenceHomeDialog::showVideoOptions()
{
    HOME_LOG(INFO, "showVideoOptions");
    if (conference->isVideoCallEnabled()) {
        const int audioState = conference->getAudioCallState();
        // Audio is offered alongside video only when no audio call stands in the way: state 0
        // without an active conference call gives true, while state 1, state 2 or an active
        // conference call gives false.
        const bool audioOffered = audioState != 1 && audioState != 2 && !conference->isConferenceCallActive();
        on_displayComputerAudioSettings(audioOffered, true, true);
        return;
    }
    // exec() below keeps handling events, so this function can be entered again while the alert is
    // up; the pointer then prevents a second alert.
    if (videoAccessAlert)
        return;
    videoAccessAlert = new AlertDialog(this, 190, 350);
    videoAccessAlert->setTitle(QStringLiteral("Video Conference"));
    videoAccessAlert->setImage(ALERT_WARNING);
    videoAccessAlert->placeWindow();
    videoAccessAlert->setDescription(QStringLiteral("Video Conference is not enabled \nfor this account."));
    videoAccessAlert->isCenterButton(true);
    // While exec() runs, on_videoAccessRequest() or on_videoAccessCancel() may close this same
    // alert. The QPointer turns null if the object is destroyed meanwhile, so deleteLater() is not
    // called on a dead pointer.
    QPointer<AlertDialog> alert = videoAccessAlert;
    alert->exec();
    if (alert)
        alert->deleteLater();
    videoAccessAlert = nullptr;
}

// May run several times in one call, from the conference or from the chat panel's signal. The
// window and the timer are created only when absent, so a repeat just refreshes the button.
void KelmoraConferenceHomeDialog::on_videoCallStarted()
{
    HOME_LOG(INFO, "on_videoCallStarted");
    if (quitInProgress) {
        HOME_LOG(INFO, "Meeting quit is in progress... Hence can not start video....");
        return;
    }
    if (!videoDialog) {
        openVideoWindow();
    } else if (conference->isVideoStarted()) {
        videoDialog->setVideoButtonStyleSheet(2);
    }
    // The first list is read here directly, so cameraList is filled before the first tick, five
    // seconds later, starts a background fetch.
    if (!cameraCheckTimer) {
        cameraCheckTimer = new QTimer(this);
        connect(cameraCheckTimer, &QTimer::timeout, this, &KelmoraConferenceHomeDialog::onCameraCheckTimerExpired);
        cameraList = conference->getCameraList();
        cameraCheckTimer->start(kCameraCheckIntervalMs);
    }
    // on_destroyVideoCallingScreen() releases this again once no session and no audio call in
    // state 2 needs the display awake.
    createNoDisplaySleepAssertion();
}

void KelmoraConferenceHomeDialog::on_remoteVideoInitlaunchVideoDialog() { on_videoCallStarted(); }

// Expects videoDialog to be null, since the pointer is overwritten. Both the on-screen setup and
// the connections belong to this one window and are made anew for the next.
void KelmoraConferenceHomeDialog::openVideoWindow()
{
    using H = KelmoraConferenceHomeDialog;
    // No parent: the video window is the meeting's main window while it is
    // open, and the home window hides.
    videoDialog = new VideoDialog(nullptr, conference);
    conference->setVideoCallActive(true);
    setTransparentTitleBar(videoDialog->winId());
    setMovableByWindowBackground(false);
    on_destroyToast();
    // Must be read before docking changes the panel's visibility; on_stopVideoCall() uses it to
    // decide whether the panel comes back.
    chatVisibleBeforeVideo = chatDialog && chatDialog->isVisible();
    if (chatDialog)
        chatDialog->setVideoCallMode(true);
    // Without conference info the window keeps its own default resolution.
    if (const ConferenceInfo *meeting = conference->getConferenceInfo())
        videoDialog->setVideoResolution(meeting->Video.Width, meeting->Video.Height);
    videoDialog->setLockButtonStyleSheet(meetingLockState);
    videoDialog->setAccessibleName(QStringLiteral("VideoCallingScreen"));
    videoDialog->activateWindow();
    videoDialog->showNormal();
    videoDialog->addChatToVideo(chatDialog);
    videoDialog->raise();
    // Comes after the video window is shown, so one window replaces the other without a gap.
    // on_stopVideoCall() shows the home window again.
    hide();
    if (isSharing)
        closeWindow(screenShareDialog);

    VideoDialog *v = videoDialog;
    // Queued because closing leads to the teardown of the sender: the slot runs from the event
    // loop, after the video window has returned from the code that emitted the signal.
    connect(v, &VideoDialog::sig_closeVideoCallingScreen, this, &H::on_closeVideoCallingScreen, Qt::QueuedConnection);
    connect(v, &VideoDialog::sig_startVideoCall, this, &H::on_videoCallStart);
    connect(v, &VideoDialog::sig_audioConferenceButtonClicked, this, &H::on_audioConferenceButtonClickFromVideoDialog);
    connect(v, &VideoDialog::sig_audioConferencePopupDialogClose, this,
            &H::on_audioConferencePopupDialogCloseFromVideoDialog);
    connect(v, &VideoDialog::sig_conferenceRecordButtonClicked, this, &H::on_conferenceRecordButtonClickFromVideoDialog);
    connect(v, &VideoDialog::sig_inviteParticipantButtonClicked, this,
            &H::on_inviteParticipantButtonClickFromVideoDialog);
    connect(v, &VideoDialog::sig_preferencesButtonClicked, this, &H::on_preferencesButtonClickFromVideoDialog);
    connect(v, &VideoDialog::sig_meetingLockButtonClicked, this, &H::on_meetingLockButtonClickFromVideoDialog);
    connect(v, &VideoDialog::sig_chatButtonOnVideoCallScreen, this, &H::on_chatButtonOnVideoCallScreen);
    connect(v, &VideoDialog::sig_closeVideoPresenterRole, this, &H::on_closeVideoPresenterRole);
    // The chat panel outlives the video window, so these connections survive a call. Without
    // UniqueConnection a second call would add them again and run the slots twice.
    if (chatDialog) {
        connect(chatDialog, &ChatDialog::sig_displayPresenterRoleStopping, this, &H::on_displayPresenterRoleStopping,
                Qt::UniqueConnection);
        connect(chatDialog, &ChatDialog::sig_closePresenterRoleStopping, this, &H::on_closePresenterRoleStopping,
                Qt::UniqueConnection);
    }
}

// Takes down the window but does not stop the video itself; closeVideoForQuit() calls stopVideo()
// beforehand. With no window open, only the camera timer is cleared.
void KelmoraConferenceHomeDialog::on_stopVideoCall()
{
    HOME_LOG(INFO, "on_stopVideoCall");
    // Resetting the pointer lets the next call create a new timer and reread the camera list. A
    // fetch already under way still finishes and updates cameraList.
    if (cameraCheckTimer) {
        cameraCheckTimer->stop();
        delete cameraCheckTimer;
        cameraCheckTimer = nullptr;
    }
    if (!videoDialog)
        return;
    // State 3 is what videoDisconnectError() sets, so after a failure the home button keeps its
    // disconnected look.
    if (videoDialog->getVideoButtonState() != 3)
        setVideoButtonLook(false);
    // A widget deletes its children, so the chat panel is undocked and given a new parent before
    // the video window is deleted.
    videoDialog->removeChatFromVideo();
    closeAllPopups();
    on_destroyToast();
    if (hangupCallDialog)
        on_closeHangupCall();

    if (chatDialog) {
        // Back to a separate window of its own before the video window goes.
        chatDialog->setParent(this);
        // Changing the parent or the window flags leaves a widget hidden, which is why a panel
        // that was open before the call is toggled afterwards.
        chatDialog->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        chatDialog->setAttribute(Qt::WA_TranslucentBackground);
        setWindowResizable(chatDialog->winId());
        chatDialog->setVideoCallMode(false);
        chatDialog->resize(chatDialog->width(), 600);
        if (chatVisibleBeforeVideo)
            toggleChatPanel();
        chatDialog->moveToDefaultPosition();
        chatDialog->repaint();
    }

    // The member is cleared first, so slots that run during the rest of the teardown see no open
    // video window.
    VideoDialog *closing = videoDialog;
    videoDialog = nullptr;
    // Its signals no longer reach this window. Qt's own connections stay: the
    // style sheet's cache drops the window at its destroyed(), and without it
    // the next application style sheet would polish the deleted window.
    disconnect(closing, nullptr, this, nullptr);
    closing->clearAllVideos();
    // This can be reached from one of the window's own signals, such as
    // sig_closeVideoPresenterRole, so deletion waits for the event loop.
    closing->hide();
    closing->deleteLater();
    isVideoCallAttempted = false;

    // Sharing can outlast the video call. closeAllPopups() has just closed its window, so it is
    // created again if needed.
    if (conference->isScreenShareActive()) {
        if (!screenShareDialog) {
            screenShareDialog = new ScreenShareDialog(this, 0);
            connect(screenShareDialog, &ScreenShareDialog::sig_stopScreenSharing, this,
                    &KelmoraConferenceHomeDialog::on_screenSharingEnd);
        }
        screenShareDialog->showNormal();
        screenShareDialog->show();
        screenShareDialog->activateWindow();
    }
    show();
    hidePreloader();
    conference->setVideoCallActive(false);
}

// Closes the window whatever its button state, unlike on_destroyVideoCallingScreen().
void KelmoraConferenceHomeDialog::on_closeVideoPresenterRole() { on_stopVideoCall(); }

// A window in state 3, the disconnected one, is left open. The display may sleep again only if no
// session runs and the audio state is not 2: state 0 without a session releases it, state 2 keeps
// it awake.
void KelmoraConferenceHomeDialog::on_destroyVideoCallingScreen()
{
    if (videoDialog && videoDialog->getVideoButtonState() != 3)
        on_stopVideoCall();
    if (!sessionStarted && conference->getAudioCallState() != 2)
        releaseNoDisplaySleepAssertion();
}

void KelmoraConferenceHomeDialog::on_closeVideoCallingScreen() { on_CloseButton_clicked(); }

// The video area is read while the window still exists, so the preloader can cover the same
// rectangle. Video is stopped before the teardown, which ends with hidePreloader().
void KelmoraConferenceHomeDialog::closeVideoForQuit()
{
    if (!videoDialog)
        return;
    const QRect area = videoDialog->getVideoAreaGeometry();
    preloader->setPos(true, area.x(), area.y(), area.width(), area.height());
    preloader->show();
    if (conference->isVideoStarted())
        conference->stopVideo();
    on_stopVideoCall();
}

namespace {
// The QPointer is already null if the window was destroyed elsewhere. deleteLater() lets a window
// be closed from its own signal, and the reset allows a new one before the old is gone.
template <class T>
void closeTracked(QPointer<T> &window)
{
    if (!window)
        return;
    window->hide();
    window->deleteLater();
    window = nullptr;
}
} // namespace

// The list is kept by hand: a new popup that should vanish when the video window closes has to be
// added here. Entries held in a QPointer go through closeTracked().
void KelmoraConferenceHomeDialog::closeAllPopups()
{
    closeTracked(preferencesDialog);
    closeWindow(quickTourDialog);
    closeWindow(computerAudioConnectedDialog);
    closeWindow(screenShareDialog);
    closeWindow(sharingOptionsDialog);
    closeWindow(voiceConnectionDialog);
    closeWindow(computerAudioDialog);
    closeWindow(activeMeetingDetectedAlert);
    closeTracked(meetingRequestAlert);
    closeWindow(presenterShareWarningAlert);
    closeWindow(recordingContinueAlert);
    closeWindow(shareCaptureFailedAlert);
    closeWindow(endConferenceAlert);
    closeWindow(endMeetingAlert);
    closeWindow(endConfLogoutAlert);
    closeWindow(networkLostAlert);
    closeWindow(poorNetworkAlert);
    closeWindow(audioCallFailedAlert);
    closeWindow(deviceFailedAlert);
    closeWindow(activeMeetingConfirmedAlert);
    closeWindow(serverErrorAlert);
}

// ---- the video window's buttons and reports ----

void KelmoraConferenceHomeDialog::on_audioConferenceButtonClickFromVideoDialog()
{
    on_ConferenceServiceInfoButton_clicked();
}

void KelmoraConferenceHomeDialog::on_audioConferencePopupDialogCloseFromVideoDialog()
{
    closeAudioPopups();
    on_closeHangupCall();
}

void KelmoraConferenceHomeDialog::on_conferenceRecordButtonClickFromVideoDialog() { on_RecordMeetingButton_clicked(); }

void KelmoraConferenceHomeDialog::on_inviteParticipantButtonClickFromVideoDialog() { on_ParticipantList_clicked(); }

void KelmoraConferenceHomeDialog::on_preferencesButtonClickFromVideoDialog() { on_PreferencesButton_clicked(); }

void KelmoraConferenceHomeDialog::on_meetingLockButtonClickFromVideoDialog() { on_LockMenu_clicked(); }

// Opening the chat closes the audio popups and the hang-up dialog, just as the popup close signal
// does.
void KelmoraConferenceHomeDialog::on_chatButtonOnVideoCallScreen() { on_audioConferencePopupDialogCloseFromVideoDialog(); }

// Puts the chat panel against the right edge: a window area starting at x 100 and 800 wide gives
// right() = 899. A hidden panel is not moved.
void KelmoraConferenceHomeDialog::on_videoCallScreenMoved()
{
    if (videoDialog && chatDialog && !chatDialog->isHidden())
        chatDialog->move(videoDialog->geometry().right(), videoDialog->y());
}

// The conference asks by signal and gets its answer through this call; with no video window it
// gets none.
void KelmoraConferenceHomeDialog::on_setVideoCallingDimensions()
{
    if (videoDialog)
        conference->setVideoCallingDimensions(videoDialog->getVideoAreaGeometry());
}

// Either flag blocks a start, while a stop needs both, so with just one of them set neither slot
// does anything.
void KelmoraConferenceHomeDialog::on_screenShareStartInVideo()
{
    if (isSharing || sessionStarted)
        return;
    closeAudioPopups();
    if (conference->isPresenterRolePassed())
        showPresenterShareWarning();
    else
        showSharingOptionsDialog();
}

void KelmoraConferenceHomeDialog::on_screenShareStopInVideo()
{
    if (isSharing && sessionStarted)
        screenShareStop();
}

// Shown without blocking, so the revocation goes on behind it until
// on_closePresenterRoleStopping() closes it. A repeated signal does not stack a second alert.
void KelmoraConferenceHomeDialog::on_displayPresenterRoleStopping()
{
    if (!videoDialog || presenterRoleStoppingAlert)
        return;
    presenterRoleStoppingAlert = new AlertDialog(videoDialog, 0, 0);
    presenterRoleStoppingAlert->setTitle(QStringLiteral("Info"));
    presenterRoleStoppingAlert->setImage(ALERT_PRESENTER_RETURNED);
    presenterRoleStoppingAlert->setDescription(QStringLiteral("Revoking Presenter Role.\nPlease wait... "));
    presenterRoleStoppingAlert->showPreloader(false);
    presenterRoleStoppingAlert->show();
}

void KelmoraConferenceHomeDialog::on_closePresenterRoleStopping() { closeWindow(presenterRoleStoppingAlert); }

void KelmoraConferenceHomeDialog::on_presenterRoleRevoked()
{
    if (videoDialog)
        videoDialog->presenterRoleRevoke();
}

// ---- camera check ----

void KelmoraConferenceHomeDialog::onCameraCheckTimerExpired()
{
    if (!cameraListWatcher || !cameraListWatcher->isRunning())
        cameraListWatcher = startCameraListFetch();
}

// The camera query runs on a pool thread to keep the window responsive. The signal is connected
// before setFuture(), so even a fetch that ends at once is reported. The task uses this window,
// which has to outlive it.
QFutureWatcher<QList<CameraInfo>> *KelmoraConferenceHomeDialog::startCameraListFetch()
{
    auto *watcher = new QFutureWatcher<QList<CameraInfo>>();
    connect(watcher, &QFutureWatcherBase::finished, this, &KelmoraConferenceHomeDialog::OnComplete_GetCameraDeviceList);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { return fetchCameraList(); }));
    return watcher;
}

// Runs on a pool thread, so it must not touch widgets or members owned by the window's thread.
QList<CameraInfo> KelmoraConferenceHomeDialog::fetchCameraList() { return conference->getCameraList(); }

void KelmoraConferenceHomeDialog::OnComplete_GetCameraDeviceList()
{
    // sender() is set only when a signal invokes the slot, so a direct call does nothing.
    // QFutureWatcher<T> has no meta-object of its own, hence dynamic_cast and not qobject_cast.
    auto *done = dynamic_cast<QFutureWatcher<QList<CameraInfo>> *>(sender());
    if (!done)
        return;
    // The future has finished, so result() returns without waiting.
    cameraList = done->result();
    done->deleteLater();
    // Clears the member only if it still points to this watcher, so a newer fetch is not
    // forgotten.
    if (cameraListWatcher == done)
        cameraListWatcher = nullptr;
}

// ---- failures ----

void KelmoraConferenceHomeDialog::on_cameraCaptureError(QString)
{
    // The setting works as a one-time latch: the first error finds true, stores false and goes on;
    // the next finds false and returns. A missing key counts as false.
    auto settings = DialogSupport::settings();
    if (!settings->value(QStringLiteral("RememberVideoDevice"), false).toBool())
        return;
    settings->setValue(QStringLiteral("RememberVideoDevice"), false);
    if (conference->isVideoCallEnabled() && conference->isVideoStarted() && videoDialog &&
        videoDialog->getVideoButtonState() != 3) {
        MeetingInterface::LogMessage(ERROR, "tandrelhomedialog", "on_AudioCallNetworkError", __LINE__,
                                     "on_AudioCallNetworkError - %d", 4);
        conference->setCameraCaptureState(4);
        // An open device dialog already lets the user pick another device, so the failure is not
        // raised on top of it.
        if (!computerAudioDialog)
            on_audioDeviceFailed();
    }
}

// The alert does not block, so the video is stopped while it is still on screen. Closing it either
// way leads to on_closeVideoError(), which opens the device dialog. Further reports are ignored
// while it is up.
void KelmoraConferenceHomeDialog::on_displayAlertVideoError()
{
    HOME_LOG(INFO, "on_displayAlertVideoError");
    if (quitInProgress || videoErrorAlert)
        return;
    videoErrorAlert = new AlertDialog(videoDialog ? this : nullptr, 185, 450);
    videoErrorAlert->setTitle(QStringLiteral("Network Issues Exist"));
    videoErrorAlert->placeWindow();
    videoErrorAlert->setDescription(QStringLiteral("Your connection is poor and will affect video quality."));
    videoErrorAlert->isCenterButton(false);
    videoErrorAlert->setConnectionFailedLayout(1, 0, false, true);
    videoErrorAlert->show();
    connect(videoErrorAlert, &QDialog::rejected, this, &KelmoraConferenceHomeDialog::on_closeVideoError);
    connect(videoErrorAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_closeVideoError);
    videoDisconnectError(true, false);
}

void KelmoraConferenceHomeDialog::on_closeVideoError()
{
    closeWindow(videoErrorAlert);
    videoDisconnectError(false, true);
}

// The two halves are called apart: (true, false) when the network error arrives, (false, true)
// once its alert is closed.
void KelmoraConferenceHomeDialog::videoDisconnectError(bool stopVideo, bool openDeviceDialog)
{
    HOME_LOG(INFO, "videoDisconnectError [%d, %d]", int(stopVideo), int(openDeviceDialog));
    if (stopVideo) {
        // State 3 on the video window is what on_stopVideoCall() and
        // on_destroyVideoCallingScreen() later test to tell a failure from a normal end.
        setVideoButtonLook(true);
        if (videoDialog)
            videoDialog->setVideoButtonStyleSheet(3);
        conference->stopVideo();
    }
    if (openDeviceDialog) {
        // An existing dialog is reused, so its signals are connected once. It is parented to the
        // video window when there is one, as the home window is hidden then.
        if (!computerAudioDialog) {
            computerAudioDialog = new ComputerAudio(videoDialog ? static_cast<QWidget *>(videoDialog) : this, false, true);
            computerAudioDialog->setConnectAction(eConnectAction(0), false, true);
            connect(computerAudioDialog, &ComputerAudio::sig_closeComputerAudioSettingsDialog, this,
                    &KelmoraConferenceHomeDialog::on_closeComputerAudioSettingsDialog);
            connect(computerAudioDialog, &ComputerAudio::sig_closeAudioSettingsStartCall, this,
                    &KelmoraConferenceHomeDialog::on_closeAudioSettingsStartCall);
        }
        computerAudioDialog->setDialogPosition();
        computerAudioDialog->setModal(true);
        computerAudioDialog->show();
    }
}

// ---- video access ----

void KelmoraConferenceHomeDialog::on_videoAccessRequest()
{
    // The answer to the request arrives later, through sig_videoAccessComplete.
    closeWindow(videoAccessAlert);
    conference->requestVideoAccess();
}

void KelmoraConferenceHomeDialog::on_videoAccessCancel() { closeWindow(videoAccessAlert); }

// exec() holds this slot until the dialog is closed, and deleteLater() then frees it; otherwise it
// would stay until its parent window is destroyed.
void KelmoraConferenceHomeDialog::on_videoAccessComplete(ServerResponse)
{
    auto *dialog = new VideoAccessConfirmationDialog(this);
    dialog->exec();
    dialog->deleteLater();
}
