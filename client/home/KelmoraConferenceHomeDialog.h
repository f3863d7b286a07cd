/*
 * Turns signals from the session controller, child dialogs and timers into changes of one shared
 * set of members, and opens or closes the windows that fit the new state. The slots are the entry
 * points; the private methods below them do the shared work, and their bodies are split by topic
 * over several source files that read and write the same fields. For the child windows held as
 * plain pointers, null stands for "not open", and closeWindow() keeps that true. Flags such as
 * quitInProgress and isAudioCallAttempted record what is under way, so that a signal arriving late
 * can be handled by context or ignored.
 */
#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include "AlertDialog.h"
#include "ComputerAudio.h"
#include "FramelessFrame.h"
#include "SessionTypes.h"
#include "tandrel/CameraCapture.h"
#include "tandrel/RestTypes.h"

namespace Ui {
// The generated form class is named here without its header, so a change in the form does not
// recompile the users of this class. A source file that touches ui-> has to include the generated
// ui header itself.
class KelmoraConferenceHomeDialog;
}
// Pointers to these classes need no more than a declaration. A source file that passes one of them
// to closeWindow() must include the full header, because the template calls hide() and
// deleteLater() on the type.
class ChatDialog;
class VideoDialog;
class BillingCodeDialog;
class AudioSettingsMenu;
class ComputerAudioConnected;
class ComputerAudio;
class ConferenceCallInfoDialog;
class VoiceConnection;
class CustomizeConfCall;
class GenericToastDialog;
class ScreenShareDialog;
class SharingBorder;
class SharingOptionsDialog;
class HangupCall;
class KelmoraConference;
class Loginscreen;
class MeetingInvite;
class PreferencesDialog;
class PreloaderDialog;
class QFrame;
class QMovie;
class QTimer;
class QuickTourDialog;
class Utilities;
class VersionController;
class VersionUpdateDialog;
class WebViewSSOMac;

using pConferenceInfo = ConferenceInfo *;

// Timers and limits the tests shorten (defaults of the product).
struct HomeDialogTimings {
    // Values are in milliseconds. The initialisers let a caller change one delay and keep the
    // other defaults.
    int startupDelayMs = 100;
    int meetingRequestAnswerMs = 15000;
    int wakeupRerunMs = 5000;
    int networkCheckMs = 5000;
    int ssoLoginCheckMs = 5000;
    // How long a quit may wait for the service's end-of-meeting answers
    // before the window finishes it locally.
    int quitWatchdogMs = 20000;
    // After the service refused an end-of-meeting request, how long the
    // window still waits for the controller's own completion.
    int quitRefusedGraceMs = 2000;
    // Repeated "no connection" reports show one alert in this window.
    qint64 serverErrorQuietMs = 60001;
};


// The main window and in-meeting control panel: a small frameless bar that
// carries the user from launch through sign-in into the meeting, follows the
// meeting through the session controller's signals and hosts the meeting's
// controls. One object for the whole run (deleted when closed at the end).
//
// Every way out of a meeting goes through quitMeeting(reason, showLogin) and
// ends in on_ListenNodeStopped(). The window owns every dialog and alert it
// opens (one pointer per kind, cleared when the window goes).
// GUI thread only.
class KelmoraConferenceHomeDialog : public QDialog {
    Q_OBJECT
public:
    // Server-side exits of quitMeeting.
    enum QuitReason { kQuitLocal = 0, kQuitRemoveUser = 1, kQuitEndMeeting = 2, kQuitLogout = 3,
                      // The values travel as plain int through quitMeeting() and the quitReason
                      // member, so the compiler does not check that a number passed in is one of
                      // these. Use the names at the call and keep the numbers distinct.
                      kQuitEndConference = 4, kQuitSleep = 5 };

    using Timings = HomeDialogTimings;

