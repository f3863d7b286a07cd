#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class AlertDialog;
}
class QFrame;

// The icon of the alert.
enum AlertType {
    ALERT_INFO = 0,
    ALERT_WARNING = 1,
    ALERT_CONNECTION_ERROR = 2,
    ALERT_PRESENTER_RETURNED = 3,
    ALERT_PRESENTING = 4,
    ALERT_PRESENTER = 5,
};

// The client's one message and confirmation popup: icon, title, description
// and up to three picture buttons. OK and centre end with done(1), Cancel and
// close with done(0); Esc only emits sig_handleEscKeyOnAlert() and close
// requests are refused, so the caller decides when it goes away.
class AlertDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    // height 0 keeps the form's 387 x 198; width 0 (with a height) means 387.
    explicit AlertDialog(QWidget *parent, int height = 0, int width = 0);
    ~AlertDialog() override;

    void setTitle(QString title);
    void setDescription(QString description);
    void setImage(AlertType type);
    void isCenterButton(bool centerOnly);
    void hideAllButtons(bool hide);
    void showPreloader(bool closable);
    void setPos(int mode, int x, int y, int width, int height);
    void placeWindow();
    void setTitleOnlyLayout();
    void setYesNoButtons();
    void setSaveCloseButtons();
    void setConnectionFailedLayout(int kind, int attempts, bool audio, bool video);

signals:
    void sig_handleEscKeyOnAlert();

private slots:
    void on_closeButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_centerButton_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::AlertDialog *ui;
    QFrame *m_background;
    bool closeButtonEmitsEsc = false;
};
