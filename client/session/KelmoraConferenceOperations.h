#pragma once

#include "tandrel/RestStatistics.h"
#include "tandrel/RestTypes.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

class ConfigFileParser;
class KelmoraConference;
class MeetingInterface;
class QTimer;
class Utilities;

using pConferenceInfo = ConferenceInfo *;

// The meeting customisation as the layer keeps it (password in clear).
struct MeetingCustomization {
    int passwordFlag = 0;
    QString meetingPassword;
    int customInfoFlag = 0;
    QString customInfo;
    QString customMeetingName;
    int chatToModeratorOnly = 0;
    int doNotDisplayParticipantCount = 0;
    int displayTollFreeOptions = 0;
};

// The session's REST operation layer: owns the MeetingInterface instances
// (main REST, viewer REST, control interrupt, presenter role), their
// configurations and the current ConferenceInfo, starts every request as a
// pool task and classifies each completion.
//
// Threads: lives on the GUI thread; every method and slot runs there except
// getConferenceMeetingDetailsTimer, which the poll thread calls. The poll
// thread reads the meeting keys and stores its watcher under stateLock; the
// GUI thread takes the same lock whenever it writes the current
// ConferenceInfo, the participant identifier or that watcher. A poll answer
// that arrives after the handles were released is dropped.
//
// The request pattern: a request method is refused (one error-level log line,
// no signal) while its MeetingInterface instance is missing or its previous
// task of the same kind still runs; the completion slot reads the result,
// deletes the watcher and signals the controller.
class KelmoraConferenceOperations : public QObject {
    Q_OBJECT

public:
    explicit KelmoraConferenceOperations(KelmoraConference *parent);
    ~KelmoraConferenceOperations() override;

    // Handles and configuration.
    void getRestAPIHandle();
    void getViewerRestAPIHandle();
    // Releases the four handles at once (the GUI thread waits for any call
    // still running on them: for the destructor and tests).
    void releaseRestApiHandle();
    void changeProxySettings();
    void changeAuthTokenSettings(QMap<QString, QString> tokens);
    bool hasRestHandle() const { return m_rest != nullptr; }
    bool hasCtrlIntrpHandle() const { return m_ctrlIntrp != nullptr; }
    // The configuration the next main handle opens with (tests read it).
    RestAPIConfig mainConfiguration() const { return m_mainConfig; }

    // The current ConferenceInfo (the layer's own record), none before the
    // first account details and after releaseRestApiHandle.
    ConferenceInfo *getConferenceInfo() const { return m_currentInfo; }
    int getMeetingParticipantID() const { return m_participantId; }

    System_Info getSystemInfo();
    // The last entry with IsPrimary, else the first, else an empty entry.
    static MeetingServer primaryMeetingServer(const ConferenceInfo *info);
    // Emits sig_ServerConnectivityError or sig_RestAPIError for a failed result.
    void checkServerResponseError(ServerResponse response);
    // The service's message for a status of an answer with HTTP 200 or 204;
    // false when the status is reported with no message (16, 26).
    static bool messageForStatus(const ServerResponse &response, QString *message);

    // Sign-in and meeting start.
    void getAccountDetails(QString user, QString password, QString token);
    void startConferenceMeeting();
    void getConferenceMeetingDetails(bool reuseConnection);
    void onStartConferenceMeetingSucceeded();
    void getVOIPConfiguration();
    void addUserToConference();
    void notifyMeetingStart();
    void notifyParticipantJoin();
    // The computer-audio call's report, sent with the meeting's keys.
    void uploadAudioCallStatistics(AudioCallStatistics statistics);
    void endConferenceMeeting();
    void setLogoutInProgress(bool inProgress) { m_logoutInProgress = inProgress; }

    // Meeting-details poll (the poll thread calls the first).
    void getConferenceMeetingDetailsTimer(bool reuseConnection);
    void getConferenceCallMeetingDetails();
    QByteArray screenSharingSessionId() const { return m_screenSharingId; }

