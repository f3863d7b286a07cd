/*
 * Checks global hot keys against a running X server. OtherClient opens a connection of its own and
 * plays another application: it sends key events through XTest and tries to grab combinations
 * itself, which shows from outside whether QHotkey holds them. Signals arrive through the event
 * loop, so tests wait for an expected activation and let a fixed time pass to see that none comes.
 */
#include "QHotkey.h"

#include <QSignalSpy>
#include <QTest>
#include <QX11Info>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A second X client, as another application on the same desktop.
class OtherClient {
public:
    // XOpenDisplay gives null when there is no server to connect to. The other methods use the
    // display unchecked, so the fixture asserts valid() first.
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool valid() const { return m_display != nullptr; }

    // True when this client could take the combination itself, that is when
    // nobody else holds it (the grab is given back at once).
    bool canGrab(KeySym symbol, unsigned modifiers)
    {
        const int code = XKeysymToKeycode(m_display, symbol);
        const Window root = DefaultRootWindow(m_display);
        s_error = false;
        // XGrabKey does not report a conflict itself; the server answers with an error later.
        // Xlib's default handler would end the process on it, so onError is put in place for the
        // duration and the previous handler is restored afterwards.
        XErrorHandler previous = XSetErrorHandler(onError);
        XGrabKey(m_display, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
        // Waits until the server has handled the grab, so that an error has reached onError before
        // s_error is read.
        XSync(m_display, False);
        const bool grabbed = !s_error;
        XUngrabKey(m_display, code, modifiers, root);
        // Flushes out errors of the ungrab while onError is still installed.
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return grabbed;
    }

    // Holds a combination until release().
    bool hold(KeySym symbol, unsigned modifiers)
    {
        // Kept for release(), so only one combination can be held at a time.
        m_heldCode = XKeysymToKeycode(m_display, symbol);
        m_heldModifiers = modifiers;
        s_error = false;
        XErrorHandler previous = XSetErrorHandler(onError);
        XGrabKey(m_display, m_heldCode, modifiers, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return !s_error;
    }
    void release()
    {
        XUngrabKey(m_display, m_heldCode, m_heldModifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

    // Presses and releases symbol with the given modifier keys held.
    void press(KeySym symbol, std::initializer_list<KeySym> held = {})
    {
        // The modifiers go down before the key and come up after it, as the grab matches the
        // modifier state at the moment of the key press.
        for (KeySym modifier : held)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, modifier), True, 0);
        const int code = XKeysymToKeycode(m_display, symbol);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        for (KeySym modifier : held)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, modifier), False, 0);
        // On return the server has processed the events, but the hot key's own connection may not
        // have read them yet.
        XSync(m_display, False);
    }

private:
    static int onError(Display *, XErrorEvent *)
    {
        s_error = true;
        return 0;
    }
    // Static because an Xlib error handler is a plain function that gets no user data.
    static inline bool s_error = false;
    Display *m_display;
    int m_heldCode = 0;
    unsigned m_heldModifiers = 0;
};

// activated() arrives queued, from the event loop; none within 300 ms counts as none.
bool activatedAfter(QSignalSpy &spy, int expected, int timeoutMs = 2000)
{
    (void)QTest::qWaitFor([&] { return spy.count() >= expected; }, timeoutMs);
    // The wait ends at expected or more, but only the exact count passes, so an extra activation
    // is caught. Counts add up over the life of the spy, hence 1 and then 2 in the tests.
    return spy.count() == expected;
}

class HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QX11Info::isPlatformX11()) << "needs an X display";
        ASSERT_TRUE(m_other.valid());
    }
    OtherClient m_other;
};

TEST_F(HotkeyTest, RegisteredCombinationFiresWhateverTheLockKeys)
{
    QHotkey ctrlShiftS(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true);
    ASSERT_TRUE(ctrlShiftS.isRegistered());
    QSignalSpy activated(&ctrlShiftS, &QHotkey::activated);

    m_other.press(XK_s, {XK_Control_L, XK_Shift_L});
    EXPECT_TRUE(activatedAfter(activated, 1));

    // Caps Lock on: the grab still matches.
    m_other.press(XK_Caps_Lock);
    m_other.press(XK_s, {XK_Control_L, XK_Shift_L});
    // Switches Caps Lock off again. The lock state lives in the server and would otherwise carry
    // over into the following tests.
    m_other.press(XK_Caps_Lock);
    EXPECT_TRUE(activatedAfter(activated, 2));

    // The plain key or another combination does not fire it.
    m_other.press(XK_s);
    m_other.press(XK_s, {XK_Control_L});
    // Nothing can be awaited when no signal is expected, so a fixed time has to pass before
    // counting.
    QTest::qWait(300);
    EXPECT_EQ(activated.count(), 2);
}

