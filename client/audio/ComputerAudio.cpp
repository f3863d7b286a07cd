/*
 * Runs the settings dialog for computer audio and video: device pickers, level meters, a sound
 * test, a camera preview and a background strip. The constructor picks one of the layouts and
 * starts two timers, one for the device check and one for the meters. Callers set the error flags
 * first and then call updateErrorMessage, which words the banner and, through showErrorMessage,
 * blocks Connect. Device picks go into the settings at once, and the device check reads the audio
 * names back from there. Connect and Close both stop the timers and the preview before they emit
 * their signal.
 */
#include "ComputerAudio.h"

#include "BackgroundStrip.h"
#include "DialogSupport.h"
#include "tandrel/CameraCapture.h"
#include "Folders.h"
#include "KelmoraConference.h"
#include "MeetingInterface.h"
#include "ui_ComputerAudio.h"

#include <QFontMetrics>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QSlider>
#include <QSettings>
#include <QTimer>

using namespace FramelessFrame;

#define CA_LOG(...) MeetingInterface::LogMessage(INFO, "computeraudio", __func__, __LINE__, __VA_ARGS__)

namespace {
const char *const kBody =
    ".QFrame{background-color: rgb(86,79,130); border: 2px solid rgb(86,79,130); border-radius: 0px;}";
const char *const kSelection = "QPushButton{background-color: white; border: 2px solid white; border-radius: 5px; "
                               "color: rgb(155,155,155); padding-left: 16px; text-align: left;}";
const char *const kSelectionError = "QPushButton{background-color: white; border: 2px solid rgb(240,104,150); "
                                    "border-radius: 5px; color: rgb(240,104,150); padding-left: 16px; "
                                    "text-align: left;}";
const char *const kList = "QListWidget{background-color: white; color: rgb(155,155,155); border: none;}"
                          "QScrollBar:vertical{width: 10px; background: rgb(220,220,220);}";
// The banner's room: the dialog grows by it while the banner shows.
constexpr int kBannerRoom = 50;
constexpr int kDeviceCheckMs = 1000;
constexpr int kLevelMs = 50;
// A list shows one row at 33 px, more at 60 px.
int listHeight(int rows) { return rows == 1 ? 33 : 60; }

// The banner wording for the three device flags (raise), "No" or "Selected".
QString raisedMessage(bool mic, bool speaker, bool camera, bool noDevice, bool cameraNotSupported)
{
    // One row for each of the seven combinations with at least one flag set. With no flag set the
    // result is empty, which lets updateErrorMessage go on to its warning texts. Microphone and
    // camera with noDevice false, for example, give "Selected Microphone and camera is not
    // available".
    const struct {
        bool mic, speaker, camera;
        const char *selected, *none;
    } rows[] = {
        {true, true, true, "Selected microphone,speaker and camera is not available",
         "No microphone,speaker and camera is available"},
        {true, true, false, "Selected microphone and speaker is not available", "No microphone and speaker is available"},
        {true, false, true, "Selected Microphone and camera is not available", "No Microphone and camera is available"},
        {true, false, false, "Selected Microphone is not available", "No Microphone is available"},
        {false, true, true, "Selected Speaker and camera is not available", "No Speaker and camera is available"},
        {false, true, false, "Selected Speaker is not available", "No Speaker is available"},
        {false, false, true, "Selected camera is not available", "No camera is available"},
    };
    for (const auto &r : rows) {
        if (r.mic != mic || r.speaker != speaker || r.camera != camera)
            continue;
        // Only a camera error on its own can read "not supported"; with an audio error beside it,
        // or with no device at all, the table's wording stands.
        if (!noDevice && camera && !mic && !speaker && cameraNotSupported)
            return QStringLiteral("Selected camera is not supported");
        return QString::fromLatin1(noDevice ? r.none : r.selected);
    }
    return QString();
}

// A device returns: its part is taken out of the current message (kinds 1-3).
QString clearedMessage(const QString &current, int kind)
{
    // Keyed by the exact text that raisedMessage produced, capital letters included, so a change
    // of wording has to be made in both tables. A null entry means that the device is not part of
    // that message. Example: "Selected microphone and speaker is not available" with kind 1
    // becomes "Selected Speaker is not available".
    const struct {
        const char *current, *mic, *speaker, *camera;
    } rows[] = {
        {"No microphone,speaker and camera is available", "No Speaker and camera is available",
         "No Microphone and camera is available", "No microphone and speaker is available"},
        {"No Microphone and camera is available", "No camera is available", nullptr, "No Microphone is available"},
        {"No microphone and speaker is available", "No Speaker is available", "No Microphone is available", nullptr},
        {"No Speaker and camera is available", nullptr, "No camera is available", "No Speaker is available"},
        {"Selected microphone,speaker and camera is not available", "Selected Speaker and camera is not available",
         "Selected Microphone and camera is not available", "Selected microphone and speaker is not available"},
        {"Selected Microphone and camera is not available", "Selected camera is not available", nullptr,
         "Selected Microphone is not available"},
        {"Selected microphone and speaker is not available", "Selected Speaker is not available",
         "Selected Microphone is not available", nullptr},
        {"Selected Speaker and camera is not available", nullptr, "Selected camera is not available",
         "Selected Speaker is not available"},
    };
    for (const auto &r : rows) {
        if (current != QLatin1String(r.current))
            continue;
        const char *next = kind == 1 ? r.mic : kind == 2 ? r.speaker : kind == 3 ? r.camera : nullptr;
        return next ? QString::fromLatin1(next) : current;
    }
    // Messages about a single device and the warnings have no row and come back unchanged.
    return current;
}

QString elided(const QWidget *list, const QString &name)
{
    // The 50 px are kept free beside the text. The result may be shortened, so it is for display
    // and not for device look-ups.
    return QFontMetrics(list->font()).elidedText(name, Qt::ElideRight, list->width() - 50);
}

// A selection button may show a device's name elided; the full name, which
// the settings keep and the device look-ups match, is its "deviceName".
QString deviceNameOf(const QPushButton *button)
{
    const QVariant full = button->property("deviceName");
    return full.isValid() ? full.toString() : button->text();
}

// Text and property are set together. With setText alone, deviceNameOf would go on returning the
// name of the device shown before.
void showDevice(QPushButton *button, const QString &fullName, const QString &shown)
{
    button->setText(shown);
    button->setProperty("deviceName", fullName);
}

// The picture fills the button whatever its drawn size (the shared "cancel"
// is drawn at 160 x 46, the close cross at 16 x 16), so it is never cut off.
// state: "pressed" or "hover", the state that shows the second picture.
QString pictureStyle(const QString &normal, const QString &second, const char *state = "pressed")
{
    return QStringLiteral("QPushButton{border: none; border-image: url(:/Images/images/%1.png);}"
                          "QPushButton:%4{border-image: url(:/Images/images/%2.png);}"
                          "QPushButton:focus{outline:0.5px solid %3;border-radius:5px;}")
               .arg(normal, second, QString::fromLatin1(kFocusOutlineColor), QLatin1String(state)) +
           QString::fromLatin1(kToolTipStyle);
}
} // namespace

