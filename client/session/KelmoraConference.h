/*
 * Declares the controller that stands between the user interface and the drivers: calls enter
 * through the public methods, results return into the public slots, and signals carry them on to
 * the windows. Some methods send a request whose outcome arrives later, some just read or write a
 * field, and the inline emit relays raise a signal without changing state. The drivers are held as
 * raw pointers that start out null and are filled in during construction or later, so the order of
 * the set-up steps matters. Session progress is kept in several separate flags, not in one state
 * value.
 */
#pragma once

#include "ChatOperations.h"
#include "DialogController.h"
#include "KelmoraConferenceOperations.h"
#include "SessionTypes.h"
#include "ShareCallbacks.h"
#include "AudioTypes.h"
#include "../chat/Conf_Meeting_Participant.h"
#include "tandrel/RestTypes.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// Names are enough here because the class holds these types by pointer or mentions them in
// signatures. A source that looks inside one, or calls a method that returns one by value, needs
// its full definition.
class FirebaseToken;
class ScreenShareOperations;
class ScreenViewerOperations;
class CameraCaptureOperations;
struct CameraInfo;
struct ViewerFrame;
class PjsipWrapper;
class MouseCanvasLink;
class PresenterRoleInterface;
class RemoteControlHostInterface;
class RemoteControlInterface;
class RemoteControlOperations;
class RemoteSessionControl;
struct RemoteCtrlEvents;
class QThread;
class QTimer;
class QThreadTimer;
class Utilities;

// The session controller: one object for the whole run, created by the first
// getInstance(). Holds the signed-in session and the current meeting, owns
// the REST operation layer and publishes every session event as a signal.
// GUI thread only, except the poll flags that the poll thread reads
// (pollingEnabled, meetingRunning: atomics).
//
// Subsystems that plug in here when they exist: the SIP wrapper of computer
// audio (account codes and VOIP configuration), the chat driver, the
// screen-share, screen-viewer, camera and remote-control drivers (their
// signals, the proxy and token fan-outs).
class KelmoraConference : public DialogController {
    Q_OBJECT

public:
    // Hands back the same object on each call. The pointer kept inside is not reset when that
    // object is destroyed, so callers must not delete the result.
    static KelmoraConference *getInstance();
    // The factory the shell's SessionControllerLink::setFactory takes.
    static SessionControllerLink *getInstanceLink();

    // A controller of its own; getInstance() is the program's. Tests make a
    // second one to play the other client of an account.
    explicit KelmoraConference(QObject *parent = nullptr);
    // Stops polling, then takes down video and then sharing, and withdraws from
    // SessionControllerLink only if this is the controller registered there.
    ~KelmoraConference() override;

    // Set in the constructor, after the first sharing and video set-up; code called from those two
    // steps would still get null here.
    KelmoraConferenceOperations *operations() const { return m_operations; }

    // The engine log the constructor starts (level and file), for the drivers.
    int engineLogLevel() const { return m_engineLogLevel; }
    // Built from the date on which the controller was constructed, so it can differ from
    // engineLogFileName for the current day.
    QString engineLogFile() const { return m_engineLogFile; }
    // Log file name of the engine for a date: "<folder>/KelmoraConference_M_D_YYYY.log".
    static QString engineLogFileName(const QString &folder, const QDate &date);

    // Timers (tests shorten them).
    void setPollInterval(int milliseconds) { m_pollIntervalMs = milliseconds; }
    // The longest wait for the first set of ID tokens (30000 ms).
    void setTokenWaitTimeout(int milliseconds) { m_tokenWaitMs = milliseconds; }
    // A value set while the timer runs is returned here at once, but the timer keeps the interval
    // it was created with until polling is stopped and started again.
    int pollInterval() const { return m_pollIntervalMs; }

    // Session state read by the poll thread and the user interface.
    bool isPollingEnabled() const { return m_pollingEnabled; }
    // Becomes true with the poll that completes the sign-in, not when the meeting is requested. A
    // new sign-in, a failed login, a completed removal or meeting end, and listenNodeStop make it
    // false again.
    bool isMeetingRunning() const { return m_meetingRunning; }
    // Spans the whole way from getAccountDetails to the completing poll.
    // OnServerConnectivityError, OnRestApiFailed and OnLoginFailed end it early.
    bool isLoginInProgress() const { return m_loginInProgress; }
    // True from the adding of the user, or from the billing code update when there is a code,
    // until the first accepted poll that finds the tokens ready.
    bool isFirstPollPending() const { return m_firstPollPending; }
    // Zero holds the sign-in back: polls are still made and passed on, but none of them completes
    // it until the value is nonzero.
    int tokensReady() const { return m_tokensReady; }

    // Sign-in and meeting start.
    void getAccountDetails(QString user, QString password, QString token, int loginType) override;
    // Drops only the mark. A request already sent is not cancelled, and its answer is still
    // handled when it comes.
    void clearRequestInProgress() override;
    // The reply to sig_BillingCodeRequired. It stores the code and also starts the meeting at
    // once, so it is not a way to change the code of a meeting that is already running.
    void setBillingCode(QString code);
    // Asks for the removal of the user and, once that is complete, for the end of the meeting. The
    // caller waits for sig_meetingEnded; sig_removedUser does not come.
    void logoutUser();
    // Called on its own it finishes with sig_removedUser, and the removal is not followed by a
    // request to end the meeting.
    void removeUser();
    // Finishes with sig_meetingEnded whether or not the request succeeded, and the billing code is
    // forgotten at that point.
    void endConferenceMeeting();
    void notifyMeetingStart();
    // Its completion sets bit 2 of the stored MeetingNotification value, while that of
    // notifyMeetingStart sets bit 1; after both the value is 3.
    void notifyParticipantJoin();
    void getVOIPConfiguration();
    // False until the first account details arrive, afterwards whatever the latest details said.
    bool isVideoCallEnabled() const override { return m_videoCallEnabled; }
    bool isAccountOptionEnabled() const { return m_accountOptionEnabled; }
    // What the service last answered. isVOIPEnabled starts from the same value but can be switched
    // by setVOIPEnabled and is turned off during a logout, so the two may differ.
    bool isVOIPConfigured() const { return m_voipConfig.IsVOIPEnabled; }
    void setVOIPEnabled(bool enabled) { m_voipEnabled = enabled; }
    bool isVOIPEnabled() const override { return m_voipEnabled; }
    VOIPConfig voipConfiguration() const { return m_voipConfig; }

