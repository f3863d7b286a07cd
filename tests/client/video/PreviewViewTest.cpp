// The camera preview view, offscreen: only a left press is reported (and none
// reaches the scene), and fitting uses the whole viewport.

#include "CustomGraphicsView.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// An item that counts the presses it gets.
struct PressCounter : QGraphicsRectItem {
    using QGraphicsRectItem::QGraphicsRectItem;
    int presses = 0;
    void mousePressEvent(QGraphicsSceneMouseEvent *) override { ++presses; }
};

// One item covers the whole scene rect, so a press passed on to the scene would land on it and be
// counted. Frame and scroll bars are off, which makes the viewport exactly as large as the widget.
struct View {
    View(int width, int height)
    {
        scene.setSceneRect(0, 0, 1920, 1080);
        item = new PressCounter(0, 0, 1920, 1080);
        scene.addItem(item);
        view.setScene(&scene);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(width, height);
        view.show();
        QTest::qWaitForWindowExposed(&view);
    }
    // Declared before the view, so the view is destroyed first and never outlives its scene; the
    // scene owns the item.
    QGraphicsScene scene;
    PressCounter *item = nullptr;
    CustomGraphicsView view;
};
} // namespace

TEST(PreviewView, OnlyALeftPressIsReportedAndNoneReachesTheScene)
{
    View v(120, 68);
    QSignalSpy pressed(&v.view, &CustomGraphicsView::sig_mousePressEvent);
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton})
        QTest::mousePress(v.view.viewport(), button, {}, QPoint(60, 34));
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.at(0).at(0).value<CustomGraphicsView *>(), &v.view);
    EXPECT_EQ(v.item->presses, 0);
}

TEST(PreviewView, FitUsesTheWholeViewportAndIsStable)
{
    View v(120, 68);
    ASSERT_EQ(v.view.viewport()->size(), QSize(120, 68));
    v.view.fitInView(v.scene.sceneRect(), Qt::KeepAspectRatio);
    // The smaller ratio wins: 120 / 1920 = 0.0625 against 68 / 1080 = 0.06296.
    EXPECT_DOUBLE_EQ(v.view.transform().m11(), 0.0625);
    EXPECT_DOUBLE_EQ(v.view.transform().m22(), 0.0625);
    const QPointF centre = v.view.mapToScene(v.view.viewport()->rect().center());
    // The integer centre of a 120 pixel wide rect is x = 59, which maps to 59 * 16 = 944; one
    // viewport pixel of error is 16 scene units.
    EXPECT_NEAR(centre.x(), 960, 16);
    EXPECT_NEAR(centre.y(), 540, 16);
    v.view.fitInView(v.scene.sceneRect(), Qt::KeepAspectRatio);
    EXPECT_DOUBLE_EQ(v.view.transform().m11(), 0.0625) << "fitting twice is fitting once";
    v.view.fitInView(v.scene.sceneRect(), Qt::KeepAspectRatioByExpanding);
    // Expanding takes the larger ratio, here the height's.
    EXPECT_NEAR(v.view.transform().m22(), 68.0 / 1080, 1e-9);
    v.view.fitInView(v.scene.sceneRect(), Qt::IgnoreAspectRatio);
    // Without the aspect ratio each axis gets its own scale.
    EXPECT_NEAR(v.view.transform().m11(), 0.0625, 1e-9);
    EXPECT_NEAR(v.view.transform().m22(), 68.0 / 1080, 1e-9);

    // A viewport of width 0: only the scaling is undone.
    v.view.resize(0, 68);
    v.view.fitInView(v.scene.sceneRect(), Qt::KeepAspectRatio);
    // The last fit left 0.0625 here, so 1.0 shows that the old scale was reset before the empty
    // viewport ended the fit.
    EXPECT_DOUBLE_EQ(v.view.transform().m11(), 1.0);
}
