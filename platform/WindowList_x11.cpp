// Window lookups, the shareable window list, window levels and Caps Lock on
// X11 through EWMH properties of the window manager.
#include "PlatformUtilities.h"
#include "X11Display.h"

#include <QFile>
#include <QtDebug>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace {

// QRect counts both edges, so the width is -1 - 0 + 1 = 0 and the height likewise: this equals a
// default QRect.
const QRect kEmptyRect(QPoint(0, 0), QPoint(-1, -1));

// Fails without a display, for window 0 and for a window the server no longer knows. A listed
// window can close at any moment, so callers check the result before they use the geometry.
bool windowAttributes(Window window, XWindowAttributes &attributes)
{
    Display *display = X11Display::get();
    if (!display || !window)
        return false;
    X11Display::syncFailed(); // forget older errors
    const Status status = XGetWindowAttributes(display, window, &attributes);
    // syncFailed waits until the server has handled the request, so an error raised by it is
    // counted here and not blamed on a later call.
    return status != 0 && !X11Display::syncFailed();
}

// The frame rectangle in root coordinates: the client area widened by
// _NET_FRAME_EXTENTS (left, right, top, bottom) when the window manager sets it.
bool frameRect(Window window, QRect &rect, bool &viewable)
{
    XWindowAttributes attributes;
    if (!windowAttributes(window, attributes))
        return false;
    Display *display = X11Display::get();
    int x = 0;
    int y = 0;
    Window child = None;
    // The x and y in the attributes are relative to the parent, often a frame made by the window
    // manager, so the client origin is translated to root coordinates instead.
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    const QVector<unsigned long> extents = X11Display::cardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    int left = 0, right = 0, top = 0, bottom = 0;
    if (extents.size() == 4) {
        left = int(extents[0]);
        right = int(extents[1]);
        top = int(extents[2]);
        bottom = int(extents[3]);
    }
    // Example: an 800x600 client area at (100, 130) with extents 2, 2, 30, 2 gives position (98,
    // 100) and size 804x632. Without extents the client area itself is the result.
    rect = QRect(x - left, y - top, attributes.width + left + right, attributes.height + top + bottom);
    // IsViewable also requires each ancestor to be mapped, so a minimised window has a rectangle
    // but is not viewable.
    viewable = attributes.map_state == IsViewable;
    return true;
}

