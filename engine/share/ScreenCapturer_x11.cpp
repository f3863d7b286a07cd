// The display and window capturer on X11: XShm (XGetImage when shared memory
// is not there) of the chosen XRandR monitor or of one window (redirected
// with XComposite where the server has it, so covered parts are drawn), the
// pointer through XFixes, and windows of this process blacked out of a
// display picture while the hide state is on. Dirty regions come from the
// 32 x 32 block differ against the previous picture.
//
// Power assertions and the display refresh callbacks have no X11 equivalent;
// the first is a logged no-op, the second is replaced by the differ.

#include "share/Differ.h"
#include "share/ScreenCapturer.h"
#include "share/ShareLog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
// X.h names a constant like our cursor record.
#undef CursorShape
#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_ERROR;
using base::LOG_INFO;

namespace {

// Xlib reports protocol errors through one process-wide handler; it is
// installed only around our own requests.
std::mutex g_errorLock;
// Written by the handler and read through ErrorTrap; 0 means no error. Of several errors only the
// last code remains, which is enough because callers test only for non-zero.
int g_lastError = 0;
int recordError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code;
    return 0;
}

// Catches X errors for one scope. It holds g_errorLock from construction to destruction, and that
// mutex is not recursive, so a second trap on the same thread must not start while one is alive.
// That is why area(), grab() and hideOwnWindows() each make their own and CaptureFrame calls them
// one after another.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : m_display(d), m_lock(g_errorLock)
    {
        // Errors of requests sent before this scope arrive during this round trip and go to the
        // former handler, so they are not mistaken for ours.
        XSync(d, False);
        g_lastError = 0;
        m_previous = XSetErrorHandler(recordError);
    }
    // The former handler is back before m_lock is released, because members are destroyed after
    // this body. Nothing is synchronized here: an error still under way would reach the former
    // handler, so call error() after the last request that may fail.
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    int error()
    {
        // X requests are queued and their errors come back later; without this round trip the code
        // could still read 0 for a request that fails.
        XSync(m_display, False);
        return g_lastError;
    }

private:
    Display* m_display;
    std::lock_guard<std::mutex> m_lock;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

// Truncates the percentage, then rounds an odd result up to the next even number: 1366 at 50 gives
// 683, then 684; 1080 at 33 gives 356 and stays 356.
int scaled(int v, int percent) { return (v * percent / 100 + 1) & ~1; }

class ScreenCapturerX11 : public ScreenCapturer {
public:
    explicit ScreenCapturerX11(Display* display) : m_display(display)
    {
        // Filled in only because the query calls demand them; the have-flags are all that is kept.
        int event, error, major, minor;
        m_haveShm = XShmQueryExtension(display);
        m_haveComposite = XCompositeQueryExtension(display, &event, &error)
                          && XCompositeQueryVersion(display, &major, &minor);
        m_haveFixes = XFixesQueryExtension(display, &event, &error);
        m_haveRandr = XRRQueryExtension(display, &event, &error);
    }
    // The shared segment and the redirection are released through the connection, so the
    // connection, which this object owns, is closed last.
    ~ScreenCapturerX11() override
    {
        releaseShm();
        if (m_redirected)
            XCompositeUnredirectWindow(m_display, m_window, CompositeRedirectAutomatic);
        XCloseDisplay(m_display);
    }

    void SetDisplayId(const std::string& id) override
    {
        m_displayId = id;
        SHARE_LOG(LOG_INFO, "Display ID: %s", id.c_str());
    }
    void SetWindowId(uint32_t window) override
    {
        // Zero selects display capture. Must be set before Start, which redirects the window known
        // at that time.
        m_window = window;
        SHARE_LOG(LOG_INFO, "Window ID: %u", window);
    }
    void SetApplicationHideState(int hide) override
    {
        m_hide = hide;
        SHARE_LOG(LOG_INFO, "Application Hide State: %d", hide);
    }
    // Anything outside 1 to 100 falls back to 100, so a picture is never enlarged.
    void SetImageScale(int percent) override { m_scale = percent > 0 && percent <= 100 ? percent : 100; }
    // Only the width counts; the height follows from the same percentage, which keeps the
    // proportions. -1 means no width was asked for.
    void SetCaptureResolution(int width, int) override { m_requestedWidth = width > 0 ? width : -1; }

