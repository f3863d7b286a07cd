// Meeting lifecycle requests besides the start and end (RestExports.cpp):
// details with the kept-record merge, participants, VOIP and conference end.

#include "rest/DetailsMerge.h"
#include "rest/RequestExport.h"
#include "rest/RestLog.h"
#include "tandrel/RestRequests.h"

namespace tandrel::rest {

using namespace tandrel::base;

namespace {

// The details dump stays at DEBUG while the 2000 ms poll goes well.
int detailsDumpLevel(const ServerResponse& response)
{
    // All three levels must agree: HTTP, the service's status code and the response status. An
    // answer with ResponseStatus 200 but StatusCode 0 is therefore dumped at INFO, where a failing
    // poll stands out.
    const bool good = IsOkHttp(response.HttpResponseCode) &&
                      (response.StatusCode == 1 || response.StatusCode == kIncrementalDetails) &&
                      response.ResponseStatus == 200;
    return good ? LOG_DEBUG : LOG_INFO;
}

// The polled details requests: slot 1, dumped after the merge; the anonymous
// form goes without credentials on a transfer handle of its own.
Conference::Request detailsRequest(const char* name, bool authenticated)
{
    // Entry logging and the dump are switched off here because both callers write their own entry
    // line at DEBUG and dump the response themselves once PerformDetails has returned.
    Conference::Request request;
    request.name = name;
    request.slot = Conference::kDetails;
    request.credentials = authenticated;
    request.ownTransfer = !authenticated;
    request.resetFirst = true;
    request.logEntry = false;
    request.dumpLevel = -1;
    return request;
}

} // namespace

// Fetches details by a path fragment that the caller supplies. PerformDetails gets no incremental
// flag here, so the service's status code is left as it came back.
ConferenceInfo* Conference::GetMeetingDetails(const std::string& meeting, bool authenticated)
{
    RLOG(LOG_DEBUG, " %d:%s", __LINE__, __func__);
    // Only the authenticated form resets the slot first.
    Request request = detailsRequest(__func__, authenticated);
    request.resetFirst = authenticated;
    // The argument follows "/api/meeting" directly; a leading "/" is the
    // caller's separator and stays one.
    const bool slash = !meeting.empty() && meeting[0] == '/';
    // The leading slash is taken off before Segment and put back as a literal, so that it is not
    // treated as part of the id. "/123" gives "/api/meeting/123/detail". Testing for an empty
    // string first keeps the look at the first character valid.
    request.path = "/api/meeting" + (slash ? "/" + Segment(meeting.substr(1)) : Segment(meeting)) + "/detail";
    ConferenceInfo* info = PerformDetails(request);
    // The dump comes last because its level depends on the answer.
    LogServerResponse(info->Response, info->ResponseSize, detailsDumpLevel(info->Response));
    return info;
}

// Posts the participant and the last update time, and the service may answer with everything or
// only with changes. An empty lastUpdateTime asks for the full state; passing the time from an
// earlier answer asks for an increment on top of the list that is already kept.
ConferenceInfo* Conference::GetConferenceMeetingDetails(const std::string& sessionId,
                                                        const std::string& participantId,
                                                        const std::string& conferenceCode,
                                                        const std::string& lastUpdateTime, bool authenticated)
{
    RLOG(LOG_DEBUG, " %d:%s", __LINE__, __func__);
    // Here resetFirst stays true for the anonymous form as well, unlike in GetMeetingDetails.
    Request request = detailsRequest(__func__, authenticated);
    request.post = true;
    request.path = ConferencePath(sessionId, conferenceCode) + "/detail/version/1";
    request.body = RestJsonParser::BuildConferenceDetailsJson(participantId, lastUpdateTime);
    // A full answer (no last update time) starts the keyed list afresh; an
    // increment updates the list it finds.
    if (lastUpdateTime.empty())
        m_parsers[kDetails].ClearParticipantList();
    // Starts as false so that an answer which does not set the flag is treated as a full one.
    bool incremental = false;
    ConferenceInfo* info = PerformDetails(request, &incremental);
    // Must come before the dump: detailsDumpLevel accepts this code as good, and the caller learns
    // from it that the answer was merged as an increment.
    if (incremental)
        info->Response.StatusCode = kIncrementalDetails;
    LogServerResponse(info->Response, info->ResponseSize, detailsDumpLevel(info->Response));
    // Once the conference is not running, the kept participants are out of date. Clearing the time
    // as well means that a caller who passes it back on the next poll sends an empty one, which
    // clears the keyed list and starts from a full answer.
    if (!info->IsRunning) {
        info->WebParticipantsByID.clear();
        info->ConferenceLastUpdateTime.clear();
    }
    return info;
}

// Posts the participant's data and, if asked, hands back the id the service assigned. A null user
// is sent as a default User and a null system as a default System_Info.
ServerResponse* Conference::AddUserToConference(const std::string& sessionId, const User* user,
                                                ClientType clientType, System_Info* system,
                                                const std::string& attendeePin, const std::string& role,
                                                int32_t applicationId, int* participantId)
{
    System_Info noSystem;
    System_Info& machine = system ? *system : noSystem;
    if (machine.IPAddress.empty())
        machine.IPAddress = "0.0.0.0";
    ServerResponse* response =
        SimpleRequest(__func__, true, "/api/meeting/participant/add",
                      RestJsonParser::BuildAddParticipantJson(sessionId, user ? *user : User(), clientType, machine,
                                                              attendeePin, role, applicationId));
    // The id is parsed into the general slot, not into the response, so it must be copied before
    // another request reuses that slot. It is copied whatever the outcome, so callers should look
    // at the response before using it.
    if (participantId)
        *participantId = m_parsers[kGeneral].GetConferenceInfo()->PendingParticipant.MeetingParticipantID;
    return response;
}

// Both ids travel in the path and no body is passed; participantId is a string here, whereas
// AddUserToConference hands it out as an int.
ServerResponse* Conference::RemoveUserFromConference(const std::string& sessionId, const std::string& participantId)
{
    return SimpleRequest(__func__, false,
                         "/api/meeting/participant/" + Segment(sessionId) + "/" + Segment(participantId) + "/remove");
}

// Uses the VOIP slot instead of the general one and returns that slot's configuration, whose
// Response member holds the outcome. The pointer comes back after a failed request too, so the
// Response has to be checked before the settings are used.
VOIPConfig* Conference::GetVOIPConfiguration(const std::string& sessionId, const std::string& osInfo,
                                             const std::string& clientInfo)
{
    Request request;
    request.name = __func__;
    request.post = true;
    // The service's path has an empty segment between "voip" and "detail".
    request.path = "/api/conference/" + Segment(sessionId) + "/voip/" + "/detail";
    request.body = RestJsonParser::BuildVoipClientInfoJson(osInfo, clientInfo);
    request.slot = kVoip;
    // The mode is set before the request goes out, so that the parser is already in it when the
    // answer is read.
    m_parsers[kVoip].SetVoipMode(true);
    VOIPConfig* voip = m_parsers[kVoip].GetVOIPConfig();
    // The status of this answer, not of an earlier details request.
    Perform(request, &voip->Response);
    return voip;
}

// Sent without a body; the session id and conference code in the path are all that identify the
// conference to end.
ServerResponse* Conference::EndConference(const std::string& sessionId, const std::string& conferenceCode)
{
    return SimpleRequest(__func__, false,
                         ConferencePath(sessionId, conferenceCode) + "/end");
}

// Returns only the general response. Participants and running state come from
// GetConferenceMeetingDetails, which uses a slot of its own.
ServerResponse* Conference::GetConferenceStatus(const std::string& sessionId, const std::string& conferenceCode)
{
    return SimpleRequest(__func__, false,
                         ConferencePath(sessionId, conferenceCode) + "/status");
}

} // namespace tandrel::rest

