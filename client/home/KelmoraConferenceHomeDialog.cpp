/*
 * Drives the small home panel of the meeting client: it builds and styles the window, connects the
 * session controller's signals to slots, and turns button presses into actions. The constructor
 * depends on its order, since the looks must be set before the chat button is read back, and the
 * controller must be fetched before anything asks for its state. Login and meeting state are read
 * from the controller at each question, while popups sit in member pointers that are tested before
 * use. Meeting buttons first close the hang-up popup, then check for a running meeting before they
 * act.
 */
#include "KelmoraConferenceHomeDialog.h"
#include "PreferencesDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "BillingCodeDialog.h"
#include "ConferenceCallInfoDialog.h"
#include "CustomizeConfCall.h"
#include "DialogSupport.h"
#include "GenericToastDialog.h"
#include "HangupCall.h"
#include "HomeLog.h"
#include "ImagesResource.h"
#include "KelmoraConference.h"
#include "Loginscreen.h"
#include "MeetingInvite.h"
#include "PlatformUtilities.h"
#include "PreloaderDialog.h"
#include "QuickTourDialog.h"
#include "Utilities.h"
#include "VersionController.h"
#include "VersionUpdateDialog.h"
#include "VideoDialog.h"
#include "WebViewSSOMac.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QSettings>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace {

// The leading dot limits the rule to plain QFrame objects; without it the colours and border would
// also reach subclasses such as QLabel.
const char *const kHomeBody = ".QFrame{background-color: rgb(37, 31, 74); border: 1px solid rgb(37, 31, 74); border-radius: 0px;}";
const char *const kLabelLook = "color: white; background-color: #564f82;";

// The style of a push button of the panel, by its picture's base name: NAME.png,
// NAME_press.png while pressed (without a border), NAME_hover.png while hovered.
QString imageSetStyle(const QString &name)
{
    // One arg() call fills all three places, because it replaces every %1. For "bt_chat" the
    // pictures are bt_chat.png, bt_chat_press.png and bt_chat_hover.png.
    return QStringLiteral("QPushButton{background-image: url(:/Images/images/%1.png);background-repeat: no-repeat;"
                          "background-position: center center;border:none;}"
                          "QPushButton:pressed{image: url(:/Images/images/%1_press.png);border:none;}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1_hover.png);}"
                          "QToolTip{background:white;color:black;}")
        .arg(name);
}

void setArial(QWidget *widget, int pixelSize)
{
    // The size is in pixels, not points, so the text keeps fitting the fixed panel whatever the
    // screen's logical resolution.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

}  // namespace

