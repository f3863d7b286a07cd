/*
 * Resizes pictures, either through a libswscale context built once per ImageScaler or with a
 * single libyuv call. The constructor leaves the context null when a size or format is unusable,
 * and ScaleImage then only reports the output size. Output in BGRA goes straight to the caller's
 * buffer, while I420 to I420 goes through padded scratch planes in scaleI420Packed. A context
 * can't serve two sws_scale calls at once, so calls on one scaler must be serialised, as the
 * exports do with the handle's lock.
 */
#include "media/ImageScaler.h"

#include "base/Logging.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tandrel::media {

namespace {

AVPixelFormat PixelFormatOf(int code)
{
    switch (code) {
    case kScaleImageI420:
        return AV_PIX_FMT_YUV420P;
    case kScaleImageBGRA:
        return AV_PIX_FMT_BGRA;
    default:
        return AV_PIX_FMT_NONE;
    }
}

int RoundUpEven(int value)
{
    // Adds one and clears the lowest bit: 101 becomes 102, and 102 stays 102.
    return (value + 1) & ~1;
}

bool IsI420ToI420(const ScaleImageConfig& config)
{
    return config.srcFormat == kScaleImageI420 && config.dstFormat == kScaleImageI420;
}

// Memory from calloc has to go back through free; the default deleter would use delete.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Plane = std::unique_ptr<uint8_t, FreeDeleter>;

// The result is null when the allocation fails, so the caller has to test it.
Plane ZeroedPlane(size_t bytes)
{
    return Plane(static_cast<uint8_t*>(std::calloc(bytes, 1)));
}

} // namespace

