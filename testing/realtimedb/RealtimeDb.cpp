/*
 * Serves two realtime services from one local HTTP server: a Firebase-style JSON tree with event
 * streams, and PubNub-style channels with publish, long-poll subscribe and history. route()
 * records the request, applies a queued fault, then picks the service by the ".json" suffix.
 * Server threads and control methods share the tree, channels, streams and recorded requests under
 * m_mutex, and m_changed wakes streams, subscribers and the waitFor methods when something they
 * look at may have changed. Methods ending in Locked expect the caller to hold the mutex. stop()
 * raises m_stopping so that blocked handlers return.
 */
#include "RealtimeDb.h"

#include "ServerThread.h"
#include "TestCertificates.h"

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <thread>

namespace kc::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Messages a channel keeps for history and late subscribers.
constexpr size_t kChannelCapacity = 10000;
// PubNub hands at most 100 messages to one subscribe or history reply.
constexpr size_t kMaxMessagesPerReply = 100;
// Blocking handlers look at the stop flag at least this often.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

const char kPermissionDenied[] = "{\"error\":\"Permission denied\"}";

std::string toJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // No indentation keeps the text on one line; inside an event stream a newline would end the
    // "data:" field early.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Uses the system clock and not Clock, because these values leave the server as epoch times, while
// Clock serves deadlines that must not jump.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

// Compares text, not path segments: "/a" matches "/ab" too, and an empty prefix matches
// everything.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Compares whole segments, so /a is a prefix of /a/b but not of /ab. The size test has to come
// first, as std::equal reads prefix.size() elements of path.
bool isPathPrefix(const FirebaseTree::Path& prefix, const FirebaseTree::Path& path)
{
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string sseEvent(const std::string& type, const std::string& data)
{
    return "event: " + type + "\ndata: " + data + "\n\n";
}

// The path is relative to the stream's own root, "/" for the root itself, and the data is shaped
// as a normal read would show it.
std::string putEvent(const std::string& type, const FirebaseTree::Path& relative, const Json::Value& data)
{
    Json::Value body;
    body["path"] = FirebaseTree::joinPath(relative);
    body["data"] = FirebaseTree::forOutput(data);
    return sseEvent(type, toJson(body));
}

// Raw path segments, split before decoding so that an escaped "/" stays inside its segment.
std::vector<std::string> rawSegments(const std::string& target)
{
    // The query is cut off first. Empty segments are kept, unlike in parsePath(), because PubNub
    // fields are found by position: "/a//b" gives "a", "" and "b".
    const std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> out;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string decode(const std::string& raw)
{
    // The false leaves "+" alone, since in a path it is a literal plus and not a space.
    return httplib::detail::decode_url(raw, false);
}

void sendJson(httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    res.set_content(body, "application/json");
}

} // namespace

// One open event stream, shared by m_streams and the response's content provider. Writers append
// to events under the mutex, and the provider takes them out and sends them. Once end is set,
// notifyChange() queues nothing more here.
struct RealtimeDb::Stream {
    enum class End { None, Clean, Drop };
    FirebaseTree::Path path;
    // After "auth_revoked" or "cancel" the service sends no more data on the
    // stream but keeps the connection open (keep-alives go on).
    bool closedByService = false;
    FirebaseQuery query;
    std::string token;
    std::deque<std::string> events;
    End end = End::None;
    bool silent = false;
    // Set once the first batch has been taken; a silent stream discards what is queued after that.
    bool started = false;
    // The time from which an idle stream is due a keep-alive. It moves on when a keep-alive is
    // sent, not when other events are.
    Clock::time_point nextKeepAlive;
};

RealtimeDb::RealtimeDb(RealtimeDbOptions options) : m_options(std::move(options)) {}

RealtimeDb::~RealtimeDb() { stop(); }

int RealtimeDb::start()
{
    if (m_thread && m_thread->running())
        return m_thread->port();
    if (m_options.tls) {
        const TestCertificates certificates = m_options.tlsDir.empty()
            ? TestCertificates::instance() : TestCertificates::inDir(m_options.tlsDir);
        m_server = std::make_unique<httplib::SSLServer>(certificates.certFile().c_str(),
                                                        certificates.keyFile().c_str());
        m_caFile = certificates.caFile();
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid())
        return -1;
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { route(req, res); };
    // "." stops at a newline, which a decoded PubNub message may hold.
    const char* any = "[\\s\\S]*";
    m_server->Get(any, handler).Put(any, handler).Post(any, handler).Patch(any, handler).Delete(any, handler);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the server thread starts: a handler that still saw the flag from an
        // earlier stop() would end its streams and long polls at once.
        m_stopping = false;
    }
    m_thread = std::make_unique<ServerThread>(*m_server);
    return m_thread->start(m_options.port);
}

