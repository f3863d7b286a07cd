// The meeting as the panel follows it: the meeting-details update, recording,
// lock, invitation, the audio looks and the dial-in dialog.
#include "KelmoraConferenceHomeDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "ConferenceCallInfoDialog.h"
#include "CustomizeConfCall.h"
#include "DialogSupport.h"
#include "GenericToastDialog.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "MeetingInvite.h"
#include "PlatformUtilities.h"
#include "PreloaderDialog.h"
#include "VoiceConnection.h"

#include <QDateTime>
#include <QMovie>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// The image name stays readable in the returned sheet, and updateMeetingLock() searches the
// button's sheet for it to learn which look is showing. Hovering shows the same arrow for both
// looks.
QString statusLook(const char *image)
{
    return QStringLiteral("QPushButton{border:none;background-image: url(:/Images/images/%1);background-repeat: "
                          "no-repeat;background-position: center center;}QPushButton:hover{background-image: "
                          "url(:/Images/images/ic_status_hover_arrow.png);}QToolTip{background:white;color:black;}")
        .arg(QLatin1String(image));
}

// Builds the record button's sheet from three image files. The three-argument arg() fills all
// placeholders in one pass, so a percent sign inside a file name is not taken for another
// placeholder.
QString recordButtonStyle(const char *normal, const char *pressed, const char *hover)
{
    return QStringLiteral("QPushButton{background-image: url(:/Images/images/%1);background-repeat: no-repeat;"
                          "background-position: center center;border:none;}"
                          "QPushButton:pressed{image: url(:/Images/images/%2);border:none;}"
                          "QPushButton:hover{background-image: url(:/Images/images/%3);}"
                          "QToolTip{background:white;color:black;}")
        .arg(QLatin1String(normal), QLatin1String(pressed), QLatin1String(hover));
}

// updateRecordingState() calls the recording completion slots itself when a status update shows
// the change, and this fills their parameter. Both slots leave the parameter unnamed, so the
// values here do not steer them.
ServerResponse successResponse()
{
    ServerResponse response;
    response.ResponseStatus = 200;
    response.StatusCode = 1;
    response.HttpResponseCode = 200;
    return response;
}

}  // namespace

// Returns how many milliseconds remain until one minute before the meeting's time limit, or 0 if
// the start time cannot be parsed. Past that point the result is negative, and the caller arms no
// timer for zero or less. A start at 10:00:05.5 with 60 minutes, asked at 10:30:05.500, gives
// 1,800,000 - 60,000 = 1,740,000 ms, or 29 minutes.
qint64 KelmoraConferenceHomeDialog::timeLimitDelayMs(const QString &startTime, int durationMinutes,
                                                    const QDateTime &now)
{
    // The service may shorten the fraction ("...:05.5"); pad it to three digits.
    const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    QString padded = startTime;
    // The full form has 23 characters, so a time ending in ":05.5" has 21 and gains two zeros,
    // becoming ":05.500".
    while (padded.size() < format.size())
        padded += QLatin1Char('0');
    QDateTime start = QDateTime::fromString(padded + QLatin1Char('Z'), format + QLatin1Char('Z'));
    if (!start.isValid())
        return 0;
    // The trailing Z was matched as a plain letter, so the parsed value counts as local time. This
    // relabels the same digits as UTC without converting them; without it the limit would be off
    // by the machine's UTC offset.
    start.setTimeSpec(Qt::UTC);
    // 64-bit throughout: a long meeting's limit overflows 32-bit milliseconds.
    const qint64 end = start.toMSecsSinceEpoch() + qint64(durationMinutes) * 60 * 1000;
    return end - now.toMSecsSinceEpoch() - 60000;
}