    void Start(Delegate* delegate) override
    {
        m_delegate = delegate;
        // No display-sleep assertion exists on X11.
        SHARE_LOG(LOG_INFO, "Display sleep prevention is not available on X11");
        if (m_window && m_haveComposite) {
            // The window may already be gone or the server may refuse. m_redirected then stays
            // false, capture goes on without redirection, and the destructor has nothing to undo.
            ErrorTrap trap(m_display);
            XCompositeRedirectWindow(m_display, m_window, CompositeRedirectAutomatic);
            m_redirected = trap.error() == 0;
        }
    }

    int CaptureFrame(bool keyFrame) override;
    void CaptureCursor() override;

private:
    // The captured area in root coordinates (display) or the window's size.
    bool area(Rect& out, bool& closed);
    bool grab(Drawable drawable, const Rect& r);
    void releaseShm();
    void hideOwnWindows(const Rect& area);

    Display* m_display;
    bool m_haveShm = false, m_haveComposite = false, m_haveFixes = false, m_haveRandr = false;
    bool m_redirected = false;
    Delegate* m_delegate = nullptr;
    uint32_t m_window = 0;
    int m_hide = 1;
    int m_scale = 100;
    int m_requestedWidth = -1;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    Size m_imageSize;
    // The unscaled and the scaled picture each have a current and a previous buffer, all with
    // packed rows of width x 4 bytes. CaptureFrame diffs the pair that matches the delivered size.
    std::vector<uint8_t> m_current, m_previous, m_scaledCurrent, m_scaledPrevious;
    // False forces the next frame to be reported as changed all over; cleared whenever the area or
    // the scaled size changes.
    bool m_havePrevious = false;
    std::unique_ptr<Differ> m_differ;
    // Area of the latest CaptureFrame. CaptureCursor measures against it and does nothing while it
    // is empty.
    Rect m_area;
    int m_lastX = -1, m_lastY = -1;
};

// Returns false when there is nothing to capture. `closed` tells the two window cases apart: a
// window that can no longer be queried sets it and ends in kFailed, one that is merely not
// viewable leaves it false and ends in kNoFrame.
bool ScreenCapturerX11::area(Rect& out, bool& closed)
{
    closed = false;
    if (m_window) {
        ErrorTrap trap(m_display);
        XWindowAttributes attributes{};
        const Status ok = XGetWindowAttributes(m_display, m_window, &attributes);
        if (trap.error() || !ok) {
            closed = true;
            return false;
        }
        if (attributes.map_state != IsViewable) {
            SHARE_LOG(LOG_INFO, "Window not found");
            return false;
        }
        // The origin stays 0, 0, so moving the window does not look like a new area to
        // CaptureFrame; only a new size does.
        out = Rect::MakeXYWH(0, 0, attributes.width, attributes.height);
        return true;
    }
    Window root = DefaultRootWindow(m_display);
    // The whole screen is the fallback when no display id is set, XRandR is missing or the index
    // does not name a monitor.
    out = Rect::MakeXYWH(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                         DisplayHeight(m_display, DefaultScreen(m_display)));
    if (m_haveRandr && !m_displayId.empty()) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(m_display, root, True, &count);
        // The id is a zero-based index into the active monitors. Text that does not start with a
        // number gives 0, the first monitor.
        const int index = std::atoi(m_displayId.c_str());
        if (monitors && index >= 0 && index < count)
            out = Rect::MakeXYWH(monitors[index].x, monitors[index].y, monitors[index].width, monitors[index].height);
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    return !out.isEmpty();
}

