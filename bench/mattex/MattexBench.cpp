// A 1280 x 720 BGRA camera frame through Bg_change::change (resize, inference,
// mask, blend) beside the bare path (OpenCV dnn forward of the same model and
// an OpenCV blend), on one thread and on all cores, interleaved in one run.
// Targets: 30 frames per second on one thread; change at most 1.2 x the bare path.
#include "Bg_change.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCols = 1280;
constexpr int kRows = 720;
constexpr int kRounds = 5;
constexpr int kFramesPerRound = 20;

const std::string kModel = std::string(KC_SHARE_DIR) + "/bgrp/models/selfie_segmentation_landscape.onnx";

cv::Mat cameraFrame()
{
    cv::Mat bgr(kRows, kCols, CV_8UC3, cv::Scalar(170, 180, 185));
    const cv::Mat photo = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
    if (!photo.empty()) {
        const cv::Rect middle((kCols - kRows) / 2, 0, kRows, kRows);
        cv::resize(photo, bgr(middle), middle.size(), 0, 0, cv::INTER_AREA);
    }
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

cv::Mat backgroundPicture()
{
    cv::Mat picture(kRows, kCols, CV_8UC3);
    for (int x = 0; x < kCols; ++x)
        picture.col(x).setTo(cv::Scalar(x % 256, 120, 255 - x % 256));
    return picture;
}

// The same work with OpenCV alone: colour conversion, resize, forward, the
// person probability scaled to the frame as a float alpha and blendLinear.
class BarePath {
public:
    BarePath() : m_net(cv::dnn::readNetFromONNX(kModel)), m_picture(backgroundPicture()) {}

    void frame(const cv::Mat &bgra)
    {
        cv::cvtColor(bgra, m_bgr, cv::COLOR_BGRA2BGR);
        cv::resize(m_bgr, m_small, cv::Size(256, 144), 0, 0, cv::INTER_AREA);
        m_net.setInput(cv::dnn::blobFromImage(m_small));
        const cv::Mat scores = m_net.forward();
        const cv::Mat person(144, 256, CV_32F, const_cast<float *>(scores.ptr<float>(0, 1)));
        cv::resize(person, m_alpha, m_bgr.size(), 0, 0, cv::INTER_LINEAR);
        m_inverse = 1.0f - m_alpha;
        cv::blendLinear(m_bgr, m_picture, m_alpha, m_inverse, m_out);
        cv::cvtColor(m_out, m_result, cv::COLOR_BGR2BGRA);
    }

private:
    cv::dnn::Net m_net;
    cv::Mat m_picture, m_bgr, m_small, m_alpha, m_inverse, m_out, m_result;
};

double millisecondsPerFrame(const std::function<void()> &frame)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRound; ++i)
        frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           kFramesPerRound;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double change;
    double bare;
};

Figures measure(int threads, const cv::Mat &frame)
{
    cv::setNumThreads(threads);
    Bg_change remover(kModel, backgroundPicture(), kRows, kCols, "BGRA");
    BarePath bare;
    std::vector<unsigned char> bytes(frame.data, frame.data + frame.total() * frame.elemSize());
    const auto viaChange = [&] { remover.change(bytes.data(), bytes.size()); };
    const auto viaBare = [&] { bare.frame(frame); };
    viaChange();
    viaBare();
    std::vector<double> changeMs, bareMs;
    // Interleaved rounds, so that a busy neighbour on the machine slows both alike.
    for (int round = 0; round < kRounds; ++round) {
        changeMs.push_back(millisecondsPerFrame(viaChange));
        bareMs.push_back(millisecondsPerFrame(viaBare));
    }
    return {median(changeMs), median(bareMs)};
}

}  // namespace

int main()
{
    const cv::Mat frame = cameraFrame();
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("1280 x 720 BGRA frame, picture background, model %s\n", kModel.c_str());
    std::printf("%-10s %14s %10s %14s %10s %8s\n", "threads", "change ms", "fps", "bare ms", "fps", "ratio");
    bool ok = true;
    for (int threads : {1, cores}) {
        const Figures f = measure(threads, frame);
        const double ratio = f.change / f.bare;
        std::printf("%-10d %14.2f %10.1f %14.2f %10.1f %8.2f\n", threads, f.change, 1000 / f.change, f.bare,
                    1000 / f.bare, ratio);
        ok = ok && ratio <= 1.2 && (threads != 1 || 1000 / f.change >= 30);
    }
    std::printf("targets (one thread >= 30 fps; ratio <= 1.20 on both rows): %s\n", ok ? "met" : "NOT met");

    // For comparison: the blur background adds a 41 x 41 Gaussian of the whole frame.
    cv::setNumThreads(1);
    Bg_change blur(kModel, kRows, kCols, "BGRA");
    std::vector<unsigned char> bytes(frame.data, frame.data + frame.total() * frame.elemSize());
    blur.change(bytes.data(), bytes.size());
    const double blurMs = millisecondsPerFrame([&] { blur.change(bytes.data(), bytes.size()); });
    std::printf("blur background, 1 thread: %.2f ms, %.1f fps\n", blurMs, 1000 / blurMs);
    return 0;
}
