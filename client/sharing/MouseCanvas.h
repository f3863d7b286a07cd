#pragma once

#include "tandrel/Chat.h"

#include <QGraphicsView>

// What the canvas needs of the session controller.
class MouseCanvasLink {
public:
    virtual ~MouseCanvasLink() = default;
    // This computer controls the remote screen shown under the canvas.
    virtual bool isRemoteControlSending() const = 0;
    virtual void remoteCtrlSendKeyMousePressEvent(const RemoteCtrlEvents &event) = 0;
    virtual void remoteCtrlSendMouseMoveEvent(const RemoteCtrlEvents &event) = 0;
    // Server time in milliseconds.
    virtual qint64 currentServerTime() const = 0;
};

// A transparent view over the shared-screen picture: while this computer
// controls the remote screen it turns the local mouse and keys into
// remote-control events in the remote screen's pixels.
class MouseCanvas : public QGraphicsView {
    Q_OBJECT

public:
    static constexpr qint64 kMoveIntervalMs = 50;

    explicit MouseCanvas(MouseCanvasLink *link, QWidget *parent = nullptr);

    void fitInView(const QRectF &rect, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);

    // Written by the video tile whenever it lays out a frame.
    float scaleFactor = 1;
    int frameWidth = 0;
    int frameHeight = 0;

signals:
    void sig_mouseCanvasScrolled(int dx, int dy);
    void sig_closeViewerDialog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool controlling() const { return link && link->isRemoteControlSending(); }
    // Scene position of a mouse event and the remote pixel it stands for.
    QPointF scenePosition(const QMouseEvent *event) const;
    bool insideForClick(const QPointF &scene) const;
    RemoteCtrlEvents mouseEventAt(const QPointF &scene, int name) const;
    void sendKey(const QKeyEvent *event, int name);

    MouseCanvasLink *link;
    RemoteCtrlEvents lastMoveEvent;
};
