#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class MeetingInvite;
}

// The invitation popup: copies the full invitation or the meeting link
// through a ToastMessage and asks its owner to close it when that closes.
class MeetingInvite : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit MeetingInvite(QWidget *parent);
    ~MeetingInvite() override;

    void setInviteText(QString link, QString fullText);

    // The confirmation toast's interval (tests shorten it).
    void setToastInterval(int ms) { m_toastIntervalMs = ms; }

signals:
    void sig_destroyMeetingInvite();

public slots:
    void on_closeInvite_clicked();
    void on_fullInviteButton_clicked();
    void updateMeeting();
    void on_meetingLinkButton_clicked();
    void on_hotKeyEvent();
    void on_closeMeetingInvite();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void copyWithToast(int kind, const QString &text);

    Ui::MeetingInvite *ui;
    QString m_meetingLink;
    QString m_fullInvite;
    QFrame *m_background;
    int m_toastIntervalMs;
};
