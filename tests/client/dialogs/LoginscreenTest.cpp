/*
 * Drives the login dialog through its own widgets, looked up by name, and reads the outcome from
 * the error labels, the account requests collected by a fake controller and the settings store. A
 * typical test fills both fields, clicks the login button, then emits the controller's success or
 * error signal by hand in place of the service's answer. Stored settings outlive a dialog, so the
 * fixture empties the remembered login before each test, and a test that needs one writes it
 * before constructing the dialog.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "Loginscreen.h"
#include "SSOEmailDialog.h"
#include "SettingsStores.h"
#include "Utilities.h"

namespace {
struct LoginFixture : ::testing::Test {
    void SetUp() override
    {
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        // The flag and the login info are separate entries, and some tests below leave both
        // filled, so both are reset here.
        store->remove(QStringLiteral("RememberMe"));
        Utilities::getInstance()->writeLoginInfoToSetting(QString(), QString());
    }

    // Works on a hidden or busy dialog too, because setText() and click() do not need a visible
    // widget. click() runs the connected slots before it returns, so callers can check labels and
    // requests straight away.
    void attempt(Loginscreen &login, const QString &user, const QString &password)
    {
        child<QLineEdit>(&login, "userNameEdit")->setText(user);
        child<QLineEdit>(&login, "passwordEdit")->setText(password);
        child<QPushButton>(&login, "loginButton")->click();
    }

    // The error under a field, or "" while it is hidden.
    static QString error(Loginscreen &login, const char *label)
    {
        // isHidden() looks at the label's own state. isVisible() would also be false whenever the
        // dialog itself is not shown, and would make a real error read as "" in the tests that
        // skip show().
        auto *l = child<QLabel>(&login, label);
        return l->isHidden() ? QString() : l->text();
    }

    // Computes the expected value with the same function the application offers, so the tests
    // compare inputs rather than a fixed digest. The name is part of the input and must be passed
    // in the form the dialog sends, trimmed and in lower case.
    static QString hash(const QString &user, const QString &password)
    {
        return QString::fromLatin1(Utilities::getInstance()->getPasswordHash(user.toUtf8(), password.toUtf8()));
    }

    // The dialogs get no pointer to it. As a fixture member it is built before a test's local
    // dialogs and destroyed after them, and each test starts with an empty request list.
    FakeDialogController controller;
};
}  // namespace

TEST_F(LoginFixture, FieldChecksShowTheirErrorsAndSendNothing)
{
    const QString longLocal = QString(321 - 12, QLatin1Char('a'));  // + "@example.com" = 321
    // An empty expected string means that the label stays hidden. The last two rows bracket the
    // length of the final domain part: one letter is refused and so are 17, while the next test
    // shows 16 being accepted.
    struct Case {
        QString user, password;
        const char *nameError, *passwordError;
    } cases[] = {
        {"", "", "Username cannot be Empty", "Password cannot be Empty"},
        {"ann@example.com", "  ", "", "Password cannot be Empty"},
        {"", "secret", "Username cannot be Empty", ""},
        {longLocal + "@example.com", "secret", "User Name maximum character limit exceeded [max 320 char].", ""},
        {"ann@example.com", QString(21, QLatin1Char('p')), "",
         "Password maximum character limit exceeded [max 20 char]. "},
        {"ann.example.com", "secret", "Invalid Username", ""},
        {"ann@example.c", "secret", "Invalid Username", ""},
        {"ann@example.abcdefghijklmnopq", "secret", "Invalid Username", ""},
    };
    for (const Case &c : cases) {
        // A new dialog for each row keeps an error of the previous row from showing up in this
        // one.
        Loginscreen login(nullptr);
        login.show();
        attempt(login, c.user, c.password);
        EXPECT_EQ(error(login, "errorNameLbl"), QLatin1String(c.nameError)) << qPrintable(c.user.left(40));
        EXPECT_EQ(error(login, "errorPasswordLbl"), QLatin1String(c.passwordError)) << qPrintable(c.user.left(40));
        if (c.user.isEmpty() && c.password.isEmpty())
            saveScreenshot(&login, QStringLiteral("Loginscreen_emptyFields"));
    }
    // The controller is shared by all rows, so this single check covers the eight attempts
    // together.
    EXPECT_TRUE(controller.accountRequests.isEmpty());
}

TEST_F(LoginFixture, LimitsAndUnusualAddressesThatPass)
{
    // 308 letters plus the 12 characters of "@example.com" give 320, the longest name allowed; one
    // more is refused in the test above.
    const QString exactly320 = QString(320 - 12, QLatin1Char('a')) + QStringLiteral("@example.com");
    for (const QString &user : {exactly320, QStringLiteral("o'neil@example.com"), QStringLiteral("a`b@example.com"),
                                QStringLiteral("ann@example.abcdefghijklmnop")}) {
        Loginscreen login(nullptr);
        // 20 characters is likewise the upper limit for the password, where 21 is refused.
        attempt(login, user, QString(20, QLatin1Char('p')));
        EXPECT_EQ(error(login, "errorNameLbl"), QString()) << qPrintable(user.left(40));
    }
    // A missing error alone would not prove that the attempt went through; one request for each of
    // the four names does.
    EXPECT_EQ(controller.accountRequests.size(), 4);
}

TEST_F(LoginFixture, SendsTheTrimmedLowerCaseNameAndThePasswordHash)
{
    Loginscreen login(nullptr);
    login.show();
    attempt(login, QStringLiteral("  Ann@Example.COM "), QStringLiteral(" secret  "));
    ASSERT_EQ(controller.accountRequests.size(), 1);
    const auto &request = controller.accountRequests.first();
    EXPECT_EQ(request.user, QStringLiteral("ann@example.com"));
    EXPECT_EQ(request.password, hash(QStringLiteral("ann@example.com"), QStringLiteral("secret")));
    EXPECT_EQ(request.password.size(), 32);
    EXPECT_TRUE(request.token.isEmpty());
    EXPECT_EQ(request.kind, 0);
    // Busy: the fields are gone, the animation shows.
    EXPECT_TRUE(child<QLineEdit>(&login, "userNameEdit")->isHidden());
    EXPECT_FALSE(child<QLabel>(&login, "preloaderAnimation")->isHidden());
    saveScreenshot(&login, QStringLiteral("Loginscreen_busy"));
}

TEST_F(LoginFixture, RememberedLoginSendsTheStoredHashUntilThePasswordChanges)
{
    // The dialog can show no more than the first 20 of the hash's 32 characters in the password
    // field. It must therefore recognise that untouched prefix and send the whole stored hash,
    // instead of hashing the prefix as if it had been typed.
    const QString stored = hash(QStringLiteral("ann@example.com"), QStringLiteral("secret"));
    Utilities::getInstance()->writeLoginInfoToSetting(QStringLiteral("ann@example.com"), stored);
    SettingsStores::open(SettingsStores::Store::Default)->setValue(QStringLiteral("RememberMe"), 1);

    Loginscreen login(nullptr);
    auto *user = child<QLineEdit>(&login, "userNameEdit");
    auto *password = child<QLineEdit>(&login, "passwordEdit");
    EXPECT_TRUE(child<QCheckBox>(&login, "rememberMeChkButton")->isChecked());
    EXPECT_EQ(user->text(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(password->text(), stored.left(20));

    // Three attempts follow without an answer in between: fields untouched, the same values
    // entered again with the name in other case, and a password that differs in its last place
    // only.
    child<QPushButton>(&login, "loginButton")->click();
    attempt(login, QStringLiteral("ANN@example.com"), stored.left(20));
    // Still 20 characters long, so a check of the length alone would take it for the remembered
    // password. It has to be hashed like any new one.
    attempt(login, QStringLiteral("ann@example.com"), stored.left(19) + QLatin1Char('x'));
    ASSERT_EQ(controller.accountRequests.size(), 3);
    EXPECT_EQ(controller.accountRequests[0].password, stored);
    EXPECT_EQ(controller.accountRequests[1].password, stored);
    EXPECT_EQ(controller.accountRequests[2].password,
              hash(QStringLiteral("ann@example.com"), stored.left(19) + QLatin1Char('x')));
}

TEST_F(LoginFixture, UncheckingKeepMeSignedInClearsBothFields)
{
    SettingsStores::open(SettingsStores::Store::Default)->setValue(QStringLiteral("RememberMe"), 1);
    // Any 32 characters will do here, since nothing is sent in this test.
    Utilities::getInstance()->writeLoginInfoToSetting(QStringLiteral("ann@example.com"), QString(32, QLatin1Char('A')));
    Loginscreen login(nullptr);
    showAndSave(&login, QStringLiteral("Loginscreen_remembered"));
    // A check box reacts only on its indicator and text. The point near the left edge hits it,
    // while the default, the centre of the widget, could fall beside a short label.
    QTest::mouseClick(child<QCheckBox>(&login, "rememberMeChkButton"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    EXPECT_TRUE(child<QLineEdit>(&login, "userNameEdit")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(&login, "passwordEdit")->text().isEmpty());
    // Holds both when the entry is false and when it is gone, because an invalid QVariant converts
    // to false.
    EXPECT_FALSE(SettingsStores::open(SettingsStores::Store::Default)->value(QStringLiteral("RememberMe")).toBool());
}

TEST_F(LoginFixture, ServiceErrorsUseTheShortFormsAndExpandTheLayoutOnce)
{
    Loginscreen login(nullptr);
    login.show();
    auto *remember = child<QCheckBox>(&login, "rememberMeChkButton");
    // Taken before any error is shown, as the base for the shifts checked below.
    const int rememberY = remember->y();
    attempt(login, QStringLiteral("ann@example.com"), QStringLiteral("secret"));
    // The slots run inside the emit, so the result can be checked on the next line. The one
    // message is split over both labels, each with its short form.
    emit controller.sig_getAccountsError(QStringLiteral("Invalid Username and/or Password"));
    EXPECT_EQ(error(login, "errorNameLbl"), QStringLiteral("Invalid Username"));
    EXPECT_EQ(error(login, "errorPasswordLbl"), QStringLiteral("Invalid Password"));
    EXPECT_FALSE(child<QLineEdit>(&login, "userNameEdit")->isHidden());
    EXPECT_EQ(remember->y(), rememberY + 20);
    EXPECT_GE(login.height(), 454);
    saveScreenshot(&login, QStringLiteral("Loginscreen_serviceError"));

    // A second error arrives while the layout is still expanded. The check box must stay 20 px
    // below its first position; adding the shift again would make it 40.
    login.displayErrorMessage(QStringLiteral("Login Failed"));
    EXPECT_EQ(error(login, "errorNameLbl"), QStringLiteral("Login Failed"));
    EXPECT_EQ(remember->y(), rememberY + 20);

    // The next attempt clears the errors and collapses the layout.
    attempt(login, QStringLiteral("ann@example.com"), QStringLiteral("secret"));
    EXPECT_EQ(remember->y(), rememberY);
    EXPECT_EQ(controller.accountRequests.size(), 2);
}

// The sign-in hides every field while it runs; afterwards the focus must not
// be left where Return would open the single sign-on prompt instead.
TEST_F(LoginFixture, ReturnAfterAFailedSignInSignsInAgain)
{
    Loginscreen login(nullptr);
    login.show();
    QApplication::setActiveWindow(&login);
    // Without an active window the application has no focus widget, and the checks below would
    // have nothing to look at.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    attempt(login, QStringLiteral("ann@example.com"), QStringLiteral("secret"));
    emit controller.sig_getAccountsError(QStringLiteral("Invalid Username and/or Password"));
    QWidget *focused = QApplication::focusWidget();
    // Stops the test here on null, since the key press below needs a widget to go to.
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, child<QLineEdit>(&login, "passwordEdit"));
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(controller.accountRequests.size(), 2);
    // The prompt would be created as a child of the login dialog, so finding none shows that
    // Return did not open it.
    EXPECT_EQ(login.findChild<SSOEmailDialog *>(), nullptr);
    EXPECT_FALSE(login.isHidden());
}

TEST_F(LoginFixture, SuccessStoresTheLoginAndReportsTheEnd)
{
    Loginscreen login(nullptr);
    showAndSave(&login, QStringLiteral("Loginscreen"));
    QSignalSpy done(&login, &Loginscreen::sig_destroyLoginWindow);
    attempt(login, QStringLiteral("ann@example.com"), QStringLiteral("secret"));
    emit controller.sig_getAccountsSuccess(QStringLiteral("Ann"));
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(login.isVisible());
    QString user, password;
    Utilities::getInstance()->readLoginInfoFromSetting(user, password);
    EXPECT_EQ(user, QStringLiteral("ann@example.com"));
    // What is stored is the hash, never the typed password; it is the same form that a remembered
    // login sends later.
    EXPECT_EQ(password, hash(user, QStringLiteral("secret")));
    // A second answer meant for someone else does not reach the closed dialog.
    emit controller.sig_getAccountsSuccess(QStringLiteral("Ann"));
    EXPECT_EQ(done.count(), 1);
}

TEST_F(LoginFixture, CancelReportsButStaysCloseAndHotKeyAlsoClose)
{
    Loginscreen login(nullptr);
    showAndSave(&login, QStringLiteral("Loginscreen_cancel"));
    QSignalSpy done(&login, &Loginscreen::sig_destroyLoginWindow);
    // The count rises by one for each way out. Cancel only reports and leaves the window to the
    // listener, whereas the hot key and the close button also hide it.
    child<QPushButton>(&login, "cancelButton")->click();
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(login.isVisible());
    emit controller.sig_escapeKeyPressed();
    EXPECT_EQ(done.count(), 2);
    EXPECT_FALSE(login.isVisible());
    // The hot key has hidden the dialog, so it is shown again to give the close button something
    // to close.
    login.show();
    child<QPushButton>(&login, "closeButton")->click();
    EXPECT_EQ(done.count(), 3);
    EXPECT_FALSE(login.isVisible());
}

TEST_F(LoginFixture, UnknownSsoUserHandsOverToTheEmailPrompt)
{
    QWidget home;
    auto *login = new Loginscreen(&home);
    login->show();
    // This message is handled apart from other errors: "Login Failed" in an earlier test ends up
    // in a label, this one replaces the dialog with a prompt.
    login->displayErrorMessage(QStringLiteral("Kelmora Conference user does not exists for this SSO user"));
    EXPECT_FALSE(login->isVisible());
    // The prompt belongs to the login dialog, which is therefore only hidden and must stay alive
    // while the prompt is open.
    auto *prompt = login->findChild<SSOEmailDialog *>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    saveScreenshot(prompt, QStringLiteral("SSOEmailDialog_unknownUser"));
    EXPECT_EQ(child<QLabel>(prompt, "errorBannerLbl")->text(),
              QStringLiteral("Kelmora Conference user does not exists for this SSO user"));

    emit prompt->sig_showLoginWnd();
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(prompt->isVisible());
}

TEST_F(LoginFixture, CapsLockPressToggleTheHintInThePasswordField)
{
    Loginscreen login(nullptr);
    login.show();
    QApplication::setActiveWindow(&login);
    auto *password = child<QLineEdit>(&login, "passwordEdit");
    password->setFocus();
    ASSERT_TRUE(password->hasFocus());
    auto *hint = child<QLabel>(&login, "capsLockAlertLbl");
    // The key goes to the dialog, not to the field, so the dialog has to handle it while the
    // password field has the focus.
    QTest::keyPress(&login, Qt::Key_CapsLock);
    EXPECT_FALSE(hint->isHidden());
    saveScreenshot(&login, QStringLiteral("Loginscreen_capsLock"));
    QTest::keyRelease(&login, Qt::Key_CapsLock);
    EXPECT_TRUE(hint->isHidden());
    QTest::keyPress(&login, Qt::Key_CapsLock);
    // QLineEdit emits this on Return or when it loses the focus. The hint must then go even though
    // no release of Caps Lock was seen.
    emit password->editingFinished();
    EXPECT_TRUE(hint->isHidden());
}
