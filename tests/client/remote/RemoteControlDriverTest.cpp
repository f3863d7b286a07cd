// The remote-control driver without an engine: configuration from the
// meeting details, the injection table, the grant that arms injection and
// the hand-over from engine threads.

#include "EngineTexts.h"
#include "RemoteControlOperations.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes each injected action as text into a list owned by the test, which must outlive the
// recorder.
struct Recorder : InputInjector {
    std::vector<std::string> *log;
    explicit Recorder(std::vector<std::string> *out) : log(out) {}
    // A negative b counts as absent: keys read "down 53" and positions "move 5,6". Positions in
    // these tests therefore stay at zero or above.
    void add(const char *what, int a, int b = -1)
    {
        log->push_back(std::string(what) + " " + std::to_string(a) + (b >= 0 ? "," + std::to_string(b) : ""));
    }
    void keyDown(int k) override { add("down", k); }
    void keyUp(int k) override { add("up", k); }
    void mouseMove(int x, int y) override { add("move", x, y); }
    void mouseMoveStop(int x, int y) override { add("stop", x, y); }
    void mouseDown(int x, int y) override { add("mdown", x, y); }
    void mouseUp(int x, int y) override { add("mup", x, y); }
    void mouseRightClick(int x, int y) override { add("right", x, y); }
    void mouseDoubleClick(int x, int y) override { add("double", x, y); }
    // Records nothing, so a reset made by the driver cannot disturb the expected lists.
    void reset() override {}
};

RemoteCtrlEvents keyEvent(int name, const char *key)
{
    RemoteCtrlEvents e;
    e.EventSource = REMOTE_EVENT_KEYBOARD;
    e.EventName = name;
    // At most one byte less than the field is copied, and a shorter name is padded with zeros up
    // to there.
    std::strncpy(e.KeyScanCode, key, sizeof(e.KeyScanCode) - 1);
    return e;
}

RemoteCtrlEvents mouseEvent(int name, int x, int y)
{
    RemoteCtrlEvents e;
    e.EventSource = REMOTE_EVENT_MOUSE;
    e.EventName = name;
    e.MouseX = x;
    e.MouseY = y;
    return e;
}

// The keys and tokens are the same for each server, so the name and the address derived from it
// are what tell which entry was chosen.
MeetingServer server(const char *name, bool primary)
{
    MeetingServer s;
    s.ServerName = name;
    s.BaseUrl = std::string("https://") + name;
    s.Key1 = "k1";
    s.Key2 = "k2";
    s.HeaderKey1 = "h1";
    s.HeaderKey2 = "h2";
    s.SecurityToken1 = "t1";
    s.SecurityToken2 = "t2";
    s.IsPrimary = primary;
    return s;
}

// The exchange that the driver tests treat as theirs: session RC-1 held by participant 77. Tests
// change one of its values at a time to see the grant lapse.
ConferenceInfo grantedMeeting(int state = RC_START)
{
    ConferenceInfo info;
    info.SessionID = "S-1";
    info.RemoteCtrlSessionID = "RC-1";
    info.RemoteCtrlSessionState = state;
    info.RemoteCtrlParticipantID = 77;
    info.ViewerOS = "Linux";
    return info;
}

