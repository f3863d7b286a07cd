/*
 * Checks the arithmetic that places dialogs, menus, legends and toasts, then the rectangle, key
 * name and icon helpers of Utilities. The WindowPlacement functions work on plain values packed by
 * input(), so most cases need no window; one test moves a real widget through Utilities. The
 * expected numbers rest on QRect's inclusive edges: right() is x + width - 1 and bottom() is y +
 * height - 1.
 */
#include "Utilities.h"
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using WindowPlacement::Input;

namespace {

// A 1920x1080 screen whose available area starts below a 25-pixel bar.
const QRect kScreen(0, 25, 1920, 1055);

// A null grandparent, also written as {} in the tables, means there is none. A given one takes the
// place of the parent as the anchor.
Input input(QSize frame, QRect parent, QRect grandparent = QRect(), bool shared = false, bool bar = false)
{
    Input in;
    in.screen = kScreen;
    in.frame = frame;
    in.parent = parent;
    in.grandparent = grandparent;
    in.screenShared = shared;
    in.screenShareDialog = bar;
    return in;
}

} // namespace

TEST(Placement, DialogBelowOrAboveItsParent)
{
    // In the first case x is 600 + (400 - 200) / 2 = 700 and y is the parent's bottom edge 499
    // plus a gap of 20, giving 519. Near the bottom, y is 900 - 20 - 100 = 780. Clamping at the
    // right uses the inclusive edge: 1919 - 300 = 1619. Beside a grandparent the result may leave
    // the screen, and without a parent y is 0 and not the 25 where the available area starts.
    const struct {
        const char *name;
        Input in;
        QPoint expected;
    } cases[] = {
        {"centred below", input({200, 100}, QRect(600, 200, 400, 300)), {700, 519}},
        {"gap 32 while shared", input({200, 100}, QRect(600, 200, 400, 300), {}, true), {700, 531}},
        {"sharing bar gap 5", input({200, 100}, QRect(600, 200, 400, 300), {}, true, true), {700, 504}},
        // Near the bottom: above the parent, 20 (32 while shared) pixels above its top.
        {"above near the bottom", input({200, 100}, QRect(600, 900, 400, 150)), {700, 780}},
        {"above while shared", input({200, 100}, QRect(600, 900, 400, 150), {}, true), {700, 768}},
        // Neither fits: never above the screen's top.
        {"top of the screen", input({200, 1000}, QRect(600, 100, 400, 900)), {700, 25}},
        {"clamped left", input({200, 100}, QRect(-150, 200, 200, 100)), {0, 319}},
        {"clamped right", input({300, 100}, QRect(1800, 200, 200, 100)), {1619, 319}},
        {"grandparent, no clamping", input({200, 100}, QRect(0, 0, 10, 10), QRect(1800, 900, 400, 100)), {1900, 1019}},
        {"no parent", input({200, 100}, QRect()), {860, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowPlacement::dialogPosition(c.in), c.expected) << c.name;
}

TEST(Placement, MenusAlignToTheParentsRightEdge)
{
    // The right edges line up: 999 - 150 = 849, with a gap of 5 below the bottom edge 499. A
    // parent reaching past the screen is cut to the screen's edge, 1919 - 150 = 1769; at the left,
    // 99 - 150 = -51 becomes 0. While shared, the gap below the grandparent grows from 5 to 32.
    const struct {
        const char *name;
        Input in;
        QPoint expected;
    } cases[] = {
        {"right-aligned below", input({150, 80}, QRect(600, 200, 400, 300)), {849, 504}},
        {"parent past the right edge", input({150, 80}, QRect(1800, 200, 400, 300)), {1769, 504}},
        {"parent too narrow at the left", input({150, 80}, QRect(-100, 200, 200, 300)), {0, 504}},
        {"grandparent with parent", input({150, 80}, QRect(0, 0, 10, 10), QRect(100, 100, 500, 200)), {449, 304}},
        {"grandparent while shared", input({150, 80}, QRect(0, 0, 10, 10), QRect(100, 100, 500, 200), true), {449, 331}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowPlacement::menuPosition(c.in), c.expected) << c.name;
}

TEST(Placement, LegendsToastsAndVideoMenus)
{
    // The gap is 10: 500 - 100 - 10 = 390. In the next case the left side would give 20 - 100 - 10
    // = -90, so the legend goes to 20 + 200 + 10 = 230.
    EXPECT_EQ(WindowPlacement::besidePosition(input({100, 50}, QRect(500, 300, 200, 200))), QPoint(390, 300));
    // At the screen's left edge the legend opens to the right of its parent.
    EXPECT_EQ(WindowPlacement::besidePosition(input({100, 50}, QRect(20, 300, 200, 200))), QPoint(230, 300));
    // Centred at 500 + (200 - 100) / 2 = 550 and 30 below the bottom edge 499; while shared the
    // distance is 42.
    EXPECT_EQ(WindowPlacement::belowPosition(input({100, 40}, QRect(500, 300, 200, 200))), QPoint(550, 529));
    EXPECT_EQ(WindowPlacement::belowPosition(input({100, 40}, QRect(500, 300, 200, 200), {}, true)), QPoint(550, 541));

    const QRect videoArea(0, 0, 640, 360);
    // The widths 231 and 230 lie on either side of a limit: the wider menu ends flush with the
    // video area at x 509, the narrower one keeps 8 more pixels and lands at 502.
    EXPECT_EQ(WindowPlacement::videoMenuPosition({100, 50}, videoArea, {0, 40}, 231), QPoint(100 + 640 - 231, 80));
    EXPECT_EQ(WindowPlacement::videoMenuPosition({100, 50}, videoArea, {0, 40}, 230), QPoint(100 + 640 - 230 - 8, 80));
    // QRect::center() rounds down to (299, 249) here; half the size, (50, 25), is taken from it.
    EXPECT_EQ(WindowPlacement::centredOn(QRect(100, 100, 400, 300), {100, 50}), QPoint(249, 224));
}

TEST(Placement, UtilitiesMoveRealWidgets)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The dialog has no parent and is never shown; pos() still reports where it was moved.
    QWidget dialog;
    dialog.resize(200, 100);
    Utilities::getInstance()->placeWindow(&dialog);
    EXPECT_EQ(dialog.pos(), QPoint(screen.width() / 2 - 100, 0));

    // With an active call the dialog is centred on the call's rectangle: (299, 249) less (100, 50)
    // gives (199, 199).
    Utilities::getInstance()->setPlacementStateProvider([] {
        Utilities::PlacementState state;
        state.videoCallActive = true;
        state.videoCallRect = QRect(100, 100, 400, 300);
        return state;
    });
    Utilities::getInstance()->placeWindow(&dialog);
    EXPECT_EQ(dialog.pos(), QPoint(199, 199));
    // The Utilities instance is shared, so a provider left in place would move the windows of
    // later tests too.
    Utilities::getInstance()->setPlacementStateProvider(nullptr);
}

TEST(RectIntersection, InclusiveEdgesAndEmptyRectangles)
{
    // A rectangle at 0 with width 10 covers the pixels 0 to 9, so one starting at 9 overlaps it
    // and one starting at 10 only touches it.
    const struct {
        QRect a, b;
        bool expected;
    } cases[] = {
        {QRect(0, 0, 10, 10), QRect(9, 9, 10, 10), true},    // share one pixel
        {QRect(0, 0, 10, 10), QRect(10, 0, 10, 10), false},  // adjacent
        {QRect(0, 0, 10, 10), QRect(9, 0, 5, 10), true},     // share one column
        {QRect(0, 0, 0, 10), QRect(0, 0, 10, 10), false},    // width 0
        {QRect(0, 0, 10, 10), QRect(2, 2, 2, 2), true},      // contained
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utilities::isRectIntersecting(c.a, c.b), c.expected) << c.a.x() << "," << c.b.x();
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(Utilities::isRectIntersecting(c.b, c.a), c.expected);
    }
}

TEST(KeyNames, ViewerTable)
{
    // Shifted characters give the name of the key they are typed with, so Key_At gives "2". Keys
    // without an entry give "Key", as F20 does although F19 has a name.
    const struct {
        int key;
        const char *name;
    } cases[] = {
        {Qt::Key_At, "2"},           {Qt::Key_QuoteDbl, "'"},    {Qt::Key_Bar, "\\"},
        {Qt::Key_AsciiTilde, "tilde"}, {Qt::Key_Return, "enter"}, {Qt::Key_Enter, "enter"},
        {Qt::Key_Control, "command"}, {Qt::Key_F1, "F1"},         {Qt::Key_F19, "F19"},
        {0x010000E1, "option"},      {Qt::Key_Context3, "context"}, {Qt::Key_unknown, "unknown"},
        {Qt::Key_A, "Key"},          {Qt::Key_Apostrophe, "Key"}, {Qt::Key_F20, "Key"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utilities::getKeyNameFromQtKey(c.key), QString::fromLatin1(c.name)) << c.key;
}

TEST(KeyNames, HostTable)
{
    // -1 means that there is no code, while 0 is the valid code of "A", so callers have to compare
    // with -1. Names are case-sensitive: "a" has no code. Not each name from the viewer table has
    // one either, as "option" shows.
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"A", 0},        {"a", -1},       {"'", 39},        {"\\", 42},     {"`", 50},
        {"tilde", 50},   {"enter", 36},   {"backspace", 51}, {"delete", 117}, {"insert", 114},
        {"capslock", 57}, {"F1", 122},    {"F15", 113},     {"uparrow", 126}, {"option", -1},
        {"F16", -1},     {"unknown", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utilities::getMacKeyCodeFromKeyName(QString::fromLatin1(c.name)), c.code) << c.name;
    // What the viewer sends for the apostrophe key reaches the host's key 39.
    EXPECT_EQ(Utilities::getMacKeyCodeFromKeyName(QStringLiteral("'")), 39);
}

TEST(FileIcons, ExtensionsMapToIconsOrTheDefault)
{
    Utilities *u = Utilities::getInstance();
    const QString prefix = QStringLiteral("/Images/images/fileimages/");
    // Without an icon for the extension the default icon is chosen.
    EXPECT_EQ(u->getIconStyleFromExtension(QStringLiteral("README"), false), prefix + QStringLiteral("ic_chat_file.bmp"));
    // With true the same path comes back wrapped as a style sheet url() value.
    EXPECT_EQ(u->getIconStyleFromExtension(QStringLiteral("a.b.unknownext"), true),
              QStringLiteral("url(:/Images/images/fileimages/ic_chat_file.bmp);"));
}
