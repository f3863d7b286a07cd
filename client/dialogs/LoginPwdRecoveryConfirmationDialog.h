#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class LoginPwdRecoveryConfirmationDialog;
}

// "Reset Password Link Sent": opens centred under the home window, 35 px
// below it; every way of closing it emits sig_closeConfirmation().
class LoginPwdRecoveryConfirmationDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit LoginPwdRecoveryConfirmationDialog(QWidget *parent);
    ~LoginPwdRecoveryConfirmationDialog() override;

signals:
    void sig_closeConfirmation();

public slots:
    void on_closeButton_clicked();
    void on_hotKeyEvent();


private:
    Ui::LoginPwdRecoveryConfirmationDialog *ui;
    QFrame *m_background;
};
