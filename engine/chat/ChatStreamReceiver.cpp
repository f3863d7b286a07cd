/*
 * Turns the raw blocks of a libcurl transfer into chat, presence and remote-control callbacks. A
 * write callback appends its block to the context's buffer, takes out the complete events and
 * passes each "put" to a delivery step, which parses it, trims what was delivered before and calls
 * the user's callback. Everything that must survive between blocks lives in the context: unread
 * bytes, the timestamp of the last delivery and the one-shot flags of a new connection. Those
 * flags must be set before the transfer starts, because the first data consumes them.
 */
#include "chat/ChatStreamReceiver.h"

#include "base/Time.h"
#include "chat/ChatJsonParser.h"
#include "chat/ChatLog.h"
#include "rest/ChannelMessage.h"

#include <algorithm>
#include <vector>

namespace tandrel::chat {
namespace {

using namespace tandrel::base;

void deliverMessages(ChatStreamContext& context, ChatJsonParser& parser)
{
    std::list<ReceivedMessage>& parsed = parser.GetJsonParsedMessageData().messages;
    if (parsed.empty())
        return;
    std::vector<ReceivedMessage> batch(parsed.begin(), parsed.end());
    // The flag is taken only once a non-empty batch is here, so an empty or unparsable first event
    // leaves the trimming for the next one. With lastTimeStamp 20 and a batch of 10, 20, 30, the
    // search from the back stops at 20 and only 30 stays. If the timestamp is not found, the whole
    // batch is delivered.
    if (context.reconnected.exchange(false)) {
        // The stream's first event repeats what the inclusive "startAt" bound
        // (or the whole node) holds: keep what came after the last delivered.
        auto last = std::find_if(batch.rbegin(), batch.rend(),
                                 [&](const ReceivedMessage& m) { return m.TimeStamp == context.lastTimeStamp; });
        if (last != batch.rend())
            batch.erase(batch.begin(), last.base());
    }
    if (batch.empty())
        return;
    context.lastTimeStamp = batch.back().TimeStamp;
    ChatEventRecord record;
    // Senders are marked online before the map is copied into the record, and this happens even
    // when the callback is withheld because the batch starts with a "ControlEvent".
    for (const ReceivedMessage& message : batch) {
        context.streamPresenceMap[message.ParticipantID].Status = "Online";
        record.messages.push_back(message);
    }
    record.statuses = context.streamPresenceMap;
    record.response.httpCode = 200;
    record.response.responseKind = CHAT_MESSAGE_RECEPTION_SUCCESS;
    if (context.messageCallback && record.messages.front().MessageType != "ControlEvent")
        context.messageCallback(context.userData, &record);
}

void deliverStatuses(ChatStreamContext& context, ChatJsonParser& parser)
{
    std::list<ParticipantPresenceStatus>& parsed = parser.GetJsonParsedStatusData().statuses;
    if (parsed.empty())
        return;
    // The comparison runs against this copy after all updates are applied, so a participant listed
    // twice in one batch is judged by the last entry alone. Someone not seen before counts as
    // changed.
    const auto before = context.streamPresenceMap;
    for (const ParticipantPresenceStatus& status : parsed)
        context.streamPresenceMap[status.ParticipantID] = status;
    ChatEventRecord record;
    for (const auto& [id, status] : context.streamPresenceMap) {
        const auto old = before.find(id);
        if (old == before.end() || old->second.Status != status.Status)
            record.statuses[id] = status;
    }
    record.response.httpCode = 200;
    record.response.responseKind = CHAT_STATUS_UPDATE_SUCCESS;
    if (!record.statuses.empty() && context.statusCallback)
        context.statusCallback(context.userData, &record);
}

template <class Context>
bool append(Context& context, const char* bytes, size_t length)
{
    // The activity time is renewed for every block, including those that complete no event.
    context.lastActivity = TimeTicks::Now();
    try {
        context.buffer.append(bytes, length);
    } catch (const std::bad_alloc&) {
        CLOG(LOG_ERROR, " not enough memory (realloc returned NULL) ");
        return false;
    }
    return true;
}

} // namespace

void DeliverChatPut(ChatStreamContext& context, const std::string& data)
{
    ChatJsonParser parser;
    if (!parser.jsonParser("firebase", data))
        return;
    if (context.messageMode)
        deliverMessages(context, parser);
    else
        deliverStatuses(context, parser);
}

void DeliverRemotePut(RemoteCtrlStreamContext& context, const std::string& data)
{
    // The snapshot flag is spent by the first "put" whatever it holds. A snapshot delivers nothing
    // and only records its last timestamp, which the next non-empty batch is then trimmed against.
    const bool snapshot = context.skipSnapshot;
    context.skipSnapshot = false;
    ChatJsonParser parser;
    if (!parser.jsonParser("firebase", data))
        return;
    std::list<RemoteCtrlEvents>& parsed = parser.GetJsonParsedRemoteEventData().events;
    std::vector<RemoteCtrlEvents> events(parsed.begin(), parsed.end());
    parsed.clear();
    if (events.empty())
        return;
    if (snapshot) {
        context.lastEventTimeStamp = events.back().EventTimeStamp;
        return;
    }
    if (context.firstDataAfterSubscribe) {
        context.firstDataAfterSubscribe = false;
        auto last = std::find_if(events.rbegin(), events.rend(), [&](const RemoteCtrlEvents& e) {
            return e.EventTimeStamp == context.lastEventTimeStamp;
        });
        if (last != events.rend())
            events.erase(events.begin(), last.base());
    }
    if (events.empty())
        return;
    // The position moves on before delivery and also when delivery is not allowed, so events
    // withheld here are not handed over after a later reconnection.
    context.lastEventTimeStamp = events.back().EventTimeStamp;
    for (const RemoteCtrlEvents& event : events) {
        // Nothing is injected unless the receiving side is initialised.
        if (context.eventCallback && (!context.deliveryAllowed || *context.deliveryAllowed))
            context.eventCallback(context.userData, event);
    }
}

size_t WriteMemoryCallback_v2(char* bytes, size_t size, size_t count, void* target)
{
    CLOG_ENTRY();
    auto* context = static_cast<ChatStreamContext*>(target);
    const size_t length = size * count;
    if (!append(*context, bytes, length))
        return 0;
    context->bytesReceived += length;
    for (const rest::channel::StreamEvent& event : rest::channel::TakeStreamEvents(context->buffer))
        if (event.type == "put")
            DeliverChatPut(*context, event.data);
    // libcurl treats a count other than the block's length as a write error and aborts, which is
    // how a stop request ends a stream that would otherwise stay open.
    return context->stopRequested || context->settingsChanged ? 0 : length;
}

size_t WriteMemoryCallbackRemoteCtrl(char* bytes, size_t size, size_t count, void* target)
{
    CLOG_ENTRY();
    auto* context = static_cast<RemoteCtrlStreamContext*>(target);
    const size_t length = size * count;
    if (!append(*context, bytes, length))
        return 0;
    context->bytesReceived += length;
    // A PubNub reply is a JSON array: read whole after the transfer.
    const size_t first = context->buffer.find_first_not_of(" \t\r\n");
    // While only white space has arrived, the kind of reply is still unknown and the buffer is
    // left alone.
    if (first != std::string::npos && context->buffer[first] != '[') {
        for (const rest::channel::StreamEvent& event : rest::channel::TakeStreamEvents(context->buffer))
            if (event.type == "put")
                DeliverRemotePut(*context, event.data);
    }
    return !context->keepRunning || context->settingsChanged ? 0 : length;
}

} // namespace tandrel::chat
