/*
 * Declares the tile widget, which stacks a graphics scene for the picture, child widgets for
 * labels and buttons, and a separate scene with a canvas for remote control. The owner sets
 * geometry, resolution and mode, then hands over a participant and frames, and the picture is
 * fitted from those settings at the time it is drawn. Child widgets exist only while needed, so
 * the read-outs that return pointers may return null. Clicks arrive in the slots, which pass
 * requests on through m_session.
 */
#pragma once

#include "Conf_Meeting_Participant.h"
#include "tandrel/ScreenViewer.h"

#include <QGraphicsView>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSharedPointer>

class MouseCanvas;
class QFrame;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMovie;
class QPushButton;
class VideoSessionLink;

// One tile of the video window: a participant's camera picture or a
// placeholder with the name bar (view mode 0), the presenter's shared screen
// with the remote cursor and the remote-control canvas (view mode 1), or the
// server-mixed grid picture (view mode 2). Frames are painted in
// drawBackground, never as scene items, so a frame of the same shown size
// costs no scene change. The tile emits nothing: what the user asks for goes
// to the session link's relays. Created, placed, fed and deleted by the
// VideoFrame; GUI thread only.
class CustomGraphicsVideoView : public QGraphicsView {
    Q_OBJECT

public:
    explicit CustomGraphicsVideoView(QWidget *parent, VideoSessionLink *session = nullptr);
    ~CustomGraphicsVideoView() override;

    // Whether tiles paint on an OpenGL viewport in this process (decided once:
    // a context must be creatable on a platform other than offscreen).
    static bool openGLViewport();

    void setViewGeometry(QRect geometry);
    void setVideoResolution(int width, int height);
    // Hides the camera and mute buttons in modes 1 and 2; the picture is not redrawn.
    void setViewMode(int mode);
    int viewMode() const { return m_viewMode; }
    void setHighlightType(int type);
    void setParticipant(Conf_Meeting_Participant participant, bool subscribed, QSharedPointer<QImage> frame,
                        int videoParticipantCount);
    // Keeps the running picture unless the participant's type or video capability has changed.
    void updateParticipant(Conf_Meeting_Participant participant, int videoParticipantCount);
    const Conf_Meeting_Participant &participant() const { return m_participant; }
    void displayVideoFrame(int width, int height, QSharedPointer<QImage> frame, bool blurred);
    void displayScreenFrame(int width, int height, QSharedPointer<QImage> frame, bool actualSize);
    void displayGridFrame(int width, int height, QSharedPointer<QImage> frame);
    void showVideoPlaceholder();
    void showVideoLoading();
    void showWaitingForPresenter(QPoint topLeft, QPoint bottomRight);
    void showScreenSharePaused(bool paused);
    // The presenter's name over the shared screen; an empty name removes it.
    void setPresenterOverlay(QString name, QRect area);
    void setActualSize(bool actual);
    void createMouseCanvas();
    void showMouseCursor(QPoint position);
    void refreshLabels();
    void clearView();
    // Only stores the value; the pinned tile's click area follows at the next updateOverlay, and
    // the menu text when the menu is opened.
    void setPinState(int state);
    int pinState() const { return m_pinState; }
    void setMaximizedView(bool maximized) { m_maximizedView = maximized; }
    bool maximizedView() const { return m_maximizedView; }
    void setMaximizedParticipantShown(bool shown) { m_maximizedParticipantShown = shown; }
    void setYouVideoMaximized(bool maximized);

    // Overlay and controls.
    void updateOverlay(int x, int y, int width, int height);
    // With refresh the labels and overlay buttons are also brought up to date; without it the
    // overlay is only shown and raised.
    void showOverlay(bool refresh);

