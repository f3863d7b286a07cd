/*
 * Checks the HTTPS double of the conference service from outside, through an httplib client, and
 * through the double's own scripting and inspection calls. Each test gets its own running service
 * with two accounts, sends requests with the host's credentials or others, and reads the JSON
 * answers. An answer has two levels of result, the HTTP status and a StatusCode in the body, so a
 * test may need to look at both. The participant tests follow a fixed order: start the meeting,
 * add the user, then ask for details with the id that came back.
 */
#include "ConferenceService.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>

using namespace kc::testing;
using namespace std::chrono_literals;

namespace {

constexpr char kEmail[] = "host@kelmora.example";
constexpr char kPassword[] = "Secret-1";

// Bad JSON is reported with EXPECT_TRUE because the ASSERT macros return without a value, which
// this function cannot do; the caller goes on with whatever was read. The unique_ptr frees the
// reader, which newCharReader() hands over to its caller.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

class ConferenceServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AccountData host;
        host.email = kEmail;
        host.password = kPassword;
        host.apiToken = "host-api-token";
        // The returned data is kept instead of host, since tests need the session id and
        // conference code, which host never set.
        account = service.addAccount(host);
        AccountData other;
        other.email = "other@kelmora.example";
        other.password = "Other-2";
        service.addAccount(other);
        ASSERT_TRUE(service.start());
    }

    // Each call builds a new client, so no connection or setting carries over between requests.
    // Verification against the test CA is on, so a request also fails if the service's certificate
    // does not check out.
    std::unique_ptr<httplib::SSLClient> client() const
    {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service.port());
        c->set_ca_cert_path(TestCertificates::instance().caFile().c_str());
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(5, 0);
        return c;
    }

    // The password field of the Basic header carries the hash, not the clear password; the
    // credentials table below expects 401 for the clear one.
    httplib::Headers hostAuth() const
    {
        return {httplib::make_basic_authentication_header(kEmail, ConferenceService::passwordHash(kEmail, kPassword))};
    }

    httplib::Result postJson(const std::string& path, const std::string& body) const
    {
        return client()->Post(path.c_str(), hostAuth(), body, "application/json");
    }

    std::string detailsPath() const
    {
        return "/api/conference/" + account.sessionId + "/" + account.conferenceCode + "/detail/version/1";
    }

    ConferenceService service;
    AccountData account;
};

// The salt comes first in the call because the e-mail is the first argument. Sixteen bytes give
// the 32 upper-case hexadecimal digits compared here.
TEST_F(ConferenceServiceTest, PasswordHashIsPbkdf2OfThePasswordSaltedWithTheEmail)
{
    // PBKDF2-HMAC-SHA1("password", "salt", 1000 rounds, 16 bytes), computed independently.
    EXPECT_EQ(ConferenceService::passwordHash("salt", "password"), "6E209819C84476A5CF911B7E2E73DB2F");
}

