/*
 * Checks the JSON parser, the request body builders and the small encoding and URL helpers
 * directly, without network or loaded library. The parser tests feed literal answers to json_parse
 * and read the records through pointers into the parser, so several answers given to one parser
 * show what is kept, replaced or cleared. The body tests compare styled text byte for byte or look
 * at JSON types and key counts. Most parser tests use their own parser object and share only the
 * account answer below.
 */
#include "rest/Conference.h"
#include "rest/CurlHandler.h"
#include "rest/RestJsonParser.h"

#include "base/Logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using tandrel::rest::Conference;
using tandrel::rest::CurlHandler;
using tandrel::rest::RestJsonParser;

namespace {

// Several tests rely on this answer, on its gaps as well as its values: a number entry without
// "TelephoneNumber", servers with different key sets, one participant who has left. It has to stay
// an array, because a test takes its size with sizeof.
const char kAccount[] = R"({
  "StatusCode": 1, "Description": "Success",
  "User": {"FirstName": "Ada", "LastName": "Lovelace", "Email": "ada@example.test", "AccountID": 77,
           "mobilephone": "555", "workphone": "556"},
  "Access": {"IsTandrelEnabled": true, "IsPellinorEnabled": 0},
  "MeetingCodes": {"SessionID": "S-1", "ConferenceCode": "C-1", "HostCode": "424242"},
  "LGNumbers": [
    {"TelephoneNumber": "100", "TelephoneNumberFormatted": "1 00", "State": "A"},
    {"TelephoneNumberFormatted": "x", "State": "B"},
    {"TelephoneNumber": "300", "TelephoneNumberFormatted": "3 00", "State": "C"}
  ],
  "MeetingServerList": [
    {"ServerName": "Firebase", "ServerTypeID": "1", "BaseUrl": "https://db.test", "IsPrimary": true,
     "FirebaseConfigWeb": "{apiKey:\"K-1\",x:1}", "PayloadSize": 16372},
    {"MeetingServerID": "2", "ServerName": "PubNub", "BaseUrl": "https://pn.test"}
  ],
  "Meeting": {"MeetingUID": 9, "EndTime": "", "FirebaseConfigWeb": "{apiKey:\"M-1\"}", "ViewerURL": "v"},
  "MeetingParticipants": [
    {"MeetingParticipantID": 5, "FirstName": "P", "Role": "Host", "LeaveTime": "", "Type": 1, "VideoState": 0},
    {"MeetingParticipantID": 6, "FirstName": "Q", "Role": "Presenter", "LeaveTime": "t", "VideoState": 1}
  ],
  "ConferenceParticipants": [{"MeetingParticipantID": 40, "Type": 2, "WebCall": true}]
})";