    // Screen-share session on the service (the pipeline is the controller's).
    void startSession(QString token, QString participant);
    // Camera video on the service (participant id as decimal text).
    void startVideo(QString participant);
    void stopVideo(QString participant);
    QString startedVideoSharingId() const;
    void uploadVideoTransmitStatistics(ScreenShareStatistics statistics);
    // `participantID` (the viewer's key) is not sent: the report names the
    // user and the sender's `videoSharingID`.
    void uploadVideoReceiveStatistics(int participantID, int videoSharingID, ScreenViewerStatistics statistics);
    void endSession(QString token);
    // 0 none yet, 2 after a started session, 1 after an ended one.
    int screenShareSessionState() const { return m_screenShareSessionState; }
    void setScreenShareSessionState(int state) { m_screenShareSessionState = state; }
    // Statistics reports of the share, the shared screen watched and the meeting.
    void uploadScreenShareStatistics(QString token, ScreenShareStatistics statistics);
    void uploadScreenShareViewerStats(ScreenViewerStatistics statistics);
    void getCommonStatistics(MeetingStatistics statistics);
    void uploadMeetingStatistics(MeetingStatistics statistics);

    // Control-interrupt channel and the meeting-host handshake.
    void InitializeInterruptChannel();
    void listenNodeStart();
    void listenNodeStop();
    bool isListenNodeStopping() const { return m_listenNodeStopping; }
    void meetingRequestStatus(bool accept);
    QByteArray interruptClientId() const { return m_interruptClientId; }
    // The wait for the running client's acknowledgement (15000 ms).
    void setActiveMeetingTimeout(int milliseconds) { m_activeMeetingTimeoutMs = milliseconds; }

    // Conference control.
    void lockMeeting(bool lock);
    void lockConference(bool lock);
    void setConferenceMode(bool lectureMode);
    void muteUnmute(QString participantID, bool mute, int scope);
    void lowerAllHands();
    void lowerParticipantHand(QString participantID);
    void unmuteParticipantWithLowerHand(QString participantID);
    void hangUpParticipant(QString participantID);
    void callMeHost(QString phoneNumber);
    void endConference();
    void removeUserFromConference();
    void removeUserFromConferenceParticipant(int participantID);
    void updateBillingCode(QString billingCode);
    void setMeetingTopic(QString topic);
    void startMeetingRecording();
    void stopMeetingRecording();
    void sendMeetingCustomInformation();
    void sendMeetingConferenceSettings(MeetingCustomization record, ConferencePreference preferences,
                                       AccountSetting accountSetting);

    bool isParticipantHandRaised(int id) const;
    bool getMuteStatus(int id) const;
    int getConferenceHostParticipantID() const;
    bool isConferenceHostFlagSet() const;
    MeetingCustomization getMeetingCustomInfo() const { return m_customization; }
    ConferencePreference getConferencePreferences() const { return m_preferences; }
    AccountSetting getAccountSettings() const { return m_accountSetting; }
    void setMeetingCustomInfo(MeetingCustomInfo_s ignored);
    void setConferencePreferences(ConferencePreference preferences);
    void setAccountSettingFlag(bool tollFreeEnabled) { m_accountSetting.TollFreeEnabled = tollFreeEnabled; }
    QString billingCode() const { return m_billingCode; }
    QString attendeePin() const { return m_attendeePin; }

    // Account services.
    void recoverPasswordfromUsername(QString userName);
    void requestVideoAccess();
    void uploadCrashLog(QString zipPath, QString description);
    void fileDownload(QString url, QString path);
    void fileDownloadAbort();

    // Single sign-on and token refresh.
    void getIDPInfo(QString email);
    void validateIDPToken(QString token, QString identityProviderID);
    void refreshJWTokens();
    // The channel tokens anew (nothing in the program asks for them yet).
    void getServerDetails();

    // Dial-in numbers of the current ConferenceInfo (empty without one).
    QStringList getDialInNumbersText() const;
    QStringList getSecondaryNumbersText() const;
    QStringList getDialInCountries() const;
    QString getPrimaryLocation() const;
    QString getTollFreeNumberForCountry(QString selection) const;
    QString getDialInNumberForLocation(QString selection) const;
    void getConferenceCodes(QString &hostCode, QString &conferenceCode) const;
    void getTollNumbers(QString &tollNumber, QString &tollFreeNumber) const;

