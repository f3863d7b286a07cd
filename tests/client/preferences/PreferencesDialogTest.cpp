// The preferences window outside a meeting: the tab column, change tracking
// with Save, Cancel and Close, the profile and screen-sharing pages and the
// connection page's validation and storage.

#include "FakePreferencesMediaLink.h"
#include "PreferencesTestSupport.h"
#include "KelmoraConference.h"
#include "Utilities.h"

#include <QListWidget>
#include <QPointer>

using namespace preferences_test;

namespace {

// Exercises the preferences window with no meeting running, using a fake media link and the real
// settings store. Each test starts from default settings, opens a window, works its controls
// through helpers that look widgets up by object name, and then checks the widgets, the stored
// values and two signal spies. The spies count window closings and proxy changes for the window
// opened last. Because open() does not remove an earlier window, a test that opens several deletes
// the old one first.
class PreferencesOffline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings outlive a single test, so the defaults are written again each time. The
        // end-meeting confirmation is then stored explicitly, because tests below read it back.
        Utilities::getInstance()->setDefaultPreferences();
        store("ShowEndMeetingDialog", true);
    }
    // The window was given the address of the media member, so it is deleted here, before the
    // fixture's members are destroyed. If a test has already deleted it, the pointer is null and
    // nothing happens.
    void TearDown() override { delete dialog.data(); }

    void open()
    {
        dialog = new PreferencesDialog(nullptr, &media);
        // New spies are made for each window, so their counts start at zero. A count of 1 after
        // reopening therefore belongs to the new window alone.
        destroyed = std::make_unique<QSignalSpy>(dialog.data(), &PreferencesDialog::sig_destroyPreferenceDialog);
        proxyChanged = std::make_unique<QSignalSpy>(dialog.data(), &PreferencesDialog::sig_updateConnectionSettings);
        dialog->show();
    }

    void chooseProxyType(const char *type)
    {
        button(dialog, "connectionSelect")->click();
        auto *list = widget<QListWidget>(dialog, "connectionListWidget");
        const auto items = list->findItems(QLatin1String(type), Qt::MatchExactly);
        // Exactly one row must carry the text, so a renamed or duplicated proxy type fails here
        // instead of a wrong row being picked.
        ASSERT_EQ(items.size(), 1);
        QMetaObject::invokeMethod(dialog, "on_connectionListWidget_itemClicked", Q_ARG(QListWidgetItem *, items.first()));
    }

    FakePreferencesMediaLink media;
    QPointer<PreferencesDialog> dialog;
    std::unique_ptr<QSignalSpy> destroyed;
    std::unique_ptr<QSignalSpy> proxyChanged;
};

TEST_F(PreferencesOffline, OutsideAMeetingOnlyFourPagesStandPackedAtTheTop)
{
    open();
    const char *shown[] = {"tabScreenSharingButton", "tabConnectionButton", "tabMyProfileButton", "tabAboutSettingButton"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(button(dialog, shown[i])->isHidden()) << shown[i];
        // The tabs stand 46 pixels apart from y = 36, that is at 36, 82, 128 and 174. A hidden tab
        // that still took up its place would push the later ones down.
        EXPECT_EQ(button(dialog, shown[i])->pos(), QPoint(4, 36 + 46 * i)) << shown[i];
    }
    for (const char *hidden : {"tabAudioSetup", "tabConferenceSettings", "tabSecurityButton", "tabLogoutButton", "sendLogsButton"})
        EXPECT_TRUE(widget(dialog, hidden)->isHidden()) << hidden;
    EXPECT_TRUE(widget(dialog, "screenSharingFrame")->isVisible());
    EXPECT_FALSE(widget(dialog, "saveButton")->isEnabled());
    EXPECT_TRUE(widget(dialog, "cancelButton")->isEnabled());
    EXPECT_EQ(dialog->size(), QSize(784, 502));
    // The pages share one rectangle whether they are showing or not. From x = 177 with a width of
    // 606 they end one pixel short of the 784-pixel window, and 61 pixels remain below them for
    // the buttons.
    for (const char *page : {"profileFrame", "screenSharingFrame", "connectionFrame", "conferenceFrame", "aboutFrame",
                             "audioFrame", "securityFrame"})
        EXPECT_EQ(widget(dialog, page)->geometry(), QRect(177, 1, 606, 440)) << page;
    saveScreenshot(dialog, QStringLiteral("preferences_screen_sharing"));

    button(dialog, "tabAboutSettingButton")->click();
    EXPECT_EQ(labelText(dialog, "appVersionLbl"), QStringLiteral("Version: ") + QCoreApplication::applicationVersion());
    EXPECT_TRUE(labelText(dialog, "appCopyrightsLbl").contains(QString::number(QDate::currentDate().year())));
    EXPECT_TRUE(widget(dialog, "sendLogsButton")->isHidden());
    saveScreenshot(dialog, QStringLiteral("preferences_about"));
    button(dialog, "tabMyProfileButton")->click();
    saveScreenshot(dialog, QStringLiteral("preferences_profile"));
}

