/*
 * Shows a small drop-down menu of audio choices and passes the pick to the session controller. The
 * constructor fixes the variant: three rows when computer audio and the call-me option are both
 * there, otherwise two. Without computer audio the first two buttons take over the phone actions,
 * so the click handlers test the same m_voip flag that chose the labels. The handlers call the
 * controller first and then emit sig_closeAudioMenuDialog; the menu does not close itself.
 */
#include "AudioSettingsMenu.h"

#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "ui_AudioSettingsMenu.h"

#include <QKeyEvent>

using namespace FramelessFrame;

namespace {
// The menu's last row; without it the menu is this much shorter.
constexpr int kThirdRow = 38;

QString menuButtonStyle(const QString &name)
{
    // QString::arg puts the name in at every %1, so "bt_dropdown_dialin" needs three pictures:
    // bt_dropdown_dialin.png, bt_dropdown_dialin_pressed.png and bt_dropdown_dialin_hover.png.
    return QStringLiteral("QPushButton{background-image: url(:/Images/images/%1.png); background-repeat: no-repeat; "
                          "background-position: center; border: none;}"
                          "QPushButton:pressed{background-image: url(:/Images/images/%1_pressed.png);}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1_hover.png);}"
                          "QPushButton:focus{outline: none;}")
               .arg(name) +
           QString::fromLatin1(kToolTipStyle);
}
} // namespace

AudioSettingsMenu::AudioSettingsMenu(QWidget *parent, bool callMeOffered)
    : Draggable(parent), ui(new Ui::AudioSettingsMenu), controller(KelmoraConference::getInstance())
{
    ui->setupUi(this);
    // Read once and kept, so labels and click actions agree even if the controller's answer
    // changes while the menu is open.
    m_voip = controller->isVOIPEnabled();
    m_background = apply(this, kDialogFlags,
                         QStringLiteral(".QFrame{background-color: transparent; border-radius: 12px;}"));
    const auto look = [](QPushButton *b, const char *picture, const QString &tip) {
        b->setStyleSheet(menuButtonStyle(QLatin1String(picture)));
        b->setToolTip(tip);
    };
    if (m_voip && callMeOffered) {
        look(ui->computerAudio, "bt_dropdown_com_audio", tr("Computer Audio"));
        look(ui->dialInByPhone, "bt_dropdown_dialin", tr("Dial-in By Phone"));
        look(ui->callMyPhone, "bt_dropdown_callme", tr("Call My Phone"));
    } else {
        if (m_voip) {
            look(ui->computerAudio, "bt_dropdown_com_audio", tr("Computer Audio"));
            look(ui->dialInByPhone, "bt_dropdown_callme_last", tr("Dial-in By Phone"));
        } else {
            look(ui->computerAudio, "bt_dropdown_callme_first", tr("Dial-in By Phone"));
            look(ui->dialInByPhone, "bt_dropdown_callme", tr("Call My Phone"));
        }
        ui->callMyPhone->hide();
        // The background frame is fitted again after the resize, as it was applied while the menu
        // had its full height.
        resize(width(), height() - kThirdRow);
        fitBackground(this, m_background);
    }
    setTabOrder(ui->computerAudio, ui->dialInByPhone);
    // isVisibleTo is used because the menu is not on screen yet: isVisible would be false for
    // every button here.
    if (ui->callMyPhone->isVisibleTo(this)) {
        setTabOrder(ui->dialInByPhone, ui->callMyPhone);
        setTabOrder(ui->callMyPhone, ui->computerAudio);
    } else {
        setTabOrder(ui->dialInByPhone, ui->computerAudio);
    }
    DialogController *link = DialogController::instance();
    if (link && link->isVideoCallActive())
        DialogSupport::placeMenuWindowOnVideoDialog(this, QRect(), QPoint());
    else
        DialogSupport::placeMenuWindow(this);
}

AudioSettingsMenu::~AudioSettingsMenu()
{
    delete ui;
}

void AudioSettingsMenu::on_computerAudio_clicked()
{
    if (m_voip)
        controller->emitDisplayComputerAudioConnected(true, false);
    else
        controller->emitDialInByPhone();
    emit sig_closeAudioMenuDialog();
}

// Without computer audio this second button reads "Call My Phone", so it asks for the call-me
// option.
void AudioSettingsMenu::on_dialInByPhone_clicked()
{
    if (m_voip)
        controller->emitDialInByPhone();
    else
        controller->emitCallMeOptionSelected();
    emit sig_closeAudioMenuDialog();
}

void AudioSettingsMenu::on_callMyPhone_clicked()
{
    if (m_voip)
        controller->emitCallMeOptionSelected();
    emit sig_closeAudioMenuDialog();
}

void AudioSettingsMenu::keyPressEvent(QKeyEvent *event)
{
    // Esc closes; every other key is swallowed (Return presses nothing).
    if (isEscape(event))
        emit sig_closeAudioMenuDialog();
}
