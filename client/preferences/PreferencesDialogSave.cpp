// Change tracking, the error banner, Save, Cancel, Close and the window's
// buttons that are not page editors (quick tour, log submission, Logout).

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "AlertDialog.h"
#include "AudioRecorder.h"
#include "CrashLogReporter.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "PreferencesLog.h"
#include "PreloaderDialog.h"
#include "QuickTourDialog.h"
#include "Utilities.h"

#include <QFile>
#include <QSettings>
#include <QTimer>

namespace {

// A tooltip takes its style from the sheet of the widget it belongs to, so saveStyle appends this
// rule to every sheet it builds.
const char kToolTip[] =
    "QToolTip{background:white;border-style:solid;border-width: 1px;border-color: black;color:black;}";

// The arguments are picture names without path or extension: "save_pref" becomes
// :/Images/images/save_pref.png. The three are filled into %1, %2 and %3 in one call.
QString saveStyle(const char *normal, const char *pressed, const char *hover)
{
    return QStringLiteral("QPushButton{border:none;background-image:url(:/Images/images/%1.png);background-repeat:no-repeat;"
                          "background-position:center center;}QPushButton:pressed{background-image:url(:/Images/images/%2.png);}"
                          "QPushButton:hover{background-image:url(:/Images/images/%3.png);}")
               .arg(QLatin1String(normal), QLatin1String(pressed), QLatin1String(hover)) +
           QLatin1String(kToolTip);
}

// These declarations have no selector and apply to the widget they are set on. setStyleSheet
// replaces the whole sheet, so setEditBorder has to add the font again each time.
const char kEditNormal[] = "color: #443e6e;border: 1px solid #dbd8e3;border-radius:3px;";
const char kEditError[] = "color: #443e6e;border: 1px solid #ee4b82;border-radius:3px;";

} // namespace

// Sets the look and the enabled state of Save together. on_closeButton_clicked reads that enabled
// state as a sign of unsaved work, so this must be called with false before a close that should
// not prompt.
void PreferencesDialog::setSaveLook(bool changed)
{
    ui->saveButton->setStyleSheet(changed ? saveStyle("save_pref", "save_pressed", "save_pref_hover")
                                          : saveStyle("save_pref_disabled", "save_pref_disabled", "save_pref_disabled"));
    ui->saveButton->setToolTip(QStringLiteral("Save"));
    ui->saveButton->setEnabled(changed);
    ui->cancelButton->setToolTip(QStringLiteral("Cancel"));
    ui->cancelButton->setEnabled(true);
    // Without changes there is nothing to confirm, so the text goes as well; a validation message
    // written just before is also removed here.
    if (!changed) {
        ui->confirmationLabel->clear();
        ui->confirmationLabel->hide();
    }
}

// Marks one page and turns on the shared Save button. The mark decides which savers run; the
// confirmation label is shown with whatever text it already holds.
void PreferencesDialog::markChanged(Page page)
{
    setSaveLook(true);
    ui->confirmationLabel->show();
    m_changed[page] = true;
}

void PreferencesDialog::setEditBorder(QWidget *edit, bool error)
{
    // The edits keep the page's 14 px Arial under either border.
    edit->setStyleSheet(QLatin1String(error ? kEditError : kEditNormal) + QStringLiteral("font: 14px \"Arial\";"));
}

// In the error state border and text share one colour, #ee4b82; otherwise the text is #8475a1 and
// the border the paler #dbd8e3.
void PreferencesDialog::setSelectorLook(QPushButton *selector, bool error)
{
    const char *colour = error ? "#ee4b82" : "#8475a1";
    const char *border = error ? "#ee4b82" : "#dbd8e3";
    selector->setStyleSheet(QStringLiteral("QPushButton{background:white;text-align:left;padding-left:16px;"
                                           "border:1px solid %1;border-radius:3px;color:%2;font: 14px \"Arial\";}")
                                .arg(QLatin1String(border), QLatin1String(colour)));
}

