#pragma once

#include "tandrel/Rest.h"
#include "tandrel/RestChannels.h"
#include "tandrel/RestRequests.h"
#include "tandrel/RestTypes.h"

#include <QFutureWatcher>
#include <QLibrary>
#include <QObject>
#include <QString>

#include <string>

struct ProxyConfiguration;

// Severities of the app-wide log call, shared with the engine log.
enum eLogSeverity {
    TRACE = 0,
    DEBUG = 1,
    INFO = 2,
    WARNING = 3,
    ERROR = 4,
    ERROR_REPORT = 5,
    FATAL = 6,
};

// The main program's binding to the REST half of the engine library.
//
// Each object loads libtandrel from the executable's folder by itself,
// resolves the exports by name into its own table and owns one engine handle
// (REST, control interrupt, presenter role or key-frame request: one Init
// variant, called once). A missing library or export leaves its entries null:
// nothing ever calls a null entry, the Init variants then leave the handle
// null and every request completes with a null result (0 for int results).
//
// Requests are offered as starter and pool task pairs. A starter (GUI thread)
// takes the request's arguments and the receiver, connects the new watcher's
// finished() to the receiver's slot "OnComplete_" + operation, starts the task
// on QThreadPool::globalInstance() and returns the watcher (no parent; the
// receiver reads result() in its slot and deletes it). Arguments are copied
// into the task; pointer arguments (text out, int out, record out) must stay
// valid until the completion slot has run.
//
// Proxy authentication: when a task's result carries HTTP status 407 it reads
// the stored proxy setting (GetProxySetting), emits sig_ProxyRequired with the
// user name and password that failed, and waits for the receivers: the creator
// connects the signal with Qt::BlockingQueuedConnection to the session
// controller, which shows the proxy-login dialog and stores what the user
// enters (NetworkInterface::setProxyAuthentication) before returning. The task
// then reads the setting again: changed credentials go to the engine
// (ChangeProxySettings) and the call is repeated; unchanged credentials mean
// the user cancelled (or nobody answered), and the task ends with the 407
// result. The GUI thread must therefore never wait for a task of this class.
//
// Results other than the two details copies are the handle's own records:
// valid until the next request on the handle that uses the same record.
// The object must outlive every task started on it.
class MeetingInterface : public QObject {
    Q_OBJECT

public:
    // The engine library's file in the executable's folder.
    static constexpr const char *kEngineLibraryFile = "libtandrel.so";

    // The signature of the engine export ScreenShareLog.
    using ScreenShareLogFunction = void (*)(int level, const char *file, const char *function,
                                            int line, const char *text);

    // Formats the message (printf rules, never truncated) and hands it to the
    // engine's ScreenShareLog. Until that export is bound the text is dropped.
    // The first call after the application object exists tries once to bind
    // the export from kEngineLibraryFile in QCoreApplication::applicationDirPath().
    // Callable from any thread.
    static void LogMessage(eLogSeverity severity, const char *file, const char *function, int line,
                           const char *format, ...) __attribute__((format(printf, 5, 6)));

    // Binds the export explicitly (the screen-share binder does this after it
    // loaded the engine). Null unbinds (tests). Callable from any thread.
    static void setScreenShareLog(ScreenShareLogFunction function);
    // The bound export, null while unbound.
    static ScreenShareLogFunction screenShareLog();

    // Text argument of a request: UTF-8 bytes.
    using Text = std::string;

