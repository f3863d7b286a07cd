#pragma once

// Records of the engine's REST interface. The main program and the support
// program read these straight from the engine's memory, so the field order
// and widths are part of the interface: add nothing in the middle.
//
// Text is std::string (UTF-8 bytes as received), lists are std::vector; both
// sides are built by the same compiler against the same standard library.

#include <cstdint>
#include <string>
#include <vector>

// The generic result of a REST export; it also closes ConferenceInfo,
// VOIPConfig, SSOUser and IDPResponse.
struct ServerResponse {
    uint32_t ResponseStatus = 200;  // the engine's own outcome, never from an answer
    int32_t StatusCode = 0;         // the service's status ("StatusCode"), 1 success
    uint32_t HttpResponseCode = 200; // HTTP status, 0 when no answer arrived
    std::string Description;        // the service's text ("Description")
};
typedef ServerResponse* pServerResponse;

// Element of ConferenceInfo::LGNumbers.
struct DialInNumber {
    int32_t CountryCode = 0;
    std::string Alpha2Code;
    std::string CountryName;
    std::string State;
    std::string DisplayCode;
    std::string TelephoneNumber;
    std::string TelephoneNumberFormatted;
    std::string CityName;
    bool IsPrimary = false;
};

// Element of ConferenceInfo::ILGNumbers and ::ITFSNumbers.
struct AccessNumber {
    int32_t CountryCode = -1;
    std::string Alpha2Code;
    std::string CountryName;
    std::string CityName;
    std::string TelephoneNumber;
    std::string TelephoneNumberFormatted;
    bool IsPrimary = false;
};

struct MeetingParticipant {
    int32_t MeetingParticipantID = -1;
    std::string Role;
    int32_t AttendeePin = 0;
    int32_t AttendeePinState = -1;
    std::string FirstName;
    std::string LastName;
    std::string Email;
    std::string CallingPartyNumber;
    std::string AuxText;
    int32_t AuxValue = 0;
    std::string JoinTime;
    std::string LeaveTime;
    std::string IPAddress;
    bool Muted = false;
    bool HandRaised = false;
    int32_t Type = 0;
    bool AudioDetected = false;
    bool IsParticipantRemoved = false;
    bool WebCall = false;
    bool IsVideoOn = false;
    int32_t VideoSharingID = -1;
    int32_t VideoState = -1;
};

// Element of ConferenceInfo::MeetingServerList: one realtime-database server.
struct MeetingServer {
    std::string ServerName;
    std::string ServerTypeID;
    std::string BaseUrl;
    std::string Key1;
    std::string Key2;
    std::string HeaderKey1;
    std::string HeaderKey2;
    std::string SecurityToken1;
    std::string SecurityToken2;
    std::string JWToken;
    std::string APIKey;
    int32_t PayloadSize = 0;
    bool IsPrimary = false;
};

// Encoder settings: the camera's (ConferenceInfo::Video) and one per screen-share
// profile (ConferenceInfo::ScreenShareConfigurations).
struct ScreenShareConfiguration {
    std::string Codec;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitrateBPS = 0;
    int32_t BitrateMode = 0;
    int32_t Framerate = 0;
    int32_t CPUUsed = 0;
    int32_t ImageScale = 0;
    int32_t Quality = 0;
    int32_t SecChMode = 1;
    int32_t SecChModeTrigger = 0;
    int32_t SecChModeBuffer = 0;
    int32_t SecChModeWindow = 0;
};
typedef ScreenShareConfiguration VideoConfiguration;

struct MCUParticipant {
    int32_t MCUParticipantID = 0;
    int32_t PageNo = 0;
    int32_t ViewType = 0;
    int32_t MCUParticipantStatus = 1;
};

// The meeting's customisation; also the body of the customisation request.
struct MeetingCustomInfo_s {
    int32_t ChatToModeratorOnly = 0;
    int32_t DoNotDisplayParticipantCount = 0;
    std::string MeetingPassword;
    std::string MeetingCustomInfo;
    std::string SymmetricKey;
    std::string CustomMeetingName;
    int32_t DisplayTollFreeOptions = 0;
};

