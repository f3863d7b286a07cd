// Segmentation: the frame scaled to the model input, the model run and its
// classes decoded, and the mask brought back to the frame's size.
#include "Bg_change.h"

#include "InferRequest.h"

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

// The mask's blocky edges are softened by a Gaussian whose kernel grows with
// the frame, so that the edge looks equally soft at every camera resolution.
int kernelForFrame(int rows, int cols)
{
    const int longer = std::max(rows, cols);
    if (longer <= 360)
        return 5;
    if (longer <= 720)
        return 11;
    return 13;
}

// (256 - class) mod 256: background 0, person 255, further classes 254, 253...
uchar maskValue(unsigned cls)
{
    return static_cast<uchar>((256u - (cls & 0xffu)) & 0xffu);
}

// A class index given as a float; a negative or NaN index counts as background.
unsigned classIndex(float value)
{
    if (!(value > 0.0f))
        return 0;
    return static_cast<unsigned>(std::min(value, 255.0f));
}

}  // namespace

float Bg_change::resize_mattex(cv::Mat in, cv::Mat &out)
{
    if (model_type != "square") {
        cv::resize(in, out, cv::Size(image_w, image_h), 0, 0, cv::INTER_AREA);
        return 1.0f;
    }
    const int side = in.rows <= in.cols ? image_w : image_h;
    const float s = static_cast<float>(static_cast<double>(side) / std::max(in.rows, in.cols));
    cv::resize(in, out, cv::Size(), s, s, cv::INTER_AREA);
    return s;
}

cv::Mat Bg_change::Pad(cv::Mat in)
{
    // The borders are clamped at zero: a caller that makes image_w and
    // image_h differ for a square model would otherwise ask for negative ones.
    if (in.rows > in.cols) {
        pad_left = (in.rows - in.cols) / 2;
        pad_right = std::max(0, image_w - in.cols - pad_left);
        pad_top = pad_bottom = 0;
    } else {
        pad_top = (in.cols - in.rows) / 2;
        pad_bottom = std::max(0, image_h - in.rows - pad_top);
        pad_left = pad_right = 0;
    }
    cv::Mat out;
    cv::copyMakeBorder(in, out, pad_top, pad_bottom, pad_left, pad_right, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

cv::Mat Bg_change::aiInfer(cv::Mat input, cv::Mat &mask_)
{
    cv::Mat model_input = model_type == "square" ? Pad(input) : input.clone();
    logRecord("AI INFERENCE STARTING  " + input_name);
    infer_request->setBlob(input_name, model_input);
    logRecord("AI INFERENCE BLOB CREATED  " + input_name);
    infer_request->infer();
    logRecord("AI INFERENCE INFER DONE");
    const cv::Mat &output = infer_request->getBlob(output_name);
    logRecord("AI INFERENCE INFER RESULT OBTAINED");

    // The decode walks the output the model really gave and stays inside the
    // mask, whatever sizes a caller set in image_w and image_h.
    const int dims = out_channels == 0 ? 3 : 4;
    if (output.type() != CV_32F || output.dims != dims)
        throw std::runtime_error("Unexpected output blob from the model");
    const int channels = out_channels == 0 ? 1 : std::min(out_channels, output.size[1]);
    const int height = std::min({out_height, output.size[dims - 2], mask_.rows});
    const int width = std::min({out_width, output.size[dims - 1], mask_.cols});
    const size_t plane = static_cast<size_t>(output.size[dims - 2]) * output.size[dims - 1];
    const size_t stride = output.size[dims - 1];
    const float *data = output.ptr<float>();
    for (int r = 0; r < height; ++r) {
        uchar *row = mask_.ptr<uchar>(r);
        for (int c = 0; c < width; ++c) {
            const size_t at = r * stride + c;
            unsigned cls = 0;
            if (out_channels < 2) {
                cls = classIndex(data[at]);
            } else {
                float best = -1.0f;
                for (int k = 0; k < channels; ++k) {
                    const float value = data[k * plane + at];
                    if (value > best) {
                        best = value;
                        cls = static_cast<unsigned>(k);
                    }
                }
            }
            row[c] = maskValue(cls);
        }
    }
    return mask_;
}

void Bg_change::computeMask(const cv::Mat &frame)
{
    blur_kernel = kernelForFrame(frame.rows, frame.cols);
    cv::Mat model_mask = cv::Mat::zeros(image_h, image_w, CV_8UC1);
    cv::Mat scaled;
    resize_mattex(frame, scaled);

    const auto started = std::chrono::steady_clock::now();
    try {
        aiInfer(scaled, model_mask);
    } catch (const std::exception &e) {
        // A failed inference costs only this frame's mask: all background.
        model_mask.setTo(0);
        std::cout << e.what() << std::flush;
        logRecord(std::string("AI ERROR ") + (e.what() ? e.what() : "(null)"));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (debug)
        logRecord(fmt::format("AI INFER TIME {}", ms.count() / 1000.0));

    // The crop must stay inside the model mask; with paddings the caller's
    // sizes made impossible the whole mask is used.
    const cv::Rect whole(0, 0, model_mask.cols, model_mask.rows);
    cv::Rect crop = cv::Rect(pad_left, pad_top, image_w - pad_left - pad_right, image_h - pad_top - pad_bottom) & whole;
    if (crop.empty())
        crop = whole;
    mask_crop = model_mask(crop);
    cv::resize(mask_crop, mask, frame.size(), 0, 0, cv::INTER_NEAREST);

    if (frame_count != 0) {
        if (!prev_mask.empty() && prev_mask.size() == mask.size())
            cv::addWeighted(mask, mask_weight, prev_mask, prev_mask_weight, 0.0, mask);
        prev_mask = mask.clone();
    }
}

cv::Mat Bg_change::alphaFromMask(const cv::Mat &mask_) const
{
    cv::Mat soft;
    cv::GaussianBlur(mask_, soft, cv::Size(blur_kernel, blur_kernel), 0, 0, cv::BORDER_REFLECT_101);
    cv::Mat alpha;
    cv::cvtColor(soft, alpha, cv::COLOR_GRAY2BGR);
    return alpha;
}