    // Fetched from the operation layer on each call; the controller keeps no pointer of its own
    // that could go stale.
    ConferenceInfo *getConferenceInfo() const;
    int getMeetingParticipantID() const;
    // Clears recording, sharing and remote-control state. Sign-in flags, billing code and polling
    // are left alone here, so it does not replace removeUser or logoutUser.
    void resetMeetingState();
    // The completion slot is empty, so a caller gets no signal from it when the new topic has been
    // accepted.
    void setMeetingTopic(QString topic);

    // Meeting-details poll.
    void setMeetingCustomInfo(MeetingCustomInfo_s info);
    // True while the thread object exists. Inside stopMeetingTimer it stays true for a while after
    // isPollingEnabled has turned false, until the thread has been waited for.
    bool hasPollThread() const { return m_pollThread != nullptr; }

    // Control-interrupt channel.
    void listenNodeStart();
    // Marks the meeting as not running and the sign-in as over before asking for the stop. The end
    // itself is reported later by sig_listenNodeStopped.
    void listenNodeStop();
    // Can be called before the operation layer exists.
    bool isListenNodeStopping() const;
    void meetingRequestStatus(bool accept);

    // Conference control.
    void lockMeeting(bool lock);
    void lockConference(bool lock);
    void setConferenceMode(bool lectureMode);
    void muteUnmute(QString participantID, bool mute, int scope);
    void lowerAllHands();
    void lowerParticipantHand(QString participantID);
    void hangUpParticipant(QString participantID);
    void callMeHost(QString phoneNumber);
    void endConference();
    void removeUserFromConferenceParticipant(int participantID);
    void startMeetingRecording();
    void stopMeetingRecording();
    // Any nonzero state counts as in progress; resetMeetingState brings it back to 0.
    bool isRecordingInProgress() const { return m_recordingState != 0; }
    void sendMeetingCustomInformation();
    void sendMeetingConferenceSettings(MeetingCustomization record, ConferencePreference preferences,
                                       AccountSetting accountSetting);
    void muteLocalAudio(bool mute);
    bool isParticipantHandRaised(int id) const;
    bool getMuteStatus(int id) const;
    int getConferenceHostParticipantID() const;
    bool isConferenceHostFlagSet() const;
    MeetingCustomization getMeetingCustomInfo() const;
    ConferencePreference getConferencePreferences() const;
    AccountSetting getAccountSettings() const;
    void setConferencePreferences(ConferencePreference preferences);
    void setAccountSettingFlag(bool tollFreeEnabled);

    // Computer audio (the SIP wrapper's call, devices, levels and statistics).
    // Without a wrapper every call answers its neutral value.
    void audioCallStart(int captureId, int playbackId);
    void endAudioCall();
    void audioApplicationDestroy();
    VOIPCallStatistics getCallStatistics();
    void uploadVOIPCallStatistics();
    void handleAudioCallFailure();
    int getAudioCallState() const { return m_audioCallState; }
    // New code that reaches for the wrapper needs the same null test as the sign-in steps, which
    // go on without one and just leave out the audio part.
    bool hasAudioWrapper() const { return m_pjsip != nullptr; }
    QList<AudioDeviceEntry> getAudioDevicesList(bool input);
    int getAudioDevCount() override;
    void refreshAudioDevices();
    int getDevIDOfDevice(QString name, bool input);
    QString getDeviceNameFromID(int id, bool input);
    void displayDeviceInformation(int id);
    void setDefaultAudioDevice(int captureId, int playbackId, bool openNow);
    void getDefaultAudioDevice(int *captureId, int *playbackId);
    unsigned getAudioInputLevel();
    unsigned getAudioOutputLevel();
    void stopRecord();
    int playWaveFile(int unused, const char *path);
    void stopWavFilePlayback();
    bool isVideoStarted() const { return m_videoStarted; }
    // A bare flag: setting it starts or stops no camera and emits nothing.
    void setVideoStarted(bool started) { m_videoStarted = started; }
    bool isConferenceCallActive() const;
    bool isDialOutEnabled() const;
    bool isCallContinuationEnabled() const;
    // Count text of the call statistics ("12.3K", "1.25M", "800") as a number.
    static int32_t countTextToInt(const std::string &text);
    // Relays to the home window.
    void displayComputerAudioSettingsDialog(bool first, bool second) override;
    void emitDisplayComputerAudioConnected(bool first, bool second);
    // The inline relays of this group only emit. They change no state, and with no listener
    // connected the call has no effect.
    void emitDisplayHangUpCallOptions() { emit sig_displayHangUpCallOptions(); }
    void emitUpdateAudioIcon(AudioConferencing::eAudioConferencingIcon icon) { emit sig_updateAudioIcon(icon); }
    void emitCallMeOptionSelected() { emit sig_callMeOptionSelected(); }
    void emitDialInByPhone() { emit sig_dialInByPhone(); }
    void emitDisplayJoinByPhone() override { emit sig_displayJoinByPhone(); }

    // Account services.
    void recoverPasswordfromUsername(QString userName) override;
    void requestVideoAccess();
    void uploadCrashLog(const QString &zipPath, const QString &description) override;
    void fileDownload(const QString &url, const QString &targetPath) override;
    void fileDownloadAbort() override;
    // Recorded in a field only; nothing is sent or signalled from here.
    void setUpdateInProgress(bool inProgress) override { m_updateInProgress = inProgress; }
    void getConferenceCallMeetingDetails();

    // Proxy and network.
    void changeProxySettings();
    bool isNetworkAvailable();

    // Single sign-on and tokens.
    void getIDPInfo(QString email) override;
    void displayWebView(QString identityProviderId) override;
    void validateIDPToken(QString token, QString identityProviderID);
    void changeAuthTokenSettings();
    // Returned by value, so a token updated later does not appear in a map fetched earlier. Ask
    // again after an update.
    QMap<QString, QString> idTokens() const { return m_idTokens; }
    // Stores the mode without telling any viewer, so it has to be set before the step that reads
    // it.
    void setViewerMode(int viewerMode) { m_viewerMode = viewerMode; }

