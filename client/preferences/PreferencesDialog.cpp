/*
 * Builds the frameless preferences window and runs its pages, one open at a time. The constructor
 * styles the widgets, loads the stored settings, works out which tabs the meeting state allows and
 * opens the first of them. From then on a tab click goes through switchToPage(), which closes the
 * other pages before it opens the target; the device status timer and the camera preview follow
 * the audio page that way. Three editable flags, set while the tabs are arranged, decide which
 * pages accept changes. Mouse and key handlers cover dragging, closing and the Caps Lock hints.
 */
#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "AudioPlayer.h"
#include "AudioRecorder.h"
#include "Bg_change.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "PreferencesLog.h"
#include "PreferencesMediaLink.h"
#include "PreloaderDialog.h"
#include "Utilities.h"

#include "ImagesResource.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDate>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>

#include <utility>

// The window's own pictures live in this static library; the linker may drop
// their registration object, so the constructor registers them.
static void initPreferencesImages()
{
    // The static initialiser runs once per process, so further windows do not register the
    // pictures again. The function stands outside the namespace below because Q_INIT_RESOURCE does
    // not work inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(preferences);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

// The tab column, top to bottom; the index is the page number used below.
struct TabPage {
    // Base name of the picture; setTabLook() appends _active and _hover to it.
    const char *image;
    const char *tip;
};
// The rows must stay in the order of the page enum below, since its values are used as the index.
const TabPage kTabs[] = {
    {"tab_audio_setup", "Audio Setup"},
    {"tab_conference_settings", "Conference Settings"},
    {"tab_screen_sharing", "Screen Sharing"},
    {"tab_connection", "Connection"},
    {"tab_security", "Security"},
    {"tab_my_profile", "My Profile"},
    {"tab_about", "About"},
};
// Distance in pixels at which arrangeTabs() stacks the tabs, and by which it lifts Logout for a
// hidden one.
const int kTabPitch = 46;
// kTabCount comes after the last page and so equals the number of pages, 7. A new page needs a
// value before it, a row in kTabs and an entry in the button arrays further down.
enum { kAudio, kConference, kSharing, kConnection, kSecurity, kProfile, kAbout, kTabCount };

const char kToolTipStyle[] =
    "QToolTip{background:white;border-style:solid;border-width: 1px;border-color: black;color:black;"
    "text-align:center;font:11px Arial;}";

// The names fill the normal, pressed and hover rules in the order of the parameters; callers pass
// plain picture names without folder or extension.
QString imageButtonStyle(const QString &normal, const QString &pressed, const QString &hover)
{
    return QStringLiteral("QPushButton{border:none;background-color:transparent;background-image:url(:/Images/images/%1.png);"
                          "background-repeat:no-repeat;background-position:center center;}"
                          "QPushButton:pressed{background-image:url(:/Images/images/%2.png);}"
                          "QPushButton:hover{background-image:url(:/Images/images/%3.png);}")
               .arg(normal, pressed, hover) +
           QLatin1String(kToolTipStyle);
}

} // namespace

