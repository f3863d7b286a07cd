// Remote-control input on X11 through XTest.
#include "MouseClickTracker.h"
#include "PlatformUtilities.h"
#include "X11Display.h"

#include <QDateTime>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>
#include <set>
#include <utility>

namespace {

// Handled apart from the other keys in sendKeyEvent and sendKeyUpEvent; its entry in kKeySyms
// supplies the keysym for both halves of the toggle.
constexpr int kCapsLockCode = 57;

// macOS virtual key codes (ANSI layout) to X keysyms. The Command key (55)
// becomes Control, which plays its part in Linux shortcuts.
const std::pair<int, KeySym> kKeySyms[] = {
    {0, XK_a},   {1, XK_s},   {2, XK_d},   {3, XK_f},   {4, XK_h},   {5, XK_g},   {6, XK_z},
    {7, XK_x},   {8, XK_c},   {9, XK_v},   {11, XK_b},  {12, XK_q},  {13, XK_w},  {14, XK_e},
    {15, XK_r},  {16, XK_y},  {17, XK_t},  {18, XK_1},  {19, XK_2},  {20, XK_3},  {21, XK_4},
    {22, XK_6},  {23, XK_5},  {24, XK_equal}, {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8},
    {29, XK_0},  {30, XK_bracketright}, {31, XK_o}, {32, XK_u}, {33, XK_bracketleft}, {34, XK_i},
    {35, XK_p},  {36, XK_Return}, {37, XK_l}, {38, XK_j}, {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash}, {45, XK_n}, {46, XK_m},
    {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave}, {51, XK_BackSpace},
    {53, XK_Escape}, {55, XK_Control_L}, {56, XK_Shift_L}, {57, XK_Caps_Lock}, {59, XK_Control_L},
    {67, XK_KP_Multiply}, {69, XK_KP_Add}, {71, XK_Clear}, {96, XK_F5}, {97, XK_F6}, {98, XK_F7},
    {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11}, {105, XK_F13}, {107, XK_F14},
    {109, XK_F10}, {111, XK_F12}, {113, XK_F15}, {114, XK_Insert}, {115, XK_Home}, {116, XK_Prior},
    {117, XK_Delete}, {118, XK_F4}, {119, XK_End}, {120, XK_F2}, {121, XK_Next}, {122, XK_F1},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
};

// One tracker serves all the mouse functions below, because a press is judged by the time of an
// earlier release.
MouseClickTracker &tracker()
{
    static MouseClickTracker instance;
    return instance;
}

// Returns 0 in two cases: the code has no table entry, or the current X keyboard mapping has no
// key for the keysym. Valid X keycodes start at 8, so 0 cannot be mistaken for a key.
KeyCode keyCodeFor(Display *display, int macKeyCode)
{
    for (const auto &entry : kKeySyms)
        if (entry.first == macKeyCode)
            return XKeysymToKeycode(display, entry.second);
    return 0;
}

// Keys and buttons injected down and not yet up: released when control ends,
// so a controller that leaves mid-press (Escape ends control on its key-down)
// does not leave the key held and repeating on this desktop.
struct HeldInput {
    std::mutex lock;
    // X keycodes rather than macOS codes: 55 and 59 both become left Control and share one entry.
    std::set<KeyCode> keys;
    std::set<unsigned> buttons;
};

HeldInput &held()
{
    static HeldInput instance;
    return instance;
}

void noteButton(unsigned button, bool press)
{
    std::lock_guard<std::mutex> guard(held().lock);
    if (press)
        held().buttons.insert(button);
    else
        held().buttons.erase(button);
}

// Finds the keycode, records the new state and posts the event; false means that nothing was
// recorded or posted. The lock covers only the set, not the X calls.
bool postKey(int macKeyCode, bool press)
{
    Display *display = X11Display::get();
    if (!display)
        return false;
    const KeyCode code = keyCodeFor(display, macKeyCode);
    if (code == 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(held().lock);
        if (press)
            held().keys.insert(code);
        else
            held().keys.erase(code);
    }
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    // Xlib buffers requests, so without the flush the key would wait until some later call sends
    // it.
    XFlush(display);
    return true;
}

// Posts the tracker's actions in order, all at one point, and flushes once at the end. An empty
// list, such as the release after a double click, posts nothing.
void postMouse(const MouseClickTracker::Actions &actions, int x, int y)
{
    Display *display = X11Display::get();
    if (!display || actions.empty())
        return;
    const QRect origin = getSharedScreenOrigin();
    // x and y are relative to the shared area: with its corner at (1920, 0), a remote (100, 50)
    // becomes (2020, 50) on the desktop.
    const int px = origin.x() + x;
    const int py = origin.y() + y;
    using Action = MouseClickTracker::Action;
    for (const Action action : actions) {
        switch (action) {
        case Action::Move:
        case Action::Drag: // a motion while the button is held is a drag on X11
            // Screen -1 means the one the pointer is on. The last argument is a delay, and
            // CurrentTime is 0, so the event is posted at once.
            XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
            break;
        case Action::LeftDown:
        case Action::LeftUp:
            // A fake button event carries no position and acts where the pointer is, so the
            // pointer goes to the target first.
            XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
            XTestFakeButtonEvent(display, 1, action == Action::LeftDown ? True : False, CurrentTime);
            noteButton(1, action == Action::LeftDown);
            break;
        case Action::RightDown:
        case Action::RightUp:
            XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
            // X numbers the right button 3; 2 is the middle one.
            XTestFakeButtonEvent(display, 3, action == Action::RightDown ? True : False, CurrentTime);
            noteButton(3, action == Action::RightDown);
            break;
        }
    }
    XFlush(display);
}

} // namespace

