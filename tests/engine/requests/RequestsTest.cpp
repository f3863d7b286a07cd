// Every request export through the loaded library, against the conference
// double over HTTPS: what the service saw and what the caller got back.

#include "ConferenceService.h"
#include "EngineLibrary.h"
#include "TestCertificates.h"
#include "tandrel/RestRequests.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using kc::testing::ConferenceService;
using kc::testing::ScriptedAnswer;
using kc::testing::TestCertificates;
namespace fs = std::filesystem;

namespace {

const char kEmail[] = "ada@example.test";
const char kPassword[] = "correct horse";

// The request exports of this family, resolved by name from the same library.
struct Requests {
// Declares a pointer member with the name of the export. The leading "::" makes decltype look at
// the global function and not at the member being declared.
#define KC_EXPORT(name) decltype(&::name) name = nullptr;
// The single list of exports. It is expanded once to declare the pointers and once to resolve
// them, so a name added here gets both.
#define KC_EXPORTS(X)                                                                                             \
    X(RecoverPasswordfromUsername) X(RequestVideoAccess) X(ValidateIDPToken) X(GetIDPInfo) X(GetServerDetails)    \
    X(RefreshJWTokens) X(GetMeetingDetailsViewer) X(AddUserToConferenceViewer) X(RemoveUserFromConferenceViewer)  \
    X(UploadCrashLog) X(FileDownload) X(FileDownloadAbort) X(GetMeetingDetails) X(GetConferenceMeetingDetails)    \
    X(AddUserToConference) X(RemoveUserFromConference) X(GetVOIPConfiguration) X(EndConference)                  \
    X(GetConferenceStatus) X(UpdateBillingCode) X(SetMeetingTopic) X(LockMeeting) X(LockConference)               \
    X(SetConferenceMode) X(SendMeetingCustomInformation) X(SendMeetingConferenceSettings) X(StartRecording)       \
    X(StopRecording) X(StartMeetingRecording) X(StopMeetingRecording) X(MuteUnMute) X(LowerAllHands)             \
    X(LowerParticipantHand) X(UnmuteParticipantWithLowerHand) X(HangUpParticipant) X(CallMeHost) X(StartSession) \
    X(PauseSession) X(EndSession) X(StartVideo) X(StopVideo) X(RemoteCtrlAccept) X(RemoteCtrlRequest)            \
    X(PresenterRoleStart) X(UploadScreenShareStatistics) X(UploadVideoTransmitStatistics)                        \
    X(UploadVideoReceiveStatistics) X(UploadScreenShareStatisticsViewer) X(UploadMeetingStatistics)               \
    X(UploadAudioCallStatistics)
    KC_EXPORTS(KC_EXPORT)
#undef KC_EXPORT
    void resolveAll(EngineLibrary& engine)
    {
// The member's name is also the text of the symbol looked up, so a pointer cannot end up bound to
// a different export.
#define KC_RESOLVE(name) engine.resolve(name, #name);
        KC_EXPORTS(KC_RESOLVE)
#undef KC_RESOLVE
    }
};

// Value-initialised, so no callback is set. The tests pass it where a request takes callback
// information, and read the answer from the return value.
const CallbackInfo_s kBlocking{};

// One request of a family table: how to call it and what the service must see.
struct Row {
    const char* label;
    // The lambdas in the tables capture the test's local variables by reference, so a row must not
    // be used after its test body has ended.
    std::function<ServerResponse*(RestHandle)> call;
    std::string method;
    std::string target; // raw, escapes included
    std::string body;   // exact styled text; empty for a GET
    std::string authorization = "basic"; // "basic", "none" or the exact header value
    int status = 1;                      // the service's StatusCode for this request
};

// Does not report a parse error itself. Unreadable text shows up as failed comparisons on the
// members the caller then looks at.
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::parseFromStream(builder, in, &value, &errors);
    return value;
}

// Gives each test its own service double, folder and engine handle, with one account stored on the
// service. signIn and startMeeting move the handle forward, and some requests return null when it
// is in the wrong state. runFamily then puts a table of requests through the same set of outcomes.
class RequestsTest : public ::testing::Test {
protected:
    static ConferenceService::Options serviceOptions()
    {
        ConferenceService::Options options;
        kc::testing::MeetingServerEntry primary, second, third;
        second.isPrimary = third.isPrimary = false;
        primary.apiKey = second.apiKey = third.apiKey = "api-key-1";
        // The primary server is deliberately not first. Code that took the first entry for the
        // primary would fail the token checks, and front() is known to be a secondary one.
        options.meetingServers = {second, primary, third};
        return options;
    }
    RequestsTest() : service(serviceOptions()) {}

    void SetUp() override
    {
        ASSERT_TRUE(engine.loaded()) << dlerror() << " missing: " << engine.missing;
        requests.resolveAll(engine);
        ASSERT_TRUE(engine.missing.empty()) << "missing: " << engine.missing;
        // The process ID and the test name keep runs at the same time out of each other's folder.
        // What an earlier process with the same ID left behind is removed before the folder is
        // created.
        dir = fs::temp_directory_path() /
              ("requests-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The log lies in the test's folder, which is why filesIn leaves engine.log out of its
        // count.
        engine.LoggingStart(0, (dir / "engine.log").c_str());
        // The order matters from here on: the configuration takes its URL from the started
        // service, and the handle is made from the finished configuration.
        ASSERT_TRUE(service.start());
        kc::testing::AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        account.identityProviderId = "idp-1";
        // The account as the service keeps it. Its session ID, conference code and meeting ID are
        // what the tests build the expected paths from.
        stored = service.addAccount(account);
        config.serverURL = service.baseUrl();
        config.sslCertificate = TestCertificates::instance().caFile();
        handle = engine.GetRestHandle(config);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so the handle may still be null here.
        if (handle)
            engine.ReleaseRestHandle(handle);
        // runFamily has already stopped the service in the tests that use it, so stopping it twice
        // must do no harm.
        service.stop();
        // Closes the log before the folder that holds it is deleted.
        engine.LoggingStop();
        fs::remove_all(dir);
    }

    void signIn()
    {
        // The password goes out as a hash made from the address and the password, not as plain
        // text. The ASSERT lines leave only this helper, so a failed sign-in is recorded but the
        // calling test continues.
        ConferenceInfo* info =
            engine.GetAccountDetails(handle, kEmail, ConferenceService::passwordHash(kEmail, kPassword), "", kBlocking);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->Response.HttpResponseCode, 200u);
    }
    void startMeeting()
    {
        signIn();
        System_Info system;
        system.OperatingSystem = "Mac OS 10.12";
        // Needs the sign-in above. Afterwards the handle accepts the meeting requests and refuses
        // the viewer ones.
        ServerResponse* started = engine.StartConferenceMeeting(handle, stored.sessionId, &system, kBlocking);
        ASSERT_NE(started, nullptr);
        ASSERT_EQ(started->HttpResponseCode, 200u);
    }
    // Expects exactly one request since the last clearRequests and returns it. Nothing is
    // consumed, so a test may call it several times for the same request. With no request it
    // returns an empty one, which makes the caller's comparisons fail instead of reading past an
    // empty list.
    kc::testing::ConferenceRequest only()
    {
        auto seen = service.requests();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? kc::testing::ConferenceRequest() : seen.back();
    }
    void expectAuthorization(const kc::testing::ConferenceRequest& seen, const std::string& expected,
                             const char* label)
    {
        // "basic" checks the scheme only, not the credentials behind it. Any text other than
        // "basic" or "none" must match the header exactly.
        const std::string header = seen.header("Authorization");
        if (expected == "none")
            EXPECT_FALSE(seen.hasHeader("Authorization")) << label << ": " << header;
        else if (expected == "basic")
            EXPECT_EQ(header.rfind("Basic ", 0), 0u) << label << ": " << header;
        else
            EXPECT_EQ(header, expected) << label;
    }

