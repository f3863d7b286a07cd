// Account, identity and single-sign-on requests.

#include "rest/RequestExport.h"
#include "rest/RestLog.h"
#include "tandrel/RestRequests.h"

namespace tandrel::rest {

using namespace tandrel::base;

// A GET whose answer goes into slot 0. The returned record is the parser's own, so the next
// request into that slot overwrites it. The user name is escaped to stay within one path segment.
ServerResponse* Conference::RecoverPasswordfromUsername(const std::string& userName)
{
    return SimpleRequest(__func__, false, "/api/account/" + Segment(userName) + "/password/recover");
}

// Shares slot 0 with RecoverPasswordfromUsername, so either call replaces the result the other
// returned.
ServerResponse* Conference::RequestVideoAccess(const std::string& userName)
{
    return SimpleRequest(__func__, false, "/api/account/" + Segment(userName) + "/video/enable");
}

// The result is slot 6's user record. After a failure it holds the reset fields plus the status
// that Perform wrote into its Response.
SSOUser* Conference::ValidateIDPToken(const std::string& token, const std::string& identityProviderId)
{
    Request request;
    request.name = __func__;
    request.post = true;
    request.path = "/api/meeting/idp/token/validate";
    request.body = RestJsonParser::BuildIdpTokenJson(token, identityProviderId);
    request.slot = kSSOUser;
    // Neither Basic authentication nor the stored bearer token is sent; the token to check travels
    // in the POST body.
    request.credentials = false;
    request.logEntry = false;
    // A failed request must not hand back the user of an earlier answer.
    m_parsers[kSSOUser].ResetResponseRecords();
    SSOUser* user = m_parsers[kSSOUser].GetSSOUser();
    // Perform returns the slot's ConferenceInfo status, which is dropped here; passing the user's
    // Response as target is what gets the status and HTTP code to the caller.
    Perform(request, &user->Response);
    return user;
}

IDPResponse* Conference::GetIDPInfo(const std::string& email)
{
    Request request;
    request.name = __func__;
    request.post = true;
    request.path = "/api/meeting/idp/get";
    request.body = RestJsonParser::BuildIdpInfoJson(email);
    request.slot = kIDPResponse;
    request.credentials = false;
    request.logEntry = false;
    // Cleared for the same reason as in ValidateIDPToken: a failed lookup must not return the
    // previous email's provider.
    m_parsers[kIDPResponse].ResetResponseRecords();
    IDPResponse* idp = m_parsers[kIDPResponse].GetIDPResponse();
    Perform(request, &idp->Response);
    return idp;
}

// Returns the kept account record, not the bare answer: new tokens go into m_keptAccount first,
// then that record is copied over slot 1 with this request's status put back.
ConferenceInfo* Conference::GetServerDetails(const std::string& first, const std::string& second)
{
    Request request;
    request.name = __func__;
    request.path = "/api/meeting/participant/" + Segment(first) + "/" + Segment(second) + "/jwtoken/get";
    request.slot = kDetails;
    request.dumpLevel = -1;
    Perform(request);
    ConferenceInfo* info = m_parsers[kDetails].GetConferenceInfo();
    // Only an answer carries new tokens: after a failure the slot holds older
    // values (or none), which must not overwrite the kept ones.
    if (IsOkHttp(info->Response.HttpResponseCode)) {
        m_keptAccount.PrimaryChannelJWToken = info->PrimaryChannelJWToken;
        m_keptAccount.SecondaryChannelJWToken = info->SecondaryChannelJWToken;
        m_keptAccount.ChannelApiKey = info->ChannelApiKey;
        // The kept server list stays and only its tokens and key change: a server with IsPrimary
        // set takes the primary token, the others take the secondary one.
        for (MeetingServer& server : m_keptAccount.MeetingServerList) {
            server.JWToken = server.IsPrimary ? info->PrimaryChannelJWToken : info->SecondaryChannelJWToken;
            server.APIKey = info->ChannelApiKey;
        }
    }
    // Copied out because the next assignment replaces the whole record, Response included.
    const ServerResponse own = info->Response;
    *info = m_keptAccount;
    // After an HTTP 500, for example, the caller gets the kept account unchanged, with 500 in its
    // Response.
    info->Response = own;
    LogServerResponse(info->Response, info->ResponseSize, LOG_INFO);
    return info;
}

// The answer lands in slot 0 and m_keptAccount is not touched; of the requests here, only
// GetServerDetails updates the kept tokens.
ServerResponse* Conference::RefreshJWTokens(const std::string& first, const std::string& second,
                                            const std::string& third, JWTokenRefreshType type)
{
    return SimpleRequest(__func__, true,
                         "/api/meeting/participant/" + Segment(first) + "/" + Segment(second) + "/" +
                             Segment(third) + "/jwtokens/refresh",
                         RestJsonParser::BuildJWTokenRefreshJson(type));
}

} // namespace tandrel::rest

using namespace tandrel::rest;

TANDREL_EXPORT ServerResponse* RecoverPasswordfromUsername(RestHandle handle, std::string userName,
                                                           CallbackInfo_s callback)
{
    // The lambda captures by value because the request runs on the REST worker thread and needs
    // its own copies of the arguments.
    return RequestExport<ServerResponse>(__func__, handle, StateClass::A, callback,
                                         [=](Conference& c) { return c.RecoverPasswordfromUsername(userName); });
}

TANDREL_EXPORT ServerResponse* RequestVideoAccess(RestHandle handle, std::string userName, CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::A, callback,
                                         [=](Conference& c) { return c.RequestVideoAccess(userName); });
}

TANDREL_EXPORT SSOUser* ValidateIDPToken(RestHandle handle, std::string token, std::string identityProviderId,
                                         CallbackInfo_s callback)
{
    return RequestExport<SSOUser>(__func__, handle, StateClass::A, callback,
                                  [=](Conference& c) { return c.ValidateIDPToken(token, identityProviderId); });
}

TANDREL_EXPORT IDPResponse* GetIDPInfo(RestHandle handle, std::string email, CallbackInfo_s callback)
{
    return RequestExport<IDPResponse>(__func__, handle, StateClass::A, callback,
                                      [=](Conference& c) { return c.GetIDPInfo(email); });
}

TANDREL_EXPORT ConferenceInfo* GetServerDetails(RestHandle handle, std::string first, std::string second,
                                                CallbackInfo_s callback)
{
    return RequestExport<ConferenceInfo>(__func__, handle, StateClass::B, callback,
                                         [=](Conference& c) { return c.GetServerDetails(first, second); });
}

TANDREL_EXPORT ServerResponse* RefreshJWTokens(RestHandle handle, std::string sessionId, std::string meetingId,
                                               std::string participantId, JWTokenRefreshType type,
                                               CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::B, callback, [=](Conference& c) {
        // The order fixes the path: ids S, M and P give
        // /api/meeting/participant/S/M/P/jwtokens/refresh.
        return c.RefreshJWTokens(sessionId, meetingId, participantId, type);
    });
}