// Takes one meeting-details record and brings the panel in line with it. The plain fields are
// copied first because the later steps read them: updateRecordingState(), for one, tests
// conferenceRunning and not the record.
void KelmoraConferenceHomeDialog::on_UpdateMeetingDetails(pConferenceInfo info)
{
    // The record is the controller's and arrives queued: a result delivered
    // after the controller replaced or released it is not read.
    if (!info || info != conference->getConferenceInfo())
        return;
    // Keeps the usage statistics from filling the log. After a reset, ten updates raise the
    // counter from 0 to 10 and the eleventh writes the statistics.
    if (memoryLogCounter > 9) {
        HOME_LOG(INFO, "========================Statistics [Memory and CPU Usage] ========================");
        getMemoryUsage();
        HOME_LOG(INFO, "==================================================================================");
        memoryLogCounter = 0;
    } else {
        ++memoryLogCounter;
    }

    ui->MeetingID->setText(formatMeetingId(QString::fromStdString(info->SessionID)));
    ui->MeetingID->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Later code uses these copies between updates, for example meetingLink when an invitation is
    // composed, so they hold the values of the last accepted record.
    screenSharingStatus = info->Meeting.ScreenSharingStatus;
    conferenceRunning = info->IsRunning;
    meetingRecordingEnabled = info->IsRecording;
    conferenceLocked = info->Locked;
    meetingLink = QString::fromStdString(info->Meeting.ViewerURL);

    ConferencePreference preferences;
    preferences.RollCallOnInt = info->RollCallOn;
    preferences.ToneOnEnter = info->IsToneOnEnter;
    preferences.NameAnnounceHostOnly = info->IsNameAnnounceHostOnly;
    preferences.NameAnnounceAll = info->IsNameAnnounceAll;
    preferences.ToneOnExit = info->IsToneOnExit;
    preferences.ExitToneHostOnly = info->IsExitToneHostOnly;
    preferences.ExitToneOn = info->IsExitToneOn;
    preferences.HostRequired = info->IsHostRequired;
    preferences.MuteAll = info->IsMuteAll;
    preferences.DialOutEnabled = info->IsDialOutEnabled;
    preferences.AttendeePinEnabled = info->IsAttendeePinEnabled;
    preferences.HostJoinedAnnouncementEnabled = info->IsHostJoinedAnnouncementEnabled;
    preferences.HostLeftAnnouncementEnabled = info->IsHostLeftAnnouncementEnabled;
    conference->setConferencePreferences(preferences);
    conference->setAccountSettingFlag(info->TollFreeEnabled);
    conference->setMeetingCustomInfo(info->CustomInfo);

    // Custom conference text in the record switches VoIP off for this meeting. If VoIP is not
    // configured at all, voipEnabledForMeeting keeps its earlier value.
    if (conference->isVOIPConfigured()) {
        voipEnabledForMeeting = info->CustomInfo.MeetingCustomInfo.empty();
        conference->setVOIPEnabled(voipEnabledForMeeting);
    }

    updateMeetingLock(*info);
    updateRecordingState(*info);

    const MeetingCustomization custom = conference->getMeetingCustomInfo();
    // A meeting that hides its participant count gets an empty label, which also removes a number
    // shown by an earlier update.
    ui->ParticipantCount->setText(custom.doNotDisplayParticipantCount != 0
                                      ? QString()
                                      : QString::number(info->Meeting.ParticipantCount));

    if (info->Meeting.IsSendKeyframe)
        HOME_LOG(INFO, "generateKeyFrame - Host Presenter");

    startMeetingDurationTimer(*info);

    // Asked once, so that the notifications, the button look and the dial-in dialog all act on the
    // same answer within this update.
    const bool callActive = isConferenceCallActive();
    if (callActive)
        sendMeetingNotifications();
    // Must come before updateHostMute(), which looks for a connected look to turn into a muted
    // one. A call first seen as active here can then show the host's mute in the same update.
    updateAudioLook(callActive);
    if (conferenceCallInfoDialog)
        conferenceCallInfoDialog->updateConferenceCallInfoDialog(callActive);
    updateHostMute();
}

void KelmoraConferenceHomeDialog::setLockLook(bool locked)
{
    ui->PresenceStatus->setStyleSheet(statusLook(locked ? "ic_status_lock.png" : "ic_status_online.png"));
}

// Follows the lock reported by the service. meetingLockState is -1 until the first record arrives,
// then 0 for unlocked and 1 for locked. After that a change is acted on while the conference runs,
// and the meeting's own lock is brought along if it differs.
void KelmoraConferenceHomeDialog::updateMeetingLock(const ConferenceInfo &info)
{
    // The first record decides the starting state. An unlocked meeting leaves the button's look as
    // it is; a locked one switches it.
    if (meetingLockState == -1) {
        meetingLockState = info.Meeting.IsMeetingLocked ? 1 : 0;
        HOME_LOG(INFO, "Meeting Lock Status: %d", meetingLockState);
        if (meetingLockState == 1) {
            setLockLook(true);
            ui->PresenceStatus->setToolTip(QStringLiteral("Lock/UnLock"));
        }
    }
    if (!info.IsRunning)
        return;
    const QString look = ui->PresenceStatus->styleSheet();
    // Look and state must both still show the opposite, so a change is handled once. With state 0,
    // the online look and Locked true, the state becomes 1, the lock look is set and
    // lockMeeting(true) is sent if the meeting itself is not locked. The next record finds the
    // lock look and does nothing.
    if (info.Locked && look.contains(QLatin1String("ic_status_online")) && meetingLockState != 1) {
        meetingLockState = 1;
        setLockLook(true);
        ui->PresenceStatus->setToolTip(QStringLiteral("Lock/UnLock"));
        if (!info.Meeting.IsMeetingLocked)
            conference->lockMeeting(true);
    } else if (!info.Locked && look.contains(QLatin1String("ic_status_lock")) && meetingLockState == 1) {
        meetingLockState = 0;
        setLockLook(false);
        if (info.Meeting.IsMeetingLocked)
            conference->lockMeeting(false);
    }
}

