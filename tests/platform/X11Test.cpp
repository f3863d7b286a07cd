// Runs under Xvfb without a window manager: the test plays the window
// manager's part where EWMH needs one (the client list on the root window).
#include "PlatformUtilities.h"
#include "SettingsStores.h"

#include <QColor>
#include <QProcess>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <vector>

namespace {

// Gives each test its own display connection, used both to own the target windows and to read what
// the injected input did to them.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "needs an X display (xvfb-run)";
        // The settings outlive a test: a WindowID stored by WindowLookups would otherwise move the
        // origin for clicks in a later test.
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue(QStringLiteral("WindowID"), 0);
        store->setValue(QStringLiteral("MonitorID"), 0);
        resetMouseClickState();
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp failed, and XCloseDisplay must not get a
        // null display.
        if (m_display)
            XCloseDisplay(m_display);
    }

    // A mapped window of this process at (x, y) that listens to input.
    Window makeWindow(int x, int y, unsigned width, unsigned height)
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, width, height, 0, 0, 0);
        XSelectInput(m_display, window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
        // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so the pid
        // is widened first.
        const long pid = getpid();
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
        XMapRaised(m_display, window);
        // Expose arrives once the window is viewable. Before that, XSetInputFocus would end in a
        // BadMatch error and a click would miss the window.
        waitFor(window, Expose);
        return window;
    }

    // The next event of `type` for `window`, waiting at most 2000 ms.
    bool waitFor(Window window, int type, XEvent *out = nullptr)
    {
        // 40 slices of at most 50 ms give the 2000 ms. Events that do not match are dropped on the
        // way, so callers must wait in the order of arrival: asking for KeyRelease first would
        // lose the KeyPress before it.
        for (int slice = 0; slice < 40; ++slice) {
            // XPending also flushes the requests still buffered and sees events Xlib has already
            // read, which a poll on the socket alone would miss.
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == type && event.xany.window == window) {
                    if (out)
                        *out = event;
                    return true;
                }
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return false;
    }

    // Button events of `window` until none came for 300 ms.
    std::vector<int> buttonEvents(Window window)
    {
        std::vector<int> types;
        XSync(m_display, False);
        // Six empty polls of 50 ms end the loop. An event in between does not set the count back.
        for (int idle = 0; idle < 6;) {
            if (!XPending(m_display)) {
                pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
                if (poll(&fd, 1, 50) == 0)
                    ++idle;
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.xany.window == window && (event.type == ButtonPress || event.type == ButtonRelease))
                types.push_back(event.type);
        }
        return types;
    }

    void setClientList(const std::vector<unsigned long> &windows)
    {
        // The ids are unsigned long, the element size Xlib expects for format 32. An empty vector
        // leaves a property with no elements.
        XChangeProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_CLIENT_LIST", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(windows.data()),
                        int(windows.size()));
        // The round trip makes sure the server has the new list before the next call under test
        // asks for it.
        XSync(m_display, False);
    }

    Display *m_display = nullptr;
};

} // namespace

TEST_F(X11Test, KeysReachTheFocusedWindow)
{
    const Window window = makeWindow(40, 40, 200, 100);
    // No window manager hands out the focus here, so the test sets it; key events go to the
    // focused window.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);

    const struct {
        int macCode;
        KeySym keysym;
    } cases[] = {{0, XK_a}, {36, XK_Return}, {49, XK_space}, {123, XK_Left}};
    for (const auto &c : cases) {
        // Press and release are both sent before reading. They queue up in that order, so the wait
        // for the press leaves the release for the second wait.
        ASSERT_TRUE(sendKeyEvent(c.macCode));
        ASSERT_TRUE(sendKeyUpEvent(c.macCode));
        XEvent press;
        ASSERT_TRUE(waitFor(window, KeyPress, &press)) << c.macCode;
        // Index 0 is the symbol without Shift, hence XK_a and not XK_A.
        EXPECT_EQ(XLookupKeysym(&press.xkey, 0), c.keysym) << c.macCode;
        EXPECT_TRUE(waitFor(window, KeyRelease)) << c.macCode;
    }
    EXPECT_FALSE(sendKeyEvent(10)); // no key of that code
    XDestroyWindow(m_display, window);
}

TEST_F(X11Test, CapsLockFollowsTheViewersPresses)
{
    // The lock state belongs to the X server and not to this connection. The second press below
    // therefore also puts it back for later tests.
    ASSERT_FALSE(isCapsLockOn());
    ASSERT_TRUE(sendKeyEvent(57));
    sendKeyUpEvent(57);
    XSync(m_display, False);
    EXPECT_TRUE(isCapsLockOn());
    ASSERT_TRUE(sendKeyEvent(57));
    sendKeyUpEvent(57);
    XSync(m_display, False);
    EXPECT_FALSE(isCapsLockOn());
}