struct MeetingDetails {
    int32_t ParticipantCount = 0;
    int32_t MeetingUID = 0;
    std::string MeetingTopic;
    bool IsPaused = false;
    bool IsMeetingLocked = false;
    bool IsSendKeyframe = false;
    std::string StartTime;
    std::string EndTime;
    int32_t MeetingDurationMins = 0;
    bool ScreenSharingStatus = false;
    std::string ScreenSharingID;
    std::string PresenterParticipantID;
    std::string FileShareURL;
    std::string FileShareSecurityToken;
    std::string FileShareJWToken;
    std::string FirebaseApiKey;
    std::string ViewerURL;
    int32_t RecordingStatus = 0;
    bool MCUEnable = false;
    int32_t MCUState = 0;
};

// The account and meeting-details record. Members 1 to 4, 7, 8 and 12 are the
// parser's working slots; readers take the lists.
struct ConferenceInfo {
    DialInNumber PendingLGNumber;
    AccessNumber PendingILGNumber;
    AccessNumber PendingITFSNumber;
    MeetingParticipant PendingParticipant;
    MeetingParticipant ExtraParticipant{0, {}, 0, 0, {}, {}, {}, {}, {}, 0, {}, {}, {}, false, false, 0, false, false, false, false, 0, 0};
    uint64_t ResponseSize = 0; // byte length of the last parsed answer
    MeetingServer PendingMeetingServer;
    ScreenShareConfiguration PendingScreenShareConfiguration{"", 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, 0, 0};
    std::string PrimaryChannelJWToken;
    std::string SecondaryChannelJWToken;
    std::string ChannelApiKey;
    MCUParticipant PendingMCUParticipant;
    std::string FirstName;
    std::string LastName;
    std::string Email;
    std::string MobilePhone;
    std::string WorkPhone;
    int32_t AccountID = 0;
    std::string TollNumber;
    std::string TollFreeNumber;
    bool IsPellinorEnabled = false;
    bool IsTandrelEnabled = false;
    bool VideoCallEnabled = false;
    std::string SessionID;
    std::string ConferenceCode;
    std::string HostCode;
    std::string GuestSpeakerCode;
    std::vector<DialInNumber> LGNumbers;
    std::vector<AccessNumber> ILGNumbers;
    std::vector<AccessNumber> ITFSNumbers;
    MeetingCustomInfo_s CustomInfo;
    std::string PublicKey;
    int32_t MeetingAccountID = 0;
    bool ITFSEnabled = false;
    bool ILGEnabled = false;
    bool TollEnabled = false;
    bool TollFreeEnabled = false;
    bool IsBillingCodeEnabled = false;
    bool IsRecordingON = false;
    MeetingParticipant HostParticipant{0, {}, 0, 0, {}, {}, {}, {}, {}, 0, {}, {}, {}, false, false, 0, false, false, false, false, 0, 0};
    MeetingDetails Meeting;
    std::vector<MeetingServer> MeetingServerList;
    bool IsRunning = false;
    std::string SwitchID;
    std::string ConferenceTitle;
    bool MuteAll = false;
    bool IsRecording = false;
    int32_t RecordState = 0;
    bool CallContinuation = false;
    bool Locked = false;
    int32_t MaxParticipantCount = 0;
    int32_t TotalActiveAttendees = 0;
    int32_t TotalGuestSpeakers = 0;
    int32_t AttendeesUnmuted = 0;
    int32_t AttendeesMuted = 0;
    bool IsLectureModeOn = false;
    int32_t RollCallOn = 0;
    bool IsToneOnEnter = false;
    bool IsNameAnnounceHostOnly = false;
    bool IsNameAnnounceAll = false;
    bool IsToneOnExit = false;
    bool IsExitToneHostOnly = false;
    bool IsExitToneOn = false;
    bool IsHostRequired = false;
    bool IsMuteAll = false;
    bool IsDialOutEnabled = false;
    bool IsAttendeePinEnabled = false;
    bool IsHostJoinedAnnouncementEnabled = false;
    bool IsHostLeftAnnouncementEnabled = false;
    int32_t ClientType = 0;
    int32_t RemoteCtrlSessionState = 0;
    int32_t RemoteCtrlParticipantID = 0;
    std::string RemoteCtrlSessionID;
    std::string ViewerBrowser;
    std::string ViewerOS;
    std::string PresenterOS;
    int32_t PresenterRoleSessionState = 0;
    int32_t PresenterRoleParticipantID = 0;
    std::string PresenterRoleSessionID;
    std::vector<MeetingParticipant> MeetingParticipants;
    std::vector<MeetingParticipant> OnlineParticipants;
    std::vector<MeetingParticipant> WebParticipants;
    std::vector<MeetingParticipant> WebParticipantsByID;
    std::string MeetingParticipantsJson;
    int32_t ActiveParticipantCount = 0;
    int32_t LeftParticipantCount = 0;
    int32_t OtherRoleParticipantCount = 0;
    std::vector<MCUParticipant> MCUParticipantList;
    VideoConfiguration Video;
    std::vector<ScreenShareConfiguration> ScreenShareConfigurations;
    int32_t FileTransferBWLimitkbps = 512;
    int32_t FileTransferBWLimitTriggerKB = 10240;
    ServerResponse Response;
    std::string ConferenceLastUpdateTime;
};