// The steps depend on one another: widgets exist from setupUi() on, the controller is fetched
// before any meeting state is read, and the settings are loaded before arrangeTabs() opens a page.
PreferencesDialog::PreferencesDialog(QWidget *parent, PreferencesMediaLink *mediaLink)
    : QDialog(parent), ui(new Ui::PreferencesDialog), media(mediaLink)
{
    // The pictures are registered before setupUi() and the style sheets look up their :/Images
    // paths.
    kcInitImages();
    initPreferencesImages();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // A translucent frameless window paints no background of its own, so this frame supplies it,
    // and lower() puts it behind the widgets setupUi() has made. The leading dot in the selector
    // limits the rule to plain QFrame objects and leaves out subclasses such as QLabel.
    backgroundFrame = new QFrame(this);
    backgroundFrame->setGeometry(rect());
    backgroundFrame->setStyleSheet(
        QStringLiteral(".QFrame{background-color:#dbd8e3 ; border: 1px solid #b3aac4; border-radius:3px; }"));
    backgroundFrame->lower();

    controller = KelmoraConference::getInstance();
    utilities = Utilities::getInstance();
    preloader = PreloaderDialog::getInstance();
    utilities->placeWindow(this);
    backgroundReplacementAllowed = controller->isAccountOptionEnabled();

    applyRunTimeLooks();
    // Hands over the window's geometry, so it has to follow placeWindow() above.
    preloader->setPos(true, x(), y(), width(), height());

    connect(controller, &KelmoraConference::sig_escapeKeyPressed, this, &PreferencesDialog::on_hotKeyEvent);
    // With this policy Qt emits a signal in place of opening the standard edit menu, so
    // showContextMenu() decides what appears.
    for (QLineEdit *edit : {ui->connectionHostEdit, ui->connectionPortEdit, ui->connectionUserNameEdit, ui->connectionPwdEdit}) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, &PreferencesDialog::showContextMenu);
    }
    // Connected before the load calls further down, so text they put into these fields fires the
    // slots too, while initialised is still false.
    connect(ui->connectionHostEdit, &QLineEdit::textChanged, this, &PreferencesDialog::connectionHostTextChanged);
    connect(ui->connectionPortEdit, &QLineEdit::textChanged, this, &PreferencesDialog::connectionPortTextChanged);
    connect(ui->connectionUserNameEdit, &QLineEdit::textChanged, this, &PreferencesDialog::connectionUserTextChanged);
    connect(ui->connectionPwdEdit, &QLineEdit::textChanged, this, &PreferencesDialog::connectionPasswordTextChanged);
    connect(ui->connectionPwdEdit, &QLineEdit::editingFinished, this, &PreferencesDialog::connectionPwdEditFocusOut);
    // The by-name connection exists too: the check runs at once and again
    // queued, after the edit has finished its own handling of the key.
    connect(ui->securityPasswordEdit, &QLineEdit::textChanged, this, &PreferencesDialog::on_securityPasswordEdit_textChanged,
            Qt::QueuedConnection);

    ui->myConferenceSetting->setChecked(true);
    ui->microphoneList->hide();
    ui->speakerList->hide();
    ui->cameraList->hide();

    {
        auto settings = DialogSupport::settings();
        // The preview starts out from the camera chosen for streaming. If none is stored, an empty
        // string is written and replaces an older preview choice.
        settings->setValue(QStringLiteral("PreviewCameraID"), settings->value(QStringLiteral("StreamingCameraID")).toString());
    }
    connect(controller, &KelmoraConference::sig_cameraPreviewCaptureStartComplete, this,
            &PreferencesDialog::on_cameraPreviewCaptureStartComplete);
    connect(controller, &KelmoraConference::sig_cameraPreviewCaptureError, this, &PreferencesDialog::on_cameraPreviewFailure);

    // Checking one button of a group unchecks the others, for check boxes as well as radio
    // buttons. The groups are children of the window and are deleted with it.
    auto makeGroup = [this](std::initializer_list<QAbstractButton *> buttons) {
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        for (QAbstractButton *button : buttons)
            group->addButton(button);
        return group;
    };
    requestGroup = makeGroup({ui->noneRequestCheckBox, ui->nameRequestCheckBox, ui->nameCompanyRequestCheckBox});
    entryGroup = makeGroup({ui->audioToneCheckBox, ui->namesHostCheckBox, ui->namesAllCheckBox, ui->silenceCheckBox});
    exitGroup = makeGroup({ui->audioToneExit, ui->namesAllExit, ui->namesHostExit, ui->silenceExit});
    callStartGroup = makeGroup({ui->callStartHostJoin, ui->callStartWhencallJoins});

    meetingCustomInfo = controller->getMeetingCustomInfo();
    conferencePreference = controller->getConferencePreferences();
    accountSetting = controller->getAccountSettings();

    loadConferenceSettingsTabData();
    loadConnectionTabData();
    loadProfileTabData();
    loadSecurityTabData();
    loadScreenSharingTabData();
    const bool meetingRunning = controller->isMeetingRunning();
    const bool voip = controller->isVOIPEnabled();
    const bool video = controller->isVideoCallEnabled();
    if (meetingRunning && (voip || video))
        getComputerAudioDefaultSettings();

    // A host participant ID of 0 counts as no audio call, even in a running meeting.
    const bool audioCallRunning = meetingRunning && controller->getConferenceHostParticipantID() != 0;
    PREF_LOG(2, "audio call running = %d", audioCallRunning ? 1 : 0);
    // Opens the first page and with it, where the meeting allows, the status timer, the microphone
    // test and the camera preview. It therefore runs after the settings are loaded, and
    // initialised turns true only afterwards.
    arrangeTabs(meetingRunning, isScreenShareActive(), audioCallRunning);
    initialised = true;

    // May show the frame again after applyMeetingDeviceRules() has hidden it for a meeting without
    // video, so the block below hides the camera widgets once more.
    ui->bgrpFrame->setVisible(backgroundReplacementAllowed);
    if (!video) {
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->cameraList, ui->cameraPreviewFrame, ui->cameraPushButton,
                                                                ui->cameraStaticLabel, ui->downloadArrowCamera, ui->bgrpFrame})
            widget->hide();
    }
    if (!voip)
        updateAudioVideoLayout();
    if (!voip && !video)
        ui->rememberAVSetting->hide();
}