    // Dial-in numbers and invitation texts.
    QStringList getDialInNumbersText() const;
    QStringList getSecondaryNumbersText() const;
    QStringList getDialInCountries() const;
    QString getPrimaryLocation() const;
    QString getTollFreeNumberForCountry(QString selection) const;
    QString getDialInNumberForLocation(QString selection) const;
    // Both results have the same type, so swapped arguments compile unnoticed: the host code comes
    // first here, and the toll number comes first in getTollNumbers.
    void getConferenceCodes(QString &hostCode, QString &conferenceCode) const;
    void getTollNumbers(QString &tollNumber, QString &tollFreeNumber) const;

    // Desktop session events.
    void emitHandleLockScreen() override;
    void handleUnlockScreen() override;
    void emitHandleSleepMode() override;
    void emitHandleWakeupMode() override;
    void emitSwitchUser() override;
    void emitSwitchUserRecovered() override;
    void emitMouseDragged();
    void registerHotKeyEscEvent(bool registerFlag);
    void on_hotKeyPressed() override;
    void on_hotKeyForRemotePresenter() override;
    bool isVideoCallActive() override { return m_videoCallActive; }
    void setVideoCallActive(bool active) { m_videoCallActive = active; }

    // Chat hub (KelmoraConferenceChat.cpp): the chat panel's only path to the
    // chat driver; every method forwards at once.
    ChatOperations *chatOperations() const { return m_chatOperations; }
    void chatInit();
    void chatUnInit();
    void chatSendMessage(QString message, std::list<std::string> recipients);
    void chatGetLimitedPublicMessageHistory(int count);
    void chatSetPresenceStatus(QString status, QString recipient);
    void chatFileDownload(QString fileId, qint64 fileSize, QString url, QString localPath);
    void chatFileDownloadAbort(QString fileId);
    void chatFileShare(QString fileId, QString filePath, std::list<std::string> recipients);
    void chatFileShareAbort(QString fileId);
    void chatFileUnShare(QString fileId, QString fileName, std::list<std::string> recipients);
    void chatReconnectCallbacks();
    qint64 chatCurrentTimestamp();
    void showChatBubble();
    void emitHideChatDialog(bool hideFlag);
    void emitCloseChatDialog();
    // "First Last" (no blank without a last name); empty when nobody matches.
    QString getParticipantNameById(QString participantId) const;
    QString getParticipantIPAddressById(QString participantId) const;
    QString getConferenceTitle() const;
    // Participants shown by the chat panel (the home and video windows read it).
    int participantCount() const { return m_participantCount; }
    // Changes the number without emitting a signal, so a window that shows it has to read it
    // again.
    void setParticipantCount(int count) { m_participantCount = count; }
    // Screen sharing (KelmoraConferenceSharing.cpp): the service's share
    // session and the engine pipeline, started and ended together.
    void screenShareStart();
    void screenShareStartAgain();
    void screenShareStop(bool stopPipeline = true);
    void screenSharePause();
    void screenShareResume();
    void screenShareConfigure();
    void unhideAllWindows(bool hide, bool notify);
    bool isScreenShareActive() const { return m_screenShareActive; }
    void emitStartSharingAndBorder();
    void emitStopSharingAndBorder();
    void emitScreenShareStartInVideo();
    void emitScreenShareStopInVideo();
    void emitSetScreenSharingStatus(bool status);
    // Emits sig_lowerVideoWindow: a shared application window comes to the front.
    void emitLowerVideoWindow();
    // Crash-report test: the engine crashes the process.
    void SimulateLibraryCrash();
    // The launch link's token in the remote-presenter mode; empty otherwise.
    void setShareToken(const QString &token) { m_shareToken = token; }
    bool isPresenterRolePassed() const { return m_presenterRolePassed; }
    // Recording the fact and announcing it are separate steps: no signal is emitted here.
    void setPresenterRolePassed(bool passed) { m_presenterRolePassed = passed; }
    // Starts out null, so code that may run during construction has to check the result.
    ScreenShareOperations *screenShareOperations() const { return m_screenShare; }

    // The shared screen of the presenter-role participant.
    void initializeViewer(ConferenceInfo *info, int participant);
    void uninitViewer();
    void screenViewerReconnect();
    ScreenViewerOperations *screenViewerOperations() const { return m_screenViewer; }
    // Remote control (states 0 RESET ... 5 STOP). The driver is created with
    // the controller; the two state machines and the presenter-role machine
    // on first use.
    RemoteControlOperations *remoteControlDriver() const { return m_remoteControl; }
    // What a mouse canvas over the shared-screen picture sends through.
    MouseCanvasLink *mouseCanvasLink() const;
    // The remote-control panel's and the state machines' view of this controller.
    RemoteSessionControl *remoteSessionControl() const { return m_remoteSession; }
    RemoteControlInterface *remoteControlInterface();
    RemoteControlHostInterface *remoteControlHostInterface();
    PresenterRoleInterface *presenterRoleInterface();
    void remoteControlRequest(QString participant);
    void remoteControlAccept(QString participant);
    void remoteControlReject(QString participant);
    void remoteControlStart(QString participant);
    void remoteControlStop(QString participant);
    void remoteControlReset(QString participant);
    void RemoteControlInitRecv();
    void RemoteUnInitRecv();
    void RemoteControlInitSend();
    void RemoteUnInitSend();
    void remoteCtrlSendKeyMousePressEvent(const RemoteCtrlEvents &event);
    void remoteCtrlSendMouseMoveEvent(const RemoteCtrlEvents &event);
    // 0 idle, 1 channel running, 2 channel stopping.
    int getRemoteControlState() const { return m_remoteControlEngineState; }
    bool isRemoteControlSending() const { return m_remoteControlSending; }
    bool isRemoteControlStarted() const { return m_remoteControlStarted; }
    void displayScreenSharingText(bool show);
    void emitEndRemoteControl() { emit sig_endRemoteControl(); }
    void emitDisplayToastForRemoteControl() { emit sig_displayToastForRemoteControl(); }
    // The screen-share driver reports whether this computer shares its screen.
    void setScreenShareActive(bool active) { m_screenShareActive = active; }

    // Presenter role.
    void changePresenterRoleState(int state, QString viewerId);
    bool isPresenterRoleParticipant(int participant) const;
    void emitPassPresenter(int participant) { emit sig_passPresenter(participant); }
    // Not the same signal as sig_presenterRoleRevoke in spite of the similar name: this one
    // carries startShareOnceRevoked, the other has no argument. A listener connected to the wrong
    // one is never called.
    void emitRevokePresenterRole(bool startShareOnceRevoked) { emit sig_revokePresenterRole(startShareOnceRevoked); }
    void emitPresenterRoleRevoke() { emit sig_presenterRoleRevoke(); }
    void closePresenterRoleState();
    void emitDisplayToastForSharePresenterRole();
    void handlePresenterRoleOnVideo(QString presenterName);

