#include "ConferenceServiceImpl.h"

#include "ServerThread.h"
#include "TestCertificates.h"

#include <json/reader.h>
#include <json/writer.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace kc::testing {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // The size test must come first: std::equal reads as many characters of b as a has. The lambda
    // takes unsigned char because std::tolower is undefined for negative values.
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                  return std::tolower(x) == std::tolower(y);
              });
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The client writes its bodies with jsoncpp's styled form; answer the same way.
std::string serialise(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, value) + "\n";
}

// Sends the first `sent` bytes of a body announced with its whole length, then
// makes httplib drop the connection by failing the provider.
void sendCut(httplib::Response& response, std::string body, const std::string& type, std::size_t sent)
{
    const std::size_t length = body.size();
    // The provider runs after this function has returned and httplib stores it in a copyable
    // std::function, so the body is kept alive by a shared pointer.
    auto content = std::make_shared<std::string>(std::move(body));
    sent = std::min(sent, length);
    response.set_content_provider(length, type, [content, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < sent)
            sink.write(content->data() + offset, sent - offset);
        return false;
    });
}

// Sets the status and sends the body, damaged as the fault asks. EmptyBody sets only the status,
// so neither content nor a content type is given to httplib.
void sendWithFault(httplib::Response& response, int http, std::string body, ScriptedAnswer::Fault fault)
{
    static const std::string kJson = "application/json";
    response.status = http;
    switch (fault) {
    case ScriptedAnswer::Fault::None:
        response.set_content(body, kJson.c_str());
        return;
    case ScriptedAnswer::Fault::EmptyBody:
        return;
    case ScriptedAnswer::Fault::MalformedBody:
        // Half an object is never valid JSON, whatever the answer held.
        response.set_content("{" + body.substr(0, body.size() / 2), kJson.c_str());
        return;
    case ScriptedAnswer::Fault::TruncatedBody: {
        // Taken before the body is moved away. A body of 10 bytes is announced as 10 and cut after
        // 5.
        const std::size_t half = body.size() / 2;
        sendCut(response, std::move(body), kJson, half);
        return;
    }
    case ScriptedAnswer::Fault::DropAfterHeaders:
        sendCut(response, std::move(body), kJson, 0);
        return;
    }
}

} // namespace

