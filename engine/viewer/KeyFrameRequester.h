#pragma once

// Asks the sender of a stream for a key frame: by the service's REST call
// "sendkeyframe" (method 0) or by an event written to the sender's
// "KeyFrameRequestEvents" node. Synchronous, on the caller's thread (the
// parser's); the result is only logged and returned. setProxy and setTokens
// may be called from any thread.

#include "tandrel/RestTypes.h"
#include "viewer/ViewerConfiguration.h"

#include <json/value.h>

#include <mutex>

namespace tandrel::viewer {

class KeyFrameRequester {
public:
    KeyFrameRequester(const ViewerConfiguration& config, const ProxySetting& proxy, int serverIndex = 0);

    void setProxy(const ProxySetting& proxy);
    void setTokens(const ViewerTokens& tokens);

    // By the configured method; returns the HTTP status.
    int32_t send();
    // The service expects this call without an access token. 403 and 407 go
    // to the host; a 407 is asked again at most a few times, paced.
    int32_t sendKeyframeRequestKelmora();
    int32_t sendKeyframeRequestMedia();
    static Json::Value createKeyFrameRequestJson(const std::string& participantId, int64_t timestamp);

private:
    ProxySetting proxy() const;

    const ViewerConfiguration m_config;
    const int m_serverIndex;
    mutable std::mutex m_lock;
    ProxySetting m_proxy;
    ViewerTokens m_tokens;
};

} // namespace tandrel::viewer