TEST(RestJsonParser, FullAccountAnswerFillsEveryRecordAndList)
{
    RestJsonParser parser;
    ASSERT_TRUE(parser.json_parse(kAccount));
    // A reference to the parser's own record, not a copy.
    const ConferenceInfo& info = *parser.GetConferenceInfo();
    EXPECT_EQ(info.Response.StatusCode, 1);
    EXPECT_EQ(info.Response.Description, "Success");
    EXPECT_EQ(info.FirstName, "Ada");
    EXPECT_EQ(info.Email, "ada@example.test");
    EXPECT_EQ(info.AccountID, 77);
    EXPECT_EQ(info.MobilePhone, "555");
    EXPECT_TRUE(info.IsTandrelEnabled);
    EXPECT_EQ(info.SessionID, "S-1");
    EXPECT_EQ(info.HostCode, "424242");
    // The array size includes the terminating zero, which is not part of the body.
    EXPECT_EQ(info.ResponseSize, sizeof kAccount - 1);

    // The element without "TelephoneNumber" is dropped; order is kept.
    ASSERT_EQ(info.LGNumbers.size(), 2u);
    EXPECT_EQ(info.LGNumbers[0].State, "A");
    EXPECT_EQ(info.LGNumbers[1].TelephoneNumber, "300");

    // "ServerTypeID" completes the first server, "ServerName" after
    // "MeetingServerID" the second.
    ASSERT_EQ(info.MeetingServerList.size(), 2u);
    // The key is cut out of the text in "FirebaseConfigWeb", which is not valid JSON itself
    // because its names are unquoted.
    EXPECT_EQ(info.MeetingServerList[0].APIKey, "K-1");
    EXPECT_EQ(info.MeetingServerList[0].PayloadSize, 16372);
    EXPECT_TRUE(info.MeetingServerList[0].IsPrimary);
    EXPECT_EQ(info.MeetingServerList[1].ServerName, "PubNub");
    // The channel key equals the first server's key; the meeting's own configuration supplies a
    // separate one.
    EXPECT_EQ(info.ChannelApiKey, "K-1");
    EXPECT_EQ(info.Meeting.FirebaseApiKey, "M-1");
    EXPECT_EQ(info.Meeting.ViewerURL, "v");
    EXPECT_EQ(info.Meeting.MeetingUID, 9);

    ASSERT_EQ(info.MeetingParticipants.size(), 2u);
    EXPECT_EQ(info.HostParticipant.FirstName, "P");
    EXPECT_EQ(info.OtherRoleParticipantCount, 0); // "Q" had left
    // An empty "LeaveTime" marks a participant as online. Participant 5 has one and is listed,
    // participant 6 has "t" and is not.
    ASSERT_EQ(info.OnlineParticipants.size(), 1u);
    EXPECT_EQ(info.OnlineParticipants[0].MeetingParticipantID, 5);
    // This list is filled from "ConferenceParticipants", separate from the two entries in
    // "MeetingParticipants".
    ASSERT_EQ(info.WebParticipantsByID.size(), 1u);
    EXPECT_EQ(info.WebParticipantsByID[0].MeetingParticipantID, 40);
    // The list is written out again by the styled writer, hence the space before the colon that
    // the input does not have.
    EXPECT_NE(info.MeetingParticipantsJson.find("\"FirstName\" : \"P\""), std::string::npos);
}

TEST(RestJsonParser, IncrementalAnswersKeepWhatTheyLeaveOut)
{
    RestJsonParser parser;
    ASSERT_TRUE(parser.json_parse(kAccount));
    // A partial answer in the style of an update: it has a new status and participants, and
    // nothing about the user, the numbers or the meeting.
    ASSERT_TRUE(parser.json_parse(R"({"StatusCode": 16, "ConferenceParticipants":
        [{"MeetingParticipantID": 40, "Type": 2, "Muted": true, "WebCall": true},
         {"MeetingParticipantID": 41, "Type": 2, "WebCall": false}]})"));
    const ConferenceInfo& info = *parser.GetConferenceInfo();
    EXPECT_EQ(info.Response.StatusCode, 16);
    EXPECT_EQ(info.Response.Description, "Success"); // not in the answer
    EXPECT_EQ(info.FirstName, "Ada");
    EXPECT_EQ(info.LGNumbers.size(), 2u);    // kept from the backup
    // Lists are not all treated alike: the meeting participants are emptied when an answer leaves
    // them out, while the phone numbers are kept.
    EXPECT_TRUE(info.MeetingParticipants.empty());
    // Entries are matched by participant id. "WebCall" being false does not keep participant 41
    // out.
    ASSERT_EQ(info.WebParticipantsByID.size(), 2u); // 40 updated in place, 41 added
    EXPECT_TRUE(info.WebParticipantsByID[0].Muted);
    EXPECT_EQ(info.WebParticipants.size(), 2u);
    parser.ClearParticipantList();
    // info refers to the live record, so it shows the clearing without being fetched again.
    EXPECT_TRUE(info.WebParticipantsByID.empty());
}

