#pragma once

#include "QHotkeyPrivate.h"

// The X11 back end of the hot-key registry: a hot key is a passive key grab
// (XGrabKey) on the root window, made once for each state of the lock
// modifiers (Caps Lock, Num Lock) so that it fires whatever their state; key
// presses arrive through the application's native event filter. Without an
// X display nothing maps, so every hot key stays unregistered.
class QHotkeyPrivateX11 : public QHotkeyPrivate {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

protected:
    quint32 mapKeyToNative(Qt::Key keycode, bool &ok) override;
    quint32 mapModifiersToNative(Qt::KeyboardModifiers modifiers, bool &ok) override;
    bool registerNativeHotkey(QHotkey::NativeShortcut shortcut) override;
    bool unregisterNativeHotkey(QHotkey::NativeShortcut shortcut) override;
};
