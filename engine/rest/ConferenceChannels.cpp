// The realtime channels of a Conference: listen loops, stop writes and
// publishes of the control-interrupt, presenter-role and key-frame-request
// channels over Firebase (event stream) or PubNub (subscribe long poll).

#include "base/Time.h"
#include "base/WaitableEvent.h"
#include "rest/ChannelMessage.h"
#include "rest/ChannelReceive.h"
#include "rest/Conference.h"
#include "rest/RestLog.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace tandrel::rest {
namespace {

using namespace tandrel::base;
using namespace tandrel::rest::channel;

std::mutex g_timingMutex;
Conference::ChannelTiming g_timing;

Conference::ChannelTiming channelTiming()
{
    std::lock_guard<std::mutex> guard(g_timingMutex);
    return g_timing;
}

// When each channel's listen loop last started (TimeTicks; 0: never), one
// value per channel for the whole process: the publish bit rate counts from it.
std::atomic<int64_t> g_ctrlIntrptListenStart{0};
std::atomic<int64_t> g_presenterRoleListenStart{0};
std::atomic<int64_t> g_keyFrameListenStart{0};

// Milliseconds since the Unix epoch. The screen-share pipeline's server time
// offset is not applied here.
int64_t ServerTimeMillis() { return Time::Now() / 1000; }

bool isOk(uint32_t status) { return status == 200 || status == 204; }

// Whole milliseconds, a started one counting, between two TimeTicks values.
int64_t elapsedMs(int64_t from, int64_t to) { return to > from ? (to - from + 999) / 1000 : 0; }

std::string styled(const CtrlIntrptMessage& m) { return RestJsonParser::StyledText(BuildCtrlIntrptMessageJson(m)); }
std::string styled(const PresenterRoleEvent& e) { return RestJsonParser::StyledText(BuildPresenterRoleEventJson(e)); }
std::string styled(const KeyFrameRequestEvent& e)
{
    return RestJsonParser::StyledText(BuildKeyFrameRequestEventJson(e));
}

bool hasType(const CtrlIntrptMessage& m) { return !m.MessageType.empty(); }
bool hasType(const PresenterRoleEvent& e) { return !e.MessageType.empty(); }
bool hasType(const KeyFrameRequestEvent& e) { return !e.ParticipantID.empty(); }
bool firebaseCtrlIntrpt(const CtrlIntrptMessage& m) { return hasType(m) && m.MessageType != "CtrlIntrptListenStop"; }
bool firebasePresenterRole(const PresenterRoleEvent& e)
{
    return hasType(e) && e.MessageType != "PresenterRoleListenStop";
}
bool firebaseKeyFrame(const KeyFrameRequestEvent& e) { return hasType(e); }

// Which messages of a Firebase stream are new. The opening value of a
// listener's first stream hands over only the newest stored message; when
// the loop reopens a stream, the opening value hands over what came after the
// last message seen, so nothing is lost or handed over twice.
template <class Record>
class FirebaseCursor {
public:
    std::vector<KeyedRecord<Record>> take(std::vector<KeyedRecord<Record>> messages, bool wholeNode)
    {
        std::vector<KeyedRecord<Record>> fresh;
        if (wholeNode && !m_opened) {
            m_opened = true;
            if (!messages.empty())
                fresh.push_back(std::move(messages.back()));
        } else {
            for (auto& m : messages) {
                if (!wholeNode || isNew(m))
                    fresh.push_back(std::move(m));
            }
        }
        for (const auto& m : fresh) {
            if (m.key.empty())
                m_lastNodeValue = styled(m.record);
            else if (m.key > m_lastKey)
                m_lastKey = m.key;
        }
        return fresh;
    }

private:
    // A node written by PUT holds one message and no key: new when it differs.
    bool isNew(const KeyedRecord<Record>& m) const
    {
        return m.key.empty() ? styled(m.record) != m_lastNodeValue : m.key > m_lastKey;
    }

    bool m_opened = false;
    std::string m_lastKey; // push keys ascend with time; "" sorts first
    std::string m_lastNodeValue;
};

// Waits `delay` in short slices; false when a stop or release came meanwhile,
// true early when a restart came.
bool pause(std::chrono::milliseconds delay, const std::atomic<bool>& stop, const std::atomic<bool>& restart,
           const std::atomic<bool>& abort)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (stop || abort)
            return false;
        if (restart)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stop && !abort;
}

