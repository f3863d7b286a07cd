#include "CustomizeConfCall.h"

#include "DialogController.h"
#include "DialogSupport.h"
#include "ui_CustomizeConfCall.h"

using namespace FramelessFrame;

CustomizeConfCall::CustomizeConfCall(QWidget *parent, QString text) : Draggable(parent), ui(new Ui::CustomizeConfCall)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->titleLbl, 24);
    setArialPixelSize(ui->textEdit, 15);
    ui->closeButton->move(10, 10);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    ui->textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    // The host's text comes from the service: shown as plain text, so markup
    // in it cannot load images or carry links.
    ui->textEdit->setPlainText(text);
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_escapeKeyPressed, this, &CustomizeConfCall::on_hotKeyEvent);
}

CustomizeConfCall::~CustomizeConfCall()
{
    delete ui;
}

void CustomizeConfCall::on_closeButton_clicked()
{
    done(0);
}

void CustomizeConfCall::on_hotKeyEvent()
{
    done(0);
}