// A 401 means the credentials were missing or not accepted; a 403 means they were valid but belong
// to an account that does not own the meeting. An anonymous path can be called without
// credentials, yet still answers 401 to wrong ones.
TEST_F(ConferenceServiceTest, CredentialsAreCheckedOnEveryPath)
{
    const std::string start = "/api/meeting/" + account.sessionId + "/start";
    const std::string otherHash = ConferenceService::passwordHash("other@kelmora.example", "Other-2");
    struct Case {
        const char* name;
        httplib::Headers headers;
        std::string path;
        int status;
    } cases[] = {
        {"no credentials", {}, "/api/account/detail", 401},
        {"clear password instead of its hash", {httplib::make_basic_authentication_header(kEmail, kPassword)},
         "/api/account/detail", 401},
        {"upper-case e-mail with the hash", {httplib::make_basic_authentication_header("HOST@kelmora.example",
             ConferenceService::passwordHash(kEmail, kPassword))}, "/api/account/detail", 200},
        {"bearer token", {{"Authorization", "Bearer host-api-token"}}, "/api/account/detail", 200},
        {"unknown bearer token", {{"Authorization", "Bearer forged"}}, "/api/account/detail", 401},
        {"another account's meeting", {httplib::make_basic_authentication_header("other@kelmora.example", otherHash)},
         "/api/meeting/" + account.sessionId + "/end", 403},
        {"anonymous details are allowed", {}, "/api/meeting/" + account.sessionId + "/detail", 200},
        {"wrong credentials on an anonymous path", {{"Authorization", "Bearer forged"}},
         "/api/meeting/" + account.sessionId + "/detail", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = client()->Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
    }
    const auto detail = client()->Get("/api/account/detail", hostAuth());
    const Json::Value body = parse(detail->body);
    EXPECT_EQ(body["StatusCode"].asInt(), 1);
    EXPECT_EQ(body["MeetingCodes"]["SessionID"].asString(), account.sessionId);
    EXPECT_TRUE(body["Access"]["IsTandrelEnabled"].asBool());
    EXPECT_EQ(postJson(start, "{}")->status, 200);
}

TEST_F(ConferenceServiceTest, RecordsEachRequestAsSent)
{
    // Passed to waitForRequest so that only requests recorded after this point can match.
    const std::size_t before = service.requestCount();
    const std::string body = "{\n   \"EmailAddress\" : \"host@kelmora.example\"\n}\n";
    ASSERT_TRUE(client()->Post("/api/meeting/idp/get?x=1", body, "application/json"));
    const auto request = service.waitForRequest("POST", "/api/meeting/idp/get", 2s, before);
    ASSERT_TRUE(request);
    // Equality holds only if the bytes are recorded as sent: parsing and writing the JSON again
    // could change the uneven spacing in body.
    EXPECT_EQ(request->body, body);
    EXPECT_EQ(request->query, "x=1");
    // The lower-case name finds the header httplib sent as Content-Type, so the lookup ignores
    // case.
    EXPECT_EQ(request->header("content-type"), "application/json");
    EXPECT_FALSE(request->hasHeader("Authorization"));
    EXPECT_FALSE(service.waitForRequest("GET", "/api/never", 50ms, before));

    // Escapes stay visible in the raw target; the path is decoded.
    client()->Get("/api/account/a%20b%40c/password/recover");
    const auto recover = service.waitForRequest("GET", ".*/password/recover", 2s, before);
    ASSERT_TRUE(recover);
    EXPECT_EQ(recover->target, "/api/account/a%20b%40c/password/recover");
    EXPECT_EQ(recover->apiPath, "/api/account/a b@c/password/recover");
}

TEST_F(ConferenceServiceTest, ScriptedFaultsReachTheClient)
{
    const std::string path = "/api/meeting/" + account.sessionId + "/detail";
    using Fault = ScriptedAnswer::Fault;
    // answered and status are separate because a broken transfer has no status to compare. The
    // last number in each answer, 1, is how many times it is used, so one case's fault does not
    // reach the next.
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        bool answered; // a complete HTTP answer arrives
        int status;
        bool validJson;
    } cases[] = {
        {"status", {503, std::nullopt, std::nullopt, std::nullopt, 0ms, Fault::None, 1}, true, 503, true},
        {"service status", {200, 6, std::string("Meeting time limit exceeded"), std::nullopt, 0ms, Fault::None, 1},
         true, 200, true},
        {"empty body", {200, std::nullopt, std::nullopt, std::nullopt, 0ms, Fault::EmptyBody, 1}, true, 200, false},
        {"malformed body", {200, std::nullopt, std::nullopt, std::nullopt, 0ms, Fault::MalformedBody, 1}, true, 200,
         false},
        {"truncated body", {200, std::nullopt, std::nullopt, std::nullopt, 0ms, Fault::TruncatedBody, 1}, false, 0,
         false},
        {"dropped after headers", {200, std::nullopt, std::nullopt, std::nullopt, 0ms, Fault::DropAfterHeaders, 1},
         false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.script("GET", "/api/meeting/[^/]+/detail", c.answer);
        bool headersSeen = false;
        std::string received;
        // With a content receiver the body goes to received and not to result->body, and bytes are
        // kept even when the transfer later fails. Both callbacks return true, as false would
        // cancel the request.
        const auto result = client()->Get(path.c_str(), httplib::Headers{},
            [&](const httplib::Response&) { return headersSeen = true; },
            [&](const char* data, size_t length) { received.append(data, length); return true; });
        EXPECT_TRUE(headersSeen);
        EXPECT_EQ(static_cast<bool>(result), c.answered);
        if (!c.answered)
            continue;
        EXPECT_EQ(result->status, c.status);
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        EXPECT_EQ(reader->parse(received.data(), received.data() + received.size(), &value, &errors), c.validJson);
        if (c.answer.statusCode) {
            EXPECT_EQ(value["StatusCode"].asInt(), *c.answer.statusCode);
        }
    }
    // Each script applied once: the next request is served normally.
    EXPECT_EQ(parse(client()->Get(path.c_str())->body)["StatusCode"].asInt(), 1);

    // A delay holds the answer back, and a slow client gives up first.
    ScriptedAnswer slow;
    slow.delay = 1500ms;
    slow.times = 1;
    service.script("GET", "/api/meeting/[^/]+/detail", slow);
    auto impatient = client();
    // The second argument is in microseconds: 300 * 1000 is 300 ms, a fifth of the 1500 ms delay,
    // so the read times out with a wide margin.
    impatient->set_read_timeout(0, 300 * 1000);
    EXPECT_FALSE(impatient->Get(path.c_str()));
}

// The computer-audio leg carries the attendee pin it dialled in with, and the
// user's meeting participant the same pin: the client merges the two by it.
TEST_F(ConferenceServiceTest, ComputerAudioLegSharesItsPinWithTheUser)
{
    ASSERT_EQ(postJson("/api/meeting/" + account.sessionId + "/start", "{}")->status, 200);
    const Json::Value joined = parse(postJson("/api/meeting/participant/add",
        "{\"SessionID\":\"" + account.sessionId + "\",\"EmailAddress\":\"host@kelmora.example\",\"FirstName\":\"H\"}")->body);
    const int me = joined["MeetingParticipantID"].asInt();
    const std::string body = "{\"MeetingParticipantID\":\"" + std::to_string(me) + "\"}";
    // The pin is the user's from the join on, before any audio: the client's
    // list finds his row by it when the leg merges in.
    const std::string voip = postJson("/api/conference/" + account.sessionId + "/voip//detail", "{}")->body;
    const Json::Value before = parse(postJson(detailsPath(), body)->body);
    ASSERT_EQ(before["MeetingParticipants"].size(), 1u);
    EXPECT_EQ(before["MeetingParticipants"][0]["AttendeePin"].asInt(), 1234);
    // The same pin is a string in the voip answer and a number in the participant list.
    EXPECT_EQ(parse(voip)["AttendeePin"].asString(), "1234");

    // Returns the id of the leg, which is an entry of its own in ConferenceParticipants.
    // MeetingParticipants still holds just the user, so the pin 1234 is what links the two.
    const int leg = service.addComputerAudioLeg(account.sessionId, 1234);
    const Json::Value after = parse(postJson(detailsPath(), body)->body);
    ASSERT_EQ(after["MeetingParticipants"].size(), 1u);
    EXPECT_EQ(after["MeetingParticipants"][0]["AttendeePin"].asInt(), 1234);
    ASSERT_EQ(after["ConferenceParticipants"].size(), 1u);
    const Json::Value& c = after["ConferenceParticipants"][0];
    EXPECT_EQ(c["MeetingParticipantID"].asInt(), leg);
    EXPECT_EQ(c["AttendeePin"].asInt(), 1234);
    EXPECT_EQ(c["Role"].asString(), "ConferenceHost");
    EXPECT_TRUE(c["LeaveTime"].asString().empty());
}

TEST_F(ConferenceServiceTest, DetailsAreIncrementalUntilTheParticipantsChange)
{
    ASSERT_EQ(postJson("/api/meeting/" + account.sessionId + "/start", "{}")->status, 200);
    const Json::Value joined = parse(postJson("/api/meeting/participant/add",
        "{\"SessionID\":\"" + account.sessionId + "\",\"EmailAddress\":\"host@kelmora.example\",\"FirstName\":\"H\"}")->body);
    const int me = joined["MeetingParticipantID"].asInt();

    const Json::Value full = parse(postJson(detailsPath(), "{\"MeetingParticipantID\":\"" + std::to_string(me) + "\"}")->body);
    EXPECT_EQ(full["StatusCode"].asInt(), 1);
    EXPECT_TRUE(full["IsRunning"].asBool());
    ASSERT_EQ(full["MeetingParticipants"].size(), 1u);
    EXPECT_EQ(full["MeetingParticipants"][0]["Role"].asString(), "Host");
    const std::string stamp = full["ConferenceLastUpdateTime"].asString();
    ASSERT_FALSE(stamp.empty());

    // Asks for details as a client that already knows everything up to last. Leaving
    // LastUpdateTime out, as the request for full does, gets the complete answer.
    const auto since = [&](const std::string& last) {
        return parse(postJson(detailsPath(), "{\"LastUpdateTime\":\"" + last + "\",\"MeetingParticipantID\":\""
                                                 + std::to_string(me) + "\"}")->body);
    };
    // StatusCode 16 marks an increment and 1 a full answer. With nothing new the participant lists
    // are left out altogether, so a reader must test for the member before using it.
    const Json::Value unchanged = since(stamp);
    EXPECT_EQ(unchanged["StatusCode"].asInt(), 16);
    EXPECT_FALSE(unchanged.isMember("ConferenceParticipants"));
    EXPECT_FALSE(unchanged.isMember("MeetingParticipants"));

    const int phone = service.addPhoneParticipant(account.sessionId, "Caller", "+1 555 0199");
    // Asked with the old stamp, the service returns just the caller who joined since. The new
    // stamp in this answer is the one the next request carries.
    const Json::Value added = since(stamp);
    EXPECT_EQ(added["StatusCode"].asInt(), 16);
    ASSERT_EQ(added["ConferenceParticipants"].size(), 1u);
    EXPECT_EQ(added["ConferenceParticipants"][0]["MeetingParticipantID"].asInt(), phone);
    EXPECT_EQ(added["ConferenceParticipants"][0]["Type"].asInt(), 2);
    EXPECT_NE(added["ConferenceLastUpdateTime"].asString(), stamp);

    // Muting through the API shows up in the next increment only.
    const std::string later = added["ConferenceLastUpdateTime"].asString();
    client()->Get(("/api/conference/participant/" + account.sessionId + "/" + account.conferenceCode + "/"
                   + std::to_string(phone) + "/call/mute").c_str(), hostAuth());
    const Json::Value muted = since(later);
    ASSERT_EQ(muted["ConferenceParticipants"].size(), 1u);
    EXPECT_TRUE(muted["ConferenceParticipants"][0]["Muted"].asBool());

    // Removing this user changes the meeting participants: a full answer again.
    service.removeParticipant(account.sessionId, me);
    // A participant who leaves is not dropped from the list but stays with a LeaveTime. This
    // change brings StatusCode 1, where the phone caller's arrival brought 16.
    const Json::Value removed = since(muted["ConferenceLastUpdateTime"].asString());
    EXPECT_EQ(removed["StatusCode"].asInt(), 1);
    EXPECT_FALSE(removed["MeetingParticipants"][0]["LeaveTime"].asString().empty());

    service.endMeeting(account.sessionId);
    // IsRunning is given for an old stamp too, so a client that is far behind still learns that
    // the meeting ended.
    EXPECT_FALSE(since(stamp)["IsRunning"].asBool());
}

TEST_F(ConferenceServiceTest, ServesFilesWholeOrCutShort)
{
    service.serveFile("/versioninfo.xml", "<versions><mac><version name=\"10.0.127\"/></mac></versions>",
                      "application/xml");
    const auto whole = client()->Get("/versioninfo.xml");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, "<versions><mac><version name=\"10.0.127\"/></mac></versions>");
    // The last argument cuts the body after 100 of its 4096 bytes. The client reports failure
    // because the transfer is incomplete, so the partial data can be counted only through the
    // receiver.
    service.serveFile("/update.pkg", std::string(4096, 'x'), "application/octet-stream", 100);
    std::string received;
    const auto cut = client()->Get("/update.pkg",
        [&](const char* data, size_t length) { received.append(data, length); return true; });
    EXPECT_FALSE(cut);
    EXPECT_EQ(received.size(), 100u);
}

TEST_F(ConferenceServiceTest, CrashLogUploadIsStoredDecoded)
{
    ASSERT_EQ(postJson("/api/crashlog/upload",
                       "{\"Data\":\"UEsFBg==\",\"Description\":\"d\",\"EmailAddress\":\"host@kelmora.example\"}")->status,
              200);
    const auto logs = service.crashLogs();
    ASSERT_EQ(logs.size(), 1u);
    // Eight base64 characters with two of padding make 8 / 4 * 3 - 2 = 4 bytes, the length given
    // to the string.
    EXPECT_EQ(logs[0].zip, std::string("PK\x05\x06", 4));
    // Data that cannot be decoded is reported through StatusCode 0 in the JSON body, so a caller
    // has to read the body to notice it.
    const Json::Value bad = parse(postJson("/api/crashlog/upload", "{\"Data\":\"not base64!\"}")->body);
    EXPECT_EQ(bad["StatusCode"].asInt(), 0);
}

} // namespace
