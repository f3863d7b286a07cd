// The listener side of CurlHandler: the Firebase event-stream request and the
// perform into a ChannelReceiveContext.

#include "base/Time.h"
#include "rest/ChannelReceive.h"
#include "rest/CurlHandler.h"
#include "rest/RestLog.h"

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

bool isSet(const std::atomic<bool>* flag) { return flag && flag->load(); }

size_t WriteMemoryCallback_Channel(char* bytes, size_t size, size_t count, void* target)
{
    auto* context = static_cast<ChannelReceiveContext*>(target);
    const size_t length = size * count;
    context->lastActivity = TimeTicks::Now();
    bool tookPut = false;
    try {
        context->data.append(bytes, length);
        if (context->onData)
            tookPut = context->onData(context->data);
    } catch (const std::bad_alloc&) {
        RLOG(LOG_ERROR, " not enough memory (realloc returned NULL) ");
        std::string().swap(context->data);
        return 0;
    }
    // A long poll's reply is read whole after the transfer, so a stop lets it
    // complete. A stream ends at the first put after the stop (the message
    // that wakes it, handed over by now); a keep-alive that comes before that
    // message must not end it, or the message would be lost.
    const bool stopNow = context->onData && isSet(context->stop) && tookPut;
    return stopNow || context->closedByServer || isSet(context->restart) || isSet(context->abort) ? 0 : length;
}

// libcurl calls this at least once a second, also while nothing arrives.
int xferinfo_channel_listen(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* context = static_cast<ChannelReceiveContext*>(target);
    if (isSet(context->restart) || isSet(context->abort))
        return 1;
    const int64_t now = TimeTicks::Now();
    if (isSet(context->stop)) {
        if (context->stopSeenAt == 0)
            context->stopSeenAt = now;
        if (now - context->stopSeenAt >= context->stopGrace.count() * 1000)
            return 1;
    }
    // The listen loop logs it, once per change of the channel's state.
    if (now - context->lastActivity >= context->silenceLimit.count() * 1000) {
        context->silenceExpired = true;
        return 1;
    }
    return 0;
}

} // namespace

void CurlHandler::Curl_GET_Streaming_RESTAPI_Firebase(const std::string& url, const std::string& token)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!m_easy)
        return;
    setHeaders({"Expect:", "Connection: Keep-Alive", "Accept: text/event-stream"}, {});
    prepare(url + AuthQuery(url, token), CURL_SSLVERSION_TLSv1_1);
    curl_easy_setopt(m_easy.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_TIMEOUT, 0L);
}

uint32_t CurlHandler::Curl_Write_Data_From_Server(ChannelReceiveContext& context)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!m_easy) {
        m_lastResult = CURLE_FAILED_INIT;
        return 0;
    }
    CURL* easy = m_easy.get();
    context.lastActivity = TimeTicks::Now();
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteMemoryCallback_Channel);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, xferinfo_channel_listen);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    const uint32_t status = perform(context.data);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    return status;
}

} // namespace tandrel::rest