PreferencesDialog::~PreferencesDialog()
{
    // The device tests end while the window is whole: releasing an audio
    // device can run events, and the device-status tick reads the page.
    if (deviceStatusTimer)
        deviceStatusTimer->stop();
    // std::exchange clears the member before the delete begins, so a slot that runs during the
    // release finds null and not a half-destroyed object.
    delete std::exchange(audioRecorder, nullptr);
    delete std::exchange(audioPlayer, nullptr);
    delete backgroundRemover;
    if (previewScene)
        previewScene->deleteLater();
    // Frees only the struct that holds the widget pointers; the widgets are children of the window
    // and go with the base class.
    delete ui;
}

// Meant for a single run after setupUi(): the tabs are moved relative to where they stand and the
// indicator rules are appended, so a second call would shift the tabs by another 20 pixels and add
// the rules twice.
void PreferencesDialog::applyRunTimeLooks()
{
    setSaveLook(false);
    ui->saveButton->setStyleSheet(imageButtonStyle(QStringLiteral("save_pref_disabled"),
                                                   QStringLiteral("save_pref_disabled_pressed"),
                                                   QStringLiteral("save_pref_disabled_hover")));
    ui->cancelButton->setStyleSheet(
        imageButtonStyle(QStringLiteral("cancel"), QStringLiteral("cancel_pressed"), QStringLiteral("cancel_hover")));
    ui->cancelButton->setEnabled(true);
    ui->closeButton->setStyleSheet(imageButtonStyle(QStringLiteral("ic_circle_mac_close"),
                                                    QStringLiteral("ic_circle_mac_close_press"),
                                                    QStringLiteral("ic_circle_mac_close_hover")));
    ui->sendLogsButton->setStyleSheet(imageButtonStyle(QStringLiteral("bt_submit_log"), QStringLiteral("bt_submit_log_hover"),
                                                       QStringLiteral("bt_submit_log_press")));
    ui->tabLogoutButton->setToolTip(QStringLiteral("Logout"));
    ui->tabLogoutButton->setStyleSheet(imageButtonStyle(QStringLiteral("tab_log_out"), QStringLiteral("tab_log_out_active"),
                                                        QStringLiteral("tab_log_out_hover")));
    for (QWidget *hidden : std::initializer_list<QWidget *>{ui->errorFrame, ui->errorBannerLbl, ui->capsLockSecurity,
                                                            ui->connectionCapsLockLbl, ui->speakerLevel, ui->confirmationLabel,
                                                            ui->tabAccessInfoMsg, ui->customizeConferenceFrame,
                                                            ui->securityVisibilityButton, ui->connectionListWidget})
        hidden->hide();
    ui->closeButton->move(8, 4);
    // Same order as kTabs, because the second loop pairs button i with row i.
    QPushButton *tabs[] = {ui->tabAudioSetup, ui->tabConferenceSettings, ui->tabScreenSharingButton, ui->tabConnectionButton,
                           ui->tabSecurityButton, ui->tabMyProfileButton, ui->tabAboutSettingButton};
    // arrangeTabs() later takes the top slot of the column from these shifted positions.
    for (QPushButton *tab : tabs)
        tab->move(tab->x(), tab->y() + 20);
    for (int i = 0; i < kTabCount; ++i)
        setTabLook(tabs[i], QLatin1String(kTabs[i].image), false, QLatin1String(kTabs[i].tip));
    ui->connectionListWidget->addItems(
        {QStringLiteral("Automatic Proxy Detection"), QStringLiteral("HTTP"), QStringLiteral("SOCKS")});
    setLevelImage(ui->microphoneLevel, 0);
    setLevelImage(ui->speakerLevel, 0);
    setPlayLook(false);
    ui->securityVisibilityButton->setStyleSheet(
        QStringLiteral("border:none;background:transparent;image:url(:/Images/images/visibility_off.png);"));
    const QString radio = QStringLiteral(
        "QRadioButton::indicator:unchecked{image:url(:/Images/images/radiobutton.png);}"
        "QRadioButton::indicator:checked{image:url(:/Images/images/radiobutton_active.png);}"
        "QRadioButton::indicator:unchecked:hover{image:url(:/Images/images/radiobutton_hover.png);}"
        "QRadioButton::indicator:checked:disabled{image:url(:/Images/images/radio_active_disabled.png);}"
        "QRadioButton::indicator:unchecked:disabled{image:url(:/Images/images/radio_default_disabled.png);}");
    const QString check = QStringLiteral(
        "QCheckBox{spacing:10px;}"
        "QCheckBox::indicator:unchecked{image:url(:/Images/images/checbox.png);}"
        "QCheckBox::indicator:checked{image:url(:/Images/images/checbox_active.png);}"
        "QCheckBox::indicator:unchecked:hover{image:url(:/Images/images/checbox_hover.png);}"
        "QCheckBox::indicator:checked:disabled{image:url(:/Images/images/checkbox_active_disabled.png);}"
        "QCheckBox::indicator:unchecked:disabled{image:url(:/Images/images/checkbox_default_disabled.png);}");
    // The rules are appended to the sheet the box already has, so its other settings survive. The
    // search covers all descendants, but only those that exist by now; a box created later has to
    // be styled separately.
    for (QCheckBox *box : findChildren<QCheckBox *>())
        box->setStyleSheet(box->styleSheet() + check + QStringLiteral("QCheckBox:disabled{color:rgb(142,127,170);}"));
    for (QRadioButton *button : findChildren<QRadioButton *>())
        button->setStyleSheet(button->styleSheet() + radio);
    setupBackgroundList();
}

