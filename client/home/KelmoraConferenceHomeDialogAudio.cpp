/*
 * Takes the user from the audio button to a running computer-audio or video call, or to the phone
 * dialog. A request first restores devices from the settings; if they are ready the call starts
 * directly, otherwise the device dialog opens and its answer starts it. Missing devices found at
 * the start and failures sent by the controller both arrive in on_AudioCallNetworkError(), which
 * picks one of three kinds of alert: connection failed, poor network or device failed. The answers
 * to those alerts lead back to a new start, to the device dialog or to the phone. The attempt
 * flags, the failure counters and the window pointers link these steps.
 */
#include "KelmoraConferenceHomeDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "AudioSettingsMenu.h"
#include "ComputerAudio.h"
#include "ComputerAudioConnected.h"
#include "ConferenceCallInfoDialog.h"
#include "ControllerConferenceCallSource.h"
#include "DialogSupport.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "VoiceConnection.h"

#include <QSettings>

// Joining the meeting's computer audio, the clean-up after the call and the
// audio failure alerts.

namespace {
// Connects an alert's three answers: its button, its cancel and Esc.
template <class Slot>
void connectAnswers(AlertDialog *alert, KelmoraConferenceHomeDialog *home, Slot accepted, Slot rejected, Slot escape)
{
    // The three slots share one template type, so they must be member functions with the same
    // signature. Esc has a signal of its own, which lets an alert treat it differently from its
    // cancel button, as the poor-network alert does.
    QObject::connect(alert, &QDialog::accepted, home, accepted);
    QObject::connect(alert, &QDialog::rejected, home, rejected);
    QObject::connect(alert, &AlertDialog::sig_handleEscKeyOnAlert, home, escape);
}

// These keys hold the devices in use now; the "Saved..." keys hold the ones the user asked to
// remember. Microphone and speaker are stored by name and turned into an id when needed, while the
// camera is stored by id with its name alongside.
const QString kMic = QStringLiteral("MicDevName");
const QString kSpk = QStringLiteral("SpkDevName");
const QString kCameraId = QStringLiteral("CameraID");
const QString kCameraName = QStringLiteral("CameraName");
// getCameraNameById() is compared with this text to learn that a camera is missing. It is a result
// value, not a name to show or store as a choice.
const QString kNoCamera = QStringLiteral("CAMERA_NOT_AVAILABLE");
// A device name that is no present device (or an audio stack not ready).
constexpr int kUnknownDevice = -3;
} // namespace

// Wires the controller's audio signals to the slots. Two signals, sig_displayJoinByPhone and
// sig_dialInByPhone, lead to the same slot. The connections are not unique ones, so a second call
// of this method would make the slots run twice per signal.
void KelmoraConferenceHomeDialog::connectAudioController()
{
    using H = KelmoraConferenceHomeDialog;
    KelmoraConference *c = conference;
    connect(c, &KelmoraConference::sig_displayComputerAudioSettingsDialog, this, &H::on_displayComputerAudioSettings);
    connect(c, &KelmoraConference::sig_displayJoinByPhone, this, &H::on_displayJoinByPhone);
    connect(c, &KelmoraConference::sig_callMeOptionSelected, this, &H::on_callMeOptionSelected);
    connect(c, &KelmoraConference::sig_callCleanup, this, &H::on_callCleanup);
    connect(c, &KelmoraConference::sig_audioCallNetworkError, this, &H::on_AudioCallNetworkError);
    connect(c, &KelmoraConference::sig_quitMeeting, this, &H::on_quitMeeting);
    connect(c, &KelmoraConference::sig_displayComputerAudioConnected, this, &H::on_displayComputerAudioConnected);
    connect(c, &KelmoraConference::sig_dialInByPhone, this, &H::on_displayJoinByPhone);
    connect(c, &KelmoraConference::sig_displayHangUpCallOptions, this, &H::on_displayHangUpCallOptions);
}

bool KelmoraConferenceHomeDialog::computerAudioLook() const
{
    // isHidden() reports just an explicit hide of the label itself; with isVisible() the label
    // would also count as not shown while its window is hidden or minimised. The plain
    // "computer_audio.png" image needs this extra test, the other three looks do not.
    const bool labelShown = !ui->AudioConferencingLabel->isHidden();
    return lookNames("computer_audio_connected.png") || lookNames("computer_audio_muted.png") ||
           lookNames("computer_audio_disconnected.png") || (labelShown && lookNames("computer_audio.png"));
}

// ---- The audio menu ----