TEST_F(PreferencesOffline, ScreenShareBlocksTheSharingAndConnectionPages)
{
    // The share is marked active before the window opens, so the page has to come up blocked.
    media.screenShareActive = true;
    // With automatic detection the host field is disabled anyway. A manual proxy type is stored so
    // that the disabled host field below can only come from the screen share.
    store("ProxyType", 1);
    store("ProxyHost", "proxy.example");
    store("ProxyPort", 3128);
    open();
    EXPECT_EQ(labelText(dialog, "tabAccessInfoMsg"), QStringLiteral("Stop screen share before changing settings."));
    EXPECT_FALSE(widget(dialog, "displayHDQualityRadioBtn")->isEnabled());
    button(dialog, "tabConnectionButton")->click();
    EXPECT_EQ(labelText(dialog, "tabAccessInfoMsg"), QStringLiteral("Stop screen share before changing settings."));
    EXPECT_FALSE(widget(dialog, "connectionHostEdit")->isEnabled());
    EXPECT_FALSE(widget(dialog, "connectionDnArrow")->isEnabled());
    // The profile page stays open to changes during a share, so the message must disappear on
    // moving there and not linger from the page before.
    button(dialog, "tabMyProfileButton")->click();
    EXPECT_TRUE(widget(dialog, "tabAccessInfoMsg")->isHidden());
}

TEST_F(PreferencesOffline, ProfileAndSharingAreStoredBySaveWhichThenCloses)
{
    open();
    EXPECT_TRUE(button(dialog, "profileShowQuickTourOnStartupChk")->isChecked());
    EXPECT_TRUE(button(dialog, "displayGoodQualityRadioBtn")->isChecked());
    button(dialog, "displayHDQualityRadioBtn")->click();
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::SharingPage));
    // Changing pages must not lose the edit made on the sharing page: a single Save below writes
    // the changes of both pages.
    button(dialog, "tabMyProfileButton")->click();
    button(dialog, "profileShowQuickTourOnStartupChk")->click();
    button(dialog, "profileHighDPIScaleChk")->click();
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::ProfilePage));
    EXPECT_TRUE(widget(dialog, "saveButton")->isEnabled());
    EXPECT_TRUE(widget(dialog, "confirmationLabel")->isVisible());
    // The expression holds when the stored value is still true, although the box has just been
    // unticked.
    EXPECT_FALSE(stored("ShowQuickTourOnStart").toBool() == false) << "nothing is written before Save";

    button(dialog, "saveButton")->click();
    EXPECT_FALSE(stored("ShowQuickTourOnStart").toBool());
    EXPECT_FALSE(stored("OverrideHighDPIScale").toBool());
    // This setting was not edited, so Save must leave it as SetUp stored it.
    EXPECT_TRUE(stored("ShowEndMeetingDialog").toBool());
    EXPECT_TRUE(stored("ScreenShareVideoQuality").toBool());
    EXPECT_EQ(destroyed->count(), 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PreferencesOffline, ATurnedBackEditStillAsksAndTheAnswersDoWhatTheySay)
{
    open();
    button(dialog, "tabMyProfileButton")->click();
    QAbstractButton *box = button(dialog, "profileShowEndMeetingConfirmationChk");
    // Two clicks bring the box back to its stored state. The page then counts as unchanged,
    // because the comparison is with the stored values and not with whether something was clicked.
    box->click();
    box->click();
    EXPECT_FALSE(dialog->isPageChanged(PreferencesDialog::ProfilePage));
    EXPECT_TRUE(widget(dialog, "saveButton")->isEnabled()) << "Save keeps its look until the next refresh";

    // Keep editing.
    box->click();
    // The third click leaves a real difference, so Escape has to ask before closing.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QWidget *prompt = visibleAlert(dialog);
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(labelText(prompt, "description").startsWith(QStringLiteral("You have unsaved changes.")));
    saveScreenshot(dialog, QStringLiteral("preferences_unsaved_prompt"));
    // Escape inside the prompt means keep editing. Events are processed afterwards so that the
    // prompt is gone before the window and its pending edit are checked.
    QTest::keyClick(prompt, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(dialog), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::ProfilePage));

    // Discard and close: nothing stored. The close button's press and click
    // both ask; the window ends once.
    button(dialog, "closeButton")->click();
    prompt = visibleAlert(dialog);
    ASSERT_NE(prompt, nullptr);
    // This is the prompt's own cancelButton, which discards the edit, and not the button of the
    // same name in the window.
    button(prompt, "cancelButton")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(destroyed->count(), 1);
    // The box was left unticked, so a stored value that is still true shows that discarding wrote
    // nothing.
    EXPECT_TRUE(stored("ShowEndMeetingDialog").toBool());

    // Without changes, one click closes at once, and only once.
    delete dialog.data();
    open();
    button(dialog, "closeButton")->click();
    EXPECT_EQ(destroyed->count(), 1);
}

