/*
 * Implements the hot-key registry on X11 with key grabs on the root window. Mapping turns a Qt key
 * into a key code and Qt modifiers into an X mask; registering grabs that pair once per lock
 * state. The event filter rebuilds the same pair from each key press, without the lock bits, and
 * passes it to activateShortcut(). X reports errors asynchronously, so grabs and ungrabs go
 * through runChecked().
 */
#include "QHotkeyPrivateX11.h"

#include <QGlobalStatic>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

// The lock modifiers a grab must ignore: none, Caps Lock, Num Lock (Mod2), both.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers that take part in a combination.
constexpr unsigned kComboMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Collects the first X error raised while a grab or ungrab is flushed.
int g_lastError = Success;
// Stands in for Xlib's default handler, which would end the process on a refused grab. Xlib
// ignores the return value.
int recordError(Display *, XErrorEvent *event)
{
    if (g_lastError == Success)
        g_lastError = event->error_code;
    return 0;
}

// Runs one batch of grab requests and returns the first error (Success when none).
template <typename Requests>
int runChecked(Display *display, Requests requests)
{
    // Flushes earlier requests first, so that their errors reach the previous handler and are not
    // blamed on this batch.
    XSync(display, False);
    g_lastError = Success;
    XErrorHandler previous = XSetErrorHandler(recordError);
    requests();
    // Waits until the server has handled the batch; without it, errors could arrive after the old
    // handler is back. The handler is process-wide, so batches must not overlap.
    XSync(display, False);
    XSetErrorHandler(previous);
    return g_lastError;
}

KeySym keySymFor(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backtab: return XK_ISO_Left_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_CapsLock: return XK_Caps_Lock;
    case Qt::Key_NumLock: return XK_Num_Lock;
    case Qt::Key_Help: return XK_Help;
    case Qt::Key_Space: return XK_space;
    default: break;
    }
    // Both ranges are consecutive, so the offset carries over: Key_F5 is 4 past Key_F1 and gives
    // XK_F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    // Latin-1 keys: the Qt code is the key symbol (upper-case letters included).
    if (key > Qt::Key_Space && key <= 0xFF)
        return static_cast<KeySym>(key);
    // Other keys, media keys among them, have no mapping here and make mapKeyToNative() report
    // failure.
    return NoSymbol;
}

} // namespace

// Built on the first call of instance(), not at program start, so the application can exist before
// the constructor asks for its event dispatcher.
Q_GLOBAL_STATIC(QHotkeyPrivateX11, hotkeyPrivate)

QHotkeyPrivate *QHotkeyPrivate::instance()
{
    return hotkeyPrivate();
}

bool QHotkeyPrivateX11::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent; masking it leaves the plain
    // event type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<xcb_key_press_event_t *>(message);
    // Ctrl with Num Lock on arrives as 4 | 16 = 20, and the mask reduces it to 4, the value
    // registered. A native shortcut that includes bits outside kComboMask would never match.
    const QHotkey::NativeShortcut shortcut(press->detail, press->state & kComboMask);
    activateShortcut(shortcut);
    // The press is not consumed, so Qt goes on to process it as usual.
    return false;
}

quint32 QHotkeyPrivateX11::mapKeyToNative(Qt::Key keycode, bool &ok)
{
    ok = false;
    Display *display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    const KeySym symbol = keySymFor(keycode);
    if (!display || symbol == NoSymbol)
        return 0;
    // Yields 0 when no key of the current layout carries the symbol. The code is looked up once,
    // when the shortcut is set, and does not follow later layout changes.
    const KeyCode code = XKeysymToKeycode(display, symbol);
    ok = code != 0;
    return code;
}

// Ctrl+Shift gives 4 | 1 = 5. Alt and Meta are taken to be Mod1 and Mod4, the customary X
// assignment.
quint32 QHotkeyPrivateX11::mapModifiersToNative(Qt::KeyboardModifiers modifiers, bool &ok)
{
    quint32 native = 0;
    if (modifiers & Qt::ShiftModifier)
        native |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        native |= ControlMask;
    if (modifiers & Qt::AltModifier)
        native |= Mod1Mask;
    if (modifiers & Qt::MetaModifier)
        native |= Mod4Mask;
    // Keypad keys have key codes of their own on X11; the flag adds no modifier.
    ok = true;
    return native;
}

bool QHotkeyPrivateX11::registerNativeHotkey(QHotkey::NativeShortcut shortcut)
{
    Display *display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    if (!display) {
        qCWarning(logQHotkey) << "Failed to register hotkey. Error:" << "no X display";
        return false;
    }
    const Window root = DefaultRootWindow(display);
    const int error = runChecked(display, [&] {
        // For Ctrl, modifier 4, the four grabs use 4, 6, 20 and 22, since X matches a grab's
        // modifiers exactly. The asynchronous modes keep keyboard and pointer from freezing while
        // a grab is active.
        for (unsigned variant : kLockVariants)
            XGrabKey(display, static_cast<int>(shortcut.key), shortcut.modifier | variant, root, False,
                     GrabModeAsync, GrabModeAsync);
    });
    if (error == Success)
        return true;
    // Another client holds the combination (BadAccess): give back what we got.
    runChecked(display, [&] {
        // Some variants may have been granted before another was refused. Ungrabbing one that is
        // not held has no effect, so all four can be released without tracking them.
        for (unsigned variant : kLockVariants)
            XUngrabKey(display, static_cast<int>(shortcut.key), shortcut.modifier | variant, root);
    });
    qCWarning(logQHotkey) << "Failed to register hotkey. Error:" << error;
    return false;
}

bool QHotkeyPrivateX11::unregisterNativeHotkey(QHotkey::NativeShortcut shortcut)
{
    Display *display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    // Counts as success: without a display there is no grab left to release.
    if (!display)
        return true;
    const Window root = DefaultRootWindow(display);
    const int error = runChecked(display, [&] {
        for (unsigned variant : kLockVariants)
            XUngrabKey(display, static_cast<int>(shortcut.key), shortcut.modifier | variant, root);
    });
    if (error == Success)
        return true;
    qCWarning(logQHotkey) << "Failed to unregister hotkey. Error:" << error;
    return false;
}