// A null media link counts as no screen share and no video.
bool PreferencesDialog::isScreenShareActive() const { return media && media->isScreenShareActive(); }
bool PreferencesDialog::isVideoStarted() const { return media && media->isVideoStarted(); }

void PreferencesDialog::setDialogPosition() { utilities->placeWindow(this); }

// An active tab uses its _active picture for all three states, so hovering or pressing changes
// nothing. An inactive tab_about shows tab_about, then tab_about_hover under the pointer and
// tab_about_active when pressed.
void PreferencesDialog::setTabLook(QPushButton *tab, const QString &image, bool active, const QString &tip)
{
    const QString activeImage = image + QStringLiteral("_active");
    tab->setStyleSheet(active ? imageButtonStyle(activeImage, activeImage, activeImage)
                              : imageButtonStyle(image, activeImage, image + QStringLiteral("_hover")));
    tab->setToolTip(tip);
}

// --- tab arrangement ------------------------------------------------------------

void PreferencesDialog::arrangeTabs(bool meetingRunning, bool screenShareActive, bool audioCallRunning)
{
    // Hides what the meeting state rules out, clears the editable flags, closes the gaps in the
    // tab column and opens the first tab left. Hiding comes first because both later loops read
    // isHidden(), and the flags must be final before switchToPage() applies them to the pages.
    QPushButton *tabs[] = {ui->tabAudioSetup, ui->tabConferenceSettings, ui->tabScreenSharingButton, ui->tabConnectionButton,
                           ui->tabSecurityButton, ui->tabMyProfileButton, ui->tabAboutSettingButton};
    int slotY[kTabCount - 1];
    for (int i = 0; i < kTabCount - 1; ++i)
        slotY[i] = tabs[i]->y();

    if (!meetingRunning) {
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->tabLogoutButton, ui->sendLogsButton, ui->tabConferenceSettings,
                                                                ui->conferenceFrame, ui->tabSecurityButton, ui->securityFrame,
                                                                ui->tabAudioSetup, ui->audioFrame})
            widget->hide();
    }
    applyMeetingDeviceRules();
    if (screenShareActive) {
        connectionEditable = false;
        displayEditable = false;
        ui->tabLogoutButton->hide();
    }
    // The locks add up: a screen share during an audio call leaves all three flags false, while a
    // call alone still allows changes on the sharing page.
    if (audioCallRunning || isVideoStarted()) {
        conferenceSettingsEditable = false;
        connectionEditable = false;
        ui->tabLogoutButton->hide();
    }

    // Visible tabs stand one under another from the top slot; Logout rises
    // one pitch for each hidden tab.
    int nextY = slotY[0];
    // Outside a meeting Audio, Conference and Security are hidden. If the others are shown,
    // Sharing takes the top slot, Connection stands 46 pixels below it, My Profile 92 and About
    // 138, and Logout has moved up by 3 * 46 = 138.
    for (int i = 0; i < kTabCount; ++i) {
        // isHidden() asks whether the tab itself was hidden. isVisible() would be false for the
        // whole column here, since the window is not yet on screen while the constructor runs.
        if (i < kTabCount - 1 && tabs[i]->isHidden()) {
            ui->tabLogoutButton->move(ui->tabLogoutButton->x(), ui->tabLogoutButton->y() - kTabPitch);
            continue;
        }
        tabs[i]->move(tabs[i]->x(), nextY);
        nextY += kTabPitch;
    }

    // The topmost tab left becomes the opening page; About is the fallback when the six before it
    // are hidden.
    for (int i = 0; i < kTabCount - 1; ++i) {
        if (!tabs[i]->isHidden()) {
            switchToPage(i);
            return;
        }
    }
    if (!ui->tabAboutSettingButton->isHidden())
        switchToPage(kAbout);
}

