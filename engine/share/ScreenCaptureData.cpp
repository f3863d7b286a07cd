/*
 * Allocates and frees reference-counted pixel memory aligned to 32 bytes; size zero still reserves
 * one byte, and failure yields null.
 */
#include "share/ScreenCaptureData.h"

#include "share/ServerTime.h"

namespace tandrel::share {

base::scoped_refptr<FrameBuffer> FrameBuffer::Create(size_t bytes)
{
    auto* data = static_cast<uint8_t*>(AlignedAlloc(bytes ? bytes : 1, 32));
    if (!data)
        return nullptr;
    return base::scoped_refptr<FrameBuffer>(new FrameBuffer(data, bytes));
}

FrameBuffer::~FrameBuffer()
{
    AlignedFree(m_data);
}

} // namespace tandrel::share
