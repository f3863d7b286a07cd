// Leaving the meeting, the hang-up menu, and the connectivity, sleep and
// server-error handling that ends in a leave.
#include "KelmoraConferenceHomeDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "ConferenceCallInfoDialog.h"
#include "CustomizeConfCall.h"
#include "DialogSupport.h"
#include "HangupCall.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "MeetingInterface.h"
#include "MeetingInvite.h"
#include "NetworkInterface.h"
#include "PreloaderDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QTimer>

namespace {

const QString kEndMeetingTitle = QStringLiteral("End this meeting?");
const QString kEndMeetingText = QStringLiteral("You are about to end this meeting \nfor all attendees.");
const QString kTimeLimitText =
    QStringLiteral("Time Limit Reached\nYour meeting has reached the maximum time limit for a single event.");

bool showEndMeetingDialog()
{
    // A missing setting counts as false, so without a stored value the meeting ends with no
    // question asked.
    return DialogSupport::settings()->value(QStringLiteral("ShowEndMeetingDialog"), false).toBool();
}

}  // namespace

// --- the leave operation ---------------------------------------------------------

void KelmoraConferenceHomeDialog::quitMeeting(int reason, bool showLogin)
{
    // Starts one leave and returns before it is finished. With no chat panel, leaveAfterChat calls
    // restAPICleanup at once; with one, on_chatUnInitCompleted does so later. The reason picks the
    // request sent to the service, and the leave ends in on_ListenNodeStopped, or in
    // on_RemovedUser when going to sleep.
    HOME_LOG(INFO, "quitMeeting initiated");
    // Stored before the check below, so a call made during a running quit still replaces the
    // reason that restAPICleanup reads after the chat has shut down. The showLogin value of such a
    // call is dropped.
    quitReason = reason;
    if (quitInProgress)
        return;
    conference->stopMeetingTimer();
    delete meetingDurationTimer;
    meetingDurationTimer = nullptr;
    meetingTimeLimitAt = 0;
    // From here until on_ListenNodeStopped or the sleep branch of on_RemovedUser clears it, this
    // flag turns away further quits and makes the error handlers below hold back their alerts.
    quitInProgress = true;
    showLoginAfterQuit = showLogin;
    // These two flags are the watchdog's memory of how far the quit has come, so they must be
    // reset before it is started.
    endMeetingDone = false;
    quitForced = false;
    // A quit for sleep starts no watchdog here: on_handleWakeupMode counts its own retries and
    // gives up by itself.
    if (reason != kQuitSleep)
        startQuitWatchdog(m_timings.quitWatchdogMs);

    closeVideoForQuit();
    resetVideoButton();
    if (conference->isVOIPEnabled() || conference->isVOIPConfigured())
        HOME_LOG(INFO, "Computer Audio Call State [%d]", 0);
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);

    if (conferenceCallInfoDialog)
        on_destroyConferenceCallInfo();
    on_closeHangupCall();
    closeAudioPopups();
    resetMeetingLabels();

    // The unlock has to go out before leaveAfterChat, which may send the request that ends the
    // meeting within this same call. Setting the state to -1 keeps a later pass from unlocking
    // again.
    if ((reason == kQuitEndMeeting || reason == kQuitLogout || reason == kQuitEndConference) && meetingLockState == 1) {
        conference->lockMeeting(false);
        meetingLockState = -1;
    }
    closeWindow(meetingInviteDialog);
    closeWindow(conferenceCallInfoDialog);
    closeWindow(customizeConfCallDialog);

    // Remembers whether somebody was logged in when the quit began; on_handleWakeupMode reads this
    // after the login state may have changed.
    removeUserInitiate = isLoggedin();
    screenShareStatusSleepMode = false;
    if (recordingActive != 0) {
        recordingState = 4;
        conference->stopMeetingRecording();
    }
    on_chatBubble(false);
    // Must stay last. Without a chat panel and with kQuitLocal, this call runs straight through
    // restAPICleanup and on_EndMeeting to listenNodeStop, so the state set above has to be
    // complete by now.
    leaveAfterChat(true);
}