void RealtimeDb::stop()
{
    if (!m_thread)
        return;
    {
        // The flag changes under the mutex, so a handler that has just tested it and is about to
        // sleep cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread->stop();
    m_thread.reset();
}

int RealtimeDb::port() const { return m_thread ? m_thread->port() : -1; }

std::string RealtimeDb::baseUrl() const
{
    return std::string(m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::string RealtimeDb::caFile() const { return m_caFile; }

void RealtimeDb::route(const httplib::Request& req, httplib::Response& res)
{
    // Recording comes before the faults, so a request that a fault answers is counted too.
    record(req);
    std::optional<RealtimeDbFault::Kind> streamFault;
    if (applyFault(req, res, streamFault))
        return;
    const bool firebase = req.path.size() >= 5 && req.path.compare(req.path.size() - 5, 5, ".json") == 0;
    const bool stream = firebase && req.method == "GET"
        && req.get_header_value("Accept").find("text/event-stream") != std::string::npos;
    // A dropped stream is left to serveStream(), which sends the first event before closing.
    // SilentStream has no effect on requests that are not streams, though the fault is still used
    // up.
    if (streamFault == RealtimeDbFault::Kind::Drop && !stream) {
        // A dropped answer: the headers, then the connection closes.
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (firebase)
        return serveFirebase(req, res, streamFault);
    servePubNub(req, res);
}

void RealtimeDb::record(const httplib::Request& req)
{
    RecordedRequest r{req.method, req.path, req.target, {}, {}, req.body, 0};
    r.receivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& [key, value] : req.params)
        r.params.emplace(key, value);
    for (const auto& [key, value] : req.headers)
        r.headers.emplace(key, value);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(r));
    }
    m_changed.notify_all();
}

// Returns true when the response is complete and route() must stop. Delay sleeps and then lets the
// request go on as normal. Drop and SilentStream are handed back in streamFault, because what they
// do depends on how the request is served.
bool RealtimeDb::applyFault(const httplib::Request& req, httplib::Response& res,
                            std::optional<RealtimeDbFault::Kind>& streamFault)
{
    RealtimeDbFault fault;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The earliest added fault that matches wins; an empty method matches any method.
        auto it = std::find_if(m_faults.begin(), m_faults.end(), [&](const RealtimeDbFault& f) {
            return (f.method.empty() || f.method == req.method) && startsWith(req.path, f.pathPrefix);
        });
        if (it == m_faults.end())
            return false;
        // Copied, because the entry may be erased just below and the mutex is released before the
        // switch.
        fault = *it;
        // times counts uses: with 2, the second match erases the entry. Zero or less keeps the
        // fault until clearFaults().
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
    }
    switch (fault.kind) {
    case RealtimeDbFault::Kind::Status:
        res.status = fault.status;
        for (const auto& [key, value] : fault.headers)
            res.set_header(key, value);
        res.set_content(fault.body, "application/json");
        return true;
    case RealtimeDbFault::Kind::Delay: {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waiting releases the mutex, so other requests go on. The predicate makes stop() cut the
        // delay short while other notifications do not.
        m_changed.wait_for(lock, fault.delay, [this] { return m_stopping; });
        return false;
    }
    case RealtimeDbFault::Kind::Drop:
    case RealtimeDbFault::Kind::SilentStream:
        streamFault = fault.kind;
        return false;
    }
    return false;
}