// Reopening a channel whose request failed or ended unasked: the pause
// starts at the first delay and doubles, up to the longest, while attempts
// keep failing, so a service that refuses streams is not asked every second.
// What went wrong is logged when it changes, not at every attempt.
class ReconnectBackoff {
public:
    ReconnectBackoff(const char* function, const Conference::ChannelTiming& timing)
        : m_function(function), m_first(timing.reconnectDelay), m_longest(timing.longestReconnectDelay),
          m_delay(m_first)
    {
    }

    // The channel delivered: the next failure starts from the first delay.
    void delivered()
    {
        if (!m_lastFailure.empty())
            RLOG(LOG_INFO, "%s: channel open again", m_function);
        m_lastFailure.clear();
        m_delay = m_first;
    }

    // Returns the pause before the next attempt.
    std::chrono::milliseconds failed(const std::string& what)
    {
        if (what != m_lastFailure)
            RLOG(LOG_WARNING, "%s: %s; reopening the channel", m_function, what.c_str());
        m_lastFailure = what;
        const auto delay = m_delay;
        m_delay = std::min(m_delay * 2, std::max(m_longest, m_first));
        return delay;
    }

private:
    const char* m_function;
    const std::chrono::milliseconds m_first, m_longest;
    std::chrono::milliseconds m_delay;
    std::string m_lastFailure;
};

std::string millis(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

} // namespace

struct Conference::ChannelEndpoint {
    bool firebase = false;
    std::string base, node, channel, subscribeKey, publishKey, token;
    void* userData = nullptr;
    ChannelStatusCallback status = nullptr;

    std::string firebaseUrl() const { return base + node + ".json?print=silent"; }
    std::string subscribeUrl() const { return base + "/subscribe/" + subscribeKey + "/" + channel + "/0/"; }
    std::string publishUrl() const
    {
        return base + "/publish/" + publishKey + "/" + subscribeKey + "/0/" + channel + "/0/";
    }
};

template <class Record>
struct Conference::ListenPlan {
    const char* function;
    const char* exitLog;
    Listener listener;
    CurlHandler* transfer;
    std::atomic<int64_t>* startTime;
    void (*callback)(void*, const Record*);
    bool (*firebasePasses)(const Record&);
};

namespace {

// Node "/meetings/S/M[/P]/Name", channel "meetings_S_M[_P]_Name". The ids
// come from outside and are escaped, so none can reach another node or add
// to the query; well-formed ids stay as they are.
template <class Endpoint>
Endpoint makeEndpoint(const std::string& serverType, const std::string& base,
                      std::initializer_list<const std::string*> ids, const char* name)
{
    Endpoint endpoint;
    endpoint.firebase = IsFirebase(serverType);
    endpoint.base = base;
    endpoint.node = "/meetings";
    endpoint.channel = "meetings";
    for (const std::string* id : ids) {
        const std::string segment = Conference::Segment(*id);
        endpoint.node += "/" + segment;
        endpoint.channel += "_" + segment;
    }
    endpoint.node += std::string("/") + name;
    endpoint.channel += std::string("_") + name;
    return endpoint;
}

// One write of `text` through the REST transfer handle (15 s, no Basic
// authentication, no bearer token: the channel token travels in the URL):
// a PubNub publish, or a Firebase PUT (replaces the node) or POST (adds a child).
template <class Endpoint>
void prepareWrite(CurlHandler& transfer, const Endpoint& endpoint, const std::string& text, bool put)
{
    transfer.Curl_Set_Options({}, {}, {}, false, 0);
    if (!endpoint.firebase)
        transfer.Curl_GET_Request_PubNub(endpoint.publishUrl(), endpoint.token, text);
    else if (put)
        transfer.Curl_PUT_Request_Firebase(endpoint.firebaseUrl(), endpoint.token, text);
    else
        transfer.Curl_POST_Request_Firebase(endpoint.firebaseUrl(), endpoint.token, text);
}

} // namespace

void Conference::SetChannelTiming(const ChannelTiming& timing)
{
    std::lock_guard<std::mutex> guard(g_timingMutex);
    g_timing = timing;
}