// Puts the meeting number, participant count and presence icon back to their state outside a
// meeting. Both ways of leaving and their completion handlers call it, so it must stay harmless
// when run several times in one quit.
void KelmoraConferenceHomeDialog::resetMeetingLabels()
{
    ui->MeetingID->clear();
    ui->ParticipantCount->clear();
    ui->PresenceStatus->setStyleSheet(QStringLiteral(
        "QPushButton{background-image: url(:/Images/images/ic_status_offline.png);background-repeat: no-repeat;"
        "background-position: center center;border:none;}"));
    ui->PresenceStatus->setToolTip(QString(""));
}

// Turns the quit reason into one service request, whose completion handler carries the leave on.
// Without a login there is no request to make, so the reason becomes kQuitLocal and falls to the
// default branch, which goes directly to on_EndMeeting.
void KelmoraConferenceHomeDialog::restAPICleanup(int logoutMethod)
{
    if (!isLoggedin())
        logoutMethod = kQuitLocal;
    HOME_LOG(INFO, "restAPICleanup logoutMethod[%d]", logoutMethod);
    switch (logoutMethod) {
    case kQuitRemoveUser:
    case kQuitSleep:
        conference->removeUser();
        break;
    case kQuitEndMeeting:
        conference->endConferenceMeeting();
        break;
    case kQuitLogout:
        conference->logoutUser();
        break;
    // Ending a conference takes two requests: this one first, then endConferenceMeeting from
    // on_phoneAudioEndConferenceComplete.
    case kQuitEndConference:
        conference->endConference();
        break;
    default:
        on_EndMeeting();
        break;
    }
}

// The service may refuse the end-of-meeting requests or never answer them; the
// controller then sends no completion. The watchdog finishes the quit locally
// so that neither the sign-in dialog nor the program's end waits for ever.
void KelmoraConferenceHomeDialog::startQuitWatchdog(int ms)
{
    // The timer is created on first use and kept for later quits. Starting it while it runs begins
    // the wait afresh with the new length, which is how on_serverConnectivityError replaces the
    // long wait with its grace time.
    if (!quitWatchdogTimer) {
        quitWatchdogTimer = new QTimer(this);
        quitWatchdogTimer->setSingleShot(true);
        connect(quitWatchdogTimer, &QTimer::timeout, this, &KelmoraConferenceHomeDialog::onQuitWatchdogExpired);
    }
    quitWatchdogTimer->start(ms);
}

void KelmoraConferenceHomeDialog::stopQuitWatchdog()
{
    if (quitWatchdogTimer)
        quitWatchdogTimer->stop();
}

// Acts in up to two stages. The first expiry, with the end of the meeting unconfirmed, goes on as
// if it had been confirmed; the second stops waiting for the listener. With a quitWatchdogMs of
// 5000, an entirely unanswered quit would finish after about 10 seconds.
void KelmoraConferenceHomeDialog::onQuitWatchdogExpired()
{
    if (!quitInProgress)
        return;
    if (!endMeetingDone) {
        HOME_LOG(ERROR, "End of meeting not confirmed by the service; leaving locally");
        // Started again before on_EndMeeting, because that asks the listener to stop, and
        // on_ListenNodeStopped cancels the watchdog. In the reverse order a quick answer would
        // leave the timer running after the quit.
        startQuitWatchdog(m_timings.quitWatchdogMs);
        on_EndMeeting();
        return;
    }
    HOME_LOG(ERROR, "Listener stop not confirmed; finishing the quit");
    // Lets on_ListenNodeStopped end the program even though the listener still reports that it is
    // stopping.
    quitForced = true;
    on_ListenNodeStopped();
}

// The offline counterpart of quitMeeting: it tidies up much the same windows and state but sends
// no leave request, since leaveAfterChat(false) leads to on_EndMeeting. It leaves quitReason and
// showLoginAfterQuit as they are, so the caller must set the latter first, as
// on_CloseButton_clicked does.
void KelmoraConferenceHomeDialog::cleanUpKelmoraConferenceWhenNoNetwork()
{
    HOME_LOG(INFO, "cleanUpKelmoraConferenceWhenNoNetwork initiated");
    if (quitInProgress)
        return;
    conference->stopMeetingTimer();
    quitInProgress = true;
    endMeetingDone = false;
    startQuitWatchdog(m_timings.quitWatchdogMs);
    preloader->show();
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    if (conferenceCallInfoDialog)
        on_destroyConferenceCallInfo();
    on_closeHangupCall();
    resetMeetingLabels();
    closeWindow(meetingInviteDialog);
    closeWindow(conferenceCallInfoDialog);
    screenShareStatusSleepMode = false;
    if (recordingActive != 0) {
        recordingState = 4;
        conference->stopMeetingRecording();
    }
    on_chatBubble(false);
    leaveAfterChat(false);
    HOME_LOG(INFO, "cleanUpKelmoraConferenceWhenNoNetwork finished");
}