ComputerAudio::ComputerAudio(QWidget *parent, bool audio, bool video)
    : Draggable(parent), controller(KelmoraConference::getInstance()), ui(new Ui::ComputerAudio)
{
    ui->setupUi(this);
    // Computer audio needs both the caller's wish and the controller's consent; the rest of the
    // constructor uses voip, not audio.
    const bool voip = audio && controller->isVOIPEnabled();
    const bool videoEnabled = controller->isVideoCallEnabled();
    backgroundReplacementEnabled = controller->isAccountOptionEnabled();
    // The background strip adds 51 px to the camera half.
    const bool withStrip = backgroundReplacementEnabled;
    CA_LOG("isAudioCall[%d] isVideoCall[%d] isVideoEnabled[%d]", audio, video, videoEnabled);
    // The variant: the first row that matches.
    int height = 0, defaultSwitch = 0;
    bool onlyAudio = false, variantOnlyVideo = false, displaySlider = false, switchEnabled = true, videoInUse = false;
    if (voip && video && videoEnabled) {
        // 580 + 51 = 631 with the strip, and 339 + 51 = 390 in the video-only case. The values
        // 631, 580 and 457 stand again in on_videoSelectionSwitch_valueChanged and must stay equal
        // to these.
        height = withStrip ? 631 : 580;
        displaySlider = true;
        defaultSwitch = 1;
        videoInUse = true;
    } else if (voip && videoEnabled) {
        height = 457;
        displaySlider = true;
        // With the meeting's video already running the switch is locked in its off position, so
        // the dialog stays an audio one.
        switchEnabled = !controller->isVideoStarted();
    } else if (voip) {
        height = 409;
        onlyAudio = true;
    } else if (video && videoEnabled) {
        height = withStrip ? 390 : 339;
        variantOnlyVideo = true;
        videoInUse = true;
    }
    // First values only: setConnectAction replaces both, and the video switch and Connect can
    // still change videoCall.
    audioCall = voip;
    videoCall = videoInUse;
    CA_LOG("dialogHeight[%d] isDisplaySlider[%d] defaultVideoSliderPos[%d] videoSliderEnable[%d]", height,
           displaySlider, defaultSwitch, switchEnabled);

    backgroundFrame = apply(this, kDialogFlags, QString::fromLatin1(kBody));
    ui->closeButton->move(10, 10);
    ui->closeButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->closeButton->setStyleSheet(pictureStyle(QStringLiteral("close"), QStringLiteral("close_hover"), "hover"));
    for (QLabel *label : {ui->computerAudioTitle, ui->microphoneTitle, ui->speakersTitle, ui->errorText})
        label->setStyleSheet(QStringLiteral("color: rgb(245,245,245); background: transparent;"));
    setArialPixelSize(ui->computerAudioTitle, 23);
    setArialPixelSize(ui->microphoneTitle, 15);
    setArialPixelSize(ui->speakersTitle, 15);
    setArialPixelSize(ui->errorText, 12);
    ui->saveAudio->setStyleSheet(
        QStringLiteral("QCheckBox{color: white;}"
                       "QCheckBox::indicator:unchecked{image: url(:/Images/images/checkbox_default.png);}"
                       "QCheckBox::indicator:unchecked:hover{image: url(:/Images/images/checkbox_hover.png);}"
                       "QCheckBox::indicator:checked{image: url(:/Images/images/checkbox_active.png);}"));
    setArialPixelSize(ui->saveAudio, 14);
    ui->errorFrame->setStyleSheet(
        QStringLiteral(".QFrame{background-color: rgb(238,75,130); border-radius: 5px;}"));
    for (QPushButton *b : {ui->micSelectionButton, ui->spkSelectionButton}) {
        b->setStyleSheet(QString::fromLatin1(kSelection));
        setArialPixelSize(b, 16);
    }
    for (QPushButton *b : {ui->micArrowButton, ui->spkArrowButton})
        b->setStyleSheet(QStringLiteral("QPushButton{border: none; image: url(:/Images/images/arrow_dark.png);}"));
    for (QListWidget *list : {ui->micListWidget, ui->spkListWidget}) {
        list->setStyleSheet(QString::fromLatin1(kList));
        list->hide();
    }
    ui->cancelButton->setStyleSheet(pictureStyle(QStringLiteral("cancel"), QStringLiteral("cancel_pressed")));
    setConnectButtonEnabled(true);
    setTestButtonPlaying(false);
    ui->errorFrame->hide();
    setLevel(ui->microphoneIndicator, 0);
    setLevel(ui->speakerIndicator, 0);
    setTabOrder(ui->micArrowButton, ui->spkArrowButton);
    setTabOrder(ui->spkArrowButton, ui->playAudio);
    setTabOrder(ui->playAudio, ui->saveAudio);
    setTabOrder(ui->saveAudio, ui->cancelButton);
    setTabOrder(ui->cancelButton, ui->connectButton);
    setTabOrder(ui->connectButton, ui->micArrowButton);
    ui->micArrowButton->setFocus();
    setDialogPosition();

    // The camera half.
    for (QLabel *label : {ui->sliderSelectionLabel, ui->customBackgroundLabel})
        label->setStyleSheet(QStringLiteral("color: rgb(245,245,245); background: transparent;"));
    ui->sliderLabel->setStyleSheet(QStringLiteral("color: rgb(245,245,245); background: transparent;"));
    setArialPixelSize(ui->sliderSelectionLabel, 15);
    setArialPixelSize(ui->customBackgroundLabel, 15);
    setArialPixelSize(ui->sliderLabel, 13);
    ui->videoFrame->setStyleSheet(QStringLiteral(".QFrame{background: transparent; border: none;}"));
    ui->cameraSelectionButton->setStyleSheet(QString::fromLatin1(kSelection));
    setArialPixelSize(ui->cameraSelectionButton, 16);
    ui->dnArrowButtonCamera->setStyleSheet(
        QStringLiteral("QPushButton{border: none; image: url(:/Images/images/arrow_dark.png);}"));
    ui->cameraListWidget->setStyleSheet(QString::fromLatin1(kList));
    ui->cameraListWidget->hide();
    ui->localView->setStyleSheet(QStringLiteral("border: 1px solid #857ab4; background: #251f4a;"));
    ui->localView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->localView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->cameraLabel->setStyleSheet(QStringLiteral("color: #8475a1; background: transparent;"));
    ui->cameraStartingLabel->hide();
    ui->cameraLabel->show();
    ui->cameraLabel->raise();
    ui->videoSelectionSwitch->setFocusPolicy(Qt::NoFocus);
    setSwitchLook(false);
    if (displaySlider) {
        // Signals are blocked so that the opening position does not count as a user's move: the
        // handler would disable Connect, lay the dialog out and start the camera while it is still
        // being built.
        ui->videoSelectionSwitch->blockSignals(true);
        ui->videoSelectionSwitch->setValue(defaultSwitch);
        ui->videoSelectionSwitch->blockSignals(false);
        setSwitchLook(defaultSwitch != 0);
        ui->videoSelectionSwitch->setEnabled(switchEnabled);
    }
    // Not blocked here, so the switch handler may run and lay the dialog out for 580 or 631 px.
    // The layout call below has to come after it to bring back 339 or 390.
    if (variantOnlyVideo)
        ui->videoSelectionSwitch->setValue(1);

    displaySliderAndVideoControl(defaultSwitch != 0, height, onlyAudio, variantOnlyVideo, displaySlider);
    if (!backgroundReplacementEnabled) {
        ui->bgrpFrame->hide();
        ui->customBackgroundLabel->hide();
        ui->videoFrame->resize(ui->videoFrame->width(), ui->videoFrame->height() - 51);
    }
    // Also needed when the strip is hidden: it stores the opening background choice, and
    // on_closeButton_clicked writes that back. Without the call Close would overwrite the stored
    // choice with empty values.
    loadBackgroundImages();
    if (!variantOnlyVideo)
        restoreAudioDevices();

    const auto settings = DialogSupport::settings();
    const QString storedId = settings->value(QStringLiteral("CameraID"), QString()).toString();
    const bool switchOn = ui->videoSelectionSwitch->value() == 1;
    // With the switch off the stored id is only remembered; no look-up and no preview.
    if (variantOnlyVideo || (displaySlider && !switchOn))
        cameraId = storedId;
    if (variantOnlyVideo || (displaySlider && switchOn)) {
        const QString storedName = settings->value(QStringLiteral("CameraName"), QString()).toString();
        const QString found = controller->getCameraNameById(storedId);
        cameraId = storedId;
        // Three outcomes: nothing stored shows the prompt, a camera that is found starts the
        // preview, and a missing one still shows its stored name.
        if (storedId.isEmpty()) {
            ui->cameraSelectionButton->setText(tr("Select camera"));
        } else if (found != QLatin1String("CAMERA_NOT_AVAILABLE")) {
            ui->cameraSelectionButton->setText(elidedCameraName(storedName, ui->cameraListWidget));
            controller->saveStreamingCameraID(storedId);
            startCamera();
        } else {
            ui->cameraSelectionButton->setText(elidedCameraName(storedName, ui->cameraListWidget));
            // In the video-only layout the switch is hidden, so this branch raises nothing there;
            // the camera count below or the first device check does.
            if (!ui->videoSelectionSwitch->isHidden() && switchOn) {
                cameraError = true;
                updateErrorMessage(Camera, true, true);
            }
        }
    }
    // A video layout without any camera is an error from the start, whatever was stored.
    if (videoInUse && controller->getCameraCount() == 0) {
        cameraError = true;
        updateErrorMessage(Camera, true, true);
    }

    deviceStatusTimer = new QTimer(this);
    connect(deviceStatusTimer, &QTimer::timeout, this, &ComputerAudio::on_audioVideoDeviceStatus);
    deviceStatusTimer->start(kDeviceCheckMs);
    // The video-only layout has no meters, so levelTimer stays null there; setTimerIntervals and
    // stopTimers test for that.
    if (!variantOnlyVideo) {
        levelTimer = new QTimer(this);
        connect(levelTimer, &QTimer::timeout, this, &ComputerAudio::on_audioDeviceVolumeUpdate);
        levelTimer->start(kLevelMs);
    }

    if (voip) {
        CA_LOG("Microphone - ");
        for (const AudioDeviceEntry &d : controller->getAudioDevicesList(true))
            CA_LOG("%d: Name - %s Input Channels - %d Output Channels - %d Default Sample Rate - %d",
                   controller->getDevIDOfDevice(d.name, true), qPrintable(d.name), d.inputCount, d.outputCount,
                   d.defaultSampleRate);
        CA_LOG("Speaker - ");
        for (const AudioDeviceEntry &d : controller->getAudioDevicesList(false))
            CA_LOG("%d: Name - %s Input Channels - %d Output Channels - %d Default Sample Rate - %d",
                   controller->getDevIDOfDevice(d.name, false), qPrintable(d.name), d.inputCount, d.outputCount,
                   d.defaultSampleRate);
    }
    if (voip) {
        CA_LOG("Camera - ");
        int index = 0;
        for (const CameraInfo &camera : controller->getCameraList())
            CA_LOG("%d: %s %s", index++, camera.name, camera.id);
    }
    onlyVideo = variantOnlyVideo;
    connect(controller, &KelmoraConference::sig_playbackComplete, this, &ComputerAudio::on_playbackComplete);
    connect(controller, &KelmoraConference::sig_cameraCaptureStartComplete, this,
            &ComputerAudio::on_cameraCaptureStartComplete);
    connect(controller, &KelmoraConference::sig_cameraCaptureStopComplete, this,
            &ComputerAudio::on_cameraCaptureStopComplete);
    connect(controller, &KelmoraConference::sig_displayLocalView, this, &ComputerAudio::on_displayFrame);
    connect(controller, &KelmoraConference::sig_cameraCaptureError, this, &ComputerAudio::on_cameraFailure);
    connect(controller, &KelmoraConference::sig_invalidCameraFormat, this, &ComputerAudio::on_invalidCameraFormat);
}