ImageScaler::ImageScaler(const ScaleImageConfig& config) : m_config(config)
{
    const AVPixelFormat source = PixelFormatOf(config.srcFormat);
    const AVPixelFormat destination = PixelFormatOf(config.dstFormat);
    if (source == AV_PIX_FMT_NONE || destination == AV_PIX_FMT_NONE || config.srcWidth <= 0 ||
        config.srcHeight <= 0 || config.dstWidth <= 0 || config.dstHeight <= 0)
        return;
    // I420 output is packed at an even size: scale to that size, so the
    // rounded-up last row and column hold picture, not zeros.
    const bool packed = IsI420ToI420(config);
    // Must match the rounding in scaleI420Packed, which copies that many rows and columns: a
    // 101x75 target is scaled to 102x76.
    const int width = packed ? RoundUpEven(config.dstWidth) : config.dstWidth;
    const int height = packed ? RoundUpEven(config.dstHeight) : config.dstHeight;
    m_context = sws_getContext(config.srcWidth, config.srcHeight, source, width, height, destination,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
}

ImageScaler::~ImageScaler()
{
    // Accepts the null context of a scaler whose config was refused.
    sws_freeContext(m_context);
}

void ImageScaler::ScaleImage(ScaleImageRequest* request)
{
    if (!request)
        return;
    // Set before the buffer checks, so a request without a source still learns the configured
    // size. scaleI420Packed later replaces both with the even size.
    request->outWidth = m_config.dstWidth;
    request->outHeight = m_config.dstHeight;
    if (!m_context || !request->src)
        return;
    const int w = m_config.srcWidth;
    const int h = m_config.srcHeight;
    const uint8_t* y = request->src;
    // The source planes follow one another without row padding: at 640x480, U starts at byte
    // 307200 and V at 384000. For a BGRA source these pointers are not used.
    const uint8_t* u = y + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    const uint8_t* i420Planes[3] = {y, u, v};
    const int i420Strides[3] = {w, w / 2, w / 2};

    if (m_config.srcFormat == kScaleImageI420 && m_config.dstFormat == kScaleImageBGRA) {
        if (!request->dst)
            return;
        uint8_t* dstPlanes[1] = {request->dst};
        const int dstStrides[1] = {m_config.dstWidth * 4};
        sws_scale(m_context, i420Planes, i420Strides, 0, h, dstPlanes, dstStrides);
    } else if (m_config.srcFormat == kScaleImageBGRA && m_config.dstFormat == kScaleImageBGRA) {
        if (!request->dst)
            return;
        const uint8_t* srcPlanes[1] = {request->src};
        const int srcStrides[1] = {w * 4};
        uint8_t* dstPlanes[1] = {request->dst};
        const int dstStrides[1] = {m_config.dstWidth * 4};
        sws_scale(m_context, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides);
    } else if (IsI420ToI420(m_config)) {
        scaleI420Packed(request, i420Planes, i420Strides);
    }
}

void ImageScaler::scaleI420Packed(ScaleImageRequest* request, const uint8_t* const srcPlanes[3],
                                  const int srcStrides[3])
{
    const int outWidth = RoundUpEven(m_config.dstWidth);
    const int outHeight = RoundUpEven(m_config.dstHeight);
    // Written before `dst` is tested, so a request without a destination learns the size to
    // allocate: 102x76 needs 7752 + 2 * 1938 = 11628 bytes.
    request->outWidth = outWidth;
    request->outHeight = outHeight;

    // Scratch planes with room past each row and below the last one:
    // libswscale's vector code may write beyond the visible width.
    const int lumaStride = (((outWidth + 79) & ~15) + 31) & ~31;
    const int chromaStride = lumaStride / 2;
    const int paddedHeight = (outHeight + 15) & ~15;
    Plane luma = ZeroedPlane(static_cast<size_t>(paddedHeight + 64) * lumaStride);
    Plane chromaU = ZeroedPlane(static_cast<size_t>(paddedHeight / 2 + 32) * chromaStride);
    Plane chromaV = ZeroedPlane(static_cast<size_t>(paddedHeight / 2 + 32) * chromaStride);
    if (!luma || !chromaU || !chromaV)
        base::LogPrintf(base::LOG_ERROR, "image_scaler", "ScaleImage", __LINE__, " %d:%s malloc Failed...", __LINE__,
                        "ScaleImage");
    // A missing destination is caught here together with failed allocations; either way nothing is
    // converted.
    if (!luma || !chromaU || !chromaV || !request->dst) {
        base::LogPrintf(base::LOG_ERROR, "image_scaler", "ScaleImage", __LINE__,
                        " %d:%s Error with any of the destination buffers...", __LINE__, "ScaleImage");
        return;
    }

    uint8_t* scratch[3] = {luma.get(), chromaU.get(), chromaV.get()};
    const int scratchStrides[3] = {lumaStride, chromaStride, chromaStride};
    sws_scale(m_context, srcPlanes, srcStrides, 0, m_config.srcHeight, scratch, scratchStrides);

    uint8_t* out = request->dst;
    // Copies only the visible part of each row, which drops the scratch padding.
    for (int row = 0; row < outHeight; ++row, out += outWidth)
        std::memcpy(out, luma.get() + static_cast<size_t>(row) * lumaStride, static_cast<size_t>(outWidth));
    // `out` runs on from the last luma row, so U and then V follow without a gap.
    for (uint8_t* plane : {chromaU.get(), chromaV.get()})
        for (int row = 0; row < outHeight / 2; ++row, out += outWidth / 2)
            std::memcpy(out, plane + static_cast<size_t>(row) * chromaStride, static_cast<size_t>(outWidth / 2));
}

void ScaleImageARGB(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight)
{
    // Both pictures need rows of exactly width * 4 bytes. A failure is only logged, so the caller
    // gets no sign of it.
    const int result = libyuv::ARGBScale(src, srcWidth * 4, srcWidth, srcHeight, dst, dstWidth * 4, dstWidth,
                                         dstHeight, libyuv::kFilterBilinear);
    if (result != 0)
        TLOG(base::LOG_ERROR) << "ScaleImage error - " << result;
}

} // namespace tandrel::media
