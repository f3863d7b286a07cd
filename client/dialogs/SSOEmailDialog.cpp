/*
 * Collects an e-mail address, has the controller look up its identity provider and opens the web
 * view for the provider found. EmailPrompt does the checking and owns the error state, while this
 * dialog moves its widgets to make room for the banner. Continue validates the address, marks the
 * prompt busy and calls getIDPInfo(); the answer returns through sig_idpInfoReceived. The layout
 * must stay in step with errorShown(), so the methods compare that state before and after calls
 * that may change it.
 */
#include "SSOEmailDialog.h"

#include <QKeyEvent>
#include <QSettings>

#include "DialogSupport.h"
#include "PreloaderDialog.h"
#include "ui_SSOEmailDialog.h"

using namespace FramelessFrame;

namespace {
const EmailPrompt::Texts kTexts{"Email address cannot be empty",
                                "Email address maximum character limit exceeded [max 320 char].",
                                "Invalid Email address"};
// The banner row: shown, it pushes the field and the button 40 px down.
constexpr int kBannerRow = 40;
}  // namespace

SSOEmailDialog::SSOEmailDialog(QWidget *parent) : Draggable(parent), ui(new Ui::SSOEmailDialog)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->ssoEmailHeaderLbl, 24);
    setArialPixelSize(ui->ssoemailMsg, 15);
    setArialPixelSize(ui->errorBannerLbl, 15);
    setArialPixelSize(ui->mailIdEdit, 15);
    ui->closeButton->move(10, 10);
    ui->mailIdEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    stylePictureButton(ui->continueBtn, QStringLiteral("continue_default"), QStringLiteral("continue_hover"),
                       QStringLiteral("continue_pressed"));
    m_prompt.reset(new EmailPrompt({ui->errorBannerLbl, ui->mailIDBGImgLbl, ui->mailIdEdit, ui->preloaderAnimation,
                                    {ui->continueBtn, ui->ssoemailMsg}},
                                   kTexts));

    // The form holds the expanded layout; open compact.
    m_background->resize(m_background->width(), m_background->height() - kBannerRow);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->mailIDBGImgLbl, ui->mailIdEdit, ui->continueBtn})
        w->move(w->x(), w->y() - kBannerRow);
    resize(width(), height() - kBannerRow);

    // Connected only now because typing can lead to adjustLayout(), which needs m_prompt and the
    // compact layout set up above. The setText() below already takes this path.
    connect(ui->mailIdEdit, &QLineEdit::textChanged, this, &SSOEmailDialog::idTextChanged);
    connect(ui->mailIdEdit, &QWidget::customContextMenuRequested, this, &SSOEmailDialog::showContextMenu);
    m_preloader = PreloaderDialog::getInstance();
    m_preloader->setPos(true, x(), y(), width(), height() - kBannerRow);
    m_controller = DialogController::instance();
    if (m_controller) {
        connect(m_controller, &DialogController::sig_escapeKeyPressed, this, &SSOEmailDialog::on_hotKeyEvent);
        // Queued, so the answer is handled from this dialog's event loop, after the controller's
        // emit has returned.
        connect(m_controller, &DialogController::sig_idpInfoReceived, this,
                &SSOEmailDialog::on_idpInfoReceivedComplete, Qt::QueuedConnection);
    }
    // Filling the field runs the typing check; a remembered address is valid
    // and shows nothing.
    const QString remembered = DialogSupport::settings()->value(QStringLiteral("SSOUserEmail")).toString();
    if (!remembered.isEmpty())
        ui->mailIdEdit->setText(remembered);
    ui->mailIdEdit->setFocus();
}

SSOEmailDialog::~SSOEmailDialog()
{
    delete ui;
}

void SSOEmailDialog::displayErrorMessage(QString text)
{
    // The rows move only when showError() returns true; moving them for a banner already up would
    // push them down another 40 px.
    if (m_prompt->showError(text))
        adjustLayout();
}

void SSOEmailDialog::hideErrorMessage()
{
    if (m_prompt->hideError())
        adjustLayout();
}

// Shifts everything relative to its present place, so it must run once for each change of
// errorShown(). A dialog 300 px high grows to 340 with the banner and returns to 300 without it; a
// second call for the same state would break that balance.
void SSOEmailDialog::adjustLayout()
{
    const int offset = m_prompt->errorShown() ? kBannerRow : -kBannerRow;
    m_background->resize(m_background->width(), m_background->height() + offset);
    m_background->update();
    for (QWidget *w : std::initializer_list<QWidget *>{ui->mailIDBGImgLbl, ui->mailIdEdit, ui->continueBtn})
        w->move(w->x(), w->y() + offset);
    setGeometry(x(), y(), width(), height() + offset);
}

void SSOEmailDialog::idTextChanged(QString)
{
    // Taken before the check, since checkTyped() may show or hide the banner. Typing that leaves
    // the state as it was must not move the rows.
    const bool wasShown = m_prompt->errorShown();
    m_prompt->checkTyped();
    if (m_prompt->errorShown() != wasShown)
        adjustLayout();
}

void SSOEmailDialog::on_continueBtn_clicked()
{
    const bool wasShown = m_prompt->errorShown();
    const QString address = m_prompt->submittedAddress();
    // An empty address means the input was refused and no lookup starts. If the banner was already
    // up, the rows are in their lower place and stay there.
    if (address.isEmpty()) {
        if (!wasShown)
            adjustLayout();
        return;
    }
    // Clearing the old banner before the request lets the answer handler tell whether an error
    // came up while it was waiting.
    hideErrorMessage();
    m_prompt->setBusy(true);
    if (m_controller)
        m_controller->getIDPInfo(address);
}

void SSOEmailDialog::on_idpInfoReceivedComplete(IDPResponse response)
{
    m_preloader->hide();
    m_prompt->setBusy(false);
    // Read before readAnswer(), which can put up an error itself; afterwards the two cases could
    // not be told apart.
    const bool wasShown = m_prompt->errorShown();
    const bool success = m_prompt->readAnswer(response.Response, "ssoemaildialog", "on_idpInfoReceivedComplete");
    if (!success) {
        if (!wasShown)
            adjustLayout();
        return;
    }
    // An error shown after the request was made wins over the answer.
    if (wasShown)
        return;
    // Stored only after a successful lookup, so a refused address is not offered at the next
    // opening.
    DialogSupport::settings()->setValue(QStringLiteral("SSOUserEmail"), ui->mailIdEdit->text().trimmed());
    hide();
    if (m_controller)
        m_controller->displayWebView(QString::fromStdString(response.IdentityProviderID));
    hideErrorMessage();
}

// Returns the user to the sign-in window by signal; the dialog does not hide itself here. The Esc
// paths come through this slot too.
void SSOEmailDialog::on_closeButton_clicked()
{
    ui->preloaderAnimation->hide();
    emit sig_showLoginWnd();
}

void SSOEmailDialog::on_closeButton()
{
    on_closeButton_clicked();
}

void SSOEmailDialog::on_OkActiveButtonPressed()
{
    displayErrorMessage(QLatin1String(kTexts.invalid));
}

void SSOEmailDialog::on_hotKeyEvent()
{
    on_closeButton_clicked();
}

void SSOEmailDialog::showContextMenu(QPoint pos)
{
    m_prompt->showContextMenu(pos);
}

void SSOEmailDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc goes through the close slot because QDialog would reject the dialog without emitting
    // sig_showLoginWnd(). Keys other than Esc and Return are dropped.
    if (isEscape(event))
        on_closeButton_clicked();
    else if (isReturn(event))
        on_continueBtn_clicked();
}
