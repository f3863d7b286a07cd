#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

#include "FramelessFrame.h"

namespace Ui {
class HangupCall;
}

// The hang-up menu of a computer-audio call: hang up my call, end the whole
// meeting, cancel. Each choice hides the menu and emits a signal; the owner
// acts and deletes it. The menu cannot be dragged.
class HangupCall : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit HangupCall(QWidget *parent);
    ~HangupCall() override;

    void placeWindow();
    // In a video call the menu is placed over the video window's video frame;
    // its owner gives the frame (VideoDialog::getVideoFrameSize and its
    // position) before calling placeWindow().
    void setVideoFrame(const QRect &videoFrameSize, const QPoint &videoFramePosition);

signals:
    void sig_closeHangupCall();
    void sig_endConfLogout();
    void sig_endCall();

public slots:
    void on_hangupMyCallButton_clicked();
    void on_endMyMeetingButton_clicked();
    void on_cancelButton_clicked();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::HangupCall *ui;
    QFrame *m_background;
    QRect m_videoFrameSize;
    QPoint m_videoFramePosition;
};
