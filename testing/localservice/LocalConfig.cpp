#include "LocalConfig.h"

#include <utility>
#include <vector>

namespace kc::testing {

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string group(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string out = "    <" + name + ">\n";
    for (const auto& [key, value] : keys)
        out += value.empty() ? "        <" + key + "/>\n"
                             : "        <" + key + ">" + escaped(value) + "</" + key + ">\n";
    return out + "    </" + name + ">\n";
}

} // namespace

std::string localConfigXml(const LocalEndpoints& e)
{
    // Keys in the order of the shipped copy; "AECLatency" is stored twice there.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"WebConferenceURL", e.restBaseUrl},
        {"WebConferenceViewerURL", e.siteUrl},
        {"XMLURL", e.versionFileUrl},
        {"SSOLoginURL", e.ssoLoginUrl},
        {"ProfileID", "1"},
        {"KeyFrameIntervalLong", "30"},
        {"KeyFrameIntervalShort", "5"},
        {"KeyFrameWindowDuration", "10"},
        {"CursorCaptureRate", "20"},
        {"StreamMode", "0"},
        {"EnableWebMDump", "0"},
        {"ClusterCurlHandles", "10"},
        {"MouseCurlHandles", "5"},
        {"JitterTime", "0"},
        {"PacketQueueSizeSec", "5"},
        {"EnablePipeline", "0"},
        {"PipelineLength", "5"},
        {"AECLatency", "50"},
        {"EnableBackgroundReplacement", "1"},
        {"BackgroundReplacementModelWidth", "161"},
        {"BackgroundReplacementModelHeight", "97"},
        {"BackgroundReplacementSkipRate", "1"},
        {"LogSeverity", "2"},
        {"LogFilePath", ""},
        {"AECLatency", "50"},
    };
    return "<?xml version='1.0' encoding='UTF-8'?>\n<root>\n" + group("TandrelSettings", settings)
           + group("TandrelSupportSettings", {{"DisplayCrashDialog", "1"}}) + "</root>\n";
}

std::string versionInfoXml(const std::string& version, const std::string& packageUrl)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<versioninfo>\n    <mac>\n        <version name=\"" + escaped(version)
           + "\" mandatory=\"false\"/>\n        <updateurl name=\"" + escaped(packageUrl)
           + "\"/>\n    </mac>\n</versioninfo>\n";
}

} // namespace kc::testing
