// The mouse canvas driven by QTest input: positions in remote pixels, the
// click area, the move throttle, key names, and nothing sent without control.

#include "MouseCanvas.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The link the canvas sends through. Clicks and keys land in pressed, moves in moved, so the
// throttled stream can be checked apart from the rest.
struct Link : MouseCanvasLink {
    bool sending = true;
    // Stands still until a test advances it, which makes the gaps between moves exact and
    // independent of how fast the test runs.
    qint64 now = 1000;
    std::vector<RemoteCtrlEvents> pressed, moved;
    bool isRemoteControlSending() const override { return sending; }
    void remoteCtrlSendKeyMousePressEvent(const RemoteCtrlEvents &e) override { pressed.push_back(e); }
    void remoteCtrlSendMouseMoveEvent(const RemoteCtrlEvents &e) override { moved.push_back(e); }
    qint64 currentServerTime() const override { return now; }
};

class CanvasTest : public ::testing::Test {
protected:
    Link link;
    QGraphicsScene scene;
    // Declared after link and scene, so it is destroyed before the two objects it points to.
    MouseCanvas canvas{&link};

    void SetUp() override
    {
        // The view is larger than the picture so its edges can be hit; scene
        // coordinates equal the view's.
        scene.setSceneRect(0, 0, 200, 100);
        canvas.setScene(&scene);
        canvas.setFrameShape(QFrame::NoFrame);
        canvas.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        canvas.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The default alignment would centre the 200x100 scene in the 300x200 view and shift
        // positions by 50 pixels each way.
        canvas.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        canvas.resize(300, 200);
        // Twice the scene in each direction: at a scale of 0.5 the 400x200 remote frame fills the
        // 200x100 picture exactly.
        canvas.frameWidth = 400;
        canvas.frameHeight = 200;
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
    QWidget *surface() { return canvas.viewport(); }
    // QTest::mouseMove moves the real pointer, which the offscreen platform lacks.
    void move(QPoint at)
    {
        QMouseEvent event(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface(), &event);
    }
};

// A position is divided by the scale: 101 / 0.5 = 202 and 51 / 0.5 = 102. The rows also pin the
// edges of the click area: 0 is outside on both axes, 200 across and 100 down are still inside,
// and 201 and 101 are outside again.
TEST_F(CanvasTest, ClicksInRemotePixelsInsideThePicture)
{
    struct Case {
        QPoint at;
        float scale;
        bool sent;
        int x, y;
    };
    const Case cases[] = {
        {{101, 51}, 0.5f, true, 202, 102}, {{200, 100}, 1, true, 200, 100}, {{0, 50}, 1, false, 0, 0},
        {{50, 0}, 1, false, 0, 0},         {{201, 50}, 1, false, 0, 0},     {{50, 101}, 1, false, 0, 0},
    };
    for (const Case &c : cases) {
        // Cleared for each row, because the checks below count entries and index them from the
        // front.
        link.pressed.clear();
        canvas.scaleFactor = c.scale;
        QTest::mousePress(surface(), Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, c.at);
        if (!c.sent) {
            EXPECT_TRUE(link.pressed.empty()) << c.at.x() << "," << c.at.y();
            continue;
        }
        ASSERT_EQ(link.pressed.size(), 2u) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(link.pressed[0].EventName, REMOTE_EVENT_MOUSEDOWN);
        EXPECT_EQ(link.pressed[1].EventName, REMOTE_EVENT_MOUSEUP);
        EXPECT_EQ(link.pressed[0].EventSource, REMOTE_EVENT_MOUSE);
        EXPECT_EQ(link.pressed[0].MouseX, c.x);
        EXPECT_EQ(link.pressed[0].MouseY, c.y);
        // Mouse events carry the link's server time, whereas the key events in KeyNames carry 0.
        EXPECT_EQ(link.pressed[0].EventTimeStamp, link.now);
    }
    link.pressed.clear();
    canvas.scaleFactor = 1;
    QTest::mousePress(surface(), Qt::RightButton, {}, {10, 10});
    ASSERT_FALSE(link.pressed.empty());
    // The press alone reports a right click; no release follows in this test.
    EXPECT_EQ(link.pressed[0].EventName, REMOTE_EVENT_RIGHTCLICK);
    QTest::mouseDClick(surface(), Qt::LeftButton, {}, {10, 10});
    // Just the last entry is compared, so events sent ahead of the double click do not matter.
    EXPECT_EQ(link.pressed.back().EventName, REMOTE_EVENT_DBLCLICK);
}

// The clock runs 1100 (sent), 1150 (dropped), 1151 (sent), 1202 (sent). The dropped move does not
// restart the interval: 1151 is measured from 1100, not from 1150.
TEST_F(CanvasTest, MovesAreThrottledAndOutsideMeansCentre)
{
    canvas.scaleFactor = 1;
    link.now += 100;
    move({20, 30});
    link.now += 50; // not more than 50 ms: dropped
    move({21, 30});
    link.now += 1; // 51 ms since the last send
    move({22, 30});
    link.now += 51;
    move({200, 30}); // on the right edge: the centre
    ASSERT_EQ(link.moved.size(), 3u);
    EXPECT_EQ(link.moved[0].MouseX, 20);
    EXPECT_EQ(link.moved[0].MouseY, 30);
    EXPECT_EQ(link.moved[0].EventName, REMOTE_EVENT_MOUSEMOVE);
    EXPECT_EQ(link.moved[1].MouseX, 22);
    EXPECT_EQ(link.moved[2].MouseX, 200);
    // The y value proves the centre. Half of the 400x200 frame is (200, 100), and x would be 200
    // for the raw position as well, but y would then be 30.
    EXPECT_EQ(link.moved[2].MouseY, 100);
}

// Escape does two things: it goes to the remote side like another key and it asks for the viewer
// to be closed, once for the press and release together. Releasing Alt sends nothing, while
// releasing Caps Lock sends an "up" without a "down" before it.
TEST_F(CanvasTest, KeyNames)
{
    QSignalSpy close(&canvas, &MouseCanvas::sig_closeViewerDialog);
    QTest::keyClick(&canvas, Qt::Key_A);
    QTest::keyClick(&canvas, Qt::Key_Escape);
    QTest::keyRelease(&canvas, Qt::Key_Alt);
    QTest::keyRelease(&canvas, Qt::Key_CapsLock);
    std::vector<std::string> sent;
    for (const RemoteCtrlEvents &e : link.pressed) {
        EXPECT_EQ(e.EventSource, REMOTE_EVENT_KEYBOARD);
        EXPECT_EQ(e.EventTimeStamp, 0);
        sent.push_back(std::string(e.EventName == REMOTE_EVENT_KEYDOWN ? "down " : "up ") + e.KeyScanCode);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"down A", "up A", "down escape", "up escape", "up capslock"}));
    EXPECT_EQ(close.count(), 1);
}

TEST_F(CanvasTest, NothingSentWithoutControl)
{
    link.sending = false;
    QSignalSpy close(&canvas, &MouseCanvas::sig_closeViewerDialog);
    // Lets enough time pass that the throttle cannot be what holds the move back; the missing
    // control has to be.
    link.now += 100;
    QTest::mouseClick(surface(), Qt::LeftButton, {}, {10, 10});
    move({20, 20});
    QTest::keyClick(&canvas, Qt::Key_B);
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_TRUE(link.pressed.empty());
    EXPECT_TRUE(link.moved.empty());
    // Escape still closes the viewer without control, so the user is not stuck in it.
    EXPECT_EQ(close.count(), 1);
}

} // namespace