    // Timings is passed by value, so later changes to the caller's struct do not reach the window.
    // The struct stands outside the class because Timings() is a default argument here: the member
    // initialisers of a nested struct are not usable until the enclosing class is complete, and
    // the declaration would not compile.
    explicit KelmoraConferenceHomeDialog(QWidget *parent = nullptr, Timings timings = Timings());
    ~KelmoraConferenceHomeDialog() override;

    void setSSOLoginCredentials(QString token, QString email, QString idp);
    void setAppHideState(bool hide);
    void restoreWindow();

    void quitMeeting(int reason, bool showLoginAfterQuit);
    void displayLoginDialog();
    void continueStartup(bool versionChecked);

    // What tests and the shell read.
    bool isQuitInProgress() const { return quitInProgress; }
    int lockState() const { return meetingLockState; }
    int recordState() const { return recordingState; }
    QString invitationText() const;
    // The getters for child windows return the member pointer without giving up ownership. The
    // result is null while the window is not open and becomes null as soon as closeWindow() runs,
    // although the object itself still exists until the event loop deletes it. Ask again after
    // events have been processed instead of keeping the pointer.
    ConferenceCallInfoDialog *dialInDialog() const { return conferenceCallInfoDialog; }
    VoiceConnection *callSelectionDialog() const { return voiceConnectionDialog; }
    ComputerAudio *audioSettingsDialog() const { return computerAudioDialog; }
    AudioSettingsMenu *audioMenu() const { return audioMenuDialog; }
    ComputerAudioConnected *connectedAudioPopup() const { return computerAudioConnectedDialog; }
    AlertDialog *audioFailedAlert() const { return audioCallFailedAlert; }
    // One alert serves microphone or speaker, camera and combined device failures. It can be
    // non-null and yet hidden: accepting it hides it while the device dialog is open, and closing
    // that dialog releases it.
    AlertDialog *deviceIssueAlert() const { return deviceFailedAlert; }
    AlertDialog *networkIssueAlert() const { return poorNetworkAlert; }
    AlertDialog *videoFailedAlert() const { return videoCallFailedAlert; }
    AlertDialog *audioVideoFailedAlert() const { return audioVideoCallFailedAlert; }
    Loginscreen *signInDialog() const { return loginDialog; }
    QString ssoToken() const { return ssoIdpToken; }
    // The page address of the single sign-on web view for the current token.
    QString ssoPageAddress() const;

    // The audio button's style sheet for an audio look (1 to 8).
    static QString audioLookStyle(int look);
    // "123-45-678" for "12345678": the first 3, the last 2 of the first 5 and
    // the last 3 characters.
    static QString formatMeetingId(const QString &sessionId);
    // Milliseconds from now until 60000 ms before the scheduled end; 0 or less
    // when that time has passed or the start time is unreadable.
    static qint64 timeLimitDelayMs(const QString &startTime, int durationMinutes, const QDateTime &now);

public slots:
    // Screen sharing (KelmoraConferenceHomeDialogSharing.cpp).
    void on_shareScreenOrApp(int id, QString type);
    void on_closeSharingOptionsDialog();
    void on_screenSharingEnd();
    void on_sessionStarted(bool ok);
    void on_sessionEnded(bool ended, bool showToast);
    void on_screenShareHeaderFailure();
    void on_screenShareCaptureFailure();
    void on_applicationSharingStop();
    void on_screenShareInvalidConfig(QString message);
    void on_AcceptButtonClicked();
    void on_RejectButtonClicked();
    void on_screenScreenShareCanStart();
    void on_monitorDisconnected();
    void on_RedrawBorder();
    void on_displayToastForSharePresenterRole();
    void on_displayToastForRemoteControl();

    void showLoginDialog();
    void onQuitApp();
    void on_hotKeyEvent();
    void copyMeetingID();
    void showContextMenu(QPoint pos);

    // Sign-in and meeting start.
    void on_LoginError(QString error);
    void on_getAccountsAPISuccess(QString text);
    void on_destroyLoginWindow();
    void on_BillingCodeRequired();
    void on_BillingCodeUpdated();
    void on_BillingCodeCancelled();
    void on_MeetingAlreadyInProgress(bool pending, bool mayJoin);
    void on_MeetingRequestReceived();
    void on_activeMeetingDetectedTimerExpired();
    void on_LoginCompleted(QString text);
    void on_closeQuickTourDialog();
    void on_conferenceStarted();

