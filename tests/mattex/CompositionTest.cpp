// Composition and the frame entry points: the blend, each background kind in
// each pixel format on a photo of a person, and the fallbacks.
#include "MattexTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using mattex_test::shippedModel;
using mattex_test::testModel;
using mattex_test::uniformFrame;

const char *const kLandscape = "selfie_segmentation_landscape";

// A 640 x 360 camera-like frame: the astronaut photo (360 x 360) in the middle
// of a plain wall, and the rough mask placed the same way (the wall is surely
// background).
struct PersonFrame {
    cv::Mat frame;
    cv::Mat rough;
};

PersonFrame personFrame()
{
    PersonFrame p;
    p.frame = cv::Mat(360, 640, CV_8UC3, cv::Scalar(170, 180, 185));
    p.rough = cv::Mat::zeros(360, 640, CV_8UC1);
    // (640 - 360) / 2 = 140 columns of wall on either side.
    const cv::Rect middle(140, 0, 360, 360);
    // The region already has the size and type of the result, so resize writes into the frame's
    // own pixels. With another size or type it would allocate a new image and leave the wall
    // untouched.
    cv::resize(mattex_test::astronautPhoto(), p.frame(middle), middle.size(), 0, 0, cv::INTER_AREA);
    // Nearest neighbour keeps the mask's exact values; interpolation would invent values between 0
    // and 255 at the edges, which agreement would not count.
    cv::resize(mattex_test::astronautRoughMask(), p.rough(middle), middle.size(), 0, 0, cv::INTER_NEAREST);
    return p;
}

// Share of the pixels marked `value` in rough where `ok` holds.
double agreement(const cv::Mat &rough, uchar value, const cv::Mat &ok)
{
    // The comparison gives 255 where it holds and 0 elsewhere, so masks combine with & and are
    // counted by countNonZero. If no pixel has the value, the share is 0 / 0, a NaN, and an
    // EXPECT_GT on it fails.
    const cv::Mat region = rough == value;
    return double(cv::countNonZero(region & ok)) / cv::countNonZero(region);
}

// Judges a pixel by its worst channel: differences of 1, 0 and 4 give 4, which is not near at
// tolerance 3. Both images need three channels, since three planes are read after the split.
cv::Mat near(const cv::Mat &a, const cv::Mat &b, int tolerance)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    std::vector<cv::Mat> planes;
    cv::split(diff, planes);
    cv::Mat m = cv::max(cv::max(planes[0], planes[1]), planes[2]);
    return m <= tolerance;
}

TEST(CompositionTest, BlendsByIntegerAlpha)
{
    // The middle values fit one sum shifted right by 8: 254 * 255 + 1 * 255 = 65025, and 65025 >>
    // 8 = 254. Shifting each product first would give 253. The ends are exact: for alpha 0 the
    // same shift would turn 200 into 199, but 200 is expected.
    const struct {
        uchar a, fg, bg, out;
    } cases[] = {{128, 255, 0, 127}, {254, 255, 255, 254}, {1, 0, 255, 253}, {0, 10, 200, 200}, {255, 10, 200, 10}};
    Bg_change bg(testModel("rect"), 1, 1, "BGRA");
    for (const auto &c : cases) {
        cv::Mat out;
        // The remover was built for a 1 x 1 frame, yet the images here are two pixels wide and the
        // second is checked, so the blend has to go by the size of its arguments.
        bg.alphaBlendOptimized(cv::Mat(1, 2, CV_8UC3, cv::Scalar::all(c.fg)), cv::Mat(1, 2, CV_8UC3, cv::Scalar::all(c.bg)),
                               cv::Mat(1, 2, CV_8UC3, cv::Scalar::all(c.a)), out);
        EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b::all(c.out)) << "a " << int(c.a);
    }
    cv::Mat out;
    // First a background with too few rows, then one with a single channel; both must be refused
    // before blending.
    EXPECT_THROW(bg.alphaBlendOptimized(cv::Mat(2, 2, CV_8UC3), cv::Mat(1, 2, CV_8UC3), cv::Mat(2, 2, CV_8UC3), out),
                 std::invalid_argument);
    EXPECT_THROW(bg.alphaBlendOptimized(cv::Mat(2, 2, CV_8UC3), cv::Mat(2, 2, CV_8UC1), cv::Mat(2, 2, CV_8UC3), out),
                 std::invalid_argument);
}

