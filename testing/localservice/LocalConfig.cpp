/*
 * Builds the two XML texts by editing strings: the configuration by replacing or adding elements
 * in one group of the shipped text, the version file from a fixed frame.
 */
#include "LocalConfig.h"

#include <regex>

namespace kc::testing {

namespace {

std::string escaped(const std::string& text)
{
    // A single pass over the input, so the ampersands it adds are not escaped again: `a&b<c`
    // becomes `a&amp;b&lt;c`.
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

} // namespace

std::optional<std::string> localConfigXml(const std::string& shippedConfig,
                                          const std::map<std::string, std::string>& settings)
{
    const std::string open = "<TandrelSettings>";
    const std::string close = "</TandrelSettings>";
    const size_t begin = shippedConfig.find(open);
    const size_t end = shippedConfig.find(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return std::nullopt;
    // Holds the opening tag but not the closing one, so additions at its end stay inside the
    // group.
    std::string group = shippedConfig.substr(begin, end - begin);
    for (const auto& [key, value] : settings) {
        // Every occurrence: the program reads the first one.
        const std::regex element("<" + key + "(/>|>[^<]*</" + key + ">)");
        // The key goes into the pattern and the tags unescaped, so it has to be a plain element
        // name.
        const std::string replacement = "<" + key + ">" + escaped(value) + "</" + key + ">";
        if (std::regex_search(group, element))
            group = std::regex_replace(group, element, replacement);
        else
            group += "    " + replacement + "\n    ";
    }
    // Text before and after the group is kept byte for byte.
    return shippedConfig.substr(0, begin) + group + shippedConfig.substr(end);
}

std::string versionInfoXml(const std::string& version, const std::string& packageUrl)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<versioninfo>\n    <mac>\n        <version name=\"" + escaped(version)
           + "\" mandatory=\"false\"/>\n        <updateurl name=\"" + escaped(packageUrl)
           + "\"/>\n    </mac>\n</versioninfo>\n";
}

} // namespace kc::testing