// Rebuilds everything that depends on the four error strings, in three steps: the banner for the
// page on show, the list of failing tabs, and the Save button. Callers set or clear their error
// string first and then call this.
void PreferencesDialog::updateValidationErrorMessage()
{
    QString banner;
    if (!ui->audioFrame->isHidden())
        banner += audioVideoError;
    if (!ui->securityFrame->isHidden())
        banner += securityError;
    if (!ui->conferenceFrame->isHidden())
        banner += conferenceError;
    if (!ui->connectionFrame->isHidden())
        banner += connectionError;

    if (!banner.isEmpty()) {
        ui->errorFrame->show();
        ui->errorBannerLbl->setText(banner);
        ui->errorFrame->raise();
        ui->errorBannerLbl->show();
        ui->errorBannerLbl->raise();
        // isVisible() also needs the window itself to be on screen, whereas the isHidden() tests
        // above look only at the frame's own flag. Before the window is shown, a banner text can
        // therefore be set without any field being coloured.
        if (ui->securityFrame->isVisible()) {
            setEditBorder(ui->securityPasswordEdit, true);
        } else if (ui->conferenceFrame->isVisible()) {
            if (ui->customConferenceSettings->isChecked())
                setEditBorder(ui->customTextEdit, true);
        } else if (ui->connectionFrame->isVisible()) {
            // The two arrays run in parallel: fields[i] is the error flag of edits[i], so an entry
            // added to or moved in one must be matched in the other.
            const Field fields[] = {HostField, PortField, UserField, PasswordField};
            QLineEdit *edits[] = {ui->connectionHostEdit, ui->connectionPortEdit, ui->connectionUserNameEdit,
                                  ui->connectionPwdEdit};
            for (int i = 0; i < 4; ++i)
                if (fieldError[fields[i]])
                    setEditBorder(edits[i], true);
        } else if (ui->audioFrame->isVisible()) {
            // Each selector is set from its own flag, in both directions, so a device that works
            // again loses the error look while another still fails. A failing device also has its
            // level bar put to zero.
            setSelectorLook(ui->microphonePushButton, fieldError[MicrophoneField]);
            if (fieldError[MicrophoneField])
                setLevelImage(ui->microphoneLevel, 0);
            setSelectorLook(ui->speakerPushButton, fieldError[SpeakerField]);
            ui->playButton->setEnabled(!fieldError[SpeakerField]);
            if (fieldError[SpeakerField]) {
                setPlayLook(false);
                setLevelImage(ui->speakerLevel, 0);
            }
            setSelectorLook(ui->cameraPushButton, fieldError[CameraField]);
            if (fieldError[CameraField]) {
                ui->cameraStartingLabel->hide();
                ui->noCameraLabel->show();
                ui->noCameraLabel->raise();
            } else {
                ui->noCameraLabel->hide();
            }
        }
    } else {
        hideValidationErrorMessage();
    }

    // The list names failing tabs whether or not they are on show, so the user learns of errors on
    // other pages that the banner leaves out.
    QStringList names;
    if (!securityError.isEmpty())
        names << QStringLiteral("Security Tab");
    if (!conferenceError.isEmpty())
        names << QStringLiteral("Conference Settings Tab");
    if (!connectionError.isEmpty())
        names << QStringLiteral("Connection Tab");
    if (!audioVideoError.isEmpty())
        names << QStringLiteral("Audio-Video Settings Tab");
    if (names.isEmpty()) {
        ui->confirmationLabel->clear();
        ui->confirmationLabel->hide();
    } else {
        QString text = names.join(QStringLiteral(", "));
        // With errors on Security and Connection the text begins "Security Tab, Connection Tab
        // have validation errors."; a single tab gets the singular wording.
        if (names.size() == 1) {
            text += QStringLiteral(" has validation error.") + QStringLiteral("\n Please fix the issue and try again or cancel.");
        } else {
            text += QStringLiteral(" have validation errors.") + QStringLiteral("\n Please fix the issues and try again or cancel.");
            ui->confirmationLabel->setFont(QFont(QStringLiteral("Arial"), 12));
            // The form's style sheet names a pixel font; the point size must win.
            ui->confirmationLabel->setStyleSheet(QStringLiteral("font: 12pt \"Arial\";color:#251f4a;"));
        }
        ui->confirmationLabel->setText(text);
        ui->confirmationLabel->show();
    }
    // Runs last because, with no page marked, it disables Save and also hides the label filled
    // above. The list of tabs thus stays only while some page has unsaved changes.
    resetSaveCancelButtons();
}