void KelmoraConferenceHomeDialog::on_displayAudioMenuDialog()
{
    // The device dialog gives way to the menu first, which also stops its recording and playback.
    closeComputerAudioDialog();
    bool callMe = false;
    if (ControllerConferenceCallSource::instance()->isCallMeEnabled()) {
        // The part before the first ", " decides about call-me: "Canada, Toronto" gives "CANADA"
        // and allows it, "France, Paris" gives "FRANCE" and does not. The user's stored country
        // wins over the conference's primary location, and if both are empty call-me is allowed.
        QString location = DialogSupport::settings()->value(QStringLiteral("ConferenceCountry"), QString()).toString();
        if (location.isEmpty())
            location = conference->getPrimaryLocation();
        const QString country = location.split(QStringLiteral(", ")).first().toUpper();
        callMe = location.isEmpty() || country == QLatin1String("UNITED STATES") || country == QLatin1String("CANADA");
    }
    if (audioMenuDialog) {
        // A second press closes the menu.
        closeWindow(audioMenuDialog);
        return;
    }
    // With neither call-me nor computer audio the menu would have nothing to choose from, so the
    // phone dialog opens directly.
    if (!callMe && !conference->isVOIPEnabled()) {
        on_displayJoinByPhone();
        return;
    }
    audioMenuDialog = new AudioSettingsMenu(this, callMe);
    audioMenuDialog->activateWindow();
    audioMenuDialog->show();
    connect(audioMenuDialog, &AudioSettingsMenu::sig_closeAudioMenuDialog, this,
            &KelmoraConferenceHomeDialog::on_closeAudioMenuDialog);
}

void KelmoraConferenceHomeDialog::on_closeAudioMenuDialog() { closeWindow(audioMenuDialog); }

// ---- The connected-audio popup ----

void KelmoraConferenceHomeDialog::openConnectedAudioPopup(bool computerAudio)
{
    // The member is overwritten without a test, so call this just when no connected-audio popup is
    // open.
    computerAudioConnectedDialog = new ComputerAudioConnected(this, computerAudio);
    computerAudioConnectedDialog->activateWindow();
    computerAudioConnectedDialog->raise();
    computerAudioConnectedDialog->setFocusPolicy(Qt::StrongFocus);
    computerAudioConnectedDialog->show();
    connect(computerAudioConnectedDialog, &ComputerAudioConnected::sig_closeAudioDialog, this,
            &KelmoraConferenceHomeDialog::on_closeAudioDialog);
}

void KelmoraConferenceHomeDialog::on_closeAudioDialog() { closeWindow(computerAudioConnectedDialog); }

void KelmoraConferenceHomeDialog::closeAudioPopups()
{
    closeWindow(audioMenuDialog);
    closeWindow(computerAudioConnectedDialog);
}

// Runs when the connected-audio action is chosen. Normally it starts a fresh audio join without
// video; if the button shows the disconnected look while the conference call is still active, it
// reconnects the devices to the existing call instead of joining again.
void KelmoraConferenceHomeDialog::on_displayComputerAudioConnected(bool, bool)
{
    closeWindow(audioMenuDialog);
    if (lookNames("computer_audio_disconnected") && conference->isConferenceCallActive() &&
        conference->getAudioCallState() != 4) {
        // The bridge still holds the leg: re-apply the devices and carry on.
        resumeWithStoredAudioDevices();
        return;
    }
    on_displayComputerAudioSettings(true, false, false);
}

// The call goes on with the devices of "MicDevName" and "SpkDevName".
void KelmoraConferenceHomeDialog::resumeWithStoredAudioDevices()
{
    auto settings = DialogSupport::settings();
    // The second argument of getDevIDOfDevice() selects the side: true looks among the
    // microphones, false among the speakers. The last argument of setDefaultAudioDevice() is true
    // here, where a call may already be running, and false in the restore methods that run ahead
    // of a start.
    conference->setDefaultAudioDevice(conference->getDevIDOfDevice(settings->value(kMic, QString()).toString(), true),
                                      conference->getDevIDOfDevice(settings->value(kSpk, QString()).toString(), false),
                                      true);
    on_updateAudioIcon(AudioConferencing::ComputerAudioConnected);
    // No new call is started on this path, so the connected handler is called directly to bring
    // the controller's state in line with the icon.
    conference->on_callConnected();
}

// ---- Device restore ----