    // Remote-control and presenter-role state changes (participant id in
    // decimal); a success is reported as sig_returnRemoteControl or
    // sig_returnPresenterRole with the new state (0 RESET ... 5 STOP).
    void remoteControlRequest(QString participant);
    void remoteControlAccept(QString participant);
    void remoteControlReject(QString participant);
    void remoteControlStart(QString participant);
    void remoteControlStop(QString participant);
    void remoteControlReset(QString participant);
    void presenterRoleRequest(QString participant);
    void presenterRoleAccept(QString participant);
    void presenterRoleReject(QString participant);
    void presenterRoleStart(QString participant);
    void presenterRoleStop(QString participant);
    void presenterRoleReset(QString participant);

    // Presenter-role channel of the remote-presenter mode: set up on the
    // presenter-role instance and listened to at once; events go out one at
    // a time, in the order asked for.
    void InitializePresenterRoleChannel(QMap<QString, QString> settings, QString peer);
    void sendPresenterRoleEvent(QString message, QString messageType, QString recipient);
    bool hasPresenterRoleHandle() const { return m_presenterRole != nullptr; }
    void setEndSessionAfterEvent(bool end) { m_endSessionAfterEvent = end; }

    // Remote-presenter mode: the viewer's meeting details, once and polled
    // every 2000 ms, and this computer's join and leave.
    void setRemotePresenterDetails(QString first, QString second);
    void getConferenceMeetingDetailsViewer(QByteArray sessionId);
    void getConferenceMeetingDetailsViewerTimer();
    void startConferenceMeetingDetailsViewerTimer();
    void stopConferenceMeetingDetailsViewerTimer();
    bool isViewerPollRunning() const { return m_viewerPollTimer != nullptr; }
    void setViewerPollInterval(int milliseconds) { m_viewerPollIntervalMs = milliseconds; }
    void addUserToConferenceViewer();
    void removeUserFromConferenceViewer();
    void OnServerTokensReceivedViewer(QMap<QString, QString> tokens);

signals:
    void sig_StartSession(bool success, QString screenSharingID);
    void sig_StartVideo(bool success, QString videoSharingID);
    void sig_StopVideo(bool success);
    void sig_UploadVideoTransmitStatistics();
    void sig_UploadVideoReceiveStatistics();
    void sig_EndSession(bool success);
    void sig_PauseSession();
    void sig_LoginApiError(QString message);
    void sig_RestAPIError(QString message);
    void sig_ServerConnectivityError(int code);
    void sig_FileDownloaded(int code);
    void sig_AccountDetailReceived(pConferenceInfo info);
    void sig_BillingCodeUpdated();
    void sig_MeetingTopicUpdated();
    void sig_StartMeeting();
    void sig_NotifyMeetingStart();
    void sig_NotifyParticipantJoin();
    void sig_UploadAudioCallStatistics();
    void sig_UploadScreenShareStatistics();
    void sig_UploadMeetingStatistics();
    void sig_MeetingAlreadyInProgress(bool inProgress, bool join);
    void sig_MeetingRequestReceived();
    void sig_GetMeetingDetails(pConferenceInfo info);
    void sig_AddUserToConference();
    void sig_RemoveUserFromConference();
    void sig_RemoveUserFromConferenceParticipant();
    void sig_EndConferenceMeeting(bool success);
    void sig_SendMeetingCustomInfo();
    void sig_UploadCrashLog(ServerResponse response);
    void sig_RecoverPasswordfromUsername(ServerResponse response);
    void sig_RequestVideoAccess(ServerResponse response);
    void sig_listenNodeStopped();
    void sig_meetingRequestStatusNotified(bool accepted);
    void sig_MeetingTimerStart(bool authRequired);
    void sig_MeetingTimerStop();
    void sig_RemovedByServer();
    void sig_prevHostPresent(bool isPreviousHostPresent);
    void sig_VOIPConfigurationComplete(VOIPConfig config);
    void sig_LockMeetingComplete();
    void sig_LockConferenceComplete();
    void sig_SetConferenceModeComplete();
    void sig_MuteUnmuteComplete(ServerResponse response);
    void sig_LowerAllHandsComplete(ServerResponse response);
    void sig_LowerParticipantHandComplete(ServerResponse response);
    void sig_UnmuteParticipantWithLowerHandComplete(ServerResponse response);
    void sig_HangUpParticipantComplete(ServerResponse response);
    void sig_EndConferenceComplete(ServerResponse response);
    void sig_CallMeHostComplete(ServerResponse response);
    void sig_StartMeetingRecording(ServerResponse response);
    void sig_StopMeetingRecording(ServerResponse response);
    void sig_RecordingAPIFailed(ServerResponse response);
    void sig_ValidateIDPToken(SSOUser user);
    void sig_IDPInfoReceived(IDPResponse response);
    void sig_ServerDetailsReceived(ConferenceInfo details);
    void sig_SubscribeMCUPage(ServerResponse response);
    void sig_UnSubscribeMCUPage(ServerResponse response);
    // Raised from engine threads by the callback bridge (by name).
    void sig_CtrlIntrptMessageReceived(CtrlIntrptMessage message);
    void sig_PresenterRoleEventReceived(PresenterRoleEvent event);
    void sig_HTTPErrorReceived(int code);
    // From engine and pool threads; connected blocking-queued to the controller.
    void sig_ProxyRequired(QString userName, QString password);
    void sig_returnRemoteControl(int state);
    void sig_returnPresenterRole(int state);
    // Remote-presenter mode.
    void sig_MessageReceivedFromViewer(QString message, QString sender);
    void sig_PresenterRoleInit();
    void sig_startScreenShareRemotePresenter();
    void sig_viewerNotAvailable();
    void sig_AddUserToConferenceViewer(QString participantId);
    void sig_RemoveUserFromConferenceViewer();
    void sig_invalidMeeting();
    void sig_GetMeetingDetailsViewer(pConferenceInfo info);

public slots:
    void OnComplete_StartSession();
    void OnComplete_StartVideo();
    void OnComplete_StopVideo();
    void OnComplete_UploadVideoTransmitStatistics();
    void OnComplete_UploadVideoReceiveStatistics();
    void OnComplete_EndSession();
    void OnComplete_PauseSession();
    void OnComplete_RemoteCtrlRequest();
    void OnComplete_RemoteCtrlAccept();
    void OnComplete_RemoteCtrlReject();
    void OnComplete_RemoteCtrlStart();
    void OnComplete_RemoteCtrlStop();
    void OnComplete_RemoteCtrlReset();
    void OnComplete_PresenterRoleRequest();
    void OnComplete_PresenterRoleAccept();
    void OnComplete_PresenterRoleReject();
    void OnComplete_PresenterRoleStart();
    void OnComplete_PresenterRoleStop();
    void OnComplete_PresenterRoleReset();
    void OnComplete_ListenPresenterRoleNodeStart();
    void OnComplete_ListenPresenterRoleNodeStop();
    void OnComplete_SendPresenterRoleEvent();
    void OnComplete_SendPresenterRoleHeartbeat();
    void on_PresenterRoleEventReceived(PresenterRoleEvent presenterRoleEvent);
    void OnComplete_GetConferenceMeetingDetailsViewer();
    void OnComplete_GetConferenceMeetingDetailsViewerTimer();
    void on_getConferenceMeetingDetailsViewerTimer();
    void OnComplete_AddUserToConferenceViewer();
    void OnComplete_RemoveUserFromConferenceViewer();
    void OnComplete_GetAccountDetails();
    void OnComplete_StartConferenceMeeting();
    void OnComplete_NotifyMeetingStart();
    void OnComplete_GetConferenceMeetingDetails();
    void OnComplete_GetConferenceMeetingDetailsTimer();
    void OnComplete_AddUserToConference();
    void OnComplete_NotifyParticipantJoin();
    void OnComplete_UploadAudioCallStatistics();
    void OnComplete_UploadScreenShareStatistics();
    void OnComplete_UploadScreenShareViewerStatistics();
    void OnComplete_UploadMeetingStatistics();
    void OnComplete_GetCommChannelStatistics();
    void OnComplete_RemoveUserFromConference();
    void OnComplete_EndConferenceMeeting();
    void OnComplete_RecoverPasswordfromUsername();
    void OnComplete_RequestVideoAccess();
    void OnComplete_FileDownload();
    void OnComplete_SendMeetingCustomInformation();
    void OnComplete_SendMeetingConferenceSettings();
    void OnComplete_UploadCrashLog();
    void OnComplete_UpdateBillingCode();
    void OnComplete_SetMeetingTopic();
    void OnComplete_StartMeetingRecording();
    void OnComplete_StopMeetingRecording();
    void OnComplete_SendCtrlIntrptMessage();
    void OnComplete_ListenInterruptNodeStart();
    void OnComplete_ListenInterruptNodeStop();
    void OnComplete_LockMeeting();
    void OnComplete_LockConference();
    void OnComplete_SetConferenceMode();
    void OnComplete_GetVOIPConfiguration();
    void OnComplete_MuteAndUnmute();
    void OnComplete_LowerAllHands();
    void OnComplete_LowerParticipantHand();
    void OnComplete_UnmuteParticipantWithLowerHand();
    void OnComplete_HangUpParticipant();
    void OnComplete_CallMeHost();
    void OnComplete_EndConference();
    void OnComplete_ValidateIDPToken();
    void OnComplete_GetIDPInfo();
    void OnComplete_GetServerDetails();
    void OnComplete_RefreshJWTokens();
    void OnComplete_SubscribeMCUPage();
    void OnComplete_UnSubscribeMCUPage();

