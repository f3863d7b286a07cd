#pragma once

// The platform capturer seam of the screen capture stage. A capturer is made,
// configured, started and used on the capture thread only.

#include "share/ScreenCaptureData.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tandrel::share {

// The pointer as the cursor packet reports it.
struct CursorShape {
    int32_t imageWidth = 0, imageHeight = 0; // cursor picture
    int32_t LX = 0, LY = 0;                  // position in the delivered (scaled) frame
    int32_t SW = 0, SH = 0;                  // captured screen
    int32_t IW = 0, IH = 0;                  // SW, SH scaled by the image scale
    int32_t hotX = 0, hotY = 0;
    std::string image;
};

class ScreenCapturer {
public:
    // Results of CaptureFrame.
    static constexpr int kNoFrame = -1;
    static constexpr int kFailed = -3;

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Called inside CaptureFrame with the delivered frame (stride width x 4).
        virtual void OnCaptureCompleted(ScreenCaptureDataPtr frame) = 0;
        // Called inside CaptureCursor when the pointer moved.
        virtual void OnCursorShapeChanged(std::unique_ptr<CursorShape> cursor) = 0;
    };

    virtual ~ScreenCapturer() = default;

    virtual void SetDisplayId(const std::string& id) { m_displayId = id; }
    virtual void SetWindowId(uint32_t) {}
    virtual void SetApplicationHideState(int) {}
    virtual void SetImageScale(int) {}
    virtual void SetCaptureResolution(int, int) {}
    virtual void SetConfigFlag(bool) {}
    virtual void Start(Delegate* delegate) = 0;
    // 0 or more: a frame was delivered; kNoFrame; kFailed.
    virtual int CaptureFrame(bool keyFrame) = 0;
    virtual void CaptureCursor() = 0;

protected:
    std::string m_displayId;
};

// The capturer for a configuration's monitor text: "synthetic" (with an
// optional ":typing", ":scroll" or ":desktop") selects the synthetic source,
// anything else the display capturer of the platform. Null when none can be
// made (no display).
std::unique_ptr<ScreenCapturer> CreateScreenCapturer(const std::string& monitor, int width, int height);

} // namespace tandrel::share
