#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class QuickTourDialog;
}

// "Quick Tour!": one picture of the control panel and the check box bound to
// "ShowQuickTourOnStart". Its owner closes it on sig_closeQuickTourDialog().
class QuickTourDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit QuickTourDialog(QWidget *parent);
    ~QuickTourDialog() override;

    void setShowOnStartChecked(bool checked);
    void placeWindow();

signals:
    void sig_updateQuickTourSetting(bool show);
    void sig_closeQuickTourDialog();

public slots:
    void on_showMessageOnStartCheckBox_stateChanged(int state);
    void on_closeButton_clicked();
    void on_hotKeyEvent();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::QuickTourDialog *ui;
    QFrame *m_background;
};
