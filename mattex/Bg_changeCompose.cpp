// Composition: the person over a colour, a picture or a blur, and the frame
// entry points.
#include "Bg_change.h"

#include "ModelChoice.h"

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>

namespace {

// The blur background: 41 x 41 hides detail even at 1280 x 720.
constexpr int kBackgroundBlur = 41;

std::string sizeText(const cv::Mat &m)
{
    return fmt::format("[{} x {}]", m.cols, m.rows);
}

bool isDenseBgr(const cv::Mat &m)
{
    return m.type() == CV_8UC3 && m.isContinuous();
}

struct RawFormat {
    const char *name;
    int bytesPerPixel;
    int toBgr;
    int fromBgr;
};

// The formats raw frames come in; any other name is read as nothing and
// returned as BGR.
constexpr RawFormat kRawFormats[] = {
    {"RGB", 3, cv::COLOR_RGB2BGR, cv::COLOR_BGR2RGB},
    {"YUV", 3, cv::COLOR_YUV2BGR, cv::COLOR_BGR2YUV},
    {"BGRA", 4, cv::COLOR_BGRA2BGR, cv::COLOR_BGR2BGRA},
    {"RGBA", 4, cv::COLOR_RGBA2BGR, cv::COLOR_BGR2RGBA},
};

const RawFormat *rawFormat(const std::string &name)
{
    for (const RawFormat &f : kRawFormats)
        if (name == f.name)
            return &f;
    return nullptr;
}

// One run of 3-byte pixels: alpha 0 keeps the background already in out,
// 255 takes the foreground, anything between mixes in integer arithmetic.
void blendPixels(const uchar *f, const uchar *b, const uchar *a, uchar *o, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, f += 3, b += 3, a += 3, o += 3) {
        const unsigned w = a[0];
        if (w == 0)
            continue;
        if (w == 255) {
            o[0] = f[0];
            o[1] = f[1];
            o[2] = f[2];
            continue;
        }
        // >> 8 divides by 256, not 255: the result may be one step darker.
        const unsigned v = 255 - w;
        o[0] = static_cast<uchar>((f[0] * w + v * b[0]) >> 8);
        o[1] = static_cast<uchar>((f[1] * w + v * b[1]) >> 8);
        o[2] = static_cast<uchar>((f[2] * w + v * b[2]) >> 8);
    }
}

}  // namespace

unsigned char *Bg_change::change(unsigned char *frame)
{
    if (!frame)
        return nullptr;
    if (const RawFormat *f = rawFormat(format)) {
        const int rows = bgr_frame.rows;
        const int cols = bgr_frame.cols;
        // A header over the caller's bytes: read in place, never written.
        cv::Mat &header = f->bytesPerPixel == 4 ? rgba_input : format == "YUV" ? yuv_input : rgb_input;
        header = cv::Mat(rows, cols, f->bytesPerPixel == 4 ? CV_8UC4 : CV_8UC3, frame);
        cv::cvtColor(header, bgr_frame, f->toBgr);
    }
    output_frame = remove_background(bgr_frame);
    if (const RawFormat *f = rawFormat(format); f && !output_frame.empty())
        cv::cvtColor(output_frame, output_frame, f->fromBgr);
    return output_frame.data;
}

std::size_t Bg_change::rawFrameBytes() const
{
    const RawFormat *f = rawFormat(format);
    return static_cast<std::size_t>(bgr_frame.rows) * bgr_frame.cols * (f ? f->bytesPerPixel : 0);
}

unsigned char *Bg_change::change(const unsigned char *frame, std::size_t length)
{
    const std::size_t needed = rawFrameBytes();
    if (!frame || needed == 0 || length < needed)
        return nullptr;
    return change(const_cast<unsigned char *>(frame));
}

cv::Mat Bg_change::change(cv::Mat frame)
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return remove_background(frame);
}

cv::Mat Bg_change::remove_background(cv::Mat frame)
{
    // The blend walks the frame as one run of pixels: a region of a larger
    // image is copied out first.
    if (!frame.isContinuous())
        frame = frame.clone();
    logRecord(fmt::format("Frame {}: Background removal started.", frame_count + 1));
    computeMask(frame);
    logRecord(fmt::format("Frame {}: Model run complete.", frame_count + 1));
    ++frame_count;
    logRecord(fmt::format("Frame {}: Changing background (bg_image={}).", frame_count + 1, bg_image));
    cv::Mat out;
    switch (bg_image) {
    case 0:
        out = colored_bg(mask, frame);
        break;
    case 1:
        out = image_bg(mask, frame);
        break;
    case 2:
        out = blurred(mask, frame);
        break;
    default:
        break;
    }
    logRecord(fmt::format("Frame {}: Successful execution complete.", frame_count + 1));
    return out;
}

