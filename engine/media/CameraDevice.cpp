/*
 * Computes raw frame sizes and joins the synthetic and V4L2 cameras behind one list and one
 * factory. The identifier alone decides who creates a device: what lacks the synthetic prefix goes
 * to the V4L2 factory, which turns down other paths.
 */
#include "media/CameraDevice.h"

#include "media/CameraDeviceSynthetic.h"
#include "media/CameraDevice_v4l2.h"

namespace tandrel::media {

namespace {
// Bounds the sizes below: 16384 * 16384 * 4 is 1 GiB.
constexpr int kMaxDimension = 16384;
} // namespace

size_t CameraFrameBytes(int format, int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return 0;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // Rounded up so an odd edge keeps its chroma: 5x3 in I420 takes 15 + 2 * 3 * 2 = 27 bytes.
    const size_t halfW = (w + 1) / 2;
    const size_t halfH = (h + 1) / 2;
    switch (format) {
    case kCameraFormatI420:
    case kCameraFormatYV12:
        return w * h + 2 * halfW * halfH;
    case kCameraFormatYV16:
        return w * h + 2 * halfW * h;
    case kCameraFormatNV12:
    case kCameraFormatNV21:
        return w * h + 2 * halfW * halfH;
    case kCameraFormatUYVY:
    case kCameraFormatYUY2:
        // Two pixels share four bytes, so width 5 takes 12 bytes a row.
        return 2 * halfW * 2 * h;
    case kCameraFormatARGB:
    case kCameraFormatBGRA:
    case kCameraFormatExternal:
        return w * h * 4;
    case kCameraFormatRGB24:
        return w * h * 3;
    default:
        return 0;
    }
}

std::vector<CameraName> CameraDevice::List()
{
    std::vector<CameraName> names = ListV4l2Cameras();
    for (CameraName& name : ListSyntheticCameras())
        names.push_back(std::move(name));
    return names;
}

std::unique_ptr<CameraDevice> CameraDevice::Create(const CameraName& name)
{
    if (IsSyntheticCameraId(name.id))
        return CreateSyntheticCamera(name.id);
    return CreateV4l2Camera(name.id);
}

} // namespace tandrel::media
