/*
 * Turns mouse and key events on the canvas into RemoteCtrlEvents and hands them to the link, as
 * long as the link says this computer is controlling. Mouse handlers map the widget position to
 * the scene, test it against the scene rectangle and divide by scaleFactor to get a remote pixel.
 * Moves are limited by the time stamp kept in lastMoveEvent, while clicks and keys are sent at
 * once. The local cursor is hidden over the picture and shown again over the scroll bars.
 */
#include "MouseCanvas.h"

#include "EngineLog.h"
#include "PlatformUtilities.h"
#include "Utilities.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>
#include <cstring>

MouseCanvas::MouseCanvas(MouseCanvasLink *canvasLink, QWidget *parent) : QGraphicsView(parent), link(canvasLink)
{
    // Without tracking, Qt delivers move events only while a button is held, and plain pointer
    // movement would never reach the remote side.
    setMouseTracking(true);
    lastMoveEvent = RemoteCtrlEvents{};
    lastMoveEvent.MouseX = lastMoveEvent.MouseY = 0;
    lastMoveEvent.EventSource = lastMoveEvent.EventName = 0;
    // Starts the interval that mouseMoveEvent measures, so a move in the first 50 ms after
    // construction is dropped.
    lastMoveEvent.EventTimeStamp = link ? link->currentServerTime() : 0;
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
}

void MouseCanvas::fitInView(const QRectF &rect, Qt::AspectRatioMode mode) { QGraphicsView::fitInView(rect, mode); }

bool MouseCanvas::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll bars belong to the local window, so the cursor must be visible over them.
    // Returning true keeps the bar itself from seeing the enter or leave event.
    if (controlling() && (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
        if (event->type() == QEvent::Enter) {
            setCursorHidden(false);
            return true;
        }
        if (event->type() == QEvent::Leave) {
            setCursorHidden(true);
            return true;
        }
    }
    return QGraphicsView::eventFilter(watched, event);
}

QPointF MouseCanvas::scenePosition(const QMouseEvent *event) const
{
    return mapToScene(event->localPos().toPoint());
}

// The left and top edges are excluded and the right and bottom ones included: with a width of 800,
// x = 0 fails and x = 800 passes.
bool MouseCanvas::insideForClick(const QPointF &scene) const
{
    const QRectF r = sceneRect();
    return scene.x() > 0 && scene.x() <= r.width() && scene.y() > 0 && scene.y() <= r.height();
}

RemoteCtrlEvents MouseCanvas::mouseEventAt(const QPointF &scene, int name) const
{
    RemoteCtrlEvents e{};
    e.MouseX = e.MouseY = 0;
    e.EventSource = REMOTE_EVENT_MOUSE;
    e.EventName = name;
    // A factor of zero or less would make the division meaningless, so it counts as 1. With a
    // factor of 0.5, scene x 301 becomes remote x 602; with 2, scene x 101 becomes 50.
    const float scale = scaleFactor > 0 ? scaleFactor : 1;
    e.MouseX = static_cast<int32_t>(std::floor(scene.x() / scale));
    e.MouseY = static_cast<int32_t>(std::floor(scene.y() / scale));
    e.EventTimeStamp = link->currentServerTime();
    return e;
}

void MouseCanvas::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!controlling())
        return;
    const QPointF scene = scenePosition(event);
    if (!insideForClick(scene))
        return;
    const int name = event->button() == Qt::RightButton ? REMOTE_EVENT_RIGHTCLICK : REMOTE_EVENT_MOUSEDOWN;
    link->remoteCtrlSendKeyMousePressEvent(mouseEventAt(scene, name));
}

void MouseCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!controlling())
        return;
    const QPointF scene = scenePosition(event);
    if (insideForClick(scene))
        link->remoteCtrlSendKeyMousePressEvent(mouseEventAt(scene, REMOTE_EVENT_MOUSEUP));
}