// Detaches the server and this process from the segment; as it was already marked for removal, the
// system then frees it. Clearing m_shm lets the next grab start from an empty record.
void ScreenCapturerX11::releaseShm()
{
    if (!m_image)
        return;
    if (m_shm.shmaddr) {
        XShmDetach(m_display, &m_shm);
        shmdt(m_shm.shmaddr);
        m_shm = {};
    }
    XDestroyImage(m_image);
    m_image = nullptr;
}

// Copies the rectangle of the drawable into m_current as packed rows. m_current must already have
// room for r.width() x r.height() x 4 bytes, which CaptureFrame sees to before the call.
bool ScreenCapturerX11::grab(Drawable drawable, const Rect& r)
{
    const Size size{r.width(), r.height()};
    ErrorTrap trap(m_display);
    if (m_haveShm) {
        // Image and segment are kept from frame to frame and rebuilt only when the size changes.
        if (!m_image || m_imageSize != size) {
            releaseShm();
            m_image = XShmCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)), 24, ZPixmap,
                                      nullptr, &m_shm, unsigned(size.width), unsigned(size.height));
            if (m_image) {
                m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_image->height),
                                     IPC_CREAT | 0600);
                m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
                m_shm.readOnly = False;
                XShmAttach(m_display, &m_shm);
                // The server must have attached before the segment is marked for removal, since a
                // marked segment may refuse new attachments.
                XSync(m_display, False);
                shmctl(m_shm.shmid, IPC_RMID, nullptr); // freed once both sides detach
            }
            m_imageSize = size;
        }
        // A refused attach shows up only as an X error, so the trap is asked as well as the return
        // value.
        if (m_image && XShmGetImage(m_display, drawable, m_image, r.left, r.top, AllPlanes) && !trap.error()) {
            // Copied row by row because a server row may be longer than width x 4, while m_current
            // has no padding.
            for (int y = 0; y < size.height; ++y)
                std::memcpy(m_current.data() + size_t(y) * size.width * 4,
                            m_image->data + size_t(y) * size_t(m_image->bytes_per_line), size_t(size.width) * 4);
            return true;
        }
        // Shared memory does not work here (for instance a remote display).
        releaseShm();
        // Stays off for the life of this capturer, so later grabs go straight to XGetImage.
        m_haveShm = false;
    }
    XImage* image = XGetImage(m_display, drawable, r.left, r.top, unsigned(size.width), unsigned(size.height),
                              AllPlanes, ZPixmap);
    if (!image || trap.error()) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    for (int y = 0; y < size.height; ++y)
        std::memcpy(m_current.data() + size_t(y) * size.width * 4, image->data + size_t(y) * size_t(image->bytes_per_line),
                    size_t(size.width) * 4);
    XDestroyImage(image);
    return true;
}

// Blacks out this process's windows in m_current by comparing the process id each window announces
// with our own. Runs after grab() and before scaling, since it counts in unscaled pixels with rows
// of captured.width() x 4 bytes.
void ScreenCapturerX11::hideOwnWindows(const Rect& captured)
{
    // True asks only for an existing atom. If no client ever created it, no window can carry the
    // property and there is nothing to hide.
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return;
    Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
    unsigned count = 0;
    // Windows may vanish between the listing and the queries below; untrapped, Xlib's default
    // handler would end the process. The call to error() at the end collects late errors while the
    // trap is still in place.
    ErrorTrap trap(m_display);
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
        return;
    const long self = long(getpid());
    for (unsigned i = 0; i < count; ++i) {
        // Top-level frames hold the client window as a child under most window managers.
        std::vector<Window> candidates{children[i]};
        Window r2, p2, *sub = nullptr;
        unsigned subCount = 0;
        if (XQueryTree(m_display, children[i], &r2, &p2, &sub, &subCount)) {
            candidates.insert(candidates.end(), sub, sub + subCount);
            if (sub)
                XFree(sub);
        }
        for (Window w : candidates) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) != Success || !data)
                continue;
            // Xlib hands out 32-bit properties as an array of longs, hence the cast to unsigned
            // long on 64-bit systems too. An empty property counts as 0, which is never our own
            // id.
            const long pid = items ? long(*reinterpret_cast<unsigned long*>(data)) : 0;
            XFree(data);
            XWindowAttributes a{};
            if (pid != self || !XGetWindowAttributes(m_display, w, &a) || a.map_state != IsViewable)
                continue;
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(m_display, w, root, 0, 0, &x, &y, &child);
            // Moves the window from root to picture coordinates and clips it. With a monitor at x
            // 1920, a 300 wide window at x 1820 becomes -100 to 200 and is cleared from 0 to 200.
            const Rect hidden = Rect::MakeXYWH(x - captured.left, y - captured.top, a.width, a.height)
                                    .intersect({0, 0, captured.width(), captured.height()});
            for (int row = hidden.top; row < hidden.bottom; ++row)
                std::memset(m_current.data() + (size_t(row) * captured.width() + hidden.left) * 4, 0,
                            size_t(hidden.width()) * 4);
        }
    }
    if (children)
        XFree(children);
    (void)trap.error();
}

