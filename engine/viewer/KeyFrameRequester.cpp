/*
 * Asks for a key frame over HTTP, either through the meeting service or by writing an event to the
 * realtime-database server at m_serverIndex; send picks the way from the configuration. Each
 * request builds its own CURLHandler from a copy of the current proxy. m_lock is therefore held
 * just while the proxy or tokens are copied, not during a transfer or while the host is asked for
 * credentials.
 */
#include "viewer/KeyFrameRequester.h"

#include "share/ServerTime.h"
#include "viewer/CURLHandler.h"
#include "viewer/ProxyPrompt.h"
#include "viewer/ViewerLog.h"

#include <json/writer.h>

#include <thread>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

constexpr int kMaxProxyPrompts = 5;
constexpr auto kPromptPause = std::chrono::milliseconds(250);

// Ids become path segments, so they are escaped: "a/b" turns into "a%2Fb" and stays one segment.
std::string part(const std::string& id) { return rest::CurlHandler::Curl_Escape_String(id); }

} // namespace

KeyFrameRequester::KeyFrameRequester(const ViewerConfiguration& config, const ProxySetting& proxy,
                                     int serverIndex)
    : m_config(config), m_serverIndex(serverIndex), m_proxy(proxy), m_tokens(config.tokens())
{
}

void KeyFrameRequester::setProxy(const ProxySetting& proxy)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_proxy = proxy;
}

void KeyFrameRequester::setTokens(const ViewerTokens& tokens)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tokens = tokens;
}

ProxySetting KeyFrameRequester::proxy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_proxy;
}

int32_t KeyFrameRequester::send()
{
    return m_config.keyFrameRequestMethod != 0 ? sendKeyframeRequestMedia() : sendKeyframeRequestKelmora();
}

Json::Value KeyFrameRequester::createKeyFrameRequestJson(const std::string& participantId, int64_t timestamp)
{
    Json::Value event(Json::objectValue);
    event["KeyFrameRequestEvent"]["ParticipantID"] = participantId;
    event["KeyFrameRequestEvent"]["Timestamp"] = Json::Int64(timestamp);
    return event;
}

int32_t KeyFrameRequester::sendKeyframeRequestKelmora()
{
    VIEWER_LOG(LOG_DEBUG, " %d:%s", __LINE__, __func__);
    const std::string url = m_config.restServerURL + "/api/meeting/participant/" + part(m_config.sessionID) + "/"
                            + part(m_config.participantID) + "/sendkeyframe";
    // With a limit of 5, passes 0 to 4 may each end in a prompt and pass 5 returns its 407, so at
    // most six passes run.
    for (int prompts = 0;; ++prompts) {
        // Built anew in each pass, so that credentials stored at the end of the previous one take
        // effect.
        CURLHandler handle(proxy(), m_config.sslCertificate, 0);
        VIEWER_LOG(LOG_DEBUG, " serverPath: %s", url.c_str());
        std::string body;
        const uint32_t status = handle.plainGet(url, body);
        if (status == 200 && body.find("\"StatusCode\":1") != std::string::npos) {
            VIEWER_LOG(LOG_INFO, " sendKeyframeRequestKelmora Success... responseCode = %d", 200);
            return 200;
        }
        VIEWER_LOG(LOG_ERROR, " sendKeyframeRequestKelmora Failed... responseCode = %d", int(status));
        if (status == 403 && reportForbidden(m_config, 1))
            return 403;
        if (status != 407 || !m_config.fpOnHTTPError || prompts >= kMaxProxyPrompts)
            return int32_t(status);
        // Bounded and paced: wrong answers never make a tight loop against the proxy.
        std::this_thread::sleep_for(kPromptPause);
        // The prompt works on a copy with m_lock free; setProxy locks the same non-recursive mutex
        // afterwards.
        ProxySetting current = proxy();
        askProxyCredentials(m_config, 1, current);
        setProxy(current);
    }
}

int32_t KeyFrameRequester::sendKeyframeRequestMedia()
{
    VIEWER_LOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    CURLHandler handle(proxy(), m_config.sslCertificate, 0);
    Json::StreamWriterBuilder writer;
    const std::string body =
        Json::writeString(writer, createKeyFrameRequestJson(m_config.participantID, share::ServerTimeMillis()));
    // A server index beyond the configured list throws std::out_of_range here, whereas a missing
    // token below merely leaves the token empty.
    const ViewerServer& server = m_config.servers.at(size_t(m_serverIndex));
    std::string token;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (size_t(m_serverIndex) < m_tokens.authKey.size())
            token = m_tokens.authKey[size_t(m_serverIndex)];
    }
    const std::string S = part(m_config.sessionID), M = part(m_config.meetingID), P = part(m_config.participantID);
    std::string response;
    uint32_t status;
    if (server.firebase()) {
        // A Firebase PUT replaces what the node holds, so a newer request overwrites the older
        // one. With print=silent success is a 204 without a body, which is why 204 is accepted
        // below.
        status = handle.jsonPut(server.url + "/meetings/" + S + "/" + M + "/" + P
                                    + "/KeyFrameRequestEvents.json?print=silent",
                                body, token, response);
    } else {
        // PubNub publishes by GET: the escaped JSON event becomes the last part of the path.
        status = handle.queryGet(server.url + "/publish/" + server.publishKey + "/" + server.subscribeKey
                                     + "/0/meetings_" + S + "_" + M + "_" + P + "_KeyFrameRequestEvents/0/",
                                 body, token, response);
    }
    if (status == 200 || status == 204)
        VIEWER_LOG(LOG_INFO, " sendKeyframeRequestMedia Success... responseCode = %d", int(status));
    else
        VIEWER_LOG(LOG_ERROR, " sendKeyframeRequestMedia Failed... responseCode = %d", int(status));
    return int32_t(status);
}

} // namespace tandrel::viewer