ComputerAudio::~ComputerAudio()
{
    // Timers and camera come first because their code still uses ui; stopCamera, for one, may
    // restyle the Connect button.
    stopTimers();
    // A dialog closed by its owner leaves no preview camera running.
    stopCamera();
    delete ui;
}

// Calling start on a running timer begins a new period with the new length. After stopTimers both
// pointers are null and the call does nothing.
void ComputerAudio::setTimerIntervals(int deviceCheckMs, int levelMs)
{
    if (deviceStatusTimer)
        deviceStatusTimer->start(deviceCheckMs);
    if (levelTimer)
        levelTimer->start(levelMs);
}

// Takes over the caller's choice of action and call kinds, which on_connectButton_clicked later
// sends out with its signal. It replaces the audioCall and videoCall values that the constructor
// derived from the layout.
void ComputerAudio::setConnectAction(eConnectAction action, bool audio, bool video)
{
    connectAction = action;
    audioCall = audio;
    videoCall = video;
    CA_LOG(" ConnectType[%d] audioCall [%d] videoCall [%d]", action, audio, video);
}

void ComputerAudio::setDialogPosition() { DialogSupport::placeWindow(this); }

// Lays the dialog out for one height. Call it once: the video-only branch moves and grows widgets
// relative to where they are, so a second call would shift them by another 40 px.
void ComputerAudio::displaySliderAndVideoControl(bool videoOn, int dialogHeight, bool onlyAudio, bool videoOnly,
                                                 bool displaySlider)
{
    CA_LOG("displaySliderAndVideoControl %d heightOfDialog onlyAudio %d onlyVideo %d displaySlider %d", dialogHeight,
           onlyAudio, videoOnly, displaySlider);
    backgroundFrame->setGeometry(0, 0, 450, dialogHeight);
    resize(450, dialogHeight);
    // Anchored to the lower edge: at a height of 580 the check box sits at y = 480 and the two
    // buttons at y = 515. showVideoControls uses the same offsets.
    ui->saveAudio->move(ui->saveAudio->x(), dialogHeight - 100);
    ui->cancelButton->move(ui->cancelButton->x(), dialogHeight - 65);
    ui->connectButton->move(ui->connectButton->x(), dialogHeight - 65);
    if (onlyAudio) {
        ui->computerAudioTitle->setText(tr("Computer Audio Settings"));
        for (QWidget *w : std::initializer_list<QWidget *>{ui->videoFrame, ui->videoSelectionSwitch, ui->sliderLabel,
                                                           ui->sliderSelectionLabel})
            w->hide();
    } else if (videoOnly) {
        ui->videoFrame->show();
        ui->sliderSelectionLabel->show();
        ui->videoSelectionSwitch->hide();
        ui->sliderLabel->hide();
        ui->computerAudioTitle->setText(tr("Computer Video Settings"));
        // Hiding micromphoneFrame has a second effect: on_audioVideoDeviceStatus takes it as the
        // sign to leave the audio devices alone.
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ui->micArrowButton, ui->micListWidget, ui->micromphoneFrame, ui->microphoneIndicator,
                 ui->microphoneTitle, ui->micSelectionButton, ui->speakerFrame, ui->speakerIndicator,
                 ui->speakersTitle, ui->spkArrowButton, ui->spkSelectionButton, ui->playAudio})
            w->hide();
        ui->sliderSelectionLabel->move(ui->sliderSelectionLabel->x(), 85);
        ui->videoFrame->move(ui->videoFrame->x(), 85);
        ui->videoFrame->resize(ui->videoFrame->width(), ui->videoFrame->height() + 45);
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ui->localView, ui->cameraSelectionButton, ui->dnArrowButtonCamera, ui->cameraListWidget,
                 ui->cameraLabel, ui->customBackgroundLabel, ui->bgrpFrame})
            w->move(w->x(), w->y() - 40);
    } else if (displaySlider) {
        ui->computerAudioTitle->setText(tr("Computer Audio / Video Settings"));
        if (videoOn) {
            for (QWidget *w : std::initializer_list<QWidget *>{
                     ui->videoFrame, ui->videoSelectionSwitch, ui->sliderLabel, ui->sliderSelectionLabel,
                     ui->cameraSelectionButton, ui->dnArrowButtonCamera, ui->localView})
                w->show();
        } else {
            ui->videoFrame->hide();
            ui->videoSelectionSwitch->setValue(0);
        }
    } else {
        for (QWidget *w : std::initializer_list<QWidget *>{ui->videoSelectionSwitch, ui->sliderLabel,
                                                           ui->cameraSelectionButton, ui->dnArrowButtonCamera,
                                                           ui->cameraListWidget, ui->cameraLabel})
            w->hide();
    }
}