void PreferencesDialog::hideValidationErrorMessage()
{
    // With no banner on screen the borders and selectors are left as they are, so callers may call
    // this at any time.
    if (!ui->errorBannerLbl->isVisible())
        return;
    ui->errorBannerLbl->hide();
    ui->errorFrame->hide();
    if (ui->securityFrame->isVisible()) {
        setEditBorder(ui->securityPasswordEdit, false);
    } else if (ui->conferenceFrame->isVisible()) {
        if (ui->customConferenceSettings->isChecked())
            setEditBorder(ui->customTextEdit, false);
    } else if (ui->connectionFrame->isVisible()) {
        for (QLineEdit *edit : {ui->connectionHostEdit, ui->connectionPortEdit, ui->connectionUserNameEdit, ui->connectionPwdEdit})
            setEditBorder(edit, false);
    } else if (ui->audioFrame->isVisible()) {
        ui->playButton->setEnabled(true);
        setSelectorLook(ui->microphonePushButton, false);
        setSelectorLook(ui->speakerPushButton, false);
        setSelectorLook(ui->cameraPushButton, false);
    }
}

// Only ever turns Save off: a single marked page is enough to leave the buttons untouched, since
// Save serves all pages.
void PreferencesDialog::resetSaveCancelButtons()
{
    for (bool changed : m_changed)
        if (changed)
            return;
    setSaveLook(false);
}

// --- Save --------------------------------------------------------------------------

void PreferencesDialog::on_saveButton_clicked()
{
    // None means that no marked page was found, Stored that at least one was saved and none
    // refused, Refused that a saver returned false.
    enum { None, Stored, Refused } outcome = None;
    // Handles one page: skips it if unmarked, otherwise calls its saver and on success drops the
    // mark and clears its errors. After a refusal the later pages are not tried, yet pages already
    // stored stay stored. If Audio and Security are marked and Security refuses, Audio is saved
    // and unmarked, Sharing is not reached, and the next Save starts again with Security.
    auto run = [&](Page page, auto saver, auto onSuccess) {
        if (outcome == Refused || !m_changed[page])
            return;
        if (!(this->*saver)()) {
            outcome = Refused;
            return;
        }
        m_changed[page] = false;
        onSuccess();
        outcome = Stored;
    };
    // The order of these calls decides which page's refusal stops the rest. The savers fill the
    // error strings themselves; the lambdas clear them only after success.
    run(AudioPage, &PreferencesDialog::saveComputerAudioData, [this] {
        audioVideoError.clear();
        fieldError[MicrophoneField] = fieldError[SpeakerField] = fieldError[CameraField] = fieldError[ImageSizeField] = false;
    });
    run(VideoPage, &PreferencesDialog::saveComputerVideoData,
        [this] { fieldError[CameraField] = fieldError[ImageSizeField] = false; });
    run(ConferencePage, &PreferencesDialog::saveConferenceSettingsTabData, [this] { conferenceError.clear(); });
    run(ConnectionPage, &PreferencesDialog::saveConnectionTabData, [this] {
        connectionError.clear();
        fieldError[HostField] = fieldError[PortField] = fieldError[UserField] = fieldError[PasswordField] = false;
    });
    run(ProfilePage, &PreferencesDialog::saveProfileTabData, [] {});
    run(SecurityPage, &PreferencesDialog::saveSecurityTabData, [this] { securityError.clear(); });
    run(SharingPage, &PreferencesDialog::saveScreenSharingTabData, [] {});

    if (outcome == Refused) {
        updateValidationErrorMessage();
        // The refusing page keeps its mark, so Save keeps its changed look.
        setSaveLook(true);
        ui->confirmationLabel->show();
        return;
    }
    // Save can be enabled with no page marked, for example after a box was ticked and unticked
    // again: the first click enabled the button, the second only took the mark back. The button is
    // then just switched off and the window stays open.
    if (outcome == None) {
        setSaveLook(false);
        return;
    }
    // Sent once after all pages are stored, so the controller gets the combined result; a refusal
    // above returns before anything is sent.
    if (controller->isMeetingRunning())
        sendMeetingSettings();
    // Must come before the close request, which would take an enabled Save button for unsaved
    // changes and open the prompt.
    setSaveLook(false);
    on_closeButton_clicked();
}

