#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class RemoveParticipantConfirmation;
}

// Asks the host to confirm removing a participant. Confirm emits
// sig_accetPartRemove(), Cancel and close sig_removePartRejected(); window
// close requests are refused and Esc rejects the dialog as QDialog does.
class RemoveParticipantConfirmation : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit RemoveParticipantConfirmation(QWidget *parent);
    ~RemoveParticipantConfirmation() override;

    void setParticipantName(QString name);

signals:
    void sig_removePartRejected();
    void sig_accetPartRemove();

public slots:
    void on_closeButton_clicked();
    void on_cancelButton_clicked();
    void on_confirmButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::RemoveParticipantConfirmation *ui;
    QFrame *m_background;
};
