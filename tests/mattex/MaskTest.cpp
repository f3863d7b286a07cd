// Segmentation and mask: scaling and padding to the model, decoding, the crop
// back to the frame, and failed inferences.
#include "MattexTestSupport.h"

#include <gtest/gtest.h>

namespace {

using mattex_test::testModel;
using mattex_test::uniformFrame;

TEST(MaskTest, KernelGrowsWithTheFrame)
{
    Bg_change bg(testModel("rect"), 90, 160, "BGRA");
    // 640 x 360 and 360 x 360 share their height but give 11 and 5, so the height alone does not
    // decide. With a width of 720 the kernel is still 11, from 721 on it is 13.
    const struct {
        int cols, rows, kernel;
    } cases[] = {{640, 360, 11}, {720, 720, 11}, {721, 480, 13}, {1280, 720, 13}, {360, 360, 5}, {320, 240, 5}};
    // One instance takes all the sizes, so kernel and mask must follow each frame, not the 160 x
    // 90 given at construction.
    for (const auto &c : cases) {
        bg.change(uniformFrame(c.cols, c.rows, 200));
        EXPECT_EQ(bg.blur_kernel, c.kernel) << c.cols << " x " << c.rows;
        EXPECT_EQ(bg.mask.size(), cv::Size(c.cols, c.rows));
    }
}

TEST(MaskTest, RectModelScalesWithoutBorders)
{
    Bg_change bg(testModel("rect"), 720, 1280, "BGRA");
    cv::Mat scaled;
    // A rect model stretches each side on its own, 1280 to 161 and 720 to 97, so there is no
    // common scale and 1.0 is returned.
    EXPECT_EQ(bg.resize_mattex(uniformFrame(1280, 720, 200), scaled), 1.0f);
    EXPECT_EQ(scaled.size(), cv::Size(161, 97));
    bg.change(uniformFrame(1280, 720, 200));
    EXPECT_EQ(bg.pad_top + bg.pad_bottom + bg.pad_left + bg.pad_right, 0);
    EXPECT_EQ(bg.mask_crop.size(), cv::Size(161, 97));
    EXPECT_EQ(bg.mask.size(), cv::Size(1280, 720));
    EXPECT_EQ(cv::countNonZero(bg.mask != 255), 0) << "a blue frame is all person for this model";
}

TEST(MaskTest, SquareModelPadsTheShorterSide)
{
    // The longer side is scaled to 161 and the rest is padded. For 1280 x 720 the scale is 161 /
    // 1280, about 0.1258, so 720 becomes 90.56, rounded to 91; the remaining 70 rows split into 35
    // above and 35 below.
    const struct {
        int cols, rows;
        cv::Size scaled;
        int top, bottom, left, right;
    } cases[] = {
        {1280, 720, {161, 91}, 35, 35, 0, 0},
        {720, 1280, {91, 161}, 0, 0, 35, 35},
        {500, 500, {161, 161}, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        Bg_change bg(testModel("square"), 720, 1280, "BGRA");
        cv::Mat scaled;
        const float s = bg.resize_mattex(uniformFrame(c.cols, c.rows, 200), scaled);
        // Compared exactly: the quotient is formed in double and narrowed to float once.
        EXPECT_EQ(s, static_cast<float>(161.0 / std::max(c.cols, c.rows)));
        EXPECT_EQ(scaled.size(), c.scaled);
        // Pad stores the four borders in the instance, so it has to run before they are read
        // below.
        EXPECT_EQ(bg.Pad(scaled).size(), cv::Size(161, 161));
        EXPECT_EQ(bg.pad_top, c.top);
        EXPECT_EQ(bg.pad_bottom, c.bottom);
        EXPECT_EQ(bg.pad_left, c.left);
        EXPECT_EQ(bg.pad_right, c.right);

        // The black borders are background; cut off, the person fills the frame.
        bg.change(uniformFrame(c.cols, c.rows, 200));
        // The crop has the scaled picture's size, not 161 x 161: the borders are cut off before
        // the mask is brought to the frame's size.
        EXPECT_EQ(bg.mask_crop.size(), c.scaled);
        EXPECT_EQ(cv::countNonZero(bg.mask != 255), 0);
    }
}

TEST(MaskTest, DecodesScoresAndClassIndices)
{
    // Scores (0.5, blue / 256): blue 128 gives equal scores, the lower class wins.
    Bg_change scores(testModel("rect"), 97, 161, "BGRA");
    // A frame of the model's own size, in one colour, so each pixel gets the same score.
    scores.change(uniformFrame(161, 97, 128));
    EXPECT_EQ(cv::countNonZero(scores.mask), 0);
    scores.change(uniformFrame(161, 97, 129));
    EXPECT_EQ(cv::countNonZero(scores.mask != 255), 0);

    // Class indices (blue / 255), truncated: 1.0 is the person, 0.7 background.
    Bg_change indices(testModel("indices3d"), 97, 161, "BGRA");
    indices.change(uniformFrame(161, 97, 255));
    EXPECT_EQ(cv::countNonZero(indices.mask != 255), 0);
    indices.change(uniformFrame(161, 97, 179));
    EXPECT_EQ(cv::countNonZero(indices.mask), 0);

    // Four classes in four stripes give 0, 255, 254 and 253.
    Bg_change four(testModel("classes4"), 8, 16, "BGRA");
    // The frame is 16 x 8 like the model, so each stripe of 4 columns keeps its sharp edges. The
    // blue values are 0, 85, 170 and 255.
    cv::Mat stripes(8, 16, CV_8UC3, cv::Scalar::all(0));
    for (int k = 0; k < 4; ++k)
        stripes(cv::Rect(4 * k, 0, 4, 8)).setTo(cv::Scalar(85 * k, 0, 0));
    four.change(stripes);
    // Class 0 is background and stays 0; a class k above it becomes 256 - k, so class 3 gives 253.
    const uchar expected[] = {0, 255, 254, 253};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(cv::countNonZero(four.mask(cv::Rect(4 * k, 0, 4, 8)) != expected[k]), 0) << "class " << k;
}

TEST(MaskTest, CallerSizesNeverReachOutsideTheMask)
{
    // A model size below the model's output: the decode is clipped to the mask.
    Bg_change small(testModel("rect"), 720, 1280, "BGRA");
    // Callers can overwrite these fields after construction. The network still puts out 161 x 97,
    // far more than a 40 x 20 mask can hold.
    small.image_w = 40;
    small.image_h = 20;
    cv::Mat out = small.change(uniformFrame(1280, 720, 200));
    EXPECT_EQ(out.size(), cv::Size(1280, 720));
    EXPECT_EQ(cv::countNonZero(small.mask != 255), 0);

    // A square model given unequal sizes: no negative border, no crop outside.
    const cv::Size sizes[] = {{161, 50}, {50, 161}, {161, 1}, {3, 161}};
    for (const cv::Size &size : sizes) {
        Bg_change square(testModel("square"), 720, 1280, "BGRA");
        square.image_w = size.width;
        square.image_h = size.height;
        for (const cv::Size &frame : {cv::Size(1280, 720), cv::Size(720, 1280)}) {
            SCOPED_TRACE(testing::Message() << size << " " << frame);
            EXPECT_EQ(square.change(uniformFrame(frame.width, frame.height, 200)).size(), frame);
            EXPECT_GE(std::min({square.pad_top, square.pad_bottom, square.pad_left, square.pad_right}), 0);
        }
    }
}

TEST(MaskTest, FailedInferenceCostsOnlyThatFramesMask)
{
    Bg_change bg(testModel("rect"), 90, 160, "BGRA");
    // With a wrong input name each inference fails, yet change returns normally.
    bg.input_name = "no such input";
    testing::internal::CaptureStdout();
    bg.change(uniformFrame(160, 90, 200));
    bg.change(uniformFrame(160, 90, 200));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Blue 200 would be person, so an empty mask shows that the failed frame counts as background
    // throughout.
    EXPECT_EQ(cv::countNonZero(bg.mask), 0);
    EXPECT_NE(printed.find("no such input"), std::string::npos);
    // Searching from one past the first hit finds the message of the second frame.
    EXPECT_NE(printed.find("no such input", printed.find("no such input") + 1), std::string::npos)
        << "once per frame";

    bg.input_name = "frame";
    bg.change(uniformFrame(160, 90, 200));
    EXPECT_EQ(cv::countNonZero(bg.mask != 255), 0) << "the next frame tries again";
}

TEST(MaskTest, KeepsThePreviousMaskFromTheSecondFrame)
{
    Bg_change bg(testModel("rect"), 90, 160, "BGRA");
    bg.change(uniformFrame(160, 90, 200));
    // After one frame there is no earlier mask to keep.
    EXPECT_TRUE(bg.prev_mask.empty());
    // Blue 20 is background. The zeros expected below match this frame and not the 255 of the
    // first, so prev_mask has been brought up to date by the time the call returns.
    bg.change(uniformFrame(160, 90, 20));
    ASSERT_EQ(bg.prev_mask.size(), cv::Size(160, 90));
    EXPECT_EQ(cv::countNonZero(bg.prev_mask), 0);
}

}  // namespace
