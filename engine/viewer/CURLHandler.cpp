/*
 * Turns the viewer's request shapes into calls on the one rest::CurlHandler it owns. Each request
 * method sets the options, then the request, then runs the transfer and returns its status. The
 * short requests and long polls run through perform, while the event stream installs its own
 * receive callback. Both paths reset m_silenceExpired before the transfer, because lastCurlCode
 * reads that flag ahead of libcurl's own result.
 */
#include "viewer/CURLHandler.h"

#include "rest/ChannelMessage.h"
#include "rest/ChannelReceive.h"

namespace tandrel::viewer {

namespace {

RestAPIConfig configFor(const ProxySetting& proxy, const std::string& certificatePath)
{
    RestAPIConfig config;
    config.enableProxy = proxy.enableProxy;
    config.proxyURL = proxy.proxyURL;
    config.proxyUserName = proxy.proxyUserName;
    config.proxyPassword = proxy.proxyPassword;
    config.sslCertificate = certificatePath;
    return config;
}

} // namespace

CURLHandler::CURLHandler(const ProxySetting& proxy, const std::string& certificatePath, long timeoutSeconds)
    : m_curl(std::make_unique<rest::CurlHandler>(configFor(proxy, certificatePath), timeoutSeconds)),
      m_timeout(timeoutSeconds)
{
}

void CURLHandler::setProxy(const ProxySetting& proxy)
{
    m_curl->ChangeProxySetting(proxy);
}

uint32_t CURLHandler::perform(std::string& body, const std::atomic<bool>* end)
{
    // Results of an earlier transfer go first: old text cannot be taken for this answer, and an
    // earlier silent stream does not make lastCurlCode report 56 again.
    body.clear();
    m_silenceExpired = false;
    if (!end)
        return m_curl->Curl_Write_Data_From_Server(body);
    rest::ChannelReceiveContext context;
    context.restart = end;
    // A long poll is held by the server for minutes; only `end` cuts it short.
    context.silenceLimit = std::chrono::hours(24);
    const uint32_t status = m_curl->Curl_Write_Data_From_Server(context);
    body.swap(context.data);
    return status;
}

uint32_t CURLHandler::jsonGet(const std::string& url, const std::string& token, std::string& body,
                              const std::atomic<bool>* end)
{
    // The fourth option follows `end`: true for a long poll, false for a request that runs without
    // a flag.
    m_curl->Curl_Set_Options({}, {}, {}, end != nullptr, 0);
    m_curl->Curl_GET_Request_PubNub(url, token, {});
    return perform(body, end);
}

uint32_t CURLHandler::jsonPut(const std::string& url, const std::string& json, const std::string& token,
                              std::string& body)
{
    m_curl->Curl_Set_Options({}, {}, {}, false, 0);
    m_curl->Curl_PUT_Request_Firebase(url, token, json);
    return perform(body);
}

uint32_t CURLHandler::queryGet(const std::string& url, const std::string& text, const std::string& token,
                               std::string& body)
{
    m_curl->Curl_Set_Options({}, {}, {}, false, 0);
    m_curl->Curl_GET_Request_PubNub(url, token, text);
    return perform(body);
}

uint32_t CURLHandler::plainGet(const std::string& url, std::string& body)
{
    m_curl->Curl_Set_Options({}, {}, {}, false, 0);
    m_curl->Curl_GET_Request_PubNub(url, {}, {});
    return perform(body);
}

uint32_t CURLHandler::eventStreamGet(const std::string& url, const std::string& token, const std::atomic<bool>& end,
                                     const std::function<bool(const std::string& data)>& onPut)
{
    // The context keeps this flag's address, so the flag must live until the blocking transfer
    // below has returned. The callback sets it when the caller wants no more data.
    std::atomic<bool> finished{false};
    rest::ChannelReceiveContext context;
    context.restart = &end;
    context.abort = &finished;
    // A stream that has gone silent (not even keep-alives) for this long is
    // dead; the fetcher counts it as a receive error and reconnects.
    context.silenceLimit = std::chrono::milliseconds(90000);
    context.onData = [&](std::string& data) {
        bool put = false;
        for (rest::channel::StreamEvent& event : rest::channel::TakeStreamEvents(data)) {
            // Events of other types carry no data for the caller. Once onPut has returned false
            // the rest of the batch is dropped too: if it refuses the second of three puts, the
            // third is not delivered.
            if (event.type != "put" || finished.load())
                continue;
            put = true;
            if (!onPut(event.data))
                finished = true;
        }
        return put;
    };
    m_curl->Curl_Set_Options({}, {}, {}, true, 0);
    m_curl->Curl_GET_Streaming_RESTAPI_Firebase(url, token);
    m_silenceExpired = false;
    const uint32_t status = m_curl->Curl_Write_Data_From_Server(context);
    m_silenceExpired = context.silenceExpired;
    return status;
}

} // namespace tandrel::viewer
