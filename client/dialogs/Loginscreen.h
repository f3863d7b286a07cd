#pragma once

#include <QDialog>
#include <QPoint>

#include "FramelessFrame.h"

namespace Ui {
class Loginscreen;
}
class DialogController;
class QLabel;
class ForgotDialog;
class PreloaderDialog;
class SSOEmailDialog;

// The sign-in dialog: checks user name and password, turns the password into
// the service's hash (or reuses the remembered one) and asks the controller
// for the account details. It reports sig_destroyLoginWindow() when done.
class Loginscreen : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit Loginscreen(QWidget *parent);
    ~Loginscreen() override;

    void placeWindow();
    void showLoginScreen();
    void displayErrorMessage(QString text);

    // The sign-up page opened by "Sign Up Now" (setting "SignUpURL").
    static const char *const kDefaultSignUpUrl;

signals:
    void sig_destroyLoginWindow();

public slots:
    void on_loginComplete(QString text);
    void on_loginError(QString errorMsg);
    void on_hotKeyEvent();
    void on_showLoginWnd();

private slots:
    void on_closeButton_clicked();
    void on_cancelButton_clicked();
    void on_loginButton_clicked();
    void on_rememberMeChkButton_stateChanged(int state);
    void on_rememberMeChkButton_clicked();
    void on_forgotPwdButton_clicked();
    void on_loginWithOctaButton_clicked();
    void on_needAccountButton_clicked();
    void passwordEditFocusOut();
    void on_passwordTextChanged(QString text);
    void showContextMenu(const QPoint &pos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void showLoginFields(bool visible);
    void expandErrorLayout();
    void collapseErrorLayout();
    void moveFieldRows(int offset);
    void clearErrorMessages();
    void restoreLogin();
    void fillRememberedLogin();
    void toggleCapsLockHint(QKeyEvent *event);
    void openSsoEmailDialog();
    void setInputLook(QLabel *label, bool error);

    Ui::Loginscreen *ui;
    QFrame *m_background;
    PreloaderDialog *m_preloader;
    ForgotDialog *forgotDialog = nullptr;
    SSOEmailDialog *ssoEmailDialog = nullptr;
    DialogController *m_controller;
    bool userNameError = false;
    bool passwordError = false;
    int baseHeight;
    QString userName;
    QString passwordHash;
};