// An empty token set turns the check off. The test is made when a request arrives, so
// setFirebaseTokens() does not touch streams that are already open.
bool RealtimeDb::firebaseAuthorized(const httplib::Request& req) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firebaseTokens.empty() || m_firebaseTokens.count(req.get_param_value("auth")) > 0;
}

void RealtimeDb::serveFirebase(const httplib::Request& req, httplib::Response& res,
                               std::optional<RealtimeDbFault::Kind> streamFault)
{
    if (!firebaseAuthorized(req))
        return sendJson(res, 401, kPermissionDenied);
    const FirebaseTree::Path path = FirebaseTree::parsePath(req.path);
    const bool silent = req.get_param_value("print") == "silent";
    if (req.method == "GET") {
        FirebaseQuery query;
        const std::string error = query.parse(req.get_param_value("orderBy"), req.get_param_value("startAt"),
                                              req.get_param_value("endAt"), req.get_param_value("equalTo"),
                                              req.get_param_value("limitToFirst"), req.get_param_value("limitToLast"));
        if (!error.empty()) {
            Json::Value body;
            body["error"] = error;
            return sendJson(res, 400, toJson(body));
        }
        if (req.get_header_value("Accept").find("text/event-stream") != std::string::npos)
            return serveStream(req, res, path, query, streamFault);
        if (silent) {
            res.status = 204; // the value is not sent back, as for writes
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return sendJson(res, 200, toJson(FirebaseTree::forOutput(query.apply(m_tree.get(path)))));
    }

    Json::Value body;
    // DELETE keeps the null body, and writing null at a path removes it, so DELETE shares the last
    // branch below with PUT.
    if (req.method != "DELETE") {
        const auto parsed = parseJsonText(req.body);
        if (!parsed)
            return sendJson(res, 400, "{\"error\":\"Invalid data; couldn't parse JSON object, array, or value.\"}");
        body = *parsed;
    }
    if (req.method == "PATCH" && !body.isObject())
        return sendJson(res, 400, "{\"error\":\"Invalid data; couldn't parse JSON object. "
                                  "Are you sending a JSON object with valid key names?\"}");
    Json::Value answer;
    {
        // The write and its notification happen under one lock, so streams get their events in the
        // order in which the tree changed.
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = nowMs();
        if (req.method == "POST") {
            const std::string key = m_tree.pushKey(now);
            FirebaseTree::Path child = path;
            child.push_back(key);
            // The put() argument is evaluated before the call, so notifyChange() already finds the
            // new child in the tree. With a null body nothing is stored, but the client still gets
            // a name.
            notifyChange(child, "put", m_tree.put(child, body, now));
            answer["name"] = key;
        } else if (req.method == "PATCH") {
            answer = m_tree.patch(path, body, now);
            notifyChange(path, "patch", answer);
        } else {
            answer = m_tree.put(path, body, now);
            notifyChange(path, "put", answer);
        }
    }
    m_changed.notify_all();
    if (silent) {
        res.status = 204;
        return;
    }
    sendJson(res, 200, toJson(FirebaseTree::forOutput(answer)));
}

// Call it with the mutex held and after changing the tree, as it reads m_tree. A change at or
// below a stream's root is passed on with a relative path; a change above it is sent as a put of
// the stream's current value; changes elsewhere are ignored. A stream on /a/b hears a write to
// /a/b/c as path "/c", and a write to /a as path "/".
void RealtimeDb::notifyChange(const FirebaseTree::Path& path, const std::string& event, const Json::Value& data)
{
    for (const auto& stream : m_streams) {
        if (stream->end != Stream::End::None || stream->closedByService)
            continue;
        if (isPathPrefix(stream->path, path)) {
            const FirebaseTree::Path relative(path.begin() + stream->path.size(), path.end());
            if (stream->query.active() && !relative.empty()) {
                FirebaseTree::Path child = stream->path;
                child.push_back(relative.front());
                const Json::Value childValue = m_tree.get(child);
                // Judges the whole child directly below the stream's root, as a write deeper down
                // may move it in or out of the range. A child that no longer exists is let
                // through, so the client learns of its removal.
                if (!childValue.isNull() && !stream->query.inRange(relative.front(), childValue))
                    continue;
            }
            stream->events.push_back(putEvent(event, relative, data));
        } else if (isPathPrefix(path, stream->path)) {
            stream->events.push_back(putEvent("put", {}, stream->query.apply(m_tree.get(stream->path))));
        }
    }
}

void RealtimeDb::serveStream(const httplib::Request& req, httplib::Response& res, const FirebaseTree::Path& path,
                             const FirebaseQuery& query, std::optional<RealtimeDbFault::Kind> fault)
{
    if (!firebaseAuthorized(req))
        return sendJson(res, 401, kPermissionDenied);
    auto stream = std::make_shared<Stream>();
    stream->path = path;
    stream->query = query;
    stream->token = req.get_param_value("auth");
    {
        // The first event and the registration share one lock. Otherwise a write in between would
        // be missing from both the snapshot and the later events.
        std::lock_guard<std::mutex> lock(m_mutex);
        stream->events.push_back(putEvent("put", {}, query.apply(m_tree.get(path))));
        if (fault == RealtimeDbFault::Kind::Drop)
            stream->end = Stream::End::Drop;
        m_streams.push_back(stream);
    }
    m_changed.notify_all();
    stream->silent = fault == RealtimeDbFault::Kind::SilentStream;
    stream->nextKeepAlive = Clock::now() + m_options.keepAliveInterval;
    res.set_header("Cache-Control", "no-cache");
    // httplib calls the provider repeatedly while it returns true and the response is not done;
    // each call waits for news and sends what has gathered. Returning false ends the connection.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
            std::deque<std::string> out;
            Stream::End end;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait_until(lock, std::min(stream->nextKeepAlive, Clock::now() + kWaitSlice), [&] {
                    return m_stopping || !stream->events.empty() || stream->end != Stream::End::None;
                });
                if (m_stopping)
                    return false;
                // A silent stream shows its first event and then nothing at all.
                if (stream->silent && stream->started)
                    stream->events.clear();
                // The batch is taken under the lock but written after its release, so a slow
                // client does not block writers or other streams.
                out.swap(stream->events);
                stream->started = true;
                end = stream->end;
                // A keep-alive goes out when the batch is empty and its time has come. Streams
                // closed by the service still get them, since their end stays None.
                if (!stream->silent && out.empty() && end == Stream::End::None
                    && Clock::now() >= stream->nextKeepAlive) {
                    out.push_back(sseEvent("keep-alive", "null"));
                    stream->nextKeepAlive = Clock::now() + m_options.keepAliveInterval;
                }
            }
            for (const auto& event : out)
                if (!sink.write(event.data(), event.size()))
                    return false;
            // Tested after the writes, so events queued before the drop are still sent.
            if (end == Stream::End::Drop)
                return false;
            if (end == Stream::End::Clean)
                sink.done();
            return true;
        },
        [this, stream](bool) {
            // Runs when httplib is finished with the response, however it ended. The captured
            // shared pointer keeps the Stream alive until then, and openStreamCount() falls here.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
        });
}

