#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class CustomizeConfCall;
}

// Shows the meeting's custom conference call information; closing ends it
// with done(0).
class CustomizeConfCall : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    CustomizeConfCall(QWidget *parent, QString text);
    ~CustomizeConfCall() override;

public slots:
    void on_closeButton_clicked();
    void on_hotKeyEvent();


private:
    Ui::CustomizeConfCall *ui;
    QFrame *m_background;
};