// --- the completion chain -----------------------------------------------------------

void KelmoraConferenceHomeDialog::on_phoneAudioEndConferenceComplete()
{
    // The audio conference can also end outside a quit, for instance through endAudioCall from the
    // hang-up menu. The check keeps that from ending the whole meeting.
    if (quitInProgress && quitReason == kQuitEndConference)
        conference->endConferenceMeeting();
}

// Marks the meeting as ended and asks the listener to stop; on_ListenNodeStopped completes the
// quit. It serves both as a completion and as the local shortcut from restAPICleanup, the watchdog
// and the offline leave.
void KelmoraConferenceHomeDialog::on_EndMeeting()
{
    endMeetingDone = true;
    resetMeetingLabels();
    meetingLockState = -1;
    conference->listenNodeStop();
}

void KelmoraConferenceHomeDialog::on_RemovedUser()
{
    resetMeetingLabels();
    meetingLockState = -1;
    // Going to sleep ends here, with the listener left alone and no sign-in dialog. State 2 tells
    // on_handleWakeupMode that the removal is complete; state 1 means it is still under way.
    if (sleepModeActive == 1) {
        HOME_LOG(INFO, "Sleep handler - Remove user complete");
        stopQuitWatchdog();
        quitInProgress = false;
        sleepModeActive = 2;
        return;
    }
    conference->meetingRequestStatus(true);
}

void KelmoraConferenceHomeDialog::on_meetingRequestStatusNotified(bool accepted)
{
    // On a refusal endMeetingDone stays false, so a running watchdog takes its first stage and
    // leaves locally.
    if (!accepted)
        return;
    endMeetingDone = true;
    conference->listenNodeStop();
}

// Last step of a quit, which picks one outcome in a fixed order: the sign-in dialog, then a
// requested logout, then the end of the program. If none of the three flags is set, the window
// simply stays. It is also called directly when nobody is logged in and there is no meeting to
// leave.
void KelmoraConferenceHomeDialog::on_ListenNodeStopped()
{
    stopQuitWatchdog();
    hidePreloader();
    HOME_LOG(INFO, "quitMeeting finished[%d]", showLoginAfterQuit);
    quitInProgress = false;
    if (showLoginAfterQuit) {
        loginDialog = nullptr;
        displayLoginDialog();
        return;
    }
    HOME_LOG(INFO, "Logout[%d]", logoutRequested);
    if (logoutRequested) {
        logoutRequested = false;
        on_logoutComplete();
        return;
    }
    HOME_LOG(INFO, "QuitApplication[%d]", quitApplication);
    const bool stopping = conference->isListenNodeStopping();
    HOME_LOG(INFO, "ListInterrupNodeStop[%d]", stopping);
    // While the listener is still stopping the program is kept alive, unless the watchdog has
    // already waited long enough and set quitForced.
    if ((!stopping || quitForced) && quitApplication)
        QCoreApplication::quit();
    quitForced = false;
}

void KelmoraConferenceHomeDialog::on_logoutComplete()
{
    HOME_LOG(INFO, "on_logoutComplete");
    recordingApiInProgress = false;
    displayLoginDialog();
}

void KelmoraConferenceHomeDialog::on_preferenceLogout()
{
    if (quitInProgress) {
        HOME_LOG(INFO, "meetingQuit is in progress");
        hidePreloader();
        return;
    }
    preloader->show();
    // Set before quitMeeting because on_ListenNodeStopped reads it at the end of the quit to
    // choose on_logoutComplete.
    logoutRequested = true;
    quitMeeting(kQuitLogout, false);
}

void KelmoraConferenceHomeDialog::on_quitMeeting()
{
    quitMeeting(kQuitLocal, true);
}

// --- ending the meeting from the panel -----------------------------------------------

