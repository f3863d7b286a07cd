#pragma once

// Captured pictures on their way from a capturer to the encoder: 32-bit
// B G R A pixels (little-endian ARGB words) with the region that changed.
// Reference counted across threads; pixels are not written after hand-over.

#include "base/RefCounted.h"
#include "share/Region.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tandrel::share {

struct Size {
    int32_t width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// One pixel block starting at a multiple of 32 bytes.
class FrameBuffer : public base::RefCountedThreadSafe<FrameBuffer> {
public:
    // Null when the memory cannot be reserved.
    static base::scoped_refptr<FrameBuffer> Create(size_t bytes);
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    friend class base::RefCountedThreadSafe<FrameBuffer>;
    FrameBuffer(uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    ~FrameBuffer();
    uint8_t* m_data;
    size_t m_size;
};

class ScreenCaptureData : public base::RefCountedThreadSafe<ScreenCaptureData> {
public:
    ScreenCaptureData(uint8_t* data, int32_t stride, Size size) : m_data(data), m_stride(stride), m_size(size) {}

    uint8_t* data() const { return m_data; }
    int32_t stride() const { return m_stride; }
    Size size() const { return m_size; }
    Region& mutable_dirty_region() { return m_dirty; }
    const Region& dirty_region() const { return m_dirty; }

    Size screen_size;          // captured source before scaling (SW, SH)
    int32_t capture_time_ms = 0;
    int64_t client_sequence_number = 0;
    int32_t dpi_x = 0, dpi_y = 0;
    bool key_frame = false;
    base::scoped_refptr<FrameBuffer> frame_buffer; // keeps `data` alive

private:
    friend class base::RefCountedThreadSafe<ScreenCaptureData>;
    ~ScreenCaptureData() = default;
    uint8_t* m_data;
    int32_t m_stride;
    Size m_size;
    Region m_dirty;
};

using ScreenCaptureDataPtr = base::scoped_refptr<ScreenCaptureData>;

// A frame owned by a capturer (its own pixel memory, packed rows).
struct ScreenCaptureFrame {
    ScreenCaptureFrame(Size size) : dimensions(size), bytes_per_row(size.width * 4),
        pixels(new uint8_t[size_t(size.width) * size_t(size.height) * 4]()) {}
    Size dimensions;
    int32_t bytes_per_row;
    std::unique_ptr<uint8_t[]> pixels;
};

// The two-frame queue of a capturer: the frame being filled and the one before.
class CaptureFrameQueue {
public:
    ScreenCaptureFrame* current_frame() const { return m_frames[m_current].get(); }
    ScreenCaptureFrame* previous_frame() const { return m_previous; }
    bool current_frame_needs_update() const { return m_needsUpdate[m_current]; }
    void ReplaceCurrentFrame(std::unique_ptr<ScreenCaptureFrame> frame)
    {
        m_frames[m_current] = std::move(frame);
        m_needsUpdate[m_current] = false;
    }
    void DoneWithCurrentFrame()
    {
        m_previous = current_frame();
        m_current = (m_current + 1) % 2;
    }
    void SetAllFramesNeedUpdate()
    {
        m_needsUpdate[0] = m_needsUpdate[1] = true;
        m_previous = nullptr;
    }

private:
    int m_current = 0;
    std::unique_ptr<ScreenCaptureFrame> m_frames[2];
    bool m_needsUpdate[2] = {true, true};
    ScreenCaptureFrame* m_previous = nullptr;
};

} // namespace tandrel::share