void PreferencesDialog::sendMeetingSettings()
{
    controller->sendMeetingConferenceSettings(meetingCustomInfo, conferencePreference, accountSetting);
}

// --- Cancel and Close ----------------------------------------------------------------

void PreferencesDialog::on_cancelButton_clicked()
{
    ui->confirmationLabel->hide();
    if (!ui->tabAudioSetup->isHidden() && controller->isVOIPEnabled()) {
        stopMicrophoneTest();
        on_playbackComplete();
    }
    // During a meeting the pages are filled again from the stored and current values, which
    // discards the edits. Without a meeting only errors and marks are reset.
    if (controller->isMeetingRunning()) {
        if (controller->isVOIPEnabled() || controller->isVideoCallEnabled())
            getComputerAudioDefaultSettings();
        loadConferenceSettingsTabData();
        loadConnectionTabData();
        loadProfileTabData();
        loadSecurityTabData();
        loadScreenSharingTabData();
    }
    audioVideoError.clear();
    conferenceError.clear();
    connectionError.clear();
    securityError.clear();
    for (bool &mark : fieldError)
        mark = false;
    hideValidationErrorMessage();
    // The marks are cleared after the reload, because setting widgets above can fire change slots
    // that mark pages again. Save is switched off next, so that the close request finds nothing
    // pending.
    for (bool &mark : m_changed)
        mark = false;
    setSaveLook(false);
    on_closeButton_clicked();
}

QString PreferencesDialog::bgrpAssetPath(const QString &file) const
{
    return utilities->getApplicationDataFolderPath() + QStringLiteral("/bgrp/assets/") + file;
}

void PreferencesDialog::on_closeButton_clicked()
{
    // The backup of the custom picture goes only when the window really
    // closes: a Cancel after "keep editing" must still be able to restore it.
    bool pending = ui->saveButton->isEnabled();
    for (bool changed : m_changed)
        pending = pending || changed;
    if (pending) {
        showUnsavedChangesPrompt();
        return;
    }
    closePreferences();
}

void PreferencesDialog::on_closeButton_pressed() { on_closeButton_clicked(); }

void PreferencesDialog::showUnsavedChangesPrompt()
{
    // A press and the click that follows both request a close, so the second request must find the
    // first prompt and leave it alone.
    if (unsavedPrompt)
        return;
    unsavedPrompt = new AlertDialog(this, 164, 395);
    unsavedPrompt->setTitle(QString());
    unsavedPrompt->setDescription(QStringLiteral("You have unsaved changes. \nwould you like to save or cancel them?"));
    unsavedPrompt->isCenterButton(false);
    unsavedPrompt->setPos(1, x(), y(), width(), height());
    unsavedPrompt->setSaveCloseButtons();
    unsavedPrompt->setModal(true);
    // Accept saves and closes, reject closes without saving, and Escape only removes the prompt,
    // leaving the window open with its edits.
    connect(unsavedPrompt, &QDialog::accepted, this, &PreferencesDialog::on_saveCloseButton);
    connect(unsavedPrompt, &QDialog::rejected, this, &PreferencesDialog::on_cancelCloseButton);
    connect(unsavedPrompt, &AlertDialog::sig_handleEscKeyOnAlert, this, &PreferencesDialog::on_handleEscKeyOnAlert);
    unsavedPrompt->show();
}

