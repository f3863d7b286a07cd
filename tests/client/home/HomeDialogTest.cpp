// The home window against the real session controller, libtandrel.so beside
// this executable and the conference-service double over HTTPS.

#include "AlertDialog.h"
#include "ConferenceCallInfoDialog.h"
#include "ConferenceService.h"
#include "ConfigFileParser.h"
#include "SessionFixture.h"
#include "DialogSupport.h"
#include "HomeSessionSupport.h"
#include "HomeTestSupport.h"
#include "KelmoraConference.h"
#include "KelmoraConferenceHomeDialog.h"
#include "LaunchWindows.h"
#include "Loginscreen.h"
#include "MeetingInterface.h"
#include "TestCertificates.h"
#include "Utilities.h"
#include "VersionUpdateDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>

#include <json/json.h>

#include "SettingsStores.h"
#include "WebViewSSOMac.h"

#include <functional>
#include <optional>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using kc::testing::AccountData;
using kc::testing::ConferenceService;
using kc::testing::ScriptedAnswer;
using kc::testing::TestCertificates;

namespace {

using session_test::kEmail;
using session_test::kPassword;
using session_test::LogLines;

// Answers the alerts as a user would: records the description of every
// visible alert and presses the button named by `press` ("centerButton",
// "okButton" or "cancelButton"); modal ones run their own loop meanwhile.
class AlertAnswerer : public QObject {
public:
    // The timer also fires inside the nested event loop of a modal alert, so an alert can be
    // answered while the code that opened it is still waiting. The button name is kept as a
    // pointer, not copied, so it must outlive this object; string literals do.
    explicit AlertAnswerer(const char *pressName = "centerButton") : press(pressName)
    {
        connect(&timer, &QTimer::timeout, this, [this] { answer(); });
        timer.start(30);
    }
    // Each description is kept once, however often it was shown, and stays after the alert has
    // gone.
    QStringList seen;
    // How many alerts were shown, by "title|description".
    QMap<QString, int> shown;
    // Read anew at every tick, so a test can change the answer between two alerts.
    const char *press;
    // When false, alerts are still recorded but stay open, which lets a test see what happens
    // behind an unanswered one.
    bool enabled = true;

private:
    void answer()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *alert = qobject_cast<AlertDialog *>(top);
            if (!alert || !alert->isVisible())
                continue;
            const auto *description = alert->findChild<QLabel *>(QStringLiteral("description"));
            const QString text = description ? description->text() : QString();
            if (!seen.contains(text))
                seen << text;
            // An alert stays visible over several 30 ms ticks but must count once. The guarded
            // pointers turn null when their alert is destroyed, so a later alert placed at the
            // same address is counted as a new one.
            if (!counted.contains(alert)) {
                counted << alert;
                const auto *title = alert->findChild<QLabel *>(QStringLiteral("alertTitle"));
                // An alert without a title gives a key that starts with the bar, and one without a
                // description a key that ends with it.
                ++shown[(title ? title->text() : QString()) + QLatin1Char('|') + text];
            }
            if (!enabled)
                continue;
            // Alerts differ in the buttons they show. With "okButton" asked for, an alert that has
            // just the centre button is still answered through that one.
            auto *button = alert->findChild<QPushButton *>(QLatin1String(press));
            if (button && button->isVisible())
                button->click();
            else if (auto *centre = alert->findChild<QPushButton *>(QStringLiteral("centerButton")); centre && centre->isVisible())
                centre->click();
        }
    }
    QTimer timer;
    QList<QPointer<QWidget>> counted;
};

// Has to run before a window is created, and again whenever the service may have come back at
// another address. The assertion leaves this function only; the calling test goes on.
void writeConfiguration(const std::string &serviceUrl, const std::string &origin)
{
    const QString path = ConfigFileParser::configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("<root><TandrelSettings><WebConferenceURL>" + serviceUrl + "</WebConferenceURL><XMLURL>" + origin +
                "/versioninfo.xml</XMLURL><SSOLoginURL>" + origin +
                "/sso</SSOLoginURL><AddressCheckHost>127.0.0.1</AddressCheckHost>"
                "<AddressCheckPort>9</AddressCheckPort><LogSeverity>3</LogSeverity></TandrelSettings></root>\n")
                   .c_str());
}

std::string versionFile(const std::string &version, bool mandatory)
{
    return "<versioninfo><mac><version name=\"" + version + "\" mandatory=\"" + (mandatory ? "true" : "false") +
           "\"/><updateurl name=\"https://127.0.0.1:9/KelmoraConference.pkg\"/></mac></versioninfo>";
}

// Gives strings such as "GET /api/meeting/...", in the order the service lists its requests, so
// that positions can be compared.
std::vector<std::string> requestPaths(const ConferenceService &service)
{
    std::vector<std::string> paths;
    for (const auto &request : service.requests())
        paths.push_back(request.method + " " + request.apiPath);
    return paths;
}

// Returns the first position at or after `from`, or -1. Callers pass the previous result plus one,
// so after a miss the next search starts at 0 again; the assertions on the results catch the miss.
int indexOf(const std::vector<std::string> &paths, const std::string &part, int from = 0)
{
    for (size_t i = size_t(from); i < paths.size(); ++i)
        if (paths[i].find(part) != std::string::npos)
            return int(i);
    return -1;
}

// The requests the double saw, for failure messages.
std::string describeRequests(const ConferenceService &service)
{
    std::string all;
    for (const std::string &path : requestPaths(service))
        all += path + "\n";
    return all;
}

// Waits for a request while the window's event loop runs.
bool sawRequest(const ConferenceService &service, const std::string &method, const std::string &pattern,
                int timeoutMs = 10000)
{
    // The service is asked with no waiting time, so it does not block the window's thread; the
    // waiting is done by waitUntil(), which keeps the event loop running in between.
    return waitUntil([&] { return service.waitForRequest(method, pattern, std::chrono::milliseconds(0)).has_value(); },
                     timeoutMs);
}

