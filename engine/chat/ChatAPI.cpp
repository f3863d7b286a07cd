// The chat object: construction, settings, server clock, presence and
// message sends, statistics, start and stop.

#include "chat/ChatAPI.h"

#include "base/Time.h"
#include "chat/ChatLog.h"
#include "chat/FileShare.h"
#include "chat/ProxyCredentials.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tandrel::chat {

using namespace tandrel::base;

// Stays 0 until GetServerTimestamp first succeeds, so CurrentTimestamp() returns the plain local
// clock until then. It is atomic because any thread may read it while the chat thread stores a new
// value.
std::atomic<int32_t> ChatAPI::ServerTimeOffset{0};

// Shared with the subscriptions (ChatSubscriptions.cpp).
std::atomic<int64_t> g_silenceLimitMsForSubscriptions{90000};
std::atomic<int64_t> g_reconnectDelayMsForSubscriptions{1000};

namespace {

// Firebase answers a write made with print=silent with 204 and no body, so 204 counts as success
// just as 200 does.
bool ok(int32_t status) { return status == 200 || status == 204; }

// Whole milliseconds, rounded up.
int64_t ceilMs(int64_t microseconds) { return (microseconds + 999) / 1000; }

// The mask has a fixed width, so the log does not give away the length of a secret. An empty
// secret stays empty, which lets a reader of the log see that a key was not configured.
std::string masked(const std::string& secret) { return secret.empty() ? std::string() : "********"; }

} // namespace

// The lock is a function-local static, so it is created on first use, whichever thread comes
// first. It is not recursive: a method that holds it must not call SetPresenceStatus or
// SendChatMessage, which take it themselves.
std::mutex& ChatRequestLock()
{
    static std::mutex lock;
    return lock;
}

void ChatAPI::SetStreamTiming(std::chrono::milliseconds silence, std::chrono::milliseconds reconnectDelay)
{
    // The two values are stored one after the other, each atomically, so a subscription reading in
    // between can see the new silence limit with the old reconnect delay.
    g_silenceLimitMsForSubscriptions = silence.count();
    g_reconnectDelayMsForSubscriptions = reconnectDelay.count();
}

// References into m_statistics, so that one routine can update either the chat or the presence
// figures. Passing the struct by value copies the references, not the counters.
struct ChatAPI::SendFigures {
    uint32_t& total;
    uint32_t& failed;
    uint32_t& bytes;
    double& average;
    double& bitrate;
    double& delay;
};