void KelmoraConferenceHomeDialog::showEndMeetingAlert(bool queuedAccept)
{
    // One question at a time: a second close request leaves the open alert as it is.
    if (endMeetingAlert)
        return;
    endMeetingAlert = makeAlert(alertParent(), kEndMeetingTitle, ALERT_WARNING, kEndMeetingText, false);
    endMeetingAlert->setModal(true);
    // With queuedAccept the OK handler runs on a later turn of the event loop, after the alert's
    // accepted signal has returned; otherwise it runs within that signal.
    connect(endMeetingAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_AlertDialogOKButtonPressed,
            queuedAccept ? Qt::QueuedConnection : Qt::AutoConnection);
    connect(endMeetingAlert, &QDialog::rejected, this, &KelmoraConferenceHomeDialog::on_AlertDialogCancelButtonPressed);
    endMeetingAlert->show();
}

void KelmoraConferenceHomeDialog::endMeetingNow()
{
    showPreloaderBelow();
    // Must precede quitMeeting, since on_ListenNodeStopped ends the program only when this flag is
    // set.
    quitApplication = true;
    quitMeeting(kQuitEndConference, false);
}

void KelmoraConferenceHomeDialog::on_CloseButton_clicked()
{
    HOME_LOG(INFO, "on_CloseButton_clicked networkConnected[%d] isLoggedin[%d]", networkConnected, isLoggedin());
    on_closeHangupCall();
    if (networkConnected && isLoggedin()) {
        if (!showEndMeetingDialog())
            endMeetingNow();
        else
            showEndMeetingAlert(true);
        return;
    }
    quitApplication = true;
    showLoginAfterQuit = false;
    // The case of being online and logged in has returned above, so the test now comes down to the
    // login. Offline and logged in, for example, goes to the offline cleanup; not logged in skips
    // straight to the final step, online or not.
    if (networkConnected || !isLoggedin())
        on_ListenNodeStopped();
    else
        cleanUpKelmoraConferenceWhenNoNetwork();
}

void KelmoraConferenceHomeDialog::on_AlertDialogOKButtonPressed()
{
    closeWindow(endMeetingAlert);
    on_closeHangupCall();
    showPreloaderBelow();
    if (isLoggedin()) {
        quitMeeting(kQuitEndConference, false);
        return;
    }
    showLoginAfterQuit = false;
    on_ListenNodeStopped();
}

void KelmoraConferenceHomeDialog::on_AlertDialogCancelButtonPressed()
{
    closeWindow(endMeetingAlert);
}

void KelmoraConferenceHomeDialog::closeEvent(QCloseEvent *event)
{
    // Refusing the event keeps the window open while the leave runs, as its later steps arrive
    // through this object's slots. Closing the window therefore starts a quit instead of hiding
    // the window.
    event->ignore();
    if (!isLoggedin()) {
        showLoginAfterQuit = false;
        on_ListenNodeStopped();
        return;
    }
    if (showEndMeetingDialog()) {
        HOME_LOG(INFO, "%s", qPrintable(kEndMeetingText));
        showEndMeetingAlert(false);
        return;
    }
    showPreloaderBelow();
    quitMeeting(kQuitEndConference, false);
}

// Ends the meeting for all but returns to the sign-in dialog, as the OK handler passes showLogin
// as true. When the setting asks for no question, that handler is called directly.
void KelmoraConferenceHomeDialog::on_endConfLogout()
{
    on_closeHangupCall();
    if (!showEndMeetingDialog()) {
        on_endMeetingConfDlgOKBtnPressed();
        return;
    }
    closeWindow(endConfLogoutAlert);
    endConfLogoutAlert = makeAlert(alertParent(), kEndMeetingTitle, ALERT_WARNING, kEndMeetingText, false);
    endConfLogoutAlert->setModal(true);
    endConfLogoutAlert->show();
    HOME_LOG(INFO, "%s", qPrintable(kEndMeetingText));
    connect(endConfLogoutAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_endMeetingConfDlgOKBtnPressed,
            Qt::QueuedConnection);
    connect(endConfLogoutAlert, &QDialog::rejected, this,
            &KelmoraConferenceHomeDialog::on_endMeetingConfDlgCancelBtnPressed);
}