TEST(RemoteControlConfig, FillsUserMeetingAndChosenServer)
{
    ConferenceInfo info;
    info.FirstName = "Ada";
    info.LastName = "Lovelace";
    info.SessionID = "S-9";
    info.Meeting.MeetingUID = 4242;
    info.RemoteCtrlSessionID = "RC-9";
    // Two entries are primary, b and d, so the result shows which of several wins and not merely
    // that a primary is preferred.
    info.MeetingServerList = {server("a", false), server("b", true), server("c", false), server("d", true)};
    const RemoteCtrlConfig c = RemoteControlOperations::buildConfig(info, 15);
    EXPECT_EQ(c.participantName, "Ada Lovelace");
    EXPECT_EQ(c.participantID, "15");
    EXPECT_EQ(c.sessionID, "S-9");
    EXPECT_EQ(c.meetingID, "4242");
    EXPECT_EQ(c.remoteCtrlSessionID, "RC-9");
    // The last primary entry.
    EXPECT_EQ(c.serverType, "d");
    EXPECT_EQ(c.serverBaseURL, "https://d");
    // Mouse moves and other events use separate credentials, and the numbering crosses over: Key1
    // and Key2 go with SecurityToken2, HeaderKey1 and HeaderKey2 with SecurityToken1.
    EXPECT_EQ(c.mouseMovePubKey, "k1");
    EXPECT_EQ(c.mouseMoveSubKey, "k2");
    EXPECT_EQ(c.mouseMoveAuthToken, "t2");
    EXPECT_EQ(c.eventsPubKey, "h1");
    EXPECT_EQ(c.eventsSubKey, "h2");
    EXPECT_EQ(c.eventsAuthToken, "t1");
    // The program's CA bundle, as every other channel verifies with.
    EXPECT_EQ(QString::fromStdString(c.sslCertificate), programCaBundle());

    // Without a primary entry the first one is used, and with an empty list the server fields stay
    // empty instead of failing.
    info.MeetingServerList = {server("first", false), server("second", false)};
    EXPECT_EQ(RemoteControlOperations::buildConfig(info, 1).serverType, "first");
    info.MeetingServerList.clear();
    const RemoteCtrlConfig none = RemoteControlOperations::buildConfig(info, 1);
    EXPECT_EQ(none.serverType, "");
    EXPECT_EQ(none.serverBaseURL, "");
    EXPECT_EQ(none.eventsAuthToken, "");
}

// Maps one received event to what is injected. A plain click and a control event post nothing. The
// viewer's system decides the modifiers: "ctrl" gives 55 from a Windows viewer and 59 otherwise,
// while "command" gives 55 on release from either but on press only from a non-Windows one. An
// unknown key name is still posted, as -1, and a keyboard event named 9 is posted as a key press.
TEST(RemoteControlInjection, EventTable)
{
    struct Case {
        RemoteCtrlEvents event;
        bool windowsViewer;
        std::vector<std::string> posted;
        // The expected return value of inject(): true for Escape, on press and release alike, and
        // false for the other rows.
        bool escape;
    };
    const Case cases[] = {
        {mouseEvent(REMOTE_EVENT_CLICK, 5, 6), false, {}, false},
        {mouseEvent(REMOTE_EVENT_DBLCLICK, 5, 6), false, {"double 5,6"}, false},
        {mouseEvent(REMOTE_EVENT_RIGHTCLICK, 5, 6), false, {"right 5,6"}, false},
        {mouseEvent(REMOTE_EVENT_MOUSEUP, 5, 6), false, {"mup 5,6"}, false},
        {mouseEvent(REMOTE_EVENT_MOUSEDOWN, 5, 6), false, {"mdown 5,6"}, false},
        {mouseEvent(REMOTE_EVENT_MOUSESTOP, 5, 6), false, {"stop 5,6"}, false},
        {mouseEvent(REMOTE_EVENT_MOUSEMOVE, 5, 6), false, {"move 5,6"}, false},
        {mouseEvent(REMOTE_EVENT_CONTROLEVENT, 5, 6), false, {}, false},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "escape"), false, {"down 53"}, true},
        {keyEvent(REMOTE_EVENT_KEYUP, "escape"), false, {"up 53"}, true},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "tab"), false, {"down 48"}, false},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "ctrl"), true, {"down 55"}, false},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "ctrl"), false, {"down 59"}, false},
        {keyEvent(REMOTE_EVENT_KEYUP, "ctrl"), true, {"up 55"}, false},
        {keyEvent(REMOTE_EVENT_KEYUP, "ctrl"), false, {"up 59"}, false},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "command"), true, {}, false},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "command"), false, {"down 55"}, false},
        {keyEvent(REMOTE_EVENT_KEYUP, "command"), true, {"up 55"}, false},
        {keyEvent(REMOTE_EVENT_KEYUP, "capslock"), false, {}, false},
        {keyEvent(REMOTE_EVENT_KEYDOWN, "no-such-key"), false, {"down -1"}, false},
        {keyEvent(9, "space"), false, {"down 49"}, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> posted;
        Recorder recorder(&posted);
        // The second argument is the negated column, so true stands for a viewer that does not run
        // Windows.
        const bool escape = RemoteControlInjection::inject(c.event, !c.windowsViewer, recorder);
        EXPECT_EQ(posted, c.posted) << c.event.EventName << " " << c.event.KeyScanCode;
        EXPECT_EQ(escape, c.escape) << c.event.EventName << " " << c.event.KeyScanCode;
    }
}

