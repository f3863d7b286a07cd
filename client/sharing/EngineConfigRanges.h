#pragma once

#include <QLatin1String>
#include <QString>

// The configuration file's group of the engine's keys.
inline constexpr char kEngineConfigGroup[] = "TandrelSettings";

// The value check of the numeric "TandrelSettings" keys that the screen-share
// and camera records take: true when `value` is in the key's range. A key
// outside the table (or out of range) is appended to `invalidKeys`, followed
// by ",", only when it is in the table.
inline bool checkEngineConfigValue(const QString &key, int value, QString &invalidKeys)
{
    struct Range {
        const char *key;
        int low, high;
    };
    static constexpr Range kRanges[] = {
        {"ClusterCurlHandles", 1, 200},  {"MouseCurlHandles", 1, 50},         {"KeyFrameIntervalLong", 1, 60},
        {"KeyFrameIntervalShort", 1, 10}, {"KeyFrameWindowDuration", 10, 60}, {"ProfileID", 1, 1},
        {"EnableWebMDump", 0, 1},        {"JsonPayLoadSize", 1000, 256000},  {"JitterTime", 0, 10},
        {"StreamMode", 0, 1},            {"ImageScalePercentage", 1, 200},   {"VideoCPUUsed", 0, 100},
        {"PacketQueueSizeSec", 1, 30},   {"EnablePipeline", 0, 1},           {"PipelineLength", 1, 10},
        {"LogSeverity", 0, 5},           {"CursorCaptureRate", 1, 60},
    };
    for (const Range &range : kRanges) {
        if (key != QLatin1String(range.key))
            continue;
        if (value >= range.low && value <= range.high)
            return true;
        invalidKeys += key + QLatin1Char(',');
        return false;
    }
    return false;
}

// `value` when it is in the range of `key`, else `fallback` (the key is then
// appended to `invalidKeys` as above).
inline int checkedEngineConfigValue(const QString &key, int value, int fallback, QString &invalidKeys)
{
    return checkEngineConfigValue(key, value, invalidKeys) ? value : fallback;
}