    void OnRestApiError(QString error);
    void on_HTTPErrorReceived(int code);
    void on_CtrlIntrptMessageReceived(CtrlIntrptMessage message);
    void onActiveMeetingDetectedTimerExpired();
    void onRefreshJWTokenTimerExpired();

private:
    struct WatcherSet;

    RestAPIConfig configurationFromSettings() const;
    MeetingInterface *openRestInstance(RestAPIConfig &config);
    void connectInstance(MeetingInterface *instance);
    // Completion steps: takes the result, deletes the watcher, forgets it.
    template <class R>
    R takeResult(QFutureWatcher<R> *&watcher);
    // A statistics report's completion: true on success, otherwise the
    // failure is reported through checkServerResponseError.
    bool reportSucceeded(QFutureWatcher<ServerResponse *> *&watcher);
    void adoptConferenceInfo(const ConferenceInfo *result);
    // Takes the renewed channel tokens and the request's status of a
    // server-details answer into the current ConferenceInfo.
    void adoptServerDetails(const ConferenceInfo *result);
    // The MCU page completions: a signal only on success, nothing for a
    // service failure over HTTP 200 or 204.
    void completeMcuPage(QFutureWatcher<ServerResponse *> *&watcher,
                         void (KelmoraConferenceOperations::*signal)(ServerResponse));
    ServerResponse responseOf(const ServerResponse *result) const;
    static bool succeeded(const ServerResponse &response);
    static bool httpOk(const ServerResponse &response);
    void logResponse(const char *function, const char *label, const ServerResponse &response);
    // A ServerResponse completion that signals on the success test and
    // otherwise reports through checkServerResponseError.
    bool completeChecked(QFutureWatcher<ServerResponse *> *&watcher, const char *function,
                         const char *label, ServerResponse *response);
    void sendInterruptMessage(const char *message, const std::string &sendTo);
    // The end of a session: the instances are forgotten at once, so every new
    // request is refused, and released once no task of this layer runs on
    // them any more; then the listener stop is reported. The GUI thread never
    // waits for the engine: ReleaseRestHandle takes the handle's lock, which a
    // running request holds for its whole wait (up to its 15 s time-out).
    void releaseWhenIdle();
    void releaseOnceIdle();
    void releaseDetached();
    void detachInstances();
    // A task of this layer whose completion has not run yet, or none.
    QFutureWatcherBase *runningTask() const;
    void finishListenNodeStop();
    void joinAnyway();
    void stopActiveMeetingTimer(bool remove);
    bool hostOnline() const;
    void sendCustomization(const MeetingCustomization &record, const ConferencePreference *preferences,
                           const AccountSetting *accountSetting);