// The computer-audio configuration of a conference.
struct VOIPConfig {
    std::string AttendeePin;
    std::string VOIPServerViewer;
    std::string VOIPServerTandrel;
    std::string VOIPCallID;
    std::string VOIPUsername;
    std::string VOIPPassword;
    std::string VOIPSecretKey;
    std::string StunServer;
    std::string TurnServer;
    std::string TurnUsername;
    std::string TurnPassword;
    bool IsTurnMandatory = false;
    bool IsVOIPEnabled = false;
    ServerResponse Response;
};

// Result of a single-sign-on token validation.
struct SSOUser {
    std::string IDPUserEmail;
    std::string APIToken;
    ServerResponse Response;
};

// Result of the identity-provider look-up for an e-mail address.
struct IDPResponse {
    std::string IdentityProviderID;
    ServerResponse Response;
};

// Realtime-channel events.
struct CtrlIntrptMessage {
    std::string ParticipantName;
    std::string ParticipantID;
    std::string SendTo;
    std::string ReceiveFrom;
    std::string Message;
    std::string MessageType;
    int64_t Timestamp = 0;
};

struct PresenterRoleEvent {
    std::string ParticipantID;
    std::string SendTo;
    std::string ReceiveFrom;
    std::string Message;
    std::string MessageType;
    int64_t Timestamp = 0;
};

struct KeyFrameRequestEvent {
    std::string ParticipantID;
    int64_t Timestamp = 0;
};

// Counters of the channel publishes of one channel handle (uploaded with the
// meeting statistics under these names).
struct CommChannelStatistics {
    int32_t CommChannel_Total_Messages = 0;        // publishes answered 200 or 204
    int32_t CommChannel_Failed_Messages = 0;       // other answers (407 excepted), none included
    int32_t CommChannel_Net_Total_Connections = 0; // 2 for every handle
    int32_t CommChannel_Net_Total_Bytes = 0;       // JSON text bytes of the successful publishes
    double CommChannel_Net_Avg_PacketSize_Bytes = 0;
    double CommChannel_Net_Upload_Bitrate_Kbps = 0;      // bytes per millisecond since the listener start
    double CommChannel_Net_Transport_Delay_MilliSec = 0; // mean duration of the successful publishes
};

// Configuration of a REST handle.
struct RestAPIConfig {
    std::string serverURL;      // the service's REST base URL
    bool enableProxy = false;
    std::string proxyURL;       // "host:port", "socks4://host:port", ...
    std::string proxyUserName;
    std::string proxyPassword;
    std::string sslCertificate; // CA bundle file; empty: the system's default store
};

struct ProxySetting {
    std::string proxyURL;
    std::string proxyUserName;
    std::string proxyPassword;
    bool enableProxy = false;
};

// Completion of a request export, passed by value as its last argument.
// A null callback selects the blocking form. Otherwise the export returns at
// once and the callback runs later on the handle's "RESTAPIImplThread" with
// the user data and, by request kind:
//   result-record requests: (userData, pointer to the record)  RestRecordCompletion
//   int-status requests:    (userData, int status)             RestStatusCompletion
//   listen-stop requests:   (userData)                         RestVoidCompletion
// Store the function cast to RestRecordCompletion (through void (*)() to keep
// the compiler quiet); the engine calls it through the type of its request kind.
typedef void (*RestRecordCompletion)(void* userData, void* result);
typedef void (*RestStatusCompletion)(void* userData, int status);
typedef void (*RestVoidCompletion)(void* userData);
struct CallbackInfo_s {
    void* userData = nullptr;
    RestRecordCompletion callback = nullptr;
};

