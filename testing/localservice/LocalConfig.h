#pragma once

#include <map>
#include <optional>
#include <string>

namespace kc::testing {

// The program's "KelmoraConferenceConfig.xml" for the local service: the
// shipped default file (`shippedConfig`, its text) with the values of the named
// elements of "TandrelSettings" replaced; elements it lacks are added to that
// group. Returns nothing when the shipped text has no such group.
std::optional<std::string> localConfigXml(const std::string& shippedConfig,
                                          const std::map<std::string, std::string>& settings);

// The version file announcing `version` as the current release.
std::string versionInfoXml(const std::string& version, const std::string& packageUrl);

} // namespace kc::testing
