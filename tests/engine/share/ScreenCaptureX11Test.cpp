// The X11 capturer through the loaded engine library: a window that the test
// draws and changes is shared; the stream the double received must play with
// the window's size and show the window's last picture.

#include "ShareTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <thread>

// ThreadSanitizer looks this hook up by its C name and ignores races whose stack touches that
// library; other races are still reported.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

using namespace sharetest;
using kc::testing::RealtimeDb;
using std::chrono::milliseconds;

namespace {

// Xvfb resets when its last client leaves; one connection held for the whole
// program keeps the server between tests.
struct KeepDisplay : ::testing::Environment {
    void SetUp() override
    {
        // Tries for about five seconds (50 x 100 ms), as the server may still be starting. Failure
        // is not reported here; display just stays null.
        for (int i = 0; i < 50 && !display; ++i) {
            display = XOpenDisplay(nullptr);
            if (!display)
                std::this_thread::sleep_for(milliseconds(100));
        }
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display = nullptr;
};
// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
const auto* const g_keepDisplay = ::testing::AddGlobalTestEnvironment(new KeepDisplay);

struct TestWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    int width = 240, height = 160;

    // Without a server the constructor returns early and leaves display null, so a test must check
    // display before it calls draw.
    TestWindow()
    {
        for (int i = 0; i < 50 && !display; ++i) {
            display = XOpenDisplay(nullptr);
            if (!display)
                std::this_thread::sleep_for(milliseconds(100));
        }
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 50, 40, unsigned(width), unsigned(height), 0,
                                     0, 0x000000);
        // Has to come before the window is mapped: the first Expose would otherwise not be sent to
        // this client, and the loop below would wait forever.
        XSelectInput(display, window, ExposureMask);
        XMapWindow(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        // Waits until the window is visible, since anything drawn earlier would be lost.
        XEvent e;
        do
            XNextEvent(display, &e);
        while (e.type != Expose);
    }
    ~TestWindow()
    {
        if (!display)
            return;
        // The graphics context and the window belong to this connection, so they go before it is
        // closed.
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // The whole window in one colour, a bar of another at `x`.
    void draw(unsigned long background, unsigned long bar, int x)
    {
        XSetForeground(display, gc, background);
        XFillRectangle(display, window, gc, 0, 0, unsigned(width), unsigned(height));
        XSetForeground(display, gc, bar);
        XFillRectangle(display, window, gc, x, 0, 40, unsigned(height));
        // Sends the buffered requests and waits until the server has carried them out; otherwise
        // the drawing could sit in Xlib's buffer during the sleep that follows.
        XSync(display, False);
    }
};

} // namespace

TEST(ScreenCaptureX11, SharedWindowPlaysWithItsPicture)
{
    TestWindow win;
    ASSERT_NE(win.display, nullptr) << "needs an X display";
    ShareLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.missing;
    RealtimeDb db;
    ASSERT_GT(db.start(), 0);
    Observed observed;
    ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
    setup.setMonitor("0");
    // Selects this window as the source; the display test below leaves the field alone.
    setup.config.windowId = uint32_t(win.window);
    win.draw(0x2040c0, 0xffffff, 0);
    lib.Init(setup.config);
    lib.Start();
    // About 1.8 seconds of changes, the bar moving 13 pixels a step from 0 to 182, so it stays
    // inside the 240-pixel window.
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(milliseconds(120));
        win.draw(0x2040c0, 0xffffff, (i * 13) % (win.width - 40));
    }
    win.draw(0x20c040, 0xffffff, 100); // the last picture: green with a bar at 100
    // Gives the last picture time to be captured, encoded and uploaded before the stop.
    std::this_thread::sleep_for(milliseconds(600));
    lib.Stop(nullptr, nullptr);
    EXPECT_EQ(observed.count(-43), 0);

    auto header = reassemble(db.uploadedMessages("/firebase/meetings/11/22/ScreenShare/7/header.json"));
    auto cluster = reassemble(db.uploadedMessages("/firebase/meetings/11/22/ScreenShare/7/cluster.json"));
    ASSERT_EQ(header.size(), 1u);
    ASSERT_GT(cluster.size(), 3u);
    // The header followed by the frame payloads in their order is a complete WebM file.
    std::string webm = header[0].bytes;
    for (const auto& p : cluster)
        webm += p.bytes;
    const std::string file = writeFile(tempDir() + "/window.webm", webm);
    std::string probe;
    // With -count_frames ffprobe decodes the whole stream and fills nb_read_frames, which is
    // compared with the number of uploaded payloads below.
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", file}, probe), 0);
    const Json::Value stream = parseJson(probe)["streams"][0];
    EXPECT_EQ(stream["width"].asInt(), win.width);
    EXPECT_EQ(stream["height"].asInt(), win.height);
    EXPECT_EQ(std::stoul(stream["nb_read_frames"].asString()), cluster.size());

