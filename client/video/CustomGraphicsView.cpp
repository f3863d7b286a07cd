/*
 * Turns a left press into a signal and fits a scene rectangle to the viewport by undoing the
 * current scale before applying a new one.
 */
#include "CustomGraphicsView.h"

#include <QMouseEvent>

#include <algorithm>

CustomGraphicsView::CustomGraphicsView(QWidget *parent) : QGraphicsView(parent) {}

CustomGraphicsView::~CustomGraphicsView() = default;

void CustomGraphicsView::mousePressEvent(QMouseEvent *event)
{
    // The press is the window's choice, not the scene's.
    if (event->button() == Qt::LeftButton)
        emit sig_mousePressEvent(this);
}

void CustomGraphicsView::fitInView(const QRectF &rect, Qt::AspectRatioMode mode)
{
    if (!scene() || (rect.width() == 0 && rect.height() == 0))
        return;
    const QRectF unit = transform().mapRect(QRectF(0, 0, 1, 1));
    if (unit.width() <= 0 || unit.height() <= 0)
        return;
    // Without this reset repeated calls would multiply: at scale 2 the unit square maps to 2 wide,
    // and 1/2 brings it back to 1.
    scale(1 / unit.width(), 1 / unit.height());
    const QRect area = viewport()->rect();
    if (area.width() == 0 || area.height() == 0)
        return;
    const QRectF mapped = transform().mapRect(rect);
    if (mapped.width() <= 0 || mapped.height() <= 0)
        return;
    qreal xratio = area.width() / mapped.width();
    qreal yratio = area.height() / mapped.height();
    // A 400 x 300 viewport over a 200 x 100 rectangle gives ratios 2 and 3: keeping takes 2,
    // expanding takes 3.
    if (mode == Qt::KeepAspectRatio)
        xratio = yratio = std::min(xratio, yratio);
    else if (mode == Qt::KeepAspectRatioByExpanding)
        xratio = yratio = std::max(xratio, yratio);
    scale(xratio, yratio);
    centerOn(rect.center());
}