    // Success, service failure, HTTP errors and no answer for every row.
    void runFamily(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            // Cleared for each row, so that only() sees just this row's request and not those of
            // the sign-in or the row before.
            service.clearRequests();
            ServerResponse* response = row.call(handle);
            ASSERT_NE(response, nullptr) << row.label;
            EXPECT_EQ(response->HttpResponseCode, 200u) << row.label;
            // Most rows expect 1. A row may state another code for a request that the service
            // answers with HTTP 200 but does not carry out.
            EXPECT_EQ(response->StatusCode, row.status) << row.label << ": " << response->Description;
            const auto seen = only();
            EXPECT_EQ(seen.method, row.method) << row.label;
            EXPECT_EQ(seen.target, row.target) << row.label;
            if (row.method == "POST") {
                // A POST row with an empty body skips the comparison. The statistics rows do this,
                // as their bodies are long.
                if (!row.body.empty()) {
                    EXPECT_EQ(seen.body, row.body) << row.label;
                }
                EXPECT_EQ(seen.header("Content-Type"), "application/json") << row.label;
            }
            expectAuthorization(seen, row.authorization, row.label);
        }
        ScriptedAnswer refused;
        refused.statusCode = 7;
        refused.description = "Invalid Meeting";
        // The empty method and the pattern ".*" match any request, so each row now gets the same
        // refusal. The transport still succeeds, and only StatusCode and Description tell of the
        // failure.
        service.script("", ".*", refused);
        for (const Row& row : rows) {
            ServerResponse* response = row.call(handle);
            ASSERT_NE(response, nullptr) << row.label;
            EXPECT_EQ(response->HttpResponseCode, 200u) << row.label;
            EXPECT_EQ(response->StatusCode, 7) << row.label;
            EXPECT_EQ(response->Description, "Invalid Meeting") << row.label;
        }
        for (int code : {401, 403, 404, 500}) {
            // Takes away the previous answer first, so that the new error code is the one the rows
            // receive.
            service.clearScripts();
            ScriptedAnswer error;
            error.httpStatus = code;
            service.script("", ".*", error);
            for (const Row& row : rows) {
                ServerResponse* response = row.call(handle);
                ASSERT_NE(response, nullptr) << row.label;
                EXPECT_EQ(response->HttpResponseCode, static_cast<uint32_t>(code)) << row.label;
                // No body was delivered: the slot keeps the last answer's status.
                EXPECT_EQ(response->StatusCode, 7) << row.label << " " << code;
            }
        }
        // Without a service each call still returns a record, with HTTP code 0. The service stays
        // stopped after this, so runFamily has to be the last step of a test.
        service.stop();
        for (const Row& row : rows) {
            ServerResponse* response = row.call(handle);
            ASSERT_NE(response, nullptr) << row.label;
            EXPECT_EQ(response->HttpResponseCode, 0u) << row.label;
        }
    }

    // Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Counts the entries directly in the folder except the engine's log, so a leftover partial
    // download would raise the number.
    size_t filesIn(const fs::path& folder)
    {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.path().filename() != "engine.log";
        return n;
    }

    EngineLibrary engine;
    Requests requests;
    ConferenceService service;
    kc::testing::AccountData stored;
    RestAPIConfig config;
    RestHandle handle = nullptr;
    fs::path dir;
};

TEST_F(RequestsTest, AccountFamily)
{
    startMeeting();
    const std::string s = stored.sessionId;
    const auto& r = requests;
    // The first address has a space and an "@", which must arrive as %20 and %40. No stored
    // account has that address, and the service answers with status 9. In the refresh row the two
    // IDs go into the path and only the refresh type into the body.
    runFamily({
        {"RecoverPasswordfromUsername",
         [&](RestHandle h) { return r.RecoverPasswordfromUsername(h, "ada lovelace@example.test", kBlocking); }, "GET",
         "/api/account/ada%20lovelace%40example.test/password/recover", "", "basic", 9},
        {"RequestVideoAccess", [&](RestHandle h) { return r.RequestVideoAccess(h, kEmail, kBlocking); }, "GET",
         "/api/account/ada%40example.test/video/enable", ""},
        {"RefreshJWTokens",
         [&](RestHandle h) { return r.RefreshJWTokens(h, s, "880001", "1001", 1, kBlocking); }, "POST",
         "/api/meeting/participant/" + s + "/880001/1001/jwtokens/refresh", "{\n   \"JWTokenRefreshType\" : 1\n}\n"},
    });
}