// Finds the area, grabs it, hides own windows, scales, diffs and delivers, all before returning.
// The order matters: each step works on the buffer the one before has filled.
int ScreenCapturerX11::CaptureFrame(bool keyFrame)
{
    const auto start = std::chrono::steady_clock::now();
    Rect r;
    bool closed = false;
    if (!area(r, closed)) {
        if (closed)
            SHARE_LOG(LOG_ERROR, "Failed to capture image");
        return closed ? kFailed : kNoFrame;
    }
    const Size full{r.width(), r.height()};
    // Also true when a monitor only changed its position. The old picture then shows another area
    // and cannot serve for a diff, and m_current must have its new size before grab() writes to
    // it.
    const bool resized = !(r == m_area);
    if (resized) {
        SHARE_LOG(LOG_INFO, "Screen Capture Resolution set to [%dX%d]", full.width, full.height);
        m_area = r;
        m_current.assign(size_t(full.width) * full.height * 4, 0);
        m_havePrevious = false;
    }
    const Drawable drawable = m_window ? Drawable(m_window) : Drawable(DefaultRootWindow(m_display));
    const Rect source = m_window ? Rect::MakeXYWH(0, 0, full.width, full.height) : r;
    // A window can disappear or be hidden after area() looked at it, so this counts as no frame;
    // area() finds out which on the next call. For a display there is no such case.
    if (!grab(drawable, source))
        return m_window ? kNoFrame : kFailed;
    if (!m_window && m_hide)
        hideOwnWindows(r);

    // A requested width narrower than the source overrides the scale, cut to a whole percentage.
    // 1280 out of 1920 gives 66, so a 1920 x 1080 source is delivered as 1268 x 712, not exactly
    // as wide as asked.
    int percent = m_scale;
    if (m_requestedWidth > 0 && m_requestedWidth < full.width)
        percent = int(m_requestedWidth * 100.0 / full.width);
    Size out = full;
    std::vector<uint8_t>* pixels = &m_current;
    std::vector<uint8_t>* previous = &m_previous;
    if (percent != 100) {
        out = {scaled(full.width, percent), scaled(full.height, percent)};
        if (m_scaledCurrent.size() != size_t(out.width) * out.height * 4) {
            m_scaledCurrent.assign(size_t(out.width) * out.height * 4, 0);
            m_havePrevious = false;
        }
        libyuv::ARGBScale(m_current.data(), full.width * 4, full.width, full.height, m_scaledCurrent.data(),
                          out.width * 4, out.width, out.height, libyuv::kFilterBilinear);
        pixels = &m_scaledCurrent;
        previous = &m_scaledPrevious;
    }

    // The frame only points into our buffer and its frame_buffer stays unset. The delegate must
    // copy the pixels before OnCaptureCompleted returns, because the next capture overwrites them.
    auto frame = base::MakeRefCounted<ScreenCaptureData>(pixels->data(), out.width * 4, out);
    Region dirty;
    if (keyFrame || !m_havePrevious || previous->size() != pixels->size()) {
        dirty.add(Rect{0, 0, out.width, out.height});
    } else {
        // A differ is tied to one picture size, so a new size needs a new one.
        if (!m_differ || m_differ->width() != out.width || m_differ->height() != out.height)
            m_differ = std::make_unique<Differ>(out.width, out.height, 4, out.width * 4);
        m_differ->CalcDirtyRegion(previous->data(), pixels->data(), &dirty);
    }
    frame->mutable_dirty_region().swap(dirty);
    frame->screen_size = full;
    frame->key_frame = keyFrame;
    frame->dpi_x = frame->dpi_y = 96;
    // Rounded up to whole milliseconds: 2100 microseconds count as 3. Covers grabbing, scaling and
    // diffing, but not the delegate's work.
    frame->capture_time_ms = int32_t(
        (std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() + 999)
        / 1000);
    m_delegate->OnCaptureCompleted(frame);
    // The delegate copied the pixels; keep them to diff the next picture.
    previous->assign(pixels->begin(), pixels->end());
    m_havePrevious = true;
    return 0;
}

