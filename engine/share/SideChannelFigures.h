/*
 * Maps one side channel's statistics onto the shared record through pointers to members, so a
 * single copy routine serves both mouse and audio. The macro builds a table of member pointers
 * from a field prefix, and the two constants are its instances. TakeSideChannelFigures then reads
 * a writer's record through such a table and fills the matching group of the combined record.
 */
#pragma once

#include "tandrel/RestStatistics.h"

#include <cstdint>

namespace tandrel::share {

// The statistics group of a side channel (mouse of a share, audio of a
// camera): its writer reports the queue in the Screen_Queue_ fields and the
// network figures in the channel's own Net group.
struct SideChannelFields {
    // The prefix as text; the copy routine does not use it.
    const char* name;
    uint32_t ScreenShareStatistics::*queueSizeSec;
    double ScreenShareStatistics::*queueAvgPackets;
    double ScreenShareStatistics::*queueMaxPackets;
    uint32_t ScreenShareStatistics::*queueDroppedPackets;
    double ScreenShareStatistics::*queueAvgPacketSizeBytes;
    double ScreenShareStatistics::*queueDelayMilliSec;
    uint32_t ScreenShareStatistics::*netTotalConnections;
    uint32_t ScreenShareStatistics::*netTotalPackets;
    double ScreenShareStatistics::*netTotalBytes;
    uint32_t ScreenShareStatistics::*netTotalDropped;
    double ScreenShareStatistics::*netAvgPacketSizeBytes;
    double ScreenShareStatistics::*netUploadBitrateKbps;
    double ScreenShareStatistics::*netTransportDelayMilliSec;
};

// Pastes the prefix P onto each field name, so Mouse yields Mouse_Queue_Size_Sec and so on; a
// missing field fails to compile. The initialisers are positional and must keep the order of
// SideChannelFields: two neighbours of the same type, if swapped, would still compile and report
// each other's figures.
#define TANDREL_SIDE_CHANNEL(P)                                      \
    SideChannelFields{#P,                                             \
                      &ScreenShareStatistics::P##_Queue_Size_Sec,                 \
                      &ScreenShareStatistics::P##_Queue_Avg_Packets,              \
                      &ScreenShareStatistics::P##_Queue_Max_Packets,              \
                      &ScreenShareStatistics::P##_Queue_Dropped_Packets,          \
                      &ScreenShareStatistics::P##_Queue_Avg_PacketSize_Bytes,     \
                      &ScreenShareStatistics::P##_Queue_Delay_MilliSec,           \
                      &ScreenShareStatistics::P##_Net_Total_Connections,          \
                      &ScreenShareStatistics::P##_Net_Total_Packets,              \
                      &ScreenShareStatistics::P##_Net_Total_Bytes,                \
                      &ScreenShareStatistics::P##_Net_Total_Dropped,              \
                      &ScreenShareStatistics::P##_Net_Avg_PacketSize_Bytes,       \
                      &ScreenShareStatistics::P##_Net_Upload_Bitrate_Kbps,        \
                      &ScreenShareStatistics::P##_Net_Transport_Delay_MilliSec}

inline constexpr SideChannelFields kMouseChannel = TANDREL_SIDE_CHANNEL(Mouse);
inline constexpr SideChannelFields kAudioChannel = TANDREL_SIDE_CHANNEL(Audio);

#undef TANDREL_SIDE_CHANNEL

// Copies the figures of a side channel's writer `w` into its group of `s`.
inline void TakeSideChannelFigures(const ScreenShareStatistics& w, const SideChannelFields& f, ScreenShareStatistics& s)
{
    // The queue figures change group here: with kMouseChannel, a Screen_Queue_Delay_MilliSec of 40
    // in `w` becomes Mouse_Queue_Delay_MilliSec in `s`. Values are assigned, not added, so a
    // repeated call replaces the earlier figures.
    s.*f.queueSizeSec = w.Screen_Queue_Size_Sec;
    s.*f.queueAvgPackets = w.Screen_Queue_Avg_Packets;
    s.*f.queueMaxPackets = w.Screen_Queue_Max_Packets;
    s.*f.queueDroppedPackets = w.Screen_Queue_Dropped_Packets;
    s.*f.queueAvgPacketSizeBytes = w.Screen_Queue_Avg_PacketSize_Bytes;
    s.*f.queueDelayMilliSec = w.Screen_Queue_Delay_MilliSec;
    // From here on the same member is read and written, because the writer already reports its
    // network figures under the channel's own prefix.
    s.*f.netTotalConnections = w.*f.netTotalConnections;
    s.*f.netTotalPackets = w.*f.netTotalPackets;
    s.*f.netTotalBytes = w.*f.netTotalBytes;
    s.*f.netTotalDropped = w.*f.netTotalDropped;
    s.*f.netAvgPacketSizeBytes = w.*f.netAvgPacketSizeBytes;
    s.*f.netUploadBitrateKbps = w.*f.netUploadBitrateKbps;
    s.*f.netTransportDelayMilliSec = w.*f.netTransportDelayMilliSec;
}

} // namespace tandrel::share