// Runs the application's own event loop, as the program does, until
// something quits it; false when timeoutMs passed first. A quit also leaves
// Qt refusing every later modal loop until the application loop has run, so
// the fixture runs it after every test.
// Whether an alert is on the screen.
bool activeAlert()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<AlertDialog *>(top) && top->isVisible())
            return true;
    return false;
}

bool runApplicationUntilQuit(int timeoutMs)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        // Set before quit(), because after exec() returns this flag is what tells a timeout from a
        // quit by the program.
        timedOut = true;
        QCoreApplication::quit();
    });
    // With 0 the guard fires on the first pass of the loop, which is how TearDown runs the loop
    // just long enough to use up an earlier quit. The guard is a local object, so it cannot quit a
    // later loop.
    guard.start(timeoutMs);
    QCoreApplication::exec();
    return !timedOut;
}

// Starts a service of its own for each test and takes apart whatever the test leaves running. The
// controller is a singleton that outlives the tests, so its meeting, sign-in and REST handle have
// to be wound down before the service stops.
class HomeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString resources = session_test::prepareHomeResources();
        // QFile::copy() does not overwrite, so a configuration already there stays as it is.
        QFile::copy(QStringLiteral(KC_SHARE_DIR "/KelmoraConferenceConfig.xml"), resources + "/KelmoraConferenceConfig.xml");
    }

    void SetUp() override
    {
        // The base URL and origin written to the configuration below come from the running
        // service, so it has to start first.
        ASSERT_TRUE(service.start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        account.videoCallEnabled = false;
        account.identityProviderId = "idp-1";
        // The returned copy is kept because the tests compare against its session id, toll number
        // and conference code.
        stored = service.addAccount(account);
        // This is the version the tests treat as the running one, so the start-up check offers no
        // update unless a test serves another file.
        service.serveFile("/versioninfo.xml", versionFile("10.0.127", false), "text/xml");
        writeConfiguration(service.baseUrl(), service.origin());
    }

    void TearDown() override
    {
        // The window goes before the controller is wound down. If a test already deleted it the
        // guarded pointer is null, and deleting null does nothing.
        delete home.data();
        KelmoraConference *controller = KelmoraConference::getInstance();
        // A sign-in the window started before it went (the program was
        // ending) still runs: let it finish, or the next one is refused.
        waitUntil([&] { return !controller->isLoginInProgress(); }, 10000);
        if (controller->isMeetingRunning() || controller->isLoginInProgress() ||
            controller->operations()->hasRestHandle()) {
            // The meeting timer is stopped before the node; then the event loop has to run until
            // the handle has been given up.
            controller->stopMeetingTimer();
            controller->listenNodeStop();
            waitUntil([&] { return !controller->operations()->hasRestHandle(); }, 5000);
        }
        // A handle opened without a meeting (the version file's download)
        // points at this test's service: the next test must open its own.
        controller->operations()->releaseRestApiHandle();
        service.stop();
        runApplicationUntilQuit(0);
    }

    // The window as the program creates it; settings of the test are written
    // after the first-start defaults.
    void createHome(bool rememberLogin, HomeDialogTimings timings = HomeDialogTimings())
    {
        // Overrides the delay of the given timings, so the start-up work begins 50 ms after the
        // window is made, whatever the test passed.
        timings.startupDelayMs = 50;
        // The constructor writes the first-start defaults, so the settings below would be lost if
        // they were written before it.
        home = new KelmoraConferenceHomeDialog(nullptr, timings);
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("ShowQuickTourOnStart"), false);
        settings->setValue(QStringLiteral("ShowEndMeetingDialog"), true);
        settings->setValue(QStringLiteral("RememberMe"), rememberLogin);
        if (rememberLogin)
            Utilities::getInstance()->writeLoginInfoToSetting(
                QString::fromLatin1(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
        home->show();
    }

    QString meetingId() const { return home->findChild<QLabel *>(QStringLiteral("MeetingID"))->text(); }
public:
    // Public access to the meeting id for the functions in the error table, which are not members
    // of the fixture.
    QString meetingIdText() const { return meetingId(); }
protected:
    QPushButton *button(const char *name) const { return home->findChild<QPushButton *>(QLatin1String(name)); }

    // A filled meeting id is the sign that the sign-in went through and the first details have
    // arrived. The assertion ends this helper alone, so the calling test continues after a
    // failure.
    void signInRemembered()
    {
        createHome(true);
        ASSERT_TRUE(waitUntil([&] { return !meetingId().isEmpty(); })) << "no meeting details";
    }

    ConferenceService service;
    AccountData stored;
    QPointer<KelmoraConferenceHomeDialog> home;
};

TEST(HomeFormatting, MeetingIdAndTimeLimit)
{
    struct IdCase {
        const char *sessionId, *shown;
    };
    // Eight characters split as three, two and three. With four the groups overlap, so 1234 gives
    // 123-34-234, and an empty id shows as two hyphens.
    for (const IdCase &c : {IdCase{"12345678", "123-45-678"}, IdCase{"1234", "123-34-234"}, IdCase{"", "--"}})
        EXPECT_EQ(KelmoraConferenceHomeDialog::formatMeetingId(QString::fromLatin1(c.sessionId)), QString::fromLatin1(c.shown));

    // A fixed time in UTC makes the expected delays exact and independent of the machine's clock
    // and time zone.
    const QDateTime now = QDateTime(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    struct LimitCase {
        const char *start;
        int minutes;
        qint64 expected;
    };
    // The delay is start plus limit, minus now, minus one minute. A start at 11:30 with 60 minutes
    // ends at 12:30, which is 30 minutes after noon, so 29 remain; a start at 10:00 ended an hour
    // ago and gives -61. The last row is 5,184,000,000 ms less the minute, where a signed 32-bit
    // value ends at 2,147,483,647.
    const LimitCase limits[] = {
        {"2026-01-10T11:30:00.000", 60, 29LL * 60 * 1000},
        {"2026-01-10T11:30:00.5", 60, 29LL * 60 * 1000 + 500},  // shortened fraction
        {"2026-01-10T11:30", 60, 0},                            // unreadable
        {"2026-01-10T10:00:00.000", 60, -61LL * 60 * 1000},
        // 60 days: past the 32-bit milliseconds of a timer, still exact.
        {"2026-01-10T12:00:00.000", 60 * 24 * 60, 60LL * 24 * 3600 * 1000 - 60000},
    };
    for (const LimitCase &c : limits)
        EXPECT_EQ(KelmoraConferenceHomeDialog::timeLimitDelayMs(QString::fromLatin1(c.start), c.minutes, now), c.expected)
            << c.start;
}

// Creates the windows through the launch interface and not by their constructors, which shows that
// this executable has registered it and that the windows it makes are bound to the controller.
TEST_F(HomeTest, LaunchSeamOpensTheHomeWindow)
{
    LaunchWindows *windows = LaunchWindows::instance();
    ASSERT_NE(windows, nullptr);
    QWidget *window = windows->createHomeDialog();
    // Handing the window to the fixture's pointer lets TearDown delete it.
    home = qobject_cast<KelmoraConferenceHomeDialog *>(window);
    ASSERT_TRUE(home);
    EXPECT_TRUE(windows->isBoundToController(window));
    // A single sign-on launch hands the token Base64-encoded.
    windows->setSSOLoginCredentials(window, QString::fromLatin1(QByteArray("{token}").toBase64()), "a@b", "idp");
    EXPECT_EQ(home->ssoToken(), QStringLiteral("{token}"));
    // Every launch resets these whatever the preferences held.
    auto settings = DialogSupport::settings();
    EXPECT_EQ(settings->value(QStringLiteral("WindowID")).toInt(), 0);
    EXPECT_EQ(settings->value(QStringLiteral("MeetingNotification")).toInt(), 0);
    EXPECT_EQ(settings->value(QStringLiteral("BackgroundReplacementType")).toString(), QStringLiteral("None"));
    EXPECT_TRUE(settings->value(QStringLiteral("ShowEndMeetingDialog")).toBool());
    // The remote-presenter window: built hidden and bound to the controller.
    QWidget *presenter = windows->createRemotePresenterWindow();
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter->objectName(), QStringLiteral("MainWindow"));
    EXPECT_FALSE(presenter->isVisible());
    EXPECT_TRUE(windows->isBoundToController(presenter));
    // The fixture deletes the home window alone, so this one is deleted here.
    delete presenter;
}

TEST_F(HomeTest, PanelSwallowsKeysAndCopiesTheMeetingIdWithoutHyphens)
{
    createHome(false);
    auto *id = home->findChild<QLabel *>(QStringLiteral("MeetingID"));
    id->setText(QStringLiteral("123-45-678"));
    // In a plain QDialog Escape closes the window and Return presses the default button; here
    // neither may make the window disappear.
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(home, &press);
        EXPECT_TRUE(home->isVisible()) << key;
    }
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // Cleared for each round, so the text copied with the first modifier cannot pass for the
        // result of the second.
        QApplication::clipboard()->clear();
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, modifiers);
        QCoreApplication::sendEvent(id, &copy);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("12345678"));
    }
    // Other keys copy nothing.
    QApplication::clipboard()->clear();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    QCoreApplication::sendEvent(id, &other);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

