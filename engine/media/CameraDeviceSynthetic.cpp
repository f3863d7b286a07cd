/*
 * Draws a moving test picture as BGRA, converts or encodes it to one pixel format and hands it to
 * the handler at a steady rate from its own thread. Listing writes identifiers that creation
 * parses back into a format code. Allocate must come before Start, because it builds the frame
 * source and the reported format that the thread then reads without the lock; the lock and
 * condition variable serve the running flag. Stop joins the thread, and only after that does
 * DeAllocate drop the source and handler.
 */
#include "media/CameraDeviceSynthetic.h"

#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tandrel::media {

namespace {

constexpr const char kIdPrefix[] = "synthetic:";
// Listing and creation both check codes against this table, so a code left out, such as
// kCameraFormatExternal, can be neither listed nor created.
constexpr int kAllFormats[] = {kCameraFormatI420, kCameraFormatYV12, kCameraFormatYV16, kCameraFormatNV12,
                               kCameraFormatNV21, kCameraFormatUYVY, kCameraFormatYUY2, kCameraFormatARGB,
                               kCameraFormatBGRA, kCameraFormatRGB24, kCameraFormatMJPEG, kCameraFormatH264};

bool IsKnownFormat(int format)
{
    for (int known : kAllFormats)
        if (known == format)
            return true;
    return false;
}

const char* FormatName(int format)
{
    switch (format) {
    case kCameraFormatI420: return "I420";
    case kCameraFormatYV12: return "YV12";
    case kCameraFormatYV16: return "YV16";
    case kCameraFormatNV12: return "NV12";
    case kCameraFormatNV21: return "NV21";
    case kCameraFormatUYVY: return "UYVY";
    case kCameraFormatYUY2: return "YUY2";
    case kCameraFormatARGB: return "ARGB";
    case kCameraFormatBGRA: return "BGRA";
    case kCameraFormatRGB24: return "RGB24";
    case kCameraFormatMJPEG: return "MJPEG";
    case kCameraFormatH264: return "H.264";
    default: return "unknown";
    }
}

int64_t NowMs()
{
    // A steady clock does not jump when the system time is set, but its zero point is arbitrary:
    // only differences between frame times mean something.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool IsSyntheticCameraId(const std::string& id)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return id.rfind(kIdPrefix, 0) == 0;
}

std::vector<CameraName> ListSyntheticCameras()
{
    const char* setting = std::getenv("KC_SYNTHETIC_CAMERA");
    if (!setting || !*setting)
        return {};
    std::vector<int> formats;
    if (std::strcmp(setting, "all") == 0) {
        formats.assign(std::begin(kAllFormats), std::end(kAllFormats));
    } else {
        std::stringstream list(setting);
        std::string item;
        // atoi gives 0 for text that is no number, and 0 is no known format, so "9,x,15" lists two
        // cameras. A setting of "1" lists I420, whose code it is, not the YUY2 fallback.
        while (std::getline(list, item, ','))
            if (const int code = std::atoi(item.c_str()); IsKnownFormat(code))
                formats.push_back(code);
        if (formats.empty())
            formats.push_back(kCameraFormatYUY2);
    }
    std::vector<CameraName> names;
    for (int format : formats)
        names.push_back({std::string("Synthetic Camera (") + FormatName(format) + ")",
                         kIdPrefix + std::to_string(format)});
    return names;
}

std::unique_ptr<CameraDevice> CreateSyntheticCamera(const std::string& id)
{
    if (!IsSyntheticCameraId(id))
        return nullptr;
    // sizeof counts the closing null: 11 - 1 = 10 characters are skipped, which leaves the digits.
    const int format = std::atoi(id.c_str() + sizeof(kIdPrefix) - 1);
    if (!IsKnownFormat(format))
        return nullptr;
    return std::make_unique<CameraDeviceSynthetic>(format);
}

// The BGRA buffer is allocated once and redrawn for each frame. An encoder that fails to open is
// not reported here; frame() finds out through valid() and returns nothing.
SyntheticFrameSource::SyntheticFrameSource(int format, int width, int height, int frameRate)
    : m_format(format), m_width(width), m_height(height),
      m_bgra(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
{
    if (format == kCameraFormatMJPEG)
        m_encoder = std::make_unique<AvEncoder>("mjpeg", width, height, frameRate);
    else if (format == kCameraFormatH264)
        m_encoder = std::make_unique<AvEncoder>("libx264", width, height, frameRate);
}

void SyntheticFrameSource::DrawPattern(uint8_t* bgra, int width, int height, int frameIndex)
{
    // At 640x480 the square is 80 wide and its left edge wraps at 560, so frame 80 starts at the
    // left again. The lower bounds of 1 keep the modulo from dividing by zero on tiny pictures.
    const int side = std::max(2, std::min(width, height) / 6);
    const int left = (frameIndex * 7) % std::max(1, width - side);
    const int top = (frameIndex * 3) % std::max(1, height - side);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgra + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const bool square = x >= left && x < left + side && y >= top && y < top + side;
            // Blue rises from left to right and green from top to bottom, from 40 to at most 209,
            // so the gradient fits a byte and stays darker than the white square.
            row[4 * x] = square ? 255 : static_cast<uint8_t>(40 + x * 170 / std::max(1, width));
            row[4 * x + 1] = square ? 255 : static_cast<uint8_t>(40 + y * 170 / std::max(1, height));
            row[4 * x + 2] = square ? 255 : 120;
            row[4 * x + 3] = 255;
        }
    }
}