// The two handlers differ in their last arguments: the request handler has no stop check and a
// default time-out of 30 seconds, while the stream handler checks the stop flags and has no time
// limit. Both begin with the chat token; the file-share token is only kept in the settings.
ChatAPI::ChatAPI(const ChatConfig& config, const ChatProxySetting& proxy)
    : Thread("ChatThread")
    , m_proxySetting(proxy)
    , m_config(config)
    , m_firebase(IsFirebaseServer(config.serverType))
    , m_nodes(config.serverBaseURL, config.fileShareBaseURL, config.sessionID, config.meetingID, config.pubNubPubKey,
              config.pubNubSubKey)
    , m_requestHandle(proxy, config.sslCertificate, config.firebaseAuthKey, nullptr, false, 30)
    , m_streamHandle(proxy, config.sslCertificate, config.firebaseAuthKey, nullptr, true, 0)
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "ChatAPI");
    char block[4096];
    auto line = [](const char* label, const std::string& value) {
        // A line needs at most 25 characters of label and punctuation, 500 of value and the
        // terminator, 526 in all, so 600 is enough. The precision in the format cuts longer
        // values.
        char text[600];
        snprintf(text, sizeof text, "\n %-21s: %.500s", label, value.c_str());
        return std::string(text);
    };
    std::string text = "\n Configuration Parameters:";
    text += line("Participant Name", config.participantName);
    text += line("Participant ID", config.participantID);
    text += line("SessionID", config.sessionID);
    text += line("MeetingID", config.meetingID);
    text += line("Server Type", config.serverType);
    text += line("Server Base URL", config.serverBaseURL);
    text += line("FileShareBase URL", config.fileShareBaseURL);
    text += line("FileShare Auth Key", masked(config.fileShareAuthKey));
    text += line("Firebase Auth Key", masked(config.firebaseAuthKey));
    text += line("PubNub Pub Key", masked(config.pubNubPubKey));
    text += line("PubNub Sub Key", masked(config.pubNubSubKey));
    text += line("proxyURL", proxy.proxyURL);
    text += line("proxyUserName", proxy.proxyUserName);
    text += line("proxyPassword", masked(proxy.proxyPassword));
    text += line("SSL Certificate", config.sslCertificate);
    text += line("Enable proxy", proxy.enableProxy ? "True" : "False");
    text += line("File Bandwidth Limit", std::to_string(config.fileBandwidthLimit));
    text += line("File BW Trigger Size", std::to_string(config.fileBWTriggerSize));
    // Eighteen long values could exceed the block, so snprintf cuts the text at 4095 characters
    // instead of overrunning it.
    snprintf(block, sizeof block, "%s", text.c_str());
    CLOG(LOG_DEBUG, "%s", block);
    // The parser is later given this lower-case form of the server type. The cast to unsigned char
    // is needed because tolower is undefined for negative char values.
    std::transform(m_config.serverType.begin(), m_config.serverType.end(), m_config.serverType.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The tokens are held twice, here and in m_config. ChangeAuthTokenSetting updates both copies
    // under one lock, and any new code that changes a token must do the same.
    m_authTokenSetting.chatToken = config.firebaseAuthKey;
    m_authTokenSetting.fileShareToken = config.fileShareAuthKey;
}

ChatAPI::~ChatAPI()
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "~ChatAPI");
    // Runs in the destructor body, while the handlers, timers and buffers that tasks of this
    // object use still exist; members are destroyed only after the body ends.
    Stop();
}

// Hands out a copy made under the lock, so a token change on another thread cannot alter the
// strings while the caller reads them.
ChatConfig ChatAPI::configCopy() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_config;
}

ChatProxySetting ChatAPI::proxyCopy() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_proxySetting;
}

// The stored setting and both handlers must change together. The flag comes last: a stream that
// ends because of it then finds the new proxy already in its handler for the next request.
// Requests that read into a plain buffer do not look at the flag and run to their end.
void ChatAPI::applyProxy(const ChatProxySetting& proxy)
{
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        m_proxySetting = proxy;
    }
    m_requestHandle.changeProxySetting(proxy);
    m_streamHandle.changeProxySetting(proxy);
    m_readResponse.settingsChanged = true;
}

void ChatAPI::ChangeProxySettings(const ChatProxySetting& proxy)
{
    CLOG(LOG_TRACE, " %d:%s", __LINE__, "ChangeProxySettings");
    applyProxy(proxy);
}

void ChatAPI::ChangeAuthTokenSetting(const ChatAuthTokenSetting& tokens)
{
    CLOG_ENTRY();
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        m_authTokenSetting = tokens;
        m_config.firebaseAuthKey = tokens.chatToken;
        m_config.fileShareAuthKey = tokens.fileShareToken;
    }
    // Only the chat token goes to these handlers. The file-share token is picked up from the
    // settings stored above.
    m_requestHandle.changeAuthToken(tokens.chatToken);
    m_streamHandle.changeAuthToken(tokens.chatToken);
    m_readResponse.settingsChanged = true;
}

// Returns the HTTP status and leaves the body in m_readResponse.buffer until the next request
// clears it. The call order is fixed: Curl_Set_Options resets the handle, so it would wipe
// anything a builder had set before it. The -1 selects the handler's default time-out, 30 seconds
// here.
int32_t ChatAPI::get(const std::string& url)
{
    m_requestHandle.Curl_Set_Options(-1);
    m_requestHandle.Curl_GET_Request_Options(url);
    m_readResponse.buffer.clear();
    return m_requestHandle.Curl_Write_Data_From_Server(m_readResponse.buffer);
}

