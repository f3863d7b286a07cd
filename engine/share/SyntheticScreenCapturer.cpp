/*
 * Draws a test picture step by step into one lasting frame and reports which rectangles changed.
 * Each CaptureFrame call advances the picture through step, wraps the pixels and the dirty region
 * in a ScreenCaptureData and hands it to the delegate, so Start must have set one first. m_index
 * counts the steps taken; it selects what is drawn next and tells CaptureCursor whether the
 * picture has moved on.
 */
#include "share/SyntheticScreenCapturer.h"

#include "share/SyntheticPattern.h"

#include <cstring>

namespace tandrel::share {

namespace {
constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
constexpr int kScrollStep = 8;
constexpr int kDesktopScrollEvery = 30;
} // namespace

SyntheticScreenCapturer::SyntheticScreenCapturer(Mode mode, Size size)
    : m_mode(mode), m_size(size), m_frame(new ScreenCaptureFrame(size))
{
    // Moving mode later repairs only the area the block has left, so the full background must be
    // in place beforehand.
    paintBackground({0, 0, size.width, size.height});
}

SyntheticScreenCapturer::Mode SyntheticScreenCapturer::ModeFromText(const std::string& monitor)
{
    // Tests run in this order and match anywhere in the text, so the first hit wins; text without
    // a known suffix means Moving.
    if (monitor.find(":typing") != std::string::npos)
        return Mode::Typing;
    if (monitor.find(":scroll") != std::string::npos)
        return Mode::Scroll;
    if (monitor.find(":desktop") != std::string::npos)
        return Mode::Desktop;
    return Mode::Moving;
}

void SyntheticScreenCapturer::paintBackground(const Rect& r)
{
    // Clipping keeps the writes inside the buffer when a rectangle sticks out of the picture.
    const Rect c = r.intersect({0, 0, m_size.width, m_size.height});
    for (int y = c.top; y < c.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_frame->pixels.get() + size_t(y) * m_frame->bytes_per_row);
        for (int x = c.left; x < c.right; ++x)
            row[x] = SyntheticBackground(x, y);
    }
}

void SyntheticScreenCapturer::fill(const Rect& r, uint32_t argb)
{
    const Rect c = r.intersect({0, 0, m_size.width, m_size.height});
    for (int y = c.top; y < c.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_frame->pixels.get() + size_t(y) * m_frame->bytes_per_row);
        for (int x = c.left; x < c.right; ++x)
            row[x] = argb;
    }
}

Region SyntheticScreenCapturer::step()
{
    const int n = m_index;
    const Rect whole{0, 0, m_size.width, m_size.height};
    Region changed;
    if (m_mode == Mode::Moving) {
        const Rect before = n > 0 ? SyntheticMovingBlock(n - 1, m_size) : Rect{};
        const Rect now = SyntheticMovingBlock(n, m_size);
        // Successive blocks overlap, so the old one is erased before the new one is drawn; the
        // reverse order would cut into the new block.
        paintBackground(before);
        fill(now, kSyntheticBlockColour);
        changed.add(before);
        changed.add(now);
    } else if (m_mode == Mode::Scroll || (m_mode == Mode::Desktop && n % kDesktopScrollEvery == kDesktopScrollEvery - 1)) {
        const size_t rowBytes = size_t(m_frame->bytes_per_row);
        const int keep = m_size.height - kScrollStep;
        // Source and destination overlap, which memmove allows and memcpy does not.
        std::memmove(m_frame->pixels.get(), m_frame->pixels.get() + kScrollStep * rowBytes, size_t(keep) * rowBytes);
        fill({0, keep, m_size.width, m_size.height}, 0xff000000u | uint32_t(n * 2654435761u & 0xffffff));
        changed.add(whole);
    } else {
        // In a 640-pixel-wide picture there are 80 columns, so n = 85 types at column 5 of row 1,
        // pixel (40, 16). After the last cell, typing returns to the top left. The minimum of 1
        // prevents a modulo by zero in tiny pictures.
        const int columns = std::max(1, m_size.width / kGlyphWidth), rows = std::max(1, m_size.height / kGlyphHeight);
        const int cell = n % (columns * rows);
        const Rect glyph = Rect::MakeXYWH((cell % columns) * kGlyphWidth, (cell / columns) * kGlyphHeight,
                                          kGlyphWidth, kGlyphHeight);
        fill(glyph, 0xfff0f0f0u);
        // A few dark strokes that differ per character.
        const uint32_t seed = uint32_t(n) * 2654435761u;
        for (int s = 0; s < 4; ++s) {
            // The offset is 1 to 6, so the cell's outer pixel columns stay free of strokes.
            const int x = glyph.left + int((seed >> (s * 4)) % 6) + 1;
            fill({x, glyph.top + 2, x + 1, glyph.bottom - 2}, 0xff202020u);
        }
        changed.add(glyph);
    }
    // The receiver has no earlier picture at the first step, so everything counts as changed.
    if (n == 0)
        changed.add(whole);
    ++m_index;
    return changed.clipped(whole);
}

int SyntheticScreenCapturer::CaptureFrame(bool keyFrame)
{
    // Returns before step, so the pattern does not advance without a receiver.
    if (!m_delegate)
        return kNoFrame;
    Region changed = step();
    // Only the reported region grows to the whole picture; the drawing is the same as for an
    // ordinary frame.
    if (keyFrame)
        changed = Region(Rect{0, 0, m_size.width, m_size.height});
    auto frame = base::MakeRefCounted<ScreenCaptureData>(m_frame->pixels.get(), m_frame->bytes_per_row, m_size);
    frame->mutable_dirty_region().swap(changed);
    frame->screen_size = m_size;
    frame->key_frame = keyFrame;
    m_delegate->OnCaptureCompleted(frame);
    return 0;
}

void SyntheticScreenCapturer::CaptureCursor()
{
    // Reports only when a new frame moved the pointer, as a real pointer that
    // stands still is not reported.
    if (!m_delegate || m_index == m_lastCursorIndex)
        return;
    m_lastCursorIndex = m_index;
    // m_index already points at the next step, so the picture last shown is m_index - 1. The
    // pointer follows the moving block's path in every mode.
    const Rect block = SyntheticMovingBlock(m_index > 0 ? m_index - 1 : 0, m_size);
    auto cursor = std::make_unique<CursorShape>();
    cursor->LX = (block.left + block.right) / 2;
    cursor->LY = (block.top + block.bottom) / 2;
    cursor->SW = cursor->IW = m_size.width;
    cursor->SH = cursor->IH = m_size.height;
    m_delegate->OnCursorShapeChanged(std::move(cursor));
}

} // namespace tandrel::share