TEST_F(RequestsTest, SignOnAndServerTokens)
{
    // Registers the token with the service for this address; the sign-on answer below has to name
    // the same user.
    service.addIdpToken("idp-token", kEmail);
    EXPECT_EQ(requests.GetServerDetails(handle, "a", "b", kBlocking), nullptr); // meeting not started
    startMeeting();

    // The sign-in and the start of the meeting made requests of their own, which would upset the
    // count in only().
    service.clearRequests();
    SSOUser* user = requests.ValidateIDPToken(handle, "idp-token", "idp-1", kBlocking);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Response.HttpResponseCode, 200u);
    EXPECT_EQ(user->IDPUserEmail, kEmail);
    auto seen = only();
    EXPECT_EQ(seen.body, "{\n   \"IdentityProviderID\" : \"idp-1\",\n   \"Token\" : \"idp-token\"\n}\n");
    // No authorization header is sent although the handle is signed in: the token in the body
    // takes its place.
    expectAuthorization(seen, "none", "ValidateIDPToken");

    ScriptedAnswer error;
    error.httpStatus = 500;
    // The pattern covers both identity provider requests, so one scripted error serves the two
    // calls that follow.
    service.script("POST", "/api/meeting/idp/.*", error);
    user = requests.ValidateIDPToken(handle, "idp-token", "idp-1", kBlocking);
    EXPECT_EQ(user->Response.HttpResponseCode, 500u);
    EXPECT_EQ(user->IDPUserEmail, ""); // never an earlier answer's user
    IDPResponse* idp = requests.GetIDPInfo(handle, kEmail, kBlocking);
    EXPECT_EQ(idp->Response.HttpResponseCode, 500u);
    // The same rule as for the user: a failed call must not show a provider from an earlier
    // answer.
    EXPECT_EQ(idp->IdentityProviderID, "");
    service.clearScripts();

    ConferenceInfo* details = requests.GetServerDetails(handle, stored.sessionId, "1001", kBlocking);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Response.HttpResponseCode, 200u);
    ASSERT_EQ(details->MeetingServerList.size(), 3u);
    for (const MeetingServer& server : details->MeetingServerList) {
        // Each server gets the token that fits its role. As the primary is second in the list,
        // tokens handed out by position alone would fail here.
        EXPECT_EQ(server.JWToken, server.IsPrimary ? "primary-channel-token" : "secondary-channel-token");
        EXPECT_EQ(server.APIKey, "api-key-1");
    }
    EXPECT_EQ(details->Email, kEmail); // the kept account details come back

    service.stop();
    details = requests.GetServerDetails(handle, stored.sessionId, "1001", kBlocking);
    // With the service gone the call reports HTTP code 0, yet the record still carries the account
    // and the server list from the last good answer.
    EXPECT_EQ(details->Response.HttpResponseCode, 0u);
    EXPECT_EQ(details->Email, kEmail);
    // The first entry is a secondary server by the fixture's order, hence the secondary token.
    EXPECT_EQ(details->MeetingServerList.front().JWToken, "secondary-channel-token"); // tokens kept
}

TEST_F(RequestsTest, ControlFamily)
{
    startMeeting();
    const std::string s = stored.sessionId, c = stored.conferenceCode, m = std::to_string(stored.meetingId);
    const auto& r = requests;
    // Left at its defaults, so these members appear in the expected bodies as zeros and empty
    // strings.
    MeetingCustomInfo_s custom;
    ConferencePreference preference;
    preference.AttendeePinEnabled = true; // not sent
    // The one preference set to true that is sent. It shows up as true among the false flags of
    // the settings body, so a mix-up of members would be noticed.
    preference.MuteAll = true;
    AccountSetting account;
    // The rows run in this order against one meeting. The second argument of UpdateBillingCode
    // does not reach the service. The lock flag picks the last part of the path, "lock" or
    // "unlock". Recording mode 3 becomes "AudioVideo", while stopping with mode 0 leaves that part
    // out and is answered with status 0. The recording paths keep an empty segment after the
    // session ID, hence the double slash.
    runFamily({
        {"UpdateBillingCode", [&](RestHandle h) { return r.UpdateBillingCode(h, s, "ignored", "B-7", kBlocking); },
         "POST", "/api/meeting/" + s + "/billingcode/update", "{\n   \"BillingCode\" : \"B-7\"\n}\n"},
        {"SetMeetingTopic", [&](RestHandle h) { return r.SetMeetingTopic(h, s, "Plans", kBlocking); }, "POST",
         "/api/meeting/" + s + "/topic/set", "{\n   \"MeetingTopic\" : \"Plans\"\n}\n"},
        {"LockMeeting", [&](RestHandle h) { return r.LockMeeting(h, s, false, kBlocking); }, "GET",
         "/api/meeting/" + s + "/unlock", ""},
        {"LockConference", [&](RestHandle h) { return r.LockConference(h, s, c, true, kBlocking); }, "GET",
         "/api/conference/" + s + "/" + c + "/lock", ""},
        {"SetConferenceMode", [&](RestHandle h) { return r.SetConferenceMode(h, s, c, false, kBlocking); }, "POST",
         "/api/conference/" + s + "/" + c + "/conferencemode", "{\n   \"IsLectureMode\" : false\n}\n"},
        {"SendMeetingCustomInformation",
         [&](RestHandle h) { return r.SendMeetingCustomInformation(h, s, custom, kBlocking); }, "POST",
         "/api/account/" + s + "/customize",
         "{\n   \"ChatToModeratorOnly\" : 0,\n   \"CustomMeetingName\" : \"\",\n   \"DisplayTollFreeOptions\" : 0,\n"
         "   \"DoNotDisplayParticipantCount\" : 0,\n   \"MeetingCustomInfo\" : \"\",\n   \"MeetingPassword\" : \"\",\n"
         "   \"SymmetricKey\" : \"\"\n}\n"},
        {"SendMeetingConferenceSettings",
         [&](RestHandle h) { return r.SendMeetingConferenceSettings(h, s, c, custom, preference, account, kBlocking); },
         "POST", "/api/account/conference/" + s + "/" + c + "/settings/set",
         "{\n   \"ChatToModeratorOnly\" : 0,\n   \"CustomMeetingName\" : \"\",\n   \"DialOutEnabled\" : false,\n"
         "   \"DisplayTollFreeOptions\" : 0,\n   \"DoNotDisplayParticipantCount\" : 0,\n"
         "   \"ExitToneHostOnly\" : false,\n   \"ExitToneOn\" : false,\n   \"HostJoinedAnnouncementEnabled\" : false,\n"
         "   \"HostLeftAnnouncementEnabled\" : false,\n   \"HostRequired\" : false,\n   \"MeetingCustomInfo\" : \"\",\n"
         "   \"MeetingPassword\" : \"\",\n   \"MuteAll\" : true,\n   \"NameAnnounceAll\" : false,\n"
         "   \"NameAnnounceHostOnly\" : false,\n   \"RollCallOnInt\" : 0,\n   \"SymmetricKey\" : \"\",\n"
         "   \"TollFreeEnabled\" : false,\n   \"ToneOnEnter\" : false,\n   \"ToneOnExit\" : false\n}\n"},
        {"StartRecording both", [&](RestHandle h) { return r.StartRecording(h, s, 3, kBlocking); }, "GET",
         "/api/meeting/record/" + s + "//AudioVideo/start", ""},
        {"StopRecording none", [&](RestHandle h) { return r.StopRecording(h, s, 0, kBlocking); }, "GET",
         "/api/meeting/record/" + s + "//stop", "", "basic", 0},
        {"StartMeetingRecording", [&](RestHandle h) { return r.StartMeetingRecording(h, s, m, kBlocking); }, "GET",
         "/api/meeting/record/ext/" + s + "/" + m + "/start", ""},
        {"StopMeetingRecording", [&](RestHandle h) { return r.StopMeetingRecording(h, s, m, kBlocking); }, "GET",
         "/api/meeting/record/ext/" + s + "/" + m + "/stop", ""},
        {"EndConference", [&](RestHandle h) { return r.EndConference(h, s, c, kBlocking); }, "GET",
         "/api/conference/" + s + "/" + c + "/end", ""},
        {"GetConferenceStatus", [&](RestHandle h) { return r.GetConferenceStatus(h, s, c, kBlocking); }, "GET",
         "/api/conference/" + s + "/" + c + "/status", ""},
    });
}