ChatAPIResponse* ChatAPI::GetServerTimestamp()
{
    CLOG_ENTRY();
    m_requestHandle.Curl_Set_Options(-1);
    // Firebase has no clock address, so a timestamp record is written and the server's time is
    // read from the reply. PubNub returns its time token directly from a GET.
    if (firebase()) {
        m_requestHandle.Curl_PUT_Request_Firebase(m_nodes.timestampNode(),
                                                  ChatJsonParser::StyledText(ChatJsonParser::createTimestampJson()));
    } else {
        m_requestHandle.Curl_GET_Request_Options(m_nodes.timeUrl());
    }
    // Taken after the request is built, so that only the transfer and the parsing of the reply
    // count as round trip.
    m_timeBefore = CurrentTimeMillis();
    m_readResponse.buffer.clear();
    const int32_t status = m_requestHandle.Curl_Write_Data_From_Server(m_readResponse.buffer);
    // A PubNub time token counts units of 100 nanoseconds, so dividing by 10000 gives
    // milliseconds: 16000000000000000 becomes 1600000000000.
    if (m_parser.jsonParser(m_config.serverType, m_readResponse.buffer))
        m_serverTime = firebase() ? m_parser.serverTime() : m_parser.timeToken() / 10000;
    m_timeAfter = CurrentTimeMillis();
    // A 200 whose body is not a clock (m_serverTime still 0) must not move
    // the offset by the whole epoch.
    if (ok(status) && m_serverTime > 0) {
        // Half of the round trip is taken as the age of the server's time on arrival. With a local
        // time of 1000 before and 1200 after, and a server time of 5000, the offset is 5000 + 100
        // - 1200 = 3900 ms.
        m_roundTrip = m_timeAfter - m_timeBefore;
        ServerTimeOffset = static_cast<int32_t>(m_serverTime + m_roundTrip / 2 - m_timeAfter);
    }
    CLOG(LOG_INFO, "TimeStampOffset: %d [Local Timestamp: %lld Server Timestamp: %lld]", ServerTimeOffset.load(),
         static_cast<long long>(m_timeAfter), static_cast<long long>(m_serverTime));
    // The status is passed on even when the offset was left alone, because InitServerTimeOffset
    // looks for 407 here. The other fields of m_response keep what an earlier request put there.
    m_response.httpCode = status;
    m_readResponse.buffer.clear();
    return &m_response;
}

void ChatAPI::InitServerTimeOffset()
{
    CLOG_ENTRY();
    // The second pass measures again and can reuse the connection opened by the first, so its
    // round trip need not include the connection set-up. With a proxy that asks for credentials
    // each pass may send two requests.
    for (int pass = 0; pass < 2; ++pass) {
        ChatAPIResponse* response = GetServerTimestamp();
        if (!m_config.httpErrorCallback || response->httpCode != 407)
            continue;
        // Works on a copy, so m_settingsMutex is not held while the application's callback runs.
        // The new credentials must be applied before the repeat below, or it would meet the same
        // 407.
        ChatProxySetting proxy = proxyCopy();
        ExchangeProxyCredentials(m_config.httpErrorCallback, m_config.userData, *response, proxy);
        ChangeProxySettings(proxy);
        GetServerTimestamp();
    }
}

int64_t ChatAPI::CurrentTimestamp() const { return CurrentTimeMillis() + ServerTimeOffset.load(); }

TimestampResult* ChatAPI::TimestampToDate(int64_t milliseconds)
{
    CLOG_ENTRY();
    // A lock of its own, so converting a time does not wait for a send or history request that
    // holds ChatRequestLock.
    std::lock_guard<std::mutex> guard(m_timestampMutex);
    m_timestampResult.timestamp = milliseconds;
    m_timestampResult.text = TimestampText(milliseconds);
    return &m_timestampResult;
}