TEST(CompositionTest, MaskCoversThePersonAndNotTheBackground)
{
    PersonFrame footballer;
    cv::resize(mattex_test::footballerPhoto(), footballer.frame, cv::Size(640, 400), 0, 0, cv::INTER_AREA);
    cv::resize(mattex_test::footballerRoughMask(), footballer.rough, cv::Size(640, 400), 0, 0, cv::INTER_NEAREST);
    const struct {
        const char *name;
        PersonFrame photo;
    } photos[] = {{"astronaut", personFrame()}, {"footballer", footballer}};
    for (const auto &p : photos) {
        SCOPED_TRACE(p.name);
        const cv::Size size = p.photo.frame.size();
        Bg_change landscape(shippedModel(kLandscape), size.height, size.width, "BGRA");
        Bg_change general(shippedModel("selfie_segmentation"), size.height, size.width, "BGRA");
        // change leaves the mask it used in the public mask member, which is read below; the
        // composed frame is not needed here.
        landscape.change(p.photo.frame);
        general.change(p.photo.frame);
        for (const cv::Mat &mask : {landscape.mask, general.mask}) {
            // Only full 255 counts as person and only 0 as background, so soft edges count as
            // misses. The limits of 0.9 and 0.95 leave room for them.
            EXPECT_GT(agreement(p.photo.rough, 255, mask == 255), 0.9);
            EXPECT_GT(agreement(p.photo.rough, 0, mask == 0), 0.95);
        }
        // Intersection over union of the pixels each model marks at all: 80 shared out of 100
        // marked by either gives 0.8 and passes.
        const double overlap = double(cv::countNonZero(landscape.mask & general.mask)) /
                               cv::countNonZero(landscape.mask | general.mask);
        EXPECT_GT(overlap, 0.75);
    }
}

struct Format {
    const char *name;
    int toFormat;   // from BGR
    int toBgr;
    int channels;
    int tolerance;  // of the round trip through the format
};

// A negative toFormat marks the entry that hands over a cv::Mat instead of raw bytes. YUV is the
// one entry with a loss, because its 8-bit conversion rounds in both directions.
const Format kFormats[] = {
    {"RGB", cv::COLOR_BGR2RGB, cv::COLOR_RGB2BGR, 3, 0},
    {"YUV", cv::COLOR_BGR2YUV, cv::COLOR_YUV2BGR, 3, 3},
    {"BGRA", cv::COLOR_BGR2BGRA, cv::COLOR_BGRA2BGR, 4, 0},
    {"RGBA", cv::COLOR_BGR2RGBA, cv::COLOR_RGBA2BGR, 4, 0},
    {"cv::Mat", -1, -1, 3, 0},
};

enum Kind { Colour, Picture, Blur };

// Runs frame through a new remover of kind in format; returns the result as
// BGR and the frame as the remover saw it (after the trip into the format).
struct KindRun {
    cv::Mat out;
    cv::Mat seen;
    cv::Mat mask;
};

