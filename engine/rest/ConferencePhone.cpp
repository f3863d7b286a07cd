// Phone-participant control requests of the audio bridge.

#include "rest/RequestExport.h"
#include "rest/RestLog.h"
#include "tandrel/RestRequests.h"

using namespace tandrel::rest;
using namespace tandrel::base;

namespace {

// Each id passes through Conference::Segment before it joins the path, while action is appended as
// it stands, so it must be literal text that fits a URL. Ids S, C and P that Segment leaves
// unchanged give, with "hangup", "/api/conference/participant/S/C/P/call/hangup".
std::string participantCallPath(const std::string& sessionId, const std::string& conferenceCode,
                                const std::string& participantId, const char* action)
{
    return "/api/conference/participant/" + Conference::Segment(sessionId) + "/" +
           Conference::Segment(conferenceCode) + "/" + Conference::Segment(participantId) + "/call/" + action;
}

// Shared by the exports that act on one participant and differ only in the action word. The name
// and the action are captured as bare pointers, so both must outlive a request that runs later;
// __func__ and string literals do, a temporary's c_str() would not.
ServerResponse* participantCall(const char* function, RestHandle handle, const std::string& sessionId,
                                const std::string& conferenceCode, const std::string& participantId,
                                const char* action, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(function, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest(function, false, participantCallPath(sessionId, conferenceCode, participantId, action));
    });
}

} // namespace

// The mode picks the scope and mute the direction: mode 0 with mute true ends in "/muteall", mode
// 1 with mute false in "/call/unmute". In mode 0 the participant id is ignored.
TANDREL_EXPORT ServerResponse* MuteUnMute(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                          std::string participantId, bool mute, int mode, CallbackInfo_s callback)
{
    // __func__ is evaluated here in the export itself. Inside the lambda it would name the
    // lambda's call operator, which is why the requests below spell the name out.
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        // Mode 0: every participant; 1: the one named. Any other mode has no
        // path, so nothing is sent and the answer is "no answer" (code 0).
        if (mode == 0)
            return c.SimpleRequest("MuteUnMute", false,
                                   ConferencePath(sessionId, conferenceCode) + (mute ? "/muteall" : "/unmuteall"));
        if (mode == 1)
            return c.SimpleRequest("MuteUnMute", false,
                                   participantCallPath(sessionId, conferenceCode, participantId,
                                                       mute ? "mute" : "unmute"));
        RLOG(LOG_ERROR, "MuteUnMute: no path for mode %d", mode);
        // The answer is a pointer into the general parser's own ConferenceInfo, so the caller gets
        // a non-null response here without anything being allocated.
        ServerResponse* response = &c.parser(Conference::kGeneral).GetConferenceInfo()->Response;
        response->HttpResponseCode = 0;
        return response;
    });
}

// Works on the whole conference, so the path ends at the conference and has no participant
// segment.
TANDREL_EXPORT ServerResponse* LowerAllHands(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                             CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("LowerAllHands", false, ConferencePath(sessionId, conferenceCode) + "/lowerallhands");
    });
}

TANDREL_EXPORT ServerResponse* LowerParticipantHand(RestHandle handle, std::string sessionId,
                                                    std::string conferenceCode, std::string participantId,
                                                    CallbackInfo_s callback)
{
    return participantCall(__func__, handle, sessionId, conferenceCode, participantId, "lowerhand", callback);
}

// A single request carries both changes, so the client has no order of two calls to keep.
TANDREL_EXPORT ServerResponse* UnmuteParticipantWithLowerHand(RestHandle handle, std::string sessionId,
                                                              std::string conferenceCode, std::string participantId,
                                                              CallbackInfo_s callback)
{
    return participantCall(__func__, handle, sessionId, conferenceCode, participantId, "unmuteandlowerhand",
                           callback);
}

TANDREL_EXPORT ServerResponse* HangUpParticipant(RestHandle handle, std::string sessionId,
                                                 std::string conferenceCode, std::string participantId,
                                                 CallbackInfo_s callback)
{
    return participantCall(__func__, handle, sessionId, conferenceCode, participantId, "hangup", callback);
}

TANDREL_EXPORT ServerResponse* CallMeHost(RestHandle handle, const CallMEHost_s* callMe, CallbackInfo_s callback)
{
    // Copied before the request is handed over, because the callback form may run after the
    // caller's struct is gone. A null pointer becomes a default-constructed struct, and the
    // request is still sent.
    const CallMEHost_s copy = callMe ? *callMe : CallMEHost_s();
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        // The session id stands in the path, and the whole struct goes to the body builder as
        // well.
        return c.SimpleRequest("CallMeHost", true,
                               "/api/conference/" + Conference::Segment(copy.SessionID) + "/callme",
                               RestJsonParser::BuildCallMeJson(copy));
    });
}