TEST_F(RequestsTest, PhoneFamily)
{
    startMeeting();
    const std::string s = stored.sessionId, c = stored.conferenceCode;
    // The service hands out the participant's ID, which the rows then use in their paths.
    const std::string p = std::to_string(service.addPhoneParticipant(s, "Phone guest", "+15550100"));
    const auto& r = requests;
    // The fields are filled by position. The last two are the number to be called and the calling
    // number, in that order, as the expected CallMeHost body confirms.
    CallMEHost_s callMe{s, c, "", "", "", "+15550111", "+15550100"};

    // An unknown mode sends nothing.
    service.clearRequests();
    // Modes 0 and 1 are the known ones: 0 addresses the whole conference and 1 a single
    // participant. For 2 the caller still gets a record, but with HTTP code 0.
    ServerResponse* none = r.MuteUnMute(handle, s, c, p, true, 2, kBlocking);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->HttpResponseCode, 0u);
    EXPECT_EQ(service.requestCount(), 0u);

    // In mode 0 the participant argument is not used, so "ignored" does not appear in the path.
    // The mute flag selects the verb: true gives "muteall" in the first row, false gives "unmute"
    // in the second.
    runFamily({
        {"MuteUnMute all", [&](RestHandle h) { return r.MuteUnMute(h, s, c, "ignored", true, 0, kBlocking); }, "GET",
         "/api/conference/" + s + "/" + c + "/muteall", ""},
        {"MuteUnMute one", [&](RestHandle h) { return r.MuteUnMute(h, s, c, p, false, 1, kBlocking); }, "GET",
         "/api/conference/participant/" + s + "/" + c + "/" + p + "/call/unmute", ""},
        {"LowerAllHands", [&](RestHandle h) { return r.LowerAllHands(h, s, c, kBlocking); }, "GET",
         "/api/conference/" + s + "/" + c + "/lowerallhands", ""},
        {"LowerParticipantHand", [&](RestHandle h) { return r.LowerParticipantHand(h, s, c, p, kBlocking); }, "GET",
         "/api/conference/participant/" + s + "/" + c + "/" + p + "/call/lowerhand", ""},
        {"UnmuteParticipantWithLowerHand",
         [&](RestHandle h) { return r.UnmuteParticipantWithLowerHand(h, s, c, p, kBlocking); }, "GET",
         "/api/conference/participant/" + s + "/" + c + "/" + p + "/call/unmuteandlowerhand", ""},
        {"HangUpParticipant", [&](RestHandle h) { return r.HangUpParticipant(h, s, c, p, kBlocking); }, "GET",
         "/api/conference/participant/" + s + "/" + c + "/" + p + "/call/hangup", ""},
        {"CallMeHost", [&](RestHandle h) { return r.CallMeHost(h, &callMe, kBlocking); }, "POST",
         "/api/conference/" + s + "/callme",
         "{\n   \"AttendeePin\" : \"\",\n   \"BillingCode\" : \"\",\n   \"CalledPartyNumber\" : \"+15550111\",\n"
         "   \"CallingPartyNumber\" : \"+15550100\",\n   \"ConferenceCode\" : \"" + c + "\",\n   \"HostCode\" : \"\"\n}\n"},
    });
}

