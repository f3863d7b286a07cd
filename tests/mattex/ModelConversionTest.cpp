// The shipped ONNX models against reference runs of the original TFLite graphs
// (the NumPy executor of mattex/model), through the library's own inference layer.
#include "ExecutableNetwork.h"
#include "InferRequest.h"
#include "InferenceCore.h"
#include "InferenceNetwork.h"
#include "MattexTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The name serves as model file, reference folder and test name, so it may hold only letters,
// digits and underscores, as GoogleTest requires of parameter names.
struct ModelCase {
    const char *name;
    int height;
    int width;
};

class ModelConversionTest : public ::testing::TestWithParam<ModelCase> {};

// Returns the raw bytes. A file that cannot be opened gives an empty vector, which the size checks
// below then report.
std::vector<char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_P(ModelConversionTest, DeclaresBgrInputAndTwoScoresAtTheNativeSize)
{
    const ModelCase c = GetParam();
    mattex::InferenceNetwork network(mattex_test::shippedModel(c.name));
    ASSERT_EQ(network.getInputShapes().size(), 1u);
    // Shapes are in the order batch, channels, height, width.
    EXPECT_EQ(network.getInputShapes().begin()->second, (mattex::InferenceNetwork::Shape{1, 3, c.height, c.width}));
    ASSERT_EQ(network.getOutputsInfo().size(), 1u);
    EXPECT_EQ(network.getOutputsInfo()[0].second, (mattex::InferenceNetwork::Shape{1, 2, c.height, c.width}));
}

TEST_P(ModelConversionTest, AgreesWithTheOriginalGraph)
{
    const ModelCase c = GetParam();
    mattex::InferenceCore core;
    auto network = core.readNetwork(mattex_test::shippedModel(c.name));
    auto request = core.loadNetwork(*network, "CPU")->createInferRequest();
    const std::string input = network->getInputShapes().begin()->first;
    const std::string output = network->getOutputsInfo()[0].first;
    for (const char *sample : {"noise", "smooth", "photo"}) {
        SCOPED_TRACE(sample);
        const std::string base = std::string(MATTEX_TEST_DATA) + "/reference/" + c.name + "/" + sample;
        std::vector<char> bgr = readFile(base + ".bgr");
        std::vector<char> expected = readFile(base + ".scores");
        ASSERT_EQ(bgr.size(), size_t(c.height) * c.width * 3);
        // Two float scores per pixel: 144 x 256 pixels need 294912 bytes. The check must come
        // before the loop, which reads this many values without further tests.
        ASSERT_EQ(expected.size(), size_t(c.height) * c.width * 2 * sizeof(float));

        // This cv::Mat only points at the bytes of bgr, so the vector has to stay alive and
        // unchanged until infer has returned.
        request->setBlob(input, cv::Mat(c.height, c.width, CV_8UC3, bgr.data()));
        request->infer();
        const cv::Mat &scores = request->getBlob(output);
        ASSERT_EQ(scores.total(), size_t(c.height) * c.width * 2);
        const float *got = scores.ptr<float>();
        // The file holds plain floats in the machine's own byte order, so they can be read in
        // place.
        const auto *want = reinterpret_cast<const float *>(expected.data());
        float worst = 0;
        size_t person = 0;
        for (size_t i = 0; i < scores.total(); ++i) {
            worst = std::max(worst, std::abs(got[i] - want[i]));
            // The scores lie in planes: the first half belongs to the background, the second to
            // the person. At 144 x 256 the person's scores start at index 36864.
            person += i >= scores.total() / 2 && want[i] > 0.5f;
        }
        EXPECT_LE(worst, 1e-4f);
        if (std::string(sample) == "photo") {
            // The total counts both planes, so a tenth of it is a fifth of the pixels: more than
            // 7372 of 36864 for the landscape model.
            EXPECT_GT(person, scores.total() / 10) << "the photo's person must be found by the reference";
        }
    }
}

// The last argument names each test after its model; otherwise they would only be numbered.
INSTANTIATE_TEST_SUITE_P(Shipped, ModelConversionTest,
                         ::testing::Values(ModelCase{"selfie_segmentation_landscape", 144, 256},
                                           ModelCase{"selfie_segmentation", 256, 256}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
