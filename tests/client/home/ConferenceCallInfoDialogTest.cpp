// The dial-in and call-me dialog against a plain-data controller side.

#include "ConferenceCallInfoDialog.h"
#include "CustomLabel.h"
#include "DialogSupport.h"
#include "FakeConferenceCallSource.h"
#include "HomeTestSupport.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kUs = QStringLiteral("United States, New York");
const QString kCanada = QStringLiteral("Canada, Toronto");
// Long enough that the list has to shorten it, which sets the shown text apart from the full
// location used as the key.
const QString kLong = QStringLiteral("United Kingdom of Great Britain and Northern Ireland, London");

// Holds the controller side as a member, so a dialog opened inside a test body is destroyed before
// the source it points to. Tests change the fields of the source before open(), because the dialog
// takes its starting location from there.
class DialInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A remembered country takes precedence over the primary location, so one left by another
        // test would change what the dialog opens with.
        DialogSupport::settings()->remove(QStringLiteral("ConferenceCountry"));
        source.locations = QStringList{kUs, kLong, kCanada};
        // Only the New York location has a toll-free number; Toronto and London have toll numbers
        // alone, which gives the one-row layouts.
        source.tollFree = {{kUs, QStringLiteral("+1 800 555 0100")}};
        source.toll = {{kUs, QStringLiteral("+1 212 555 0100")}, {kCanada, QStringLiteral("+1 416 555 0100")},
                       {kLong, QStringLiteral("+44 20 5550 0100")}};
        source.primary = kUs;
    }

    std::unique_ptr<ConferenceCallInfoDialog> open()
    {
        auto dialog = std::make_unique<ConferenceCallInfoDialog>(nullptr, &source);
        dialog->show();
        return dialog;
    }

    template <typename T>
    static T *w(QWidget *dialog, const char *name)
    {
        return child<T>(dialog, name);
    }

    static void click(QWidget *dialog, const char *button) { w<QPushButton>(dialog, button)->click(); }

    // Goes the way of a user: switch to the Call Me face, fill in the number, press the call
    // button. Whether the number is accepted is left to the dialog, so refused numbers go through
    // here too.
    static void call(QWidget *dialog, const QString &number)
    {
        click(dialog, "callMeButton");
        w<QLineEdit>(dialog, "callPhoneNumber")->setText(number);
        click(dialog, "callMeButtonPhone");
    }

    FakeConferenceCallSource source;
};

// Checks the static number helpers without a dialog. A number is ten digits in groups of three,
// three and four, with an optional leading 1 or +1.
TEST(PhoneNumber, AcceptedFormsAreSentAsTenDigitsAndShownWithTheCountryCode)
{
    struct Case {
        const char *typed;
        bool accepted;
    };
    // One separator between groups is enough and two are refused. A lone opening bracket passes,
    // but a space between +1 and the bracket does not, nor do spaces around the number, letters,
    // nine digits or a country code other than 1.
    const Case cases[] = {
        {"(212) 555-0199", true},  {"212.555.0199", true},     {"212 555 0199", true},
        {"2125550199", true},      {"12125550199", true},      {"+12125550199", true},
        {"+1(212) 555-0199", true}, {"(212-555-0199", true},   {"+1 (212) 555-0199", false},
        {"212555019", false},      {"22125550199", false},     {"+442125550199", false},
        {"212-555-01a9", false},   {"212--555-0199", false},   {" 2125550199", false},
        {"2125550199 ", false},
    };
    for (const Case &c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        EXPECT_EQ(ConferenceCallInfoDialog::isValidPhoneNumber(typed), c.accepted) << c.typed;
        // The two helpers below are checked for accepted forms; for a refused one there is no
        // expected result.
        if (!c.accepted)
            continue;
        // The last ten digits are compared, so the check holds whether or not a typed country code
        // is still in front: "12125550199" and "2125550199" both end in 2125550199.
        const QString digits = ConferenceCallInfoDialog::phoneDigits(typed);
        EXPECT_EQ(digits.right(10), QStringLiteral("2125550199")) << c.typed;
        EXPECT_EQ(ConferenceCallInfoDialog::displayPhoneNumber(digits), QStringLiteral("1-212-555-0199")) << c.typed;
    }
    // Eight characters are grouped as three, two and three, and what follows them is dropped, so
    // XYZ does not appear.
    EXPECT_EQ(ConferenceCallInfoDialog::groupedMeetingId(QStringLiteral("12345678XYZ")), QStringLiteral("123-45-678"));
}