KelmoraConferenceHomeDialog::KelmoraConferenceHomeDialog(QWidget *parent, Timings timings)
    : QDialog(parent)
    , ui(new Ui::KelmoraConferenceHomeDialog)
    , conference(nullptr)
    , preloader(PreloaderDialog::getInstance())
    , utilities(Utilities::getInstance())
    , m_timings(timings)
{
    kcInitImages();
    // Queued connections store copies of their arguments, which Qt can do only for types it knows.
    // The types are therefore registered before connectController() runs.
    qRegisterMetaType<pConferenceInfo>("pConferenceInfo");
    qRegisterMetaType<ServerResponse>("ServerResponse");
    qRegisterMetaType<SSOUser>("SSOUser");
    qRegisterMetaType<AudioConferencing::eAudioConferencingIcon>("AudioConferencing::eAudioConferencingIcon");

    ui->setupUi(this);
    setFixedSize(261, 88);
    QFont windowFont(QStringLiteral("Arial"));
    windowFont.setPointSize(9);
    setFont(windowFont);
    setWindowIcon(QIcon(QStringLiteral(":/Images/images/kelmoraconference-256x256.png")));
    setStyleSheet(QStringLiteral("background-color: transparent;"));

    ui->AudioConferencingLabel->hide();
    backgroundFrame = FramelessFrame::apply(this, FramelessFrame::kHomeFlags, QString::fromLatin1(kHomeBody));
    // Closing the window deletes it, so it must be created with new, as
    // HomeLaunchWindows::createHomeDialog() does, and no pointer to it may be used after the
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The two strips paint under the labels and buttons that sit on them.
    ui->MeetingIDBackground->lower();
    ui->TitleBackground->lower();
    // Each lower() puts its widget at the very bottom, so the frame goes last to end up under both
    // strips.
    backgroundFrame->lower();
    // winId() makes Qt create the native window if there is none yet, which gives the platform
    // call something to work on.
    hideWindowTitleBarButtons(winId());
    DialogSupport::placeWindow(this);

    ui->LockFrame->setStyleSheet(QStringLiteral(
        ".QFrame{background-color: rgb(37, 31, 74); border: 1px solid rgb(37, 31, 74); border-radius: 2px;}"));
    ui->LockFrame->hide();
    // This is set on the application, so it reaches the tooltips of every window and replaces any
    // style sheet the application had before.
    qApp->setStyleSheet(QStringLiteral("QToolTip {font-family:Arial;font-size:12px}"));

    {
        auto settings = DialogSupport::settings();
        // Defaults are applied only while this key is absent, so a later start does not overwrite
        // what the user has chosen.
        if (!settings->contains(QStringLiteral("ProfileFullUserName"))) {
            HOME_LOG(INFO, "Setting Default Preferences as Launch after first installation");
            utilities->setDefaultPreferences();
        }
    }

    for (QLabel *label : {ui->MeetingIDlbl, ui->MeetingID, ui->ParticipantCount})
        setArial(label, 12);
    for (QPushButton *button : {ui->CloseButton, ui->MinimizeButton, ui->PreferencesButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    ui->CloseButton->move(0, 2);
    ui->MinimizeButton->move(26, 2);
    ui->PreferencesButton->move(52, 2);
    ui->AppLogo->move(88, 4);

    prepareUserDataFolder();
    applyRuntimeLooks();

    {
        auto settings = DialogSupport::settings();
        // Settings outlive the program run, so values left by an earlier run are cleared before
        // the controller is used.
        settings->setValue(QStringLiteral("WindowID"), 0);
        settings->setValue(QStringLiteral("MeetingNotification"), 0);
    }

    // The pointer is null up to here. isLoggedin() and requestInProgress() use it without a test,
    // so nothing that calls them may run earlier in the constructor.
    conference = KelmoraConference::getInstance();
    networkConnected = conference->isNetworkAvailable();
    updateShareButton();
    // This reads the button's style sheet back, so applyRuntimeLooks() must have run before it.
    refreshChatButton();

    connectController();
    // The label sends this signal only because applyRuntimeLooks() gave it the custom context menu
    // policy.
    connect(ui->MeetingID, &QWidget::customContextMenuRequested, this, &KelmoraConferenceHomeDialog::showContextMenu);
    ui->MeetingID->installEventFilter(this);

    placePreloaderBelow();
    setWindowCollectionBehaviorManaged(winId());

    {
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("BackgroundReplacementType"), QStringLiteral("None"));
        settings->setValue(QStringLiteral("BackgroundReplacementImage"), QStringLiteral("none.png"));
    }

    // The dialog opens from the event loop, after the constructor has returned and the caller can
    // show the panel. Because the window is the receiver, the call is dropped if the window is
    // destroyed during the delay.
    QTimer::singleShot(m_timings.startupDelayMs, this, &KelmoraConferenceHomeDialog::showLoginDialog);
}

KelmoraConferenceHomeDialog::~KelmoraConferenceHomeDialog()
{
    // This frees only the structure of widget pointers. The widgets are children of the dialog and
    // go later, in the base class destructor, so no code below may reach them through ui.
    delete ui;
    // Deleting a null pointer does nothing, so windows that were not opened need no test. A child
    // deleted here leaves its parent's list and is not deleted a second time by the base class.
    delete versionController;
    delete meetingInviteDialog;
    delete customizeConfCallDialog;
    delete billingCodeDialog;
    delete quickTourDialog;
    delete genericToast;
    delete meetingRequestAlert.data();
    delete meetingDurationTimer;
    delete ssoLoginCheckTimer;
    // The busy indicator is the program's singleton; it goes with the window.
    delete PreloaderDialog::getInstance();
}

// Called once, from the constructor; a second call would double the connections and run each slot
// twice per signal. The queued ones run from the event loop after the emitting code has returned,
// so their slots may find controller state newer than the signal. The others run at once when the
// signal is emitted in the window's thread. Qt drops the connections when either side is
// destroyed, so the destructor does not disconnect them.
void KelmoraConferenceHomeDialog::connectController()
{
    KelmoraConference *c = conference;
    using H = KelmoraConferenceHomeDialog;
    connectSharing();
    connect(c, &KelmoraConference::sig_updateMeetingDetails, this, &H::on_UpdateMeetingDetails, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_restApiError, this, &H::on_RestApiError, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_meetingAlreadyInProgress, this, &H::on_MeetingAlreadyInProgress,
            Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_meetingRequestReceived, this, &H::on_MeetingRequestReceived,
            Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_BillingCodeRequired, this, &H::on_BillingCodeRequired);
    connect(c, &KelmoraConference::sig_listenNodeStopped, this, &H::on_ListenNodeStopped, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_removedUser, this, &H::on_RemovedUser);
    connect(c, &KelmoraConference::sig_meetingRequestStatusNotified, this, &H::on_meetingRequestStatusNotified);
    connect(c, &KelmoraConference::sig_serverConnectivityError, this, &H::on_serverConnectivityError,
            Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_NetworkChanged, this, &H::on_networkChanged, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_removedByServer, this, &H::on_removedByServer, Qt::QueuedConnection);
    connect(c, &DialogController::sig_unhideAllWindows, this, &H::on_unhideAllWindows);
    connect(c, &KelmoraConference::sig_hideChatDialog, this, &H::on_hideChatDialog);
    connect(c, &KelmoraConference::sig_meetingEnded, this, &H::on_EndMeeting);
    connect(c, &DialogController::sig_getAccountsError, this, &H::on_LoginError);
    connect(c, &KelmoraConference::sig_loginComplete, this, &H::on_LoginCompleted);
    connect(c, &KelmoraConference::sig_chatBubble, this, &H::on_chatBubble);
    connect(c, &KelmoraConference::sig_chatHTTPError, this, &H::on_chatHTTPError);
    connect(c, &KelmoraConference::sig_chatInitCompleted, this, &H::on_chatInitCompleted);
    connect(c, &KelmoraConference::sig_displayHistory, this, &H::on_chatHistoryFetchCompleted);
    connect(c, &KelmoraConference::sig_chatUnInitCompleted, this, &H::on_chatUnInitCompleted);
    connect(c, &KelmoraConference::sig_closeChatDialog, this, &H::on_closeChatDialog);
    connect(c, &DialogController::sig_getAccountsSuccess, this, &H::on_getAccountsAPISuccess);
    connect(c, &KelmoraConference::sig_handleLockScreen, this, &H::on_handleLockScreen);
    connect(c, &KelmoraConference::sig_switchUser, this, &H::on_handleSwitchUserDisconnect);
    connect(c, &KelmoraConference::sig_switchUserRecovered, this, &H::on_handleSwitchUserConnect);
    connect(c, &KelmoraConference::sig_handleSleepMode, this, &H::on_handleSleepMode);
    connect(c, &KelmoraConference::sig_handleWakeupMode, this, &H::on_handleWakeupMode);
    connect(c, &KelmoraConference::sig_BillingCodeUpdated, this, &H::on_BillingCodeUpdated);
    connect(c, &KelmoraConference::sig_tokenFailed, this, &H::on_tokenExpiry, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_displayAlertServerError, this, &H::on_displayAlertServerError,
            Qt::QueuedConnection);
    connect(c, &SessionControllerLink::sig_escapeKeyPressed, this, &H::on_hotKeyEvent);
    connect(c, &KelmoraConference::sig_updateCustCompleted, this, &H::on_updateCustCompleted);
    connect(c, &SessionControllerLink::sig_latestSetupDownloaded, this, &H::on_ApplicationVersionUpdateComplete);
    connect(c, &KelmoraConference::sig_hostPresenceStatus, this, &H::on_hostPresenceStatus);
    connect(c, &KelmoraConference::sig_StartRecordingComplete, this, &H::on_StartRecordingComplete);
    connect(c, &KelmoraConference::sig_StopRecordingComplete, this, &H::on_StopRecordingComplete);
    connect(c, &KelmoraConference::sig_StartMeetingRecordingComplete, this, &H::on_StartMeetingRecordingComplete);
    connect(c, &KelmoraConference::sig_StopMeetingRecordingComplete, this, &H::on_StopMeetingRecordingComplete);
    connect(c, &KelmoraConference::sig_RecordingAPIFailed, this, &H::on_RecordingAPIFailed);
    connect(c, &KelmoraConference::sig_conferenceStarted, this, &H::on_conferenceStarted);
    connect(c, &KelmoraConference::sig_mouseDragged, this, &H::on_mouseMoved, Qt::QueuedConnection);
    connect(c, &KelmoraConference::sig_updateAudioIcon, this, &H::on_updateAudioIcon);
    connect(c, &KelmoraConference::sig_displayAudioMenuDialog, this, &H::on_displayAudioMenuDialog);
    connect(c, &KelmoraConference::sig_dialInByPhoneOptionSelected, this, &H::on_dialInByPhoneOptionSelected);
    connect(c, &KelmoraConference::sig_phoneAudioEndConferenceComplete, this, &H::on_phoneAudioEndConferenceComplete);
    connect(c, &KelmoraConference::sig_displayWebView, this, &H::on_displayWebView);
    connect(c, &KelmoraConference::sig_validateIDPToken, this, &H::on_validateIDPToken);
    connectAudioController();
    connectVideoController();
}

void KelmoraConferenceHomeDialog::applyRuntimeLooks()
{
    ui->ChatButton->setStyleSheet(imageSetStyle(QStringLiteral("bt_chat")));
    ui->ChatButton->setToolTip(QStringLiteral("Chat"));
    ui->VideoButton->setStyleSheet(imageSetStyle(QStringLiteral("bt_video")));
    ui->VideoButton->setToolTip(QStringLiteral("Video Conferencing"));
    ui->ConferenceServiceInfoButton->setStyleSheet(audioLookStyle(AudioConferencing::PhoneAudioAvailable));
    ui->PlayButton->setContextMenuPolicy(Qt::PreventContextMenu);
    ui->CloseButton->setStyleSheet(QStringLiteral(
        "QPushButton{background-image: url(:/Images/images/ic_close.png);background-repeat: no-repeat;"
        "background-position: center center;border:none;}"
        "QPushButton:hover{background-image: url(:/Images/images/ic_close_hover.png);}"
        "QToolTip{background:white;color:black;}"));
    ui->MinimizeButton->setStyleSheet(imageSetStyle(QStringLiteral("ic_minimalize")));
    // The picture rules leave focus unstyled, so an outline rule is appended for this button.
    ui->PreferencesButton->setStyleSheet(imageSetStyle(QStringLiteral("ic_setting")) +
                                         QStringLiteral("QPushButton:focus{outline:0.5px solid #A296B7;}"));
    ui->AppLogo->setStyleSheet(QStringLiteral(
        "background-image: url(:/Images/images/logo_bar.png);background-repeat: no-repeat;"
        "background-position: center center;"));
    ui->MeetingIDBackground->setStyleSheet(
        QStringLiteral("background-color: #564f82; border-bottom: 2px solid rgb(184, 165, 219);"));
    ui->TitleBackground->setStyleSheet(
        QStringLiteral("background-color: rgb(37, 31, 74); border-bottom: 2px solid rgb(184, 165, 219);"));
    for (QLabel *label : {ui->MeetingIDlbl, ui->MeetingID, ui->ParticipantCount})
        label->setStyleSheet(QString::fromLatin1(kLabelLook));
    ui->ParticipantCount->setAlignment(Qt::AlignCenter);
    // Needed for showContextMenu(): with the default policy the label would handle the right click
    // itself and send no signal.
    ui->MeetingID->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->RecordMeetingButton->setStyleSheet(
        imageSetStyle(QStringLiteral("bt_record_off")) +
        QStringLiteral("QPushButton:disabled{border:none;background-image: url(:/Images/images/rec_off_disabled.png);"
                       "background-position: center center;}"));
    ui->PresenceStatus->setStyleSheet(QStringLiteral(
        "QPushButton{background-image: url(:/Images/images/dot_disconnect.png);background-repeat: no-repeat;"
        "background-position: center center;border:none;}"));
    ui->PresenceStatus->setToolTip(QString(""));
    ui->ParticipantList->setStyleSheet(imageSetStyle(QStringLiteral("ic_nav_invite")));
    ui->AudioConferencingLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The search covers only buttons that exist now; one added later needs the same settings by
    // hand.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setFlat(true);
        // Push buttons in a QDialog are auto-default, which lets Return press one of them.
        // Switching that off keeps a stray Return from starting an action.
        button->setAutoDefault(false);
        button->setDefault(false);
        // The participant button is the one that may still take keyboard focus.
        if (button != ui->ParticipantList)
            button->setFocusPolicy(Qt::NoFocus);
    }
}

