/*
 * Wraps one Xlib connection for property reads, monitor queries and messages to the root window.
 * An X error only leaves its code in g_lastError, and syncFailed fetches and resets that code. To
 * check a request, a caller therefore calls syncFailed, issues the request and calls syncFailed
 * again. The property readers reset the code too, so none of them may run in between, or the error
 * is lost.
 */
#include "X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>

namespace {

std::atomic<int> g_lastError{0};

// Replaces Xlib's default handler, which ends the process. Of several errors only the latest code
// is kept.
int recordError(Display *, XErrorEvent *event)
{
    g_lastError.store(event->error_code);
    return 0;
}

// Reads one property whole; null data when the window or property is missing.
template <typename Consume>
void readProperty(Window window, const char *property, Atom type, Consume consume)
{
    Display *display = X11Display::get();
    if (!display || !window)
        return;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    // 16 M 32-bit items: large enough for any icon list, bounded against nonsense.
    const int status = XGetWindowProperty(display, window, X11Display::atom(property), 0, 1L << 24, False, type,
                                          &actualType, &format, &count, &remaining, &data);
    // An actual type of None means that the property does not exist. The data is freed right after
    // consume returns, so consume has to copy what it needs.
    if (status == Success && data && actualType != None)
        consume(format, count, data);
    if (data)
        XFree(data);
}

} // namespace

Display *X11Display::get()
{
    // Runs once, so a failed open is remembered as well: the result stays null for the rest of the
    // process.
    static Display *display = [] {
        Display *opened = XOpenDisplay(nullptr);
        if (opened)
            XSetErrorHandler(recordError);
        return opened;
    }();
    return display;
}

Atom X11Display::atom(const char *name)
{
    Display *display = get();
    // False creates an atom that does not exist yet, so a name no client has used still gets a
    // number.
    return display ? XInternAtom(display, name, False) : None;
}

bool X11Display::syncFailed()
{
    Display *display = get();
    if (!display)
        return true;
    // XSync returns after the server has handled all requests sent so far and their errors have
    // reached the handler; False keeps queued events.
    XSync(display, False);
    return g_lastError.exchange(0) != 0;
}

QVector<unsigned long> X11Display::cardinals(Window window, const char *property, Atom type)
{
    QVector<unsigned long> items;
    readProperty(window, property, type, [&](int format, unsigned long count, unsigned char *data) {
        if (format != 32)
            return;
        // Xlib hands format-32 items over as longs.
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        items = QVector<unsigned long>(values, values + count);
    });
    // Drops an error of this read, such as a window that has just closed, so that the next
    // syncFailed does not blame another request for it.
    g_lastError.store(0);
    return items;
}

QByteArray X11Display::bytes(Window window, const char *property, Atom type)
{
    QByteArray value;
    readProperty(window, property, type, [&](int format, unsigned long count, unsigned char *data) {
        // The explicit length keeps embedded null bytes, which ownerName needs to split WM_CLASS.
        if (format == 8)
            value = QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(count));
    });
    g_lastError.store(0);
    return value;
}

QVector<X11Display::Monitor> X11Display::monitors()
{
    QVector<Monitor> result;
    Display *display = get();
    if (!display)
        return result;
    const Window root = DefaultRootWindow(display);
    int count = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        // True asks for active monitors only.
        if (XRRMonitorInfo *info = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                Monitor monitor;
                monitor.rect = QRect(info[i].x, info[i].y, info[i].width, info[i].height);
                // A monitor may span several outputs; the first one identifies it, and 0 means
                // none.
                monitor.output = info[i].noutput > 0 ? info[i].outputs[0] : 0;
                monitor.primary = info[i].primary;
                result.append(monitor);
            }
            XRRFreeMonitors(info);
        }
    }
    if (result.isEmpty()) {
        Monitor whole;
        whole.rect = QRect(0, 0, DisplayWidth(display, DefaultScreen(display)),
                           DisplayHeight(display, DefaultScreen(display)));
        whole.primary = true;
        result.append(whole);
    }
    return result;
}

void X11Display::sendRootMessage(Window window, const char *messageType, long data0, long data1, long data2)
{
    Display *display = get();
    if (!display)
        return;
    // Zeroed so that the data words not set below go out as 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(messageType);
    event.xclient.format = 32;
    event.xclient.data.l[0] = data0;
    event.xclient.data.l[1] = data1;
    event.xclient.data.l[2] = data2;
    // The event goes to the root window with these two masks because the window manager listens
    // there; its window field names the window meant.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // XSendEvent only fills the buffer; without the flush the message could wait there until a
    // later request.
    XFlush(display);
}