void RealtimeDb::setValue(const std::string& path, const Json::Value& value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const FirebaseTree::Path p = FirebaseTree::parsePath(path);
        notifyChange(p, "put", m_tree.put(p, value, nowMs()));
    }
    m_changed.notify_all();
}

Json::Value RealtimeDb::value(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return FirebaseTree::forOutput(m_tree.get(FirebaseTree::parsePath(path)));
}

void RealtimeDb::setFirebaseTokens(const std::vector<std::string>& tokens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firebaseTokens = std::set<std::string>(tokens.begin(), tokens.end());
}

// Queues one last event on the matching streams; closedByService then holds back later changes
// while the connection stays open. Streams closed earlier in this way, or about to end, are
// skipped and get no second closing event. It locks the mutex itself, and matches runs under that
// lock, so matches must not call a method that locks.
void RealtimeDb::closeOpenStreams(const std::function<bool(const Stream&)>& matches, const std::string& event,
                                  const std::string& data)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& stream : m_streams) {
            if (stream->end != Stream::End::None || stream->closedByService || !matches(*stream))
                continue;
            stream->events.push_back(sseEvent(event, data));
            stream->closedByService = true;
        }
    }
    m_changed.notify_all();
}

void RealtimeDb::revokeFirebaseToken(const std::string& token)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firebaseTokens.erase(token);
    }
    // Called after the lock above is released, because closeOpenStreams() takes the mutex itself.
    // Streams are matched by the token they were opened with.
    closeOpenStreams([&](const Stream& stream) { return stream.token == token; }, "auth_revoked",
                   "\"credential is no longer valid\"");
}