    // Version check.
    void on_VersionCheck(QString latestVersionLink, bool isUpdateMandatory);
    void on_VersionCheckFailed(int status);
    void on_ApplicationVersionUpdateComplete(int status);
    void on_ApplicationVersionUpdateCancel(bool quit);

    // Single sign-on.
    void on_displayWebView(QString idp);
    void on_validateIDPToken(SSOUser user);
    void on_ssoLoginCheckTimerExpired();
    void on_webViewClose();

    // Leaving.
    void on_CloseButton_clicked();
    // Slots named on_<widget>_clicked can be wired by the generated setupUi() through Qt's
    // connect-by-name. Renaming such a slot or its widget then breaks the link without a compile
    // error, and an explicit connect on top would make the slot run twice per click.
    void on_AlertDialogOKButtonPressed();
    void on_AlertDialogCancelButtonPressed();
    void on_endConfLogout();
    void on_endMeetingConfDlgOKBtnPressed();
    void on_endMeetingConfDlgCancelBtnPressed();
    void on_preferenceLogout();
    void on_logoutComplete();
    void on_quitMeeting();
    void on_EndMeeting();
    void on_RemovedUser();
    void on_meetingRequestStatusNotified(bool accepted);
    void on_phoneAudioEndConferenceComplete();
    void on_ListenNodeStopped();

    // Connectivity, sleep and server errors.
    void on_serverConnectivityError(int status);
    void on_acceptError();
    void on_RestApiError(QString error);
    void on_CloseInvalidMeetingAlert();
    void on_showLoginAfterAlert();
    void on_networkChanged(bool connected, bool addressChanged);
    void on_networkDialogClose();
    void on_displayAlertServerError();
    void on_tokenExpiry();
    void on_removedByServer();
    void on_handleSleepMode();
    void on_handleWakeupMode();
    void on_checkNetworkConnection();
    void on_addUserDone();
    void on_handleLockScreen();
    void on_handleSwitchUserDisconnect();
    void on_handleSwitchUserConnect();
    void on_unhideAllWindows(bool show);
    void on_hideChatDialog(bool hide);
    void on_mouseMoved();

    // Meeting details and controls.
    void on_UpdateMeetingDetails(pConferenceInfo info);
    void on_RecordMeetingButton_clicked();
    void on_StartMeetingRecordingComplete(ServerResponse response);
    void on_StopMeetingRecordingComplete(ServerResponse response);
    void on_RecordingAPIFailed(ServerResponse response);
    void on_StartRecordingComplete(ServerResponse response);
    void on_StopRecordingComplete(ServerResponse response);
    void on_RecordContinueButtonClicked();
    void on_RecordStopButtonClicked();
    void on_destroyToast();
    void on_PresenceStatus_clicked();
    void on_LockMenu_clicked();
    void on_hostPresenceStatus(bool hostPresent);
    void on_ParticipantList_clicked();
    void on_destroyMeetingInvite();
    void on_ConferenceServiceInfoButton_clicked();
    void on_destroyCustomConfInfoDialog(int result);
    void on_destroyConferenceCallInfo();
    void on_conferenceCallInfoJoinMeeting();
    void on_updateCustCompleted();
    void on_PreferencesButton_clicked();
    void on_PlayButton_clicked();
    void on_VideoButton_clicked();
    void on_ChatButton_clicked();

    // Chat controls (KelmoraConferenceHomeDialogChat.cpp).
    void on_restoreChatButton();
    void on_chatHTTPError(QString message);
    void on_chatInitCompleted();
    void on_chatHistoryFetchCompleted();
    void on_chatUnInitCompleted();
    void on_closeChatDialog();
    void on_MinimizeButton_clicked();

