#pragma once

#include "tandrel/RestTypes.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace tandrel::rest {

// Turns the JSON body of a REST answer into the engine's result records,
// and builds the JSON bodies of requests.
//
// The walk takes object members in ascending byte order of their keys (as
// jsoncpp keeps them) and relies on it: an element of a list is complete when
// its alphabetically last key arrives. The member the walk is in is not
// restored when it leaves a nested member, so a later scalar at the outer
// level is read as if inside it. Every value is type-checked: one that does
// not fit its field is skipped and the field keeps its value.
//
// No lock: one thread at a time. Records returned by the accessors stay
// valid until the next parse on the same instance.
class RestJsonParser {
public:
    RestJsonParser();

    // Parses a whole body. False, with no record changed (but ResponseSize),
    // when the body is empty, is not JSON, or is neither an object nor null.
    // `resetFirst`: ResetResponseRecords once the body has read as JSON, so an
    // unreadable answer leaves the records as they were.
    bool json_parse(const std::string& body, bool resetFirst = false);

    // Clears the meeting-state members that a partial answer may omit, and
    // empties the SSOUser and IDPResponse.
    void ResetResponseRecords();
    // Empties the keyed web-participant list (WebParticipantsByID).
    void ClearParticipantList();
    // While set, "AttendeePin" fills the VOIPConfig (which it first empties).
    void SetVoipMode(bool on) { m_voipMode = on; }

    ConferenceInfo* GetConferenceInfo() { return &m_info; }
    VOIPConfig* GetVOIPConfig() { return &m_voip; }
    SSOUser* GetSSOUser() { return &m_ssoUser; }
    IDPResponse* GetIDPResponse() { return &m_idpResponse; }
    CtrlIntrptMessage* GetCtrlIntrptMessage() { return &m_ctrlIntrpt; }
    PresenterRoleEvent* GetPresenterRoleEvent() { return &m_presenterRole; }
    KeyFrameRequestEvent* GetKeyFrameRequestEvent() { return &m_keyFrameRequest; }

    // Request bodies; each returns a JSON object.
    static Json::Value BuildCrashLogJson(const std::string& data, const std::string& email,
                                         const std::string& description);
    static Json::Value BuildIdpTokenJson(const std::string& token, const std::string& identityProviderId);
    static Json::Value BuildIdpInfoJson(const std::string& email);
    static Json::Value BuildJWTokenRefreshJson(JWTokenRefreshType type);
    static Json::Value BuildViewerParticipantJson(const std::string& sessionId, const std::string& participantId);
    static Json::Value BuildAddParticipantJson(const std::string& sessionId, const User& user, ClientType clientType,
                                               const System_Info& system, const std::string& attendeePin,
                                               const std::string& role, int32_t applicationId);
    static Json::Value BuildSystemInfoJson(const System_Info& system);
    static Json::Value BuildConferenceDetailsJson(const std::string& participantId,
                                                  const std::string& lastUpdateTime);
    static Json::Value BuildVoipClientInfoJson(const std::string& osInfo, const std::string& clientInfo);
    static Json::Value BuildMeetingCustomInfoJson(const MeetingCustomInfo_s& info);
    static Json::Value BuildConferenceSettingsJson(const MeetingCustomInfo_s& info,
                                                   const ConferencePreference& preference,
                                                   const AccountSetting& account);
    static Json::Value BuildConferenceModeJson(bool lectureMode);
    static Json::Value BuildBillingCodeJson(const std::string& billingCode);
    static Json::Value BuildMeetingTopicJson(const std::string& topic);
    static Json::Value BuildParticipantIdJson(const std::string& participantId);
    static Json::Value BuildCallMeJson(const CallMEHost_s& callMe);

    // jsoncpp's styled form: three-space indent, " : ", keys ascending, a
    // final newline.
    static std::string StyledText(const Json::Value& value);

    // Where the walk is (by the key of the enclosing object or array).
    enum Member {
        kUser = 0, kAccess = 1, kMeeting = 3, kMeetingParticipants = 4, kConferenceParticipants = 5,
        kMeetingCodes = 6, kMeetingServer = 7, kMeetingServerList = 8, kPrimaryNumbers = 9, kLGNumbers = 10,
        kILGNumbers = 11, kITFSNumbers = 12, kCtrlItrptMessage = 13, kPresenterRoleEvent = 14,
        kRemoteControl = 15, kKeyFrameRequestEvent = 16, kVideoConfiguration = 17,
        kScreenShareConfiguration = 18, kMCUParticipantList = 19, kNoMember = 20,
    };

private:
    void walk(const Json::Value& object);
    void enterMember(const std::string& key);
    bool store(const std::string& key, const Json::Value& value);
    bool storeDialIn(const std::string& key, const Json::Value& value);
    bool storeParticipant(const std::string& key, const Json::Value& value);
    bool storeServer(const std::string& key, const Json::Value& value);
    bool storeEncoder(const std::string& key, const Json::Value& value);
    bool storeMeeting(const std::string& key, const Json::Value& value);
    bool storeConference(const std::string& key, const Json::Value& value);
    bool storeOthers(const std::string& key, const Json::Value& value);
    bool storeEvent(const std::string& key, const Json::Value& value);

    void prepareForParse(const Json::Value& document);
    void finishParse();
    void completeDialIn();
    void completeParticipant();
    void completeWebParticipant();
    void completeServer();
    void resetPendingParticipant();

    int m_member = kNoMember;
    ConferenceInfo m_info;
    int64_t m_presenterRoleTimetoken = 0;
    PresenterRoleEvent m_presenterRole;
    int64_t m_keyFrameRequestTimetoken = 0;
    KeyFrameRequestEvent m_keyFrameRequest;
    int64_t m_ctrlIntrptTimetoken = 0;
    CtrlIntrptMessage m_ctrlIntrpt;
    VOIPConfig m_voip;
    SSOUser m_ssoUser;
    IDPResponse m_idpResponse;
    std::vector<AccessNumber> m_backupITFS, m_backupILG;
    std::vector<DialInNumber> m_backupLG;
    bool m_voipMode = false;
    bool m_meetingServerIdFormat = false;
};

} // namespace tandrel::rest