void KelmoraConferenceHomeDialog::restoreDefaultAudioDevices()
{
    auto settings = DialogSupport::settings();
    int capture = 0, playback = 0;
    conference->getDefaultAudioDevice(&capture, &playback);
    const QString mic = conference->getDeviceNameFromID(capture, true);
    const QString spk = conference->getDeviceNameFromID(playback, false);
    const int count = conference->getAudioDevCount();
    // Negative counts are results with a meaning of their own: -2 clears the stored speaker and -1
    // the stored microphone. Both leave the other name as it was and activate no device. With
    // other counts both names are stored and the pair becomes active.
    if (count == -2) {
        settings->setValue(kSpk, QString());
    } else if (count == -1) {
        settings->setValue(kMic, QString());
    } else {
        settings->setValue(kMic, mic);
        settings->setValue(kSpk, spk);
        conference->setDefaultAudioDevice(capture, playback, false);
    }
}

// The remembered devices when asked for and present, else the system's.
void KelmoraConferenceHomeDialog::restoreAudioDevices(bool remembered, bool dropMissingRemembered, bool *ready)
{
    *ready = false;
    auto settings = DialogSupport::settings();
    // The defaults path returns with *ready still false, so the caller opens the device dialog and
    // the user confirms the system's choice.
    if (!remembered) {
        restoreDefaultAudioDevices();
        return;
    }
    const QString mic = settings->value(QStringLiteral("SavedMicDevName"), QString()).toString();
    const QString spk = settings->value(QStringLiteral("SavedSpkDevName"), QString()).toString();
    const int micId = conference->getDevIDOfDevice(mic, true);
    const int spkId = conference->getDevIDOfDevice(spk, false);
    HOME_LOG(INFO, "Microphone - ID : %d  Name: %s", micId, qPrintable(mic));
    HOME_LOG(INFO, "Speaker    - ID : %d  Name: %s", spkId, qPrintable(spk));
    // The names are stored before the presence test. If a device is missing, the settings
    // therefore still hold the remembered pair, and the method returns with *ready false so that
    // the caller asks the user.
    settings->setValue(kMic, mic);
    settings->setValue(kSpk, spk);
    if (micId == kUnknownDevice || spkId == kUnknownDevice) {
        // Turning the option off makes the next join take the ordinary path instead of failing on
        // the same missing device again.
        if (dropMissingRemembered)
            settings->setValue(QStringLiteral("RememberAudioDevice"), false);
        return;
    }
    conference->setDefaultAudioDevice(micId, spkId, false);
    *ready = true;
}

// ---- The call selection ----

void KelmoraConferenceHomeDialog::openCallSelection()
{
    hidePreloader();
    // An existing dialog is shown again, and the connect below runs on each opening.
    // Qt::UniqueConnection keeps that from adding a second link, which would send the meeting
    // notifications twice on one close.
    if (!voiceConnectionDialog)
        voiceConnectionDialog = new VoiceConnection(this);
    DialogSupport::placeWindow(voiceConnectionDialog);
    voiceConnectionDialog->setModal(true);
    voiceConnectionDialog->show();
    connect(voiceConnectionDialog, &VoiceConnection::sig_closeCallConnectionDialog, this,
            &KelmoraConferenceHomeDialog::on_closeCallConnectionDialog, Qt::UniqueConnection);
}

void KelmoraConferenceHomeDialog::on_closeCallConnectionDialog()
{
    sendMeetingNotifications();
    closeWindow(voiceConnectionDialog);
}

// Decides between an immediate start and the device dialog. Audio counts just when VOIP is
// enabled, and video just when video calls are; restoring the devices then tells whether the user
// still has to choose.
void KelmoraConferenceHomeDialog::on_displayComputerAudioSettings(bool audio, bool video, bool videoRequested)
{
    closeWindow(voiceConnectionDialog);
    // The device list is refreshed before the stored names are looked up, so a headset plugged in
    // or removed since the last join is taken into account.
    conference->refreshAudioDevices();
    const bool audioUsed = audio && conference->isVOIPEnabled();
    bool audioReady = false;
    if (audioUsed) {
        auto settings = DialogSupport::settings();
        // Without the remember option, defaults are filled in when a name is empty; a complete
        // earlier choice stays untouched for the dialog. Neither case sets audioReady, so audio
        // then goes through the dialog.
        if (settings->value(QStringLiteral("RememberAudioDevice"), false).toBool()) {
            restoreAudioDevices(true, true, &audioReady);
        } else if (settings->value(kMic, QString()).toString().isEmpty() ||
                   settings->value(kSpk, QString()).toString().isEmpty()) {
            restoreDefaultAudioDevices();
        }
    }
    bool videoOn = false;
    bool videoReady = true;
    if (video && conference->isVideoCallEnabled())
        videoReady = restoreCamera(videoRequested, &videoOn);
    // A part that is not used does not hold up the start. Remembered audio with video off starts
    // at once; remembered audio with a camera still to be confirmed gives videoOn true and
    // videoReady false, so the dialog opens for both parts.
    if ((!audioUsed || audioReady) && (!videoOn || videoReady)) {
        HOME_LOG(INFO, "Start VOIP Call with the last stored audio devices directly.");
        startVOIPAudioCall(audioUsed, videoOn);
        return;
    }
    openComputerAudioDialog(CONNECT_JOIN, audioUsed, videoOn);
}