// Puts the stored device names into the pickers and tests both. The code takes an id of -3 as "not
// found". The stored name is shown even then, so the user sees which device the banner is about.
void ComputerAudio::restoreAudioDevices()
{
    const auto settings = DialogSupport::settings();
    const QString mic = settings->value(QStringLiteral("MicDevName"), QString()).toString();
    const QString spk = settings->value(QStringLiteral("SpkDevName"), QString()).toString();
    if (mic.isEmpty() && spk.isEmpty()) {
        ui->micSelectionButton->setText(tr("Select microphone"));
        ui->spkSelectionButton->setText(tr("Select speaker"));
        // An invalid QVariant removes the property, so deviceNameOf falls back to the button's
        // text.
        ui->micSelectionButton->setProperty("deviceName", QVariant());
        ui->spkSelectionButton->setProperty("deviceName", QVariant());
        ui->playAudio->setEnabled(false);
        return;
    }
    showDevice(ui->micSelectionButton, mic, mic);
    showDevice(ui->spkSelectionButton, spk, spk);
    const int micId = controller->getDevIDOfDevice(mic, true);
    const int spkId = controller->getDevIDOfDevice(spk, false);
    // setDefaultAudioDevice takes both ids in one call, so it is made here only when both were
    // found.
    if (micId != -3 && spkId != -3) {
        controller->setDefaultAudioDevice(micId, spkId, true);
        micError = speakerError = false;
        updateErrorMessage(Microphone, false, false);
        updateErrorMessage(Speaker, false, false);
    } else if (micId == -3 && spkId == -3) {
        micError = speakerError = true;
        updateErrorMessage(MicrophoneAndSpeaker, true, true);
    } else if (micId == -3) {
        micError = true;
        updateErrorMessage(Microphone, true, true);
    } else {
        speakerError = true;
        updateErrorMessage(Speaker, true, true);
    }
}

// ---- The error banner ----

void ComputerAudio::updateErrorMessage(int kind, bool raise, bool noDevice)
{
    if (!micError && !speakerError && !cameraError && !noAudioDetected && !imageSizeError) {
        errorMessage.clear();
        hideErrorMessage();
        return;
    }
    // The video-only layout has no audio pickers, so audio errors are dropped. If no other flag is
    // left, showErrorMessage takes the banner down.
    if (onlyVideo && (micError || speakerError))
        micError = speakerError = noAudioDetected = false;
    if (raise) {
        const QString message = raisedMessage(micError, speakerError, cameraError, noDevice, cameraNotSupported);
        // Device errors come before warnings: while a device flag is set, the no-audio and
        // image-size texts wait.
        if (!message.isEmpty())
            errorMessage = message;
        else if (noAudioDetected)
            errorMessage = QStringLiteral("No audio detected. Please check your Microphone");
        else if (imageSizeError)
            errorMessage = QStringLiteral("Maximum limit [10 MB] on Image size exceeded");
        if (micError)
            controller->stopRecord();
        if (speakerError)
            controller->stopWavFilePlayback();
    } else {
        errorMessage = clearedMessage(errorMessage, kind);
        if (kind == Microphone)
            controller->stopRecord();
        else if (kind == Speaker)
            controller->stopWavFilePlayback();
    }
    showErrorMessage();
}

// Brings banner, button styles and Connect in line with the flags. It is called again on each
// device check while an audio device is missing, so its steps have to bear repeating.
void ComputerAudio::showErrorMessage()
{
    if (!micError && !speakerError) {
        const bool warning = noAudioDetected || imageSizeError;
        if (!cameraError && !warning) {
            hideErrorMessage();
            return;
        }
        // A device error has gone and just a warning is left, but Connect is still disabled.
        // Hiding a visible banner enables it and also clears the text, so the text is saved around
        // the call. The banner is then built up again below: 50 px off, 50 px on.
        if (!cameraError && warning && !ui->connectButton->isEnabled()) {
            const QString kept = errorMessage;
            hideErrorMessage();
            errorMessage = kept;
        }
    }
    // Grows the dialog only when the banner was hidden; otherwise every repeated call would add 50
    // px. From a height of 580: the dialog becomes 630, Connect goes from y = 515 to 565 and the
    // banner sits at 565 - 45 = 520.
    if (ui->errorFrame->isHidden()) {
        resize(width(), height() + kBannerRoom);
        backgroundFrame->resize(width(), height());
        ui->cancelButton->move(ui->cancelButton->x(), ui->cancelButton->y() + kBannerRoom);
        ui->connectButton->move(ui->connectButton->x(), ui->connectButton->y() + kBannerRoom);
        ui->errorFrame->move(ui->errorFrame->x(), ui->connectButton->y() - 45);
    }
    // Device names come from the system: plain text only.
    ui->errorText->setTextFormat(Qt::PlainText);
    ui->errorText->setText(errorMessage);
    ui->errorFrame->show();
    setSelectionStyle(ui->spkSelectionButton, speakerError);
    if (speakerError) {
        setTestButtonPlaying(false);
        ui->playAudio->setEnabled(false);
        setLevel(ui->speakerIndicator, 0);
    } else {
        ui->playAudio->setEnabled(true);
    }
    setSelectionStyle(ui->micSelectionButton, micError);
    if (micError) {
        setLevel(ui->microphoneIndicator, 0);
        controller->stopRecord();
    }
    // Only a device error blocks Connect and shows the cross; a warning leaves Connect as it is.
    // Enabling it again is left to hideErrorMessage and to the camera's start.
    const bool deviceError = micError || speakerError || cameraError;
    if (deviceError)
        setConnectButtonEnabled(false);
    ui->errorButton->setStyleSheet(
        QStringLiteral("QPushButton{border: none; image: url(:/Images/images/%1.png);}")
            .arg(deviceError ? QStringLiteral("ic_error_cross_small") : QStringLiteral("ic_warning_small")));
}

// Undoes the growth made by showErrorMessage. The early return keeps the sizes right: without it,
// hiding a hidden banner would shrink the dialog by 50 px. The error flags are not touched, so a
// caller that means the error to be over must clear them.
void ComputerAudio::hideErrorMessage()
{
    if (ui->errorFrame->isHidden())
        return;
    errorMessage.clear();
    setConnectButtonEnabled(true);
    resize(width(), height() - kBannerRoom);
    backgroundFrame->resize(width(), height());
    ui->playAudio->setEnabled(true);
    ui->errorFrame->hide();
    ui->cancelButton->move(ui->cancelButton->x(), ui->cancelButton->y() - kBannerRoom);
    ui->connectButton->move(ui->connectButton->x(), ui->connectButton->y() - kBannerRoom);
    setSelectionStyle(ui->micSelectionButton, false);
    setSelectionStyle(ui->spkSelectionButton, false);
}

void ComputerAudio::setSelectionStyle(QPushButton *button, bool error)
{
    button->setStyleSheet(QString::fromLatin1(error ? kSelectionError : kSelection));
}

void ComputerAudio::setConnectButtonEnabled(bool enabled)
{
    ui->connectButton->setStyleSheet(
        enabled ? pictureStyle(QStringLiteral("join-meeting"), QStringLiteral("join-meeting_pressed"))
                : pictureStyle(QStringLiteral("join-meeting_disabled"), QStringLiteral("join-meeting_disabled")));
    ui->connectButton->setEnabled(enabled);
    ui->connectButton->setToolTip(tr("Connect"));
}