// Fills the user's data folder from the installed resources. Each item is copied only when it is
// missing, so a configuration file changed by the user survives the next start.
void KelmoraConferenceHomeDialog::prepareUserDataFolder()
{
    const QString data = utilities->getApplicationDataFolderPath();
    QDir().mkpath(data);
    const QString resources = utilities->getResourceFolderPath();
    const QString config = data + QStringLiteral("/KelmoraConferenceConfig.xml");
    if (!QFileInfo::exists(config))
        QFile::copy(resources + QStringLiteral("/KelmoraConferenceConfig.xml"), config);
    const QString backgrounds = data + QStringLiteral("/bgrp");
    // The source is checked too, so an installation without this folder skips the step instead of
    // copying from nowhere.
    if (!QFileInfo::exists(backgrounds) && QFileInfo::exists(resources + QStringLiteral("/bgrp")))
        utilities->copyDirectory(resources + QStringLiteral("/bgrp"), backgrounds);
}

// prepareUserDataFolder() reports no failed copy, so this is the way to learn whether a usable
// file is in place. A folder of the same name does not count.
bool KelmoraConferenceHomeDialog::isConfigFileReadable() const
{
    const QFileInfo config(utilities->getApplicationDataFolderPath() + QStringLiteral("/KelmoraConferenceConfig.xml"));
    return config.isFile() && config.isReadable();
}