    // Audio looks and the phone join.
    void on_updateAudioIcon(AudioConferencing::eAudioConferencingIcon status);
    void on_displayAudioMenuDialog();
    void on_displayJoinByPhone();
    void on_dialInByPhoneOptionSelected();
    void on_clickedonGIF();

    // Computer audio: joining, clean-up and failures.
    void on_displayComputerAudioSettings(bool audio, bool video, bool videoRequested);
    // The device dialog's positive answer. The action tells a fresh join (CONNECT_JOIN) from a
    // change of devices (CONNECT_DEVICE_CHANGE); a device change during a running conference call
    // re-applies the devices, while one without a running call starts the audio anew.
    void on_closeAudioSettingsStartCall(eConnectAction action, bool audioCall, bool videoCall);
    // The device dialog was closed without starting a call. The user goes back to the call
    // selection unless the setting "MeetingNotification" is on.
    void on_closeComputerAudioSettingsDialog();
    void on_closeCallConnectionDialog();
    void on_callMeOptionSelected();
    void on_callCleanup();
    void on_AudioCallNetworkError(AudioConferencing::eAudioCallFailedErrorCode reason);
    // The retry and cancel slots answer the connection-failed alerts. Their effect depends on the
    // matching failure counter: below three, retry starts the call again and cancel just closes
    // the alert and resets the look; at three, the round ends and the counter returns to 0.
    void on_audioCallRetryConnection();
    void on_audioCallCancelConnection();
    void on_networkSwitchAudio();
    void on_networkSwitchPhone();
    // Esc on the poor-network alert: unlike the two switch answers, it opens no other dialog and
    // leaves the audio button in the disconnected look.
    void on_closeNetworkFailedError();
    void on_audioDeviceFailed();
    void on_videoDeviceFailed();
    void on_audioVideoDeviceFailed();
    // Shared by cancel and Esc of the three device-failed variants, since dismissing the alert
    // needs no knowledge of which device failed.
    void on_audioVideoDeviceClosed();
    void on_videoCallRetryConnection();
    void on_videoCallCancelConnection();
    void on_audioVideoCallRetryConnection();
    void on_audioVideoCallCancelConnection();
    // The two flags are unnamed because the handler ignores them; they are there to match the
    // signal's signature.
    void on_displayComputerAudioConnected(bool, bool);
    // This closes the audio menu, whereas on_closeAudioDialog() closes the connected-audio popup.
    // The two windows have separate members, and closeAudioPopups() closes both.
    void on_closeAudioMenuDialog();
    void on_closeAudioDialog();

    // Hang-up menu.
    void on_displayHangUpCallOptions();
    void on_endCall();
    void on_EndConferenceOKButtonPressed();
    void on_EndConferenceCancelButtonPressed();
    void on_closeHangupCall();

