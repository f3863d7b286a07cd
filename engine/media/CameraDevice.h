#pragma once

// Cameras in place of the platform's camera-device layer. A device reports
// its real format through OnFrameInfo while it is allocated and delivers
// frames on its own thread between Start and Stop.
//
// Real cameras are the V4L2 capture devices /dev/video*. Synthetic cameras,
// for tests and machines without one, are listed only while the environment
// variable KC_SYNTHETIC_CAMERA is set: "all" lists one per pixel format below,
// a comma-separated list of codes ("9,15") lists those, anything else one
// YUY2 camera. Their identifiers are "synthetic:<code>".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::media {

// Pixel format codes of camera frames.
enum CameraPixelFormat : int {
    kCameraFormatUnknown = 0,
    kCameraFormatI420 = 1,  // planar 4:2:0, Y U V
    kCameraFormatYV12 = 2,  // planar 4:2:0, Y V U
    kCameraFormatYV16 = 3,  // planar 4:2:2, Y V U
    kCameraFormatNV12 = 6,
    kCameraFormatNV21 = 7,
    kCameraFormatUYVY = 8,
    kCameraFormatYUY2 = 9,
    kCameraFormatARGB = 10, // bytes A R G B
    kCameraFormatBGRA = 11, // bytes B G R A
    kCameraFormatRGB24 = 13, // bytes B G R
    kCameraFormatExternal = 14, // BGRA made by the main program
    kCameraFormatMJPEG = 15,
    kCameraFormatH264 = 16,
};

// Bytes a whole uncompressed frame of `format` needs, 0 for compressed or
// unknown formats and for sizes outside 1..16384.
size_t CameraFrameBytes(int format, int width, int height);

struct CameraName {
    std::string name;
    std::string id;
};

struct CameraFormat {
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int pixelFormat = kCameraFormatUnknown;
    int delay = 0;
};

// Called on the device's thread; must return quickly.
class CameraEventHandler {
public:
    virtual ~CameraEventHandler() = default;
    virtual void OnIncomingCapturedFrame(const uint8_t* data, size_t length, const CameraFormat& format,
                                         int64_t timeMs) = 0;
    virtual void OnError() = 0;
    // Called from Allocate, on the caller's thread.
    virtual void OnFrameInfo(const CameraFormat& format) = 0;
};

class CameraDevice {
public:
    virtual ~CameraDevice() = default;

    // Every camera of the machine, real ones first.
    static std::vector<CameraName> List();
    // Null when `name` is no camera of List().
    static std::unique_ptr<CameraDevice> Create(const CameraName& name);

    // Opens the camera for the size and rate asked (the camera may give
    // another one, reported through OnFrameInfo). False when it cannot.
    virtual bool Allocate(int width, int height, int frameRate, CameraEventHandler* handler) = 0;
    virtual void Start() = 0;
    // Returns once no frame is being delivered any more.
    virtual void Stop() = 0;
    virtual void DeAllocate() = 0;
};

} // namespace tandrel::media
