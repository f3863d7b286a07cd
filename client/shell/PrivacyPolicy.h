#pragma once

#include "FramelessFrame.h"

#include <QDialog>

namespace Ui {
class PrivacyPolicy;
}
class QFrame;

// Shows the service's privacy policy over the crash-log reporter; its close
// button and Escape emit sig_destroyPrivacyScreen() and close it.
class PrivacyPolicy : public QDialog {
    Q_OBJECT

public:
    explicit PrivacyPolicy(QWidget *parent = nullptr);
    ~PrivacyPolicy() override;

    static QString policyText();

signals:
    void sig_destroyPrivacyScreen();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_closeButton_clicked();

private:
    Ui::PrivacyPolicy *ui;
    QFrame *m_background = nullptr;
    FramelessFrame::Drag m_drag;
};