TEST_F(DialInTest, PrimaryLocationShowsItsNumbersAndCodes)
{
    auto dialog = open();
    EXPECT_EQ(dialog->selectedCountry(), kUs);
    EXPECT_EQ(w<QLabel>(dialog.get(), "countryName")->text(), QStringLiteral("United States"));
    EXPECT_EQ(w<QLabel>(dialog.get(), "tollFree")->text(), QStringLiteral("+1 800 555 0100 (Toll Free) "));
    EXPECT_EQ(w<QLabel>(dialog.get(), "toll")->text(), QStringLiteral("+1 212 555 0100 (Toll) "));
    EXPECT_TRUE(w<QLabel>(dialog.get(), "toll")->isVisible());
    EXPECT_EQ(w<QLabel>(dialog.get(), "conferenceCodeValue")->text(), QStringLiteral("7654321"));
    EXPECT_EQ(w<QLabel>(dialog.get(), "hostCodeValue")->text(), QStringLiteral("424242"));
    EXPECT_EQ(dialog->height(), 380);
    saveScreenshot(dialog.get(), QStringLiteral("dial_in"));
}

// The first row takes the toll number when no toll-free number may be shown, and the second row
// then disappears. Losing that row takes 24 pixels off both the dialog (380 to 356) and the frame
// (214 to 190).
TEST_F(DialInTest, LayoutFollowsTollFreeAndCallMeAvailability)
{
    struct Case {
        const char *name;
        QString location;
        // Zero hides the toll-free number even where the location has one, as in the second row of
        // the table.
        int tollFreeOptions;
        bool callMeTab;
        const char *firstRow;
        bool secondRow;
        int height;
        int frameHeight;
    };
    const Case cases[] = {
        {"us with toll-free", kUs, 1, true, "+1 800 555 0100 (Toll Free) ", true, 380, 214},
        {"us, toll-free hidden by the meeting", kUs, 0, true, "+1 212 555 0100 (Toll) ", false, 356, 190},
        {"canada, toll only", kCanada, 1, true, "+1 416 555 0100 (Toll) ", false, 356, 190},
        {"other country", kLong, 1, false, "+44 20 5550 0100 (Toll) ", false, 339, 194},
    };
    for (const Case &c : cases) {
        source.primary = c.location;
        source.tollFreeOptions = c.tollFreeOptions;
        // A new dialog for each row, since the location and the options are set on the source
        // before it opens.
        auto dialog = open();
        EXPECT_EQ(w<QPushButton>(dialog.get(), "callMeButton")->isVisible(), c.callMeTab) << c.name;
        EXPECT_EQ(w<QLabel>(dialog.get(), "tollFree")->text(), QString::fromLatin1(c.firstRow)) << c.name;
        EXPECT_EQ(w<QLabel>(dialog.get(), "toll")->isVisible(), c.secondRow) << c.name;
        EXPECT_EQ(dialog->height(), c.height) << c.name;
        EXPECT_EQ(child<QFrame>(dialog.get(), "dialInFrame")->height(), c.frameHeight) << c.name;
    }
}

// With dial-out off there is no second face to switch to, so the Dial-In button is disabled as
// well. The dialog is 17 pixels lower than with both faces, 363 instead of 380, the same step as
// from 356 to 339 in the layout table.
TEST_F(DialInTest, WithoutDialOutTheCallMeFaceDoesNotExist)
{
    source.dialOut = false;
    auto dialog = open();
    EXPECT_FALSE(w<QPushButton>(dialog.get(), "callMeButton")->isVisible());
    EXPECT_FALSE(w<QPushButton>(dialog.get(), "dialInButton")->isEnabled());
    EXPECT_EQ(dialog->height(), 363);
}

