#pragma once

#include <string>

namespace kc::testing {

// Where the program's configuration points.
struct LocalEndpoints {
    std::string restBaseUrl; // conference service, with its base path
    std::string siteUrl;     // the meeting web site (origin + "/")
    std::string versionFileUrl;
    std::string ssoLoginUrl;
};

// The program's "KelmoraConferenceConfig.xml": every key with its shipped
// default, the service addresses pointing at the local doubles.
std::string localConfigXml(const LocalEndpoints& endpoints);

// The version file announcing `version` as the current release.
std::string versionInfoXml(const std::string& version, const std::string& packageUrl);

} // namespace kc::testing
