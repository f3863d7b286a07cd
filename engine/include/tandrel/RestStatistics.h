/*
 * Holds the measurements a caller fills in and then passes by value to the upload exports, so a
 * call works on its own copy and later counter changes don't reach it. The sending side of a
 * screen share or camera uses one record and the receiving side another, so camera figures also
 * travel under Screen_ names. Meeting and audio-call counters have records of their own. Every
 * member starts at zero or as empty text, so a figure nobody set looks the same as a measured
 * zero. Nothing here computes or checks averages against totals; whoever fills the record must
 * keep them consistent.
 */
#pragma once

// Statistics records handed to the upload exports by value. Doubles carry
// rates, sizes, delays and byte totals; counters are 32-bit.

#include <cstdint>

// What the screen-share and camera pipelines measured, in the pipeline's own
// record order (the engine's statistics exports and callback hand it out, the
// upload exports read it back by field name).
struct ScreenShareStatistics {
    double Screen_Capture_Frame_Rate = 0;
    // Ends at byte 12, and the next double starts at 16. The size assertion below does not notice
    // everything: a new uint32_t placed right here would fill that gap and leave the size at 424,
    // and swapping two fields of equal width passes too. Any change of order must be matched in
    // the pipeline's record.
    uint32_t Screen_Capture_Total_Frames = 0;
    double Mouse_Capture_Frame_Rate = 0;
    uint32_t Mouse_Capture_Total_Frames = 0;
    uint32_t Screen_Key_Frame_Request_Received = 0;
    double Screen_Encoder_Frame_Rate = 0;
    uint32_t Screen_Encoder_Total_Frames = 0;
    double Screen_Encoder_Total_Bytes = 0;
    uint32_t Screen_Encoder_Total_Key_Frames = 0;
    double Screen_Encoder_Bitrate_Kbps = 0;
    double Screen_Encoder_Delay_MilliSec = 0;
    double Screen_Audio_Frame_Size_MilliSec = 0;
    uint32_t Screen_Audio_Total_Frames = 0;
    double Screen_Audio_Total_Bytes = 0;
    double Screen_Audio_Bitrate_Kbps = 0;
    uint32_t Screen_Queue_Size_Sec = 0;
    double Screen_Queue_Avg_Packets = 0;
    double Screen_Queue_Max_Packets = 0;
    uint32_t Screen_Queue_Dropped_Packets = 0;
    double Screen_Queue_Avg_PacketSize_Bytes = 0;
    double Screen_Queue_Delay_MilliSec = 0;
    uint32_t Mouse_Queue_Size_Sec = 0;
    double Mouse_Queue_Avg_Packets = 0;
    double Mouse_Queue_Max_Packets = 0;
    uint32_t Mouse_Queue_Dropped_Packets = 0;
    double Mouse_Queue_Avg_PacketSize_Bytes = 0;
    double Mouse_Queue_Delay_MilliSec = 0;
    uint32_t Audio_Queue_Size_Sec = 0;
    double Audio_Queue_Avg_Packets = 0;
    double Audio_Queue_Max_Packets = 0;
    uint32_t Audio_Queue_Dropped_Packets = 0;
    double Audio_Queue_Avg_PacketSize_Bytes = 0;
    double Audio_Queue_Delay_MilliSec = 0;
    // This block is not shaped like the mouse and audio ones: it adds a packet rate, failed frames
    // and key-frame requests. Total bytes is therefore its fifth field but their third, so one
    // block can't be read with another's offsets.
    uint32_t Screen_Net_Total_Connections = 0;
    uint32_t Screen_Net_Total_Packets = 0;
    double Screen_Net_Packets_Sec = 0;
    uint32_t Screen_Net_Total_Failed_Frames = 0;
    double Screen_Net_Total_Bytes = 0;
    uint32_t Screen_Net_Total_Dropped = 0;
    double Screen_Net_Avg_PacketSize_Bytes = 0;
    double Screen_Net_Upload_Bitrate_Kbps = 0;
    double Screen_Net_Transport_Delay_MilliSec = 0;
    uint32_t Screen_Net_Total_Key_Frame_Requests = 0;
    uint32_t Mouse_Net_Total_Connections = 0;
    uint32_t Mouse_Net_Total_Packets = 0;
    double Mouse_Net_Total_Bytes = 0;
    uint32_t Mouse_Net_Total_Dropped = 0;
    double Mouse_Net_Avg_PacketSize_Bytes = 0;
    double Mouse_Net_Upload_Bitrate_Kbps = 0;
    double Mouse_Net_Transport_Delay_MilliSec = 0;
    uint32_t Audio_Net_Total_Connections = 0;
    uint32_t Audio_Net_Total_Packets = 0;
    double Audio_Net_Total_Bytes = 0;
    uint32_t Audio_Net_Total_Dropped = 0;
    double Audio_Net_Avg_PacketSize_Bytes = 0;
    double Audio_Net_Upload_Bitrate_Kbps = 0;
    double Audio_Net_Transport_Delay_MilliSec = 0;
};
// Natural alignment of the 57 fields above.
static_assert(sizeof(ScreenShareStatistics) == 424, "statistics record layout");