void PreferencesDialog::applyMeetingDeviceRules()
{
    // Without a meeting there is nothing to adjust, as arrangeTabs() has already hidden the audio
    // page.
    if (!controller->isMeetingRunning())
        return;
    const bool voip = controller->isVOIPEnabled();
    const bool video = controller->isVideoCallEnabled();
    auto setEnabled = [](std::initializer_list<QWidget *> widgets, bool enabled) {
        for (QWidget *widget : widgets)
            widget->setEnabled(enabled);
    };
    if (!voip && !video) {
        ui->tabAudioSetup->hide();
        ui->audioFrame->hide();
    } else if (voip && !video) {
        // Only the starting state: setAudioSetupTabActive() enables these controls again when the
        // page opens with VOIP on.
        setEnabled({ui->microphonePushButton, ui->speakerPushButton, ui->downArrowMic, ui->downArrowSpk, ui->playButton}, false);
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->cameraPushButton, ui->downloadArrowCamera, ui->cameraList,
                                                                ui->cameraPreviewFrame, ui->cameraStaticLabel, ui->bgrpFrame})
            widget->hide();
    } else if (!voip && video) {
        setEnabled({ui->cameraPushButton, ui->downloadArrowCamera, ui->bgrpFrame}, true);
        // These stay disabled when the page opens, because setAudioSetupTabActive() enables sound
        // controls only with VOIP on.
        setEnabled({ui->microphonePushButton, ui->speakerPushButton, ui->downArrowMic, ui->downArrowSpk, ui->playButton,
                    ui->microphoneLabel, ui->microphoneLevel, ui->speakerLabel},
                   false);
        cameraPreviewState = 3;
    } else {
        ui->tabAudioSetup->show();
        ui->audioFrame->show();
        cameraPreviewState = 3;
    }
}

// --- page switching ----------------------------------------------------------------

void PreferencesDialog::on_tabAudioSetup_clicked()
{
    switchToPage(kAudio);
    // One pending error is enough to clear both sound fields. Each flag is reset before the
    // message for its field is updated.
    if (ui->customConferenceSettings->isChecked() && (fieldError[MicrophoneField] || fieldError[SpeakerField])) {
        fieldError[SpeakerField] = false;
        updateAudioSetupErrorMessage(SPEAKER_ERROR, false, false);
        fieldError[MicrophoneField] = false;
        updateAudioSetupErrorMessage(MICROPHONE_ERROR, false, false);
    }
    if (controller->isVOIPEnabled())
        ui->downArrowMic->setFocus();
}
void PreferencesDialog::on_tabConferenceSettings_clicked() { switchToPage(kConference); }
void PreferencesDialog::on_tabScreenSharingButton_clicked() { switchToPage(kSharing); }
void PreferencesDialog::on_tabConnectionButton_clicked() { switchToPage(kConnection); }
void PreferencesDialog::on_tabSecurityButton_clicked() { switchToPage(kSecurity); }
void PreferencesDialog::on_tabMyProfileButton_clicked() { switchToPage(kProfile); }
void PreferencesDialog::on_tabAboutSettingButton_clicked() { switchToPage(kAbout); }

void PreferencesDialog::switchToPage(int target)
{
    // The other six pages are closed first and the target is opened last. Closing also runs for
    // pages that were not open, and a click on the open tab runs its opening again, so the page
    // setters must tolerate repeated calls with the same value.
    static const int kDeactivationOrder[] = {kAudio, kAbout, kProfile, kConference, kConnection, kSharing, kSecurity};
    for (int page : kDeactivationOrder)
        if (page != target)
            setPageActive(page, false);
    setPageActive(target, true);
    setKeyboardOrder(target);
}

void PreferencesDialog::setPageActive(int page, bool active)
{
    switch (page) {
    case kAudio: setAudioSetupTabActive(active); break;
    case kConference: setConferenceSettingsTabActive(active); break;
    case kSharing: setScreenSharingTabActive(active); break;
    case kConnection: setConnectionTabActive(active); break;
    case kSecurity: setSecurityTabActive(active); break;
    case kProfile: setMyProfileTabActive(active); break;
    // Takes kAbout and any number outside the enum.
    default: setAboutTabActive(active); break;
    }
    updateValidationErrorMessage();
    // A page switch comes through here seven times. The message depends on which frames are shown,
    // so the last run, after the target page has opened, gives the one that stays.
    updateTabAccessInfo();
}