    // The export table: one entry per name, typed as the engine declares the
    // export. Names the engine does not export carry their own type and stay
    // null at run time.
#define KC_ENGINE_ENTRY(name) decltype(&::name) name = nullptr
    struct Exports {
        KC_ENGINE_ENTRY(GetRestHandle);
        KC_ENGINE_ENTRY(GetCtrlIntrpRestHandle);
        KC_ENGINE_ENTRY(GetPresenterRoleRestHandle);
        KC_ENGINE_ENTRY(GetKeyFrameRequestRestHandle);
        KC_ENGINE_ENTRY(ReleaseRestHandle);
        KC_ENGINE_ENTRY(GetAccountDetails);
        KC_ENGINE_ENTRY(ChangeProxySettings);
        KC_ENGINE_ENTRY(ChangeAuthToken);
        KC_ENGINE_ENTRY(StartConferenceMeeting);
        ServerResponse *(*NotifyMeetingStart)(RestHandle, Text, int, CallbackInfo_s) = nullptr;
        KC_ENGINE_ENTRY(GetMeetingDetails);
        KC_ENGINE_ENTRY(GetConferenceMeetingDetails);
        KC_ENGINE_ENTRY(GetServerDetails);
        KC_ENGINE_ENTRY(RefreshJWTokens);
        ServerResponse *(*NotifyParticipantJoin)(RestHandle, Text, Text, int, CallbackInfo_s) = nullptr;
        KC_ENGINE_ENTRY(AddUserToConference);
        KC_ENGINE_ENTRY(StartSession);
        KC_ENGINE_ENTRY(PauseSession);
        KC_ENGINE_ENTRY(EndSession);
        KC_ENGINE_ENTRY(StartVideo);
        KC_ENGINE_ENTRY(StopVideo);
        KC_ENGINE_ENTRY(RemoveUserFromConference);
        KC_ENGINE_ENTRY(EndConferenceMeeting);
        KC_ENGINE_ENTRY(RecoverPasswordfromUsername);
        KC_ENGINE_ENTRY(RequestVideoAccess);
        KC_ENGINE_ENTRY(SendMeetingCustomInformation);
        KC_ENGINE_ENTRY(SendMeetingConferenceSettings);
        KC_ENGINE_ENTRY(UploadScreenShareStatistics);
        KC_ENGINE_ENTRY(UploadScreenShareStatisticsViewer);
        KC_ENGINE_ENTRY(UploadVideoTransmitStatistics);
        KC_ENGINE_ENTRY(UploadVideoReceiveStatistics);
        KC_ENGINE_ENTRY(UploadMeetingStatistics);
        KC_ENGINE_ENTRY(UploadAudioCallStatistics);
        KC_ENGINE_ENTRY(UploadCrashLog);
        KC_ENGINE_ENTRY(FileDownload);
        KC_ENGINE_ENTRY(FileDownloadAbort);
        KC_ENGINE_ENTRY(GetCommChannelStatistics);
        KC_ENGINE_ENTRY(UpdateBillingCode);
        KC_ENGINE_ENTRY(SetMeetingTopic);
        KC_ENGINE_ENTRY(StartRecording);
        KC_ENGINE_ENTRY(StopRecording);
        KC_ENGINE_ENTRY(StartMeetingRecording);
        KC_ENGINE_ENTRY(StopMeetingRecording);
        KC_ENGINE_ENTRY(RemoteCtrlRequest);
        KC_ENGINE_ENTRY(RemoteCtrlAccept);
        KC_ENGINE_ENTRY(RemoteCtrlReject);
        KC_ENGINE_ENTRY(RemoteCtrlStart);
        KC_ENGINE_ENTRY(RemoteCtrlStop);
        KC_ENGINE_ENTRY(RemoteCtrlReset);
        KC_ENGINE_ENTRY(SendCtrlIntrptMessage);
        KC_ENGINE_ENTRY(ListenInterruptNodeStart);
        KC_ENGINE_ENTRY(ListenInterruptNodeStop);
        KC_ENGINE_ENTRY(PresenterRoleRequest);
        KC_ENGINE_ENTRY(PresenterRoleAccept);
        KC_ENGINE_ENTRY(PresenterRoleReject);
        KC_ENGINE_ENTRY(PresenterRoleStart);
        KC_ENGINE_ENTRY(PresenterRoleStop);
        KC_ENGINE_ENTRY(PresenterRoleReset);
        KC_ENGINE_ENTRY(SendPresenterRoleEvent);
        KC_ENGINE_ENTRY(SendPresenterRoleHeartbeat);
        KC_ENGINE_ENTRY(ListenPresenterRoleNodeStart);
        KC_ENGINE_ENTRY(ListenPresenterRoleNodeStop);
        KC_ENGINE_ENTRY(ListenKeyFrameRequestNodeStart);
        KC_ENGINE_ENTRY(ListenKeyFrameRequestNodeStop);
        KC_ENGINE_ENTRY(GetMeetingDetailsViewer);
        KC_ENGINE_ENTRY(AddUserToConferenceViewer);
        KC_ENGINE_ENTRY(RemoveUserFromConferenceViewer);
        KC_ENGINE_ENTRY(LockMeeting);
        KC_ENGINE_ENTRY(LockConference);
        KC_ENGINE_ENTRY(SetConferenceMode);
        KC_ENGINE_ENTRY(GetVOIPConfiguration);
        KC_ENGINE_ENTRY(MuteUnMute);
        KC_ENGINE_ENTRY(LowerAllHands);
        KC_ENGINE_ENTRY(LowerParticipantHand);
        KC_ENGINE_ENTRY(UnmuteParticipantWithLowerHand);
        KC_ENGINE_ENTRY(HangUpParticipant);
        KC_ENGINE_ENTRY(CallMeHost);
        KC_ENGINE_ENTRY(EndConference);
        KC_ENGINE_ENTRY(ValidateIDPToken);
        KC_ENGINE_ENTRY(GetIDPInfo);
        QFunctionPointer SubscribeMCUPage = nullptr;
        QFunctionPointer UnSubscribeMCUPage = nullptr;
    };
#undef KC_ENGINE_ENTRY

