// Received remote-control events reach the X desktop through XTest only
// while the meeting details grant control (run under Xvfb).

#include "PlatformUtilities.h"
#include "RemoteControlOperations.h"
#include "SettingsStores.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "XProbe.h"

#include <cstring>
#include <thread>

namespace {

class InjectionX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue(QStringLiteral("WindowID"), 0);
        store->setValue(QStringLiteral("MonitorID"), 0);
        ASSERT_TRUE(probe.open(50, 60, 120, 80)) << "needs an X display (xvfb-run)";
    }

    bool next(int type, XEvent *out) { return probe.next(type, out); }
    void drain() { probe.drain(); }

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

    XProbe probe;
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
    ASSERT_TRUE(next(KeyRelease, &event));
    drain();

    // Escape ends control on its key-down, so its key-up never comes through:
    // ending control lets go of it instead of leaving it held and repeating.
    deliver(REMOTE_EVENT_KEYDOWN, 0, 0, "escape");
    ASSERT_TRUE(next(KeyPress, &event));
    EXPECT_EQ(XLookupKeysym(&event.xkey, 0), static_cast<KeySym>(XK_Escape));

    // Control ended: nothing more reaches the desktop.
    driver.remoteCtrlUnInit(true);
    EXPECT_TRUE(next(KeyRelease, &event)) << "Escape left held down";
    EXPECT_FALSE(probe.keyHeld(XK_Escape));
    deliver(REMOTE_EVENT_RIGHTCLICK, 80, 90);
    deliver(REMOTE_EVENT_KEYDOWN, 0, 0, "space");
    EXPECT_FALSE(next(ButtonPress, &event));
    EXPECT_FALSE(next(KeyPress, &event)) << "key " << XKeysymToString(XLookupKeysym(&event.xkey, 0));
}

} // namespace
