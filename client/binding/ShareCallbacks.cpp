/*
 * Turns engine callbacks into Qt signals of an owner object, found by name through invokeMethod.
 * Share callbacks get the owner itself as user data; viewer callbacks get a context that pairs it
 * with a frame queue. The emit is a direct call on the calling thread, and any change of thread is
 * left to how the receivers are connected. Pictures take another path: they are copied into the
 * queue under its lock, and their signal carries no data.
 */
#include "ShareCallbacks.h"

#include "EngineCallbacks.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

#include <cstring>

void registerShareMetaTypes()
{
    // Queued connections look argument types up by these names, so the spelling must match the
    // signal signatures.
    qRegisterMetaType<ScreenShareMessage>("ScreenShareMessage");
    qRegisterMetaType<ScreenShareStatistics>("ScreenShareStatistics");
    qRegisterMetaType<MousePayload>("MousePayload");
    qRegisterMetaType<VPXPacketStatsData>("VPXPacketStatsData");
    qRegisterMetaType<MouseStatsData>("MouseStatsData");
    qRegisterMetaType<VPXDecoderStatsData>("VPXDecoderStatsData");
    qRegisterMetaType<QSharedPointer<unsigned char>>("QSharedPointer<unsigned char>");
}

ScreenShareMessage signalCopyOf(const ScreenShareMessage &message)
{
    ScreenShareMessage copy = message;
    copy.text = nullptr;
    // Only a field filled to its last byte changes, and it loses that byte. The index relies on
    // the fields being arrays; sizeof a pointer would not give the capacity.
    copy.proxyUserName[sizeof copy.proxyUserName - 1] = '\0';
    copy.proxyPassword[sizeof copy.proxyPassword - 1] = '\0';
    return copy;
}

void screenShareEventCallback(void *userData, ScreenShareMessage *message)
{
    if (!userData || !message)
        return;
    QMetaObject::invokeMethod(static_cast<QObject *>(userData), "sig_EventReceived", Qt::DirectConnection,
                              Q_ARG(ScreenShareMessage, signalCopyOf(*message)));
}

void screenShareStatsCallback(void *userData, ScreenShareStatistics statistics)
{
    if (!userData)
        return;
    QMetaObject::invokeMethod(static_cast<QObject *>(userData), "sig_StatsReceived", Qt::DirectConnection,
                              Q_ARG(ScreenShareStatistics, statistics));
}

void screenShareProxyCallback(void *userData, ScreenShareProxyRequest *request)
{
    if (!userData || !request)
        return;
    ProxyExchange::overRecord(static_cast<QObject *>(userData), "sig_ProxyRequired", request->kind,
                              request->userName, request->password);
}

void screenViewerFrameCallback(void *context, uint8_t *pixels, int32_t width, int32_t height,
                               int64_t timestamp, int64_t decodeStart, const char *)
{
    auto *target = static_cast<ViewerCallbackContext *>(context);
    // Sizes of zero or less must stop here: cast to size_t, a negative width would become a huge
    // count.
    if (!target || !target->queue || !pixels || width <= 0 || height <= 0)
        return;
    ViewerFrameQueue &queue = *target->queue;
    bool signal = false;
    {
        QMutexLocker locker(&queue.lock);
        if (queue.frames.size() >= queue.limit)
            return;
        // Widening before the multiplication avoids int overflow. A 1920 x 1080 picture takes
        // 8,294,400 bytes, so a queue with the default limit of 5 can hold about 41 MB.
        const size_t bytes = size_t(width) * size_t(height) * 4;
        // The buffer comes from new[], while the pointer's default deleter would use plain delete.
        QSharedPointer<unsigned char> buffer(new unsigned char[bytes], [](unsigned char *p) { delete[] p; });
        std::memcpy(buffer.data(), pixels, bytes);
        queue.frames.append(ViewerFrame{buffer, width, height, timestamp, decodeStart});
        signal = !queue.cameraStream;
    }
    // Emitted after the locker's scope has ended: a directly connected receiver that takes the
    // frame would otherwise deadlock on the same mutex. Camera streams are queued without a
    // signal.
    if (signal && target->owner)
        QMetaObject::invokeMethod(target->owner, "sig_RGBFrameReceived", Qt::DirectConnection);
}

void screenViewerAudioCallback(void *, int16_t *, int32_t, int32_t, int32_t, int64_t) {}

void screenViewerMouseCallback(void *context, MousePayload *cursor)
{
    auto *target = static_cast<ViewerCallbackContext *>(context);
    if (!target || !target->owner || !cursor)
        return;
    QMetaObject::invokeMethod(target->owner, "sig_mousePayloadReceived", Qt::DirectConnection,
                              Q_ARG(MousePayload, *cursor));
}

void screenViewerStatsCallback(void *context, VPXPacketStatsData *, VPXPacketStatsData *screen,
                               MouseStatsData *cursor, VPXDecoderStatsData *decoder, ScreenShareStatistics *)
{
    auto *target = static_cast<ViewerCallbackContext *>(context);
    if (!target || !target->owner)
        return;
    // A null record is replaced by a default one, so the signal can go out whichever records came.
    const VPXPacketStatsData screenCopy = screen ? *screen : VPXPacketStatsData{};
    const MouseStatsData cursorCopy = cursor ? *cursor : MouseStatsData{};
    const VPXDecoderStatsData decoderCopy = decoder ? *decoder : VPXDecoderStatsData{};
    QMetaObject::invokeMethod(target->owner, "sig_screenShareViewerStats", Qt::DirectConnection,
                              Q_ARG(VPXPacketStatsData, screenCopy), Q_ARG(MouseStatsData, cursorCopy),
                              Q_ARG(VPXDecoderStatsData, decoderCopy));
}

void screenViewerProxyCallback(void *context, HttpErrorInfo *error, char *credentials)
{
    auto *target = static_cast<ViewerCallbackContext *>(context);
    if (!target || !target->owner || !error)
        return;
    // 407 is HTTP's "proxy authentication required". With a credentials buffer it goes to the
    // proxy exchange; without one it is reported like other statuses, just as 404 gives
    // sig_HTTPError(404).
    if (error->status == 407 && credentials) {
        ProxyExchange::overBuffer(target->owner, "sig_ProxyRequired", credentials);
        return;
    }
    QMetaObject::invokeMethod(target->owner, "sig_HTTPError", Qt::DirectConnection, Q_ARG(int, error->status));
}
