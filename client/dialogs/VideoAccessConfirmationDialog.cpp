/*
 * Shows a closing message below its parent window. Both buttons and the controller's Escape signal
 * lead to done(1), so the caller gets the same result from each of them.
 */
#include "VideoAccessConfirmationDialog.h"

#include "DialogController.h"
#include "ui_VideoAccessConfirmationDialog.h"

using namespace FramelessFrame;

VideoAccessConfirmationDialog::VideoAccessConfirmationDialog(QWidget *parent)
    : Draggable(parent), ui(new Ui::VideoAccessConfirmationDialog)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    // Centred on the parent and 35 px below its bottom edge. A parent at x 100, 800 wide, and a
    // dialog 400 wide give 100 + 400 - 200 = 300.
    if (parent) {
        const QRect g = parent->geometry();
        move(g.left() + g.width() / 2 - width() / 2, g.bottom() + 35);
    }
    ui->closeButton->move(10, 10);
    setArialPixelSize(ui->titleLbl, 24);
    setArialPixelSize(ui->descriptionTxtLbl, 15);
    setArialPixelSize(ui->signTxtLbl, 15);
    // The square corners come from a text replacement, so they depend on buttonStyle() containing
    // exactly "border-radius:5px"; otherwise the style stays as it was.
    ui->closeButton->setStyleSheet(
        buttonStyle(QStringLiteral("close"), false)
            .replace(QStringLiteral("border-radius:5px"), QStringLiteral("border-radius:0px")));
    ui->displayImage->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;}QPushButton{background-image:url(:/Images/images/ic-completed-alert.png);}"
        "QPushButton{background-repeat: no-repeat;}"));
    stylePictureButton(ui->closeButton1, QStringLiteral("close_button_default"), QStringLiteral("close_button_hover"),
                       QStringLiteral("close_button_pressed"));
    ui->closeButton1->setFocus();
    // Without a controller the dialog still works through its buttons.
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_escapeKeyPressed, this,
                &VideoAccessConfirmationDialog::on_hotKeyEvent);
}

VideoAccessConfirmationDialog::~VideoAccessConfirmationDialog()
{
    delete ui;
}

void VideoAccessConfirmationDialog::on_closeButton_clicked()
{
    done(1);
}

void VideoAccessConfirmationDialog::on_closeButton1_clicked()
{
    done(1);
}

void VideoAccessConfirmationDialog::on_hotKeyEvent()
{
    done(1);
}