    KelmoraConference *m_controller;
    ConfigFileParser *m_configParser;
    Utilities *m_utilities;

    MeetingInterface *m_rest = nullptr;
    MeetingInterface *m_viewerRest = nullptr;
    MeetingInterface *m_ctrlIntrp = nullptr;
    MeetingInterface *m_presenterRole = nullptr;
    RestAPIConfig m_mainConfig;
    RestAPIConfig m_viewerConfig;
    // Forgotten instances whose handles are not released yet, in release order.
    std::vector<MeetingInterface *> m_detached;
    // Receives the finish of the task the pending release waits for; none
    // while no release waits.
    QObject *m_releaseWait = nullptr;

    ConferenceInfo m_info;
    ConferenceInfo *m_currentInfo = nullptr;
    WatcherSet *m_watchers;

    // Guards m_info and m_currentInfo writes, m_participantId, the poll
    // watcher and m_sessionGeneration against the poll thread.
    mutable QMutex m_stateLock;
    quint64 m_sessionGeneration = 0;
    quint64 m_pollGeneration = 0;

    int m_participantId = 0;
    int m_joinParticipantId = 0; // written by the join task on a pool thread
    bool m_meetingAlreadyStarted = false;
    bool m_joined = false;
    bool m_logoutInProgress = false;
    int m_zeroStatusRetryCount = 0;
    QString m_attendeePin = QStringLiteral("-1");
    QString m_billingCode = QStringLiteral("-1");