QString KelmoraConferenceHomeDialog::audioLookStyle(int look)
{
    static const char *const names[] = {"phone_audio", "phone_audio", "phone_audio_connected", "phone_audio_muted",
                                        "computer_audio", "computer_audio_connected", "computer_audio_disconnected",
                                        "computer_audio_muted"};
    // Looks count from 1 and the table from 0, and values outside 1 to 8 are pulled to the nearest
    // end. Look 3 reads entry 2, "phone_audio_connected"; look 0 becomes 1, "phone_audio"; look 12
    // becomes 8, "computer_audio_muted". A new look needs both a table entry and a higher upper
    // bound.
    const QString name = QString::fromLatin1(names[qBound(1, look, 8) - 1]);
    return QStringLiteral("QPushButton {background-image: url(:/Images/images/%1.png);background-repeat: no-repeat;"
                          "background-position: center center;}QPushButton:pressed{image: "
                          "url(:/Images/images/%1_press.png);border:none;}QToolTip{background:white;color:black;}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1_hover.png);}")
        .arg(name);
}

QString KelmoraConferenceHomeDialog::formatMeetingId(const QString &sessionId)
{
    // Characters four and five are the last two of the first five. "12345678" gives "123", "45"
    // and "678", so "123-45-678". The pieces fit together without overlap or gap only for eight
    // characters: "1234" gives "123-34-234". An empty ID gives "--", which is not empty text to
    // meetingCheck().
    const QString firstFive = sessionId.left(5);
    return sessionId.left(3) + QLatin1Char('-') + firstFive.right(2) + QLatin1Char('-') + sessionId.right(3);
}