// QRect::intersects swaps the edges of a rectangle with negative size, so empty ones are ruled out
// first.
bool intersects(const QRect &a, const QRect &b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

QString windowTitle(Window window)
{
    const QByteArray name = X11Display::bytes(window, "_NET_WM_NAME", X11Display::atom("UTF8_STRING"));
    if (!name.isEmpty())
        return QString::fromUtf8(name);
    // Only a WM_NAME of type STRING, which is Latin-1, is read; a title stored in another type
    // comes back empty, and both window searches below then skip the window.
    return QString::fromLatin1(X11Display::bytes(window, "WM_NAME", XA_STRING));
}

// The owner's program name: /proc/<pid>/comm, else the WM_CLASS class.
QString ownerName(Window window, qint64 pid)
{
    if (pid > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly)) {
            // The kernel ends the name with a newline, hence the trim, and cuts long names to 15
            // characters.
            const QString name = QString::fromUtf8(comm.readAll()).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    // WM_CLASS holds two null-terminated strings, instance then class: "code\0Code\0" splits into
    // "code", "Code" and an empty part, so index 1 is the class. A missing property gives a single
    // empty part and thus no name.
    const QList<QByteArray> parts = X11Display::bytes(window, "WM_CLASS", XA_STRING).split('\0');
    return parts.size() >= 2 ? QString::fromLatin1(parts.at(1)) : QString();
}

// Window types that are parts of the desktop, not application windows.
bool isDesktopElement(Window window)
{
    // A window may list several types and one match is enough; a window without the property
    // counts as an application window.
    const QVector<unsigned long> types = X11Display::cardinals(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    for (const unsigned long type : types)
        if (type == X11Display::atom("_NET_WM_WINDOW_TYPE_DESKTOP") ||
            type == X11Display::atom("_NET_WM_WINDOW_TYPE_DOCK"))
            return true;
    return false;
}

// The client windows, bottom to top when the window manager keeps a stacking list.
QVector<unsigned long> clientWindows()
{
    Display *display = X11Display::get();
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    QVector<unsigned long> windows = X11Display::cardinals(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // This fallback list is in mapping order, so its last entry need not be the frontmost window.
    if (windows.isEmpty())
        windows = X11Display::cardinals(root, "_NET_CLIENT_LIST", XA_WINDOW);
    return windows;
}

// Needs a successful windowAttributes call first, which proves that there is a display. XGetImage
// fails for a window that is not viewable or has shrunk below the given size; the result is then a
// null image.
QImage windowImage(Window window, const QSize &size)
{
    Display *display = X11Display::get();
    X11Display::syncFailed();
    XImage *image = XGetImage(display, window, 0, 0, unsigned(size.width()), unsigned(size.height()), AllPlanes,
                              ZPixmap);
    if (!image || X11Display::syncFailed()) {
        if (image)
            XDestroyImage(image);
        return QImage();
    }
    QImage picture(size, QImage::Format_RGB32);
    // These pixels already have the 0xRRGGBB layout of Format_RGB32. Rows are copied one by one
    // because bytes_per_line may include padding that the target does not have.
    if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->blue_mask == 0xFF) {
        for (int y = 0; y < size.height(); ++y)
            memcpy(picture.scanLine(y), image->data + y * image->bytes_per_line, size_t(size.width()) * 4);
    } else {
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, uint(XGetPixel(image, x, y)) | 0xFF000000u);
    }
    XDestroyImage(image);
    return picture;
}

// The first icon of _NET_WM_ICON (width, height, then ARGB pixels).
QImage windowIcon(Window window)
{
    const QVector<unsigned long> data = X11Display::cardinals(window, "_NET_WM_ICON", XA_CARDINAL);
    if (data.size() < 2)
        return QImage();
    const int width = int(data[0]);
    const int height = int(data[1]);
    // The limits are tested before the product, which therefore stays within an int. A 48x48 icon
    // needs 2 + 2304 = 2306 items; a shorter property is refused, so the loop cannot read past its
    // end.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || data.size() < 2 + width * height)
        return QImage();
    QImage icon(width, height, QImage::Format_ARGB32);
    // Pixels follow row by row after the two size items: with width 48, x = 5 and y = 1 is item 2
    // + 48 + 5 = 55.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            icon.setPixel(x, y, uint(data[2 + y * width + x]));
    return icon;
}

} // namespace

// Returns whether the window is viewable, not whether it was found: a minimised window fills in
// the rectangle and still gives false. Either pointer may be null.
bool getWindowInfo(PlatformWindowId windowId, int *screenIndex, QRect *rect)
{
    QRect frame;
    bool viewable = false;
    if (!frameRect(Window(windowId), frame, viewable)) {
        if (rect)
            *rect = kEmptyRect;
        return false;
    }
    if (rect)
        *rect = frame;
    const QVector<X11Display::Monitor> monitors = X11Display::monitors();
    // Counting down lets the lowest overlapping index be written last, so a window across monitors
    // 0 and 1 reports 0. With no overlap the caller's value stays as it was, so it has to be
    // initialised beforehand.
    for (int i = monitors.size() - 1; i >= 0; --i)
        if (screenIndex && intersects(monitors[i].rect, frame))
            *screenIndex = i;
    return viewable;
}

QRect getWindowRect(PlatformWindowId windowId)
{
    QRect rect;
    // The result can be ignored because the rectangle is set on both paths, to the empty one on
    // failure.
    getWindowInfo(windowId, nullptr, &rect);
    return rect;
}

qint64 getWindowOwnerPID(PlatformWindowId windowId)
{
    const QVector<unsigned long> pid = X11Display::cardinals(Window(windowId), "_NET_WM_PID", XA_CARDINAL);
    // 0 stands for an unknown owner, as a client need not set this property.
    return pid.isEmpty() ? 0 : qint64(pid.first());
}

