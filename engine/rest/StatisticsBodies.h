#pragma once

// JSON bodies of the statistics uploads. Every key is always present; the
// styled writer puts them in key order. Doubles sent as integers are
// truncated toward zero and held to the integer's range (NaN gives 0);
// text forms print non-finite values as 0.

#include "tandrel/RestStatistics.h"

#include <json/value.h>

#include <string>

namespace tandrel::rest::statistics {

Json::Value BuildScreenShareTransmitStatisticsJson(const ScreenShareStatistics& s);
// The transmit body without its "Mouse_" keys.
Json::Value BuildVideoTransmitStatisticsJson(const ScreenShareStatistics& s);
Json::Value BuildScreenShareReceiveStatisticsJson(const std::string& sessionId, const std::string& meetingId,
                                                  const std::string& participantId,
                                                  const std::string& screenSharingId, const ScreenViewerStatistics& s);
// The receive body without the identifiers and the "Mouse_Net_" keys.
Json::Value BuildVideoReceiveStatisticsJson(const ScreenViewerStatistics& s);
Json::Value BuildMeetingStatisticsJson(const MeetingStatistics& s);
Json::Value BuildAudioCallStatisticsJson(const AudioCallStatistics& s);

// The number forms, exposed for the tests of their edges.
Json::Value Truncated32(double value);
Json::Value Truncated64(double value);
std::string Decimals(double value, int decimals, double cap);

} // namespace tandrel::rest::statistics
