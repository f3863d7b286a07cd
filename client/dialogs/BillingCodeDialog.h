#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class BillingCodeDialog;
}

// Takes the billing code (1 to 20 digits) some accounts need before their
// meeting starts. Result 1 after a valid submit (read billingCode), 0 after
// closing, which also clears the controller's sign-in request flag.
class BillingCodeDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    static constexpr int kMaxDigits = 20;

    explicit BillingCodeDialog(QWidget *parent);
    ~BillingCodeDialog() override;

    void hidePreloader();
    void displayErrorMessage(QString text);
    void hideErrorMessage();

    QString billingCode;

public slots:
    void on_submitButton_clicked();
    void onBillingCodeChanged(QString billingCodeText);
    void on_closeButton_clicked();
    void on_hotKeyEvent();


private:
    Ui::BillingCodeDialog *ui;
    QFrame *m_background;
};
