// The video window under a real X server: when a shared application window
// comes to the front, the controller asks the window to step back, and it
// ends up below the application's window in the server's stacking order.
#include "FakeVideoSession.h"
#include "KelmoraConference.h"
#include "VideoDialog.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// Position of each window among the root's children, bottom first (no window
// manager runs, so the windows are the root's own children).
int stackPosition(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    int position = -1;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == Window(window))
                position = int(i);
        XFree(children);
    }
    XCloseDisplay(display);
    return position;
}

bool below(WId lower, WId upper)
{
    const int a = stackPosition(lower), b = stackPosition(upper);
    return a >= 0 && b >= 0 && a < b;
}

TEST(VideoWindowStacking, SharedApplicationComesAboveTheVideoWindow)
{
    FakeVideoSession session;
    VideoSessionLink::setInstance(&session);
    QLabel application(QStringLiteral("shared application"));
    application.resize(300, 200);
    application.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&application));
    auto dialog = std::make_unique<VideoDialog>();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return below(application.winId(), dialog->winId()); }, 5000))
        << "the video window did not start on top";

    KelmoraConference::getInstance()->emitLowerVideoWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return below(dialog->winId(), application.winId()); }, 5000))
        << "the video window still covers the shared application";

    dialog.reset();
    VideoSessionLink::setInstance(nullptr);
}

} // namespace