    // Remote-presenter mode (KelmoraConferenceRemote.cpp): started from a
    // launch link on behalf of a viewer, who is told every step on the
    // presenter-role channel.
    void initRemotePresenter(QString token, QString viewerId, QString applicationId);
    void getConferenceMeetingDetailsViewer(QByteArray sessionId);
    void addUserToConferenceViewer();
    void removeUserFromConferenceViewer();
    void startRemotePresenterMeetingTimer();
    void stopRemotePresenterMeetingTimer();
    void emitStartRemotePresenterApp(int monitorId) { emit sig_startRemotePresenterApp(monitorId); }
    // Any nonzero mode counts as the remote presenter.
    bool isRemotePresenter() const { return m_remotePresenter != 0; }
    QString remotePresenterViewerId() const { return m_remotePresenterViewerId; }
    QString remotePresenterApplicationId() const { return m_remotePresenterApplicationId; }
    // 0 none, 1 asked, 2 controlled side started, 3 progress shown, 4 stop pending.
    int remotePresenterControlState() const { return m_remoteControlSubState; }
    void sendApplicationLaunchMessage();
    void sendApplicationUpdateStartMessage();
    void sendApplicationUpdateCompleteMessage();
    void sendApplicationUpdateFailedMessage();
    void sendAddUserMessage(QString participantId);
    void sendScreenShareStartMessage();
    void sendServerConnectionErrorMessage();
    void sendHeaderSendFailedMessage();
    void sendScreenCaptureFailedMessage();
    void sendServerPermissionDeniedMessage();
    void sendScreenShareStopMessage();