bool sendKeyEvent(int macKeyCode)
{
    if (macKeyCode == kCapsLockCode) {
        // The host's Caps Lock follows the viewer's presses. X11 toggles the
        // lock with a whole press and release, whichever way it goes.
        return postKey(macKeyCode, true) && postKey(macKeyCode, false);
    }
    // The key stays down until sendKeyUpEvent or releaseInjectedInput.
    return postKey(macKeyCode, true);
}

bool sendKeyUpEvent(int macKeyCode)
{
    if (macKeyCode == kCapsLockCode)
        return X11Display::get() != nullptr; // already released by sendKeyEvent
    return postKey(macKeyCode, false);
}

void sendMouseMoveEvent(int x, int y)
{
    postMouse(tracker().move(), x, y);
}

// The tracker compares press and release times, so this and sendMouseUpEvent must read the same
// clock.
void sendMouseDownEvent(int x, int y)
{
    postMouse(tracker().down(QDateTime::currentMSecsSinceEpoch()), x, y);
}

void sendMouseUpEvent(int x, int y)
{
    postMouse(tracker().up(QDateTime::currentMSecsSinceEpoch()), x, y);
}

void sendMouseMoveStopEvent(int x, int y)
{
    postMouse(tracker().moveStop(), x, y);
}

void sendMouseRightClickEvent(int x, int y)
{
    postMouse(tracker().rightClick(), x, y);
}

void sendMouseDoubleClickEvent(int x, int y)
{
    postMouse(tracker().doubleClick(), x, y);
}

void resetMouseClickState()
{
    tracker().reset();
}

// Takes both sets over under the lock, leaving them empty, and posts the releases outside it; a
// second call finds nothing to release.
void releaseInjectedInput()
{
    std::set<KeyCode> keys;
    std::set<unsigned> buttons;
    {
        std::lock_guard<std::mutex> guard(held().lock);
        keys.swap(held().keys);
        buttons.swap(held().buttons);
    }
    Display *display = X11Display::get();
    if (!display || (keys.empty() && buttons.empty()))
        return;
    for (const KeyCode code : keys)
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (const unsigned button : buttons)
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
}
