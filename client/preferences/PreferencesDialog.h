/*
 * Declares a dialog that keeps working choices beside the stored settings and turns clicks, device
 * reports and camera frames into change marks, error flags and a live preview. A typical page
 * pairs a loader with a method that updates its change state and a saver. Camera requests go out
 * through PreferencesMediaLink and come back to two sets of slots, one for the streaming camera
 * and one for the preview camera; two ids in the settings decide which set drives the picture. A
 * failure raises a flag in fieldError before the error display is updated, and the next usable
 * frame lowers it again.
 */
#pragma once

#include "KelmoraConferenceOperations.h"
#include "PreferencesMediaLink.h"
#include "tandrel/RestTypes.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class PreferencesDialog;
}

class AlertDialog;
class AudioPlayer;
class AudioRecorder;
class Bg_change;
class CrashLogReporter;
class KelmoraConference;
class PreferencesMediaLink;
class PreloaderDialog;
class QAbstractButton;
class QButtonGroup;
class QFrame;
class QListWidgetItem;
class QPushButton;
class QTimer;
class QuickTourDialog;
class Utilities;

// What the camera lookup answers for an identifier no connected camera has.
inline constexpr char kCameraNotAvailable[] = "CAMERA_NOT_AVAILABLE";

// Names one error per call and cannot be combined as bits: MICROPHONE_ERROR | SPEAKER_ERROR is 1 |
// 2 = 3, which is CAMERA_ERROR. The values also differ from the Field indices, so they must not be
// used to index fieldError.
enum eDeviceErrorType {
    MICROPHONE_ERROR = 1,
    SPEAKER_ERROR = 2,
    CAMERA_ERROR = 3,
    AUDIO_DEVICES_ERROR = 4,
    IMAGE_SIZE_ERROR = 8,
};

// The settings window of the main program: seven pages in a tab column, each
// loaded from the stores at construction and written only by Save. The home
// window owns it (see KelmoraConferenceHomeDialog::on_PreferencesButton_clicked)
// and destroys it on sig_destroyPreferenceDialog. GUI thread only.
class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // `media` is not owned; without one the window takes the session
    // controller's (ControllerMediaLink).
    explicit PreferencesDialog(QWidget *parent, PreferencesMediaLink *media = nullptr);
    ~PreferencesDialog() override;

    void setDialogPosition();
    bool isProfilePageVisible() const;
    void bringToFront();
    void updateAudioVideoLayout();

    // Where the background import takes its file from; the platform's
    // open-file dialog when unset.
    void setBackgroundFileChooser(std::function<QString()> chooser);

    // Change marks, in the order of the Save procedure's savers.
    enum Page { AudioPage, VideoPage, ConferencePage, ConnectionPage, ProfilePage, SecurityPage, SharingPage, PageCount };
    // The index is not checked: AudioPage to SharingPage (0 to 6) are valid, while PageCount is
    // the array's length and lies one past its end.
    bool isPageChanged(Page page) const { return m_changed[page]; }

