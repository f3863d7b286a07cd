#pragma once

#include <string>

namespace mattex {

// The shipped segmentation models, picked by the configured model size
// ("BackgroundReplacementModelWidth" x "BackgroundReplacementModelHeight"):
// 256 x 144 the landscape model, 256 x 256 the general one. Returns the file
// name inside the models folder, or an empty name for a size no model has
// (constructing a remover with it then fails).
std::string segmentationModelFile(int modelWidth, int modelHeight);

// True for a model width that a shipped model has.
bool isShippedModelWidth(int modelWidth);

}  // namespace mattex
