#pragma once

#include <QPoint>
#include <QRect>

// The geometry of the placement rules: given the screen rectangle, the
// widget's frame size and its parent's (and grandparent's) frame rectangles,
// the new top-left corner of the widget's frame. Pure functions; Utilities
// supplies the rectangles of real widgets.
namespace WindowPlacement {

struct Input {
    QRect screen;        // available geometry of the parent's screen (primary screen without parent)
    QSize frame;         // the widget's frame size
    QRect parent;        // the parent's frame rectangle, null when there is none
    QRect grandparent;   // the parent's parent's frame rectangle, null when there is none
    bool screenShared = false;
    bool screenShareDialog = false; // the widget is the sharing control bar
};

// x clamped into the screen: S.left when left of it, S.right - w when x + w passes S.right.
int clampX(const QRect &screen, int x, int width);
// Below the parent with gap g, above it when that passes the screen bottom,
// never above the screen top.
int belowOrAbove(const QRect &screen, const QRect &parent, int height, int gap);

QPoint dialogPosition(const Input &in);
QPoint menuPosition(const Input &in);
QPoint besidePosition(const Input &in);
QPoint belowPosition(const Input &in);
// The dialog centred on `rect`'s centre with its own (frameless) size.
QPoint centredOn(const QRect &rect, const QSize &size);
// A popup over the video area: videoWindow is the video window's frame
// position, videoArea the size of its video area, videoAreaPosition its
// mapped position (only y is used), menuWidth the popup's width.
QPoint videoMenuPosition(const QPoint &videoWindow, const QRect &videoArea,
                         const QPoint &videoAreaPosition, int menuWidth);

} // namespace WindowPlacement
