#pragma once

// A screen without a display: a picture that changes in known rectangles
// every capture. Serves tests, benchmarks and machines without X11.
//
//  Moving: a static gradient with a 64 x 64 block that moves 8 px right and
//          4 px down per frame (bouncing); frame n is RenderSyntheticMoving(n).
//  Typing: a glyph cell of 8 x 16 pixels is typed per frame, line by line.
//  Scroll: the picture moves up 8 px per frame, a new stripe enters below.
//  Desktop: typing, with a scroll of the page every 30th frame.

#include "share/ScreenCapturer.h"

namespace tandrel::share {

class SyntheticScreenCapturer : public ScreenCapturer {
public:
    enum class Mode { Moving, Typing, Scroll, Desktop };

    SyntheticScreenCapturer(Mode mode, Size size);
    static Mode ModeFromText(const std::string& monitor);

    void SetImageScale(int) override {}
    void Start(Delegate* delegate) override { m_delegate = delegate; }
    int CaptureFrame(bool keyFrame) override;
    void CaptureCursor() override;

    int framesCaptured() const { return m_index; }

private:
    void fill(const Rect& r, uint32_t argb);
    void paintBackground(const Rect& r);
    Region step();

    Mode m_mode;
    Size m_size;
    Delegate* m_delegate = nullptr;
    std::unique_ptr<ScreenCaptureFrame> m_frame;
    int m_index = 0;
    int m_lastCursorIndex = -1;
};

} // namespace tandrel::share
