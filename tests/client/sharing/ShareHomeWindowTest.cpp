// The share button of the real home window, signed in against the service
// doubles with the realtime-db double as the meeting's stream server: the
// picker, the share with its bar, the stop with its toast, and what the
// window does around a share (display-sleep inhibition on a private session
// bus, the crash-test hook, the video window's lowering), the presenter
// warning, the failure alerts and the busy indicator of a stop.

#include "SharingFixture.h"

#include "AlertDialog.h"
#include "ChatDialog.h"
#include "DialogSupport.h"
#include "GenericToastDialog.h"
#include "HomeSessionSupport.h"
#include "KelmoraConferenceHomeDialog.h"
#include "PreloaderDialog.h"
#include "ScreenShareOperations.h"
#include "ScreenShareDialog.h"
#include "SharingOptionsDialog.h"
#include "Utilities.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <functional>

using namespace sharing_test;

namespace {

// The desktop's screen saver on a bus of our own: counts the inhibitions
// that are held.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Atomic because the slots run on the bus thread while the tests read the count on the GUI
    // thread. It rises with Inhibit and falls with UnInhibit, so 1 means one inhibition is still
    // open.
    std::atomic<int> held{0};
    // Never goes down, so it can serve as the source of the cookies.
    std::atomic<int> inhibits{0};

public slots:
    // Pre-increment makes the first cookie 1 and gives each later call a new one; 0 is not handed
    // out.
    uint Inhibit(const QString &, const QString &)
    {
        ++held;
        return uint(++inhibits);
    }
    // The cookie is not compared with the ones handed out: whatever value arrives, one inhibition
    // counts as released.
    void UnInhibit(uint) { --held; }
};

// A dbus-daemon for this process, started before anything opens the session bus.
struct PrivateBus {
    // Starts the daemon, publishes its address, then registers the service on its own thread. If
    // the daemon does not come up, the constructor returns early and `registered` stays false,
    // which the first test asserts on.
    PrivateBus()
    {
        // --print-address writes the address to standard output, which is the only way to learn it
        // here; --nofork keeps the daemon our direct child, so stopDaemon() ends the right
        // process.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!daemon.waitForStarted(3000) || !daemon.waitForReadyRead(3000))
            return;
        // readLine() keeps the newline, which must not become part of the address.
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Qt's session bus connection takes its address from this variable when it is first
        // opened, so a later change would not move it to this daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // The service answers on its own thread: the program's calls block the GUI thread.
        thread.start();
        // The exported slots run in the thread the object lives in. The move has to come before
        // the registration below, which is queued to that thread.
        saver.moveToThread(&thread);
        // Runs the lambda in the saver's thread and waits for it, so `registered` is final when
        // the constructor returns. The thread must already be running, or this call would wait
        // forever.
        QMetaObject::invokeMethod(&saver, [this] {
            // A named connection of its own, opened by address, so the service does not share the
            // connection that the program uses as a client.
            QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-screensaver");
            // True only if both steps worked: the bus name was free to take and the object is
            // exported at its path.
            registered = bus.registerService("org.freedesktop.ScreenSaver")
                && bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots);
        }, Qt::BlockingQueuedConnection);
    }
    // Only the daemon is ended: the service's thread and connection stay
    // until the process ends (the program's own bus connection outlives the
    // tests as well).
    void stopDaemon()
    {
        daemon.kill();
        // Waits up to three seconds so that the child process is reaped before the suite goes on.
        daemon.waitForFinished(3000);
    }
    QProcess daemon;
    QString address;
    // Has to stay alive as long as it runs, since destroying a running QThread aborts the program.
    // That is why the PrivateBus object is not deleted.
    QThread thread;
    FakeScreenSaver saver;
    bool registered = false;
};

// Created once in SetUpTestSuite and shared by the tests of the suite.
PrivateBus *g_bus = nullptr;

