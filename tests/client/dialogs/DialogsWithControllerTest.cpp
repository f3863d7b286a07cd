// The sign-in, password recovery and single sign-on dialogs driving the real
// session controller, which runs the real libtandrel.so beside this
// executable against the conference-service double over HTTPS.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include "BillingCodeDialog.h"
#include "DialogTestSupport.h"
#include "ForgotDialog.h"
#include "LoginPwdRecoveryConfirmationDialog.h"
#include "Loginscreen.h"
#include "SSOEmailDialog.h"
#include "SessionFixture.h"
#include "SettingsStores.h"
#include "Utilities.h"

using namespace session_test;

namespace {

const char kSsoEmail[] = "sso@example.test";
const char kIdentityProvider[] = "idp-7/blue";

QString shownError(QWidget *dialog, const char *label)
{
    auto *l = child<QLabel>(dialog, label);
    return l->isHidden() ? QString() : l->text();
}

// The session fixture's controller and service, registered as the dialogs'
// controller, with the sign-in settings of a fresh start.
class DialogsWithController : public SessionTest {
protected:
    // Stored settings outlast a single test, so they are emptied first; otherwise a sign-in
    // remembered by one test would fill the dialog of the next. The link to the controller comes
    // last, and a test body may create dialogs only after it is set.
    void SetUp() override
    {
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->remove(QStringLiteral("RememberMe"));
        store->remove(QStringLiteral("SSOUserEmail"));
        Utilities::getInstance()->writeLoginInfoToSetting(QString(), QString());
        SessionTest::SetUp();
        AccountData sso;
        sso.email = kSsoEmail;
        sso.password = "unused";
        // With this id on the account, the look-up for its address has a provider to return; the
        // other accounts added here leave the field unset.
        sso.identityProviderId = kIdentityProvider;
        service.addAccount(sso);
        SessionControllerLink::setInstance(controller.get());
    }

    void TearDown() override
    {
        // Before joining there is no listener whose stop releases the handle.
        KelmoraConferenceOperations *ops = controller->operations();
        // Both conditions matter: with a control handle the release belongs to the listener's
        // stop, and without a REST handle there is nothing to release. This has to happen before
        // the base TearDown, while the controller's operations can still be reached.
        if (!ops->hasCtrlIntrpHandle() && ops->hasRestHandle())
            ops->releaseRestApiHandle();
        SessionTest::TearDown();
    }

    // Fills the fields and clicks, then returns without waiting for the service's answer. Follow
    // it with attemptEnded() before checking the outcome.
    static void attempt(Loginscreen &login, const QString &user, const QString &password)
    {
        child<QLineEdit>(&login, "userNameEdit")->setText(user);
        child<QLineEdit>(&login, "passwordEdit")->setText(password);
        child<QPushButton>(&login, "loginButton")->click();
    }

