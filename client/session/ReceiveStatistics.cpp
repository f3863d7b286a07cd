/*
 * Builds the record of a receive report from the engine's counters and the controller's render
 * totals. renderValues() first turns the raw render totals into averages; receiveStatistics() then
 * copies them next to the packet, mouse and decoder data, passing the two byte totals through
 * saturatedBytes(). The functions keep no state between calls.
 */
#include "ReceiveStatistics.h"

#include <algorithm>
#include <limits>

// A 64-bit byte total in the report's 32-bit field: saturated, not wrapped.
int32_t saturatedBytes(int64_t value)
{
    // 3000000000 becomes 2147483647 and -1 becomes 0. The explicit template argument is needed
    // because the bounds are not of the type of value.
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

RenderValues renderValues(qint64 elapsedMs, int frameCount, int renderTotalMs)
{
    RenderValues v;
    v.frames = frameCount;
    // 45 frames in 1500 ms give 30 per second; a zero or negative time gives 0 instead of a
    // division by zero.
    v.frameRate = elapsedMs > 0 ? 1000.0 * frameCount / double(elapsedMs) : 0;
    // The average per frame: 90 ms over 45 frames give 2.0, and no frames give 0.
    v.delay = frameCount > 0 ? double(renderTotalMs) / frameCount : 0;
    return v;
}

ScreenViewerStatistics receiveStatistics(const VPXPacketStatsData &p, const MouseStatsData &m,
                                         const VPXDecoderStatsData &d, const RenderValues &r)
{
    ScreenViewerStatistics s;
    s.Screen_Start_Time = p.ScreenStartTimestamp;
    s.Screen_End_Time = p.ScreenEndTimestamp;
    s.Screen_Net_Total_Frames = p.screenNetTotalFrames;
    s.Screen_Net_Total_Packets = p.screenNetTotalPackets;
    s.Screen_Net_Total_Packets_Lost = p.ScreenNetTotalPacketsLost;
    s.Screen_Net_Total_Bytes = saturatedBytes(p.screenNetTotalBytes);
    s.Screen_Net_Download_Bitrate_Kbps = p.screenNetDownloadBitrateKbps;
    s.Screen_Total_Key_Frame_Requests = p.screenTotalKeyFrameRequests;
    s.Screen_Avg_Key_Frame_Response_Time_MilliSec = p.screenAvgKeyFrameResponseTimeMilliSec;
    s.Screen_Queue_Avg_Packets = p.ScreenQueueAvgPackets;
    s.Screen_Queue_Max_Packets = p.ScreenQueueMaxPackets;
    s.Screen_Queue_Dropped_Packets = p.ScreenQueueDroppedPackets;
    s.Screen_Queue_Avg_PacketSize_Bytes = p.ScreenQueueAvgPacketSizeBytes;
    s.Screen_Queue_Delay_MilliSec = p.ScreenQueueDelayMilliSec;
    s.Screen_Decoder_Frame_Rate = d.DecoderFrameRate;
    s.Screen_Decoder_Total_Frames = d.TotalDecodedFrames;
    s.Screen_Decoder_Delay_MilliSec = d.AvgDecodeTime;
    // The key-frame count comes from the packet data, unlike the other decoder fields, which come
    // from d.
    s.Screen_Decoder_Total_Key_Frames = p.screenDecoderTotalKeyFrames;
    s.Screen_Render_Total_Frames = r.frames;
    s.Screen_Render_Frame_Rate = r.frameRate;
    s.Screen_Render_Delay_MilliSec = r.delay;
    s.Mouse_Net_Total_Packets = m.mouseNetTotalPackets;
    s.Mouse_Net_Total_Packets_Lost = m.mouseNetTotalPacketsLost;
    s.Mouse_Net_Total_Bytes = saturatedBytes(m.mouseNetTotalBytes);
    s.Mouse_Net_Download_Bitrate_Kbps = m.mouseNetDownloadBitrateKbps;
    s.Screen_Avg_Frame_Delay_MilliSec = p.screenAvgFrameDelayMilliSec;
    s.Screen_Max_Frame_Delay_MilliSec = p.screenMaxFrameDelayMilliSec;
    s.Screen_StdDev_Frame_Delay_MilliSec = p.screenStdDevFrameDelayMilliSec;
    return s;
}