std::string normalisedEmail(const std::string& email)
{
    const auto first = email.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = email.find_last_not_of(" \t\r\n");
    std::string out = email.substr(first, last - first + 1);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Strict decoder: the length must be a multiple of 4, and line breaks or other characters outside
// the alphabet give nullopt. Empty text is valid and decodes to an empty string.
std::optional<std::string> decodeBase64(const std::string& text)
{
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const bool last = i + 4 == text.size();
            // Padding counts only in the last group, as its fourth character or its third and
            // fourth together. An '=' elsewhere falls through to the alphabet search, is not found
            // there and rejects the text.
            if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
                ++padding;
                value <<= 6;
                continue;
            }
            const auto index = kAlphabet.find(c);
            if (index == std::string::npos || padding > 0)
                return std::nullopt;
            value = (value << 6) | static_cast<unsigned>(index);
        }
        // The four characters now form 24 bits, and each '=' drops one byte from the end. "TWE="
        // gives 0x4D6100 with one padding, so 0x4D and 0x61 are kept: "Ma".
        out.push_back(static_cast<char>((value >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

// Returns the first match, ignoring case. A missing header and one with an empty value both give
// an empty string; hasHeader tells them apart.
std::string ConferenceRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return {};
}

bool ConferenceRequest::hasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

ConferenceService::Impl::Impl(Options opts) : m_options(std::move(opts))
{
    registerRoutes();
}

// Sleeps for the delay and returns true, or returns false as soon as stop() raises m_stopping. If
// the flag is already up it does not sleep at all. Call it without holding m_mutex, or other
// requests would wait too.
bool ConferenceService::Impl::waitUnlessStopping(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopSignal.wait_for(lock, delay, [this] { return m_stopping; });
}

// Finds the script for a request, searching from the newest so that a later script overrides an
// earlier one. An empty method matches any, and the pattern must match the whole apiPath. The
// caller must hold m_mutex, since this changes the counters.
std::optional<ScriptedAnswer> ConferenceService::Impl::takeScript(const std::string& method,
                                                                  const std::string& apiPath)
{
    for (auto it = m_scripts.rbegin(); it != m_scripts.rend(); ++it) {
        // A count of 0 is used up and a negative one never runs out. With times at 2, two requests
        // take this script (2 to 1, 1 to 0) and the third falls through to older ones.
        if (it->answer.times == 0)
            continue;
        if (!it->method.empty() && it->method != method)
            continue;
        if (!std::regex_match(apiPath, it->pattern))
            continue;
        if (it->answer.times > 0)
            --it->answer.times;
        return it->answer;
    }
    return std::nullopt;
}

// Checks the Authorization headers and points account at the matching entry in m_accounts, so the
// caller must hold m_mutex for as long as it uses the pointer. Look at the result before the
// account: when a second header fails, account may still point to the first one's owner. A scheme
// other than Basic or Bearer counts as Invalid.
ConferenceService::Impl::Credentials ConferenceService::Impl::authenticate(const httplib::Request& request,
                                                                           StoredAccount*& account)
{
    account = nullptr;
    Credentials result = Credentials::Absent;
    for (const auto& [name, value] : request.headers) {
        if (!equalsIgnoringCase(name, "Authorization"))
            continue;
        StoredAccount* found = nullptr;
        if (startsWithIgnoringCase(value, "Basic ")) {
            const auto decoded = decodeBase64(value.substr(6));
            // Text that does not decode is treated like text without a colon. The split is at the
            // first colon, so the part after it may contain more of them. That part is compared
            // directly with the stored passwordHash; nothing is hashed here.
            const auto colon = decoded ? decoded->find(':') : std::string::npos;
            if (colon != std::string::npos) {
                const auto it = m_accounts.find(normalisedEmail(decoded->substr(0, colon)));
                if (it != m_accounts.end() && it->second.passwordHash == decoded->substr(colon + 1))
                    found = &it->second;
            }
        } else if (startsWithIgnoringCase(value, "Bearer ")) {
            // The scheme name ignores case, but the token must match exactly. A token whose email
            // has no account is Invalid.
            const std::string token = value.substr(7);
            const auto owner = m_bearerTokens.find(token);
            if (!token.empty() && owner != m_bearerTokens.end()) {
                const auto it = m_accounts.find(owner->second);
                if (it != m_accounts.end())
                    found = &it->second;
            }
        }
        // Every credential presented must hold: a wrong one is never outvoted.
        if (!found)
            return Credentials::Invalid;
        account = found;
        result = Credentials::Valid;
    }
    return result;
}

void ConferenceService::Impl::dispatch(const httplib::Request& request, httplib::Response& response)
{
    ConferenceRequest record;
    record.method = request.method;
    record.target = request.target;
    record.path = request.path;
    const auto question = request.target.find('?');
    if (question != std::string::npos)
        record.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers)
        record.headers.emplace(name, value);
    record.body = request.body;
    const std::string& base = m_options.basePath;
    // With a basePath of "/api", "/api/x" gets the apiPath "/x". Outside the base apiPath stays
    // empty, and neither scripts nor routes apply.
    const bool underBase = request.path.compare(0, base.size(), base) == 0;
    record.apiPath = underBase ? request.path.substr(base.size()) : std::string();

    std::optional<ScriptedAnswer> script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before anything is answered, so tests also see requests whose answer is
        // delayed, cut or refused.
        m_requests.push_back(record);
        m_requestArrived.notify_all();

        // Files are looked up by the full path, base included, and only for GET. They come before
        // scripts, so a request for a file does not use up a script's count.
        const auto file = m_files.find(request.path);
        if (file != m_files.end() && request.method == "GET") {
            response.status = 200;
            if (file->second.stall.count() > 0) {
                sendStalled(response, file->second);
                return;
            }
            // A negative cutAt sends the whole file; 0 announces the length and sends no content.
            if (file->second.cutAt >= 0)
                sendCut(response, file->second.content, file->second.contentType,
                        static_cast<std::size_t>(file->second.cutAt));
            else
                response.set_content(file->second.content, file->second.contentType.c_str());
            return;
        }
        if (underBase)
            script = takeScript(request.method, record.apiPath);
    }

    // The wait happens between the two locked sections, so other requests are served meanwhile. If
    // the service stops during it, the request ends without a scripted or routed answer.
    if (script && script->delay.count() > 0 && !waitUnlessStopping(script->delay))
        return;
    // An error status or a body of its own makes the script replace the route: no handler runs and
    // no account state changes. Other scripts let the route run and are overlaid on its reply
    // further down.
    if (script && (script->httpStatus >= 400 || script->body)) {
        Json::Value body;
        body["StatusCode"] = script->statusCode.value_or(0);
        body["Description"] = script->description.value_or("Scripted failure");
        sendWithFault(response, script->httpStatus, script->body.value_or(serialise(body)), script->fault);
        return;
    }

    Reply reply = status(0, "Not found", 404);
    {
        // Held until the handler returns, which keeps call.account valid and runs handlers one at
        // a time. A handler must therefore not lock m_mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Route& route : m_routes) {
            // A successful match leaves iterators into call.apiPath in call.match, so that string
            // must stay unchanged while the handler uses the match.
            Call call{request, {}, record.apiPath, {}, false, nullptr};
            if (!underBase || route.method != request.method
                || !std::regex_match(call.apiPath, call.match, route.pattern))
                continue;
            // Wrong credentials are refused even on routes that need none, while absent ones are
            // refused only where Auth::Required is set. This runs before the body check, so a bad
            // login with a bad body gets 401, not 400.
            const Credentials credentials = authenticate(request, call.account);
            if (credentials == Credentials::Invalid
                || (route.auth == Auth::Required && credentials != Credentials::Valid)) {
                reply = status(2, "Authorization has been denied for this request.", 401);
                response.set_header("WWW-Authenticate", "Basic realm=\"conference\"");
                break;
            }
            if (!request.body.empty()) {
                Json::CharReaderBuilder builder;
                std::string errors;
                std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                call.jsonBody = reader->parse(request.body.data(), request.body.data() + request.body.size(),
                                              &call.json, &errors);
            }
            // Only POST insists on an object: "[1]" parses but still gets 400. For other methods a
            // body that fails to parse just leaves jsonBody false for the handler to see.
            if (request.method == "POST" && !(call.jsonBody && call.json.isObject())) {
                reply = status(0, "The request body is not a JSON object.", 400);
                break;
            }
            reply = route.handler(call);
            break;
        }
    }

    // The script's HTTP status replaces the route's, even a 401 or 404; StatusCode and Description
    // change only when the script sets them.
    if (script) {
        reply.http = script->httpStatus;
        if (script->statusCode)
            reply.body["StatusCode"] = *script->statusCode;
        if (script->description)
            reply.body["Description"] = *script->description;
    }
    // A fault can also hit a routed reply. The handler has then done its work although the client
    // gets a broken answer.
    sendWithFault(response, reply.http, serialise(reply.body),
                  script ? script->fault : ScriptedAnswer::Fault::None);
}

