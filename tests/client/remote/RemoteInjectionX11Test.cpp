// Received remote-control events reach the X desktop through XTest only
// while the meeting details grant control (run under Xvfb).

#include "PlatformUtilities.h"
#include "RemoteControlOperations.h"
#include "SettingsStores.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstring>
#include <thread>

namespace {

class InjectionX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X display (xvfb-run)";
        // A slow run holds an injected key past the repeat delay; repeats
        // would read as input that arrived after control ended.
        XAutoRepeatOff(display);
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue(QStringLiteral("WindowID"), 0);
        store->setValue(QStringLiteral("MonitorID"), 0);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 60, 120, 80, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
        XMapRaised(display, window);
        XEvent ignored;
        ASSERT_TRUE(next(Expose, &ignored));
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (display) {
            XAutoRepeatOn(display);
            XCloseDisplay(display);
        }
    }

    // The next event of `type` for the window within 1000 ms.
    bool next(int type, XEvent *out)
    {
        for (int slice = 0; slice < 20; ++slice) {
            while (XPending(display)) {
                XNextEvent(display, out);
                if (out->type == type && out->xany.window == window)
                    return true;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return false;
    }

    // The next key press of `keysym` for the window within 1000 ms.
    bool nextKey(KeySym keysym)
    {
        XEvent event;
        while (next(KeyPress, &event))
            if (XLookupKeysym(&event.xkey, 0) == keysym)
                return true;
        return false;
    }

    // The engine's receive thread hands an event over and waits for the GUI thread.
    void deliver(int name, int x, int y, const char *key = "")
    {
        RemoteCtrlEvents e;
        e.EventName = name;
        e.EventSource = *key ? REMOTE_EVENT_KEYBOARD : REMOTE_EVENT_MOUSE;
        e.MouseX = x;
        e.MouseY = y;
        std::strncpy(e.KeyScanCode, key, sizeof(e.KeyScanCode) - 1);
        bool done = false;
        std::thread engine([&] {
            RemoteControlOperations::eventCallback(&driver, e);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        engine.join();
    }

    Display *display = nullptr;
    Window window = 0;
    RemoteControlOperations driver;
};

TEST_F(InjectionX11Test, GrantedEventsLandAndOthersDoNot)
{
    ConferenceInfo info;
    info.RemoteCtrlSessionID = "RC-1";
    info.RemoteCtrlParticipantID = 7;
    info.RemoteCtrlSessionState = RC_REQUEST;
    driver.remoteCtrlInit(&info, 3, true);

    XEvent event;
    deliver(REMOTE_EVENT_MOUSEDOWN, 70, 90);
    deliver(REMOTE_EVENT_MOUSEUP, 70, 90);
    EXPECT_FALSE(next(ButtonPress, &event)) << "injected before control was granted";

    info.RemoteCtrlSessionState = RC_START;
    driver.updateGrant(info);
    resetMouseClickState();
    deliver(REMOTE_EVENT_MOUSEDOWN, 70, 90);
    ASSERT_TRUE(next(ButtonPress, &event));
    EXPECT_EQ(event.xbutton.button, 1u);
    EXPECT_EQ(event.xbutton.x, 20);
    EXPECT_EQ(event.xbutton.y, 30);
    deliver(REMOTE_EVENT_MOUSEUP, 70, 90);
    ASSERT_TRUE(next(ButtonRelease, &event));

    deliver(REMOTE_EVENT_KEYDOWN, 0, 0, "tab");
    deliver(REMOTE_EVENT_KEYUP, 0, 0, "tab");
    ASSERT_TRUE(next(KeyPress, &event));
    EXPECT_EQ(XLookupKeysym(&event.xkey, 0), static_cast<KeySym>(XK_Tab));

    // Control ended: nothing more reaches the desktop.
    driver.remoteCtrlUnInit(true);
    deliver(REMOTE_EVENT_RIGHTCLICK, 80, 90);
    deliver(REMOTE_EVENT_KEYDOWN, 0, 0, "space");
    EXPECT_FALSE(next(ButtonPress, &event));
    // Tab presses may still be queued (the XTest keyboard can repeat a key
    // held past the repeat delay on a slow run): the space must not come.
    EXPECT_FALSE(nextKey(XK_space)) << "a key injected after control ended";
}

} // namespace