// Answers that must change nothing: the record keeps the earlier answer.
TEST(RestJsonParser, RejectedAnswersChangeNoRecord)
{
    // The last two entries are valid JSON and are turned down only because the top level is not an
    // object. A top-level null is treated differently, as a later test shows.
    const char* const rejected[] = {
        "",                                  // empty
        "{\"StatusCode\": 3, \"Descr",       // truncated
        "<html>502</html>",                  // not JSON
        "[1, 2]",                            // top level not an object
        "42",
    };
    for (const char* body : rejected) {
        SCOPED_TRACE(body);
        // A new parser for each body, so that one rejected answer cannot influence the next.
        RestJsonParser parser;
        ASSERT_TRUE(parser.json_parse(R"({"StatusCode": 1, "Description": "ok", "SessionID": "S"})"));
        EXPECT_FALSE(parser.json_parse(body));
        const ConferenceInfo& info = *parser.GetConferenceInfo();
        EXPECT_EQ(info.Response.StatusCode, 1);
        EXPECT_EQ(info.Response.Description, "ok");
        EXPECT_EQ(info.SessionID, "S");
    }
}

// Wrong types and out-of-range numbers skip only their field.
TEST(RestJsonParser, ValuesThatDoNotFitAreSkipped)
{
    RestJsonParser parser;
    // Gives the fields non-default values first. Otherwise a skipped field could not be told from
    // one overwritten with zero.
    ASSERT_TRUE(parser.json_parse(R"({"StatusCode": 1, "RecordState": 2, "IsRunning": true,
        "RemoteCtrlSessionState": 3, "Meeting": {"ChatToModeratorOnly": "1"}})"));
    // The parse as a whole still succeeds; unfitting values cost only their own fields.
    ASSERT_TRUE(parser.json_parse(R"({
        "StatusCode": 1e300, "RecordState": "two", "IsRunning": "yes", "RemoteCtrlSessionState": 7,
        "MaxParticipantCount": 99999999999999999999, "TotalGuestSpeakers": 2.9, "IsLectureModeOn": 1,
        "SessionID": 12, "ConferenceCode": true, "SwitchID": {"x": 1},
        "Meeting": {"ChatToModeratorOnly": 0, "MeetingCustomInfo": "SGVsbG8gd29ybGQ="}})"));
    const ConferenceInfo& info = *parser.GetConferenceInfo();
    EXPECT_EQ(info.Response.StatusCode, 1);
    EXPECT_EQ(info.RecordState, 2);
    EXPECT_TRUE(info.IsRunning);
    // 7 is a proper integer but is refused for this field, so the earlier 3 stays.
    EXPECT_EQ(info.RemoteCtrlSessionState, 3);
    // The number is beyond 64 bits and is dropped, not cut down to a maximum; the field was never
    // set, so it stays 0.
    EXPECT_EQ(info.MaxParticipantCount, 0);
    // A fraction is accepted for an integer field and truncated, so 2.9 becomes 2.
    EXPECT_EQ(info.TotalGuestSpeakers, 2);
    EXPECT_TRUE(info.IsLectureModeOn);
    // Text fields accept numbers and booleans in their written form, but not the object given for
    // "SwitchID".
    EXPECT_EQ(info.SessionID, "12");
    EXPECT_EQ(info.ConferenceCode, "true");
    EXPECT_EQ(info.SwitchID, "");
    EXPECT_EQ(info.CustomInfo.ChatToModeratorOnly, 1); // text-only: the number 0 is refused
    // This field arrives as Base64 and is stored decoded.
    EXPECT_EQ(info.CustomInfo.MeetingCustomInfo, "Hello world");
}

TEST(RestJsonParser, MemberOrderDecidesWhereAKeyGoes)
{
    RestJsonParser parser;
    // "Access" sorts before "AccountID": the number is read inside Access.
    ASSERT_TRUE(parser.json_parse(R"({"Access": {"IsTandrelEnabled": true}, "AccountID": 5})"));
    // Members are visited in key order, and 'e' sorts before 'o' in the fourth character. "Access"
    // is therefore already current when "AccountID" is read, and the value goes to the meeting's
    // account field.
    EXPECT_EQ(parser.GetConferenceInfo()->MeetingAccountID, 5);
    EXPECT_EQ(parser.GetConferenceInfo()->AccountID, 0);
    // Only the elements before the first empty one are walked.
    ASSERT_TRUE(parser.json_parse(R"({"ILGNumbers": [
        {"TelephoneNumber": "1", "TelephoneNumberFormatted": "1"}, {},
        {"TelephoneNumber": "2", "TelephoneNumberFormatted": "2"}]})"));
    EXPECT_EQ(parser.GetConferenceInfo()->ILGNumbers.size(), 1u);
}