KindRun runKind(const std::string &model, Kind kind, const Format &f, const cv::Mat &frame, const cv::Mat &picture)
{
    const bool raw = f.toFormat >= 0;
    // The constructors want a format name even when no raw frame is passed, so the cv::Mat entry
    // borrows "BGRA".
    const std::string format = raw ? f.name : "BGRA";
    std::unique_ptr<Bg_change> bg;
    if (kind == Colour)
        bg = std::make_unique<Bg_change>(model, cv::Vec3b(0, 255, 0), frame.rows, frame.cols, format);
    else if (kind == Picture)
        bg = std::make_unique<Bg_change>(model, picture, frame.rows, frame.cols, format);
    else
        bg = std::make_unique<Bg_change>(model, frame.rows, frame.cols, format);
    KindRun r;
    if (!raw) {
        r.seen = frame;
        r.out = bg->change(frame);
        r.mask = bg->mask.clone();
        return r;
    }
    cv::Mat bytes;
    cv::cvtColor(frame, bytes, f.toFormat);
    // Converting there and back gives the frame with the format's rounding in it, so the caller
    // compares against what the remover could really see.
    cv::cvtColor(bytes, r.seen, f.toBgr);
    // The byte count is pixels times bytes per pixel: 640 x 360 in BGRA gives 921600.
    unsigned char *result = bg->change(bytes.data, bytes.total() * bytes.elemSize());
    // The ASSERT macros need a function that returns void, so a null result is only recorded here.
    EXPECT_NE(result, nullptr);
    // This only wraps the returned buffer. The conversion into r.out below makes a copy, so the
    // result does not depend on the buffer once bg is destroyed.
    const cv::Mat out(frame.rows, frame.cols, CV_8UC(f.channels), result);
    if (f.channels == 4) {
        std::vector<cv::Mat> planes;
        cv::split(out, planes);
        EXPECT_EQ(cv::countNonZero(planes[3] != 255), 0) << "alpha is opaque";
    }
    cv::cvtColor(out, r.out, f.toBgr);
    r.mask = bg->mask.clone();
    return r;
}

TEST(CompositionTest, EveryKindInEveryFormatReplacesTheBackgroundAndKeepsThePerson)
{
    const PersonFrame p = personFrame();
    cv::Mat picture(720, 1280, CV_8UC3);
    // Blue rises and red falls from column to column, so a shifted, wrongly scaled or
    // channel-swapped picture would not match the expected one.
    for (int x = 0; x < picture.cols; ++x)
        picture.col(x).setTo(cv::Scalar(x % 256, 100, 255 - x % 256));
    cv::Mat pictureAtFrame;
    cv::resize(picture, pictureAtFrame, p.frame.size(), 0, 0, cv::INTER_LINEAR);

    for (const Format &f : kFormats) {
        for (Kind kind : {Colour, Picture, Blur}) {
            SCOPED_TRACE(testing::Message() << f.name << " kind " << kind);
            const KindRun r = runKind(shippedModel(kLandscape), kind, f, p.frame, picture);
            // The blur is expected of r.seen, not of the original frame, because the remover gets
            // its pixels after the conversion. With sigma 0, OpenCV derives it from the kernel
            // size.
            cv::Mat expectedBackground;
            if (kind == Colour)
                expectedBackground = cv::Mat(p.frame.size(), CV_8UC3, cv::Scalar(0, 255, 0));
            else if (kind == Picture)
                expectedBackground = pictureAtFrame;
            else
                cv::GaussianBlur(r.seen, expectedBackground, cv::Size(41, 41), 0, 0);
            // One step more than the format's own rounding: 4 for YUV and 1 for the others.
            const int tolerance = f.tolerance + 1;
            EXPECT_GT(agreement(p.rough, 0, near(r.out, expectedBackground, tolerance)), 0.95);
            EXPECT_GT(agreement(p.rough, 255, near(r.out, r.seen, tolerance)), 0.9);
        }
    }
}