signals:
    void sig_updateCustomizeData();
    void sig_initiateLogout();
    void sig_logoutComplete();
    void sig_logoutDone();
    void sig_updateConnectionSettings();
    void sig_destroyPreferenceDialog();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private slots:
    // Navigation.
    void on_tabAudioSetup_clicked();
    // Slots named on_object_signal follow the pattern Qt connects by name when a form's setupUi
    // runs. Renaming a widget in the form or the slot here still compiles, but such a connection
    // is then lost with no more than a run-time warning.
    void on_tabConferenceSettings_clicked();
    void on_tabScreenSharingButton_clicked();
    void on_tabConnectionButton_clicked();
    void on_tabSecurityButton_clicked();
    void on_tabMyProfileButton_clicked();
    void on_tabAboutSettingButton_clicked();

    // Save, Cancel, Close and the window's other buttons.
    void on_closeButton_clicked();
    void on_closeButton_pressed();
    void on_hotKeyEvent();
    void on_saveButton_clicked();
    void on_cancelButton_clicked();
    void on_saveCloseButton();
    void on_cancelCloseButton();
    void on_handleEscKeyOnAlert();
    void on_tabLogoutButton_clicked();
    void on_endMeetingDlgOKBtnPressed();
    void on_endMeetingDlgCancelBtnPressed();
    void on_sendLogsButton_clicked();
    void on_destroyLogReporter(bool sent, bool succeeded);
    void on_quickTourShowNow_clicked();
    void on_updatedQuickTourSetting(bool checked);
    void on_closeQuickTourDialog();

    // Screen sharing, profile, security.
    void on_displayHDQualityRadioBtn_clicked();
    void on_displayGoodQualityRadioBtn_clicked();
    void on_displayDisableDesktopBGChk_stateChanged(int state);
    void on_profileShowEndMeetingConfirmationChk_clicked();
    void on_profileShowQuickTourOnStartupChk_clicked();
    void on_profileHighDPIScaleChk_clicked();
    void on_requiredPasswordCheckBox_stateChanged(int state);
    void on_securityPasswordEdit_textChanged(QString text);
    void on_securityVisibilityButton_clicked();

    // Connection.
    void connectionHostTextChanged(QString text);
    void connectionPortTextChanged(QString text);
    void connectionUserTextChanged(QString text);
    void connectionPasswordTextChanged(QString text);
    void showContextMenu(QPoint pos);
    void connectionPwdEditFocusOut();
    void on_connectionSelect_clicked();
    void on_connectionDnArrow_clicked();
    void on_connectionListWidget_itemClicked(QListWidgetItem *item);
    void on_connectionProxyAuthenticationChk_stateChanged(int state);

    // Audio and video devices.
    void on_microphonePushButton_clicked();
    void on_downArrowMic_clicked();
    void on_microphoneList_itemClicked(QListWidgetItem *item);
    void on_microphoneList_itemPressed(QListWidgetItem *item);
    void on_speakerPushButton_clicked();
    void on_downArrowSpk_clicked();
    void on_speakerList_itemClicked(QListWidgetItem *item);
    void on_speakerList_itemPressed(QListWidgetItem *item);
    void on_audioDeviceStatus();
    void on_audioDeviceVolumeUpdate();
    void on_rememberAVSetting_stateChanged(int state);
    // Setting `setError` raises the error and clearing it takes the error away. The camera code
    // changes the matching fieldError entry before it calls this, so a new caller should keep that
    // order.
    void updateAudioSetupErrorMessage(eDeviceErrorType errorDevice, bool setError, bool noDeviceAvailError);
    void on_cameraPushButton_clicked();
    void on_downloadArrowCamera_clicked();
    void on_cameraList_itemClicked(QListWidgetItem *item);
    void on_cameraList_itemPressed(QListWidgetItem *item);

    // Microphone and speaker tests.
    void on_playButton_clicked();
    void on_playbackComplete();
    void on_microphoneVolume(double level);

    // Camera preview.
    void on_cameraPreviewCaptureStartComplete(bool started);
    void on_cameraPreviewFailure(QString message);
    // Of the two buffers only `frameWithoutBG` is drawn, because the window applies its own
    // working background choice, which may not be saved yet. The pixels are read as four bytes
    // each, in rows without padding.
    void on_displayPreviewFrame(QSharedPointer<unsigned char> frame, QSharedPointer<unsigned char> frameWithoutBG,
                                int width, int height);
    void on_displayFrame(QSharedPointer<unsigned char> frame, QSharedPointer<unsigned char> frameWithoutBG, int width,
                         int height);
    // These slots report on the streaming camera, their Preview namesakes on the separate preview
    // camera. Both sets can fire while the window is open, and the set that does not feed the
    // preview is ignored.
    void on_cameraCaptureStartComplete(bool started);
    void on_cameraCaptureStopComplete();
    void on_cameraFailure(QString message);
    void on_invalidCameraFormat();
    void on_cameraPreviewCaptureStopComplete();
    void on_invalidPreviewCameraFormat();

    // Conference settings.
    void on_myConferenceSetting_clicked();
    void on_customConferenceSettings_clicked();
    void on_noneRequestCheckBox_clicked();
    void on_nameRequestCheckBox_clicked();
    void on_nameCompanyRequestCheckBox_clicked();
    void on_audioToneCheckBox_clicked();
    void on_namesHostCheckBox_clicked();
    void on_namesAllCheckBox_clicked();
    void on_silenceCheckBox_clicked();
    void on_audioToneExit_clicked();
    void on_namesHostExit_clicked();
    void on_namesAllExit_clicked();
    void on_silenceExit_clicked();
    void on_callStartHostJoin_clicked();
    void on_callStartWhencallJoins_clicked();
    void on_dialOutCheckbox_clicked();
    void on_displayTollFreeCheckbox_clicked();
    void on_muteAllCheckBox_clicked();
    void on_chatToHostOnlyCheckBox_clicked();
    void on_dndParticipantCount_clicked();
    void on_hostJoinedAnnouncement_clicked();
    void on_hostLeftAnnouncement_clicked();
    void on_customTextEdit_textChanged();

