// The session controller against the real libtandrel.so beside this
// executable and the conference-service double over HTTPS.

#include "SessionFixture.h"

#include <QDate>

#include <chrono>

using namespace session_test;

namespace {

// SetUp writes a configuration with LogSeverity 3 before it constructs the controller, and that is
// where the expected level comes from. The file name check needs no session, since the name is
// built from the folder and date passed in.
TEST_F(SessionTest, ConstructionReadsTheLogLevelAndNamesTheLogByDate)
{
    EXPECT_EQ(controller->engineLogLevel(), 3);
    EXPECT_EQ(KelmoraConference::engineLogFileName("/logs", QDate(2023, 12, 31)),
              "/logs/KelmoraConference_12_31_2023.log");
    // Month comes before day and neither is zero-padded: 7 March 2023 gives 3_7_2023, not
    // 03_07_2023.
    EXPECT_EQ(KelmoraConference::engineLogFileName("/logs", QDate(2023, 3, 7)), "/logs/KelmoraConference_3_7_2023.log");
}

// The spies must exist before signIn() is called, because it returns only after sig_loginComplete
// has been counted and the signals emitted on the way there would otherwise be missed.
TEST_F(SessionTest, SignInRunsTheRoadToTheFirstPollResult)
{
    QSignalSpy success(controller.get(), &KelmoraConference::sig_getAccountsSuccess);
    QSignalSpy joined(controller.get(), &KelmoraConference::sig_addUserDone);
    QSignalSpy details(controller.get(), &KelmoraConference::sig_updateMeetingDetails);
    signIn(*controller);
    ASSERT_EQ(success.count(), 1);
    EXPECT_EQ(success.at(0).at(0).toString(), kEmail);
    EXPECT_EQ(joined.count(), 1);
    // At least one rather than exactly one: with the fixture's 100 ms poll interval a further
    // result may already have arrived by the time this is read.
    EXPECT_GE(details.count(), 1);
    EXPECT_TRUE(controller->isMeetingRunning());
    EXPECT_FALSE(controller->isLoginInProgress());
    ASSERT_NE(controller->getConferenceInfo(), nullptr);
    EXPECT_NE(controller->getMeetingParticipantID(), 0);
    // The demo account has video calling, and with it background replacement.
    EXPECT_TRUE(controller->isVideoCallEnabled());
    EXPECT_TRUE(controller->isAccountOptionEnabled());

    // The road's requests in order, each once.
    std::vector<std::string> paths;
    for (const auto &request : service.requests())
        paths.push_back(request.method + " " + request.apiPath);
    // Gives the position of the first request whose "METHOD path" text contains the pattern, or -1
    // when there is none.
    const auto first = [&](const std::string &pattern) {
        for (size_t i = 0; i < paths.size(); ++i)
            if (paths[i].find(pattern) != std::string::npos)
                return int(i);
        return -1;
    };
    const int account = first("/api/account"), start = first("/start"), voip = first("/voip/"),
              add = first("/participant/add");
    // Only the account request needs a check against -1. The strict comparisons below cover the
    // others: if "/start" were missing, start would be -1 and could not be greater than an account
    // position of 0 or more.
    ASSERT_GE(account, 0);
    EXPECT_LT(account, start);
    EXPECT_LT(start, voip);
    EXPECT_LT(voip, add);
    // The meeting shows this client as a participant.
    const auto meeting = service.meeting(stored.sessionId);
    ASSERT_TRUE(meeting);
    ASSERT_EQ(meeting->participants.size(), 1u);
    EXPECT_EQ(meeting->participants[0].id, controller->getMeetingParticipantID());

    // The poll goes on: further results keep arriving.
    const int before = details.count();
    EXPECT_TRUE(waitUntil([&] { return details.count() >= before + 2; }, 5000));
}

// Three failures run through one controller, so each must be reported before the next request
// starts; a request made while another is running is refused.
TEST_F(SessionTest, SignInFailuresReportTheirMessage)
{
    QSignalSpy error(controller.get(), &KelmoraConference::sig_getAccountsError);
    controller->getAccountDetails(kEmail, "wrong", QString(), 0);
    ASSERT_TRUE(waitUntil([&] { return error.count() == 1; }));
    EXPECT_EQ(error.at(0).at(0).toString(), "Invalid Username and/or Password");
    EXPECT_FALSE(controller->isLoginInProgress());
    // A zero timeout looks only at what the service has already recorded. The error has been
    // reported by now, so a "/start" request here would mean sign-in went on after the rejected
    // password.
    EXPECT_FALSE(service.waitForRequest("", ".*/start", std::chrono::milliseconds(0)));

    // A failure from the preferences goes to the other signal; no answer at all is "Login Failed".
    QSignalSpy errorPref(controller.get(), &KelmoraConference::sig_getAccountsErrorPref);
    ScriptedAnswer failure;
    failure.httpStatus = 500;
    service.script("", "/api/account.*", failure);
    // The last argument picks the signal that reports a failure: 1 leads to
    // sig_getAccountsErrorPref, while the 0 used in the other two calls leads to
    // sig_getAccountsError.
    controller->getAccountDetails(kEmail, passwordHash(), QString(), 1);
    ASSERT_TRUE(waitUntil([&] { return errorPref.count() == 1; }));
    EXPECT_EQ(errorPref.at(0).at(0).toString(), "Login Failed");

    // With the listener gone the request gets no HTTP answer at all, unlike the scripted 500
    // above. TearDown calls stop() again, so it has to tolerate a second call.
    service.stop();
    controller->getAccountDetails(kEmail, passwordHash(), QString(), 0);
    // The first rejected password already counted as one on this spy, so the offline failure makes
    // it two and its text sits at index 1.
    ASSERT_TRUE(waitUntil([&] { return error.count() == 2; }));
    const QString offline = error.at(1).at(0).toString();
    EXPECT_TRUE(offline == "Login Failed" || offline == "Unable to connect to the Internet.") << offline.toStdString();
}

// The 500 ms delay keeps the first account request unanswered while the second call is made, so
// the overlap doesn't depend on timing luck.
TEST_F(SessionTest, SecondRequestWhileOneRunsIsRefused)
{
    ScriptedAnswer slow;
    slow.delay = std::chrono::milliseconds(500);
    service.script("", "/api/account.*", slow);
    QSignalSpy success(controller.get(), &KelmoraConference::sig_getAccountsSuccess);
    // The log record is static and grows over the whole run, so the test compares against the
    // count taken beforehand instead of expecting an absolute number.
    const int refusedBefore = LogLines::count("Function already in progress or MeetingInterface is nullptr");
    controller->getAccountDetails(kEmail, passwordHash(), QString(), 0);
    controller->getAccountDetails(kEmail, passwordHash(), QString(), 0);
    // Read without waiting: the refusal has to be logged before the second getAccountDetails()
    // returns.
    EXPECT_EQ(LogLines::count("Function already in progress or MeetingInterface is nullptr"), refusedBefore + 1);
    // The refused call must not disturb the running one, which still succeeds.
    ASSERT_TRUE(waitUntil([&] { return success.count() == 1; }));
}

// The participant is removed on the service's side only, so the controller can learn of it only
// from what the service answers afterwards.
TEST_F(SessionTest, RemovalByTheServerIsReportedOnceInsteadOfTheDetails)
{
    signIn(*controller);
    QSignalSpy removed(controller.get(), &KelmoraConference::sig_removedByServer);
    const int id = controller->getMeetingParticipantID();
    ASSERT_TRUE(service.removeParticipant(stored.sessionId, id));
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 1; }, 10000));
    QSignalSpy details(controller.get(), &KelmoraConference::sig_updateMeetingDetails);
    // The result is ignored on purpose. The wait only gives the controller up to two seconds, many
    // poll intervals, in which a repeated removal report would push the count to 2.
    waitUntil([&] { return details.count() >= 3; }, 2000);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_GE(LogLines::count("Server removed the participant from Meeting [" + std::to_string(id) + "]"), 1);
}