// ---- Device check, lists, level meter, sound test ----

bool ComputerAudio::fillDeviceList(QListWidget *list, bool input, const QString &wanted)
{
    list->clear();
    bool found = false;
    const QList<AudioDeviceEntry> devices = controller->getAudioDevicesList(input);
    for (const AudioDeviceEntry &device : devices) {
        // The entry shows the name elided and keeps it whole as its data.
        auto *item = new QListWidgetItem(elided(list, device.name), list);
        item->setData(Qt::UserRole, device.name);
        found = found || device.name == wanted;
    }
    list->resize(list->width(), listHeight(devices.size()));
    if (devices.isEmpty())
        list->hide();
    return found;
}

// Runs on every tick of deviceStatusTimer and compares the stored device names with what is
// connected now. A missing device is raised on each tick; a returned one is handled once, because
// its flag is cleared at that point.
void ComputerAudio::on_audioVideoDeviceStatus()
{
    if (!ui->videoFrame->isHidden())
        cameraDeviceStatus();
    if (ui->micromphoneFrame->isHidden())
        return;
    controller->refreshAudioDevices();
    const auto settings = DialogSupport::settings();
    const QString mic = settings->value(QStringLiteral("MicDevName"), QString()).toString();
    const QString spk = settings->value(QStringLiteral("SpkDevName"), QString()).toString();
    const int count = controller->getAudioDevCount();
    const bool micFound = fillDeviceList(ui->micListWidget, true, mic);
    const bool spkFound = fillDeviceList(ui->spkListWidget, false, spk);

    // Each picker answers for its own device and its own flag only.
    if (!spkFound) {
        speakerError = true;
        updateErrorMessage(Speaker, true, false);
    } else if (speakerError) {
        // The ids are looked up afresh, because the ones set before the device went away may no
        // longer hold.
        controller->setDefaultAudioDevice(controller->getDevIDOfDevice(mic, true),
                                          controller->getDevIDOfDevice(spk, false), false);
        speakerError = false;
        updateErrorMessage(Speaker, false, false);
    }
    if (!micFound) {
        micError = true;
        updateErrorMessage(Microphone, true, false);
    } else if (micError) {
        controller->setDefaultAudioDevice(controller->getDevIDOfDevice(mic, true),
                                          controller->getDevIDOfDevice(spk, false), false);
        micError = false;
        updateErrorMessage(Microphone, false, false);
    }
    // The count also carries states: -2 is no speaker, -1 no microphone, 0 neither. These come
    // after the name checks so that "No ..." replaces "Selected ...": with no audio device
    // connected and no camera error, the text set above gives way to "No microphone and speaker is
    // available".
    if (count == -2) {
        speakerError = true;
        updateErrorMessage(Speaker, true, true);
        showDevice(ui->spkSelectionButton, spk, spk);
        ui->playAudio->setEnabled(false);
    } else if (count == -1) {
        micError = true;
        updateErrorMessage(Microphone, true, true);
        showDevice(ui->micSelectionButton, mic, mic);
    } else if (count == 0) {
        showDevice(ui->micSelectionButton, mic, mic);
        showDevice(ui->spkSelectionButton, spk, spk);
        ui->playAudio->setEnabled(false);
        micError = speakerError = true;
        updateErrorMessage(MicrophoneAndSpeaker, true, true);
    }
}

// The division is in whole numbers: level 1 gives 0 + 1 = 1, level 128 gives 6 + 1 = 7 and level
// 254 gives 12 + 1 = 13. Level 255 would give 14 and is capped to 13. The faintest sound therefore
// already differs from silence.
void ComputerAudio::setLevel(QPushButton *indicator, unsigned level)
{
    // 0..255 onto the fourteen pictures: 0 silent, then 1..13.
    const unsigned index = level == 0 ? 0 : std::min(13u, 13 * level / 255 + 1);
    indicator->setStyleSheet(
        QStringLiteral("QPushButton{border: none; background-image: url(:/Images/images/sound_test_%1.png);}")
            .arg(index));
    indicator->setProperty("level", index);
}

// Runs every 50 ms by default. The microphone meter moves whenever the chosen microphone is found;
// the speaker meter moves only while the test sound plays.
void ComputerAudio::on_audioDeviceVolumeUpdate()
{
    controller->refreshAudioDevices();
    const int count = controller->getAudioDevCount();
    if (count == 0) {
        CA_LOG("There is no microphone and speaker available");
        return;
    }
    if (count == -1) {
        CA_LOG("There is no microphone connected");
    } else {
        const QString mic = deviceNameOf(ui->micSelectionButton);
        if (!mic.isEmpty() && controller->getDevIDOfDevice(mic, true) != -3) {
            const unsigned level = controller->getAudioInputLevel();
            silentLevelTicks = level == 0 ? silentLevelTicks + 1 : 0;
            if (level > 0 && noAudioDetected) {
                noAudioDetected = false;
                updateErrorMessage(Microphone, false, false);
            }
            setLevel(ui->microphoneIndicator, level);
        }
    }
    if (speakerError || !testSoundPlaying())
        return;
    if (count == -2) {
        CA_LOG("There is no speaker connected");
        return;
    }
    const QString spk = DialogSupport::settings()->value(QStringLiteral("SpkDevName"), QString()).toString();
    if (controller->getDevIDOfDevice(spk, false) != -3)
        setLevel(ui->speakerIndicator, controller->getAudioOutputLevel());
}

// The play state lives in a property of the button and setTestButtonPlaying writes it along with
// the picture, so the two cannot drift apart.
bool ComputerAudio::testSoundPlaying() const { return ui->playAudio->property("playing").toBool(); }

void ComputerAudio::setTestButtonPlaying(bool playing)
{
    ui->playAudio->setProperty("playing", playing);
    ui->playAudio->setStyleSheet(
        QStringLiteral("QPushButton{border: none; image: url(:/Images/images/%1.png);}")
            .arg(playing ? QStringLiteral("ic_stop_test_hover") : QStringLiteral("ic_play_test_hover")) +
        QString::fromLatin1(kToolTipStyle));
    ui->playAudio->setToolTip(playing ? tr("Stop") : tr("Play"));
}

// One button for start and stop. On start the two devices are applied first, if both are found,
// because picking a speaker in the list does not apply it yet; the test would otherwise play on
// the former one.
void ComputerAudio::on_playAudio_clicked()
{
    if (testSoundPlaying()) {
        setTestButtonPlaying(false);
        setLevel(ui->speakerIndicator, 0);
        controller->stopWavFilePlayback();
        return;
    }
    const int micId = controller->getDevIDOfDevice(deviceNameOf(ui->micSelectionButton), true);
    const int spkId = controller->getDevIDOfDevice(deviceNameOf(ui->spkSelectionButton), false);
    if (micId != -3 && spkId != -3)
        controller->setDefaultAudioDevice(micId, spkId, true);
    // The byte array is a named variable so that the pointer from constData stays valid through
    // the call.
    const QByteArray path = (Folders::resourceFolder() + QStringLiteral("/input.8.wav")).toLocal8Bit();
    controller->playWaveFile(0, path.constData());
    setTestButtonPlaying(true);
}

// The end of the sound leads to the same state as a click on Stop, so the next click plays again.
void ComputerAudio::on_playbackComplete()
{
    setLevel(ui->speakerIndicator, 0);
    controller->stopWavFilePlayback();
    setTestButtonPlaying(false);
}

// At most one of the two audio lists is open. The list is filled again just before it opens, so it
// shows the devices of this moment.
void ComputerAudio::toggleDeviceList(QListWidget *list, QListWidget *other, bool input)
{
    other->hide();
    if (list->isVisible()) {
        list->hide();
        return;
    }
    if (!fillDeviceList(list, input, QString()) && list->count() == 0)
        return;
    list->show();
    list->raise();
}

