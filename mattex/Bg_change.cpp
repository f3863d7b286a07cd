/*
 * Builds and copies the background replacer. Each constructor records its background kind in
 * bg_image, and those for raw frames allocate their frame images first. All but the copy
 * constructor then run construct, which picks a device, reads the model, fixes its input shape,
 * records the input and output geometry and creates the inference request. Unsupported model
 * shapes throw, so no half-built instance remains. Copying repeats none of this work: images are
 * cloned while the compiled network is shared.
 */
#include "Bg_change.h"

#include "DebugLog.h"
#include "ExecutableNetwork.h"
#include "InferRequest.h"
#include "InferenceCore.h"
#include "InferenceNetwork.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

// A picture background is kept as 8-bit BGR; grey and BGRA pictures are
// converted here, since the blend walks the picture three bytes per pixel.
cv::Mat bgrPicture(const cv::Mat &picture)
{
    // An empty picture yields an empty Mat, not an exception. Types other than the two converted
    // ones are cloned unchanged; the clone matters because a plain Mat copy shares pixels, and
    // later edits by the caller would show in the background.
    cv::Mat bgr;
    if (picture.empty())
        return bgr;
    if (picture.type() == CV_8UC1)
        cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
    else if (picture.type() == CV_8UC4)
        cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = picture.clone();
    return bgr;
}

void allocateRawImages(Bg_change &bg, int rows, int cols)
{
    // The raw constructors call this before construct, so a bad frame size is rejected before any
    // model is loaded.
    if (rows <= 0 || cols <= 0)
        throw std::invalid_argument("Frame rows and cols must be positive");
    bg.bgr_frame = cv::Mat::zeros(rows, cols, CV_8UC3);
    bg.yuv_input = cv::Mat::zeros(rows, cols, CV_8UC3);
    bg.rgb_input = cv::Mat::zeros(rows, cols, CV_8UC3);
    bg.rgba_input = cv::Mat::zeros(rows, cols, CV_8UC4);
}

}  // namespace

Bg_change::Bg_change(cv::String model, cv::Mat background_picture)
    : model_path(std::move(model)), background(bgrPicture(background_picture)), bg_image(1)
{
    construct(Construction::PictureOnly);
}

Bg_change::Bg_change(cv::String model, cv::Mat background_picture, int rows, int cols, cv::String format_)
    : model_path(std::move(model)), format(std::move(format_)), background(bgrPicture(background_picture)),
      bg_image(1)
{
    allocateRawImages(*this, rows, cols);
    construct(Construction::Raw);
}

Bg_change::Bg_change(cv::String model, cv::Vec3b color, int rows, int cols, cv::String format_)
    : model_path(std::move(model)), format(std::move(format_)), bg_color(color), bg_image(0)
{
    allocateRawImages(*this, rows, cols);
    construct(Construction::Raw);
}

Bg_change::Bg_change(cv::String model, int rows, int cols, cv::String format_)
    : model_path(std::move(model)), format(std::move(format_)), bg_image(2)
{
    allocateRawImages(*this, rows, cols);
    construct(Construction::Raw);
}

Bg_change::~Bg_change() = default;

void Bg_change::construct(Construction kind)
{
    core = std::make_shared<mattex::InferenceCore>();
    device = mattex::chooseDevice(core->getAvailableDevices(), kind == Construction::PictureOnly);

    network = core->readNetwork(model_path);
    auto shapes = network->getInputShapes();
    if (shapes.empty())
        throw std::runtime_error("The model has no input");
    auto &input = *shapes.begin();
    if (input.second.size() != 4)
        throw std::runtime_error("Unexpected input shape. Only 4D input blobs are supported.");
    input_name = input.first;
    // Dimensions are batch, channels, height, width, and one frame is processed per inference. An
    // input of 1 x 3 x 144 x 256 gives image_h 144, image_w 256 and "rect".
    input.second[0] = 1;
    image_h = static_cast<int>(input.second[2]);
    image_w = static_cast<int>(input.second[3]);
    model_type = image_h == image_w ? "square" : "rect";
    // The shapes are a local copy, so the batch of 1 takes effect only through this call. It comes
    // before the outputs are read because their dimensions can depend on the input's.
    network->reshape(shapes);

    const auto &outputs = network->getOutputsInfo();
    if (outputs.size() != 1)
        throw std::runtime_error("Demo supports topologies only with 1 output");
    output_name = outputs.front().first;
    const auto &dims = outputs.front().second;
    if (dims.size() == 3) {
        // Zero marks an output without a class dimension: 1 x 128 x 128 gives 0, 128, 128, whereas
        // 1 x 2 x 128 x 128 gives 2, 128, 128.
        out_channels = 0;
        out_height = static_cast<int>(dims[1]);
        out_width = static_cast<int>(dims[2]);
    } else if (dims.size() == 4) {
        out_channels = static_cast<int>(dims[1]);
        out_height = static_cast<int>(dims[2]);
        out_width = static_cast<int>(dims[3]);
    } else {
        throw std::runtime_error("Unexpected output blob shape. Only 4D and 3D output blobs aresupported.");
    }

    executable_network = core->loadNetwork(*network, device);
    infer_request = executable_network->createInferRequest();
}

Bg_change::Bg_change(const Bg_change &other)
{
    // Members are assigned in the body, not in an initialiser list, so that the source is read
    // only under its lock. The copy keeps its own, fresh mutex.
    std::lock_guard<std::mutex> lock(other.frame_mutex);
    model_path = other.model_path;
    format = other.format;
    background = other.background.clone();
    bg_color = other.bg_color;
    debug = other.debug;
    blur_kernel = other.blur_kernel;
    skip_rate = other.skip_rate;
    image_h = other.image_h;
    image_w = other.image_w;
    output_frame = other.output_frame.clone();
    device = other.device;
    mask_crop = other.mask_crop.clone();
    bgr_frame = other.bgr_frame.clone();
    rgb_input = other.rgb_input.clone();
    rgba_input = other.rgba_input.clone();
    yuv_input = other.yuv_input.clone();
    mask = other.mask.clone();
    prev_mask = other.prev_mask.clone();
    mask_weight = other.mask_weight;
    prev_mask_weight = other.prev_mask_weight;
    model_type = other.model_type;
    bg_image = other.bg_image;
    frame_count = other.frame_count;
    pad_top = other.pad_top;
    pad_bottom = other.pad_bottom;
    pad_left = other.pad_left;
    pad_right = other.pad_right;
    // These are pointer copies, so both instances run their inference through the same request
    // object.
    infer_request = other.infer_request;
    executable_network = other.executable_network;
    network = other.network;
    core = other.core;
    input_name = other.input_name;
    output_name = other.output_name;
    out_channels = other.out_channels;
    out_height = other.out_height;
    out_width = other.out_width;
    m_backgroundFallbackLogged = other.m_backgroundFallbackLogged;
}

void Bg_change::save_log(bool debug_)
{
    // Set before logRecord is called, since that writes nothing while debug is off. Switching off
    // silences this instance only and leaves the shared log open.
    debug = debug_;
    if (!debug)
        return;
    mattex::DebugLog::open();
    logRecord("Debug logging initialized!");
}

void Bg_change::logRecord(const std::string &record) const
{
    if (debug)
        mattex::DebugLog::write(record);
}