TEST_F(SessionTest, IncrementalPollCarriesConferenceChangesAndKeepsTheRest)
{
    signIn(*controller);
    QSignalSpy removed(controller.get(), &KelmoraConference::sig_removedByServer);
    // What the home window reads in its slot; the record is overwritten by the next result.
    struct Seen {
        int status = 0;
        bool locked = false;
        bool phoneListed = false;
        int activeAttendees = 0;
        std::string email, sessionId;
        bool selfOnline = false;
    };
    std::vector<Seen> seen;
    const int self = controller->getMeetingParticipantID();
    // Reduces each result to plain copies while the slot runs. The two loops accumulate with ||,
    // so one matching participant anywhere in the list is enough.
    QObject::connect(controller.get(), &KelmoraConference::sig_updateMeetingDetails, [&](pConferenceInfo info) {
        Seen s;
        s.status = info->Response.StatusCode;
        s.locked = info->Locked;
        for (const MeetingParticipant &p : info->WebParticipantsByID)
            s.phoneListed = s.phoneListed || p.CallingPartyNumber == "+15550123";
        s.activeAttendees = info->TotalActiveAttendees;
        s.email = info->Email;
        s.sessionId = info->SessionID;
        for (const MeetingParticipant &p : info->OnlineParticipants)
            s.selfOnline = s.selfOnline || p.MeetingParticipantID == self;
        seen.push_back(s);
    });
    // A quiet meeting already answers incrementally; the change must arrive in one.
    const size_t from = service.requestCount();
    ASSERT_GT(service.addPhoneParticipant(stored.sessionId, "Phone Guest", "+15550123"), 0);
    ASSERT_TRUE(service.updateMeeting(stored.sessionId, [](auto &m) { m.conferenceLocked = true; }, false));
    // Both changes must show in the same latest result. If one poll brings the guest and a later
    // one the lock, the later result passes only when the guest was kept from the earlier one.
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && seen.back().phoneListed && seen.back().locked; }, 5000));

    const Seen &last = seen.back();
    // 16 is one of the statuses that checkServerResponseError() passes without raising an error,
    // as the table in ServiceStatusesMapToMessages shows.
    EXPECT_EQ(last.status, 16);
    EXPECT_EQ(last.activeAttendees, 1);
    // The increment leaves the account and the meeting's own participants as they were.
    EXPECT_EQ(last.email, kEmail);
    EXPECT_EQ(last.sessionId, stored.sessionId);
    EXPECT_TRUE(last.selfOnline);
    // An answer carrying only changes must not be taken to mean that this client has gone from the
    // meeting.
    EXPECT_EQ(removed.count(), 0);
    // The poll sent the stamp of the answer before.
    const auto poll = service.waitForRequest("POST", ".*/detail/version/1", std::chrono::milliseconds(0), from);
    ASSERT_TRUE(poll);
    EXPECT_NE(poll->body.find("LastUpdateTime"), std::string::npos);
}