// Advances recordingState from the reported status. A start goes 1 (requested), 2 (completed), 3
// (confirmed by a status of 1); a stop goes 4 (requested), 5 (completed), 0 (confirmed). Waiting
// in 2 and 5 for the matching report keeps a late, outdated status from being taken for a new stop
// or start.
void KelmoraConferenceHomeDialog::updateRecordingState(const ConferenceInfo &info)
{
    // recordingPromptState becomes 3 further down, so the question comes with a later update, and
    // just if audio and sharing are still absent by then. The null test on the alert prevents a
    // second question while one is open.
    if (recordingPromptState == 3 && recordingState == 3 && !conferenceRunning && !isSharing && !sessionStarted) {
        hidePreloader();
        if (genericToast)
            on_destroyToast();
        if (!recordingContinueAlert) {
            recordingContinueAlert =
                makeAlert(this, QStringLiteral("Meeting Recording"), ALERT_INFO,
                          QStringLiteral("Screen sharing or audio is not active.\nWould you like to continue recording?"),
                          false);
            recordingContinueAlert->setYesNoButtons();
            recordingContinueAlert->setModal(true);
            // The alert is shown without blocking, so the answer comes back through these two
            // slots while updates keep arriving.
            connect(recordingContinueAlert, &QDialog::accepted, this,
                    &KelmoraConferenceHomeDialog::on_RecordContinueButtonClicked);
            connect(recordingContinueAlert, &QDialog::rejected, this,
                    &KelmoraConferenceHomeDialog::on_RecordStopButtonClicked);
            recordingContinueAlert->show();
        }
    }
    const int status = info.Meeting.RecordingStatus;
    if (status == 1) {
        // 1 means audio or sharing was active during this recording, and 3 means it has since
        // ended and the user should be asked. The step to 3 needs a previous 1, so after the user
        // chose to continue (2) the question returns only once activity has started and stopped
        // again.
        if (conferenceRunning || (isSharing && sessionStarted))
            recordingPromptState = 1;
        else if (!conferenceRunning && !isSharing && recordingPromptState == 1)
            recordingPromptState = 3;
        // The service records although this panel asked for nothing. The completion slot is run
        // from here so that the button and toast appear as after a local start; it moves the state
        // on to 2.
        if (recordingState == 0) {
            recordingState = 1;
            on_StartMeetingRecordingComplete(successResponse());
        } else if (recordingState == 2) {
            recordingState = 3;
        }
        return;
    }
    if (status == 0) {
        if (recordingState == 0)
            recordingPromptState = 0;
        // Starts recording by the same path as a press of the button, so that handler's checks and
        // its question apply here too. Its state of 1 matches neither test below.
        if (info.RecordState == 2 && info.IsRecording && recordingState == 0)
            on_RecordMeetingButton_clicked();
    }
    // A confirmed recording has ended without a local stop request, which would have set the state
    // to 4 already. The completion slot resets the button and leaves the state at 5 until the next
    // update.
    if (recordingState == 3) {
        recordingState = 4;
        on_StopMeetingRecordingComplete(successResponse());
    } else if (recordingState == 5) {
        recordingState = 0;
    }
}

// Arms the time limit once. Details arrive repeatedly, and the existing timer makes later calls
// return at once. A duration of 0 sets no limit.
void KelmoraConferenceHomeDialog::startMeetingDurationTimer(const ConferenceInfo &info)
{
    if (meetingDurationTimer || info.Meeting.MeetingDurationMins == 0)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 wait = timeLimitDelayMs(QString::fromStdString(info.Meeting.StartTime), info.Meeting.MeetingDurationMins, now);
    if (wait <= 0)
        return;
    HOME_LOG(INFO, "Meeting duration check timer for %lld msec", static_cast<long long>(wait));
    // The deadline is stored as an absolute time, from the same clock reading as the wait, so that
    // onMeetingDurationTimer() can work out what is left after a partial step.
    meetingTimeLimitAt = now.toMSecsSinceEpoch() + wait;
    meetingDurationTimer = new QTimer(this);
    meetingDurationTimer->setSingleShot(true);
    connect(meetingDurationTimer, &QTimer::timeout, this, &KelmoraConferenceHomeDialog::onMeetingDurationTimer);
    // 30 days are 2,592,000,000 ms, but an int holds at most 2,147,483,647. The first step then
    // runs for that maximum and leaves about 444,516,353 ms for the next.
    meetingDurationTimer->start(int(std::min<qint64>(wait, INT_MAX)));
}

// QTimer counts in int milliseconds (about 24.8 days); a longer limit is
// reached in several steps.
void KelmoraConferenceHomeDialog::onMeetingDurationTimer()
{
    const qint64 left = meetingTimeLimitAt - QDateTime::currentMSecsSinceEpoch();
    // Time is left after a capped step, or if the timer fired slightly early. The single-shot
    // timer has to be started again in both cases.
    if (left > 0 && meetingDurationTimer) {
        meetingDurationTimer->start(int(std::min<qint64>(left, INT_MAX)));
        return;
    }
    on_tokenExpiry();
}

// The audio button's style sheet doubles as the record of the audio state, and this tests it by
// substring. The file extension matters: "phone_audio.png" does not match
// "phone_audio_connected.png", while "computer_audio_disconnected" without an extension matches
// any file name containing it.
bool KelmoraConferenceHomeDialog::lookNames(const char *text) const
{
    return ui->ConferenceServiceInfoButton->styleSheet().contains(QLatin1String(text));
}

// Corrects the button when its look disagrees with the actual call. A look that already fits
// matches none of the tests, so repeated updates change nothing.
void KelmoraConferenceHomeDialog::updateAudioLook(bool conferenceCallActive)
{
    if (conferenceCallActive) {
        if (lookNames("phone_audio.png") || lookNames("computer_audio_disconnected")) {
            HOME_LOG(INFO, "Audio Conference connected - PHONE_AUDIO_CONNECTED");
            on_updateAudioIcon(AudioConferencing::PhoneAudioConnected);
        }
        if (lookNames("computer_audio.png")) {
            HOME_LOG(INFO, "Audio Conference connected - COMPUTER_AUDIO_CONNECTED");
            on_updateAudioIcon(AudioConferencing::ComputerAudioConnected);
        }
        return;
    }
    if (lookNames("phone_audio_connected.png") || lookNames("phone_audio_muted.png")) {
        HOME_LOG(INFO, "Audio Conference Disconnected");
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    }
    if (lookNames("computer_audio_connected.png") || lookNames("computer_audio_muted.png")) {
        HOME_LOG(INFO, "Audio Conference Disconnected");
        // The call is ended before the look changes, because endAudioCall() tests the current look
        // to decide what kind of call it has to leave.
        endAudioCall();
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    }
}