// A bare null counts as a successful parse, unlike the bodies that are rejected. It acts like an
// answer that leaves everything out: participants and servers are emptied, while phone numbers and
// plain fields stay.
TEST(RestJsonParser, NullBodyClearsTheListsAndStoresNothing)
{
    RestJsonParser parser;
    ASSERT_TRUE(parser.json_parse(kAccount));
    ASSERT_TRUE(parser.json_parse("null"));
    const ConferenceInfo& info = *parser.GetConferenceInfo();
    EXPECT_TRUE(info.MeetingParticipants.empty());
    EXPECT_TRUE(info.MeetingServerList.empty());
    EXPECT_EQ(info.LGNumbers.size(), 2u);
    EXPECT_EQ(info.FirstName, "Ada");
}

// In this mode "AttendeePin" marks the start of a new configuration and clears the old one. That
// works because its key sorts before "StunServer", "TurnServer" and "VOIPPassword", so the
// clearing comes before they are stored.
TEST(RestJsonParser, VoipModeStartsFromACleanRecordAtAttendeePin)
{
    RestJsonParser parser;
    parser.SetVoipMode(true);
    ASSERT_TRUE(parser.json_parse(R"({"AttendeePin": "1", "StunServer": "s", "VOIPPassword": "p"})"));
    ASSERT_TRUE(parser.json_parse(R"({"AttendeePin": "2", "TurnServer": "t"})"));
    EXPECT_EQ(parser.GetVOIPConfig()->AttendeePin, "2");
    EXPECT_EQ(parser.GetVOIPConfig()->StunServer, "");
    EXPECT_EQ(parser.GetVOIPConfig()->VOIPPassword, "");
    // Without a pin nothing is cleared, so the new value is merged into the existing configuration
    // and TurnServer stays "t".
    ASSERT_TRUE(parser.json_parse(R"({"StunServer": "s2"})"));
    EXPECT_EQ(parser.GetVOIPConfig()->TurnServer, "t");

    RestJsonParser details; // outside VOIP mode the pin is a participant's
    ASSERT_TRUE(details.json_parse(R"({"AttendeePin": 1234})"));
    EXPECT_EQ(details.GetConferenceInfo()->PendingParticipant.AttendeePin, 1234);
    EXPECT_EQ(details.GetVOIPConfig()->AttendeePin, "");
}

// Sets fields in two records, the conference and the signed-on user, then checks which of them a
// reset returns to their defaults.
TEST(RestJsonParser, ResetClearsMeetingStateButKeepsRollCall)
{
    RestJsonParser parser;
    ASSERT_TRUE(parser.json_parse(R"({"IsRunning": true, "SwitchID": "x", "RollCallOn": 2, "Locked": true,
        "APIToken": "a", "RemoteCtrlSessionID": "r"})"));
    parser.ResetResponseRecords();
    const ConferenceInfo& info = *parser.GetConferenceInfo();
    EXPECT_FALSE(info.IsRunning);
    EXPECT_FALSE(info.Locked);
    EXPECT_EQ(info.SwitchID, "");
    EXPECT_EQ(info.RemoteCtrlSessionID, "");
    EXPECT_EQ(info.RollCallOn, 2);
    EXPECT_EQ(parser.GetSSOUser()->APIToken, "");
    // The reset leaves the HTTP code at 200, not at 0, so code reading it cannot take 0 to mean
    // "just reset".
    EXPECT_EQ(parser.GetSSOUser()->Response.HttpResponseCode, 200u);
}