TEST_F(X11Test, ClicksLandRelativeToTheSharedScreen)
{
    const Window window = makeWindow(50, 60, 120, 80);
    sendMouseDownEvent(70, 90);
    XEvent press;
    ASSERT_TRUE(waitFor(window, ButtonPress, &press));
    EXPECT_EQ(press.xbutton.button, 1u);
    // The window has no border and starts at (50, 60), so a click at (70, 90) lands at 70 - 50 =
    // 20 and 90 - 60 = 30.
    EXPECT_EQ(press.xbutton.x, 20);
    EXPECT_EQ(press.xbutton.y, 30);
    sendMouseUpEvent(70, 90);
    // The wait above stopped at the press, so the release is what remains to be read.
    EXPECT_EQ(buttonEvents(window), std::vector<int>({ButtonRelease}));

    // A second press right after the release is a whole double click; its
    // release posts nothing.
    sendMouseDownEvent(70, 90);
    sendMouseUpEvent(70, 90);
    EXPECT_EQ(buttonEvents(window), std::vector<int>({ButtonPress, ButtonRelease, ButtonPress, ButtonRelease}));

    sendMouseRightClickEvent(75, 95);
    XEvent right;
    ASSERT_TRUE(waitFor(window, ButtonPress, &right));
    EXPECT_EQ(right.xbutton.button, 3u);
    XDestroyWindow(m_display, window);
}

TEST_F(X11Test, WindowLookups)
{
    const Window window = makeWindow(50, 60, 120, 80);
    int screen = -1;
    QRect rect;
    EXPECT_TRUE(getWindowInfo(window, &screen, &rect));
    EXPECT_EQ(rect, QRect(50, 60, 120, 80));
    EXPECT_EQ(screen, 0);
    EXPECT_EQ(getWindowOwnerPID(window), qint64(getpid()));
    EXPECT_TRUE(activateWindowApplication(window));

    // The shared window moves the origin of remote input.
    SettingsStores::open(SettingsStores::Store::Default)->setValue(QStringLiteral("WindowID"), quint64(window));
    EXPECT_EQ(getSharedScreenOrigin(), QRect(50, 60, 120, 80));

    XDestroyWindow(m_display, window);
    // Without the round trip the destroy request could still be under way when the lookups below
    // ask for the window.
    XSync(m_display, False);
    EXPECT_FALSE(getWindowInfo(window, &screen, &rect));
    // This is the null rectangle, with width -1 - 0 + 1 = 0. The failed lookup has overwritten the
    // values left in rect by the successful one.
    EXPECT_EQ(rect, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_EQ(getWindowOwnerPID(window), 0);
    EXPECT_EQ(getWindowRect(window), QRect(QPoint(0, 0), QPoint(-1, -1)));
}

TEST_F(X11Test, WindowListShowsOtherProgramsTitledWindows)
{
    const Window own = makeWindow(10, 10, 50, 50);
    QProcess client;
    client.start(QStringLiteral(KC_TEST_BIN_DIR "/kcxclient"), QStringList());
    ASSERT_TRUE(client.waitForReadyRead(5000));
    // One line holds the three ids; the last one still has the line break, which trimmed() takes
    // off before the conversion.
    const QStringList ids = QString::fromLatin1(client.readLine()).split(QLatin1Char(' '));
    ASSERT_EQ(ids.size(), 3);
    const Window shared = ids[0].trimmed().toULong();
    const Window untitled = ids[1].trimmed().toULong();
    const Window full = ids[2].trimmed().toULong();
    setClientList({own, shared, untitled, full}); // bottom to top

    const QList<ApplicationWindow> list = getApplicationWindowList();
    // Four windows are listed and two remain: the one of this process and the one without a title
    // are left out.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].title, QStringLiteral("Presentation - kcxclient")); // front first
    EXPECT_EQ(list[1].id, QString::number(shared));
    EXPECT_EQ(list[1].title, QStringLiteral("Shared Window - kcxclient"));
    EXPECT_EQ(list[1].type, QStringLiteral("Application"));
    EXPECT_EQ(list[1].size, QSize(120, 80));
    ASSERT_EQ(list[1].screenshot.size(), QSize(120, 80));
    // Only the front window is unobscured: X11 without a compositor keeps no
    // picture of covered windows.
    if (DefaultDepth(m_display, DefaultScreen(m_display)) == 24) {
        // Exact red is asked for at depth 24 only, where each colour has its full 8 bits.
        EXPECT_EQ(QColor(list[0].screenshot.pixel(5, 5)), QColor(Qt::red));
    }

    // The full-screen window is found from another window of the same process; id 0 finds none.
    EXPECT_EQ(getFullScreenWindowID(shared), PlatformWindowId(full));
    EXPECT_EQ(getFullScreenWindowID(0), 0u);

    // Clears the list while its windows still exist, so that it does not name destroyed ones
    // afterwards. Closing the client's input then ends its read loop.
    setClientList({});
    client.closeWriteChannel();
    EXPECT_TRUE(client.waitForFinished(5000));
    XDestroyWindow(m_display, own);
}