cv::Mat Bg_change::colored_bg(cv::Mat mask_, cv::Mat frame)
{
    cv::Mat bg(frame.size(), CV_8UC3, cv::Scalar(bg_color[0], bg_color[1], bg_color[2]));
    cv::Mat out;
    alphaBlendOptimized(frame, bg, alphaFromMask(mask_), out);
    return out;
}

cv::Mat Bg_change::unusableBackground(cv::Mat mask_, cv::Mat frame)
{
    if (!m_backgroundFallbackLogged) {
        m_backgroundFallbackLogged = true;
        const char *text = "Background picture is empty or unreadable; blurring the background instead";
        std::cerr << text << std::endl;
        logRecord(text);
    }
    return blurred(mask_, frame);
}

cv::Mat Bg_change::image_bg(cv::Mat mask_, cv::Mat frame)
{
    // An empty picture (one that could not be loaded) must not fail every
    // frame of the preview: the frame's own blur stands in for it.
    if (background.empty() || background.type() != CV_8UC3)
        return unusableBackground(mask_, frame);
    const int n = frame_count + 1;
    if (debug)
        logRecord(fmt::format("Frame {}:{}.", n, sizeText(mask_)));
    if (background.size() != frame.size())
        cv::resize(background, background, frame.size(), 0, 0, cv::INTER_LINEAR);
    if (debug)
        logRecord(fmt::format("Frame {}:{}.", n, sizeText(background)));
    cv::Mat alpha = alphaFromMask(mask_);
    cv::Mat out;
    if (debug) {
        logRecord(fmt::format("Frame {}:{}.{}", n, sizeText(alpha), alpha.channels()));
        logRecord(fmt::format("Frame {}:{}.{}", n, sizeText(out), out.channels()));
    }
    const auto started = std::chrono::steady_clock::now();
    alphaBlendOptimized(frame, background, alpha, out);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (debug)
        logRecord(fmt::format("ALPHA BLENDING TIME {}", ms.count() / 1000.0));
    return out;
}

cv::Mat Bg_change::blurred(cv::Mat mask_, cv::Mat frame)
{
    cv::Mat bg;
    cv::GaussianBlur(frame, bg, cv::Size(kBackgroundBlur, kBackgroundBlur), 0, 0, cv::BORDER_REFLECT_101);
    cv::Mat out;
    alphaBlendOptimized(frame, bg, alphaFromMask(mask_), out);
    return out;
}

void Bg_change::alphaBlendOptimized(cv::Mat fg, cv::Mat bg, cv::Mat alpha, cv::Mat &out)
{
    if (debug) {
        const int n = frame_count + 1;
        logRecord(fmt::format("Frame {}:{}.", n, static_cast<long long>(fg.cols) * fg.rows));
        logRecord(fmt::format("Frame {}:{}:{}:{}:{}.", n, fg.type(), bg.type(), alpha.type(), out.type()));
        logRecord(fmt::format("Frame {}:{}:{}:{}:{}.", n, sizeText(fg), sizeText(bg), sizeText(alpha), sizeText(out)));
        logRecord(fmt::format("Frame {}:{}:{}.", n, image_w, image_h));
    }
    // The loop below walks all three as one run of 3-byte pixels.
    if (!isDenseBgr(fg) || !isDenseBgr(bg) || !isDenseBgr(alpha) || bg.size() != fg.size() ||
        alpha.size() != fg.size())
        throw std::invalid_argument("alphaBlendOptimized needs dense 8-bit BGR images of one size");
    out = bg.clone();
    // Stripes of whole pixels run on OpenCV's thread pool (one stripe per
    // thread when it has one); every stripe is the same single pass.
    const size_t pixels = fg.total();
    const uchar *fgData = fg.ptr<uchar>();
    const uchar *alphaData = alpha.ptr<uchar>();
    uchar *outData = out.ptr<uchar>();
    const uchar *bgData = bg.ptr<uchar>();
    cv::parallel_for_(cv::Range(0, fg.rows), [&](const cv::Range &rows) {
        const size_t first = static_cast<size_t>(rows.start) * fg.cols;
        const size_t last = std::min(pixels, static_cast<size_t>(rows.end) * fg.cols);
        blendPixels(fgData + 3 * first, bgData + 3 * first, alphaData + 3 * first, outData + 3 * first, last - first);
    });
}

void Bg_change::init()
{
    if (!mattex::isShippedModelWidth(image_w))
        std::cout << "Image dimensions not initialized. Initialize bg.image_w and bg.image_h before calling init()"
                  << std::endl;
    remove_background(cv::Mat::zeros(image_h, image_w, CV_8UC3));
    std::cout << "initialized " << std::endl;
    ++frame_count;
}
