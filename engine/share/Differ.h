#pragma once

// Finds the changed parts of two packed pictures of the same size in blocks of
// 32 x 32 pixels and merges runs of changed blocks into rectangles clipped to
// the picture. Belongs to one thread at a time.

#include "share/Region.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tandrel::share {

class Differ {
public:
    static constexpr int kBlockSize = 32;

    // Buffers given later must be packed: stride == width * bytesPerPixel.
    Differ(int width, int height, int bytesPerPixel, int stride);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }

    // Empties `region`, then fills it; leaves it empty when either buffer is null.
    void CalcDirtyRegion(const uint8_t* previous, const uint8_t* current, Region* region);

    // For tests: the block map's shape.
    int mapWidth() const { return m_mapWidth; }
    int mapHeight() const { return m_mapHeight; }

private:
    void MarkDirtyBlocks(const uint8_t* previous, const uint8_t* current);
    void MergeBlocks(Region* region);
    bool blockDiffers(const uint8_t* a, const uint8_t* b, int rowBytes, int rows) const;

    int m_width, m_height, m_bytesPerPixel, m_stride;
    int m_mapWidth, m_mapHeight;
    std::unique_ptr<uint8_t[]> m_map;
};

// Accumulates invalidated areas between captures; every operation locks, so
// invalidations may come from another thread than the one that swaps them out.
class ScreenCapturerHelper {
public:
    void ClearInvalidRegion();
    void InvalidateRegion(const Region& region);
    void InvalidateScreen(int width, int height);
    // Hands out everything invalidated since the last swap and leaves the tracker empty.
    void SwapInvalidRegion(Region* region);

private:
    std::mutex m_lock;
    Region m_invalid;
};

} // namespace tandrel::share