void RealtimeDb::cancelStreams(const std::string& pathPrefix)
{
    // pathPrefix is compared as text with the joined path, so "/a" also cancels a stream on "/ab".
    closeOpenStreams([&](const Stream& stream) { return startsWith(FirebaseTree::joinPath(stream.path), pathPrefix); },
                   "cancel", "\"Permission denied\"");
}

void RealtimeDb::dropStreams(const std::string& pathPrefix)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unlike closeOpenStreams(), this also takes streams the service has already closed, whose
        // connections are still open.
        for (const auto& stream : m_streams)
            if (startsWith(FirebaseTree::joinPath(stream->path), pathPrefix))
                stream->end = Stream::End::Drop;
    }
    m_changed.notify_all();
}

int RealtimeDb::openStreamCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Streams count until their response is released, so revoked ones are included and a dropped
    // one may linger for a moment.
    return static_cast<int>(m_streams.size());
}

void RealtimeDb::setKeepAliveInterval(std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Streams already running keep the time they had planned and use the new interval after their
    // next keep-alive.
    m_options.keepAliveInterval = interval;
}

void RealtimeDb::setLongPollTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.longPollTimeout = timeout;
}

void RealtimeDb::addFault(const RealtimeDbFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

void RealtimeDb::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::vector<RecordedRequest> RealtimeDb::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<Json::Value> RealtimeDb::uploadedMessages(const std::string& pathPrefix) const
{
    std::vector<Json::Value> out;
    // Works on the copy from requests(), so parsing runs without the mutex. Bodies that are not
    // valid JSON are left out, and so are PATCH requests.
    for (const RecordedRequest& r : requests()) {
        if ((r.method != "PUT" && r.method != "POST") || !startsWith(r.path, pathPrefix))
            continue;
        if (auto value = parseJsonText(r.body))
            out.push_back(*value);
    }
    return out;
}

int RealtimeDb::requestCount(const std::string& pathPrefix, const std::string& method) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(), [&](const RecordedRequest& r) {
        return startsWith(r.path, pathPrefix) && (method.empty() || r.method == method);
    }));
}

void RealtimeDb::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

bool RealtimeDb::waitForRequest(const std::function<bool(const RecordedRequest&)>& match,
                                std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Requests recorded before the call count too, so use clearRequests() first to wait for a new
    // one. match runs with the mutex held and must not call a method of this object that locks.
    return m_changed.wait_for(lock, timeout, [&] {
        return std::any_of(m_requests.begin(), m_requests.end(), match);
    });
}

bool RealtimeDb::waitForValue(const std::string& path, const std::function<bool(const Json::Value&)>& match,
                              std::chrono::milliseconds timeout) const
{
    const FirebaseTree::Path p = FirebaseTree::parsePath(path);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The value is tested once before waiting, so one that already fits returns at once. match
    // sees null while the path is absent, and it too runs with the mutex held.
    return m_changed.wait_for(lock, timeout, [&] { return match(FirebaseTree::forOutput(m_tree.get(p))); });
}

// ---- PubNub face ----

void RealtimeDb::setPubNubKeys(const std::string& publishKey, const std::string& subscribeKey)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pubNubKeys.emplace(publishKey, subscribeKey);
}