TEST_F(RequestsTest, SharingFamily)
{
    EXPECT_EQ(requests.RemoteCtrlRequest(handle, "s", "p", "v", kBlocking), nullptr); // state 0 refused
    startMeeting();
    // The service must know the token, since the calls below present it as a bearer token in place
    // of the account's credentials.
    service.addBearerToken("share-token", kEmail);
    const std::string s = stored.sessionId;
    kc::testing::MeetingParticipantData presenter;
    presenter.firstName = "Pre";
    presenter.email = "pre@example.test";
    // Added on the service directly, which returns the ID that the sharing and video calls need.
    const std::string p = std::to_string(service.addMeetingParticipant(s, presenter));
    const auto& r = requests;

    // A value that is neither empty nor an ID, so the checks can tell an argument left alone from
    // one that was cleared and from one that was filled.
    std::string sharingId = "untouched";
    ServerResponse* started = r.StartSession(handle, s, p, "share-token", &sharingId, kBlocking);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->HttpResponseCode, 200u);
    EXPECT_FALSE(sharingId.empty());
    EXPECT_NE(sharingId, "untouched");
    std::string videoId;
    // The video call takes no token argument. Its ID comes back through the pointer in the same
    // way.
    ASSERT_NE(r.StartVideo(handle, s, p, &videoId, kBlocking), nullptr);
    EXPECT_NE(videoId, "");

    // An empty token falls back to the account's Basic credentials, while EndSession with its own
    // token sends exactly that as a bearer token. The space in "path 1" is escaped to %20.
    // RemoteCtrlAccept puts only the viewer's "v9" into its path, and PresenterRoleStart the
    // session and "v9".
    runFamily({
        {"StartSession stored token",
         [&](RestHandle h) {
             // A fresh variable for each call, as the row runs once in each pass. Its value was
             // checked above and is not looked at here.
             std::string id;
             return r.StartSession(h, s, p, "", &id, kBlocking);
         },
         "POST", "/api/meeting/screensharing/ext/" + s + "/start", "{\n   \"ParticipantID\" : \"" + p + "\"\n}\n"},
        {"EndSession own token", [&](RestHandle h) { return r.EndSession(h, s, "share-token", kBlocking); }, "GET",
         "/api/meeting/screensharing/ext/" + s + "/stop", "", "Bearer share-token"},
        {"PauseSession", [&](RestHandle h) { return r.PauseSession(h, "path 1", "", kBlocking); }, "GET",
         "/api/meeting/screensharing/path%201/pause", ""},
        {"StopVideo", [&](RestHandle h) { return r.StopVideo(h, s, p, kBlocking); }, "GET",
         "/api/meeting/participant/" + s + "/" + p + "/camera/stop", ""},
        {"RemoteCtrlAccept", [&](RestHandle h) { return r.RemoteCtrlAccept(h, s, p, "v9", kBlocking); }, "GET",
         "/api/meeting/remotecontrol/v9/accept", ""},
        {"PresenterRoleStart", [&](RestHandle h) { return r.PresenterRoleStart(h, s, p, "v9", kBlocking); },
         "GET", "/api/meeting/role/presenter/" + s + "/v9/start", ""},
    });
}

TEST_F(RequestsTest, StatisticsFamily)
{
    // Signing in is enough: the statistics requests are accepted without a started meeting.
    signIn();
    service.addBearerToken("stats-token", kEmail);
    const std::string s = stored.sessionId;
    const auto& r = requests;
    ScreenShareStatistics share;
    // Each value is chosen to hit a conversion rule. 120.5 is over the limit for rates and is sent
    // as "99.99", and 123456.789 is cut to "99999.99". 12.9 becomes the integer 12, so the
    // fraction is dropped and not rounded.
    share.Screen_Capture_Frame_Rate = 120.5;
    share.Screen_Net_Upload_Bitrate_Kbps = 123456.789;
    share.Screen_Queue_Delay_MilliSec = 12.9;
    ScreenViewerStatistics viewer;
    viewer.Screen_Start_Time = 987.6;
    // The same bit rate as above, but the viewer's record has no such limit: it is sent as
    // "123456.79", rounded to two decimals.
    viewer.Screen_Net_Download_Bitrate_Kbps = 123456.789;
    // The sharing or video ID comes first in the path, although it is passed after the two other
    // IDs: 22, 33 and 44 give "/44/22/33".
    const auto statsPath = [&](const std::string& suffix) { return "/api/meeting/statistics/" + s + suffix; };

    service.clearRequests();
    ASSERT_NE(r.UploadScreenShareStatistics(handle, s, "22", "33", "44", "stats-token", share, kBlocking), nullptr);
    Json::Value body = parsed(only().body);
    // Rates and bit rates travel as text with two decimals, whereas the delay below is a JSON
    // number.
    EXPECT_EQ(body["Screen_Capture_Frame_Rate"], "99.99");
    EXPECT_EQ(body["Screen_Net_Upload_Bitrate_Kbps"], "99999.99");
    EXPECT_EQ(body["Screen_Queue_Delay_MilliSec"], 12);
    // The exact count catches a member that is added to or lost from the body without a check of
    // its own.
    EXPECT_EQ(body.size(), 39u);

    service.clearRequests();
    ASSERT_NE(r.UploadScreenShareStatisticsViewer(handle, s, "22", "33", "44", viewer, kBlocking), nullptr);
    body = parsed(only().body);
    EXPECT_EQ(body["Screen_Net_Download_Bitrate_Kbps"], "123456.79");
    EXPECT_EQ(body["Screen_Start_Time"], 987);
    EXPECT_EQ(body["screenSharingID"], "44");

    // The bodies are left empty and so are not compared here. What differs is the authorization: a
    // bearer token for the sharer's statistics, none for the viewer's, and Basic for the rest.
    runFamily({
        {"UploadScreenShareStatistics",
         [&](RestHandle h) { return r.UploadScreenShareStatistics(h, s, "22", "33", "44", "stats-token", share, kBlocking); },
         "POST", statsPath("/44/22/33/screenshare/transmit/save"), "", "Bearer stats-token"},
        {"UploadVideoTransmitStatistics",
         [&](RestHandle h) { return r.UploadVideoTransmitStatistics(h, s, "22", "33", "45", share, kBlocking); },
         "POST", statsPath("/45/22/33/video/transmit/save"), ""},
        {"UploadVideoReceiveStatistics",
         [&](RestHandle h) { return r.UploadVideoReceiveStatistics(h, s, "22", "33", "45", viewer, kBlocking); },
         "POST", statsPath("/45/22/33/video/receive/save"), ""},
        {"UploadScreenShareStatisticsViewer",
         [&](RestHandle h) { return r.UploadScreenShareStatisticsViewer(h, s, "22", "33", "44", viewer, kBlocking); },
         "POST", statsPath("/44/22/33/screenshare/receive/save"), "", "none"},
        {"UploadMeetingStatistics",
         [&](RestHandle h) { return r.UploadMeetingStatistics(h, s, "22", "33", MeetingStatistics(), kBlocking); },
         "POST", statsPath("/22/33/meeting/save"), ""},
        {"UploadAudioCallStatistics",
         [&](RestHandle h) { return r.UploadAudioCallStatistics(h, s, "22", "33", AudioCallStatistics(), kBlocking); },
         "POST", statsPath("/22/33/audio/save"), ""},
    });
}