    // Video call controls (KelmoraConferenceHomeDialogVideo.cpp).
    void on_videoCallStarted();
    void on_cameraCaptureError(QString text);
    void on_displayAlertVideoError();
    void on_closeVideoError();
    void on_videoAccessRequest();
    void on_videoAccessCancel();
    void on_videoAccessComplete(ServerResponse response);
    void onCameraCheckTimerExpired();
    void OnComplete_GetCameraDeviceList();
    void on_videoCallStart();
    void on_remoteVideoInitlaunchVideoDialog();
    void on_closeVideoCallingScreen();
    void on_closeVideoPresenterRole();
    void on_destroyVideoCallingScreen();
    void on_stopVideoCall();
    void on_setVideoCallingDimensions();
    void on_screenShareStartInVideo();
    void on_screenShareStopInVideo();
    void on_displayPresenterRoleStopping();
    void on_closePresenterRoleStopping();
    void on_presenterRoleRevoked();
    void on_videoCallScreenMoved();
    void on_audioConferenceButtonClickFromVideoDialog();
    void on_audioConferencePopupDialogCloseFromVideoDialog();
    void on_conferenceRecordButtonClickFromVideoDialog();
    void on_inviteParticipantButtonClickFromVideoDialog();
    void on_preferencesButtonClickFromVideoDialog();
    void on_meetingLockButtonClickFromVideoDialog();
    void on_chatButtonOnVideoCallScreen();

public:
    // The last camera list of the camera check (while video runs).
    QList<CameraInfo> cameraListSnapshot() const { return cameraList; }
    // The timer pointer doubles as the running flag, so code that ends the check must also set the
    // pointer to null; stopping the timer alone would still report a running check.
    bool isCameraCheckRunning() const { return cameraCheckTimer != nullptr; }
    AlertDialog *videoErrorAlertDialog() const { return videoErrorAlert; }
    VideoDialog *videoWindow() const { return videoDialog; }
    ChatDialog *chatPanel() const { return chatDialog; }
    void resetVideoButton();

protected:
    // Returning true here swallows the event before the watched object sees it; events that are
    // merely observed have to go on to the base class or return false.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

public:
    void screenShareStart();
    void screenShareStop();
    SharingOptionsDialog *sharePicker() const { return sharingOptionsDialog; }
    ScreenShareDialog *sharingBar() const { return screenShareDialog; }
    SharingBorder *shareBorder() const { return sharingBorder; }
    AlertDialog *presenterShareWarning() const { return presenterShareWarningAlert; }
    AlertDialog *shareCaptureFailed() const { return shareCaptureFailedAlert; }
    GenericToastDialog *toast() const { return genericToast; }

private:
    void toggleScreenShare();
    void showSharingOptionsDialog();
    void showPresenterShareWarning();
    void showShareErrorAlert(const QString &text);
    void connectSharing();
    void drawShareBorder();
    void removeShareBorder();
    void showShareToast(const QString &title, const QString &text);
    SharingOptionsDialog *sharingOptionsDialog = nullptr;
    ScreenShareDialog *screenShareDialog = nullptr;
    SharingBorder *sharingBorder = nullptr;
    AlertDialog *presenterShareWarningAlert = nullptr;
    AlertDialog *shareCaptureFailedAlert = nullptr;

    void connectController();
    void applyRuntimeLooks();
    void prepareUserDataFolder();
    bool isConfigFileReadable() const;
    void showConfigFileAlert();
    void createVersionController();
    void placePreloaderBelow();
    void showPreloaderBelow();
    void hidePreloader();
    QWidget *alertParent();
    AlertDialog *makeAlert(QWidget *parent, const QString &title, AlertType image, const QString &text,
                           bool centreButton, int height = 0, int width = 0);
    void runModalAlert(const QString &title, AlertType image, const QString &text);
    // Hides a child window, releases it for deferred deletion and forgets it.
    template <class T>
    static void closeWindow(T *&window)
    {
        // Null is accepted, so callers close windows without testing first, and a second call for
        // the same member does nothing.
        if (!window)
            return;
        // hide() takes the window off the screen at once and emits neither accepted nor rejected,
        // so closing from code does not run the answer slots. Deletion is deferred because this
        // often runs inside a slot called by that very window; a direct delete would destroy the
        // sender while its own code is still on the stack.
        window->hide();
        window->deleteLater();
        // The reference parameter makes this clear the member itself, not a copy. From here on a
        // new window of the same kind can be opened, even though the old one is still waiting for
        // its deletion.
        window = nullptr;
    }
    void destroyLoginDialog();
    void displayBillingCodeDialog();
    void showVersionUpdateDialog(QString latestVersionLink, bool isUpdateMandatory);
    void closeWebViewMac();
    void showTimeLimitAlert();

    void restAPICleanup(int logoutMethod);
    void cleanUpKelmoraConferenceWhenNoNetwork();
    void resetMeetingLabels();
    void closeTransientPopups();
    void startQuitWatchdog(int ms);
    void stopQuitWatchdog();
    void onQuitWatchdogExpired();
    void onMeetingDurationTimer();
    void showEndMeetingAlert(bool queuedAccept);
    void endMeetingNow();

