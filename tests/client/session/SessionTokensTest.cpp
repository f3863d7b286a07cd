// The server-details completion and the ID-token bookkeeping: the real
// libtandrel.so against the conference-service double, the token services
// against the identity double.

#include "SessionFixture.h"

#include "EngineMetaTypes.h"
#include "IdentityService.h"
#include "KelmoraConferenceOperations.h"

#include <QSslCertificate>
#include <QSslConfiguration>

using namespace session_test;
using kc::testing::IdentityService;
using kc::testing::MeetingServerEntry;

namespace {

// Each group matches any single path segment, so a scripted answer applies whatever identifiers
// the sign-in produced.
const char kDetailsPath[] = "/api/meeting/participant/([^/]+)/([^/]+)/jwtoken/get";

// Builds the options in a function because the base fixture needs them in its constructor, before
// any test body runs. The token set here differs from the one a renewal delivers, so a test can
// tell the two apart.
ConferenceService::Options withMeetingServer()
{
    ConferenceService::Options options;
    MeetingServerEntry server;
    server.baseUrl = "https://127.0.0.1:9";
    server.jwToken = "token-from-sign-in";
    options.meetingServers.push_back(server);
    return options;
}

class ServerDetailsTest : public SessionTest {
protected:
    ServerDetailsTest() : SessionTest(withMeetingServer()) {}
};

// One answer of the service and the signals it must lead to; http and status vary separately
// because a request can succeed as HTTP and still be refused by the service.
struct DetailsCase {
    const char *name;
    int http;
    int status;
    bool delivered;       // sig_ServerDetailsReceived
    int connectivityCode; // sig_serverConnectivityError, -1 none
    const char *restError; // sig_restApiError, empty none
};

class ServerDetailsCompletion : public ServerDetailsTest, public ::testing::WithParamInterface<DetailsCase> {};

// Signs in, asks for the server details once and checks all three possible signals, so a case also
// fails when a second, unexpected outcome is reported beside the right one.
TEST_P(ServerDetailsCompletion, HandsOnRenewedTokensOrReportsTheFailure)
{
    const DetailsCase c = GetParam();
    signIn(*controller);
    KelmoraConferenceOperations *ops = controller->operations();
    ASSERT_NE(ops->getConferenceInfo(), nullptr);
    // A copy, so the later comparison uses the values from the sign-in even if the session's own
    // information changes meanwhile.
    const ConferenceInfo before = *ops->getConferenceInfo();
    ASSERT_EQ(before.MeetingServerList.size(), 1u);
    ASSERT_EQ(before.MeetingServerList[0].JWToken, "token-from-sign-in");

    // Only failures are scripted. With 200 and 1 the double gives its own answer, which carries
    // the renewed token; 200 with 9 is scripted because of the second condition.
    if (c.http != 200 || c.status != 1) {
        ScriptedAnswer answer;
        answer.httpStatus = c.http;
        answer.statusCode = c.status;
        service.script("GET", kDetailsPath, answer);
    }
    QSignalSpy details(ops, &KelmoraConferenceOperations::sig_ServerDetailsReceived);
    QSignalSpy connectivity(controller.get(), &KelmoraConference::sig_serverConnectivityError);
    QSignalSpy restError(controller.get(), &KelmoraConference::sig_restApiError);
    ops->getServerDetails();
    // Summing the counts ends the wait at whichever outcome comes first, so a wrong outcome shows
    // in the checks below instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return details.count() + connectivity.count() + restError.count() > 0; }));
    waitUntil([] { return false; }, 100); // nothing else follows

    // Asserted rather than expected, because reading the first emission below needs one to exist.
    ASSERT_EQ(details.count(), c.delivered ? 1 : 0);
    if (c.delivered) {
        const auto info = details.at(0).at(0).value<ConferenceInfo>();
        // The renewed channel token, with the meeting as the poll left it.
        ASSERT_EQ(info.MeetingServerList.size(), 1u);
        EXPECT_EQ(info.MeetingServerList[0].JWToken, "primary-channel-token");
        EXPECT_EQ(info.SessionID, before.SessionID);
        EXPECT_EQ(info.MeetingParticipants.size(), before.MeetingParticipants.size());
        EXPECT_FALSE(info.MeetingParticipants.empty());
        // "FireBase" is not "firebase": no token service, the set is ready at once.
        EXPECT_EQ(controller->tokensReady(), 1);
    }
    // The ServerError row expects exactly one signal carrying 500; a row with -1 expects zero.
    ASSERT_EQ(connectivity.count(), c.connectivityCode >= 0 ? 1 : 0);
    if (c.connectivityCode >= 0)
        EXPECT_EQ(connectivity.at(0).at(0).toInt(), c.connectivityCode);
    ASSERT_EQ(restError.count(), *c.restError ? 1 : 0);
    if (*c.restError)
        EXPECT_EQ(restError.at(0).at(0).toString(), QString::fromLatin1(c.restError));
    // The log holds the HTTP code, not the service's status: the ServiceRefusal row looks for 200,
    // not 9.
    EXPECT_TRUE(LogLines::contains("OnComplete_GetServerDetails HTTP_Response_Code " + std::to_string(c.http)));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ServerDetailsCompletion,
    ::testing::Values(DetailsCase{"Success", 200, 1, true, -1, ""},
                      DetailsCase{"ServerError", 500, 1, false, 500, ""},
                      DetailsCase{"ServiceRefusal", 200, 9, false, -1, "Invalid Username"}),
    [](const ::testing::TestParamInfo<DetailsCase> &info) { return std::string(info.param.name); });

// The token services run against the identity double.
class TokenBookkeepingTest : public SessionTest {
protected:
    // The order matters: the base set-up comes before the sign-in, and the identity double must
    // run before its certificate file and address are used.
    void SetUp() override
    {
        SessionTest::SetUp();
        // Signed in, so the session ends the ordinary way at tear-down.
        signIn(*controller);
        ASSERT_TRUE(identity.start());
        // Starts from the current default and replaces only the CA list, so TLS connections made
        // later with the default configuration accept the double's certificate.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(identity.caFile())));
        QSslConfiguration::setDefaultConfiguration(tls);
        const std::string base = identity.baseUrl();
        writeConfiguration(service.baseUrl(), "<IdentityToolkitURL>" + base + "</IdentityToolkitURL><SecureTokenURL>" +
                                                  base + "</SecureTokenURL>");
    }

