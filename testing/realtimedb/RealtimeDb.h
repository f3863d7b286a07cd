#pragma once

#include "FirebaseTree.h"

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace kc::testing {

class ServerThread;

// One request as the double received it (body already decompressed).
struct RecordedRequest {
    std::string method;
    std::string path;   // decoded path
    std::string target; // raw path and query as sent
    std::map<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;
    std::string body;
    int64_t receivedMs = 0; // wall clock when it arrived
};

// A scripted fault for requests whose method matches (empty: any) and whose
// decoded path starts with pathPrefix. It fires `times` times (-1: always).
struct RealtimeDbFault {
    enum class Kind {
        Status,       // answer `status` with `body` and `headers` instead of serving
        Drop,         // close the connection after the headers (streams: after the first event)
        SilentStream, // streams: the first event, then nothing at all, not even keep-alives
        Delay,        // wait `delay`, then serve normally
    };
    std::string method;
    std::string pathPrefix;
    Kind kind = Kind::Status;
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    int times = -1;
};

struct RealtimeDbOptions {
    bool tls = true;
    std::string tlsDir;          // empty: TestCertificates::instance(); else TestCertificates::inDir()
    int port = 0;                // 0: a free port
    std::chrono::milliseconds keepAliveInterval{30000};
    // The service holds an idle subscribe for up to about 310 s, then answers
    // it with no messages.
    std::chrono::milliseconds longPollTimeout{310000};
};

// The realtime-database double on 127.0.0.1, with two faces on one port.
//
// Firebase Realtime Database REST: paths ending in ".json" address the tree;
// GET (with orderBy/startAt/endAt/equalTo/limitToFirst/limitToLast), PUT,
// POST (push keys in time order, answers {"name":key}), PATCH, DELETE;
// "print=silent" answers writes and plain GETs with 204; "auth" is checked
// against setFirebaseTokens() (none set: open); a GET with "Accept:
// text/event-stream" streams "put"/"patch" events below its path,
// "keep-alive" every keepAliveInterval, "auth_revoked" on
// revokeFirebaseToken() and "cancel" on cancelStreams(), after which the
// stream carries keep-alives only and stays open, as the service's does.
//
// PubNub REST: /publish/PUB/SUB/0/CH/0/MSG (GET) and /publish/PUB/SUB/0/CH/0
// (POST, body the message, gzip or zlib when "Content-Encoding" says so),
// /subscribe/SUB/CH/0/TT long poll, /v2/history/sub-key/SUB/channel/CH,
// /history/SUB/CH/0/N and /time/0. Keys are checked against setPubNubKeys()
// and "auth" against setPubNubAuthKeys() (none set: open).
//
// Control (any thread): tree and channel access, faults, the request record
// and bounded waits. Streams and long polls end when stop() is called.
class RealtimeDb {
public:
    explicit RealtimeDb(RealtimeDbOptions options = {});
    ~RealtimeDb();
    RealtimeDb(const RealtimeDb&) = delete;
    RealtimeDb& operator=(const RealtimeDb&) = delete;

    // Returns the bound port, or -1.
    int start();
    void stop();
    int port() const;
    std::string baseUrl() const; // "https://127.0.0.1:PORT" (http for a plain server)
    std::string caFile() const;  // the CA that signed the server certificate; empty when plain

    // Firebase tree, paths like "/meetings/1/2" (".json" optional).
    void setValue(const std::string& path, const Json::Value& value);
    Json::Value value(const std::string& path) const;
    void setFirebaseTokens(const std::vector<std::string>& tokens);
    void revokeFirebaseToken(const std::string& token);
    void cancelStreams(const std::string& pathPrefix);
    void dropStreams(const std::string& pathPrefix);
    int openStreamCount() const;

    // PubNub channels.
    void setPubNubKeys(const std::string& publishKey, const std::string& subscribeKey);
    void setPubNubAuthKeys(const std::vector<std::string>& authKeys);
    // Returns the message's time token.
    int64_t publish(const std::string& channel, const Json::Value& message);
    std::vector<Json::Value> channelMessages(const std::string& channel) const;

    void setKeepAliveInterval(std::chrono::milliseconds interval);
    void setLongPollTimeout(std::chrono::milliseconds timeout);

    void addFault(const RealtimeDbFault& fault);
    void clearFaults();

    std::vector<RecordedRequest> requests() const;
    // Every JSON body PUT or POSTed (decompressed) to a path starting with
    // pathPrefix, in arrival order: the stream messages one node received.
    std::vector<Json::Value> uploadedMessages(const std::string& pathPrefix) const;
    int requestCount(const std::string& pathPrefix, const std::string& method = {}) const;
    void clearRequests();
    bool waitForRequest(const std::function<bool(const RecordedRequest&)>& match,
                        std::chrono::milliseconds timeout) const;
    bool waitForValue(const std::string& path, const std::function<bool(const Json::Value&)>& match,
                      std::chrono::milliseconds timeout) const;

private:
    struct Stream;
    struct ChannelMessage {
        int64_t timetoken;
        Json::Value message;
    };

    void route(const httplib::Request& req, httplib::Response& res);
    bool applyFault(const httplib::Request& req, httplib::Response& res,
                    std::optional<RealtimeDbFault::Kind>& streamFault);
    void record(const httplib::Request& req);

    void serveFirebase(const httplib::Request& req, httplib::Response& res,
                       std::optional<RealtimeDbFault::Kind> streamFault);
    // Sends one last event to every open stream that `matches`; the streams
    // stay open with keep-alives only. Wakes the streams.
    void closeOpenStreams(const std::function<bool(const Stream&)>& matches, const std::string& event,
                        const std::string& data);
    void serveStream(const httplib::Request& req, httplib::Response& res, const FirebaseTree::Path& path,
                     const FirebaseQuery& query, std::optional<RealtimeDbFault::Kind> fault);
    bool firebaseAuthorized(const httplib::Request& req) const;
    void notifyChange(const FirebaseTree::Path& path, const std::string& event, const Json::Value& data);

    void servePubNub(const httplib::Request& req, httplib::Response& res);
    void servePublish(const std::vector<std::string>& segments, const httplib::Request& req, httplib::Response& res);
    void serveSubscribe(const std::vector<std::string>& segments, const httplib::Request& req, httplib::Response& res);
    void serveHistory(const std::string& subKey, const std::string& channel, int count,
                      const httplib::Request& req, httplib::Response& res, bool v2);
    bool pubNubRefused(const std::string& subKey, const std::string* pubKey, const std::string& channel,
                       const httplib::Request& req, httplib::Response& res) const;
    int64_t publishLocked(const std::string& channel, const Json::Value& message);
    int64_t nextTimetokenLocked();
    int64_t currentTimetokenLocked();

    RealtimeDbOptions m_options;
    std::string m_caFile;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    FirebaseTree m_tree;
    std::set<std::string> m_firebaseTokens;
    std::vector<std::shared_ptr<Stream>> m_streams;
    std::set<std::pair<std::string, std::string>> m_pubNubKeys;
    std::set<std::string> m_pubNubAuthKeys;
    std::map<std::string, std::deque<ChannelMessage>> m_channels;
    int64_t m_lastTimetoken = 0;
    std::vector<RealtimeDbFault> m_faults;
    std::vector<RecordedRequest> m_requests;
};

} // namespace kc::testing