void PreferencesDialog::setAudioSetupTabActive(bool active)
{
    const bool voip = controller->isVOIPEnabled();
    const bool video = controller->isVideoCallEnabled();
    // With neither sound nor video the page is not opened, and no timer, microphone test or
    // preview begins.
    if (!voip && !video)
        return;
    QString tip = QLatin1String(kTabs[kAudio].tip);
    // The wording for the meeting's devices is used only while the page is open; a closed tab goes
    // back to the text in kTabs.
    if (active)
        tip = voip ? QStringLiteral("Audio & Video Setup") : QStringLiteral("Video Setup");
    setTabLook(ui->tabAudioSetup, QLatin1String(kTabs[kAudio].image), active, tip);
    ui->audioFrame->setVisible(active);

    auto setCameraControls = [this](bool enabled) {
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->cameraPushButton, ui->downloadArrowCamera, ui->bgrpFrame})
            widget->setEnabled(enabled);
    };
    if (active) {
        if (voip)
            for (QWidget *widget : std::initializer_list<QWidget *>{ui->microphonePushButton, ui->downArrowMic,
                                                                    ui->speakerPushButton, ui->downArrowSpk, ui->playButton})
                widget->setEnabled(true);
        // The null check keeps a repeated opening of the page from creating a second timer. It
        // ticks once a second until the page closes.
        if (!deviceStatusTimer) {
            deviceStatusTimer = new QTimer(this);
            connect(deviceStatusTimer, &QTimer::timeout, this, &PreferencesDialog::on_audioDeviceStatus);
            deviceStatusTimer->start(1000);
        }
        if (voip)
            startMicrophoneTest();
        setCameraControls(video);
        if (video)
            startCameraPreview();
        return;
    }
    if (deviceStatusTimer) {
        // deleteLater() lets a timeout slot that is still running finish with its timer intact.
        // The cleared pointer makes the next opening create a new timer.
        deviceStatusTimer->stop();
        deviceStatusTimer->deleteLater();
        deviceStatusTimer = nullptr;
    }
    // Only state 1 leads to a stop; the value 3 set by applyMeetingDeviceRules() does not.
    if (video && cameraPreviewState == 1)
        stopCameraPreview();
    // The controls are also set on leaving, so a state they were given while the page was open
    // does not carry over to the next visit.
    setCameraControls(video);
    if (voip)
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->microphonePushButton, ui->downArrowMic,
                                                                ui->speakerPushButton, ui->downArrowSpk, ui->playButton})
            widget->setEnabled(true);
}

void PreferencesDialog::setConferenceSettingsTabActive(bool active)
{
    setTabLook(ui->tabConferenceSettings, QLatin1String(kTabs[kConference].image), active,
               QLatin1String(kTabs[kConference].tip));
    ui->conferenceFrame->setVisible(active);
    // Applied on closing as well as on opening, so the controls follow the flag whenever a page
    // changes. A lock disables them but leaves the page readable, and updateTabAccessInfo() shows
    // the reason.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->noneRequestCheckBox, ui->nameRequestCheckBox, ui->nameCompanyRequestCheckBox, ui->customConferenceSettings,
             ui->customTextEdit, ui->myConferenceSetting, ui->audioToneCheckBox, ui->namesHostCheckBox, ui->namesAllCheckBox,
             ui->silenceCheckBox, ui->audioToneExit, ui->namesHostExit, ui->namesAllExit, ui->silenceExit,
             ui->callStartHostJoin, ui->callStartWhencallJoins, ui->dialOutCheckbox, ui->displayTollFreeCheckbox,
             ui->muteAllCheckBox, ui->chatToHostOnlyCheckBox, ui->dndParticipantCount, ui->hostJoinedAnnouncement,
             ui->hostLeftAnnouncement})
        widget->setEnabled(conferenceSettingsEditable);
}

void PreferencesDialog::setScreenSharingTabActive(bool active)
{
    setTabLook(ui->tabScreenSharingButton, QLatin1String(kTabs[kSharing].image), active, QLatin1String(kTabs[kSharing].tip));
    ui->screenSharingFrame->setVisible(active);
    // displayEditable is cleared by arrangeTabs() during a screen share, so the sharing options
    // cannot change under it.
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->displayHDQualityRadioBtn, ui->displayGoodQualityRadioBtn,
                                                            ui->displayDisableDesktopBGChk})
        widget->setEnabled(displayEditable);
}

void PreferencesDialog::setConnectionTabActive(bool active)
{
    setTabLook(ui->tabConnectionButton, QLatin1String(kTabs[kConnection].image), active,
               QLatin1String(kTabs[kConnection].tip));
    ui->connectionFrame->setVisible(active);
    // Closes a drop-down list left open, both on entering and on leaving the page.
    ui->connectionListWidget->hide();
    ui->connectionDnArrow->setEnabled(connectionEditable);
    // The choice is recognised by its visible text, so these strings must match the entries
    // applyRunTimeLooks() adds to the list. With Automatic Proxy Detection the five proxy fields
    // are disabled; with HTTP or SOCKS they still need connectionEditable.
    const QString type = ui->connectionSelect->text();
    const bool proxyChosen = type == QLatin1String("HTTP") || type == QLatin1String("SOCKS");
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->connectionHostEdit, ui->connectionPortEdit,
                                                            ui->connectionProxyAuthenticationChk, ui->connectionUserNameEdit,
                                                            ui->connectionPwdEdit})
        widget->setEnabled(proxyChosen && connectionEditable);
    if (!proxyChosen) {
        ui->connectionDnArrow->setEnabled(connectionEditable);
        ui->connectionSelect->setEnabled(connectionEditable);
    }
}