    // The lower-case name selects a token service, unlike the sign-in's entry. The custom token
    // also identifies the entry when its ID token is updated.
    static MeetingServer firebaseServer(const std::string &customToken)
    {
        MeetingServer server;
        server.ServerName = "firebase";
        server.APIKey = "test-api-key";
        server.JWToken = customToken;
        return server;
    }

    IdentityService identity;
};

// Three tokens are due: one from the meeting's file-share fields and two from the server list.
TEST_F(TokenBookkeepingTest, FirstSetIsHandedOnOnceAllThreeTokensArrivedAndLaterOnesChangeTheSettings)
{
    for (const char *token : {"meeting-token", "server-a", "server-b"})
        identity.addCustomToken(token);
    ConferenceInfo details;
    details.Meeting.FileShareJWToken = "meeting-token";
    details.Meeting.FirebaseApiKey = "test-api-key";
    details.MeetingServerList = {firebaseServer("server-a"), firebaseServer("server-b")};

    // Taken as a baseline because only lines logged from here on matter.
    const int changesBefore = LogLines::count("Auth Token change event received");
    controller->OnComplete_ServerDetails(details);
    // No events have been served since the call, so no answer can have been handled yet.
    EXPECT_EQ(controller->tokensReady(), 0);
    // Each service exchanges and refreshes at once: six requests, three tokens.
    ASSERT_TRUE(waitUntil([&] { return controller->tokensReady() == 1; }, 10000));
    EXPECT_TRUE(identity.waitForRequests(6, std::chrono::milliseconds(2000)));
    EXPECT_EQ(LogLines::count("Auth Token change event received"), changesBefore)
        << "the first set is handed on, not applied as a change";

    // With the first set complete, an update for a known token counts as a change and adds exactly
    // one log line.
    controller->on_IDTokenUpdated("server-a", "refreshed");
    EXPECT_EQ(LogLines::count("Auth Token change event received"), changesBefore + 1);
}

TEST_F(TokenBookkeepingTest, ATokenThatNeverArrivesEndsTheWaitAtItsBound)
{
    identity.addCustomToken("server-a"); // "unknown" is refused by the double: no ID token
    ConferenceInfo details;
    // The meeting's own token is left unset, so two tokens are due and one can arrive, which gives
    // the "1 of 2 missing" below.
    details.MeetingServerList = {firebaseServer("server-a"), firebaseServer("unknown")};
    // Set before the completion that begins the wait, so the 500 ms bound applies to it.
    controller->setTokenWaitTimeout(500);
    const int updatesBefore = LogLines::count("on_IDTokenUpdated");
    controller->OnComplete_ServerDetails(details);
    // Waiting for the one good token first makes the next check meaningful: the set is partly
    // filled, yet not reported ready.
    ASSERT_TRUE(waitUntil([&] { return LogLines::count("on_IDTokenUpdated") > updatesBefore; }, 10000));
    EXPECT_EQ(controller->tokensReady(), 0) << "one token is still missing";
    // The missing token cannot arrive, so readiness here comes from the bound; 5000 ms is only the
    // test's own limit.
    ASSERT_TRUE(waitUntil([&] { return controller->tokensReady() == 1; }, 5000));
    EXPECT_TRUE(LogLines::contains("ID tokens incomplete after 500 ms: 1 of 2 missing"));
}

} // namespace
