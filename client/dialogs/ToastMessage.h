#pragma once

#include <QWidget>

#include "FramelessFrame.h"

namespace Ui {
class ToastMessage;
}
class QTimer;

// Confirms that the meeting invitation (kind 0) or the meeting link (kind 1)
// was copied: puts the text on the clipboard, hides the invitation popup that
// created it, and after 3000 ms asks to be closed.
class ToastMessage : public FramelessFrame::Draggable<QWidget> {
    Q_OBJECT
public:
    static constexpr int kAutoCloseMs = 3000;

    ToastMessage(QWidget *parent, int kind, QString text, int autoCloseMs = kAutoCloseMs);
    ~ToastMessage() override;

public slots:
    void update();

private slots:
    void on_closeButton_clicked();

signals:
    void sig_closeUpdateDialog();


private:
    Ui::ToastMessage *ui;
    QFrame *m_background;
    QTimer *m_timer;
};
