/*
 * Runs the program's start-up in process and checks which window opens and with which values.
 * runStartPath either handles a launch from a URL argument or a stored hand-over and returns
 * false, or returns true, and then an AppLaunchTimer opens the home window unless a file-open
 * event chose another launch before it fires. Fake windows and a fake controller, installed as
 * global instances, record the calls. Start-up state, settings stores and the message handler are
 * process-wide as well, so the fixture resets them around each test.
 */
#include "../fakes/FakeSessionControllerLink.h"
#include "AppHotKeyHandler.h"
#include "AppLaunchEventFilter.h"
#include "AppLaunchTimer.h"
#include "AppStartup.h"
#include "LaunchWindows.h"
#include "QKelmoraConferenceApplication.h"
#include "SessionControllerLink.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileOpenEvent>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A window the launch opens; it has the slot start-up connects to aboutToQuit.
class FakeWindow : public QWidget {
    Q_OBJECT
public slots:
    void onQuitApp() {}
};

// The field order must match the braces in setSSOLoginCredentials: all are strings, so a swap
// would still compile.
struct SsoCall {
    QString token, email, idp;
};
struct PresenterCall {
    QString sessionId, meetingId, viewerId, applicationId, token;
};

// Records what start-up asks of its windows. It doesn't delete the windows it creates; the fixture
// does that in TearDown.
class FakeLaunchWindows : public LaunchWindows {
public:
    // A second call overwrites the pointer without deleting the earlier window.
    QWidget *createHomeDialog() override { return home = new FakeWindow; }
    void setSSOLoginCredentials(QWidget *, const QString &token, const QString &email, const QString &idp) override
    {
        sso.append({token, email, idp});
    }
    QWidget *createRemotePresenterWindow() override
    {
        // A null return plays the case of a presenter window that cannot open.
        return presenterAvailable ? presenter = new FakeWindow : nullptr;
    }
    void startRemotePresenter(QWidget *window, const QString &sessionId, const QString &meetingId,
                              const QString &viewerId, const QString &applicationId, const QString &token) override
    {
        // The presenter must get its launch values before its window is shown.
        EXPECT_FALSE(window->isVisible());
        presenterCalls.append({sessionId, meetingId, viewerId, applicationId, token});
    }
    bool isBoundToController(QWidget *) override { return bound; }
    void setAppHideState(QWidget *window, bool hide) override { hideCalls.append({window, hide}); }

    // QPointer turns null when the window is deleted elsewhere, so the delete in TearDown cannot
    // hit a dead window.
    QPointer<QWidget> home;
    QPointer<QWidget> presenter;
    QList<SsoCall> sso;
    QList<PresenterCall> presenterCalls;
    QList<QPair<QWidget *, bool>> hideCalls;
    bool bound = true;
    bool presenterAvailable = true;
};


// Global because qInstallMessageHandler takes a plain function pointer, which can carry no test
// object.
QStringList logLines;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines << message;
}

void clear(SettingsStores::Store which)
{
    auto store = SettingsStores::open(which);
    store->clear();
    // Writes the cleared state out at once, so a store opened afterwards starts empty.
    store->sync();
}

QString screenshotPath(const QString &name)
{
    // Saving an image doesn't create folders. mkpath also succeeds when the folder already exists.
    QDir().mkpath(QStringLiteral(KC_TEST_BIN_DIR "/../screenshots"));
    return QStringLiteral(KC_TEST_BIN_DIR "/../screenshots/") + name + QStringLiteral(".png");
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetStartupState();
        // The hide flag is static in the handler and apart from the start-up state, so it needs
        // its own reset.
        AppHotKeyHandler::resetAppHideState();
        LaunchWindows::setInstance(&m_windows);
        SessionControllerLink::setInstance(&m_controller);
        // A left-over AutoUpdateComplete would make runStartPath resume a launch where a test
        // expects it to return true.
        for (auto store : {SettingsStores::Store::HandOver, SettingsStores::Store::LegacyHandOver,
                           SettingsStores::Store::Legacy})
            clear(store);
        logLines.clear();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, perhaps with captureLog still installed.
        qInstallMessageHandler(nullptr);
        delete m_windows.home;
        delete m_windows.presenter;
        // Both instances point at members of this fixture, so they must be withdrawn before it is
        // destroyed.
        LaunchWindows::setInstance(nullptr);
        SessionControllerLink::setInstance(nullptr);
    }
    // sendEvent delivers directly: when this returns, the filter has handled the URL and any modal
    // alert has been closed.
    void sendFileOpen(const QString &url)
    {
        QFileOpenEvent event{QUrl(url)};
        QCoreApplication::sendEvent(qApp, &event);
    }

    FakeLaunchWindows m_windows;
    FakeSessionControllerLink m_controller;
    // The fixture doesn't install the filter; tests that send file-open events do so themselves.
    AppLaunchEventFilter m_filter;
};

