/*
 * Offers the ways to leave a call and reports the choice by signal, without ending anything
 * itself. The constructor styles the three buttons, links them into a closed tab ring and places
 * the menu. In a video call the placement depends on the frame stored by setVideoFrame(), so
 * placeWindow() has to run again after that frame is given or changed.
 */
#include "HangupCall.h"

#include <QKeyEvent>

#include "DialogController.h"
#include "DialogSupport.h"
#include "ui_HangupCall.h"

using namespace FramelessFrame;

HangupCall::HangupCall(QWidget *parent) : Draggable(parent), ui(new Ui::HangupCall)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags,
                         QStringLiteral(".QFrame{background-image: url(:/Images/images/bg_menu_medium2.png); "
                                        "background-color: transparent; border: transparent; border-radius: 12px;}"));
    stylePictureButton(ui->hangupMyCallButton, QStringLiteral("bt_hang_up"));
    stylePictureButton(ui->endMyMeetingButton, QStringLiteral("bt_end_meeting"));
    stylePictureButton(ui->cancelButton, QStringLiteral("bt_cancel_hang_up"));
    setTabOrder(ui->hangupMyCallButton, ui->endMyMeetingButton);
    setTabOrder(ui->endMyMeetingButton, ui->cancelButton);
    setTabOrder(ui->cancelButton, ui->hangupMyCallButton);
    ui->hangupMyCallButton->setFocus();
    // At this point the stored video frame is still empty, so in a video call this first position
    // is only provisional.
    placeWindow();
}

HangupCall::~HangupCall()
{
    delete ui;
}

void HangupCall::placeWindow()
{
    DialogController *controller = DialogController::instance();
    if (controller && controller->isVideoCallActive())
        DialogSupport::placeMenuWindowOnVideoDialog(this, m_videoFrameSize, m_videoFramePosition);
    else
        DialogSupport::placeMenuWindow(this);
}

void HangupCall::setVideoFrame(const QRect &videoFrameSize, const QPoint &videoFramePosition)
{
    m_videoFrameSize = videoFrameSize;
    m_videoFramePosition = videoFramePosition;
}

void HangupCall::on_hangupMyCallButton_clicked()
{
    // Hidden before the signal goes out, so the menu is already off the screen while the receiver
    // acts.
    hide();
    emit sig_endCall();
}

void HangupCall::on_endMyMeetingButton_clicked()
{
    hide();
    emit sig_endConfLogout();
}

void HangupCall::on_cancelButton_clicked()
{
    hide();
    emit sig_closeHangupCall();
}

void HangupCall::mouseMoveEvent(QMouseEvent *)
{
    // A menu stays where it was placed.
}

void HangupCall::keyPressEvent(QKeyEvent *event)
{
    // Other keys stop here and are not passed on to QDialog's own key handling.
    if (!isEscape(event))
        return;
    emit sig_closeHangupCall();
    close();
}