// --- the busy indicator and alerts ------------------------------------------

void KelmoraConferenceHomeDialog::placePreloaderBelow()
{
    const QRect frame = frameGeometry();
    // The last value is the panel's lower edge: a frame at y 50 with height 88 gives 138.
    preloader->setPos(false, frame.x(), frame.y(), frame.width(), frame.y() + frame.height());
}

void KelmoraConferenceHomeDialog::showPreloaderBelow()
{
    // The panel may have been dragged while the indicator was hidden, so the place is worked out
    // again before each showing.
    placePreloaderBelow();
    preloader->show();
}

void KelmoraConferenceHomeDialog::hidePreloader()
{
    preloader->hide();
}

QWidget *KelmoraConferenceHomeDialog::alertParent()
{
    // The video window, when it exists, carries the alerts.
    if (videoDialog)
        return videoDialog;
    return this;
}

// Only builds and fills the alert. Showing and releasing it is left to the caller, as
// runModalAlert() does with exec() and deleteLater().
AlertDialog *KelmoraConferenceHomeDialog::makeAlert(QWidget *parent, const QString &title, AlertType image,
                                                    const QString &text, bool centreButton, int height, int width)
{
    auto *alert = new AlertDialog(parent, height, width);
    alert->setTitle(title);
    alert->setImage(image);
    alert->setDescription(text);
    alert->isCenterButton(centreButton);
    return alert;
}

