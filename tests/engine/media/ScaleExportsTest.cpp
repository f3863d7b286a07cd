// The image scaling exports through the engine library, as a caller loads it.

#include "../EngineLoader.h"
#include "tandrel/ImageScale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the scaling exports as looked up by name in the loaded library. decltype takes their
// signatures from the header without calling the functions directly. The null initialisers run
// before the constructor body, so they do not overwrite what resolve stores.
struct Scaler : kc::testing::EngineLoader {
    Scaler() : EngineLoader(0, Unload::Never)
    {
        resolve(init, "ScaleImageInit");
        resolve(scale, "ScaleImage");
        resolve(uninit, "ScaleImageUninit");
    }
    decltype(&ScaleImageInit) init = nullptr;
    decltype(&ScaleImage) scale = nullptr;
    decltype(&ScaleImageUninit) uninit = nullptr;
};

// One instance for the process, made at first use and shared by both tests, so the library's
// handle count runs on from one to the other.
Scaler& Library()
{
    static Scaler scaler;
    return scaler;
}

// Luma rises from left to right, for a width of 640 from 16 to 215, and the chroma planes are a
// neutral 128. Width and height must be even, as the chroma size is a plain half.
std::vector<uint8_t> I420Gradient(int w, int h)
{
    std::vector<uint8_t> picture(size_t(w) * h + 2 * size_t(w / 2) * (h / 2));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture[size_t(y) * w + x] = uint8_t(16 + (x * 200) / w);
    std::fill(picture.begin() + size_t(w) * h, picture.end(), 128);
    return picture;
}

} // namespace

// Runs first: the process's first handle is number 1.
TEST(ScaleExports, HandlesCountFromOneAndPackI420AtEvenSizes)
{
    Scaler& lib = Library();
    ASSERT_TRUE(lib.handle) << dlerror();
    ASSERT_TRUE(lib.init && lib.scale && lib.uninit);

    // 641x361 is odd, and I420 output is rounded up to 642x362, as the reported size shows further
    // down.
    const int32_t first = lib.init({640, 360, 641, 361, kScaleImageI420, kScaleImageI420});
    const int32_t second = lib.init({640, 360, 320, 180, kScaleImageI420, kScaleImageBGRA});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    const std::vector<uint8_t> source = I420Gradient(640, 360);
    // One luma plane of 642x362 and two chroma planes of 321x181 make 348606 bytes.
    const size_t packed = 642u * 362u + 2u * (321u * 181u);
    // A guard region after the packed picture must stay untouched.
    std::vector<uint8_t> destination(packed + 64, 0xEE);
    ScaleImageRequest request {source.data(), destination.data(), 0, 0};
    lib.scale(first, &request);
    EXPECT_EQ(request.outWidth, 642);
    EXPECT_EQ(request.outHeight, 362);
    EXPECT_EQ(request.dst, destination.data());
    for (size_t i = packed; i < destination.size(); ++i)
        ASSERT_EQ(destination[i], 0xEE) << i;
    // The rounded-up last column and row carry picture, not zeros.
    EXPECT_GT(destination[641], 150);
    EXPECT_GT(destination[361u * 642u + 641], 150);
    EXPECT_NEAR(destination[642u * 362u + 10], 128, 2);

    std::vector<uint8_t> bgra(320u * 180u * 4, 0);
    ScaleImageRequest toBgra {source.data(), bgra.data(), 0, 0};
    lib.scale(second, &toBgra);
    EXPECT_EQ(toBgra.outWidth, 320);
    EXPECT_EQ(toBgra.outHeight, 180);
    // Compares pixel 0 with pixel 300 of the first row, which is 320 pixels wide.
    EXPECT_LT(bgra[0], bgra[4 * 300]); // left to right the gradient brightens
    EXPECT_EQ(bgra[3], 255);

    lib.uninit(first);
    lib.uninit(second);
}

TEST(ScaleExports, UnsupportedPairsOnlyReportTheSizeAndRemovedHandlesAreRefused)
{
    Scaler& lib = Library();
    ASSERT_TRUE(lib.handle);
    // BGRA to I420 is a pair the scaler does not convert. The call still fills in 32x16 but leaves
    // the destination bytes alone.
    const int32_t handle = lib.init({64, 32, 32, 16, kScaleImageBGRA, kScaleImageI420});
    std::vector<uint8_t> source(64u * 32u * 4, 9);
    std::vector<uint8_t> destination(32u * 16u * 2, 0xAB);
    ScaleImageRequest request {source.data(), destination.data(), 0, 0};
    lib.scale(handle, &request);
    EXPECT_EQ(request.outWidth, 32);
    EXPECT_EQ(request.outHeight, 16);
    for (uint8_t byte : destination)
        ASSERT_EQ(byte, 0xAB);

    lib.uninit(handle);
    ScaleImageRequest late {source.data(), destination.data(), 0, 0};
    lib.scale(handle, &late); // logs "Invalid Handle"
    // The size stays at the 0 it was given: a call with a removed handle does not write to the
    // request. The same must hold below for a second removal and for the unknown number 9999.
    EXPECT_EQ(late.outWidth, 0);
    lib.uninit(handle);
    lib.scale(9999, &late);
    EXPECT_EQ(late.outWidth, 0);
    // A null source or destination converts nothing and does not crash.
    const int32_t other = lib.init({64, 32, 64, 32, kScaleImageBGRA, kScaleImageBGRA});
    ScaleImageRequest empty {nullptr, nullptr, 0, 0};
    lib.scale(other, &empty);
    // The size comes from the handle's settings, so it is reported even without any picture.
    EXPECT_EQ(empty.outWidth, 64);
    lib.uninit(other);
}