    // Read-outs for the layout engine and tests.
    int placeholderState() const { return m_placeholderState; }
    // Null while a placeholder is shown.
    QRect displayRect() const { return m_displayRect; }
    QPoint frameOffset() const { return m_frameOffset; }
    QRect pictureArea() const { return m_pictureArea; }
    QColor borderColor() const { return m_borderColor; }
    int borderWidth() const { return m_borderWidth; }
    bool loaderShown() const { return m_loaderLabel != nullptr; }
    QLabel *loaderLabel() const { return m_loaderLabel; }
    QLabel *waitingLabel() const { return m_waitingLabel; }
    QLabel *pausedLabel() const { return m_pausedLabel; }
    QLabel *presenterOverlay() const { return m_presenterOverlay; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QFrame *overlay() const { return m_overlay; }
    QPushButton *cameraButton() const { return m_cameraButton; }
    QPushButton *muteButton() const { return m_muteButton; }
    QPushButton *menuButton() const { return m_menuButton; }
    QPushButton *overlayButton() const { return m_overlayButton; }
    QPushButton *youVideoMinimizeButton() const { return m_youVideoMinimizeButton; }
    QListWidget *menuList() const { return m_menuList; }
    MouseCanvas *mouseCanvas() const { return m_mouseCanvas; }
    QGraphicsPixmapItem *cursorItem() const { return m_cursorItem; }
    QPoint cursorPosition() const { return m_cursorPosition; }
    bool cursorShown() const { return m_cursorShown; }
    // The last frame handed in, before any blur; it may be null or empty.
    QSharedPointer<QImage> lastFrame() const { return m_lastFrame; }

public slots:
    void on_mouseCanvasScrolled(int x, int y);
    void on_displayMouse(MousePayload payload);
    void on_muteClicked(bool checked);
    void on_menuClicked(bool checked);
    void on_menuList_clicked(QListWidgetItem *item);
    void on_cameraClicked(bool checked);
    void on_overlayButtonClicked();
    void on_youVideoMinimizeLblClicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    // For an empty input size the scale stays 0 and the rectangle null.
    struct Fit {
        float scale = 0;
        QRect rect; // picture rectangle in tile coordinates
    };
    Fit fitIntoTile(int w, int h) const;
    bool isWide() const;
    QString placeholderPath(int state) const;
    void showPlaceholderImage(const QString &picture);
    void paintPlaceholder(int state);
    void resetScene();
    void drawHighlightBorder();
    void restartLoader();
    void stopLoader();
    void createLoaderLabel();
    void placeWaitingLabel();
    void placePresenterOverlay();
    bool takesPartInHover() const;
    void closeMenuList();
    void updateCameraButton();
    void updateMuteButton();
    void setMuteButtonStyle();
    void updateOverlayButton();
    void updateMenuButton();
    void layoutOwnNameBar(const QRect &picture);
    void releaseChildren();
    // Takes ownership of the effect.
    static QImage applyEffectToImage(const QImage &source, class QGraphicsEffect *effect, int extent);

    Conf_Meeting_Participant m_participant;
    // The value 1 allows the own-video layout; 6 or more adds Full Screen to the menu.
    int m_videoParticipantCount = 0;
    // Not owned, and may be null.
    VideoSessionLink *m_session = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsScene *m_canvasScene = nullptr;
    // While it exists the tile shows no hover overlay, and a resize leaves the name bar alone.
    MouseCanvas *m_mouseCanvas = nullptr;
    QGraphicsPixmapItem *m_cursorItem = nullptr;
    // Parent of the buttons and the menu list, so hiding it hides them too.
    QFrame *m_overlay = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPushButton *m_youVideoMinimizeButton = nullptr;
    QLabel *m_waitingLabel = nullptr;
    QLabel *m_loaderLabel = nullptr;
    QLabel *m_pausedLabel = nullptr;
    QLabel *m_presenterOverlay = nullptr;
    QString m_presenterOverlayName;
    QSize m_presenterOverlayArea;
    // Created without a parent, so each place that drops it has to delete it.
    QMovie *m_loaderMovie = nullptr;
    QPushButton *m_muteButton = nullptr;
    QPushButton *m_menuButton = nullptr;
    QPushButton *m_cameraButton = nullptr;
    // Exists only for a pinned tile (pin state 1).
    QPushButton *m_overlayButton = nullptr;
    QListWidget *m_menuList = nullptr;
    QSharedPointer<QImage> m_lastFrame;
    QImage m_cursorImage;
    bool m_cursorShown = false;
    bool m_maximizedView = false;
    QPoint m_cursorPosition{-1, -1};
    // These three flags are set while their event handler runs. Showing or hiding the overlay
    // under the pointer can lead to further pointer events, and the flags keep those from
    // switching it back.
    bool m_inMouseMove = false;
    bool m_inLeave = false;
    bool m_inEnter = false;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_remoteScreenWidth = 0;
    int m_remoteScreenHeight = 0;
    bool m_actualSize = false;
    qint64 m_lastCursorStamp = 0;
    // Set together with the width by setHighlightType and redrawn whenever the scene is rebuilt;
    // width 0 means no border.
    QColor m_borderColor = Qt::transparent;
    int m_borderWidth = 0;
    // 1 offers Unpin Participant in the menu, 0 offers Pin Participant, and the initial -1 offers
    // neither.
    int m_pinState = -1;
    bool m_maximizedParticipantShown = false;
    int m_viewMode = 0;
    QString m_activeShareText;
    // Picture rectangle in tile coordinates, updated by refreshLabels outside modes 1 and 2.
    QRect m_pictureArea;
    // Decides whether a tile without a frame shows the spinner, and which camera icon the overlay
    // starts with.
    bool m_videoSubscribed = false;
    // Only its ratio counts: exactly 16:9 selects the wide pictures, anything else 4:3.
    QSize m_videoResolution{640, 480};
    QGridLayout *m_canvasLayout = nullptr;
    // Kept apart from the button, so the choice survives when the button is made anew.
    bool m_youVideoMaximized = true;
    // 0 to 3 index the placeholder pictures (blank, phone only, no video, video), 4 stands for a
    // live frame and -1 for an empty tile.
    int m_placeholderState = -1;
    // Where the frame starts inside the scene; the space beside it becomes the bars.
    QPoint m_frameOffset;
    QRect m_displayRect;
    QRect m_sceneArea;
    // The frame that drawBackground paints, possibly a blurred copy; null while a placeholder is
    // shown.
    QSharedPointer<QImage> m_drawnFrame;
};
