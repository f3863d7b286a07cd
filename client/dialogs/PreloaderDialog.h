#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class PreloaderDialog;
}

// The one busy indicator, shared by every window that runs a long step.
class PreloaderDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    // The single instance, created without a parent on first use; destroying
    // it lets the next call build a fresh one.
    static PreloaderDialog *getInstance();

    explicit PreloaderDialog(QWidget *parent);
    ~PreloaderDialog() override;

    // (x, y, w, h): a rectangle in screen coordinates. Centred: over its
    // centre. Otherwise h is the rectangle's bottom edge and the indicator
    // goes 35 px under it, or above y when there is no room.
    void setPos(bool centred, int x, int y, int w, int h);
    // To window's left edge, 20 px under its bottom edge.
    void moveBelow(QWidget *window);


private:
    Ui::PreloaderDialog *ui;
    QFrame *m_background;
};
