/*
 * Offers the ways to connect audio and keeps the dialog in step with the devices present. The
 * constructor picks the look from the controller's two flags, and with computer audio enabled a
 * timer then calls onAudioDeviceConnectedStatus(), which shows or hides the error strip and
 * refreshes the look. The button handlers follow one order: stop the timer, tell the controller or
 * the owner, close. The controller pointer may be null, and the uses of it allow for that.
 */
#include "VoiceConnection.h"

#include "DialogController.h"
#include "DialogSupport.h"
#include "ui_VoiceConnection.h"

#include <QKeyEvent>
#include <QTimer>

using namespace FramelessFrame;

namespace {
const char *const kBody =
    ".QFrame{background-color: rgb(86,79,130); border: 2px solid rgb(86,79,130); border-radius: 0px;}";
const char *const kErrorStrip = ".QFrame{background-color: #ee4b82; color: rgb(255, 255, 255); "
                                "border: 1px solid #ee4b82; border-radius: 5px;}";
// The error strip's height: the dialog grows by it while the strip shows.
constexpr int kStripHeight = 30;
constexpr int kDeviceCheckMs = 500;

// A picture button on the dialog's body, with its three pictures.
QString pictureStyle(const QString &normal, const QString &pressed, const QString &hover, bool outline)
{
    QString style = QStringLiteral(
                        "QPushButton{background-color: rgb(86,79,130); border: none; "
                        "background-image: url(:/Images/images/%1.png);}"
                        "QPushButton:pressed{background-image: url(:/Images/images/%2.png);}"
                        "QPushButton:hover{background-image: url(:/Images/images/%3.png);}")
                        .arg(normal, pressed, hover);
    if (outline)
        style += QStringLiteral("QPushButton:focus{outline:0.5px solid %1;border-radius:5px;}").arg(kFocusOutlineColor);
    return style + QString::fromLatin1(kToolTipStyle);
}
} // namespace

VoiceConnection::VoiceConnection(QWidget *parent) : Draggable(parent), ui(new Ui::VoiceConnection)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags, QString::fromLatin1(kBody));
    // The form is laid out with the error strip included. The strip starts hidden, so its 30 px
    // come off here, and showErrorStrip() adds them back when needed.
    resize(width(), height() - kStripHeight);
    fitBackground(this, m_background);
    DialogSupport::placeWindow(this);

    ui->closeButton->move(10, 10);
    ui->closeButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->connectTitle->setAlignment(Qt::AlignCenter);
    ui->subTitle->setAlignment(Qt::AlignCenter);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(25);
    title.setStretch(102);
    ui->connectTitle->setFont(title);
    for (QWidget *w : {static_cast<QWidget *>(ui->subTitle), static_cast<QWidget *>(ui->joinWithoutAudio)}) {
        QFont f(QStringLiteral("ArialMT"));
        f.setPixelSize(14);
        w->setFont(f);
    }
    ui->errorFrame->setStyleSheet(QString::fromLatin1(kErrorStrip));
    ui->errorFrame->hide();
    ui->closeButton->setStyleSheet(
        pictureStyle(QStringLiteral("close"), QStringLiteral("close"), QStringLiteral("close_hover"), false));
    ui->closeButton->setToolTip(tr("Close"));
    ui->joinByPhoneButton->setStyleSheet(pictureStyle(QStringLiteral("ic_join_by_phone"),
                                                      QStringLiteral("ic_join_by_phone_pressed"),
                                                      QStringLiteral("ic_join_by_phone_hover"), false));
    ui->joinByPhoneButton->setToolTip(tr("Join by Phone"));
    ui->joinWithoutAudio->setStyleSheet(QStringLiteral("QPushButton {color:white;text-decoration: underline;}")
                                        + QString::fromLatin1(kToolTipStyle));
    ui->joinWithoutAudio->setToolTip(tr("Join Without Audio"));
    // Must be set before applyConstructorLook() and the timer check below, which both read it.
    conference = DialogController::instance();

    applyConstructorLook();
    // Closes the tab order into a ring: close, audio and video, phone, and back to close.
    setTabOrder(ui->closeButton, ui->audioVideoButton);
    setTabOrder(ui->audioVideoButton, ui->joinByPhoneButton);
    setTabOrder(ui->joinByPhoneButton, ui->closeButton);
    ui->closeButton->setFocus();
    ui->closeButton->hide();
    ui->errorText->clear();

    // Without computer audio there is nothing to watch, so m_deviceCheck stays null; the methods
    // that use it test for that.
    if (conference && conference->isVOIPEnabled()) {
        m_deviceCheck = new QTimer(this);
        connect(m_deviceCheck, &QTimer::timeout, this, &VoiceConnection::onAudioDeviceConnectedStatus);
        m_deviceCheck->start(kDeviceCheckMs);
    }
}

VoiceConnection::~VoiceConnection()
{
    delete ui;
}

// Starting a running QTimer again restarts it with the new period. Without a device check, or
// after it was stopped, the call does nothing.
void VoiceConnection::setDeviceCheckInterval(int milliseconds)
{
    if (m_deviceCheck)
        m_deviceCheck->start(milliseconds);
}

