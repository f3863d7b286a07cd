/*
 * Tests the single sign-on prompt and the password recovery prompt against a FakeDialogController,
 * without a service. Text goes in through the address field, the fake records the look-ups and
 * recoveries that follow, and answers return either as controller signals or by calling the
 * prompts' slots directly. Answers sent as signals are queued, so a short qWait must run before
 * their effects are checked. The prompts share the same checks and differ in their texts and in
 * what a success opens.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "ForgotDialog.h"
#include "LoginPwdRecoveryConfirmationDialog.h"
#include "NetworkInterface.h"
#include "SSOEmailDialog.h"
#include "SettingsStores.h"

namespace {
// Gives the banner's text, or an empty string when it is hidden. It reads the label's own hidden
// state, so the dialog need not be shown.
QString banner(QDialog *dialog)
{
    auto *label = child<QLabel>(dialog, "errorBannerLbl");
    return label->isHidden() ? QString() : label->text();
}

// Builds a service answer. The HTTP code and the service's own status are separate: 200 with
// status 5 is a refusal although the transport worked.
ServerResponse response(uint32_t http, int status, const char *description = "")
{
    ServerResponse r;
    r.HttpResponseCode = http;
    r.StatusCode = status;
    r.Description = description;
    return r;
}

// The remembered address is removed first, so a prompt opens empty unless a test stores one. The
// controller is a member and therefore outlives the dialogs that a test body keeps on its stack.
struct PromptFixture : ::testing::Test {
    void SetUp() override { SettingsStores::open(SettingsStores::Store::Default)->remove(QStringLiteral("SSOUserEmail")); }
    FakeDialogController controller;
};
}  // namespace

TEST_F(PromptFixture, SsoPromptOpensCompactAndGrowsWithTheBanner)
{
    SSOEmailDialog prompt(nullptr);
    prompt.show();
    EXPECT_EQ(prompt.height(), 230);
    EXPECT_EQ(banner(&prompt), QString());
    saveScreenshot(&prompt, QStringLiteral("SSOEmailDialog"));
    auto *edit = child<QLineEdit>(&prompt, "mailIdEdit");
    // The field's place without a banner, kept to show that it moves down by 40 and later returns.
    const int editY = edit->y();

    // An empty field is no error on opening; the message comes only when typed text has been
    // deleted again.
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(banner(&prompt), QStringLiteral("Email address cannot be empty"));
    // The banner adds 40 to the compact height: 230 + 40 = 270, and the field below it moves by
    // the same amount.
    EXPECT_EQ(prompt.height(), 270);
    EXPECT_EQ(edit->y(), editY + 40);
    saveScreenshot(&prompt, QStringLiteral("SSOEmailDialog_error"));

    // A second error only changes the text.
    prompt.displayErrorMessage(QStringLiteral("Invalid Email address"));
    // The height is added once, not for each message; a second growth would give 310.
    EXPECT_EQ(prompt.height(), 270);
    QTest::keyClick(edit, Qt::Key_B);
    EXPECT_EQ(banner(&prompt), QString());
    EXPECT_EQ(prompt.height(), 230);
    EXPECT_EQ(edit->y(), editY);
}

TEST_F(PromptFixture, RememberedAddressFillsTheFieldWithoutAnError)
{
    // Stored before the prompt is created, because its constructor fills the field. Filling it
    // must not set off the typing error or the taller layout.
    SettingsStores::open(SettingsStores::Store::Default)->setValue(QStringLiteral("SSOUserEmail"), "ann@example.com");
    SSOEmailDialog prompt(nullptr);
    EXPECT_EQ(child<QLineEdit>(&prompt, "mailIdEdit")->text(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(banner(&prompt), QString());
    EXPECT_EQ(prompt.height(), 230);
}

// The typing checks, the same in both prompts except for their texts.
template <typename Dialog>
void checkTyping(const char *invalid, const char *tooLong)
{
    // Runs the checks on either prompt. The steps build on each other, as the same dialog and
    // field are used throughout.
    Dialog dialog(nullptr);
    auto *edit = child<QLineEdit>(&dialog, "mailIdEdit");
    QTest::keyClicks(edit, QStringLiteral("ann"));
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(edit->text(), QStringLiteral("ann"));
    EXPECT_EQ(banner(&dialog), QLatin1String(invalid));

    // A pasted text with a space loses the characters before the cursor
    // until no space is left.
    edit->setText(QStringLiteral("ab cd"));
    // The cursor stands at the end after setText, so "d", "c" and then the space go, which leaves
    // "ab".
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_EQ(banner(&dialog), QLatin1String(invalid));

    // Exactly 320 characters are allowed, and this valid text also clears the error left by the
    // step before.
    edit->setText(QString(320, QLatin1Char('x')));
    EXPECT_EQ(banner(&dialog), QString());
    // The 321st character is removed again and only the message remains.
    QTest::keyClick(edit, Qt::Key_Y);
    EXPECT_EQ(edit->text(), QString(320, QLatin1Char('x')));
    EXPECT_EQ(banner(&dialog), QLatin1String(tooLong));
    // Ten characters too many: the removals go on until 320 are left.
    edit->setText(QString(330, QLatin1Char('x')));
    EXPECT_EQ(edit->text().size(), 320);
}

TEST_F(PromptFixture, TypingChecksRemoveSpacesAndOverlongText)
{
    checkTyping<SSOEmailDialog>("Invalid Email address", "Email address maximum character limit exceeded [max 320 char].");
    checkTyping<ForgotDialog>("Invalid Username", "User Name maximum character limit exceeded [max 320 char].");
}

TEST_F(PromptFixture, ContinueChecksTheTrimmedAddressBeforeAsking)
{
    SSOEmailDialog prompt(nullptr);
    auto *edit = child<QLineEdit>(&prompt, "mailIdEdit");
    auto *button = child<QPushButton>(&prompt, "continueBtn");
    // The part after the last dot is what fails here: it is missing, has one letter, or has 17
    // letters. None of the three may reach the controller.
    for (const char *bad : {"ann@example", "ann@example.c", "ann@example.abcdefghijklmnopq"}) {
        edit->setText(QLatin1String(bad));
        button->click();
        EXPECT_EQ(banner(&prompt), QStringLiteral("Invalid Email address")) << bad;
    }
    EXPECT_TRUE(controller.idpLookups.isEmpty());

    // Spaces never stay in the field; other blanks are trimmed.
    edit->setText(QStringLiteral("\tann@example.com\t"));
    // Return is sent to the prompt itself, so it has to act like the continue button.
    QTest::keyClick(&prompt, Qt::Key_Return);
    EXPECT_EQ(controller.idpLookups, QStringList{QStringLiteral("ann@example.com")});
    // While the look-up runs, the animation takes the place of the field.
    EXPECT_TRUE(edit->isHidden());
    EXPECT_FALSE(child<QLabel>(&prompt, "preloaderAnimation")->isHidden());
}

TEST_F(PromptFixture, SsoAnswerStoresTheAddressAndOpensTheWebView)
{
    SSOEmailDialog prompt(nullptr);
    showAndSave(&prompt, QStringLiteral("SSOEmailDialog_lookup"));
    child<QLineEdit>(&prompt, "mailIdEdit")->setText(QStringLiteral("\tann@example.com"));
    child<QPushButton>(&prompt, "continueBtn")->click();
    // The click has only recorded the look-up; the fake answers nothing by itself, so the test
    // plays the service.
    IDPResponse answer;
    answer.IdentityProviderID = "idp-7";
    answer.Response = response(200, 1);
    emit controller.sig_idpInfoReceived(answer);
    QTest::qWait(1);  // queued
    EXPECT_EQ(controller.webViews, QStringList{QStringLiteral("idp-7")});
    EXPECT_FALSE(prompt.isVisible());
    // The address is stored in its trimmed form, without the leading tab.
    EXPECT_EQ(SettingsStores::open(SettingsStores::Store::Default)->value(QStringLiteral("SSOUserEmail")).toString(),
              QStringLiteral("ann@example.com"));
}

TEST_F(PromptFixture, SuccessWhileAnErrorShowsDoesNothing)
{
    SSOEmailDialog prompt(nullptr);
    prompt.show();
    // The error is put up by hand, without a look-up, so that the answer below meets a prompt that
    // already shows a message.
    prompt.displayErrorMessage(QStringLiteral("Invalid Email address"));
    saveScreenshot(&prompt, QStringLiteral("SSOEmailDialog_invalid"));
    IDPResponse answer;
    answer.Response = response(204, 1);
    emit controller.sig_idpInfoReceived(answer);
    QTest::qWait(1);
    EXPECT_TRUE(controller.webViews.isEmpty());
    EXPECT_TRUE(prompt.isVisible());
}

TEST_F(PromptFixture, FailedAnswersShowTheirTextsInBothPrompts)
{
    // Without any HTTP answer the text depends on this machine's network, so the expected one is
    // chosen with the same query.
    const bool online = NetworkInterface::getInstance()->isNetworkAvailable();
    const char *noAnswer = online ? "Login Recovery Failed" : "Unable to connect to the Internet.";
    // The cases cover no answer at all, a refusal with and without a description, a 401 with each
    // prompt's own text, and a 500 whose description must not be shown.
    struct Case {
        ServerResponse answer;
        const char *sso, *forgot;
    } cases[] = {
        {response(0, 0), noAnswer, noAnswer},
        {response(200, 5, "Account locked"), "Account locked", "Account locked"},
        {response(200, 5), "Login Recovery Failed", "Login Recovery Failed"},
        {response(401, 0), "Invalid Email address", "Invalid Username"},
        {response(500, 0, "ignored"), "Login Recovery Failed", "Login Recovery Failed"},
    };
    // New dialogs for each case keep an old banner from passing as the new one. The slots are
    // called directly, so no event loop has to run.
    for (const Case &c : cases) {
        SSOEmailDialog prompt(nullptr);
        ForgotDialog forgot(nullptr);
        IDPResponse idp;
        idp.Response = c.answer;
        prompt.on_idpInfoReceivedComplete(idp);
        forgot.on_passwordLinkComplete(c.answer);
        EXPECT_EQ(banner(&prompt), QLatin1String(c.sso)) << c.answer.HttpResponseCode;
        EXPECT_EQ(banner(&forgot), QLatin1String(c.forgot)) << c.answer.HttpResponseCode;
        // After a failure the field must be there again for another try.
        EXPECT_FALSE(child<QLineEdit>(&forgot, "mailIdEdit")->isHidden());
    }
    EXPECT_TRUE(controller.webViews.isEmpty());
}

TEST_F(PromptFixture, RecoveryLinkSentShowsTheConfirmationUnderTheHomeWindow)
{
    QWidget home;
    // The numbers are used below: x is 300 + 250 - 259 = 291, centred for a width of 518, and
    // bottom() is 100 + 120 - 1 = 219, so y is 219 + 35 = 254.
    home.setGeometry(300, 100, 500, 120);
    QDialog login(&home);
    // Owned by login, which is itself a child of home; the confirmation has to find the home
    // window through this chain.
    auto *forgot = new ForgotDialog(&login);
    forgot->show();
    forgot->move(10, 500);  // dragged away: the confirmation still goes under the home window
    saveScreenshot(forgot, QStringLiteral("ForgotDialog"));
    child<QLineEdit>(forgot, "mailIdEdit")->setText(QStringLiteral("Ann@Example.com"));
    child<QPushButton>(forgot, "submitBtn")->click();
    // Unlike the sign-in name, the address is passed on with its capitals.
    EXPECT_EQ(controller.recoveries, QStringList{QStringLiteral("Ann@Example.com")});

    emit controller.sig_passwordLinkcomplete(response(200, 1));
    // Lets the queued slot run; before that the prompt would still be visible.
    QTest::qWait(1);
    EXPECT_FALSE(forgot->isVisible());
    auto *confirmation = forgot->findChild<LoginPwdRecoveryConfirmationDialog *>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_EQ(confirmation->pos(), QPoint(300 + 250 - 518 / 2, home.geometry().bottom() + 35));
    saveScreenshot(confirmation, QStringLiteral("LoginPwdRecoveryConfirmationDialog"));

    QSignalSpy back(forgot, &ForgotDialog::sig_showLoginWnd);
    emit controller.sig_escapeKeyPressed();  // closes the confirmation first
    // At least one, because the exact number of signals is not part of the check.
    EXPECT_GE(back.count(), 1);
    EXPECT_FALSE(confirmation->isVisible());
}

TEST_F(PromptFixture, EscapeInEitherPromptReturnsToSignIn)
{
    SSOEmailDialog prompt(nullptr);
    ForgotDialog forgot(nullptr);
    // Both prompts are open at once, so each has its own spy and gets its own key press.
    QSignalSpy fromPrompt(&prompt, &SSOEmailDialog::sig_showLoginWnd);
    QSignalSpy fromForgot(&forgot, &ForgotDialog::sig_showLoginWnd);
    showAndSave(&prompt, QStringLiteral("SSOEmailDialog_escape"));
    showAndSave(&forgot, QStringLiteral("ForgotDialog_escape"));
    QTest::keyClick(&prompt, Qt::Key_Escape);
    QTest::keyClick(&forgot, Qt::Key_Escape);
    EXPECT_EQ(fromPrompt.count(), 1);
    EXPECT_EQ(fromForgot.count(), 1);
    // Esc does not reject: the prompts stay until the sign-in dialog takes them down.
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_TRUE(forgot.isVisible());
}
