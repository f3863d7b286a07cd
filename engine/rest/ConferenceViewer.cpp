// Viewer requests of the remote-presenter mode: no credentials, handle ready only.

#include "rest/RequestExport.h"
#include "rest/RestLog.h"
#include "tandrel/RestRequests.h"

namespace tandrel::rest {

using namespace tandrel::base;

// Fills in a Request by hand instead of using SimpleRequest, since polling needs its own slot and
// quieter logging.
ConferenceInfo* Conference::GetMeetingDetailsViewer(const std::string& sessionId, const std::string& participantId)
{
    // Polled every 2000 ms: its entry goes to DEBUG.
    RLOG(LOG_DEBUG, " %d:%s", __LINE__, __func__);
    Request request;
    request.name = __func__;
    request.post = true;
    request.path = "/api/viewer/" + Segment(sessionId) + "/meeting/detail";
    request.body = RestJsonParser::BuildViewerParticipantJson(sessionId, participantId);
    // The details slot keeps the polling away from the general one, where
    // AddUserToConferenceViewer reads its new participant id.
    request.slot = kDetails;
    request.credentials = false;
    request.resetFirst = true;
    request.ownTransfer = true;
    // The entry line was already written above at DEBUG, so the request must not log another.
    request.logEntry = false;
    request.dumpLevel = -1;
    ConferenceInfo* info = PerformDetails(request);
    // Only the expected answer, StatusCode 1 with ResponseStatus 200, is quiet. A StatusCode of 0
    // with the same 200 is logged at INFO, so trouble stands out from the steady polling.
    const bool quiet = info->Response.StatusCode == 1 && info->Response.ResponseStatus == 200;
    LogServerResponse(info->Response, info->ResponseSize, quiet ? LOG_DEBUG : LOG_INFO);
    return info;
}

// The closing false of the request leaves the credentials out. The new id reaches the caller
// through participantId, which may be null.
ServerResponse* Conference::AddUserToConferenceViewer(const std::string& sessionId, const User& user,
                                                      ClientType clientType, const System_Info& system,
                                                      const std::string& attendeePin, const std::string& role,
                                                      int32_t applicationId, int* participantId)
{
    ServerResponse* response = SimpleRequest(
        __func__, true, "/api/viewer/participant/add",
        RestJsonParser::BuildAddParticipantJson(sessionId, user, clientType, system, attendeePin, role, applicationId),
        false);
    // Must follow the request, because the id comes from the pending participant in the general
    // parser, the slot that this answer goes into.
    if (participantId)
        *participantId = m_parsers[kGeneral].GetConferenceInfo()->PendingParticipant.MeetingParticipantID;
    return response;
}

// Session and participant stand both in the path and in the body, so both places must be given the
// same pair.
ServerResponse* Conference::RemoveUserFromConferenceViewer(const std::string& sessionId,
                                                           const std::string& participantId)
{
    return SimpleRequest(__func__, true,
                         "/api/viewer/" + Segment(sessionId) + "/participant/" + Segment(participantId) + "/remove",
                         RestJsonParser::BuildViewerParticipantJson(sessionId, participantId), false);
}

} // namespace tandrel::rest

using namespace tandrel::rest;

// The extra last argument gives this polled export its own trace level; the other two exports do
// without it.
TANDREL_EXPORT ConferenceInfo* GetMeetingDetailsViewer(RestHandle handle, std::string sessionId,
                                                       std::string participantId, CallbackInfo_s callback)
{
    return RequestExport<ConferenceInfo>(
        __func__, handle, StateClass::C, callback,
        [=](Conference& c) { return c.GetMeetingDetailsViewer(sessionId, participantId); }, kPolledTraceLevel);
}

// The strings and structs are copied into the closure, but participantId is captured as a bare
// pointer. In the callback form the int must therefore stay alive until the work has run.
TANDREL_EXPORT ServerResponse* AddUserToConferenceViewer(RestHandle handle, std::string sessionId, User user,
                                                         ClientType clientType, System_Info system,
                                                         std::string attendeePin, std::string role,
                                                         int applicationId, int* participantId,
                                                         CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::C, callback, [=](Conference& c) {
        return c.AddUserToConferenceViewer(sessionId, user, clientType, system, attendeePin, role, applicationId,
                                           participantId);
    });
}

// Runs under StateClass::C, as the other two viewer exports do.
TANDREL_EXPORT ServerResponse* RemoveUserFromConferenceViewer(RestHandle handle, std::string sessionId,
                                                              std::string participantId, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::C, callback, [=](Conference& c) {
        return c.RemoveUserFromConferenceViewer(sessionId, participantId);
    });
}
