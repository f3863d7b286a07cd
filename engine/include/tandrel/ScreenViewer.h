#pragma once

// The screen-viewer family of the engine's C interface and its records.
//
// A viewer handle watches one shared screen or camera stream. Strings are
// NUL-terminated and owned by the caller; the engine copies every string and
// array before an export returns (a null string counts as empty). Callbacks
// get the configuration's `context` first, run on engine threads (never on
// the calling thread) and may be null; pointers they receive are valid only
// during the call. Calls on one handle are serialised; handles are independent.

#include "tandrel/Export.h"
#include "tandrel/RestStatistics.h"

#include <cstdint>

struct ViewerProxySetting {
    const char* proxyURL; // "host:port", "http://...", "socks5h://..."
    const char* userName;
    const char* password;
    uint8_t enableProxy;
};

// status: the HTTP status; origin: 0 a node request, 1 a key-frame request.
struct HttpErrorInfo {
    int32_t status;
    int32_t origin;
};

// The remote cursor; its layout is shared with the main program.
struct MousePayload {
    int32_t ImageHeight;
    int32_t ImageWidth;
    int32_t LocationX;
    int32_t LocationY;
    int32_t ScreenHeight;
    int32_t ScreenWidth;
    int64_t PacketEnqTimestamp;
};

// Network and queue figures of one node (timestamps: wall-clock ms).
struct VPXPacketStatsData {
    double ScreenStartTimestamp;
    double ScreenEndTimestamp;
    double ScreenQueueAvgPackets;
    int32_t ScreenQueueMaxPackets;
    int32_t ScreenQueueDroppedPackets;
    double ScreenQueueAvgPacketSizeBytes;
    double ScreenQueueDelayMilliSec;
    int32_t screenNetTotalFrames;
    int32_t screenNetTotalPackets;
    int32_t ScreenNetTotalPacketsLost;
    int64_t screenNetTotalBytes;
    double screenNetDownloadBitrateKbps;
    double screenAvgKeyFrameResponseTimeMilliSec;
    int32_t screenTotalKeyFrameRequests;
    double screenStdDevFrameDelayMilliSec;
    double screenAvgFrameDelayMilliSec;
    double screenMaxFrameDelayMilliSec;
    int32_t screenDecoderTotalKeyFrames;
};

struct MouseStatsData {
    int32_t mouseNetTotalPackets;
    int64_t mouseNetTotalBytes;
    double mouseNetDownloadBitrateKbps;
    int32_t mouseNetTotalPacketsLost;
};

struct VPXDecoderStatsData {
    int32_t TotalDecodedFrames;
    double DecoderFrameRate; // frames per second
    double AvgDecodeTime;    // ms
};

// On 407 the host writes the new proxy user name at byte 0 and the password
// at byte 512 of `credentials` (1024 bytes, each NUL-terminated) before it
// returns; on 403 the buffer is zero and not read back.
typedef void (*ViewerHTTPErrorCallback)(void* context, HttpErrorInfo* error, char* credentials);
// pixels: the frame in the configured format; decodeStart: wall-clock ms at
// which its decoding began; tag: the packet's "MCU" text.
typedef void (*ViewerDecodeFrameCallback)(void* context, uint8_t* pixels, int32_t width, int32_t height,
                                          int64_t timestamp, int64_t decodeStart, const char* tag);
typedef void (*ViewerAudioFrameCallback)(void* context, int16_t* samples, int32_t byteLength, int32_t sampleRate,
                                         int32_t channels, int64_t timestamp);
typedef void (*ViewerMousePayloadCallback)(void* context, MousePayload* cursor);
typedef void (*ViewerStatisticsCallback)(void* context, VPXPacketStatsData* header, VPXPacketStatsData* screen,
                                         MouseStatsData* cursor, VPXDecoderStatsData* decoder,
                                         ScreenShareStatistics* transcoder);
typedef void (*ViewerWebMPacketCallback)(void* context, uint8_t* data, int32_t size, bool header,
                                         bool clusterStart, int64_t timestamp);

// Per-server arrays hold `serverCount` entries (1 to 5; other counts are
// clamped into that range). `serverType` "FireBase" selects the Firebase
// database, anything else PubNub.
struct ScreenViewerConfig {
    const char* participantName;
    const char* participantID; // whose stream is watched
    const char* sessionID;
    const char* meetingID;
    const char* mediaShareID;  // empty or "0": every share
    int32_t serverCount;
    int32_t primaryServerIndex; // not read by the engine
    const char** serverType;
    const char** serverURL;
    const char** publishKey;
    const char** subscribeKey;
    const char** authKey;
    const char** headerPublishKey;
    const char** headerSubscribeKey;
    const char** headerAuthKey;
    const char* restServerURL;
    const char* sslCertificate; // CA bundle; empty: the system's store
    void* context;
    int32_t keyFrameRequestMethod; // 0 REST "sendkeyframe", else the "KeyFrameRequestEvents" node
    uint8_t videoDecoder;          // 0: only WebM packets are delivered
    int32_t outputColorFormat;     // 1 I420, 5 RGB24, 6 BGRA; other values deliver no frames
    uint8_t cameraStream;
    uint8_t subscribeAudio;
    uint8_t enableMouseMerge;
    const char* mouseCursorFile;
    ViewerHTTPErrorCallback fpOnHTTPError;
    ViewerDecodeFrameCallback fpOnDecodeFrame;
    ViewerAudioFrameCallback fpOnAudioFrame;
    ViewerMousePayloadCallback fpOnMousePayload;
    ViewerStatisticsCallback fpOnStatisticsCalculation;
    ViewerWebMPacketCallback fpOnWebMPacket;
};

