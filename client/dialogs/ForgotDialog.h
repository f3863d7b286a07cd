#pragma once

#include <QDialog>

#include <memory>

#include "DialogController.h"
#include "EmailPrompt.h"
#include "FramelessFrame.h"

namespace Ui {
class ForgotDialog;
}
class LoginPwdRecoveryConfirmationDialog;
class PreloaderDialog;

// "Recover Your Login Information": takes the account's e-mail address and
// asks the service to mail a recovery link; on success shows the confirmation.
class ForgotDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit ForgotDialog(QWidget *parent);
    ~ForgotDialog() override;

    void displayErrorMessage(QString text);
    void hideErrorMessage();

signals:
    void sig_showLoginWnd();

public slots:
    void on_closeButton_clicked();
    void on_submitBtn_clicked();
    void idTextChanged(QString idText);
    void on_closeButton();
    void on_passwordLinkComplete(ServerResponse response);
    void on_OkActiveButtonPressed();
    void on_hotKeyEvent();
    void showContextMenu(QPoint pos);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::ForgotDialog *ui;
    PreloaderDialog *m_preloader;
    LoginPwdRecoveryConfirmationDialog *m_confirmation = nullptr;
    QFrame *m_background;
    DialogController *m_controller;
    std::unique_ptr<EmailPrompt> m_prompt;
};