// Changes the look, the local audio and localAudioMuted together, but just if the button shows the
// given look. Callers can therefore try the phone and the computer variant in turn, and the one
// that does not apply has no effect.
void KelmoraConferenceHomeDialog::swapMuteLook(const char *look, AudioConferencing::eAudioConferencingIcon icon,
                                               bool mute)
{
    if (!lookNames(look))
        return;
    on_updateAudioIcon(icon);
    conference->muteLocalAudio(mute);
    localAudioMuted = mute;
}

// Mirrors the host's mute state in the conference onto this panel. With no host participant (id 0)
// the host counts as not muted, so an earlier mute is lifted.
void KelmoraConferenceHomeDialog::updateHostMute()
{
    const int host = conference->getConferenceHostParticipantID();
    if (host != 0 && conference->getMuteStatus(host)) {
        swapMuteLook("phone_audio_connected.png", AudioConferencing::PhoneAudioMuted, true);
        swapMuteLook("computer_audio_connected.png", AudioConferencing::ComputerAudioMuted, true);
        return;
    }
    // Without a local mute there is nothing to lift, and the style sheet need not be searched.
    if (!localAudioMuted)
        return;
    swapMuteLook("phone_audio_muted.png", AudioConferencing::PhoneAudioConnected, false);
    swapMuteLook("computer_audio_muted.png", AudioConferencing::ComputerAudioConnected, false);
}

// --- recording ------------------------------------------------------------------

void KelmoraConferenceHomeDialog::on_RecordMeetingButton_clicked()
{
    HOME_LOG(INFO, "on_RecordMeetingButton_clicked");
    on_closeHangupCall();
    // A second request must wait until the first is answered; the completion and failure slots
    // clear this flag.
    if (recordingApiInProgress) {
        HOME_LOG(INFO, "Previous Recording API call in progress");
        return;
    }
    if (quitInProgress) {
        HOME_LOG(INFO, "Quit meeting in progress");
        return;
    }
    if (!meetingCheck())
        return;
    // The button is a toggle: recordingActive is 3 after a completed start and 0 after a completed
    // stop.
    if (recordingActive != 0) {
        recordingApiInProgress = true;
        // State 4 tells updateRecordingState() that a stop is already under way, so it does not
        // run the stop completion itself when the status drops.
        recordingState = 4;
        conference->stopMeetingRecording();
        // Makes on_StopMeetingRecordingComplete() show the processing notice. A stop noticed only
        // through the status leaves this flag unset and shows none.
        recordingStopRequested = true;
        showPreloaderBelow();
        return;
    }
    if (!conferenceRunning && !isSharing && !sessionStarted) {
        AlertDialog *question = makeAlert(this, QStringLiteral("Meeting Recording"), ALERT_INFO,
                                          QStringLiteral("Recording will begin as soon as \nyou start audio or screen sharing."),
                                          true);
        // Blocks here until the user answers, with the dialog running its own event loop. Any
        // answer but acceptance leaves the recording state untouched.
        const int answer = question->exec();
        question->deleteLater();
        if (answer != QDialog::Accepted)
            return;
    }
    refreshChatButton();
    // The button shows recording before the request is answered. If the request fails,
    // on_RecordingAPIFailed() normally restores it through the stop completion.
    showRecordingOnButton();
    recordingApiInProgress = true;
    // With state 1 a reported status of 1 is not mistaken for a recording started elsewhere; the
    // start completion moves it on to 2.
    recordingState = 1;
    conference->startMeetingRecording();
}

void KelmoraConferenceHomeDialog::setRecordingOnLook(const QString &pressedImage)
{
    ui->RecordMeetingButton->setToolTip(QStringLiteral("Stop Recording"));
    // The pointer from qPrintable() is valid until the end of this statement. recordButtonStyle()
    // copies the text into its result before then, so the pointer must not be stored in a variable
    // first.
    ui->RecordMeetingButton->setStyleSheet(
        recordButtonStyle("bt_record_on.png", qPrintable(pressedImage), "bt_record_on_hover.png"));
}

void KelmoraConferenceHomeDialog::showRecordingOnButton()
{
    setRecordingOnLook(QStringLiteral("bt_record_on_press.png"));
}

// Reached as the answer to a start request and from updateRecordingState() when the status shows a
// recording this panel did not start. It leaves state 2, which the next status of 1 confirms as 3.
void KelmoraConferenceHomeDialog::on_StartMeetingRecordingComplete(ServerResponse)
{
    hidePreloader();
    recordingState = 2;
    recordingActive = 3;
    setRecordingOnLook(QStringLiteral("rec_on_press.png"));
    // genericToast holds a single toast, so one still on screen is closed before the pointer is
    // overwritten.
    if (genericToast)
        on_destroyToast();
    genericToast = new GenericToastDialog(this, QStringLiteral("RECORDING ON"), QStringLiteral("Meeting is being recorded."));
    genericToast->show();
    connect(genericToast, &GenericToastDialog::sig_destroyToast, this, &KelmoraConferenceHomeDialog::on_destroyToast);
    recordingApiInProgress = false;
}

