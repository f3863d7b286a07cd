/*
 * Runs a conference's REST requests and holds the settings that requests and channel listeners
 * share. A request method fills a Request and passes it to Perform, which sends it, parses the
 * answer into the parser of the request's slot and returns a pointer into that record.
 * GetAccountDetails stores the credentials and a copy of the account, which PerformDetails later
 * merges with newer answers, so it belongs before them. The settings mutex covers configuration,
 * tokens and credentials only; the response buffer and parsers are used without it, so requests
 * must run one at a time.
 */
#include "rest/Conference.h"

#include "rest/Base64.h"
#include "rest/DetailsMerge.h"
#include "rest/RestLog.h"

#include <cstdio>
#include <memory>

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

constexpr long kRestTimeoutSeconds = 15;
// Starting a meeting sets up its conference on the service side: allow 60 s.
constexpr long kMeetingStartTimeoutSeconds = 60;
const char kIncompleteAnswer[] = "Incomplete or invalid answer from the service";

bool isSuccessStatus(uint32_t status) { return status >= 200 && status < 300; }

} // namespace

// The transfers are built from m_config, not from the argument, so m_config must stay declared
// before them: members are initialized in declaration order. Each channel transfer has a different
// one of the three flags set.
Conference::Conference(const RestAPIConfig& config)
    : m_config(config)
    , m_rest(m_config, kRestTimeoutSeconds)
    , m_ctrlIntrptTransfer(m_config, 0, true, false, false)
    , m_presenterRoleTransfer(m_config, 0, false, true, false)
    , m_keyFrameTransfer(m_config, 0, false, false, true)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    // Gives the kept response defined values, since PerformDetails hands this record to the merge
    // even if no account has been fetched yet.
    m_keptAccount.Response = ServerResponse{0, 0, 0, {}};
}

Conference::~Conference()
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
}

// Replaces the whole structure under the lock. No restart flag is raised here, unlike in
// ChangeAuthTokenSetting, so a running listen loop is not told to reconnect.
void Conference::SetCtrlIntrpConfig(const CtrlIntrpConfig& config)
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    m_ctrlIntrp = config;
}

void Conference::SetPresenterRoleConfig(const PresenterRoleConfig& config)
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    m_presenterRole = config;
}

void Conference::SetKeyFrameRequestConfig(const KeyFrameRequestConfig& config)
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    m_keyFrameRequest = config;
}

// Stores the proxy in m_config for transfers created later by Perform, and passes it to the four
// existing ones. The restart flags come last, so that a loop reacting to them already finds the
// new settings.
void Conference::ChangeProxySettings(const ProxySetting& proxy)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        m_config.enableProxy = proxy.enableProxy;
        m_config.proxyURL = proxy.proxyURL;
        m_config.proxyUserName = proxy.proxyUserName;
        m_config.proxyPassword = proxy.proxyPassword;
        m_listenerProxy = proxy;
    }
    for (CurlHandler* transfer : {&m_rest, &m_ctrlIntrptTransfer, &m_presenterRoleTransfer, &m_keyFrameTransfer})
        transfer->ChangeProxySetting(proxy);
    for (auto& restart : m_restart)
        restart = true;
}

void Conference::ChangeAuthTokenSetting(const AuthTokenSetting& tokens)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        // The token array is positional: 0 is for control interrupts, 1 for presenter events and 3
        // for key-frame requests. Index 2 is not read here.
        m_ctrlIntrp.securityToken = tokens.tokens[0];
        m_presenterRole.eventsSecurityToken = tokens.tokens[1];
        m_keyFrameRequest.securityToken = tokens.tokens[3];
    }
    for (auto& restart : m_restart)
        restart = true;
}

// Returns a copy, as do the getters below, so the caller can read the strings without the lock
// while another thread replaces them.
CtrlIntrpConfig Conference::ctrlIntrpConfig() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_ctrlIntrp;
}

PresenterRoleConfig Conference::presenterRoleConfig() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_presenterRole;
}

KeyFrameRequestConfig Conference::keyFrameRequestConfig() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_keyFrameRequest;
}

ProxySetting Conference::listenerProxy() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_listenerProxy;
}

Conference::Credentials Conference::credentials() const
{
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_credentials;
}

