/*
 * Computes a picture purely from a frame number and a size, so equal arguments give equal pixels
 * and frames can be drawn in any order.
 */
#include "share/SyntheticPattern.h"

namespace tandrel::share {

namespace {
constexpr int kBlock = 64;
}

uint32_t SyntheticBackground(int x, int y)
{
    // Red and green are ramps that wrap through the mask, red first at x = 2057; blue alternates
    // in 64-pixel squares.
    const uint32_t r = uint32_t(x * 255 / 2048) & 0xff, g = uint32_t(y * 255 / 1200) & 0xff,
                   b = uint32_t(((x / 64) + (y / 64)) % 2 ? 160 : 96);
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

Rect SyntheticMovingBlock(int n, Size size)
{
    // A triangle wave per axis keeps the block inside the picture.
    auto bounce = [](int travel, int span) {
        // A picture no larger than the block pins it at 0 and avoids a modulo by zero. With span
        // 576, travel 640 folds back to 1152 - 640 = 512.
        if (span <= 0)
            return 0;
        const int period = 2 * span;
        const int t = travel % period;
        return t <= span ? t : period - t;
    };
    return Rect::MakeXYWH(bounce(n * 8, size.width - kBlock), bounce(n * 4, size.height - kBlock), kBlock, kBlock);
}

void RenderSyntheticMoving(int n, Size size, uint8_t* out)
{
    const Rect block = SyntheticMovingBlock(n, size);
    for (int y = 0; y < size.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out + size_t(y) * size.width * 4);
        for (int x = 0; x < size.width; ++x) {
            const bool inside = x >= block.left && x < block.right && y >= block.top && y < block.bottom;
            row[x] = inside ? kSyntheticBlockColour : SyntheticBackground(x, y);
        }
    }
}

} // namespace tandrel::share
