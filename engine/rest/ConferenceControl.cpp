// Meeting settings, conference control and recording requests, and the plain
// slot-0 request that most families share.

#include "rest/RequestExport.h"
#include "tandrel/RestRequests.h"

namespace tandrel::rest {

namespace {

// "/Audio", "/Video", "/AudioVideo"; nothing for any other option, so the
// path then has an empty segment before "/start" or "/stop".
std::string recordingKind(RecordingOption option)
{
    // The returned text brings its own leading slash, and recordingPath already puts one after the
    // session id, so the two stand side by side in the finished path.
    switch (option) {
    case 1:
        return "/Audio";
    case 2:
        return "/Video";
    case 3:
        return "/AudioVideo";
    default:
        return {};
    }
}

// Builds the path shared by StartRecording and StopRecording; step carries its own leading slash.
// With a session id that Segment leaves as "12", option 1 and "/start" give
// "/api/meeting/record/12//Audio/start", while option 0 gives "/api/meeting/record/12//start".
std::string recordingPath(const std::string& sessionId, RecordingOption option, const char* step)
{
    return "/api/meeting/record/" + Conference::Segment(sessionId) + "/" + recordingKind(option) + step;
}

// Here the recording is addressed by meeting id under "ext" and there is no kind to choose. Each
// id goes through Segment by itself, and the slashes between them are added afterwards as
// literals. Ids "12" and "34" with "/stop" give "/api/meeting/record/ext/12/34/stop".
std::string meetingRecordingPath(const std::string& sessionId, const std::string& meetingId, const char* step)
{
    return "/api/meeting/record/ext/" + Conference::Segment(sessionId) + "/" + Conference::Segment(meetingId) + step;
}

} // namespace

// Fills a Request from its arguments and hands it to Perform. Only these six fields are set;
// whatever else Request holds, the slot included, keeps its default. A caller that needs another
// slot, its own transfer or different logging has to build the Request itself, as the details and
// VOIP requests do. The path, body and token are taken by value and moved on, so temporaries are
// not copied again.
ServerResponse* Conference::SimpleRequest(const char* name, bool post, std::string path, Json::Value body,
                                          bool credentials, std::string bearerToken)
{
    Request request;
    request.name = name;
    request.post = post;
    request.path = std::move(path);
    request.body = std::move(body);
    request.credentials = credentials;
    request.bearerToken = std::move(bearerToken);
    return Perform(request);
}

} // namespace tandrel::rest

using namespace tandrel::rest;

// The unnamed third string is accepted and ignored; it keeps its place in the exported signature,
// so callers must still pass it.
TANDREL_EXPORT ServerResponse* UpdateBillingCode(RestHandle handle, std::string sessionId, std::string,
                                                 std::string billingCode, CallbackInfo_s callback)
{
    // The lambda captures by copy, so it owns its strings and does not depend on the parameters of
    // this call still being there when it runs. The other exports that use RequestExport rely on
    // the same thing.
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        // The name is spelled out because __func__ inside a lambda names the lambda's call
        // operator, not the export.
        return c.SimpleRequest("UpdateBillingCode", true,
                               "/api/meeting/" + Conference::Segment(sessionId) + "/billingcode/update",
                               RestJsonParser::BuildBillingCodeJson(billingCode));
    });
}

// The topic travels in the JSON body and so does not go through Segment; only the session id
// becomes part of the path. An empty topic gets no special handling here and is sent like any
// other.
TANDREL_EXPORT ServerResponse* SetMeetingTopic(RestHandle handle, std::string sessionId, std::string topic,
                                               CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("SetMeetingTopic", true,
                               "/api/meeting/" + Conference::Segment(sessionId) + "/topic/set",
                               RestJsonParser::BuildMeetingTopicJson(topic));
    });
}

