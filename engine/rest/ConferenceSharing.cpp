// Screen-share session, camera, remote-control and presenter-role requests.

#include "rest/RequestExport.h"
#include "tandrel/RestRequests.h"

using namespace tandrel::rest;

namespace {

// The id the service gave a started share ("ScreenSharingID", kept by the
// parser until an answer brings another) or camera ("VideoSharingID", -1 when
// the answer has none).
std::string screenSharingId(Conference& c)
{
    // Returns a copy, so the text stays the same when a later answer replaces the id in the
    // parser.
    return c.parser(Conference::kGeneral).GetConferenceInfo()->Meeting.ScreenSharingID;
}

std::string videoSharingId(Conference& c)
{
    // The number becomes text, so an answer without an id yields "-1" and not an empty string.
    return std::to_string(c.parser(Conference::kGeneral).GetConferenceInfo()->PendingParticipant.VideoSharingID);
}

// The blocking form writes the id to the caller's string after the request
// ran; the callback form leaves the string alone (it may be gone by then).
template <class Work>
ServerResponse* startWithId(const char* function, RestHandle handle, CallbackInfo_s callback,
                            std::string* idOut, Work work)
{
    // The presence of a callback decides between the two forms, and only the blocking one below
    // can hand back an id.
    if (callback.callback)
        return RequestExport<ServerResponse>(function, handle, StateClass::A, callback, [=](Conference& c) {
            // The work always writes an id, so it needs a string to write to even though nobody
            // reads it here.
            std::string unused;
            return work(c, unused);
        });
    // The string is shared because the lambda captures by value: copies of the closure all point
    // to the same text, and the constness of a captured copy does not stop the write.
    auto id = std::make_shared<std::string>();
    ServerResponse* response = RequestExport<ServerResponse>(function, handle, StateClass::A, callback,
                                                             [=](Conference& c) { return work(c, *id); });
    // Without a response the caller's string keeps its old content, and a null idOut means that
    // the caller does not want the id.
    if (response && idOut)
        *idOut = *id;
    return response;
}

// Common to the remote-control and presenter-role steps, which run under StateClass::B, while the
// share and camera requests above and below use StateClass::A. The path is taken by value so that
// the closure owns it; function must be a literal or other static text because only its pointer is
// kept.
ServerResponse* signalling(const char* function, RestHandle handle, std::string path, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(function, handle, StateClass::B, callback,
                                         [=](Conference& c) { return c.SimpleRequest(function, false, path); });
}

// Remote control names only the viewer; the presenter role also the session.
std::string remoteControlPath(const std::string& viewerId, const char* step)
{
    // Viewer V and step "accept" give "/api/meeting/remotecontrol/V/accept", provided that Segment
    // leaves V unchanged.
    return "/api/meeting/remotecontrol/" + Conference::Segment(viewerId) + "/" + step;
}

// Session S, viewer V and step "accept" give "/api/meeting/role/presenter/S/V/accept". Both ids
// are strings, so swapping them would still compile.
std::string presenterRolePath(const std::string& sessionId, const std::string& viewerId, const char* step)
{
    return "/api/meeting/role/presenter/" + Conference::Segment(sessionId) + "/" + Conference::Segment(viewerId) +
           "/" + step;
}

} // namespace

// The participant goes into the body and the session into the path. The bearer token is sent along
// with the credentials that the fifth argument of SimpleRequest switches on.
TANDREL_EXPORT ServerResponse* StartSession(RestHandle handle, std::string sessionId, std::string participantId,
                                            std::string bearerToken, std::string* sharingId, CallbackInfo_s callback)
{
    return startWithId(__func__, handle, callback, sharingId, [=](Conference& c, std::string& id) {
        ServerResponse* response = c.SimpleRequest(
            "StartSession", true, "/api/meeting/screensharing/ext/" + Conference::Segment(sessionId) + "/start",
            RestJsonParser::BuildParticipantIdJson(participantId), true, bearerToken);
        // Read after the request, since the parser fills it from the answer. An answer that brings
        // no id leaves an earlier one in place, so an id alone does not prove that this start
        // worked.
        id = screenSharingId(c);
        return response;
    });
}

