#pragma once

#include "tandrel/RestStatistics.h"
#include "tandrel/ScreenViewer.h"

#include <QtGlobal>

// The record of a receive report (a watched screen or a remote camera): the
// engine's viewer counters and the controller's render counters.

struct RenderValues {
    int frames = 0;
    double frameRate = 0;
    double delay = 0;
};

RenderValues renderValues(qint64 elapsedMs, int frameCount, int renderTotalMs);

// A 64-bit byte total in the report's 32-bit field: saturated, not wrapped.
int32_t saturatedBytes(int64_t value);

ScreenViewerStatistics receiveStatistics(const VPXPacketStatsData &p, const MouseStatsData &m,
                                         const VPXDecoderStatsData &d, const RenderValues &r);