    std::string raw;
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate; the
    // output is bare BGRA pictures, one after another.
    ASSERT_EQ(runProgram({"ffmpeg", "-v", "error", "-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"}, raw), 0);
    const size_t frameBytes = size_t(win.width) * win.height * 4;
    // Must hold before the pointer below steps back one picture from the end.
    ASSERT_GE(raw.size(), frameBytes);
    const auto* last = reinterpret_cast<const uint8_t*>(raw.data()) + raw.size() - frameBytes;
    // Points at the pixel's B, G, R, A bytes, so index 1 is green and 2 is red.
    auto pixel = [&](int x, int y) { return last + (size_t(y) * win.width + x) * 4; };
    // Green background (B 0x40, G 0xc0, R 0x20) and the white bar, within coding error.
    EXPECT_NEAR(pixel(20, 80)[1], 0xc0, 16);
    EXPECT_NEAR(pixel(20, 80)[2], 0x20, 16);
    // The bar covers 100 to 139, so x = 120 lies in its middle and x = 20 well outside it. Blue
    // and red tell them apart best: 0x40 and 0x20 in the background, 0xff in the bar.
    EXPECT_NEAR(pixel(120, 80)[0], 0xff, 16);
    EXPECT_NEAR(pixel(120, 80)[2], 0xff, 16);
}

namespace {

// The last decoded picture of what the double received.
std::string lastPicture(const RealtimeDb& db, int& width, int& height)
{
    auto header = reassemble(db.uploadedMessages("/firebase/meetings/11/22/ScreenShare/7/header.json"));
    auto cluster = reassemble(db.uploadedMessages("/firebase/meetings/11/22/ScreenShare/7/cluster.json"));
    // Not playable yet: the caller takes the empty string as "try again".
    if (header.size() != 1 || cluster.empty())
        return {};
    std::string webm = header[0].bytes;
    for (const auto& p : cluster)
        webm += p.bytes;
    const std::string file = writeFile(tempDir() + "/display.webm", webm);
    std::string probe, raw;
    runProgram({"ffprobe", "-v", "error", "-show_streams", "-of", "json", file}, probe);
    const Json::Value stream = parseJson(probe)["streams"][0];
    width = stream["width"].asInt();
    height = stream["height"].asInt();
    runProgram({"ffmpeg", "-v", "error", "-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"}, raw);
    const size_t frame = size_t(width) * height * 4;
    // A failed probe leaves width and height at 0 and so frame at 0; the second condition keeps
    // that from passing as a picture.
    return raw.size() >= frame && frame ? raw.substr(raw.size() - frame) : std::string();
}

} // namespace

TEST(ScreenCaptureX11, OwnWindowsAreBlackedOutOfTheDisplayWhileHidden)
{
    TestWindow win;
    ASSERT_NE(win.display, nullptr) << "needs an X display";
    // Marked as a window of this process, as toolkits do.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    // Xlib takes format-32 property data as an array of long, even where long has 64 bits, hence
    // the unsigned long pid.
    XChangeProperty(win.display, win.window, XInternAtom(win.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // Same colour for background and bar, so the window is one even grey wherever it is sampled.
    win.draw(0xc0c0c0, 0xc0c0c0, 0);
    ShareLibrary lib;
    ASSERT_TRUE(lib.loaded()) << lib.missing;
    // Both rounds use the same loaded library, so it must start again after a stop. Each has its
    // own database, so the shown round cannot pick up a picture from the hidden one.
    for (int hide : {1, 0}) {
        SCOPED_TRACE(hide);
        RealtimeDb db;
        ASSERT_GT(db.start(), 0);
        Observed observed;
        ShareSetup setup(db.baseUrl() + "/firebase", db.caFile(), observed);
        setup.setMonitor("0");
        setup.config.captureWidth = 0; // full size
        lib.Init(setup.config);
        lib.Start();
        lib.SetAppHideState(hide);
        std::this_thread::sleep_for(milliseconds(1200));
        // A slow build (the sanitizers) may need longer for its first frames.
        int width = 0, height = 0;
        // Polls every 500 ms, for up to 20 rounds, and goes on as soon as one picture decodes.
        for (int waited = 0; waited < 10000 && lastPicture(db, width, height).empty(); waited += 500)
            std::this_thread::sleep_for(milliseconds(500));
        lib.Stop(nullptr, nullptr);
        // Read again after the stop, so frames that arrived since the last poll count too.
        const std::string picture = lastPicture(db, width, height);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(width, DisplayWidth(win.display, DefaultScreen(win.display)));
        // The window was placed at (50, 40) with 240 x 160 pixels, so its centre on the display is
        // (170, 120).
        const auto* centre = reinterpret_cast<const uint8_t*>(picture.data()) + (size_t(120) * width + 170) * 4;
        // Green alone is enough: near 0 when blacked out, 0xc0 for the grey.
        if (hide)
            EXPECT_LT(centre[1], 24) << "hidden: black";
        else
            EXPECT_NEAR(centre[1], 0xc0, 16) << "shown: the window's grey";
    }
}