// The direction is carried by the last path segment alone: true ends in "/lock", false in
// "/unlock". No body is passed, so a wrong suffix would be the only difference between the two
// requests.
TANDREL_EXPORT ServerResponse* LockMeeting(RestHandle handle, std::string sessionId, bool lock,
                                           CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        // The parentheses around the choice are needed: "+" binds tighter than "?:", so without
        // them the whole concatenation would become the condition.
        return c.SimpleRequest("LockMeeting", false,
                               "/api/meeting/" + Conference::Segment(sessionId) + (lock ? "/lock" : "/unlock"));
    });
}

// Works like LockMeeting, but addresses one conference through ConferencePath, which takes the
// session id and the conference code together.
TANDREL_EXPORT ServerResponse* LockConference(RestHandle handle, std::string sessionId, std::string conferenceCode,
                                              bool lock, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("LockConference", false,
                               ConferencePath(sessionId, conferenceCode) + (lock ? "/lock" : "/unlock"));
    });
}

// Unlike the lock requests, both modes use the same path and the flag goes into the posted body.
TANDREL_EXPORT ServerResponse* SetConferenceMode(RestHandle handle, std::string sessionId,
                                                 std::string conferenceCode, bool lectureMode,
                                                 CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("SetConferenceMode", true, ConferencePath(sessionId, conferenceCode) + "/conferencemode",
                               RestJsonParser::BuildConferenceModeJson(lectureMode));
    });
}

// The id in this account path is the session id. The whole info structure is copied into the
// lambda, so later changes by the caller do not reach the request.
TANDREL_EXPORT ServerResponse* SendMeetingCustomInformation(RestHandle handle, std::string sessionId,
                                                            MeetingCustomInfo_s info, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("SendMeetingCustomInformation", true,
                               "/api/account/" + Conference::Segment(sessionId) + "/customize",
                               RestJsonParser::BuildMeetingCustomInfoJson(info));
    });
}

// Three structures are combined into one posted body, so they are sent together in a single
// request. The path has its own layout, with "conference" before the session id, and therefore
// does not use ConferencePath.
TANDREL_EXPORT ServerResponse* SendMeetingConferenceSettings(RestHandle handle, std::string sessionId,
                                                             std::string conferenceCode, MeetingCustomInfo_s info,
                                                             ConferencePreference preference,
                                                             AccountSetting account, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("SendMeetingConferenceSettings", true,
                               "/api/account/conference/" + Conference::Segment(sessionId) + "/" +
                                   Conference::Segment(conferenceCode) + "/settings/set",
                               RestJsonParser::BuildConferenceSettingsJson(info, preference, account));
    });
}

// The option is not checked before sending: a value outside 1 to 3 still produces a request, with
// no recording kind in its path.
TANDREL_EXPORT ServerResponse* StartRecording(RestHandle handle, std::string sessionId, RecordingOption option,
                                              CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("StartRecording", false, recordingPath(sessionId, option, "/start"));
    });
}

// For the same session and option this path differs from the StartRecording one only in its last
// segment, so the option passed here must match the one used to start.
TANDREL_EXPORT ServerResponse* StopRecording(RestHandle handle, std::string sessionId, RecordingOption option,
                                             CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("StopRecording", false, recordingPath(sessionId, option, "/stop"));
    });
}

// Takes a meeting id in place of a recording option; both ids travel in the path and there is no
// body.
TANDREL_EXPORT ServerResponse* StartMeetingRecording(RestHandle handle, std::string sessionId,
                                                     std::string meetingId, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("StartMeetingRecording", false, meetingRecordingPath(sessionId, meetingId, "/start"));
    });
}

// The counterpart of StartMeetingRecording: the same two ids build the same path up to the final
// "/stop".
TANDREL_EXPORT ServerResponse* StopMeetingRecording(RestHandle handle, std::string sessionId, std::string meetingId,
                                                    CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        return c.SimpleRequest("StopMeetingRecording", false, meetingRecordingPath(sessionId, meetingId, "/stop"));
    });
}