void ComputerAudio::on_micArrowButton_clicked() { toggleDeviceList(ui->micListWidget, ui->spkListWidget, true); }

void ComputerAudio::on_micSelectionButton_clicked()
{
    ui->micArrowButton->setFocus();
    on_micArrowButton_clicked();
}

void ComputerAudio::on_spkArrowButton_clicked() { toggleDeviceList(ui->spkListWidget, ui->micListWidget, false); }

void ComputerAudio::on_spkSelectionButton_clicked()
{
    ui->spkArrowButton->setFocus();
    on_spkArrowButton_clicked();
}

void ComputerAudio::on_micListWidget_itemClicked(QListWidgetItem *item)
{
    ui->micListWidget->hide();
    setArialPixelSize(ui->micSelectionButton, 16);
    const QString mic = item->data(Qt::UserRole).toString();
    showDevice(ui->micSelectionButton, mic, item->text());
    // Stored at once because the device check goes by the settings; otherwise its next tick would
    // still test the former microphone.
    DialogSupport::settings()->setValue(QStringLiteral("MicDevName"), mic);
    controller->stopRecord();
    const int micId = controller->getDevIDOfDevice(mic, true);
    controller->setDefaultAudioDevice(micId, controller->getDevIDOfDevice(deviceNameOf(ui->spkSelectionButton), false),
                                      true);
    // The chosen microphone answers for the microphone flag only.
    micError = micId == -3;
    updateErrorMessage(Microphone, micError, false);
}

void ComputerAudio::on_spkListWidget_itemClicked(QListWidgetItem *item)
{
    ui->spkListWidget->hide();
    setArialPixelSize(ui->spkSelectionButton, 16);
    const QString spk = item->data(Qt::UserRole).toString();
    showDevice(ui->spkSelectionButton, spk, item->text());
    DialogSupport::settings()->setValue(QStringLiteral("SpkDevName"), spk);
    // The chosen speaker answers for the speaker flag only; it is applied at
    // the sound test, the device check or Connect.
    speakerError = controller->getDevIDOfDevice(spk, false) == -3;
    updateErrorMessage(Speaker, speakerError, false);
}

// ---- Connect and close ----

void ComputerAudio::stopTimers()
{
    // Works on the addresses of the two members so that each can be set to null. A second call, as
    // from the destructor after Connect or Close, then finds nothing to stop. deleteLater leaves
    // the deletion to the event loop.
    for (QTimer **timer : {&deviceStatusTimer, &levelTimer}) {
        if (!*timer)
            continue;
        (*timer)->stop();
        (*timer)->deleteLater();
        *timer = nullptr;
    }
}

void ComputerAudio::on_connectButton_clicked()
{
    // The switch can turn an audio call into one with video, whatever setConnectAction said.
    // Without a camera id there is nothing to stream, so video is dropped again.
    if (!videoCall && !ui->videoFrame->isHidden() && ui->videoSelectionSwitch->value() == 1)
        videoCall = true;
    if (cameraId.isEmpty())
        videoCall = false;
    CA_LOG("on_connectButton_clicked videoCallConeect  [%d] audioCallConnect [%d]", videoCall, audioCall);
    if (audioCall) {
        CA_LOG("Audio call starting");
        controller->emitUpdateAudioIcon(AudioConferencing::ComputerAudioConnecting);
        setLevel(ui->speakerIndicator, 0);
        controller->stopWavFilePlayback();
        const auto settings = DialogSupport::settings();
        const QString mic = deviceNameOf(ui->micSelectionButton);
        const QString spk = deviceNameOf(ui->spkSelectionButton);
        const bool remember = ui->saveAudio->isChecked();
        // The Remember flag is written in both cases, the Saved names only when the box is ticked;
        // unticking therefore leaves older Saved values in place. MicDevName and SpkDevName
        // further down are stored regardless.
        settings->setValue(QStringLiteral("RememberAudioDevice"), remember);
        if (remember) {
            settings->setValue(QStringLiteral("SavedMicDevName"), mic);
            settings->setValue(QStringLiteral("SavedSpkDevName"), spk);
        }
        settings->setValue(QStringLiteral("RememberVideoSelection"), remember);
        if (remember)
            settings->setValue(QStringLiteral("SavedVideoSelection"), 0);
        settings->setValue(QStringLiteral("MicDevName"), mic);
        settings->setValue(QStringLiteral("SpkDevName"), spk);
        controller->setDefaultAudioDevice(controller->getDevIDOfDevice(mic, true),
                                          controller->getDevIDOfDevice(spk, false), false);
    }
    if (videoCall) {
        CA_LOG("Video call starting");
        const QString name = controller->getCameraNameById(cameraId);
        const auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("CameraID"), cameraId);
        settings->setValue(QStringLiteral("CameraName"), name);
        const bool remember = ui->saveAudio->isChecked();
        settings->setValue(QStringLiteral("RememberVideoDevice"), remember);
        if (remember) {
            settings->setValue(QStringLiteral("SavedCameraID"), cameraId);
            settings->setValue(QStringLiteral("SavedCameraName"), name);
            settings->setValue(QStringLiteral("SavedBackgroundReplacementType"),
                               settings->value(QStringLiteral("BackgroundReplacementType")));
            settings->setValue(QStringLiteral("SavedBackgroundReplacementImage"),
                               settings->value(QStringLiteral("BackgroundReplacementImage")));
        }
        controller->saveStreamingCameraID(cameraId);
    }
    // Timers and preview have to be down before the signal goes out: a later tick of the device
    // check could start the preview again while the call takes the camera.
    stopTimers();
    // The preview hands the camera over to the meeting's stream.
    stopCamera();
    emit sig_closeAudioSettingsStartCall(connectAction, audioCall, videoCall);
    close();
}

void ComputerAudio::on_closeButton_clicked()
{
    // Picks made here were stored at once: Close puts the opening choice back,
    // and a camera pipeline that got a pick gets the opening choice again.
    {
        const auto settings = DialogSupport::settings();
        // Has to be worked out before the two writes below, which make the stored choice equal to
        // the opening one.
        const bool picked = settings->value(QStringLiteral("BackgroundReplacementType")).toString() != backgroundType ||
                            settings->value(QStringLiteral("BackgroundReplacementImage")).toString() != backgroundImage;
        settings->setValue(QStringLiteral("BackgroundReplacementType"), backgroundType);
        settings->setValue(QStringLiteral("BackgroundReplacementImage"), backgroundImage);
        if (picked)
            controller->changeBackgroundReplacementSettings();
    }
    hideErrorMessage();
    stopTimers();
    stopCamera();
    controller->stopRecord();
    controller->stopWavFilePlayback();
    emit sig_closeComputerAudioSettingsDialog();
    close();
}

void ComputerAudio::on_cancelButton_clicked() { on_closeButton_clicked(); }

// ---- The camera half ----

QString ComputerAudio::elidedCameraName(const QString &name, const QWidget *widthOf) const
{
    // The font is the button's in every case; the width, less 50 px, is that of the widget passed
    // in.
    return QFontMetrics(ui->cameraSelectionButton->font()).elidedText(name, Qt::ElideRight, widthOf->width() - 50);
}

// True when a missing camera matters: the switch is shown and on, or the dialog is video-only,
// where the switch is hidden and cannot tell.
bool ComputerAudio::videoWanted() const
{
    return (!ui->videoSelectionSwitch->isHidden() && ui->videoSelectionSwitch->value() == 1) || onlyVideo;
}

void ComputerAudio::setSwitchLook(bool on)
{
    ui->videoSelectionSwitch->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{background: %1; height: 20px; border-radius: 10px;}"
                       "QSlider::handle:horizontal{background: white; width: 16px; margin: 2px; border-radius: 8px;}")
            .arg(on ? QStringLiteral("#39b54a") : QStringLiteral("#c5d0de")));
    ui->videoSelectionSwitch->setToolTip(on ? tr("Video OFF") : tr("Video ON"));
}

