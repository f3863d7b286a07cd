#pragma once

#include "tandrel/RestTypes.h"
#include "tandrel/ScreenShare.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>

class QObject;

// The bridge from the camera pipeline's and the key-frame channel's
// callbacks to Qt signals of the camera driver.
//
// The engine calls these on its own threads with the configuration's user
// data, a CameraCallbackContext. Each copies what it got and emits a signal
// of the owner by name; the owner's receivers are queued, except the proxy
// signal, which is connected blocking-queued so that the engine thread waits
// until the user has answered. The owner must outlive the span from handing
// the record to the engine until the pipeline has stopped (and, for the
// key-frame channel, the process).

// One local camera picture waiting for the GUI thread: width x height x 4
// bytes (format 6, BGRA). The engine hands over one picture per frame, after
// background replacement; `pixelsWithoutBackground` is the picture before it
// (the same buffer when nothing was replaced).
struct LocalViewFrame {
    QSharedPointer<unsigned char> pixels;
    QSharedPointer<unsigned char> pixelsWithoutBackground;
    int width = 0;
    int height = 0;
    int format = 0;
};

// The bounded queue of one camera driver: the frame callback appends (engine
// thread), the driver takes (GUI thread), both under `lock`. A full queue
// drops the new frame before copying it; the limit is at least 1.
struct LocalFrameQueue {
    static constexpr int kLimit = 5;
    QMutex lock;
    QList<LocalViewFrame> frames;
};

// Changes a camera picture in place before it is streamed and shown (the
// configuration's processing callback). Called on the camera pipeline's
// thread, one picture at a time; must not throw.
class CameraFrameProcessor {
public:
    virtual ~CameraFrameProcessor() = default;
    virtual void process(uint8_t *pixels, int width, int height) noexcept = 0;
};

// `owner` is a QObject with
//   sig_EventReceived(ScreenShareMessage), sig_StatsReceived(ScreenShareStatistics),
//   sig_ProxyRequired(QString, QString), sig_LocalViewFrameReceived(),
//   sig_InvalidCameraFormatReceived(), sig_KeyFrameRequested().
// `processor` (optional) serves the processing callback, which keeps the
// picture as it was for the local-frame callback of the same picture that
// follows on the same thread (`unprocessed`, touched only there).
struct CameraCallbackContext {
    QObject *owner = nullptr;
    LocalFrameQueue *queue = nullptr;
    CameraFrameProcessor *processor = nullptr;
    QSharedPointer<unsigned char> unprocessed;
    int unprocessedWidth = 0;
    int unprocessedHeight = 0;
};

// Registers the camera driver's signal types ("ScreenShareMessage",
// "ScreenShareStatistics", "eColorFormat", "QSharedPointer<unsigned char>"). Idempotent.
void registerCameraMetaTypes();

// Camera configuration record: the message's text is copied into the
// signal's copy only as far as the fields go (its pointer is set null).
void cameraCaptureEventCallback(void *context, ScreenShareMessage *message);
void cameraCaptureStatsCallback(void *context, ScreenShareStatistics statistics);
void cameraCaptureProxyCallback(void *context, ScreenShareProxyRequest *request);
void cameraCaptureProcessingCallback(void *context, uint8_t *pixels, int32_t width, int32_t height, int32_t format);
void cameraCaptureFrameCallback(void *context, uint8_t *pixels, int32_t width, int32_t height, int32_t format);

// User data of the key-frame channel. The channel lives as long as the
// process (its handle is never released), so its context outlives the
// driver: the driver clears `owner` when it goes, under `lock`.
struct KeyFrameChannelContext {
    QMutex lock;
    QObject *owner = nullptr;
};

// Key-frame channel record (user data: a KeyFrameChannelContext): a request asks the owner for a key frame
// (sig_KeyFrameRequested, which the driver answers queued on the GUI thread);
// a 407 status runs the proxy exchange through the owner's own
// sig_ProxyRequired. Other statuses are not reported.
void keyFrameRequestEventCallback(void *context, const KeyFrameRequestEvent *event);
void keyFrameChannelStatusCallback(void *context, int status, char *credentials);

// The colour format of local frames (6: 32-bit BGRA).
enum eColorFormat : int { kColorFormatBGRA32 = 6 };
Q_DECLARE_METATYPE(eColorFormat)
