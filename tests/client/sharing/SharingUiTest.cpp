// The share picker, the sharing bar and the sharing border under Xvfb: what
// the user sees, with screenshots kept under the build folder for review.

#include "ScreenShareDialog.h"
#include "ScreenShareForm.h"
#include "SharingBorder.h"
#include "SharingOptionsDialog.h"
#include "PlatformUtilities.h"
#include "SettingsStores.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using kc::testing::waitUntil;

namespace {

// QStringLiteral accepts only a string literal, so KC_SCREENSHOT_DIR must be defined as a quoted
// path at compile time. mkpath also creates missing parent folders and succeeds when the folder
// already exists, so whichever test saves first can run alone or in any order.
QString shotPath(const QString &name)
{
    const QString folder = QStringLiteral(KC_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// The whole screen, as the reviewer sees the overlays on top of the windows.
void saveScreen(const QString &name)
{
    // Paint events still queued would leave the overlays blank or at their old place in the
    // picture, so they are handled before the grab. Window id 0 grabs the screen itself, whereas
    // the tests' grab() calls render one widget without what lies over it.
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(name));
}

// A visible window that lives exactly as long as the struct. The constructor runs the event loop
// until the window is exposed, so callers can read its winId and frame geometry straight
// afterwards.
struct TestWindow {
    explicit TestWindow(const QString &title, QRect geometry)
    {
        label.setWindowTitle(title);
        label.setText(title);
        label.setAlignment(Qt::AlignCenter);
        label.setStyleSheet("background: rgb(40, 120, 60); color: white; font-size: 24px;");
        label.setGeometry(geometry);
        label.show();
        QTest::qWaitForWindowExposed(&label);
    }
    QLabel label;
};

// Puts the top-level window titled `title` into _NET_CLIENT_LIST.
bool announceClient(const char *title)
{
    // A connection of its own keeps these raw Xlib calls apart from the one Qt uses. The property
    // is set on the root window, which this client does not own, so it outlasts the connection.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // XQueryTree returns direct children of the root only. That is enough here because, with no
    // window manager to put frames around them, top-level windows are direct children.
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            char *name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                // The whole title has to match, and the loop stops at the first hit. XFetchName
                // allocates the name, so it is freed whether or not it matched.
                if (std::string(name) == title)
                    found = children[i];
                XFree(name);
            }
        }
        XFree(children);
    }
    // PropModeReplace makes the found window the whole list. Format 32 data is handed to Xlib as
    // an array of longs, which is what a Window is, so the variable can be passed as it stands.
    // When nothing is found the property is left alone and the caller polls again.
    if (found)
        XChangeProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&found), 1);
    // Waits until the server has processed the change, so the list can be read through another
    // connection as soon as this function returns true.
    XSync(display, False);
    XCloseDisplay(display);
    return found != 0;
}

} // namespace

