/*
 * Sends and receives remote-control events through the meeting's Firebase node or PubNub channel.
 * Key and button events and mouse moves use separate addresses, but one subscription loop and one
 * send routine serve both. After each connection the loop decides from the status whether to
 * connect again, ask for proxy credentials or end. m_streamContext carries the flags by which the
 * loop is told to stop or reconnect; new proxy settings or tokens make it connect again without
 * the usual delay.
 */
#include "chat/RemoteCtrl.h"

#include "base/Time.h"
#include "chat/ChatAPI.h"
#include "chat/ChatLog.h"
#include "chat/ChatNodes.h"
#include "chat/ProxyCredentials.h"

#include <thread>

namespace tandrel::chat {

using namespace tandrel::base;

namespace {

bool ok(int32_t status) { return status == 200 || status == 204; }
int64_t ceilMs(int64_t microseconds) { return (microseconds + 999) / 1000; }

constexpr int kMaxFailedConnections = 3;

} // namespace

extern std::atomic<int64_t> g_silenceLimitMsForSubscriptions;
extern std::atomic<int64_t> g_reconnectDelayMsForSubscriptions;

RemoteCtrl::RemoteCtrl(const RemoteCtrlConfig& config, const ChatProxySetting& proxy, bool receive,
                       const std::atomic<bool>* deliveryAllowed)
    : Thread("RemoteControlThread")
    , m_config(config)
    , m_proxySetting(proxy)
    , m_receiveHandle(proxy, config.sslCertificate, config.mouseMoveAuthToken, nullptr, false, 0)
    , m_sendHandle(proxy, config.sslCertificate, config.mouseMoveAuthToken, nullptr, false, 0)
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "RemoteCtrl");
    // A borrowed pointer that must outlive this object's use of it; null means that delivery is
    // allowed.
    m_streamContext.deliveryAllowed = deliveryAllowed;
    m_streamContext.skipSnapshot = receive;
    m_statistics.totalConnections = 1;
}

RemoteCtrl::~RemoteCtrl()
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "~RemoteCtrl");
    Stop();
}

// Sender and receiver must build the same address, so both use this method. Mouse moves have a
// node of their own, as their PUT would otherwise replace the stored key events.
std::string RemoteCtrl::node(bool mouseMove) const
{
    return m_config.serverBaseURL + "/meetings/" + NodeSegment(m_config.sessionID) + "/" +
           NodeSegment(m_config.meetingID) + "/RemoteControl/" + NodeSegment(m_config.remoteCtrlSessionID) + "/" +
           (mouseMove ? "MouseMoveEvents.json" : "Events.json");
}

std::string RemoteCtrl::channel(bool mouseMove) const
{
    return "meetings_" + NodeSegment(m_config.sessionID) + "_" + NodeSegment(m_config.meetingID) + "_RemoteControl_" +
           NodeSegment(m_config.remoteCtrlSessionID) + "_" + (mouseMove ? "MouseMoveEvents" : "Events");
}

void RemoteCtrl::GetRemoteEvents()
{
    CLOG_ENTRY();
    subscribe(false);
}

void RemoteCtrl::GetRemoteEventsMouseMove()
{
    CLOG_ENTRY();
    subscribe(true);
}

