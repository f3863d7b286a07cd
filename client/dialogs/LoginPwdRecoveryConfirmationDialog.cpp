/*
 * Tells the user that the recovery mail was sent. The constructor finds the window to sit under,
 * sets the fonts and subscribes to the controller's Esc signal. The close button and that signal
 * both end in sig_closeConfirmation(); neither slot closes or deletes the dialog, which is left to
 * the receiver.
 */
#include "LoginPwdRecoveryConfirmationDialog.h"

#include "DialogController.h"
#include "ui_LoginPwdRecoveryConfirmationDialog.h"

using namespace FramelessFrame;

namespace {
// The window the confirmation is placed under: recovery dialog -> sign-in
// dialog -> home window. A shorter chain takes the highest window there is.
QWidget *referenceWindow(QWidget *self)
{
    QWidget *reference = self->parentWidget();
    // Starts at the direct parent and climbs at most two levels, stopping early at a window
    // without a parent; the result is null only when the dialog has no parent at all.
    for (int i = 0; i < 2 && reference && reference->parentWidget(); ++i)
        reference = reference->parentWidget();
    return reference;
}
}  // namespace

LoginPwdRecoveryConfirmationDialog::LoginPwdRecoveryConfirmationDialog(QWidget *parent)
    : Draggable(parent), ui(new Ui::LoginPwdRecoveryConfirmationDialog)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    if (QWidget *home = referenceWindow(this)) {
        const QRect g = home->geometry();
        // For a home window at (200, 100) of 800 x 600 and a dialog 400 wide, x is 200 + 400 - 200
        // = 400 and y is 699 + 35 = 734, since QRect::bottom() is top + height - 1.
        move(g.left() + g.width() / 2 - width() / 2, g.bottom() + 35);
    }
    setArialPixelSize(ui->titleLbl, 24);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->emailSentTxtLbl, ui->descriptionTxtLbl, ui->regardTxtLbl})
        setArialPixelSize(w, 15);
    QFont sign(QStringLiteral("Arial"));
    sign.setPixelSize(15);
    sign.setItalic(true);
    ui->signTxtLbl->setFont(sign);
    ui->closeButton->move(10, 10);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_escapeKeyPressed, this,
                &LoginPwdRecoveryConfirmationDialog::on_hotKeyEvent);
}

LoginPwdRecoveryConfirmationDialog::~LoginPwdRecoveryConfirmationDialog()
{
    delete ui;
}

void LoginPwdRecoveryConfirmationDialog::on_closeButton_clicked()
{
    emit sig_closeConfirmation();
}

void LoginPwdRecoveryConfirmationDialog::on_hotKeyEvent()
{
    emit sig_closeConfirmation();
}