// The platform layer reports its no-ops through Qt's messages.
std::atomic<int> g_wallpaperCalls{0};
// The handler that was installed before ours; messages are passed on to it, so counting does not
// swallow output.
QtMessageHandler g_previousHandler = nullptr;
// Counts by the start of the message text, so a change of the platform layer's wording would leave
// the count at 0. The counter is atomic because Qt calls the handler on whichever thread logs.
void countWallpaperCalls(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("setScreenWallpaper")))
        ++g_wallpaperCalls;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}
int wallpaperCalls() { return g_wallpaperCalls.load(); }

// The visible alerts that say `text`.
QList<AlertDialog *> alertsSaying(const QString &text)
{
    // Hidden alerts are left out, so one that has been answered but not yet deleted no longer
    // counts. The text must match exactly, which lets callers use the size of the list as the
    // number of alerts for one failure.
    QList<AlertDialog *> found;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *alert = qobject_cast<AlertDialog *>(top);
        const auto *description = alert ? alert->findChild<QLabel *>(QStringLiteral("description")) : nullptr;
        if (alert && alert->isVisible() && description && description->text() == text)
            found << alert;
    }
    return found;
}

// A missing button and a hidden one both give false. The alert itself must be on screen too,
// because isVisible() takes the parents into account.
bool buttonShown(AlertDialog *alert, const char *name)
{
    auto *button = alert->findChild<QPushButton *>(QLatin1String(name));
    return button && button->isVisible();
}

