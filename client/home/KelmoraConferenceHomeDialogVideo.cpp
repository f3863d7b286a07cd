#include "KelmoraConferenceHomeDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "DialogSupport.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "VideoAccessConfirmationDialog.h"

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

// The home window's side of the video call: the video button, the video
// options, the camera check while video runs and the camera and network
// failures of the video call. The video window itself plugs in at
// on_videoCallStarted.

namespace {
constexpr int kCameraCheckIntervalMs = 5000;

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

void KelmoraConferenceHomeDialog::connectVideoController()
{
    KelmoraConference *c = conference;
    using H = KelmoraConferenceHomeDialog;
    connect(c, &KelmoraConference::sig_videoCallStarted, this, &H::on_videoCallStarted);
    connect(c, &KelmoraConference::sig_cameraCaptureError, this, &H::on_cameraCaptureError);
    connect(c, &KelmoraConference::sig_displayAlertVideoError, this, &H::on_displayAlertVideoError);
    connect(c, &KelmoraConference::sig_videoAccessComplete, this, &H::on_videoAccessComplete);
}

void KelmoraConferenceHomeDialog::setVideoButtonLook(bool disconnected)
{
    ui->VideoButton->setStyleSheet(videoButtonStyle(disconnected));
}

void KelmoraConferenceHomeDialog::resetVideoButton() { setVideoButtonLook(false); }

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

void KelmoraConferenceHomeDialog::showVideoOptions()
{
    HOME_LOG(INFO, "showVideoOptions");
    if (conference->isVideoCallEnabled()) {
        const int audioState = conference->getAudioCallState();
        const bool audioOffered = audioState != 1 && audioState != 2 && !conference->isConferenceCallActive();
        on_displayComputerAudioSettings(audioOffered, true, true);
        return;
    }
    if (videoAccessAlert)
        return;
    videoAccessAlert = new AlertDialog(this, 190, 350);
    videoAccessAlert->setTitle(QStringLiteral("Video Conference"));
    videoAccessAlert->setImage(ALERT_WARNING);
    videoAccessAlert->placeWindow();
    videoAccessAlert->setDescription(QStringLiteral("Video Conference is not enabled \nfor this account."));
    videoAccessAlert->isCenterButton(true);
    QPointer<AlertDialog> alert = videoAccessAlert;
    alert->exec();
    if (alert)
        alert->deleteLater();
    videoAccessAlert = nullptr;
}

void KelmoraConferenceHomeDialog::on_videoCallStarted()
{
    HOME_LOG(INFO, "on_videoCallStarted");
    if (quitInProgress) {
        HOME_LOG(INFO, "Meeting quit is in progress... Hence can not start video....");
        return;
    }
    // The video window (and with it the video-call-active flag) opens here
    // once it exists; the camera check runs while video runs.
    if (!cameraCheckTimer) {
        cameraCheckTimer = new QTimer(this);
        connect(cameraCheckTimer, &QTimer::timeout, this, &KelmoraConferenceHomeDialog::onCameraCheckTimerExpired);
        cameraList = conference->getCameraList();
        cameraCheckTimer->start(kCameraCheckIntervalMs);
    }
    createNoDisplaySleepAssertion();
}

// ---- camera check ----

void KelmoraConferenceHomeDialog::onCameraCheckTimerExpired()
{
    if (!cameraListWatcher || !cameraListWatcher->isRunning())
        cameraListWatcher = startCameraListFetch();
}

QFutureWatcher<QList<CameraInfo>> *KelmoraConferenceHomeDialog::startCameraListFetch()
{
    auto *watcher = new QFutureWatcher<QList<CameraInfo>>();
    connect(watcher, &QFutureWatcherBase::finished, this, &KelmoraConferenceHomeDialog::OnComplete_GetCameraDeviceList);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { return fetchCameraList(); }));
    return watcher;
}

QList<CameraInfo> KelmoraConferenceHomeDialog::fetchCameraList() { return conference->getCameraList(); }

void KelmoraConferenceHomeDialog::OnComplete_GetCameraDeviceList()
{
    auto *done = dynamic_cast<QFutureWatcher<QList<CameraInfo>> *>(sender());
    if (!done)
        return;
    cameraList = done->result();
    done->deleteLater();
    if (cameraListWatcher == done)
        cameraListWatcher = nullptr;
}

// ---- failures ----

void KelmoraConferenceHomeDialog::on_cameraCaptureError(QString)
{
    auto settings = DialogSupport::settings();
    if (!settings->value(QStringLiteral("RememberVideoDevice"), false).toBool())
        return;
    settings->setValue(QStringLiteral("RememberVideoDevice"), false);
    if (conference->isVideoCallEnabled() && conference->isVideoStarted()) {
        MeetingInterface::LogMessage(ERROR, "tandrelhomedialog", "on_AudioCallNetworkError", __LINE__,
                                     "on_AudioCallNetworkError - %d", 4);
        conference->setCameraCaptureState(4);
        if (!computerAudioDialog)
            on_audioDeviceFailed();
    }
}

void KelmoraConferenceHomeDialog::on_displayAlertVideoError()
{
    HOME_LOG(INFO, "on_displayAlertVideoError");
    if (quitInProgress || videoErrorAlert)
        return;
    videoErrorAlert = new AlertDialog(nullptr, 185, 450);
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

void KelmoraConferenceHomeDialog::videoDisconnectError(bool stopVideo, bool openDeviceDialog)
{
    HOME_LOG(INFO, "videoDisconnectError [%d, %d]", int(stopVideo), int(openDeviceDialog));
    if (stopVideo) {
        setVideoButtonLook(true);
        conference->stopVideo();
    }
    if (openDeviceDialog) {
        if (!computerAudioDialog) {
            computerAudioDialog = new ComputerAudio(this, false, true);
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
    closeWindow(videoAccessAlert);
    conference->requestVideoAccess();
}

void KelmoraConferenceHomeDialog::on_videoAccessCancel() { closeWindow(videoAccessAlert); }

void KelmoraConferenceHomeDialog::on_videoAccessComplete(ServerResponse)
{
    auto *dialog = new VideoAccessConfirmationDialog(this);
    dialog->exec();
    dialog->deleteLater();
}
