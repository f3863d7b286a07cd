#pragma once

#include <QGraphicsView>

// A picture surface for the camera previews and the background pictures of
// the preferences and computer-audio windows: a left-button press is
// reported as a signal (and kept from the scene), and fitInView uses the
// whole viewport, without the base view's margin.
class CustomGraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    explicit CustomGraphicsView(QWidget *parent = nullptr);
    ~CustomGraphicsView() override;

    // Scales and centres the view on `rect` (hides the base operation).
    void fitInView(const QRectF &rect, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);

signals:
    void sig_mousePressEvent(CustomGraphicsView *view);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
