/*
 * Runs one node's subscription as a task on the fetcher's thread and hands parsed messages to the
 * packet or cursor outputs. The header task first measures the clock offset and looks for the
 * latest header, then enters the same subscriptionLoop as the other nodes. Other threads steer a
 * running task through atomics: m_stop ends it, m_reconnect makes it connect again, and
 * m_endTransfer cuts the current transfer short so that either is noticed. The loop's exit sets
 * m_idle and signals m_done, on which unSubscribe relies.
 */
#include "viewer/PacketFetcher.h"

#include "base/Time.h"
#include "share/ServerTime.h"
#include "share/StreamMessageFormat.h"
#include "viewer/ProxyPrompt.h"
#include "viewer/ViewerLog.h"

#include <json/writer.h>

#include <cstring>
#include <thread>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

// Time requests pass no end flag, so a stop cannot cut them short; this limit bounds how long each
// can delay it.
constexpr long kTimeRequestTimeoutSeconds = 30;
constexpr int kMaxStreamRetries = 3;

bool success(uint32_t status) { return status == 200 || status == 204; }

// Session, meeting and participant ids are escaped, so an id holding "/",
// "?" or "_" cannot address another node.
std::string part(const std::string& id) { return rest::CurlHandler::Curl_Escape_String(id); }

} // namespace

PacketFetcher::PacketFetcher(const ProxySetting& proxy, const ViewerConfiguration& config, Node node,
                             int server, WaitableEvent* headerReady, Pacing pacing)
    : m_config(config), m_server(config.servers.at(size_t(server))), m_node(node), m_serverIndex(server),
      m_headerReady(headerReady), m_pacing(pacing), m_reader(config.mediaShareID), m_proxy(proxy),
      m_tokens(config.tokens())
{
    // No overall limit here, because a stream or long poll is meant to stay open; m_endTransfer
    // ends it instead.
    m_stream = std::make_unique<CURLHandler>(proxy, config.sslCertificate, 0);
    m_time = std::make_unique<CURLHandler>(proxy, config.sslCertificate, kTimeRequestTimeoutSeconds);
}

PacketFetcher::~PacketFetcher()
{
    // Posted tasks capture `this`, so the running one must end and the thread must stop before the
    // members are destroyed.
    unSubscribe(true);
    m_thread.Stop();
}

const char* PacketFetcher::name() const
{
    switch (m_node) {
    case Node::Header: return "subscribeHeaderNode";
    case Node::Cluster: return "subscribeVPXClusterNode";
    case Node::Mouse: return "subscribeMouseNode";
    case Node::Audio: return "subscribeAudioNode";
    }
    return "";
}

// For session s1, meeting m1 and a shared screen, the cluster node is
// /meetings/s1/m1/ScreenShare/1/cluster.json on Firebase and the channel
// meetings_s1_m1_ScreenShare_1_cluster on PubNub. The time token and the history flag matter to
// PubNub alone.
std::string PacketFetcher::nodeUrl(int64_t timeToken, bool history) const
{
    const std::string& U = m_server.url;
    const std::string S = part(m_config.sessionID), M = part(m_config.meetingID), P = part(m_config.participantID);
    const bool fb = m_server.firebase();
    const std::string sep = fb ? "/" : "_";
    // The camera switch affects the header and cluster nodes; the cursor belongs to the screen
    // share and audio to the participant in either case.
    const std::string N = m_config.cameraStream ? P + sep + "Camera" : "ScreenShare";
    std::string leaf, key;
    switch (m_node) {
    case Node::Header: leaf = N + sep + "1" + sep + "header"; key = m_server.headerSubscribeKey; break;
    case Node::Cluster: leaf = N + sep + "1" + sep + "cluster"; key = m_server.subscribeKey; break;
    case Node::Mouse: leaf = "ScreenShare" + sep + "1" + sep + "mouse"; key = m_server.subscribeKey; break;
    case Node::Audio: leaf = P + sep + "Audio" + sep + "1" + sep + "stream"; key = m_server.subscribeKey; break;
    }
    if (fb)
        return U + "/meetings/" + S + "/" + M + "/" + leaf + ".json?print=silent";
    const std::string channel = "meetings_" + S + "_" + M + "_" + leaf;
    if (history)
        return U + "/history/" + key + "/" + channel + "/0/1";
    return U + "/subscribe/" + key + "/" + channel + "/0/" + std::to_string(timeToken);
}

std::string PacketFetcher::serverTimeUrl() const
{
    if (m_server.firebase())
        return m_server.url + "/meetings/" + part(m_config.sessionID) + "/" + part(m_config.meetingID)
               + "/Timestamp/Timestamp.json";
    return m_server.url + "/time/0";
}