TEST_F(PreferencesOffline, TheGlobalEscapeHotKeyTakesTheClosePath)
{
    open();
    // The hot key is raised on the controller and not as a key press on the window, so closing
    // does not depend on which widget has the focus.
    KelmoraConference::getInstance()->on_hotKeyPressed();
    EXPECT_EQ(destroyed->count(), 1);
}

TEST_F(PreferencesOffline, CancelClosesWithAndWithoutEdits)
{
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "untouched");
        open();
        if (edited)
            button(dialog, "displayDisableDesktopBGChk")->click();
        button(dialog, "cancelButton")->click();
        EXPECT_EQ(destroyed->count(), 1);
        EXPECT_EQ(visibleAlert(dialog), nullptr);
        // The default is true and the edited round unticks the box. A value still true in both
        // rounds shows that Cancel drops the edit, and it does so without a prompt.
        EXPECT_TRUE(stored("DisableDesktopBackground").toBool());
        delete dialog.data();
    }
}

TEST_F(PreferencesOffline, ConnectionFieldsRefuseWhatIsTypedWithThePagesTexts)
{
    // Typed is what goes into the emptied field, kept is what must remain, and message is the
    // banner afterwards. An empty message means that the banner must be hidden.
    struct Case {
        const char *edit;
        QString typed;
        QString kept;
        QString message;
    };
    const QString longUser(321, QLatin1Char('u'));
    // A refused key is dropped and the earlier ones stay. For "65536" the digits up to 6553 fit
    // the range, but the last 6 would pass 65535, so 6553 remains with the banner. "65535" fits to
    // the end and shows none. A lone "0" is refused at once and leaves the field empty.
    const Case cases[] = {
        {"connectionHostEdit", "proxy ", "proxy", "Invalid Host Name."},
        {"connectionHostEdit", QString(257, QLatin1Char('h')), QString(256, QLatin1Char('h')),
         "Host Name maximum character limit exceeded [max 255 char]."},
        {"connectionPortEdit", "0", "", "Invalid Port Number [Range 1 to 65535]. "},
        {"connectionPortEdit", "65536", "6553", "Invalid Port Number [Range 1 to 65535]. "},
        {"connectionPortEdit", "80a", "80", "Invalid Port Number [Range 1 to 65535]. "},
        {"connectionPortEdit", "65535", "65535", ""},
        {"connectionUserNameEdit", longUser + "x", longUser, "User Name maximum character limit exceeded [max 320 char]."},
        {"connectionUserNameEdit", " ", "", "Username and/or Password cannot be Empty"},
        {"connectionUserNameEdit", "ada ", "ada", "Invalid Username and/or Password"},
        {"connectionPwdEdit", QString(22, QLatin1Char('p')), QString(21, QLatin1Char('p')),
         "Password maximum character limit exceeded [max 20 char]. "},
    };
    open();
    button(dialog, "tabConnectionButton")->click();
    // A manual proxy type comes first, since the host field cannot be edited under automatic
    // detection.
    chooseProxyType("HTTP");
    for (const Case &c : cases) {
        // The typed text is cut to 20 characters because some cases run to hundreds.
        SCOPED_TRACE(std::string(c.edit) + " <- " + c.typed.left(20).toStdString());
        QLineEdit *target = edit(dialog, c.edit);
        // The field is emptied before typing so that the expected text depends on this case alone,
        // and again afterwards so that nothing is left for the next one.
        target->clear();
        type(target, c.typed);
        EXPECT_EQ(target->text(), c.kept);
        EXPECT_EQ(bannerText(dialog), c.message);
        EXPECT_EQ(widget(dialog, "errorFrame")->isVisible(), !c.message.isEmpty());
        target->clear();
    }
}