TEST_F(DialInTest, ListIsSortedByShownTextAndChoosingUsesTheFullLocation)
{
    auto dialog = open();
    auto *list = w<QListWidget>(dialog.get(), "countryListWidget");
    // The assertion stops the test here if an entry is missing, because the item pointers below
    // are used without a check.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), kCanada);
    EXPECT_EQ(list->item(2)->text(), kUs);
    // The long location is shortened on screen ...
    const QListWidgetItem *shortened = list->item(1);
    EXPECT_NE(shortened->text(), kLong);
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(shortened->text().endsWith(QChar(0x2026)));

    click(dialog.get(), "selectCountry");
    // Opening the dialog has already looked up the primary location; clearing the record leaves
    // the look-ups made by the choice.
    source.lookedUp.clear();
    // The slot is called by its name through the meta-object; within one thread it runs before the
    // call returns, so the results can be checked straight away.
    QMetaObject::invokeMethod(dialog.get(), "on_countryListWidget_itemClicked",
                              Q_ARG(QListWidgetItem *, list->item(1)));
    // ... but the look-ups and the saved setting take the full text.
    EXPECT_EQ(dialog->selectedCountry(), kLong);
    for (const QString &asked : source.lookedUp)
        EXPECT_EQ(asked, kLong);
    EXPECT_EQ(w<QLabel>(dialog.get(), "tollFree")->text(), QStringLiteral("+44 20 5550 0100 (Toll) "));
    EXPECT_FALSE(w<QPushButton>(dialog.get(), "callMeButton")->isVisible());
    click(dialog.get(), "saveButton");
    EXPECT_EQ(DialogSupport::settings()->value(QStringLiteral("ConferenceCountry")).toString(), kLong);

    // The remembered location opens the next dialog.
    auto next = open();
    // The source still names New York as primary, so London can only come from the saved setting.
    EXPECT_EQ(next->selectedCountry(), kLong);
}

TEST_F(DialInTest, RememberedLocationWithoutNumbersFallsBackToThePrimary)
{
    // This name is in neither number map, so both look-ups return an empty string and the dialog
    // has to give the location up.
    DialogSupport::settings()->setValue(QStringLiteral("ConferenceCountry"), QStringLiteral("Atlantis"));
    auto dialog = open();
    EXPECT_EQ(dialog->selectedCountry(), kUs);
    // A removed key and an empty value both read back as an empty string, so either way of
    // forgetting the location passes.
    EXPECT_EQ(DialogSupport::settings()->value(QStringLiteral("ConferenceCountry")).toString(), QString());

    source.primary.clear();
    auto empty = open();
    EXPECT_TRUE(empty->selectedCountry().isEmpty());
    // Without any location the Call Me face is still offered; Save leaves the setting alone.
    EXPECT_TRUE(w<QPushButton>(empty.get(), "callMeButton")->isVisible());
    click(empty.get(), "selectCountry");
    click(empty.get(), "saveButton");
    EXPECT_FALSE(DialogSupport::settings()->contains(QStringLiteral("ConferenceCountry")) &&
                 !DialogSupport::settings()->value(QStringLiteral("ConferenceCountry")).toString().isEmpty());
}

// Guards against the height drifting as the list opens and shuts. Three pairs of clicks end with
// the list shut, and the seventh click leaves it open, so Save has to take back both the height of
// the list and the 18 pixels of the chooser.
TEST_F(DialInTest, ChooserReturnsToItsHeightHoweverOftenTheListIsToggled)
{
    auto dialog = open();
    const int before = dialog->height();
    click(dialog.get(), "selectCountry");
    EXPECT_EQ(dialog->height(), before + 18);
    for (int i = 0; i < 3; ++i) {
        click(dialog.get(), "downArrow");
        click(dialog.get(), "downArrow");
    }
    click(dialog.get(), "downArrow");  // saved with the list open
    click(dialog.get(), "saveButton");
    EXPECT_EQ(dialog->height(), before);
}

