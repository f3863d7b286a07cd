/*
 * Password recovery by user name, built on EmailPrompt. A submitted address goes to the
 * controller, whose answer comes back through the event loop to on_passwordLinkComplete(). Success
 * hides this dialog and shows a confirmation; closing that, like the close button or Esc, ends in
 * sig_showLoginWnd. The dialog does not close itself on that path, so the receiver of the signal
 * decides what happens to it.
 */
#include "ForgotDialog.h"

#include <QKeyEvent>

#include "DialogSupport.h"
#include "LoginPwdRecoveryConfirmationDialog.h"
#include "PreloaderDialog.h"
#include "ui_ForgotDialog.h"

using namespace FramelessFrame;

namespace {
const EmailPrompt::Texts kTexts{"Username cannot be empty",
                                "User Name maximum character limit exceeded [max 320 char].", "Invalid Username"};
}  // namespace

ForgotDialog::ForgotDialog(QWidget *parent) : Draggable(parent), ui(new Ui::ForgotDialog)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->recoverLoginHeaderLbl, 24);
    setArialPixelSize(ui->errorBannerLbl, 15);
    setArialPixelSize(ui->mailIdEdit, 15);
    ui->closeButton->move(10, 10);
    ui->mailIdEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    stylePictureButton(ui->submitBtn, QStringLiteral("submit_default"), QStringLiteral("submit_hover"), QString());
    // Must exist before textChanged is connected, because idTextChanged() uses it without a check.
    m_prompt.reset(new EmailPrompt(
        {ui->errorBannerLbl, ui->mailIDBGImgLbl, ui->mailIdEdit, ui->preloaderAnimation, {ui->submitBtn}}, kTexts));
    connect(ui->mailIdEdit, &QLineEdit::textChanged, this, &ForgotDialog::idTextChanged);
    connect(ui->mailIdEdit, &QWidget::customContextMenuRequested, this, &ForgotDialog::showContextMenu);
    m_preloader = PreloaderDialog::getInstance();
    // Takes the dialog's current geometry, so it has to follow placeWindow().
    m_preloader->setPos(true, x(), y(), width(), height());
    m_controller = DialogController::instance();
    if (m_controller) {
        connect(m_controller, &DialogController::sig_escapeKeyPressed, this, &ForgotDialog::on_hotKeyEvent);
        // Queued, so the slot runs after the emitter has returned. Qt must know the argument's
        // type for this; DialogController::instance() registers it.
        connect(m_controller, &DialogController::sig_passwordLinkcomplete, this,
                &ForgotDialog::on_passwordLinkComplete, Qt::QueuedConnection);
    }
    ui->mailIdEdit->setFocus();
}

ForgotDialog::~ForgotDialog()
{
    delete ui;
}

void ForgotDialog::displayErrorMessage(QString text)
{
    m_prompt->showError(text);
}

void ForgotDialog::hideErrorMessage()
{
    m_prompt->hideError();
}

void ForgotDialog::idTextChanged(QString)
{
    m_prompt->checkTyped();
}

void ForgotDialog::on_submitBtn_clicked()
{
    const QString address = m_prompt->submittedAddress();
    if (address.isEmpty())
        return;
    m_prompt->setBusy(true);
    if (m_controller)
        m_controller->recoverPasswordfromUsername(address);
}

void ForgotDialog::on_passwordLinkComplete(ServerResponse response)
{
    m_preloader->hide();
    m_prompt->setBusy(false);
    // Read before readAnswer(), which may raise the banner itself. The answer is still evaluated
    // first in the condition below, so a new error replaces the old text; a success while an error
    // was showing opens no confirmation.
    const bool wasShown = m_prompt->errorShown();
    if (!m_prompt->readAnswer(response, "forgotdialog", "on_passwordLinkComplete") || wasShown)
        return;
    hide();
    if (!m_confirmation)
        m_confirmation = new LoginPwdRecoveryConfirmationDialog(this);
    m_confirmation->show();
    m_confirmation->setModal(true);
    hideErrorMessage();
    // This runs on each success, possibly with the same confirmation; the unique connection keeps
    // on_closeButton() from being called twice for one signal.
    connect(m_confirmation, &LoginPwdRecoveryConfirmationDialog::sig_closeConfirmation, this,
            &ForgotDialog::on_closeButton, Qt::UniqueConnection);
}

void ForgotDialog::on_closeButton_clicked()
{
    ui->preloaderAnimation->hide();
    emit sig_showLoginWnd();
}

void ForgotDialog::on_closeButton()
{
    if (m_confirmation) {
        m_confirmation->close();
        // Forgotten after closing, so the next success creates a new confirmation.
        m_confirmation = nullptr;
    }
    on_closeButton_clicked();
}

void ForgotDialog::on_OkActiveButtonPressed()
{
    displayErrorMessage(QLatin1String(kTexts.invalid));
}

void ForgotDialog::on_hotKeyEvent()
{
    on_closeButton_clicked();
}

void ForgotDialog::showContextMenu(QPoint pos)
{
    m_prompt->showContextMenu(pos);
}

// Keys are not passed on to QDialog, so Esc takes the close button's path instead of rejecting the
// dialog.
void ForgotDialog::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event))
        on_closeButton_clicked();
    else if (isReturn(event))
        on_submitBtn_clicked();
}
