#pragma once

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>
#include <string>

class Bg_change;

// Building libmattex's background remover for camera frames, shared by the
// camera driver's local picture and the preferences window's preview.
namespace BackgroundRemoval {

// The picture scaled to cover width x height (aspect ratio kept) and cut
// around its centre; null for an unreadable picture or an empty size.
QImage coveringCut(const QImage &picture, int width, int height);

// A picture as the remover's three-channel BGR background; empty when null.
cv::Mat bgrPicture(const QImage &picture);

// The model file, model size and skip rate of the configuration file.
struct ModelSettings {
    std::string modelPath;
    int modelWidth = 0;
    int modelHeight = 0;
    int skipRate = 0;
};
ModelSettings modelSettings();

// A remover for the choice type ("Blur", or "Image" with `background` of the
// frame's size) and width x height "BGRA" frames, with the model, model size
// and skip rate of the configuration file; null (and logged) for any other
// type or when the model cannot be set up.
std::unique_ptr<Bg_change> create(const QString &type, const cv::Mat &background, int width, int height);
// The same with settings read before (the configuration file is read on the
// GUI thread only); never throws.
std::unique_ptr<Bg_change> create(const QString &type, const cv::Mat &background, int width, int height,
                                  const ModelSettings &settings);

} // namespace BackgroundRemoval
