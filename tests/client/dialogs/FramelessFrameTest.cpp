/*
 * Checks the window behaviour that dialogs inherit from FramelessFrame, using QuickTourDialog for
 * the plain case and AlertDialog for the guarded one. Mouse events are built by hand at global
 * positions and sent straight to a child widget; what the child ignores travels up to the window,
 * which moves itself. The position of the window before and after shows whether a drag was taken.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "AlertDialog.h"
#include "DialogTestSupport.h"
#include "FramelessFrame.h"
#include "QuickTourDialog.h"

TEST(FramelessFrame, SetsFlagsAndLowersTheBackground)
{
    QuickTourDialog dialog(nullptr);
    // Masked to these three flags, the value is 0x3 for Dialog, 0x800 for the missing frame and
    // 0x40000 for staying on top, so all of them must be set.
    EXPECT_EQ(int(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)), 0x40803);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_AlwaysShowToolTips));
    auto *background = dialog.findChild<QFrame *>(QStringLiteral("backgroundFrame"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->geometry(), QRect(0, 0, 525, 310));
    // Lowered: the first child in stacking order.
    EXPECT_EQ(dialog.children().indexOf(background), 0);
    EXPECT_TRUE(background->styleSheet().contains(QLatin1String("rgb(86,79,130)")));
}

TEST(FramelessFrame, ButtonStyleNamesThePicturesAndTheFocusOutline)
{
    const QString style = FramelessFrame::buttonStyle(QStringLiteral("yes"));
    EXPECT_TRUE(style.contains(QLatin1String("url(:/Images/images/yes.png)")));
    EXPECT_TRUE(style.contains(QLatin1String(":hover{background-image:url(:/Images/images/yes_hover.png)")));
    EXPECT_TRUE(style.contains(QLatin1String(":pressed{background-image:url(:/Images/images/yes_pressed.png)")));
    EXPECT_TRUE(style.contains(QLatin1String("QPushButton:focus{outline:0.5px solid #A296B7;border-radius:5px;}")));
    // With false as the second argument the style has no picture for the pressed state.
    EXPECT_FALSE(FramelessFrame::buttonStyle(QStringLiteral("close"), false).contains(QLatin1String("pressed")));
}

TEST(FramelessFrame, DraggingByALabelMovesButtonsAndOtherMouseButtonsDoNot)
{
    QuickTourDialog dialog(nullptr);
    dialog.move(100, 100);
    showAndSave(&dialog, QStringLiteral("QuickTourDialog_drag"));
    auto *title = child<QLabel>(&dialog, "label_2");
    // A label ignores the mouse, so the drag reaches the window: 100 + 30 and 100 + 20 give the
    // new position.
    dragBy(title, QPoint(30, 20));
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));

    dragBy(title, QPoint(50, 50), Qt::RightButton);
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));

    // A button takes the press for itself, so the window never sees a drag begin.
    dragBy(child<QPushButton>(&dialog, "closeButton"), QPoint(40, 40));
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));
}

TEST(FramelessFrame, GuardedPopupIgnoresMovesBeforeAPressOverIt)
{
    AlertDialog alert(nullptr);
    alert.move(200, 150);
    showAndSave(&alert, QStringLiteral("AlertDialog_guardedDrag"));
    auto *title = child<QLabel>(&alert, "alertTitle");
    const QPoint start = title->mapToGlobal(QPoint(5, 5));

    // A left-button drag that began outside: no press was taken.
    sendMouse(title, QEvent::MouseMove, start + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(alert.pos(), QPoint(200, 150));

    // A press while the pointer is not over the popup is not taken either.
    alert.setAttribute(Qt::WA_UnderMouse, false);
    sendMouse(title, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseMove, start + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(alert.pos(), QPoint(200, 150));

    alert.setAttribute(Qt::WA_UnderMouse, true);
    sendMouse(title, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseMove, start + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    // Now the press was taken, and the move of 40 in both directions leads from 200, 150 to 240,
    // 190.
    EXPECT_EQ(alert.pos(), QPoint(240, 190));
}