Conference::ChannelEndpoint Conference::ctrlIntrptEndpoint() const
{
    const CtrlIntrpConfig c = ctrlIntrpConfig();
    auto e = makeEndpoint<ChannelEndpoint>(c.serverType, c.baseURL, {&c.nodeKey1, &c.nodeKey2}, "CtrlInterrupt");
    e.subscribeKey = c.subscribeKey;
    e.publishKey = c.publishKey;
    e.token = c.securityToken;
    e.userData = c.userData;
    e.status = c.statusCallback;
    return e;
}

Conference::ChannelEndpoint Conference::presenterRoleEndpoint(bool heartbeat) const
{
    const PresenterRoleConfig c = presenterRoleConfig();
    auto e = makeEndpoint<ChannelEndpoint>(c.serverType, c.baseURL, {&c.nodeKey1, &c.nodeKey2},
                                           heartbeat ? "PresenterRole_Heartbeat" : "PresenterRole_Events");
    e.subscribeKey = heartbeat ? c.heartbeatSubscribeKey : c.eventsSubscribeKey;
    e.publishKey = heartbeat ? c.heartbeatPublishKey : c.eventsPublishKey;
    e.token = heartbeat ? c.heartbeatSecurityToken : c.eventsSecurityToken;
    e.userData = c.userData;
    e.status = c.statusCallback;
    return e;
}

Conference::ChannelEndpoint Conference::keyFrameEndpoint() const
{
    const KeyFrameRequestConfig c = keyFrameRequestConfig();
    auto e = makeEndpoint<ChannelEndpoint>(c.serverType, c.baseURL, {&c.nodeKey1, &c.nodeKey2, &c.participantID},
                                           "KeyFrameRequestEvents");
    e.subscribeKey = c.subscribeKey;
    e.publishKey = c.publishKey;
    e.token = c.securityToken;
    e.userData = c.userData;
    e.status = c.statusCallback;
    return e;
}

Conference::ChannelEndpoint Conference::endpointOf(Listener listener) const
{
    switch (listener) {
    case kCtrlIntrptListener:
        return ctrlIntrptEndpoint();
    case kPresenterRoleListener:
        return presenterRoleEndpoint(false);
    case kKeyFrameListener:
        break;
    }
    return keyFrameEndpoint();
}

// Offers the proxy credentials in use (user name at 0, password at 512, each
// NUL-terminated, left empty when it does not fit) and applies what the
// callback leaves there. False when nothing changed: asking again with the
// same credentials would only repeat the same 407.
//
// The callback may show a prompt and block until a person answers it, so it
// runs on a thread of its own that owns the buffer: a release meanwhile ends
// the wait, the answer counts as cancelled, and the prompt's thread ends
// whenever the prompt returns, touching nothing of this Conference.
bool Conference::exchangeProxyCredentials(const ChannelEndpoint& endpoint)
{
    constexpr size_t kField = 512;
    ProxySetting proxy;
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        proxy = ProxySetting{m_config.proxyURL, m_config.proxyUserName, m_config.proxyPassword, m_config.enableProxy};
    }
    struct Prompt {
        char buffer[2 * kField] = {};
        WaitableEvent answered;
        ~Prompt() { explicit_bzero(buffer, sizeof buffer); }
    };
    auto prompt = std::make_shared<Prompt>();
    if (proxy.proxyUserName.size() < kField)
        memcpy(prompt->buffer, proxy.proxyUserName.data(), proxy.proxyUserName.size());
    if (proxy.proxyPassword.size() < kField)
        memcpy(prompt->buffer + kField, proxy.proxyPassword.data(), proxy.proxyPassword.size());
    try {
        std::thread([prompt, status = endpoint.status, userData = endpoint.userData] {
            pthread_setname_np(pthread_self(), "ProxyPrompt");
            status(userData, 407, prompt->buffer);
            prompt->answered.Signal();
        }).detach();
    } catch (const std::system_error&) {
        RLOG(LOG_ERROR, "Proxy credentials: no thread for the prompt");
        return false;
    }
    while (!prompt->answered.TimedWait(std::chrono::milliseconds(100))) {
        if (m_abortListeners) {
            RLOG(LOG_INFO, "Proxy credential prompt cancelled: the handle is released");
            return false;
        }
    }
    prompt->buffer[kField - 1] = '\0';
    prompt->buffer[2 * kField - 1] = '\0';
    const std::string user(prompt->buffer), password(prompt->buffer + kField);
    if (user == proxy.proxyUserName && password == proxy.proxyPassword) {
        RLOG(LOG_ERROR, "Proxy credentials unchanged after 407: giving up");
        return false;
    }
    proxy.proxyUserName = user;
    proxy.proxyPassword = password;
    ChangeProxySettings(proxy);
    return true;
}

