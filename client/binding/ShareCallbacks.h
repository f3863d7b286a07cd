#pragma once

#include "tandrel/ScreenShare.h"
#include "tandrel/ScreenViewer.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QSharedPointer>

class QObject;

// The bridge from the screen-share and screen-viewer callbacks to Qt signals.
//
// The engine calls these on its own threads (pipeline, fetcher, decode and
// viewer threads) with the configuration's user data. Each copies what it got
// and emits a signal of the owner by name; the owner's receivers are queued,
// except the proxy signals, which are connected blocking-queued so that the
// engine thread waits until the user has answered the proxy prompt. Owners
// must outlive the span from handing the record to the engine until the
// pipeline has stopped (share) or the viewer is un-initialised.

// Registers "ScreenShareMessage", "ScreenShareStatistics", "MousePayload",
// "VPXPacketStatsData", "MouseStatsData", "VPXDecoderStatsData" and
// "QSharedPointer<unsigned char>". Idempotent.
void registerShareMetaTypes();

// Screen share: user data is a QObject with
//   sig_EventReceived(ScreenShareMessage), sig_StatsReceived(ScreenShareStatistics),
//   sig_ProxyRequired(QString, QString).
// The message's text pointer is the engine's and dies with the call, so the
// copy carried by the signal has it null.
void screenShareEventCallback(void *userData, ScreenShareMessage *message);
// The copy of an engine event that a signal carries: the text pointer
// nulled, the credential fields terminated.
ScreenShareMessage signalCopyOf(const ScreenShareMessage &message);
void screenShareStatsCallback(void *userData, ScreenShareStatistics statistics);
void screenShareProxyCallback(void *userData, ScreenShareProxyRequest *request);

// One decoded picture waiting for display: width x height x 4 bytes (BGRA).
struct ViewerFrame {
    QSharedPointer<unsigned char> pixels;
    int width = 0;
    int height = 0;
    qint64 timestamp = 0;
    qint64 decodeStartTime = 0;
};

// The bounded frame queue of one viewer. The frame callback appends (engine
// decode thread), the owner takes (GUI thread); both under `lock`. A full
// queue drops the new frame before copying it.
struct ViewerFrameQueue {
    QMutex lock;
    QList<ViewerFrame> frames;
    int limit = 5;
    bool cameraStream = false;
};

// Screen viewer: user data is a ViewerCallbackContext; `owner` is a QObject with
//   sig_RGBFrameReceived(), sig_mousePayloadReceived(MousePayload),
//   sig_screenShareViewerStats(VPXPacketStatsData, MouseStatsData, VPXDecoderStatsData),
//   sig_HTTPError(int), sig_ProxyRequired(QString, QString).
struct ViewerCallbackContext {
    QObject *owner = nullptr;
    ViewerFrameQueue *queue = nullptr;
};
void screenViewerFrameCallback(void *context, uint8_t *pixels, int32_t width, int32_t height,
                               int64_t timestamp, int64_t decodeStart, const char *tag);
void screenViewerAudioCallback(void *context, int16_t *samples, int32_t byteLength, int32_t sampleRate,
                               int32_t channels, int64_t timestamp);
void screenViewerMouseCallback(void *context, MousePayload *cursor);
void screenViewerStatsCallback(void *context, VPXPacketStatsData *header, VPXPacketStatsData *screen,
                               MouseStatsData *cursor, VPXDecoderStatsData *decoder,
                               ScreenShareStatistics *transcoder);
void screenViewerProxyCallback(void *context, HttpErrorInfo *error, char *credentials);

Q_DECLARE_METATYPE(ScreenShareMessage)
Q_DECLARE_METATYPE(ScreenShareStatistics)
Q_DECLARE_METATYPE(MousePayload)
Q_DECLARE_METATYPE(VPXPacketStatsData)
Q_DECLARE_METATYPE(MouseStatsData)
Q_DECLARE_METATYPE(VPXDecoderStatsData)
Q_DECLARE_METATYPE(QSharedPointer<unsigned char>)
