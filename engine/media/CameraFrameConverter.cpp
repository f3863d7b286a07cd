/*
 * Converts raw, compressed and externally supplied frames to B G R A pictures. ToBGRA sends Motion
 * JPEG and H.264 to a decoder member each, and other formats to ConvertRaw once CameraFrameBytes
 * confirms the length; a result of 0 after the size check gets a black picture. ExternalToBGRA
 * translates its own codes to the same raw conversions, but paints nothing on failure. Each
 * decoder lives across calls, so the frames of an H.264 stream have to arrive in order.
 */
#include "media/CameraFrameConverter.h"

#include "base/Logging.h"
#include "media/CameraDevice.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv.h>

#include <cstring>

namespace tandrel::media {

namespace {

void FillBlack(uint8_t* bgra, int width, int height)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        bgra[4 * i] = bgra[4 * i + 1] = bgra[4 * i + 2] = 0;
        // Opaque alpha: zeroing the whole buffer would give a transparent picture, not a black
        // one.
        bgra[4 * i + 3] = 255;
    }
}

// Uncompressed layouts. libyuv's "ARGB" is B G R A in memory, its "BGRA"
// A R G B, its "RGB24" B G R.
bool ConvertRaw(const uint8_t* src, int format, int w, int h, uint8_t* dst)
{
    const int stride = w * 4;
    // Chroma of odd sizes rounds up. A 5x3 I420 picture has 15 luma bytes and two 3x2 chroma
    // planes, 27 bytes in all.
    const int halfW = (w + 1) / 2;
    const int halfH = (h + 1) / 2;
    const uint8_t* y = src;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    switch (format) {
    case kCameraFormatI420: {
        const uint8_t* u = y + lumaBytes;
        const uint8_t* v = u + static_cast<size_t>(halfW) * halfH;
        return libyuv::I420ToARGB(y, w, u, halfW, v, halfW, dst, stride, w, h) == 0;
    }
    case kCameraFormatYV12: {
        // V comes before U in this layout; the pointers are swapped here so the I420 call still
        // gets U first.
        const uint8_t* v = y + lumaBytes;
        const uint8_t* u = v + static_cast<size_t>(halfW) * halfH;
        return libyuv::I420ToARGB(y, w, u, halfW, v, halfW, dst, stride, w, h) == 0;
    }
    case kCameraFormatYV16: {
        const uint8_t* v = y + lumaBytes;
        // Chroma is halved across but not down, so each plane has h rows rather than halfH.
        const uint8_t* u = v + static_cast<size_t>(halfW) * h;
        return libyuv::I422ToARGB(y, w, u, halfW, v, halfW, dst, stride, w, h) == 0;
    }
    case kCameraFormatNV12:
        // U and V share one plane as byte pairs, so a chroma row of a picture 5 wide takes 6
        // bytes, not 5.
        return libyuv::NV12ToARGB(y, w, y + lumaBytes, 2 * halfW, dst, stride, w, h) == 0;
    case kCameraFormatNV21:
        return libyuv::NV21ToARGB(y, w, y + lumaBytes, 2 * halfW, dst, stride, w, h) == 0;
    case kCameraFormatUYVY:
        // Four bytes carry two pixels, and an odd last pixel still takes a whole group: a width of
        // 5 gives a 12-byte row.
        return libyuv::UYVYToARGB(src, 4 * halfW, dst, stride, w, h) == 0;
    case kCameraFormatYUY2:
        return libyuv::YUY2ToARGB(src, 4 * halfW, dst, stride, w, h) == 0;
    case kCameraFormatARGB:
        return libyuv::BGRAToARGB(src, stride, dst, stride, w, h) == 0;
    case kCameraFormatBGRA:
    case kCameraFormatExternal:
        // Already in the target byte order with tightly packed rows, so a single copy does.
        std::memcpy(dst, src, static_cast<size_t>(stride) * h);
        return true;
    case kCameraFormatRGB24:
        return libyuv::RGB24ToARGB(src, w * 3, dst, stride, w, h) == 0;
    default:
        return false;
    }
}

} // namespace

CameraFrameConverter::CameraFrameConverter()
    : m_mjpeg(AV_CODEC_ID_MJPEG, "AV_CODEC_ID_MJPEG"), m_h264(AV_CODEC_ID_H264, "AV_CODEC_ID_H264")
{
}

