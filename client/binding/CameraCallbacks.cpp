/*
 * Carries the capture engine's C-style callbacks over to Qt signals on the driver object found
 * through the context pointer. Events, statistics and proxy requests are passed on by direct
 * invocation, so the connected code starts on the engine's calling thread. Pictures take two
 * steps: the processing callback keeps a copy and then lets the processor work on the pixels, and
 * the frame callback pairs that copy with the finished picture in a bounded queue. The key frame
 * channel has its own context, whose lock guards the owner pointer.
 */
#include "CameraCallbacks.h"

#include "EngineCallbacks.h"
#include "ShareCallbacks.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

#include <cstring>

namespace {
QObject *ownerOf(void *context)
{
    auto *target = static_cast<CameraCallbackContext *>(context);
    return target ? target->owner : nullptr;
}
} // namespace

void registerCameraMetaTypes()
{
    registerShareMetaTypes();
    qRegisterMetaType<eColorFormat>("eColorFormat");
}

void cameraCaptureEventCallback(void *context, ScreenShareMessage *message)
{
    QObject *owner = ownerOf(context);
    if (!owner || !message)
        return;
    QMetaObject::invokeMethod(owner, "sig_EventReceived", Qt::DirectConnection,
                              Q_ARG(ScreenShareMessage, signalCopyOf(*message)));
}

void cameraCaptureStatsCallback(void *context, ScreenShareStatistics statistics)
{
    if (QObject *owner = ownerOf(context))
        QMetaObject::invokeMethod(owner, "sig_StatsReceived", Qt::DirectConnection,
                                  Q_ARG(ScreenShareStatistics, statistics));
}

void cameraCaptureProxyCallback(void *context, ScreenShareProxyRequest *request)
{
    QObject *owner = ownerOf(context);
    if (!owner || !request)
        return;
    ProxyExchange::overRecord(owner, "sig_ProxyRequired", request->kind, request->userName, request->password);
}

namespace {
// Copies width * height * 4 bytes, so 640x480 takes 1,228,800; rows must be contiguous, without
// padding. Widening to size_t comes before the multiplication, which keeps it out of int range
// limits. The deleter is needed because the buffer comes from new[].
QSharedPointer<unsigned char> pictureCopy(const uint8_t *pixels, int width, int height)
{
    const size_t bytes = size_t(width) * size_t(height) * 4;
    QSharedPointer<unsigned char> buffer(new unsigned char[bytes], [](unsigned char *p) { delete[] p; });
    std::memcpy(buffer.data(), pixels, bytes);
    return buffer;
}
} // namespace

void cameraCaptureProcessingCallback(void *context, uint8_t *pixels, int32_t width, int32_t height, int32_t format)
{
    auto *target = static_cast<CameraCallbackContext *>(context);
    if (!target || !target->processor || !pixels || width <= 0 || height <= 0 || format != kColorFormatBGRA32)
        return;
    // The copy must precede process(), which gets the engine's own pixels. Without a queue nobody
    // would take the copy, so none is made.
    if (target->queue) {
        target->unprocessed = pictureCopy(pixels, width, height);
        target->unprocessedWidth = width;
        target->unprocessedHeight = height;
    }
    target->processor->process(pixels, width, height);
}

void cameraCaptureFrameCallback(void *context, uint8_t *pixels, int32_t width, int32_t height, int32_t format)
{
    auto *target = static_cast<CameraCallbackContext *>(context);
    if (!target || !target->owner)
        return;
    // The picture before processing belongs to this picture only.
    QSharedPointer<unsigned char> unprocessed;
    // Taken out before the checks below, so a picture that is then rejected or dropped cannot
    // leave its copy to the next one.
    unprocessed.swap(target->unprocessed);
    // With a 1280x720 copy and a 640x360 picture the copy is discarded, and the queued frame uses
    // its one buffer for both pictures.
    if (target->unprocessedWidth != width || target->unprocessedHeight != height)
        unprocessed.reset();
    if (format != kColorFormatBGRA32) {
        QMetaObject::invokeMethod(target->owner, "sig_InvalidCameraFormatReceived", Qt::DirectConnection);
        return;
    }
    if (!target->queue || !pixels || width <= 0 || height <= 0)
        return;
    {
        QMutexLocker locker(&target->queue->lock);
        // A full queue drops the new picture, before the cost of copying it and without a signal.
        if (target->queue->frames.size() >= LocalFrameQueue::kLimit)
            return;
        const QSharedPointer<unsigned char> buffer = pictureCopy(pixels, width, height);
        target->queue->frames.append(LocalViewFrame{buffer, unprocessed ? unprocessed : buffer, width, height, format});
    }
    // Emitted after the queue lock is released, so a directly connected slot can take that lock
    // itself.
    QMetaObject::invokeMethod(target->owner, "sig_LocalViewFrameReceived", Qt::DirectConnection);
}

void keyFrameRequestEventCallback(void *context, const KeyFrameRequestEvent *)
{
    auto *channel = static_cast<KeyFrameChannelContext *>(context);
    if (!channel)
        return;
    // The signal is queued to the GUI thread: held under the lock, the
    // driver cannot go meanwhile.
    QMutexLocker locker(&channel->lock);
    if (channel->owner)
        QMetaObject::invokeMethod(channel->owner, "sig_KeyFrameRequested", Qt::DirectConnection);
}

void keyFrameChannelStatusCallback(void *context, int status, char *credentials)
{
    auto *channel = static_cast<KeyFrameChannelContext *>(context);
    // 407 is HTTP's "Proxy Authentication Required"; other statuses are ignored here.
    if (!channel || status != 407 || !credentials)
        return;
    QObject *owner = nullptr;
    {
        QMutexLocker locker(&channel->lock);
        owner = channel->owner;
    }
    // The prompt waits on the GUI thread, which is the one that would delete
    // the driver; the lock is not held across it.
    if (owner)
        ProxyExchange::overBuffer(owner, "sig_ProxyRequired", credentials);
}