TEST_F(PreferencesOffline, ConnectionSaveChecksTheHostAndStoresCredentialsOnlyEnciphered)
{
    struct Case {
        QString host;
        QString port;
        QString message; // empty: stored
    };
    // The first five hosts or ports must be refused and the last three stored. A scheme in front
    // of the host is accepted and is stored as typed, not stripped.
    const Case cases[] = {
        {"", "3128", "Host and/or Port cannot be Empty"},
        {"proxy.example", "", "Host and/or Port cannot be Empty"},
        {"proxy", "3128", "Invalid Host Name."},                    // a single label
        {"proxy.example.info", "3128", "Invalid Host Name."},       // a top-level domain over three characters
        {"[::1]", "3128", "Invalid Host Name."},                    // IPv6 literals are refused as the product has it
        {"10.0.0.1", "3128", ""},
        {"socks5://proxy.example.com", "1080", ""},
        {"https://www.proxy.example.org", "8443", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host.toStdString() + ":" + c.port.toStdString());
        // An accepted case leaves type 1 behind. Going back to 0 gives every round the same start
        // and lets the refused cases show that the type was not written.
        store("ProxyType", 0);
        open();
        button(dialog, "tabConnectionButton")->click();
        chooseProxyType("HTTP");
        type(edit(dialog, "connectionHostEdit"), c.host);
        type(edit(dialog, "connectionPortEdit"), c.port);
        button(dialog, "saveButton")->click();
        if (c.message.isEmpty()) {
            // Listeners learn of new proxy settings through this signal, so it must come once for
            // a stored change and not at all for a refused one.
            EXPECT_EQ(proxyChanged->count(), 1);
            EXPECT_EQ(stored("ProxyType").toInt(), 1);
            EXPECT_EQ(stored("ProxyHost").toString(), c.host);
            EXPECT_EQ(stored("ProxyPort").toInt(), c.port.toInt());
        } else {
            EXPECT_EQ(proxyChanged->count(), 0);
            EXPECT_EQ(bannerText(dialog), c.message);
            EXPECT_EQ(labelText(dialog, "confirmationLabel"),
                      QStringLiteral("Connection Tab has validation error.\n Please fix the issue and try again or cancel."));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(stored("ProxyType").toInt(), 0);
            // Both fields are marked even if only one is empty, because the message covers the
            // pair.
            if (c.message.startsWith(QLatin1String("Host and/or")))
                for (const char *name : {"connectionHostEdit", "connectionPortEdit"})
                    EXPECT_TRUE(edit(dialog, name)->styleSheet().contains(QLatin1String("#ee4b82"))) << name;
        }
        delete dialog.data();
    }

    // Credentials: the user name in lower case, both stored only through the
    // cipher; the page shows them again on the next opening.
    store("ProxyType", 0);
    open();
    button(dialog, "tabConnectionButton")->click();
    chooseProxyType("SOCKS");
    type(edit(dialog, "connectionHostEdit"), "proxy.example.com");
    type(edit(dialog, "connectionPortEdit"), "1080");
    // The check box turns authentication on and has to be clicked before the user name and
    // password are entered.
    button(dialog, "connectionProxyAuthenticationChk")->click();
    type(edit(dialog, "connectionUserNameEdit"), QStringLiteral("Ada.Lovelace"));
    type(edit(dialog, "connectionPwdEdit"), QStringLiteral("s3cret"));
    button(dialog, "saveButton")->click();
    // The banner and the confirmation text are added to the failure message, so a refused save
    // shows its reason. The test stops here because the later checks need the stored values.
    ASSERT_EQ(proxyChanged->count(), 1) << labelText(dialog, "errorBannerLbl").toStdString()
                                        << labelText(dialog, "confirmationLabel").toStdString();
    // The stored types are 0 for automatic detection, 1 for HTTP and 2 for SOCKS.
    EXPECT_EQ(stored("ProxyType").toInt(), 2);
    // Two checks are needed: the stored text must differ from the password, and it must not be
    // empty, since an empty value would also differ.
    EXPECT_NE(stored("ProxyPassword").toString(), QStringLiteral("s3cret"));
    EXPECT_FALSE(stored("ProxyPassword").toString().isEmpty());
    QString user, password;
    // Reading back through Utilities shows that the stored form can be recovered. The user name
    // returns in lower case, while the password keeps its exact characters.
    Utilities::getInstance()->readProxyInfoFromSetting(user, password);
    EXPECT_EQ(user, QStringLiteral("ada.lovelace"));
    EXPECT_EQ(password, QStringLiteral("s3cret"));
    delete dialog.data();
    open();
    button(dialog, "tabConnectionButton")->click();
    EXPECT_EQ(button(dialog, "connectionSelect")->text(), QStringLiteral("SOCKS"));
    EXPECT_TRUE(button(dialog, "connectionProxyAuthenticationChk")->isChecked());
    EXPECT_EQ(edit(dialog, "connectionUserNameEdit")->text(), QStringLiteral("ada.lovelace"));
    EXPECT_EQ(edit(dialog, "connectionPortEdit")->text(), QStringLiteral("1080"));
    // Filling the fields from the settings must not count as an edit, or closing an untouched
    // window would ask about unsaved changes.
    EXPECT_FALSE(dialog->isPageChanged(PreferencesDialog::ConnectionPage));
    saveScreenshot(dialog, QStringLiteral("preferences_connection"));

    // Back to automatic detection: type 0, empty credentials, still announced.
    chooseProxyType("Automatic Proxy Detection");
    EXPECT_FALSE(edit(dialog, "connectionHostEdit")->isEnabled());
    button(dialog, "saveButton")->click();
    // The window was reopened after the first save, so this 1 is the announcement of the second
    // save only.
    EXPECT_EQ(proxyChanged->count(), 1);
    EXPECT_EQ(stored("ProxyType").toInt(), 0);
    // Both strings still hold the credentials read earlier, so they come out empty only if the
    // call overwrites them with empty values.
    Utilities::getInstance()->readProxyInfoFromSetting(user, password);
    EXPECT_TRUE(user.isEmpty() && password.isEmpty());
}

