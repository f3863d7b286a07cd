/*
 * Prepares background pictures and builds the Bg_change object that replaces or blurs the
 * background. coveringCut and bgrPicture turn a QImage into a filled, BGR-ordered matrix;
 * modelSettings reads the model's size, skip rate and path from the configuration, and create
 * combines these into a ready object. Failure shows as a null pointer, because exceptions are
 * caught inside create.
 */
#include "BackgroundRemoval.h"

#include "Bg_change.h"
#include "ConfigFileParser.h"
#include "Folders.h"
#include "MeetingInterface.h"
#include "ModelChoice.h"

#include <algorithm>
#include <exception>

namespace BackgroundRemoval {

namespace {
int configNumber(const char *key)
{
    // A missing or non-numeric entry gives 0, as toInt() does on failure.
    return ConfigFileParser::getInstance()
        ->getConfigElementsValue(QStringLiteral("TandrelSettings"), QString::fromLatin1(key))
        .toInt();
}
} // namespace

QImage coveringCut(const QImage &picture, int width, int height)
{
    if (picture.isNull() || width <= 0 || height <= 0)
        return QImage();
    // The larger ratio makes both sides cover the target: 1600 x 1200 for 1280 x 720 gives 0.8 and
    // 0.6, so the picture becomes 1280 x 960 and loses 120 rows at top and bottom.
    const float scale = std::max(float(width) / float(picture.width()), float(height) / float(picture.height()));
    // int() cuts off fractions, so rounding could leave a side one pixel short. max() prevents
    // that; copy() would otherwise fill the gap with empty pixels.
    const int scaledWidth = std::max(width, int(float(picture.width()) * scale));
    const int scaledHeight = std::max(height, int(float(picture.height()) * scale));
    const QImage scaled =
        picture.scaled(scaledWidth, scaledHeight, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    return scaled.copy((scaled.width() - width) / 2, (scaled.height() - height) / 2, width, height);
}

cv::Mat bgrPicture(const QImage &picture)
{
    if (picture.isNull())
        return cv::Mat();
    const QImage bgr = picture.convertToFormat(QImage::Format_RGB888).rgbSwapped();
    // The matrix merely borrows the QImage's memory, which goes away on return, so clone() makes a
    // copy of its own. The line length is passed because QImage pads rows to 4 bytes: 5 pixels
    // take 15 bytes but occupy 16.
    return cv::Mat(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar *>(bgr.constBits()), size_t(bgr.bytesPerLine()))
        .clone();
}

ModelSettings modelSettings()
{
    ModelSettings settings;
    settings.modelWidth = configNumber("BackgroundReplacementModelWidth");
    settings.modelHeight = configNumber("BackgroundReplacementModelHeight");
    settings.skipRate = configNumber("BackgroundReplacementSkipRate");
    const std::string modelFile = mattex::segmentationModelFile(settings.modelWidth, settings.modelHeight);
    // With no model file for this size, modelPath stays empty.
    if (!modelFile.empty())
        settings.modelPath =
            (Folders::applicationDataFolder() + QStringLiteral("/bgrp/models/")).toStdString() + modelFile;
    return settings;
}

std::unique_ptr<Bg_change> create(const QString &type, const cv::Mat &background, int width, int height)
{
    return create(type, background, width, height, modelSettings());
}

std::unique_ptr<Bg_change> create(const QString &type, const cv::Mat &background, int width, int height,
                                  const ModelSettings &settings)
{
    std::unique_ptr<Bg_change> remover;
    try {
        // The comparison is case-sensitive, and the background is used for "Image" alone.
        // Bg_change takes height before width, the reverse of this function's order.
        if (type == QLatin1String("Image"))
            remover = std::make_unique<Bg_change>(settings.modelPath, background, height, width, "BGRA");
        else if (type == QLatin1String("Blur"))
            remover = std::make_unique<Bg_change>(settings.modelPath, height, width, "BGRA");
        // An unknown type returns null without a log entry.
        if (!remover)
            return nullptr;
        remover->skip_rate = settings.skipRate;
        // These take the model's input size, not the picture size given to the constructor.
        remover->image_h = settings.modelHeight;
        remover->image_w = settings.modelWidth;
        remover->save_log(false);
    } catch (const std::exception &error) {
        MeetingInterface::LogMessage(eLogSeverity(4), "backgroundremoval", __func__, __LINE__,
                                     "Background Replacement Initialization Error - %s", error.what());
        return nullptr;
    } catch (...) {
        // Catches whatever is thrown that does not derive from std::exception, so the caller needs
        // just the null check.
        MeetingInterface::LogMessage(eLogSeverity(4), "backgroundremoval", __func__, __LINE__,
                                     "Background Replacement Initialization Error - %s", "unknown");
        return nullptr;
    }
    return remover;
}

} // namespace BackgroundRemoval