// Sends one body and returns the HTTP status, with the transfer time in durationUs. Firebase gets
// a POST to the node; PubNub gets a GET that carries the escaped body in its address. Callers hold
// ChatRequestLock, as the handler and m_sendResponse serve one request at a time.
int32_t ChatAPI::timedSend(const std::string& body, const std::string& firebaseNode, const std::string& channel,
                           int timeoutSeconds, int64_t& durationUs)
{
    m_requestHandle.Curl_Set_Options(timeoutSeconds);
    if (firebase())
        m_requestHandle.Curl_POST_Request_Firebase(firebaseNode + "?print=silent", body);
    else
        m_requestHandle.Curl_GET_Request_PubNub(m_nodes.publishUrl(channel), body);
    const int64_t t0 = Time::Now();
    m_sendResponse.buffer.clear();
    const int32_t status = m_requestHandle.Curl_Write_Data_From_Server(m_sendResponse.buffer);
    durationUs = Time::Now() - t0;
    // The reply is dropped unread: success is judged by the status alone.
    m_sendResponse.buffer.clear();
    return status;
}

void ChatAPI::updateSendStatistics(SendFigures f, int32_t status, int64_t durationUs, size_t bodyLength)
{
    if (!ok(status)) {
        // A 407 means the proxy wants credentials and the message never reached the server, so it
        // counts neither as sent nor as failed.
        if (status != 407)
            ++f.failed;
        return;
    }
    // The mean needs the count before this message. With 2 messages at a mean of 30 ms and a third
    // taking 60 ms, it becomes (30 * 2 + 60) / 3 = 40 ms. A transfer counts as at least 1 ms.
    const double n = f.total;
    f.delay = (f.delay * n + static_cast<double>(std::max<int64_t>(ceilMs(durationUs), 1))) / (n + 1);
    f.total += 1;
    f.bytes += static_cast<uint32_t>(bodyLength);
    f.average = static_cast<double>(f.bytes) / f.total;
    // Bits per millisecond equal kilobits per second: 5000 bytes in 10 seconds are 40000 / 10000 =
    // 4 kbps. StartChat must have set m_chatStartTime, and the minimum of 1 ms avoids a division
    // by zero.
    const int64_t sinceStart = std::max<int64_t>(ceilMs(Time::Now() - m_chatStartTime), 1);
    f.bitrate = f.bytes * 8.0 / static_cast<double>(sinceStart);
}

ChatAPIResponse* ChatAPI::SetPresenceStatus(const std::string& status, int64_t timeStamp,
                                            const std::string& recipientParticipantID)
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    ParticipantPresenceStatus record;
    // Read without m_settingsMutex, since the settings methods change only the two auth keys of
    // m_config.
    record.ParticipantName = m_config.participantName;
    record.ParticipantID = m_config.participantID;
    record.Status = status;
    record.TimeStamp = timeStamp;
    record.RecipientParticipantID = recipientParticipantID;
    const std::string body = ChatJsonParser::StyledText(ChatJsonParser::createStatusJson(record));
    int64_t duration = 0;
    // "Offline" is sent while leaving: it must not hold the leave for 30 s.
    const int32_t code = timedSend(body, m_nodes.presenceNode(), m_nodes.presenceChannel(),
                                   status == "Offline" ? 5 : -1, duration);
    m_response.httpCode = code;
    m_response.callerValue = timeStamp;
    m_response.message.clear();
    m_response.responseKind = ok(code) ? CHAT_STATUS_MESSAGE_SENT : CHAT_STATUS_SENDING_FAILED;
    MeetingStatistics& s = m_statistics;
    // The fields are filled by position, and several share a type, so a swapped pair would still
    // compile and silently mix up the figures.
    updateSendStatistics({s.Presence_Total_Messages, s.Presence_Failed_Messages, s.Presence_Net_Total_Bytes,
                          s.Presence_Net_Avg_PacketSize_Bytes, s.Presence_Net_Upload_Bitrate_Kbps,
                          s.Presence_Net_Transport_Delay_MilliSec},
                         code, duration, body.size());
    return &m_response;
}

