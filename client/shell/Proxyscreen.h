#pragma once

#include "FramelessFrame.h"

#include <QDialog>

namespace Ui {
class Proxyscreen;
}
class QFrame;

// Set while the proxy-login dialog is open, so concurrent HTTP 407 answers
// wait for it instead of opening another. GUI thread.
extern bool proxyScreenOpen;

// Asks for the user name and password of an authenticating proxy and stores
// them (encrypted) through the network monitor. Closes in every path; the
// caller learns the outcome only from the stored credentials.
class Proxyscreen : public QDialog {
    Q_OBJECT

public:
    explicit Proxyscreen(QWidget *parent = nullptr);
    ~Proxyscreen() override;

    // The validation message shown, empty while none is.
    QString errorText() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private slots:
    void on_closeButton_clicked();
    void on_loginButton_clicked();
    void on_cancelButton_clicked();
    void errorOKButton();
    void errorCancelButton();
    void showContextMenu(const QPoint &position);
    void passwordEditFocusOut();
    void on_passwordTextChanged(const QString &text);

private:
    void showError(const QString &text);
    void hideError();
    void setInputLooks(bool error);
    void toggleCapsLockHintOnCapsKey(QKeyEvent *event);

    Ui::Proxyscreen *ui;
    QFrame *m_background = nullptr;
    FramelessFrame::Drag m_drag;
};