    bool meetingCheck();
    // Video call controls.
    void connectVideoController();
    void showVideoOptions();
    void videoDisconnectError(bool stopVideo, bool openDeviceDialog);
    void setVideoButtonLook(bool disconnected);
    // A QFutureWatcher reports through the event loop of the thread it lives in, so the list is
    // not there when this returns; it has to be picked up from the watcher once it has finished.
    QFutureWatcher<QList<CameraInfo>> *startCameraListFetch();
    QList<CameraInfo> fetchCameraList();
    QTimer *cameraCheckTimer = nullptr;
    QList<CameraInfo> cameraList;
    QFutureWatcher<QList<CameraInfo>> *cameraListWatcher = nullptr;
    AlertDialog *videoErrorAlert = nullptr;
    AlertDialog *videoAccessAlert = nullptr;
    VideoDialog *videoDialog = nullptr;
    AlertDialog *presenterRoleStoppingAlert = nullptr;
    bool chatVisibleBeforeVideo = false;
    void closeAllPopups();
    // Leaving the meeting with the video window open: closes it first.
    void closeVideoForQuit();
    void openVideoWindow();
    void connectVideoChat();
    bool meetingControlMayAct(const char *quittingMessage);
    bool isLoggedin() const;
    // Chat controls.
    void createChatDialog();
    void destroyChatDialog();
    void toggleChatPanel();
    void setPlainChatButton();
    // Leaving: the chat panel goes first; the leave continues when the chat has shut down.
    void leaveAfterChat(bool networkUp);
    bool requestInProgress() const;
    bool isConferenceCallActive() const;
    void updateShareButton();
    void refreshChatButton();
    void on_chatBubble(bool unread);
    void setLockLook(bool locked);
    void showRecordingOnButton();
    void setRecordingOnLook(const QString &pressedImage);
    void sendMeetingNotifications();
    void displayCallSelectionDialog();
    void connectAudioController();
    // Copies the remembered device names into the current settings and activates the devices when
    // both are present; without "remembered" it falls back to the system's defaults. *ready
    // becomes true just in the first case, which is what lets a join skip the device dialog.
    // dropMissingRemembered also turns the remember option off when one device is gone.
    void restoreAudioDevices(bool remembered, bool dropMissingRemembered, bool *ready);
    void restoreDefaultAudioDevices();
    void resumeWithStoredAudioDevices();
    void openCallSelection();
    // Opens the device dialog or reuses the open one, and in both cases sets its action and its
    // audio and video parts afresh.
    void openComputerAudioDialog(eConnectAction action, bool audio, bool video);
    void closeComputerAudioDialog();
    // Also closes the device-failed alert, and does so even when no device dialog is open.
    void openConnectedAudioPopup(bool computerAudio);
    // Closes the audio menu and the connected-audio popup.
    void closeAudioPopups();
    // Starts the requested parts with the devices currently in the settings and does nothing but
    // note the attempt while a quit is running. A missing device is reported through
    // on_AudioCallNetworkError(), the same path as failures that come from the controller.
    void startVOIPAudioCall(bool audio, bool video);
    void audioCallConnFailed();
    void videoCallConnFailed();
    void audioVideoCallConnFailed();
    // The three connection-failed alerts share one scheme (member, counter, subject).
    void connectionFailedAlert(AlertDialog *&alert, int &counter, bool audio, bool video, const char *logLine,
                               void (KelmoraConferenceHomeDialog::*retry)(),
                               void (KelmoraConferenceHomeDialog::*cancel)());
    void showPoorNetworkAlert();
    void showAudioDeviceFailedAlert();
    void showVideoDeviceFailedAlert();
    void showAudioVideoDeviceFailedAlert();
    // The flags choose the alert's layout and "accepted" the slot for its button; cancel and Esc
    // are the same for the three variants. Callers test deviceFailedAlert first, because the
    // member is overwritten.
    void buildDeviceFailedAlert(bool audio, bool video, void (KelmoraConferenceHomeDialog::*accepted)());
    // The camera part of the join: restores the camera; true when it is ready.
    bool restoreCamera(bool videoRequested, bool *videoOn);
    // True while the audio button shows one of the computer-audio images. The state is read from
    // the look itself, so renaming an image file also changes the result.
    bool computerAudioLook() const;
    void showCustomConferenceCallInfo();
    void displayMeetingInviteDialog();
    void endAudioCall();
    // Callers pass an image name with or without its ".png" ending. With the ending,
    // "computer_audio.png" stays distinct from "computer_audio_muted.png", which the bare
    // beginning would not guarantee.
    bool lookNames(const char *text) const;
    void updateMeetingLock(const ConferenceInfo &info);
    void updateRecordingState(const ConferenceInfo &info);
    void startMeetingDurationTimer(const ConferenceInfo &info);
    void updateAudioLook(bool conferenceCallActive);
    void updateHostMute();
    void swapMuteLook(const char *look, AudioConferencing::eAudioConferencingIcon icon, bool mute);
    // The slot comes as a member pointer, so a wrong name or signature fails at compile time and
    // not when the timer first fires.
    QTimer *makeRepeatingTimer(int ms, void (KelmoraConferenceHomeDialog::*slot)());