// The named button must exist in the alert; the lookup result goes to the click unchecked.
void press(AlertDialog *alert, const char *name)
{
    QTest::mouseClick(alert->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

// The visible toasts as (title, text).
QList<QPair<QString, QString>> toastsShown()
{
    // Searches all widgets and not just top-level ones, so a toast that is a child of another
    // window is found as well. Comparing the whole list then checks the wording and the number of
    // toasts in one step.
    QList<QPair<QString, QString>> shown;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *toast = qobject_cast<GenericToastDialog *>(widget); toast && toast->isVisible())
            shown << qMakePair(toast->findChild<QLabel *>("title")->text(),
                               toast->findChild<QLabel *>("information")->text());
    return shown;
}

// Offers the same version that SetUpTestSuite gives the application, so the file announces nothing
// newer than the running program.
std::string versionFile()
{
    return "<versioninfo><mac><version name=\"10.0.127\" mandatory=\"false\"/><updateurl "
           "name=\"https://127.0.0.1:9/KelmoraConference.pkg\"/></mac></versioninfo>";
}

// The service double is built from the database double's URL. Bases are constructed before
// members, so what ChannelServer provides is ready when `service` is initialised.
class ShareHomeWindow : public ChannelServer, public ::testing::Test {
protected:
    ShareHomeWindow() : service(options(db)) {}

    // Static because it runs in the constructor's initialiser list, before the fixture's own
    // members exist. It names the database double as the single meeting server, so the window's
    // stream ends up where nodeMessages() can read it.
    static ConferenceService::Options options(const RealtimeDb &db)
    {
        ConferenceService::Options o;
        kc::testing::MeetingServerEntry server;
        server.baseUrl = db.baseUrl();
        o.meetingServers = {server};
        return o;
    }

    static void SetUpTestSuite()
    {
        // The bus comes first: whatever opens the session bus later must find the private address
        // in the environment.
        g_bus = new PrivateBus;
        g_previousHandler = qInstallMessageHandler(countWallpaperCalls);
        QCoreApplication::setApplicationVersion(QStringLiteral("10.0.127"));
        const QString resources = QDir::homePath() + "/resources";
        QDir().mkpath(resources);
        // QFile::copy() does not overwrite, so an old certificate file has to go first or it would
        // stay in use.
        QFile::remove(resources + "/cacert.pem");
        QFile::copy(QString::fromStdString(TestCertificates::instance().caFile()), resources + "/cacert.pem");
        QFile::copy(QStringLiteral(KC_SHARE_DIR "/KelmoraConferenceConfig.xml"),
                    resources + "/KelmoraConferenceConfig.xml");
        qputenv("KC_RESOURCE_DIR", resources.toUtf8());
        // Sends the share log to the test's recorder. It is set before the controller is first
        // fetched below, as is the resource directory.
        MeetingInterface::setScreenShareLog(&LogLines::record);
        KelmoraConference::getInstance()->setPollInterval(200);
    }

    static void TearDownTestSuite() { g_bus->stopDaemon(); }

    // Runs before each test. The service has to be started before the configuration is written,
    // because the configuration contains its URLs.
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        ASSERT_TRUE(service.start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        account.videoCallEnabled = false;
        // Keeps the account as the service returned it; the tests use its sessionId to find the
        // meeting and the uploaded messages.
        stored = service.addAccount(account);
        service.serveFile("/versioninfo.xml", versionFile(), "text/xml");
        writeConfiguration("");
        // Clears a screen or window choice that an earlier share may have left in the preferences.
        setPreference("MonitorID", 0);
        setPreference("WindowID", 0);
        setPreference("DisableDesktopBackground", true);
        // The tests compare absolute counts, such as 1 after the start and 2 after the stop, so
        // each one has to begin at 0.
        g_wallpaperCalls = 0;
    }

    // Writes the whole configuration again, with the version file's URL and a frame rate of 10,
    // and appends `extra` as further elements. An empty `extra` gives just the common part.
    void writeConfiguration(const std::string &extra)
    {
        session_test::writeConfiguration(service.baseUrl(), "<XMLURL>" + service.origin()
                                                                + "/versioninfo.xml</XMLURL><ScreenShareFramerate>10"
                                                                  "</ScreenShareFramerate>" + extra);
    }

    // Winds down in order: a share that is still running, then the chat engine, then the window.
    // The controller is one instance for all tests, so a share left active would reach the next
    // one.
    void TearDown() override
    {
        KelmoraConference *controller = KelmoraConference::getInstance();
        if (controller->isScreenShareActive()) {
            // The spy is made before the stop, so an end reported during the call itself is
            // counted too.
            QSignalSpy ended(controller, &KelmoraConference::sig_sessionEnded);
            controller->screenShareStop(true);
            waitUntil([&] { return ended.count() > 0; }, 10000);
        }
        // The chat engine hands its last statistics to this thread when it
        // stops: stopped here with the event loop running, not at exit.
        QSignalSpy chatDown(controller, &KelmoraConference::sig_chatUnInitCompleted);
        controller->chatUnInit();
        waitUntil([&] { return chatDown.count() > 0; }, 5000);
        // Last, because the steps before it still work with the signed-in session; the service is
        // still running at this point.
        session_test::releaseHome(home, &service);
    }

    // Signs in without typing: the login is stored as remembered, and the window is shown only
    // after that. A filled meeting ID label is taken as the sign that the meeting details have
    // arrived.
    void signInRemembered()
    {
        // A lambda called on the spot, so that a single Timings field can be changed within the
        // constructor call and the others keep their defaults.
        home = new KelmoraConferenceHomeDialog(nullptr, [] {
            KelmoraConferenceHomeDialog::Timings timings;
            timings.startupDelayMs = 50;
            return timings;
        }());
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("ShowQuickTourOnStart"), false);
        settings->setValue(QStringLiteral("RememberMe"), true);
        // The stored secret is the hash computed by the service double's own function, so both
        // sides agree on it.
        Utilities::getInstance()->writeLoginInfoToSetting(
            QString::fromLatin1(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
        home->show();
        ASSERT_TRUE(waitUntil([&] { return !home->findChild<QLabel *>("MeetingID")->text().isEmpty(); }, 15000))
            << "no meeting details";
    }

    QPushButton *shareButton() const { return home->findChild<QPushButton *>("PlayButton"); }

    // Share, then the picker's Return shares "Screen 1"; waits for the running share.
    void shareTheScreen()
    {
        // A new spy for each call, so the count starts at 0 even when a test shares twice. It must
        // exist before the click that leads to the signal.
        QSignalSpy started(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionStarted);
        QTest::mouseClick(shareButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return home->sharePicker() && home->sharePicker()->isVisible(); }, 5000))
            << "no picker";
        QTest::keyClick(home->sharePicker(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }, 10000)) << "no share start";
        // The first argument of the signal tells whether the start worked; a failed start would
        // also have raised the count.
        ASSERT_TRUE(started.at(0).at(0).toBool());
    }

    // Reads what was uploaded below the current meeting, for example the messages of
    // ".../ScreenShare/1/header.json" for "header". Without conference info the meeting part of
    // the path is 0.
    std::vector<Json::Value> nodeMessages(const std::string &node) const
    {
        const ConferenceInfo *info = KelmoraConference::getInstance()->getConferenceInfo();
        return db.uploadedMessages("/meetings/" + stored.sessionId + "/"
                                   + std::to_string(info ? info->Meeting.MeetingUID : 0) + "/ScreenShare/1/" + node
                                   + ".json");
    }

    ConferenceService service;
    AccountData stored;
    // Turns null if the window is deleted, so teardown does not work with a dangling pointer.
    QPointer<KelmoraConferenceHomeDialog> home;
};