TEST_F(SessionTest, SignOutLeavesThenEndsTheMeeting)
{
    signIn(*controller);
    QSignalSpy ended(controller.get(), &KelmoraConference::sig_meetingEnded);
    QSignalSpy left(controller.get(), &KelmoraConference::sig_removedUser);
    controller->logoutUser();
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    // The user's own sign-out is reported through sig_meetingEnded alone; sig_removedUser stays
    // silent.
    EXPECT_EQ(left.count(), 0);
    const auto meeting = service.meeting(stored.sessionId);
    ASSERT_TRUE(meeting);
    EXPECT_TRUE(meeting->ended);
    // This client was the sole participant, so index 0 is its entry. The recorded leave time shows
    // that it left, besides the meeting being marked as ended.
    EXPECT_FALSE(meeting->participants.at(0).leaveTime.empty());

    // Stopping the listener releases the handles; a late poll answer is dropped.
    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_listenNodeStopped);
    QSignalSpy details(controller.get(), &KelmoraConference::sig_updateMeetingDetails);
    controller->listenNodeStop();
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(controller->getConferenceInfo(), nullptr);
    // The condition is never true, so this is a plain pause of 300 ms, three poll intervals, in
    // which a late answer could still surface.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(details.count(), 0);
}

TEST_F(SessionTest, ConferenceControlSendsItsRequests)
{
    signIn(*controller);
    struct Case {
        const char *name;
        std::function<void(KelmoraConference &)> call;
        const char *method;
        const char *pathPattern;
    };
    const std::vector<Case> cases = {
        {"lock meeting", [](KelmoraConference &c) { c.lockMeeting(true); }, "", ".*lock.*"},
        {"lecture mode", [](KelmoraConference &c) { c.setConferenceMode(true); }, "", ".*(mode|lecture).*"},
        {"lower all hands", [](KelmoraConference &c) { c.lowerAllHands(); }, "", ".*hand.*"},
        {"end phone conference", [](KelmoraConference &c) { c.endConference(); }, "", ".*conference.*end.*"},
        {"recording", [](KelmoraConference &c) { c.startMeetingRecording(); }, "", ".*record.*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a request sent by an earlier case can't satisfy a later
        // pattern.
        const size_t from = service.requestCount();
        c.call(*controller);
        EXPECT_TRUE(waitUntil([&] {
            return bool(service.waitForRequest(c.method, c.pathPattern, std::chrono::milliseconds(0), from));
        }, 5000));
    }
    // Unmuting everybody also lowers every hand; muting does not.
    const size_t from = service.requestCount();
    QSignalSpy muted(controller.get(), &KelmoraConference::sig_muteUnmuteComplete);
    // The false asks for unmuting. The request that lowers the hands is waited for separately,
    // because completion of the unmute doesn't prove it has been sent yet.
    controller->muteUnmute("0", false, 0);
    ASSERT_TRUE(waitUntil([&] { return muted.count() == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return bool(service.waitForRequest("", ".*lowerallhands", std::chrono::milliseconds(0), from));
    }, 5000));
}

TEST_F(SessionTest, DesktopEventsAreRelayedEveryTime)
{
    QSignalSpy locked(controller.get(), &KelmoraConference::sig_handleLockScreen);
    QSignalSpy hotKey(controller.get(), &KelmoraConference::sig_registerHotKey);
    controller->emitHandleLockScreen();
    controller->emitHandleLockScreen();
    controller->handleUnlockScreen();
    // Two lock events give two signals, so repeats aren't merged, and the unlock adds none to this
    // count.
    EXPECT_EQ(locked.count(), 2);
    controller->registerHotKeyEscEvent(false);
    ASSERT_EQ(hotKey.count(), 1);
    EXPECT_FALSE(hotKey.at(0).at(0).toBool());
    EXPECT_GE(LogLines::count("registerHotKeyEscEvent[0]"), 1);
}

TEST_F(SessionTest, ServiceStatusesMapToMessages)
{
    struct Case {
        unsigned http;
        int status;
        const char *description;
        bool connectivity;
        bool restError;
        const char *message;
    };
    // Rows with HTTP 503 or 0 are connectivity errors whatever the status. Otherwise the status
    // decides: 16 and 26 are silent, 7 and 17 get a fixed text, and 3 passes on the service's
    // description, even an empty one, as a REST error.
    const Case cases[] = {
        {503, 1, "", true, false, ""},
        {0, 0, "", true, false, ""},
        {204, 7, "", false, true, "Invalid Meeting"},
        {200, 16, "", false, false, ""},
        {200, 26, "", false, false, ""},
        {200, 3, "Own words", false, true, "Own words"},
        {200, 3, "", false, true, ""},
        {200, 17, "", false, true, "Recording server is currently busy.\r\nPlease try after some time."},
    };
    KelmoraConferenceOperations *ops = controller->operations();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.http) + "/" + std::to_string(c.status));
        // Created inside the loop so that every row counts from zero.
        QSignalSpy connectivity(ops, &KelmoraConferenceOperations::sig_ServerConnectivityError);
        QSignalSpy rest(ops, &KelmoraConferenceOperations::sig_RestAPIError);
        ServerResponse response;
        response.HttpResponseCode = c.http;
        response.StatusCode = c.status;
        response.Description = c.description;
        // Called directly and checked at once, so both signals have to be emitted before it
        // returns.
        ops->checkServerResponseError(response);
        EXPECT_EQ(connectivity.count(), c.connectivity ? 1 : 0);
        // An ASSERT because the message check below reads entry 0, which must exist.
        ASSERT_EQ(rest.count(), c.restError ? 1 : 0);
        if (c.restError) {
            EXPECT_EQ(rest.at(0).at(0).toString(), c.message);
        }
    }
}

TEST(PrimaryMeetingServer, LastPrimaryElseFirstElseEmpty)
{
    ConferenceInfo info;
    // An empty server list yields a server with an empty name, so callers get a value to test
    // instead of a failure.
    EXPECT_EQ(KelmoraConferenceOperations::primaryMeetingServer(&info).ServerName, "");
    MeetingServer a, b, c;
    a.ServerName = "A";
    b.ServerName = "B";
    b.IsPrimary = true;
    c.ServerName = "C";
    c.IsPrimary = true;
    // A is not primary, yet as the first entry it is the fallback when no server is marked.
    info.MeetingServerList = {a};
    EXPECT_EQ(KelmoraConferenceOperations::primaryMeetingServer(&info).ServerName, "A");
    // B and C are both primary and the later one wins; A, though first, is passed over.
    info.MeetingServerList = {a, b, c};
    EXPECT_EQ(KelmoraConferenceOperations::primaryMeetingServer(&info).ServerName, "C");
}

} // namespace