    // This pointer and the three after it have no initialiser, so the constructor must set them
    // before other code reads them. The form object is not a QObject, which means that Qt's parent
    // ownership does not delete it.
    Ui::KelmoraConferenceHomeDialog *ui;
    KelmoraConference *conference;
    PreloaderDialog *preloader;
    Utilities *utilities;
    Timings m_timings;
    QFrame *backgroundFrame = nullptr;
    FramelessFrame::Drag m_drag;

    VersionController *versionController = nullptr;
    VersionUpdateDialog *versionUpdateDialog = nullptr;
    Loginscreen *loginDialog = nullptr;
    QuickTourDialog *quickTourDialog = nullptr;
    MeetingInvite *meetingInviteDialog = nullptr;
    CustomizeConfCall *customizeConfCallDialog = nullptr;
    GenericToastDialog *genericToast = nullptr;
    BillingCodeDialog *billingCodeDialog = nullptr;
    HangupCall *hangupCallDialog = nullptr;
    ConferenceCallInfoDialog *conferenceCallInfoDialog = nullptr;
    VoiceConnection *voiceConnectionDialog = nullptr;
    ComputerAudio *computerAudioDialog = nullptr;
    AudioSettingsMenu *audioMenuDialog = nullptr;
    ComputerAudioConnected *computerAudioConnectedDialog = nullptr;
    // The three connection-failed alerts each have a counter of their own, so two failed audio
    // joins do not bring a video-only join closer to its limit. While an alert is open, a further
    // failure of the same kind neither opens a second one nor raises the counter.
    AlertDialog *audioCallFailedAlert = nullptr;
    AlertDialog *videoCallFailedAlert = nullptr;
    AlertDialog *audioVideoCallFailedAlert = nullptr;
    // Runs from 0 to 3 between calls of connectionFailedAlert(). Failures one to three show an
    // alert with that number; at 3, either answer sets it back to 0.
    int videoCallFailCount = 0;
    int audioVideoCallFailCount = 0;
    AlertDialog *deviceFailedAlert = nullptr;
    AlertDialog *poorNetworkAlert = nullptr;
    int audioCallFailCount = 0;
    // Set together with isAudioCallAttempted at the start of a call, before the devices are
    // checked. A failure arriving later uses the pair to pick the audio, video or combined alert,
    // or to ignore a report for something that was not tried.
    bool isVideoCallAttempted = false;
    bool computerAudioEstablished = false;
    int statisticsLogCounter = 0;
    WebViewSSOMac *ssoWebViewDialog = nullptr;
    AlertDialog *activeMeetingDetectedAlert = nullptr;
    // A QPointer turns null by itself when its object is deleted, so this alert may be destroyed
    // by others without leaving a dangling member. The plain pointers around it lack that and must
    // be cleared by hand, normally through closeWindow().
    QPointer<AlertDialog> meetingRequestAlert;
    QPointer<PreferencesDialog> preferencesDialog;
    AlertDialog *recordingContinueAlert = nullptr;
    AlertDialog *endConferenceAlert = nullptr;
    AlertDialog *endMeetingAlert = nullptr;
    AlertDialog *endConfLogoutAlert = nullptr;
    AlertDialog *networkLostAlert = nullptr;
    AlertDialog *activeMeetingConfirmedAlert = nullptr;
    AlertDialog *serverErrorAlert = nullptr;
    AlertDialog *restApiErrorAlert = nullptr;
    AlertDialog *removedByServerAlert = nullptr;