// Does nothing if a start is already on record or the camera half is hidden, so the device check
// may call it on every tick. The state is set at the request and not at the first picture; a
// failed start comes back through on_cameraFailure, which sets it to stopped and so allows another
// try.
void ComputerAudio::startCamera()
{
    if (cameraState != kCameraStopped || ui->videoFrame->isHidden())
        return;
    CA_LOG("startCamera");
    controller->initCameraCapture(controller->isVideoStarted());
    // While an error stands the banner is kept and no loading animation covers the view; the first
    // frame settles the error.
    if (!cameraError)
        displayCameraStartingAnimation();
    cameraState = kCameraStarted;
}

void ComputerAudio::stopCamera()
{
    CA_LOG("stopCamera");
    if (cameraState != kCameraStarted)
        return;
    controller->stopCameraCapture(false);
    cameraState = kCameraStopped;
    if (previewScene)
        previewScene->clear();
    // A video call needs a running camera, so Connect is switched off here;
    // on_cameraCaptureStartComplete turns it on after the next start.
    if (videoCall)
        setConnectButtonEnabled(false);
}

void ComputerAudio::displayCameraStartingAnimation()
{
    MeetingInterface::LogMessage(DEBUG, "computeraudio", __func__, __LINE__, "displayCameraStartingAnimation");
    // The pointer doubles as the mark that the animation is running, so a second movie is never
    // made on top of the first.
    if (cameraStartingMovie)
        return;
    ui->cameraLabel->hide();
    cameraStartingMovie = new QMovie(QStringLiteral(":/Images/images/preloader_white_big.gif"), QByteArray(), this);
    ui->cameraStartingLabel->setGeometry(ui->localView->geometry());
    ui->cameraStartingLabel->show();
    ui->cameraStartingLabel->setMovie(cameraStartingMovie);
    ui->cameraStartingLabel->raise();
    cameraStartingMovie->start();
}

void ComputerAudio::stopCameraStartingAnimation()
{
    if (!cameraStartingMovie)
        return;
    MeetingInterface::LogMessage(DEBUG, "computeraudio", __func__, __LINE__, "stopCameraStartingAnimation");
    cameraStartingMovie->stop();
    cameraStartingMovie->deleteLater();
    cameraStartingMovie = nullptr;
    ui->cameraStartingLabel->hide();
}

void ComputerAudio::on_cameraCaptureStartComplete(bool started)
{
    if (started) {
        // Connect was turned off when the camera was picked or switched on; now it can be used.
        setConnectButtonEnabled(true);
        return;
    }
    on_cameraFailure(QString());
}

// stopCamera first sets the state back to stopped. As long as the error stands and the camera is
// still listed, each device check then tries startCamera again.
void ComputerAudio::on_cameraFailure(QString)
{
    stopCamera();
    stopCameraStartingAnimation();
    cameraError = true;
    updateErrorMessage(Camera, true, false);
}

void ComputerAudio::on_invalidCameraFormat()
{
    // Set before the failure is raised, as raisedMessage reads it to choose "Selected camera is
    // not supported".
    cameraNotSupported = true;
    on_cameraFailure(QString());
}