// Qt sends press, release, double click, release, so this event takes the place of the second
// press.
void MouseCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!controlling())
        return;
    const QPointF scene = scenePosition(event);
    if (insideForClick(scene))
        link->remoteCtrlSendKeyMousePressEvent(mouseEventAt(scene, REMOTE_EVENT_DBLCLICK));
}

void MouseCanvas::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!controlling())
        return;
    const qint64 now = link->currentServerTime();
    // Compares with the last move that was sent, not the last one seen: after one at 1000, a move
    // at 1050 is dropped and one at 1051 goes out.
    if (now - lastMoveEvent.EventTimeStamp <= kMoveIntervalMs)
        return;
    const QPointF scene = scenePosition(event);
    const QRectF r = sceneRect();
    RemoteCtrlEvents e = mouseEventAt(scene, REMOTE_EVENT_MOUSEMOVE);
    // A move outside the picture, or exactly on its edge, is reported as the centre of the remote
    // frame instead of an outside coordinate.
    if (!(scene.x() > 0 && scene.x() < r.width() && scene.y() > 0 && scene.y() < r.height())) {
        e.MouseX = frameWidth / 2;
        e.MouseY = frameHeight / 2;
    }
    e.EventTimeStamp = now;
    lastMoveEvent = e;
    link->remoteCtrlSendMouseMoveEvent(e);
}

void MouseCanvas::sendKey(const QKeyEvent *event, int name)
{
    RemoteCtrlEvents e{};
    e.MouseX = e.MouseY = 0;
    e.EventSource = REMOTE_EVENT_KEYBOARD;
    e.EventName = name;
    QString key = Utilities::getKeyNameFromQtKey(event->key());
    // "Key" is treated as having no usable name, and the character with the key's code is sent
    // instead.
    if (key == QLatin1String("Key"))
        key = QString(QChar(event->key()));
    // One byte is kept back for the terminator. The event was zero-filled above, so the copied
    // name always ends in a NUL.
    const QByteArray bytes = key.toUtf8().left(sizeof(e.KeyScanCode) - 1);
    std::memcpy(e.KeyScanCode, bytes.constData(), static_cast<size_t>(bytes.size()));
    link->remoteCtrlSendKeyMousePressEvent(e);
}

void MouseCanvas::keyPressEvent(QKeyEvent *event)
{
    const bool control = controlling();
    if (control && event->key() != Qt::Key_unknown)
        sendKey(event, REMOTE_EVENT_KEYDOWN);
    // Escape asks for the viewer to close whether or not this computer controls; while
    // controlling, the key has already been sent by then.
    if (event->key() == Qt::Key_Escape)
        emit sig_closeViewerDialog();
    if (!(control && event->key() == Qt::Key_unknown))
        engineLog(2, __FILE__, __func__, __LINE__, "Key is pressed on Mouse Canvas");
}

void MouseCanvas::keyReleaseEvent(QKeyEvent *event)
{
    if (controlling() && event->key() != Qt::Key_unknown && event->key() != Qt::Key_Alt)
        sendKey(event, REMOTE_EVENT_KEYUP);
}

void MouseCanvas::enterEvent(QEvent *event)
{
    if (controlling()) {
        setCursorHidden(true);
        event->accept();
    }
}

void MouseCanvas::leaveEvent(QEvent *event)
{
    if (controlling()) {
        setCursorHidden(false);
        event->accept();
    }
}

// These empty overrides keep drags from QGraphicsView, which would pass them on to the scene.
void MouseCanvas::dragEnterEvent(QDragEnterEvent *) {}
void MouseCanvas::dragMoveEvent(QDragMoveEvent *) {}
void MouseCanvas::dragLeaveEvent(QDragLeaveEvent *) {}

void MouseCanvas::scrollContentsBy(int dx, int dy)
{
    // The view scrolls first, so slots called directly by the signal see the new scroll position.
    QGraphicsView::scrollContentsBy(dx, dy);
    emit sig_mouseCanvasScrolled(dx, dy);
}