// Takes the pointer by reference and nulls it, which lets the "already open" checks pass next
// time. The alert is disconnected before it is hidden so that it cannot call back, and deleted
// later because this often runs inside one of its own signals.
void PreferencesDialog::disposeAlert(QPointer<AlertDialog> &alert)
{
    if (!alert)
        return;
    alert->disconnect(this);
    alert->hide();
    alert->deleteLater();
    alert = nullptr;
}

void PreferencesDialog::on_saveCloseButton()
{
    // The prompt goes first, since the save can lead to another close request and
    // showUnsavedChangesPrompt does nothing while a prompt exists.
    disposeAlert(unsavedPrompt);
    // Save closes the window itself when every page was stored.
    on_saveButton_clicked();
    // Covers the save that found no marked page: it disables Save and hides the label but does not
    // close. After a refusal the label is shown and Save enabled, so the window stays; after a
    // successful save it is no longer visible and this is skipped.
    if (ui->confirmationLabel->isHidden() && isVisible() && !ui->saveButton->isEnabled())
        closePreferences();
}

void PreferencesDialog::on_cancelCloseButton()
{
    disposeAlert(unsavedPrompt);
    // Closes directly rather than through on_closeButton_clicked, because the marks are still set
    // and would bring the prompt back.
    closePreferences();
}

void PreferencesDialog::on_handleEscKeyOnAlert() { disposeAlert(unsavedPrompt); }

void PreferencesDialog::closePreferences()
{
    // The close button runs the close request on press and again on click:
    // the owner must hear of the end once, or it deletes the window twice.
    if (closing)
        return;
    // Set before the teardown, so a close request that arrives while it runs returns at once.
    closing = true;
    QFile::remove(bgrpAssetPath(QStringLiteral("custom-bg-bk.png")));
    if (!ui->tabAudioSetup->isHidden() && controller->isVOIPEnabled())
        on_playbackComplete();
    stopWindowCamera();
    stopMicrophoneTest();
    if (deviceStatusTimer) {
        deviceStatusTimer->stop();
        deviceStatusTimer->deleteLater();
        deviceStatusTimer = nullptr;
    }
    // Sent after playback, camera, microphone test and timer have been stopped, so the receiver
    // finds no device work still running for this window.
    emit sig_destroyPreferenceDialog();
    close();
}

// --- quick tour --------------------------------------------------------------------

void PreferencesDialog::on_quickTourShowNow_clicked()
{
    // The tour is created once and reused until on_closeQuickTourDialog nulls the pointer;
    // connecting only on creation keeps each signal from being handled twice.
    if (!quickTour) {
        quickTour = new QuickTourDialog(this);
        connect(quickTour, &QuickTourDialog::sig_updateQuickTourSetting, this, &PreferencesDialog::on_updatedQuickTourSetting);
        connect(quickTour, &QuickTourDialog::sig_closeQuickTourDialog, this, &PreferencesDialog::on_closeQuickTourDialog);
    }
    quickTour->setModal(true);
    quickTour->show();
    quickTour->setShowOnStartChecked(ui->profileShowQuickTourOnStartupChk->isChecked());
}

void PreferencesDialog::on_updatedQuickTourSetting(bool checked)
{
    // The profile mark follows the user's clicks on the page only.
    ui->profileShowQuickTourOnStartupChk->setChecked(checked);
}

void PreferencesDialog::on_closeQuickTourDialog()
{
    if (!quickTour)
        return;
    quickTour->hide();
    quickTour->deleteLater();
    quickTour = nullptr;
}

// --- log submission ----------------------------------------------------------------