// Turns the panel back to not recording. Besides a normal stop, it serves failed requests and
// stops seen only through the status, so it must work without a preceding local request.
void KelmoraConferenceHomeDialog::on_StopMeetingRecordingComplete(ServerResponse)
{
    // When recording stopped together with sharing, the preloader is left up here.
    if (!recordingStoppedWithShare)
        hidePreloader();
    recordingState = 5;
    recordingActive = 0;
    // setStyleSheet() replaces the whole sheet, so the disabled look has to be added along with
    // the other three.
    ui->RecordMeetingButton->setStyleSheet(
        recordButtonStyle("bt_record_off.png", "bt_record_off_press.png", "bt_record_off_hover.png") +
        QStringLiteral("QPushButton:disabled{border:none;background-image: url(:/Images/images/rec_off_disabled.png);"
                       "background-position: center center;}"));
    ui->RecordMeetingButton->setToolTip(QStringLiteral("Start Recording"));
    if (recordingStopRequested) {
        if (genericToast)
            on_destroyToast();
        if (!quitInProgress) {
            AlertDialog *notice = makeAlert(this, QStringLiteral("Processing Now"), ALERT_INFO,
                                            QStringLiteral("Your recording will be posted to your account within few hours."),
                                            true, 180, 530);
            // The notice is shown without waiting for an answer and no member keeps a pointer to
            // it, so it has to delete itself once closed.
            notice->setModal(true);
            notice->setAttribute(Qt::WA_DeleteOnClose);
            connect(notice, &QDialog::finished, notice, &QObject::deleteLater);
            notice->show();
        }
        recordingStopRequested = false;
    }
    recordingApiInProgress = false;
}

// Decides whether a failed request puts the button back. A code of 0 leaves the look alone, as
// does 200 or 204 with StatusCode 18; 500, or 200 with another status, resets it. While quitting,
// the reset runs whatever the codes are.
void KelmoraConferenceHomeDialog::on_RecordingAPIFailed(ServerResponse response)
{
    HOME_LOG(INFO, "on_RecordingAPIFailed");
    recordingApiInProgress = false;
    const bool answered = response.HttpResponseCode == 200 || response.HttpResponseCode == 204;
    if (response.HttpResponseCode != 0 && !(answered && response.StatusCode == 18))
        on_StopMeetingRecordingComplete(response);
    if (quitInProgress)
        on_StopMeetingRecordingComplete(response);
}

// Releases the button for the next request and nothing more; the looks and recordingState belong
// to the MeetingRecordingComplete slots.
void KelmoraConferenceHomeDialog::on_StartRecordingComplete(ServerResponse)
{
    recordingApiInProgress = false;
}

void KelmoraConferenceHomeDialog::on_StopRecordingComplete(ServerResponse)
{
    recordingApiInProgress = false;
}

// State 2 silences the question until audio or sharing has been active again and sets it back to
// 1.
void KelmoraConferenceHomeDialog::on_RecordContinueButtonClicked()
{
    recordingPromptState = 2;
    closeWindow(recordingContinueAlert);
}

void KelmoraConferenceHomeDialog::on_RecordStopButtonClicked()
{
    recordingPromptState = 0;
    closeWindow(recordingContinueAlert);
    // Recording is still active here, so the handler normally takes its stop branch and the user
    // gets the same notice as after pressing the button.
    on_RecordMeetingButton_clicked();
}

void KelmoraConferenceHomeDialog::on_destroyToast()
{
    if (!genericToast)
        return;
    // Disconnected before closing, so that a signal the toast sends while it goes away cannot lead
    // back into this slot.
    disconnect(genericToast, nullptr, this, nullptr);
    closeWindow(genericToast);
}

// Called from several places, among them each details update with an active call, so the stored
// value must end the repetition. At 3 nothing is sent; any other value, including the default 0
// for a missing entry, requests both notifications.
void KelmoraConferenceHomeDialog::sendMeetingNotifications()
{
    const int done = DialogSupport::settings()->value(QStringLiteral("MeetingNotification"), 0).toInt();
    if (done == 3)
        return;
    conference->notifyMeetingStart();
    conference->notifyParticipantJoin();
}

// --- lock -------------------------------------------------------------------------

