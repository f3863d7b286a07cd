#pragma once

// A small X client of the test: one mapped window with the keyboard focus
// that reports the clicks and keys the desktop gives it (run under Xvfb).
// Include after gtest and Qt: Xlib's macros clash with their names.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

class XProbe {
public:
    // Opens the display and maps the window at (x, y); false without a display.
    bool open(int x, int y, unsigned width, unsigned height)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        // A slow run holds an injected key past the repeat delay; repeats
        // would read as input that arrived after control ended.
        XAutoRepeatOff(display);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
        XMapRaised(display, window);
        XEvent ignored;
        if (!next(Expose, &ignored))
            return false;
        focus();
        return true;
    }

    ~XProbe()
    {
        if (display) {
            XAutoRepeatOn(display);
            XCloseDisplay(display);
        }
    }

    void focus()
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    // The next event of `type` for the window within `ms`.
    bool next(int type, XEvent *out, int ms = 1000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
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

    // Whatever the server still holds for the window.
    void drain()
    {
        XSync(display, False);
        XEvent ignored;
        while (XPending(display))
            XNextEvent(display, &ignored);
    }

    bool keyHeld(KeySym sym)
    {
        char keys[32];
        XQueryKeymap(display, keys);
        const KeyCode code = XKeysymToKeycode(display, sym);
        return keys[code / 8] & (1 << (code % 8));
    }

    Display *display = nullptr;
    Window window = 0;
};