// Tokens given to ChangeAuthToken: control interrupt, presenter role,
// (not read), key-frame request.
struct AuthTokenSetting {
    std::string tokens[4];
};

// Channel callbacks: the status callback gets a zero-filled 1024-byte buffer
// (proxy user name at 0, password at 512) on 407 and 403.
typedef void (*ChannelStatusCallback)(void* userData, int status, char* credentials);
typedef void (*CtrlIntrptMessageCallback)(void* userData, const CtrlIntrptMessage* message);
typedef void (*PresenterRoleEventCallback)(void* userData, const PresenterRoleEvent* event);
typedef void (*KeyFrameRequestEventCallback)(void* userData, const KeyFrameRequestEvent* event);

struct CtrlIntrpConfig {
    std::string participantName;
    std::string participantID;
    std::string serverType; // "FireBase" (any case) or PubNub
    std::string baseURL;
    std::string subscribeKey;
    std::string publishKey;
    std::string securityToken;
    std::string nodeKey1; // the meeting's SessionID
    std::string nodeKey2; // the meeting's MeetingUID as decimal text
    void* userData = nullptr;
    ChannelStatusCallback statusCallback = nullptr;
    CtrlIntrptMessageCallback messageCallback = nullptr;
};

struct PresenterRoleConfig {
    std::string participantID;
    std::string serverType;
    std::string baseURL;
    std::string eventsSubscribeKey;
    std::string eventsPublishKey;
    std::string heartbeatSubscribeKey;
    std::string heartbeatPublishKey;
    std::string eventsSecurityToken;
    std::string heartbeatSecurityToken;
    std::string nodeKey1;
    std::string nodeKey2;
    void* userData = nullptr;
    ChannelStatusCallback statusCallback = nullptr;
    PresenterRoleEventCallback messageCallback = nullptr;
};

struct KeyFrameRequestConfig {
    std::string participantID;
    std::string serverType;
    std::string baseURL;
    std::string subscribeKey;
    std::string publishKey;
    std::string securityToken;
    std::string nodeKey1;
    std::string nodeKey2;
    void* userData = nullptr;
    ChannelStatusCallback statusCallback = nullptr;
    KeyFrameRequestEventCallback messageCallback = nullptr;
};

// The client machine, passed by pointer to the meeting start and participant add.
struct System_Info {
    std::string OperatingSystem; // e.g. "Mac OS 10.12"
    std::string DisplayResolution;
    std::string AppVersion;
    std::vector<std::string> Extra; // the main program's; no request reads it
    std::string IPAddress;
};

struct User {
    std::string FirstName;
    std::string LastName;
    std::string EmailAddress;
};

typedef int32_t ClientType;
typedef int32_t JWTokenRefreshType;

// Phone-conference preferences sent by the conference-settings request.
struct ConferencePreference {
    int32_t RollCallOnInt = 0;
    bool ToneOnEnter = false;
    bool NameAnnounceHostOnly = false;
    bool NameAnnounceAll = false;
    bool ToneOnExit = false;
    bool ExitToneHostOnly = false;
    bool ExitToneOn = false;
    bool HostRequired = false;
    bool MuteAll = false;
    bool DialOutEnabled = false;
    bool AttendeePinEnabled = false; // not sent
    bool HostJoinedAnnouncementEnabled = false;
    bool HostLeftAnnouncementEnabled = false;
};

// The account's dial-in settings; the engine sends only TollFreeEnabled.
struct AccountSetting {
    int32_t DialInCountryCode = 0;
    bool ITFSEnabled = false;
    bool ILGEnabled = false;
    bool TollEnabled = false;
    bool TollFreeEnabled = false;
    int32_t Reserved = 0;
};

// The call-me request: the session id goes into the path, the rest into the body.
struct CallMEHost_s {
    std::string SessionID;
    std::string ConferenceCode;
    std::string HostCode;
    std::string AttendeePin;
    std::string BillingCode;
    std::string CalledPartyNumber;
    std::string CallingPartyNumber;
};

// Opaque REST handle: never dereferenced by callers; null when none was made.
typedef void* RestHandle;

// Handle kinds and states.
enum RestHandleKind { kRestHandleRest = 0, kRestHandleCtrlIntrp = 1, kRestHandlePresenterRole = 2, kRestHandleKeyFrameRequest = 3 };
enum RestHandleState { kRestHandleReady = 0, kRestHandleMeetingStarted = 1, kRestHandleNew = 3 };