// The remembered camera when asked for (it is ready when present), else the
// first camera, which the device dialog lets the user confirm; a remembered
// choice to join without video needs no dialog.
bool KelmoraConferenceHomeDialog::restoreCamera(bool videoRequested, bool *videoOn)
{
    auto settings = DialogSupport::settings();
    *videoOn = true;
    // A remembered camera takes precedence over the remembered yes/no choice for video. If it is
    // no longer present, the option is turned off and false is returned with *videoOn still true,
    // which brings up the device dialog with its video part.
    if (settings->value(QStringLiteral("RememberVideoDevice"), false).toBool()) {
        const QString id = settings->value(QStringLiteral("SavedCameraID"), QString()).toString();
        const QString name = settings->value(QStringLiteral("SavedCameraName"), QString()).toString();
        const QString found = conference->getCameraNameById(id);
        HOME_LOG(INFO, "Saved camera - ID : %s  Name: %s", qPrintable(id), qPrintable(found));
        settings->setValue(kCameraId, id);
        settings->setValue(kCameraName, name);
        if (found != kNoCamera) {
            conference->saveStreamingCameraID(id);
            return true;
        }
        settings->setValue(QStringLiteral("RememberVideoDevice"), false);
        return false;
    }
    bool ready = false;
    // An explicit request for video skips the remembered choice. Otherwise a saved "no" gives
    // *videoOn false and ready true, so no camera question is asked, while a saved "yes" gives
    // true and false and still leads to the dialog.
    if (!videoRequested && settings->value(QStringLiteral("RememberVideoSelection"), false).toBool()) {
        *videoOn = settings->value(QStringLiteral("SavedVideoSelection"), false).toBool();
        ready = !*videoOn;
    }
    // The first camera is stored just when no id is set; an earlier id is kept without checking
    // that the camera is present. Without a camera both keys are written as empty text.
    if (settings->value(kCameraId, QString()).toString().isEmpty()) {
        if (conference->getCameraCount() != 0) {
            const QString id = conference->getFirstCameraId();
            settings->setValue(kCameraId, id);
            settings->setValue(kCameraName, conference->getCameraNameById(id));
            conference->saveStreamingCameraID(id);
        } else {
            settings->setValue(kCameraId, QString());
            settings->setValue(kCameraName, QString());
        }
    }
    return ready;
}

void KelmoraConferenceHomeDialog::openComputerAudioDialog(eConnectAction action, bool audio, bool video)
{
    // The signals are connected once, when the dialog is created. Connecting on reuse as well
    // would start the call several times from one answer.
    if (!computerAudioDialog) {
        computerAudioDialog = new ComputerAudio(this, audio, video);
        connect(computerAudioDialog, &ComputerAudio::sig_closeComputerAudioSettingsDialog, this,
                &KelmoraConferenceHomeDialog::on_closeComputerAudioSettingsDialog);
        connect(computerAudioDialog, &ComputerAudio::sig_closeAudioSettingsStartCall, this,
                &KelmoraConferenceHomeDialog::on_closeAudioSettingsStartCall);
    }
    computerAudioDialog->setConnectAction(action, audio, video);
    computerAudioDialog->setDialogPosition();
    computerAudioDialog->setModal(true);
    computerAudioDialog->show();
}

void KelmoraConferenceHomeDialog::closeComputerAudioDialog()
{
    // The alert may be sitting hidden behind the device dialog. It is released before the test
    // below, so a new device failure after this call finds a null member and can show an alert
    // again.
    closeWindow(deviceFailedAlert);
    if (!computerAudioDialog)
        return;
    conference->stopRecord();
    conference->stopWavFilePlayback();
    // Cut before hiding, so that a signal sent while the dialog goes away cannot enter its close
    // or start slots again. The dialog itself lives on until the event loop deletes it.
    disconnect(computerAudioDialog, nullptr, this, nullptr);
    closeWindow(computerAudioDialog);
}

