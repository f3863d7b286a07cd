/*
 * Compares two pictures block by block into a byte map with one mark per block, then turns the
 * marks into rectangles. CalcDirtyRegion runs the two passes in that order, and the merge erases
 * each mark it has covered, so the map is scratch space that means nothing between calls.
 * ScreenCapturerHelper does not use the map; it guards a single region with a mutex.
 */
#include "share/Differ.h"

#include "base/Logging.h"

#include <cstring>

namespace tandrel::share {

// A width of 100 gives (100 + 31) / 32 + 1 = 5 map columns: four with pixels and the spare one.
Differ::Differ(int width, int height, int bytesPerPixel, int stride)
    : m_width(width), m_height(height), m_bytesPerPixel(bytesPerPixel), m_stride(stride),
      // One spare column and row that are never marked end every run.
      m_mapWidth((width + kBlockSize - 1) / kBlockSize + 1), m_mapHeight((height + kBlockSize - 1) / kBlockSize + 1),
      m_map(new uint8_t[size_t(m_mapWidth) * size_t(m_mapHeight)]())
{
}

void Differ::CalcDirtyRegion(const uint8_t* previous, const uint8_t* current, Region* region)
{
    if (!region)
        return;
    region->clear();
    if (!previous || !current)
        return;
    MarkDirtyBlocks(previous, current);
    MergeBlocks(region);
}

bool Differ::blockDiffers(const uint8_t* a, const uint8_t* b, int rowBytes, int rows) const
{
    for (int r = 0; r < rows; ++r) {
        if (std::memcmp(a, b, size_t(rowBytes)) != 0)
            return true;
        a += m_stride;
        b += m_stride;
    }
    return false;
}

void Differ::MarkDirtyBlocks(const uint8_t* previous, const uint8_t* current)
{
    std::memset(m_map.get(), 0, size_t(m_mapWidth) * size_t(m_mapHeight));
    const int fullColumns = m_width / kBlockSize, fullRows = m_height / kBlockSize;
    const int partialWidth = m_width % kBlockSize, partialHeight = m_height % kBlockSize;
    const int blockRowBytes = kBlockSize * m_bytesPerPixel;
    const size_t rowStep = size_t(m_stride) * kBlockSize;

    // The last pass handles the partial block: width 100 has 3 full columns and a fourth of 4
    // pixels. When the size divides by 32 the remainder is 0 and the loop breaks before it reads
    // past the picture.
    for (int y = 0; y <= fullRows; ++y) {
        const int rows = y < fullRows ? kBlockSize : partialHeight;
        if (rows == 0)
            break;
        for (int x = 0; x <= fullColumns; ++x) {
            const int rowBytes = x < fullColumns ? blockRowBytes : partialWidth * m_bytesPerPixel;
            if (rowBytes == 0)
                break;
            const size_t offset = size_t(y) * rowStep + size_t(x) * size_t(blockRowBytes);
            m_map[size_t(y) * m_mapWidth + x] = blockDiffers(previous + offset, current + offset, rowBytes, rows);
        }
    }
}

void Differ::MergeBlocks(Region* region)
{
    for (int y = 0; y < m_mapHeight; ++y) {
        for (int x = 0; x < m_mapWidth; ++x) {
            uint8_t* row = &m_map[size_t(y) * m_mapWidth];
            if (!row[x])
                continue;
            int n = 0;
            while (x + n < m_mapWidth && row[x + n]) {
                // Clearing marks while counting keeps a covered block from starting a second
                // rectangle.
                row[x + n] = 0;
                ++n;
            }
            // The rectangle grows down only while all n blocks below are marked. A wider run below
            // gives up just these n marks; the rest form later rectangles.
            int m = 1;
            while (y + m < m_mapHeight) {
                uint8_t* below = &m_map[size_t(y + m) * m_mapWidth + x];
                bool whole = true;
                for (int i = 0; i < n && whole; ++i)
                    whole = below[i] != 0;
                if (!whole)
                    break;
                std::memset(below, 0, size_t(n));
                ++m;
            }
            const int left = x * kBlockSize, top = y * kBlockSize;
            region->add(Rect::MakeXYWH(left, top, std::min(n * kBlockSize, m_width - left),
                                       std::min(m * kBlockSize, m_height - top)));
            // With the loop's own ++x this continues right after the run.
            x += n - 1;
        }
    }
}

void ScreenCapturerHelper::ClearInvalidRegion()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_invalid.clear();
}

void ScreenCapturerHelper::InvalidateRegion(const Region& region)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_invalid.add(region);
}

void ScreenCapturerHelper::InvalidateScreen(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_invalid.add(Rect{0, 0, width, height});
}

void ScreenCapturerHelper::SwapInvalidRegion(Region* region)
{
    std::lock_guard<std::mutex> lock(m_lock);
    region->swap(m_invalid);
}

} // namespace tandrel::share
