#pragma once

#include <QImage>
#include <QSharedPointer>

// The process-wide table from a frame buffer's address to the shared pointer
// that keeps it alive, so that a QImage can wrap a decoded or captured buffer
// without copying it. GUI thread only.

// Enters the pointer under the address (replacing another buffer that was
// there) and counts one more image wrapping it.
void keepFrameBuffer(void *address, QSharedPointer<unsigned char> buffer);
// QImage clean-up function: drops the pointer stored for the address once
// the last image wrapping it is gone.
void releaseFrameBuffer(void *address);

// Wraps width x height x 4 bytes of ARGB32 premultiplied pixels in an image
// that holds the buffer until its last copy goes. A null or empty buffer, or
// a size that is not positive, gives a null pointer.
QSharedPointer<QImage> wrapFrameBuffer(const QSharedPointer<unsigned char> &buffer, int width, int height);

// Number of addresses whose buffer is still held (tests).
int heldFrameBufferCount();
