#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Records and callbacks of the pjsua-shaped facade.

enum PjsuaCallState {
    PJSIP_INV_STATE_NULL = 0,
    PJSIP_INV_STATE_CALLING = 1,
    PJSIP_INV_STATE_INCOMING = 2,
    PJSIP_INV_STATE_EARLY = 3,
    PJSIP_INV_STATE_CONNECTING = 4,
    PJSIP_INV_STATE_CONFIRMED = 5,
    PJSIP_INV_STATE_DISCONNECTED = 6,
};

enum PjsuaMediaStatus {
    PJSUA_CALL_MEDIA_NONE = 0,
    PJSUA_CALL_MEDIA_ACTIVE = 1,
    PJSUA_CALL_MEDIA_LOCAL_HOLD = 2,
    PJSUA_CALL_MEDIA_REMOTE_HOLD = 3,
    PJSUA_CALL_MEDIA_ERROR = 4,
};

enum PjsipTransportState {
    PJSIP_TP_STATE_CONNECTED = 0,
    PJSIP_TP_STATE_DISCONNECTED = 1,
    PJSIP_TP_STATE_SHUTDOWN = 2,
    PJSIP_TP_STATE_DESTROY = 3,
};

struct PjsuaTransportInfo {
    std::string type = "tls";
    std::string publishedHost;
    int publishedPort = 0;
};

struct PjsuaTransportEvent {
    PjsipTransportState state = PJSIP_TP_STATE_CONNECTED;
    std::string type = "tls";
    std::string remoteHost;
    int remotePort = 0;
    std::string reason;
};

struct PjsuaAudioDeviceInfo {
    std::string name;
    std::string driver;
    int inputCount = 0;
    int outputCount = 0;
    int defaultSampleRate = 0;
    unsigned caps = 0;
    int routes = 0;
};

// One direction of the RTCP statistics.
struct PjsuaStreamDirection {
    uint32_t packets = 0;
    uint32_t bytes = 0;
    uint32_t loss = 0, discard = 0, duplicate = 0, reorder = 0;
    float jitterMaxUs = 0, jitterMeanUs = 0;
};

struct PjsuaIceCandidate {
    std::string address; // "host:port"
    std::string type;    // "host", "srflx", "prflx", "relay"
};

struct PjsuaCallStatistics {
    bool valid = false;
    bool audio = false;
    PjsuaStreamDirection rx, tx;
    float rttMaxUs = 0, rttMeanUs = 0;
    bool iceRunning = false;
    PjsuaIceCandidate rtpLocal, rtpRemote, rtcpLocal, rtcpRemote;
    std::string ecStatistics; // "EC stat: ..." while an echo canceller runs
};

struct PjsuaConfig {
    std::string userAgent;
    std::string identityUser;   // user part of the local identity
    std::string stunServer;     // see enableIce
    int useSrtp = 2;            // SrtpUse
    std::vector<int> keying{1}; // SrtpKeyingMethod list
    int minSe = 90;
    int sessionExpires = 900;
    unsigned ecOptions = 0;
    int ecTailMs = 50;
    // ICE with the STUN server, or with the TURN server ("host[:port]") when
    // one is set, over TCP or UDP. With neither server, or a peer whose
    // answer has no ICE, media goes to the address of the remote description.
    bool enableIce = false;
    std::string turnServer;
    bool turnTcp = true;
    std::string turnUser;
    std::string turnPassword;
    std::string caFile;         // the CA bundle that verifies the server
    // Every stack log line (already one line), with pjlib's level.
    std::function<void(int level, const std::string &text)> log;
};

struct PjsuaCallbacks {
    std::function<void(int callId, PjsuaCallState state, int confSlot)> onCallState;
    // Returns the status code to answer with (200 answers).
    std::function<int(int callId, const std::string &remote)> onIncomingCall;
    std::function<void(int callId, PjsuaMediaStatus status)> onCallMediaState;
    std::function<void(const PjsuaTransportEvent &event)> onTransportState;
    std::function<void(int status)> onIceTransportError;
    std::function<void(int operation, int status)> onCallMediaTransportState;
    std::function<void(int capture, int playback, bool on)> onSndDevOperation;
    std::function<void()> onStreamDestroyed;
};