void KelmoraConferenceHomeDialog::on_endMeetingConfDlgOKBtnPressed()
{
    // The pointer may be null, because on_endConfLogout calls this handler without showing an
    // alert. Disconnecting first keeps a rejected signal sent during closing from reaching the
    // cancel handler.
    if (endConfLogoutAlert)
        disconnect(endConfLogoutAlert, nullptr, this, nullptr);
    closeWindow(endConfLogoutAlert);
    showPreloaderBelow();
    on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
    endAudioCall();
    quitMeeting(kQuitEndConference, true);
}

void KelmoraConferenceHomeDialog::on_endMeetingConfDlgCancelBtnPressed()
{
    on_closeHangupCall();
    if (endConfLogoutAlert)
        disconnect(endConfLogoutAlert, nullptr, this, nullptr);
    closeWindow(endConfLogoutAlert);
}

// --- the hang-up menu -------------------------------------------------------------

void KelmoraConferenceHomeDialog::on_displayHangUpCallOptions()
{
    on_closeAudioDialog();
    // The menu works as a toggle: asking for it while it is open closes it.
    if (hangupCallDialog) {
        on_closeHangupCall();
        return;
    }
    hangupCallDialog = new HangupCall(this);
    hangupCallDialog->placeWindow();
    hangupCallDialog->activateWindow();
    hangupCallDialog->raise();
    hangupCallDialog->setFocusPolicy(Qt::StrongFocus);
    hangupCallDialog->show();
    connect(hangupCallDialog, &HangupCall::sig_closeHangupCall, this, &KelmoraConferenceHomeDialog::on_closeHangupCall);
    connect(hangupCallDialog, &HangupCall::sig_endCall, this, &KelmoraConferenceHomeDialog::on_endCall);
    // Queued, so the menu has returned from sending the signal before on_endConfLogout closes it.
    connect(hangupCallDialog, &HangupCall::sig_endConfLogout, this, &KelmoraConferenceHomeDialog::on_endConfLogout,
            Qt::QueuedConnection);
}

void KelmoraConferenceHomeDialog::on_endCall()
{
    HOME_LOG(INFO, "hangup phone call: %d", 0);
    on_closeHangupCall();
    closeWindow(endConferenceAlert);
    endConferenceAlert = makeAlert(alertParent(), QStringLiteral("End this conference?"), ALERT_WARNING,
                                   QStringLiteral("You are about to end this conference \nfor all attendees."), false);
    endConferenceAlert->setModal(true);
    endConferenceAlert->show();
    HOME_LOG(INFO, "You are about to end this conference \nfor all attendees.");
    connect(endConferenceAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_EndConferenceOKButtonPressed);
    connect(endConferenceAlert, &QDialog::rejected, this,
            &KelmoraConferenceHomeDialog::on_EndConferenceCancelButtonPressed);
}

// Ends the audio call and leaves the meeting running; no quit is started here.
void KelmoraConferenceHomeDialog::on_EndConferenceOKButtonPressed()
{
    closeWindow(endConferenceAlert);
    endAudioCall();
}

void KelmoraConferenceHomeDialog::on_EndConferenceCancelButtonPressed()
{
    closeWindow(endConferenceAlert);
}

void KelmoraConferenceHomeDialog::on_closeHangupCall()
{
    if (!hangupCallDialog)
        return;
    // Cut off before closing, so that a signal sent by the closing menu cannot call back into this
    // method.
    disconnect(hangupCallDialog, nullptr, this, nullptr);
    closeWindow(hangupCallDialog);
}

// --- server errors ------------------------------------------------------------------

