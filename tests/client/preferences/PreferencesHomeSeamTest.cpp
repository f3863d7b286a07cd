// The home window's Preferences button: it opens one preferences window,
// whose close hands it back to the home window for deletion, and whose
// saved connection settings reach the engine's proxy.

#include "ConfigFileParser.h"
#include "KelmoraConferenceHomeDialog.h"
#include "PreferencesMeetingFixture.h"
#include "TestProxy.h"

#include <QLabel>
#include <QListWidget>

using namespace preferences_test;
using kc::testing::TestProxy;

namespace {

// Tests the preferences window as the home window opens it, with a real sign-in behind it. Setup
// starts the service double, writes a configuration that points to it, creates the home window and
// stores a remembered login, so that the home window signs in by itself. The test then opens the
// window through the home window's button, checks that it is reused while open and deleted after
// closing, and follows a saved proxy setting until traffic arrives at a local proxy.
class PreferencesFromHome : public PreferencesInMeeting {
protected:
    void SetUp() override
    {
        // The base SetUp is left out on purpose of the flow: it would sign in through the
        // controller, while here the home window has to do that. Only the service start is shared.
        startService();
        service.serveFile("/versioninfo.xml",
                          "<versioninfo><mac><version name=\"10.0.127\" mandatory=\"false\"/></mac></versioninfo>",
                          "text/xml");
        QFile config(ConfigFileParser::configFilePath());
        QDir().mkpath(QFileInfo(config).absolutePath());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(("<root><TandrelSettings><WebConferenceURL>" + service.baseUrl() + "</WebConferenceURL><XMLURL>" +
                      service.origin() + "/versioninfo.xml</XMLURL><AddressCheckHost>127.0.0.1</AddressCheckHost>"
                      "<AddressCheckPort>9</AddressCheckPort></TandrelSettings></root>\n")
                         .c_str());
        // Closing flushes the buffered text to disk, which must happen before the home window is
        // created below.
        config.close();
        controller = KelmoraConference::getInstance();
        QCoreApplication::setApplicationVersion(QStringLiteral("10.0.127"));
        HomeDialogTimings timings;
        timings.startupDelayMs = 50;
        home = new KelmoraConferenceHomeDialog(nullptr, timings);
        // The login and the flags are stored before the window is shown and before waitUntil
        // starts handling events, so the delayed startup finds them. The quick tour is turned off
        // to keep it out of the sign-in.
        store("ShowQuickTourOnStart", false);
        store("RememberMe", true);
        Utilities::getInstance()->writeLoginInfoToSetting(QString::fromLatin1(session_test::kEmail),
                                                          session_test::passwordHash());
        home->show();
        ASSERT_TRUE(waitUntil([&] { return controller->isMeetingRunning(); })) << "no sign-in";
    }
    void TearDown() override
    {
        // The home window goes first, along with any preferences window it still owns, while the
        // controller's session is open. The base then closes the session and stops the service.
        delete home.data();
        PreferencesInMeeting::TearDown();
    }

    PreferencesDialog *openFromHome()
    {
        button(home, "PreferencesButton")->click();
        // The search covers the home window's children and gives null if there is none. A closed
        // window still awaiting deletion would be found too, so pending deletions must be flushed
        // before opening a new one.
        return home->findChild<PreferencesDialog *>();
    }

    QPointer<KelmoraConferenceHomeDialog> home;
};

TEST_F(PreferencesFromHome, ThePreferencesButtonOpensOneWindowAndItsProxyReachesTheEngine)
{
    QPointer<PreferencesDialog> first = openFromHome();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isModal());
    EXPECT_EQ(openFromHome(), first.data()) << "a second press shows the same window";
    // The profile page shows the joined meeting's account.
    EXPECT_EQ(widget<QLabel>(first, "accountValue")->text(), QString::number(account.accountId));
    button(first, "closeButton")->click();
    EXPECT_FALSE(first->isVisible());
    // The home window deletes the closed one later, through the event queue. Sending those events
    // now makes the deletion visible to the QPointer and lets the next press create a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the home window deletes a closed window";

    TestProxy proxy;
    ASSERT_GT(proxy.start(), 0);
    PreferencesDialog *window = openFromHome();
    ASSERT_NE(window, nullptr);
    button(window, "tabConnectionButton")->click();
    button(window, "connectionSelect")->click();
    QMetaObject::invokeMethod(window, "on_connectionListWidget_itemClicked",
                              Q_ARG(QListWidgetItem *, widget<QListWidget>(window, "connectionListWidget")->item(1)));
    type(edit(window, "connectionHostEdit"), "127.0.0.1");
    type(edit(window, "connectionPortEdit"), QString::number(proxy.port()));
    // The count is taken just before Save, so only tunnels opened after the new settings can
    // satisfy the wait below.
    const int tunnels = proxy.connectCount();
    button(window, "saveButton")->click();
    EXPECT_TRUE(LogLines::contains("Proxy change event received"));
    // The meeting-details poll goes through the proxy from now on.
    EXPECT_TRUE(waitUntil([&] { return proxy.connectCount() > tunnels; }, 5000));
    // The proxy is a local object that ends with this test. The stored type is reset and the
    // controller told about it, so that teardown no longer goes through a proxy about to
    // disappear.
    store("ProxyType", 0);
    controller->changeProxySettings();
}

} // namespace