private:
    // Frame and navigation.
    void applyRunTimeLooks();
    void arrangeTabs(bool meetingRunning, bool screenShareActive, bool audioCallRunning);
    void applyMeetingDeviceRules();
    void updateTabAccessInfo();
    void switchToPage(int target);
    void setPageActive(int page, bool active);
    void setAudioSetupTabActive(bool active);
    void setConferenceSettingsTabActive(bool active);
    void setScreenSharingTabActive(bool active);
    void setConnectionTabActive(bool active);
    void setSecurityTabActive(bool active);
    void setMyProfileTabActive(bool active);
    void setAboutTabActive(bool active);
    void showAboutInfo();
    void setKeyboardOrder(int page);
    void setTabLook(QPushButton *tab, const QString &image, bool active, const QString &tip);
    bool isScreenShareActive() const;
    bool isVideoStarted() const;

    // Change tracking, Save, Cancel, Close.
    void markChanged(Page page);
    void setSaveLook(bool changed);
    void updateValidationErrorMessage();
    void hideValidationErrorMessage();
    void resetSaveCancelButtons();
    void closePreferences();
    void sendMeetingSettings();
    void showUnsavedChangesPrompt();
    void disposeAlert(QPointer<AlertDialog> &alert);
    void setEditBorder(QWidget *edit, bool error);
    void setSelectorLook(QPushButton *selector, bool error);
    // An empty file name is also passed, to give BackgroundStrip its asset location.
    QString bgrpAssetPath(const QString &file) const;

    // Pages.
    void loadProfileTabData();
    void loadScreenSharingTabData();
    void loadSecurityTabData();
    void updateProfileChangeState();
    void updateScreenSharingChangeState();
    void updateSecurityChangeState();
    bool saveProfileTabData();
    bool saveScreenSharingTabData();
    bool saveSecurityTabData();

    void loadConnectionTabData();
    void updateConnectionChangeState();
    bool saveConnectionTabData();
    void connectionFieldFailed(int field, const QString &message);
    void credentialTextChanged(class QLineEdit *edit, int field, const QString &text, int limit, const char *tooLong);
    void setProxyTypeControls(bool proxyChosen);

    void loadConferenceSettingsTabData();
    bool saveConferenceSettingsTabData();
    void updateConferenceSettingsChangeState();
    void applyRollCallRequest();
    void placeConferenceCheckBoxes(bool customText);

    void getComputerAudioDefaultSettings();
    void updateAudioChangeState();
    // `forceMark` covers what comparing names cannot see: a custom picture replaced under the same
    // file name leaves type and image equal to the saved ones, yet has to count as a change.
    void updateVideoChangeState(bool forceMark);
    bool saveComputerAudioData();
    // Returns true in every case; a camera that cannot be found does not stop the save.
    bool saveComputerVideoData();
    void fillDeviceList(class QListWidget *list, bool input);
    void pollCameras();
    void logAudioDevices();
    void followComputerAudioAvailability();
    // Answers kCameraNotAvailable, not an empty string, when no camera matches, so callers that
    // show or store the result must expect that text.
    QString cameraNameById(const QString &id) const;
    void toggleList(class QListWidget *list);
    void sizeList(class QListWidget *list);
    QString fitted(const QString &name, QWidget *showing, QWidget *widthOf) const;
    void setLevelImage(QPushButton *bar, int n);

    void startMicrophoneTest();
    void stopMicrophoneTest();
    void startSpeakerTest();
    void setPlayLook(bool playing);
    bool isSpeakerTestPlaying() const;

    // Answers from the stored ids, not from selectedCameraID. Code that writes either id therefore
    // changes the routing of the very next frame, start or stop.
    bool isPreviewOnStreamingCamera() const;
    void startCameraPreview();
    void stopCameraPreview();
    // Stronger than stopCameraPreview: it also asks the preview capture to stop when
    // cameraPreviewState says that nothing is running.
    void stopWindowCamera();
    void showCameraStartingAnimation();
    void removeCameraStartingAnimation();
    void clearPreviewScene();
    // The first flag says which camera the report came from, the second whether its picture format
    // was refused, which additionally sets cameraNotSupported.
    void cameraFailed(bool onStreamingCamera, bool formatRefused);

    // Background strip and preview.
    void setupBackgroundList();
    // Takes a borrowed buffer that must hold width * height * 4 bytes and stay alive during the
    // call; nothing keeps the pointer afterwards.
    void handleFrame(unsigned char *pixels, int width, int height);
    // Replaces backgroundRemover for one frame size. On failure the pointer is left null, which
    // handleFrame treats as "show the camera picture".
    void InitializeBG(int width, int height);
    QString preparePreviewBackground(const QString &picture, int width, int height);
    // Besides computing the picture's rectangle, this may resize the preview widgets, so it is not
    // a mere query.
    QRect previewImageRect(int width, int height);
    void showPreviewImage(const QImage &image);

    Ui::PreferencesDialog *ui;
    KelmoraConference *controller = nullptr;
    Utilities *utilities = nullptr;
    PreloaderDialog *preloader = nullptr;
    // The link that the code calls through. It is a plain pointer that frees nothing, and the
    // camera methods test it for null before use.
    PreferencesMediaLink *media = nullptr;
    // Frees the link it holds together with the window; a link handed to the constructor must not
    // be put here, since its owner would free it a second time.
    std::unique_ptr<PreferencesMediaLink> ownMedia;
    QFrame *backgroundFrame = nullptr;
    QPoint dragOffset;

    bool initialised = false;
    // The computer-audio availability the device page's rows are laid out for.
    bool layoutHasComputerAudio = false;
    bool closing = false;
    bool conferenceSettingsEditable = true;
    bool connectionEditable = true;
    bool displayEditable = true;
    bool backgroundReplacementAllowed = false;
    QTimer *deviceStatusTimer = nullptr;
    // 3 means stopped and 1 means started. startCameraPreview acts only on 3 and stopCameraPreview
    // only on 1, which makes repeated calls harmless; another value would block both.
    int cameraPreviewState = 3;

    // Indexed by Page, so a new page must be placed before PageCount to get its own mark.
    bool m_changed[PageCount] = {};
    // Text of the device page's current error. Changing it has no visible effect by itself: the
    // camera code calls updateValidationErrorMessage after setting it.
    QString audioVideoError;
    QString conferenceError;
    QString connectionError;
    QString securityError;
    enum Field { HostField, PortField, UserField, PasswordField, MicrophoneField, SpeakerField, CameraField, ImageSizeField, FieldCount };
    // One flag per field, so errors can end independently: pressing a background tile clears
    // ImageSizeField and leaves a standing CameraField error alone.
    bool fieldError[FieldCount] = {};

    MeetingCustomization meetingCustomInfo;
    ConferencePreference conferencePreference;
    AccountSetting accountSetting;

    QButtonGroup *requestGroup = nullptr;
    QButtonGroup *entryGroup = nullptr;
    QButtonGroup *exitGroup = nullptr;
    QButtonGroup *callStartGroup = nullptr;

    int audioDevCount = 0;
    QList<PreferencesMediaLink::Camera> cameraInfoList;
    // The working choice, which becomes the streaming camera only when the video saver stores it.
    QString selectedCameraID;
    // Tells a refused picture format from other camera failures. handleFrame lowers it along with
    // the camera error once a frame arrives.
    bool cameraNotSupported = false;
    // Doubles as the "animation is showing" flag: it is non-null exactly between showing and
    // removing the animation.
    class QMovie *cameraStartingMovie = nullptr;

    // Background strip: the working choice, the saved one, the remover.
    QString backgroundType = QStringLiteral("None");
    // This default and the one for the type hold only until setupBackgroundList puts the stored
    // values in their place.
    QString backgroundImage = QStringLiteral("none.png");
    // What the working choice is compared with when saving. It must change only after that
    // comparison, or a running video would not be told of the new background.
    QString savedBackgroundType;
    QString savedBackgroundImage;
    // Null until setupBackgroundList has run; setBackgroundFileChooser uses it without a test and
    // so has to come later.
    class BackgroundStrip *strip = nullptr;
    // Set when the selection changes and consumed by the next frame, because a remover cannot be
    // built before the frame's size is known.
    bool rebuildRemover = false;
    // Owned through a plain pointer: InitializeBG deletes the old object before it makes a new
    // one.
    Bg_change *backgroundRemover = nullptr;
    // The size the present remover was built for; a frame of another size forces a rebuild.
    QSize removerFrameSize;
    QSize lastFrameSize;
    class QGraphicsScene *previewScene = nullptr;

    AudioRecorder *audioRecorder = nullptr;
    AudioPlayer *audioPlayer = nullptr;

    // These pointers turn null by themselves when their dialog is destroyed, so they can be tested
    // even if it was deleted elsewhere.
    QPointer<AlertDialog> unsavedPrompt;
    QPointer<AlertDialog> endMeetingAlert;
    QPointer<QuickTourDialog> quickTour;
    QPointer<CrashLogReporter> logReporter;

    // This class can reach private members, so renaming or removing one can break it too.
    friend class PreferencesDialogTestAccess;
};
