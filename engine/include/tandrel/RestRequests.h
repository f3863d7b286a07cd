#pragma once

// The request exports of the REST interface (the frame, handles and the
// meeting start and end are in Rest.h, whose rules hold here too). Every
// export takes the handle first and a CallbackInfo_s last; a null callback
// blocks, otherwise the export returns null (0) at once and the callback
// runs on the handle's worker. Records passed by pointer must stay alive,
// and unchanged, until the result is delivered.
//
// Handle states: "A" accepts ready and meeting started, "B" meeting started
// only, "C" ready only. Identifiers are percent-escaped into the paths.
// A request succeeded when HttpResponseCode is 200 or 204 and StatusCode is
// 1 (16 for an incremental details answer).

#include "tandrel/Export.h"
#include "tandrel/RestStatistics.h"
#include "tandrel/RestTypes.h"

typedef int32_t RecordingOption; // 1 audio, 2 video, 3 both

// Account, identity and sign-on. GetServerDetails and RefreshJWTokens: B;
// the others A. ValidateIDPToken and GetIDPInfo are sent without credentials.
TANDREL_EXPORT ServerResponse* RecoverPasswordfromUsername(RestHandle handle, std::string userName,
                                                           CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* RequestVideoAccess(RestHandle handle, std::string userName, CallbackInfo_s callback);
TANDREL_EXPORT SSOUser* ValidateIDPToken(RestHandle handle, std::string token, std::string identityProviderId,
                                         CallbackInfo_s callback);
TANDREL_EXPORT IDPResponse* GetIDPInfo(RestHandle handle, std::string email, CallbackInfo_s callback);
// The kept account details with renewed channel tokens; the ServerResponse
// is this request's own.
TANDREL_EXPORT ConferenceInfo* GetServerDetails(RestHandle handle, std::string first, std::string second,
                                                CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* RefreshJWTokens(RestHandle handle, std::string sessionId, std::string meetingId,
                                               std::string participantId, JWTokenRefreshType type,
                                               CallbackInfo_s callback);

// Viewer (remote-presenter mode): C, no credentials. The participant id is
// written before the result is delivered.
TANDREL_EXPORT ConferenceInfo* GetMeetingDetailsViewer(RestHandle handle, std::string sessionId,
                                                       std::string participantId, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* AddUserToConferenceViewer(RestHandle handle, std::string sessionId, User user,
                                                         ClientType clientType, System_Info system,
                                                         std::string attendeePin, std::string role,
                                                         int applicationId, int* participantId,
                                                         CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* RemoveUserFromConferenceViewer(RestHandle handle, std::string sessionId,
                                                              std::string participantId, CallbackInfo_s callback);

// Crash log and downloads: A. UploadCrashLog sends the zip file (it creates
// an empty archive only where no file exists). FileDownload returns the HTTP
// status, 0 for no answer, an abort or a download cut short; the target file
// is replaced only by a complete download. The account's credentials go only
// to the service's own origin. FileDownloadAbort needs no lock and may be
// called from any thread while the download runs.
TANDREL_EXPORT ServerResponse* UploadCrashLog(RestHandle handle, std::string zipPath, std::string description,
                                              CallbackInfo_s callback);
TANDREL_EXPORT int FileDownload(RestHandle handle, std::string url, std::string localPath, CallbackInfo_s callback);
TANDREL_EXPORT bool FileDownloadAbort(RestHandle handle);

// Meeting lifecycle. The details requests (A) merge incremental answers
// (StatusCode 16) into the kept details and answer a failure with the kept
// details; the others need a started meeting (B) except GetVOIPConfiguration (A).
// `meeting` follows "/api/meeting" directly: pass it with a leading "/".
TANDREL_EXPORT ConferenceInfo* GetMeetingDetails(RestHandle handle, std::string meeting, std::string unused,
                                                 bool authenticated, CallbackInfo_s callback);
TANDREL_EXPORT ConferenceInfo* GetConferenceMeetingDetails(RestHandle handle, std::string sessionId,
                                                           std::string participantId, std::string conferenceCode,
                                                           std::string lastUpdateTime, bool authenticated,
                                                           CallbackInfo_s callback);
// Writes "0.0.0.0" into an empty system->IPAddress and the new participant
// id (-1 when the answer has none) into *participantId.
TANDREL_EXPORT ServerResponse* AddUserToConference(RestHandle handle, std::string sessionId, const User* user,
                                                   ClientType clientType, System_Info* system,
                                                   std::string attendeePin, std::string role, int applicationId,
                                                   int* participantId, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* RemoveUserFromConference(RestHandle handle, std::string sessionId,
                                                        std::string participantId, CallbackInfo_s callback);
TANDREL_EXPORT VOIPConfig* GetVOIPConfiguration(RestHandle handle, std::string sessionId, std::string osInfo,
                                                std::string clientInfo, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* EndConference(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                             CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* GetConferenceStatus(RestHandle handle, std::string sessionId,
                                                   std::string conferenceCode, CallbackInfo_s callback);

// Meeting settings, conference control and recording: B. Records are copied.
TANDREL_EXPORT ServerResponse* UpdateBillingCode(RestHandle handle, std::string sessionId, std::string unused,
                                                 std::string billingCode, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* SetMeetingTopic(RestHandle handle, std::string sessionId, std::string topic,
                                               CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* LockMeeting(RestHandle handle, std::string sessionId, bool lock,
                                           CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* LockConference(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                              bool lock, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* SetConferenceMode(RestHandle handle, std::string sessionId,
                                                 std::string conferenceCode, bool lectureMode,
                                                 CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* SendMeetingCustomInformation(RestHandle handle, std::string sessionId,
                                                            MeetingCustomInfo_s info, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* SendMeetingConferenceSettings(RestHandle handle, std::string sessionId,
                                                             std::string conferenceCode, MeetingCustomInfo_s info,
                                                             ConferencePreference preference,
                                                             AccountSetting account, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* StartRecording(RestHandle handle, std::string sessionId, RecordingOption option,
                                              CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* StopRecording(RestHandle handle, std::string sessionId, RecordingOption option,
                                             CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* StartMeetingRecording(RestHandle handle, std::string sessionId,
                                                     std::string meetingId, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* StopMeetingRecording(RestHandle handle, std::string sessionId, std::string meetingId,
                                                    CallbackInfo_s callback);

// Phone participants: B. Mode 0 addresses everybody, 1 the one participant;
// any other mode sends nothing and returns HttpResponseCode 0.
TANDREL_EXPORT ServerResponse* MuteUnMute(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                          std::string participantId, bool mute, int mode, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* LowerAllHands(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                             CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* LowerParticipantHand(RestHandle handle, std::string sessionId,
                                                    std::string conferenceCode, std::string participantId,
                                                    CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* UnmuteParticipantWithLowerHand(RestHandle handle, std::string sessionId,
                                                              std::string conferenceCode, std::string participantId,
                                                              CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* HangUpParticipant(RestHandle handle, std::string sessionId,
                                                 std::string conferenceCode, std::string participantId,
                                                 CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* CallMeHost(RestHandle handle, const CallMEHost_s* callMe, CallbackInfo_s callback);

// Screen share and camera (A); remote control and presenter role (B). A
// non-empty bearer token replaces the stored one for that request only. The
// new id is written to *sharingId in the blocking form only.
TANDREL_EXPORT ServerResponse* StartSession(RestHandle handle, std::string sessionId, std::string participantId,
                                            std::string bearerToken, std::string* sharingId,
                                            CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* PauseSession(RestHandle handle, std::string pathId, std::string bearerToken,
                                            CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* EndSession(RestHandle handle, std::string sessionId, std::string bearerToken,
                                          CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* StartVideo(RestHandle handle, std::string sessionId, std::string participantId,
                                          std::string* videoSharingId, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* StopVideo(RestHandle handle, std::string sessionId, std::string participantId,
                                         CallbackInfo_s callback);
#define TANDREL_SIGNALLING_EXPORT(name)                                                                           \
    TANDREL_EXPORT ServerResponse* name(RestHandle handle, std::string sessionId, std::string participantId,     \
                                        std::string viewerId, CallbackInfo_s callback)
TANDREL_SIGNALLING_EXPORT(RemoteCtrlReset);
TANDREL_SIGNALLING_EXPORT(RemoteCtrlRequest);
TANDREL_SIGNALLING_EXPORT(RemoteCtrlAccept);
TANDREL_SIGNALLING_EXPORT(RemoteCtrlReject);
TANDREL_SIGNALLING_EXPORT(RemoteCtrlStart);
TANDREL_SIGNALLING_EXPORT(RemoteCtrlStop);
TANDREL_SIGNALLING_EXPORT(PresenterRoleReset);
TANDREL_SIGNALLING_EXPORT(PresenterRoleRequest);
TANDREL_SIGNALLING_EXPORT(PresenterRoleAccept);
TANDREL_SIGNALLING_EXPORT(PresenterRoleReject);
TANDREL_SIGNALLING_EXPORT(PresenterRoleStart);
TANDREL_SIGNALLING_EXPORT(PresenterRoleStop);
#undef TANDREL_SIGNALLING_EXPORT

// Statistics uploads: A. Four-identifier paths put the sharing id second.
// The viewer upload is sent without credentials.
TANDREL_EXPORT ServerResponse* UploadScreenShareStatistics(RestHandle handle, std::string sessionId,
                                                           std::string meetingId, std::string participantId,
                                                           std::string screenSharingId, std::string bearerToken,
                                                           ScreenShareStatistics statistics,
                                                           CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* UploadVideoTransmitStatistics(RestHandle handle, std::string sessionId,
                                                             std::string meetingId, std::string participantId,
                                                             std::string videoSharingId,
                                                             ScreenShareStatistics statistics,
                                                             CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* UploadVideoReceiveStatistics(RestHandle handle, std::string sessionId,
                                                            std::string meetingId, std::string participantId,
                                                            std::string videoSharingId,
                                                            ScreenViewerStatistics statistics,
                                                            CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* UploadScreenShareStatisticsViewer(RestHandle handle, std::string sessionId,
                                                                 std::string meetingId, std::string participantId,
                                                                 std::string screenSharingId,
                                                                 ScreenViewerStatistics statistics,
                                                                 CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* UploadMeetingStatistics(RestHandle handle, std::string sessionId,
                                                       std::string meetingId, std::string participantId,
                                                       MeetingStatistics statistics, CallbackInfo_s callback);
TANDREL_EXPORT ServerResponse* UploadAudioCallStatistics(RestHandle handle, std::string sessionId,
                                                         std::string meetingId, std::string participantId,
                                                         AudioCallStatistics statistics, CallbackInfo_s callback);
