#pragma once

#include "rest/CurlHandler.h"
#include "rest/RestJsonParser.h"
#include "tandrel/RestTypes.h"

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace tandrel::rest {

// The REST client behind one REST handle; the handle is this object's address.
//
// Request methods run on the handle's REST worker thread, one at a time; they
// return pointers into the parser slots, valid until the next request that
// parses into the same slot. The setters and ChangeProxySettings /
// ChangeAuthTokenSetting run on caller threads and are serialised with the
// worker by m_settingsMutex and the transfer handles' own proxy locks.
class Conference {
public:
    // Parser slots.
    enum Slot { kGeneral = 0, kDetails = 1, kCtrlIntrpt = 2, kPresenterRole = 3, kVoip = 4, kKeyFrame = 5,
                kSSOUser = 6, kIDPResponse = 7, kSlotCount = 8 };
    enum Listener { kCtrlIntrptListener = 0, kPresenterRoleListener = 1, kKeyFrameListener = 2 };

    explicit Conference(const RestAPIConfig& config);
    ~Conference();
    Conference(const Conference&) = delete;
    Conference& operator=(const Conference&) = delete;

    void SetCtrlIntrpConfig(const CtrlIntrpConfig& config);
    void SetPresenterRoleConfig(const PresenterRoleConfig& config);
    void SetKeyFrameRequestConfig(const KeyFrameRequestConfig& config);
    void ChangeProxySettings(const ProxySetting& proxy);
    void ChangeAuthTokenSetting(const AuthTokenSetting& tokens);

    ConferenceInfo* GetAccountDetails(const std::string& userName, const std::string& password,
                                      const std::string& token);
    ServerResponse* StartConferenceMeeting(const std::string& sessionId, const System_Info* system);
    ServerResponse* EndConferenceMeeting(const std::string& sessionId);

    // Account, identity and sign-on (ConferenceAccount.cpp).
    ServerResponse* RecoverPasswordfromUsername(const std::string& userName);
    ServerResponse* RequestVideoAccess(const std::string& userName);
    SSOUser* ValidateIDPToken(const std::string& token, const std::string& identityProviderId);
    IDPResponse* GetIDPInfo(const std::string& email);
    ConferenceInfo* GetServerDetails(const std::string& first, const std::string& second);
    ServerResponse* RefreshJWTokens(const std::string& first, const std::string& second, const std::string& third,
                                    JWTokenRefreshType type);
    // Viewer (ConferenceViewer.cpp).
    ConferenceInfo* GetMeetingDetailsViewer(const std::string& sessionId, const std::string& participantId);
    ServerResponse* AddUserToConferenceViewer(const std::string& sessionId, const User& user, ClientType clientType,
                                              const System_Info& system, const std::string& attendeePin,
                                              const std::string& role, int32_t applicationId, int* participantId);
    ServerResponse* RemoveUserFromConferenceViewer(const std::string& sessionId, const std::string& participantId);
    // Crash log and download (ConferenceFiles.cpp).
    ServerResponse* UploadCrashLog(const std::string& zipPath, const std::string& description);
    int FileDownload(const std::string& url, const std::string& localPath);
    // Meeting lifecycle (ConferenceMeeting.cpp).
    ConferenceInfo* GetMeetingDetails(const std::string& meeting, bool authenticated);
    ConferenceInfo* GetConferenceMeetingDetails(const std::string& sessionId, const std::string& participantId,
                                                const std::string& conferenceCode,
                                                const std::string& lastUpdateTime, bool authenticated);
    ServerResponse* AddUserToConference(const std::string& sessionId, const User* user, ClientType clientType,
                                        System_Info* system, const std::string& attendeePin, const std::string& role,
                                        int32_t applicationId, int* participantId);
    ServerResponse* RemoveUserFromConference(const std::string& sessionId, const std::string& participantId);
    VOIPConfig* GetVOIPConfiguration(const std::string& sessionId, const std::string& osInfo,
                                     const std::string& clientInfo);
    ServerResponse* EndConference(const std::string& sessionId, const std::string& conferenceCode);
    ServerResponse* GetConferenceStatus(const std::string& sessionId, const std::string& conferenceCode);
    // A plain request of the common procedure into slot 0 (the control,
    // phone, sharing and statistics families).
    ServerResponse* SimpleRequest(const char* name, bool post, std::string path, Json::Value body = Json::Value(),
                                  bool credentials = true, std::string bearerToken = std::string());

    // One request of the common procedure. Path segments from outside go
    // through Segment(); the body is sent in jsoncpp's styled form.
    struct Request {
        const char* name = "";
        bool post = false;
        std::string path;       // after the base URL, beginning with "/"
        Json::Value body;       // POST only
        int slot = kGeneral;
        bool credentials = true; // false: no Basic authentication, no bearer token
        bool resetFirst = false; // RestJsonParser::ResetResponseRecords before the parse
        long timeoutSeconds = 0; // 0: the handle's default (15 s)
        int dumpLevel = 2;       // level of the ServerResponse dump
        bool logEntry = true;
        std::string bearerToken;   // non-empty: sent instead of the stored token, this request only
        bool ownTransfer = false;  // a transfer handle built for this request alone
    };
    // Runs the request into its slot and returns the slot's ConferenceInfo
    // status record, its HttpResponseCode set. `target`, when given, receives
    // the answer's StatusCode and Description and the HTTP code as well (the
    // records of the VOIP and sign-on requests).
    ServerResponse* Perform(const Request& request, ServerResponse* target = nullptr);
    // Perform into slot 1, then the merge with the kept account record (the
    // meeting-details requests); returns the slot's record. `incremental`, when
    // given, tells whether the answer was an increment (StatusCode 16).
    ConferenceInfo* PerformDetails(const Request& request, bool* incremental = nullptr);
    static std::string Segment(const std::string& identifier) { return CurlHandler::Curl_Escape_String(identifier); }

    RestJsonParser& parser(int slot) { return m_parsers[slot]; }
    ConferenceInfo& keptAccount() { return m_keptAccount; }
    // Listener-idle flags: set while the channel's listen loop is not running.
    std::atomic<bool>& listenerIdle(Listener listener) { return m_listenerIdle[listener]; }
    std::atomic<bool>& restartFlag(Listener listener) { return m_restart[listener]; }
    void RequestFileDownloadAbort() { m_rest.RequestDownloadAbort(); }

    // Settings as the channels see them now (copies, taken under the lock).
    CtrlIntrpConfig ctrlIntrpConfig() const;
    PresenterRoleConfig presenterRoleConfig() const;
    KeyFrameRequestConfig keyFrameRequestConfig() const;
    ProxySetting listenerProxy() const;

    // Realtime channels (ConferenceChannels.cpp). A listen loop runs on the
    // handle's listener worker and returns when the listener ends, calling the
    // channel's callbacks on that thread; stops and publishes run on the REST
    // worker; publishes return the HTTP status.
    void ListenInterruptNodeStart();
    void ListenInterruptNodeStop();
    int SendCtrlIntrptMessage(const std::string& message, const std::string& messageType,
                              const std::string& recipient);
    void ListenPresenterRoleNodeStart();
    void ListenPresenterRoleNodeStop();
    int SendPresenterRoleEvent(const std::string& message, const std::string& messageType,
                               const std::string& recipient);
    int SendPresenterRoleHeartbeat(const std::string& message, const std::string& messageType,
                                   const std::string& recipient);
    void ListenKeyFrameRequestNodeStart();
    void ListenKeyFrameRequestNodeStop();
    void GetCommChannelStatistics(CommChannelStatistics* out) const;
    // Ends every running listen loop within a second, also one waiting for
    // the answer to a proxy-credential prompt; any thread (release).
    void AbortListeners() { m_abortListeners = true; }
    // Listener timing, process-wide; tests shorten it.
    struct ChannelTiming {
        // No byte for this long gives a request up. A Firebase stream sends a
        // keep-alive about every 30 s; PubNub holds an idle subscribe for up to
        // about 310 s with nothing sent, then answers it empty.
        std::chrono::milliseconds firebaseSilenceLimit{90000};
        std::chrono::milliseconds pubNubSilenceLimit{330000};
        std::chrono::milliseconds stopGrace{2000}; // a stop still takes the marker arriving this late
        // Before reopening a dropped, silent or refused-as-stream request;
        // doubled after each further failure up to the longest.
        std::chrono::milliseconds reconnectDelay{1000};
        std::chrono::milliseconds longestReconnectDelay{30000};
    };
    static void SetChannelTiming(const ChannelTiming& timing);

    // The log dumps.
    static void LogServerResponse(const ServerResponse& response, uint64_t receivedBytes, int level);
    static void DisplayStats(const ConferenceInfo& record);
    static std::string base64_encode(const unsigned char* bytes, uint32_t length);

private:
    struct ChannelEndpoint;
    template <class Record>
    struct ListenPlan;
    template <class Record>
    void listenLoop(const ListenPlan<Record>& plan);
    ChannelEndpoint ctrlIntrptEndpoint() const;
    ChannelEndpoint presenterRoleEndpoint(bool heartbeat) const;
    ChannelEndpoint keyFrameEndpoint() const;
    bool exchangeProxyCredentials(const ChannelEndpoint& endpoint);
    ChannelEndpoint endpointOf(Listener listener) const;
    void writeStopMessage(Listener listener, const std::string& text, bool put);
    int publish(const ChannelEndpoint& endpoint, const std::string& text, bool put, int64_t listenerStart);

    struct Credentials {
        std::string userName, password, token;
    };
    Credentials credentials() const;

    RestJsonParser m_parsers[kSlotCount];
    std::string m_response; // the response buffer of every REST request
    bool m_lastAnswerParsed = false; // the last Perform's answer was read into its slot
    std::atomic<bool> m_stop[3] = {false, false, false};
    std::atomic<bool> m_restart[3] = {false, false, false};
    ConferenceInfo m_keptAccount;

    mutable std::mutex m_settingsMutex; // guards the members up to m_credentials
    ProxySetting m_listenerProxy;
    RestAPIConfig m_config;
    CtrlIntrpConfig m_ctrlIntrp;
    PresenterRoleConfig m_presenterRole;
    KeyFrameRequestConfig m_keyFrameRequest;
    Credentials m_credentials;

    CurlHandler m_rest;
    CurlHandler m_ctrlIntrptTransfer;
    CurlHandler m_presenterRoleTransfer;
    CurlHandler m_keyFrameTransfer;
    std::atomic<bool> m_listenerIdle[3] = {true, true, true};
    std::atomic<bool> m_abortListeners{false};
    mutable std::mutex m_commStatsMutex; // REST worker updates, caller threads copy
    CommChannelStatistics m_commStats{0, 0, 2};
};

} // namespace tandrel::rest
