#pragma once

#include <QWidget>

#include "FramelessFrame.h"

namespace Ui {
class GenericToastDialog;
}
class QTimer;

// A title and one line of information under the home window (or centred on
// the video window) for recording and sharing notices. After 3000 ms it
// emits sig_destroyToast() once; its owner removes it.
class GenericToastDialog : public FramelessFrame::Draggable<QWidget> {
    Q_OBJECT
public:
    static constexpr int kAutoCloseMs = 3000;

    GenericToastDialog(QWidget *parent, QString title, QString information, int autoCloseMs = kAutoCloseMs);
    ~GenericToastDialog() override;

public slots:
    void update();

signals:
    void sig_destroyToast();


private:
    QTimer *m_timer;
    Ui::GenericToastDialog *ui;
    QFrame *m_background;
};