ChatAPIResponse* ChatAPI::SendChatMessage(const std::string& message, const std::list<std::string>& recipients,
                                          int64_t timeStamp)
{
    std::lock_guard<std::mutex> lock(ChatRequestLock());
    CLOG_ENTRY();
    m_response.callerValue = timeStamp;
    m_response.message.clear();
    if (recipients.empty()) {
        // Nobody to send to: refused without a request.
        m_response.httpCode = 0;
        m_response.responseKind = CHAT_MESSAGE_FAILED;
        return &m_response;
    }
    ReceivedMessage record;
    record.ParticipantName = m_config.participantName;
    record.ParticipantID = m_config.participantID;
    record.Message = message;
    record.MessageType = "Text";
    record.FileSize = 0;
    record.Recipients = recipients;
    record.TimeStamp = timeStamp;
    // Only the first recipient decides: "All" in front makes the message public, and further
    // entries are then not addressed one by one.
    const bool isPublic = recipients.front() == "All";
    record.IsPrivate = !isPublic;
    const std::string body = ChatJsonParser::StyledText(ChatJsonParser::createMessageJson(record));
    MeetingStatistics& s = m_statistics;
    SendFigures figures{s.Chat_Total_Messages,           s.Chat_Failed_Messages,         s.Chat_Net_Total_Bytes,
                        s.Chat_Net_Avg_PacketSize_Bytes, s.Chat_Net_Upload_Bitrate_Kbps, s.Chat_Net_Transport_Delay_MilliSec};
    // A public message goes out once, so the list gets one dummy entry that is not used as a
    // recipient. Two private recipients give two sends of the same body, each counted separately
    // in the statistics.
    const std::list<std::string> targets = isPublic ? std::list<std::string>{std::string()} : recipients;
    for (const std::string& recipient : targets) {
        int64_t duration = 0;
        const int32_t code =
            isPublic ? timedSend(body, m_nodes.publicNode(), m_nodes.publicChannel(), -1, duration)
                     : timedSend(body, m_nodes.privateNode(recipient), m_nodes.privateChannel(recipient), -1, duration);
        m_response.httpCode = code;
        m_response.responseKind = ok(code) ? CHAT_MESSAGE_SENT : CHAT_MESSAGE_FAILED;
        updateSendStatistics(figures, code, duration, body.size());
        // Stops at the first failure, so m_response describes the last attempt. Recipients earlier
        // in the list already have the message, and later ones are not tried.
        if (!ok(code))
            break;
    }
    return &m_response;
}