// Walks one dialog through refusal, calling, cancel, connection and disconnection. The steps build
// on each other: the field keeps its number and the quit spy keeps counting from one step to the
// next.
TEST_F(DialInTest, CallMeStates)
{
    auto dialog = open();
    QSignalSpy quit(dialog.get(), &ConferenceCallInfoDialog::sig_conferenceCallInfoQuit);

    // Refused: the error strip, nothing sent.
    call(dialog.get(), QStringLiteral("+44 20 5550"));
    EXPECT_TRUE(child<QFrame>(dialog.get(), "errorFrame")->isVisible());
    EXPECT_TRUE(source.calls.isEmpty());
    EXPECT_EQ(dialog->callMeState(), ConferenceCallInfoDialog::kIdle);

    // Accepted: one request, one timer, the calling panel, even when pressed twice.
    // The first edit clears the strip (and, with it, one character).
    w<QLineEdit>(dialog.get(), "callPhoneNumber")->clear();
    EXPECT_FALSE(child<QFrame>(dialog.get(), "errorFrame")->isVisible());
    w<QLineEdit>(dialog.get(), "callPhoneNumber")->setText(QStringLiteral("(212) 555-0199"));
    click(dialog.get(), "callMeButtonPhone");
    click(dialog.get(), "callMeButton");
    // The same number exists in three forms: ten bare digits go to the service, the calling panel
    // shows it with the country code, and the source remembers it as it was typed.
    EXPECT_EQ(source.calls, QStringList{QStringLiteral("2125550199")});
    EXPECT_EQ(dialog->callMeState(), ConferenceCallInfoDialog::kCalling);
    EXPECT_TRUE(dialog->callMeTimerRunning());
    EXPECT_EQ(w<QLabel>(dialog.get(), "connectingPhoneNumber")->text(), QStringLiteral("1-212-555-0199"));
    EXPECT_EQ(source.phone, QStringLiteral("(212) 555-0199"));
    saveScreenshot(dialog.get(), QStringLiteral("dial_in_calling"));

    // Cancel before the service connected: hang up participant 0.
    click(dialog.get(), "cancelButton");
    // The source reports host participant 0 until a test sets another number, and that is the id
    // the hang-up carries.
    EXPECT_EQ(source.hangUps, QStringList{QStringLiteral("0")});
    EXPECT_EQ(dialog->callMeState(), ConferenceCallInfoDialog::kIdle);
    EXPECT_FALSE(dialog->callMeTimerRunning());
    EXPECT_FALSE(dialog->animationRunning());

    // Connected while the Call Me face shows: the connected panel, then the dialog asks to close.
    click(dialog.get(), "callMeButtonPhone");
    dialog->updateConferenceCallInfoDialog(true);
    EXPECT_EQ(dialog->callMeState(), ConferenceCallInfoDialog::kConnected);
    // Made from the session id 12345678 of the source, grouped three, two, three.
    EXPECT_EQ(w<QLabel>(dialog.get(), "connectedLabel")->text(), QStringLiteral("123-45-678"));
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(dialog->animationRunning());

    // The host's line goes: back to the form, and the hidden dialog asks again to be closed.
    dialog->updateConferenceCallInfoDialog(false);
    EXPECT_EQ(dialog->callMeState(), ConferenceCallInfoDialog::kIdle);
    EXPECT_EQ(quit.count(), 2);
}

// Covers the end of the waiting time. The wait is cut to 50 ms, and the call is left running while
// the other face is in front.
TEST_F(DialInTest, UnansweredCallReturnsToTheFormWithoutHangingUp)
{
    auto dialog = open();
    dialog->setCallMeWaitMs(50);
    call(dialog.get(), QStringLiteral("2125550199"));
    click(dialog.get(), "dialInButton");  // the call goes on behind the Dial-In face
    ASSERT_TRUE(waitUntil([&] { return dialog->callMeState() == ConferenceCallInfoDialog::kIdle; }, 5000));
    // The Call Me face comes forward by itself although Dial-In was chosen last, so the user sees
    // that the call has ended.
    EXPECT_TRUE(child<QFrame>(dialog.get(), "callMeFrame")->isVisible());
    EXPECT_EQ(source.icons, QList<int>{1});
    EXPECT_TRUE(source.hangUps.isEmpty());
    EXPECT_FALSE(dialog->animationRunning());
}