// Builds the picker only after the foreign window is announced, then makes both kinds of choice
// through the keyboard. The picker stays in use after the first choice and after Escape, so the
// signal counts add up over the whole test.
TEST(SharePicker, ListsTheScreenAndTheTestsWindowsAndReportsTheChoice)
{
    // The program's own windows are left out of the list, so the test's
    // window to share is another program's (xmessage, started with arguments).
    QProcess other;
    other.start("xmessage", {"-name", "kc-share-target", "-title", "Shared test window", "window to share"});
    ASSERT_TRUE(other.waitForStarted(3000));
    // Xvfb runs no window manager: the test names the window in the root's
    // client list as one would.
    ASSERT_TRUE(waitUntil([] { return announceClient("Shared test window"); }, 5000)) << "no window of xmessage";
    // Checks the window list on its own first, so an empty list fails here and not later as a
    // missing cell in the picker.
    ASSERT_FALSE(getApplicationWindowList().isEmpty());
    SharingOptionsDialog picker(nullptr, false, true);
    picker.show();
    QTest::qWaitForWindowExposed(&picker);
    const QList<Share_Window> items = picker.currentItems();
    ASSERT_GE(items.size(), 1);
    EXPECT_EQ(items[0].windowTitle, "Screen 1");
    EXPECT_EQ(items[0].windowType, "Monitor");
    EXPECT_FALSE(items[0].windowScreenShot.isNull()) << "the screen's thumbnail";
    EXPECT_EQ(picker.grid()->columnCount(), 3);
    // Three cells to a row, rounded up: 3 items give (3 + 2) / 3 = 1 row and 4 items give (4 + 2)
    // / 3 = 2.
    EXPECT_EQ(picker.grid()->rowCount(), (items.size() + 2) / 3);
    bool listed = false;
    // Only the screen's place at index 0 is fixed. The window may stand anywhere after it, so all
    // items are searched.
    for (const Share_Window &item : items)
        listed = listed || (item.windowType == "Application" && item.windowTitle.startsWith("Shared test window")
                            && !item.windowScreenShot.isNull());
    EXPECT_TRUE(listed) << "the other program's window with its thumbnail";
    picker.grab().save(shotPath("share_picker"));

    QSignalSpy chosen(&picker, &SharingOptionsDialog::sig_shareScreenOrApp);
    QSignalSpy closed(&picker, &SharingOptionsDialog::sig_closeSharingOptionsDialog);
    // Return with nothing changed shares "Screen 1"; Escape dismisses.
    QTest::keyClick(&picker, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    // The signal carries the id first and the type second. The first screen has id 0, so the type
    // is what tells a screen from a window.
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 0);
    EXPECT_EQ(chosen.at(0).at(1).toString(), "Monitor");
    // Escape goes to the grid, not to the dialog, so the key has to work while a child widget
    // receives it.
    QTest::keyClick(picker.grid(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    // A click on the window's cell, then Space, shares that window.
    for (int r = 0; r < picker.grid()->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            if (auto *cell = qobject_cast<ScreenShareForm *>(picker.grid()->cellWidget(r, c)))
                if (cell->item.windowType == "Application")
                    QTest::mouseClick(cell->findChild<QWidget *>("shareOptionButton"), Qt::LeftButton);
    QTest::keyClick(&picker, Qt::Key_Space);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(1).toString(), "Application");
    // A shared window is reported by a nonzero id, in contrast to the 0 of the first screen above.
    EXPECT_NE(chosen.at(1).at(0).toInt(), 0);
    // xmessage would wait for a click that does not come, so it is ended by force and then waited
    // for before the QProcess object goes away.
    other.kill();
    other.waitForFinished(3000);
}

TEST(ShareItemCell, TitlesArePlainTextCutAtTwentyCharacters)
{
    ScreenShareForm cell;
    QPixmap shot(320, 200);
    shot.fill(Qt::blue);
    cell.setItemView(shot, QPixmap(), "<b>Bold</b> title that runs long");
    auto *title = cell.findChild<QLabel *>("titleLabel");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // The tags count as ordinary characters: "<b>Bold</b>" is 11, " title" makes 17 and " th"
    // makes 20, after which the dots are added.
    EXPECT_EQ(title->text(), "<b>Bold</b> title th...");
    QSignalSpy selected(&cell, &ScreenShareForm::sig_itemIsSelected);
    // The cell stands alone here, so the test gives it the grid position it should report. Row and
    // column differ, so a mix-up of the two would show in the signal's second argument.
    cell.row = 1;
    cell.column = 2;
    cell.show();
    QTest::mouseClick(cell.findChild<QWidget *>("shareOptionButton"), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(1).toInt(), 2);
}

// Moves and then hides the shared window and waits for the border to follow each time. The border
// reacts with a delay, hence the polling instead of direct checks.
TEST(SharingBorder, FollowsTheSharedWindowAndMarksTheScreen)
{
    TestWindow window("Shared window", QRect(200, 150, 400, 260));
    SharingBorder border(quint64(window.label.winId()), 0);
    ASSERT_TRUE(waitUntil([&] { return border.isVisible(); }, 3000));
    const QRect first = border.geometry();
    // Compares centres rather than exact rectangles, so the border may be drawn at some distance
    // around the window.
    EXPECT_TRUE(first.contains(window.label.frameGeometry().center()));
    ASSERT_NE(border.banner(), nullptr);
    EXPECT_TRUE(border.banner()->isVisible());
    saveScreen("sharing_border_window");

    window.label.move(420, 300);
    ASSERT_TRUE(waitUntil([&] { return border.geometry() != first; }, 3000)) << "the border stayed behind";
    EXPECT_TRUE(border.geometry().contains(window.label.frameGeometry().center()));
    // The banner belongs above the border and may reach at most one pixel past its top line: with
    // the border's top at 300, the banner's last row is 301 or less.
    EXPECT_LE(border.banner()->geometry().bottom(), border.geometry().top() + 1);

    window.label.hide();
    EXPECT_TRUE(waitUntil([&] { return !border.isVisible(); }, 3000)) << "a hidden window keeps no border";

    // Window id 0 selects the whole screen. The border then has the screen's exact geometry and no
    // banner, so banner() must be checked for null in this mode.
    SharingBorder screen(0, 0);
    EXPECT_EQ(screen.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(screen.banner(), nullptr);
}

// The bar's parent; its style sheet sets no font, which the bar would inherit.
struct MainWindow : TestWindow {
    // setStyleSheet replaces the sheet that the base constructor set, so the 24 px font is gone
    // before a bar is created as a child of this label.
    MainWindow() : TestWindow("Main window", QRect(300, 200, 300, 200))
    {
        label.setStyleSheet("background: rgb(40, 120, 60); color: white;");
    }
};

// The bar takes its share target from the settings, not from its constructor, so the tests call
// this before they build the bar. Both keys are written each time, so no value of an earlier test
// remains.
void setShareTarget(int monitor, qulonglong window)
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue("MonitorID", monitor);
    store->setValue("WindowID", window);
}

// One button with two roles: it hides and shows the main window in normal mode, and pauses and
// resumes in presenter mode. Its style sheet's icon tells which action comes next.
QPushButton *leftButton(ScreenShareDialog &bar) { return bar.findChild<QPushButton *>("screenSharingHide"); }
QString barText(ScreenShareDialog &bar) { return bar.findChild<QLabel *>("screenSharingText")->text(); }

// The bar's expected docked place: centred under the main window, 5 px below
// its bottom edge.
QPoint dockedUnder(const QWidget &main, const QWidget &bar)
{
    // QRect::bottom() is top + height - 1. For a frame at (300, 200) of 300 x 200 and a bar 200
    // wide, the place is x = 300 + 150 - 100 = 350 and y = 399 + 5 = 404.
    const QRect frame = main.frameGeometry();
    return QPoint(frame.left() + frame.width() / 2 - bar.width() / 2, frame.bottom() + 5);
}

TEST(SharingBar, DockedUnderTheMainWindowItHidesAndRestoresItAndFollowsIt)
{
    // The window id only has to be nonzero to make the bar treat the share as an application
    // share. With the main window hidden, the bar sits 5 px below the screen's top for a screen
    // share and right at the top for an application share.
    const struct {
        const char *name;
        qulonglong window;
        const char *text;
        QPoint hiddenAt; // relative to the screen's top centre
    } cases[] = {
        {"screen share", 0, "SCREEN SHARING ON", QPoint(0, 5)},
        {"application share", 1, "APPLICATION SHARING ON", QPoint(0, 0)},
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setShareTarget(0, c.window);
        MainWindow main;
        // The bar is a child of the label but lives on the stack, so it must be declared after its
        // parent. It is then destroyed first and detaches itself, and the parent does not try to
        // delete it. For the same reason deletion on close is switched off.
        ScreenShareDialog bar(&main.label, 0);
        bar.setAttribute(Qt::WA_DeleteOnClose, false);
        bar.show();
        QTest::qWaitForWindowExposed(&bar);
        EXPECT_EQ(barText(bar), c.text);
        EXPECT_EQ(bar.pos(), dockedUnder(main.label, bar));
        EXPECT_TRUE(leftButton(bar)->styleSheet().contains("ic_hide_arrow.png"));
        if (c.window == 0) {
            saveScreen("sharing_bar");
            bar.grab().save(shotPath("sharing_bar_close_up"));
        }
        QTest::keyClick(&bar, Qt::Key_Escape);
        EXPECT_TRUE(bar.isVisible()) << "Esc does not close the bar";

        // Docked, the bar follows the main window.
        main.label.move(420, 260);
        EXPECT_TRUE(waitUntil([&] { return bar.pos() == dockedUnder(main.label, bar); }, 3000));
        // Taken after the move, so the restore further down has to return the bar to the current
        // docked place and not to the one it started from.
        const QPoint docked = bar.pos();

        QSignalSpy stop(&bar, &ScreenShareDialog::sig_stopScreenSharing);
        QTest::mouseClick(leftButton(bar), Qt::LeftButton);
        EXPECT_FALSE(main.label.isVisible());
        // Half the bar's width is rounded up here but down when docked: a bar 301 wide is shifted
        // left by 151 at the screen's top and by 150 under the main window. Using one formula for
        // both would be a pixel off for odd widths.
        EXPECT_EQ(bar.pos(), QPoint(screen.left() + screen.width() / 2 - (bar.width() + 1) / 2, screen.top())
                                 + c.hiddenAt);
        EXPECT_TRUE(leftButton(bar)->styleSheet().contains("ic_show_arrow.png"));
        if (c.window == 0)
            saveScreen("sharing_bar_main_hidden");
        QTest::mouseClick(leftButton(bar), Qt::LeftButton);
        EXPECT_TRUE(main.label.isVisible());
        EXPECT_EQ(bar.pos(), docked);
        EXPECT_TRUE(leftButton(bar)->styleSheet().contains("ic_hide_arrow.png"));
        EXPECT_EQ(stop.count(), 0) << "on the main window's screen the bar does not stop the share";
    }
}

// The second constructor argument, 1 here and 0 in the other bar tests, selects presenter mode.
// The bar then starts at the very top of the screen, without the 5 px gap, instead of docking.
TEST(SharingBar, PresenterModePausesAndResumesAtTheTopOfTheScreen)
{
    setShareTarget(0, 0);
    MainWindow main;
    ScreenShareDialog bar(&main.label, 1);
    bar.setAttribute(Qt::WA_DeleteOnClose, false);
    bar.show();
    QTest::qWaitForWindowExposed(&bar);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(bar.pos(), QPoint(screen.left() + screen.width() / 2 - (bar.width() + 1) / 2, screen.top()));
    EXPECT_TRUE(bar.findChild<QPushButton *>("returnRoleButton")->isVisible());
    EXPECT_TRUE(leftButton(bar)->styleSheet().contains("ic_pause_share_mini.png"));
    bar.grab().save(shotPath("sharing_bar_presenter"));

    QTest::mouseClick(leftButton(bar), Qt::LeftButton);
    EXPECT_EQ(barText(bar), "SCREEN SHARING OFF");
    EXPECT_TRUE(leftButton(bar)->styleSheet().contains("ic_play_share_mini.png"));
    EXPECT_FALSE(leftButton(bar)->isEnabled()) << "until the owner says the pause is done";
    // Plays the owner's part. A disabled button ignores clicks, so without this call the next
    // click would not resume the share.
    bar.setHideButtonEnabled(true);
    QTest::mouseClick(leftButton(bar), Qt::LeftButton);
    EXPECT_EQ(barText(bar), "SCREEN SHARING ON");
    EXPECT_TRUE(leftButton(bar)->styleSheet().contains("ic_pause_share_mini.png"));
    EXPECT_TRUE(main.label.isVisible()) << "presenter mode never hides the main window";
}

TEST(SharingBar, UnknownMonitorDocksAndItsButtonDoesNothing)
{
    // Index 7 stands for a monitor the test display does not have. The bar must still find a
    // place, and a click must neither hide the main window nor stop the share.
    setShareTarget(7, 0);
    MainWindow main;
    ScreenShareDialog bar(&main.label, 0);
    bar.setAttribute(Qt::WA_DeleteOnClose, false);
    bar.show();
    QTest::qWaitForWindowExposed(&bar);
    EXPECT_EQ(bar.pos(), dockedUnder(main.label, bar));
    QSignalSpy stop(&bar, &ScreenShareDialog::sig_stopScreenSharing);
    QTest::mouseClick(leftButton(bar), Qt::LeftButton);
    EXPECT_TRUE(main.label.isVisible());
    EXPECT_EQ(stop.count(), 0);
}

TEST(SharingBar, DraggingStopsAtTheSharedScreensEdge)
{
    setShareTarget(0, 0);
    MainWindow main;
    ScreenShareDialog bar(&main.label, 0);
    bar.setAttribute(Qt::WA_DeleteOnClose, false);
    bar.show();
    QTest::qWaitForWindowExposed(&bar);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint grip(20, 10);
    // Sends press and move straight to the bar, so its handlers have run when the lambda returns
    // and no real pointer is involved. The move's global position is the target plus the grip
    // offset, so the bar's top-left corner should land on the target itself.
    auto drag = [&](QPoint to) {
        QMouseEvent press(QEvent::MouseButtonPress, grip, bar.mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&bar, &press);
        QMouseEvent move(QEvent::MouseMove, grip, to + grip, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &move);
    };
    drag(QPoint(100, 100));
    EXPECT_EQ(bar.pos(), QPoint(100, 100));
    // On a screen 1280 wide with a bar 300 wide, right() is 1279 and this target is x = 989, which
    // would put the bar's last column at 1288. The move is refused as a whole, not cut back to the
    // edge.
    drag(QPoint(screen.right() - bar.width() + 10, 100));
    EXPECT_EQ(bar.pos(), QPoint(100, 100)) << "past the right edge the bar stays";
    // The last position that fits: in the same example x = 980, with the bar's last column at
    // 1279.
    drag(QPoint(screen.right() - bar.width() + 1, 100));
    EXPECT_EQ(bar.pos(), QPoint(screen.right() - bar.width() + 1, 100));
}

TEST(SharePicker, CentredOnAWindowAtTheScreensTopItStaysOnTheScreen)
{
    // The home window sits at the top edge; centring the picker on it put the
    // picker's upper half above the screen.
    QWidget home;
    // The home window is 88 px high, so its centre lies 44 px below the top of the area, and a
    // picker taller than 88 px centred there would begin above it.
    home.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().left() + 800,
                     QGuiApplication::primaryScreen()->availableGeometry().top(), 261, 88);
    SharingOptionsDialog picker(&home, false, false);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The picker is not shown before these checks, so the constructor alone has to settle its
    // position.
    EXPECT_GE(picker.pos().y(), area.top());
    EXPECT_LE(picker.pos().y() + picker.height() - 1, area.bottom());
    EXPECT_GE(picker.pos().x(), area.left());
}
