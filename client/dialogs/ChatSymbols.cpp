/*
 * A passive legend window: the constructor styles and places it, and afterwards it only reacts to
 * the controller's show or hide signal and to Esc. Without a controller it is simply never hidden
 * or shown that way.
 */
#include "ChatSymbols.h"

#include <QKeyEvent>
#include <QLabel>

#include "DialogController.h"
#include "DialogSupport.h"
#include "ui_ChatSymbols.h"

using namespace FramelessFrame;

ChatSymbols::ChatSymbols(QWidget *parent) : Draggable(parent), ui(new Ui::ChatSymbols)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags,
                         QStringLiteral(".QFrame{background-color: rgb(37,31,74); border: 2px solid rgb(37,31,74); "
                                        "border-radius: 12px;}"));
    DialogSupport::placeWindowBesideParent(this);
    setArialPixelSize(ui->ChatSymbol, 13);
    for (QLabel *label : {ui->Host, ui->Participant, ui->CurrentParticipant, ui->RemoteControl, ui->PendingChat,
                          ui->RemotePresenter, ui->RemoveParticipant, ui->RaiseHand, ui->Mute, ui->Video})
        setArialPixelSize(label, 11);
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_unhideAllWindows, this, &ChatSymbols::on_unhideAllWindows);
}

ChatSymbols::~ChatSymbols()
{
    delete ui;
}

void ChatSymbols::on_unhideAllWindows(bool isUnhide)
{
    setVisible(isUnhide);
}

// Esc is reported, not acted on: the event is not passed to QDialog, whose default would reject
// the dialog. The receiver of the signal has to hide the legend.
void ChatSymbols::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event))
        emit sig_chatSymbolsHidden();
}
