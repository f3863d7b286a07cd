/*
 * Shows the quick tour and keeps its check box in step with the stored setting. The constructor
 * loads the setting silently; later changes of the box pass through the state slot, which stores
 * the value and then tells listeners. The close button, Esc and the controller's Esc signal just
 * emit sig_closeQuickTourDialog(), leaving the closing to the owner.
 */
#include "QuickTourDialog.h"

#include <QKeyEvent>
#include <QSettings>

#include "DialogController.h"
#include "DialogSupport.h"
#include "ui_QuickTourDialog.h"

using namespace FramelessFrame;

QuickTourDialog::QuickTourDialog(QWidget *parent) : Draggable(parent), ui(new Ui::QuickTourDialog)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags);
    DialogSupport::placeWindow(this);
    setArialPixelSize(ui->label_2, 24);
    setArialPixelSize(ui->showMessageOnStartCheckBox, 15);
    ui->closeButton->move(10, 10);
    ui->showMessageOnStartCheckBox->setAttribute(Qt::WA_MacShowFocusRect, false);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    ui->showMessageOnStartCheckBox->setStyleSheet(QStringLiteral(
        "QCheckBox{color:white;background:transparent;spacing:8px;}"
        "QCheckBox::indicator{width:20px;height:20px;}"
        "QCheckBox::indicator:checked{image:url(:/Images/images/checkbox_active.png);}"
        "QCheckBox::indicator:unchecked{image:url(:/Images/images/checkbox_default.png);}"
        "QCheckBox::indicator:unchecked:hover{image:url(:/Images/images/checkbox_hover.png);}"
        "QCheckBox:focus{outline:0.5px solid #A296B7;border-radius:5px;}"));
    // Set before anything listens: opening the dialog writes nothing.
    const QSignalBlocker blocker(ui->showMessageOnStartCheckBox);
    ui->showMessageOnStartCheckBox->setChecked(
        DialogSupport::settings()->value(QStringLiteral("ShowQuickTourOnStart"), false).toBool());
    if (DialogController *controller = DialogController::instance())
        connect(controller, &DialogController::sig_escapeKeyPressed, this, &QuickTourDialog::on_hotKeyEvent);
}

QuickTourDialog::~QuickTourDialog()
{
    delete ui;
}

// Signals are not blocked here as they are in the constructor: a call that changes the box also
// writes the setting and emits sig_updateQuickTourSetting(). Passing the current value does
// nothing, as stateChanged fires only on a change.
void QuickTourDialog::setShowOnStartChecked(bool checked)
{
    ui->showMessageOnStartCheckBox->setChecked(checked);
}

void QuickTourDialog::placeWindow()
{
    DialogSupport::placeWindow(this);
}

void QuickTourDialog::on_showMessageOnStartCheckBox_stateChanged(int state)
{
    // Qt passes 0 for unchecked and 2 for checked.
    const bool show = state > 0;
    DialogSupport::settings()->setValue(QStringLiteral("ShowQuickTourOnStart"), show);
    emit sig_updateQuickTourSetting(show);
}

void QuickTourDialog::on_closeButton_clicked()
{
    emit sig_closeQuickTourDialog();
}

void QuickTourDialog::on_hotKeyEvent()
{
    emit sig_closeQuickTourDialog();
}

void QuickTourDialog::keyPressEvent(QKeyEvent *event)
{
    // Other keys end here and do not reach QDialog, so Return does not press a default button. Esc
    // emits the signal because QDialog's own handling would reject the dialog without it.
    if (isEscape(event))
        emit sig_closeQuickTourDialog();
}