// One meeting from sign-in to quit. The steps depend on their order: the meeting is locked early,
// and the ending is later expected to unlock it before anything else. The alerts are answered from
// the recording step on, with the centre button until the ending needs OK.
TEST_F(HomeTest, MainRoadFromRememberedLoginToTheEndOfTheMeeting)
{
    signInRemembered();
    // No sign-in dialog for a remembered login; the first details fill the panel.
    EXPECT_EQ(home->signInDialog(), nullptr);
    EXPECT_EQ(meetingId(), KelmoraConferenceHomeDialog::formatMeetingId(QString::fromStdString(stored.sessionId)));
    EXPECT_EQ(home->lockState(), 0);
    EXPECT_TRUE(button("PresenceStatus")->styleSheet().contains("ic_status_online"));
    saveScreenshot(home, QStringLiteral("home_in_meeting"));

    // Without computer audio or video the notifications go out at once (the
    // engine has no export for them yet, so the double sees no request).
    EXPECT_TRUE(waitUntil([&] { return LogLines::contains("VOIP & Video Not enabled"); }, 5000));

    // Lock from the lock menu: both requests, the locked look at once.
    button("PresenceStatus")->click();
    ASSERT_TRUE(home->findChild<QWidget *>(QStringLiteral("LockFrame"))->isVisible());
    saveScreenshot(home, QStringLiteral("home_lock_menu"));
    button("LockMenu")->click();
    EXPECT_EQ(home->lockState(), 1);
    EXPECT_TRUE(button("PresenceStatus")->styleSheet().contains("ic_status_lock"));
    // The lock exists twice at the service, once for the meeting and once for the conference, so
    // both requests have to arrive.
    ASSERT_TRUE(sawRequest(service, "GET", "/api/meeting/.*/lock", 5000));
    ASSERT_TRUE(sawRequest(service, "GET", "/api/conference/.*/lock", 5000));

    // Invitation with the meeting's numbers and code.
    const QString invitation = home->invitationText();
    EXPECT_TRUE(invitation.contains(QString::fromStdString(stored.tollNumber)));
    EXPECT_TRUE(invitation.contains(QStringLiteral("Enter Conference Code: ") + QString::fromStdString(stored.conferenceCode)));
    EXPECT_FALSE(invitation.contains(QStringLiteral("Password:")));
    button("ParticipantList")->click();
    // The sharing bar's hide arrow takes the invitation along, and brings it back.
    const auto invitationShown = [] {
        // The invitation is found by its class name among the top-level windows, as the home
        // window offers no pointer to it.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("MeetingInvite") && top->isVisible())
                return true;
        return false;
    };
    ASSERT_TRUE(invitationShown());
    KelmoraConference::getInstance()->emitHideChatDialog(true);
    EXPECT_FALSE(invitationShown());
    KelmoraConference::getInstance()->emitHideChatDialog(false);
    EXPECT_TRUE(invitationShown());

    // Record: (a question first while neither audio nor a share runs) the
    // start request goes out and its completion shows recording on.
    AlertAnswerer answerer;
    button("RecordMeetingButton")->click();
    // Waiting for the request and for the button are separate steps: the first shows that
    // recording was asked for, the second that the completion came back to the window.
    ASSERT_TRUE(sawRequest(service, "GET", "/api/meeting/record/.*start", 5000)) << describeRequests(service);
    ASSERT_TRUE(waitUntil([&] { return button("RecordMeetingButton")->toolTip() == QStringLiteral("Stop Recording") &&
                                       home->recordState() >= 2; }));
    saveScreenshot(home, QStringLiteral("home_recording"));
    button("RecordMeetingButton")->click();
    ASSERT_TRUE(sawRequest(service, "GET", "/api/meeting/record/.*stop", 5000));
    ASSERT_TRUE(waitUntil([&] { return button("RecordMeetingButton")->toolTip() == QStringLiteral("Start Recording"); }));
    EXPECT_TRUE(waitUntil([&] {
        return answerer.seen.contains(QStringLiteral("Your recording will be posted to your account within few hours."));
    }, 5000));

    // Dial-in dialog from the audio button.
    button("ConferenceServiceInfoButton")->click();
    ASSERT_NE(home->dialInDialog(), nullptr);
    saveScreenshot(home->dialInDialog(), QStringLiteral("home_dial_in"));
    QMetaObject::invokeMethod(home->dialInDialog(), "on_closeButton_clicked");
    EXPECT_TRUE(waitUntil([&] { return home->dialInDialog() == nullptr; }, 2000));

    // End with confirmation: the conference and meeting end, the program quits.
    answerer.press = "okButton";
    // Earlier requests are dropped, so the positions compared below belong to the ending alone.
    service.clearRequests();
    button("CloseButton")->click();
    // The program's own quit() is awaited here, so the application loop has to run; a wait that
    // merely processes events would not return on it.
    ASSERT_TRUE(runApplicationUntilQuit(20000)) << "the program did not end";
    EXPECT_TRUE(LogLines::contains("QuitApplication[1]"));
    EXPECT_TRUE(answerer.seen.contains(QStringLiteral("You are about to end this meeting \nfor all attendees.")));
    const auto paths = requestPaths(service);
    // The ending must unlock, then end the conference, then end the meeting. Each search starts
    // behind the previous hit: with the unlock at 0, the conference end is looked for from 1.
    const int unlock = indexOf(paths, "/unlock");
    const int endConference = indexOf(paths, "/end", unlock + 1);
    ASSERT_GE(unlock, 0);
    ASSERT_GE(endConference, 0);
    EXPECT_NE(paths[size_t(endConference)].find("/api/conference/"), std::string::npos) << paths[size_t(endConference)];
    const int endMeeting = indexOf(paths, "GET /api/meeting/", endConference + 1);
    ASSERT_GT(endMeeting, endConference);
    EXPECT_NE(paths[size_t(endMeeting)].find("/end"), std::string::npos);
    EXPECT_TRUE(LogLines::contains("ListInterrupNodeStop[0]"));
    EXPECT_FALSE(home->isQuitInProgress());
    // The service agrees that the meeting is over, not just the window.
    EXPECT_TRUE(service.meeting(stored.sessionId)->ended);
}