void ComputerAudio::on_displayFrame(QSharedPointer<unsigned char> frame, QSharedPointer<unsigned char>, int width,
                                    int height)
{
    if (cameraError) {
        // The camera works again: this frame only clears the error.
        cameraError = cameraNotSupported = false;
        updateErrorMessage(Camera, false, false);
        return;
    }
    // A zero width or height would be a divisor in previewRect.
    if (!frame || width <= 0 || height <= 0)
        return;
    ui->cameraLabel->hide();
    stopCameraStartingAnimation();
    frameWidth = width;
    frameHeight = height;
    // The image only points into the frame's memory, with rows of width * 4 bytes and no padding.
    // The copy gives displayLocalFrame pixels of its own, which do not depend on the shared
    // buffer.
    const QImage image(frame.data(), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    displayLocalFrame(image.copy());
}

// Chooses the preview box by the frame's shape and returns the picture's place in it. 1280 x 720
// gives 16 * 720 = 11520 = 9 * 1280, so the box is 160 x 90 and the scale 0.125; 640 x 480 gives
// 7680 against 5760, so the box is 144 x 108. Anything not exactly 16:9 gets the second box and is
// scaled to fit.
QRect ComputerAudio::previewRect(int width, int height)
{
    const bool wide = 16 * height == 9 * width;
    const int boxWidth = wide ? 160 : 144;
    const int boxHeight = wide ? 90 : 108;
    // The 2 px are for the border of 1 px on each side. Comparing heights is enough, because the
    // two boxes differ in height (92 and 110 with the border), and the view is left alone while
    // the shape stays the same.
    if (ui->localView->height() != boxHeight + 2) {
        ui->localView->setGeometry(ui->localView->x(), ui->localView->y(), boxWidth + 2, boxHeight + 2);
        ui->cameraStartingLabel->setGeometry(ui->localView->geometry());
    }
    const float scale = std::min(float(boxWidth) / float(width), float(boxHeight) / float(height));
    QRect rect(0, 0, int(float(width) * scale), int(float(height) * scale));
    rect.moveCenter(QRect(QPoint(0, 0), ui->localView->size()).center());
    return rect;
}

void ComputerAudio::displayLocalFrame(const QImage &image)
{
    const QRect rect = previewRect(frameWidth, frameHeight);
    const QPixmap picture =
        QPixmap::fromImage(image.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Made with the first frame; stopCamera tests the pointer because a preview may end before any
    // frame has come.
    if (!previewScene) {
        previewScene = new QGraphicsScene(this);
        ui->localView->setScene(previewScene);
        ui->localView->raise();
    }
    // The scene holds one picture: each frame replaces the last.
    previewScene->clear();
    previewScene->addPixmap(picture);
    previewScene->setSceneRect(0, 0, picture.width(), picture.height());
    ui->localView->fitInView(previewScene->sceneRect(), Qt::KeepAspectRatio);
}

void ComputerAudio::on_cameraSelectionButton_clicked()
{
    ui->spkListWidget->hide();
    ui->micListWidget->hide();
    // Opens only from the closed state and with a meeting running; otherwise the click closes the
    // list.
    if (ui->cameraListWidget->isHidden() && controller->isMeetingRunning()) {
        const QList<CameraInfo> cameras = controller->getCameraList();
        ui->cameraListWidget->resize(ui->cameraListWidget->width(), cameras.size() == 1 ? 33 : 55);
        if (cameras.isEmpty())
            return;
        ui->cameraListWidget->clear();
        for (const CameraInfo &camera : cameras)
            ui->cameraListWidget->addItem(QString::fromUtf8(camera.name));
        ui->cameraListWidget->show();
        ui->cameraListWidget->raise();
        return;
    }
    ui->cameraListWidget->hide();
}

void ComputerAudio::on_dnArrowButtonCamera_clicked() { on_cameraSelectionButton_clicked(); }

void ComputerAudio::on_cameraListWidget_clicked(QModelIndex index)
{
    ui->cameraListWidget->hide();
    const QList<CameraInfo> cameras = controller->getCameraList();
    // The row is used as an index into a camera list fetched just now. A camera may have gone
    // since the rows were filled, so a row past the end is ignored.
    if (index.row() < 0 || index.row() >= cameras.size())
        return;
    const QString id = QString::fromUtf8(cameras[index.row()].id);
    if (id == cameraId)
        return;
    cameraId = id;
    const auto settings = DialogSupport::settings();
    const QString storedId = settings->value(QStringLiteral("CameraID"), QString()).toString();
    // The old preview has to end first, as startCamera does nothing while one is on record.
    stopCamera();
    setArialPixelSize(ui->cameraSelectionButton, 16);
    if (controller->getCameraCount() <= 0)
        return;
    ui->cameraSelectionButton->setText(
        elidedCameraName(QString::fromUtf8(cameras[index.row()].name), ui->cameraListWidget));
    // Left out only when the picked camera is the stored one and an error stands; then the device
    // check restarts it. Otherwise the id is saved before startCamera, because the capture call is
    // given no id of its own.
    if (cameraId != storedId || !cameraError) {
        hideErrorMessage();
        setConnectButtonEnabled(false);
        controller->saveStreamingCameraID(cameraId);
        settings->setValue(QStringLiteral("CameraID"), cameraId);
        settings->setValue(QStringLiteral("CameraName"), ui->cameraSelectionButton->text());
        startCamera();
    }
}

void ComputerAudio::on_videoSelectionSwitch_valueChanged(int value)
{
    CA_LOG("on_videoSelectionSwitch_valueChanged %d", value);
    setSwitchLook(value != 0);
    if (value != 0) {
        // Connect waits for the camera: on_cameraCaptureStartComplete enables it again.
        setConnectButtonEnabled(false);
        showVideoControls(true, backgroundReplacementEnabled ? 631 : 580);
        return;
    }
    // With the camera half gone its error no longer matters, so the banner goes before the new
    // height is worked out; showVideoControls adds 50 px while the banner shows.
    if (cameraError)
        hideErrorMessage();
    showVideoControls(false, 457);
}

void ComputerAudio::showVideoControls(bool on, int dialogHeight)
{
    const bool banner = !ui->errorFrame->isHidden();
    const int h = dialogHeight + (banner ? kBannerRoom : 0);
    backgroundFrame->setGeometry(0, 0, 450, h);
    resize(450, h);
    ui->cancelButton->move(ui->cancelButton->x(), h - 65);
    ui->connectButton->move(ui->connectButton->x(), h - 65);
    if (banner) {
        // With the camera on, the check box keeps its place under a banner: 580 + 50 - 150 = 480,
        // the same as 580 - 100.
        ui->saveAudio->move(ui->saveAudio->x(), on ? h - 150 : h - 200);
        ui->errorFrame->move(ui->errorFrame->x(), ui->connectButton->y() - 45);
    } else {
        ui->saveAudio->move(ui->saveAudio->x(), h - 100);
    }
    if (on) {
        for (QWidget *w : std::initializer_list<QWidget *>{ui->videoFrame, ui->cameraSelectionButton,
                                                           ui->dnArrowButtonCamera, ui->localView})
            w->show();
        if (controller->getCameraCount() > 0) {
            const auto settings = DialogSupport::settings();
            cameraId = settings->value(QStringLiteral("CameraID"), QString()).toString();
            const QString name = settings->value(QStringLiteral("CameraName"), QString()).toString();
            const QString found = controller->getCameraNameById(cameraId);
            ui->cameraSelectionButton->setText(elidedCameraName(name, ui->cameraSelectionButton));
            // With an error standing the camera is not started here; the device check starts it
            // once the camera is listed.
            if (found != QLatin1String("CAMERA_NOT_AVAILABLE") && !cameraError) {
                videoCall = true;
                startCamera();
            }
        }
        return;
    }
    ui->videoFrame->hide();
    ui->cameraListWidget->hide();
    // Cleared before stopCamera, which would otherwise turn Connect off, although an audio call
    // needs no camera.
    videoCall = false;
    stopCamera();
}

// Compares the chosen camera with those connected now. Present: restart it if an error stands.
// Chosen but gone: stop the preview and raise the error if video is wanted. None chosen: take the
// first camera and store it. No camera at all: show the label in place of the view and raise the
// "No camera" text if video is wanted.
void ComputerAudio::cameraDeviceStatus()
{
    const QList<CameraInfo> cameras = controller->getCameraList();
    ui->cameraListWidget->clear();
    for (const CameraInfo &camera : cameras)
        ui->cameraListWidget->addItem(elidedCameraName(QString::fromUtf8(camera.name), ui->cameraListWidget));
    const int count = controller->getCameraCount();
    const auto settings = DialogSupport::settings();
    if (count > 0) {
        ui->cameraListWidget->resize(ui->cameraListWidget->width(), count == 1 ? 33 : 60);
        bool present = false;
        for (const CameraInfo &camera : cameras)
            present = present || QString::fromUtf8(camera.id) == cameraId;
        if (present) {
            if (cameraError) {
                ui->cameraSelectionButton->setText(
                    elidedCameraName(controller->getCameraNameById(cameraId), ui->cameraSelectionButton));
                controller->saveStreamingCameraID(cameraId);
                startCamera(); // the error stays until the first frame
            }
        } else if (!cameraId.isEmpty()) {
            stopCamera();
            if (videoWanted()) {
                cameraError = true;
                updateErrorMessage(Camera, true, false);
            }
        } else {
            cameraId = controller->getFirstCameraId();
            settings->setValue(QStringLiteral("CameraID"), cameraId);
            settings->setValue(QStringLiteral("CameraName"), controller->getCameraNameById(cameraId));
        }
        return;
    }
    ui->cameraLabel->show();
    ui->cameraLabel->raise();
    stopCameraStartingAnimation();
    const QString storedId = settings->value(QStringLiteral("CameraID"), QString()).toString();
    const QString storedName = settings->value(QStringLiteral("CameraName"), QString()).toString();
    ui->cameraSelectionButton->setText(storedId.isEmpty() ? tr("Select camera")
                                                           : elidedCameraName(storedName, ui->cameraSelectionButton));
    stopCamera();
    if (videoWanted()) {
        cameraError = true;
        updateErrorMessage(Camera, true, true);
    }
}

// QDialog's own handler closes the dialog on Esc. Leaving it out keeps users on Close, Cancel and
// Connect, which stop the timers and the preview first.
void ComputerAudio::keyPressEvent(QKeyEvent *)
{
    // No key closes or changes the dialog, Esc included.
}

// ---- The background strip ----

void ComputerAudio::loadBackgroundImages()
{
    strip = new BackgroundStrip(ui->bgrpFrame, {QSize(360, 48), QSize(85, 48), QSize(90, 48), "ic_arrow_left_list.png",
                                                "ic_arrow_right_list.png"},
                                Folders::applicationDataFolder() + QStringLiteral("/bgrp/assets/"));
    {
        const auto settings = DialogSupport::settings();
        // The choice at opening time. on_closeButton_clicked compares with it and writes it back,
        // so it must not follow later picks.
        backgroundType = settings->value(QStringLiteral("BackgroundReplacementType")).toString();
        backgroundImage = settings->value(QStringLiteral("BackgroundReplacementImage")).toString();
    }
    // A pick is stored at once and pushed to the camera pipeline, which
    // replaces the preview's background.
    connect(strip, &BackgroundStrip::sig_choiceTaken, this, [](const QString &type, const QString &image) {
        const auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("BackgroundReplacementType"), type);
        settings->setValue(QStringLiteral("BackgroundReplacementImage"), image);
    });
    connect(strip, &BackgroundStrip::sig_tilePressed, this, [this] {
        // Pressing a tile ends the size warning. The call still passes true for raise so that the
        // text is worded afresh from the flags that remain; with none left the banner goes away.
        imageSizeError = false;
        updateErrorMessage(BackgroundImage, true, false);
    });
    connect(strip, &BackgroundStrip::sig_imageTooLarge, this, [this] {
        imageSizeError = true;
        updateErrorMessage(BackgroundImage, true, false);
    });
    connect(strip, &BackgroundStrip::sig_selectionChanged, controller,
            &KelmoraConference::changeBackgroundReplacementSettings);
    strip->load(backgroundType, backgroundImage);
}