    // Camera video (KelmoraConferenceVideo.cpp). The stream camera is sent
    // to the meeting after the service's StartVideo; the preview camera feeds
    // the local previews of the dialogs. Frames reach the user interface as
    // sig_displayLocalView / sig_displayPreviewLocalView.
    CameraCaptureOperations *cameraCaptureOperations() const { return m_cameraCapture; }
    // Held apart from the stream camera, with start, stop, error and frame handlers of its own;
    // code for one camera must not use the handlers of the other.
    CameraCaptureOperations *cameraPreviewOperations() const { return m_cameraPreview; }
    void startVideo();
    void stopVideo();
    void initCameraCapture(bool videoStarted);
    void initCameraPreviewCapture(bool videoStarted);
    void stopCameraCapture(bool wait);
    void stopCameraPreviewCapture(bool wait);
    void updateCameraCaptureSettings();
    void changeBackgroundReplacementSettings();
    void emitVideoCallStarted() { emit sig_videoCallStarted(); }
    QString videoSharingId() const { return m_videoSharingId; }
    // Camera list: every query asks the engine again.
    int getCameraCount();
    // CameraInfo is only forward-declared in this header, so a caller has to include its
    // definition before using the list.
    QList<CameraInfo> getCameraList();
    // "CAMERA_NOT_AVAILABLE" when no camera has the identifier (any case).
    QString getCameraNameById(QString id);
    QString getFirstCameraId();
    void saveStreamingCameraID(QString id);
    // The reason and the capture state below are stored unchecked and read back as they are; both
    // start at 0.
    void setCallFailureReason(int reason) { m_callFailureReason = reason; }
    int getCallFailureReason() const { return m_callFailureReason; }
    void setCameraCaptureState(int state) { m_cameraCaptureState = state; }
    int getCameraCaptureState() const { return m_cameraCaptureState; }
    // Relays of the video window's tiles and the home window.
    void pinVideo(int participant);
    void emitUnPinVideo(int participant) { emit sig_unPinVideo(participant); }
    void subscribeVideo(int participant);
    void emitUnsubscribeVideo(int participant) { emit sig_unsubscribeVideo(participant); }
    void showMaximizedParticipantView(Conf_Meeting_Participant participant);
    void restoreMaximizedParticipantView(Conf_Meeting_Participant participant);
    void emitMinimizeMaximizeYouVideo(bool maximize) { emit sig_minimizeMaximizeYouVideo(maximize); }
    void removeParticipantFromVideo(int meetingParticipantId, int conferenceParticipantId, int participantType,
                                    QString participantName);
    void emitCameraConnectionFailed() { emit sig_cameraConnectionFailed(); }
    void emitCameraConnectionConnected() { emit sig_cameraConnectionConnected(); }
    void emitSetVideoCallingDimensions() { emit sig_setVideoCallingDimensions(); }
    // Only remembers the rectangle. emitSetVideoCallingDimensions is a separate call and carries
    // no rectangle, so the value has to be set before it if listeners read it back.
    void setVideoCallingDimensions(QRect rect) { m_videoCallingDimensions = rect; }
    QRect getVideoCallingDimensions() const { return m_videoCallingDimensions; }
    // Remote camera videos: one viewer per key (the sender's meeting
    // participant id); false when the key has a viewer (running or stopping).
    bool initializeRemoteVideoViewer(int key, int videoSharingID);
    void uninitRemoteVideoViewer(int key);
    void uninitAllRemoteVideoViewer();
    // Takes the oldest decoded frame of the viewer under `key`.
    bool processRemoteVideoFrame(int key, ViewerFrame &frame);
    // The user interface finished drawing the last frame of `key` (0: the shared screen).
    void updateRemoteVideoStatistics(int key);
    // Looks just for the key, so a viewer still in the map counts even while it is stopping.
    bool hasRemoteVideoViewer(int key) const { return m_remoteViewers.contains(key); }

signals:
    void sig_sessionStarted(bool started);
    void sig_sessionEnded(bool ended, bool stopped);
    void sig_unhideAllWindows(bool hide);
    void sig_displayScreenCaptureError();
    void sig_displayHeaderError();
    void sig_displayAlertServerError();
    void sig_screenShareInvalidConfig(QString keys);
    void sig_monitorDisconnected();
    void sig_RedrawBorder();
    void sig_startSharingAndBorder();
    void sig_stopSharingAndBorder();
    void sig_screenShareStartInVideo();
    void sig_screenShareStopInVideo();
    void sig_setScreenSharingStatus(bool screenshareStatus);
    void sig_lowerVideoWindow();
    void sig_hideChatDialog(bool hideFlag);
    // The shared pointer keeps the pixel buffer alive until the last receiver lets go of it, also
    // when the delivery is queued.
    void sig_displayViewerFrames(QSharedPointer<unsigned char> frame, int width, int height);
    void sig_displayMouse(MousePayload payload);
    // Emitted by the poll that completes the sign-in, after the meeting has been marked as
    // running. Later polls do not repeat it unless the first-poll mark is set again.
    void sig_loginComplete(QString email);
    // The sign-in mark is already cleared when OnRestApiFailed emits this, so a listener can offer
    // a new attempt at once.
    void sig_restApiError(QString message);
    // Follows each accepted poll, also before sig_loginComplete, so a listener must not take it as
    // proof that the sign-in is finished.
    void sig_updateMeetingDetails(pConferenceInfo info);
    void sig_updateCustCompleted();
    // Comes after a failed end request too and carries no result. The session flags and the
    // billing code are reset beforehand.
    void sig_meetingEnded();
    // Belongs to a removal without logout.
    void sig_removedUser();
    void sig_meetingAlreadyInProgress(bool inProgress, bool join);
    void sig_meetingRequestReceived();
    // The sign-in waits after this signal; unless setBillingCode is called, the meeting is not
    // started from here.
    void sig_BillingCodeRequired();
    // Emitted before the first-poll mark is set, so a directly connected listener may still read
    // isFirstPollPending as false.
    void sig_BillingCodeUpdated();
    void sig_listenNodeStopped();
    void sig_meetingRequestStatusNotified(bool accepted);
    // Arrives from OnServerConnectivityError, which ends the sign-in mark first, and from
    // on_HTTPErrorReceived, which does not. The code alone does not tell a listener whether a
    // sign-in is still in progress.
    void sig_serverConnectivityError(int code);
    void sig_NetworkChanged(bool status, bool ipChanged);
    void sig_tokenFailed();
    void sig_removedByServer();
    void sig_videoAccessComplete(ServerResponse response);
    // Carries login failures for a nonzero login type. The signals for type 0 and for success are
    // not declared in this class; they are inherited through DialogController.
    void sig_getAccountsErrorPref(QString message);
    void sig_handleLockScreen();
    void sig_switchUser();
    void sig_switchUserRecovered();
    void sig_handleSleepMode();
    void sig_handleWakeupMode();
    // The user has been added and the poll timer runs, but the sign-in is not finished yet;
    // sig_loginComplete says that.
    void sig_addUserDone();
    void sig_hostPresenceStatus(bool prevHost);
    void sig_uploadStatistics();
    void sig_MessageReceivedFromViewer(QString, QString);
    void sig_startDisplayingFrames();
    void sig_closeViewerDialog();
    void sig_invalidMeeting();
    void sig_StartRecordingComplete(ServerResponse response);
    void sig_StopRecordingComplete(ServerResponse response);
    void sig_StartMeetingRecordingComplete(ServerResponse response);
    void sig_StopMeetingRecordingComplete(ServerResponse response);
    void sig_RecordingAPIFailed(ServerResponse response);
    void sig_conferenceStarted();
    void sig_mouseDragged();
    // Also connected to this object's own on_ProxyChanged, so emitting it runs the same handling
    // as a proxy change reported by NetworkInterface.
    void sig_ProxyChanged();
    void sig_displayAudioMenuDialog();
    // The constructor registers the enum under exactly this qualified spelling, and the signature
    // has to keep it for queued delivery to find the type.
    void sig_updateAudioIcon(AudioConferencing::eAudioConferencingIcon icon);
    void sig_dialInByPhoneOptionSelected();
    void sig_muteUnmuteComplete();
    void sig_phoneAudioEndConferenceComplete();
    void sig_ParticipantRemoved();
    void sig_hangupConfParticipantComplete();
    void sig_cameraPreviewCaptureStartComplete(bool);
    void sig_closeVideoViewerDialog();
    void sig_cameraPreviewCaptureError(QString);
    void sig_hotKeyEvent();
    void sig_displayWebView(QString IdentityProviderID);
    void sig_validateIDPToken(SSOUser user);
    // Computer audio.
    void sig_quitMeeting();
    void sig_callCleanup();
    void sig_audioCallNetworkError(AudioConferencing::eAudioCallFailedErrorCode code);
    void sig_audioCallReconnected();
    void sig_audioCallFailedInVideoCall();
    void sig_playbackComplete();
    void sig_displayComputerAudioSettingsDialog(bool first, bool second, bool third);
    void sig_displayComputerAudioConnected(bool first, bool second);
    void sig_displayHangUpCallOptions();
    void sig_callMeOptionSelected();
    void sig_dialInByPhone();
    void sig_displayJoinByPhone();

