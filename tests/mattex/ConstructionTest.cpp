// Construction and model loading: shapes read from the model, the refusals,
// device choice and copies.
#include "InferRequest.h"
#include "InferenceCore.h"
#include "InferenceNetwork.h"
#include "MattexTestSupport.h"
#include "ModelChoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using mattex_test::testModel;

// Builds a Bg_change from the model path and returns the text of the std::exception its
// constructor throws. A constructor that succeeds yields "no error", so callers can compare an
// exact message or just check that the model was refused.
std::string constructionError(const std::string &model)
{
    try {
        Bg_change bg(model, 720, 1280, "BGRA");
    } catch (const std::exception &e) {
        return e.what();
    }
    return "no error";
}

TEST(ConstructionTest, ReadsInputAndOutputShapesFromTheModel)
{
    // The indices3d row expects 0 channels: its 3D output holds one class index per pixel and has
    // no channel axis, while the 4D outputs report their score channels.
    const struct {
        const char *model;
        int image_h, image_w;
        const char *model_type;
        int out_channels, out_height, out_width;
    } cases[] = {
        {"rect", 97, 161, "rect", 2, 97, 161},
        {"square", 161, 161, "square", 2, 161, 161},
        {"indices3d", 97, 161, "rect", 0, 97, 161},
        {"classes4", 8, 16, "rect", 4, 8, 16},
        // Batch 2 is reshaped to 1: the instance runs frames like any other.
        {"batch2", 97, 161, "rect", 2, 97, 161},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        // The 720 x 1280 given here matches no row's model size, so image_h and image_w can only
        // agree with the table if they were read from the model.
        Bg_change bg(testModel(c.model), 720, 1280, "BGRA");
        EXPECT_EQ(bg.image_h, c.image_h);
        EXPECT_EQ(bg.image_w, c.image_w);
        EXPECT_EQ(bg.model_type, c.model_type);
        EXPECT_EQ(bg.out_channels, c.out_channels);
        EXPECT_EQ(bg.out_height, c.out_height);
        EXPECT_EQ(bg.out_width, c.out_width);
        EXPECT_EQ(bg.input_name, "frame");
        EXPECT_EQ(bg.network->getInputShapes().at("frame")[0], 1);
        // Running one frame also catches a model that loads but cannot be run.
        EXPECT_FALSE(bg.change(mattex_test::uniformFrame(320, 180, 200)).empty());
    }
}

TEST(ConstructionTest, RefusesModelsItCannotDecode)
{
    // These two messages are compared character for character, so a rewording in the library has
    // to be repeated here.
    EXPECT_EQ(constructionError(testModel("two_outputs")), "Demo supports topologies only with 1 output");
    EXPECT_EQ(constructionError(testModel("output2d")),
              "Unexpected output blob shape. Only 4D and 3D output blobs aresupported.");
    // For a missing file, a folder and an empty path only the refusal counts; the text is left
    // open.
    EXPECT_NE(constructionError(std::string(MATTEX_TEST_DATA) + "/models/missing.onnx"), "no error");
    EXPECT_NE(constructionError(std::string(MATTEX_TEST_DATA) + "/models"), "no error");
    EXPECT_NE(constructionError(""), "no error");
    // The frame height comes before the width, so this is a height of 0.
    EXPECT_THROW(Bg_change(testModel("rect"), 0, 1280, "BGRA"), std::invalid_argument);
}

TEST(ConstructionTest, ChoosesGpuOnlyByItsExactName)
{
    // Only a device named exactly "GPU" is picked: "GPU.0" and "GPUX" do not count. The {"GPUX"}
    // row still gives "CPU", so CPU is the fallback even when the list does not name it.
    const struct {
        std::vector<std::string> devices;
        bool cpuOnly;
        const char *device;
    } cases[] = {
        {{"CPU", "GPU"}, false, "GPU"},
        {{"CPU", "GPU"}, true, "CPU"},
        {{"CPU", "GPU.0"}, false, "CPU"},
        {{"GPUX"}, false, "CPU"},
        {{"CPU"}, false, "CPU"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mattex::chooseDevice(c.devices, c.cpuOnly), c.device);
    // EXPECT_THROW would check only the type; the catch block lets the message be compared too.
    try {
        mattex::chooseDevice({}, false);
        FAIL() << "an empty device list must be refused";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "HARDWARE NOT SUPPORTED");
    }
}