void KelmoraConferenceHomeDialog::on_PresenceStatus_clicked()
{
    if (!isLoggedin())
        return;
    ui->LockFrame->setVisible(ui->LockFrame->isHidden());
    ui->LockFrame->raise();
    // An unknown state (-1) offers Unlock as well. on_LockMenu_clicked() locks just at 0, so the
    // menu text and the action agree for all three values.
    const bool offerUnlock = meetingLockState != 0;
    const QString name = offerUnlock ? QStringLiteral("bt_status_unlock") : QStringLiteral("bt_status_lock");
    ui->LockMenu->setStyleSheet(QStringLiteral("QPushButton{border:none;background-image: url(:/Images/images/%1.png);"
                                               "background-repeat: no-repeat;background-position: center center;}"
                                               "QPushButton:hover{background-image: url(:/Images/images/%1_hover.png);}"
                                               "QToolTip{background:white;color:black;}")
                                    .arg(name));
    ui->LockMenu->setToolTip(offerUnlock ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
}

void KelmoraConferenceHomeDialog::on_LockMenu_clicked()
{
    ui->LockFrame->hide();
    // Sets look and state at once, without waiting for the service, and sends the change to both
    // the meeting and the conference.
    const bool lock = meetingLockState == 0;
    setLockLook(lock);
    meetingLockState = lock ? 1 : 0;
    conference->lockMeeting(lock);
    conference->lockConference(lock);
    ui->PresenceStatus->setToolTip(QStringLiteral("Lock/UnLock"));
}

// If the host is already present, this panel leaves the meeting. Otherwise setup goes on by
// requesting the VoIP configuration.
void KelmoraConferenceHomeDialog::on_hostPresenceStatus(bool hostPresent)
{
    HOME_LOG(INFO, "hostStatus %d screenShareStatusSleepMode %d", hostPresent, screenShareStatusSleepMode);
    if (hostPresent) {
        quitMeeting(kQuitLocal, true);
        return;
    }
    quickTourAllowed = false;
    // The unique connection keeps repeated calls from stacking up, which would run
    // on_addUserDone() several times for one signal.
    if (screenShareStatusSleepMode)
        connect(conference, &KelmoraConference::sig_addUserDone, this, &KelmoraConferenceHomeDialog::on_addUserDone,
                Qt::UniqueConnection);
    conference->getVOIPConfiguration();
}

// --- invitation -------------------------------------------------------------------

QString KelmoraConferenceHomeDialog::invitationText() const
{
    QString tollNumber;
    QString tollFreeNumber;
    QString hostCode;
    QString conferenceCode;
    conference->getTollNumbers(tollNumber, tollFreeNumber);
    conference->getConferenceCodes(hostCode, conferenceCode);
    const MeetingCustomization custom = conference->getMeetingCustomInfo();
    // A copy, so that the password line goes into the invitation text while meetingLink stays the
    // bare link that the invite dialog also receives.
    QString link = meetingLink;
    if (!custom.meetingPassword.isEmpty())
        link += QStringLiteral("\nPassword:") + custom.meetingPassword;
    const QString opening = QStringLiteral("Hello, \n\nYou're invited to join a Meeting using Kelmora Conference\n\n"
                                           "Join from PC or Mac: ") +
                            link;
    // Custom conference text replaces the whole dial-in block; toll numbers and the conference
    // code are then left out.
    if (!custom.customInfo.isEmpty())
        return opening + QStringLiteral("\n\nConference Call Info: \n") + custom.customInfo +
               QStringLiteral("\n\n========\n\nThank you for using Kelmora Conference.\n");
    // A comma in a dial string makes a phone pause before it sends the next digits. Toll number
    // 5550100 and code 4321 give "5550100,,4321", which dials and then enters the code.
    return opening + QStringLiteral("\n\nMobile One-tap: ") + tollNumber + QStringLiteral(",,") + conferenceCode +
           QStringLiteral("\n\nCall by Phone: \nDial Toll: ") + tollNumber + QStringLiteral(" or Toll-Free US/CAN: ") +
           tollFreeNumber + QStringLiteral("\nEnter Conference Code: ") + conferenceCode +
           QStringLiteral("\n\nAttendee Pin: provided when joined in\n\n========\n\nThank you for using Kelmora Conference.\n");
}

// A meeting control acts only in a running meeting that is not being left;
// it then restores the button row's looks first.
bool KelmoraConferenceHomeDialog::meetingControlMayAct(const char *quittingMessage)
{
    if (quitInProgress) {
        HOME_LOG(INFO, "%s", quittingMessage);
        return false;
    }
    if (!meetingCheck())
        return false;
    updateShareButton();
    refreshChatButton();
    return true;
}

void KelmoraConferenceHomeDialog::on_ParticipantList_clicked()
{
    HOME_LOG(INFO, "on_ParticipantList_clicked");
    // Runs before the check, so open popups close even when the meeting cannot accept the action.
    closeTransientPopups();
    if (meetingControlMayAct("Quit meeting is in progress..."))
        displayMeetingInviteDialog();
}

void KelmoraConferenceHomeDialog::displayMeetingInviteDialog()
{
    HOME_LOG(INFO, "displayMeetingInviteDialog");
    const QString invitation = invitationText();
    // An open invite dialog is replaced rather than raised, so it shows the link, password and
    // numbers as they are now.
    closeWindow(meetingInviteDialog);
    meetingInviteDialog = new MeetingInvite(this);
    meetingInviteDialog->setInviteText(meetingLink, invitation);
    meetingInviteDialog->show();
    meetingInviteDialog->raise();
    meetingInviteDialog->activateWindow();
    connect(meetingInviteDialog, &MeetingInvite::sig_destroyMeetingInvite, this,
            &KelmoraConferenceHomeDialog::on_destroyMeetingInvite);
}

void KelmoraConferenceHomeDialog::on_destroyMeetingInvite()
{
    closeWindow(meetingInviteDialog);
}

// --- the audio button, custom conference information and the dial-in dialog -------

void KelmoraConferenceHomeDialog::on_ConferenceServiceInfoButton_clicked()
{
    HOME_LOG(INFO, "on_ConferenceServiceInfoButton_clicked");
    if (!meetingControlMayAct("Meeting quit in progress..."))
        return;
    // With custom conference text the audio menus are bypassed and that text is shown instead.
    if (!conference->getMeetingCustomInfo().customInfo.isEmpty()) {
        showCustomConferenceCallInfo();
        return;
    }
    // The label lies over the button and is visible while an animation plays. The same
    // phone_audio.png look thus means no call when the label is hidden, which opens the audio
    // menu, and a call being placed when it is shown, which is treated like a connected phone.
    const bool labelHidden = ui->AudioConferencingLabel->isHidden();
    if (((lookNames("phone_audio.png") || lookNames("phone_audio_press.png")) && labelHidden) ||
        lookNames("computer_audio_disconnected.png")) {
        on_displayAudioMenuDialog();
        return;
    }
    const bool labelShown = !labelHidden;
    const bool phoneConnected = lookNames("phone_audio_connected.png") || lookNames("phone_audio_connected_press.png") ||
                                lookNames("phone_audio_muted.png") ||
                                ((lookNames("phone_audio.png") || lookNames("phone_audio_press.png")) && labelShown);
    // The button toggles the connected-audio popup (or closes the hang-up menu).
    if (hangupCallDialog) {
        on_closeHangupCall();
    } else if (computerAudioConnectedDialog) {
        on_closeAudioDialog();
    } else {
        openConnectedAudioPopup(!phoneConnected);
    }
}

// The dialog is created once and then raised again by further clicks, keeping the text it was
// created with.
void KelmoraConferenceHomeDialog::showCustomConferenceCallInfo()
{
    const QString text = conference->getMeetingCustomInfo().customInfo;
    if (text.isEmpty())
        return;
    if (!customizeConfCallDialog) {
        customizeConfCallDialog = new CustomizeConfCall(this, text);
        connect(customizeConfCallDialog, &QDialog::finished, this,
                &KelmoraConferenceHomeDialog::on_destroyCustomConfInfoDialog);
    }
    customizeConfCallDialog->show();
    customizeConfCallDialog->raise();
    customizeConfCallDialog->activateWindow();
}

// Closing the custom information counts as going ahead with the meeting, so the notifications are
// requested here.
void KelmoraConferenceHomeDialog::on_destroyCustomConfInfoDialog(int)
{
    sendMeetingNotifications();
    closeWindow(customizeConfCallDialog);
}

void KelmoraConferenceHomeDialog::on_updateCustCompleted()
{
}

void KelmoraConferenceHomeDialog::on_dialInByPhoneOptionSelected()
{
    on_displayJoinByPhone();
}

void KelmoraConferenceHomeDialog::on_displayJoinByPhone()
{
    closeWindow(voiceConnectionDialog);
    // One dial-in dialog at a time: a second request leaves the open one in place.
    if (conferenceCallInfoDialog)
        return;
    conferenceCallInfoDialog = new ConferenceCallInfoDialog(this);
    conferenceCallInfoDialog->placeWindow();
    conferenceCallInfoDialog->setModal(true);
    conferenceCallInfoDialog->show();
    connect(conferenceCallInfoDialog, &ConferenceCallInfoDialog::sig_conferenceCallInfoJoin, this,
            &KelmoraConferenceHomeDialog::on_conferenceCallInfoJoinMeeting);
    connect(conferenceCallInfoDialog, &ConferenceCallInfoDialog::sig_conferenceCallInfoQuit, this,
            &KelmoraConferenceHomeDialog::on_destroyConferenceCallInfo);
}

void KelmoraConferenceHomeDialog::on_conferenceCallInfoJoinMeeting()
{
    sendMeetingNotifications();
    closeWindow(conferenceCallInfoDialog);
}

void KelmoraConferenceHomeDialog::on_destroyConferenceCallInfo()
{
    closeWindow(conferenceCallInfoDialog);
    // Before any notification the user returns to "Ready to join?".
    if (!quitInProgress && !DialogSupport::settings()->value(QStringLiteral("MeetingNotification"), 0).toBool())
        displayCallSelectionDialog();
}

// Settles how the user joins the audio. A running call without the host flag is shown as a
// connected phone; otherwise an old host line is dropped, device settings are prepared, and the
// selection opens if VoIP or video is available.
void KelmoraConferenceHomeDialog::displayCallSelectionDialog()
{
    HOME_LOG(INFO, "displayCallSelectionDialog");
    if (quitInProgress || !isLoggedin())
        return;
    // Read before the hang-up below, so the choice of branch rests on the state at entry.
    const bool callActive = isConferenceCallActive();
    const bool hostFlag = conference->isConferenceHostFlagSet();
    const bool voip = conference->isVOIPEnabled();
    const bool video = conference->isVideoCallEnabled();
    if (!hostFlag && callActive) {
        hidePreloader();
        HOME_LOG(INFO, "Conference already started.");
        on_updateAudioIcon(AudioConferencing::PhoneAudioConnected);
    } else {
        if (hostFlag)
            conference->hangUpParticipant(QString::number(conference->getConferenceHostParticipantID()));
        hidePreloader();
        if (voip) {
            bool ready = false;
            restoreAudioDevices(DialogSupport::settings()->value(QStringLiteral("RememberAudioDevice"), false).toBool(),
                                false, &ready);
        } else {
            auto settings = DialogSupport::settings();
            settings->setValue(QStringLiteral("MicDevName"), QString());
            settings->setValue(QStringLiteral("SpkDevName"), QString());
            HOME_LOG(INFO, "VOIP Not enabled");
            // Without VoIP the microphone and speaker entries are cleared. The camera entries are
            // kept if video is enabled, because the selection still opens for video.
            if (!video) {
                settings->setValue(QStringLiteral("CameraID"), QString());
                settings->setValue(QStringLiteral("CameraName"), QString());
                HOME_LOG(INFO, "Video Not enabled");
            }
        }
        if (voip || video)
            openCallSelection();
    }
    // No selection dialog opens in this case, so no later user choice would trigger the
    // notifications; they are requested directly.
    if (!voip && !video) {
        HOME_LOG(INFO, "VOIP & Video Not enabled");
        sendMeetingNotifications();
    }
}

// Gives the audio button the look for a status. The old animation and its click connection are
// removed first, whichever look follows; cases with an animation then set it up again and return
// early.
void KelmoraConferenceHomeDialog::on_updateAudioIcon(AudioConferencing::eAudioConferencingIcon status)
{
    if (audioIconMovie) {
        audioIconMovie->stop();
        audioIconMovie->deleteLater();
        audioIconMovie = nullptr;
    }
    // Without this, repeated connecting looks would add connections, and one click would run the
    // handler several times.
    disconnect(ui->AudioConferencingLabel, &CustomLabel::sig_labelClick, this, &KelmoraConferenceHomeDialog::on_clickedonGIF);
    ui->AudioConferencingLabel->hide();
    auto playOverButton = [this](const char *gif) {
        // setMovie() does not take ownership and the movie has no parent, so it stays in
        // audioIconMovie until the next call stops and deletes it.
        audioIconMovie = new QMovie(QString::fromLatin1(gif));
        ui->AudioConferencingLabel->show();
        ui->AudioConferencingLabel->setMovie(audioIconMovie);
        audioIconMovie->start();
    };
    switch (status) {
    case AudioConferencing::PhoneAudioAvailable:
        // A dropped computer call keeps its disconnected look, so clicking the button still leads
        // to the audio menu.
        if (lookNames("computer_audio_disconnected"))
            return;
        on_closeAudioDialog();
        on_closeHangupCall();
        break;
    case AudioConferencing::CallMeCallPlaced:
        // The button's own look is left alone. A visible label over phone_audio.png is how the
        // click handler and endAudioCall() recognize a phone call being placed.
        playOverButton(":/Images/images/phone_audio_connected.gif");
        return;
    case AudioConferencing::ComputerAudioConnecting:
        ui->ConferenceServiceInfoButton->setStyleSheet(audioLookStyle(status));
        playOverButton(":/Images/images/computer_audio_connecting.gif");
        // The label covers the button and would swallow the click, so its click is passed on to
        // the button's handler.
        connect(ui->AudioConferencingLabel, &CustomLabel::sig_labelClick, this,
                &KelmoraConferenceHomeDialog::on_clickedonGIF);
        return;
    case AudioConferencing::PhoneAudioConnected:
        on_closeAudioMenuDialog();
        break;
    case AudioConferencing::PhoneAudioMuted:
    case AudioConferencing::ComputerAudioConnected:
    case AudioConferencing::ComputerAudioDisconnected:
    case AudioConferencing::ComputerAudioMuted:
        break;
    default:
        return;
    }
    ui->ConferenceServiceInfoButton->setStyleSheet(audioLookStyle(status));
}

void KelmoraConferenceHomeDialog::on_clickedonGIF()
{
    on_ConferenceServiceInfoButton_clicked();
}

// Leaves the conference audio: the computer-audio call or the host's phone line.
void KelmoraConferenceHomeDialog::endAudioCall()
{
    on_closeHangupCall();
    if (computerAudioLook()) {
        const QString host = QString::number(conference->getConferenceHostParticipantID());
        // The mute is lifted in the conference, on the button and locally before the call ends, so
        // that it does not carry over into the next call.
        if (localAudioMuted) {
            conference->muteUnmute(host, false, 1);
            on_updateAudioIcon(AudioConferencing::ComputerAudioConnected);
            conference->muteLocalAudio(false);
            localAudioMuted = false;
        }
        HOME_LOG(INFO, "getComputerAudioCallState - %d", conference->getAudioCallState());
        conference->endAudioCall();
        conference->hangUpParticipant(host);
        isAudioCallAttempted = false;
        return;
    }
    const bool labelShown = !ui->AudioConferencingLabel->isHidden();
    // The visible label includes a call that is still being placed, so it can be hung up before
    // anyone answers.
    const bool phone = lookNames("phone_audio_connected.png") || lookNames("phone_audio_muted.png") ||
                       (labelShown && lookNames("phone_audio.png"));
    if (phone) {
        const QString host = QString::number(conference->getConferenceHostParticipantID());
        if (localAudioMuted) {
            conference->muteUnmute(host, false, 1);
            on_updateAudioIcon(AudioConferencing::PhoneAudioConnected);
            conference->muteLocalAudio(false);
            localAudioMuted = false;
        }
        conference->hangUpParticipant(host);
    }
    // Cleared even when no look matched and nothing was hung up, so a new attempt starts fresh.
    isAudioCallAttempted = false;
}