void RealtimeDb::setPubNubAuthKeys(const std::vector<std::string>& authKeys)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pubNubAuthKeys = std::set<std::string>(authKeys.begin(), authKeys.end());
}

// One millisecond is 10000 steps. Two messages in millisecond 5 get 50000 and 50001; the counter
// is shared, so tokens are unique across channels as well.
int64_t RealtimeDb::nextTimetokenLocked()
{
    // Time tokens count 100 ns steps since the epoch; strictly increasing here.
    m_lastTimetoken = std::max(m_lastTimetoken + 1, nowMs() * 10000);
    return m_lastTimetoken;
}

// Unlike nextTimetokenLocked(), this can return the same token twice: two calls in millisecond 5
// both give 50000, and a message published right after them gets 50001.
int64_t RealtimeDb::currentTimetokenLocked()
{
    // A token handed out as "now" is taken: the next message must sort after
    // it, or a subscriber starting from it would miss that message.
    m_lastTimetoken = std::max(m_lastTimetoken, nowMs() * 10000);
    return m_lastTimetoken;
}

int64_t RealtimeDb::publishLocked(const std::string& channel, const Json::Value& message)
{
    auto& messages = m_channels[channel];
    const int64_t timetoken = nextTimetokenLocked();
    // Tokens strictly increase, so appending keeps a channel sorted by token, which serveHistory()
    // relies on for its pages.
    messages.push_back({timetoken, message});
    if (messages.size() > kChannelCapacity)
        messages.pop_front();
    return timetoken;
}

int64_t RealtimeDb::publish(const std::string& channel, const Json::Value& message)
{
    int64_t timetoken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        timetoken = publishLocked(channel, message);
    }
    m_changed.notify_all();
    return timetoken;
}

std::vector<Json::Value> RealtimeDb::channelMessages(const std::string& channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Json::Value> out;
    const auto it = m_channels.find(channel);
    if (it != m_channels.end())
        for (const auto& m : it->second)
            out.push_back(m.message);
    return out;
}

// Returns true after writing the refusal, so callers just return. pubKey is null for reads, which
// check the subscribe key alone. An empty set of key pairs or of auth keys switches off its own
// check.
bool RealtimeDb::pubNubRefused(const std::string& subKey, const std::string* pubKey, const std::string& channel,
                               const httplib::Request& req, httplib::Response& res) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pubNubKeys.empty()) {
        const bool known = std::any_of(m_pubNubKeys.begin(), m_pubNubKeys.end(), [&](const auto& pair) {
            return pair.second == subKey && (!pubKey || pair.first == *pubKey);
        });
        if (!known) {
            sendJson(res, 400, pubKey ? "{\"message\":\"Invalid Key\",\"error\":true,\"service\":\"Access Manager\",\"status\":400}"
                                      : "{\"message\":\"Invalid Subscribe Key\",\"error\":true,\"service\":\"Access Manager\",\"status\":400}");
            return true;
        }
    }
    if (!m_pubNubAuthKeys.empty() && m_pubNubAuthKeys.count(req.get_param_value("auth")) == 0) {
        Json::Value body;
        body["message"] = "Forbidden";
        body["payload"]["channels"].append(channel);
        body["error"] = true;
        body["service"] = "Access Manager";
        body["status"] = 403;
        sendJson(res, 403, toJson(body));
        return true;
    }
    return false;
}

