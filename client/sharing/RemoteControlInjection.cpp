/*
 * Plays a received remote-control event on this computer. inject picks the injector call by event
 * name; mouse events pass their coordinates through, and key events turn the transmitted name into
 * a Mac key code first. Control and Command are remapped by the viewer's system, and the default
 * injector forwards to the platform functions.
 */
#include "RemoteControlInjection.h"

#include "PlatformUtilities.h"
#include "Utilities.h"

#include <cstring>

void InputInjector::keyDown(int macKeyCode) { sendKeyEvent(macKeyCode); }
void InputInjector::keyUp(int macKeyCode) { sendKeyUpEvent(macKeyCode); }
void InputInjector::mouseMove(int x, int y) { sendMouseMoveEvent(x, y); }
void InputInjector::mouseMoveStop(int x, int y) { sendMouseMoveStopEvent(x, y); }
void InputInjector::mouseDown(int x, int y) { sendMouseDownEvent(x, y); }
void InputInjector::mouseUp(int x, int y) { sendMouseUpEvent(x, y); }
void InputInjector::mouseRightClick(int x, int y) { sendMouseRightClickEvent(x, y); }
void InputInjector::mouseDoubleClick(int x, int y) { sendMouseDoubleClickEvent(x, y); }
void InputInjector::reset() { resetMouseClickState(); }

namespace RemoteControlInjection {

QString keyName(const RemoteCtrlEvents &event)
{
    const char *text = event.KeyScanCode;
    // The search is bounded by the field size. "Tab" followed by a NUL gives length 3; without a
    // NUL the whole field is the name.
    const void *end = std::memchr(text, '\0', sizeof(event.KeyScanCode));
    const int length = end ? static_cast<int>(static_cast<const char *>(end) - text)
                           : static_cast<int>(sizeof(event.KeyScanCode));
    return QString::fromUtf8(text, length);
}

bool inject(const RemoteCtrlEvents &event, bool viewerNonWindows, InputInjector &injector)
{
    const int x = event.MouseX;
    const int y = event.MouseY;
    switch (event.EventName) {
    case REMOTE_EVENT_DBLCLICK:
        injector.mouseDoubleClick(x, y);
        return false;
    case REMOTE_EVENT_RIGHTCLICK:
        injector.mouseRightClick(x, y);
        return false;
    case REMOTE_EVENT_MOUSEUP:
        injector.mouseUp(x, y);
        return false;
    case REMOTE_EVENT_MOUSEDOWN:
        injector.mouseDown(x, y);
        return false;
    case REMOTE_EVENT_MOUSESTOP:
        injector.mouseMoveStop(x, y);
        return false;
    case REMOTE_EVENT_MOUSEMOVE:
        injector.mouseMove(x, y);
        return false;
    case REMOTE_EVENT_KEYDOWN: {
        const int key = Utilities::getMacKeyCodeFromKeyName(keyName(event));
        // From a Windows viewer, a Command press (55) is dropped and a Control press (59) is
        // posted as 55.
        if (key == kCommandKey) {
            if (viewerNonWindows)
                injector.keyDown(key);
        } else if (key == kControlKey) {
            injector.keyDown(viewerNonWindows ? kControlKey : kCommandKey);
        } else {
            injector.keyDown(key);
        }
        // Escape is posted like any other key; the result only tells the caller about it, on the
        // press and again on the release.
        return key == kEscapeKey;
    }
    case REMOTE_EVENT_KEYUP: {
        const int key = Utilities::getMacKeyCodeFromKeyName(keyName(event));
        // Only the press of Caps Lock is posted.
        if (key == kCapsLockKey)
            return false;
        // Must mirror the press: a Control that went down as Command has to come up as Command, or
        // Command would stay held on this desktop.
        if (key == kControlKey)
            injector.keyUp(viewerNonWindows ? kControlKey : kCommandKey);
        else
            injector.keyUp(key);
        return key == kEscapeKey;
    }
    case 9: // key press
        // Posts the code as it is, without the Control and Command mapping, and reports false even
        // for Escape.
        injector.keyDown(Utilities::getMacKeyCodeFromKeyName(keyName(event)));
        return false;
    default: // click (the down and up events carry it), control and unknown events
        return false;
    }
}

} // namespace RemoteControlInjection