int CameraFrameConverter::ToBGRA(const uint8_t* data, size_t length, int format, int width, int height,
                                 uint8_t* bgra)
{
    // The upper limit keeps the int strides and sizes in range: 16384 * 16384 * 4 is 2^30. A call
    // refused here returns before the fill, so `bgra` keeps its old content.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !bgra)
        return 0;
    int result = 0;
    if (format == kCameraFormatMJPEG) {
        result = decodeToBGRA(m_mjpeg, data, length, width, height, bgra);
    } else if (format == kCameraFormatH264) {
        result = decodeToBGRA(m_h264, data, length, width, height, bgra);
    } else {
        const size_t needed = CameraFrameBytes(format, width, height);
        if (needed == 0) {
            // Unknown format: a black picture.
        } else if (!data || length < needed) {
            TLOG(base::LOG_WARNING) << "Camera frame of " << length << " bytes is shorter than the "
                                    << needed << " its format " << format << " needs; dropped";
        } else if (ConvertRaw(data, format, width, height, bgra)) {
            result = 6;
        }
    }
    // Runs for each kind of failure above, including a conversion that gave up, so old pixels of a
    // reused buffer don't show.
    if (result == 0)
        FillBlack(bgra, width, height);
    return result;
}

int CameraFrameConverter::decodeToBGRA(AvDecoder& decoder, const uint8_t* data, size_t length, int width,
                                       int height, uint8_t* bgra)
{
    const AVFrame* frame = decoder.decode(data, length);
    if (!frame)
        return 0;
    // The conversion below runs with the caller's size, so a smaller decoded picture would be read
    // past the end of its planes.
    if (frame->width != width || frame->height != height) {
        TLOG(base::LOG_WARNING) << "Decoded picture " << frame->width << "x" << frame->height
                                << " does not match the camera's " << width << "x" << height;
        return 0;
    }
    const int stride = width * 4;
    // Motion JPEG decodes to full-range YUV: converted with the full-range
    // matrix, so its colours are not stretched.
    using Convert = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);
    Convert convert = nullptr;
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
        convert = libyuv::I420ToARGB;
        break;
    case AV_PIX_FMT_YUVJ420P:
        convert = libyuv::J420ToARGB;
        break;
    case AV_PIX_FMT_YUV422P:
        convert = libyuv::I422ToARGB;
        break;
    case AV_PIX_FMT_YUVJ422P:
        convert = libyuv::J422ToARGB;
        break;
    // Other layouts, such as 4:4:4 or 10-bit video, are refused here and end as a black picture in
    // ToBGRA.
    default:
        return 0;
    }
    // FFmpeg may pad its rows, so the source strides come from linesize and not from the width.
    return convert(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                   frame->linesize[2], bgra, stride, width, height) == 0
               ? 6
               : 0;
}

size_t CameraFrameConverter::ExternalBytes(int format, int width, int height)
{
    switch (format) {
    case kExternalI420: return CameraFrameBytes(kCameraFormatI420, width, height);
    case kExternalYUY2: return CameraFrameBytes(kCameraFormatYUY2, width, height);
    case kExternalUYVY: return CameraFrameBytes(kCameraFormatUYVY, width, height);
    case kExternalRGBA:
    case kExternalBGRA: return CameraFrameBytes(kCameraFormatBGRA, width, height);
    default: return 0;
    }
}

// No length is passed in, so `data` has to be checked against ExternalBytes beforehand. On false
// the content of `bgra` is not a usable picture.
bool CameraFrameConverter::ExternalToBGRA(const uint8_t* data, int format, int width, int height, uint8_t* bgra)
{
    if (!data || !bgra || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    const int stride = width * 4;
    switch (format) {
    case kExternalI420:
        return ConvertRaw(data, kCameraFormatI420, width, height, bgra);
    case kExternalYUY2:
        return ConvertRaw(data, kCameraFormatYUY2, width, height, bgra);
    case kExternalUYVY:
        return ConvertRaw(data, kCameraFormatUYVY, width, height, bgra);
    case kExternalRGBA:
        // R G B A bytes: libyuv's "ABGR".
        return libyuv::ABGRToARGB(data, stride, bgra, stride, width, height) == 0;
    case kExternalBGRA:
        std::memcpy(bgra, data, static_cast<size_t>(stride) * height);
        return true;
    default:
        return false;
    }
}

} // namespace tandrel::media
