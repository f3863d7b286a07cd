#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace mattex {
class ExecutableNetwork;
class InferRequest;
class InferenceCore;
class InferenceNetwork;
}  // namespace mattex

// Replaces the background of camera frames behind the person found by a
// segmentation model: by a colour, a picture or a blur of the frame itself.
//
// An instance is bound at construction to one model file (ONNX, one input
// 1 x 3 x H x W of BGR pixel values 0..255, one output of per-pixel class
// scores 1 x C x h x w or class indices 1 x h x w; class 1 is the person), one
// background kind and, for raw buffers, one frame size and pixel format.
// Construction throws std::runtime_error or cv::Exception when the model
// cannot be used; no instance exists then.
//
// Threads: an instance serves one frame at a time. change(cv::Mat) serialises
// its callers on frame_mutex; change(unsigned char*) takes no lock and must not
// overlap any other call on the instance. A copy shares the compiled network
// with its source, so the two must not process frames at the same time.
class Bg_change {
public:
    // Picture background, for change(cv::Mat) only; always runs on the CPU.
    Bg_change(cv::String model, cv::Mat background_picture);
    // Picture background for raw frames of rows x cols in format ("RGB",
    // "YUV", "BGRA" or "RGBA").
    Bg_change(cv::String model, cv::Mat background_picture, int rows, int cols, cv::String format);
    // Colour background (B, G, R).
    Bg_change(cv::String model, cv::Vec3b color, int rows, int cols, cv::String format);
    // Blur of the frame itself.
    Bg_change(cv::String model, int rows, int cols, cv::String format);
    // Deep-copies images and settings; shares the compiled network. Waits for a
    // change(cv::Mat) in progress on the source.
    Bg_change(const Bg_change &other);
    Bg_change &operator=(const Bg_change &) = delete;
    ~Bg_change();

    // Switches this instance's debug records on or off; on opens the shared
    // "bg_blur.log" in the current directory.
    void save_log(bool debug);

    // Processes one raw frame of rows x cols pixels in the instance's format
    // and returns the result in the same format (3 bytes BGR for an unknown
    // format). The returned buffer is the instance's: valid until the next
    // change or the instance's end; never free it. The input is only read.
    // Returns nullptr for a null frame.
    unsigned char *change(unsigned char *frame);
    // As above, and returns nullptr unless frame holds at least
    // rows x cols x bytes-per-pixel bytes (length in bytes).
    unsigned char *change(const unsigned char *frame, std::size_t length);
    // Processes one 8-bit BGR image; returns a new image. Errors other than a
    // failed inference (an empty frame, a wrong type) pass out as exceptions.
    cv::Mat change(cv::Mat frame);

    // Optional warm-up on an all-zero frame of the model size.
    void init();

    // The per-frame pipeline: mask, then composition by bg_image.
    cv::Mat remove_background(cv::Mat frame);
    cv::Mat colored_bg(cv::Mat mask, cv::Mat frame);
    cv::Mat image_bg(cv::Mat mask, cv::Mat frame);
    cv::Mat blurred(cv::Mat mask, cv::Mat frame);
    // out = fg over bg by alpha (three equal channels), (fg a + (255 - a) bg) >> 8
    // per channel. All four are 8-bit 3-channel, dense and of one size; throws
    // std::invalid_argument otherwise.
    void alphaBlendOptimized(cv::Mat fg, cv::Mat bg, cv::Mat alpha, cv::Mat &out);

    // Mask stages. resize_mattex scales a frame to the model input and returns
    // the factor; Pad adds the black borders of a square model; aiInfer runs
    // the model and decodes its classes into mask (image_h x image_w).
    float resize_mattex(cv::Mat in, cv::Mat &out);
    cv::Mat Pad(cv::Mat in);
    cv::Mat aiInfer(cv::Mat input, cv::Mat &mask);
    cv::Mat alphaFromMask(const cv::Mat &mask) const;

    std::string model_path;
    std::string format;
    cv::Mat background;
    cv::Vec3b bg_color{0, 0, 0};
    bool debug = false;
    int blur_kernel = 3;
    int skip_rate = 5;      // kept for the caller; never read here
    int image_h = 0;        // model input size used for the resize, padding and mask
    int image_w = 0;
    cv::Mat output_frame;
    std::string device = "GPU";
    cv::Mat mask_crop;
    cv::Mat bgr_frame;
    cv::Mat rgb_input;
    cv::Mat rgba_input;
    cv::Mat yuv_input;
    cv::Mat mask;
    cv::Mat prev_mask;
    float mask_weight = 1.0f;
    float prev_mask_weight = 0.0f;
    std::string model_type;  // "square" or "rect"
    int bg_image = 0;        // 0 colour, 1 picture, 2 blur
    int frame_count = 0;
    mutable std::mutex frame_mutex;
    int pad_top = 0;
    int pad_bottom = 0;
    int pad_left = 0;
    int pad_right = 0;
    std::shared_ptr<mattex::InferRequest> infer_request;
    std::shared_ptr<mattex::ExecutableNetwork> executable_network;
    std::shared_ptr<mattex::InferenceNetwork> network;
    std::shared_ptr<mattex::InferenceCore> core;
    std::string input_name;
    std::string output_name;
    int out_channels = 0;
    int out_height = 0;
    int out_width = 0;

private:
    enum class Construction { PictureOnly, Raw };
    void construct(Construction kind);
    void computeMask(const cv::Mat &frame);
    void logRecord(const std::string &record) const;
    std::size_t rawFrameBytes() const;
    cv::Mat unusableBackground(cv::Mat mask, cv::Mat frame);

    bool m_backgroundFallbackLogged = false;
};