TEST_F(ShareHomeWindow, ShareButtonOpensThePickerSharesAndStops)
{
    ASSERT_TRUE(g_bus->registered) << "no private session bus";
    signInRemembered();
    EXPECT_EQ(shareButton()->toolTip(), "Begin Sharing");
    shareTheScreen();

    // The service's share session, the stream in the database, the bar and
    // the button's stop look; the display is kept awake.
    EXPECT_TRUE(service.meeting(stored.sessionId)->screenSharing);
    EXPECT_EQ(home->sharePicker(), nullptr) << "the picker closes with the choice";
    ASSERT_NE(home->sharingBar(), nullptr);
    EXPECT_TRUE(home->sharingBar()->isVisible());
    EXPECT_EQ(shareButton()->toolTip(), "Stop Sharing");
    // The upload runs on after the start is reported, so the header has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return !nodeMessages("header").empty(); }, 10000)) << "no stream header";
    EXPECT_EQ(g_bus->saver.held.load(), 1) << "the display stays awake while sharing";
    // One call so far, for the plain picture; the restore after the stop makes it two.
    EXPECT_EQ(wallpaperCalls(), 1) << "the plain desktop picture is asked for";

    QSignalSpy ended(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionEnded);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000)) << "no share end";
    EXPECT_FALSE(service.meeting(stored.sessionId)->screenSharing);
    EXPECT_EQ(shareButton()->toolTip(), "Begin Sharing");
    // The bar may outlive the session's end for a moment, hence a wait and not a direct check.
    EXPECT_TRUE(waitUntil([&] { return home->sharingBar() == nullptr; }, 2000));
    EXPECT_EQ(g_bus->saver.held.load(), 0) << "released with the share";
    EXPECT_EQ(wallpaperCalls(), 2) << "the user's picture comes back";

    // With the plain desktop turned off the picture is never touched.
    setPreference("DisableDesktopBackground", false);
    shareTheScreen();
    // The first spy already holds one end and would satisfy the wait at once.
    QSignalSpy endedAgain(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionEnded);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return endedAgain.count() > 0; }, 10000));
    // Still the two calls of the first share: neither the start nor the stop of the second one
    // added to them.
    EXPECT_EQ(wallpaperCalls(), 2);
}

TEST_F(ShareHomeWindow, DisplayStaysAwakeAfterTheShareWhileTheCameraRuns)
{
    signInRemembered();
    shareTheScreen();
    // Set while the share runs, so the inhibition has a second reason to stay when the share ends.
    KelmoraConference::getInstance()->setVideoStarted(true);
    QSignalSpy ended(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionEnded);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000));
    // The same check gives 0 in the test above, where no camera runs.
    EXPECT_EQ(g_bus->saver.held.load(), 1);
    // The controller outlives the test, so the camera flag must not leak into the next one.
    KelmoraConference::getInstance()->setVideoStarted(false);
}