void KelmoraConferenceHomeDialog::startVOIPAudioCall(bool audio, bool video)
{
    HOME_LOG(INFO, "startVOIPAudioCall audio [%d] video [%d]", audio, video);
    // Both flags are set before the checks, even during a quit, because failures that arrive later
    // are judged by what this latest attempt asked for.
    isAudioCallAttempted = audio;
    isVideoCallAttempted = video;
    bool audioFailed = false, videoFailed = false;
    // Audio needs both a known microphone and a known speaker; if one is missing, no audio call
    // starts. Video is checked separately and can start although audio failed. Video that is not
    // enabled is skipped and does not count as a failure.
    if (!quitInProgress && audio) {
        auto settings = DialogSupport::settings();
        const int micId = conference->getDevIDOfDevice(settings->value(kMic, QString()).toString(), true);
        const int spkId = conference->getDevIDOfDevice(settings->value(kSpk, QString()).toString(), false);
        if (micId == kUnknownDevice || spkId == kUnknownDevice) {
            HOME_LOG(INFO, "AUDIO device is not available.");
            computerAudioEstablished = false;
            audioFailed = true;
        } else {
            HOME_LOG(INFO, "Microphone - ");
            conference->displayDeviceInformation(micId);
            HOME_LOG(INFO, "Speaker - ");
            conference->displayDeviceInformation(spkId);
            conference->audioCallStart(micId, spkId);
        }
    }
    if (!quitInProgress && video && conference->isVideoCallEnabled()) {
        if (!conference->getFirstCameraId().isEmpty()) {
            conference->startVideo();
        } else {
            HOME_LOG(INFO, "Camera is not available.");
            videoFailed = true;
        }
    }
    // The device failures, unless the device dialog is open.
    if (!computerAudioDialog && (audioFailed || videoFailed))
        on_AudioCallNetworkError(static_cast<AudioConferencing::eAudioCallFailedErrorCode>(
            audioFailed && videoFailed ? 5 : audioFailed ? 3 : 4));
    statisticsLogCounter = 0;
}

void KelmoraConferenceHomeDialog::on_closeAudioSettingsStartCall(eConnectAction action, bool audioCall, bool videoCall)
{
    // The dialog must be gone before a call starts: startVOIPAudioCall() reports a missing device
    // just when computerAudioDialog is null, so with the old order of steps reversed the failure
    // would pass without an alert.
    closeComputerAudioDialog();
    HOME_LOG(INFO, "on_closeAudioSettingsStartCall[ connectAction  %d audioCall %d videoCall %d]", action, audioCall,
             videoCall);
    // Example: a device change with audio starts a new call when no conference call is active, but
    // during an active one it skips this branch and ends in the last, which re-applies the
    // devices. A join with audio starts here in both cases.
    if (audioCall && (action == CONNECT_JOIN || !conference->isConferenceCallActive())) {
        startVOIPAudioCall(audioCall, videoCall);
    } else if (action != CONNECT_DEVICE_CHANGE && videoCall) {
        startVOIPAudioCall(false, true);
    } else if (action == CONNECT_DEVICE_CHANGE) {
        resumeWithStoredAudioDevices();
        if (videoCall) {
            if (conference->isVideoStarted())
                conference->emitCameraConnectionConnected();
            else
                conference->startVideo();
        }
    }
}

void KelmoraConferenceHomeDialog::on_closeComputerAudioSettingsDialog()
{
    closeComputerAudioDialog();
    if (!DialogSupport::settings()->value(QStringLiteral("MeetingNotification"), 0).toBool())
        displayCallSelectionDialog();
}

void KelmoraConferenceHomeDialog::on_callMeOptionSelected()
{
    // An open phone dialog is left as it is. The pointer is tested again after
    // on_displayJoinByPhone(), since that call is not assumed to have created the dialog.
    if (conferenceCallInfoDialog)
        return;
    on_displayJoinByPhone();
    if (conferenceCallInfoDialog)
        conferenceCallInfoDialog->showCallMe();
}