// Follows a launch that brings a token: the service validates it, a credential is made from it,
// and that credential then serves as the password.
TEST_F(HomeTest, SingleSignOnLaunchValidatesTheTokenAndSignsIn)
{
    const QString token = QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    // "0:" and the token, encoded as Base64. The same string is registered as the bearer token and
    // expected as the stored password, so the form has to match exactly.
    const QString credential = QString::fromLatin1((QStringLiteral("0:") + token).toUtf8().toBase64());
    service.addIdpToken(token.toStdString(), "Ada@Example.test");
    service.addBearerToken(credential.toStdString(), kEmail);
    createHome(true);  // a launch token wins over the remembered login
    // Called before the event loop has run again, so the token is in place when the delayed
    // start-up chooses how to sign in.
    home->setSSOLoginCredentials(QString::fromLatin1(token.toUtf8().toBase64()), QString::fromLatin1(kEmail),
                                 QStringLiteral("idp-1"));
    ASSERT_TRUE(sawRequest(service, "POST", "/api/meeting/idp/token/validate", 5000));
    ASSERT_TRUE(waitUntil([&] { return !meetingId().isEmpty(); })) << describeRequests(service);
    EXPECT_EQ(home->signInDialog(), nullptr);
    auto settings = DialogSupport::settings();
    // Signing in with a token switches off the remembered login that createHome() had turned on.
    EXPECT_EQ(settings->value(QStringLiteral("RememberMe")).toInt(), 0);
    QString user;
    QString password;
    // Reading through Utilities gives the clear credential back, while the raw setting checked
    // below must not show it.
    Utilities::getInstance()->readLoginInfoFromSetting(user, password);
    EXPECT_EQ(user, QString::fromLatin1(kEmail));
    EXPECT_EQ(password, credential);
    // The credential made from the token is kept enciphered, never in clear.
    EXPECT_NE(settings->value(QStringLiteral("ProfilePassword")).toString(), credential);
    EXPECT_FALSE(settings->value(QStringLiteral("ProfilePassword")).toString().contains(token));
}