TEST(ConstructionTest, ConfiguredModelSizePicksAShippedModel)
{
    // An empty file name means that no shipped model has this size. The last row swaps the sides
    // of the first, so 256 x 144 is found and 144 x 256 is not.
    const struct {
        int width, height;
        const char *file;
    } cases[] = {
        {256, 144, "selfie_segmentation_landscape.onnx"},
        {256, 256, "selfie_segmentation.onnx"},
        {161, 97, ""},
        {144, 256, ""},
    };
    for (const auto &c : cases) {
        const std::string file = mattex::segmentationModelFile(c.width, c.height);
        EXPECT_EQ(file, c.file) << c.width << " x " << c.height;
        if (file.empty())
            continue;
        // Loading the chosen file shows that the size asked for is the size the model itself
        // declares.
        Bg_change bg(std::string(KC_SHARE_DIR) + "/bgrp/models/" + file, 720, 1280, "BGRA");
        EXPECT_EQ(bg.image_w, c.width);
        EXPECT_EQ(bg.image_h, c.height);
        EXPECT_EQ(bg.model_type, c.width == c.height ? "square" : "rect");
        EXPECT_EQ(bg.out_channels, 2);
    }
}

TEST(ConstructionTest, SetsTheDocumentedStartValues)
{
    const cv::Mat picture(50, 80, CV_8UC3, cv::Scalar(1, 2, 3));
    Bg_change pictureOnly(testModel("rect"), picture);
    // The constructor used decides bg_image: a picture gives 1, a colour 0, and neither of them 2,
    // the blur.
    EXPECT_EQ(pictureOnly.bg_image, 1);
    EXPECT_EQ(pictureOnly.device, "CPU");
    EXPECT_TRUE(pictureOnly.format.empty());
    // This constructor takes no frame size, so there is nothing to allocate a frame from yet.
    EXPECT_TRUE(pictureOnly.bgr_frame.empty());
    EXPECT_NE(pictureOnly.background.data, picture.data) << "the picture is deep-copied";

    Bg_change colour(testModel("rect"), cv::Vec3b(0, 255, 0), 72, 128, "RGB");
    EXPECT_EQ(colour.bg_image, 0);
    EXPECT_EQ(colour.bg_color, cv::Vec3b(0, 255, 0));
    Bg_change blur(testModel("rect"), 72, 128, "YUV");
    EXPECT_EQ(blur.bg_image, 2);
    // The checks below hold for both constructors that take a frame size.
    for (Bg_change *bg : {&colour, &blur}) {
        EXPECT_EQ(bg->skip_rate, 5);
        EXPECT_EQ(bg->blur_kernel, 3);
        EXPECT_FALSE(bg->debug);
        EXPECT_EQ(bg->frame_count, 0);
        EXPECT_EQ(bg->mask_weight, 1.0f);
        EXPECT_EQ(bg->prev_mask_weight, 0.0f);
        // cv::Size is width first, the constructor height first: 72, 128 becomes 128 x 72.
        EXPECT_EQ(bg->rgba_input.size(), cv::Size(128, 72));
        EXPECT_EQ(bg->rgba_input.channels(), 4);
        // countNonZero accepts one channel only, hence the reshape; the start frame is black.
        EXPECT_EQ(cv::countNonZero(bg->bgr_frame.reshape(1)), 0);
        // The device depends on the machine the test runs on, so both are accepted.
        EXPECT_TRUE(bg->device == "CPU" || bg->device == "GPU");
    }
}

TEST(ConstructionTest, CopyDeepCopiesImagesAndSharesTheNetwork)
{
    Bg_change source(testModel("rect"), cv::Mat(90, 160, CV_8UC3, cv::Scalar(9, 9, 9)), 90, 160, "BGRA");
    // Differs from the start value 5, so the copy can only show 1 by taking it from the source.
    source.skip_rate = 1;
    source.change(mattex_test::uniformFrame(160, 90, 200));
    Bg_change copy(source);
    EXPECT_EQ(copy.infer_request, source.infer_request);
    EXPECT_EQ(copy.frame_count, 1);
    EXPECT_EQ(copy.skip_rate, 1);
    EXPECT_EQ(copy.image_w, source.image_w);
    // Copying a cv::Mat header shares its pixels, so with a shallow copy these writes would show
    // up in the source as 7.
    copy.mask.setTo(7);
    copy.background.setTo(7);
    EXPECT_EQ(cv::countNonZero(source.mask != 255), 0) << "the source's mask is its own";
    EXPECT_EQ(source.background.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));
}

TEST(ConstructionTest, CopyWaitsForTheFrameInProgress)
{
    Bg_change source(testModel("rect"), 90, 160, "BGRA");
    // Holding frame_mutex here stands in for a frame being processed; the copy constructor has to
    // wait for it.
    std::unique_lock<std::mutex> frameInProgress(source.frame_mutex);
    std::atomic<bool> copied{false};
    std::thread copier([&] {
        Bg_change copy(source);
        copied = true;
    });
    // The delay gives the copier time to reach the lock. A slow start cannot fail the test,
    // because copied is false then as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(copied);
    // Unlock before the join: the copier is blocked on this mutex, and joining first would wait
    // forever.
    frameInProgress.unlock();
    copier.join();
    EXPECT_TRUE(copied);
}

}  // namespace
