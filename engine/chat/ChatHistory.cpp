// The history reads of the main chat object.

#include "chat/ChatAPI.h"
#include "chat/ChatLog.h"

#include <algorithm>
#include <vector>

namespace tandrel::chat {

using namespace tandrel::base;

namespace {

// Reads stored chat messages and presence statuses over HTTP and hands them out as lists. Under
// the request lock, a read fetches into the shared buffer with get(), parses it and fills a member
// object whose address is returned, so the next read of the same kind overwrites what the caller
// holds. firebase() chooses between asking for a node, whole or as an ordered query, and following
// pages by start token. The limited public reads leave a cursor for the next older page; the first
// of them also notes the newest private message, from which the private read works backwards.
bool ok(int32_t status) { return status == 200 || status == 204; }

// "?orderBy=" + the quoted child path, percent-encoded.
const char kOrderByTimeStamp[] = "?orderBy=%22ChatMessage%2FTimeStamp%22";

// std::list::sort is stable, so messages with equal time stamps keep the order in which they were
// parsed.
void sortByTimeStamp(std::list<ReceivedMessage>& messages)
{
    messages.sort([](const ReceivedMessage& a, const ReceivedMessage& b) { return a.TimeStamp < b.TimeStamp; });
}

// Stable: on equal time stamps the entries of `first` come first.
std::list<ReceivedMessage> mergeByTimeStamp(std::list<ReceivedMessage> first, std::list<ReceivedMessage> second)
{
    // Both lists must already be sorted, as std::list::merge requires. With time stamps {10, 20}
    // in `first` and {10, 15} in `second` the result is 10 (first), 10 (second), 15, 20. The nodes
    // move out of `second`, which is a parameter by value, so a caller that passes an lvalue keeps
    // its own list.
    first.merge(second, [](const ReceivedMessage& a, const ReceivedMessage& b) { return a.TimeStamp < b.TimeStamp; });
    return first;
}

// The response objects are members used again by each read, so what the last call left in them is
// reset here. The HTTP status alone picks the kind: 204 gives `success`, 404 gives `failure`.
void setReply(ChatAPIResponse& response, int32_t status, int32_t success, int32_t failure)
{
    response.httpCode = status;
    response.callerValue = 0;
    response.message.clear();
    response.responseKind = ok(status) ? success : failure;
}

} // namespace

// Gathers pages and appends them to whichever output list is not null, behind the entries already
// there. `status` ends as the status of the last page requested. If a page does not parse, the
// pages gathered before it are still delivered. The caller must hold the request lock, because the
// parser and the read buffer are shared.
void ChatAPI::pubNubPaging(const std::string& channel, const std::string& start, bool statuses,
                           std::list<ReceivedMessage>* messages, std::list<ParticipantPresenceStatus>* statusList,
                           int32_t& status, const char* operation)
{
    // The start token is simply appended to this prefix; an empty `start` leaves the read without
    // an upper end, so it begins at the newest page.
    const std::string prefix = m_nodes.historyUrl(channel, 100);
    std::string url = prefix + start;
    std::list<ReceivedMessage> gatheredMessages;
    std::list<ParticipantPresenceStatus> gatheredStatuses;
    // Each page comes oldest first and pages go backwards in time; a page
    // whose start token does not move back ends the paging too, so a server
    // that repeats a page cannot hold the thread for ever.
    int64_t previousStart = -1;
    for (;;) {
        status = get(url);
        if (!m_parser.jsonParser(m_config.serverType, m_readResponse.buffer)) {
            CLOG(LOG_WARNING, "%s: Parser Error", operation);
            m_readResponse.buffer.clear();
            break;
        }
        m_readResponse.buffer.clear();
        ParsedChatData& page = statuses ? m_parser.GetJsonParsedStatusData() : m_parser.GetJsonParsedMessageData();
        if (statuses) {
            // A copy, because the splice below would otherwise empty the parser's own list.
            std::list<ParticipantPresenceStatus> list = page.statuses;
            // Reversing each page makes the gathered list run from newest to oldest across pages:
            // {4,5,6} followed by {1,2,3} becomes 6,5,4,3,2,1, and the single reversal after the
            // loop turns that into 1 to 6.
            list.reverse();
            gatheredStatuses.splice(gatheredStatuses.end(), list);
        } else {
            std::list<ReceivedMessage> list = page.messages;
            list.reverse();
            gatheredMessages.splice(gatheredMessages.end(), list);
        }
        const int64_t startToken = page.historyStartToken;
        // A token of 0 means that there is no older page. The check comes after the splice, so the
        // entries of the last page are kept.
        if (startToken == 0 || startToken == previousStart)
            break;
        previousStart = startToken;
        url = prefix + std::to_string(startToken);
    }
    gatheredMessages.reverse();
    gatheredStatuses.reverse();
    if (messages)
        messages->splice(messages->end(), gatheredMessages);
    if (statusList)
        statusList->splice(statusList->end(), gatheredStatuses);
}

HistoryStatusList* ChatAPI::GetChatStatusHistory()
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    int32_t status = 0;
    std::list<ParticipantPresenceStatus> statuses;
    if (firebase()) {
        status = get(m_nodes.presenceNode());
        if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer))
            statuses = m_parser.GetJsonParsedStatusData().statuses;
        else
            CLOG(LOG_WARNING, "%s: Parser Error", __func__);
        m_readResponse.buffer.clear();
    } else {
        pubNubPaging(m_nodes.presenceChannel(), "", true, nullptr, &statuses, status, __func__);
    }
    // Applied in list order, so of several statuses for one participant the last wins; with paging
    // that is the newest. The map is not cleared first: a participant missing from this read keeps
    // the status known before.
    for (const ParticipantPresenceStatus& s : statuses)
        m_presenceMap[s.ParticipantID] = s;
    m_statusHistory.statuses = m_presenceMap;
    setReply(m_statusHistory.response, status, CHAT_STATUS_UPDATE_SUCCESS, CHAT_STATUS_UPDATE_FAILED);
    return &m_statusHistory;
}