void KelmoraConferenceHomeDialog::on_serverConnectivityError(int status)
{
    if (quitInProgress) {
        // A refused end-of-meeting request gets no completion from the
        // controller; give its own answer a moment, then leave locally.
        if (!endMeetingDone)
            startQuitWatchdog(m_timings.quitRefusedGraceMs);
        return;
    }
    hidePreloader();
    if (status == 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Zero means no error has been seen yet. Errors inside the quiet time are dropped without
        // moving its start: with 5000 ms, an error at 0 is handled, one at 3000 is ignored and one
        // at 6000 is handled again.
        if (lastServerErrorTime != 0 && now - lastServerErrorTime < m_timings.serverErrorQuietMs)
            return;
        lastServerErrorTime = now;
        const QString text = NetworkInterface::getInstance()->getProxyConfiguration().enabled
                                 ? QStringLiteral("Unable to connect to meeting server.\nPlease check proxy server "
                                                  "settings\nand try again.")
                                 : QStringLiteral("Unable to connect to meeting server.\nPlease check and try again.");
        // While the network is known to be down the error is only logged, as on_networkChanged has
        // its own alert for that. serverErrorShown stays set until on_acceptError, and also holds
        // back the lost-network alert.
        if (networkConnected && !serverErrorShown && !serverErrorAlert) {
            serverErrorAlert = makeAlert(alertParent(), QStringLiteral("Error"), ALERT_CONNECTION_ERROR, text, true);
            serverErrorAlert->show();
            serverErrorAlert->activateWindow();
            serverErrorShown = true;
            connect(serverErrorAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_acceptError);
            connect(serverErrorAlert, &QDialog::rejected, this, &KelmoraConferenceHomeDialog::on_acceptError);
        }
        HOME_LOG(ERROR, "%s", qPrintable(text));
        return;
    }
    // Both codes are treated as the end of the allowed meeting time. Other non-zero codes, such as
    // 500, do no more than hide the preloader.
    if (status == 401 || status == 403) {
        HOME_LOG(ERROR, "%s Received", qPrintable(kTimeLimitText));
        if (requestInProgress() || timeLimitAlertShown)
            return;
        showTimeLimitAlert();
    }
}

void KelmoraConferenceHomeDialog::showTimeLimitAlert()
{
    // Shared by on_tokenExpiry and the 401/403 branch, so whichever comes second does not show the
    // alert again.
    timeLimitAlertShown = true;
    quitApplication = false;
    AlertDialog *alert = makeAlert(this, QString(), ALERT_CONNECTION_ERROR, kTimeLimitText, true);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
    alert->activateWindow();
    HOME_LOG(ERROR, "%s", qPrintable(kTimeLimitText));
    // The quit starts without a sign-in dialog and with quitApplication cleared, so it ends with
    // the window still open. The dialog waits for the user to accept the alert, in
    // on_showLoginAfterAlert.
    quitMeeting(kQuitLogout, false);
    connect(alert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_showLoginAfterAlert);
}

void KelmoraConferenceHomeDialog::on_acceptError()
{
    serverErrorShown = false;
    closeWindow(serverErrorAlert);
}

void KelmoraConferenceHomeDialog::on_RestApiError(QString error)
{
    if (quitInProgress) {
        // Errors during an ordinary quit are swallowed, since the watchdog will finish it. During
        // a quit for sleep there may be no watchdog, so the quit and the sleep state are abandoned
        // and the error is shown.
        if (!sleepModeActive)
            return;
        quitInProgress = false;
        sleepModeActive = 0;
    } else if (sleepModeActive) {
        quitInProgress = false;
        sleepModeActive = 0;
    }
    hidePreloader();
    if (restApiErrorAlert)
        return;
    restApiErrorAlert = makeAlert(this, QStringLiteral("Warning"), ALERT_WARNING, error, true);
    restApiErrorAlert->setModal(true);
    restApiErrorAlert->show();
    restApiErrorAlert->activateWindow();
    HOME_LOG(ERROR, "%s", qPrintable(error));
    // The service's error text decides what follows. These two texts end the meeting, and
    // accepting the alert then leads to the sign-in dialog, while rejecting it just closes the
    // alert.
    if (error == QLatin1String("Invalid Meeting")) {
        quitApplication = false;
        quitMeeting(kQuitLocal, false);
    } else if (error == QLatin1String("General Failure")) {
        quitApplication = false;
        // Shown again because hidePreloader above has just taken it away and a quit that takes
        // time now follows.
        preloader->show();
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        endAudioCall();
        quitMeeting(kQuitEndConference, false);
    } else {
        // Any other warning is only shown; once it is closed it no longer
        // holds back the alert of a later error.
        connect(restApiErrorAlert, &QDialog::finished, this, &KelmoraConferenceHomeDialog::on_CloseInvalidMeetingAlert);
        return;
    }
    connect(restApiErrorAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_showLoginAfterAlert);
    connect(restApiErrorAlert, &QDialog::rejected, this, &KelmoraConferenceHomeDialog::on_CloseInvalidMeetingAlert);
}

void KelmoraConferenceHomeDialog::on_CloseInvalidMeetingAlert()
{
    closeWindow(restApiErrorAlert);
}