TEST(CompositionTest, FailedInferenceShowsOnlyTheBackground)
{
    const cv::Mat frame = uniformFrame(64, 36, 200);
    for (const Format &f : kFormats) {
        if (f.toFormat < 0)
            continue;
        SCOPED_TRACE(f.name);
        Bg_change bg(testModel("rect"), cv::Vec3b(0, 255, 0), 36, 64, f.name);
        // A wrong input name makes the inference fail while the rest of the instance stays intact.
        bg.input_name = "missing";
        cv::Mat bytes;
        cv::cvtColor(frame, bytes, f.toFormat);
        // Captures whatever is printed during the failure and drops it. Each capture has to be
        // closed before the next begins, since gtest allows one at a time.
        testing::internal::CaptureStdout();
        unsigned char *out = bg.change(bytes.data);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(out, nullptr);
        // Sending a single green pixel through the same conversion gives the expected bytes for
        // each format, with alpha 255 where there is a fourth channel.
        cv::Mat green(1, 1, CV_8UC3, cv::Scalar(0, 255, 0));
        cv::Mat greenInFormat;
        cv::cvtColor(green, greenInFormat, f.toFormat);
        // The rows are packed, so pixel i starts at i * channels. The match has to be exact, with
        // no tolerance.
        for (int i = 0; i < 36 * 64; ++i)
            ASSERT_EQ(std::memcmp(out + i * f.channels, greenInFormat.data, f.channels), 0) << "pixel " << i;
    }

    Bg_change blur(testModel("rect"), 36, 64, "BGRA");
    blur.input_name = "missing";
    cv::Mat noisy(36, 64, CV_8UC3);
    cv::randu(noisy, 0, 256);
    testing::internal::CaptureStdout();
    const cv::Mat out = blur.change(noisy);
    testing::internal::GetCapturedStdout();
    cv::Mat expected;
    cv::GaussianBlur(noisy, expected, cv::Size(41, 41), 0, 0);
    // The largest difference is 0, so every pixel equals the plain blur and nothing of the sharp
    // frame shows.
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0);
}

TEST(CompositionTest, PictureIsResizedToTheFrameOnce)
{
    Bg_change bg(testModel("rect"), cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(1, 2, 3)), 720, 1280, "BGRA");
    // Alpha is 50 on input as well, so the 255 checked at the end was not simply carried over.
    std::vector<unsigned char> frame(1280 * 720 * 4, 50);
    unsigned char *out = bg.change(frame.data(), frame.size());
    ASSERT_NE(out, nullptr);
    // The 1920 x 1080 picture has been replaced by one of frame size, which later frames can use
    // without another resize.
    EXPECT_EQ(bg.background.size(), cv::Size(1280, 720));
    // Blue 50 is background for the test model: the picture shows, alpha opaque.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    for (size_t i = 3; i < frame.size(); i += 4)
        ASSERT_EQ(out[i], 255);
}

TEST(CompositionTest, UnusablePictureFallsBackToTheBlurAndSaysSoOnce)
{
    cv::Mat noisy(36, 64, CV_8UC3);
    cv::randu(noisy, 0, 256);
    Bg_change blur(testModel("rect"), 36, 64, "BGRA");
    const cv::Mat expected = blur.change(noisy);
    // One picture has no pixels and the other has 16-bit channels; neither may throw, and both
    // must give the same result as the plain blur.
    for (const cv::Mat &picture : {cv::Mat(), cv::Mat(10, 10, CV_16UC3, cv::Scalar::all(0))}) {
        Bg_change bg(testModel("rect"), picture, 36, 64, "BGRA");
        // The capture spans both frames, so a warning repeated on the second would be found.
        testing::internal::CaptureStderr();
        cv::Mat first, second;
        EXPECT_NO_THROW(first = bg.change(noisy));
        EXPECT_NO_THROW(second = bg.change(noisy));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cv::norm(first, expected, cv::NORM_INF), 0);
        EXPECT_NE(said.find("blurring the background instead"), std::string::npos);
        // The second search starts one character after the first hit.
        EXPECT_EQ(said.find("blurring", said.find("blurring") + 1), std::string::npos) << "once";
    }
    // Grey and BGRA pictures are taken as BGR.
    Bg_change grey(testModel("rect"), cv::Mat(36, 64, CV_8UC1, cv::Scalar(77)), 36, 64, "BGRA");
    // A single grey value has to spread to the three channels: 77 becomes (77, 77, 77).
    EXPECT_EQ(grey.change(uniformFrame(64, 36, 10)).at<cv::Vec3b>(0, 0), cv::Vec3b::all(77));
}

