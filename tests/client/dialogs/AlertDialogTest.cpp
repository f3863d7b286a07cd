/*
 * Drives a real alert dialog through its setters, clicks and key presses, then reads the result
 * back from its child widgets, found by object name. Each test builds its own dialog, so no layout
 * carries over from one to the next. Most configure it before reading button state, tooltips and
 * label text; the modal test must queue its click before exec(), because exec() does not return
 * until the dialog finishes.
 */
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "AlertDialog.h"
#include "DialogTestSupport.h"

namespace {
QPushButton *button(AlertDialog &alert, const char *name)
{
    return child<QPushButton>(&alert, name);
}
}  // namespace

TEST(AlertDialog, CentreButtonAcceptsAndCloseButtonRejectsAModalRun)
{
    // Both ways out of the same layout are tried, with a fresh dialog for each: centerButton must
    // make exec() return 1 (accepted), closeButton 0 (rejected).
    for (const char *name : {"centerButton", "closeButton"}) {
        AlertDialog alert(nullptr);
        alert.setTitle(QStringLiteral("Please wait..."));
        alert.setDescription(QStringLiteral("Connecting"));
        alert.isCenterButton(true);
        // The zero timer fires only once exec() runs its event loop, so the click reaches an open
        // dialog. If the click did not end the dialog, exec() would go on waiting and the test
        // would hang.
        QTimer::singleShot(0, &alert, [&] {
            saveScreenshot(&alert, QStringLiteral("AlertDialog_centre"));
            button(alert, name)->click();
        });
        EXPECT_EQ(alert.exec(), QString(name) == QLatin1String("centerButton") ? 1 : 0) << name;
        // isHidden() is used because the dialog has closed by now: isVisible() would be false for
        // every child, whether or not the layout hid it.
        EXPECT_TRUE(button(alert, "okButton")->isHidden());
        EXPECT_TRUE(button(alert, "cancelButton")->isHidden());
    }
}

TEST(AlertDialog, EscapeOnlySignalsAndCloseRequestsAreRefused)
{
    AlertDialog alert(nullptr);
    alert.setImage(ALERT_WARNING);
    alert.isCenterButton(false);
    alert.show();
    QSignalSpy esc(&alert, &AlertDialog::sig_handleEscKeyOnAlert);
    QTest::keyClick(&alert, Qt::Key_Escape);
    // A second, ordinary key shows that the signal belongs to Escape alone: the count stays at 1
    // after both presses.
    QTest::keyClick(&alert, Qt::Key_A);
    EXPECT_EQ(esc.count(), 1);
    EXPECT_TRUE(alert.isVisible());
    // close() returns false when the widget refuses the close event, so the dialog has to remain
    // on screen.
    EXPECT_FALSE(alert.close());
    EXPECT_TRUE(alert.isVisible());
    saveScreenshot(&alert, QStringLiteral("AlertDialog_default"));
}

TEST(AlertDialog, EmptyTitleMovesTheDescriptionUpEachTime)
{
    AlertDialog alert(nullptr);
    auto *description = child<QLabel>(&alert, "description");
    const int y = description->y();
    alert.setTitle(QString());
    // The repeated call checks that the shift does not add up. From y = 100 the label must end at
    // 60 after both calls, not at 20.
    alert.setTitle(QString());
    EXPECT_EQ(description->y(), y - 40);
}

TEST(AlertDialog, OutOfRangeImageKeepsTheIcon)
{
    AlertDialog alert(nullptr);
    alert.setImage(ALERT_WARNING);
    // The style is saved after a valid image is set and checked for its icon name, so the later
    // comparison cannot pass merely because both strings are empty.
    const QString style = button(alert, "displayImage")->styleSheet();
    EXPECT_TRUE(style.contains(QLatin1String("ic_warning.png")));
    alert.setImage(static_cast<AlertType>(6));
    EXPECT_EQ(button(alert, "displayImage")->styleSheet(), style);
}