    // Chat hub.
    void sig_chatInitCompleted();
    void sig_chatUnInitCompleted();
    void sig_displayHistory();
    void sig_displayHistoryChatMessages(pHistoryMessageList list, bool isHistoryMessage);
    void sig_displayReceivedChatMessages(pReceivedMessage message);
    void sig_statusChangeReceived(pParticipantPresenceStatus status);
    void sig_historyStatusListChange(pHistoryStatusList list);
    void sig_chatFileStatusReceived(pFileShareStatus status);
    void sig_chatFileUnShared(ChatAPIResponse response);
    void sig_chatHTTPError(QString message);
    void sig_chatBubble(bool show);
    void sig_closeChatDialog();
    // Remote control and presenter role.
    void sig_remoteControlState(int state);
    void sig_endRemoteControl();
    void sig_displayToastForRemoteControl();
    void sig_displayScreenSharingText(bool show);
    void sig_remoteCtrlUninitDone();
    void sig_remoteCtrlHTTPError(QString message);
    void sig_presenterRolePassed(int state);
    void sig_revokePresenterRole(bool startShareOnceRevoked);
    void sig_presenterRoleRevoke();
    void sig_passPresenter(int participant);
    void sig_updatePresenterRoleStateClosed();
    void sig_displayToastForSharePresenterRole();
    void sig_handlePresenterRoleOnVideo(QString presenterName);
    // The shared-screen viewer of a passed presenter role (the viewer window listens).
    void sig_initializeViewer(int participant);
    void sig_uninitViewer();
    // Camera video.
    void sig_displayAnimation();
    void sig_videoCallStarted();
    void sig_cameraCaptureStartComplete(bool started);
    void sig_cameraCaptureStopComplete();
    void sig_cameraPreviewCaptureStopComplete();
    // One width and height describe both buffers, so the two pictures must have the same size.
    void sig_displayLocalView(QSharedPointer<unsigned char> rgbFrame, QSharedPointer<unsigned char> rgbFrameWithoutBG,
                              int width, int height);
    void sig_displayPreviewLocalView(QSharedPointer<unsigned char> rgbFrame,
                                     QSharedPointer<unsigned char> rgbFrameWithoutBG, int width, int height);
    void sig_invalidCameraFormat();
    void sig_invalidPreviewCameraFormat();
    void sig_cameraCaptureError(QString text);
    void sig_displayAlertVideoError();
    void sig_pinVideo(pConferenceInfo pInfo, int participant);
    void sig_unPinVideo(int participant);
    void sig_subscribeVideo(pConferenceInfo pInfo, int participant);
    void sig_unsubscribeVideo(int participant);
    void sig_ShowMaximizedParticipantView(Conf_Meeting_Participant participantMax);
    void sig_RestoreMaximizedParticipantView(Conf_Meeting_Participant participantRest);
    void sig_minimizeMaximizeYouVideo(bool maximize);
    void sig_removeParticipantFromVideo(int meetingParticipantId, int conferenceParticipantId, int participantType,
                                        QString participantName);
    void sig_cameraConnectionFailed();
    void sig_cameraConnectionConnected();
    void sig_setVideoCallingDimensions();
    // A remote camera frame announced by its viewer (key, pixels, size, engine timestamp).
    void sig_displayRemoteView(int key, QSharedPointer<unsigned char> frame, int width, int height, qint64 timestamp);
    // Remote-presenter mode.
    void sig_startRemotePresenterApp(int monitorId);
    void sig_viewerDisconnected();
    void sig_addRemotePresenterDone(QString participantId);
    void sig_removeUserFromConferenceViewer();
    void sig_presenterRoleCommInit();
    void sig_shareStopFromBrowser();
    void sig_displayRemoteControlProgress(QString ipAddress, QString name);
    void sig_destroyRemoteControlProgress();

public slots:
    // Screen sharing.
    void OnComplete_StartSession(bool ok, QString screenSharingID);
    // The body is empty: the controller takes no further step once the pause has been answered.
    void OnComplete_PauseSession() {}
    void OnComplete_EndSession(bool ok);
    void on_screenShareStartComplete();
    void on_screenShareEndComplete();
    // This completion and the two after it do nothing, so no flag here changes when a share is
    // paused, resumed or configured.
    void on_screenSharePauseComplete() {}
    void on_screenShareResumeComplete() {}
    void on_screenShareConfigured() {}
    void on_screenShareInvalidConfig(QString keys);
    void on_monitorDisconnected();
    void on_redrawBorder();
    void on_ScreenShareStats(ScreenShareStatistics stats);
    void on_screenShareEvents(ScreenShareMessage message);
    void on_viewerInitComplete();
    void on_displayFrame(QSharedPointer<unsigned char> frame, int width, int height);
    void on_screenShareViewerUninitComplete(int viewerId, bool cameraStream);
    void on_mousePayload(MousePayload payload);
    // Statistics reports (the shared screen watched, the meeting).
    void on_uploadViewerStatistics(VPXPacketStatsData screen, MouseStatsData cursor, VPXDecoderStatsData decoder);
    void on_MeetingStats(MeetingStatistics statistics);

    // Error relays.
    void OnServerConnectivityError(int code);
    // Clears the sign-in mark before passing the text on. It is connected as queued, so the
    // failing operation has returned by the time it runs.
    void OnRestApiFailed(QString errorString);
    void on_HTTPErrorReceived(int code);
    void OnRemovedByServer();
    void on_invalidMeeting();
    // Remote-presenter mode.
    void on_PresenterRoleInit();
    void on_startRemotePresenterScreenShare();
    void on_viewerDisconnected();
    void on_AddRemotePresenterToConference(QString participantId);
    void on_RemoveUserFromConferenceViewer();
    void on_MessageReceivedFromViewer(QString message, QString sender);
    void OnComplete_GetConferenceMeetingDetailsViewerTimer(pConferenceInfo info);
    void on_RemoveUserFromConferenceParticipant();
    void OnLoginFailed(QString errorString);

    // Sign-in road.
    void OnComplete_GetAccountDetails(pConferenceInfo info);
    // The body is empty, so the sign-in does not continue from this slot;
    // OnComplete_AddUserToConference is where the controller moves it on.
    void OnComplete_StartConferenceMeeting();
    // Overwrites the switch as well as the configuration, so a value given earlier to
    // setVOIPEnabled is lost when the answer arrives.
    void OnComplete_GetVOIPConfiguration(VOIPConfig config);
    // Sends either the billing code or the first poll request, never both, then starts the poll
    // timer in either case.
    void OnComplete_AddUserToConference();
    // A sign-in that uses a billing code can be completed by a poll only after this answer.
    void OnComplete_UpdateBillingCode();
    void OnComplete_SetMeetingTopic();
    void OnComplete_NotifyMeetingStart();
    void OnComplete_NotifyParticipantJoin();
    // Serves a plain removal and the first half of a logout alike; m_logoutRequested tells them
    // apart.
    void OnComplete_RemoveUserFromConference();
    // Also clears the logout mark. If it stayed set, the next plain removal would be taken for a
    // logout and would end the meeting.
    void OnComplete_EndConferenceMeeting(bool success);

    // Poll.
    void startMeetingTimer(bool isAuthReq);
    // Can be called without a running timer, as the destructor may do; it then just switches
    // polling off. Otherwise the caller is blocked until the poll thread has ended.
    void stopMeetingTimer();
    // Of the session flags it reads the two atomic ones and no other, which is what lets the poll
    // thread call it. A further flag used here would have to be atomic too.
    void getConferenceMeetingDetailsTimer();
    // Accepts an answer with HTTP code 200 or 204 while polling is on. Anything else, including a
    // null answer, is dropped without a signal, and the next tick asks again.
    void OnComplete_GetConferenceMeetingDetailsTimer(pConferenceInfo info);
    void on_prevHostPresent(bool present);