// Read again for each attempt, so a reconnect picks up changed tokens. A server without an entry
// gives an empty string, and the request then carries no "auth".
std::string PacketFetcher::token() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto& keys = m_node == Node::Header ? m_tokens.headerAuthKey : m_tokens.authKey;
    return size_t(m_serverIndex) < keys.size() ? keys[size_t(m_serverIndex)] : std::string();
}

// The slots are copied here, so a task must set m_streamSlot or m_cursorSlot before calling this.
// The callbacks hold `this` and must not outlive the fetcher.
ReaderTargets PacketFetcher::targets(bool cursorMode) const
{
    ReaderTargets t;
    t.cursorMode = cursorMode;
    if (cursorMode) {
        t.onCursor = [this](const MousePayload& cursor) { const_cast<PacketFetcher*>(this)->onCursor(cursor); };
        t.cursor = m_cursorSlot;
    } else {
        t.onPacket = [this](const PacketInfo& info) { const_cast<PacketFetcher*>(this)->SignalPacket.emit(info); };
        t.stream = m_streamSlot;
    }
    return t;
}

void PacketFetcher::onCursor(const MousePayload& cursor)
{
    // Equal times are dropped as well: after 500, cursors stamped 480 or 500 are ignored and 501
    // passes.
    if (cursor.PacketEnqTimestamp <= m_lastCursorTime)
        return; // not newer than the last one passed on
    m_lastCursorTime = cursor.PacketEnqTimestamp;
    // The host receives a non-const pointer; giving it a copy keeps its changes out of
    // SignalMouse.
    MousePayload copy = cursor;
    if (m_config.fpOnMousePayload)
        m_config.fpOnMousePayload(m_config.context, &copy);
    SignalMouse.emit(cursor);
}

uint32_t PacketFetcher::getServerTimestamp()
{
    VIEWER_LOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    std::string body;
    const std::string tokenText = token();
    const int64_t t0 = share::CurrentTimeMillis();
    uint32_t status;
    if (m_server.firebase()) {
        Json::StreamWriterBuilder writer;
        status = m_time->jsonPut(serverTimeUrl(), Json::writeString(writer, ViewerJsonParser::createTimestampJson()),
                                 tokenText, body);
    } else {
        status = m_time->jsonGet(serverTimeUrl(), tokenText, body);
    }
    // A separate parser keeps this answer away from m_reader, whose time token drives the
    // subscription.
    ViewerJsonParser reader(m_config.mediaShareID);
    int64_t serverTime = 0;
    if (reader.jsonParser(body, m_server.type, ReaderTargets{}))
        serverTime = m_server.firebase() ? reader.fireBaseTime() : reader.pubNubTimeToken() / 10000;
    const int64_t t1 = share::CurrentTimeMillis();
    int32_t offset = share::ServerTimeOffset();
    // A failed or unreadable answer leaves the earlier offset in force.
    if (success(status) && serverTime > 0) {
        const int64_t roundTrip = t1 - t0;
        // The server is assumed to have read its clock halfway through the round trip. With t0 =
        // 1000, t1 = 1200 and a server time of 5000, the offset is 5000 + 100 - 1200 = 3900.
        offset = int32_t(serverTime + roundTrip / 2 - t1);
        share::SetServerTimeOffset(offset);
    }
    VIEWER_LOG(LOG_INFO, "TimeStampOffset: %d [Local Timestamp: %lld Server Timestamp: %lld]", offset,
               static_cast<long long>(t1), static_cast<long long>(serverTime));
    return status;
}

void PacketFetcher::postNodeTask(std::function<void()> task)
{
    // Both flags are set before posting: set afterwards, they could wipe out a stop request or the
    // idle mark of a task that had already finished. If posting fails, idle is restored, or
    // waitIdle would never return.
    m_idle = false;
    m_stop = false;
    if (!m_thread.PostTask(std::move(task)))
        m_idle = true;
}

void PacketFetcher::startHeaderNode(StatisticsSlot<VPXPacketStatsData> slot)
{
    postNodeTask([this, slot] { runHeaderTask(slot); });
}

void PacketFetcher::subscribeVPXClusterNode(StatisticsSlot<VPXPacketStatsData> slot)
{
    postNodeTask([this, slot] {
        m_streamSlot = slot;
        subscriptionLoop(targets(false));
    });
}

void PacketFetcher::subscribeAudioNode(StatisticsSlot<VPXPacketStatsData> slot)
{
    // The task is the same as for clusters; m_node, fixed at construction, selects the audio
    // address and skips the wait for the header.
    subscribeVPXClusterNode(slot);
}

void PacketFetcher::subscribeMouseNode(StatisticsSlot<MouseStatsData> slot)
{
    postNodeTask([this, slot] {
        m_cursorSlot = slot;
        subscriptionLoop(targets(true));
    });
}

void PacketFetcher::unSubscribe(bool stop)
{
    requestStop(stop);
    waitIdle();
}

