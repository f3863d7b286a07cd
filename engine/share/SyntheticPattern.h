#pragma once

// The moving pattern of the synthetic screen as plain functions, so a test can
// draw the picture a frame number must show without the capturer itself.

#include "share/Region.h"
#include "share/ScreenCaptureData.h"

#include <cstdint>

namespace tandrel::share {

// The pixel (A R G B word) of the static background at (x, y).
uint32_t SyntheticBackground(int x, int y);
// Where the 64 x 64 block of frame n lies (8 px right, 4 px down per frame, bouncing).
Rect SyntheticMovingBlock(int n, Size size);
// Frame n of the moving pattern, packed B G R A.
void RenderSyntheticMoving(int n, Size size, uint8_t* out);

constexpr uint32_t kSyntheticBlockColour = 0xffe03020u;

} // namespace tandrel::share