void KelmoraConferenceHomeDialog::runModalAlert(const QString &title, AlertType image, const QString &text)
{
    AlertDialog *alert = makeAlert(this, title, image, text, true);
    alert->setModal(true);
    // exec() runs its own event loop until the alert closes, so timers and queued controller
    // signals still reach this window meanwhile. Callers must expect state to have changed when it
    // returns.
    alert->exec();
    alert->deleteLater();
}

// The first call of the slot comes after ms milliseconds, not at once, and it repeats until the
// timer is stopped. The window is the timer's parent, so a timer that is not deleted earlier goes
// with it.
QTimer *KelmoraConferenceHomeDialog::makeRepeatingTimer(int ms, void (KelmoraConferenceHomeDialog::*slot)())
{
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, slot);
    timer->start(ms);
    return timer;
}

// --- window behaviour ---------------------------------------------------------

void KelmoraConferenceHomeDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    ui->MeetingID->setSelection(0, 0);
    // Records where the drag began; mouseMoveEvent() relies on it, so the left-button test above
    // also keeps other buttons from starting a drag.
    m_drag.press(this, event);
    if (!ui->LockFrame->isHidden())
        ui->LockFrame->hide();
}

void KelmoraConferenceHomeDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.move(this, event))
        return;
    // Only a visible indicator follows the drag; a hidden one is placed by showPreloaderBelow()
    // when it is next shown.
    if (!preloader->isHidden())
        preloader->moveBelow(this);
}

void KelmoraConferenceHomeDialog::keyPressEvent(QKeyEvent *)
{
    // Every key is swallowed: Esc does not close the panel, Return does not accept it.
}

bool KelmoraConferenceHomeDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the meeting ID are of interest; everything else keeps the default
    // treatment.
    if (watched != ui->MeetingID || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Only the key is compared, not the modifiers, so C copies with or without the command key.
    // The same holds for A below.
    if (key == Qt::Key_C) {
        copyMeetingID();
        return true;
    }
    if (key == Qt::Key_A) {
        ui->MeetingID->setSelection(0, ui->MeetingID->text().size());
        return true;
    }
    // False lets the label handle the key. If the label ignores it, it travels up to
    // keyPressEvent(), which swallows it.
    return false;
}

void KelmoraConferenceHomeDialog::changeEvent(QEvent *event)
{
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    // The old state tells a restore from a minimize: only a window that was minimized until now
    // has popups to bring back.
    if (!(change->oldState() & Qt::WindowMinimized))
        return;
    // The flag marks a popup that the minimize button hid, so one the user had not open stays
    // away. The pointer is tested because the popup may be gone by now.
    if (inviteHiddenByMinimize && meetingInviteDialog)
        meetingInviteDialog->show();
    // Cleared even when there was nothing to show, so a later restore does not act on an old
    // minimize.
    inviteHiddenByMinimize = false;
    if (confCallInfoHiddenByMinimize && conferenceCallInfoDialog)
        conferenceCallInfoDialog->show();
    confCallInfoHiddenByMinimize = false;
}

void KelmoraConferenceHomeDialog::copyMeetingID()
{
    // text() returns a copy, so the hyphens vanish from the clipboard text only: a label of
    // "123-45-678" copies "12345678".
    copyTextToClipboard(ui->MeetingID->text().remove(QLatin1Char('-')));
    ui->MeetingID->setSelection(0, 0);
}