    // Poll.
    std::atomic<bool> m_pollReady{true};
    qint64 m_lastCompletionTime = 0;
    QElapsedTimer m_intervalTimer;
    int m_windowCount = 0;
    double m_meanInterval = 0;
    qint64 m_lastRequestTime = 0;
    qint64 m_lastReportTime = 0;
    bool m_hostPresenceWatch = false;
    bool m_prevHostCheckRequested = false;
    bool m_removalCheckArmed = true;
    bool m_firstResultTolerance = true;
    QByteArray m_screenSharingId;
    std::string m_startedSharingId; // out value of the running StartSession
    std::string m_startedVideoSharingId; // out value of the running StartVideo
    int m_screenShareSessionState = 0;
    // The chat engine's last meeting record, completed by the channel's counters.
    MeetingStatistics m_meetingStatistics;
    CommChannelStatistics m_commChannelStatistics;

    // Control-interrupt channel.
    CtrlIntrpConfig m_ctrlIntrpConfig;
    QByteArray m_interruptClientId;
    QTimer *m_activeMeetingTimer = nullptr;
    int m_activeMeetingTimeoutMs = 15000;
    QMutex m_handshakeLock;
    bool m_decided = false;
    bool m_waitingForAnswer = false;
    QByteArray m_requesterId;
    bool m_statusNotificationPending = false;
    bool m_accepted = false;
    bool m_listenNodeStopping = false;

    // Conference control.
    bool m_removingAnotherParticipant = false;
    MeetingCustomization m_customization;
    ConferencePreference m_preferences;
    AccountSetting m_accountSetting;
    std::string m_downloadUrl, m_downloadPath;

    // Presenter-role channel and remote-presenter mode.
    PresenterRoleConfig m_presenterRoleConfig;
    QList<QStringList> m_pendingRoleEvents; // message, type, recipient
    bool m_endSessionAfterEvent = false;
    QByteArray m_viewerSessionId;
    QString m_presenterFirstId, m_presenterSecondId;
    QTimer *m_viewerPollTimer = nullptr;
    int m_viewerPollIntervalMs = 2000;
};