ConferenceService::ConferenceService() : ConferenceService(Options{}) {}

ConferenceService::ConferenceService(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

ConferenceService::~ConferenceService() { stop(); }

// Returns true at once when already running; otherwise builds a new server and thread. Routes,
// scripts and recorded requests live in Impl and carry over a restart.
bool ConferenceService::start()
{
    if (m_impl->m_thread && m_impl->m_thread->running())
        return true;
    Options& options = m_impl->m_options;
    if (options.tls) {
        // If either path is missing both are replaced, because a key works only with its own
        // certificate.
        if (options.certFile.empty() || options.keyFile.empty()) {
            const TestCertificates& certificates = TestCertificates::instance();
            options.certFile = certificates.certFile();
            options.keyFile = certificates.keyFile();
        }
        m_impl->m_server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    } else {
        m_impl->m_server = std::make_unique<httplib::Server>();
    }
    if (!m_impl->m_server->is_valid())
        return false;
    Impl* impl = m_impl.get();
    const auto handler = [impl](const httplib::Request& request, httplib::Response& response) {
        impl->dispatch(request, response);
    };
    // The patterns accept any path, so dispatch also records requests that no route knows and
    // answers them with its own JSON 404.
    m_impl->m_server->Get(".*", handler);
    m_impl->m_server->Post(".*", handler);
    m_impl->m_server->Put(".*", handler);
    m_impl->m_server->Delete(".*", handler);
    {
        // Lowered before the thread starts; after an earlier stop() the flag is still up and would
        // end each delay at once.
        std::lock_guard<std::mutex> lock(m_impl->m_stopMutex);
        m_impl->m_stopping = false;
    }
    m_impl->m_thread = std::make_unique<ServerThread>(*m_impl->m_server);
    return m_impl->m_thread->start(options.port) > 0;
}

void ConferenceService::stop()
{
    if (!m_impl->m_thread)
        return;
    {
        // The flag is set under the mutex so that a handler about to wait cannot miss it. Handlers
        // must be woken before the thread is stopped, or a long delay would hold up the shutdown.
        std::lock_guard<std::mutex> lock(m_impl->m_stopMutex);
        m_impl->m_stopping = true;
    }
    m_impl->m_stopSignal.notify_all();
    m_impl->m_thread->stop();
}

int ConferenceService::port() const { return m_impl->m_thread ? m_impl->m_thread->port() : -1; }

std::string ConferenceService::origin() const { return m_impl->origin(); }

// Before the first start() the port is -1, so URLs built from this are usable only once the server
// runs.
std::string ConferenceService::Impl::origin() const
{
    const int port = m_thread ? m_thread->port() : -1;
    return std::string(m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

std::string ConferenceService::Impl::viewerUrl(const std::string& sessionId) const
{
    return origin() + "/join/" + sessionId;
}

std::string ConferenceService::baseUrl() const { return origin() + m_impl->m_options.basePath; }

// Derives 16 bytes with PBKDF2-HMAC-SHA1 over 1000 rounds, salted with the email, and writes them
// as 32 upper-case hex digits. The email is used exactly as given, so a different case yields a
// different hash.
std::string ConferenceService::passwordHash(const std::string& email, const std::string& password)
{
    unsigned char key[16];
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(email.data()), static_cast<int>(email.size()),
                           1000, sizeof key, key);
    std::string hex;
    char digits[3];
    for (unsigned char byte : key) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return hex;
}

void ConferenceService::addIdpToken(const std::string& idpToken, const std::string& email)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_idpTokens[idpToken] = normalisedEmail(email);
}

// Adding a known token again moves it to the new email. The account is looked up at each request,
// not here.
void ConferenceService::addBearerToken(const std::string& token, const std::string& email)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_bearerTokens[token] = normalisedEmail(email);
}

