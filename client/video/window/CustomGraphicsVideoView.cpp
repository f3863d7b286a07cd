/*
 * Draws one tile of the video window, keeping live frames in m_drawnFrame for drawBackground while
 * the scene holds the placeholder pixmap and the highlight border. A display call fits the frame
 * into the tile, stores the resulting rectangles and asks for a repaint; the scene is cleared only
 * when the fitted rectangle changes. m_placeholderState ties the paths together: 0 to 3 is a
 * placeholder picture, 4 a frame, -1 nothing. Labels and the loader are placed from the scene
 * rectangle, so the picture has to be set before them. Child widgets are made on demand and let go
 * together in releaseChildren.
 */
#include "CustomGraphicsVideoView.h"

#include "MouseCanvas.h"
#include "VideoSessionLink.h"
#include "VideoWindowImages.h"

#include <QFontMetrics>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {

const QColor kTileColour(37, 31, 74);
// Bars beside a frame whose shape differs from the configured one.
const QColor kBarColour(61, 54, 105);
const QColor kLocalColour(238, 75, 130);
const QColor kSpeakingColour(144, 221, 35);

const char *const kNameBarStyle =
    "background-color: rgba(37, 31, 74,64);font-weight: normal;font-style: normal;color: #ffffff;";
const char *const kOwnNameBarStyle =
    "background-color: rgba(37, 31, 74,64);border:none;font-weight: normal;font-style: normal;color: #ffffff;"
    "background-image: url(:/Images/images/ic_chat_current_attendee.png);background-repeat: no-repeat;"
    "background-position: center right;";

