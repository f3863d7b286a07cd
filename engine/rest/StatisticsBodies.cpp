/*
 * Turns statistics records into flat JSON objects, one builder for each kind of report. Values
 * pass through a few small converters: counters stay integers, doubles meant for integer members
 * are truncated and held to the target range, and most rates and averages become strings with a
 * fixed number of decimals. Screen share sending and receiving each have one full key list, and
 * the matching video body is that list with the mouse keys deleted afterwards. The functions work
 * only on their arguments and keep no state between calls, so they can be called in any order.
 */
#include "rest/StatisticsBodies.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace tandrel::rest::statistics {
namespace {

// Infinity works as "no limit" because std::min of a finite value and infinity returns the value
// unchanged.
constexpr double kNoCap = std::numeric_limits<double>::infinity();

// Converts a double to Int without the undefined behaviour C++ gives a cast whose result does not
// fit. Values outside the range stop at the nearest limit: for int32_t, 3000000000.0 gives
// 2147483647.
template <class Int>
Int truncatedInRange(double value)
{
    // NaN has to be caught first: it compares false with both limits below and would otherwise
    // reach the cast.
    if (std::isnan(value))
        return 0;
    // The test is >= because the int64_t maximum is not exact as a double and rounds up to 2^63,
    // which itself no longer fits. With > that one value would get through to the cast.
    if (value >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(value); // truncates toward zero
}

// Stored as unsigned, so a counter above 2147483647 stays positive in the JSON.
Json::Value u32(uint32_t value) { return Json::Value(static_cast<Json::UInt>(value)); }
Json::Value i32(int32_t value) { return Json::Value(static_cast<Json::Int>(value)); }
// The result is a JSON string such as "12.50", not a JSON number, so the trailing zeros survive.
Json::Value text2(double value, double cap = kNoCap) { return Decimals(value, 2, cap); }
Json::Value text3(double value) { return Decimals(value, 3, kNoCap); }

// A 128-byte field read up to its NUL (or its end, should the NUL be missing).
Json::Value fixedText(const char (&field)[128]) { return std::string(field, strnlen(field, sizeof field)); }

// Deletes the members whose key begins with the prefix, matching case. The body must be a JSON
// object or null.
void removeKeysStartingWith(Json::Value& body, const char* prefix)
{
    const size_t length = strlen(prefix);
    // getMemberNames returns a separate list of the keys, so removing members does not disturb the
    // loop.
    for (const std::string& key : body.getMemberNames()) {
        // A key shorter than the prefix compares as different and is kept.
        if (key.compare(0, length, prefix) == 0)
            body.removeMember(key);
    }
}

// The key list shared by both receive bodies. The screen share builder adds its identifiers to it
// and the video builder takes the mouse keys out, so a key added here appears in both unless it
// starts with "Mouse_Net_". Unlike the transmit body, the decimal values here have no upper cap.
Json::Value receiveCounters(const ScreenViewerStatistics& s)
{
    Json::Value b(Json::objectValue);
    // The two times use the 64-bit form because a value such as 1700000000000 would be cut to
    // 2147483647 by Truncated32.
    b["Screen_Start_Time"] = Truncated64(s.Screen_Start_Time);
    b["Screen_End_Time"] = Truncated64(s.Screen_End_Time);
    b["Screen_Net_Total_Frames"] = i32(s.Screen_Net_Total_Frames);
    b["Screen_Net_Total_Packets"] = i32(s.Screen_Net_Total_Packets);
    b["Screen_Net_Total_Packets_Lost"] = i32(s.Screen_Net_Total_Packets_Lost);
    b["Screen_Net_Total_Bytes"] = i32(s.Screen_Net_Total_Bytes);
    b["Screen_Net_Download_Bitrate_Kbps"] = text2(s.Screen_Net_Download_Bitrate_Kbps);
    b["Screen_Total_Key_Frame_Requests"] = i32(s.Screen_Total_Key_Frame_Requests);
    b["Screen_Avg_Key_Frame_Response_Time_MilliSec"] = text2(s.Screen_Avg_Key_Frame_Response_Time_MilliSec);
    b["Screen_Queue_Avg_Packets"] = text2(s.Screen_Queue_Avg_Packets);
    b["Screen_Queue_Max_Packets"] = i32(s.Screen_Queue_Max_Packets);
    b["Screen_Queue_Dropped_Packets"] = i32(s.Screen_Queue_Dropped_Packets);
    b["Screen_Queue_Avg_PacketSize_Bytes"] = text2(s.Screen_Queue_Avg_PacketSize_Bytes);
    // Delays are sent as whole numbers with the fraction dropped, so 12.9 becomes 12.
    b["Screen_Queue_Delay_MilliSec"] = Truncated32(s.Screen_Queue_Delay_MilliSec);
    b["Screen_Decoder_Total_Frames"] = i32(s.Screen_Decoder_Total_Frames);
    b["Screen_Decoder_Total_Key_Frames"] = i32(s.Screen_Decoder_Total_Key_Frames);
    b["Screen_Decoder_Frame_Rate"] = text2(s.Screen_Decoder_Frame_Rate);
    b["Screen_Decoder_Delay_MilliSec"] = Truncated32(s.Screen_Decoder_Delay_MilliSec);
    b["Screen_Render_Total_Frames"] = i32(s.Screen_Render_Total_Frames);
    b["Screen_Render_Frame_Rate"] = text2(s.Screen_Render_Frame_Rate);
    b["Screen_Render_Delay_MilliSec"] = Truncated32(s.Screen_Render_Delay_MilliSec);
    b["Mouse_Net_Total_Packets"] = i32(s.Mouse_Net_Total_Packets);
    b["Mouse_Net_Total_Bytes"] = i32(s.Mouse_Net_Total_Bytes);
    b["Mouse_Net_Download_Bitrate_Kbps"] = text2(s.Mouse_Net_Download_Bitrate_Kbps);
    b["Mouse_Net_Total_Packets_Lost"] = i32(s.Mouse_Net_Total_Packets_Lost);
    b["Screen_Avg_Frame_Delay_MilliSec"] = Truncated32(s.Screen_Avg_Frame_Delay_MilliSec);
    b["Screen_Max_Frame_Delay_MilliSec"] = Truncated32(s.Screen_Max_Frame_Delay_MilliSec);
    b["Screen_StdDev_Frame_Delay_MilliSec"] = Truncated32(s.Screen_StdDev_Frame_Delay_MilliSec);
    return b;
}

} // namespace

Json::Value Truncated32(double value) { return Json::Value(static_cast<Json::Int>(truncatedInRange<int32_t>(value))); }

// The cast to Json::Int64 names the jsoncpp constructor to use, whichever built-in type int64_t
// stands for on the platform.
Json::Value Truncated64(double value)
{
    return Json::Value(static_cast<Json::Int64>(truncatedInRange<int64_t>(value)));
}

// Formats with a fixed number of decimals, rounding where the Truncated functions cut: 12.999 with
// two decimals gives "13.00", while Truncated32 gives 12. The cap limits only the top; negative
// values pass unchanged.
std::string Decimals(double value, int decimals, double cap)
{
    // Without this, printf would write words such as "nan" or "inf". Because it runs before the
    // cap, positive infinity becomes zero and not the cap.
    if (!std::isfinite(value))
        value = 0;
    // Capping before formatting keeps rounding from adding a digit: with a cap of 99.99, the value
    // 99.996 gives "99.99" and not "100.00".
    value = std::min(value, cap);
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The full list for the sending side, also the source of the video transmit body. The caps bound
// how wide each decimal string can grow, for example five characters for a non-negative frame rate
// capped at 99.99.
Json::Value BuildScreenShareTransmitStatisticsJson(const ScreenShareStatistics& s)
{
    Json::Value b(Json::objectValue);
    b["Screen_Capture_Frame_Rate"] = text2(s.Screen_Capture_Frame_Rate, 99.99);
    b["Screen_Capture_Total_Frames"] = u32(s.Screen_Capture_Total_Frames);
    b["Mouse_Capture_Frame_Rate"] = text2(s.Mouse_Capture_Frame_Rate, 99.99);
    b["Mouse_Capture_Total_Frames"] = u32(s.Mouse_Capture_Total_Frames);
    b["Screen_Encoder_Frame_Rate"] = text2(s.Screen_Encoder_Frame_Rate, 99.99);
    b["Screen_Encoder_Total_Frames"] = u32(s.Screen_Encoder_Total_Frames);
    b["Screen_Key_Frame_Request_Received"] = u32(s.Screen_Key_Frame_Request_Received);
    // Byte totals arrive as doubles and stop at 2147483647, whereas the u32 counters around them
    // can go up to 4294967295.
    b["Screen_Encoder_Total_Bytes"] = Truncated32(s.Screen_Encoder_Total_Bytes);
    b["Screen_Encoder_Total_Key_Frames"] = u32(s.Screen_Encoder_Total_Key_Frames);
    b["Screen_Encoder_Bitrate_Kbps"] = text2(s.Screen_Encoder_Bitrate_Kbps, 99999.99);
    b["Screen_Encoder_Delay_MilliSec"] = Truncated32(s.Screen_Encoder_Delay_MilliSec);
    b["Screen_Queue_Size_Sec"] = u32(s.Screen_Queue_Size_Sec);
    b["Screen_Queue_Avg_Packets"] = text2(s.Screen_Queue_Avg_Packets, 9999.99);
    b["Screen_Queue_Max_Packets"] = Truncated32(s.Screen_Queue_Max_Packets);
    b["Screen_Queue_Dropped_Packets"] = u32(s.Screen_Queue_Dropped_Packets);
    b["Screen_Queue_Avg_PacketSize_Bytes"] = text2(s.Screen_Queue_Avg_PacketSize_Bytes, 99999.99);
    b["Screen_Queue_Delay_MilliSec"] = Truncated32(s.Screen_Queue_Delay_MilliSec);
    b["Mouse_Queue_Size_Sec"] = u32(s.Mouse_Queue_Size_Sec);
    b["Mouse_Queue_Avg_Packets"] = text2(s.Mouse_Queue_Avg_Packets, 9999.99);
    b["Mouse_Queue_Max_Packets"] = Truncated32(s.Mouse_Queue_Max_Packets);
    b["Mouse_Queue_Dropped_Packets"] = u32(s.Mouse_Queue_Dropped_Packets);
    b["Mouse_Queue_Avg_PacketSize_Bytes"] = text2(s.Mouse_Queue_Avg_PacketSize_Bytes, 99999.99);
    b["Mouse_Queue_Delay_MilliSec"] = Truncated32(s.Mouse_Queue_Delay_MilliSec);
    b["Screen_Net_Total_Connections"] = u32(s.Screen_Net_Total_Connections);
    b["Screen_Net_Total_Packets"] = u32(s.Screen_Net_Total_Packets);
    b["Screen_Net_Total_Failed_Frames"] = u32(s.Screen_Net_Total_Failed_Frames);
    b["Screen_Net_Total_Bytes"] = Truncated32(s.Screen_Net_Total_Bytes);
    b["Screen_Net_Total_Dropped"] = u32(s.Screen_Net_Total_Dropped);
    // This cap has one more digit than the one for Mouse_Net_Avg_PacketSize_Bytes, so the two
    // lines are not interchangeable.
    b["Screen_Net_Avg_PacketSize_Bytes"] = text2(s.Screen_Net_Avg_PacketSize_Bytes, 999999.99);
    b["Screen_Net_Upload_Bitrate_Kbps"] = text2(s.Screen_Net_Upload_Bitrate_Kbps, 99999.99);
    b["Screen_Net_Transport_Delay_MilliSec"] = Truncated32(s.Screen_Net_Transport_Delay_MilliSec);
    b["Screen_Net_Total_Key_Frame_Requests"] = u32(s.Screen_Net_Total_Key_Frame_Requests);
    b["Mouse_Net_Total_Connections"] = u32(s.Mouse_Net_Total_Connections);
    b["Mouse_Net_Total_Packets"] = u32(s.Mouse_Net_Total_Packets);
    b["Mouse_Net_Total_Bytes"] = Truncated32(s.Mouse_Net_Total_Bytes);
    b["Mouse_Net_Total_Dropped"] = u32(s.Mouse_Net_Total_Dropped);
    b["Mouse_Net_Avg_PacketSize_Bytes"] = text2(s.Mouse_Net_Avg_PacketSize_Bytes, 99999.99);
    b["Mouse_Net_Upload_Bitrate_Kbps"] = text2(s.Mouse_Net_Upload_Bitrate_Kbps, 99999.99);
    b["Mouse_Net_Transport_Delay_MilliSec"] = Truncated32(s.Mouse_Net_Transport_Delay_MilliSec);
    return b;
}

Json::Value BuildVideoTransmitStatisticsJson(const ScreenShareStatistics& s)
{
    Json::Value b = BuildScreenShareTransmitStatisticsJson(s);
    // The prefix covers the capture, queue and net groups together, so a new key starting with
    // "Mouse_" in the screen share body stays out of the video body with no change here. The
    // remaining keys keep their "Screen_" names.
    removeKeysStartingWith(b, "Mouse_");
    return b;
}

Json::Value BuildScreenShareReceiveStatisticsJson(const std::string& sessionId, const std::string& meetingId,
                                                  const std::string& participantId,
                                                  const std::string& screenSharingId, const ScreenViewerStatistics& s)
{
    // The identifiers start with a lower-case letter and so cannot overwrite a counter. They are
    // copied as given, and an empty one is still sent as an empty string.
    Json::Value b = receiveCounters(s);
    b["sessionID"] = sessionId;
    b["meetingID"] = meetingId;
    b["participantID"] = participantId;
    b["screenSharingID"] = screenSharingId;
    return b;
}

Json::Value BuildVideoReceiveStatisticsJson(const ScreenViewerStatistics& s)
{
    Json::Value b = receiveCounters(s);
    // This prefix is narrower than the one for the transmit body. It is enough because the mouse
    // keys in receiveCounters all start with "Mouse_Net_"; one of another form would remain in the
    // video body.
    removeKeysStartingWith(b, "Mouse_Net_");
    return b;
}

Json::Value BuildMeetingStatisticsJson(const MeetingStatistics& s)
{
    Json::Value b(Json::objectValue);
    b["Chat_Net_Total_Connections"] = u32(s.Chat_Net_Total_Connections);
    b["Chat_Total_Messages"] = u32(s.Chat_Total_Messages);
    b["Chat_Failed_Messages"] = u32(s.Chat_Failed_Messages);
    b["Chat_Net_Total_Bytes"] = u32(s.Chat_Net_Total_Bytes);
    // Assigned directly, so the JSON type follows the type of the field. The CommChannel_ average
    // further down goes through text2 and is sent as a string.
    b["Chat_Net_Avg_PacketSize_Bytes"] = s.Chat_Net_Avg_PacketSize_Bytes;
    b["Chat_Net_Upload_Bitrate_Kbps"] = text2(s.Chat_Net_Upload_Bitrate_Kbps);
    b["Chat_Net_Transport_Delay_MilliSec"] = Truncated32(s.Chat_Net_Transport_Delay_MilliSec);
    b["Presence_Net_Total_Connections"] = u32(s.Presence_Net_Total_Connections);
    b["Presence_Total_Messages"] = u32(s.Presence_Total_Messages);
    b["Presence_Failed_Messages"] = u32(s.Presence_Failed_Messages);
    b["Presence_Net_Total_Bytes"] = u32(s.Presence_Net_Total_Bytes);
    b["Presence_Net_Avg_PacketSize_Bytes"] = s.Presence_Net_Avg_PacketSize_Bytes;
    b["Presence_Net_Upload_Bitrate_Kbps"] = text2(s.Presence_Net_Upload_Bitrate_Kbps);
    b["Presence_Net_Transport_Delay_MilliSec"] = Truncated32(s.Presence_Net_Transport_Delay_MilliSec);
    b["File_Total_Shares"] = u32(s.File_Total_Shares);
    b["File_Failed_Shares"] = u32(s.File_Failed_Shares);
    b["File_Total_Unshares"] = u32(s.File_Total_Unshares);
    b["File_Total_File_Bytes"] = Truncated32(s.File_Total_File_Bytes);
    b["File_Max_File_Size"] = Truncated32(s.File_Max_File_Size);
    b["File_Min_File_Size"] = Truncated32(s.File_Min_File_Size);
    b["File_Net_Total_Connections"] = u32(s.File_Net_Total_Connections);
    b["File_Net_Total_Bytes"] = Truncated32(s.File_Net_Total_Bytes);
    b["File_Net_Upload_Bitrate_Kbps"] = text2(s.File_Net_Upload_Bitrate_Kbps);
    b["File_Net_Transport_Delay_MilliSec"] = Truncated32(s.File_Net_Transport_Delay_MilliSec);
    b["CommChannel_Total_Messages"] = u32(s.CommChannel_Total_Messages);
    b["CommChannel_Failed_Messages"] = u32(s.CommChannel_Failed_Messages);
    b["CommChannel_Net_Total_Connections"] = u32(s.CommChannel_Net_Total_Connections);
    b["CommChannel_Net_Total_Bytes"] = u32(s.CommChannel_Net_Total_Bytes);
    b["CommChannel_Net_Avg_PacketSize_Bytes"] = text2(s.CommChannel_Net_Avg_PacketSize_Bytes);
    b["CommChannel_Net_Upload_Bitrate_Kbps"] = text2(s.CommChannel_Net_Upload_Bitrate_Kbps);
    b["CommChannel_Net_Transport_Delay_MilliSec"] = Truncated32(s.CommChannel_Net_Transport_Delay_MilliSec);
    return b;
}

// The text members are read from fixed 128-byte fields and end at the first NUL, so leftover bytes
// after it are not sent.
Json::Value BuildAudioCallStatisticsJson(const AudioCallStatistics& s)
{
    Json::Value b(Json::objectValue);
    b["ConferenceParticipantID"] = i32(s.ConferenceParticipantID);
    b["SwitchID"] = fixedText(s.SwitchID);
    b["Media_IPAddress_RTCP"] = fixedText(s.Media_IPAddress_RTCP);
    b["Media_IPAddress_RTP"] = fixedText(s.Media_IPAddress_RTP);
    b["Received_Bytes"] = i32(s.Received_Bytes);
    b["Received_Packets"] = i32(s.Received_Packets);
    // Round-trip and jitter values keep three decimals and have no cap: 0.0456 is sent as "0.046",
    // and NaN as "0.000".
    b["RTT_Avg"] = text3(s.RTT_Avg);
    b["RTT_Max"] = text3(s.RTT_Max);
    b["RX_Jitter_Avg"] = text3(s.RX_Jitter_Avg);
    b["RX_Jitter_Max"] = text3(s.RX_Jitter_Max);
    b["RX_Packet_Loss"] = i32(s.RX_Packet_Loss);
    b["Sent_Bytes"] = i32(s.Sent_Bytes);
    b["Sent_Packets"] = i32(s.Sent_Packets);
    b["TX_Jitter_Avg"] = text3(s.TX_Jitter_Avg);
    b["TX_Jitter_Max"] = text3(s.TX_Jitter_Max);
    b["TX_Packet_Loss"] = i32(s.TX_Packet_Loss);
    return b;
}

} // namespace tandrel::rest::statistics