void PreferencesDialog::setSecurityTabActive(bool active)
{
    setTabLook(ui->tabSecurityButton, QLatin1String(kTabs[kSecurity].image), active, QLatin1String(kTabs[kSecurity].tip));
    ui->securityFrame->setVisible(active);
}

void PreferencesDialog::setMyProfileTabActive(bool active)
{
    setTabLook(ui->tabMyProfileButton, QLatin1String(kTabs[kProfile].image), active, QLatin1String(kTabs[kProfile].tip));
    ui->profileFrame->setVisible(active);
}

void PreferencesDialog::setAboutTabActive(bool active)
{
    setTabLook(ui->tabAboutSettingButton, QLatin1String(kTabs[kAbout].image), active, QLatin1String(kTabs[kAbout].tip));
    ui->aboutFrame->setVisible(active);
    // Must follow setTabLook(), because showAboutInfo() replaces the tab's style sheet with one of
    // its own.
    if (active)
        showAboutInfo();
}

void PreferencesDialog::showAboutInfo()
{
    ui->tabAboutSettingButton->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background-image:url(:/Images/images/tab_about_active.png);}") +
        QLatin1String(kToolTipStyle));
    // arrangeTabs() hides this button outside a meeting; the same test here keeps it hidden when
    // the page opens.
    ui->sendLogsButton->setVisible(controller->isMeetingRunning());
    ui->appVersionLbl->setText(QStringLiteral("Version: ") + QCoreApplication::applicationVersion());
    ui->appCopyrightsLbl->setText(
        QStringLiteral("Copyright \u00a9 %1 Kelmora Communications").arg(QDate::currentDate().year()));
}

void PreferencesDialog::updateTabAccessInfo()
{
    // isHidden() reads each frame's own state, so the answer also holds during the constructor,
    // when the window is not on screen and isVisible() would be false.
    const bool conferenceShown = !ui->conferenceFrame->isHidden();
    const bool sharingShown = !ui->screenSharingFrame->isHidden();
    const bool connectionShown = !ui->connectionFrame->isHidden();
    const bool blocked = (conferenceShown && !conferenceSettingsEditable) || (sharingShown && !displayEditable) ||
                         (connectionShown && !connectionEditable);
    if (!blocked) {
        ui->tabAccessInfoMsg->clear();
        ui->tabAccessInfoMsg->hide();
        return;
    }
    // The share text wins on the sharing and connection pages. With a share during a call, the
    // connection page names the share, while the conference page, which a share does not lock,
    // names the meeting.
    ui->tabAccessInfoMsg->setText(!displayEditable && (sharingShown || connectionShown)
                                      ? QStringLiteral("Stop screen share before changing settings.")
                                      : QStringLiteral("Settings can't be edited while meeting is active."));
    ui->tabAccessInfoMsg->show();
}

void PreferencesDialog::setKeyboardOrder(int page)
{
    // The tab column as one block, with Logout at its end; the chain of a page is its own controls
    // joined to this block.
    QList<QWidget *> tabs = {ui->tabAudioSetup,      ui->tabConferenceSettings, ui->tabScreenSharingButton,
                             ui->tabConnectionButton, ui->tabSecurityButton,     ui->tabMyProfileButton,
                             ui->tabAboutSettingButton, ui->tabLogoutButton};
    QList<QWidget *> order;
    switch (page) {
    case kAudio:
        order = QList<QWidget *>{ui->downArrowMic, ui->downArrowSpk, ui->playButton, ui->saveButton, ui->cancelButton} + tabs;
        break;
    case kConference: {
        // The column is rotated to go on with the tab after Conference: mid(2) gives Sharing to
        // Logout, and mid(0, 2) puts Audio and Conference at the end.
        const QList<QWidget *> tail = QList<QWidget *>{ui->saveButton, ui->cancelButton} + tabs.mid(2) + tabs.mid(0, 2);
        // With the custom choice only four controls of the page enter the chain; otherwise the
        // detailed settings are included.
        if (ui->customConferenceSettings->isChecked())
            order = QList<QWidget *>{ui->customConferenceSettings, ui->customTextEdit, ui->chatToHostOnlyCheckBox,
                                     ui->dndParticipantCount} +
                    tail;
        else
            order = QList<QWidget *>{ui->myConferenceSetting,   ui->noneRequestCheckBox,    ui->nameCompanyRequestCheckBox,
                                     ui->audioToneCheckBox,     ui->namesHostCheckBox,      ui->namesAllCheckBox,
                                     ui->silenceCheckBox,       ui->audioToneExit,          ui->namesHostExit,
                                     ui->namesAllExit,          ui->silenceExit,            ui->callStartHostJoin,
                                     ui->callStartWhencallJoins, ui->dialOutCheckbox,       ui->displayTollFreeCheckbox,
                                     ui->muteAllCheckBox,       ui->chatToHostOnlyCheckBox, ui->dndParticipantCount,
                                     ui->hostJoinedAnnouncement, ui->hostLeftAnnouncement} +
                    tail;
        break;
    }
    case kSharing:
        order = QList<QWidget *>{ui->displayHDQualityRadioBtn, ui->displayDisableDesktopBGChk, ui->saveButton,
                                 ui->cancelButton} +
                tabs + QList<QWidget *>{ui->displayGoodQualityRadioBtn};
        break;
    case kConnection:
        order = QList<QWidget *>{ui->connectionDnArrow,      ui->connectionHostEdit, ui->connectionPortEdit,
                                 ui->connectionProxyAuthenticationChk, ui->connectionUserNameEdit, ui->connectionPwdEdit,
                                 ui->saveButton,             ui->cancelButton} +
                tabs;
        break;
    case kSecurity:
        order = QList<QWidget *>{ui->requiredPasswordCheckBox, ui->securityPasswordEdit, ui->saveButton, ui->cancelButton} + tabs;
        break;
    case kProfile:
        order = QList<QWidget *>{ui->profileShowQuickTourOnStartupChk, ui->quickTourShowNow,
                                 ui->profileShowEndMeetingConfirmationChk, ui->profileHighDPIScaleChk, ui->saveButton,
                                 ui->cancelButton} +
                tabs;
        break;
    default:
        order = QList<QWidget *>{ui->sendLogsButton} + tabs;
        break;
    }
    // One chain; Tab skips the hidden and disabled controls, so from the
    // last one it comes round to the first.
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // On the conference page the focus goes to the custom choice even when the chain begins with
    // myConferenceSetting.
    QWidget *first = page == kConference ? static_cast<QWidget *>(ui->customConferenceSettings) : order.first();
    // The first control would be the microphone arrow, which is disabled in a meeting that has
    // video alone, so the focus stays where it is.
    if (page == kAudio && !controller->isVOIPEnabled())
        return;
    first->setFocus();
}