    // Request records only the main program builds; the tasks pass their
    // fields to the engine as separate arguments.
    struct MeetingInfo {
        Text sessionId;     // 1: the meeting's SessionID
        Text second;        // 2
        Text participantId; // 3: decimal text
    };
    struct MeetingConference {
        Text sessionId;
        Text conferenceCode;
    };
    struct MuteUnmuteInfo {
        Text participantId;
        bool mute = false;
        int scope = 0; // 0 every participant, 1 the one participant
    };

    // The participant-add extras the starters build.
    struct AddUserInfo {
        QString AttendeePin;
        int ApplicationID = 0;
        QString Role;
        int *participantId = nullptr; // receives the engine's participant identifier
        CallbackInfo_s callback;
    };

    // GUI thread. Loads nothing.
    MeetingInterface();
    // Unloads this object's library reference. Does not release the handle:
    // the owner calls ReleaseRestHandle first.
    ~MeetingInterface() override;

    // Loads the engine and resolves the exports; logs "Tandrel library loaded
    // successfully" or "Tandrel library failed to load - <loader error>".
    void LibInit();
    // GUI thread, once per object: keep the configuration(s), LibInit, open the handle.
    void Init(RestAPIConfig config);
    void InitCtrlIntrp(RestAPIConfig config, CtrlIntrpConfig channel);
    void InitPresenterRole(RestAPIConfig config, PresenterRoleConfig channel);
    void InitKeyFrameRequest(RestAPIConfig config, KeyFrameRequestConfig channel);

    // The stored proxy configuration (NetworkInterface). Any thread.
    ProxySetting GetProxySetting();
    // The engine's record for a proxy configuration (both programs' monitors build one).
    static ProxySetting toProxySetting(const ProxyConfiguration &configuration);
    // GUI thread; nothing happens without the library or handle entry.
    void changeProxySettings(ProxySetting setting);
    void changeAuthToken(AuthTokenSetting tokens);
    void ReleaseRestHandle();
    // Direct call: makes a running FileDownload on this handle stop.
    void FileDownloadAbort();

    // The operation layer's in-progress guard: true when `instance` exists and
    // `watcher` is none or no longer running; otherwise logs "Function already
    // in progress or MeetingInterface is nullptr" at error level under the
    // caller's file and function and returns false. GUI thread.
    static bool requestAllowed(const MeetingInterface *instance, const QFutureWatcherBase *watcher,
                               const char *file, const char *function);