TEST(AlertDialog, RetryLayoutAfterThreeAttemptsOffersPhoneDialIn)
{
    AlertDialog alert(nullptr, 184, 450);
    alert.setConnectionFailedLayout(2, 3, true, false);
    alert.show();
    saveScreenshot(&alert, QStringLiteral("AlertDialog_connectionFailed"));
    QPushButton *centre = button(alert, "centerButton");
    EXPECT_FALSE(centre->isHidden());
    EXPECT_EQ(centre->toolTip(), QStringLiteral("Switch to Phone Dial-In"));
    EXPECT_TRUE(centre->styleSheet().contains(QLatin1String("switch_phone_dialin.png")));
    EXPECT_TRUE(button(alert, "okButton")->isHidden());
    EXPECT_EQ(child<QLabel>(&alert, "alertTitle")->text(), QStringLiteral("Your connection has failed"));
    const QStringList lines = child<QLabel>(&alert, "description")->text().split(QLatin1Char('\n'));
    // ASSERT stops the test here if the text does not split into two lines, which keeps lines[1]
    // below from indexing past the end.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("We attempted to connect you to integrated computer audio."));
    EXPECT_EQ(lines[1], QStringLiteral("3 failed attempt."));
}

TEST(AlertDialog, PoorNetworkLayoutChoosesTheSubjectsButtons)
{
    struct Case {
        bool audio, video;
        const char *okTip;
        bool cancelShown;
    } cases[] = {
        {true, false, "Continue with Computer Audio", true},
        {true, true, "Continue with Computer Audio and Video", true},
        {false, true, "Continue with Computer Video", false},
    };
    // Cancel, offering the phone, is expected whenever audio is involved; with video alone only OK
    // remains, so the cancel tooltip is checked just for the first two cases.
    for (const Case &c : cases) {
        AlertDialog alert(nullptr, c.cancelShown ? 217 : 185, 450);
        alert.setConnectionFailedLayout(1, 0, c.audio, c.video);
        EXPECT_EQ(button(alert, "okButton")->toolTip(), QLatin1String(c.okTip));
        EXPECT_EQ(!button(alert, "cancelButton")->isHidden(), c.cancelShown) << c.okTip;
        if (c.cancelShown) {
            EXPECT_EQ(button(alert, "cancelButton")->toolTip(), QStringLiteral("Switch to Phone Dial-In"));
        }
    }
}

// The centre button lies over OK and Cancel: exactly one of the two sets shows.
TEST(AlertDialog, OneButtonSetShowsAtATime)
{
    AlertDialog alert(nullptr);
    alert.show();
    auto shown = [&](const char *name) { return !button(alert, name)->isHidden(); };
    EXPECT_TRUE(shown("okButton") && shown("cancelButton") && !shown("centerButton")) << "before a caller picks";
    // Switching to the centre button and back proves that each call both shows its own set and
    // hides the other.
    alert.isCenterButton(true);
    EXPECT_TRUE(!shown("okButton") && !shown("cancelButton") && shown("centerButton"));
    alert.isCenterButton(false);
    EXPECT_TRUE(shown("okButton") && shown("cancelButton") && !shown("centerButton"));
}

TEST(AlertDialog, SaveCloseLayoutKeepsTheDialogOpenOnClose)
{
    AlertDialog alert(nullptr);
    alert.setSaveCloseButtons();
    alert.show();
    QSignalSpy esc(&alert, &AlertDialog::sig_handleEscKeyOnAlert);
    // Watching rejected() as well separates this layout from the centre one, where the same close
    // button ends the dialog: here it only emits the Escape signal.
    QSignalSpy rejected(&alert, &QDialog::rejected);
    button(alert, "closeButton")->click();
    EXPECT_EQ(esc.count(), 1);
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(alert.isVisible());
    // Only the text and the two buttons of this layout are on it.
    for (const char *name : {"alertTitle", "displayImage", "centerButton"})
        EXPECT_TRUE(alert.findChild<QWidget *>(QLatin1String(name))->isHidden()) << name;
    EXPECT_FALSE(button(alert, "okButton")->isHidden());
    EXPECT_FALSE(button(alert, "cancelButton")->isHidden());
    saveScreenshot(&alert, QStringLiteral("AlertDialog_saveClose"));
}

TEST(AlertDialog, ServiceTextIsShownAsPlainText)
{
    AlertDialog alert(nullptr);
    // With Qt::PlainText the label shows the tag as literal characters, so the img source is not
    // loaded.
    alert.setDescription(QStringLiteral("<img src=\"http://127.0.0.1/x.png\">Invalid Meeting"));
    EXPECT_EQ(child<QLabel>(&alert, "description")->textFormat(), Qt::PlainText);
}
