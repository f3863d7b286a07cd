/*
 * Checks the short-lived notices and the busy indicator: the texts they choose, where they place
 * themselves and what happens when their timer fires. Text tests fill a toast and read its labels,
 * and timer tests pass a very short lifetime and wait for the closing signal. The toast types end
 * differently, since one hides itself while another stays visible until its owner acts. Expected
 * positions and cut texts are worked out from the widgets' own fonts and sizes or from the screen,
 * so most do not depend on the machine.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTest>

#include "DialogTestSupport.h"
#include "GenericToastDialog.h"
#include "PreloaderDialog.h"
#include "ToastDialog.h"
#include "ToastMessage.h"

namespace {
// Lifetime given to a toast whose timer is under test.
constexpr int kShortMs = 30;
// Upper bound only: QSignalSpy::wait() returns as soon as the signal arrives, so a generous value
// costs time only on failure.
constexpr int kWaitMs = 2000;

QString labelText(QWidget *toast, const char *name)
{
    return child<QLabel>(toast, name)->text();
}
}  // namespace

TEST(ToastDialog, SeveralJoinedCountsTheOthers)
{
    // The text shows the count less one: 2 gives "1 participant" in the singular, 3 gives "2
    // participants".
    struct Case {
        int count;
        const char *text;
    } cases[] = {{2, "1 participant"}, {3, "2 participants"}};
    for (const Case &c : cases) {
        ToastDialog toast(nullptr, 36);
        // The message is taken by non-const reference, so even an unused one needs a variable.
        QString none;
        toast.setToastType(2, QString(), c.count, none, false, QString());
        EXPECT_EQ(labelText(&toast, "participant"), QLatin1String(c.text));
        EXPECT_EQ(labelText(&toast, "participantStatic"), QStringLiteral(" have joined."));
        EXPECT_TRUE(toast.isMultipleJoinOrFileToast());
    }
}

TEST(ToastDialog, LongNameIsElidedAndTheSentenceFollowsIt)
{
    ToastDialog toast(nullptr, 36);
    QString none;
    // Type 1 announces a single person by name, so the count of 0 plays no part in the text.
    toast.setToastType(1, QStringLiteral("Bartholomew Montgomery-Smythe"), 0, none, false, QStringLiteral("7"));
    toast.show();
    saveScreenshot(&toast, QStringLiteral("ToastDialog_joined"));
    auto *name = child<QLabel>(&toast, "participant");
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    const int advance = QFontMetrics(name->font()).horizontalAdvance(name->text());
    // Keeps the name within its limit. Without the cut, the sentence placed after it would move
    // right by the full width of the name.
    ASSERT_LT(advance, 70);
    // The sentence starts where the drawn name ends, not at the right edge of the name's label, so
    // a short name leaves no gap.
    EXPECT_EQ(child<QLabel>(&toast, "participantStatic")->x(), name->x() + advance);
    EXPECT_EQ(labelText(&toast, "participantStatic"), QStringLiteral(" has joined."));
}

TEST(ToastDialog, ChatPreviewIsWholeOrElidedByHeightAndLineFeeds)
{
    // The flag tells which path is expected. At height 60 two lines are shown whole, and at 40 the
    // four lines are elided. At 70 "short" takes the eliding path as well, but it fits into 495 px
    // and comes out unchanged.
    struct Case {
        int height;
        const char *message;
        bool whole;
    } cases[] = {
        {60, "line one\nline two", true},
        {40, "a\nb\nc\nd", false},
        {70, "short", false},
    };
    for (const Case &c : cases) {
        ToastDialog toast(nullptr, c.height);
        QString message = QLatin1String(c.message);
        toast.setToastType(3, QStringLiteral("Ann"), 0, message, false, QStringLiteral("4"));
        const QString shown = child<QTextEdit>(&toast, "chatText")->toPlainText();
        if (c.whole) {
            EXPECT_EQ(shown, message) << c.message;
        } else {
            const QString elided = QFontMetrics(child<QTextEdit>(&toast, "chatText")->font())
                                       .elidedText(message, Qt::ElideRight, 495);
            // toPlainText() returns line separators as line feeds, so the expected text needs the
            // same replacement before the two can be compared.
            EXPECT_EQ(shown, QString(elided).replace(QChar::LineSeparator, QLatin1Char('\n'))) << c.message;
        }
    }
}

TEST(ToastDialog, TabsBecomeSpacesInTheCallersTextAndMarkupStaysText)
{
    ToastDialog toast(nullptr, 52);
    QString message = QStringLiteral("a\tb <img src=\"http://127.0.0.1/x.png\"><b>c</b>");
    toast.setToastType(3, QStringLiteral("<b>Bob</b>"), 0, message, true, QStringLiteral("9"));
    toast.show();
    saveScreenshot(&toast, QStringLiteral("ToastDialog_chat"));
    // The toast writes into the caller's string: the tab is now four spaces, and the tags are
    // still there as typed.
    EXPECT_EQ(message, QStringLiteral("a    b <img src=\"http://127.0.0.1/x.png\"><b>c</b>"));
    EXPECT_EQ(child<QTextEdit>(&toast, "chatText")->toPlainText(), message);
    // Under QLabel's default format "<b>Bob</b>" would be recognised as rich text and drawn in
    // bold instead of being shown literally.
    EXPECT_EQ(child<QLabel>(&toast, "participantName")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(toast.isChatMessageToast());
}

TEST(ToastDialog, ClickAsksForAllToastsClosedThenForTheChat)
{
    ToastDialog toast(nullptr, 52);
    QString none;
    toast.setToastType(3, QStringLiteral("Ann"), 0, none, true, QStringLiteral("42"));
    // Both slots append to one list, because two separate spies would give the counts but not the
    // order.
    QStringList order;
    QObject::connect(&toast, &ToastDialog::sig_destroyAllToasts, [&] { order << "all"; });
    QObject::connect(&toast, &ToastDialog::sig_displayChatWithMessageType, [&](QString id, bool priv) {
        order << QStringLiteral("chat %1 %2").arg(id).arg(priv);
    });
    showAndSave(&toast, QStringLiteral("ToastDialog_click"));
    // The click lands on a child label, and the toast has to react all the same. The id 42 and the
    // flag true given above come back as "42" and "1".
    QTest::mouseClick(child<QLabel>(&toast, "staticText"), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"all", "chat 42 1"}));
}

TEST(ToastDialog, ClosesItselfWhenItsTimerFires)
{
    ToastDialog toast(nullptr, 36, kShortMs);
    showAndSave(&toast, QStringLiteral("ToastDialog_empty"));
    // No text is cut at the bottom of its row.
    for (QLabel *label : toast.findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            EXPECT_LE(label->fontMetrics().tightBoundingRect(label->text()).height(), label->height())
                << label->objectName().toStdString();
    QSignalSpy destroyed(&toast, &ToastDialog::sig_destroyToast);
    ASSERT_TRUE(destroyed.wait(kWaitMs));
    EXPECT_FALSE(toast.isVisible());
    // Three more intervals pass, so a timer that kept repeating would raise the count above one.
    QTest::qWait(3 * kShortMs);
    EXPECT_EQ(destroyed.count(), 1);
}

TEST(ToastMessage, CopiesAtOnceHidesThePopupAndChoosesTheTexts)
{
    // Only kind 1 selects the link texts. Both 0 and the otherwise unused 7 get the invitation
    // texts, which are the fallback.
    struct Case {
        int kind;
        const char *title;
        const char *hint;
    } cases[] = {
        {1, "Meeting Link Copied", "Paste link into email or instant message."},
        {0, "Full Invitation Copied", "Paste invite into email or instant message."},
        {7, "Full Invitation Copied", "Paste invite into email or instant message."},
    };
    for (const Case &c : cases) {
        QWidget popup;
        popup.show();
        // The text differs in each row, so a copy left on the clipboard by the row before cannot
        // satisfy the check.
        const QString text = QStringLiteral("https://kelmora.example/m/%1").arg(c.kind);
        // Copying and hiding the popup happen in the constructor; the checks below run before any
        // show().
        ToastMessage toast(&popup, c.kind, text);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        EXPECT_FALSE(popup.isVisible());
        EXPECT_EQ(labelText(&toast, "titleText"), QLatin1String(c.title));
        EXPECT_EQ(labelText(&toast, "textLabel"), QLatin1String(c.hint));
        if (c.kind == 1) {
            toast.show();
            saveScreenshot(&toast, QStringLiteral("ToastMessage"));
        }
    }
}

TEST(ToastMessage, AsksToBeClosedWhenItsTimerFires)
{
    QWidget popup;
    ToastMessage toast(&popup, 1, QStringLiteral("link"), kShortMs);
    QSignalSpy done(&toast, &ToastMessage::sig_closeUpdateDialog);
    // show() is not called here, so construction alone has to start the timer.
    EXPECT_TRUE(done.wait(kWaitMs));
}

TEST(GenericToastDialog, CentredOnTheVideoWindowOtherwiseBelowItsParent)
{
    QWidget video;
    video.setGeometry(100, 100, 600, 400);
    // The accessible name marks the video window and selects centring. It has to be set before the
    // toast is built, because the position is checked right after construction.
    video.setAccessibleName(QStringLiteral("VideoCallingScreen"));
    video.show();
    auto *onVideo = new GenericToastDialog(&video, QStringLiteral("RECORDING ON"), QStringLiteral("Meeting is being recorded."));
    // Across, (600 - 261) / 2 is 169 in integer division, so x = 269; down, (400 - 82) / 2 = 159,
    // so y = 259.
    EXPECT_EQ(onVideo->pos(), QPoint(100 + (600 - 261) / 2, 100 + (400 - 82) / 2));
    onVideo->show();
    saveScreenshot(onVideo, QStringLiteral("GenericToastDialog"));

    QWidget home;
    home.setGeometry(100, 100, 400, 60);
    home.show();
    auto *below = new GenericToastDialog(&home, QStringLiteral("RECORDING ON"), QString());
    EXPECT_GT(below->y(), home.geometry().bottom());
}

TEST(GenericToastDialog, SignalsOnceAndStaysForItsOwner)
{
    QWidget home;
    home.setGeometry(100, 100, 400, 60);
    // QPointer turns null when its object is deleted, which lets the test ask afterwards whether
    // the toast has destroyed itself.
    QPointer<GenericToastDialog> toast = new GenericToastDialog(&home, QStringLiteral("A"), QStringLiteral("B"), kShortMs);
    showAndSave(toast, QStringLiteral("GenericToastDialog_timer"));
    QSignalSpy destroyed(toast.data(), &GenericToastDialog::sig_destroyToast);
    ASSERT_TRUE(destroyed.wait(kWaitMs));
    QTest::qWait(3 * kShortMs);
    EXPECT_EQ(destroyed.count(), 1);
    ASSERT_FALSE(toast.isNull());
    // Unlike ToastDialog, this one does not hide when its time is up; it only signals and leaves
    // the rest to its owner.
    EXPECT_TRUE(toast->isVisible());
}

TEST(PreloaderDialog, OneSharedInstanceRebuiltAfterDeletion)
{
    PreloaderDialog *first = PreloaderDialog::getInstance();
    EXPECT_EQ(PreloaderDialog::getInstance(), first);
    first->show();
    saveScreenshot(first, QStringLiteral("PreloaderDialog"));
    // The shared pointer must be cleared by the deletion, or the next getInstance() would hand out
    // a dead object.
    delete first;
    PreloaderDialog *second = PreloaderDialog::getInstance();
    // Not compared with first, since the new object may well be given the same address.
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->testAttribute(Qt::WA_TranslucentBackground));
}

TEST(PreloaderDialog, PlacesBelowAboveOrClampedToTheScreen)
{
    PreloaderDialog *indicator = PreloaderDialog::getInstance();
    // The available area need not start at 0, 0, for example beside a taskbar, so each position is
    // given relative to it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = indicator->width(), h = indicator->height();

    // Room below: 35 px under the bottom edge.
    indicator->setPos(false, area.left() + 200, area.top() + 100, 300, area.top() + 300);
    // The arguments after the flag are left, top, width and bottom edge. The middle is 200 + 300 /
    // 2 from the left, and 300 + 35 = 335 from the top.
    EXPECT_EQ(indicator->pos(), QPoint(area.left() + 200 + 150 - w / 2, area.top() + 335));

    // Bottom edge within 20 px of the screen's bottom: above the rectangle.
    indicator->setPos(false, area.left() + 200, area.top() + 300, 300, area.bottom() - 10);
    // Now the 35 px gap lies above the rectangle: its top at 300, less the indicator's height and
    // the gap.
    EXPECT_EQ(indicator->pos().y(), area.top() + 300 - h - 35);

    // Left of the screen: clamped to its left edge.
    indicator->setPos(false, area.left(), area.top() + 100, 20, area.top() + 200);
    // The rectangle's middle is only 10 px from the edge, so centring a wider indicator on it
    // would start off the screen.
    EXPECT_EQ(indicator->pos().x(), area.left());

    // Centred: over the centre, shifted by the area's top-left corner.
    indicator->setPos(true, 100, 100, 400, 200);
    // Here the middle is 100 + 400 / 2 = 300 across and 100 + 200 / 2 = 200 down, so the last
    // argument counts as a height in this mode, not as a bottom edge.
    EXPECT_EQ(indicator->pos(), QPoint(300 - w / 2 + area.left(), 200 - h / 2 + area.top()));
}