// A participant removed at the service is told so and brought back to the sign-in while the
// program goes on running.
TEST_F(HomeTest, RemovalByTheServerReturnsToTheSignIn)
{
    signInRemembered();
    AlertAnswerer answerer;
    // The alert stays open at first, which shows that the meeting is left without waiting for the
    // user's answer.
    answerer.enabled = false;
    const auto meeting = service.meeting(stored.sessionId);
    ASSERT_TRUE(meeting && !meeting->participants.empty());
    service.removeParticipant(stored.sessionId, meeting->participants[0].id);
    ASSERT_TRUE(waitUntil([&] { return answerer.seen.contains(QStringLiteral("Participant Not Active. \nUnable to continue Meeting")); }));
    ASSERT_TRUE(waitUntil([&] { return !home->isQuitInProgress() && meetingId().isEmpty(); }));
    answerer.enabled = true;
    ASSERT_TRUE(waitUntil([&] { return home->signInDialog() && home->signInDialog()->isVisible(); }));
    // The 0 marks a leave that keeps the program running; the end of the program in the main road
    // logs 1.
    EXPECT_TRUE(LogLines::contains("QuitApplication[0]"));
    saveScreenshot(home->signInDialog(), QStringLiteral("home_sign_in_after_removal"));
}

// The first argument of the signal says whether the network is there. The poll must stop with the
// loss and start again when it returns.
TEST_F(HomeTest, NetworkLossStopsThePollAndRecoveryRestartsIt)
{
    signInRemembered();
    AlertAnswerer answerer;
    answerer.enabled = false;
    KelmoraConference *controller = KelmoraConference::getInstance();
    emit controller->sig_NetworkChanged(false, false);
    ASSERT_TRUE(waitUntil([&] { return answerer.seen.contains(QStringLiteral("Unable to connect to the Internet.\nPlease check and try again.")); }));
    EXPECT_FALSE(controller->isPollingEnabled());
    // Polls from before the loss are dropped, so the request awaited next comes from the restarted
    // poll.
    service.clearRequests();
    emit controller->sig_NetworkChanged(true, false);
    ASSERT_TRUE(sawRequest(service, "POST", ".*/detail/version/1", 5000)) << describeRequests(service);
    // The answerer is switched off, so the alert has to close by itself once the network is back.
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<AlertDialog *>(top) && top->isVisible())
                return false;
        return true;
    }, 3000));
}

// Sleep removes the participant and empties the panel; waking adds the participant again and fills
// it.
TEST_F(HomeTest, SleepLeavesTheMeetingAndWakeUpRejoins)
{
    signInRemembered();
    KelmoraConference *controller = KelmoraConference::getInstance();
    service.clearRequests();
    emit controller->sig_handleSleepMode();
    ASSERT_TRUE(sawRequest(service, "GET", "/api/meeting/participant/.*/remove", 10000));
    // Wakes up only after the removal has been completed, because the request alone does not show
    // that the controller is done with leaving.
    ASSERT_TRUE(waitUntil([&] { return LogLines::contains("Sleep handler - Remove user complete"); }));
    EXPECT_TRUE(meetingId().isEmpty());
    emit controller->sig_handleWakeupMode();
    ASSERT_TRUE(sawRequest(service, "POST", "/api/meeting/participant/add", 10000))
        << describeRequests(service);
    EXPECT_TRUE(waitUntil([&] { return !meetingId().isEmpty(); }));
}

// The program has to end even if the service refuses to end the conference or stays silent. Both
// rows use one fixture, so each builds its own window and clears up after itself.
TEST_F(HomeTest, EndOfMeetingRefusedOrUnansweredStillEndsTheProgram)
{
    struct Case {
        const char *name;
        int httpStatus;
        std::chrono::milliseconds delay;
    };
    // The 30 s delay is longer than the engine's 15 s request timeout, so the second row gets no
    // answer in time.
    const Case cases[] = {
        {"refused", 500, std::chrono::milliseconds(0)},
        {"no answer", 200, std::chrono::milliseconds(30000)},
    };
    for (const Case &c : cases) {
        HomeDialogTimings timings;
        // Short waits for the window's own part: 15 s for the engine and 1.5 s for the watchdog
        // stay well within the 25 s allowed below.
        timings.quitWatchdogMs = 1500;
        timings.quitRefusedGraceMs = 200;
        createHome(true, timings);
        ASSERT_TRUE(waitUntil([&] { return !meetingId().isEmpty(); })) << c.name;
        // Without the confirmation the close button starts the ending directly, and no alert has
        // to be answered.
        DialogSupport::settings()->setValue(QStringLiteral("ShowEndMeetingDialog"), false);
        ScriptedAnswer answer;
        answer.httpStatus = c.httpStatus;
        answer.delay = c.delay;
        service.script("GET", "/api/conference/.*/end", answer);
        // The log is shared by both rows; without clearing it, the message of the first would
        // satisfy the check of the second.
        LogLines::lines().clear();
        button("CloseButton")->click();
        // Without an answer the engine's own request timeout (15 s) bounds the
        // wait of the controller's clean-up; the window adds its watchdog.
        EXPECT_TRUE(runApplicationUntilQuit(25000)) << c.name << ": the program did not end";
        EXPECT_TRUE(LogLines::contains("End of meeting not confirmed by the service")) << c.name;
        EXPECT_FALSE(home->isQuitInProgress()) << c.name;
        delete home.data();
        service.clearScripts();
        // The next sign-in needs a meeting that is not waiting for an answer.
        service.stop();
        ASSERT_TRUE(service.start());
        // The restarted service may listen on another port, so the configuration has to be written
        // again.
        writeConfiguration(service.baseUrl(), service.origin());
    }
}

// An error that has nothing to do with the meeting must not count as already shown when a serious
// one follows.
TEST_F(HomeTest, UnrelatedRestErrorDoesNotSilenceALaterInvalidMeeting)
{
    signInRemembered();
    AlertAnswerer answerer;
    KelmoraConference *controller = KelmoraConference::getInstance();
    emit controller->sig_restApiError(QStringLiteral("Something else"));
    ASSERT_TRUE(waitUntil([&] { return answerer.seen.contains(QStringLiteral("Something else")); }));
    // The condition is never met, so this is a plain pause of 300 ms with the event loop running,
    // time for the first alert to go away.
    waitUntil([] { return false; }, 300);
    // Left unanswered, so the checks below see the meeting left while the alert is still open.
    answerer.enabled = false;
    emit controller->sig_restApiError(QStringLiteral("Invalid Meeting"));
    ASSERT_TRUE(waitUntil([&] { return answerer.seen.contains(QStringLiteral("Invalid Meeting")); }, 5000));
    // The meeting is left locally and the sign-in follows the alert.
    ASSERT_TRUE(waitUntil([&] { return meetingId().isEmpty() && !home->isQuitInProgress(); }));
    answerer.enabled = true;
    EXPECT_TRUE(waitUntil([&] { return home->signInDialog() && home->signInDialog()->isVisible(); }));
}