std::vector<uint8_t> SyntheticFrameSource::frame(int frameIndex)
{
    const int w = m_width;
    const int h = m_height;
    const int halfW = (w + 1) / 2;
    const int halfH = (h + 1) / 2;
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t quarter = static_cast<size_t>(halfW) * halfH;
    DrawPattern(m_bgra.data(), w, h, frameIndex);
    const uint8_t* src = m_bgra.data();
    const int stride = w * 4;
    // CameraFrameBytes is 0 for MJPEG and H.264; the second size then makes room for the planar
    // picture fed to the encoder, 460800 bytes at 640x480.
    std::vector<uint8_t> out(std::max<size_t>(CameraFrameBytes(m_format, w, h), luma + 2 * quarter));
    uint8_t* y = out.data();
    switch (m_format) {
    case kCameraFormatI420:
        libyuv::ARGBToI420(src, stride, y, w, y + luma, halfW, y + luma + quarter, halfW, w, h);
        break;
    case kCameraFormatYV12:
        // The I420 conversion with its chroma outputs exchanged, so that V lies before U.
        libyuv::ARGBToI420(src, stride, y, w, y + luma + quarter, halfW, y + luma, halfW, w, h);
        break;
    case kCameraFormatYV16: {
        // 4:2:2 halves chroma in width only, so each chroma plane has the full number of rows.
        const size_t half = static_cast<size_t>(halfW) * h;
        libyuv::ARGBToI422(src, stride, y, w, y + luma + half, halfW, y + luma, halfW, w, h);
        break;
    }
    case kCameraFormatNV12:
        libyuv::ARGBToNV12(src, stride, y, w, y + luma, 2 * halfW, w, h);
        break;
    case kCameraFormatNV21:
        libyuv::ARGBToNV21(src, stride, y, w, y + luma, 2 * halfW, w, h);
        break;
    case kCameraFormatUYVY:
        libyuv::ARGBToUYVY(src, stride, y, 4 * halfW, w, h);
        break;
    case kCameraFormatYUY2:
        libyuv::ARGBToYUY2(src, stride, y, 4 * halfW, w, h);
        break;
    case kCameraFormatARGB:
        // libyuv names a pixel from the high byte of a little-endian word down. Its ARGB is
        // therefore B G R A in memory, and its BGRA is the A R G B byte order this format needs.
        libyuv::ARGBToBGRA(src, stride, y, stride, w, h);
        break;
    case kCameraFormatBGRA:
        std::memcpy(y, src, static_cast<size_t>(stride) * h);
        break;
    case kCameraFormatRGB24:
        libyuv::ARGBToRGB24(src, stride, y, w * 3, w, h);
        break;
    case kCameraFormatMJPEG:
    case kCameraFormatH264: {
        if (!m_encoder || !m_encoder->valid())
            return {};
        // JPEG takes full-range YUV and H.264 limited range, in step with the pixel formats
        // AvEncoder sets.
        if (m_format == kCameraFormatMJPEG)
            libyuv::ARGBToJ420(src, stride, y, w, y + luma, halfW, y + luma + quarter, halfW, w, h);
        else
            libyuv::ARGBToI420(src, stride, y, w, y + luma, halfW, y + luma + quarter, halfW, w, h);
        return m_encoder->encode(y, y + luma, y + luma + quarter);
    }
    default:
        return {};
    }
    return out;
}

CameraDeviceSynthetic::CameraDeviceSynthetic(int format) : m_format(format) {}

CameraDeviceSynthetic::~CameraDeviceSynthetic()
{
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // first.
    Stop();
}

bool CameraDeviceSynthetic::Allocate(int width, int height, int frameRate, CameraEventHandler* handler)
{
    if (!handler)
        return false;
    m_handler = handler;
    // Each value falls back on its own: a request of 0x720 at 500 frames becomes 640x720 at 30.
    // The handler is not owned and must outlive the delivery of frames.
    m_reported.width = width > 0 && width <= 16384 ? width : 640;
    m_reported.height = height > 0 && height <= 16384 ? height : 480;
    m_reported.frameRate = frameRate > 0 && frameRate <= 120 ? frameRate : 30;
    m_reported.pixelFormat = m_format;
    m_reported.delay = 0;
    m_source = std::make_unique<SyntheticFrameSource>(m_format, m_reported.width, m_reported.height,
                                                      m_reported.frameRate);
    handler->OnFrameInfo(m_reported);
    return true;
}

void CameraDeviceSynthetic::Start()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Makes a second Start, or one without Allocate, do nothing.
    if (m_running || !m_source)
        return;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void CameraDeviceSynthetic::run()
{
    // Allocate keeps the rate within 1 to 120, so this cannot divide by zero; 30 gives 33333
    // microseconds.
    const auto interval = std::chrono::microseconds(1000000 / m_reported.frameRate);
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(m_lock);
    for (int index = 0; m_running; ++index) {
        // The lock is free while the picture is made and delivered, so Stop can clear the flag
        // without waiting for the handler.
        hold.unlock();
        const std::vector<uint8_t> bytes = m_source->frame(index);
        if (!bytes.empty())
            m_handler->OnIncomingCapturedFrame(bytes.data(), bytes.size(), m_reported, NowMs());
        // The due time advances from the previous due time, not from now, so drawing time does not
        // add up as drift. After a slow frame the wait returns at once until the schedule is
        // caught up.
        due += interval;
        hold.lock();
        m_wake.wait_until(hold, due, [this] { return !m_running; });
    }
}

void CameraDeviceSynthetic::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_running = false;
    }
    m_wake.notify_all();
    // Joined with the lock released, because run() needs it to see the cleared flag. The handler
    // must not call Stop: the thread would be joining itself.
    if (m_thread.joinable())
        m_thread.join();
}

void CameraDeviceSynthetic::DeAllocate()
{
    Stop();
    m_source.reset();
    m_handler = nullptr;
}

} // namespace tandrel::media