// Returns the button to the phone look after a call. The audio library is shut down just during a
// quit and when the meeting uses or is configured for VOIP; after an ordinary hang-up it stays
// ready for the next join.
void KelmoraConferenceHomeDialog::on_callCleanup()
{
    HOME_LOG(INFO, "on_callCleanup[ Meeting Quit: %d Voip call: %d]", quitInProgress, conference->isVOIPEnabled());
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    if (quitInProgress && (conference->isVOIPEnabled() || conference->isVOIPConfigured())) {
        HOME_LOG(INFO, "Audio Library Uninit");
        // After sleep the stack stays for the meeting's return.
        if (sleepModeActive != 1)
            conference->audioApplicationDestroy();
    }
}

// ---- Failures ----

void KelmoraConferenceHomeDialog::on_AudioCallNetworkError(AudioConferencing::eAudioCallFailedErrorCode reason)
{
    HOME_LOG(ERROR, "on_AudioCallNetworkError - %d", int(reason));
    // This runs ahead of the switch, so the controller gets the code even when the switch then
    // ignores it.
    conference->setCameraCaptureState(int(reason));
    switch (int(reason)) {
    case 1: {
        HOME_LOG(INFO, "isAudioCallAttempted %d isVideoCallAttempted %d", isAudioCallAttempted, isVideoCallAttempted);
        if (!isAudioCallAttempted)
            return;
        // Copied before the teardown, so that the choice between the two alerts does not depend on
        // what ending the call does to the flag.
        const bool withVideo = isVideoCallAttempted;
        on_updateAudioIcon(AudioConferencing::ComputerAudioDisconnected);
        endAudioCall();
        if (withVideo) {
            // The camera stream goes with the call.
            videoDisconnectError(true, false);
            audioVideoCallConnFailed();
        } else {
            audioCallConnFailed();
        }
        return;
    }
    case 2:
        // A poor-network report without an attempted audio call is dropped; it would otherwise end
        // a call that was not started from here.
        if (!isAudioCallAttempted)
            return;
        on_updateAudioIcon(AudioConferencing::ComputerAudioDisconnected);
        endAudioCall();
        conference->handleAudioCallFailure();
        showPoorNetworkAlert();
        return;
    case 3:
        on_updateAudioIcon(AudioConferencing::ComputerAudioDisconnected);
        // With the device dialog open the user is already choosing a device, so the alert is left
        // out. The icon still changes, as it shows the state of the audio and not of the dialog.
        if (!computerAudioDialog)
            showAudioDeviceFailedAlert();
        return;
    case 4:
        if (!computerAudioDialog)
            showVideoDeviceFailedAlert();
        return;
    case 5:
        on_updateAudioIcon(AudioConferencing::ComputerAudioDisconnected);
        if (!computerAudioDialog)
            showAudioVideoDeviceFailedAlert();
        return;
    case 6:
        HOME_LOG(INFO, "isAudioCallAttempted %d isVideoCallAttempted %d", isAudioCallAttempted, isVideoCallAttempted);
        // Handles the video-only attempt. When audio was attempted too, this code is ignored, and
        // the combined alert comes from code 1.
        if (!isAudioCallAttempted && isVideoCallAttempted) {
            videoDisconnectError(true, false);
            videoCallConnFailed();
        }
        return;
    default:
        return;
    }
}

// Counts the failures of one kind and shows the alert for the first three. The alert and the
// counter are passed by reference so that the caller's members change; logLine must be a format
// with one %d.
void KelmoraConferenceHomeDialog::connectionFailedAlert(AlertDialog *&alert, int &counter, bool audio, bool video,
                                                        const char *logLine,
                                                        void (KelmoraConferenceHomeDialog::*retry)(),
                                                        void (KelmoraConferenceHomeDialog::*cancel)())
{
    if (alert)
        return;
    // Trace from 0: the first three failures take 0, 1 and 2 and pass 1, 2 and 3 to the layout. A
    // fourth takes 3, logs 4 and resets. The answer slots already reset at 3, so the fourth step
    // is reached when the third alert went away without an answer.
    const int taken = counter++;
    if (taken >= 3) {
        // The fourth failure in a row opens nothing and starts a new round.
        HOME_LOG(INFO, logLine, counter);
        counter = 0;
        return;
    }
    alert = new AlertDialog(this, 184, 450);
    alert->setTitle(QStringLiteral("Your connection has failed"));
    alert->placeWindow();
    alert->isCenterButton(true);
    alert->setConnectionFailedLayout(2, counter, audio, video);
    alert->show();
    // Cancel is passed twice, so Esc on this alert has the same effect as its cancel button.
    connectAnswers(alert, this, retry, cancel, cancel);
}

