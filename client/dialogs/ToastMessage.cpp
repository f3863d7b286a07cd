/*
 * Does its work in the constructor: it styles the window, copies the text and starts the timer.
 * The timer and the close button both end in update(), which tells the owner first and then
 * closes.
 */
#include "ToastMessage.h"

#include <QTimer>

#include "DialogSupport.h"
#include "ui_ToastMessage.h"

using namespace FramelessFrame;

ToastMessage::ToastMessage(QWidget *parent, int kind, QString text, int autoCloseMs)
    : Draggable(parent), ui(new Ui::ToastMessage)
{
    ui->setupUi(this);
    ui->tickMark->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;}QToolTip{background:white;color:black;}"
        "QPushButton{background-image:url(:/Images/images/ic_copy_to_clipboard.png);}"
        "QPushButton {background-repeat: no-repeat;}"));
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);

    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(10);
    titleFont.setBold(true);
    ui->titleText->setFont(titleFont);
    setArialPixelSize(ui->textLabel, 10);
    ui->closeButton->move(10, 10);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);

    // Kind 1 alone gets the link wording; kind 0 and other values get the invitation wording.
    if (kind == 1) {
        ui->titleText->setText(QStringLiteral("Meeting Link Copied"));
        ui->textLabel->setText(QStringLiteral("Paste link into email or instant message."));
    } else {
        ui->titleText->setText(QStringLiteral("Full Invitation Copied"));
        ui->textLabel->setText(QStringLiteral("Paste invite into email or instant message."));
    }
    DialogSupport::copyTextToClipboard(text);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ToastMessage::update);
    m_timer->start(autoCloseMs);

    if (parent)
        parent->hide();
}

ToastMessage::~ToastMessage()
{
    delete ui;
}

// Hides QWidget::update(), so calling update() on a ToastMessage closes it instead of repainting
// it. A directly connected receiver must not delete the object at once, because close() still runs
// on it after the signal.
void ToastMessage::update()
{
    emit sig_closeUpdateDialog();
    close();
}

void ToastMessage::on_closeButton_clicked()
{
    update();
}