// A name that fills the whole field must come back as exactly 32 characters, and a shorter one
// must end at its terminator.
TEST(RemoteControlInjection, KeyNameIsBoundedToItsField)
{
    RemoteCtrlEvents e;
    std::memset(e.KeyScanCode, 'x', sizeof(e.KeyScanCode)); // no terminator from the network
    e.EventSource = 77; // the byte after the field must not be read
    EXPECT_EQ(RemoteControlInjection::keyName(e), QString(32, 'x'));
    // Overwrites four bytes, the name and its terminator. The x characters behind them remain in
    // the field and must not show up in the result.
    std::strcpy(e.KeyScanCode, "tab");
    EXPECT_EQ(RemoteControlInjection::keyName(e), "tab");
}

class DriverTest : public ::testing::Test {
protected:
    // Declared before the driver, because the recorder that the driver owns writes into it until
    // the driver is destroyed.
    std::vector<std::string> posted;
    RemoteControlOperations driver{nullptr, std::make_unique<Recorder>(&posted)};

    // The engine's receive thread: returns once the GUI thread has handled it.
    void deliverFromEngineThread(RemoteCtrlEvents event)
    {
        bool done = false;
        std::thread engine([&] {
            RemoteControlOperations::eventCallback(&driver, event);
            done = true;
        });
        // The GUI thread keeps its event loop turning while the engine thread is inside the
        // callback. Joining first would block this thread, and an event handed over to it could
        // then never be handled.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        engine.join();
    }
};

// Follows one driver through the life of a grant. Injection needs all of these at once: a start as
// receiver, an accepted or started session, the same participant and the same remote-control
// session. The recorded list grows to two entries while they hold and must stay at two afterwards.
TEST_F(DriverTest, InjectsOnlyWhileGrantedAsReceiver)
{
    // Not started: dropped.
    deliverFromEngineThread(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 1, 1));
    EXPECT_TRUE(posted.empty());

    // Started as receiver, but the meeting shows only a request: dropped.
    ConferenceInfo requested = grantedMeeting(RC_REQUEST);
    // The last argument selects the receiving role; SenderRoleNeverInjects passes false for the
    // other one.
    driver.remoteCtrlInit(&requested, 3, true);
    deliverFromEngineThread(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 2, 2));
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(driver.isInjectionArmed());

    // The meeting details show the accepted session: injected.
    driver.updateGrant(grantedMeeting(RC_ACCEPT));
    deliverFromEngineThread(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 3, 4));
    // ACCEPT and START both count as a grant, so moving from one to the other does not interrupt
    // injection.
    driver.updateGrant(grantedMeeting(RC_START));
    deliverFromEngineThread(keyEvent(REMOTE_EVENT_KEYDOWN, "escape"));
    EXPECT_EQ(posted, (std::vector<std::string>{"move 3,4", "down 53"}));
    EXPECT_TRUE(driver.isEscapeKeyFromViewer());
    // The Escape mark stays set until it is cleared here; reading it does not reset it.
    driver.clearEscapeKeyFromViewer();
    EXPECT_FALSE(driver.isEscapeKeyFromViewer());

    // Another participant named by the meeting details does not inherit the grant.
    ConferenceInfo someoneElse = grantedMeeting();
    someoneElse.RemoteCtrlParticipantID = 78;
    driver.updateGrant(someoneElse);
    deliverFromEngineThread(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 5, 5));
    EXPECT_EQ(posted.size(), 2u);

    // A session of another remote-control id does not arm this channel.
    ConferenceInfo other = grantedMeeting();
    other.RemoteCtrlSessionID = "RC-2";
    driver.updateGrant(other);
    deliverFromEngineThread(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 5, 5));
    EXPECT_EQ(posted.size(), 2u);

    // Stopping disarms at once, before the engine reports the end.
    QSignalSpy done(&driver, &RemoteControlOperations::sig_remoteCtrlUninitDone);
    // Polls the original exchange again, so the drop below is about the stop and not about the
    // foreign session polled before it.
    driver.updateGrant(grantedMeeting());
    driver.remoteCtrlUnInit(true);
    deliverFromEngineThread(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 6, 6));
    EXPECT_EQ(posted.size(), 2u);
    // The signal may already have arrived while deliverFromEngineThread() ran the event loop, and
    // wait() would then miss it. The count is therefore checked first.
    EXPECT_TRUE(done.count() == 1 || done.wait(5000));
}