TEST_F(RequestsTest, MeetingLifecycleStory)
{
    startMeeting();
    const std::string s = stored.sessionId, c = stored.conferenceCode;
    const auto& r = requests;

    // The meeting argument follows "/api/meeting" as given; the usual form
    // carries its own "/".
    service.clearRequests();
    // Passes the session with its own leading slash, because the engine joins it to the prefix as
    // it is. The next argument has no effect on the path.
    ConferenceInfo* details = r.GetMeetingDetails(handle, "/" + s, "unused", true, kBlocking);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Response.HttpResponseCode, 200u);
    EXPECT_EQ(details->Response.StatusCode, 1);
    EXPECT_EQ(only().method, "GET");
    EXPECT_EQ(only().target, "/api/meeting/" + s + "/detail");
    expectAuthorization(only(), "basic", "GetMeetingDetails");
    EXPECT_TRUE(details->IsRunning);
    EXPECT_EQ(details->SessionID, s);
    EXPECT_EQ(details->Meeting.MeetingUID, stored.meetingId);
    // The viewer link has to lead to this very meeting, so it must contain the session ID.
    EXPECT_NE(details->Meeting.ViewerURL.find(s), std::string::npos) << details->Meeting.ViewerURL;
    EXPECT_FALSE(details->MeetingServerList.empty());

    service.clearRequests();
    // The empty stamp asks for a full answer. It is left out of the body, which holds only the
    // participant ID.
    ConferenceInfo* full = r.GetConferenceMeetingDetails(handle, s, "0", c, "", true, kBlocking);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->Response.HttpResponseCode, 200u);
    EXPECT_EQ(full->Response.StatusCode, 1);
    EXPECT_EQ(only().body, "{\n   \"MeetingParticipantID\" : \"0\"\n}\n");

    User user{"Ada", "Lovelace", kEmail};
    System_Info system;
    system.OperatingSystem = "Mac OS 10.12";
    int participantId = 0;
    service.clearRequests();
    ServerResponse* added = r.AddUserToConference(handle, s, &user, 1, &system, "", "Host", 7, &participantId,
                                                  kBlocking);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->HttpResponseCode, 200u);
    EXPECT_GT(participantId, 0);
    EXPECT_EQ(system.IPAddress, "0.0.0.0");
    Json::Value body = parsed(only().body);
    EXPECT_EQ(body["IPAddress"], "0.0.0.0");
    // Derived from the operating system text "Mac OS 10.12" and not given by the caller.
    EXPECT_EQ(body["UserAgent"], "MAC_DESKTOP");
    EXPECT_EQ(body["ApplicationID"], 7);

    // Asked again as the participant just added. This full answer is the base that the increments
    // below are merged into.
    full = r.GetConferenceMeetingDetails(handle, s, std::to_string(participantId), c, "", true, kBlocking);
    EXPECT_EQ(full->Response.StatusCode, 1);
    // Kept as a number, like the counts and the meeting ID below, because the next answer
    // overwrites the record behind `full`.
    const size_t participants = full->MeetingParticipants.size();
    EXPECT_GE(participants, 1u);

    // Increments carry only the conference state and the phone participants
    // changed since the stamp; the record handed back is the merge with the
    // last full answer.
    const int32_t meetingId = full->Meeting.MeetingUID;
    const size_t servers = full->MeetingServerList.size(), dialIn = full->LGNumbers.size();
    ASSERT_GT(servers, 0u);
    // Finds a phone participant by ID, or returns null. The pointer leads into the record itself,
    // so it has to be fetched again after each new answer.
    const auto phoneOf = [](const ConferenceInfo* info, int id) -> const MeetingParticipant* {
        for (const MeetingParticipant& p : info->WebParticipantsByID)
            if (p.MeetingParticipantID == id)
                return &p;
        return nullptr;
    };
    // Lists what an increment must leave alone: session, meeting, participants, servers and
    // dial-in numbers. These are not part of the increment's answer, so they can only be right if
    // the merge kept them.
    const auto expectKept = [&](const ConferenceInfo* merged, const char* step) {
        EXPECT_EQ(merged->Response.HttpResponseCode, 200u) << step;
        EXPECT_EQ(merged->Response.StatusCode, 16) << step << ": an increment";
        EXPECT_EQ(merged->SessionID, s) << step;
        EXPECT_EQ(merged->Meeting.MeetingUID, meetingId) << step;
        EXPECT_EQ(merged->MeetingParticipants.size(), participants) << step;
        EXPECT_EQ(merged->MeetingServerList.size(), servers) << step;
        EXPECT_EQ(merged->LGNumbers.size(), dialIn) << step;
    };
    const int phoneId = service.addPhoneParticipant(s, "Phone guest", "+15550100");
    service.clearRequests();
    const std::string since = full->ConferenceLastUpdateTime; // `full` is the slot the answer overwrites
    ConferenceInfo* increment = r.GetConferenceMeetingDetails(handle, s, std::to_string(participantId), c,
                                                              since, true, kBlocking);
    // The stamp of the last full answer is sent back unchanged; the service uses it to choose what
    // has changed since.
    EXPECT_EQ(parsed(only().body)["LastUpdateTime"].asString(), since);
    expectKept(increment, "phone joined");
    const MeetingParticipant* phone = phoneOf(increment, phoneId);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->FirstName, "Phone guest");
    EXPECT_EQ(phone->CallingPartyNumber, "+15550100");
    EXPECT_FALSE(phone->Muted);
    // The phone guest is the one active attendee counted, although a web participant was added
    // before.
    EXPECT_EQ(increment->TotalActiveAttendees, 1);

    // Changes the participant on the service's side only. The engine can learn of it through the
    // next request alone.
    service.updateMeeting(s, [&](kc::testing::MeetingData& m) {
        for (auto& p : m.phoneParticipants)
            if (p.id == phoneId) {
                p.muted = true;
                p.changed = 0; // carried by the next increment
            }
    }, false);
    // Continues from the stamp of the previous increment and not from that of the full answer.
    increment = r.GetConferenceMeetingDetails(handle, s, std::to_string(participantId), c,
                                              increment->ConferenceLastUpdateTime, true, kBlocking);
    expectKept(increment, "phone muted");
    phone = phoneOf(increment, phoneId);
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->Muted);
    EXPECT_EQ(increment->AttendeesMuted, 1);
    // Still a single entry: the changed participant replaced the earlier one instead of being
    // added next to it.
    EXPECT_EQ(increment->WebParticipantsByID.size(), 1u);

    // A 200 without a readable answer is a failure and leaves the kept
    // details as they were: nothing of the meeting state is cleared.
    full = r.GetConferenceMeetingDetails(handle, s, "0", c, "", true, kBlocking);
    ASSERT_TRUE(full->IsRunning);
    const std::string title = full->ConferenceTitle;
    // Four ways in which an answer can begin well and still be unusable: bad JSON, no body, a body
    // cut short, and a connection dropped after the headers.
    for (auto fault : {ScriptedAnswer::Fault::MalformedBody, ScriptedAnswer::Fault::EmptyBody,
                       ScriptedAnswer::Fault::TruncatedBody, ScriptedAnswer::Fault::DropAfterHeaders}) {
        ScriptedAnswer broken;
        broken.fault = fault;
        // The fault applies to one request only, and the script is cleared at the end of each
        // round as well.
        broken.times = 1;
        service.script("POST", ".*/detail/version/1", broken);
        ConferenceInfo* unread = r.GetConferenceMeetingDetails(handle, s, "0", c, "", true, kBlocking);
        const int code = static_cast<int>(fault);
        // The failure has to show in StatusCode, since the kept details below look just like those
        // of a good answer.
        EXPECT_NE(unread->Response.StatusCode, 1) << code;
        EXPECT_TRUE(unread->IsRunning) << code;
        EXPECT_EQ(unread->ConferenceTitle, title) << code;
        EXPECT_EQ(unread->SessionID, s) << code;
        service.clearScripts();
    }

    ScriptedAnswer failing;
    failing.httpStatus = 500;
    service.script("POST", ".*/detail/version/1", failing);
    ConferenceInfo* kept = r.GetConferenceMeetingDetails(handle, s, "0", c, "", true, kBlocking);
    EXPECT_EQ(kept->Response.HttpResponseCode, 500u);
    // This flag reads false after the failed call, while the session, the title and the running
    // state keep their last good values.
    EXPECT_FALSE(kept->Meeting.IsSendKeyframe);
    EXPECT_EQ(kept->SessionID, s); // the last good details
    EXPECT_TRUE(kept->IsRunning);
    EXPECT_EQ(kept->ConferenceTitle, title);
    service.clearScripts();

    service.clearRequests();
    VOIPConfig* voip = r.GetVOIPConfiguration(handle, s, "Linux", "KelmoraConference", kBlocking);
    ASSERT_NE(voip, nullptr);
    EXPECT_EQ(voip->Response.HttpResponseCode, 200u);
    EXPECT_EQ(voip->Response.StatusCode, 1);
    // The path has an empty segment between "voip" and "detail", and neither the platform nor the
    // application name appears in it.
    EXPECT_EQ(only().target, "/api/conference/" + s + "/voip//detail");
    ScriptedAnswer refused;
    refused.statusCode = 7;
    service.script("POST", ".*/voip/.*", refused);
    // A refusal by the service comes through in StatusCode even though the HTTP exchange
    // succeeded.
    EXPECT_EQ(r.GetVOIPConfiguration(handle, s, "Linux", "KC", kBlocking)->Response.StatusCode, 7);
    service.clearScripts();

    // Has to come before the end of the meeting: once that has ended, the same request is refused
    // with null, as the last check shows.
    ServerResponse* removed = r.RemoveUserFromConference(handle, s, std::to_string(participantId), kBlocking);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->HttpResponseCode, 200u);
    ServerResponse* ended = engine.EndConferenceMeeting(handle, s, kBlocking);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->StatusCode, 1);
    EXPECT_EQ(r.RemoveUserFromConference(handle, s, "1", kBlocking), nullptr); // ready again: refused
}