// Blocks the calling thread until it is stopped, refused or out of reconnects. Firebase uses one
// streaming request per pass. PubNub repeats subscribe requests in an inner loop, which it leaves
// when one fails, the settings change or a stop is asked for.
void RemoteCtrl::subscribe(bool mouseMove)
{
    std::atomic<bool>& loopEnded = mouseMove ? mouseMoveLoopEnded : eventsLoopEnded;
    loopEnded = false;
    m_channelStartTime = Time::Now();
    const bool firebase = IsFirebaseServer(m_config.serverType);
    const std::string subKey = NodeSegment(m_config.mouseMoveSubKey);
    const std::string subscribeBase = m_config.serverBaseURL + "/subscribe/" + subKey + "/" + channel(mouseMove) + "/0/";
    m_streamContext.eventCallback = m_config.eventCallback;
    m_streamContext.userData = m_config.userData;
    auto deliver = [&](bool newestOnly) {
        std::list<RemoteCtrlEvents>& events = m_parser.GetJsonParsedRemoteEventData().events;
        // Of several mouse moves only the last position matters, so a batch of five shrinks to the
        // fifth. The size test also keeps std::prev away from an empty list.
        if (newestOnly && events.size() > 1)
            events.erase(events.begin(), std::prev(events.end()));
        for (const RemoteCtrlEvents& event : events) {
            // Read again for each event, so delivery can be switched off in the middle of a batch;
            // events held back are dropped, not kept for later.
            const bool allowed = !m_streamContext.deliveryAllowed || *m_streamContext.deliveryAllowed;
            if (m_streamContext.eventCallback && allowed)
                m_streamContext.eventCallback(m_streamContext.userData, event);
        }
        events.clear();
    };
    int failures = 0;
    for (;;) {
        int32_t status = 0;
        bool carriedData = false;
        m_streamContext.silenceLimitUs = 0;
        if (firebase) {
            m_receiveHandle.Curl_Set_Options(-1);
            // Cleared before the request, so a change that arrives during it is still seen
            // afterwards.
            m_streamContext.settingsChanged = false;
            m_streamContext.firstDataAfterSubscribe = true;
            m_streamContext.buffer.clear();
            m_streamContext.silenceLimitUs = g_silenceLimitMsForSubscriptions.load() * 1000;
            m_receiveHandle.Curl_GET_Streaming_RESTAPI_Firebase(node(mouseMove));
            status = m_receiveHandle.Curl_Write_Data_From_Server(m_streamContext);
            carriedData = m_streamContext.bytesReceived > 0;
        } else {
            if (!mouseMove) {
                m_receiveHandle.Curl_Set_Options(-1);
                m_streamContext.settingsChanged = false;
                m_streamContext.firstDataAfterSubscribe = true;
                m_streamContext.buffer.clear();
                m_receiveHandle.Curl_GET_Request_Options(m_config.serverBaseURL + "/v2/history/sub-key/" + subKey +
                                                         "/channel/" + channel(false) + "?count=100&start=");
                status = m_receiveHandle.Curl_Write_Data_From_Server(m_streamContext);
                // What the channel held before this receiver was initialised
                // is not injected: the history only tells where it stands.
                m_parser.jsonParser(m_config.serverType, m_streamContext.buffer);
                m_parser.GetJsonParsedRemoteEventData().events.clear();
                m_streamContext.buffer.clear();
            }
            while (m_streamContext.keepRunning) {
                m_receiveHandle.Curl_Set_Options(-1);
                m_streamContext.settingsChanged = false;
                m_streamContext.firstDataAfterSubscribe = true;
                m_streamContext.buffer.clear();
                // The time token tells PubNub where to go on: each request asks for what came
                // after the position the parser holds.
                m_receiveHandle.Curl_GET_Request_Options(subscribeBase + std::to_string(m_parser.timeToken()));
                status = m_receiveHandle.Curl_Write_Data_From_Server(m_streamContext);
                if (!ok(status) || !m_streamContext.keepRunning || m_streamContext.settingsChanged)
                    break;
                carriedData = true;
                failures = 0;
                const bool parsed = m_parser.jsonParser(m_config.serverType, m_streamContext.buffer);
                m_streamContext.buffer.clear();
                if (parsed)
                    deliver(mouseMove);
                else
                    m_parser.GetJsonParsedRemoteEventData().events.clear();
            }
        }
        if (status == 407) {
            if (!m_config.httpErrorCallback)
                break;
            m_response = ChatAPIResponse();
            m_response.httpCode = 407;
            m_response.responseKind = REMOTE_CTRL_DOWNLOAD_FAILED;
            ChatProxySetting proxy;
            {
                // The settings are copied out so that the mutex is not held during the callback.
                // The application may take its time there, and ChangeProxySettings locks the same
                // mutex.
                std::lock_guard<std::mutex> guard(m_settingsMutex);
                proxy = m_proxySetting;
            }
            // Unchanged credentials mean the prompt was cancelled: the task ends,
            // as asking again would bring the prompt straight back. A proxy
            // change made meanwhile from outside still gets its new pass.
            if (ExchangeProxyCredentials(m_config.httpErrorCallback, m_config.userData, m_response, proxy)) {
                ChangeProxySettings(proxy);
            } else if (!m_streamContext.settingsChanged) {
                CLOG(LOG_INFO, "%s", "Proxy credentials unchanged, remote-control subscription ends");
                break;
            }
        } else if (status == 403 && m_config.httpErrorCallback) {
            m_response = ChatAPIResponse();
            m_response.httpCode = 403;
            m_response.responseKind = REMOTE_CTRL_DOWNLOAD_FAILED;
            ReportHTTPError(m_config.httpErrorCallback, m_config.userData, m_response);
        }
        if (!m_streamContext.keepRunning)
            break;
        // New settings get a new connection at once, with no delay and no failure counted. A token
        // replaced during the 403 callback therefore also avoids the exit below.
        if (status == 407 || m_streamContext.settingsChanged)
            continue;
        // An HTTP refusal is final; only connections that ended without one are tried again.
        if (status >= 400)
            break;
        // A pass with data starts the count again at 1. Without data it goes 1, 2, 3 with a new
        // connection after each, and the fourth failure ends the loop.
        failures = carriedData ? 1 : failures + 1;
        if (failures > kMaxFailedConnections)
            break;
        // The wait is cut into 20 ms steps so that a stop is noticed quickly. The delay is in
        // milliseconds, the clock in microseconds.
        const int64_t until = TimeTicks::Now() + g_reconnectDelayMsForSubscriptions.load() * 1000;
        while (TimeTicks::Now() < until && m_streamContext.keepRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!m_streamContext.keepRunning)
            break;
    }
    CLOG(LOG_INFO, "%s", mouseMove ? "GetRemoteEventsMouseMove Exit" : "GetRemoteEvents Exit");
    // The flag is set before the signal, so a thread woken by it finds the loop ended. keepRunning
    // is set back for a later subscription.
    loopEnded = true;
    m_stopEvent.Signal();
    m_streamContext.keepRunning = true;
}

