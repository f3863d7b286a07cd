#pragma once

// The screen-share family of the engine's C interface and its records.
//
// The exports of one family are serialised by one lock held for the whole
// call; they may be called from any thread but the caller's GUI thread should
// not block on them. Initialise, configure, start and resume return after
// posting their work; pause and stop block when no completion function is
// given. Callbacks of the configuration record run on engine threads and get
// the record's user data first; pointers they receive are valid only during
// the call.

#include "tandrel/Export.h"
#include "tandrel/RestStatistics.h"

#include <cstdint>

// An event of the pipeline. kind 1: a failure (code -40 ... -44); kind 0 with
// code 40: the proxy asks for credentials (the two fields hold the current
// ones). Owned by the engine; the callback copies what it keeps.
struct ScreenShareMessage {
    int32_t kind;
    int32_t code;
    char* text;
    char proxyUserName[512];
    char proxyPassword[512];
};

// Filled by the proxy callback for kind 1 (NUL-terminated).
struct ScreenShareProxyRequest {
    int32_t kind;
    char userName[512];
    char password[512];
};

typedef void (*ScreenShareProcessingCallback)(void* userData, uint8_t* pixels, int32_t width, int32_t height,
                                              int32_t pixelFormat);
typedef void (*ScreenShareEventCallback)(void* userData, ScreenShareMessage* message);
typedef void (*ScreenShareProxyCallback)(void* userData, ScreenShareProxyRequest* request);
typedef void (*ScreenShareStatsCallback)(void* userData, ScreenShareStatistics statistics);
typedef void (*ScreenShareFrameCallback)(void* userData, uint8_t* pixels, int32_t width, int32_t height,
                                         int32_t pixelFormat);

// The configuration of one share, passed by value; the engine copies every
// text and list it reads. Lists hold `serverCount` (or `proxyCount`) entries;
// null lists and entries are allowed.
struct ScreenShareConfig {
    int32_t sessionId;
    int32_t meetingId;
    int32_t participantId;
    int32_t mediaShareId;
    int32_t profileId;
    int32_t secChannelMode;
    int32_t secChannelModeTrigger; // s
    int32_t secChannelModeBuffer;  // ms
    int32_t secChannelModeWindow;  // min
    int32_t captureType;           // 3 injected frames only, 2 capture + injected, else capture
    int32_t captureSource;         // 1: screen content
    uint32_t windowId;             // 0: capture the display
    const char* monitorType;       // display number in decimal; "synthetic[:typing|:scroll]" for the test source
    int32_t captureWidth;
    int32_t captureHeight;
    int32_t frameRate;             // fps; -1 adaptive
    int32_t mouseCaptureRate;      // per second
    int32_t bitRate;               // kbit/s
    int32_t bitRateMode;           // 2 constant, else variable
    int32_t keyFrameIntervalLong;  // s
    int32_t keyFrameIntervalShort; // s
    int32_t keyFrameWindowDuration; // s
    uint8_t streamMode;
    uint8_t enableWebmDump;
    const char* webmFileName;
    int32_t imageScalePercentage;
    uint8_t includeAudio;
    int32_t videoCodec;            // 1 VP8, 2 VP9
    int32_t audioCodec;            // 1 PCM 16-bit, 2 G.711 A-law
    int32_t videoCpu;              // percent
    int32_t clusterCurlHandles;
    int32_t mouseCurlHandles;
    const char* rootCertificateDirectory; // CA bundle file (or folder) for the servers
    int32_t jsonPayloadSize;       // characters per message
    int32_t jitterBufferTime;      // s
    int32_t packetQueueSize;       // s
    uint8_t enableHttpPipeline;
    int32_t httpPipelineLength;
    uint8_t proxyRequired;
    int32_t proxyCount;
    const char** proxyAddresses;
    const char* proxyUserName;
    const char* proxyPassword;
    int32_t serverCount;
    const char** serverUrlNames;
    const char** headerServerUrlNames;
    const char** headerNodeAuthKeys;
    const char** clusterNodeAuthKeys;
    const char** mouseNodeAuthKeys;
    void* userData;
    int32_t bgReplacement;
    const char* bgReplacementModel;
    const char* bgReplacementImage;
    int32_t bgReplacementModelWidth;
    int32_t bgReplacementModelHeight;
    int32_t bgReplacementSkipCount;
    uint32_t bgReplacementColor;
    ScreenShareProcessingCallback processingCallback;
    ScreenShareEventCallback eventCallback;
    ScreenShareProxyCallback proxyCallback;
    ScreenShareStatsCallback statsCallback;
    ScreenShareFrameCallback localFrameCallback;
};