void KelmoraConferenceHomeDialog::showContextMenu(QPoint pos)
{
    // Selecting the whole ID shows the user what Copy will take; copyMeetingID() clears the
    // selection afterwards.
    ui->MeetingID->setSelection(0, ui->MeetingID->text().size());
    QMenu menu(QStringLiteral("Context Menu"), this);
    menu.setStyleSheet(QStringLiteral(
        "QMenu {background-color: rgb(255, 255, 255);margin: 0px;}QMenu::item{padding: 2px 25px 5px 20px;border: 1px "
        "solid transparent;}QMenu::item:selected{background-color: rgb(128, 128, 128);border-color: rgb(128, 128, "
        "128);}QMenu::item:disabled{background-color: rgb(255, 255, 255);}"));
    menu.setMinimumSize(0, 24);
    menu.addAction(QStringLiteral("Copy"), this, &KelmoraConferenceHomeDialog::copyMeetingID);
    // exec() blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(mapToGlobal(pos) + QPoint(90, 20));
}

void KelmoraConferenceHomeDialog::on_MinimizeButton_clicked()
{
    on_closeHangupCall();
    // Adding the flag keeps the other state bits. changeEvent() ignores this change, because the
    // old state was not minimized.
    setWindowState(windowState() | Qt::WindowMinimized);
    if (meetingInviteDialog && meetingInviteDialog->isVisible()) {
        meetingInviteDialog->hide();
        // Set only for a popup that was visible, so that changeEvent() brings back just what was
        // hidden here.
        inviteHiddenByMinimize = true;
    }
    if (conferenceCallInfoDialog && conferenceCallInfoDialog->isVisible()) {
        conferenceCallInfoDialog->hide();
        confCallInfoHiddenByMinimize = true;
    }
}