TEST_F(ShareHomeWindow, SharedApplicationLowersTheVideoWindow)
{
    SharedWindow window;
    signInRemembered();
    KelmoraConference *controller = KelmoraConference::getInstance();
    // The video has to count as running before the application is shared, as the share start is
    // what triggers the lowering.
    controller->setVideoStarted(true);
    QSignalSpy lowered(controller, &KelmoraConference::sig_lowerVideoWindow);
    QSignalSpy started(controller, &KelmoraConference::sig_sessionStarted);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return home->sharePicker() != nullptr; }, 5000));
    // Emits the picker's own signal with a real window's id, which avoids depending on how the
    // picker lists the open windows.
    emit home->sharePicker()->sig_shareScreenOrApp(int(window.label.winId()), "Application");
    ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }, 10000));
    EXPECT_EQ(lowered.count(), 1);
    controller->setVideoStarted(false);
}

// The shared display goes while the bar has hidden the home window: the bar
// goes, the share stops at the service and in the database, and the home
// window comes back.
TEST_F(ShareHomeWindow, LostMonitorEndsTheShareAndBringsTheWindowBack)
{
    SharedWindow window;
    window.keepChanging();
    signInRemembered();
    shareTheScreen();
    // Two clusters show that the stream is really flowing, which gives the later check for silence
    // a meaning.
    ASSERT_TRUE(waitUntil([&] { return nodeMessages("cluster").size() >= 2; }, 10000)) << "no stream";
    ASSERT_NE(home->sharingBar(), nullptr);
    QTest::mouseClick(home->sharingBar()->findChild<QPushButton *>("screenSharingHide"), Qt::LeftButton);
    ASSERT_TRUE(home->isHidden()) << "the bar hides the home window";

    KelmoraConference *controller = KelmoraConference::getInstance();
    QSignalSpy ended(controller, &KelmoraConference::sig_sessionEnded);
    // No display can be unplugged here, so the driver's report is emitted by hand; from there on
    // the controller and the window react by themselves.
    emit controller->screenShareOperations()->sig_monitorDisconnected();
    // Checked before the event loop runs again, so the bar has to go within the signal and not
    // with the session's end.
    EXPECT_EQ(home->sharingBar(), nullptr) << "the bar goes at once";
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000)) << "the share did not stop";
    EXPECT_FALSE(service.meeting(stored.sessionId)->screenSharing);
    EXPECT_FALSE(controller->isScreenShareActive());
    EXPECT_TRUE(home->isVisible()) << "the home window is shown again";
    EXPECT_EQ(shareButton()->toolTip(), "Begin Sharing");
    const size_t uploaded = nodeMessages("cluster").size();
    // At the configured 10 frames a second, 800 ms covers about eight frames, enough for a stream
    // that is still running to upload more.
    QTest::qWait(800);
    EXPECT_EQ(nodeMessages("cluster").size(), uploaded) << "the stream goes on after the stop";
}

// The chat panel's refusals of the presenter role and remote control show
// the window's one toast; the stop toast replaces it, and each goes by itself.
TEST_F(ShareHomeWindow, SharingToastsReplaceOneAnother)
{
    using Shown = QList<QPair<QString, QString>>;
    signInRemembered();
    auto *chat = home->findChild<ChatDialog *>();
    ASSERT_NE(chat, nullptr) << "no chat panel";
    // An arbitrary participant id; both requests are refused because of the share state.
    const int someone = 4242;

    shareTheScreen();
    // Calls the chat panel's slot directly. The one-element list below also proves that no other
    // toast is visible.
    chat->on_passPresenterRole(someone);
    EXPECT_EQ(toastsShown(), (Shown{{"SCREEN SHARING IN PROGRESS", "Control cannot be passed while on."}}));

    QSignalSpy ended(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionEnded);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000));
    EXPECT_EQ(toastsShown(), (Shown{{"SCREEN SHARING STOPPED", "Your screen is not being shown."}}));

    chat->remoteParticipantDidSelect(someone);
    EXPECT_EQ(toastsShown(), (Shown{{"SCREEN SHARING NOT IN PROGRESS", "Control cannot be passed when off."}}));
    ASSERT_NE(home->toast(), nullptr);
    // The toast's own closing time plus two seconds of margin; nothing clicks it away.
    EXPECT_TRUE(waitUntil([&] { return home->toast() == nullptr; }, GenericToastDialog::kAutoCloseMs + 2000));
    EXPECT_TRUE(toastsShown().isEmpty());
}

