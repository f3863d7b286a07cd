#pragma once

// The viewer's own copy of a ScreenViewerConfig: every string and array
// duplicated (null as empty), the server count held to 1..5. Made by the
// exports; the stages read it, never the caller's record.

#include "tandrel/ScreenViewer.h"

#include <string>
#include <vector>

namespace tandrel::viewer {

struct ViewerServer {
    std::string type, url, publishKey, subscribeKey, authKey, headerPublishKey, headerSubscribeKey, headerAuthKey;
    bool firebase() const { return type == "FireBase"; }
};

// The tokens of every server, replaceable while the viewer runs.
struct ViewerTokens {
    std::vector<std::string> authKey, headerAuthKey;
};

struct ViewerConfiguration {
    static constexpr int kMaxServers = 5;

    std::string participantName, participantID, sessionID, meetingID, mediaShareID;
    std::vector<ViewerServer> servers; // 1 to kMaxServers
    std::string restServerURL, sslCertificate, mouseCursorFile;
    void* context = nullptr;
    int32_t keyFrameRequestMethod = 0;
    bool videoDecoder = false;
    int32_t outputColorFormat = 0;
    bool cameraStream = false;
    bool subscribeAudio = false;
    bool enableMouseMerge = false;
    ViewerHTTPErrorCallback fpOnHTTPError = nullptr;
    ViewerDecodeFrameCallback fpOnDecodeFrame = nullptr;
    ViewerAudioFrameCallback fpOnAudioFrame = nullptr;
    ViewerMousePayloadCallback fpOnMousePayload = nullptr;
    ViewerStatisticsCallback fpOnStatisticsCalculation = nullptr;
    ViewerWebMPacketCallback fpOnWebMPacket = nullptr;

    static ViewerConfiguration From(const ScreenViewerConfig& config);
    ViewerTokens tokens() const;
    // A count outside 1..kMaxServers (the controller's slots) is clamped.
    static int ClampServerCount(int count);
};

inline std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

} // namespace tandrel::viewer