void KelmoraConferenceHomeDialog::audioCallConnFailed()
{
    connectionFailedAlert(audioCallFailedAlert, audioCallFailCount, true, false, "audioCallConnFailed %d",
                          &KelmoraConferenceHomeDialog::on_audioCallRetryConnection,
                          &KelmoraConferenceHomeDialog::on_audioCallCancelConnection);
}

void KelmoraConferenceHomeDialog::videoCallConnFailed()
{
    connectionFailedAlert(videoCallFailedAlert, videoCallFailCount, false, true, "videoCallConnFailed %d",
                          &KelmoraConferenceHomeDialog::on_videoCallRetryConnection,
                          &KelmoraConferenceHomeDialog::on_videoCallCancelConnection);
}

void KelmoraConferenceHomeDialog::audioVideoCallConnFailed()
{
    connectionFailedAlert(audioVideoCallFailedAlert, audioVideoCallFailCount, true, true,
                          "audioVideoCallConnFailed %d", &KelmoraConferenceHomeDialog::on_audioVideoCallRetryConnection,
                          &KelmoraConferenceHomeDialog::on_audioVideoCallCancelConnection);
}

void KelmoraConferenceHomeDialog::on_videoCallRetryConnection()
{
    closeWindow(videoCallFailedAlert);
    // After the first and second failure a new video start follows; after the third the alert
    // closes and a new round begins with the next failure.
    if (videoCallFailCount <= 2)
        startVOIPAudioCall(false, true);
    else
        videoCallFailCount = 0; // no phone step for video
}

void KelmoraConferenceHomeDialog::on_videoCallCancelConnection()
{
    closeWindow(videoCallFailedAlert);
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    // Cancelling the third alert opens the phone dialog; cancelling the first or second keeps the
    // count, so the next failure goes on from there.
    if (videoCallFailCount >= 3) {
        videoCallFailCount = 0;
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        on_displayJoinByPhone();
    }
}

void KelmoraConferenceHomeDialog::on_audioVideoCallRetryConnection()
{
    closeWindow(audioVideoCallFailedAlert);
    // The counter is still 1 or 2 when a retry makes sense. At 3 the same button leads to the
    // phone dialog, and the reset gives a later join its full three attempts.
    if (audioVideoCallFailCount > 2) {
        audioVideoCallFailCount = 0;
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        on_displayJoinByPhone();
    } else {
        startVOIPAudioCall(true, true);
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    }
    resetVideoButton();
}

void KelmoraConferenceHomeDialog::on_audioVideoCallCancelConnection()
{
    closeWindow(audioVideoCallFailedAlert);
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    resetVideoButton();
    if (audioVideoCallFailCount >= 3) {
        audioVideoCallFailCount = 0;
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        on_displayJoinByPhone();
    }
}

void KelmoraConferenceHomeDialog::on_audioCallRetryConnection()
{
    closeWindow(audioCallFailedAlert);
    if (audioCallFailCount > 2) {
        // After three failures the button offered phone dial-in.
        audioCallFailCount = 0;
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        on_displayJoinByPhone();
        return;
    }
    startVOIPAudioCall(true, false);
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
}

void KelmoraConferenceHomeDialog::on_audioCallCancelConnection()
{
    closeWindow(audioCallFailedAlert);
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    // The counter is tested after the alert is closed, and closing does not change it. Below 3 the
    // phone dialog stays away and the count is kept.
    if (audioCallFailCount >= 3) {
        audioCallFailCount = 0;
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        on_displayJoinByPhone();
    }
}

void KelmoraConferenceHomeDialog::showPoorNetworkAlert()
{
    if (poorNetworkAlert)
        return;
    poorNetworkAlert = new AlertDialog(this, 217, 450);
    poorNetworkAlert->setTitle(QStringLiteral("Network Issues Exist"));
    poorNetworkAlert->placeWindow();
    poorNetworkAlert->setConnectionFailedLayout(1, 0, true, false);
    poorNetworkAlert->setDescription(QStringLiteral("Your connection is poor and will affect your audio quality."));
    poorNetworkAlert->isCenterButton(false);
    poorNetworkAlert->show();
    // Accepting opens the device dialog for a new audio join, rejecting goes to the phone dialog,
    // and Esc closes the alert with the button left in the disconnected look.
    connectAnswers(poorNetworkAlert, this, &KelmoraConferenceHomeDialog::on_networkSwitchAudio,
                   &KelmoraConferenceHomeDialog::on_networkSwitchPhone,
                   &KelmoraConferenceHomeDialog::on_closeNetworkFailedError);
}