TEST_F(RequestsTest, ViewerRequests)
{
    startMeeting(); // the meeting runs on the service
    // A second handle that signs in but starts no meeting. The fixture's own handle cannot be
    // used, because viewer requests are refused once a meeting was started on it.
    RestHandle viewer = engine.GetRestHandle(config);
    engine.GetAccountDetails(viewer, kEmail, ConferenceService::passwordHash(kEmail, kPassword), "", kBlocking);
    const std::string s = stored.sessionId;
    User user{"Vi", "Ewer", "viewer@example.test"};
    System_Info system;
    // Names both systems on purpose. The agent sent is MAC_DESKTOP, so the mention of a Mac
    // decides even though "Windows" comes first.
    system.OperatingSystem = "Windows 10 on a Mac";
    int participantId = 0;
    service.clearRequests();
    ServerResponse* added = requests.AddUserToConferenceViewer(viewer, s, user, 3, system, "", "Viewer", 2,
                                                               &participantId, kBlocking);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->HttpResponseCode, 200u);
    EXPECT_GT(participantId, 0);
    auto seen = only();
    // The viewer requests go without credentials although this handle has signed in.
    expectAuthorization(seen, "none", "AddUserToConferenceViewer");
    Json::Value body = parsed(seen.body);
    EXPECT_EQ(body["UserAgent"], "MAC_DESKTOP");
    EXPECT_EQ(body["IPAddress"], "0.0.0.0");
    // An unknown browser is sent as empty text.
    EXPECT_EQ(body["Browser"], "");

    const std::string id = std::to_string(participantId);
    // Needs the ID from the request before, as the viewer asks for the details as that
    // participant.
    ConferenceInfo* details = requests.GetMeetingDetailsViewer(viewer, s, id, kBlocking);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Response.HttpResponseCode, 200u);
    EXPECT_EQ(details->SessionID, s);
    ScriptedAnswer failing;
    failing.httpStatus = 500;
    service.script("POST", "/api/viewer/.*/meeting/detail", failing);
    details = requests.GetMeetingDetailsViewer(viewer, s, id, kBlocking);
    EXPECT_EQ(details->Response.HttpResponseCode, 500u);
    // As for the host, a failed request changes the response code but not the details from the
    // last good answer.
    EXPECT_EQ(details->SessionID, s); // previous details kept
    service.clearScripts();

    service.clearRequests();
    ServerResponse* removed = requests.RemoveUserFromConferenceViewer(viewer, s, id, kBlocking);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->HttpResponseCode, 200u);
    seen = only();
    EXPECT_EQ(seen.target, "/api/viewer/" + s + "/participant/" + id + "/remove");
    expectAuthorization(seen, "none", "RemoveUserFromConferenceViewer");
    // Released here because TearDown only knows the fixture's own handle.
    engine.ReleaseRestHandle(viewer);

    // A handle whose meeting was started takes no viewer request.
    EXPECT_EQ(requests.GetMeetingDetailsViewer(handle, s, id, kBlocking), nullptr);
}

