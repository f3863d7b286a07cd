// The statistics bodies: number forms, caps and key sets.

#include "rest/RestJsonParser.h"
#include "rest/StatisticsBodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tandrel::rest;
using namespace tandrel::rest::statistics;

TEST(StatisticsBodies, NumberForms)
{
    // Each row is value, decimals, cap and expected text. The cap is applied to the number before
    // it is formatted, so 120.5 with cap 99.99 gives "99.99", while 1500 stays under its cap and
    // is only padded to "1500.00". INFINITY as the cap means no limit, and NaN is written as zero
    // with the usual decimals.
    struct Case {
        double value;
        int decimals;
        double cap;
        const char* text;
    } cases[] = {
        {120.5, 2, 99.99, "99.99"},          {29.971, 2, 99.99, "29.97"},
        {123456.789, 2, 99999.99, "99999.99"}, {1500, 2, 999999.99, "1500.00"},
        {123456.789, 2, INFINITY, "123456.79"}, {0, 3, INFINITY, "0.000"},
        {NAN, 2, 99.99, "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decimals(c.value, c.decimals, c.cap), c.text) << c.value;

    // The fraction is cut off toward zero, neither rounded nor floored: 12.9 gives 12 and -2.5
    // gives -2, where a floor would give -3.
    EXPECT_EQ(Truncated32(12.9).asInt(), 12);
    EXPECT_EQ(Truncated32(-2.5).asInt(), -2);
    EXPECT_EQ(Truncated32(1500.9).asInt(), 1500);
    EXPECT_EQ(Truncated32(3e9).asInt(), 2147483647); // held to the range, never undefined
    EXPECT_EQ(Truncated32(NAN).asInt(), 0);
    EXPECT_EQ(Truncated64(987.6).asInt64(), 987);
    // This value does not fit 32 bits, so it shows that the 64-bit form is not narrowed on the
    // way.
    EXPECT_EQ(Truncated64(1.7e12).asInt64(), 1700000000000LL);
}

TEST(StatisticsBodies, KeySetsAndTypes)
{
    // Zeroed records are enough here, because a key has to be present whatever its value is.
    const ScreenShareStatistics share{};
    const ScreenViewerStatistics viewer{};
    EXPECT_EQ(BuildScreenShareTransmitStatisticsJson(share).size(), 39u);
    EXPECT_EQ(BuildVideoTransmitStatisticsJson(share).size(), 24u);
    // Both transmit bodies come from the same record type, but the video one has 24 keys against
    // 39 and leaves out the mouse counters.
    EXPECT_FALSE(BuildVideoTransmitStatisticsJson(share).isMember("Mouse_Net_Total_Bytes"));
    EXPECT_EQ(BuildScreenShareReceiveStatisticsJson("s", "m", "p", "x", viewer).size(), 32u);
    const Json::Value videoReceive = BuildVideoReceiveStatisticsJson(viewer);
    EXPECT_EQ(videoReceive.size(), 24u);
    EXPECT_FALSE(videoReceive.isMember("sessionID"));
    EXPECT_FALSE(videoReceive.isMember("Mouse_Net_Total_Packets"));
    EXPECT_TRUE(videoReceive.isMember("Screen_Avg_Frame_Delay_MilliSec"));

    const Json::Value meeting = BuildMeetingStatisticsJson(MeetingStatistics{});
    EXPECT_EQ(meeting.size(), 31u);
    // The two average packet sizes differ in JSON type on purpose of the format: the chat one is a
    // number, the CommChannel one is text with two decimals. Building both the same way would
    // break this check.
    EXPECT_TRUE(meeting["Chat_Net_Avg_PacketSize_Bytes"].isDouble());
    EXPECT_EQ(meeting["CommChannel_Net_Avg_PacketSize_Bytes"], "0.00");
    EXPECT_EQ(meeting["Chat_Net_Upload_Bitrate_Kbps"], "0.00");

    AudioCallStatistics audio{};
    // memset writes no terminator, so the text ends at a zero byte left by the {} initialisation.
    // All 127 characters must come through uncut.
    std::memset(audio.SwitchID, 'S', 127);
    const Json::Value call = BuildAudioCallStatisticsJson(audio);
    EXPECT_EQ(call.size(), 16u);
    EXPECT_EQ(call["SwitchID"].asString(), std::string(127, 'S'));
    EXPECT_EQ(call["Media_IPAddress_RTP"], "");
    EXPECT_EQ(call["RTT_Avg"], "0.000");
}

TEST(StatisticsBodies, AudioBodyByteForByte)
{
    AudioCallStatistics audio{};
    audio.ConferenceParticipantID = 42;
    std::strcpy(audio.SwitchID, "sw-1");
    // Times are written as quoted text with three decimals, so 12.3456 is rounded to "12.346".
    audio.RTT_Avg = 12.3456;
    // A negative count goes out as it is, as a plain JSON number, and is not raised to 0.
    audio.RX_Packet_Loss = -1;
    // Members appear in the byte order of their keys, not in the order they were set.
    // "RX_Packet_Loss" therefore comes before "Received_Bytes", since 'X' sorts before 'e'.
    const std::string expected = "{\n"
                                 "   \"ConferenceParticipantID\" : 42,\n"
                                 "   \"Media_IPAddress_RTCP\" : \"\",\n"
                                 "   \"Media_IPAddress_RTP\" : \"\",\n"
                                 "   \"RTT_Avg\" : \"12.346\",\n"
                                 "   \"RTT_Max\" : \"0.000\",\n"
                                 "   \"RX_Jitter_Avg\" : \"0.000\",\n"
                                 "   \"RX_Jitter_Max\" : \"0.000\",\n"
                                 "   \"RX_Packet_Loss\" : -1,\n"
                                 "   \"Received_Bytes\" : 0,\n"
                                 "   \"Received_Packets\" : 0,\n"
                                 "   \"Sent_Bytes\" : 0,\n"
                                 "   \"Sent_Packets\" : 0,\n"
                                 "   \"SwitchID\" : \"sw-1\",\n"
                                 "   \"TX_Jitter_Avg\" : \"0.000\",\n"
                                 "   \"TX_Jitter_Max\" : \"0.000\",\n"
                                 "   \"TX_Packet_Loss\" : 0\n"
                                 "}\n";
    EXPECT_EQ(RestJsonParser::StyledText(BuildAudioCallStatisticsJson(audio)), expected);
}
