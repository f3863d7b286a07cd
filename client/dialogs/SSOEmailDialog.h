#pragma once

#include <QDialog>

#include <memory>

#include "DialogController.h"
#include "EmailPrompt.h"
#include "FramelessFrame.h"

namespace Ui {
class SSOEmailDialog;
}
class PreloaderDialog;

// The first step of single sign-on: asks for the work e-mail address, looks up
// its identity provider and hands the provider's id to the controller.
class SSOEmailDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit SSOEmailDialog(QWidget *parent);
    ~SSOEmailDialog() override;

    void displayErrorMessage(QString text);
    void hideErrorMessage();

signals:
    void sig_showLoginWnd();

public slots:
    void on_closeButton_clicked();
    void on_continueBtn_clicked();
    void idTextChanged(QString idText);
    void on_closeButton();
    void on_idpInfoReceivedComplete(IDPResponse response);
    void on_OkActiveButtonPressed();
    void on_hotKeyEvent();
    void showContextMenu(QPoint pos);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void adjustLayout();

    Ui::SSOEmailDialog *ui;
    PreloaderDialog *m_preloader;
    DialogController *m_controller;
    QFrame *m_background;
    std::unique_ptr<EmailPrompt> m_prompt;
};