TEST_F(DialInTest, ConnectedWhileDialInShowsKeepsTheDialogOpen)
{
    auto dialog = open();
    QSignalSpy quit(dialog.get(), &ConferenceCallInfoDialog::sig_conferenceCallInfoQuit);
    // Reported without any call having been placed from this dialog, as when the line was
    // connected elsewhere.
    dialog->updateConferenceCallInfoDialog(true);
    EXPECT_EQ(dialog->callMeState(), ConferenceCallInfoDialog::kConnected);
    // The request to close belongs to a connection seen from the Call Me face; a user reading the
    // dial-in numbers keeps the window.
    EXPECT_EQ(quit.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    click(dialog.get(), "callMeButton");
    EXPECT_TRUE(child<QFrame>(dialog.get(), "callConnectedFrame")->isVisible());
    saveScreenshot(dialog.get(), QStringLiteral("dial_in_connected"));
    // Disconnect hangs up the host's line and keeps the panel until the details say so.
    source.hostParticipant = 77;
    click(dialog.get(), "disconnectButton");
    // The id is read when the button is pressed: 77 was set after the connection was reported.
    EXPECT_EQ(source.hangUps, QStringList{QStringLiteral("77")});
    EXPECT_TRUE(child<QFrame>(dialog.get(), "callConnectedFrame")->isVisible());
}

TEST_F(DialInTest, EditAfterARefusedNumberRemovesOneCharacterAndRemembersTheTypedText)
{
    auto dialog = open();
    call(dialog.get(), QStringLiteral("12345"));
    auto *field = w<QLineEdit>(dialog.get(), "callPhoneNumber");
    // The key first makes the text 123456, which is what gets remembered; then the edit clears the
    // refusal and takes the last character off again, leaving 12345 in the field.
    QTest::keyClick(field, Qt::Key_6);
    EXPECT_EQ(field->text(), QStringLiteral("12345"));
    EXPECT_EQ(source.phone, QStringLiteral("123456"));
    EXPECT_EQ(dialog->height(), 284);
}

TEST_F(DialInTest, EscapeWhileCallingHangsUpAndLeaves)
{
    auto dialog = open();
    QSignalSpy quit(dialog.get(), &ConferenceCallInfoDialog::sig_conferenceCallInfoQuit);
    QSignalSpy join(dialog.get(), &ConferenceCallInfoDialog::sig_conferenceCallInfoJoin);
    call(dialog.get(), QStringLiteral("2125550199"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers the key before it returns, so the hang-up and the signals can be
    // checked without waiting.
    QCoreApplication::sendEvent(dialog.get(), &escape);
    EXPECT_EQ(source.hangUps.size(), 1);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    // Leaving in the middle of a call must not be reported as joining.
    EXPECT_EQ(join.count(), 0);
}

TEST(CustomLabelTest, EveryReleaseIsOneClickAndIsConsumed)
{
    CustomLabel label;
    label.resize(40, 20);
    // The link gives QLabel something to activate. If a release were passed on to the base class,
    // linkActivated could fire beside the label's own click signal.
    label.setText(QStringLiteral("<a href=\"x\">link</a>"));
    label.show();
    QSignalSpy clicks(&label, &CustomLabel::sig_labelClick);
    QSignalSpy links(&label, &QLabel::linkActivated);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(&label, button, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(&label, button, Qt::NoModifier, QPoint(5, 5));
    }
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(links.count(), 0);
    // Moving the pointer without a button adds no click.
    QTest::mouseMove(&label, QPoint(8, 8));
    EXPECT_EQ(clicks.count(), 3);
}

}  // namespace
