#pragma once

// One piece of an uplink stream (WebM header, video block, audio block, cursor
// position, connection test) on its way from a producer stage to the writers.
// Reference counted across threads; the last holder frees it with its payload.
// A producer fills it before handing it on; afterwards it is read-only.

#include "base/RefCounted.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tandrel::share {

class ScreenCapturePacket : public base::RefCountedThreadSafe<ScreenCapturePacket> {
public:
    ScreenCapturePacket() = default;
    ScreenCapturePacket(const ScreenCapturePacket&) = delete;
    ScreenCapturePacket& operator=(const ScreenCapturePacket&) = delete;

    // Copies `length` bytes as the payload.
    void SetPayload(const uint8_t* data, size_t length)
    {
        payload.reset(length ? new uint8_t[length] : nullptr);
        if (length)
            std::copy(data, data + length, payload.get());
        payloadLength = static_cast<int32_t>(length);
    }

    int32_t reserved = 0;
    int32_t id = 0;           // frame or cursor event number; 0 restarts numbering
    int64_t creationTime = 0; // ServerTimeMillis when made ("PET")
    int32_t payloadLength = 0;
    int32_t payloadType = 0;  // PayloadType
    std::string format;       // "WebM", "JSON", "None"
    std::string encapsulation; // "BASE64" or "None", informational
    std::unique_ptr<uint8_t[]> payload;
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    // ServerTimeMillis when a writer accepted it; a camera packet goes to
    // several cluster writers at once, each stamping it on its own thread.
    std::atomic<int64_t> queueTime{0};
    std::string codec;        // "VP8", "VP9", "G711", "PCM" or ""

private:
    friend class base::RefCountedThreadSafe<ScreenCapturePacket>;
    ~ScreenCapturePacket() = default;
};

using ScreenCapturePacketPtr = base::scoped_refptr<ScreenCapturePacket>;

} // namespace tandrel::share
