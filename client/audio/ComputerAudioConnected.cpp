/*
 * Builds a small popup that shows and changes the mute state of the user's own audio leg and of
 * everyone else. The constructor draws the first look and starts a timer that polls the session
 * controller and restyles the buttons and background on each tick. A click goes through
 * updateMuteButtons, which sends one request and marks it as in progress. The controller's
 * completion signal clears the marks, stops the timer and asks the owner to close the popup. The
 * background style sheet doubles as state, because it records which mute status the user currently
 * sees.
 */
#include "ComputerAudioConnected.h"

#include "DialogController.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "MeetingInterface.h"
#include "ui_ComputerAudioConnected.h"

#include <QFrame>
#include <QKeyEvent>
#include <QTimer>

using namespace FramelessFrame;

#define CAC_LOG(...) MeetingInterface::LogMessage(DEBUG, "computeraudioconnected", __func__, __LINE__, __VA_ARGS__)

namespace {
constexpr int kStatusMs = 1000;

// The .QFrame selector matches plain QFrame objects but not subclasses such as QLabel, so child
// labels don't inherit the picture. The picture name ends up in the style text, where
// backgroundNames looks for it later.
QString backgroundStyle(const char *picture)
{
    return QStringLiteral(".QFrame{background-color: transparent; border-radius: 12px; "
                          "background-image: url(:/Images/images/%1.png); background-repeat: no-repeat; "
                          "background-position: center;}")
        .arg(QLatin1String(picture));
}
} // namespace

ComputerAudioConnected::ComputerAudioConnected(QWidget *parent, bool computerAudio)
    : Draggable(parent), ui(new Ui::ComputerAudioConnected), controller(KelmoraConference::getInstance()),
      isComputerAudio(computerAudio)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags, QString());
    // Gives the popup a look before the first refresh, which returns early and changes nothing
    // when no conference call is active.
    setBackground("bt_dropdown_com_audio_connected", "bt_dropdown_dialin_connected");
    // Read once: a leg that joins later is picked up when the popup opens again.
    m_participantId = controller->getConferenceHostParticipantID();
    // Refreshes once by hand, since the timer's first tick comes only after a full period. It
    // needs m_background and m_participantId, so both are set above.
    on_updateMuteStatusTimer();
    stylePictureButton(ui->hangUpComputerAudioButton, QStringLiteral("ic_hang_up"));
    ui->hangUpComputerAudioButton->setToolTip(tr("Hangup"));
    ui->muteMeButton->setDefault(true);
    // The three calls close a ring: mute me, mute them, hang up and back to mute me.
    setTabOrder(ui->muteMeButton, ui->muteThemButton);
    setTabOrder(ui->muteThemButton, ui->hangUpComputerAudioButton);
    setTabOrder(ui->hangUpComputerAudioButton, ui->muteMeButton);
    connect(controller, &KelmoraConference::sig_muteUnmuteComplete, this,
            &ComputerAudioConnected::on_muteUnmuteComplete);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ComputerAudioConnected::on_updateMuteStatusTimer);
    m_timer->start(kStatusMs);
    DialogController *link = DialogController::instance();
    if (link && link->isVideoCallActive())
        DialogSupport::placeMenuWindowOnVideoDialog(this, QRect(), QPoint());
    else
        DialogSupport::placeMenuWindow(this);
}

ComputerAudioConnected::~ComputerAudioConnected()
{
    delete ui;
}

// Has no effect after stopTimer, which leaves m_timer null.
void ComputerAudioConnected::setStatusInterval(int ms)
{
    if (m_timer)
        m_timer->setInterval(ms);
}

void ComputerAudioConnected::setBackground(const char *computer, const char *phone)
{
    m_background->setStyleSheet(backgroundStyle(isComputerAudio ? computer : phone));
}

// Tells which state the popup shows by searching the style text for either picture. Callers pass
// the computer and the phone variant together, so they need not check isComputerAudio.
bool ComputerAudioConnected::backgroundNames(const char *computer, const char *phone) const
{
    const QString style = m_background->styleSheet();
    return style.contains(QLatin1String(computer)) || style.contains(QLatin1String(phone));
}

// The pointer is cleared at once while deleteLater frees the timer from the event loop. A second
// call therefore does nothing, and statusTimerRunning() reports false immediately.
void ComputerAudioConnected::stopTimer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

