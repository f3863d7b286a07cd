#pragma once

#include "tandrel/Chat.h"

#include <QString>

// Where received remote-control events end up. The default posts them into
// the desktop through the platform layer (XTest); tests record them.
class InputInjector {
public:
    virtual ~InputInjector() = default;
    virtual void keyDown(int macKeyCode);
    virtual void keyUp(int macKeyCode);
    virtual void mouseMove(int x, int y);
    virtual void mouseMoveStop(int x, int y);
    virtual void mouseDown(int x, int y);
    virtual void mouseUp(int x, int y);
    virtual void mouseRightClick(int x, int y);
    virtual void mouseDoubleClick(int x, int y);
    virtual void reset();
};

namespace RemoteControlInjection {
constexpr int kEscapeKey = 53;
constexpr int kCommandKey = 55;
constexpr int kCapsLockKey = 57;
constexpr int kControlKey = 59;

// The key name of an event read from the network: at most the field's 32
// bytes, up to the first NUL, so an unterminated field never overruns.
QString keyName(const RemoteCtrlEvents &event);

// Posts one received event. viewerNonWindows: the controlling viewer's OS is
// not Windows (its Control key stays Control; a Windows viewer's Control
// becomes Command). Returns true when the event was the Escape key.
bool inject(const RemoteCtrlEvents &event, bool viewerNonWindows, InputInjector &injector);
} // namespace RemoteControlInjection
