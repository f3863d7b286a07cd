// Statistics uploads: one POST of a flat JSON body each, into slot 0.

#include "rest/RequestExport.h"
#include "rest/StatisticsBodies.h"
#include "tandrel/RestRequests.h"

using namespace tandrel::rest;

namespace {

// "/api/meeting/statistics/" + session, sharing, meeting, participant: the
// sharing id stands second.
std::string sharingPath(const std::string& sessionId, const std::string& sharingId, const std::string& meetingId,
                        const std::string& participantId, const char* suffix)
{
    // The exports take the sharing id after the participant but must pass it second here. All four
    // ids are strings, so a wrong order compiles without complaint and only changes the path. Ids
    // S, X, M and P with "/video/receive/save" give
    // "/api/meeting/statistics/S/X/M/P/video/receive/save" when Segment leaves them unchanged.
    return "/api/meeting/statistics/" + Conference::Segment(sessionId) + "/" + Conference::Segment(sharingId) + "/" +
           Conference::Segment(meetingId) + "/" + Conference::Segment(participantId) + suffix;
}

// For statistics that belong to no single share or camera, so the sharing segment is absent: S, M
// and P with "/audio/save" give "/api/meeting/statistics/S/M/P/audio/save".
std::string meetingPath(const std::string& sessionId, const std::string& meetingId, const std::string& participantId,
                        const char* suffix)
{
    return "/api/meeting/statistics/" + Conference::Segment(sessionId) + "/" + Conference::Segment(meetingId) + "/" +
           Conference::Segment(participantId) + suffix;
}

// The exports build path and body before they call this, so the closure owns finished copies and
// does not depend on the caller's statistics struct. By default the credentials are sent and the
// bearer token is empty; an export that needs something else says so in its last arguments.
ServerResponse* upload(const char* function, RestHandle handle, std::string path, Json::Value body,
                       CallbackInfo_s callback, bool credentials = true, std::string bearerToken = {})
{
    return RequestExport<ServerResponse>(function, handle, StateClass::A, callback, [=](Conference& c) {
        // The true selects POST, which is what makes the body part of the request.
        return c.SimpleRequest(function, true, path, body, credentials, bearerToken);
    });
}

} // namespace

// The one upload here that also takes a bearer token.
TANDREL_EXPORT ServerResponse* UploadScreenShareStatistics(RestHandle handle, std::string sessionId,
                                                           std::string meetingId, std::string participantId,
                                                           std::string screenSharingId, std::string bearerToken,
                                                           ScreenShareStatistics statistics, CallbackInfo_s callback)
{
    // The credentials flag repeats its default only because the token comes after it in the
    // parameter list.
    return upload(__func__, handle,
                  sharingPath(sessionId, screenSharingId, meetingId, participantId, "/screenshare/transmit/save"),
                  statistics::BuildScreenShareTransmitStatisticsJson(statistics), callback, true, bearerToken);
}

// Takes the same struct as the screen-share upload but has its own body builder and its own path
// ending, so the two must be changed separately.
TANDREL_EXPORT ServerResponse* UploadVideoTransmitStatistics(RestHandle handle, std::string sessionId,
                                                             std::string meetingId, std::string participantId,
                                                             std::string videoSharingId,
                                                             ScreenShareStatistics statistics, CallbackInfo_s callback)
{
    return upload(__func__, handle,
                  sharingPath(sessionId, videoSharingId, meetingId, participantId, "/video/transmit/save"),
                  statistics::BuildVideoTransmitStatisticsJson(statistics), callback);
}

// The receiving side is described by ScreenViewerStatistics, the sending side above by
// ScreenShareStatistics.
TANDREL_EXPORT ServerResponse* UploadVideoReceiveStatistics(RestHandle handle, std::string sessionId,
                                                            std::string meetingId, std::string participantId,
                                                            std::string videoSharingId,
                                                            ScreenViewerStatistics statistics, CallbackInfo_s callback)
{
    return upload(__func__, handle,
                  sharingPath(sessionId, videoSharingId, meetingId, participantId, "/video/receive/save"),
                  statistics::BuildVideoReceiveStatisticsJson(statistics), callback);
}

// The viewer's upload goes out without credentials, and its body builder gets the four ids besides
// the numbers, so they are passed twice: once for the path and once for the body.
TANDREL_EXPORT ServerResponse* UploadScreenShareStatisticsViewer(RestHandle handle, std::string sessionId,
                                                                 std::string meetingId, std::string participantId,
                                                                 std::string screenSharingId,
                                                                 ScreenViewerStatistics statistics,
                                                                 CallbackInfo_s callback)
{
    // The path wants the sharing id second, while the body builder below wants it fourth. The
    // closing false turns the credentials off.
    return upload(__func__, handle,
                  sharingPath(sessionId, screenSharingId, meetingId, participantId, "/screenshare/receive/save"),
                  statistics::BuildScreenShareReceiveStatisticsJson(sessionId, meetingId, participantId,
                                                                    screenSharingId, statistics),
                  callback, false);
}

// Covers the meeting as a whole, hence the shorter path without a sharing id.
TANDREL_EXPORT ServerResponse* UploadMeetingStatistics(RestHandle handle, std::string sessionId,
                                                       std::string meetingId, std::string participantId,
                                                       MeetingStatistics statistics, CallbackInfo_s callback)
{
    return upload(__func__, handle, meetingPath(sessionId, meetingId, participantId, "/meeting/save"),
                  statistics::BuildMeetingStatisticsJson(statistics), callback);
}

// Uses the same three ids as the meeting upload; the path ending and the body builder set it
// apart.
TANDREL_EXPORT ServerResponse* UploadAudioCallStatistics(RestHandle handle, std::string sessionId,
                                                         std::string meetingId, std::string participantId,
                                                         AudioCallStatistics statistics, CallbackInfo_s callback)
{
    return upload(__func__, handle, meetingPath(sessionId, meetingId, participantId, "/audio/save"),
                  statistics::BuildAudioCallStatisticsJson(statistics), callback);
}