void PreferencesDialog::on_sendLogsButton_clicked()
{
    PREF_LOG(2, "on_sendLogsButton_clicked");
    MakeWindowTopmost(winId(), 2);
    // One reporter at a time: a second click while it is open only repeats the call above.
    if (logReporter)
        return;
    logReporter = new CrashLogReporter(this);
    logReporter->setModal(true);
    connect(logReporter, &CrashLogReporter::sig_destroyCrashDialog, this, &PreferencesDialog::on_destroyLogReporter);
    logReporter->show();
    logReporter->raise();
    logReporter->activateWindow();
}

void PreferencesDialog::on_destroyLogReporter(bool sent, bool succeeded)
{
    PREF_LOG(2, "on_destroyLogReporter [%d][%d]", sent ? 1 : 0, succeeded ? 1 : 0);
    // The reporter is hidden and its pointer cleared before the result message, whose exec() runs
    // an event loop of its own and returns only when the user closes it.
    if (logReporter) {
        logReporter->disconnect(this);
        logReporter->hide();
        logReporter->deleteLater();
        logReporter = nullptr;
    }
    if (sent) {
        AlertDialog result(this);
        result.setTitle(QString());
        result.setImage(succeeded ? ALERT_INFO : ALERT_WARNING);
        result.setDescription(succeeded ? QStringLiteral("Log submitted successfully") : QStringLiteral("Log submission failed"));
        result.isCenterButton(true);
        result.setPos(1, x(), y(), width(), height());
        result.setModal(true);
        result.exec();
    }
    // Undoes the window state set in on_sendLogsButton_clicked, and waits until the result message
    // is gone.
    MakeWindowTopmost(winId(), 0);
}

// --- Logout ------------------------------------------------------------------------

void PreferencesDialog::on_tabLogoutButton_clicked()
{
    // A missing key counts as true, so the confirmation appears unless it was switched off. When
    // it is off, the logout starts at once through the same handler as the OK button.
    const QVariant show = DialogSupport::settings()->value(QStringLiteral("ShowEndMeetingDialog"), true);
    if (!show.toBool()) {
        on_endMeetingDlgOKBtnPressed();
        return;
    }
    if (endMeetingAlert)
        return;
    const QString description = QStringLiteral("You are about to end this meeting \nfor all attendees.");
    endMeetingAlert = new AlertDialog(this, 0, 0);
    endMeetingAlert->setTitle(QStringLiteral("End this meeting?"));
    endMeetingAlert->setImage(ALERT_WARNING);
    endMeetingAlert->setDescription(description);
    endMeetingAlert->setPos(1, x(), y(), width(), height());
    endMeetingAlert->isCenterButton(false);
    endMeetingAlert->setModal(true);
    PREF_LOG(2, "%s", description.toUtf8().constData());
    // OK is queued so that its handler, which hides this window and starts the logout, runs from
    // the event loop after the alert has finished emitting. Cancel only removes the alert and can
    // run directly.
    connect(endMeetingAlert, &QDialog::accepted, this, &PreferencesDialog::on_endMeetingDlgOKBtnPressed, Qt::QueuedConnection);
    connect(endMeetingAlert, &QDialog::rejected, this, &PreferencesDialog::on_endMeetingDlgCancelBtnPressed);
    endMeetingAlert->show();
}

void PreferencesDialog::on_endMeetingDlgOKBtnPressed()
{
    // Does nothing when the confirmation was skipped, as there is no alert then.
    disposeAlert(endMeetingAlert);
    hide();
    preloader->show();
    preloader->activateWindow();
    preloader->raise();
    preloader->moveBelow(parentWidget());
    stopMicrophoneTest();
    // The pointer is nulled along with the timer, so closePreferences can run later without
    // stopping it a second time.
    if (deviceStatusTimer) {
        deviceStatusTimer->stop();
        deviceStatusTimer->deleteLater();
        deviceStatusTimer = nullptr;
    }
    stopWindowCamera();
    // Comes last, once the window is hidden and its microphone test, timer and camera are stopped.
    emit sig_initiateLogout();
}

void PreferencesDialog::on_endMeetingDlgCancelBtnPressed() { disposeAlert(endMeetingAlert); }