TEST_F(PreferencesOffline, ARefusingPageStopsSaveBeforeTheLaterPages)
{
    open();
    button(dialog, "displayHDQualityRadioBtn")->click();        // screen sharing: after connection
    button(dialog, "tabConnectionButton")->click();
    chooseProxyType("HTTP");                                    // connection: refuses, host empty
    button(dialog, "tabMyProfileButton")->click();
    button(dialog, "profileHighDPIScaleChk")->click();          // profile: after connection
    // Save reaches the connection page first, which refuses the empty host. The profile and
    // sharing edits must then stay pending and unwritten, as the next checks confirm.
    button(dialog, "saveButton")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(destroyed->count(), 0);
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::ConnectionPage));
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::ProfilePage));
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::SharingPage));
    // Both settings still have their defaults, false and true, although the controls for them were
    // clicked.
    EXPECT_FALSE(stored("ScreenShareVideoQuality").toBool());
    EXPECT_TRUE(stored("OverrideHighDPIScale").toBool());
    EXPECT_TRUE(widget(dialog, "saveButton")->isEnabled());
    EXPECT_EQ(labelText(dialog, "confirmationLabel"),
              QStringLiteral("Connection Tab has validation error.\n Please fix the issue and try again or cancel."));
    // The banner belongs to the connection page alone.
    EXPECT_FALSE(widget(dialog, "errorFrame")->isVisible());
    // The refusal is remembered while another page is showing, and its banner appears on returning
    // to the connection page.
    button(dialog, "tabConnectionButton")->click();
    EXPECT_EQ(bannerText(dialog), QStringLiteral("Host and/or Port cannot be Empty"));
    saveScreenshot(dialog, QStringLiteral("preferences_connection_error"));

    // Save and close from the prompt with the refusal still there keeps it open.
    button(dialog, "closeButton")->click();
    QWidget *prompt = visibleAlert(dialog);
    ASSERT_NE(prompt, nullptr);
    // The prompt's okButton saves and closes. The host is still empty, so this save is refused as
    // well and the window must not close behind it.
    button(prompt, "okButton")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(destroyed->count(), 0);
}