template <class Record>
void Conference::listenLoop(const ListenPlan<Record>& plan)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, plan.function);
    *plan.startTime = TimeTicks::Now();
    m_listenerIdle[plan.listener] = false;
    std::atomic<bool>& stop = m_stop[plan.listener];
    std::atomic<bool>& restart = m_restart[plan.listener];
    const ChannelTiming timing = channelTiming();
    ChannelEndpoint endpoint = endpointOf(plan.listener);
    void* const userData = endpoint.userData;
    auto deliver = [&](const Record& record) {
        if (plan.callback)
            plan.callback(userData, &record);
    };
    FirebaseCursor<Record> cursor;
    ReconnectBackoff backoff(plan.function, timing);
    int64_t timetoken = 0; // the first subscribe of every start asks for the current position

    while (!m_abortListeners) {
        endpoint = endpointOf(plan.listener); // settings and tokens may have changed
        ChannelReceiveContext context;
        context.stop = &stop;
        context.restart = &restart;
        context.abort = &m_abortListeners;
        context.silenceLimit = endpoint.firebase ? timing.firebaseSilenceLimit : timing.pubNubSilenceLimit;
        context.stopGrace = timing.stopGrace;
        uint32_t status = 0;
        std::string failure; // why the request is to be reopened; empty: it is not
        bool revoked = false;
        if (endpoint.firebase) {
            plan.transfer->Curl_Set_Options({}, {}, {}, false, 0);
            restart = false;
            plan.transfer->Curl_GET_Streaming_RESTAPI_Firebase(endpoint.firebaseUrl(), endpoint.token);
            bool cancelled = false;
            context.onData = [&](std::string& data) {
                bool tookPut = false;
                for (const StreamEvent& event : TakeStreamEvents(data)) {
                    backoff.delivered();
                    // The stream stays open but carries nothing more: a revoked
                    // token waits for the caller's new one, a cancel is reopened.
                    if (event.type == "auth_revoked" || event.type == "cancel") {
                        revoked = event.type == "auth_revoked";
                        cancelled = !revoked;
                        context.closedByServer = true;
                        break;
                    }
                    tookPut = tookPut || event.type == "put";
                    // keep-alive and patch carry no message
                    std::vector<KeyedRecord<Record>> messages;
                    bool wholeNode = false;
                    if (event.type != "put" || !ParseFirebasePut(event.data, messages, wholeNode))
                        continue;
                    for (const auto& m : cursor.take(std::move(messages), wholeNode)) {
                        if (plan.firebasePasses(m.record))
                            deliver(m.record);
                    }
                }
                return tookPut;
            };
            status = plan.transfer->Curl_Write_Data_From_Server(context);
            if (context.silenceExpired)
                failure = "no data for " + millis(context.silenceLimit);
            else if (cancelled)
                failure = "stream cancelled by the service";
            else if (isOk(status) && !revoked && !stop && !restart) // a stream ends only when dropped
                failure = "stream ended, HTTP " + std::to_string(status);
        } else {
            for (;;) {
                plan.transfer->Curl_Set_Options({}, {}, {}, false, 0);
                restart = false;
                plan.transfer->Curl_GET_Request_PubNub(endpoint.subscribeUrl() + std::to_string(timetoken),
                                                       endpoint.token, {});
                context.data.clear();
                context.stopSeenAt = 0;
                status = plan.transfer->Curl_Write_Data_From_Server(context);
                if (context.silenceExpired) {
                    failure = "no answer for " + millis(context.silenceLimit);
                    break;
                }
                if (!isOk(status))
                    break;
                std::vector<Record> messages;
                const bool complete = plan.transfer->LastResult() == CURLE_OK;
                if (complete && ParsePubNubReply(context.data, messages, timetoken)) {
                    // An empty reply is the normal end of an idle long poll.
                    backoff.delivered();
                    for (const Record& record : messages) {
                        if (hasType(record))
                            deliver(record);
                    }
                } else if (!stop && !restart && !m_abortListeners) {
                    // Ask again from the same position.
                    failure = "reply cut off or unreadable, HTTP " + std::to_string(status);
                    break;
                }
                if (stop || restart || m_abortListeners)
                    break;
            }
        }
        if (m_abortListeners)
            break;
        if (status == 407) {
            if (!endpoint.status || !exchangeProxyCredentials(endpoint))
                break;
            continue;
        }
        // A revoked token is an authorisation failure: the caller's token
        // refresh hands over a new one (ChangeAuthToken), which restarts us.
        if ((status == 403 || revoked) && endpoint.status) {
            char zeroed[1024] = {};
            endpoint.status(endpoint.userData, 403, zeroed);
        }
        if (stop)
            break;
        if (restart)
            continue;
        if (failure.empty() || !pause(backoff.failed(failure), stop, restart, m_abortListeners))
            break;
    }
    stop = false;
    RLOG(LOG_INFO, "%s", plan.exitLog);
}