void PacketFetcher::requestStop(bool stop)
{
    static const char* const texts[] = {"unSubscribeVPXHeaderNode - %s", "unSubscribeVPXClusterNode - %s",
                                        "unSubscribeMouseNode - %s", "unSubscribeAudioNode - %s"};
    if (m_idle.load())
        return;
    VIEWER_LOG(LOG_INFO, texts[int(m_node)], m_config.participantID.c_str());
    // m_stop comes before m_endTransfer, so a task whose transfer is cut short already sees why.
    // The texts above are indexed by Node and must keep its order.
    m_stop = stop;
    m_endTransfer = true;
}

// The condition is m_idle, and the event merely shortens the wait. Calling this from a signal or
// callback on the fetcher's thread would block forever, since the task it waits for could not go
// on.
void PacketFetcher::waitIdle()
{
    while (!m_idle.load())
        m_done.TimedWait(std::chrono::milliseconds(100));
    m_done.IsSignaled();
}

// The new settings are stored before the flags are raised, so the attempt that follows the
// interrupted transfer uses them.
void PacketFetcher::changeProxySettings(const ProxySetting& proxy)
{
    VIEWER_LOG(LOG_INFO, "changeProxySettings");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_proxy = proxy;
    }
    m_stream->setProxy(proxy);
    m_time->setProxy(proxy);
    m_reconnect = true;
    m_endTransfer = true;
}

void PacketFetcher::changeAuthTokenSettings(const ViewerTokens& tokens)
{
    VIEWER_LOG(LOG_INFO, "changeAuthTokenSettings");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tokens = tokens;
    }
    m_reconnect = true;
    m_endTransfer = true;
}