TEST_F(PreferencesOffline, EachPageSetsItsKeyboardOrder)
{
    // The lists hold only controls that Tab can reach. The second and third stop at the first tab
    // button, as the first list already covers the order of the tabs.
    struct Case {
        const char *tab;
        std::vector<const char *> order; // from the control that gets focus
    };
    // Outside a meeting, with nothing changed: Save and four tabs are out of reach.
    const Case cases[] = {
        {"tabMyProfileButton",
         {"profileShowQuickTourOnStartupChk", "quickTourShowNow", "profileShowEndMeetingConfirmationChk",
          "profileHighDPIScaleChk", "cancelButton", "tabScreenSharingButton", "tabConnectionButton",
          "tabMyProfileButton", "tabAboutSettingButton"}},
        {"tabScreenSharingButton",
         {"displayHDQualityRadioBtn", "displayDisableDesktopBGChk", "cancelButton", "tabScreenSharingButton"}},
        {"tabConnectionButton", {"connectionDnArrow", "cancelButton", "tabScreenSharingButton"}},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        button(dialog, c.tab)->click();
        ASSERT_NE(dialog->focusWidget(), nullptr);
        EXPECT_EQ(dialog->focusWidget()->objectName().toStdString(), c.order.front());
        QWidget *at = widget(dialog, c.order.front());
        // The focus chain also runs through hidden, disabled and non-tab widgets, so the inner
        // loop steps on until it finds one that Tab would stop at. It moves at least one step,
        // which keeps it from matching the current control again.
        for (size_t i = 1; i < c.order.size(); ++i) {
            // The next control Tab reaches.
            do
                at = at->nextInFocusChain();
            while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible() || !at->isEnabled());
            EXPECT_EQ(at->objectName().toStdString(), c.order[i]);
        }
    }
}

TEST_F(PreferencesOffline, SaveWithNothingMarkedKeepsTheWindowOpen)
{
    open();
    // Save is disabled when nothing has changed, and click() does nothing on a disabled button.
    // Calling the slot by name gets past that and tests the handler itself.
    QMetaObject::invokeMethod(dialog, "on_saveButton_clicked");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(destroyed->count(), 0);
    EXPECT_FALSE(widget(dialog, "saveButton")->isEnabled());
}

TEST_F(PreferencesOffline, LogoutWithoutConfirmationHidesAndAsks)
{
    // This overrides the value from SetUp, so logging out must skip the question.
    store("ShowEndMeetingDialog", false);
    open();
    QSignalSpy logout(dialog.data(), &PreferencesDialog::sig_initiateLogout);
    // The logout tab is hidden outside a meeting, so its slot is called directly. The window only
    // hides itself and emits the signal; the logout is left to whoever listens.
    QMetaObject::invokeMethod(dialog, "on_tabLogoutButton_clicked");
    EXPECT_EQ(logout.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(visibleAlert(dialog), nullptr);
}

TEST_F(PreferencesOffline, TheCustomPictureBackupGoesOnlyWhenTheWindowCloses)
{
    const QString assets = Utilities::getInstance()->getApplicationDataFolderPath() + QStringLiteral("/bgrp/assets/");
    QDir().mkpath(assets);
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The picture must exist before the window opens, because opening is what makes the backup
    // copy.
    ASSERT_TRUE(picture.save(assets + "custom-bg.png"));
    open();
    EXPECT_TRUE(QFile::exists(assets + "custom-bg-bk.png"));
    // An edit is needed here, since without one the close button would close at once and never
    // show the prompt.
    button(dialog, "displayHDQualityRadioBtn")->click();
    button(dialog, "closeButton")->click();
    QWidget *prompt = visibleAlert(dialog);
    ASSERT_NE(prompt, nullptr);
    QTest::keyClick(prompt, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFile::exists(assets + "custom-bg-bk.png")) << "keep editing must keep the backup for Cancel";
    button(dialog, "cancelButton")->click();
    EXPECT_EQ(destroyed->count(), 1);
    // Cancel really ends the window, so the backup goes now, whereas the dismissed prompt above
    // had to leave it in place.
    EXPECT_FALSE(QFile::exists(assets + "custom-bg-bk.png"));
    // The picture lies in the application's data folder and would otherwise still be there for
    // later tests.
    QFile::remove(assets + "custom-bg.png");
}

} // namespace