    // Waits until the attempt ended: the fields are back or the dialog is done.
    static bool attemptEnded(Loginscreen &login, QSignalSpy &done)
    {
        // The name field is hidden while an attempt runs, so its return means a refusal, while the
        // done signal means success. Call this only after the click: before it the field is not
        // hidden and the wait would end at once. A true result says only that the attempt is over,
        // so callers check done.count() to tell which way it went.
        auto *field = child<QLineEdit>(&login, "userNameEdit");
        return waitUntil([&] { return done.count() > 0 || !field->isHidden(); });
    }
};

TEST_F(DialogsWithController, RightCredentialsSignInAndRememberTheHash)
{
    Loginscreen login(nullptr);
    login.show();
    // Both spies are set up before the attempt, since a spy counts only what is emitted after its
    // creation.
    QSignalSpy done(&login, &Loginscreen::sig_destroyLoginWindow);
    QSignalSpy signedIn(controller.get(), &KelmoraConference::sig_loginComplete);
    // The blanks and capitals have to be gone before the hash is made. The checks below build the
    // expected hash from kEmail, so hashing the text as typed would give another value.
    attempt(login, QStringLiteral("  ADA@example.test "), QString::fromLatin1(kPassword));
    saveScreenshot(&login, QStringLiteral("Loginscreen_signingIn"));
    ASSERT_TRUE(attemptEnded(login, done));
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(login.isVisible());
    // The service took the lower-case name and the hash it expects.
    const auto request = service.waitForRequest("GET", "/api/account/detail", std::chrono::milliseconds(0));
    // No waiting time is needed: the attempt is over, so the request must already be on record.
    ASSERT_TRUE(request);
    const QByteArray basic = QByteArray::fromStdString(request->header("Authorization"));
    ASSERT_TRUE(basic.startsWith("Basic ")) << basic.constData();
    // mid(6) skips the six characters of "Basic "; the rest decodes to the name, a colon and the
    // password hash, so the plain password is not what travels in the header.
    EXPECT_EQ(QByteArray::fromBase64(basic.mid(6)).toStdString(),
              std::string(kEmail) + ":" + ConferenceService::passwordHash(kEmail, kPassword));
    QString user, hash;
    Utilities::getInstance()->readLoginInfoFromSetting(user, hash);
    EXPECT_EQ(user, QLatin1String(kEmail));
    // What is stored is the same hash that was sent, not the typed password, which lets the next
    // test sign in from the store alone.
    EXPECT_EQ(hash.toStdString(), ConferenceService::passwordHash(kEmail, kPassword));
    // The controller goes on into the meeting.
    EXPECT_TRUE(waitUntil([&] { return signedIn.count() == 1; }));
}

TEST_F(DialogsWithController, RememberedLoginSignsInWithTheStoredHash)
{
    // The name, the hash and the tick must be stored before the dialog is created, as it takes its
    // starting state from them. No password is typed in this test.
    Utilities::getInstance()->writeLoginInfoToSetting(
        QLatin1String(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
    SettingsStores::open(SettingsStores::Store::Default)->setValue(QStringLiteral("RememberMe"), 1);
    Loginscreen login(nullptr);
    showAndSave(&login, QStringLiteral("Loginscreen_rememberedLogin"));
    EXPECT_TRUE(child<QCheckBox>(&login, "rememberMeChkButton")->isChecked());
    QSignalSpy done(&login, &Loginscreen::sig_destroyLoginWindow);
    // Only the first 20 characters show: hashing them again would be refused.
    child<QPushButton>(&login, "loginButton")->click();
    ASSERT_TRUE(attemptEnded(login, done));
    // On failure the dialog's own error text is printed, which tells a refused hash from a lost
    // connection.
    EXPECT_EQ(done.count(), 1) << qPrintable(shownError(&login, "errorNameLbl"));
}

TEST_F(DialogsWithController, RefusedSignInsShowTheControllersTexts)
{
    struct Case {
        const char *name;
        std::function<void(ConferenceService &)> prepare;
        const char *password;
        const char *nameError, *passwordError;
    };
    const Case cases[] = {
        {"wrong password (401)", [](ConferenceService &) {}, "wrong", "Invalid Username", "Invalid Password"},
        {"service's own refusal",
         [](ConferenceService &s) {
             // The password is right here, so the refusal comes only from the scripted answer. Its
             // description holds tags on purpose: they must appear in the labels as plain
             // characters.
             ScriptedAnswer refusal;
             refusal.statusCode = 9;
             refusal.description = "<b>Account locked</b>";
             s.script("GET", "/api/account/detail", refusal);
         },
         kPassword, "<b>Account locked</b>", "<b>Account locked</b>"},
        {"account without the product",
         [](ConferenceService &s) {
             AccountData other;
             other.email = "bob@example.test";
             other.password = "pw";
             // Name and password of this account are correct; the switched-off flag alone makes
             // the sign-in fail.
             other.tandrelEnabled = false;
             s.addAccount(other);
         },
         nullptr, "Kelmora Conference is not enabled for this user",
         "Kelmora Conference is not enabled for this user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the refusal scripted by an earlier case, which could otherwise answer for the
        // next one.
        service.clearScripts();
        c.prepare(service);
        // Each case gets a new dialog, so no error text is carried over, while the controller and
        // the service are shared by all of them.
        Loginscreen login(nullptr);
        login.show();
        QSignalSpy done(&login, &Loginscreen::sig_destroyLoginWindow);
        if (c.password)
            attempt(login, QLatin1String(kEmail), QLatin1String(c.password));
        else
            attempt(login, QStringLiteral("bob@example.test"), QStringLiteral("pw"));
        ASSERT_TRUE(attemptEnded(login, done));
        EXPECT_EQ(done.count(), 0);
        EXPECT_TRUE(login.isVisible());
        EXPECT_EQ(shownError(&login, "errorNameLbl"), QLatin1String(c.nameError));
        EXPECT_EQ(shownError(&login, "errorPasswordLbl"), QLatin1String(c.passwordError));
        // A text from the service is never read as markup.
        EXPECT_EQ(child<QLabel>(&login, "errorNameLbl")->textFormat(), Qt::PlainText);
        // The controller must be free again after a refusal, because the next case signs in
        // through the same one.
        EXPECT_FALSE(controller->isLoginInProgress());
        // QLatin1String compares the characters; comparing the two pointers would not be reliable.
        // The null check comes first for the case without a password.
        if (c.password && QLatin1String(c.password) == QLatin1String("wrong"))
            saveScreenshot(&login, QStringLiteral("Loginscreen_wrongPassword"));
    }
}

TEST_F(DialogsWithController, NoServiceShowsTheNoConnectionTextOnEveryTry)
{
    Loginscreen login(nullptr);
    login.show();
    QSignalSpy done(&login, &Loginscreen::sig_destroyLoginWindow);
    QSignalSpy refused(controller.get(), &KelmoraConference::sig_getAccountsError);
    // Stopped only now, after SetUp has used the service, so the attempt finds nobody to answer
    // it.
    service.stop();
    attempt(login, QLatin1String(kEmail), QLatin1String(kPassword));
    ASSERT_TRUE(attemptEnded(login, done));
    ASSERT_EQ(refused.count(), 1);
    // Which text depends on whether this machine has a network interface up.
    const QString text = refused.at(0).at(0).toString();
    EXPECT_TRUE(text == "Login Failed" || text == "Unable to connect to the Internet.") << qPrintable(text);
    EXPECT_EQ(shownError(&login, "errorNameLbl"), text);
    EXPECT_EQ(shownError(&login, "errorPasswordLbl"), text);
    saveScreenshot(&login, QStringLiteral("Loginscreen_noService"));

    // The dialog reconnects for a second try, and the controller takes it.
    attempt(login, QLatin1String(kEmail), QLatin1String(kPassword));
    // The first refusal stays in the spy, so the second try is over when the count reaches 2. No
    // done signal may have come from either try.
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 2; }));
    EXPECT_EQ(shownError(&login, "errorNameLbl"), refused.at(1).at(0).toString());
    EXPECT_EQ(done.count(), 0);
}

TEST_F(DialogsWithController, PasswordRecoveryOpensTheConfirmationOrShowsTheRefusal)
{
    QWidget home;
    // Created with new because home owns it and deletes it at the end of the test.
    auto *login = new Loginscreen(&home);
    login->show();
    child<QPushButton>(login, "forgotPwdButton")->click();
    // Looked up by type alone: the click creates the dialog as a child of the sign-in dialog, so
    // there is no other handle on it.
    auto *forgot = login->findChild<ForgotDialog *>();
    ASSERT_NE(forgot, nullptr);
    auto *field = child<QLineEdit>(forgot, "mailIdEdit");

    // An unknown name: the service's own description in the banner.
    field->setText(QStringLiteral("nobody@example.test"));
    child<QPushButton>(forgot, "submitBtn")->click();
    auto *banner = child<QLabel>(forgot, "errorBannerLbl");
    // The answer comes over the network, so the banner is polled; its text is checked only once it
    // is no longer hidden.
    ASSERT_TRUE(waitUntil([&] { return !banner->isHidden(); }));
    EXPECT_EQ(banner->text(), QStringLiteral("Invalid user name."));
    EXPECT_TRUE(forgot->isVisible());
    saveScreenshot(forgot, QStringLiteral("ForgotDialog_unknownUser"));

    // A known name: the request names it in the path, and the confirmation shows.
    const size_t from = service.requestCount();
    field->setText(QLatin1String(kEmail));
    child<QPushButton>(forgot, "submitBtn")->click();
    LoginPwdRecoveryConfirmationDialog *confirmation = nullptr;
    // The confirmation does not exist until the answer arrives, so each round of the wait searches
    // for it again. The lambda captures by reference, which leaves the found dialog in
    // confirmation for the checks after the wait.
    ASSERT_TRUE(waitUntil([&] {
        confirmation = forgot->findChild<LoginPwdRecoveryConfirmationDialog *>();
        return confirmation && confirmation->isVisible();
    }));
    EXPECT_FALSE(forgot->isVisible());
    // The name is part of the path, and the zero wait is enough since the confirmation is shown
    // only after the service has answered.
    EXPECT_TRUE(service.waitForRequest("GET", "/api/account/ada@example.test/password/recover",
                                       std::chrono::milliseconds(0), from));
    saveScreenshot(confirmation, QStringLiteral("LoginPwdRecoveryConfirmationDialog_sent"));

    // Closing the confirmation returns to the sign-in dialog.
    child<QPushButton>(confirmation, "closeButton")->click();
    EXPECT_TRUE(login->isVisible());
}

TEST_F(DialogsWithController, IdentityProviderLookUpHandsTheIdToTheFlow)
{
    QWidget home;
    auto *login = new Loginscreen(&home);
    login->show();
    // Opens the address prompt as a child of the sign-in dialog, where it is found by its type.
    child<QPushButton>(login, "loginWithOctaButton")->click();
    auto *prompt = login->findChild<SSOEmailDialog *>();
    ASSERT_NE(prompt, nullptr);
    auto *field = child<QLineEdit>(prompt, "mailIdEdit");
    auto *banner = child<QLabel>(prompt, "errorBannerLbl");
    // Set up before both look-ups: it must stay at 0 for the address without a provider and reach
    // 1 for the known one.
    QSignalSpy webView(controller.get(), &KelmoraConference::sig_displayWebView);

    // An address without an identity provider: the prompt stays open.
    field->setText(QStringLiteral("nobody@example.test"));
    child<QPushButton>(prompt, "continueBtn")->click();
    ASSERT_TRUE(waitUntil([&] { return !banner->isHidden(); }));
    EXPECT_EQ(banner->text(), QStringLiteral("No identity provider for this e-mail address."));
    EXPECT_EQ(webView.count(), 0);
    saveScreenshot(prompt, QStringLiteral("SSOEmailDialog_noProvider"));

    // The typing check takes no blanks; the case of the address is kept.
    field->setText(QStringLiteral("Sso@Example.test"));
    child<QPushButton>(prompt, "continueBtn")->click();
    ASSERT_TRUE(waitUntil([&] { return webView.count() == 1; }));
    // The id contains a slash and must come back from the service unchanged.
    EXPECT_EQ(webView.at(0).at(0).toString(), QLatin1String(kIdentityProvider));
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(SettingsStores::open(SettingsStores::Store::Default)->value(QStringLiteral("SSOUserEmail")).toString(),
              QStringLiteral("Sso@Example.test"));
}

// Signs in through the controller directly, without a sign-in dialog, to reach the point where a
// billing code is asked for.
TEST_F(DialogsWithController, EscapingTheBillingCodeDialogEndsTheSignInRequest)
{
    AccountData billed;
    billed.email = "bill@example.test";
    billed.password = "pw";
    billed.billingCodeEnabled = true;
    service.addAccount(billed);
    QSignalSpy required(controller.get(), &KelmoraConference::sig_BillingCodeRequired);
    // Takes the hash, not the password; the token is empty because this is a sign-in by name.
    controller->getAccountDetails("bill@example.test",
                                  QString::fromStdString(ConferenceService::passwordHash("bill@example.test", "pw")),
                                  QString(), 0);
    ASSERT_TRUE(waitUntil([&] { return required.count() == 1; }));
    // The request stays open while the code is awaited. Closing the dialog is what must end it, so
    // this is checked first to give the last check a meaning.
    ASSERT_TRUE(controller->isLoginInProgress());

    BillingCodeDialog dialog(nullptr);
    // Shown without exec(), so the test keeps control and can call the hot key slot itself;
    // result() still tells how the dialog was closed.
    showAndSave(&dialog, QStringLiteral("BillingCodeDialog_required"));
    // The controller's Esc hot key closes it like its close button.
    controller->on_hotKeyPressed();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(controller->isLoginInProgress());
}

}  // namespace