void Conference::ListenInterruptNodeStart()
{
    listenLoop(ListenPlan<CtrlIntrptMessage>{__func__, "ListenInterruptNodeStart Exit", kCtrlIntrptListener,
                                             &m_ctrlIntrptTransfer, &g_ctrlIntrptListenStart,
                                             ctrlIntrpConfig().messageCallback, firebaseCtrlIntrpt});
}

void Conference::ListenPresenterRoleNodeStart()
{
    listenLoop(ListenPlan<PresenterRoleEvent>{__func__, "ListenPresenterRoleNodeStart Exit", kPresenterRoleListener,
                                              &m_presenterRoleTransfer, &g_presenterRoleListenStart,
                                              presenterRoleConfig().messageCallback, firebasePresenterRole});
}

void Conference::ListenKeyFrameRequestNodeStart()
{
    listenLoop(ListenPlan<KeyFrameRequestEvent>{__func__, "ListenKeyFrameRequestNodeStart Exit", kKeyFrameListener,
                                                &m_keyFrameTransfer, &g_keyFrameListenStart,
                                                keyFrameRequestConfig().messageCallback, firebaseKeyFrame});
}

// Sets the listener's stop flag and writes the message that wakes it: on
// Firebase every listener of the node gets a put, on PubNub the pending
// subscribe of every subscriber ends. The status is not reported.
void Conference::writeStopMessage(Listener listener, const std::string& text, bool put)
{
    m_stop[listener] = true;
    for (;;) {
        const ChannelEndpoint endpoint = endpointOf(listener);
        prepareWrite(m_rest, endpoint, text, put);
        m_response.clear();
        const uint32_t status = m_rest.Curl_Write_Data_From_Server(m_response);
        std::string().swap(m_response);
        if (status == 407 && endpoint.status && exchangeProxyCredentials(endpoint))
            continue;
        if (status == 403 && endpoint.status) {
            char zeroed[1024] = {};
            endpoint.status(endpoint.userData, 403, zeroed);
        }
        return;
    }
}

void Conference::ListenInterruptNodeStop()
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    const CtrlIntrpConfig c = ctrlIntrpConfig();
    CtrlIntrptMessage marker;
    marker.ParticipantName = c.participantName;
    marker.ParticipantID = c.participantID;
    marker.Message = "Stop Listening To Ctrl Intrpt Node";
    marker.MessageType = "CtrlIntrptListenStop";
    marker.Timestamp = ServerTimeMillis();
    writeStopMessage(kCtrlIntrptListener, styled(marker), false);
}

void Conference::ListenPresenterRoleNodeStop()
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    PresenterRoleEvent marker;
    marker.ParticipantID = presenterRoleConfig().participantID;
    marker.Message = "Stop Listening To Presenter Role Node";
    marker.MessageType = "PresenterRoleListenStop";
    marker.Timestamp = ServerTimeMillis();
    writeStopMessage(kPresenterRoleListener, styled(marker), false);
}