void RealtimeDb::servePubNub(const httplib::Request& req, httplib::Response& res)
{
    const std::vector<std::string> raw = rawSegments(req.target);
    std::vector<std::string> segments;
    // Most handlers take the decoded segments; servePublish() gets the raw ones, as it has to put
    // the message together again before decoding.
    for (const auto& s : raw)
        segments.push_back(decode(s));
    // Clamps a number from the path to 0..100: "250" gives 100, and a missing segment gives the
    // fallback.
    const auto count = [&](size_t index, int fallback) {
        return index < segments.size() ? std::max(0, std::min(std::atoi(segments[index].c_str()), 100)) : fallback;
    };
    // Six segments guarantee that the fixed fields at 1, 2 and 4 exist. The message may take up
    // further segments, or sit in the body of a POST.
    if (segments.size() >= 6 && segments[0] == "publish")
        return servePublish(raw, req, res);
    if (req.method == "GET" && segments.size() == 5 && segments[0] == "subscribe")
        return serveSubscribe(segments, req, res);
    if (req.method == "GET" && segments.size() == 6 && segments[0] == "v2" && segments[1] == "history"
        && segments[2] == "sub-key" && segments[4] == "channel") {
        const std::string countText = req.get_param_value("count");
        const int n = countText.empty() ? 100 : std::max(1, std::min(std::atoi(countText.c_str()), 100));
        return serveHistory(segments[3], segments[5], n, req, res, true);
    }
    if (req.method == "GET" && segments.size() >= 4 && segments[0] == "history")
        return serveHistory(segments[1], segments[2], count(4, 100), req, res, false);
    if (req.method == "GET" && !segments.empty() && segments[0] == "time") {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = currentTimetokenLocked();
        return sendJson(res, 200, "[" + std::to_string(now) + "]");
    }
    sendJson(res, 404, "{\"error\":\"Not Found\"}");
}

void RealtimeDb::servePublish(const std::vector<std::string>& raw, const httplib::Request& req, httplib::Response& res)
{
    // publish / PUB / SUB / signature / CHANNEL / callback [/ MESSAGE...]
    const std::string pubKey = decode(raw[1]), subKey = decode(raw[2]), channel = decode(raw[4]);
    if (pubNubRefused(subKey, &pubKey, channel, req, res))
        return;
    std::string text;
    if (req.method == "POST") {
        text = req.body;
    } else {
        std::string rest;
        // An unescaped "/" in the message has split it into several segments, so they are joined
        // again. Decoding happens once, at the end: doing it twice would turn "%2541" into "A"
        // instead of "%41".
        for (size_t i = 6; i < raw.size(); ++i)
            rest += (i > 6 ? "/" : "") + raw[i];
        text = decode(rest);
    }
    const auto message = parseJsonText(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!message) {
        sendJson(res, 400, "[0,\"Invalid JSON\",\"" + std::to_string(currentTimetokenLocked()) + "\"]");
        return;
    }
    const int64_t timetoken = publishLocked(channel, *message);
    m_changed.notify_all();
    sendJson(res, 200, "[1,\"Sent\",\"" + std::to_string(timetoken) + "\"]");
}

