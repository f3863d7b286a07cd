// The live subscriptions: one long-running task per subscriber object.

#include "base/Time.h"
#include "chat/ChatAPI.h"
#include "chat/ChatLog.h"
#include "chat/ProxyCredentials.h"

#include <thread>

namespace tandrel::chat {

using namespace tandrel::base;

namespace {

bool ok(int32_t status) { return status == 200 || status == 204; }

// The address needs the quotes around the child path in encoded form, and Firebase accepts
// "startAt" only together with an "orderBy".
const char kOrderByTimeStamp[] = "?orderBy=%22ChatMessage%2FTimeStamp%22";

// A connection that fails before any byte arrived counts; one that carried
// data resets the count. This many failures in a row end the task.
constexpr int kMaxFailedConnections = 3;

} // namespace

// Defined in ChatAPI.cpp.
extern std::atomic<int64_t> g_silenceLimitMsForSubscriptions;
extern std::atomic<int64_t> g_reconnectDelayMsForSubscriptions;

// Presence has no resume position and yields null, so callers may dereference the result only for
// the two message feeds.
std::atomic<int64_t>* ChatAPI::latestFor(Feed feed)
{
    switch (feed) {
    case Feed::Public:
        return &m_latestPublicTimeStamp;
    case Feed::Private:
        return &m_latestPrivateTimeStamp;
    default:
        return nullptr;
    }
}

// The loop runs on this object, while the resume position and the known statuses belong to `main`.
// Taking `main` by value holds a reference to it for as long as the subscription runs.
void ChatAPI::GetPresenceStatus_v2(scoped_refptr<ChatAPI> main, bool resume)
{
    CLOG_ENTRY();
    runSubscription(Feed::Presence, main, resume);
}

void ChatAPI::GetRecentPublicChatMessage_v2(scoped_refptr<ChatAPI> main, bool resume)
{
    CLOG_ENTRY();
    runSubscription(Feed::Public, main, resume);
}

void ChatAPI::GetRecentPrivateChatMessage_v2(scoped_refptr<ChatAPI> main, bool resume)
{
    CLOG_ENTRY();
    runSubscription(Feed::Private, main, resume);
}

// Waits in steps of 20 ms so that a stop request is noticed quickly, and returns false if one
// came. The delay is in milliseconds and the clock in microseconds: a delay of 500 becomes 500000.
bool ChatAPI::pauseBeforeReconnect()
{
    const int64_t until = TimeTicks::Now() + g_reconnectDelayMsForSubscriptions.load() * 1000;
    while (TimeTicks::Now() < until) {
        if (m_readResponse.stopRequested)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !m_readResponse.stopRequested;
}

void ChatAPI::deliverPubNubBatch(int32_t status)
{
    ParsedChatData& parsed = m_parser.GetJsonParsedMessageData();
    if (parsed.messages.empty())
        return;
    ChatEventRecord record;
    record.messages = parsed.messages;
    record.response.httpCode = status;
    record.response.responseKind = ok(status) ? CHAT_MESSAGE_RECEPTION_SUCCESS : CHAT_MESSAGE_RECEPTION_FAILED;
    // The last message decides for the whole batch. lastTimeStamp is the resume point set when the
    // subscription started and is not advanced here, so this guards against replies that hold
    // nothing newer than that point.
    if (record.messages.back().TimeStamp <= m_readResponse.lastTimeStamp)
        return;
    for (const ReceivedMessage& message : record.messages)
        m_presenceMap[message.ParticipantID].Status = "Online";
    record.statuses = m_presenceMap;
    if (m_readResponse.messageCallback && record.messages.front().MessageType != "ControlEvent")
        m_readResponse.messageCallback(m_readResponse.userData, &record);
}

void ChatAPI::reportPubNubPresence(int32_t status)
{
    ParsedChatData& parsed = m_parser.GetJsonParsedStatusData();
    if (parsed.statuses.empty())
        return;
    // Works like the stream's status delivery, but on m_presenceMap: all statuses are applied
    // first, then only the entries that differ from this copy are reported. A reply that changes
    // nothing makes no callback.
    const auto before = m_presenceMap;
    for (const ParticipantPresenceStatus& s : parsed.statuses)
        m_presenceMap[s.ParticipantID] = s;
    ChatEventRecord record;
    for (const auto& [id, s] : m_presenceMap) {
        const auto old = before.find(id);
        if (old == before.end() || old->second.Status != s.Status)
            record.statuses[id] = s;
    }
    record.response.httpCode = status;
    record.response.responseKind = ok(status) ? CHAT_STATUS_UPDATE_SUCCESS : CHAT_STATUS_UPDATE_FAILED;
    if (!record.statuses.empty() && m_readResponse.statusCallback)
        m_readResponse.statusCallback(m_readResponse.userData, &record);
}

// Runs one feed until it is stopped, refused or out of connection attempts. Each turn of the outer
// loop is one pass: a single Firebase stream, or a series of PubNub long polls, followed by saving
// the resume position and deciding between ending, retrying at once and retrying after a pause. It
// blocks its thread throughout, and stream callbacks are made from inside the transfer call.
void ChatAPI::runSubscription(Feed feed, const scoped_refptr<ChatAPI>& main, bool resume)
{
    const bool chat = feed != Feed::Presence;
    std::atomic<bool>& loopEnded =
        feed == Feed::Presence ? presenceLoopEnded : feed == Feed::Public ? publicLoopEnded : privateLoopEnded;
    loopEnded = false;
    std::atomic<int64_t>* latest = main->latestFor(feed);
    const ChatConfig config = configCopy();
    const bool streaming = IsFirebaseServer(config.serverType);
    if (chat) {
        if (resume) {
            // lastTimeStamp is compared with message timestamps in milliseconds, while the
            // position saved for PubNub is a time token in units of 100 ns. A token of
            // 15000000000000000 thus becomes 1500000000000. Without this division no message would
            // ever look newer than the resume point.
            m_readResponse.lastTimeStamp = streaming ? latest->load() : latest->load() / 10000;
        } else {
            *latest = 0;
            m_readResponse.lastTimeStamp = 0;
        }
    }
    // Seeding the stream's map with the statuses already known makes the first snapshot report
    // only the differences. The shared history is read under the lock because it belongs to
    // `main`.
    if (feed == Feed::Presence) {
        std::lock_guard<std::mutex> lock(ChatRequestLock());
        if (!main->m_statusHistory.statuses.empty())
            m_readResponse.streamPresenceMap = main->m_statusHistory.statuses;
    }
    // Read once, before the loop: the address stays the same for every reconnection, so each new
    // stream starts again from this old point. Dropping the repeats relies on lastTimeStamp and
    // the `reconnected` flag.
    const std::string since = chat ? std::to_string(latest->load()) : std::string();

    std::string address;
    if (streaming) {
        if (feed == Feed::Presence) {
            address = m_nodes.presenceNode() + "?print=silent";
        } else {
            address = (feed == Feed::Public ? m_nodes.publicNode() : m_nodes.privateNode(config.participantID)) +
                      kOrderByTimeStamp;
            if (latest->load() != 0)
                address += "&startAt=" + since;
            address += "&print=silent";
        }
    } else {
        // This address ends with a slash, and each poll appends the current time token to it.
        address = m_nodes.subscribeUrl(feed == Feed::Presence  ? m_nodes.presenceChannel()
                                       : feed == Feed::Public ? m_nodes.publicChannel()
                                                              : m_nodes.privateChannel(config.participantID));
    }
    // Only the callback that fits the feed is set; the other stays null, so a subscription reports
    // either messages or statuses.
    m_readResponse.messageCallback = chat ? config.messageCallback : nullptr;
    m_readResponse.statusCallback = chat ? nullptr : config.statusCallback;
    m_readResponse.userData = config.userData;
    m_readResponse.messageMode = chat;
    int failures = 0;

    for (;;) {
        int32_t status = 0;
        int32_t code = 0;
        bool carriedData = false;
        // Starts from the saved position, so a pass that brings no messages writes back the same
        // value.
        int64_t passSince = chat ? latest->load() : 0;
        m_readResponse.silenceLimitUs = 0;
        if (streaming) {
            m_streamHandle.Curl_Set_Options(-1);
            // Must be cleared before the transfer starts: if it were still set, the write callback
            // would end the new stream at its first block.
            m_readResponse.settingsChanged = false;
            m_readResponse.reconnected = true;
            // A broken connection can leave half an event behind, which would otherwise be joined
            // to the first event of the new stream.
            m_readResponse.buffer.clear();
            m_readResponse.silenceLimitUs = g_silenceLimitMsForSubscriptions.load() * 1000;
            m_streamHandle.Curl_GET_Streaming_RESTAPI_Firebase(address);
            status = m_streamHandle.Curl_Write_Data_From_Server(m_readResponse, &code);
            carriedData = m_readResponse.bytesReceived > 0;
            // The write callback has advanced lastTimeStamp with every delivered batch, so it
            // already holds the newest position.
            if (chat)
                passSince = m_readResponse.lastTimeStamp;
        } else {
            while (!m_readResponse.stopRequested) {
                m_streamHandle.Curl_Set_Options(-1);
                m_readResponse.settingsChanged = false;
                m_readResponse.reconnected = true;
                m_readResponse.buffer.clear();
                // The token from the last parsed reply asks for what came after it, which is how
                // consecutive polls join up without a gap.
                m_streamHandle.Curl_GET_Request_Options(address +
                                                        std::to_string(m_parser.GetJsonParsedMessageData().subscribeTimeToken));
                status = m_streamHandle.Curl_Write_Data_From_Server(m_readResponse, &code);
                if (!ok(status) || m_readResponse.stopRequested || m_readResponse.settingsChanged)
                    break;
                // Stays true for the rest of the pass, so a poll that fails after a good one still
                // counts as a connection that carried data.
                carriedData = true;
                failures = 0;
                // A reply that does not parse delivers nothing: the previous
                // reply's records must not be handed over again.
                const bool parsed = m_parser.jsonParser(config.serverType, m_readResponse.buffer);
                m_readResponse.buffer.clear();
                if (!parsed)
                    continue;
                if (chat) {
                    // The position saved for PubNub is the reply's token, not a message timestamp,
                    // and it moves only when the reply held messages.
                    if (!m_parser.GetJsonParsedMessageData().messages.empty())
                        passSince = m_parser.GetJsonParsedMessageData().subscribeTimeToken;
                    deliverPubNubBatch(status);
                } else {
                    reportPubNubPresence(status);
                }
            }
        }
        // Saved before any of the exits below, so a later start with `resume` continues from here
        // even after a stop or a refusal.
        if (chat)
            *latest = passSince;

        if (status == 407) {
            if (!config.httpErrorCallback)
                break;
            m_response = ChatAPIResponse();
            m_response.httpCode = 407;
            m_response.responseKind = chat ? CHAT_MESSAGE_RECEPTION_FAILED : CHAT_STATUS_UPDATE_FAILED;
            ChatProxySetting proxy = proxyCopy();
            // Unchanged credentials mean the prompt was cancelled: asking again
            // would bring it straight back, so the subscription ends. A proxy
            // change made meanwhile from outside still gets its new pass.
            if (ExchangeProxyCredentials(config.httpErrorCallback, config.userData, m_response, proxy)) {
                ChangeProxySettings(proxy);
            } else if (!m_readResponse.settingsChanged) {
                CLOG(LOG_INFO, "%s", "Proxy credentials unchanged, chat subscription ends");
                break;
            }
        } else if (status == 403 && config.httpErrorCallback) {
            m_response = ChatAPIResponse();
            m_response.httpCode = 403;
            m_response.responseKind = chat ? CHAT_MESSAGE_RECEPTION_FAILED : CHAT_STATUS_UPDATE_FAILED;
            ReportHTTPError(config.httpErrorCallback, config.userData, m_response);
        }

        if (m_readResponse.stopRequested)
            break;
        // New credentials or settings deserve an immediate attempt, so this path skips both the
        // failure count and the pause.
        if (status == 407 || m_readResponse.settingsChanged)
            continue;
        // A connection that dropped, went silent or ended without a refusal
        // is reopened; HTTP refusals (400 and above) end the task.
        const bool refused = status >= 400;
        if (refused)
            break;
        failures = carriedData ? 1 : failures + 1;
        if (failures > kMaxFailedConnections)
            break;
        if (!pauseBeforeReconnect())
            break;
    }
    // Cleared on the way out and not on entry, so a stop requested before the loop began is still
    // honoured, and the object can be started again.
    m_readResponse.stopRequested = false;
    CLOG(LOG_INFO, "%s", feed == Feed::Presence ? "GetPresenceStatus_v2 Exit"
                         : feed == Feed::Public ? "GetRecentPublicChatMessage_v2 Exit"
                                                : "GetRecentPrivateChatMessage_v2 Exit");
    // The flag is set before the signal so that a thread woken by the event already finds the loop
    // marked as ended.
    loopEnded = true;
    m_stopEvent.Signal();
}

} // namespace tandrel::chat
