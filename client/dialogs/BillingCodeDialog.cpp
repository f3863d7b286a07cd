/*
 * Entry and checking of a billing code in a frameless dialog. Typed text passes through a
 * digits-only validator and then onBillingCodeChanged(), which enforces the length. Submitting
 * checks again, stores the text in billingCode and ends the dialog. The hidden flag of
 * errorBannerLbl is the one record of whether an error shows, so banner, text and field border are
 * changed together by displayErrorMessage() and hideErrorMessage().
 */
#include "BillingCodeDialog.h"

#include <QRegularExpressionValidator>

#include "DialogController.h"
#include "DialogSupport.h"
#include "ui_BillingCodeDialog.h"

using namespace FramelessFrame;

namespace {
const char *const kFieldNormal =
    "QLineEdit{background-color: rgb(255, 255, 255); border: 2px solid rgb(133, 122, 180); border-radius: 7px;}"
    "QLineEdit:hover{background-color: rgb(255, 255, 255); border: 2px solid rgb(153, 146, 184); border-radius: 7px;}";
const char *const kFieldError =
    "QLineEdit{background-color: rgb(255, 255, 255); border: 2px solid rgb(189, 84, 101); border-radius: 7px;}";
const char *const kTooLong = "Billing code must be numeric only.\n  Max 20 characters.";
}  // namespace

BillingCodeDialog::BillingCodeDialog(QWidget *parent) : Draggable(parent), ui(new Ui::BillingCodeDialog)
{
    // setupUi() also connects the buttons, matching slot names of the form on_object_signal;
    // renaming a button or its slot silently breaks the click.
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->billingCodeEdit, 15);
    setArialPixelSize(ui->billingCodeHeaderLbl, 24);
    QFont errorFont(QStringLiteral("ArialMT"));
    errorFont.setPixelSize(12);
    ui->errorText->setFont(errorFont);
    QFont bannerFont(QStringLiteral("Arial"));
    bannerFont.setPointSize(11);
    ui->errorBannerLbl->setFont(bannerFont);
    ui->closeButton->move(10, 10);
    ui->billingCodeEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->billingCodeEdit->setInputMethodHints(Qt::ImhDigitsOnly);
    // The validator matches the whole text, so letters and spaces are refused as typed. An empty
    // field still counts as unfinished input, hence the empty check on submit.
    ui->billingCodeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+")), ui->billingCodeEdit));
    stylePictureButton(ui->submitButton, QStringLiteral("submit_default"), QStringLiteral("submit_hover"), QString());
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    ui->billingCodeEdit->setStyleSheet(QLatin1String(kFieldNormal));
    ui->billingCodeEdit->setPlaceholderText(QStringLiteral("Billing code required"));
    ui->errorBannerLbl->hide();
    ui->errorText->hide();
    ui->billingCodeEdit->setFocus();
    connect(ui->billingCodeEdit, &QLineEdit::textChanged, this, &BillingCodeDialog::onBillingCodeChanged);
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_escapeKeyPressed, this, &BillingCodeDialog::on_hotKeyEvent);
}

BillingCodeDialog::~BillingCodeDialog()
{
    delete ui;
}

void BillingCodeDialog::hidePreloader()
{
    ui->preloaderAnimation->hide();
}

void BillingCodeDialog::displayErrorMessage(QString text)
{
    ui->errorText->setText(QStringLiteral("  ") + text);
    // A second error replaces the text only. isHidden() reads the banner's own flag, so the test
    // also works while the dialog itself is not on screen.
    if (!ui->errorBannerLbl->isHidden())
        return;
    ui->errorBannerLbl->show();
    ui->errorText->show();
    ui->billingCodeEdit->setStyleSheet(QLatin1String(kFieldError));
}

void BillingCodeDialog::hideErrorMessage()
{
    if (ui->errorBannerLbl->isHidden())
        return;
    ui->errorBannerLbl->hide();
    ui->errorText->hide();
    ui->billingCodeEdit->setStyleSheet(QLatin1String(kFieldNormal));
}

void BillingCodeDialog::onBillingCodeChanged(QString billingCodeText)
{
    hideErrorMessage();
    if (billingCodeText.size() > kMaxDigits) {
        // backspace() emits textChanged and re-enters this slot, whose nested run hides the error.
        // The message must therefore come afterwards: a 21st digit is removed, the nested call
        // sees 20 and returns, then the error shows.
        ui->billingCodeEdit->backspace();
        displayErrorMessage(QLatin1String(kTooLong));
    }
}

void BillingCodeDialog::on_submitButton_clicked()
{
    // Set before the checks, so it can also hold a refused entry; only result 1 marks it as
    // usable.
    billingCode = ui->billingCodeEdit->text().trimmed();
    if (billingCode.isEmpty()) {
        ui->errorText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        displayErrorMessage(QStringLiteral("Billing code cannot be empty."));
        return;
    }
    if (billingCode.size() > kMaxDigits) {
        // This message has two lines and starts at the top, while the one-line message above is
        // centred vertically.
        ui->errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        displayErrorMessage(QLatin1String(kTooLong));
        return;
    }
    ui->submitButton->hide();
    ui->billingCodeEdit->hide();
    playBusyAnimation(ui->preloaderAnimation);
    done(1);
}

void BillingCodeDialog::on_closeButton_clicked()
{
    ui->preloaderAnimation->hide();
    if (DialogController *controller = DialogController::instance())
        controller->clearRequestInProgress();
    done(0);
}

void BillingCodeDialog::on_hotKeyEvent()
{
    on_closeButton_clicked();
}