// Flag bits of ScreenShareRuntimeConfig::flags.
enum : uint32_t {
    kRuntimeKeyFrame = 0x01,
    kRuntimeProxy = 0x02,
    kRuntimeTokens = 0x04,
    kRuntimeCameraDevice = 0x08,
    kRuntimeMcuMetadata = 0x10,
    kRuntimeMediaShareId = 0x20,
    kRuntimeBackground = 0x40,
    kRuntimeCaptureType = 0x80,
};

// A change while running; only the groups whose bit is set are read.
struct ScreenShareRuntimeConfig {
    uint32_t flags;
    // 0x01
    uint8_t keyFrameRequest;
    uint8_t dumpControl;
    uint8_t dumpEnable;
    const char* dumpFileName;
    // 0x10
    const char* mcuMetadata;
    // 0x02
    uint8_t proxyRequired;
    int32_t proxyCount;
    const char** proxyAddresses;
    const char* proxyUserName;
    const char* proxyPassword;
    // 0x04
    int32_t nodeCount;
    const char** headerNodeAuthKeys;
    const char** clusterNodeAuthKeys;
    const char** mouseNodeAuthKeys;
    // 0x08
    const char* cameraDeviceId;
    // 0x20
    int32_t mediaShareId;
    // 0x40
    int32_t bgReplacementMode;
    const char* bgReplacementImage;
    int32_t bgReplacementValue;
    // 0x80
    int32_t captureType;
};

// Completion of a pause or stop: function(userData) on the pipeline's main
// thread. A null function selects the blocking form.
typedef void (*ScreenShareCompletion)(void* userData);
struct ScreenShareCallbackInfo_s {
    void* userData;
    ScreenShareCompletion function;
};

// Injected frame formats of ScreenShareSetCaptureFrame.
enum : int32_t {
    kFrameFormatI420 = 1,
    kFrameFormatYUY2 = 2,
    kFrameFormatUYVY = 3,
    kFrameFormatRGBA = 4,
    kFrameFormatBGRA = 6,
};

TANDREL_EXPORT void ScreenShareInit(ScreenShareConfig config);
TANDREL_EXPORT void ScreenShareConfigure(ScreenShareRuntimeConfig config);
TANDREL_EXPORT void ScreenShareStart();
TANDREL_EXPORT void ScreenSharePause(void* userData, ScreenShareCompletion function);
TANDREL_EXPORT void ScreenShareResume();
TANDREL_EXPORT void ScreenShareStop(void* userData, ScreenShareCompletion function);
TANDREL_EXPORT void ScreenShareCleanUp();
TANDREL_EXPORT void ScreenShareSetAppHideState(int32_t hide);
// `pixels` must hold the format's byte count (width x height x 4 for 4 and 6;
// rows of (width + 1) / 2 x 4 for 2 and 3; for 1 the luma plane and two chroma
// planes of (width + 1) / 2 x (height + 1) / 2); sizes from 1 to 16384.
TANDREL_EXPORT void ScreenShareSetCaptureFrame(const uint8_t* pixels, int32_t width, int32_t height,
                                               int32_t format);
TANDREL_EXPORT ScreenShareStatistics ScreenShareGetStatistics();
TANDREL_EXPORT void ScreenShareSimulateCrash();