TEST_F(StartupTest, NoArgumentsOpensHomeWindowWhenTimerFires)
{
    // True means that nothing was launched and the timer is needed.
    ASSERT_TRUE(runStartPath({QStringLiteral("KelmoraConference")}));
    AppLaunchTimer timer(nullptr, 50);
    // The timer can fire only once an event loop runs, so no window may exist yet.
    EXPECT_FALSE(m_windows.home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_windows.home.isNull(); }, 2000));
    EXPECT_TRUE(m_windows.home->isVisible());
    // The credentials are handed over even when there are none, as three empty strings.
    ASSERT_EQ(m_windows.sso.size(), 1);
    EXPECT_TRUE(m_windows.sso[0].token.isEmpty() && m_windows.sso[0].email.isEmpty() && m_windows.sso[0].idp.isEmpty());
    EXPECT_TRUE(startupState().appLaunched);
}

TEST_F(StartupTest, FileOpenBeforeTimerChoosesTheWindowAndTheLaterUrlWins)
{
    qApp->installEventFilter(&m_filter);
    AppLaunchTimer timer(nullptr, 100);
    sendFileOpen(QStringLiteral("kelmoraconference://launch?sessionid=S1&meetingid=M1"));
    // Before the timer fires, a URL is only remembered. This one replaces the S1 URL, so single
    // sign-on is used and no presenter starts.
    sendFileOpen(QStringLiteral("kelmoraconference://launch?idptoken=dG9r&useremail=a@b.example&idp=7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_windows.home.isNull(); }, 2000));
    ASSERT_EQ(m_windows.sso.size(), 1);
    EXPECT_EQ(m_windows.sso[0].token, QStringLiteral("dG9r"));
    EXPECT_EQ(m_windows.sso[0].email, QStringLiteral("a@b.example"));
    EXPECT_EQ(m_windows.sso[0].idp, QStringLiteral("7"));
    EXPECT_TRUE(m_windows.presenterCalls.isEmpty());
    qApp->removeEventFilter(&m_filter);
}

TEST_F(StartupTest, FileOpenAfterLaunchShowsCentredAlertAndChangesNothing)
{
    qApp->installEventFilter(&m_filter);
    launchHomeDialog(false);
    QPointer<QWidget> home = m_windows.home;
    QString description;
    QRect geometry;
    // The alert blocks inside sendFileOpen in its own event loop. The closure must be queued
    // beforehand: it runs within that loop, inspects the alert and closes it, which lets
    // sendFileOpen return.
    QTimer::singleShot(0, [&] {
        QWidget *alert = nullptr;
        (void)QTest::qWaitFor([&] { return (alert = QApplication::activeModalWidget()) != nullptr; }, 2000);
        ASSERT_NE(alert, nullptr);
        for (QLabel *label : alert->findChildren<QLabel *>())
            description += label->text();
        // Read while the alert is still open, as it may be gone once done() has run.
        geometry = alert->geometry();
        alert->grab().save(screenshotPath(QStringLiteral("AlreadyRunningAlert")));
        static_cast<QDialog *>(alert)->done(0);
    });
    sendFileOpen(QStringLiteral("kelmoraconference://launch?sessionid=S2"));
    EXPECT_TRUE(description.contains(QStringLiteral("Another Instance of application is already running")));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Each half is rounded down separately. With a screen 1920 wide and an alert 401 wide, x is
    // 960 - 200 = 760, while (1920 - 401) / 2 would give 759.
    EXPECT_EQ(geometry.x(), screen.width() / 2 - geometry.width() / 2);
    EXPECT_EQ(geometry.y(), screen.height() / 2 - geometry.height() / 2);
    EXPECT_EQ(m_windows.home, home);
    EXPECT_TRUE(m_windows.presenterCalls.isEmpty());
    // The rejected URL must not be kept, or it could still be used for a launch.
    EXPECT_TRUE(startupState().launchUrl.isEmpty());
    qApp->removeEventFilter(&m_filter);
}

TEST_F(StartupTest, CommandLineUrlStartsSsoOrRemotePresenterWithoutTimer)
{
    // False means the URL was handled at once, so the caller needs no timer.
    EXPECT_FALSE(runStartPath({QStringLiteral("KelmoraConference"),
                               QStringLiteral("kelmoraconference://sso?idptoken=abc&useremail=u%40x.example&idp=3")}));
    ASSERT_EQ(m_windows.sso.size(), 1);
    EXPECT_EQ(m_windows.sso[0].token, QStringLiteral("abc"));
    delete m_windows.home;

    // The first launch left its marks in the start-up state; the second must begin like a fresh
    // process.
    resetStartupState();
    qInstallMessageHandler(captureLog);
    EXPECT_FALSE(runStartPath({QStringLiteral("KelmoraConference"),
                               QStringLiteral("kelmoraconference://rp?sessionid=S&meetingid=M&token=SECRET42"
                                              "&viewerid=V&applicationid=A")}));
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(m_windows.presenterCalls.size(), 1);
    const PresenterCall call = m_windows.presenterCalls[0];
    EXPECT_EQ(QStringList({call.sessionId, call.meetingId, call.viewerId, call.applicationId, call.token}),
              QStringList({"S", "M", "V", "A", "SECRET42"}));
    EXPECT_FALSE(logLines.join('\n').contains(QStringLiteral("SECRET42"))) << "the token is masked in the log";
    // Shows that the launch was logged at all; with an empty log the masking check above would
    // pass for nothing.
    EXPECT_TRUE(logLines.join('\n').contains(QStringLiteral("Session ID: S")));

    // Not a URL at all: remote-presenter mode with empty values.
    resetStartupState();
    runStartPath({QStringLiteral("KelmoraConference"), QStringLiteral("not a url")});
    ASSERT_EQ(m_windows.presenterCalls.size(), 2);
    EXPECT_TRUE(m_windows.presenterCalls[1].sessionId.isEmpty());
}

TEST_F(StartupTest, ResumeRemotePresenterAfterUpdateConsumesTheHandOver)
{
    {
        auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
        // The flag is the number 1 here and a bool in the next test; both must read as true.
        handOver->setValue("AutoUpdateComplete", 1);
        handOver->setValue("SessionID", "S9");
        handOver->setValue("MeetingID", "M9");
        handOver->setValue("RemotePresenterViewerID", "V9");
        // The token is stored encrypted, and start-up must decrypt it: the presenter gets
        // "auth-token" again.
        handOver->setValue("AuthToken", Utilities::getInstance()->encryptWithMachineKey("auth-token"));
        handOver->setValue("ApplicationID", "A9");
    }
    EXPECT_FALSE(runStartPath({QStringLiteral("KelmoraConference")}));
    ASSERT_EQ(m_windows.presenterCalls.size(), 1);
    const PresenterCall call = m_windows.presenterCalls[0];
    EXPECT_EQ(QStringList({call.sessionId, call.meetingId, call.viewerId, call.applicationId, call.token}),
              QStringList({"S9", "M9", "V9", "A9", "auth-token"}));
    auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
    // The launch values are removed so that the next start doesn't resume the same session; the
    // flag itself stays.
    EXPECT_EQ(handOver->allKeys(), QStringList{QStringLiteral("AutoUpdateComplete")});
}

TEST_F(StartupTest, ResumeSingleSignOnHandsBase64OfStoredToken)
{
    {
        auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
        handOver->setValue("AutoUpdateComplete", true);
        handOver->setValue("IDPToken", Utilities::getInstance()->encryptWithMachineKey("raw-token"));
        handOver->setValue("IDPEmail", "e@x.example");
        handOver->setValue("IDPID", "5");
    }
    EXPECT_FALSE(runStartPath({QStringLiteral("KelmoraConference")}));
    ASSERT_EQ(m_windows.sso.size(), 1);
    // The stored token is decrypted and then encoded: "raw-token" becomes "cmF3LXRva2Vu". A token
    // from a launch URL, by contrast, is passed on as it stands.
    EXPECT_EQ(m_windows.sso[0].token, QString::fromLatin1(QByteArray("raw-token").toBase64()));
    EXPECT_EQ(m_windows.sso[0].email, QStringLiteral("e@x.example"));
    EXPECT_EQ(m_windows.sso[0].idp, QStringLiteral("5"));
    auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
    EXPECT_FALSE(handOver->contains("IDPToken") || handOver->contains("IDPEmail") || handOver->contains("IDPID"));
}

TEST_F(StartupTest, LegacyHandOverMovesOnceAndBothLegacyStoresEndEmpty)
{
    {
        auto legacy = SettingsStores::open(SettingsStores::Store::LegacyHandOver);
        legacy->setValue("AutoUpdateComplete", 0);
        legacy->setValue("SomePreference", "kept");
        // For this older store the test checks only that it ends empty, not where its values go.
        auto older = SettingsStores::open(SettingsStores::Store::Legacy);
        older->setValue("Old", 1);
    }
    // An update flag that reads false launches nothing: the timer is needed.
    EXPECT_TRUE(runStartPath({QStringLiteral("KelmoraConference")}));
    auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
    EXPECT_EQ(handOver->value("SomePreference").toString(), QStringLiteral("kept"));
    // The flag moves along although it reads false.
    EXPECT_TRUE(handOver->contains("AutoUpdateComplete"));
    EXPECT_TRUE(SettingsStores::open(SettingsStores::Store::LegacyHandOver)->allKeys().isEmpty());
    EXPECT_TRUE(SettingsStores::open(SettingsStores::Store::Legacy)->allKeys().isEmpty());
}

TEST_F(StartupTest, HotKeyHandlerActsThroughTheOpenWindow)
{
    AppHotKeyHandler handler;
    // With no window open, neither key may reach the controller or a window.
    handler.onESCKeyPressed();  // no window yet
    handler.onCtrlShiftSKeyPressed();
    EXPECT_EQ(m_controller.homeEscapes + m_controller.presenterEscapes, 0);
    EXPECT_TRUE(m_windows.hideCalls.isEmpty());
    EXPECT_FALSE(AppHotKeyHandler::appHideState()) << "toggled even without a window";

    launchRemotePresenter({QStringLiteral("KelmoraConference"), QStringLiteral("x://y?sessionid=1")});
    // The handler looks for its window in the start-up state, so the test puts the presenter
    // there.
    startupState().remotePresenterWindow = m_windows.presenter;
    handler.onESCKeyPressed();
    EXPECT_EQ(m_controller.presenterEscapes, 1);

    launchHomeDialog(false);  // the home window takes precedence
    handler.onESCKeyPressed();
    EXPECT_EQ(m_controller.homeEscapes, 1);
    // The flag goes from true after the reset to false with the press without a window, then to
    // true and false here. So the first press hides the window and the second shows it.
    handler.onCtrlShiftSKeyPressed();
    handler.onCtrlShiftSKeyPressed();
    ASSERT_EQ(m_windows.hideCalls.size(), 2);
    EXPECT_EQ(m_windows.hideCalls[0].first, m_windows.home.data());
    EXPECT_TRUE(m_windows.hideCalls[0].second);
    EXPECT_FALSE(m_windows.hideCalls[1].second);

    // An unbound window gets no escape, so the total stays at 2: one for the presenter, one for
    // the home window.
    m_windows.bound = false;
    handler.onESCKeyPressed();
    EXPECT_EQ(m_controller.homeEscapes + m_controller.presenterEscapes, 2);
}

// A launch whose window cannot open (the remote-presenter mode without its
// window) ends the process instead of leaving it running invisibly.
TEST_F(StartupTest, LaunchThatOpensNoWindowEndsTheEventLoopWithALogLine)
{
    m_windows.presenterAvailable = false;
    qInstallMessageHandler(captureLog);
    EXPECT_FALSE(runStartPath({QStringLiteral("KelmoraConference"), QStringLiteral("kelmoraconference://rp?sessionid=S")}));
    // A guard against hanging: if start-up doesn't end the loop, code 99 does after five seconds
    // and the check for 1 fails.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    // QCoreApplication::exit works only while an event loop runs, so the exit requested by the
    // launch must take effect inside this call.
    const int code = QCoreApplication::exec();
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(logLines.join('\n').contains(QStringLiteral("no window is open, so KelmoraConference ends")));
    EXPECT_TRUE(m_windows.presenterCalls.isEmpty());
}

// Runs without the fixture, so it clears the log and restores the message handler itself.
TEST(ApplicationObject, ExceptionInEventHandlerIsLoggedAndSwallowed)
{
    class Thrower : public QObject {
    public:
        bool event(QEvent *) override { throw std::runtime_error("boom"); }
    };
    // The cast holds because main below creates the application as this class.
    auto *app = static_cast<QKelmoraConferenceApplication *>(QCoreApplication::instance());
    Thrower thrower;
    thrower.setObjectName(QStringLiteral("thrower"));
    logLines.clear();
    qInstallMessageHandler(captureLog);
    QEvent event(QEvent::User);
    // notify must catch the exception, log one line with its text and the receiver's name, and
    // report the event as not handled.
    const bool handled = app->notify(&thrower, &event);
    qInstallMessageHandler(nullptr);
    EXPECT_FALSE(handled);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("Error boom sending event ")));
    EXPECT_TRUE(logLines[0].contains(QStringLiteral("to object thrower")));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Created after InitGoogleTest has taken its own options out of argv, and before the tests,
    // which need an application for their widgets and events.
    QKelmoraConferenceApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include "StartupTest.moc"
