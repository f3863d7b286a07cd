/*
 * Builds the viewer's configuration from the caller's C record and derives the token lists from
 * it. From copies texts into strings and turns integer switches into bools, while the context and
 * the callbacks are taken over as plain pointers, so what they point to must outlive their use.
 */
#include "viewer/ViewerConfiguration.h"

#include <algorithm>

namespace tandrel::viewer {

namespace {

// Covers both a missing array and, through TextOf, a null entry in it; each gives an empty string.
std::string entry(const char** array, int index)
{
    return array ? TextOf(array[index]) : std::string();
}

} // namespace

int ViewerConfiguration::ClampServerCount(int count)
{
    return std::clamp(count, 1, kMaxServers);
}

ViewerConfiguration ViewerConfiguration::From(const ScreenViewerConfig& c)
{
    ViewerConfiguration v;
    v.participantName = TextOf(c.participantName);
    v.participantID = TextOf(c.participantID);
    v.sessionID = TextOf(c.sessionID);
    v.meetingID = TextOf(c.meetingID);
    v.mediaShareID = TextOf(c.mediaShareID);
    // Entries past the caller's own count are absent, not read.
    const int given = std::max(0, c.serverCount);
    // given limits what is read and count fixes how many servers exist. A serverCount of 0 gives
    // one blank server, 3 gives three filled ones, and 7 gives the first five.
    const int count = ClampServerCount(c.serverCount);
    for (int i = 0; i < count; ++i) {
        ViewerServer s;
        if (i < given) {
            s.type = entry(c.serverType, i);
            s.url = entry(c.serverURL, i);
            s.publishKey = entry(c.publishKey, i);
            s.subscribeKey = entry(c.subscribeKey, i);
            s.authKey = entry(c.authKey, i);
            s.headerPublishKey = entry(c.headerPublishKey, i);
            s.headerSubscribeKey = entry(c.headerSubscribeKey, i);
            s.headerAuthKey = entry(c.headerAuthKey, i);
        }
        v.servers.push_back(std::move(s));
    }
    v.restServerURL = TextOf(c.restServerURL);
    v.sslCertificate = TextOf(c.sslCertificate);
    v.mouseCursorFile = TextOf(c.mouseCursorFile);
    v.context = c.context;
    v.keyFrameRequestMethod = c.keyFrameRequestMethod;
    v.videoDecoder = c.videoDecoder != 0;
    v.outputColorFormat = c.outputColorFormat;
    v.cameraStream = c.cameraStream != 0;
    v.subscribeAudio = c.subscribeAudio != 0;
    v.enableMouseMerge = c.enableMouseMerge != 0;
    v.fpOnHTTPError = c.fpOnHTTPError;
    v.fpOnDecodeFrame = c.fpOnDecodeFrame;
    v.fpOnAudioFrame = c.fpOnAudioFrame;
    v.fpOnMousePayload = c.fpOnMousePayload;
    v.fpOnStatisticsCalculation = c.fpOnStatisticsCalculation;
    v.fpOnWebMPacket = c.fpOnWebMPacket;
    return v;
}

ViewerTokens ViewerConfiguration::tokens() const
{
    // Both lists get one entry per server, even an empty one, so an index means the same server as
    // in servers.
    ViewerTokens t;
    for (const ViewerServer& s : servers) {
        t.authKey.push_back(s.authKey);
        t.headerAuthKey.push_back(s.headerAuthKey);
    }
    return t;
}

} // namespace tandrel::viewer
