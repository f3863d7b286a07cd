#include "FrameBufferTable.h"

#include <QHash>

namespace {

// The count is the number of live images that wrap the address: one buffer
// wrapped twice must outlive the first image.
struct HeldBuffer {
    QSharedPointer<unsigned char> buffer;
    int images = 0;
};

QHash<void *, HeldBuffer> &table()
{
    static QHash<void *, HeldBuffer> buffers;
    return buffers;
}

void releaseCleanup(void *address) { releaseFrameBuffer(address); }

} // namespace

void keepFrameBuffer(void *address, QSharedPointer<unsigned char> buffer)
{
    HeldBuffer &held = table()[address];
    if (held.buffer != buffer)
        held.images = 0; // a new buffer at a reused address
    held.buffer = std::move(buffer);
    ++held.images;
}

void releaseFrameBuffer(void *address)
{
    auto it = table().find(address);
    if (it == table().end() || --it.value().images > 0)
        return;
    // The address stays; a later frame there replaces the pointer.
    it.value().images = 0;
    it.value().buffer.reset();
}

QSharedPointer<QImage> wrapFrameBuffer(const QSharedPointer<unsigned char> &buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0)
        return {};
    unsigned char *pixels = buffer.data();
    keepFrameBuffer(pixels, buffer);
    return QSharedPointer<QImage>::create(pixels, width, height, width * 4, QImage::Format_ARGB32_Premultiplied,
                                          releaseCleanup, pixels);
}

int heldFrameBufferCount()
{
    int held = 0;
    for (const HeldBuffer &entry : table())
        held += entry.buffer ? 1 : 0;
    return held;
}
