/*
 * Shows the invitation popup and offers two texts for copying, which the owner supplies through
 * setInviteText() before the buttons are of use. Each copy button opens a ToastMessage through
 * copyWithToast(), and the toast's closing signal comes back to the popup. The popup does not
 * close itself: the close button, Esc, the controller's Esc signal and the finished toast end in
 * sig_destroyMeetingInvite(), and the owner acts on that.
 */
#include "MeetingInvite.h"

#include <QKeyEvent>

#include "DialogController.h"
#include "DialogSupport.h"
#include "ToastMessage.h"
#include "ui_MeetingInvite.h"

using namespace FramelessFrame;

MeetingInvite::MeetingInvite(QWidget *parent)
    : Draggable(parent), ui(new Ui::MeetingInvite), m_toastIntervalMs(ToastMessage::kAutoCloseMs)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->textLabel, 12);
    ui->closeInvite->move(10, 10);
    stylePictureButton(ui->meetingLinkButton, QStringLiteral("bt_meeting_link"), QStringLiteral("bt_meeting_link_hover"),
                       QStringLiteral("bt_meeting_link_press"));
    stylePictureButton(ui->fullInviteButton, QStringLiteral("bt_invite_template"),
                       QStringLiteral("bt_invite_template_hover"), QStringLiteral("bt_invite_template_press"));
    stylePictureButton(ui->closeInvite, QStringLiteral("close"), false);
    // Edits the sheet the button has at this point; if it lacks exactly this text, the replacement
    // changes nothing.
    ui->closeInvite->setStyleSheet(ui->closeInvite->styleSheet().replace(QStringLiteral("border-radius:5px"),
                                                                         QStringLiteral("border-radius:0px")));
    setTabOrder(ui->meetingLinkButton, ui->fullInviteButton);
    ui->meetingLinkButton->setFocus();
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_escapeKeyPressed, this, &MeetingInvite::on_hotKeyEvent);
}

MeetingInvite::~MeetingInvite()
{
    delete ui;
}

void MeetingInvite::setInviteText(QString link, QString fullText)
{
    m_meetingLink = link;
    m_fullInvite = fullText;
}

void MeetingInvite::copyWithToast(int kind, const QString &text)
{
    // The interval is read here, so setToastInterval() affects only toasts opened after it.
    auto *toast = new ToastMessage(this, kind, text, m_toastIntervalMs);
    toast->show();
    // Queued, so the owner is asked to destroy the popup from the event loop and not from inside
    // the toast's own emit.
    connect(toast, &ToastMessage::sig_closeUpdateDialog, this, &MeetingInvite::on_closeMeetingInvite,
            Qt::QueuedConnection);
}

void MeetingInvite::on_fullInviteButton_clicked()
{
    copyWithToast(0, m_fullInvite);
}

void MeetingInvite::on_meetingLinkButton_clicked()
{
    copyWithToast(1, m_meetingLink);
}

void MeetingInvite::on_closeInvite_clicked()
{
    emit sig_destroyMeetingInvite();
}

void MeetingInvite::on_closeMeetingInvite()
{
    emit sig_destroyMeetingInvite();
}

void MeetingInvite::updateMeeting() {}

void MeetingInvite::on_hotKeyEvent()
{
    // The controller's signal also arrives while the popup is hidden; then there is nothing to
    // close.
    if (isVisible())
        emit sig_destroyMeetingInvite();
}

void MeetingInvite::keyPressEvent(QKeyEvent *event)
{
    // Esc must not reach QDialog, which would reject the dialog without emitting
    // sig_destroyMeetingInvite().
    if (isEscape(event)) {
        emit sig_destroyMeetingInvite();
        return;
    }
    QDialog::keyPressEvent(event);
}
