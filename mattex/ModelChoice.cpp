#include "ModelChoice.h"

namespace mattex {
namespace {

struct ShippedModel {
    int width;
    int height;
    const char *file;
};

// Masks get much worse away from a model's native size, so only native sizes map.
constexpr ShippedModel kModels[] = {
    {256, 144, "selfie_segmentation_landscape.onnx"},
    {256, 256, "selfie_segmentation.onnx"},
};

}  // namespace

std::string segmentationModelFile(int modelWidth, int modelHeight)
{
    for (const ShippedModel &m : kModels)
        if (m.width == modelWidth && m.height == modelHeight)
            return m.file;
    return {};
}

bool isShippedModelWidth(int modelWidth)
{
    for (const ShippedModel &m : kModels)
        if (m.width == modelWidth)
            return true;
    return false;
}

}  // namespace mattex
