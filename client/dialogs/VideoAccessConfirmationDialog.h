#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class VideoAccessConfirmationDialog;
}

// Thanks the user once the request for video access was answered; every way
// of closing it ends with done(1).
class VideoAccessConfirmationDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit VideoAccessConfirmationDialog(QWidget *parent);
    ~VideoAccessConfirmationDialog() override;

signals:
    void sig_closeConfirmation();

public slots:
    void on_closeButton_clicked();
    void on_closeButton1_clicked();
    void on_hotKeyEvent();


private:
    Ui::VideoAccessConfirmationDialog *ui;
    QFrame *m_background;
};
