#pragma once

#include "FramelessFrame.h"

#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;

// The sharing bar: a small frameless bar on top of everything while the user
// shares. It says so ("SCREEN SHARING ON"), hides and restores the main
// dialog (and the chat dialog with it, through the controller), and stops the
// share (sig_stopScreenSharing). Esc does not close it. GUI thread.
class ScreenShareDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT

public:
    ScreenShareDialog(QWidget *parent, int presenterMode);

    void screenSharingOnButtonAction();
    void suppressNextStop() { m_suppressNextStop = true; }
    void setHideButtonEnabled(bool enabled);
    bool isMainDialogHidden() const { return m_mainHidden; }

signals:
    void sig_stopScreenSharing();

public slots:
    void on_screenSharingHide_clicked();
    void on_returnRoleButton_clicked();
    void reject() override {}

private:
    QPushButton *screenSharingHide;
    QPushButton *stopButton;
    QLabel *screenSharingText;
    QPushButton *returnRoleButton;
    int m_presenterMode = 0;
    bool m_mainHidden = false;
    bool m_suppressNextStop = false;
};