void KelmoraConferenceHomeDialog::restoreWindow()
{
    // Removes only the minimized bit; the resulting state change makes changeEvent() show the
    // hidden popups again.
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

// Unlike the minimize button, this leaves the two popup flags as they are.
void KelmoraConferenceHomeDialog::on_unhideAllWindows(bool show)
{
    if (show)
        showNormal();
    else
        showMinimized();
}

// The sharing bar's hide arrow: the invitation and the conference-call
// popup follow the main window.
void KelmoraConferenceHomeDialog::on_hideChatDialog(bool hide)
{
    for (QWidget *popup : {static_cast<QWidget *>(meetingInviteDialog), static_cast<QWidget *>(customizeConfCallDialog)})
        if (popup)
            popup->setVisible(!hide);
}

void KelmoraConferenceHomeDialog::on_hotKeyEvent()
{
    // The global Esc closes dialogs; the panel itself stays.
}

void KelmoraConferenceHomeDialog::onQuitApp()
{
    on_CloseButton_clicked();
}

void KelmoraConferenceHomeDialog::on_handleLockScreen()
{
    // Only a running share reacts; sharing comes with the sharing controls.
}

void KelmoraConferenceHomeDialog::on_handleSwitchUserDisconnect()
{
}

void KelmoraConferenceHomeDialog::on_handleSwitchUserConnect()
{
}

void KelmoraConferenceHomeDialog::setAppHideState(bool hide)
{
    HOME_LOG(DEBUG, "setAppHideState [%d] sessionStarted [%d]", hide, sessionStarted);
}

void KelmoraConferenceHomeDialog::on_mouseMoved()
{
}

// The look follows isSharing and does not update by itself, so this must be called after each
// change of that flag.
void KelmoraConferenceHomeDialog::updateShareButton()
{
    ui->PlayButton->setStyleSheet(imageSetStyle(isSharing ? QStringLiteral("bt_pause") : QStringLiteral("bt_play")));
    ui->PlayButton->setToolTip(isSharing ? QStringLiteral("Stop Sharing") : QStringLiteral("Begin Sharing"));
}

void KelmoraConferenceHomeDialog::refreshChatButton()
{
    // The style sheet itself holds the unread state: on_chatBubble(true) writes
    // "bt_chat_active.png" into it, and this test finds it again. The plain look contains
    // "bt_chat.png" and does not match. Renaming the picture means changing this text too.
    if (ui->ChatButton->styleSheet().contains(QLatin1String("bt_chat_active.png")))
        on_chatBubble(true);
    else
        ui->ChatButton->setStyleSheet(imageSetStyle(QStringLiteral("bt_chat")));
}

void KelmoraConferenceHomeDialog::on_chatBubble(bool unread)
{
    ui->ChatButton->setStyleSheet(imageSetStyle(unread ? QStringLiteral("bt_chat_active") : QStringLiteral("bt_chat")));
}

// The sharing, video and chat buttons keep their place in the row; what they
// do comes with those controls. Until then a press outside a meeting still
// leads back to the sign-in dialog like every meeting control.
void KelmoraConferenceHomeDialog::on_PlayButton_clicked()
{
    closeTransientPopups();
    // meetingCheck() comes first because it also opens the login dialog, which a press without a
    // meeting should do whatever the quit flag says.
    if (meetingCheck() && !quitInProgress)
        toggleScreenShare();
}

void KelmoraConferenceHomeDialog::on_ChatButton_clicked()
{
    HOME_LOG(INFO, "on_ChatButton_clicked");
    closeTransientPopups();
    setPlainChatButton();
    if (meetingControlMayAct("Meeting quit in progress..."))
        toggleChatPanel();
}

void KelmoraConferenceHomeDialog::on_PreferencesButton_clicked()
{
    closeTransientPopups();
    // Preferences can start a logout or change the connection, so they stay closed while a login
    // or a quit is under way.
    if (requestInProgress() || quitInProgress)
        return;
    if (customizeConfCallDialog) {
        sendMeetingNotifications();
        closeWindow(customizeConfCallDialog);
    }
    if (conferenceCallInfoDialog)
        on_destroyConferenceCallInfo();
    // The dialog is built at the first press and reused until it asks to be destroyed, so its
    // signals are connected once per dialog.
    if (!preferencesDialog) {
        preferencesDialog = new PreferencesDialog(alertParent());
        // Queued, so the logout begins only after the dialog's own code that sent the signal has
        // returned.
        connect(preferencesDialog, &PreferencesDialog::sig_initiateLogout, this,
                &KelmoraConferenceHomeDialog::on_preferenceLogout, Qt::QueuedConnection);
        connect(preferencesDialog, &PreferencesDialog::sig_logoutComplete, this,
                &KelmoraConferenceHomeDialog::on_logoutComplete, Qt::QueuedConnection);
        connect(preferencesDialog, &PreferencesDialog::sig_updateConnectionSettings, conference,
                &KelmoraConference::changeProxySettings);
        connect(preferencesDialog, &PreferencesDialog::sig_destroyPreferenceDialog, this, [this] {
            preferencesDialog->hide();
            // The dialog is still inside its own signal here, so it must not be deleted on the
            // spot. Clearing the pointer at once makes the next press build a new dialog even
            // before the old one is gone.
            preferencesDialog->deleteLater();
            preferencesDialog = nullptr;
        });
    }
    preferencesDialog->setDialogPosition();
    // Modality takes effect only when a window is shown, so it is set before show(). Unlike
    // exec(), show() returns at once and starts no nested event loop.
    preferencesDialog->setModal(true);
    preferencesDialog->show();
    preferencesDialog->raise();
    preferencesDialog->activateWindow();
}

// --- controller state -----------------------------------------------------------

bool KelmoraConferenceHomeDialog::isLoggedin() const
{
    // Being logged in means here that a meeting is running, not merely that an account is known.
    return conference->isMeetingRunning();
}

bool KelmoraConferenceHomeDialog::requestInProgress() const
{
    return conference->isLoginInProgress();
}

bool KelmoraConferenceHomeDialog::isConferenceCallActive() const
{
    const ConferenceInfo *info = conference->getConferenceInfo();
    // The details may be missing, so the pointer is tested before IsRunning is read. A host
    // participant ID of 0 counts as no call.
    return isLoggedin() && info && info->IsRunning && conference->getConferenceHostParticipantID() != 0;
}

// True only when the panel shows an ID and the controller has a running meeting. On false the
// caller must do nothing more, as the login dialog may already be opening.
bool KelmoraConferenceHomeDialog::meetingCheck()
{
    if (!ui->MeetingID->text().isEmpty() && isLoggedin())
        return true;
    // A login already under way gets no second dialog; the press then has no effect.
    if (!requestInProgress())
        displayLoginDialog();
    return false;
}

void KelmoraConferenceHomeDialog::closeTransientPopups()
{
    on_closeHangupCall();
}