// Polls the controller and redraws both mute buttons, the background and the home window's audio
// icon. Without an active call the last look stays as it is.
void ComputerAudioConnected::on_updateMuteStatusTimer()
{
    if (!controller->isConferenceCallActive())
        return;
    const bool muted = controller->getMuteStatus(m_participantId);
    if (muted) {
        CAC_LOG("Conference muted");
        stylePictureButton(ui->muteMeButton, QStringLiteral("bt_unmute_me"));
        ui->muteMeButton->setToolTip(tr("UnMute Me"));
        setBackground("bt_dropdown_com_audio_muted", "bt_dropdown_dialin_muted");
        controller->emitUpdateAudioIcon(isComputerAudio ? AudioConferencing::ComputerAudioMuted
                                                        : AudioConferencing::PhoneAudioMuted);
    } else {
        CAC_LOG("Conference Unmuted");
        stylePictureButton(ui->muteMeButton, QStringLiteral("bt_mute_me"));
        ui->muteMeButton->setToolTip(tr("Mute Me"));
        setBackground("bt_dropdown_com_audio_connected", "bt_dropdown_dialin_connected");
        controller->emitUpdateAudioIcon(isComputerAudio ? AudioConferencing::ComputerAudioConnected
                                                        : AudioConferencing::PhoneAudioConnected);
    }
    // A null info counts as lecture mode off, so the button stays usable.
    const ConferenceInfo *info = controller->getConferenceInfo();
    if (info && info->IsLectureModeOn) {
        ui->muteThemButton->setEnabled(false);
        stylePictureButton(ui->muteThemButton, QStringLiteral("bt_unmute_them_disabled"),
                           QStringLiteral("bt_unmute_them_hover"), QStringLiteral("bt_unmute_them_pressed"));
        ui->muteThemButton->setToolTip(tr("Lecture Mode Must Be Off"));
    } else {
        ui->muteThemButton->setEnabled(true);
        // Participant 0 stands for all the others here, as it does in the request
        // updateMuteButtons sends.
        const bool allMuted = controller->getMuteStatus(0);
        stylePictureButton(ui->muteThemButton, allMuted ? QStringLiteral("bt_unmute_them") : QStringLiteral("bt_mute_them"));
        ui->muteThemButton->setToolTip(allMuted ? tr("UnMute Them") : tr("Mute Them"));
    }
}

// The two "me" flags are separate from the two "them" flags, so a pending request for the others
// doesn't block this button. They are cleared only in on_muteUnmuteComplete.
void ComputerAudioConnected::on_muteMeButton_clicked()
{
    if (m_muteMeInProgress || m_unmuteMeInProgress) {
        CAC_LOG("mute/unmute me is in progress");
        return;
    }
    updateMuteButtons(false);
}

void ComputerAudioConnected::on_muteThemButton_clicked()
{
    if (m_muteThemInProgress || m_unmuteThemInProgress) {
        CAC_LOG("mute/unmute them is in progress.");
        return;
    }
    updateMuteButtons(true);
}

// Sends the opposite of the current state, read fresh from the controller rather than from the
// button. The matching flag is set only on paths that really send a request, so an early return
// leaves the button usable.
void ComputerAudioConnected::updateMuteButtons(bool them)
{
    if (them) {
        const bool allMuted = controller->getMuteStatus(0);
        controller->muteUnmute(QStringLiteral("0"), !allMuted, 0);
        (allMuted ? m_unmuteThemInProgress : m_muteThemInProgress) = true;
        return;
    }
    const bool muted = controller->getMuteStatus(m_participantId);
    CAC_LOG("Conference Participant ID: %d  Mute Status = %d", m_participantId, muted);
    if (muted) {
        // A request is only sent once the look shows the state it changes.
        if (!backgroundNames("bt_dropdown_com_audio_muted.png", "bt_dropdown_dialin_muted.png")) {
            CAC_LOG("mute/unmute status is not yet updated");
            return;
        }
        controller->muteUnmute(QString::number(m_participantId), false, 1);
        m_unmuteMeInProgress = true;
        return;
    }
    // An id of 0 means no leg of the user's own was known when the popup opened. Sending it would
    // address everybody, because "0" is the id used for the others above.
    if (m_participantId == 0) {
        CAC_LOG("Conference cannot be muted as it is not started for the host");
        return;
    }
    // The look can lag the controller by up to one timer period. If the leg was just unmuted
    // elsewhere and the popup still shows it muted, the click is dropped until the next tick
    // redraws it.
    if (!backgroundNames("bt_dropdown_com_audio_connected.png", "bt_dropdown_dialin_connected.png")) {
        CAC_LOG("mute/unmute status is not yet updated");
        return;
    }
    controller->muteUnmute(QString::number(m_participantId), true, 1);
    m_muteMeInProgress = true;
}

// Clears all four flags whichever request finished, since the signal doesn't say which one it was.
void ComputerAudioConnected::on_muteUnmuteComplete()
{
    CAC_LOG("on_muteUnmuteComplete");
    m_muteMeInProgress = m_muteThemInProgress = m_unmuteMeInProgress = m_unmuteThemInProgress = false;
    stopTimer();
    emit sig_closeAudioDialog();
}

// Stops polling and hands over to the hang-up choice; sig_closeAudioDialog is not emitted here.
void ComputerAudioConnected::on_hangUpComputerAudioButton_clicked()
{
    stopTimer();
    controller->emitDisplayHangUpCallOptions();
}

void ComputerAudioConnected::keyPressEvent(QKeyEvent *event)
{
    // Esc closes; every other key is swallowed (Return presses nothing).
    if (isEscape(event)) {
        stopTimer();
        emit sig_closeAudioDialog();
    }
}