using namespace tandrel::rest;

// The unnamed string after meeting is ignored. The last argument passes the trace level for polled
// calls, since this export is called over and over.
TANDREL_EXPORT ConferenceInfo* GetMeetingDetails(RestHandle handle, std::string meeting, std::string,
                                                 bool authenticated, CallbackInfo_s callback)
{
    return RequestExport<ConferenceInfo>(
        __func__, handle, StateClass::A, callback,
        [=](Conference& c) { return c.GetMeetingDetails(meeting, authenticated); }, kPolledTraceLevel);
}

// Passes its arguments through unchanged; lastUpdateTime is what decides between a full answer and
// an increment, so the caller has to keep it from one poll to the next.
TANDREL_EXPORT ConferenceInfo* GetConferenceMeetingDetails(RestHandle handle, std::string sessionId,
                                                           std::string participantId, std::string conferenceCode,
                                                           std::string lastUpdateTime, bool authenticated,
                                                           CallbackInfo_s callback)
{
    return RequestExport<ConferenceInfo>(
        __func__, handle, StateClass::A, callback,
        [=](Conference& c) {
            return c.GetConferenceMeetingDetails(sessionId, participantId, conferenceCode, lastUpdateTime,
                                                 authenticated);
        },
        kPolledTraceLevel);
}

// The lambda copies the pointers, not what they point to. The objects behind user, system and
// participantId must therefore stay valid until the request has run, and system and participantId
// may be written to on the way.
TANDREL_EXPORT ServerResponse* AddUserToConference(RestHandle handle, std::string sessionId, const User* user,
                                                   ClientType clientType, System_Info* system,
                                                   std::string attendeePin, std::string role, int applicationId,
                                                   int* participantId, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.AddUserToConference(sessionId, user, clientType, system, attendeePin, role, applicationId,
                                     participantId);
    });
}

TANDREL_EXPORT ServerResponse* RemoveUserFromConference(RestHandle handle, std::string sessionId,
                                                        std::string participantId, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.RemoveUserFromConference(sessionId, participantId);
    });
}

// Uses StateClass::A like the details exports, while the exports that change participants or end
// the conference use B.
TANDREL_EXPORT VOIPConfig* GetVOIPConfiguration(RestHandle handle, std::string sessionId, std::string osInfo,
                                                std::string clientInfo, CallbackInfo_s callback)
{
    return RequestExport<VOIPConfig>(__func__, handle, StateClass::A, callback, [=](Conference& c) {
        return c.GetVOIPConfiguration(sessionId, osInfo, clientInfo);
    });
}

// Ends one conference by its code; the end of the whole meeting is a separate request.
TANDREL_EXPORT ServerResponse* EndConference(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                             CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback,
                                         [=](Conference& c) { return c.EndConference(sessionId, conferenceCode); });
}

// Although it only asks for a status, this uses StateClass::B, unlike the polled details exports,
// so the two are not interchangeable in each handle state.
TANDREL_EXPORT ServerResponse* GetConferenceStatus(RestHandle handle, std::string sessionId,
                                                   std::string conferenceCode, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.GetConferenceStatus(sessionId, conferenceCode);
    });
}
