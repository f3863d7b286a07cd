#pragma once

#include <QByteArray>
#include <QRect>
#include <QVector>

// The Xlib types, declared as Xlib declares them, so that this header does not
// bring Xlib's macros into Qt code.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long Atom;

// The Xlib connection of the platform layer: one per process, opened on the
// first use on the GUI thread from $DISPLAY and kept open. X errors of this
// connection (a window that went away) are recorded, never fatal. Used only
// on the GUI thread.
class X11Display {
public:
    // The connection, null when no display is reachable ("not available").
    static Display *get();

    static Atom atom(const char *name);
    // Clears the recorded error, runs XSync and tells whether a request since
    // the last call failed.
    static bool syncFailed();

    // A window property as 32-bit items (format 32) or bytes (format 8).
    static QVector<unsigned long> cardinals(Window window, const char *property, Atom type = 0 /* AnyPropertyType */);
    static QByteArray bytes(Window window, const char *property, Atom type = 0 /* AnyPropertyType */);

    // The monitors of the root window (XRandR), in XRandR's order; the whole
    // root window when XRandR reports none.
    struct Monitor {
        QRect rect;
        unsigned long output = 0;
        bool primary = false;
    };
    static QVector<Monitor> monitors();

    // A client message to the root window, as EWMH requests from pagers and clients.
    static void sendRootMessage(Window window, const char *messageType, long data0, long data1 = 0,
                                long data2 = 0);
};
