/*
 * Puts a yes-or-no question about one participant and reports the answer by signal. The owner sets
 * the name with setParticipantName() before showing the dialog, then waits for one of the two
 * signals. The buttons neither hide nor close the dialog, so the owner has to do that after the
 * answer.
 */
#include "RemoveParticipantConfirmation.h"

#include <QCloseEvent>
#include <QFontMetrics>

#include "DialogSupport.h"
#include "ui_RemoveParticipantConfirmation.h"

using namespace FramelessFrame;

namespace {
// Room kept on the question's line for " from this meeting.".
constexpr int kSentenceTail = 150;
}

RemoveParticipantConfirmation::RemoveParticipantConfirmation(QWidget *parent)
    : Draggable(parent), ui(new Ui::RemoveParticipantConfirmation)
{
    ui->setupUi(this);
    setGuardedDrag();
    m_background = apply(this, kPopupFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->titile, 24);
    setArialPixelSize(ui->label_2, 15);
    // The participant's name comes from the meeting: plain text.
    ui->label_2->setTextFormat(Qt::PlainText);
    ui->closeButton->move(10, 10);
    stylePictureButton(ui->confirmButton, QStringLiteral("confirm_default"), QStringLiteral("confirm_hover"),
                       QStringLiteral("confirm_pressed"));
    stylePictureButton(ui->cancelButton, QStringLiteral("cancel_default"), QStringLiteral("cancel_hover1"), QString());
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    ui->closeButton->setStyleSheet(ui->closeButton->styleSheet().replace(QStringLiteral("border-radius:5px"),
                                                                         QStringLiteral("border-radius:10px")));
    // Focus starts on Confirm, so the keyboard acts on it first; Tab moves on to Cancel.
    setTabOrder(ui->confirmButton, ui->cancelButton);
    ui->confirmButton->setFocus();
}

RemoveParticipantConfirmation::~RemoveParticipantConfirmation()
{
    delete ui;
}

// The name is shortened to what the second line can hold beside the fixed words: a label 400 px
// wide leaves 250 px for it. The measure uses the label's current font, so a later font change
// needs a new call.
void RemoveParticipantConfirmation::setParticipantName(QString name)
{
    const QString elided =
        QFontMetrics(ui->label_2->font()).elidedText(name, Qt::ElideRight, ui->label_2->width() - kSentenceTail);
    ui->label_2->setText(QStringLiteral("Please confirm you want to remove\r\n") + elided +
                         QStringLiteral(" from this meeting."));
}

void RemoveParticipantConfirmation::on_closeButton_clicked()
{
    emit sig_removePartRejected();
}

void RemoveParticipantConfirmation::on_cancelButton_clicked()
{
    emit sig_removePartRejected();
}

void RemoveParticipantConfirmation::on_confirmButton_clicked()
{
    emit sig_accetPartRemove();
}

// Ignoring the event keeps the question open until it is answered. The owner's own close() is
// refused in the same way, so it must hide or delete the dialog.
void RemoveParticipantConfirmation::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