// "GenerateCrash" that is not a number leaves the stop button's crash-report
// test off: the share stops normally.
TEST_F(ShareHomeWindow, UnreadableCrashTestValueStopsNormally)
{
    signInRemembered();
    shareTheScreen();
    // Written only once the share is running, so the start is unaffected and just the stop meets
    // the value.
    writeConfiguration("<GenerateCrash>x</GenerateCrash>");
    QSignalSpy ended(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionEnded);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000));
}

// The presenter warning: Cancel leaves it at that, OK asks for the role back
// and the picker opens once the chat panel reports the role returned.
TEST_F(ShareHomeWindow, PresenterWarningBeforeSharing)
{
    const QString warning =
        QStringLiteral("Presenter is sharing screen. Starting screen share will revoke the presenter role.");
    signInRemembered();
    KelmoraConference *controller = KelmoraConference::getInstance();
    // Stands for a participant who holds the presenter role, the condition under which the button
    // warns before it opens the picker.
    controller->setPresenterRolePassed(true);
    QSignalSpy revoke(controller, &KelmoraConference::sig_revokePresenterRole);

    QTest::mouseClick(shareButton(), Qt::LeftButton);
    // No wait: the alert is up when the click returns. It is modal, yet it does not block the
    // caller, otherwise the test would hang here.
    ASSERT_EQ(alertsSaying(warning).size(), 1);
    AlertDialog *alert = alertsSaying(warning).first();
    EXPECT_EQ(alert, home->presenterShareWarning());
    EXPECT_EQ(alert->findChild<QLabel *>("alertTitle")->text(), "Warning");
    EXPECT_TRUE(alert->isModal());
    EXPECT_TRUE(buttonShown(alert, "okButton") && buttonShown(alert, "cancelButton"));
    EXPECT_EQ(home->sharePicker(), nullptr) << "no picker before the answer";
    press(alert, "cancelButton");
    EXPECT_EQ(home->presenterShareWarning(), nullptr);
    EXPECT_TRUE(alertsSaying(warning).isEmpty());
    // Cancel must not reach the controller, so no request for the role goes out.
    EXPECT_EQ(revoke.count(), 0);
    EXPECT_EQ(home->sharePicker(), nullptr);

    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_NE(home->presenterShareWarning(), nullptr);
    press(home->presenterShareWarning(), "okButton");
    EXPECT_EQ(home->presenterShareWarning(), nullptr);
    ASSERT_EQ(revoke.count(), 1);
    EXPECT_TRUE(revoke.at(0).at(0).toBool()) << "the share starts once the role is back";
    // Puts the controller in the state it has once the role is back, and leaves it that way for
    // the tests that follow.
    controller->setPresenterRolePassed(false);

    auto *chat = home->findChild<ChatDialog *>();
    ASSERT_NE(chat, nullptr) << "no chat panel";
    // Plays the chat panel's report that the role has returned. The picker must open in direct
    // response, with no second click on the button.
    emit chat->sig_screenScreenShareCanStart();
    ASSERT_NE(home->sharePicker(), nullptr);
    EXPECT_TRUE(home->sharePicker()->isVisible());
}

// The busy indicator covers a stop from the button to the session's end.
TEST_F(ShareHomeWindow, BusyIndicatorWhileTheShareStops)
{
    signInRemembered();
    shareTheScreen();
    // The indicator is one shared instance, so it is checked to be hidden first; otherwise the
    // later check could pass on a leftover.
    PreloaderDialog *busy = PreloaderDialog::getInstance();
    EXPECT_FALSE(busy->isVisible());
    QSignalSpy ended(KelmoraConference::getInstance(), &KelmoraConference::sig_sessionEnded);
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    // Read straight after the click, before the event loop can deliver the end of the session.
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(shareButton()->toolTip(), "Stop Sharing") << "the stop look stays until the end";
    // A second click while the stop runs does nothing.
    QTest::mouseClick(shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000));
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(shareButton()->toolTip(), "Begin Sharing");
    EXPECT_EQ(ended.count(), 1);
}