// The path has no "ext/" part here, unlike those of StartSession and EndSession, so pathId stands
// directly after "screensharing/".
TANDREL_EXPORT ServerResponse* PauseSession(RestHandle handle, std::string pathId, std::string bearerToken,
                                            CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::A, callback, [=](Conference& c) {
        // The empty Json::Value only fills the body's place, so that the credentials flag and the
        // bearer token after it can be given.
        return c.SimpleRequest("PauseSession", false,
                               "/api/meeting/screensharing/" + Conference::Segment(pathId) + "/pause", Json::Value(),
                               true, bearerToken);
    });
}

// Ends the share through the session id that started it; the sharing id that StartSession handed
// out is not needed.
TANDREL_EXPORT ServerResponse* EndSession(RestHandle handle, std::string sessionId, std::string bearerToken,
                                          CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::A, callback, [=](Conference& c) {
        return c.SimpleRequest("EndSession", false,
                               "/api/meeting/screensharing/ext/" + Conference::Segment(sessionId) + "/stop",
                               Json::Value(), true, bearerToken);
    });
}

TANDREL_EXPORT ServerResponse* StartVideo(RestHandle handle, std::string sessionId, std::string participantId,
                                          std::string* videoId, CallbackInfo_s callback)
{
    // The work runs the request first and then fetches the id, as StartSession does, but takes it
    // from the pending participant.
    return startWithId(__func__, handle, callback, videoId, [=](Conference& c, std::string& id) {
        ServerResponse* response =
            c.SimpleRequest("StartVideo", false,
                            "/api/meeting/participant/" + Conference::Segment(sessionId) + "/" +
                                Conference::Segment(participantId) + "/camera/start");
        // Blocking callers get "-1" here when the answer named no video id.
        id = videoSharingId(c);
        return response;
    });
}

// Session and participant identify the camera, so the id returned by StartVideo plays no part.
TANDREL_EXPORT ServerResponse* StopVideo(RestHandle handle, std::string sessionId, std::string participantId,
                                         CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::A, callback, [=](Conference& c) {
        return c.SimpleRequest("StopVideo", false,
                               "/api/meeting/participant/" + Conference::Segment(sessionId) + "/" +
                                   Conference::Segment(participantId) + "/camera/stop");
    });
}

// Defines one export per step. The two unnamed strings are accepted and ignored, which gives this
// family the same parameter list as the presenter-role one: handle, three strings, callback. #name
// turns the export's name into the literal that signalling keeps a pointer to.
#define REMOTE_CONTROL_STEP(name, step)                                                                           \
    TANDREL_EXPORT ServerResponse* name(RestHandle handle, std::string, std::string, std::string viewerId,        \
                                        CallbackInfo_s callback)                                                  \
    {                                                                                                             \
        return signalling(#name, handle, remoteControlPath(viewerId, step), callback);                            \
    }
// Here only the middle string is ignored; the first is the session and the third the viewer.
#define PRESENTER_ROLE_STEP(name, step)                                                                           \
    TANDREL_EXPORT ServerResponse* name(RestHandle handle, std::string sessionId, std::string,                    \
                                        std::string viewerId, CallbackInfo_s callback)                            \
    {                                                                                                             \
        return signalling(#name, handle, presenterRolePath(sessionId, viewerId, step), callback);                 \
    }

// Both families offer the same six steps. The step word is the last path segment, so a new step
// needs only one more line here.
REMOTE_CONTROL_STEP(RemoteCtrlReset, "reset")
REMOTE_CONTROL_STEP(RemoteCtrlRequest, "request")
REMOTE_CONTROL_STEP(RemoteCtrlAccept, "accept")
REMOTE_CONTROL_STEP(RemoteCtrlReject, "reject")
REMOTE_CONTROL_STEP(RemoteCtrlStart, "start")
REMOTE_CONTROL_STEP(RemoteCtrlStop, "stop")
PRESENTER_ROLE_STEP(PresenterRoleReset, "reset")
PRESENTER_ROLE_STEP(PresenterRoleRequest, "request")
PRESENTER_ROLE_STEP(PresenterRoleAccept, "accept")
PRESENTER_ROLE_STEP(PresenterRoleReject, "reject")
PRESENTER_ROLE_STEP(PresenterRoleStart, "start")
PRESENTER_ROLE_STEP(PresenterRoleStop, "stop")