TEST_F(RequestsTest, CrashLogUpload)
{
    const fs::path zip = dir / "logs.zip";
    // The length 15 includes the literal's closing zero byte, so the file ends in one and an
    // upload that treated the content as C text would lose it. The unnamed stream is closed at the
    // end of the statement, so the file is complete before it is uploaded.
    std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04 log bytes", 15);

    // Before any sign-in: no credentials, no e-mail address.
    service.clearRequests();
    ServerResponse* response = requests.UploadCrashLog(handle, zip.string(), "it crashed", kBlocking);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->HttpResponseCode, 200u);
    auto seen = only();
    expectAuthorization(seen, "none", "UploadCrashLog");
    ASSERT_FALSE(service.crashLogs().empty());
    // Compares the content as the service received it with the file on disk, byte for byte.
    EXPECT_EQ(service.crashLogs().back().zip, readFile(zip));
    EXPECT_EQ(service.crashLogs().back().emailAddress, "");
    // The first quotation mark in the body must be the one that opens "Data", which makes it the
    // first member. The next line checks that "Description" comes before "EmailAddress".
    EXPECT_EQ(seen.body.find("\"Data\""), seen.body.find('"')); // members in key order
    EXPECT_LT(seen.body.find("\"Description\""), seen.body.find("\"EmailAddress\""));

    signIn();
    // The folder exists but the file does not. The upload still goes through with empty content,
    // and an empty archive is created at that path.
    const fs::path missing = dir / "missing.zip";
    response = requests.UploadCrashLog(handle, missing.string(), "no logs", kBlocking);
    EXPECT_EQ(response->HttpResponseCode, 200u);
    EXPECT_EQ(service.crashLogs().back().emailAddress, kEmail);
    EXPECT_EQ(service.crashLogs().back().zip, "");
    const std::string created = readFile(missing);
    // 22 bytes are the size of a ZIP end-of-central-directory record without a comment. On its own
    // it forms a valid archive with no entries, and it starts with the four bytes checked below.
    ASSERT_EQ(created.size(), 22u);
    EXPECT_EQ(created.substr(0, 4), std::string("PK\x05\x06", 4));

    service.clearRequests();
    // Here the folder is absent too, so no archive can be created. The call fails before anything
    // is sent: ResponseStatus holds 404 while the HTTP code stays 0, and the service has seen no
    // request.
    response = requests.UploadCrashLog(handle, (dir / "nowhere" / "logs.zip").string(), "", kBlocking);
    EXPECT_EQ(response->ResponseStatus, 404u);
    EXPECT_EQ(response->HttpResponseCode, 0u);
    EXPECT_EQ(response->Description, "Unable to access file");
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(RequestsTest, FileDownloads)
{
    signIn();
    const std::string whole(100000, 'w');
    service.serveFile("/files/update.pkg", whole);
    // Breaks off after 1000 of the 100000 bytes, so the client can notice that the file is
    // incomplete.
    service.serveFile("/files/short.pkg", whole, "application/octet-stream", 1000);
    // Sends 1000 bytes and then waits 20 seconds. That is longer than the 10 seconds allowed
    // below, so the test can pass only if the abort ends the download.
    service.serveStalledFile("/files/stalled.pkg", whole, 1000, std::chrono::seconds(20));
    const fs::path target = dir / "update.pkg";

    // Whole: the target appears complete; the service's own origin gets the
    // account's credentials.
    service.clearRequests();
    // The return value is the HTTP code itself, and 0 stands for a transfer that did not complete.
    EXPECT_EQ(requests.FileDownload(handle, service.origin() + "/files/update.pkg", target.string(), kBlocking), 200);
    EXPECT_EQ(readFile(target), whole);
    expectAuthorization(only(), "basic", "FileDownload");

    // Cut short: a failure, and the earlier file stays as it was.
    EXPECT_EQ(requests.FileDownload(handle, service.origin() + "/files/short.pkg", target.string(), kBlocking), 0);
    EXPECT_EQ(readFile(target), whole);

    // Not found: no file in place of the target.
    const fs::path absent = dir / "absent.pkg";
    EXPECT_EQ(requests.FileDownload(handle, service.origin() + "/files/none.pkg", absent.string(), kBlocking), 404);
    EXPECT_FALSE(fs::exists(absent));

    // Aborted from another thread while the blocking download waits.
    const fs::path stalled = dir / "stalled.pkg";
    const auto start = std::chrono::steady_clock::now();
    // Counted here: a thread that starts late would count the download's own
    // request and wait for one that never comes.
    const size_t before = service.requestCount();
    std::thread aborter([&] {
        // Waits for a request beyond those counted in `before`, which is the stalled download. If
        // none comes, the ASSERT leaves only this thread's function, and no abort is sent.
        ASSERT_TRUE(service.waitForRequest("GET", ".*", std::chrono::seconds(10), before));
        // Gives the download time to receive its first bytes, so that the abort meets it in the
        // middle of the body.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The abort names the handle and not a download, and it must work while another thread is
        // blocked in FileDownload on that same handle.
        EXPECT_TRUE(requests.FileDownloadAbort(handle));
    });
    EXPECT_EQ(requests.FileDownload(handle, service.origin() + "/files/stalled.pkg", stalled.string(), kBlocking), 0);
    // Joined before the checks, as the thread uses local variables of this test by reference.
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(stalled));
    EXPECT_EQ(filesIn(dir), 1u); // only update.pkg: no partial file left anywhere

    // Another host never sees the account's credentials.
    ConferenceService other;
    // A second service with its own origin. The handle is configured for the first one, so a
    // download from here counts as foreign.
    ASSERT_TRUE(other.start());
    other.serveFile("/files/other.pkg", "other");
    EXPECT_EQ(requests.FileDownload(handle, other.origin() + "/files/other.pkg", (dir / "other.pkg").string(),
                                    kBlocking),
              200);
    ASSERT_EQ(other.requests().size(), 1u);
    // The handle is signed in and sent Basic credentials to its own service above, so their
    // absence here depends on the origin alone.
    expectAuthorization(other.requests().back(), "none", "FileDownload elsewhere");
    other.stop();

    // The address of a plain int, which the engine did not hand out as a handle. The abort has to
    // answer false for it.
    int unknown = 0;
    EXPECT_FALSE(requests.FileDownloadAbort(&unknown));
}

} // namespace
