/*
 * Does the rectangle arithmetic for changed screen areas: rectangles combine by plain min and max,
 * and a region is a list that add() keeps free of empty rectangles and of rectangles lying wholly
 * inside another. Clipping and merging go through add(), so they keep that rule too.
 */
#pragma once

// Integer rectangles (right and bottom exclusive) and a region made of them.
// The region keeps its rectangles as added (overlaps allowed): its users only
// iterate, clip and test for emptiness.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tandrel::share {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    static Rect MakeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    Rect intersect(const Rect& o) const
    {
        // Disjoint inputs give an inverted rectangle, which isEmpty() reports: x ranges 0..10 and
        // 20..30 meet as left 20, right 10.
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    bool contains(const Rect& o) const
    {
        return left <= o.left && top <= o.top && right >= o.right && bottom >= o.bottom;
    }
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

class Region {
public:
    Region() = default;
    explicit Region(const Rect& r) { add(r); }

    void add(const Rect& r)
    {
        if (r.isEmpty())
            return;
        for (const Rect& have : m_rects)
            if (have.contains(r))
                return;
        // With {0,0,10,10} held, adding {2,2,5,5} changes nothing; in the other order the small
        // one is erased here before the large one goes in.
        m_rects.erase(std::remove_if(m_rects.begin(), m_rects.end(), [&](const Rect& h) { return r.contains(h); }),
                      m_rects.end());
        m_rects.push_back(r);
    }
    void add(const Region& o)
    {
        for (const Rect& r : o.m_rects)
            add(r);
    }
    void clear() { m_rects.clear(); }
    void swap(Region& o) { m_rects.swap(o.m_rects); }
    bool isEmpty() const { return m_rects.empty(); }
    // Every rectangle cut to `clip`.
    Region clipped(const Rect& clip) const
    {
        Region out;
        for (const Rect& r : m_rects)
            out.add(r.intersect(clip));
        return out;
    }
    Rect bounds() const
    {
        // front() needs an element, so an empty region returns here with a 0x0 rectangle at the
        // origin.
        if (m_rects.empty())
            return {};
        Rect b = m_rects.front();
        for (const Rect& r : m_rects)
            b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                 std::max(b.bottom, r.bottom)};
        return b;
    }
    const std::vector<Rect>& rects() const { return m_rects; }

private:
    std::vector<Rect> m_rects;
};

} // namespace tandrel::share