TEST_F(HotkeyTest, EscapeFollowsRegistrationRequests)
{
    QHotkey escape(QKeySequence(QStringLiteral("esc")), false);
    QSignalSpy activated(&escape, &QHotkey::activated);
    QSignalSpy changed(&escape, &QHotkey::registeredChanged);
    EXPECT_FALSE(escape.isRegistered());
    // Not registered: other applications get Esc untouched.
    EXPECT_TRUE(m_other.canGrab(XK_Escape, 0));
    m_other.press(XK_Escape);
    QTest::qWait(300);
    EXPECT_EQ(activated.count(), 0);

    escape.on_registerHotKey(true);
    EXPECT_TRUE(escape.isRegistered());
    EXPECT_FALSE(m_other.canGrab(XK_Escape, 0));
    m_other.press(XK_Escape);
    EXPECT_TRUE(activatedAfter(activated, 1));
    m_other.press(XK_Escape);
    EXPECT_TRUE(activatedAfter(activated, 2)) << "once per press";

    // A repeated request must not emit registeredChanged, which is why two changes are counted
    // below and not three.
    escape.on_registerHotKey(true);  // no change
    escape.on_registerHotKey(false);
    EXPECT_FALSE(escape.isRegistered());
    EXPECT_TRUE(m_other.canGrab(XK_Escape, 0));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST_F(HotkeyTest, SharedCombinationIsGrabbedOnceUntilTheLastGoes)
{
    // Held by pointers so that the second hot key can be destroyed in the middle of the test.
    auto first = std::make_unique<QHotkey>(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), true);
    auto second = std::make_unique<QHotkey>(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), true);
    ASSERT_TRUE(first->isRegistered());
    ASSERT_TRUE(second->isRegistered());
    QSignalSpy firstActivated(first.get(), &QHotkey::activated);
    QSignalSpy secondActivated(second.get(), &QHotkey::activated);
    m_other.press(XK_k, {XK_Control_L, XK_Alt_L});
    EXPECT_TRUE(activatedAfter(firstActivated, 1));
    EXPECT_TRUE(activatedAfter(secondActivated, 1));

    EXPECT_TRUE(first->setRegistered(false));
    // Mod1Mask is the X modifier that usually carries Alt, so this is the same combination as
    // Ctrl+Alt+K above.
    EXPECT_FALSE(m_other.canGrab(XK_k, ControlMask | Mod1Mask)) << "still held for the second";
    second.reset();  // the destructor unregisters
    EXPECT_TRUE(m_other.canGrab(XK_k, ControlMask | Mod1Mask));
}

TEST_F(HotkeyTest, CombinationHeldByAnotherClientStaysUnregistered)
{
    // Only the variant without lock keys is held here, and that must be enough to refuse the whole
    // registration.
    ASSERT_TRUE(m_other.hold(XK_j, ControlMask | ShiftMask));
    QHotkey hotkey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), false);
    EXPECT_FALSE(hotkey.setRegistered(true));
    EXPECT_FALSE(hotkey.isRegistered());
    m_other.release();
    // The same object can try again once the combination is free.
    EXPECT_TRUE(hotkey.setRegistered(true)) << "the partial grab was given back";
}

TEST_F(HotkeyTest, ShortcutRules)
{
    // Only the first of two combinations is used.
    QHotkey multiple(QKeySequence(Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_B), true);
    EXPECT_EQ(multiple.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_TRUE(multiple.isRegistered());

    // Without autoRegister a registered hot key keeps its shortcut.
    EXPECT_FALSE(multiple.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), false));
    // The refused change must leave both the shortcut and the registration as they were.
    EXPECT_EQ(multiple.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_TRUE(multiple.isRegistered());

    // An empty sequence resets and unregisters.
    EXPECT_TRUE(multiple.setShortcut(QKeySequence(), true));
    EXPECT_FALSE(multiple.isRegistered());
    EXPECT_TRUE(multiple.shortcut().isEmpty());
    // Asks the server too: the grab itself must be gone, not just the registered state.
    EXPECT_TRUE(m_other.canGrab(XK_a, ControlMask));

    // A key with no key symbol cannot be mapped and leaves no shortcut.
    QHotkey unmappable(QKeySequence(Qt::Key_Launch0), true);
    EXPECT_FALSE(unmappable.isRegistered());
    EXPECT_TRUE(unmappable.shortcut().isEmpty());
    // With no shortcut there is nothing to grab, so registering reports failure.
    EXPECT_FALSE(unmappable.setRegistered(true));
}

} // namespace