// Sizes the font in pixels rather than points, so the text keeps fitting the name bar, whose
// height is also fixed in pixels.
QFont arialPixels(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

bool CustomGraphicsVideoView::openGLViewport()
{
    // The lambda runs on the first call only; later calls return the stored answer. The two
    // headless platforms are turned down before a context is attempted.
    static const bool available = [] {
        if (QGuiApplication::platformName() == QLatin1String("offscreen")
            || QGuiApplication::platformName() == QLatin1String("minimal"))
            return false;
        QOpenGLContext context;
        if (!context.create())
            return false;
        // A context that can be created may still fail to become current, so it is also bound to a
        // throwaway surface.
        QOffscreenSurface surface;
        surface.create();
        return surface.isValid() && context.makeCurrent(&surface);
    }();
    return available;
}

// Without a session the tile takes the shared instance, which may be null too, so m_session is
// tested before use.
CustomGraphicsVideoView::CustomGraphicsVideoView(QWidget *parent, VideoSessionLink *session)
    : QGraphicsView(parent), m_session(session ? session : VideoSessionLink::instance())
{
    kcInitVideoWindowImages();
    // Without saved painter state, whatever drawBackground changes on the painter would leak into
    // the items. It only fills and draws an image, which leaves the state as it was.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    // An OpenGL viewport does not support partial updates, so the whole viewport is repainted each
    // time.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    if (openGLViewport())
        setViewport(new QOpenGLWidget);
    setInteractive(false);
    m_scene = new QGraphicsScene(this);
    m_scene->setBackgroundBrush(kTileColour);
    // The scene holds very few items and is cleared often, so keeping a search index would cost
    // more than it saves.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(m_scene);
    raise();
    setMouseTracking(true);
    m_cursorImage.load(QStringLiteral(":/Images/images/mouse2.png"));
}

CustomGraphicsVideoView::~CustomGraphicsVideoView()
{
    releaseChildren();
    if (m_scene) {
        m_scene->clear();
        setScene(nullptr);
        delete m_scene;
        m_scene = nullptr;
    }
}

// Border and scroll bars go so that the viewport fills the whole tile; fitIntoTile measures with
// width() and height() and relies on that.
void CustomGraphicsVideoView::setViewGeometry(QRect geometry)
{
    setGeometry(geometry);
    setStyleSheet(QStringLiteral("border: none;"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Only the shape of this size is used, through isWide. It takes effect with the next frame or
// placeholder, as nothing is redrawn here.
void CustomGraphicsVideoView::setVideoResolution(int width, int height) { m_videoResolution = QSize(width, height); }

void CustomGraphicsVideoView::setViewMode(int mode)
{
    m_viewMode = mode;
    for (QPushButton *button : {m_cameraButton, m_muteButton}) {
        if (button)
            button->setVisible(mode != 1 && mode != 2);
    }
}

void CustomGraphicsVideoView::setHighlightType(int type)
{
    switch (type) {
    case 0:
        m_borderColor = Qt::transparent;
        m_borderWidth = 0;
        break;
    case 1:
    case 3:
    case 4:
        m_borderColor = kLocalColour;
        m_borderWidth = 1;
        break;
    case 2:
    case 5:
        m_borderColor = kSpeakingColour;
        m_borderWidth = 1;
        break;
    default:
        // An unknown type keeps the present border and skips the redraw.
        return;
    }
    drawHighlightBorder();
}

// Cross-multiplying compares the ratio without rounding: 800x450 gives 7200 on both sides and is
// wide, 640x480 gives 5760 against 7680 and is not. Only exact 16:9 passes, so 1366x768 (12294
// against 12288) counts as 4:3.
bool CustomGraphicsVideoView::isWide() const
{
    return m_videoResolution.width() * 9 == m_videoResolution.height() * 16;
}

// Largest centred rectangle of shape w:h inside the tile. A 1280x720 frame in a 400x300 tile has
// the scales 0.3125 and 0.4167; the smaller wins, giving 400x225 at (0, 37). An empty size returns
// scale 0 and a null rectangle.
CustomGraphicsVideoView::Fit CustomGraphicsVideoView::fitIntoTile(int w, int h) const
{
    Fit fit;
    if (w <= 0 || h <= 0)
        return fit;
    const int tileW = width(), tileH = height();
    fit.scale = std::min(float(tileW) / float(w), float(tileH) / float(h));
    const int dw = int(float(w) * fit.scale), dh = int(float(h) * fit.scale);
    fit.rect = QRect((tileW - dw) / 2, (tileH - dh) / 2, dw, dh);
    return fit;
}

// Clearing deletes the border item as well, so a caller that wants the border has to draw it
// again.
void CustomGraphicsVideoView::resetScene()
{
    m_displayRect = QRect();
    m_scene->clear();
}

// ---- Frames ----

void CustomGraphicsVideoView::displayVideoFrame(int width, int height, QSharedPointer<QImage> frame, bool blurred)
{
    // A frame ends the loading phase, so the spinner goes before anything is painted.
    stopLoader();
    m_frameWidth = width;
    m_frameHeight = height;
    // Keeps the frame as it was handed in; a blurred copy goes to m_drawnFrame only.
    m_lastFrame = frame;
    // stopLoader leaves the waiting label alone when no spinner was running, so it is removed here
    // for the maximized participant.
    if (m_maximizedParticipantShown && m_waitingLabel) {
        m_waitingLabel->hide();
        m_waitingLabel->deleteLater();
        m_waitingLabel = nullptr;
    }
    QSharedPointer<QImage> shown = frame;
    // Every blurred frame is rendered through a temporary scene, hence the performance hint.
    // applyEffectToImage takes over the effect, even when the frame is a null image.
    if (blurred && frame) {
        auto *blur = new QGraphicsBlurEffect;
        blur->setBlurRadius(25.0);
        blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
        blur->setEnabled(true);
        shown = QSharedPointer<QImage>::create(applyEffectToImage(*frame, blur, 0));
    }
    // An empty frame leaves the picture on screen as it is.
    if (!shown || shown->isNull())
        return;
    const Fit fit = fitIntoTile(width, height);
    if (fit.rect != m_displayRect) {
        resetScene();
        m_displayRect = fit.rect;
    }
    const int dh = fit.rect.height(), dw = fit.rect.width();
    // Scene width that the configured shape needs at the shown height. With a 16:9 resolution, a
    // 640x480 frame in a 320x180 tile is shown as 240x180; aw becomes 320 and the offset 40, which
    // leaves a 40 pixel bar on either side.
    const int aw = int(std::lround(isWide() ? dh * 16.0 / 9.0 : dh * 4.0 / 3.0));
    m_placeholderState = 4;
    m_scene->setSceneRect(0, 0, aw, dh);
    m_frameOffset = QPoint((aw - dw) / 2, 0);
    m_drawnFrame = shown;
    m_sceneArea = QRect(0, 0, aw, dh);
    // View mode 1 stretches the scene over the whole viewport; the other modes keep its shape.
    fitInView(m_scene->sceneRect(), m_viewMode == 1 ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
    // Comes after setSceneRect, because the border is measured from the scene rectangle.
    drawHighlightBorder();
    // The frame is no scene item, so a frame of unchanged size causes no scene change and the
    // repaint has to be requested.
    viewport()->update();
}

void CustomGraphicsVideoView::displayGridFrame(int width, int height, QSharedPointer<QImage> frame)
{
    stopLoader();
    m_frameWidth = width;
    m_frameHeight = height;
    m_lastFrame = frame;
    // An empty frame does not wipe a picture that is already showing.
    if ((!frame || frame->isNull()) && m_placeholderState == 4)
        return;
    const Fit fit = fitIntoTile(width, height);
    if (fit.rect != m_displayRect) {
        resetScene();
        m_displayRect = fit.rect;
    }
    m_placeholderState = 4;
    // Here the scene is exactly the fitted picture, so there are no side bars and no offset.
    m_frameOffset = QPoint(0, 0);
    m_drawnFrame = frame;
    m_scene->setSceneRect(0, 0, fit.rect.width(), fit.rect.height());
    fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
    if (m_menuList && m_menuList->isVisible())
        m_menuList->raise();
    viewport()->update();
}

// Paints in scene coordinates and leaves the scaling to the view's transform. The order matters:
// tile colour first, then the bars, then the picture over them. Without a frame only the tile
// colour appears, behind any placeholder item.
void CustomGraphicsVideoView::drawBackground(QPainter *painter, const QRectF &rect)
{
    painter->fillRect(rect, kTileColour);
    if (!m_drawnFrame || m_drawnFrame->isNull())
        return;
    const QRect target(m_frameOffset.x(), m_frameOffset.y(), m_displayRect.width(), m_displayRect.height());
    if (m_sceneArea != target)
        painter->fillRect(m_sceneArea, kBarColour);
    painter->drawImage(target, *m_drawnFrame, m_drawnFrame->rect());
}

// Renders the source with the effect through a temporary scene and takes ownership of the effect
// on each path. The result grows by extent on every side: 100x50 with extent 10 gives 120x70. With
// extent 0 whatever the effect draws past the edges is cut off.
QImage CustomGraphicsVideoView::applyEffectToImage(const QImage &source, QGraphicsEffect *effect, int extent)
{
    if (source.isNull()) {
        delete effect;
        return QImage();
    }
    if (!effect)
        return source;
    QGraphicsScene scene;
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(source));
    item->setGraphicsEffect(effect); // the item owns the effect from here
    scene.addItem(item);
    QImage result(source.size() + QSize(extent * 2, extent * 2), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The null target rectangle stands for the whole image being painted on.
    scene.render(&painter, QRectF(),
                 QRectF(-extent, -extent, source.width() + extent * 2, source.height() + extent * 2),
                 Qt::KeepAspectRatio);
    return result;
}

// ---- Placeholders ----

QString CustomGraphicsVideoView::placeholderPath(int state) const
{
    // The state is the index into the names, and isWide picks the size: state 2 at 640x480 gives
    // ic_thumb_no_video_800x600.png. States 4 and -1 have no picture.
    static const char *const names[] = {"ic_thumb_blank", "ic_thumb_phone_only", "ic_thumb_no_video", "ic_thumb_video"};
    if (state < 0 || state > 3)
        return QString();
    return QStringLiteral(":/Images/images/%1_%2.png").arg(names[state], isWide() ? "800x450" : "800x600");
}

// Scales the picture once to the fitted size, so repaints need no further smoothing. If it cannot
// be loaded, or the tile has no area, the scene's items stay. Success clears the scene with its
// border, so callers draw the border afterwards.
void CustomGraphicsVideoView::showPlaceholderImage(const QString &picture)
{
    QImage image(picture);
    if (image.isNull())
        return;
    m_scene->setSceneRect(0, 0, image.width(), image.height());
    const Fit fit = fitIntoTile(image.width(), image.height());
    const QImage scaled = image.scaled(int(image.width() * fit.scale), int(image.height() * fit.scale),
                                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return;
    m_displayRect = QRect();
    // Otherwise drawBackground would go on painting the last video frame behind the placeholder.
    m_drawnFrame.reset();
    m_scene->clear();
    m_scene->addPixmap(QPixmap::fromImage(scaled));
    m_scene->setSceneRect(0, 0, scaled.width(), scaled.height());
    fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
}

void CustomGraphicsVideoView::paintPlaceholder(int state)
{
    // A null rectangle forces the next frame to clear the scene. If the old one stayed, a frame
    // with the same fit would be painted behind the placeholder pixmap and remain covered.
    m_displayRect = QRect();
    m_scene->clearFocus();
    m_scene->clear();
    m_placeholderState = state;
    showPlaceholderImage(placeholderPath(state));
    // The blank picture used while loading carries no border.
    if (state != 0)
        drawHighlightBorder();
}

void CustomGraphicsVideoView::showVideoPlaceholder()
{
    stopLoader();
    if (!m_scene)
        return;
    // State 2 is for a participant without video, state 3 for one whose video is not being shown.
    // A state already on screen is not painted again.
    if (!m_participant.isVideoCapable() || m_loaderLabel) {
        if (m_placeholderState == 2)
            return;
        paintPlaceholder(2);
        // Without video there is no camera to switch.
        if (m_cameraButton)
            m_cameraButton->hide();
        return;
    }
    if (m_placeholderState != 3)
        paintPlaceholder(3);
}

void CustomGraphicsVideoView::showVideoLoading()
{
    // Nothing is done when the participant's camera is already on or a spinner is already up.
    if (m_participant.getVideoState() == 1 || m_loaderLabel)
        return;
    // The blank picture comes first, because restartLoader centres the spinner on the scene
    // rectangle that it sets.
    paintPlaceholder(0);
    createLoaderLabel();
    restartLoader();
    m_loaderLabel->show();
    m_loaderLabel->raise();
}

void CustomGraphicsVideoView::createLoaderLabel()
{
    m_loaderLabel = new QLabel(this);
    m_loaderLabel->setAlignment(alignment());
    m_loaderLabel->setAttribute(Qt::WA_TranslucentBackground);
}

void CustomGraphicsVideoView::restartLoader()
{
    // resizeEvent calls this for every resize; without a loader label there is nothing to place.
    if (!m_loaderLabel)
        return;
    // The label lets go of the movie before the movie is deleted. A new one is made each time,
    // since the tile may have crossed the size limit between the two pictures.
    m_loaderLabel->clear();
    if (m_loaderMovie) {
        m_loaderMovie->stop();
        m_loaderMovie->deleteLater();
        m_loaderMovie = nullptr;
    }
    m_loaderLabel->setAlignment(alignment());
    const QRectF sceneRect = m_scene->sceneRect();
    const Fit fit = fitIntoTile(int(sceneRect.width()), int(sceneRect.height()));
    const int cx = fit.rect.x() + fit.rect.width() / 2, cy = fit.rect.y() + fit.rect.height() / 2;
    const bool large = fit.rect.width() >= 200 && fit.rect.height() >= 200;
    const int half = large ? 75 : 20;
    m_loaderMovie = new QMovie(large ? QStringLiteral(":/Images/images/loader_150x150.gif")
                                     : QStringLiteral(":/Images/images/loader_40x40.gif"));
    // QRect includes both corner points, hence the -1. A 320x240 picture at the origin has its
    // centre at (160, 120) and takes the large spinner, which spans 85 to 234 across and 45 to 194
    // down, or 150x150.
    m_loaderLabel->setGeometry(QRect(QPoint(cx - half, cy - half), QPoint(cx + half - 1, cy + half - 1)));
    m_loaderLabel->setMovie(m_loaderMovie);
    m_loaderMovie->start();
    placeWaitingLabel();
}

void CustomGraphicsVideoView::placeWaitingLabel()
{
    if (!m_waitingLabel || !m_loaderLabel)
        return;
    const QPoint l = m_loaderLabel->geometry().topLeft();
    // A 300x30 strip that starts 30 pixels left of the spinner's corner and 20 above it, so it
    // overlaps the spinner's top ten rows.
    m_waitingLabel->setGeometry(QRect(QPoint(l.x() - 30, l.y() - 20), QPoint(l.x() + 269, l.y() + 9)));
}

void CustomGraphicsVideoView::stopLoader()
{
    // The movie marks a running loader; without one this returns and leaves both labels alone.
    if (!m_loaderMovie)
        return;
    m_loaderMovie->stop();
    m_loaderMovie->deleteLater();
    m_loaderMovie = nullptr;
    // The members themselves are nulled at once, because loaderShown and the guards test them
    // while deletion waits for the event loop.
    for (QLabel **label : {&m_loaderLabel, &m_waitingLabel}) {
        if (*label) {
            (*label)->hide();
            (*label)->deleteLater();
            *label = nullptr;
        }
    }
}

void CustomGraphicsVideoView::drawHighlightBorder()
{
    // The border is found by item type and z value instead of a stored pointer, which would dangle
    // after m_scene->clear(). Each draw removes the previous one, so stopping at the first match
    // is enough.
    for (QGraphicsItem *item : m_scene->items()) {
        if (item->type() == QGraphicsRectItem::Type && item->zValue() == 1.0) {
            m_scene->removeItem(item);
            delete item;
            break;
        }
    }
    if (m_borderWidth == 0)
        return;
    const QRectF r = m_scene->sceneRect();
    // Drawn one pixel inside the scene, so that the line is not cut at the edge.
    auto *border = m_scene->addRect(r.adjusted(1, 1, -1, -1), QPen(m_borderColor, m_borderWidth));
    border->setZValue(1.0);
}

// ---- Participant and labels ----

void CustomGraphicsVideoView::setParticipant(Conf_Meeting_Participant participant, bool subscribed,
                                             QSharedPointer<QImage> frame, int videoParticipantCount)
{
    m_participant = participant;
    m_videoParticipantCount = videoParticipantCount;
    m_videoSubscribed = subscribed;
    const int type = participant.getParticipantType();
    if (type == 0 || type == 2) {
        // Without a frame the placeholder comes first, and a subscribed tile then moves on to the
        // spinner.
        if (!frame || frame->isNull()) {
            showVideoPlaceholder();
            if (subscribed)
                showVideoLoading();
        } else {
            displayVideoFrame(frame->width(), frame->height(), frame, false);
        }
    } else if (type == 1 && m_placeholderState != 1) {
        m_displayRect = QRect();
        m_scene->clear();
        m_placeholderState = 1;
        showPlaceholderImage(placeholderPath(1));
        drawHighlightBorder();
    }
    // Comes last, because the labels are laid out from the scene rectangle of the picture just
    // chosen.
    refreshLabels();
}

void CustomGraphicsVideoView::updateParticipant(Conf_Meeting_Participant participant, int videoParticipantCount)
{
    m_videoParticipantCount = videoParticipantCount;
    // Compared before m_participant is overwritten. A changed type or video capability needs
    // another picture, so the tile is set up again without a frame; otherwise the running video
    // stays and only the labels change.
    const bool sameShape = participant.getParticipantType() == m_participant.getParticipantType()
        && participant.isVideoCapable() == m_participant.isVideoCapable();
    if (sameShape) {
        m_participant = participant;
        refreshLabels();
        return;
    }
    setParticipant(participant, m_videoSubscribed, QSharedPointer<QImage>(), videoParticipantCount);
}

void CustomGraphicsVideoView::refreshLabels()
{
    const QString name = m_participant.getParticipantName();
    // The user's own tile is recognised by this name alone.
    const bool own = name == QLatin1String("You");
    // Style sheet and own-video button are chosen once, when the label is made; clearView has to
    // drop the label before another choice is possible.
    if (!m_nameLabel) {
        m_nameLabel = new QLabel(this);
        // Names come from other participants: never rendered as markup.
        m_nameLabel->setTextFormat(Qt::PlainText);
        m_nameLabel->setText(name);
        m_nameLabel->setAlignment(Qt::AlignVCenter);
        m_nameLabel->setFont(arialPixels(14));
        if (own) {
            m_nameLabel->setStyleSheet(kOwnNameBarStyle);
            m_youVideoMinimizeButton = new QPushButton(this);
            m_youVideoMinimizeButton->setCursor(Qt::PointingHandCursor);
            setYouVideoMaximized(m_youVideoMaximized);
            connect(m_youVideoMinimizeButton, &QPushButton::clicked, this,
                    &CustomGraphicsVideoView::on_youVideoMinimizeLblClicked, Qt::QueuedConnection);
        } else {
            m_nameLabel->setStyleSheet(kNameBarStyle);
        }
    }
    QRect picture;
    if (m_scene) {
        const QRectF r = m_scene->sceneRect();
        picture = fitIntoTile(int(r.width()), int(r.height())).rect;
    }
    const bool presenterRole = m_session && m_session->isPresenterRolePassed();
    // The layout with the minimize button is used only for the user's own tile when it is the
    // single video and the presenter role has not been passed on.
    if (!own || m_videoParticipantCount != 1 || presenterRole) {
        m_nameLabel->setContentsMargins(14, 0, 0, 6);
        // The bar takes the bottom 30 rows of the picture: 210 to 239 for one 240 high.
        m_nameLabel->setGeometry(QRect(QPoint(picture.x(), picture.bottom() - 29), QPoint(picture.right(), picture.bottom())));
        m_nameLabel->setFont(arialPixels(14));
        QString text = name;
        // A shared screen shows this fixed text in place of the name, unless a maximized
        // participant is on display.
        if (m_viewMode == 1 && !m_maximizedParticipantShown) {
            m_activeShareText = QStringLiteral("Active Screen Share");
            text = m_activeShareText;
        }
        m_nameLabel->setText(QFontMetrics(m_nameLabel->font()).elidedText(text, Qt::ElideRight, m_nameLabel->width() - 10));
        m_nameLabel->setAlignment(Qt::AlignVCenter);
        if (own && m_youVideoMinimizeButton)
            m_youVideoMinimizeButton->hide();
    } else {
        layoutOwnNameBar(picture);
    }
    m_nameLabel->show();
    m_nameLabel->raise();
    if (m_viewMode != 1 && m_viewMode != 2) {
        // Mouse moves are later tested against this area to show or hide the overlay.
        m_pictureArea = picture;
        updateOverlay(picture.x(), picture.y(), picture.width(), picture.height());
    }
    // A participant's video state 1 means the camera is on: live frames are
    // shown as they come, never under a paused look.
    if (m_pausedLabel && m_viewMode != 1) {
        m_pausedLabel->deleteLater();
        m_pausedLabel = nullptr;
    }
}

void CustomGraphicsVideoView::resizeEvent(QResizeEvent *event)
{
    // In actual size the picture is not fitted to the tile.
    if (!m_actualSize) {
        if (m_placeholderState >= 0 && m_placeholderState <= 3) {
            // Loaded again at the new size, as stretching the scaled copy would blur it. A live
            // picture is only refitted until the next frame works out its own rectangle.
            showPlaceholderImage(placeholderPath(m_placeholderState));
            drawHighlightBorder();
        } else {
            fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
            drawHighlightBorder();
        }
    }
    if (m_nameLabel && !m_mouseCanvas)
        refreshLabels();
    if (m_presenterOverlay)
        placePresenterOverlay();
    // Runs after the scene rectangle is up to date, since the spinner is centred on it.
    restartLoader();
    QGraphicsView::resizeEvent(event);
}

void CustomGraphicsVideoView::clearView()
{
    stopLoader();
    if (m_scene) {
        // Forgetting the state lets the next placeholder be painted even if it is the same as
        // before.
        m_placeholderState = -1;
        m_displayRect = QRect();
        m_drawnFrame.reset();
        m_scene->clear();
    }
    releaseChildren();
}

void CustomGraphicsVideoView::releaseChildren()
{
    if (m_canvasScene) {
        // Deleting the item takes it out of its scene, so the clear that follows does not delete
        // it a second time.
        delete m_cursorItem;
        m_cursorItem = nullptr;
        m_canvasScene->clear();
        m_cursorShown = false;
        m_canvasScene->deleteLater();
        m_canvasScene = nullptr;
    }
    if (m_mouseCanvas) {
        if (m_canvasLayout)
            m_canvasLayout->removeWidget(m_mouseCanvas);
        m_mouseCanvas->deleteLater();
        m_mouseCanvas = nullptr;
    }
    if (m_canvasLayout) {
        // takeAt hands over the layout item, which has to be deleted here; its widget goes
        // separately.
        while (QLayoutItem *item = m_canvasLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        delete m_canvasLayout;
        m_canvasLayout = nullptr;
    }
    // Deletion is deferred, so the visible parts are hidden now.
    if (m_nameLabel)
        m_nameLabel->hide();
    if (m_overlay)
        m_overlay->hide();
    if (m_menuList)
        disconnect(m_menuList, nullptr, this, nullptr);
    QObject *children[] = {m_youVideoMinimizeButton, m_nameLabel, m_waitingLabel, m_pausedLabel, m_presenterOverlay,
                           m_loaderLabel, m_loaderMovie, m_menuList, m_muteButton, m_menuButton, m_cameraButton,
                           m_overlayButton, m_overlay};
    for (QObject *child : children) {
        if (child)
            child->deleteLater();
    }
    // The update methods create a widget when its pointer is null, so a cleared tile can be filled
    // again.
    m_youVideoMinimizeButton = nullptr;
    m_nameLabel = nullptr;
    m_waitingLabel = nullptr;
    m_pausedLabel = nullptr;
    m_presenterOverlay = nullptr;
    m_loaderLabel = nullptr;
    m_loaderMovie = nullptr;
    m_menuList = nullptr;
    m_muteButton = nullptr;
    m_menuButton = nullptr;
    m_cameraButton = nullptr;
    m_overlayButton = nullptr;
    m_overlay = nullptr;
}

void CustomGraphicsVideoView::setPinState(int state) { m_pinState = state; }