// What a viewer of a shared screen or a remote camera measured.
struct ScreenViewerStatistics {
    // Milliseconds since 1970 passed 1.7 trillion, which a 32-bit counter can't hold (it ends
    // after about 49.7 days), while a double keeps every whole millisecond exact up to 2^53.
    double Screen_Start_Time = 0; // ms since 1970
    double Screen_End_Time = 0;
    int32_t Screen_Net_Total_Frames = 0;
    int32_t Screen_Net_Total_Packets = 0;
    int32_t Screen_Net_Total_Packets_Lost = 0;
    // Signed 32-bit, so the range ends at 2,147,483,647 bytes; the sender's matching total is a
    // double.
    int32_t Screen_Net_Total_Bytes = 0;
    double Screen_Net_Download_Bitrate_Kbps = 0;
    int32_t Screen_Total_Key_Frame_Requests = 0;
    double Screen_Avg_Key_Frame_Response_Time_MilliSec = 0;
    double Screen_Queue_Avg_Packets = 0;
    int32_t Screen_Queue_Max_Packets = 0;
    int32_t Screen_Queue_Dropped_Packets = 0;
    double Screen_Queue_Avg_PacketSize_Bytes = 0;
    double Screen_Queue_Delay_MilliSec = 0;
    double Screen_Decoder_Frame_Rate = 0;
    int32_t Screen_Decoder_Total_Frames = 0;
    int32_t Screen_Decoder_Total_Key_Frames = 0;
    double Screen_Decoder_Delay_MilliSec = 0;
    int32_t Screen_Render_Total_Frames = 0;
    double Screen_Render_Frame_Rate = 0;
    double Screen_Render_Delay_MilliSec = 0;
    int32_t Mouse_Net_Total_Packets = 0;
    int32_t Mouse_Net_Total_Packets_Lost = 0;
    int32_t Mouse_Net_Total_Bytes = 0;
    double Mouse_Net_Download_Bitrate_Kbps = 0;
    double Screen_Avg_Frame_Delay_MilliSec = 0;
    double Screen_Max_Frame_Delay_MilliSec = 0;
    double Screen_StdDev_Frame_Delay_MilliSec = 0;
};

// Chat, presence, file-share and channel counters of one meeting.
struct MeetingStatistics {
    uint32_t Chat_Total_Messages = 0;
    uint32_t Chat_Failed_Messages = 0;
    uint32_t Chat_Net_Total_Connections = 0;
    uint32_t Chat_Net_Total_Bytes = 0;
    double Chat_Net_Avg_PacketSize_Bytes = 0;
    double Chat_Net_Upload_Bitrate_Kbps = 0;
    double Chat_Net_Transport_Delay_MilliSec = 0;
    uint32_t Presence_Total_Messages = 0;
    uint32_t Presence_Failed_Messages = 0;
    uint32_t Presence_Net_Total_Connections = 0;
    uint32_t Presence_Net_Total_Bytes = 0;
    double Presence_Net_Avg_PacketSize_Bytes = 0;
    double Presence_Net_Upload_Bitrate_Kbps = 0;
    double Presence_Net_Transport_Delay_MilliSec = 0;
    uint32_t File_Total_Shares = 0;
    uint32_t File_Failed_Shares = 0;
    uint32_t File_Total_Unshares = 0;
    double File_Total_File_Bytes = 0;
    double File_Max_File_Size = 0;
    // Starts at 0, so a running minimum has to treat 0 as "no file yet": for files of 300 and 120
    // bytes, a plain min against the initial value would stay 0 instead of giving 120.
    double File_Min_File_Size = 0;
    uint32_t File_Net_Total_Connections = 0;
    double File_Net_Total_Bytes = 0;
    double File_Net_Upload_Bitrate_Kbps = 0;
    double File_Net_Transport_Delay_MilliSec = 0;
    // These seven fields carry the names of CommChannelStatistics, whose counters are int32_t;
    // non-negative values convert unchanged.
    uint32_t CommChannel_Total_Messages = 0;
    uint32_t CommChannel_Failed_Messages = 0;
    uint32_t CommChannel_Net_Total_Connections = 0;
    uint32_t CommChannel_Net_Total_Bytes = 0;
    double CommChannel_Net_Avg_PacketSize_Bytes = 0;
    // CommChannelStatistics describes its figure of this name as bytes per millisecond, so a value
    // of 5 there means 40 kilobits per second.
    double CommChannel_Net_Upload_Bitrate_Kbps = 0;
    double CommChannel_Net_Transport_Delay_MilliSec = 0;
};

// One computer-audio call; the texts are NUL-terminated (at most 127 bytes).
struct AudioCallStatistics {
    int32_t ConferenceParticipantID = 0;
    // Stored inline, so copying the record copies the text and leaves no pointer to keep alive.
    // The array starts zero-filled; writing at most 127 bytes into a fresh record keeps the last
    // byte as terminator.
    char SwitchID[128] = {};
    int32_t Received_Packets = 0;
    int32_t Received_Bytes = 0;
    int32_t Sent_Packets = 0;
    int32_t Sent_Bytes = 0;
    int32_t RX_Packet_Loss = 0;
    int32_t TX_Packet_Loss = 0;
    double RX_Jitter_Max = 0;
    double RX_Jitter_Avg = 0;
    double TX_Jitter_Max = 0;
    double TX_Jitter_Avg = 0;
    double RTT_Max = 0;
    double RTT_Avg = 0;
    char Media_IPAddress_RTP[128] = {};
    char Media_IPAddress_RTCP[128] = {};
};
