// Test peer for the window list: maps three windows of its own process and
// prints their ids ("shared untitled fullscreen"), then waits until its
// standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

Window makeWindow(Display *display, int x, int y, unsigned width, unsigned height, const char *title)
{
    const int screen = DefaultScreen(display);
    XColor red{};
    // Green and blue stay 0. XAllocColor fills in the pixel value for this colour, which becomes
    // the window background the screenshot test looks for.
    red.red = 0xFFFF;
    XAllocColor(display, DefaultColormap(display, screen), &red);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0, 0,
                                              red.pixel);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    // A null title leaves _NET_WM_NAME unset, which is what makes the second window untitled.
    if (title)
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title), int(std::strlen(title)));
    XMapWindow(display, window);
    return window;
}

} // namespace

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const Window shared = makeWindow(display, 300, 200, 120, 80, "Shared Window");
    const Window untitled = makeWindow(display, 500, 200, 60, 60, nullptr);
    // Mapped last, so without a window manager it lies on top and covers the other two.
    const Window full = makeWindow(display, 0, 0, unsigned(DisplayWidth(display, screen)),
                                   unsigned(DisplayHeight(display, screen)), "Presentation");
    // The reader uses the ids as soon as the line arrives, so the server must have created the
    // windows by then.
    XSync(display, False);
    std::printf("%lu %lu %lu\n", shared, untitled, full);
    // Output to a pipe is held in a buffer; unflushed, the line would stay there while the loop
    // below blocks.
    std::fflush(stdout);
    char buffer[64];
    // Input is thrown away; end of file (0) and an error (-1) both end the wait.
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
