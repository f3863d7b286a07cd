/*
 * Exercises the smaller dialogs and popups one at a time: each test builds one on the stack,
 * presses its buttons or keys and counts the signals that come out. The main thing checked is who
 * closes the window, as some hide themselves and others only signal and stay visible for their
 * listener. Where a fake controller is present, its signals act as the application-wide Esc hot
 * key or the request to hide all windows, next to ordinary key events sent to the widget.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "ChatSymbols.h"
#include "CustomizeConfCall.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "HangupCall.h"
#include "MeetingInvite.h"
#include "QuickTourDialog.h"
#include "RemoveParticipantConfirmation.h"
#include "SettingsStores.h"
#include "VideoAccessConfirmationDialog.h"
#include "WebViewSSOMac.h"

namespace {
// Opens the store anew on each call and returns the raw value. An invalid QVariant means that the
// entry does not exist, which toBool() alone could not tell from false.
QVariant storedQuickTour()
{
    return SettingsStores::open(SettingsStores::Store::Default)->value(QStringLiteral("ShowQuickTourOnStart"));
}
}  // namespace

TEST(QuickTourDialog, CheckBoxFollowsAndWritesTheSetting)
{
    FakeDialogController controller;
    SettingsStores::open(SettingsStores::Store::Default)->remove(QStringLiteral("ShowQuickTourOnStart"));
    QuickTourDialog tour(nullptr);
    auto *box = child<QCheckBox>(&tour, "showMessageOnStartCheckBox");
    EXPECT_FALSE(box->isChecked());
    // Building the dialog must only read the setting; a default written back here would make the
    // entry valid.
    EXPECT_FALSE(storedQuickTour().isValid());
    tour.show();
    saveScreenshot(&tour, QStringLiteral("QuickTourDialog"));

    QSignalSpy updated(&tour, &QuickTourDialog::sig_updateQuickTourSetting);
    tour.setShowOnStartChecked(true);
    EXPECT_TRUE(storedQuickTour().toBool());
    ASSERT_EQ(updated.count(), 1);
    // takeFirst() also empties the spy again.
    EXPECT_TRUE(updated.takeFirst().at(0).toBool());
    // The call above has ticked the box, so this click unticks it and must store false.
    box->click();
    EXPECT_FALSE(storedQuickTour().toBool());

    QSignalSpy closed(&tour, &QuickTourDialog::sig_closeQuickTourDialog);
    QTest::keyClick(&tour, Qt::Key_Escape);
    child<QPushButton>(&tour, "closeButton")->click();
    emit controller.sig_escapeKeyPressed();
    // Key, button and hot key each signal once, and none of them hides the tour; that is left to
    // the listener.
    EXPECT_EQ(closed.count(), 3);
    EXPECT_TRUE(tour.isVisible());
}

TEST(HangupCall, ChoicesHideAndSignalEscapeClosesAndTheMenuDoesNotDrag)
{
    HangupCall menu(nullptr);
    menu.move(50, 60);
    menu.show();
    saveScreenshot(&menu, QStringLiteral("HangupCall"));
    dragBy(&menu, QPoint(40, 40));
    EXPECT_EQ(menu.pos(), QPoint(50, 60));

    QSignalSpy endCall(&menu, &HangupCall::sig_endCall);
    QSignalSpy endMeeting(&menu, &HangupCall::sig_endConfLogout);
    QSignalSpy closeMenu(&menu, &HangupCall::sig_closeHangupCall);
    // Return on the button is enough to choose it. The menu hides after a choice, so it is shown
    // again before each further step.
    QTest::keyClick(child<QPushButton>(&menu, "hangupMyCallButton"), Qt::Key_Return);
    EXPECT_EQ(endCall.count(), 1);
    EXPECT_FALSE(menu.isVisible());

    menu.show();
    child<QPushButton>(&menu, "endMyMeetingButton")->click();
    EXPECT_EQ(endMeeting.count(), 1);

    menu.show();
    QTest::keyClick(&menu, Qt::Key_A);
    EXPECT_TRUE(menu.isVisible());
    QTest::keyClick(&menu, Qt::Key_Escape);
    // The spy has been watching since before the two choices, so a count of one also proves that
    // neither they nor the A key asked for the menu to be closed.
    EXPECT_EQ(closeMenu.count(), 1);
    EXPECT_FALSE(menu.isVisible());
}

TEST(VideoAccessConfirmationDialog, OpensCentredUnderItsParentAndEscapeAccepts)
{
    FakeDialogController controller;
    QWidget home;
    home.setGeometry(600, 200, 300, 100);
    home.show();
    VideoAccessConfirmationDialog dialog(&home);
    // The parent's middle is 600 + 300 / 2 = 750, less 228 gives x = 522. QRect::bottom() is top +
    // height - 1, here 299, so y = 334.
    EXPECT_EQ(dialog.pos(), QPoint(600 + 150 - 228, home.geometry().bottom() + 35));
    // exec() blocks in its own event loop, so the key press has to be queued beforehand. The timer
    // fires once that loop runs and the dialog is open; the captured locals are still alive then.
    QTimer::singleShot(0, &dialog, [&] {
        saveScreenshot(&dialog, QStringLiteral("VideoAccessConfirmationDialog"));
        QApplication::setActiveWindow(&dialog);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    // 1 is QDialog::Accepted. A plain QDialog answers Esc with reject() and 0, so the dialog has
    // to override that.
    EXPECT_EQ(dialog.exec(), 1);
    QTimer::singleShot(0, &dialog, [&] { emit controller.sig_escapeKeyPressed(); });
    EXPECT_EQ(dialog.exec(), 1);
}

TEST(MeetingInvite, CopiesAndClosesOnlyWhenTheNoticeCloses)
{
    FakeDialogController controller;
    MeetingInvite invite(nullptr);
    invite.setInviteText(QStringLiteral("https://kelmora.example/m/42"), QStringLiteral("Join my meeting\nhttps://kelmora.example/m/42"));
    // Shortens the notice shown after copying, because the destroy signal below comes only when it
    // closes.
    invite.setToastInterval(30);
    invite.show();
    saveScreenshot(&invite, QStringLiteral("MeetingInvite"));
    QSignalSpy destroy(&invite, &MeetingInvite::sig_destroyMeetingInvite);

    child<QPushButton>(&invite, "meetingLinkButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://kelmora.example/m/42"));
    EXPECT_FALSE(invite.isVisible());
    // The signal must wait for the notice. The test returns to the event loop only in
    // destroy.wait(), so these zero counts do not race against the 30 ms.
    EXPECT_EQ(destroy.count(), 0);
    // Hidden: the global Esc hot key leaves it alone.
    emit controller.sig_escapeKeyPressed();
    EXPECT_EQ(destroy.count(), 0);
    ASSERT_TRUE(destroy.wait(2000));

    // The invite is a local object and nobody acts on its destroy signal here, so the second
    // button can still be used although the dialog is hidden.
    child<QPushButton>(&invite, "fullInviteButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Join my meeting\nhttps://kelmora.example/m/42"));
}

TEST(CustomizeConfCall, ShowsTheHostsTextAsPlainTextAndEveryCloseFinishesWithZero)
{
    FakeDialogController controller;
    const QString text = QStringLiteral("Dial 555-0100\n<b>PIN</b> <img src=\"http://127.0.0.1/x.png\">");
    CustomizeConfCall dialog(nullptr, text);
    // Equal text proves that the markup was not interpreted: as rich text the tags would vanish
    // from toPlainText() and the image would be looked up.
    EXPECT_EQ(child<QTextEdit>(&dialog, "textEdit")->toPlainText(), text);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    saveScreenshot(&dialog, QStringLiteral("CustomizeConfCall"));
    child<QPushButton>(&dialog, "closeButton")->click();
    // Each way of closing hides the dialog, so it has to be shown again before the next one.
    dialog.show();
    emit controller.sig_escapeKeyPressed();
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 3);
    for (const auto &call : finished)
        EXPECT_EQ(call.at(0).toInt(), 0);
}

TEST(ChatSymbols, EscapeAsksToBeRemovedAndHideAllIsFollowed)
{
    FakeDialogController controller;
    ChatSymbols legend(nullptr);
    legend.move(40, 40);
    legend.show();
    saveScreenshot(&legend, QStringLiteral("ChatSymbols"));
    QSignalSpy hidden(&legend, &ChatSymbols::sig_chatSymbolsHidden);
    QTest::keyClick(&legend, Qt::Key_Escape);
    EXPECT_EQ(hidden.count(), 1);
    // Esc only asks for removal; the legend does not hide itself.
    EXPECT_TRUE(legend.isVisible());

    // The argument carries the meaning: false hides the legend, true brings it back, and the
    // position must survive the round trip.
    emit controller.sig_unhideAllWindows(false);
    EXPECT_FALSE(legend.isVisible());
    emit controller.sig_unhideAllWindows(true);
    EXPECT_TRUE(legend.isVisible());
    EXPECT_EQ(legend.pos(), QPoint(40, 40));
}

TEST(RemoveParticipantConfirmation, NamesTheParticipantAndSignalsOncePerButton)
{
    RemoveParticipantConfirmation popup(nullptr);
    // Long enough to be cut, so the question has to end with an ellipsis directly before the fixed
    // words.
    popup.setParticipantName(QStringLiteral("Maximilian Alexander Featherstonehaugh-Worthington the Third"));
    const QString question = child<QLabel>(&popup, "label_2")->text();
    EXPECT_TRUE(question.startsWith(QStringLiteral("Please confirm you want to remove\r\n")));
    EXPECT_TRUE(question.endsWith(QChar(0x2026) + QStringLiteral(" from this meeting.")));
    popup.show();
    saveScreenshot(&popup, QStringLiteral("RemoveParticipantConfirmation"));

    QSignalSpy accepted(&popup, &RemoveParticipantConfirmation::sig_accetPartRemove);
    QSignalSpy rejected(&popup, &RemoveParticipantConfirmation::sig_removePartRejected);
    child<QPushButton>(&popup, "confirmButton")->click();
    EXPECT_EQ(accepted.count(), 1);
    child<QPushButton>(&popup, "cancelButton")->click();
    child<QPushButton>(&popup, "closeButton")->click();
    // Cancel and close share one signal, hence two. No button hides the popup; that is up to the
    // listener.
    EXPECT_EQ(rejected.count(), 2);
    // QWidget::close() returns false when the close event is ignored, so the popup cannot be
    // closed from outside this way.
    EXPECT_FALSE(popup.close());
    EXPECT_TRUE(popup.isVisible());

    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
    // Esc is the silent way out: it hides the popup without counting as an answer of either kind.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(rejected.count(), 2);
}

TEST(WebViewSSOMac, SignOnAddressEncodesEveryValue)
{
    // The last value holds characters with a meaning in an address. Unencoded, its & would start a
    // fourth query item and its # would cut off the rest as a fragment.
    const QString address = WebViewSSOMac::loginPageAddress(QStringLiteral("https://sso.kelmora.example/login"),
                                                            QStringLiteral("tok>?"), QStringLiteral("ann@example.com"),
                                                            QStringLiteral("idp&IDPToken=evil #x"));
    const QUrlQuery query{QUrl(address)};
    EXPECT_EQ(query.queryItems().size(), 3);
    // Asking for the fully encoded form and decoding it once gives the exact value; the default
    // form is already partly decoded.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("IDP"), QUrl::FullyEncoded).toUtf8()),
              QStringLiteral("idp&IDPToken=evil #x"));
    // "tok>?" is dG9rPj8= in Base64. The closing = is a delimiter in queries, so percent decoding
    // has to come first and Base64 second.
    EXPECT_EQ(QByteArray::fromBase64(QUrl::fromPercentEncoding(
                                         query.queryItemValue(QStringLiteral("IDPToken"), QUrl::FullyEncoded).toUtf8())
                                         .toLatin1()),
              QByteArray("tok>?"));
    EXPECT_TRUE(address.startsWith(QStringLiteral("https://sso.kelmora.example/login?IDPToken=")));
}