TEST_F(HomeTest, VersionPrompts)
{
    struct Case {
        const char *name;
        std::string file;
        int status;
        bool updateDialog;
        const char *alert;
    };
    // The first row is marked mandatory but has the running version, so no update is offered; the
    // version decides before the flag does.
    const Case cases[] = {
        {"same version: sign-in", versionFile("10.0.127", true), 200, false, nullptr},
        {"newer optional version: update dialog", versionFile("10.0.200", false), 200, true, nullptr},
        {"no version file: warning, then the end", std::string(), 404, false, "Kelmora Conference update check failed"},
    };
    for (const Case &c : cases) {
        LogLines::lines().clear();
        service.serveFile("/versioninfo.xml", c.file, "text/xml");
        // The status chooses the address and is not sent by the file itself: a path that the
        // service does not serve stands for the missing version file.
        ConfigFileParser::getInstance()->setConfigElementsValue(
            QStringLiteral("TandrelSettings"), QStringLiteral("XMLURL"),
            QString::fromStdString(service.origin()) +
                (c.status == 200 ? QStringLiteral("/versioninfo.xml") : QStringLiteral("/missing.xml")));
        AlertAnswerer answerer;
        createHome(false);
        if (c.updateDialog) {
            VersionUpdateDialog *dialog = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (dialog = home->findChild<VersionUpdateDialog *>()) && dialog->isVisible(); }))
                << c.name;
            saveScreenshot(dialog, QStringLiteral("home_update_offered"));
            // Declining an optional update signs in with the running version.
            QMetaObject::invokeMethod(dialog, "on_updateLater_clicked");
        }
        if (c.alert) {
            EXPECT_TRUE(waitUntil([&] { return answerer.seen.contains(QString::fromLatin1(c.alert)); }, 10000))
                << c.name << ": " << answerer.seen.join(QStringLiteral(" | ")).toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return home->signInDialog() && home->signInDialog()->isVisible(); })) << c.name;
            if (!c.updateDialog)
                saveScreenshot(home, QStringLiteral("home_before_sign_in"));
        }
        // The next row needs a new window, because the version check belongs to the start-up.
        delete home.data();
    }
}

// The home window's error paths, one row each: what the controller (or the
// start-up) reports, the alerts the user sees, what the service is asked
// and where the window ends up.
struct ErrorPath {
    // Becomes part of the test's name, so it has to be unique and may contain letters, digits and
    // underscores only.
    const char *name;
    bool signIn;      // signed in with the remembered login before the row acts
    HomeDialogTimings timings;
    const char *press; // the alert button the user presses
    // Runs once the sign-in, if any, is complete. The class is named before its definition here,
    // so the functions can take it by reference while the table type stays above it.
    std::function<void(class HomeErrorPaths &)> act;
    // Skipped if the step before it failed fatally, so it can rely on everything asserted there.
    std::function<void(class HomeErrorPaths &)> expect;
};

// Gives the functions of the table public access to the protected parts of the fixture, with waits
// that keep the event loop running.
class HomeErrorPaths : public HomeTest, public ::testing::WithParamInterface<ErrorPath> {
public:
    void openHome(const HomeDialogTimings &timings, bool rememberedLogin = true)
    {
        createHome(rememberedLogin, timings);
    }
    bool signedIn() { return waitUntil([&] { return !meetingId().isEmpty(); }); }
    // Generous: under the sanitizers leaving runs several times slower.
    bool signInShown(int timeoutMs = 30000)
    {
        return waitUntil([&] { return home->signInDialog() && home->signInDialog()->isVisible(); }, timeoutMs);
    }
    bool alertShown(const QString &key, int times = 1, int timeoutMs = 10000)
    {
        // At least this many alerts, so a row that allows one alert only has to check shownCount()
        // as well.
        return waitUntil([&] { return answerer->shown.value(key) >= times; }, timeoutMs);
    }
    int shownCount(const QString &key) const { return answerer->shown.value(key); }
    bool requested(const std::string &method, const std::string &pattern, int timeoutMs = 10000)
    {
        return sawRequest(service, method, pattern, timeoutMs);
    }
    KelmoraConference *controller() const { return KelmoraConference::getInstance(); }
    KelmoraConferenceHomeDialog *window() const { return home.data(); }
    ConferenceService &double_() { return service; }
    // Belongs to the test object and not to the test body, so alerts are still answered while
    // TearDown waits.
    std::unique_ptr<AlertAnswerer> answerer;
};

HomeDialogTimings withQuietWindow(qint64 ms)
{
    HomeDialogTimings timings;
    timings.serverErrorQuietMs = ms;
    return timings;
}

HomeDialogTimings withSsoCheckEvery(int ms)
{
    HomeDialogTimings timings;
    timings.ssoLoginCheckMs = ms;
    return timings;
}

const QString kNoServer = QStringLiteral("Error|Unable to connect to meeting server.\nPlease check and try again.");