// The controller's failure reports during a share, each fired twice.
TEST_F(ShareHomeWindow, FailureAlertsDuringAShare)
{
    // One failure report: how to raise it, the alert it shows, whether it stops the share, and how
    // many alerts remain after a second report.
    struct Row {
        const char *name;
        std::function<void(KelmoraConference *)> fire;
        QString text;
        bool stops;
        int alertsAfterSecond; // a header and a capture failure show one alert per share
    };
    const QString invalid = QStringLiteral("ScreenShareFramerate must be between 1 and 30");
    // The third row's lambda refers to `invalid`, which is declared before the table and so
    // outlives it.
    const std::vector<Row> rows = {
        {"header", [](KelmoraConference *c) { emit c->sig_displayHeaderError(); },
         QStringLiteral("Unable to start Screen Sharing"), true, 1},
        {"capture", [](KelmoraConference *c) { emit c->sig_displayScreenCaptureError(); },
         QStringLiteral("Screen sharing has stopped as the shared window capture failed."), true, 1},
        {"invalid configuration", [&](KelmoraConference *c) { emit c->sig_screenShareInvalidConfig(invalid); }, invalid,
         false, 2},
    };
    signInRemembered();
    KelmoraConference *controller = KelmoraConference::getInstance();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a share of its own, since the limit of one alert applies per share and
        // some rows end it.
        shareTheScreen();
        QSignalSpy ended(controller, &KelmoraConference::sig_sessionEnded);
        row.fire(controller);
        ASSERT_EQ(alertsSaying(row.text).size(), 1);
        AlertDialog *alert = alertsSaying(row.text).first();
        EXPECT_EQ(alert->findChild<QLabel *>("alertTitle")->text(), "Error");
        EXPECT_TRUE(buttonShown(alert, "centerButton"));
        EXPECT_FALSE(buttonShown(alert, "okButton") || buttonShown(alert, "cancelButton"));
        EXPECT_EQ(PreloaderDialog::getInstance()->isVisible(), row.stops) << "busy only while a stop runs";
        // For the stopping rows this second report arrives while the stop is already under way and
        // must add no alert; the configuration report adds its second.
        row.fire(controller);
        EXPECT_EQ(alertsSaying(row.text).size(), row.alertsAfterSecond);
        if (row.stops) {
            ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000)) << "the share did not stop";
            EXPECT_FALSE(service.meeting(stored.sessionId)->screenSharing);
            EXPECT_EQ(shareButton()->toolTip(), "Begin Sharing");
        } else {
            // Gives a wrongly started stop time to show itself before the count is checked.
            QTest::qWait(300);
            EXPECT_EQ(ended.count(), 0);
            EXPECT_TRUE(controller->isScreenShareActive()) << "the share goes on";
        }
        // Only the capture alert is tracked by the window through shareCaptureFailed(); once it
        // has been answered, the pointer is null again.
        if (std::string(row.name) == "capture")
            EXPECT_EQ(home->shareCaptureFailed(), alert);
        // Answered, every alert goes away.
        for (AlertDialog *shown : alertsSaying(row.text))
            press(shown, "centerButton");
        EXPECT_TRUE(waitUntil([&] { return alertsSaying(row.text).isEmpty(); }, 2000));
        EXPECT_EQ(home->shareCaptureFailed(), nullptr);
        // This row's share is still running and would get in the way of the next shareTheScreen(),
        // so it is stopped by hand.
        if (!row.stops) {
            QTest::mouseClick(shareButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 10000));
        }
    }
}

} // namespace

#include "ShareHomeWindowTest.moc"
