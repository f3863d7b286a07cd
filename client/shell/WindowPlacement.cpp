/*
 * Computes top-left corners for dialogs, menus and popups from plain rectangles, without touching
 * a widget. Dialog and menu placement use the grandparent if there is one, then the parent, then
 * the screen alone; clampX and belowOrAbove keep the parent-based results on the screen.
 * QRect::right() and bottom() name the last pixel inside the rectangle, which matters for each sum
 * here.
 */
#include "WindowPlacement.h"

namespace WindowPlacement {

namespace {

// Without a parent: centred on the screen's width, at the top.
QPoint parentless(const Input &in)
{
    return QPoint(in.screen.width() / 2 - in.frame.width() / 2, 0);
}

} // namespace

int clampX(const QRect &screen, int x, int width)
{
    if (x < screen.left())
        return screen.left();
    // On a screen with right() 1919, a 400 wide widget at x 1600 would reach 2000 and moves to
    // 1519.
    if (x + width > screen.right())
        return screen.right() - width;
    return x;
}

int belowOrAbove(const QRect &screen, const QRect &parent, int height, int gap)
{
    int y = parent.bottom() + gap;
    // With screen bottom 1079, parent 601 to 1000, height 200 and gap 20, y 1020 would reach 1220,
    // so the widget goes above at 601 - 200 - 20 = 381.
    if (y + height > screen.bottom())
        y = parent.top() - height - gap;
    // When neither side has room the screen top wins, and the widget may cover the parent.
    if (y < screen.top())
        y = screen.top();
    return y;
}

QPoint dialogPosition(const Input &in)
{
    const int w = in.frame.width();
    if (in.parent.isNull())
        return parentless(in);
    if (!in.grandparent.isNull()) {
        const QRect &g = in.grandparent;
        // The position under a grandparent is used as computed, without clamping to the screen.
        return QPoint(g.left() + g.width() / 2 - w / 2, g.bottom() + (in.screenShared ? 32 : 20));
    }
    const QRect &p = in.parent;
    // The sharing control bar's gap of 5 takes precedence over the one for a shared screen.
    const int gap = in.screenShareDialog ? 5 : (in.screenShared ? 32 : 20);
    return QPoint(clampX(in.screen, p.left() + p.width() / 2 - w / 2, w),
                  belowOrAbove(in.screen, p, in.frame.height(), gap));
}

QPoint menuPosition(const Input &in)
{
    const int w = in.frame.width();
    if (in.parent.isNull())
        return parentless(in);
    if (!in.grandparent.isNull())
        return QPoint(in.grandparent.right() - w, in.grandparent.bottom() + (in.screenShared ? 32 : 5));
    const QRect &p = in.parent;
    // Right edges line up with the parent, or with the screen if the parent hangs over it: parent
    // right 2000, screen right 1919 and width 300 give 1619.
    int x = p.right() <= in.screen.right() ? p.right() - w : in.screen.right() - w;
    if (p.right() - w < in.screen.left())
        x = in.screen.left();
    const int gap = in.screenShareDialog ? 5 : (in.screenShared ? 32 : 5);
    return QPoint(x, belowOrAbove(in.screen, p, in.frame.height(), gap));
}

QPoint besidePosition(const Input &in)
{
    // Ten free pixels left of the parent, or right of it when that leaves the screen.
    int x = in.parent.left() - in.frame.width() - 10;
    // For a parent from 100 to 399 and a 200 wide frame, x is -110, so it becomes 410 and columns
    // 400 to 409 stay free.
    if (x < in.screen.left())
        x = in.parent.right() + 11;
    return QPoint(x, in.parent.top());
}

QPoint belowPosition(const Input &in)
{
    const QRect &p = in.parent;
    const int w = in.frame.width();
    return QPoint(clampX(in.screen, p.left() + p.width() / 2 - w / 2, w),
                  belowOrAbove(in.screen, p, in.frame.height(), in.screenShared ? 42 : 30));
}

QPoint centredOn(const QRect &rect, const QSize &size)
{
    // center() rounds down: a 100 x 100 rectangle at 0,0 has 49,49, which puts a 40 x 20 widget at
    // 29,39.
    const QPoint centre = rect.center();
    return QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
}

QPoint videoMenuPosition(const QPoint &videoWindow, const QRect &videoArea,
                         const QPoint &videoAreaPosition, int menuWidth)
{
    // Menus wider than 230 pixels end at the video area's right edge, narrower
    // ones 8 pixels further left.
    const int x = videoWindow.x() + videoArea.width() - menuWidth - 8 + (menuWidth > 230 ? 8 : 0);
    return QPoint(x, videoWindow.y() + videoAreaPosition.y() - 10);
}

} // namespace WindowPlacement