void RealtimeDb::serveSubscribe(const std::vector<std::string>& segments, const httplib::Request& req,
                                httplib::Response& res)
{
    // subscribe / SUB / CHANNELS / callback / TIMETOKEN
    const std::string& subKey = segments[1];
    const std::string& channelList = segments[2];
    if (pubNubRefused(subKey, nullptr, channelList, req, res))
        return;
    char* end = nullptr;
    const long long since = std::strtoll(segments[4].c_str(), &end, 10);
    // The whole segment must be a non-negative number: "12x" leaves end on the x and is refused.
    if (segments[4].empty() || *end != '\0' || since < 0)
        return sendJson(res, 400, "{\"message\":\"Invalid Timetoken\",\"error\":true,\"status\":400}");
    std::vector<std::string> channels;
    for (size_t start = 0; start <= channelList.size();) {
        const size_t comma = std::min(channelList.find(',', start), channelList.size());
        channels.push_back(channelList.substr(start, comma - start));
        start = comma + 1;
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    // Zero marks a new subscriber, who gets a starting token at once and no messages, and passes
    // that token in the next request.
    if (since == 0)
        return sendJson(res, 200, "[[],\"" + std::to_string(currentTimetokenLocked()) + "\"]");
    std::vector<std::pair<const ChannelMessage*, const std::string*>> waiting;
    // Gathers the messages newer than since from the wanted channels. The pointers lead into
    // m_channels and can be relied on only while the mutex is held, so the list is rebuilt after
    // each wait.
    const auto collect = [&] {
        waiting.clear();
        for (const auto& channel : channels) {
            const auto it = m_channels.find(channel);
            if (it == m_channels.end())
                continue;
            for (const auto& m : it->second)
                if (m.timetoken > since)
                    waiting.emplace_back(&m, &channel);
        }
        return !waiting.empty();
    };
    const auto deadline = Clock::now() + m_options.longPollTimeout;
    // collect() runs first, so messages already there are answered without a pause. It also runs
    // right after each wait, so the final list was built under the lock that is still held. A
    // timeout or stop() leaves the list empty and still gets a normal reply.
    while (!collect() && !m_stopping && Clock::now() < deadline)
        m_changed.wait_until(lock, std::min(deadline, Clock::now() + kWaitSlice));
    // The messages were gathered channel by channel; the cut and the reply token below need them
    // in time order across channels.
    std::sort(waiting.begin(), waiting.end(),
              [](const auto& a, const auto& b) { return a.first->timetoken < b.first->timetoken; });
    if (waiting.size() > kMaxMessagesPerReply)
        waiting.resize(kMaxMessagesPerReply);
    Json::Value reply(Json::arrayValue), messages(Json::arrayValue);
    std::string names;
    for (const auto& [m, channel] : waiting) {
        messages.append(m->message);
        // One name per message, repeats included, so the client can match names to messages by
        // position.
        names += (names.empty() ? "" : ",") + *channel;
    }
    reply.append(messages);
    // The client sends this token back as its next since. With 150 messages waiting, the first
    // reply holds 100 and the token of the 100th, and the next subscribe gets the other 50. An
    // empty reply repeats since, so nothing is skipped.
    reply.append(std::to_string(waiting.empty() ? since : waiting.back().first->timetoken));
    if (channels.size() > 1 && !waiting.empty())
        reply.append(names);
    sendJson(res, 200, toJson(reply));
}

void RealtimeDb::serveHistory(const std::string& subKey, const std::string& channel, int count,
                              const httplib::Request& req, httplib::Response& res, bool v2)
{
    if (pubNubRefused(subKey, nullptr, channel, req, res))
        return;
    const auto bound = [&](const char* name) -> std::optional<int64_t> {
        const std::string text = req.get_param_value(name);
        if (text.empty())
            return std::nullopt;
        return std::strtoll(text.c_str(), nullptr, 10);
    };
    // start is the newer, exclusive limit and end the older, inclusive one: with tokens 10, 20 and
    // 30, start=30 and end=10 select 10 and 20. A missing limit leaves its side open.
    const auto start = bound("start"), end = bound("end");
    const bool reverse = req.get_param_value("reverse") == "true";
    const bool withTokens = req.get_param_value("include_token") == "true";

    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds pointers into the channel's messages, so the lock above has to last until the reply is
    // built.
    std::vector<const ChannelMessage*> range;
    const auto it = m_channels.find(channel);
    if (it != m_channels.end())
        for (const auto& m : it->second)
            if ((!start || m.timetoken < *start) && (!end || m.timetoken >= *end))
                range.push_back(&m);
    // Newest page by default; the oldest with reverse=true. Chronological either way.
    if (range.size() > size_t(count))
        range.erase(reverse ? range.begin() + count : range.begin(), reverse ? range.end() : range.end() - count);
    Json::Value messages(Json::arrayValue);
    for (const auto* m : range) {
        if (!withTokens) {
            messages.append(m->message);
            continue;
        }
        Json::Value entry;
        entry["message"] = m->message;
        entry["timetoken"] = Json::Int64(m->timetoken);
        messages.append(entry);
    }
    if (!v2)
        return sendJson(res, 200, toJson(messages));
    Json::Value reply(Json::arrayValue);
    reply.append(messages);
    // The oldest and newest tokens of the page follow the messages, which lets a client ask for
    // the neighbouring page; both are 0 when the page is empty.
    reply.append(Json::Int64(range.empty() ? 0 : range.front()->timetoken));
    reply.append(Json::Int64(range.empty() ? 0 : range.back()->timetoken));
    sendJson(res, 200, toJson(reply));
}

} // namespace kc::testing