// No marker here: the write is a request for the listener's own participant,
// handed over like any other before the listener ends.
void Conference::ListenKeyFrameRequestNodeStop()
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    KeyFrameRequestEvent request;
    request.ParticipantID = keyFrameRequestConfig().participantID;
    request.Timestamp = ServerTimeMillis();
    writeStopMessage(kKeyFrameListener, styled(request), true);
}

int Conference::publish(const ChannelEndpoint& endpoint, const std::string& text, bool put, int64_t listenerStart)
{
    prepareWrite(m_rest, endpoint, text, put);
    const int64_t begin = TimeTicks::Now();
    m_response.clear();
    const uint32_t status = m_rest.Curl_Write_Data_From_Server(m_response);
    const int64_t end = TimeTicks::Now();
    std::string().swap(m_response);

    std::lock_guard<std::mutex> guard(m_commStatsMutex);
    CommChannelStatistics& s = m_commStats;
    if (isOk(status)) {
        const int n = s.CommChannel_Total_Messages;
        s.CommChannel_Net_Transport_Delay_MilliSec =
            (static_cast<double>(elapsedMs(begin, end)) + s.CommChannel_Net_Transport_Delay_MilliSec * n) / (n + 1);
        s.CommChannel_Total_Messages = n + 1;
        s.CommChannel_Net_Total_Bytes += static_cast<int32_t>(text.size());
        s.CommChannel_Net_Avg_PacketSize_Bytes =
            static_cast<double>(s.CommChannel_Net_Total_Bytes) / s.CommChannel_Total_Messages;
        // No listener started yet in this process: no interval to measure.
        const int64_t ms = listenerStart > 0 ? elapsedMs(listenerStart, end) : 0;
        s.CommChannel_Net_Upload_Bitrate_Kbps = ms > 0 ? static_cast<double>(s.CommChannel_Net_Total_Bytes) / ms : 0;
    } else if (status != 407) {
        ++s.CommChannel_Failed_Messages;
    }
    return static_cast<int>(status);
}

int Conference::SendCtrlIntrptMessage(const std::string& message, const std::string& messageType,
                                      const std::string& recipient)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    const CtrlIntrpConfig c = ctrlIntrpConfig();
    CtrlIntrptMessage m;
    m.ParticipantName = c.participantName;
    m.ParticipantID = c.participantID;
    m.SendTo = recipient;
    m.ReceiveFrom = c.participantID;
    m.Message = message;
    m.MessageType = messageType;
    m.Timestamp = ServerTimeMillis();
    return publish(ctrlIntrptEndpoint(), styled(m), false, g_ctrlIntrptListenStart);
}

namespace {

PresenterRoleEvent presenterRoleEvent(const PresenterRoleConfig& c, const std::string& message,
                                      const std::string& messageType, const std::string& recipient)
{
    PresenterRoleEvent e;
    e.ParticipantID = c.participantID;
    e.SendTo = recipient;
    e.ReceiveFrom = c.participantID;
    e.Message = message;
    e.MessageType = messageType;
    e.Timestamp = ServerTimeMillis();
    return e;
}

} // namespace

int Conference::SendPresenterRoleEvent(const std::string& message, const std::string& messageType,
                                       const std::string& recipient)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    const PresenterRoleEvent e = presenterRoleEvent(presenterRoleConfig(), message, messageType, recipient);
    return publish(presenterRoleEndpoint(false), styled(e), false, g_presenterRoleListenStart);
}

// The heartbeat node holds only the latest heartbeat: PUT on Firebase.
int Conference::SendPresenterRoleHeartbeat(const std::string& message, const std::string& messageType,
                                           const std::string& recipient)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    const PresenterRoleEvent e = presenterRoleEvent(presenterRoleConfig(), message, messageType, recipient);
    return publish(presenterRoleEndpoint(true), styled(e), true, g_presenterRoleListenStart);
}

void Conference::GetCommChannelStatistics(CommChannelStatistics* out) const
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    if (!out)
        return;
    std::lock_guard<std::mutex> guard(m_commStatsMutex);
    *out = m_commStats;
}

} // namespace tandrel::rest