// The parser writes no field of an answer to the log, at any level: e-mail
// addresses, names and sign-on fields stay in the records.
TEST(RestJsonParser, ParseLogsNoValueOfTheAnswer)
{
    const std::filesystem::path log = std::filesystem::path(getenv("HOME")) / "parser.log";
    tandrel::base::LoggingStart(0, log.c_str(), "test", "level %d", "file %s");
    RestJsonParser parser;
    ASSERT_TRUE(parser.json_parse(kAccount));
    // Logging is stopped before the file is read, so that the lines written during the parse are
    // in it.
    tandrel::base::LoggingStop();
    // Logging state is global to the process, so it is put back for the tests that follow.
    tandrel::base::ResetLoggingForTesting();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One sample each of e-mail address, last name, host code, API key and session id, all taken
    // from the account answer.
    for (const char* value : {"ada@example.test", "Lovelace", "424242", "K-1", "S-1"})
        EXPECT_EQ(text.find(value), std::string::npos) << value;
}

// Bodies, byte for byte as the styled writer puts them on the wire.
TEST(RequestBodies, StyledTextOfEachBuilder)
{
    User user{"Ada", "Lovelace", "ada@example.test"};
    // The last member, the IP address, is left empty, so the participant body must show the
    // builder's all-zero default for it.
    System_Info system{"Mac OS 10.12", "1920x1080", "10.0.127", {}, ""};
    // Keys come out sorted whatever order a builder sets them in. In the call-me case the first
    // value, "S", is missing from the expected text: the session is not part of that body.
    struct Case {
        const char* name;
        Json::Value body;
        const char* text;
    } cases[] = {
        {"participant add", RestJsonParser::BuildAddParticipantJson("S-1", user, 3, system, "99", "Host", 7),
         "{\n   \"AppVersion\" : \"10.0.127\",\n   \"ApplicationID\" : 7,\n   \"AttendeePin\" : \"99\",\n"
         "   \"Browser\" : \"\",\n   \"ClientType\" : 3,\n   \"DisplayResolution\" : \"1920x1080\",\n"
         "   \"EmailAddress\" : \"ada@example.test\",\n   \"FirstName\" : \"Ada\",\n   \"IPAddress\" : \"0.0.0.0\",\n"
         "   \"LastName\" : \"Lovelace\",\n   \"OperatingSystem\" : \"Mac OS 10.12\",\n   \"Role\" : \"Host\",\n"
         "   \"SessionID\" : \"S-1\",\n   \"UserAgent\" : \"MAC_DESKTOP\"\n}\n"},
        {"details, no update time", RestJsonParser::BuildConferenceDetailsJson("12", ""),
         "{\n   \"MeetingParticipantID\" : \"12\"\n}\n"},
        {"details", RestJsonParser::BuildConferenceDetailsJson("12", "t1"),
         "{\n   \"LastUpdateTime\" : \"t1\",\n   \"MeetingParticipantID\" : \"12\"\n}\n"},
        {"system info", RestJsonParser::BuildSystemInfoJson(system),
         "{\n   \"AppVersion\" : \"10.0.127\",\n   \"OperatingSystem\" : \"Mac OS 10.12\"\n}\n"},
        {"conference mode", RestJsonParser::BuildConferenceModeJson(true), "{\n   \"IsLectureMode\" : true\n}\n"},
        {"token refresh", RestJsonParser::BuildJWTokenRefreshJson(1), "{\n   \"JWTokenRefreshType\" : 1\n}\n"},
        {"call me", RestJsonParser::BuildCallMeJson({"S", "C", "H", "", "B", "to", "from"}),
         "{\n   \"AttendeePin\" : \"\",\n   \"BillingCode\" : \"B\",\n   \"CalledPartyNumber\" : \"to\",\n"
         "   \"CallingPartyNumber\" : \"from\",\n   \"ConferenceCode\" : \"C\",\n   \"HostCode\" : \"H\"\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RestJsonParser::StyledText(c.body), c.text);
    }
}

TEST(RequestBodies, UserAgentAndSettingsTypes)
{
    User user;
    // The match is case-sensitive, so "mac os" gives an empty agent. "Mac" is found anywhere in
    // the text and wins over "Windows", as "Windows on Mac" shows.
    const std::pair<const char*, const char*> agents[] = {
        {"Mac OS 10.12", "MAC_DESKTOP"}, {"Windows 10", "WIN_DESKTOP"}, {"Windows on Mac", "MAC_DESKTOP"},
        {"mac os", ""}, {"Linux", ""}};
    for (const auto& [os, agent] : agents) {
        System_Info system{os, "", "", {}, "10.0.0.2"};
        const Json::Value body = RestJsonParser::BuildAddParticipantJson("S", user, 1, system, "", "", 0);
        EXPECT_EQ(body["UserAgent"].asString(), agent) << os;
        // An address that is given goes out unchanged; the default applies only to an empty one.
        EXPECT_EQ(body["IPAddress"].asString(), "10.0.0.2");
    }
    ConferencePreference preference;
    preference.RollCallOnInt = 2;
    preference.MuteAll = true;
    AccountSetting account;
    account.TollFreeEnabled = true;
    const Json::Value settings = RestJsonParser::BuildConferenceSettingsJson({}, preference, account);
    // The roll call setting has to stay a number, while the switches next to it are real JSON
    // booleans.
    EXPECT_TRUE(settings["RollCallOnInt"].isInt());
    EXPECT_TRUE(settings["MuteAll"].isBool() && settings["MuteAll"].asBool());
    EXPECT_TRUE(settings["TollFreeEnabled"].asBool());
    EXPECT_FALSE(settings.isMember("AttendeePinEnabled"));
    // The exact count catches a key that is added or lost without a check of its own.
    EXPECT_EQ(settings.size(), 20u);
}

TEST(RestEncoding, Base64AndPathEscaping)
{
    // strlen leaves the terminating zero out; with it included, "M" would be encoded as two bytes.
    const auto encode = [](const char* text) {
        return Conference::base64_encode(reinterpret_cast<const unsigned char*>(text),
                                         static_cast<uint32_t>(strlen(text)));
    };
    EXPECT_EQ(encode(""), "");
    // One, two and three input bytes cover every padding case: two '=', one '=' and none.
    EXPECT_EQ(encode("M"), "TQ==");
    EXPECT_EQ(encode("Ma"), "TWE=");
    EXPECT_EQ(encode("Man"), "TWFu");
    // Letters, digits and these four marks are the unreserved URL characters and must pass
    // unchanged.
    EXPECT_EQ(CurlHandler::Curl_Escape_String("AZaz09-._~"), "AZaz09-._~");
    // The byte 0xFF must become %FF: a signed char that was not converted first would be printed
    // as a negative number with extra digits.
    EXPECT_EQ(CurlHandler::Curl_Escape_String("a/b ?#%\xff"), "a%2Fb%20%3F%23%25%FF");
    // The separator depends on whether the URL already has a query: '&' after a '?', otherwise
    // '?'. An empty token adds nothing at all.
    EXPECT_EQ(CurlHandler::AuthQuery("https://x/a.json?print=silent", "t"), "&auth=t");
    EXPECT_EQ(CurlHandler::AuthQuery("https://x/a.json", "t"), "?auth=t");
    EXPECT_EQ(CurlHandler::AuthQuery("https://x/a.json", ""), "");
}

TEST(RestTransport, ProxyTypeFromTheUrl)
{
    // The scheme has to be matched as a whole, since "socks5" is a prefix of "socks5h" and "socks"
    // of them all. The h and a forms leave the host name lookup to the proxy. A missing scheme or
    // one in capitals is treated as an HTTP proxy.
    const std::pair<const char*, long> cases[] = {
        {"socks5h://127.0.0.1:1080", CURLPROXY_SOCKS5_HOSTNAME}, {"socks5://h:1", CURLPROXY_SOCKS5},
        {"socks4a://h:1", CURLPROXY_SOCKS4A}, {"socks4://h:1", CURLPROXY_SOCKS4}, {"socks://h:1", CURLPROXY_SOCKS4},
        {"http://h:3128", CURLPROXY_HTTP}, {"127.0.0.1:3128", CURLPROXY_HTTP}, {"SOCKS5://h:1", CURLPROXY_HTTP}};
    for (const auto& [url, type] : cases)
        EXPECT_EQ(CurlHandler::ProxyType(url), type) << url;
}

} // namespace