TEST(CompositionTest, RawFramesAreCheckedAgainstTheirSize)
{
    Bg_change bg(testModel("rect"), 36, 64, "RGBA");
    std::vector<unsigned char> frame(36 * 64 * 4, 200);
    EXPECT_EQ(bg.change(frame.data(), frame.size() - 1), nullptr);
    EXPECT_EQ(bg.change(nullptr, frame.size()), nullptr);
    // The cast selects the overload that takes a pointer without a length.
    EXPECT_EQ(bg.change(static_cast<unsigned char *>(nullptr)), nullptr);
    // Refused calls do not count as frames, and the full-sized frame below still goes through.
    EXPECT_EQ(bg.frame_count, 0);
    EXPECT_NE(bg.change(frame.data(), frame.size()), nullptr);

    // This constructor gets no height and width, so even a buffer that would fit the picture's
    // size is refused.
    Bg_change pictureOnly(testModel("rect"), cv::Mat(36, 64, CV_8UC3, cv::Scalar::all(1)));
    EXPECT_EQ(pictureOnly.change(frame.data(), frame.size()), nullptr) << "no raw frame size";
}

TEST(CompositionTest, InitWarnsOfAnUnknownModelWidth)
{
    Bg_change bg(shippedModel(kLandscape), 360, 640, "BGRA");
    testing::internal::CaptureStdout();
    bg.init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "initialized \n");
    // No frame was passed in, so the count of 2 comes from init itself.
    EXPECT_EQ(bg.frame_count, 2);

    // A width the check does not know brings the warning, but init still runs to its end. The text
    // is compared exactly, including the space before the line break.
    bg.image_w = 160;
    testing::internal::CaptureStdout();
    bg.init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Image dimensions not initialized. Initialize bg.image_w and bg.image_h before calling init()\n"
              "initialized \n");
}

TEST(CompositionTest, AFailedFrameLeavesTheInstanceUsable)
{
    Bg_change bg(testModel("rect"), cv::Vec3b(1, 2, 3), 36, 64, "BGRA");
    EXPECT_ANY_THROW(bg.change(cv::Mat()));
    EXPECT_EQ(bg.change(uniformFrame(64, 36, 10)).size(), cv::Size(64, 36));
    // A region of a larger image is processed like a whole one.
    const cv::Mat big = uniformFrame(200, 100, 10);
    // The region keeps the row step of the large image, 200 * 3 = 600 bytes instead of 64 * 3 =
    // 192, so code that assumed packed rows would go wrong here.
    EXPECT_EQ(bg.change(big(cv::Rect(10, 10, 64, 36))).at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(CompositionTest, ShippedPicturesLoadAndServeAsBackgrounds)
{
    const std::string assets = std::string(KC_SHARE_DIR) + "/bgrp/assets/";
    for (const char *name : {"confetti-bg.png", "office-bg.png", "stars-bg.png", "abstract-bg.png", "wall-bg.png"}) {
        SCOPED_TRACE(name);
        const cv::Mat picture = cv::imread(assets + name, cv::IMREAD_COLOR);
        // imread returns an empty image for a missing file, so this stops the test before the
        // resize below would throw.
        ASSERT_EQ(picture.size(), cv::Size(1280, 720));
        Bg_change bg(testModel("rect"), picture, 36, 64, "BGRA");
        cv::Mat expected;
        // The same interpolation as the remover's own resize is needed, because the comparison
        // allows no difference.
        cv::resize(picture, expected, cv::Size(64, 36), 0, 0, cv::INTER_LINEAR);
        // Blue 10 is all background for the test model.
        EXPECT_EQ(cv::norm(bg.change(uniformFrame(64, 36, 10)), expected, cv::NORM_INF), 0);
    }
    // These three are only checked for loading and size; none is used as a background.
    for (const char *name : {"none.png", "blur.png", "custom.png"})
        EXPECT_EQ(cv::imread(assets + name, cv::IMREAD_COLOR).size(), cv::Size(120, 68)) << name;
}

}  // namespace