// The pattern is matched against the path without basePath. A malformed one makes std::regex
// throw, and no script is added.
void ConferenceService::script(const std::string& method, const std::string& pathPattern, ScriptedAnswer answer)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_scripts.push_back({method, std::regex(pathPattern), std::move(answer)});
}

void ConferenceService::clearScripts()
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_scripts.clear();
}

// Sends the first cutAt bytes, holds the connection open for the stall and then drops it. The
// limit is clamped to the content: -1 sends 0 bytes, and 100 on a file of 40 bytes sends 40.
void ConferenceService::Impl::sendStalled(httplib::Response& response, const ServedFile& file)
{
    // A copy, because the provider runs after dispatch has released m_mutex, when a test may
    // already have replaced the file.
    auto content = std::make_shared<std::string>(file.content);
    const std::size_t sent = std::min<std::size_t>(static_cast<std::size_t>(std::max(0L, file.cutAt)), content->size());
    const auto stall = file.stall;
    response.set_content_provider(content->size(), file.contentType,
                                  [this, content, sent, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset < sent)
                                          sink.write(content->data() + offset, sent - offset);
                                      waitUnlessStopping(stall);
                                      return false;
                                  });
}

// The path is the full request path, and serving it again replaces the earlier file. With a stall
// of 0 dispatch treats it as an ordinary cut file, where a negative sentBefore means the whole
// content.
void ConferenceService::serveStalledFile(const std::string& path, std::string content, long sentBefore,
                                         std::chrono::milliseconds stall)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_files[path] = {std::move(content), "application/octet-stream", sentBefore, stall};
}

void ConferenceService::serveFile(const std::string& path, std::string content, std::string contentType, long cutAt)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_files[path] = {std::move(content), std::move(contentType), cutAt};
}

std::vector<ConferenceRequest> ConferenceService::requests() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_requests;
}

// Take this count before triggering an action and pass it to waitForRequest as from, so older
// requests are skipped. A count taken before clearRequests no longer fits.
std::size_t ConferenceService::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_requests.size();
}

void ConferenceService::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    m_impl->m_requests.clear();
}

// Returns a copy of the first matching request at index from or later, or nullopt after the
// timeout. A match means the request has arrived, not that its handler has run or its answer was
// sent.
std::optional<ConferenceRequest> ConferenceService::waitForRequest(const std::string& method,
                                                                 const std::string& pathPattern,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::size_t from) const
{
    const std::regex pattern(pathPattern);
    std::optional<ConferenceRequest> found;
    std::unique_lock<std::mutex> lock(m_impl->m_mutex);
    // The predicate runs before the first wait, so a request already recorded is found at once,
    // and each arrival triggers a new scan.
    m_impl->m_requestArrived.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < m_impl->m_requests.size(); ++i) {
            const ConferenceRequest& request = m_impl->m_requests[i];
            // Requests outside basePath have no apiPath and are matched by their full path.
            const std::string& path = request.apiPath.empty() ? request.path : request.apiPath;
            if ((method.empty() || request.method == method) && std::regex_match(path, pattern)) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<CrashLogUpload> ConferenceService::crashLogs() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_crashLogs;
}

} // namespace kc::testing