// --- dragging and keys -------------------------------------------------------------

void PreferencesDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Offset of the pointer from the window's corner. A press at (500, 300) on a window at
        // (400, 250) stores (100, 50); a move to (520, 310) then puts the corner at (420, 260).
        dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
}

void PreferencesDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The window stays put while the pointer is over the close button, so a click there with a
    // slight movement does not drag it.
    if (!ui->closeButton->underMouse())
        move(event->globalPos() - dragOffset);
    event->accept();
}

void PreferencesDialog::mouseReleaseEvent(QMouseEvent *)
{
    // A click on a free part of the window closes whichever list is open. Releases that a child
    // widget accepts do not arrive here.
    for (QWidget *list : std::initializer_list<QWidget *>{ui->connectionListWidget, ui->speakerList, ui->microphoneList,
                                                          ui->cameraList})
        if (list->isVisible())
            list->hide();
}

void PreferencesDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_CapsLock) {
        // The press only flips the hint, without asking for the lock state, and only while the
        // page requires a password.
        if (ui->securityFrame->isVisible() && ui->requiredPasswordCheckBox->isChecked())
            ui->capsLockSecurity->setVisible(!ui->capsLockSecurity->isVisible());
        if (ui->connectionFrame->isVisible() && ui->connectionProxyAuthenticationChk->isChecked())
            ui->connectionCapsLockLbl->setVisible(!ui->connectionCapsLockLbl->isVisible());
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape takes the same way out as the close button. The return matters:
        // QDialog::keyPressEvent() would answer the key with reject() and bypass that handler.
        on_closeButton_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PreferencesDialog::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_CapsLock)
        return;
    // Reads the real lock state, which corrects the flip from keyPressEvent() if the hint and the
    // key had drifted apart. It applies only while the password edit has the focus.
    if (ui->securityFrame->isVisible() && focusWidget() == ui->securityPasswordEdit)
        ui->capsLockSecurity->setVisible(DialogSupport::isCapsLockOn());
    if (ui->connectionFrame->isVisible() && focusWidget() == ui->connectionPwdEdit)
        ui->connectionCapsLockLbl->setVisible(!ui->connectionCapsLockLbl->isVisible());
}

// The controller's escape signal ends in the same handler as the key press above, so both ways of
// closing behave alike.
void PreferencesDialog::on_hotKeyEvent() { on_closeButton_clicked(); }

// isVisible() also requires the window to be on screen, so this is false for a hidden window even
// with the profile page selected.
bool PreferencesDialog::isProfilePageVisible() const { return ui->profileFrame->isVisible(); }

void PreferencesDialog::bringToFront()
{
    preloader->show();
    preloader->activateWindow();
    preloader->raise();
    // Passes the present geometry, since the window may have been dragged after the constructor
    // handed over its first position.
    preloader->setPos(true, x(), y(), width(), height());
}