const ErrorPath kErrorPaths[] = {
    {"TimeLimitReachedOnceFor401And403", true, {}, "centerButton",
     [](HomeErrorPaths &t) {
         emit t.controller()->sig_serverConnectivityError(401);
         // Sent directly after the first error. Both codes stand for the same end of the meeting,
         // so one alert has to cover the two.
         emit t.controller()->sig_serverConnectivityError(403);
     },
     [](HomeErrorPaths &t) {
         const QString key = QStringLiteral("|Time Limit Reached\nYour meeting has reached the maximum time limit for "
                                            "a single event.");
         ASSERT_TRUE(t.alertShown(key));
         // The logout ends the meeting at the service; the sign-in follows; the program runs on.
         EXPECT_TRUE(t.requested("GET", "/api/meeting/[^/]+/end"));
         EXPECT_TRUE(t.signInShown());
         // Counted after the sign-in is back, so a second alert on the way there would be
         // included.
         EXPECT_EQ(t.shownCount(key), 1);
     }},
    // The window is wide enough that a loaded machine's stall still leaves the
    // second error inside it; the third comes once it has surely passed.
    {"NoServerConnectionShownOncePerQuietWindow", true, withQuietWindow(4000), "centerButton",
     [](HomeErrorPaths &t) {
         // Started before the first error is sent, so the measured time is never shorter than the
         // time since that error.
         QElapsedTimer sinceFirst;
         sinceFirst.start();
         emit t.controller()->sig_serverConnectivityError(0);
         ASSERT_TRUE(t.alertShown(kNoServer));
         // The first alert has to be gone, so that the missing second one is due to the quiet
         // window and not to an alert still open.
         ASSERT_TRUE(waitUntil([] { return !activeAlert(); }, 10000)) << "the first alert was answered";
         emit t.controller()->sig_serverConnectivityError(0);
         waitUntil([] { return false; }, 300);
         EXPECT_EQ(t.shownCount(kNoServer), 1) << "inside the quiet window";
         // Half a second beyond the 4000 ms window, measured from the first error.
         waitUntil([&] { return sinceFirst.elapsed() > 4500; }, 10000);
         emit t.controller()->sig_serverConnectivityError(0);
     },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(kNoServer, 2)) << "after the quiet window";
         EXPECT_FALSE(t.window()->isQuitInProgress());
         EXPECT_FALSE(t.meetingIdText().isEmpty()) << "the meeting goes on";
     }},
    {"PoorConnectionWhileSharingWarnsOnce", true, {}, "centerButton",
     [](HomeErrorPaths &t) {
         emit t.controller()->sig_displayAlertServerError();
         emit t.controller()->sig_displayAlertServerError();
     },
     [](HomeErrorPaths &t) {
         const QString key =
             QStringLiteral("Network Issues Exist|Your connection is poor and will affect screen share quality.");
         ASSERT_TRUE(t.alertShown(key));
         // The pause gives a second alert time to appear before the count is taken.
         waitUntil([] { return false; }, 300);
         EXPECT_EQ(t.shownCount(key), 1);
         EXPECT_FALSE(t.meetingIdText().isEmpty()) << "the meeting goes on";
     }},
    {"GeneralFailureEndsTheConferenceForAll", true, {}, "centerButton",
     [](HomeErrorPaths &t) { emit t.controller()->sig_restApiError(QStringLiteral("General Failure")); },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("Warning|General Failure")));
         EXPECT_TRUE(t.requested("GET", "/api/conference/[^/]+/[^/]+/end"));
         EXPECT_TRUE(t.signInShown());
     }},
    {"TakeOverHereWaitsThenGivesUpWhenTheOtherClientKeepsTheMeeting", true, {}, "centerButton",
     [](HomeErrorPaths &t) {
         // The first signal reports a meeting held by another client and makes the window wait;
         // the second reports that the other client keeps it, which ends the attempt.
         emit t.controller()->sig_meetingAlreadyInProgress(true, false);
         ASSERT_TRUE(t.alertShown(QStringLiteral("Warning|Active meeting detected. \nPlease wait... ")));
         emit t.controller()->sig_meetingAlreadyInProgress(false, false);
     },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("Warning|Active Meeting confirmed. \nUnable to start Meeting")));
         EXPECT_TRUE(t.signInShown());
     }},
    {"TakeOverThereAcceptedLeavesTheMeeting", true, {}, "okButton",
     [](HomeErrorPaths &t) { emit t.controller()->sig_meetingRequestReceived(); },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("End this meeting?|Meeting is attempted at another location.")));
         // Giving way removes this participant; the request is the one for leaving, not the one
         // that ends the meeting.
         EXPECT_TRUE(t.requested("GET", "/api/meeting/participant/[^/]+/[^/]+/remove"));
         EXPECT_TRUE(t.signInShown());
     }},
    {"TakeOverThereRefusedKeepsTheMeeting", true, {}, "cancelButton",
     [](HomeErrorPaths &t) { emit t.controller()->sig_meetingRequestReceived(); },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("End this meeting?|Meeting is attempted at another location.")));
         waitUntil([] { return false; }, 500);
         // Half a second has already passed, so a single look without waiting is enough to show
         // that no removal was sent.
         EXPECT_FALSE(t.requested("GET", "/api/meeting/participant/[^/]+/[^/]+/remove", 0));
         EXPECT_FALSE(t.meetingIdText().isEmpty());
         EXPECT_FALSE(t.window()->isQuitInProgress());
     }},
    {"UpdateCompletedNoticeThenSignIn", false, {}, "centerButton",
     [](HomeErrorPaths &t) {
         // What the earlier version handed over before its installer ran.
         DialogSupport::settings()->setValue(QStringLiteral("RememberMe"), true);
         Utilities::getInstance()->writeLoginInfoToSetting(
             QString::fromLatin1(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
         Utilities::getInstance()->backupPreferencesForUpdate();
         auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
         handOver->setValue(QStringLiteral("AutoUpdateComplete"), true);
         // Differs from the running version, so the update counts as completed. The next row
         // stores the running version itself, and the same flag then means that the update failed.
         handOver->setValue(QStringLiteral("Application Version"), QStringLiteral("10.0.100"));
         // Written out before the window opens, so that the settings object it uses finds the
         // values.
         handOver->sync();
         t.openHome({});
     },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("Update Completed|")));
         EXPECT_TRUE(t.signedIn()) << "the remembered login follows the notice";
     }},
    {"UpdateFailedNoticeWhenTheVersionDidNotChange", false, {}, "centerButton",
     [](HomeErrorPaths &t) {
         auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
         handOver->setValue(QStringLiteral("AutoUpdateComplete"), true);
         handOver->setValue(QStringLiteral("Application Version"), QCoreApplication::applicationVersion());
         handOver->sync();
         t.openHome({});
     },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("Update Failed|")));
         // The version check runs again before the sign-in.
         EXPECT_TRUE(t.requested("GET", ".*versioninfo.xml"));
     }},
    {"HangUpMenuEndsTheMeetingAfterConfirmation", true, {}, "okButton",
     [](HomeErrorPaths &t) {
         QMetaObject::invokeMethod(t.window(), "on_displayHangUpCallOptions");
         auto *menu = t.window()->findChild<QDialog *>(QStringLiteral("HangupCall"));
         QPushButton *end = nullptr;
         // The button is looked for in all visible top-level windows, since the menu may be a
         // window of its own.
         ASSERT_TRUE(waitUntil([&] {
             for (QWidget *top : QApplication::topLevelWidgets())
                 if (!end && top->isVisible())
                     end = top->findChild<QPushButton *>(QStringLiteral("endMyMeetingButton"));
             return end != nullptr;
         })) << (menu ? "menu" : "no menu");
         end->click();
     },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.alertShown(QStringLiteral("End this meeting?|You are about to end this meeting \nfor all attendees.")));
         EXPECT_TRUE(t.requested("GET", "/api/conference/[^/]+/[^/]+/end"));
         EXPECT_TRUE(t.requested("GET", "/api/meeting/[^/]+/end"));
     }},
    {"SingleSignOnPollsUntilTheServiceKnowsTheToken", false, withSsoCheckEvery(200), "centerButton",
     [](HomeErrorPaths &t) {
         // A row that does not sign in first opens the window itself, so it has to pass the short
         // check interval here again.
         t.openHome(withSsoCheckEvery(200), false);
         ASSERT_TRUE(t.signInShown());
         emit t.controller()->sig_displayWebView(QStringLiteral("idp-1"));
         // Two validations of the same unknown token: the window keeps asking.
         std::vector<kc::testing::ConferenceRequest> validations;
         ASSERT_TRUE(waitUntil([&] {
             // Built again at each attempt, so that a request already seen is not counted twice.
             validations.clear();
             for (const auto &request : t.double_().requests())
                 if (request.apiPath == "/api/meeting/idp/token/validate")
                     validations.push_back(request);
             return validations.size() >= 2;
         }));
         // Equal bodies mean that one token is asked about repeatedly, which is what lets a later
         // approval of it take effect.
         EXPECT_EQ(validations[0].body, validations[1].body);
         const auto *first = &validations[0];
         // The provider's sign-in completes: the service now knows the token.
         Json::Value body;
         // The window makes up the token itself, so the test has to read it from the request
         // before the service can be told about it.
         Json::Reader().parse(first->body, body);
         const std::string token = body["Token"].asString();
         ASSERT_FALSE(token.empty());
         t.double_().addIdpToken(token, kEmail);
         // The same form as in the launch test: "0:" and the token in Base64, accepted as the
         // credential for the account.
         const QString credential = QString::fromLatin1(("0:" + QByteArray::fromStdString(token)).toBase64());
         t.double_().addBearerToken(credential.toStdString(), kEmail);
     },
     [](HomeErrorPaths &t) {
         EXPECT_TRUE(t.signedIn()) << "no sign-in after the token was known";
         // The sign-on page has to be gone once the sign-in is complete.
         EXPECT_EQ(t.window()->findChild<WebViewSSOMac *>(), nullptr);
     }},
    // Ends the program half-way through its start-up: the last row.
    // The alert and the quit that follows it come inside the application's
    // event loop, as in the program: quit() asked for while only a
    // processEvents() wait runs is lost, and the loop would never end.
    {"MissingConfigurationEndsTheProgram", false, {}, "centerButton",
     [](HomeErrorPaths &t) {
         // Neither the user's file nor the bundle's default to copy it from.
         const QString shipped = QDir::homePath() + "/resources/KelmoraConferenceConfig.xml";
         // Moved aside and not deleted, because the other tests share this file; the second half
         // of the row puts it back.
         QFile::rename(shipped, shipped + ".away");
         QFile::remove(ConfigFileParser::configFilePath());
         t.openHome({});
     },
     [](HomeErrorPaths &t) {
         const bool ended = runApplicationUntilQuit(10000);
         const QString shipped = QDir::homePath() + "/resources/KelmoraConferenceConfig.xml";
         // Put back before the checks, so a failure there cannot leave the next test without a
         // configuration.
         QFile::rename(shipped + ".away", shipped);
         EXPECT_TRUE(ended) << "the program did not end";
         EXPECT_EQ(t.shownCount(QStringLiteral("Error|Kelmora Conference configuration\n file not found")), 1);
     }},
};

// Runs one row: open and sign in if asked, act, then check. The answerer exists before the window,
// so alerts from the start-up are answered and counted too.
TEST_P(HomeErrorPaths, AlertsRequestsAndTheWayOut)
{
    const ErrorPath &row = GetParam();
    answerer = std::make_unique<AlertAnswerer>(row.press);
    if (row.signIn) {
        openHome(row.timings);
        ASSERT_TRUE(signedIn()) << describeRequests(service);
        // Requests from the sign-in are dropped, so a row cannot take one of them for the effect
        // of its own action.
        service.clearRequests();
    }
    row.act(*this);
    // A failed assertion inside the row's function leaves that function only, so the test has to
    // stop here by itself.
    if (HasFatalFailure())
        return;
    row.expect(*this);
}

// The name of the row replaces the default number, so a failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(Rows, HomeErrorPaths, ::testing::ValuesIn(kErrorPaths),
                         [](const ::testing::TestParamInfo<ErrorPath> &info) { return std::string(info.param.name); });

}  // namespace