void ScreenCapturerX11::CaptureCursor()
{
    if (!m_delegate || m_area.isEmpty())
        return;
    Window root = DefaultRootWindow(m_display), child;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(m_display, root, &root, &child, &rootX, &rootY, &x, &y, &mask))
        return;
    // For a display the area's corner is the origin. A window's area starts at 0, 0, so its place
    // on the root is asked for on each call.
    int originX = m_area.left, originY = m_area.top;
    if (m_window) {
        Window unused;
        ErrorTrap trap(m_display);
        XTranslateCoordinates(m_display, m_window, root, 0, 0, &originX, &originY, &unused);
        if (trap.error())
            return;
    }
    // Compared in root coordinates, so a window that moves under a resting pointer causes no
    // report.
    if (rootX == m_lastX && rootY == m_lastY)
        return; // no report while the pointer stands still
    m_lastX = rootX;
    m_lastY = rootY;
    int X = rootX - originX, Y = rootY - originY;
    const int W = m_area.width(), H = m_area.height();
    // A pointer outside the captured area is reported at its centre, for example 960, 540 in 1920
    // x 1080.
    if (X < 0 || Y < 0 || X >= W || Y >= H) {
        X = W >> 1;
        Y = H >> 1;
    }
    // Must follow the same rule as CaptureFrame, or the position would not fit the delivered
    // picture.
    int percent = m_scale;
    if (m_requestedWidth > 0 && m_requestedWidth < W)
        percent = int(m_requestedWidth * 100.0 / W);
    auto cursor = std::make_unique<CursorShape>();
    // Supplies only the picture size and hot spot; without XFixes they stay 0 and the position is
    // still sent.
    if (m_haveFixes) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(m_display)) {
            cursor->imageWidth = image->width;
            cursor->imageHeight = image->height;
            cursor->hotX = image->xhot;
            cursor->hotY = image->yhot;
            XFree(image);
        }
    }
    cursor->SW = W;
    cursor->SH = H;
    // At 100 percent scaled() is passed by, as it would turn an odd 1365 into 1366 while
    // CaptureFrame delivers the size unchanged.
    cursor->IW = percent == 100 ? W : scaled(W, percent);
    cursor->IH = percent == 100 ? H : scaled(H, percent);
    cursor->LX = percent == 100 ? X : scaled(X, percent);
    cursor->LY = percent == 100 ? Y : scaled(Y, percent);
    SHARE_LOG(LOG_DEBUG, "Sending cursor: %dx%d", cursor->imageWidth, cursor->imageHeight);
    m_delegate->OnCursorShapeChanged(std::move(cursor));
}

} // namespace

// Each capturer gets a connection of its own and closes it in its destructor. A null name makes
// Xlib use the DISPLAY environment variable.
std::unique_ptr<ScreenCapturer> CreateX11ScreenCapturer()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        SHARE_LOG(LOG_ERROR, "No X display: screen capture not available");
        return nullptr;
    }
    return std::make_unique<ScreenCapturerX11>(display);
}

} // namespace tandrel::share
