#pragma once

// Internals of ConferenceService shared by its two sources: the server frame
// (ConferenceService.cpp) and the API handlers (ConferenceRoutes.cpp).

#include "ConferenceService.h"

#include <httplib.h>

#include <atomic>
#include <regex>

namespace kc::testing {

class ServerThread;

struct ConferenceService::Impl {
    enum class Auth { None, Optional, Required };

    struct StoredAccount {
        AccountData data;
        std::string passwordHash;
    };

    // What a handler sees of one request.
    struct Call {
        const httplib::Request& request;
        std::smatch match;  // over apiPath
        std::string apiPath;
        Json::Value json;   // the parsed body (null when none or not JSON)
        bool jsonBody = false;
        StoredAccount* account = nullptr; // the authenticated account, if any
    };

    struct Reply {
        int http = 200;
        Json::Value body;
    };

    using Handler = std::function<Reply(Call&)>;

    struct Route {
        std::string method;
        std::regex pattern;
        Auth auth;
        Handler handler;
    };

    struct Script {
        std::string method;
        std::regex pattern;
        ScriptedAnswer answer;
    };

    struct ServedFile {
        std::string content, contentType;
        long cutAt = -1;
        std::chrono::milliseconds stall{0}; // after cutAt bytes, before closing
    };

    explicit Impl(Options opts);

    // Frame (ConferenceService.cpp).
    void dispatch(const httplib::Request& request, httplib::Response& response);
    std::optional<ScriptedAnswer> takeScript(const std::string& method, const std::string& apiPath);
    bool waitUnlessStopping(std::chrono::milliseconds delay);
    // A served file that sends its first cutAt bytes, then waits (stall).
    void sendStalled(httplib::Response& response, const ServedFile& file);
    enum class Credentials { Absent, Valid, Invalid };
    Credentials authenticate(const httplib::Request& request, StoredAccount*& account);

    // Handlers (ConferenceRoutes.cpp); all run with m_mutex held.
    void registerRoutes();
    static Reply status(int statusCode, const std::string& description, int http = 200);
    Reply denied() const;
    MeetingData* meetingFor(Call& call, const std::string& sessionId, Reply& refusal);
    Json::Value accountJson(const StoredAccount& account);
    Json::Value detailsJson(MeetingData& meeting, bool full, std::uint64_t since);
    Json::Value meetingServersJson() const;
    std::string stampFor(std::uint64_t version);
    std::string origin() const; // "https://127.0.0.1:<port>"
    // The meeting's join link on the service's own site.
    std::string viewerUrl(const std::string& sessionId) const;
    std::uint64_t touch(MeetingData& meeting, bool meetingChanged);
    int newParticipantId() { return m_nextParticipantId++; }
    static std::string now();

    Options m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;
    std::vector<Route> m_routes;

    mutable std::mutex m_mutex; // guards everything below
    mutable std::condition_variable m_requestArrived;
    std::vector<ConferenceRequest> m_requests;
    std::map<std::string, StoredAccount> m_accounts; // by normalised e-mail
    std::map<std::string, std::string> m_idpTokens;    // token -> e-mail
    std::map<std::string, std::string> m_bearerTokens; // token -> e-mail
    std::map<std::string, MeetingData> m_meetings;     // by session id
    std::vector<Script> m_scripts;
    std::map<std::string, ServedFile> m_files;
    std::vector<CrashLogUpload> m_crashLogs;
    std::uint64_t m_version = 1;
    std::map<std::uint64_t, std::string> m_stampOfVersion;
    std::map<std::string, std::uint64_t> m_versionOfStamp;
    std::string m_lastStamp;
    int m_nextParticipantId = 1001;
    int m_nextSharingId = 7001;
    int m_nextMeetingId = 880001;

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
};

std::string normalisedEmail(const std::string& email);
std::optional<std::string> decodeBase64(const std::string& text);

} // namespace kc::testing