bool activateWindowApplication(PlatformWindowId windowId)
{
    XWindowAttributes attributes;
    if (!windowAttributes(Window(windowId), attributes))
        return false;
    // Source indication 2: a request on the user's behalf.
    X11Display::sendRootMessage(Window(windowId), "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    // True means that the window existed and the request went out; the window manager may still
    // decline it.
    return true;
}

PlatformWindowId getFullScreenWindowID(PlatformWindowId windowId)
{
    if (windowId == 0)
        return 0;
    const qint64 owner = getWindowOwnerPID(windowId);
    if (owner == 0)
        return 0;
    const QVector<X11Display::Monitor> monitors = X11Display::monitors();
    PlatformWindowId result = 0;
    for (const unsigned long window : clientWindows()) {
        QRect rect;
        bool viewable = false;
        // The window must belong to the same process, have a title and be viewable. The window
        // passed in can itself be the result.
        if (getWindowOwnerPID(window) != owner || windowTitle(window).isEmpty() ||
            !frameRect(window, rect, viewable) || !viewable)
            continue;
        bool fillsScreen = false;
        for (const X11Display::Monitor &monitor : monitors)
            fillsScreen = fillsScreen || monitor.rect == rect;
        // Once a match is held, only one away from the origin replaces it. With monitors at (0, 0)
        // and (1920, 0) both filled, the window on the second wins in either order; of two at the
        // origin, the first in the list stays.
        if (!fillsScreen || (result != 0 && rect.topLeft() == QPoint(0, 0)))
            continue;
        result = window;
    }
    return result;
}

QList<ApplicationWindow> getApplicationWindowList()
{
    QList<ApplicationWindow> list;
    const QVector<unsigned long> windows = clientWindows();
    const qint64 ownPid = qint64(getpid());
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) { // front to back
        const Window window = Window(*it);
        const qint64 pid = getWindowOwnerPID(window);
        // Windows with an unknown owner have pid 0 and stay in the list; the program's own are
        // left out.
        if (pid == ownPid || isDesktopElement(window))
            continue;
        const QString title = windowTitle(window);
        if (title.isEmpty())
            continue;
        XWindowAttributes attributes;
        if (!windowAttributes(window, attributes))
            continue;
        // This is the client area without the frame, which matches the coordinates XGetImage uses
        // on the window.
        const QSize size(attributes.width, attributes.height);
        const QImage screenshot = windowImage(window, size);
        // Minimised windows drop out here, since their content cannot be read.
        if (screenshot.isNull())
            continue;
        const QString owner = ownerName(window, pid);
        ApplicationWindow entry;
        // The id is decimal text: window 0x3C00003 becomes "62914563".
        entry.id = QString::number(window);
        entry.title = owner.isEmpty() ? title : title + QStringLiteral(" - ") + owner;
        entry.type = QStringLiteral("Application");
        entry.screenshot = screenshot;
        entry.size = size;
        entry.icon = windowIcon(window);
        list.append(entry);
    }
    return list;
}

bool isCapsLockOn()
{
    Display *display = X11Display::get();
    if (!display)
        return false;
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    // The locked modifiers keep the toggled state between key presses, whereas the base modifiers
    // only show keys held down.
    return (state.locked_mods & LockMask) != 0;
}

quint64 getScreenDisplayID(int screenIndex)
{
    const QVector<X11Display::Monitor> monitors = X11Display::monitors();
    if (screenIndex < 0 || screenIndex >= monitors.size())
        return 0;
    // The index counts in the same list as the one getWindowInfo reports. 0 means a bad index or a
    // monitor without an output.
    return monitors[screenIndex].output;
}

void MakeWindowTopmost(PlatformWindowId windowId, int levelIndex)
{
    // _NET_WM_STATE actions: 0 remove, 1 add. The dock and main-menu levels
    // both become "above"; X11 window managers offer no finer levels.
    if (levelIndex < 0 || levelIndex > 2 || !X11Display::get())
        return;
    // Levels 0 and 1 give action 1, level 2 gives action 0 and so returns the window to the normal
    // layer.
    const long action = levelIndex == 2 ? 0 : 1;
    X11Display::sendRootMessage(Window(windowId), "_NET_WM_STATE", action,
                                long(X11Display::atom("_NET_WM_STATE_ABOVE")));
}

void setWindowVisibleOnAllSpaces(PlatformWindowId windowId)
{
    if (!X11Display::get())
        return;
    // EWMH reserves 0xFFFFFFFF as the desktop number for "on all desktops".
    X11Display::sendRootMessage(Window(windowId), "_NET_WM_DESKTOP", long(0xFFFFFFFF));
}