void ChatAPI::PrintStatistics()
{
    CLOG_ENTRY();
    const MeetingStatistics& s = m_statistics;
    std::string text = "\n======================== Statistics [Chat & File Share] ========================\n";
    char row[1024];
    auto u = [&](const char* name, uint32_t value, const char* unit) {
        snprintf(row, sizeof row, "%-38s: %10u%s\n", name, value, unit);
        text += row;
    };
    // The format holds the unit as well and must consume exactly one double. Formatting into
    // valueText first keeps the label column the same as in the integer rows.
    auto d = [&](const char* name, double value, const char* format) {
        char valueText[64];
        snprintf(valueText, sizeof valueText, format, value);
        snprintf(row, sizeof row, "%-38s: %s\n", name, valueText);
        text += row;
    };
    u("Chat_Total_Messages", s.Chat_Total_Messages, "");
    u("Chat_Failed_Messages", s.Chat_Failed_Messages, "");
    u("Chat_Net_Total_Connections", s.Chat_Net_Total_Connections, "");
    u("Chat_Net_Total_Bytes", s.Chat_Net_Total_Bytes, " bytes");
    d("Chat_Net_Avg_PacketSize_Bytes", s.Chat_Net_Avg_PacketSize_Bytes, "%10.2f bytes");
    d("Chat_Net_Upload_Bitrate_Kbps", s.Chat_Net_Upload_Bitrate_Kbps, "%10.2f kbps");
    d("Chat_Net_Transport_Delay_MilliSec", s.Chat_Net_Transport_Delay_MilliSec, "%10.0f ms");
    u("Presence_Total_Messages", s.Presence_Total_Messages, "");
    u("Presence_Failed_Messages", s.Presence_Failed_Messages, "");
    u("Presence_Net_Total_Connections", s.Presence_Net_Total_Connections, "");
    u("Presence_Net_Total_Bytes", s.Presence_Net_Total_Bytes, " bytes");
    d("Presence_Net_Avg_PacketSize_Bytes", s.Presence_Net_Avg_PacketSize_Bytes, "%10.2f bytes");
    d("Presence_Net_Upload_Bitrate_Kbps", s.Presence_Net_Upload_Bitrate_Kbps, "%10.2f kbps");
    d("Presence_Net_Transport_Delay_MilliSec", s.Presence_Net_Transport_Delay_MilliSec, "%10.0f ms");
    u("File_Total_Shares", s.File_Total_Shares, "");
    u("File_Total_Unshares", s.File_Total_Unshares, "");
    // File figures are shown in units of 1000 bytes, so 12345 bytes print as 12 kb.
    d("File_Max_File_Size", s.File_Max_File_Size / 1000.0, "%10.0f kb");
    d("File_Min_File_Size", s.File_Min_File_Size / 1000.0, "%10.0f kb");
    d("File_Total_File_Bytes", s.File_Total_File_Bytes / 1000.0, "%10.0f kb");
    u("File_Net_Total_Connections", s.File_Net_Total_Connections, "");
    d("File_Net_Total_Bytes", s.File_Net_Total_Bytes / 1000.0, "%10.0f kb");
    d("File_Net_Upload_Bitrate_Kbps", s.File_Net_Upload_Bitrate_Kbps, "%10.2f kbps");
    d("File_Net_Transport_Delay_MilliSec", s.File_Net_Transport_Delay_MilliSec, "%10.0f ms");
    text += std::string(80, '=');
    // The whole table goes out in one log call, so lines from other threads cannot land between
    // its rows.
    CLOG(LOG_INFO, "%s", text.c_str());
}

void ChatAPI::StartChat()
{
    CLOG_ENTRY();
    // Set before any send is counted, because the bitrates are averaged from this moment on.
    m_chatStartTime = Time::Now();
    m_statisticsTimer = std::make_unique<RepeatingTimer>();
    m_statisticsTimer->Start(this, std::chrono::seconds(10), [this] { PrintStatistics(); });
    // The two file timers are only created here; nothing in this method starts them.
    m_fileShareTimer = std::make_unique<RepeatingTimer>();
    m_fileDownloadTimer = std::make_unique<RepeatingTimer>();
}

void ChatAPI::StopChat()
{
    CLOG_ENTRY();
    // The timer exists only after StartChat, so stopping a chat that never started must not touch
    // it. All timers go before the transfers are aborted, so no periodic work is left to act on
    // the lists meanwhile.
    if (m_statisticsTimer)
        m_statisticsTimer->Stop();
    m_statisticsTimer.reset();
    m_fileShareTimer.reset();
    m_fileDownloadTimer.reset();
    if (!m_uploads.empty()) {
        CLOG(LOG_INFO, "Abort File share in progress");
        abortAll(true);
    }
    if (!m_downloads.empty()) {
        CLOG(LOG_INFO, "Abort File download in progress");
        abortAll(false);
    }
    // Takes ChatRequestLock, so it first waits for a running send or history request, then for at
    // most 5 seconds of its own. It precedes the final statistics, which therefore include it.
    SetPresenceStatus("Offline", CurrentTimeMillis() + ServerTimeOffset.load(), "0");
    PrintStatistics();
    if (m_config.statsCallback)
        m_config.statsCallback(m_config.userData, m_statistics);
    // Signalled last: whoever waits on stopEvent() may go on once it fires, and by then the final
    // status and the statistics callback are done.
    m_stopEvent.Signal();
}

} // namespace tandrel::chat