// Joins two events that can come in either order: the user accepting the alert and the quit
// finishing. If the quit is over and nobody is logged in, the sign-in dialog appears now;
// otherwise the flag asks on_ListenNodeStopped to show it.
void KelmoraConferenceHomeDialog::on_showLoginAfterAlert()
{
    HOME_LOG(INFO, "on_showLoginAfterAlert [%d] [%d]", isLoggedin(), quitInProgress);
    closeWindow(restApiErrorAlert);
    closeWindow(removedByServerAlert);
    if (!quitInProgress && !isLoggedin()) {
        loginDialog = nullptr;
        displayLoginDialog();
        return;
    }
    showLoginAfterQuit = true;
}

void KelmoraConferenceHomeDialog::on_networkChanged(bool connected, bool addressChanged)
{
    if (!connected) {
        HOME_LOG(INFO, "Internet connectivity lost");
        // Repeated reports of the same loss end here, so the timer is stopped and the alert
        // considered once per loss.
        if (networkLost)
            return;
        networkLost = true;
        networkConnected = false;
        conference->stopMeetingTimer();
        if (serverErrorShown || networkLostAlert)
            return;
        networkLostAlert = makeAlert(alertParent(), QStringLiteral("Error"), ALERT_CONNECTION_ERROR,
                                     QStringLiteral("Unable to connect to the Internet.\nPlease check and try again."),
                                     true);
        networkLostAlert->show();
        connect(networkLostAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_networkDialogClose);
        connect(networkLostAlert, &QDialog::rejected, this, &KelmoraConferenceHomeDialog::on_networkDialogClose);
        return;
    }
    // A changed address counts like a restored connection even if no loss was seen, and the
    // listener is started again for it. A report with neither changes nothing.
    if (!networkLost && !addressChanged)
        return;
    HOME_LOG(INFO, "Internet connectivity restored OR IP Address changed");
    networkLost = false;
    networkConnected = true;
    if (!isLoggedin())
        return;
    closeWindow(endMeetingAlert);
    closeWindow(networkLostAlert);
    // Starting the listener now would work against the quit, which is waiting for it to stop.
    if (quitInProgress)
        return;
    conference->startMeetingTimer(true);
    conference->listenNodeStart();
}

void KelmoraConferenceHomeDialog::on_networkDialogClose()
{
    closeWindow(networkLostAlert);
}

void KelmoraConferenceHomeDialog::on_displayAlertServerError()
{
    HOME_LOG(INFO, "on_displayAlertServerError [%d]", shareErrorShown);
    if (quitInProgress || shareErrorShown)
        return;
    // Set before the alert appears, so further reports are logged without stacking up more alerts.
    shareErrorShown = true;
    const QString text = QStringLiteral("Your connection is poor and will affect screen share quality.");
    HOME_LOG(ERROR, "%s", qPrintable(text));
    AlertDialog *alert = makeAlert(alertParent(), QStringLiteral("Network Issues Exist"), ALERT_CONNECTION_ERROR, text, true);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
    // Stopping the share follows once the sharing controls exist.
}

void KelmoraConferenceHomeDialog::on_tokenExpiry()
{
    HOME_LOG(INFO, "on_tokenExpiry [%d]", timeLimitAlertShown);
    if (quitInProgress || requestInProgress() || timeLimitAlertShown)
        return;
    showTimeLimitAlert();
}

void KelmoraConferenceHomeDialog::on_removedByServer()
{
    hidePreloader();
    // Without a login, or with a leave already running, there is no meeting left to drop out of.
    if (quitInProgress || !isLoggedin())
        return;
    const QString text = QStringLiteral("Participant Not Active. \nUnable to continue Meeting");
    if (!removedByServerAlert) {
        on_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
        removedByServerAlert = makeAlert(this, QStringLiteral("Error"), ALERT_WARNING, text, true);
        removedByServerAlert->show();
        connect(removedByServerAlert, &QDialog::accepted, this, &KelmoraConferenceHomeDialog::on_showLoginAfterAlert);
    }
    HOME_LOG(ERROR, "%s", qPrintable(text));
    quitApplication = false;
    // kQuitLocal sends no leave request to the service, which has already dropped the participant.
    // The sign-in dialog again waits for the alert to be accepted.
    quitMeeting(kQuitLocal, false);
}

// --- sleep and wake-up ----------------------------------------------------------

