/*
 * Registers the picture resource once, on the first call, through a function-local static whose
 * initialisation C++ makes thread-safe.
 */
#include "ImagesResource.h"

#include <QtGlobal>

void kcInitImages()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    Q_UNUSED(registered);
}