// A sender still needs to hear about HTTP errors, but its configuration leaves the callbacks for
// events and statistics unset.
TEST_F(DriverTest, SenderRoleNeverInjects)
{
    ConferenceInfo info = grantedMeeting();
    driver.remoteCtrlInit(&info, 3, false);
    EXPECT_EQ(driver.configuration().eventCallback, nullptr);
    EXPECT_EQ(driver.configuration().statsCallback, nullptr);
    EXPECT_NE(driver.configuration().httpErrorCallback, nullptr);
    // Calls the handler directly, past the missing callback. Even with a started session in the
    // details, the role alone keeps the event from being injected.
    driver.OnRemoteCtrlEventReceived(mouseEvent(REMOTE_EVENT_MOUSEMOVE, 1, 1));
    EXPECT_TRUE(posted.empty());
}

TEST_F(DriverTest, HttpErrorsAndStatistics)
{
    QSignalSpy auth(&driver, &RemoteControlOperations::sig_remoteCtrlAuthHTTPError);
    QSignalSpy other(&driver, &RemoteControlOperations::sig_remoteCtrlHTTPError);
    QSignalSpy stats(&driver, &RemoteControlOperations::sig_uploadRemoteStat);
    // The codes 401 and 403 are reported as authentication errors, which makes two signals; 500
    // goes to the general one.
    for (int code : {401, 403, 500}) {
        ChatAPIResponse response;
        response.httpCode = code;
        response.responseKind = REMOTE_CTRL_EVENT_FAILED;
        bool done = false;
        std::thread engine([&] {
            RemoteControlOperations::httpErrorCallback(&driver, &response, nullptr);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The thread must have finished before the loop body ends, since it uses the response and
        // the flag declared in it.
        engine.join();
    }
    EXPECT_EQ(auth.count(), 2);
    ASSERT_EQ(other.count(), 1);
    // The general signal carries a message key derived from the failure, not the HTTP code.
    EXPECT_EQ(other.at(0).at(0).toString(), "REMOTE_CTRL_CONNECT_ERROR_MSG");

    RemoteCtrlStatistics s;
    s.totalMessages = 9;
    bool done = false;
    std::thread engine([&] {
        RemoteControlOperations::statsCallback(&driver, s);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    engine.join();
    ASSERT_EQ(stats.count(), 1);
    // The spy stores the signal's argument as a QVariant, and the statistics are read back out of
    // it by type.
    EXPECT_EQ(stats.at(0).at(0).value<RemoteCtrlStatistics>().totalMessages, 9);
}

} // namespace