void KelmoraConferenceHomeDialog::on_handleSleepMode()
{
    HOME_LOG(INFO, "Sleep handler - on_handleSleepMode");
    // Leaving for sleep needs the remove-user request to reach the service, so without a network
    // the state stays untouched and waking up has nothing to undo.
    if (!conference->isNetworkAvailable()) {
        HOME_LOG(INFO, "Network is disconnected so cannot switch to sleep mode");
        return;
    }
    wakeupRetryCount = 0;
    // Set before quitMeeting, because on_RemovedUser checks it to tell a sleep from an ordinary
    // removal.
    sleepModeActive = 1;
    quitMeeting(kQuitSleep, false);
}

// Runs on waking and again from its own repeating timer until the sleep leave is complete. It then
// fetches the meeting details, at once or after the network returns.
void KelmoraConferenceHomeDialog::on_handleWakeupMode()
{
    HOME_LOG(INFO, "sleepModeActive : %d removeUserInitiate: %d", sleepModeActive, removeUserInitiate);
    auto dropRerunTimer = [this]() {
        if (!wakeupRerunTimer)
            return;
        wakeupRerunTimer->stop();
        // This method may be running from the timer's own timeout, so the deletion is left to the
        // event loop. Clearing the pointer allows a new timer later.
        wakeupRerunTimer->deleteLater();
        wakeupRerunTimer = nullptr;
    };
    if (sleepModeActive == 0) {
        HOME_LOG(INFO, "Application was not in SLEEP mode");
        dropRerunTimer();
        return;
    }
    if (!removeUserInitiate)
        return;
    if (sleepModeActive == 1) {
        HOME_LOG(INFO, "Sleep handling not complete yet");
        // The first call counts 1 and starts the timer, its next two timeouts count 2 and 3, and
        // the third reaches 4 and gives up. With a wakeupRerunMs of 1000 that is about 3 seconds
        // after waking.
        if (++wakeupRetryCount >= 4) {
            HOME_LOG(INFO, "Sleep handling not complete even after %d retry so quitting now ...", 4);
            dropRerunTimer();
            wakeupRetryCount = 0;
            // Both must be cleared first: quitMeeting would return early while a quit is marked as
            // running, and on_RemovedUser would still take the sleep branch. The new quit has a
            // watchdog and ends at the sign-in dialog.
            quitInProgress = false;
            sleepModeActive = 0;
            quitMeeting(kQuitLocal, true);
            return;
        }
        if (wakeupRerunTimer)
            return;
        HOME_LOG(INFO, "Sleep handler not complete yet. Timer start to check");
        wakeupRerunTimer = makeRepeatingTimer(m_timings.wakeupRerunMs, &KelmoraConferenceHomeDialog::on_handleWakeupMode);
        return;
    }
    HOME_LOG(INFO, "Sleep handler completed");
    dropRerunTimer();
    if (conference->isNetworkAvailable()) {
        sleepModeActive = 0;
        conference->getConferenceCallMeetingDetails();
        return;
    }
    // sleepModeActive keeps its value while waiting for the network, so another wake-up call gets
    // this far again and must not start a second timer.
    if (networkCheckTimer)
        return;
    HOME_LOG(INFO, "Network connection timer start");
    networkCheckTimer = makeRepeatingTimer(m_timings.networkCheckMs, &KelmoraConferenceHomeDialog::on_checkNetworkConnection);
}

// Polls on each timeout of networkCheckTimer until the network is back, then removes the timer and
// does the same two steps as a wake-up with a working network.
void KelmoraConferenceHomeDialog::on_checkNetworkConnection()
{
    if (!conference->isNetworkAvailable()) {
        HOME_LOG(INFO, "Continue network connection check timer");
        return;
    }
    HOME_LOG(INFO, "Network connected");
    networkCheckTimer->stop();
    networkCheckTimer->deleteLater();
    networkCheckTimer = nullptr;
    sleepModeActive = 0;
    conference->getConferenceCallMeetingDetails();
}

void KelmoraConferenceHomeDialog::on_addUserDone()
{
    // Removes its own connection, so it reacts to one signal and stays silent until it is
    // connected again.
    disconnect(conference, &KelmoraConference::sig_addUserDone, this, &KelmoraConferenceHomeDialog::on_addUserDone);
}