// The rows of pictures follow the order of the Look enum, because the enum value is the row index:
// Look::Video is 2 and picks the third row. A new Look needs a row in the same place.
void VoiceConnection::setChoiceLook(Look look, bool outline, const QString &toolTip, const QString &subtitle)
{
    static const char *const pictures[][3] = {
        {"ic_pc_audio_video", "ic_pc_audio_video_audio", "ic_pc_audio_video_hover"},
        {"ic_pc_audio", "ic_pc_audio_pressed", "ic_pc_audio_hover"},
        {"ic_pc_video", "ic_pc_video_pressed", "ic_pc_video_hover"},
    };
    const auto &p = pictures[static_cast<int>(look)];
    ui->audioVideoButton->setStyleSheet(pictureStyle(p[0], p[1], p[2], outline));
    ui->audioVideoButton->setEnabled(true);
    ui->audioVideoButton->setToolTip(toolTip);
    ui->subTitle->setText(subtitle);
}

// Covers the four combinations of the two flags, a missing controller counting as both off. With
// both off, the button gets the audio picture but the texts for audio and video.
void VoiceConnection::applyConstructorLook()
{
    const bool voip = conference && conference->isVOIPEnabled();
    const bool video = conference && conference->isVideoCallEnabled();
    if (voip && video)
        setChoiceLook(Look::AudioVideo, true, tr("PC Audio & Video"), tr("Choose your audio & video options."));
    else if (voip)
        setChoiceLook(Look::Audio, false, tr("PC Audio"), tr("Choose your audio options."));
    else if (video)
        setChoiceLook(Look::Video, true, tr("PC Video"), tr("Choose your video options."));
    else
        setChoiceLook(Look::Audio, false, tr("PC Audio & Video"), tr("Choose your audio & video options."));
}

// Runs only while computer audio is enabled, so it has no case for video alone. Its focus outlines
// differ from applyConstructorLook(): here audio alone has one and audio with video has none, so
// the outline changes at the first check that finds devices.
void VoiceConnection::applyDeviceCheckLook()
{
    const bool video = conference && conference->isVideoCallEnabled();
    if (video)
        setChoiceLook(Look::AudioVideo, false, tr("PC Audio & Video"), tr("Choose your audio & video options."));
    else
        setChoiceLook(Look::Audio, true, tr("PC Audio"), tr("Choose your audio options."));
}

// The early return keeps the height right: the check repeats, and without it each tick with a
// missing device would add another 30 px. isVisibleTo(this) asks whether the strip would show
// together with the dialog, so the test also holds while the dialog itself is hidden.
void VoiceConnection::showErrorStrip(bool show)
{
    if (ui->errorFrame->isVisibleTo(this) == show)
        return;
    ui->errorFrame->setVisible(show);
    resize(width(), height() + (show ? kStripHeight : -kStripHeight));
    fitBackground(this, m_background);
}

// A count above zero means the devices are there; -1, -2 and the remaining values, 0 included,
// select the error text. With computer audio off the count is taken as 1, which hides the strip
// and leaves the button's look alone.
void VoiceConnection::onAudioDeviceConnectedStatus()
{
    const bool voip = conference && conference->isVOIPEnabled();
    const int count = voip ? conference->getAudioDevCount() : 1;
    if (count > 0) {
        showErrorStrip(false);
        if (voip)
            applyDeviceCheckLook();
        return;
    }
    showErrorStrip(true);
    if (count == -1)
        ui->errorText->setText(tr("Microphone is not connected."));
    else if (count == -2)
        ui->errorText->setText(tr("Speaker is not connected."));
    else
        ui->errorText->setText(tr("Microphone and Speaker are not connected."));
}

// May be called repeatedly: the pointer is cleared, so a second call returns at once.
// deleteLater() leaves the deletion to the event loop.
void VoiceConnection::stopDeviceCheck()
{
    if (!m_deviceCheck)
        return;
    m_deviceCheck->stop();
    m_deviceCheck->deleteLater();
    m_deviceCheck = nullptr;
}

void VoiceConnection::on_audioVideoButton_clicked()
{
    // Stopped first, so that no device check fires while the controller opens the next dialog.
    stopDeviceCheck();
    if (conference)
        conference->displayComputerAudioSettingsDialog(conference->isVOIPEnabled(), conference->isVideoCallEnabled());
    close();
}

void VoiceConnection::on_joinByPhoneButton_clicked()
{
    stopDeviceCheck();
    if (conference)
        conference->emitDisplayJoinByPhone();
    close();
}

// Unlike the two choices that go through the controller, this one and the close button emit
// sig_closeCallConnectionDialog() themselves before closing.
void VoiceConnection::on_joinWithoutAudio_clicked()
{
    stopDeviceCheck();
    emit sig_closeCallConnectionDialog();
    close();
}

void VoiceConnection::on_closeButton_clicked()
{
    stopDeviceCheck();
    emit sig_closeCallConnectionDialog();
    close();
}

// The event is not passed on to QDialog, so its own handling of Esc and Enter does not run; Esc
// therefore also stops the timer and emits the signal.
void VoiceConnection::keyPressEvent(QKeyEvent *event)
{
    // Esc is the hidden close button; every other key is swallowed.
    if (isEscape(event))
        on_closeButton_clicked();
}
