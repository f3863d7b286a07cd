/*
 * Drives a BillingCodeDialog through its named child widgets and checks the twenty-digit limit,
 * the error label and the result of the modal run. Tests that count clear requests create a
 * FakeDialogController before the dialog, because its constructor registers it as the controller
 * behind the dialogs. Where exec() blocks, a zero timer queued beforehand does the click or emits
 * the signal once the modal loop runs.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BillingCodeDialog.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"

namespace {
const QString kTooLong = QStringLiteral("  Billing code must be numeric only.\n  Max 20 characters.");

// Gives an empty string for no error. isHidden() looks at the label's own hidden state, so this
// also works on a dialog that was never shown, where isVisible() would be false either way.
QString shownError(BillingCodeDialog &dialog)
{
    auto *text = child<QLabel>(&dialog, "errorText");
    return text->isHidden() ? QString() : text->text();
}
}  // namespace

TEST(BillingCodeDialog, TwentyDigitsAreAcceptedAndTheTwentyFirstIsRemoved)
{
    FakeDialogController controller;
    BillingCodeDialog dialog(nullptr);
    auto *edit = child<QLineEdit>(&dialog, "billingCodeEdit");
    QTest::keyClicks(edit, QStringLiteral("12a 34"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));

    edit->setText(QString(20, QLatin1Char('7')));
    EXPECT_EQ(shownError(dialog), QString());
    // Twenty sevens fit without an error; the 8 would be the twenty-first digit, so it is taken
    // out again and the text stays as it was.
    QTest::keyClick(edit, Qt::Key_8);
    EXPECT_EQ(edit->text(), QString(20, QLatin1Char('7')));
    EXPECT_EQ(shownError(dialog), kTooLong);
    dialog.show();
    saveScreenshot(&dialog, QStringLiteral("BillingCodeDialog_tooLong"));

    // Queued before exec(), which does not return until the dialog is done.
    QTimer::singleShot(0, &dialog, [&] { child<QPushButton>(&dialog, "submitButton")->click(); });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(dialog.billingCode, QString(20, QLatin1Char('7')));
    EXPECT_EQ(controller.clearRequestCount, 0);
}

TEST(BillingCodeDialog, PastedOverlongCodeIsCutBackToTwentyDigits)
{
    BillingCodeDialog dialog(nullptr);
    auto *edit = child<QLineEdit>(&dialog, "billingCodeEdit");
    edit->setText(QString(25, QLatin1Char('1')));
    // Each removal changes the text and runs the check again.
    EXPECT_EQ(edit->text().size(), 20);
    EXPECT_EQ(shownError(dialog), kTooLong);
}

TEST(BillingCodeDialog, EmptySubmitShowsTheErrorUntilTheTextChanges)
{
    BillingCodeDialog dialog(nullptr);
    dialog.show();
    child<QPushButton>(&dialog, "submitButton")->click();
    EXPECT_EQ(shownError(dialog), QStringLiteral("  Billing code cannot be empty."));
    EXPECT_TRUE(dialog.isVisible());
    auto *edit = child<QLineEdit>(&dialog, "billingCodeEdit");
    EXPECT_TRUE(edit->styleSheet().contains(QLatin1String("rgb(189, 84, 101)")));
    saveScreenshot(&dialog, QStringLiteral("BillingCodeDialog_empty"));
    QTest::keyClick(edit, Qt::Key_5);
    EXPECT_EQ(shownError(dialog), QString());
    EXPECT_FALSE(edit->styleSheet().contains(QLatin1String("rgb(189, 84, 101)")));
}

TEST(BillingCodeDialog, CloseAndHotKeyRejectAndClearTheRequestFlag)
{
    FakeDialogController controller;
    for (bool hotKey : {false, true}) {
        BillingCodeDialog dialog(nullptr);
        QTimer::singleShot(0, &dialog, [&] {
            saveScreenshot(&dialog, QStringLiteral("BillingCodeDialog_modal"));
            if (hotKey)
                emit controller.sig_escapeKeyPressed();
            else
                child<QPushButton>(&dialog, "closeButton")->click();
        });
        EXPECT_EQ(dialog.exec(), 0);
    }
    // The counter runs over both passes: one clear for the close button and one for the hot key.
    EXPECT_EQ(controller.clearRequestCount, 2);
}