void KelmoraConferenceHomeDialog::on_networkSwitchAudio()
{
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    closeWindow(poorNetworkAlert);
    if (!computerAudioDialog)
        openComputerAudioDialog(CONNECT_JOIN, true, false);
}

void KelmoraConferenceHomeDialog::on_networkSwitchPhone()
{
    closeWindow(poorNetworkAlert);
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    on_displayJoinByPhone();
}

void KelmoraConferenceHomeDialog::on_closeNetworkFailedError()
{
    closeWindow(poorNetworkAlert);
    on_updateAudioIcon(AudioConferencing::ComputerAudioDisconnected);
}

// Clears the windows that belong to a running call and ends the audio, even if the alert is
// already up. The alert itself is built just when none exists, so repeated reports do not stack.
void KelmoraConferenceHomeDialog::showAudioDeviceFailedAlert()
{
    closeWindow(computerAudioConnectedDialog);
    on_closeHangupCall();
    closeWindow(endConfLogoutAlert);
    endAudioCall();
    conference->handleAudioCallFailure();
    if (!deviceFailedAlert)
        buildDeviceFailedAlert(true, false, &KelmoraConferenceHomeDialog::on_audioDeviceFailed);
}

void KelmoraConferenceHomeDialog::showVideoDeviceFailedAlert()
{
    if (computerAudioDialog || deviceFailedAlert)
        return;
    // The controller is told about the camera failure before the alert appears. Unlike the audio
    // variants, this one leaves the audio call running.
    conference->emitCameraConnectionFailed();
    buildDeviceFailedAlert(false, true, &KelmoraConferenceHomeDialog::on_videoDeviceFailed);
}

void KelmoraConferenceHomeDialog::showAudioVideoDeviceFailedAlert()
{
    // An existing alert stops the whole method here, including the teardown of the call, whereas
    // the audio-only variant ends the call first and tests afterwards.
    if (deviceFailedAlert)
        return;
    conference->emitCameraConnectionFailed();
    endAudioCall();
    conference->handleAudioCallFailure();
    buildDeviceFailedAlert(true, true, &KelmoraConferenceHomeDialog::on_audioVideoDeviceFailed);
}

void KelmoraConferenceHomeDialog::buildDeviceFailedAlert(bool audio, bool video,
                                                         void (KelmoraConferenceHomeDialog::*accepted)())
{
    deviceFailedAlert = new AlertDialog(this, 167, 450);
    deviceFailedAlert->setTitle(QStringLiteral("Your connection has failed"));
    deviceFailedAlert->placeWindow();
    deviceFailedAlert->setDescription(QStringLiteral("We detect an issue with the device you have selected."));
    deviceFailedAlert->isCenterButton(true);
    deviceFailedAlert->setConnectionFailedLayout(3, 0, audio, video);
    deviceFailedAlert->show();
    connectAnswers(deviceFailedAlert, this, accepted, &KelmoraConferenceHomeDialog::on_audioVideoDeviceClosed,
                   &KelmoraConferenceHomeDialog::on_audioVideoDeviceClosed);
}

// Hides the alert and opens the device dialog in device-change mode. The alert is hidden and not
// closed, so the member stays set; closeComputerAudioDialog() releases it together with the
// dialog. If the dialog is already open, nothing changes.
void KelmoraConferenceHomeDialog::on_audioDeviceFailed()
{
    if (computerAudioDialog)
        return;
    if (deviceFailedAlert)
        deviceFailedAlert->hide();
    openComputerAudioDialog(CONNECT_DEVICE_CHANGE, true, false);
}

// Same steps as for audio, but the dialog opens with just its video part.
void KelmoraConferenceHomeDialog::on_videoDeviceFailed()
{
    if (computerAudioDialog)
        return;
    if (deviceFailedAlert)
        deviceFailedAlert->hide();
    openComputerAudioDialog(CONNECT_DEVICE_CHANGE, false, true);
}

// The combined variant: one dialog lets the user replace audio devices and camera together, and
// its answer goes through on_closeAudioSettingsStartCall().
void KelmoraConferenceHomeDialog::on_audioVideoDeviceFailed()
{
    if (computerAudioDialog)
        return;
    if (deviceFailedAlert)
        deviceFailedAlert->hide();
    openComputerAudioDialog(CONNECT_DEVICE_CHANGE, true, true);
}

// Dismissing the alert starts no call and opens no dialog. The member becomes null, so the next
// device failure can show a new alert.
void KelmoraConferenceHomeDialog::on_audioVideoDeviceClosed() { closeWindow(deviceFailedAlert); }