    int memoryLogCounter = 0;
    bool serverErrorShown = false;
    qint64 lastServerErrorTime = 0;
    bool isSharing = false;
    bool sessionStarted = false;
    bool shareErrorShown = false;
    // While this is set, startVOIPAudioCall() opens no audio or camera, and the clean-up after a
    // call may shut the audio library down.
    bool quitInProgress = false;
    bool showLoginAfterQuit = false;
    bool logoutRequested = false;
    bool timeLimitAlertShown = false;
    bool quitApplication = true;
    bool networkLost = false;
    // Holds a QuitReason as int, in step with the parameter of quitMeeting().
    int quitReason = kQuitLocal;
    // A default QMutex is not recursive: locking it again in the same thread blocks for good. Do
    // not hold it across a call that can run a nested event loop or come back to code that takes
    // it.
    QMutex meetingRequestLock;
    bool meetingRequestAnswered = false;
    QTimer *activeMeetingDetectedTimer = nullptr;
    bool screenSharingStatus = false;
    bool conferenceRunning = false;
    bool meetingRecordingEnabled = false;
    bool conferenceLocked = false;
    QString meetingLink;
    bool voipEnabledForMeeting = false;
    QTimer *networkCheckTimer = nullptr;
    QTimer *wakeupRerunTimer = nullptr;
    QTimer *meetingDurationTimer = nullptr;
    QTimer *ssoLoginCheckTimer = nullptr;
    QTimer *quitWatchdogTimer = nullptr;
    // The meeting's end minus one minute, ms since the epoch (0: none).
    qint64 meetingTimeLimitAt = 0;
    // The server-side exit of the running quit has reached on_EndMeeting.
    bool endMeetingDone = false;
    // The watchdog gave up on the listener's stop: the quit ends regardless.
    bool quitForced = false;
    bool setupDownloaded = false;
    bool removeUserInitiate = false;
    bool screenShareStatusSleepMode = false;
    // Failure codes 1 and 2 are dropped unless this is set, and code 6 is handled just when this
    // is clear and isVideoCallAttempted is set.
    bool isAudioCallAttempted = false;
    bool recordingApiInProgress = false;
    int recordingState = 0;
    int recordingActive = 0;
    bool recordingStoppedWithShare = false;
    bool recordingStopRequested = false;
    int recordingPromptState = 0;
    bool networkConnected = false;
    ChatDialog *chatDialog = nullptr;
    bool chatInitPending = false;
    bool quitAfterChatInit = false;
    bool chatInitState = false;
    bool leaveWaitsForChat = false;
    bool leaveNetworkUp = false;
    // An int used as a state, not a bool: the call clean-up compares it with exactly 1 to keep the
    // audio library loaded.
    int sleepModeActive = 0;
    int wakeupRetryCount = 0;
    bool localAudioMuted = false;
    // Starts at -1, which is neither 0 nor 1, so lockState() can be told apart from a known state
    // until a value has been set.
    int meetingLockState = -1;
    bool quickTourAllowed = true;
    bool updateCancelled = false;
    QString loginErrorText;
    QString ssoIdpToken;
    QString ssoUserEmail;
    QString ssoIdp;
    QMovie *audioIconMovie = nullptr;

    bool inviteHiddenByMinimize = false;
    bool confCallInfoHiddenByMinimize = false;
};