ChatAPIResponse* RemoteCtrl::SendKeyMousePressEvent(RemoteCtrlEvents event)
{
    CLOG_ENTRY();
    return send(event, false);
}

ChatAPIResponse* RemoteCtrl::SendMouseMoveEvent(RemoteCtrlEvents event)
{
    CLOG_ENTRY();
    return send(event, true);
}

ChatAPIResponse* RemoteCtrl::send(RemoteCtrlEvents event, bool mouseMove)
{
    const std::string body = ChatJsonParser::StyledText(ChatJsonParser::createRemoteEventJson(event));
    // One "is Firebase" test for senders and receivers alike.
    const bool firebase = IsFirebaseServer(m_config.serverType);
    m_sendHandle.Curl_Set_Options(-1);
    if (firebase) {
        // PUT overwrites the node, as only the latest position counts, while POST adds a child for
        // each event so that no key press replaces another.
        if (mouseMove)
            m_sendHandle.Curl_PUT_Request_Firebase(node(true) + "?print=silent", body);
        else
            m_sendHandle.Curl_POST_Request_Firebase(node(false) + "?print=silent", body);
    } else {
        m_sendHandle.Curl_GET_Request_PubNub(m_config.serverBaseURL + "/publish/" +
                                                 NodeSegment(m_config.mouseMovePubKey) + "/" +
                                                 NodeSegment(m_config.mouseMoveSubKey) + "/0/" + channel(mouseMove) +
                                                 "/0/",
                                             body);
    }
    ResponseBuffer reply;
    const int64_t t0 = Time::Now();
    const int32_t status = m_sendHandle.Curl_Write_Data_From_Server(reply);
    const int64_t t1 = Time::Now();
    m_response.httpCode = status;
    m_response.callerValue = event.EventTimeStamp;
    m_response.message.clear();
    // Locked only after the transfer, so statistics() does not wait for the network.
    std::lock_guard<std::mutex> guard(m_statisticsMutex);
    RemoteCtrlStatistics& s = m_statistics;
    if (ok(status)) {
        m_response.responseKind = REMOTE_CTRL_EVENT_SENT;
        // The count before this message weights the old mean: 10 ms over 3 messages and a new
        // delay of 14 ms give (14 + 10 * 3) / 4 = 11.
        const double n = s.totalMessages;
        s.transportDelayMilliSec = (static_cast<double>(ceilMs(t1 - t0)) + s.transportDelayMilliSec * n) / (n + 1);
        s.totalMessages += 1;
        s.totalBytes += static_cast<int32_t>(body.size());
        s.avgPacketSizeBytes = static_cast<double>(s.totalBytes) / s.totalMessages;
        // A sender runs no subscription: its rate counts from its first send.
        if (m_channelStartTime == 0)
            m_channelStartTime = t0;
        // Bytes times 8 over milliseconds is kbit/s: 500 bytes in 2000 ms give 2. The minimum of 1
        // ms avoids a division by zero.
        s.uploadBitrateKbps = s.totalBytes * 8.0 / static_cast<double>(std::max<int64_t>(ceilMs(t1 - m_channelStartTime), 1));
    } else {
        m_response.responseKind = REMOTE_CTRL_EVENT_FAILED;
        if (status != 407)
            s.failedMessages += 1;
    }
    return &m_response;
}

// The flag comes last, so a loop that sees it reconnects with handlers that have already been
// given the new settings.
void RemoteCtrl::ChangeProxySettings(const ChatProxySetting& proxy)
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "ChangeProxySettings");
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        m_proxySetting = proxy;
    }
    m_receiveHandle.changeProxySetting(proxy);
    m_sendHandle.changeProxySetting(proxy);
    m_streamContext.settingsChanged = true;
}

// The chat token goes to both handlers and takes the place of the mouse-move token they got at
// construction.
void RemoteCtrl::ChangeAuthTokenSetting(const ChatAuthTokenSetting& tokens)
{
    CLOG_ENTRY();
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        m_authTokenSetting = tokens;
    }
    m_receiveHandle.changeAuthToken(tokens.chatToken);
    m_sendHandle.changeAuthToken(tokens.chatToken);
    m_streamContext.settingsChanged = true;
}

// Returns a copy made under the lock, so the figures belong together.
RemoteCtrlStatistics RemoteCtrl::statistics() const
{
    std::lock_guard<std::mutex> guard(m_statisticsMutex);
    return m_statistics;
}

} // namespace tandrel::chat