// Sends one request and waits for its answer. Without a target the result points into the slot's
// record, which the next request on that slot overwrites; with a target the status fields are
// copied there and outlive it.
ServerResponse* Conference::Perform(const Request& request, ServerResponse* target)
{
    if (request.logEntry)
        RLOG(LOG_INFO, " %d:%s", __LINE__, request.name);
    const std::string body = request.post ? RestJsonParser::StyledText(request.body) : std::string();
    std::string url;
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        url = m_config.serverURL + request.path;
    }
    RLOG(LOG_DEBUG, "serverPath: %s", url.c_str());

    // credentials() locks the settings mutex itself. The mutex is not recursive, so this call must
    // stay outside the locked blocks above and below.
    Credentials auth = request.credentials ? credentials() : Credentials();
    // Replaces only the token; a user name and password taken from the account stay in place.
    if (!request.bearerToken.empty())
        auth.token = request.bearerToken;
    std::unique_ptr<CurlHandler> own;
    // A separate transfer leaves the options of the shared one alone. It is built under the lock
    // because its constructor reads m_config, and it lives until this call returns.
    if (request.ownTransfer) {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        own = std::make_unique<CurlHandler>(m_config, kRestTimeoutSeconds);
    }
    CurlHandler& transfer = own ? *own : m_rest;
    transfer.Curl_Set_Options(auth.userName, auth.password, auth.token, request.timeoutSeconds > 0,
                              request.timeoutSeconds);
    if (request.post)
        transfer.Curl_POST_Request_Options(url, body, auth.token);
    else
        transfer.Curl_GET_Request_Options(url, auth.token);
    m_response.clear();
    const uint32_t status = transfer.Curl_Write_Data_From_Server(m_response);

    RestJsonParser& parser = m_parsers[request.slot];
    ConferenceInfo* info = parser.GetConferenceInfo();
    // A transfer that broke after the headers delivered a partial body at best:
    // it is not parsed, so no half-read answer reaches the records.
    const bool complete = transfer.LastResult() == CURLE_OK;
    // Stays false for a broken transfer, an empty body and text the parser rejects, so the test
    // below covers all three.
    bool parsed = false;
    if (complete && !m_response.empty()) {
        parsed = parser.json_parse(m_response, request.resetFirst);
    } else if (!complete && !m_response.empty()) {
        RLOG(LOG_ERROR, "Discarding %zu bytes of an incomplete answer", m_response.size());
    }
    // A 2xx answer without a readable body must not pass for a success with the
    // status of an earlier answer (204 legitimately has no body).
    if (isSuccessStatus(status) && status != 204 && !parsed) {
        info->Response.StatusCode = 0;
        info->Response.Description = kIncompleteAnswer;
    }
    // Set after parsing and for every outcome, so the record shows this request's HTTP status even
    // when no body was read.
    info->Response.HttpResponseCode = status;
    m_lastAnswerParsed = parsed;
    ServerResponse* result = &info->Response;
    if (target) {
        target->StatusCode = info->Response.StatusCode;
        target->Description = info->Response.Description;
        target->HttpResponseCode = status;
        result = target;
    }
    // A negative level suppresses the dump; GetAccountDetails uses that and logs the response
    // itself.
    if (request.dumpLevel >= 0)
        LogServerResponse(*result, info->ResponseSize, request.dumpLevel);
    // Swapping with a temporary gives the memory back, whereas clear() would usually keep the
    // capacity of a large answer.
    std::string().swap(m_response);
    return result;
}

// The request must use the kDetails slot, because the merge reads that slot's record whatever the
// request says. It also relies on m_lastAnswerParsed, so no other request may come between Perform
// and the merge.
ConferenceInfo* Conference::PerformDetails(const Request& request, bool* incremental)
{
    const uint32_t status = Perform(request)->HttpResponseCode;
    ConferenceInfo* info = m_parsers[kDetails].GetConferenceInfo();
    const bool increment = MergeDetailsWithKept(*info, m_keptAccount, status, m_lastAnswerParsed);
    if (incremental)
        *incremental = increment;
    return info;
}

ConferenceInfo* Conference::GetAccountDetails(const std::string& userName, const std::string& password,
                                              const std::string& token)
{
    RLOG(LOG_INFO, " %d:%s", __LINE__, __func__);
    {
        // Stored before the request is sent, because Perform takes the credentials from this
        // member and not from the arguments.
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        m_credentials = Credentials{userName, password, token};
    }
    Request request;
    request.name = __func__;
    request.path = "/api/account/detail";
    request.slot = kDetails;
    request.logEntry = false;
    request.dumpLevel = -1;
    Perform(request);
    ConferenceInfo* info = m_parsers[kDetails].GetConferenceInfo();
    // A copy, because the slot's record is reused by the next details request while this one
    // remains the base for merging.
    m_keptAccount = *info;
    LogServerResponse(m_keptAccount.Response, m_keptAccount.ResponseSize, LOG_INFO);
    return info;
}

ServerResponse* Conference::StartConferenceMeeting(const std::string& sessionId, const System_Info* system)
{
    Request request;
    request.name = __func__;
    request.post = true;
    request.path = "/api/meeting/" + Segment(sessionId) + "/start";
    // A null system is allowed and sends the fields of a default System_Info.
    request.body = RestJsonParser::BuildSystemInfoJson(system ? *system : System_Info());
    request.timeoutSeconds = kMeetingStartTimeoutSeconds;
    return Perform(request);
}

ServerResponse* Conference::EndConferenceMeeting(const std::string& sessionId)
{
    Request request;
    request.name = __func__;
    request.path = "/api/meeting/" + Segment(sessionId) + "/end";
    return Perform(request);
}

// The description is cut to 512 bytes. With the fixed text and the widest numbers the block stays
// below 800 bytes, so the later lines are not lost from the 1024-byte buffer.
void Conference::LogServerResponse(const ServerResponse& response, uint64_t receivedBytes, int level)
{
    char text[1024];
    snprintf(text, sizeof text,
             "==================== ServerResponse ====================\n"
             "HTTP Response Code          : %u\n"
             "Response Code Received      : %d\n"
             "Response Message Received   : %.512s\n"
             "Received Buffer Size        : %llu\n",
             response.HttpResponseCode, response.StatusCode, response.Description.c_str(),
             static_cast<unsigned long long>(receivedBytes));
    // The text goes in as an argument, not as the format, so a percent sign in the service's
    // description is printed as it is.
    LogPrintf(level, __FILE__, "ServerResponse", __LINE__, "\n%s", text);
}

std::string Conference::base64_encode(const unsigned char* bytes, uint32_t length)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    return EncodeBase64(bytes, length);
}

} // namespace tandrel::rest