HistoryMessageList* ChatAPI::GetChatMessageHistory()
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    std::list<ReceivedMessage> publicList, privateList;
    int32_t status = 0;
    if (firebase()) {
        get(m_nodes.publicNode());
        if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer))
            publicList = m_parser.GetJsonParsedMessageData().messages;
        status = get(m_nodes.privateNode(m_config.participantID));
        if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer))
            privateList = m_parser.GetJsonParsedMessageData().messages;
        m_readResponse.buffer.clear();
    } else {
        int32_t unused = 0;
        // The reply is built from the status of the private read that follows; this one only gives
        // the helper a place to write.
        pubNubPaging(m_nodes.publicChannel(), "", false, &publicList, nullptr, unused, __func__);
        pubNubPaging(m_nodes.privateChannel(m_config.participantID), "", false, &privateList, nullptr, status,
                     __func__);
    }
    // The two lists stay apart until the newest time stamp of each has been noted, since public
    // and private messages are tracked separately. Sorting makes back() the newest entry and meets
    // the precondition of the merge.
    sortByTimeStamp(publicList);
    sortByTimeStamp(privateList);
    // An empty list leaves its latest time stamp as it is (nothing to read past the end).
    if (!publicList.empty())
        m_latestPublicTimeStamp = publicList.back().TimeStamp;
    if (!privateList.empty())
        m_latestPrivateTimeStamp = privateList.back().TimeStamp;
    m_fullHistory.messages = mergeByTimeStamp(std::move(publicList), std::move(privateList));
    setReply(m_fullHistory.response, status, CHAT_MESSAGE_RECEPTION_SUCCESS, CHAT_MESSAGE_RECEPTION_FAILED);
    return &m_fullHistory;
}

// Takes no lock itself: both variants lock the request mutex, and a std::mutex must not be locked
// twice by one thread.
HistoryMessageList* ChatAPI::GetLimitedPublicMessageHistory(int32_t count)
{
    return firebase() ? ChatGetLimitedPublicMessageHistoryFirebase(count)
                      : ChatGetLimitedPublicMessageHistoryPubnub(count);
}

HistoryMessageList* ChatAPI::ChatGetLimitedPublicMessageHistoryFirebase(int32_t count)
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    const bool first = m_firebaseHistoryCalls == 0;
    // Later calls ask for one message more to make up for the repeated one that is dropped below.
    // With a count of 20 the first call asks for 20, the next for 21 and returns 20.
    std::string url = m_nodes.publicNode() + kOrderByTimeStamp + "&limitToLast=" + std::to_string(first ? count : count + 1);
    if (!first)
        url += "&endAt=" + m_historyCursor;
    const int32_t status = get(url);
    std::list<ReceivedMessage> page;
    if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer)) {
        page = m_parser.GetJsonParsedMessageData().messages;
        // The reply is a JSON object, whose members carry no dependable order. front() and back()
        // below mean oldest and newest only after this sort.
        sortByTimeStamp(page);
        // "endAt" returns the previous page's oldest message again.
        if (!first && !page.empty())
            page.pop_back();
        if (first && !page.empty())
            m_latestPublicTimeStamp = page.back().TimeStamp;
        // The oldest message becomes the upper end of the next call. When only the repeated
        // message came back, the page is now empty and the cursor stays where it was.
        if (!page.empty())
            m_historyCursor = std::to_string(page.front().TimeStamp);
    }
    m_readResponse.buffer.clear();
    m_publicHistory.messages = std::move(page);
    setReply(m_publicHistory.response, status, CHAT_MESSAGE_RECEPTION_SUCCESS, CHAT_MESSAGE_RECEPTION_FAILED);
    // Done once: the newest private time stamp found here becomes the "endAt" bound of
    // ChatGetPrivateMessageHistoryFirebase().
    if (first) {
        get(m_nodes.privateNode(m_config.participantID) + kOrderByTimeStamp + "&limitToLast=1");
        if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer)) {
            const auto& newest = m_parser.GetJsonParsedMessageData().messages;
            if (!newest.empty())
                m_latestPrivateTimeStamp = newest.back().TimeStamp;
        }
        m_readResponse.buffer.clear();
    }
    ++m_firebaseHistoryCalls;
    return &m_publicHistory;
}

