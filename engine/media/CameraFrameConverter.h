#pragma once

// Turns camera frames of every pixel format the camera layer reports into
// 32-bit BGRA pictures (BT.601), decoding Motion JPEG and H.264 with FFmpeg.
// One decoder context per codec for the converter's life. One thread at a time.

#include "media/AvCodec.h"

#include <cstddef>
#include <cstdint>

namespace tandrel::media {

// Pixel format codes of frames the main program hands in.
enum ExternalPixelFormat : int {
    kExternalI420 = 1,
    kExternalYUY2 = 2,
    kExternalUYVY = 3,
    kExternalRGBA = 4,
    kExternalBGRA = 6,
};

class CameraFrameConverter {
public:
    CameraFrameConverter();

    // Converts one camera frame of `format` (CameraPixelFormat) and the given
    // size into `bgra`, which holds width * height * 4 bytes. Returns 6 when
    // the picture was converted, or 0 when it is black: unknown format, a
    // frame shorter than its format needs, a failed decode or a decoded
    // picture of another size or layout.
    int ToBGRA(const uint8_t* data, size_t length, int format, int width, int height, uint8_t* bgra);

    // Converts a frame of an ExternalPixelFormat code; false for other codes.
    // The caller vouches that `data` holds a whole picture of that size.
    static bool ExternalToBGRA(const uint8_t* data, int format, int width, int height, uint8_t* bgra);

    // Bytes a whole picture of an ExternalPixelFormat code holds (chroma of
    // odd sizes rounded up, as libyuv reads it); 0 for other codes or sizes.
    static size_t ExternalBytes(int format, int width, int height);

private:
    int decodeToBGRA(AvDecoder& decoder, const uint8_t* data, size_t length, int width, int height,
                     uint8_t* bgra);

    AvDecoder m_mjpeg;
    AvDecoder m_h264;
};

} // namespace tandrel::media
