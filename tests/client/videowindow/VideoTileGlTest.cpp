// The tile on a real X display: it paints on an OpenGL viewport (Mesa under
// Xvfb) and a grab shows the frames fed to it.
#include "CustomGraphicsVideoView.h"
#include "FakeVideoSession.h"

#include <QOpenGLWidget>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the X server shows of the tile: an OpenGL viewport is not in
// QWidget::grab, so the screen is read.
QImage screenGrab(QWidget &tile)
{
    const QPoint origin = tile.mapToGlobal(QPoint(0, 0));
    return tile.screen()->grabWindow(0, origin.x(), origin.y(), tile.width(), tile.height()).toImage();
}

} // namespace

TEST(VideoTileGl, PaintsFramesOnAnOpenGLViewport)
{
    FakeVideoSession session;
    ASSERT_TRUE(CustomGraphicsVideoView::openGLViewport());
    CustomGraphicsVideoView tile(nullptr, &session);
    EXPECT_NE(qobject_cast<QOpenGLWidget *>(tile.viewport()), nullptr);
    tile.setVideoResolution(640, 480);
    tile.setViewGeometry(QRect(0, 0, 400, 300));
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    tile.setParticipant(videoParticipant(11, 101, "Ann"), true, {}, 2);

    for (QColor colour : {QColor(220, 30, 40), QColor(30, 60, 220)}) {
        tile.displayVideoFrame(640, 480, solidImage(640, 480, colour), false);
        QTest::qWait(100);
        const QImage grab = screenGrab(tile);
        EXPECT_TRUE(near(grab.pixelColor(200, 150), colour)) << grab.pixelColor(200, 150).name().toStdString();
    }
    tile.showVideoPlaceholder();
    QTest::qWait(100);
    EXPECT_FALSE(near(screenGrab(tile).pixelColor(200, 150), QColor(30, 60, 220)));
}