// The same configuration with two fixed server slots, for bindings that
// cannot pass arrays.
struct ScreenViewerServerSlot {
    const char* serverType;
    const char* serverURL;
    const char* publishKey;
    const char* subscribeKey;
    const char* authKey;
    const char* headerPublishKey;
    const char* headerSubscribeKey;
    const char* headerAuthKey;
};

struct ScreenViewerConfigSWIG {
    const char* participantName;
    const char* participantID;
    const char* sessionID;
    const char* meetingID;
    const char* mediaShareID;
    int32_t serverCount; // 1 or 2
    int32_t primaryServerIndex;
    ScreenViewerServerSlot server[2];
    const char* restServerURL;
    const char* sslCertificate;
    void* context;
    int32_t keyFrameRequestMethod;
    uint8_t videoDecoder;
    int32_t outputColorFormat;
    uint8_t cameraStream;
    uint8_t subscribeAudio;
    uint8_t enableMouseMerge;
    const char* mouseCursorFile;
    ViewerHTTPErrorCallback fpOnHTTPError;
    ViewerDecodeFrameCallback fpOnDecodeFrame;
    ViewerAudioFrameCallback fpOnAudioFrame;
    ViewerMousePayloadCallback fpOnMousePayload;
    ViewerStatisticsCallback fpOnStatisticsCalculation;
    ViewerWebMPacketCallback fpOnWebMPacket;
};

// `count` entries each; a null array gives empty tokens.
struct ViewerAuthToken {
    int32_t count;
    const char** authKey;
    const char** headerAuthKey;
};

// Packed I420 images (Y, then U, then V). The destination size is rounded up
// to even numbers and written back; `destination` must hold that image.
struct ViewerImageScaleRequest {
    const uint8_t* source;
    uint8_t* destination;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t destinationWidth;
    int32_t destinationHeight;
};

// Shares the engine log with ScreenShareLoggingStart: the first start opens
// the file, later ones only write the two header lines.
TANDREL_EXPORT void ScreenViewerLoggingStart(int32_t level, const char* logFile);
TANDREL_EXPORT void ScreenViewerLoggingStop(void);

// Never refuses: returns a new handle (1, 2, ...; never reused). Non-null
// overrides replace the record's callbacks; a non-null decode override also
// sets the audio callback to `onAudio`, null included.
TANDREL_EXPORT int32_t ScreenViewerInit(const ViewerProxySetting* proxy, const ScreenViewerConfig* config,
                                        ViewerHTTPErrorCallback onHTTPError, ViewerWebMPacketCallback onWebMPacket,
                                        ViewerDecodeFrameCallback onDecodeFrame, ViewerAudioFrameCallback onAudio,
                                        ViewerMousePayloadCallback onMouse, ViewerStatisticsCallback onStatistics);
TANDREL_EXPORT int32_t ScreenViewerInitSWIG(const ViewerProxySetting* proxy, const ScreenViewerConfigSWIG* config,
                                            ViewerHTTPErrorCallback onHTTPError,
                                            ViewerWebMPacketCallback onWebMPacket,
                                            ViewerDecodeFrameCallback onDecodeFrame, ViewerAudioFrameCallback onAudio,
                                            ViewerMousePayloadCallback onMouse,
                                            ViewerStatisticsCallback onStatistics);
// Both re-open every node subscription afterwards.
TANDREL_EXPORT void ScreenViewerChangeProxySetting(int32_t handle, const ViewerProxySetting* proxy);
TANDREL_EXPORT void ScreenViewerChangeAuthToken(int32_t handle, const ViewerAuthToken* tokens);
TANDREL_EXPORT void ScreenViewerReSubscribe(int32_t handle);
TANDREL_EXPORT void ScreenViewerImageScaling(int32_t handle, ViewerImageScaleRequest* request);
TANDREL_EXPORT void ScreenViewerGetStatistics(int32_t handle, VPXPacketStatsData* header, VPXPacketStatsData* screen,
                                              MouseStatsData* cursor, VPXDecoderStatsData* decoder,
                                              ScreenShareStatistics* transcoder);
// Blocks until the pipeline is down; the statistics callback has run once.
TANDREL_EXPORT void ScreenViewerUnInit(int32_t handle);

// Packed I420 (even width and height) to packed RGB pixels, rows without
// padding: BT.601 studio range, R and G rounded, B not.
TANDREL_EXPORT void Convert_yuv420_to_rgba32(const uint8_t* source, uint8_t* destination, uint32_t height,
                                             uint32_t width);
TANDREL_EXPORT void Convert_yuv420_to_bgra32(const uint8_t* source, uint8_t* destination, uint32_t height,
                                             uint32_t width);
TANDREL_EXPORT void Convert_yuv420_to_rgb24(const uint8_t* source, uint8_t* destination, uint32_t height,
                                            uint32_t width);