    // Handshake.
    void on_MeetingAlreadyInProgress(bool inProgress, bool join);
    void on_MeetingRequestReceived();
    void on_meetingRequestStatusNotified(bool accepted);
    void OnComplete_listenNodeStopped();

    // Conference control.
    void on_LockMeetingComplete();
    void on_LockConferenceComplete();
    void on_SetConferenceModeComplete();
    void OnComplete_MuteUnmute(ServerResponse response);
    void OnComplete_LowerAllHands(ServerResponse response);
    void OnComplete_LowerParticipantHand(ServerResponse response);
    void OnComplete_UnmuteParticipantWithLowerHand(ServerResponse response);
    void OnComplete_HangUpParticipant(ServerResponse response);
    void OnComplete_CallMeHost(ServerResponse response);
    void OnComplete_EndConference(ServerResponse response);
    void OnComplete_StartMeetingRecording(ServerResponse response);
    void OnComplete_StopMeetingRecording(ServerResponse response);
    void OnRecordingAPIFailed(ServerResponse response);
    void OnComplete_SendMeetingCustomInformation();

    // Account services.
    void OnComplete_RecoverPasswordfromUsername(ServerResponse response);
    void OnComplete_RequestVideoAccess(ServerResponse response);
    void OnComplete_UploadCrashLog(ServerResponse response);
    void OnComplete_FileDownload(int code);

    // Proxy and network.
    void on_ProxyError(QString userName, QString password);
    // Reached from NetworkInterface and from this object's own sig_ProxyChanged, so it must not
    // emit that signal itself, or it would call itself over and over.
    void on_ProxyChanged();
    void on_NetworkChanged(bool status, bool ipChanged);

    // Single sign-on and tokens.
    void OnComplete_IDPInfoReceived(IDPResponse response);
    void OnComplete_ValidateIDPToken(SSOUser user);
    void on_AuthHTTPError();
    void on_IDTokenUpdated(QString customToken, QString idToken);
    void OnComplete_ServerDetails(ConferenceInfo details);
    // The MCU page subscription's completions: nothing to do here.
    void OnComplete_SubscribeMCUPage(ServerResponse response);
    void OnComplete_UnSubscribeMCUPage(ServerResponse response);

    // Chat hub relays.
    void on_chatInitComplete();
    void on_chatUnInitComplete();
    void on_displayMessageHistory(pHistoryMessageList chatHistoryMessageList, bool isHistoryMessage);
    void on_displayReceivedMessages(pReceivedMessage receivedMessage);
    void on_statusChangeReceived(pParticipantPresenceStatus presenceStatus);
    void on_historyStatusListChange(pHistoryStatusList statusList);
    void on_chatFileStatusReceived(pFileShareStatus pShareStatus);
    void on_chatFileUnShared(ChatAPIResponse response);
    void on_ChatHTTPError(QString message);
    // The SIP wrapper's signals.
    void on_callConnecting();
    void on_callConnected();
    void on_callDisConnected();
    void on_callFailed(VOIPCALL::eAudioCallFailedErrorCode code);
    void on_playbackComplete();
    void on_voipCallHangup(bool done);
    void on_initStatus(bool ok);
    void on_uninitComplete();
    // Remote control and presenter role.
    void on_returnRemoteControl(int state);
    void on_remoteCtrlUninitDone();
    void on_returnPresenterRole(int state);
    // Camera video.
    void OnComplete_StartVideo(bool ok, QString videoSharingID);
    void OnComplete_StopVideo(bool ok);
    void on_cameraCaptureStartComplete(bool started);
    void on_cameraPreviewCaptureStartComplete(bool started);
    void on_cameraCaptureStopComplete();
    void on_cameraPreviewCaptureStopComplete();
    void on_displayLocalViewFrame(QSharedPointer<unsigned char> rgbFrame, QSharedPointer<unsigned char> rgbFrameWithoutBG,
                                  int width, int height);
    void on_displayPreviewLocalViewFrame(QSharedPointer<unsigned char> rgbFrame,
                                         QSharedPointer<unsigned char> rgbFrameWithoutBG, int width, int height);
    void on_invalidCameraFormat();
    void on_invalidPreviewCameraFormat();
    void on_cameraCaptureEvents(ScreenShareMessage message);
    void on_cameraPreviewCaptureEvents(ScreenShareMessage message);
    void on_VideoTransmitStats(ScreenShareStatistics stats);
    // This slot and the empty ones after it, for the stream and the preview camera, change no
    // state and emit nothing.
    void on_cameraCapturePauseComplete() {}
    void on_cameraCaptureResumeComplete() {}
    void on_cameraCaptureConfigured() {}
    void on_cameraCaptureInvalidConfig(QString) {}
    void on_cameraPreviewCapturePauseComplete() {}
    void on_cameraPreviewCaptureResumeComplete() {}
    void on_cameraPreviewCaptureConfigured() {}
    void on_cameraPreviewCaptureInvalidConfig(QString) {}
    void on_displayRemoteViewFrame(int key, QSharedPointer<unsigned char> frame, int width, int height,
                                   qint64 timestamp);
    void on_uploadVideoReceiveStatistics(VPXPacketStatsData vpxStatData, MouseStatsData mouseStatData,
                                         VPXDecoderStatsData vpxDecStatData, int participantID, int videoSharingID);
    // A finished statistics upload needs no follow-up, whether for sent or for received video.
    void OnComplete_UploadVideoTransmitStatistics() {}
    void OnComplete_UploadVideoReceiveStatistics() {}

private:
    // Must stay the first set-up step of the constructor: the engine log starts with the drivers,
    // and lines logged earlier would miss the dated file.
    void setUpSharing();
    // The part of the sharing set-up that needs the operation layer, and therefore called only
    // after that layer has been created.
    void connectSharingOperations();
    // Runs after tearDownVideo, the reverse of the construction order, where sharing is set up
    // before video.
    void tearDownSharing();
    void resetSharingState();
    void changeSharingProxySettings();
    void changeSharingAuthTokens();
    // To be called once per operation layer. Connecting the same pair twice runs the slot twice
    // for one signal, which would send the next request of the chain twice.
    void connectOperations();
    // The last step of construction, when the operation layer and its connections are in place.
    void setUpChat();
    // Called with the account details before sig_getAccountsSuccess goes out, so listeners of that
    // signal find this step done.
    void wireAudio(const ConferenceInfo &info);
    // OnComplete_GetVOIPConfiguration checks m_pjsip before calling this; another caller has to do
    // the same.
    void configureAudio(const VOIPConfig &config);
    void handTokensOn();
    void onTokenWaitExpired();
    void connectRemoteControl();
    void connectRemotePresenter();
    void resetRemoteControlState();
    // Camera video (KelmoraConferenceVideo.cpp).
    struct RemoteVideoCounters;
    void setUpVideo();
    // Split from setUpVideo for the same reason as with sharing: that step runs before the
    // operation layer exists, this one after.
    void connectVideoOperations();
    void tearDownVideo();
    void changeVideoProxySettings();
    void changeVideoAuthTokens();
    void reconnectRemoteVideoViewers();
    void remoteVideoViewerUninitComplete(int key);