HistoryMessageList* ChatAPI::ChatGetLimitedPublicMessageHistoryPubnub(int32_t count)
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    const bool first = m_pubnubHistoryCalls == 0;
    // The cursor is the start token of the previous page. Paging goes on before that token, so no
    // extra message is requested or dropped here, unlike in the Firebase variant.
    const int32_t status = get(m_nodes.historyUrl(m_nodes.publicChannel(), count) + (first ? "" : m_historyCursor));
    std::list<ReceivedMessage> page;
    if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer)) {
        ParsedChatData& parsed = m_parser.GetJsonParsedMessageData();
        page = parsed.messages;
        m_historyCursor = std::to_string(parsed.historyStartToken);
        if (first)
            m_latestPublicTimeStamp = parsed.historyEndToken;
    } else {
        CLOG(LOG_WARNING, "%s: Parser Error", __func__);
    }
    m_readResponse.buffer.clear();
    m_publicHistory.messages = std::move(page);
    setReply(m_publicHistory.response, status, CHAT_MESSAGE_RECEPTION_SUCCESS, CHAT_MESSAGE_RECEPTION_FAILED);
    if (first) {
        get(m_nodes.historyUrl(m_nodes.privateChannel(m_config.participantID), 1));
        if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer)) {
            ParsedChatData& parsed = m_parser.GetJsonParsedMessageData();
            std::list<ReceivedMessage> newest = parsed.messages;
            newest.reverse();
            // The newest private message is kept aside because the private read starts at its
            // token and so does not return it. ChatGetPrivateMessageHistoryPubnub() puts it back.
            m_privateCarryList.splice(m_privateCarryList.end(), newest);
            m_latestPrivateTimeStamp = parsed.historyStartToken;
            if (!m_privateCarryList.empty())
                m_privateCarryToken = parsed.historyStartToken;
        } else {
            CLOG(LOG_WARNING, "%s: Parser Error", __func__);
        }
        m_readResponse.buffer.clear();
    }
    ++m_pubnubHistoryCalls;
    return &m_publicHistory;
}

HistoryMessageList* ChatAPI::GetPrivateMessageHistory()
{
    return firebase() ? ChatGetPrivateMessageHistoryFirebase() : ChatGetPrivateMessageHistoryPubnub();
}

HistoryMessageList* ChatAPI::ChatGetPrivateMessageHistoryFirebase()
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    std::string url = m_nodes.privateNode(m_config.participantID) + kOrderByTimeStamp;
    // Without a known newest message the whole node is read.
    if (m_latestPrivateTimeStamp != 0)
        url += "&endAt=" + std::to_string(m_latestPrivateTimeStamp.load());
    const int32_t status = get(url);
    std::list<ReceivedMessage> list;
    if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer))
        list = m_parser.GetJsonParsedMessageData().messages;
    m_readResponse.buffer.clear();
    sortByTimeStamp(list);
    m_privateHistory.messages = std::move(list);
    setReply(m_privateHistory.response, status, CHAT_MESSAGE_RECEPTION_SUCCESS, CHAT_MESSAGE_RECEPTION_FAILED);
    return &m_privateHistory;
}

// Takes no request lock, because its caller already holds it. `out` is cleared first, as the
// paging helper only appends. With neither token known, the start is empty and the whole channel
// is read.
int32_t ChatAPI::GetChatMessageHistoryPrivate_v2(std::list<ReceivedMessage>& out)
{
    CLOG_ENTRY();
    out.clear();
    int32_t status = 0;
    // The pages end before the carried newest message, which the merge adds;
    // the live private subscription may have reset the latest time stamp.
    const int64_t start = m_privateCarryToken ? m_privateCarryToken : m_latestPrivateTimeStamp.load();
    pubNubPaging(m_nodes.privateChannel(m_config.participantID), start ? std::to_string(start) : std::string(), false,
                 &out, nullptr, status, __func__);
    return status;
}

HistoryMessageList* ChatAPI::ChatGetPrivateMessageHistoryPubnub()
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    std::list<ReceivedMessage> list;
    const int32_t status = GetChatMessageHistoryPrivate_v2(list);
    sortByTimeStamp(list);
    // The carry list is passed as a copy, so it is still there when the private history is read
    // again.
    m_privateHistory.messages = mergeByTimeStamp(std::move(list), m_privateCarryList);
    setReply(m_privateHistory.response, status, CHAT_MESSAGE_RECEPTION_SUCCESS, CHAT_MESSAGE_RECEPTION_FAILED);
    return &m_privateHistory;
}

} // namespace tandrel::chat
