#pragma once

#include "rest/CurlHandler.h"
#include "rest/RestJsonParser.h"
#include "tandrel/RestTypes.h"

#include <json/value.h>

#include <atomic>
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
    };
    // Runs the request into its slot and returns the slot's ConferenceInfo
    // status record, its HttpResponseCode set. `target`, when given, receives
    // the answer's StatusCode and Description and the HTTP code as well (the
    // records of the VOIP and sign-on requests).
    ServerResponse* Perform(const Request& request, ServerResponse* target = nullptr);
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

    // The log dumps.
    static void LogServerResponse(const ServerResponse& response, uint64_t receivedBytes, int level);
    static void DisplayStats(const ConferenceInfo& record);
    static std::string base64_encode(const unsigned char* bytes, uint32_t length);

private:
    struct Credentials {
        std::string userName, password, token;
    };
    Credentials credentials() const;

    RestJsonParser m_parsers[kSlotCount];
    std::string m_response; // the response buffer of every REST request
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
};

} // namespace tandrel::rest