    KelmoraConferenceOperations *m_operations = nullptr;
    Utilities *m_utilities = nullptr;
    int m_engineLogLevel = 0;
    QString m_engineLogFile;

    bool m_loginInProgress = false;
    // Atomic because the poll tick reads it and passes it along with each request while the GUI
    // thread changes it.
    std::atomic<bool> m_meetingRunning{false};
    // A plain bool, unlike the atomics around it: it is set and tested in slots on the
    // controller's thread, and a poll tick must not read it.
    bool m_firstPollPending = false;
    // Set by logoutUser and cleared when the end of the meeting is answered. In between, a
    // completed removal leads on to the end request.
    bool m_logoutRequested = false;
    std::atomic<bool> m_pollingEnabled{false};
    // Remembered from the last getAccountDetails, since the failure signal brings only a text and
    // not the kind of sign-in it belongs to.
    int m_loginType = 0;
    // Empty means that no code was given, and the first poll is then requested as soon as the user
    // has been added.
    QString m_billingCode;
    VOIPConfig m_voipConfig;
    bool m_voipEnabled = false;
    bool m_videoCallEnabled = false;
    // Taken from the same account field as m_videoCallEnabled, so the two are equal once the
    // details have been handled.
    bool m_accountOptionEnabled = false;
    // Starts at 1, so a sign-in for which nothing lowers it is not held up by tokens.
    std::atomic<int> m_tokensReady{1};
    // Created and cleared together with m_pollTimer. startMeetingTimer and stopMeetingTimer test
    // just the timer, so a change must keep both null or both set.
    QThread *m_pollThread = nullptr;
    QThreadTimer *m_pollTimer = nullptr;
    int m_pollIntervalMs = 2000;

    // Reset together with m_recordingState. isRecordingInProgress looks only at the latter, so a
    // mere request does not count as a recording.
    int m_requestedRecordingState = 0;
    int m_recordingState = 0;
    bool m_ownPhoneHangUp = false;
    bool m_updateInProgress = false;
    bool m_videoCallActive = false;

    // Holds plain pointers: removing an entry or clearing the map does not delete the service
    // object.
    QMap<QString, FirebaseToken *> m_tokenServices;
    QMap<QString, QString> m_idTokens;
    int m_tokensPending = 0;
    // Ends the wait for the first set of ID tokens: a token service whose
    // exchange fails never answers, and the sign-in must not wait for ever.
    QTimer *m_tokenWait = nullptr;
    int m_tokenWaitMs = 30000;
    int m_viewerMode = 0;

    ChatOperations *m_chatOperations = nullptr;
    int m_participantCount = 0;
    ScreenShareOperations *m_screenShare = nullptr;
    ScreenViewerOperations *m_screenViewer = nullptr;
    bool m_screenShareActive = false;
    // Starts as true, unlike the flags around it, so before the first share a stop already counts
    // as requested.
    bool m_screenShareStopRequested = true;
    bool m_presenterRolePassed = false;
    int m_remoteControlSubState = 0;
    // An int that isRemotePresenter reads as a flag; 0 is the ordinary client.
    int m_remotePresenter = 0;
    QString m_remotePresenterViewerId;
    QString m_remotePresenterApplicationId;
    void sendToViewer(const char *message, const char *type);
    QString m_shareToken;
    // Shared-screen render counters: the first frame after a reset starts them.
    bool m_viewerCountersReset = true;
    int m_viewerFrameCount = 0;
    int m_viewerRenderTimeTotal = 0;
    QElapsedTimer m_viewerFirstFrame;
    QElapsedTimer m_viewerLastFrame;
    // Null as long as there is no audio wrapper. The uses in the sign-in steps are guarded, and a
    // new use needs the same check.
    PjsipWrapper *m_pjsip = nullptr;
    // Such a handle can be given to QObject::disconnect to undo exactly that connection and leave
    // others between the same objects alone.
    QList<QMetaObject::Connection> m_pjsipConnections;
    int m_audioCallState = 0;
    int m_voipInitRetries = 0;
    bool m_videoStarted = false;
    // A video call restart (proxy prompt) waits for the StopVideo answer: a
    // StartVideo answered first would find the old camera still running and
    // the late stop would then end the new call.
    bool m_restartVideoAfterStop = false;
    VOIPCallStatistics m_lastCallStatistics;
    RemoteControlOperations *m_remoteControl = nullptr;
    RemoteSessionControl *m_remoteSession = nullptr; // the machines' view of this controller
    // Null until remoteControlInterface() is first called, so other code should go through the
    // accessor and not the field. The same applies to the two machines below.
    RemoteControlInterface *m_remoteControlInterface = nullptr;
    RemoteControlHostInterface *m_remoteControlHostInterface = nullptr;
    PresenterRoleInterface *m_presenterRoleInterface = nullptr;
    int m_remoteControlEngineState = 0;
    bool m_remoteControlSending = false;
    bool m_remoteControlStarted = false;
    // Camera video.
    CameraCaptureOperations *m_cameraCapture = nullptr;
    CameraCaptureOperations *m_cameraPreview = nullptr;
    QString m_videoSharingId;
    int m_callFailureReason = 0;
    int m_cameraCaptureState = 0;
    QRect m_videoCallingDimensions;
    // Keyed by the sender's meeting participant id. The values are plain pointers, so taking an
    // entry out of the map neither stops nor frees the viewer.
    QMap<int, ScreenViewerOperations *> m_remoteViewers;
    // RemoteVideoCounters is only named in this header, so creating and deleting the values is up
    // to a source that has its full definition.
    QMap<int, RemoteVideoCounters *> m_remoteCounters;
};