    // Named pool tasks (the operation layer refers to them); the other tasks are the
    // starters' own.
    void ListenInterruptNodeStartWrapper();
    ConferenceInfo *GetMeetingDetailsViewerWrapper(const Text &sessionId, const Text &participantId,
                                                   CallbackInfo_s callback);

    // Whether the library is loaded and a handle was obtained.
    bool isLibraryLoaded() const { return library.isLoaded(); }
    bool hasHandle() const { return handle != nullptr; }

    // Starters (GUI thread); the receiver's completion slot is named beside each.
    // OnComplete_GetAccountDetails()
    QFutureWatcher<ConferenceInfo *> *GetAccountDetails(const Text &userName, const Text &password,
                                                        const Text &token, CallbackInfo_s callback,
                                                        QObject *receiver);
    // OnComplete_StartConferenceMeeting()
    QFutureWatcher<ServerResponse *> *StartConferenceMeeting(const Text &sessionId,
                                                             const System_Info &system,
                                                             CallbackInfo_s callback,
                                                             QObject *receiver);
    // OnComplete_NotifyMeetingStart(); the engine lacks the export: null result.
    QFutureWatcher<ServerResponse *> *NotifyMeetingStart(const Text &sessionId,
                                                         CallbackInfo_s callback, QObject *receiver);
    // OnComplete_GetConferenceMeetingDetails(); the result is a copy the receiver deletes.
    QFutureWatcher<ConferenceInfo *> *GetConferenceMeetingDetails(
        const Text &sessionId, const Text &participantId, const Text &conferenceCode,
        const Text &lastUpdateTime, bool reuseConnection, CallbackInfo_s callback,
        QObject *receiver);
    // OnComplete_GetConferenceMeetingDetailsTimer(); as above.
    QFutureWatcher<ConferenceInfo *> *GetConferenceMeetingDetailsTimer(
        const Text &sessionId, const Text &participantId, const Text &conferenceCode,
        const Text &lastUpdateTime, bool reuseConnection, CallbackInfo_s callback,
        QObject *receiver);
    // OnComplete_AddUserToConference(); *participantId is written before finished().
    QFutureWatcher<ServerResponse *> *AddUserToConference(
        const Text &sessionId, const User &user, ClientType clientType, const System_Info &system,
        const QString &role, const QString &attendeePin, int applicationId, int *participantId,
        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_NotifyParticipantJoin(); the engine lacks the export: null result.
    QFutureWatcher<ServerResponse *> *NotifyParticipantJoin(const Text &sessionId,
                                                            const Text &participantId,
                                                            CallbackInfo_s callback,
                                                            QObject *receiver);
    // OnComplete_SendMeetingCustomInformation()
    QFutureWatcher<ServerResponse *> *SendMeetingCustomInformation(
        const Text &sessionId, const MeetingCustomInfo_s &info, CallbackInfo_s callback,
        QObject *receiver);
    // OnComplete_SendMeetingConferenceSettings()
    QFutureWatcher<ServerResponse *> *SendMeetingConferenceSettings(
        const Text &sessionId, const Text &conferenceCode, const MeetingCustomInfo_s &info,
        const ConferencePreference &preference, const AccountSetting &account,
        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_StartSession(); *screenSharingId holds what the last call returned.
    QFutureWatcher<ServerResponse *> *StartSession(const Text &sessionId, const Text &participantId,
                                                   const Text &token, std::string *screenSharingId,
                                                   CallbackInfo_s callback, QObject *receiver);
    // OnComplete_EndSession()
    QFutureWatcher<ServerResponse *> *EndSession(const Text &sessionId, const Text &token,
                                                 CallbackInfo_s callback, QObject *receiver);
    // OnComplete_StartVideo(); *videoSharingId as for StartSession.
    QFutureWatcher<ServerResponse *> *StartVideo(const Text &sessionId, const Text &participantId,
                                                 std::string *videoSharingId,
                                                 CallbackInfo_s callback, QObject *receiver);
    // OnComplete_StopVideo()
    QFutureWatcher<ServerResponse *> *StopVideo(const Text &sessionId, const Text &participantId,
                                                CallbackInfo_s callback, QObject *receiver);
    // OnComplete_FileDownload()
    QFutureWatcher<int> *FileDownload(const Text &url, const Text &targetPath,
                                      CallbackInfo_s callback, QObject *receiver);
    // OnComplete_RemoveUserFromConference()
    QFutureWatcher<ServerResponse *> *RemoveUserFromConference(const Text &sessionId,
                                                               const Text &participantId,
                                                               CallbackInfo_s callback,
                                                               QObject *receiver);
    // OnComplete_EndConferenceMeeting()
    QFutureWatcher<ServerResponse *> *EndConferenceMeeting(const Text &sessionId,
                                                           CallbackInfo_s callback,
                                                           QObject *receiver);
    // OnComplete_UploadCrashLog()
    QFutureWatcher<ServerResponse *> *UploadCrashLog(const Text &zipPath, const Text &description,
                                                     CallbackInfo_s callback, QObject *receiver);
    // OnComplete_RecoverPasswordfromUsername()
    QFutureWatcher<ServerResponse *> *RecoverPasswordfromUsername(const Text &userName,
                                                                  CallbackInfo_s callback,
                                                                  QObject *receiver);
    // OnComplete_RequestVideoAccess()
    QFutureWatcher<ServerResponse *> *RequestVideoAccess(const Text &userName,
                                                         CallbackInfo_s callback, QObject *receiver);
    // OnComplete_UpdateBillingCode()
    QFutureWatcher<ServerResponse *> *UpdateBillingCode(const Text &sessionId, const Text &second,
                                                        const Text &billingCode,
                                                        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_SetMeetingTopic()
    QFutureWatcher<ServerResponse *> *SetMeetingTopic(const Text &sessionId, const Text &topic,
                                                      CallbackInfo_s callback, QObject *receiver);
    // OnComplete_StartMeetingRecording() / OnComplete_StopMeetingRecording()
    QFutureWatcher<ServerResponse *> *StartMeetingRecording(const Text &sessionId,
                                                            const Text &meetingId,
                                                            CallbackInfo_s callback,
                                                            QObject *receiver);
    QFutureWatcher<ServerResponse *> *StopMeetingRecording(const Text &sessionId,
                                                           const Text &meetingId,
                                                           CallbackInfo_s callback,
                                                           QObject *receiver);
    // Statistics uploads: the record, then the meeting's three texts
    // (session, meeting, participant) and the sharing texts.
    // OnComplete_UploadScreenShareStatistics()
    QFutureWatcher<ServerResponse *> *UploadScreenShareStatistics(
        const ScreenShareStatistics &statistics, const Text &sessionId, const Text &meetingId,
        const Text &participantId, const Text &screenSharingId, const Text &token,
        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_UploadScreenShareViewerStatistics()
    QFutureWatcher<ServerResponse *> *UploadScreenShareStatisticsViewer(
        const ScreenViewerStatistics &statistics, const Text &sessionId, const Text &meetingId,
        const Text &participantId, const Text &screenSharingId, CallbackInfo_s callback,
        QObject *receiver);
    // OnComplete_UploadVideoTransmitStatistics()
    QFutureWatcher<ServerResponse *> *UploadVideoTransmitStatistics(
        const ScreenShareStatistics &statistics, const Text &sessionId, const Text &meetingId,
        const Text &participantId, const Text &videoSharingId, CallbackInfo_s callback,
        QObject *receiver);
    // OnComplete_UploadVideoReceiveStatistics()
    QFutureWatcher<ServerResponse *> *UploadVideoReceiveStatistics(
        const ScreenViewerStatistics &statistics, const Text &sessionId, const Text &meetingId,
        const Text &participantId, const Text &videoSharingId, CallbackInfo_s callback,
        QObject *receiver);
    // OnComplete_UploadMeetingStatistics()
    QFutureWatcher<ServerResponse *> *UploadMeetingStatistics(const MeetingStatistics &statistics,
                                                              const Text &sessionId,
                                                              const Text &meetingId,
                                                              const Text &participantId,
                                                              CallbackInfo_s callback,
                                                              QObject *receiver);
    // OnComplete_UploadAudioCallStatistics()
    QFutureWatcher<ServerResponse *> *UploadAudioCallStatistics(
        const AudioCallStatistics &statistics, const Text &sessionId, const Text &meetingId,
        const Text &participantId, CallbackInfo_s callback, QObject *receiver);
    // OnComplete_GetCommChannelStatistics(); control-interrupt object; one
    // call, the engine fills *statistics (valid until the slot has run).
    QFutureWatcher<void> *GetCommChannelStatistics(CommChannelStatistics *statistics,
                                                   QObject *receiver);

    // Remote-control signalling: OnComplete_RemoteCtrlRequest() ... OnComplete_RemoteCtrlReset().
    QFutureWatcher<ServerResponse *> *RemoteCtrlRequest(const Text &sessionId,
                                                        const Text &participantId,
                                                        const Text &viewerId,
                                                        CallbackInfo_s callback, QObject *receiver);
    QFutureWatcher<ServerResponse *> *RemoteCtrlAccept(const Text &sessionId,
                                                       const Text &participantId,
                                                       const Text &viewerId, CallbackInfo_s callback,
                                                       QObject *receiver);
    QFutureWatcher<ServerResponse *> *RemoteCtrlReject(const Text &sessionId,
                                                       const Text &participantId,
                                                       const Text &viewerId, CallbackInfo_s callback,
                                                       QObject *receiver);
    QFutureWatcher<ServerResponse *> *RemoteCtrlStart(const Text &sessionId,
                                                      const Text &participantId,
                                                      const Text &viewerId, CallbackInfo_s callback,
                                                      QObject *receiver);
    QFutureWatcher<ServerResponse *> *RemoteCtrlStop(const Text &sessionId,
                                                     const Text &participantId,
                                                     const Text &viewerId, CallbackInfo_s callback,
                                                     QObject *receiver);
    QFutureWatcher<ServerResponse *> *RemoteCtrlReset(const Text &sessionId,
                                                      const Text &participantId,
                                                      const Text &viewerId, CallbackInfo_s callback,
                                                      QObject *receiver);

    // Channels. Listener starts complete once the listener is posted; stops
    // once the engine has carried the stop out.
    // OnComplete_ListenInterruptNodeStart() / OnComplete_ListenInterruptNodeStop()
    QFutureWatcher<void> *ListenInterruptNodeStart(QObject *receiver);
    QFutureWatcher<void> *ListenInterruptNodeStop(CallbackInfo_s callback, QObject *receiver);
    // OnComplete_SendCtrlIntrptMessage(); the HTTP status of the publish, 0 when refused.
    QFutureWatcher<int> *SendCtrlIntrptMessage(const Text &message, const Text &messageType,
                                               const Text &sendTo, CallbackInfo_s callback,
                                               QObject *receiver);
    // Presenter role: OnComplete_PresenterRoleRequest() ... OnComplete_PresenterRoleReset().
    QFutureWatcher<ServerResponse *> *PresenterRoleRequest(const Text &sessionId,
                                                           const Text &participantId,
                                                           const Text &viewerId,
                                                           CallbackInfo_s callback,
                                                           QObject *receiver);
    QFutureWatcher<ServerResponse *> *PresenterRoleAccept(const Text &sessionId,
                                                          const Text &participantId,
                                                          const Text &viewerId,
                                                          CallbackInfo_s callback,
                                                          QObject *receiver);
    QFutureWatcher<ServerResponse *> *PresenterRoleReject(const Text &sessionId,
                                                          const Text &participantId,
                                                          const Text &viewerId,
                                                          CallbackInfo_s callback,
                                                          QObject *receiver);
    QFutureWatcher<ServerResponse *> *PresenterRoleStart(const Text &sessionId,
                                                         const Text &participantId,
                                                         const Text &viewerId,
                                                         CallbackInfo_s callback, QObject *receiver);
    QFutureWatcher<ServerResponse *> *PresenterRoleStop(const Text &sessionId,
                                                        const Text &participantId,
                                                        const Text &viewerId,
                                                        CallbackInfo_s callback, QObject *receiver);
    QFutureWatcher<ServerResponse *> *PresenterRoleReset(const Text &sessionId,
                                                         const Text &participantId,
                                                         const Text &viewerId,
                                                         CallbackInfo_s callback, QObject *receiver);
    // OnComplete_ListenPresenterRoleNodeStart()
    QFutureWatcher<void> *ListenPresenterRoleNodeStart(QObject *receiver);
    // OnComplete_SendPresenterRoleEvent()
    QFutureWatcher<int> *SendPresenterRoleEvent(Text message, Text messageType, Text sendTo,
                                                CallbackInfo_s callback, QObject *receiver);
    // OnComplete_ListenKeyFrameEventsNodeStart() / OnComplete_ListenKeyFrameEventsNodeStop()
    QFutureWatcher<void> *ListenKeyFrameRequestNodeStart(QObject *receiver);
    QFutureWatcher<void> *ListenKeyFrameRequestNodeStop(CallbackInfo_s callback, QObject *receiver);

    // Remote-presenter viewer; the details are the engine's record (not copied).
    // OnComplete_GetConferenceMeetingDetailsViewer()
    QFutureWatcher<ConferenceInfo *> *GetMeetingDetailsViewer(const Text &sessionId,
                                                              const Text &participantId,
                                                              CallbackInfo_s callback,
                                                              QObject *receiver);
    // OnComplete_GetConferenceMeetingDetailsViewerTimer()
    QFutureWatcher<ConferenceInfo *> *GetMeetingDetailsViewerTimer(const Text &sessionId,
                                                                   const Text &participantId,
                                                                   CallbackInfo_s callback,
                                                                   QObject *receiver);
    // OnComplete_AddUserToConferenceViewer(); *participantId as for AddUserToConference.
    QFutureWatcher<ServerResponse *> *AddUserToConferenceViewer(
        const Text &sessionId, const User &user, ClientType clientType, const System_Info &system,
        const QString &role, const QString &attendeePin, int applicationId, int *participantId,
        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_RemoveUserFromConferenceViewer()
    QFutureWatcher<ServerResponse *> *RemoveUserFromConferenceViewer(const Text &sessionId,
                                                                     const Text &participantId,
                                                                     CallbackInfo_s callback,
                                                                     QObject *receiver);

    // Conference control.
    // OnComplete_LockMeeting()
    QFutureWatcher<ServerResponse *> *LockMeeting(const Text &sessionId, bool lock,
                                                  CallbackInfo_s callback, QObject *receiver);
    // OnComplete_LockConference()
    QFutureWatcher<ServerResponse *> *LockConference(const Text &sessionId,
                                                     const Text &conferenceCode, bool lock,
                                                     CallbackInfo_s callback, QObject *receiver);
    // OnComplete_SetConferenceMode()
    QFutureWatcher<ServerResponse *> *SetConferenceMode(const Text &sessionId,
                                                        const Text &conferenceCode, bool lectureMode,
                                                        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_GetVOIPConfiguration()
    QFutureWatcher<VOIPConfig *> *GetVOIPConfiguration(const Text &sessionId, const Text &osInfo,
                                                       const Text &clientInfo,
                                                       CallbackInfo_s callback, QObject *receiver);
    // OnComplete_MuteAndUnmute(); scope 0 every participant, 1 the one participant.
    QFutureWatcher<ServerResponse *> *MuteUnMute(const Text &sessionId, const Text &conferenceCode,
                                                 const Text &participantId, int mute, int scope,
                                                 CallbackInfo_s callback, QObject *receiver);
    // OnComplete_LowerAllHands()
    QFutureWatcher<ServerResponse *> *LowerAllHands(const Text &sessionId,
                                                    const Text &conferenceCode,
                                                    CallbackInfo_s callback, QObject *receiver);
    // OnComplete_LowerParticipantHand()
    QFutureWatcher<ServerResponse *> *LowerParticipantHand(const Text &sessionId,
                                                           const Text &conferenceCode,
                                                           const Text &participantId,
                                                           CallbackInfo_s callback,
                                                           QObject *receiver);
    // OnComplete_UnmuteParticipantWithLowerHand()
    QFutureWatcher<ServerResponse *> *UnmuteParticipantWithLowerHand(const Text &sessionId,
                                                                     const Text &conferenceCode,
                                                                     const Text &participantId,
                                                                     CallbackInfo_s callback,
                                                                     QObject *receiver);
    // OnComplete_HangUpParticipant()
    QFutureWatcher<ServerResponse *> *HangUpParticipant(const Text &sessionId,
                                                        const Text &conferenceCode,
                                                        const Text &participantId,
                                                        CallbackInfo_s callback, QObject *receiver);
    // OnComplete_CallMeHost()
    QFutureWatcher<ServerResponse *> *CallMeHost(const CallMEHost_s &call, CallbackInfo_s callback,
                                                 QObject *receiver);
    // OnComplete_EndConference()
    QFutureWatcher<ServerResponse *> *EndConference(const Text &sessionId,
                                                    const Text &conferenceCode,
                                                    CallbackInfo_s callback, QObject *receiver);

    // Sign-on. OnComplete_ValidateIDPToken() / OnComplete_GetIDPInfo() / OnComplete_RefreshJWTokens()
    QFutureWatcher<SSOUser *> *ValidateIDPToken(const Text &idpToken, const Text &idpId,
                                                CallbackInfo_s callback, QObject *receiver);
    QFutureWatcher<IDPResponse *> *GetIDPInfo(const Text &email, CallbackInfo_s callback,
                                              QObject *receiver);
    QFutureWatcher<ServerResponse *> *RefreshJWTokens(const Text &first, const Text &second,
                                                      const Text &third, JWTokenRefreshType type,
                                                      CallbackInfo_s callback, QObject *receiver);

signals:
    // Emitted from a pool task on HTTP 407 with the stored credentials that
    // failed; connect with Qt::BlockingQueuedConnection (see the class comment).
    void sig_ProxyRequired(QString userName, QString password);
    // Relayed by the creators; no operation of this class raises it.
    void sig_RestApiError(QString message);

private:
    template <class R, class Task>
    QFutureWatcher<R> *startTask(QObject *receiver, const char *slot, Task task);
    template <class R, class Call>
    R callWithProxyRetry(bool entryResolved, Call call);
    // The common task: the export with the handle, the copied arguments and
    // the proxy retry.
    template <class R, class... Params, class... Args>
    QFutureWatcher<R> *request(R (*entry)(RestHandle, Params...), QObject *receiver,
                               const char *slot, Args... args);
    // A task of one call and no result: no retry, nothing without the entry.
    template <class Entry, class... Args>
    QFutureWatcher<void> *oneCall(Entry entry, QObject *receiver, const char *slot, Args... args);
    ConferenceInfo *detailsCopyTask(const Text &sessionId, const Text &participantId,
                                    const Text &conferenceCode, const Text &lastUpdateTime,
                                    bool reuseConnection, CallbackInfo_s callback);
    ServerResponse *addUserTask(bool viewer, const Text &sessionId, const User &user,
                                ClientType clientType, const System_Info &system,
                                const AddUserInfo &extras);
    ServerResponse *sharingTask(bool video, const Text &sessionId, const Text &participantId,
                                const Text &token, std::string *sharingId, CallbackInfo_s callback);
    QString libraryPath() const;
    template <class Getter, class... Configs>
    void openHandle(Getter Exports::*getter, const Configs &...configs);

    QLibrary library;
    RestHandle handle = nullptr;
    RestAPIConfig restConfig;
    CtrlIntrpConfig ctrlIntrpConfig;
    PresenterRoleConfig presenterRoleConfig;
    KeyFrameRequestConfig keyFrameRequestConfig;
    Exports exports;
};