bool PacketFetcher::waitPause()
{
    // TimeTicks counts microseconds, so 250 ms becomes 250000. Sleeping in 10 ms steps lets a stop
    // end the pause early; the result is false in that case.
    const int64_t until = TimeTicks::Now() + m_pacing.retryPause.count() * 1000;
    while (!m_stop.load() && TimeTicks::Now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !m_stop.load();
}

// `prompts` belongs to the calling loop and counts across its attempts: with a limit of 5, the
// sixth 407 returns false. After a 403 the result is false too, but the callers also check
// m_reconnect, so tokens changed in the meantime still lead to a new attempt.
bool PacketFetcher::reportHttpError(uint32_t status, int& prompts)
{
    if (status == 403) {
        reportForbidden(m_config, 0);
        return false;
    }
    if (status != 407 || !m_config.fpOnHTTPError)
        return false;
    // Bounded and paced: wrong answers never make a tight loop against the proxy.
    if (++prompts > m_pacing.maxProxyPrompts || !waitPause())
        return false;
    ProxySetting proxy;
    {
        // The lock is released before the host is asked, because changeProxySettings takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        proxy = m_proxy;
    }
    askProxyCredentials(m_config, 0, proxy);
    changeProxySettings(proxy);
    return true;
}

uint32_t PacketFetcher::attempt(const std::string& url, const std::string& tokenText, const ReaderTargets& t,
                                bool endAtPacket, int& curlCode)
{
    curlCode = 0;
    if (m_server.firebase()) {
        const uint32_t status = m_stream->eventStreamGet(url, tokenText, m_endTransfer, [&](const std::string& data) {
            // Data that does not parse is skipped and the stream stays open; returning false is
            // what ends it.
            if (!m_reader.jsonParser(data, ViewerJsonParser::kFireBase, t))
                return true;
            return !(endAtPacket && m_reader.delivered());
        });
        curlCode = m_stream->lastCurlCode();
        return status;
    }
    std::string body;
    const uint32_t status = m_stream->jsonGet(url, tokenText, body, &m_endTransfer);
    // The body of a failed request is not parsed, so an error page is not taken for a message.
    // curlCode stays 0 on this path, which keeps PubNub out of the stream retries.
    if (success(status))
        m_reader.jsonParser(body, m_server.type, t);
    return status;
}

void PacketFetcher::fetchHeaderHistory(StatisticsSlot<VPXPacketStatsData> slot)
{
    VIEWER_LOG(LOG_INFO, "fetchHeaderHistory Start - %s", m_config.participantID.c_str());
    m_streamSlot = slot;
    const ReaderTargets t = targets(false);
    bool done = false;
    int prompts = 0;
    for (;;) {
        m_reconnect = false;
        m_endTransfer = false;
        if (m_stop.load())
            break;
        uint32_t status = 0;
        int curlCode = 0;
        if (m_server.firebase()) {
            status = attempt(nodeUrl(0), token(), t, true, curlCode);
            done = m_reader.delivered();
        } else {
            // The latest header, polled until one arrives; paced and bounded,
            // after which the subscription takes over and waits for it.
            for (int poll = 0; poll < m_pacing.maxHistoryPolls && !m_stop.load(); ++poll) {
                std::string body;
                status = m_stream->jsonGet(nodeUrl(0, true), token(), body, &m_endTransfer);
                if (!success(status))
                    break;
                // A connection-test packet is no header, so polling goes on. With the default
                // pacing this means up to 20 polls, 250 ms apart, or about five seconds plus the
                // requests themselves.
                if (m_reader.jsonParser(body, m_server.type, t) && m_reader.delivered()
                    && m_reader.packet().PayloadType != share::kPayloadConnectionTest) {
                    done = true;
                    break;
                }
                if (!waitPause())
                    break;
            }
        }
        if (m_stop.load() || done)
            break;
        // reportHttpError stands first so that the host hears of a 403 or 407 even when a
        // reconnect is already pending.
        const bool again = reportHttpError(status, prompts) || m_reconnect.load();
        if (!again)
            break;
    }
    m_headerSeen = done;
    // Signalled on failure and on stop as well; otherwise a cluster fetcher would keep waiting for
    // a header that this step did not find.
    if (m_headerReady)
        m_headerReady->Signal();
    VIEWER_LOG(LOG_INFO, "fetchHeaderHistory Exit - %s", m_config.participantID.c_str());
}

void PacketFetcher::runHeaderTask(StatisticsSlot<VPXPacketStatsData> slot)
{
    getServerTimestamp();
    getServerTimestamp(); // the second measurement is the one that stays
    m_streamSlot = slot;
    // A header found by an earlier task is not fetched again, but the event is still signalled for
    // waiting cluster fetchers.
    if (!m_headerSeen)
        fetchHeaderHistory(slot);
    else if (m_headerReady)
        m_headerReady->Signal();
    // Must run even when a stop came during the steps above, because its exit is what sets m_idle
    // and signals m_done.
    subscriptionLoop(targets(false));
}

void PacketFetcher::subscriptionLoop(ReaderTargets t)
{
    static const char* const exits[] = {"subscribeHeaderNode Exit - %s", "subscribeVPXClusterNode Exit  - %s",
                                        "subscribeMouseNode Exit - %s", "subscribeAudioNode Exit - %s"};
    const std::string start = std::string(name()) + " Start - %s";
    VIEWER_LOG(LOG_INFO, start.c_str(), m_config.participantID.c_str());
    if (m_node == Node::Cluster && m_headerReady) {
        // Waiting in slices of 100 ms lets a stop end the wait although no header arrived.
        while (!m_stop.load() && !m_headerReady->TimedWait(std::chrono::milliseconds(100))) {
        }
    }
    int retries = 0;
    int prompts = 0;
    const bool firebase = m_server.firebase();
    const bool header = m_node == Node::Header;
    while (!m_stop.load()) {
        m_reconnect = false;
        // Cleared before m_stop is checked again. A stop raised earlier is seen by that check, and
        // one raised later leaves m_endTransfer set and ends the new transfer at once.
        m_endTransfer = false;
        if (m_stop.load())
            break;
        uint32_t status = 0;
        int curlCode = 0;
        if (firebase) {
            // A header stream ends at its first event once a header was delivered.
            status = attempt(nodeUrl(0), token(), t, header, curlCode);
        } else {
            do {
                // The address is rebuilt for each poll, because every parsed answer may move the
                // time token from which the next poll continues.
                status = attempt(nodeUrl(m_reader.subscribeTimeToken()), token(), t, false, curlCode);
            } while (success(status) && !m_stop.load() && !m_reconnect.load());
            if (m_stop.load())
                break;
        }
        if (m_stop.load())
            break;
        bool again = reportHttpError(status, prompts);
        // libcurl's codes for a failed TLS handshake, send and receive. `retries` is not reset
        // while the loop runs: the first three such failures reconnect after a pause, the fourth
        // ends the subscription.
        if (firebase && (curlCode == 35 || curlCode == 55 || curlCode == 56)) {
            VIEWER_LOG(LOG_WARNING, (std::string(name()) + " cURL error - %d").c_str(), curlCode);
            if (retries >= kMaxStreamRetries)
                break;
            ++retries;
            again = waitPause();
        }
        // A stream that simply ended, or an error nobody handled, finishes the task unless new
        // settings asked for a reconnect.
        if (!again && !m_reconnect.load())
            break;
    }
    // The order matters: once m_idle is true another task may be posted, and clearing m_stop after
    // that could erase its stop request. m_idle is set before the signal so that a woken waitIdle
    // finds it true.
    m_stop = false;
    VIEWER_LOG(LOG_INFO, exits[int(m_node)], m_config.participantID.c_str());
    m_idle = true;
    m_done.Signal();
}

} // namespace tandrel::viewer
