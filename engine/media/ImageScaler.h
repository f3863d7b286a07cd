#pragma once

// One libswscale context fixed to a source and a destination size and
// format (ScaleImageFormat codes; other codes convert nothing).

#include "base/RefCounted.h"
#include "tandrel/ImageScale.h"

struct SwsContext;

namespace tandrel::media {

class ImageScaler : public base::RefCountedThreadSafe<ImageScaler> {
public:
    explicit ImageScaler(const ScaleImageConfig& config);
    virtual ~ImageScaler();

    // Writes the output size to the request and converts; see ScaleImage.
    void ScaleImage(ScaleImageRequest* request);

private:
    // `srcPlanes` and `srcStrides`: the request's I420 source picture.
    void scaleI420Packed(ScaleImageRequest* request, const uint8_t* const srcPlanes[3], const int srcStrides[3]);

    SwsContext* m_context = nullptr;
    const ScaleImageConfig m_config;
};

// Bilinear resize of a 32-bit picture (any byte order) with libyuv.
void ScaleImageARGB(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight);

} // namespace tandrel::media
