/*
 * Answers token exchange and refresh requests over HTTPS from in-memory sets of known tokens, and
 * records what it was asked. The handler installed by start passes each POST or GET to answer,
 * which does its whole work under m_mutex, the lock the scripting and inspection methods take too.
 * Tokens, scripted failures, the request record and the counter outlive stop, so a restarted
 * instance carries on with them.
 */
#include "IdentityService.h"

#include "ServerThread.h"
#include "TestCertificates.h"

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

namespace kc::testing {
namespace {

std::string compact(const Json::Value& value)
{
    // An empty indentation makes the writer put everything on one line.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string errorBody(int status, const std::string& message)
{
    // The status is repeated inside the body: 400 with "API key not valid" gives
    // {"error":{"code":400,"message":"API key not valid"}}.
    Json::Value error;
    error["error"]["code"] = status;
    error["error"]["message"] = message;
    return compact(error);
}

bool parseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::istringstream stream(text);
    std::string errors;
    // Valid JSON that is not an object is refused too, because looking up a member by name in an
    // array or a number is an error in JsonCpp.
    return Json::parseFromStream(builder, stream, &value, &errors) && value.isObject();
}

} // namespace

IdentityService::IdentityService(std::string apiKey) : m_apiKey(std::move(apiKey)) {}

// The handler captures `this`, so serving has to end before the members go.
IdentityService::~IdentityService() { stop(); }

bool IdentityService::start()
{
    const TestCertificates& certificates = TestCertificates::instance();
    m_server = std::make_unique<httplib::SSLServer>(certificates.certFile().c_str(),
                                                    certificates.keyFile().c_str());
    if (!m_server->is_valid())
        return false;
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        // These defaults stand when answer returns early for a path it does not know.
        int status = 404;
        std::string reply = errorBody(404, "NOT_FOUND");
        answer(request.path, request.get_param_value("key"), request.get_header_value("Content-Type"),
               request.body, status, reply);
        response.status = status;
        response.set_content(reply, "application/json");
    };
    // The catch-all pattern brings unknown paths to the handler as well, so they are recorded. The
    // method is not passed on, so a GET is judged like a POST.
    m_server->Post(".*", handler).Get(".*", handler);
    m_thread = std::make_unique<ServerThread>(*m_server);
    return m_thread->start(0) > 0;
}

void IdentityService::stop()
{
    if (m_thread)
        m_thread->stop();
    m_thread.reset();
}

// It is -1 before start and after stop, so baseUrl is usable only in between.
int IdentityService::port() const { return m_thread ? m_thread->port() : -1; }

std::string IdentityService::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port()); }

std::string IdentityService::caFile() const { return TestCertificates::instance().caFile(); }

void IdentityService::addCustomToken(const std::string& customToken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_customTokens.insert(customToken);
}

void IdentityService::failNext(const std::string& path, int status, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier script for the path instead of adding to it: 503 twice followed by 500
    // once leaves a single 500. Only the two token paths get as far as the failure lookup.
    m_failures[path] = Failure{status, times};
}

std::vector<IdentityRequest> IdentityService::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool IdentityService::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts from construction, not from this call, and includes refused and unknown requests. If
    // enough have already arrived it returns at once.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void IdentityService::answer(const std::string& path, const std::string& apiKey,
                             const std::string& contentType, const std::string& body, int& status,
                             std::string& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(IdentityRequest{path, apiKey, contentType, body});
    m_changed.notify_all();

    const bool exchange = path == kVerifyCustomTokenPath;
    if (!exchange && path != kRefreshTokenPath)
        return;
    auto failure = m_failures.find(path);
    // A scripted failure comes before the key and body checks and leaves the tokens alone, so a
    // refresh token sent with it still works on a retry. A used-up entry stays in the map with
    // times at 0 and is passed over.
    if (failure != m_failures.end() && failure->second.times > 0) {
        --failure->second.times;
        status = failure->second.status;
        reply = errorBody(status, "SCRIPTED_FAILURE");
        return;
    }
    // Holds for each refusal below; only a request that reaches the end turns it into 200.
    status = 400;
    if (apiKey != m_apiKey) {
        reply = errorBody(400, "API key not valid");
        return;
    }
    Json::Value answer;
    if (exchange) {
        Json::Value request;
        // The content type must match exactly, without parameters. A custom token is not used up,
        // so it can be exchanged again.
        if (contentType != "application/json" || !parseJson(body, request) ||
            !request["returnSecureToken"].isBool() || !request["returnSecureToken"].asBool() ||
            !request["token"].isString() || !m_customTokens.count(request["token"].asString())) {
            reply = errorBody(400, "INVALID_CUSTOM_TOKEN");
            return;
        }
        const std::string n = std::to_string(++m_issued);
        answer["idToken"] = "exchange-id-" + n;
        answer["refreshToken"] = "refresh-" + n;
        answer["expiresIn"] = "3600";
        m_refreshTokens.insert("refresh-" + n);
    } else {
        httplib::Params form;
        httplib::detail::parse_query_text(body, form);
        auto grant = form.find("grant_type");
        auto token = form.find("refresh_token");
        if (contentType != "application/x-www-form-urlencoded" || grant == form.end() ||
            grant->second != "refresh_token" || token == form.end() ||
            !m_refreshTokens.count(token->second)) {
            reply = errorBody(400, "INVALID_REFRESH_TOKEN");
            return;
        }
        // Each refresh token works once. After an exchange issues refresh-1, refreshing with it
        // issues refresh-id-2 and refresh-2, and sending refresh-1 again gets 400. Both branches
        // share the counter.
        m_refreshTokens.erase(token->second);
        const std::string n = std::to_string(++m_issued);
        answer["id_token"] = "refresh-id-" + n;
        answer["refresh_token"] = "refresh-" + n;
        answer["expires_in"] = "3600";
        m_refreshTokens.insert("refresh-" + n);
    }
    status = 200;
    reply = compact(answer);
}

} // namespace kc::testing
