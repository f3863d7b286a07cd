// The shared-screen mode of the tile: waiting for the presenter, paused
// sharing, fitted or pixel-for-pixel frames, the remote cursor and the
// remote-control canvas laid over the picture.
#include "CustomGraphicsVideoView.h"

#include "MouseCanvas.h"
#include "VideoSessionLink.h"

#include <QFontMetrics>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QScrollBar>

#include <algorithm>

namespace {

// The size is set in pixels, so the text keeps its height whatever the screen's point-to-pixel
// ratio.
QFont arialPixels(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

// Can be called repeatedly: the loader and the text are built while their pointers are null, and a
// later call just centres the loader again. Corners (0,0) and (800,600) with a 64 x 64 loader give
// x = 400 - 32 = 368 and y = 300 - 32 - 100 = 168.
void CustomGraphicsVideoView::showWaitingForPresenter(QPoint topLeft, QPoint bottomRight)
{
    if (m_participant.getVideoState() == 1)
        return;
    // The paused text and the waiting text exclude each other. Nulling the pointer makes
    // showScreenSharePaused() build a new label next time.
    if (m_pausedLabel) {
        m_pausedLabel->deleteLater();
        m_pausedLabel = nullptr;
    }
    if (!m_loaderLabel) {
        paintPlaceholder(0);
        createLoaderLabel();
        if (!m_loaderMovie)
            restartLoader();
        m_loaderLabel->show();
        m_loaderLabel->raise();
    }
    const int x = (topLeft.x() + bottomRight.x()) / 2 - m_loaderLabel->width() / 2;
    const int y = (topLeft.y() + bottomRight.y()) / 2 - m_loaderLabel->height() / 2 - 100;
    m_loaderLabel->move(x, y);
    if (!m_waitingLabel) {
        m_waitingLabel = new QLabel(QStringLiteral("Waiting for Presenter to share screen"), this);
        m_waitingLabel->setStyleSheet(QStringLiteral("background-color:transparent;color:rgb(255,255,255);"));
        m_waitingLabel->setMouseTracking(true);
        m_waitingLabel->setFont(arialPixels(16));
        placeWaitingLabel();
        m_waitingLabel->show();
    }
}

// Clears the cursor and the picture in both cases; the label is added when paused is true.
void CustomGraphicsVideoView::showScreenSharePaused(bool paused)
{
    stopLoader();
    if (m_canvasScene) {
        // The item goes before clear(), which deletes whatever the scene still holds. In the other
        // order this delete would hit an item that is already gone.
        delete m_cursorItem;
        m_cursorItem = nullptr;
        m_canvasScene->clear();
        // Lets the next frame put the cursor back through displayScreenFrame().
        m_cursorShown = false;
    }
    // The state is saved around paintPlaceholder(), so the value held before the pause survives
    // the painting.
    const int state = m_placeholderState;
    paintPlaceholder(0);
    m_placeholderState = state;
    if (!paused)
        return;
    if (!m_pausedLabel) {
        m_pausedLabel = new QLabel(QStringLiteral("Screen Share Paused"), this);
        m_pausedLabel->setStyleSheet(QStringLiteral("background-color:transparent;color:rgb(255,255,255);"));
        m_pausedLabel->setFont(arialPixels(18));
    }
    const QRectF r = m_scene->sceneRect();
    const QRect picture = fitIntoTile(int(r.width()), int(r.height())).rect;
    const int cx = picture.x() + picture.width() / 2, cy = picture.y() + picture.height() / 2;
    // The corners are inclusive: cx - 100 to cx + 99 is 200 pixels and cy - 15 to cy + 14 is 30,
    // centred on the picture's rectangle rather than on the tile.
    m_pausedLabel->setGeometry(QRect(QPoint(cx - 100, cy - 15), QPoint(cx + 99, cy + 14)));
    m_pausedLabel->show();
}

// An empty name removes the overlay. Otherwise the label is built once and later calls update its
// name and area.
void CustomGraphicsVideoView::setPresenterOverlay(QString name, QRect area)
{
    if (name.isEmpty()) {
        delete m_presenterOverlay;
        m_presenterOverlay = nullptr;
        return;
    }
    if (!m_presenterOverlay) {
        m_presenterOverlay = new QLabel(this);
        // Names come from other participants: never rendered as markup.
        m_presenterOverlay->setTextFormat(Qt::PlainText);
        m_presenterOverlay->setAttribute(Qt::WA_TranslucentBackground);
        // The remote-control canvas underneath keeps every mouse event.
        m_presenterOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_presenterOverlay->setStyleSheet(QStringLiteral("background-color:transparent;color:rgb(255,255,255);"));
        m_presenterOverlay->setFont(arialPixels(14));
        m_presenterOverlay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_presenterOverlay->setContentsMargins(14, 6, 14, 0);
    }
    m_presenterOverlayName = name;
    // The position of the area is dropped; placePresenterOverlay() starts at the tile's top left
    // corner.
    m_presenterOverlayArea = area.size();
    placePresenterOverlay();
    m_presenterOverlay->show();
    m_presenterOverlay->raise();
}

// Needs an existing overlay, since the pointer is used unchecked.
void CustomGraphicsVideoView::placePresenterOverlay()
{
    // The area is the video area's size; the overlay never reaches past the tile.
    const QRect shown = QRect(QPoint(0, 0), m_presenterOverlayArea).intersected(rect());
    m_presenterOverlay->setGeometry(shown);
    // The 28 pixels are the left and right margins of 14 set at creation, so a 300 pixel overlay
    // leaves 272 for the name. A narrower tile than the margins gives 0, not a negative width.
    m_presenterOverlay->setText(QFontMetrics(m_presenterOverlay->font())
                                    .elidedText(m_presenterOverlayName, Qt::ElideRight, std::max(0, shown.width() - 28)));
}

// Takes over the frame, sets up the scene for one of the two modes, places the cursor if it is due
// and asks for a repaint. The scene is reset when the picture's rectangle changes, not for each
// frame.
void CustomGraphicsVideoView::displayScreenFrame(int width, int height, QSharedPointer<QImage> frame, bool actual)
{
    stopLoader();
    // Stored before the mode switch below, because setActualSize() redraws from these members and
    // would otherwise show the previous frame.
    m_frameWidth = width;
    m_frameHeight = height;
    m_lastFrame = frame;
    // setActualSize() may call back into this method, but it sets m_actualSize first, so the
    // nested call finds the modes equal and goes no deeper.
    if (actual != m_actualSize)
        setActualSize(actual);
    if (m_actualSize) {
        const int iw = frame ? frame->width() : 0, ih = frame ? frame->height() : 0;
        if (m_mouseCanvas) {
            m_mouseCanvas->frameHeight = height;
            m_mouseCanvas->frameWidth = width;
            // Frame pixels per remote screen pixel: a 1280 wide frame of a 2560 wide screen gives
            // 0.5. Without a positive remote width the old factor stays, which also avoids a
            // division by zero.
            if (m_remoteScreenWidth > 0)
                m_mouseCanvas->scaleFactor = float(width) / float(m_remoteScreenWidth);
            m_canvasScene->setSceneRect(0, 0, iw, ih);
        }
        if (m_displayRect != QRect(0, 0, iw, ih)) {
            resetScene();
            m_displayRect = QRect(0, 0, iw, ih);
        }
        m_frameOffset = QPoint(0, 0);
        m_drawnFrame = frame;
        m_sceneArea = QRect(0, 0, iw, ih);
        m_scene->setSceneRect(0, 0, iw, ih);
        // Undoes the scaling that fitInView() left behind in fitted mode, so one scene unit is one
        // pixel again.
        resetTransform();
    } else {
        // Fitted mode leaves the drawn picture alone when there is no image, whereas the branch
        // above shrinks the scene to 0 x 0.
        if (!frame || frame->isNull())
            return;
        const Fit fit = fitIntoTile(width, height);
        if (fit.rect != m_displayRect) {
            resetScene();
            m_displayRect = fit.rect;
        }
        const int dw = fit.rect.width(), dh = fit.rect.height();
        m_placeholderState = 4;
        m_frameOffset = QPoint(0, 0);
        m_drawnFrame = frame;
        m_sceneArea = QRect(0, 0, dw, dh);
        m_scene->setSceneRect(0, 0, dw, dh);
        fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
        if (m_mouseCanvas) {
            m_mouseCanvas->frameHeight = height;
            m_mouseCanvas->frameWidth = width;
            // The fitted picture is scaled once more: 1280 / 2560 with a fit.scale of 0.5 gives
            // 0.25.
            if (m_remoteScreenWidth > 0)
                m_mouseCanvas->scaleFactor = float(width) / float(m_remoteScreenWidth) * fit.scale;
            m_canvasScene->setSceneRect(0, 0, dw, dh);
            m_mouseCanvas->fitInView(m_canvasScene->sceneRect(), Qt::KeepAspectRatio);
        }
    }
    if (!m_cursorShown && m_mouseCanvas) {
        showMouseCursor(m_cursorPosition);
        // Only a placed cursor counts: the first frame usually comes before
        // the first cursor record, which must still get its cursor.
        m_cursorShown = m_cursorItem != nullptr;
    }
    if (m_menuList && m_menuList->isVisible())
        m_menuList->raise();
    // Needed for a frame of unchanged size, where no scene geometry changes and so nothing else
    // asks for a repaint.
    viewport()->update();
}

// Switches the mode, then redraws the last frame and the cursor in it, without waiting for the
// next frame.
void CustomGraphicsVideoView::setActualSize(bool actual)
{
    m_actualSize = actual;
    if (m_mouseCanvas) {
        const Qt::ScrollBarPolicy policy = actual ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        m_mouseCanvas->setVerticalScrollBarPolicy(policy);
        m_mouseCanvas->setHorizontalScrollBarPolicy(policy);
        setVerticalScrollBarPolicy(policy);
        setHorizontalScrollBarPolicy(policy);
        if (actual) {
            // The tile keeps scrolling, moved by the canvas's scroll amounts.
            verticalScrollBar()->hide();
            horizontalScrollBar()->hide();
        }
    }
    // While the loader is up the last frame is not redrawn; the new mode is already stored for the
    // next one.
    if (m_loaderLabel)
        return;
    if (m_lastFrame) {
        displayScreenFrame(m_frameWidth, m_frameHeight, m_lastFrame, actual);
        if (m_mouseCanvas)
            showMouseCursor(m_cursorPosition);
    }
}

// Builds the canvas once. The early return also keeps the signals from being connected twice,
// which would scroll the tile by double amounts.
void CustomGraphicsVideoView::createMouseCanvas()
{
    if (m_mouseCanvas)
        return;
    m_mouseCanvas = new MouseCanvas(m_session ? m_session->mouseCanvasLink() : nullptr, this);
    m_mouseCanvas->setStyleSheet(QStringLiteral("background: transparent"));
    const Qt::ScrollBarPolicy policy = m_actualSize ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_mouseCanvas->setVerticalScrollBarPolicy(policy);
    m_mouseCanvas->setHorizontalScrollBarPolicy(policy);
    // The layout belongs to the view itself and has no margins, so the canvas covers the whole
    // tile and follows its size.
    m_canvasLayout = new QGridLayout(this);
    m_canvasLayout->setObjectName(QStringLiteral("mouseCanvasGridLayout"));
    m_canvasLayout->setContentsMargins(0, 0, 0, 0);
    m_canvasLayout->addWidget(m_mouseCanvas);
    m_canvasScene = new QGraphicsScene(m_mouseCanvas);
    m_mouseCanvas->setScene(m_canvasScene);
    m_mouseCanvas->raise();
    // Stays hidden until showMouseCursor() has a position to show.
    m_mouseCanvas->hide();
    connect(m_mouseCanvas, &MouseCanvas::sig_mouseCanvasScrolled, this, &CustomGraphicsVideoView::on_mouseCanvasScrolled);
    if (m_session)
        connect(m_session, &VideoSessionLink::sig_displayMouse, this, &CustomGraphicsVideoView::on_displayMouse);
}

// Replaces the cursor item with a new one at the position, given in frame pixels. A coordinate of
// -1 means no position, and everything stays as it is.
void CustomGraphicsVideoView::showMouseCursor(QPoint position)
{
    if (position.x() == -1 || position.y() == -1)
        return;
    delete m_cursorItem;
    m_cursorItem = nullptr;
    if (!m_canvasScene) {
        m_canvasScene = new QGraphicsScene(this);
        if (m_mouseCanvas) {
            m_mouseCanvas->setScene(m_canvasScene);
            m_mouseCanvas->raise();
        }
    }
    if (m_mouseCanvas)
        m_mouseCanvas->show();
    m_canvasScene->clear();
    m_cursorItem = new QGraphicsPixmapItem(QPixmap::fromImage(m_cursorImage));
    m_cursorItem->setScale(1.0);
    m_canvasScene->addItem(m_cursorItem);
    if (m_actualSize || m_frameWidth <= 0 || m_frameHeight <= 0) {
        m_cursorItem->setPos(position);
        return;
    }
    // A 1600 x 900 frame in an 800 x 600 tile gives min(0.5, 0.67) = 0.5, so the scene is 800 x
    // 450 and position (400,200) lands at (200,100).
    const float s = std::min(float(width()) / float(m_frameWidth), float(height()) / float(m_frameHeight));
    m_canvasScene->setSceneRect(0, 0, int(s * m_frameWidth), int(s * m_frameHeight));
    if (m_mouseCanvas)
        m_mouseCanvas->fitInView(m_canvasScene->sceneRect(), Qt::KeepAspectRatio);
    m_cursorItem->setPos(position.x() * s, position.y() * s);
}

void CustomGraphicsVideoView::on_displayMouse(MousePayload payload)
{
    // Stored before the returns below, so a record that comes before the cursor exists still tells
    // displayScreenFrame() where to place it.
    m_cursorPosition = QPoint(payload.LocationX, payload.LocationY);
    // A record must be newer than the last one taken; an equal stamp is dropped too.
    if (payload.PacketEnqTimestamp <= m_lastCursorStamp)
        return;
    m_lastCursorStamp = payload.PacketEnqTimestamp;
    if (!m_cursorShown || !m_cursorItem)
        return;
    if (payload.ScreenWidth != m_remoteScreenWidth || payload.ScreenHeight != m_remoteScreenHeight) {
        // The next frame places the cursor again, with the new scale.
        m_remoteScreenWidth = payload.ScreenWidth;
        m_remoteScreenHeight = payload.ScreenHeight;
        m_cursorShown = false;
        return;
    }
    // The same factor as in showMouseCursor(); if the two differed, the cursor would jump between
    // a placement and a move.
    float e = 1.0f;
    if (!m_actualSize && m_frameWidth > 0 && m_frameHeight > 0)
        e = std::min(float(width()) / float(m_frameWidth), float(height()) / float(m_frameHeight));
    m_cursorItem->setPos(payload.LocationX * e, payload.LocationY * e);
}

// The amounts are subtracted: a bar at 100 and y = -20 gives 120. QScrollBar keeps the value
// within its range, so scrolling past an end stops there.
void CustomGraphicsVideoView::on_mouseCanvasScrolled(int x, int y)
{
    if (y != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - y);
    if (x != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - x);
}
