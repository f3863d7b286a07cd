#include "VideoWindowImages.h"

#include "ImagesResource.h"

#include <QtGlobal>

void kcInitVideoWindowImages()
{
    static const bool registered = [] {
        kcInitImages();
        Q_INIT_RESOURCE(VideoWindowImages);
        return true;
    }();
    Q_UNUSED(registered);
}

// Named by the library's link options so that the program keeps this object.
extern "C" void kcVideoWindowImagesAnchor() { kcInitVideoWindowImages(); }
