// The Audio & Video Setup page: device lists, the device poll, the change
// checks and savers of its audio and video parts, and the microphone and
// speaker tests.

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "AudioInfo.h"
#include "AudioPlayer.h"
#include "AudioRecorder.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "PreferencesLog.h"
#include "PreferencesMediaLink.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>
#include <QTimer>

#include <utility>

namespace {

// A key that was never written reads as an empty string here and as false in storedFlag, which is
// why the loaders test for empty names and ids.
QString stored(const char *key) { return DialogSupport::settings()->value(QLatin1String(key)).toString(); }
bool storedFlag(const char *key) { return DialogSupport::settings()->value(QLatin1String(key)).toBool(); }

// The two looks double as the state of the speaker test: isSpeakerTestPlaying searches the
// button's style for the stop image names. This sheet must therefore never mention those images,
// or an idle button would count as playing.
const char kPlayLook[] =
    "QPushButton {border: none;background-color:transparent;background-image: "
    "url(:/Images/images/ic_play_test_dark.png);background-repeat: no-repeat;background-position: center "
    "center;}QPushButton:pressed{image:url(:/Images/images/ic_play_test_dark_press.png);border:none;}QToolTip{background:"
    "white;border-style:solid;border-width: 1px;border-color: black;text-align:center;font:11px "
    "Arial;color:black;}QPushButton:hover{background-image: url(:/Images/images/ic_play_test_dark_hover.png);}";
// Has to keep at least one of the two image names that isSpeakerTestPlaying looks for; renaming
// the images here means renaming them there too.
const char kStopLook[] =
    "QPushButton {border: none;background-color:transparent;background-image: "
    "url(:/Images/images/ic_stop_test_dark.png);background-repeat: no-repeat;background-position: center "
    "center;}QPushButton:pressed{image:url(:/Images/images/ic_stop_test_dark_hover.png);border:none;}QToolTip{"
    "background:white;border-style:solid;border-width: 1px;border-color: black;font: 11px "
    "Arial;text-align:center;color:black;}QPushButton:hover{background-image: "
    "url(:/Images/images/ic_stop_test_dark_hover.png);}";

// The page error text for a set of device marks.
QString deviceErrorText(bool mic, bool spk, bool cam, bool none, bool cameraNotSupported)
{
    // Packs the marks into one number: microphone adds 1, speaker 2, camera 4. Microphone and
    // camera together give 5, which picks the "Microphone and camera" pair of texts.
    const int key = (mic ? 1 : 0) | (spk ? 2 : 0) | (cam ? 4 : 0);
    switch (key) {
    case 1: return none ? QStringLiteral("No Microphone is available") : QStringLiteral("Selected Microphone is not available");
    case 2: return none ? QStringLiteral("No Speaker is available") : QStringLiteral("Selected Speaker is not available");
    case 4:
        // An empty camera list wins over the "not supported" wording, which is used just when the
        // camera is the single marked device and some camera is still listed.
        if (none)
            return QStringLiteral("No camera is available");
        return cameraNotSupported ? QStringLiteral("Selected camera is not supported")
                                  : QStringLiteral("Selected camera is not available");
    case 3:
        return none ? QStringLiteral("No microphone and speaker is available")
                    : QStringLiteral("Selected microphone and speaker is not available");
    case 5:
        return none ? QStringLiteral("No Microphone and camera is available")
                    : QStringLiteral("Selected Microphone and camera is not available");
    case 6:
        return none ? QStringLiteral("No Speaker and camera is available")
                    : QStringLiteral("Selected Speaker and camera is not available");
    // Key 7, all three devices. Key 0 would land here as well, so the caller checks that at least
    // one mark is set before it asks for a text.
    default:
        return none ? QStringLiteral("No microphone,speaker and camera is available")
                    : QStringLiteral("Selected microphone,speaker and camera is not available");
    }
}

// The text after one device's error has gone; the text itself when the table
// has no entry for it.
QString withoutDevice(const QString &text, eDeviceErrorType device)
{
    // One line of the table: the text now shown, then the text left once the microphone, speaker
    // or camera error goes. A null means that device is not named in the current text.
    struct Row {
        const char *current, *mic, *spk, *cam;
    };
    // The match is by whole string, so every text here must equal the one in deviceErrorText to
    // the letter, including its uneven capitals. Texts that name a single device have no row,
    // because nothing would be left to say after removing it.
    static const Row kRows[] = {
        {"No microphone,speaker and camera is available", "No Speaker and camera is available",
         "No Microphone and camera is available", "No microphone and speaker is available"},
        {"Selected microphone,speaker and camera is not available", "Selected Speaker and camera is not available",
         "Selected Microphone and camera is not available", "Selected microphone and speaker is not available"},
        {"No microphone and speaker is available", "No Speaker is available", "No Microphone is available", nullptr},
        {"Selected microphone and speaker is not available", "Selected Speaker is not available",
         "Selected Microphone is not available", nullptr},
        {"No Microphone and camera is available", "No camera is available", nullptr, "No Microphone is available"},
        {"Selected Microphone and camera is not available", "Selected camera is not available", nullptr,
         "Selected Microphone is not available"},
        {"No Speaker and camera is available", nullptr, "No camera is available", "No Speaker is available"},
        {"Selected Speaker and camera is not available", nullptr, "Selected camera is not available",
         "Selected Speaker is not available"},
    };
    for (const Row &row : kRows) {
        if (text != QLatin1String(row.current))
            continue;
        // Picks the column for the device that recovered. "No Speaker and camera is available"
        // with SPEAKER_ERROR becomes "No camera is available"; AUDIO_DEVICES_ERROR has no column
        // and gives null.
        const char *next = device == MICROPHONE_ERROR ? row.mic : device == SPEAKER_ERROR ? row.spk
                                                              : device == CAMERA_ERROR   ? row.cam
                                                                                         : nullptr;
        // A null column leaves the text as it was, so clearing a device that the message never
        // named changes nothing.
        return next ? QLatin1String(next) : text;
    }
    return text;
}

} // namespace

// --- helpers -----------------------------------------------------------------------------

QString PreferencesDialog::fitted(const QString &name, QWidget *showing, QWidget *widthOf) const
{
    // Measures with the font of the widget that shows the text, but takes the room from widthOf,
    // less 50 pixels. A 250 pixel wide list leaves 200 for the name before it is cut with an
    // ellipsis.
    return showing->fontMetrics().elidedText(name, Qt::ElideRight, widthOf->width() - 50);
}

void PreferencesDialog::sizeList(QListWidget *list)
{
    // Two fixed heights: 33 for one entry or none, 55 for two or more. The width stays as it is.
    list->resize(list->width(), list->count() > 1 ? 55 : 33);
    list->updateGeometry();
}

void PreferencesDialog::setLevelImage(QPushButton *bar, int n)
{
    // n becomes part of the image's file name, so it must be a number for which a picture exists;
    // 0 gives sound_test_300px_0.png, the picture used whenever a test is stopped or a device is
    // lost.
    bar->setStyleSheet(QStringLiteral("QPushButton {border: none;background-image: "
                                      "url(:/Images/images/sound_test_300px_%1.png);background-repeat: "
                                      "no-repeat;background-position: left left;}")
                           .arg(n));
}

// Every entry keeps the device's full name as its data: an elided name is
// only what the list shows.
void PreferencesDialog::fillDeviceList(QListWidget *list, bool input)
{
    // Cleared before the media check, so without a media link the list ends up empty instead of
    // keeping old devices. Callers see that as a count of 0.
    list->clear();
    if (!media)
        return;
    const QList<PreferencesMediaLink::AudioDevice> devices = media->getAudioDevicesList(input);
    for (int i = 0; i < devices.size(); ++i) {
        auto *item = new QListWidgetItem(fitted(devices[i].name, list, list));
        item->setData(Qt::UserRole, devices[i].name);
        list->insertItem(i, item);
    }
}

// Gives the full name behind a selector. The property counts as valid even when it holds an empty
// string, so a selector showing "Select Microphone" yields an empty name, not the placeholder. The
// button's text is used just until setSelectorDevice has run once.
static QString deviceNameOf(QPushButton *selector)
{
    const QVariant full = selector->property("deviceName");
    return full.isValid() ? full.toString() : selector->text();
}

// Text and property are set together so that the name used for opening, comparing and saving a
// device can't drift from the one on the button. Setting the text alone would leave deviceNameOf
// returning the previous device.
static void setSelectorDevice(QPushButton *selector, const QString &fullName, const QString &shown)
{
    selector->setText(shown);
    selector->setProperty("deviceName", fullName);
}

// --- loading -------------------------------------------------------------------------------

void PreferencesDialog::getComputerAudioDefaultSettings()
{
    const bool voip = controller->isVOIPEnabled();
    const bool video = controller->isVideoCallEnabled();
    bool rememberAudio = false;
    bool rememberVideo = false;
    if (voip) {
        rememberAudio = storedFlag("RememberAudioDevice");
        const QString mic = stored("MicDevName");
        const QString spk = stored("SpkDevName");
        // -3 stands in for a missing media link and is handled below exactly like a lookup that
        // returns -3.
        const int micId = media ? media->getDevIDOfDevice(mic, true) : -3;
        const int spkId = media ? media->getDevIDOfDevice(spk, false) : -3;
        // The name is cut to the width of the drop-down list, not of the button, so it reads the
        // same as the entry in the list.
        setSelectorDevice(ui->microphonePushButton, mic, fitted(mic, ui->microphonePushButton, ui->microphoneList));
        setSelectorDevice(ui->speakerPushButton, spk, fitted(spk, ui->speakerPushButton, ui->speakerList));
        ui->microphoneList->hide();
        ui->speakerList->hide();
        audioDevCount = media ? media->getAudioDevCount() : 0;
        PREF_LOG(2, "Microphone - ID : %d  Name: %s", micId, mic.toUtf8().constData());
        PREF_LOG(2, "Speaker    - ID : %d  Name: %s", spkId, spk.toUtf8().constData());
        if (micId == -3 || spkId == -3) {
            // Both stored names are empty, so nothing has been chosen yet. The placeholders go in
            // with an empty device name, which still equals the empty stored names when
            // updateAudioChangeState compares them.
            if (mic.isEmpty() && spk.isEmpty()) {
                ui->playButton->setEnabled(false);
                setSelectorDevice(ui->microphonePushButton, QString(), QStringLiteral("Select Microphone"));
                setSelectorDevice(ui->speakerPushButton, QString(), QStringLiteral("Select Speaker"));
            } else {
                updateAudioSetupErrorMessage(AUDIO_DEVICES_ERROR, true, false);
            }
            setLevelImage(ui->microphoneLevel, 0);
        }
        logAudioDevices();
    }
    if (video) {
        // Stays empty unless a stored id is found below; pollCameras takes an empty id as leave to
        // choose the first camera itself.
        selectedCameraID.clear();
        rememberVideo = storedFlag("RememberVideoDevice");
        const QString id = stored("CameraID");
        const QString name = cameraNameById(id);
        if (id.isEmpty()) {
            ui->noCameraLabel->show();
            ui->noCameraLabel->raise();
            ui->cameraPushButton->setText(QStringLiteral("Select camera"));
        } else if (name == QLatin1String(kCameraNotAvailable)) {
            ui->cameraPushButton->setText(fitted(stored("CameraName"), ui->cameraPushButton, ui->cameraList));
            selectedCameraID = id;
        } else {
            ui->cameraPushButton->setText(fitted(name, ui->cameraPushButton, ui->cameraList));
            DialogSupport::settings()->setValue(QStringLiteral("StreamingCameraID"), id);
            cameraInfoList = media ? media->getCameraList() : QList<PreferencesMediaLink::Camera>();
            // The id is taken over only when the fresh list really contains it, so
            // selectedCameraID doesn't point at a camera the list can't show.
            for (const auto &camera : cameraInfoList)
                if (camera.id == id)
                    selectedCameraID = id;
        }
        PREF_LOG(2, "Camera - ");
        const QList<PreferencesMediaLink::Camera> cameras = media->getCameraList();
        for (int i = 0; i < cameras.size(); ++i)
            PREF_LOG(2, "%d: %s %s ", i, cameras[i].id.toUtf8().constData(), cameras[i].name.toUtf8().constData());
        {
            auto settings = DialogSupport::settings();
            settings->setValue(QStringLiteral("BackgroundReplacementType"), backgroundType);
            settings->setValue(QStringLiteral("BackgroundReplacementImage"), backgroundImage);
        }
        // Cancel puts back the custom picture taken when the window opened.
        const QString custom = bgrpAssetPath(QStringLiteral("custom-bg.png"));
        const QString backup = bgrpAssetPath(QStringLiteral("custom-bg-bk.png"));
        // Without both files the custom picture is left alone.
        if (QFile::exists(custom) && QFile::exists(backup)) {
            // The old file has to go first, since QFile::copy refuses to overwrite an existing
            // target.
            QFile::remove(custom);
            // A backup of zero bytes is not copied back, which leaves no custom picture at all.
            if (QFileInfo(backup).size() != 0)
                QFile::copy(backup, custom);
        }
    }
    // One check box stands for two stored flags and is ticked when either is set. A part that is
    // switched off for this meeting counts as false. Both change checks combine the flags in the
    // same way.
    ui->rememberAVSetting->setChecked(rememberAudio || rememberVideo);
}

// --- the poll ------------------------------------------------------------------------------

void PreferencesDialog::on_audioDeviceStatus()
{
    // Runs before the visibility tests, so the layout follows the meeting even on a tick that
    // polls nothing.
    followComputerAudioAvailability();
    if (!ui->audioFrame->isHidden() && controller->isVOIPEnabled()) {
        const QString micShown = deviceNameOf(ui->microphonePushButton);
        const QString spkShown = deviceNameOf(ui->speakerPushButton);
        // Besides a plain count this may be 0, -1 or -2, which the end of the audio part treats as
        // no devices, no microphone and no speaker.
        audioDevCount = media ? media->getAudioDevCount() : 0;
        fillDeviceList(ui->microphoneList, true);
        fillDeviceList(ui->speakerList, false);
        // The search compares full names from the entries' data with the selectors' full names.
        // Comparing shown texts would fail for long names, because the two may be cut differently.
        bool micFound = false, spkFound = false;
        for (int i = 0; i < ui->microphoneList->count(); ++i)
            micFound = micFound || ui->microphoneList->item(i)->data(Qt::UserRole).toString() == micShown;
        for (int i = 0; i < ui->speakerList->count(); ++i)
            spkFound = spkFound || ui->speakerList->item(i)->data(Qt::UserRole).toString() == spkShown;
        if (ui->microphoneList->count() > 0)
            sizeList(ui->microphoneList);
        if (ui->speakerList->count() > 0)
            sizeList(ui->speakerList);

        if (!micFound) {
            // The mark must be set before the message call, as updateAudioSetupErrorMessage builds
            // its text from the marks and not from its device argument. The same order holds for
            // every mark on this page.
            fieldError[MicrophoneField] = true;
            updateAudioSetupErrorMessage(MICROPHONE_ERROR, true, false);
            stopMicrophoneTest();
            setLevelImage(ui->microphoneLevel, 0);
        } else {
            // The test restarts only on the tick where the microphone comes back. Without this
            // check each poll would close and reopen a recorder that is working.
            if (fieldError[MicrophoneField])
                startMicrophoneTest();
            fieldError[MicrophoneField] = false;
            updateAudioSetupErrorMessage(MICROPHONE_ERROR, false, false);
        }
        if (spkFound) {
            fieldError[SpeakerField] = false;
            updateAudioSetupErrorMessage(SPEAKER_ERROR, false, false);
        } else {
            fieldError[SpeakerField] = true;
            updateAudioSetupErrorMessage(SPEAKER_ERROR, true, false);
            setLevelImage(ui->speakerLevel, 0);
            ui->playButton->setEnabled(false);
        }
        // These special counts come after the name checks so that their wording replaces the
        // milder one. With -2 and just the speaker marked, "Selected Speaker is not available"
        // from above becomes "No Speaker is available".
        if (audioDevCount == -2) {
            ui->speakerList->clear();
            fieldError[SpeakerField] = true;
            ui->playButton->setEnabled(false);
            updateAudioSetupErrorMessage(SPEAKER_ERROR, true, true);
            setLevelImage(ui->speakerLevel, 0);
        } else if (audioDevCount == -1) {
            ui->microphoneList->clear();
            fieldError[MicrophoneField] = true;
            stopMicrophoneTest();
            updateAudioSetupErrorMessage(MICROPHONE_ERROR, true, true);
            setLevelImage(ui->microphoneLevel, 0);
        } else if (audioDevCount == 0) {
            ui->microphoneList->clear();
            ui->speakerList->clear();
            stopMicrophoneTest();
            ui->playButton->setEnabled(false);
            // Both marks are set before the single message call, so the text names both devices at
            // once: key 3, or key 7 if the camera is marked too.
            fieldError[MicrophoneField] = fieldError[SpeakerField] = true;
            updateAudioSetupErrorMessage(AUDIO_DEVICES_ERROR, true, true);
            setLevelImage(ui->microphoneLevel, 0);
            setLevelImage(ui->speakerLevel, 0);
        }
    }
    // Cameras are polled independently of computer audio, so a meeting with video but no computer
    // audio still keeps its camera list current.
    if (!ui->audioFrame->isHidden() && controller->isVideoCallEnabled())
        pollCameras();
}

void PreferencesDialog::pollCameras()
{
    // The rows of cameraList are rebuilt from this list in the same order.
    // on_cameraList_itemClicked uses the clicked row as an index into it, so the two must always
    // be refreshed together.
    cameraInfoList = media ? media->getCameraList() : QList<PreferencesMediaLink::Camera>();
    ui->cameraList->clear();
    for (int i = 0; i < cameraInfoList.size(); ++i) {
        auto *item = new QListWidgetItem(fitted(cameraInfoList[i].name, ui->cameraList, ui->cameraList));
        item->setData(Qt::UserRole, cameraInfoList[i].id);
        ui->cameraList->insertItem(i, item);
    }
    // Shared ending for both ways of losing the camera: no camera at all, or others present but
    // not the selected one. The flag selects the "No camera" or the "Selected camera" wording.
    auto cameraGone = [this](bool noneAvailable) {
        stopCameraPreview();
        ui->noCameraLabel->show();
        ui->noCameraLabel->raise();
        removeCameraStartingAnimation();
        fieldError[CameraField] = true;
        if (!noneAvailable)
            updateVideoChangeState(false);
        updateAudioSetupErrorMessage(CAMERA_ERROR, true, noneAvailable);
    };
    if (cameraInfoList.isEmpty()) {
        // The selected id is kept, so the same camera is recognised when it is plugged in again.
        cameraGone(true);
        return;
    }
    sizeList(ui->cameraList);
    bool found = false;
    // Matched by id, so two cameras with the same name are still told apart.
    for (const auto &camera : cameraInfoList)
        found = found || camera.id == selectedCameraID;
    if (found) {
        // Acts just on recovery, when the error frame is showing and the camera is marked. On an
        // ordinary tick a running preview is left undisturbed.
        if (!ui->errorFrame->isHidden() && fieldError[CameraField]) {
            ui->cameraPushButton->setText(fitted(cameraNameById(selectedCameraID), ui->cameraPushButton, ui->cameraPushButton));
            DialogSupport::settings()->setValue(QStringLiteral("StreamingCameraID"), selectedCameraID);
            startCameraPreview();
        }
    } else if (selectedCameraID.isEmpty()) {
        // No camera was chosen so far, so the first one becomes the choice. It is stored at once,
        // which keeps the stored CameraID equal to selectedCameraID and stops
        // updateAudioChangeState from seeing an edit the user never made.
        const QString id = cameraInfoList.first().id;
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("CameraID"), id);
        settings->setValue(QStringLiteral("CameraName"), cameraNameById(id));
        selectedCameraID = id;
    } else {
        cameraGone(false);
    }
}

// --- lists and picks -------------------------------------------------------------------------

void PreferencesDialog::toggleList(QListWidget *list)
{
    const bool video = controller->isVideoCallEnabled();
    // At most one list is open at a time. The camera list is left out of this when video is off.
    for (QListWidget *other : {ui->microphoneList, ui->speakerList, ui->cameraList})
        if (other != list && (other != ui->cameraList || video))
            other->hide();
    // A second click closes an open list, and outside a running meeting no list opens at all.
    if (!list->isHidden() || !controller->isMeetingRunning()) {
        list->hide();
        return;
    }
    if (list == ui->cameraList) {
        // Read again at the moment of opening, so the rows shown and the indexes used by a later
        // click come from the same list.
        cameraInfoList = media ? media->getCameraList() : QList<PreferencesMediaLink::Camera>();
        if (cameraInfoList.isEmpty())
            return;
        list->clear();
        for (const auto &camera : cameraInfoList) {
            auto *item = new QListWidgetItem(fitted(camera.name, list, list));
            item->setData(Qt::UserRole, camera.id);
            list->addItem(item);
        }
    } else {
        // The microphone list asks for input devices; the speaker list is the only other one that
        // gets here. An empty result leaves the list closed.
        fillDeviceList(list, list == ui->microphoneList);
        if (list->count() == 0)
            return;
    }
    sizeList(list);
    list->show();
    list->raise();
}

// A selector and its arrow do the same, so either of them opens or closes the list.
void PreferencesDialog::on_microphonePushButton_clicked() { toggleList(ui->microphoneList); }
void PreferencesDialog::on_downArrowMic_clicked() { toggleList(ui->microphoneList); }
void PreferencesDialog::on_speakerPushButton_clicked() { toggleList(ui->speakerList); }
void PreferencesDialog::on_downArrowSpk_clicked() { toggleList(ui->speakerList); }
void PreferencesDialog::on_cameraPushButton_clicked() { toggleList(ui->cameraList); }
void PreferencesDialog::on_downloadArrowCamera_clicked() { toggleList(ui->cameraList); }
void PreferencesDialog::on_microphoneList_itemPressed(QListWidgetItem *) {}
void PreferencesDialog::on_speakerList_itemPressed(QListWidgetItem *) {}
void PreferencesDialog::on_cameraList_itemPressed(QListWidgetItem *) {}

void PreferencesDialog::on_microphoneList_itemClicked(QListWidgetItem *item)
{
    ui->microphoneList->hide();
    // The entry's data carries the full device name for the test and the saver, while its text,
    // already cut to fit, goes on the button.
    setSelectorDevice(ui->microphonePushButton, item->data(Qt::UserRole).toString(), item->text());
    fieldError[MicrophoneField] = false;
    updateAudioSetupErrorMessage(MICROPHONE_ERROR, false, false);
    // Must follow setSelectorDevice, since the recorder is opened on the name the selector holds.
    // A test on the former microphone is stopped inside.
    startMicrophoneTest();
    updateAudioChangeState();
}

void PreferencesDialog::on_speakerList_itemClicked(QListWidgetItem *item)
{
    ui->speakerList->hide();
    setSelectorDevice(ui->speakerPushButton, item->data(Qt::UserRole).toString(), item->text());
    fieldError[SpeakerField] = false;
    updateAudioSetupErrorMessage(SPEAKER_ERROR, false, false);
    updateAudioChangeState();
    // Ends a test still playing on the former speaker and puts the button back to its play look.
    // The new speaker is not tested until the user presses play.
    on_playbackComplete();
}

void PreferencesDialog::on_cameraList_itemClicked(QListWidgetItem *item)
{
    ui->cameraList->hide();
    ui->cameraPushButton->setText(item->text());
    const int row = ui->cameraList->row(item);
    // The row is checked against the list before it is used as an index. Picking the camera that
    // is already selected just closes the list, without restarting the preview.
    if (row < 0 || row >= cameraInfoList.size() || cameraInfoList[row].id == selectedCameraID)
        return;
    selectedCameraID = cameraInfoList[row].id;
    stopCameraPreview();
    QFont font(QStringLiteral("ArialMT"));
    font.setPixelSize(16);
    // The font is set before the text is cut, because fitted measures with the button's own font.
    ui->cameraPushButton->setFont(font);
    ui->cameraPushButton->setText(fitted(cameraInfoList[row].name, ui->cameraPushButton, ui->cameraList));
    fieldError[CameraField] = false;
    updateAudioSetupErrorMessage(CAMERA_ERROR, false, false);
    // Comes after the button's text is set, as the check compares that text with the name of the
    // stored camera.
    updateVideoChangeState(false);
    DialogSupport::settings()->setValue(QStringLiteral("PreviewCameraID"), selectedCameraID);
    startCameraPreview();
}

void PreferencesDialog::on_rememberAVSetting_stateChanged(int)
{
    // The check box belongs to both parts of the page, so either check may mark its own part as
    // changed.
    updateAudioChangeState();
    updateVideoChangeState(false);
}

void PreferencesDialog::on_audioDeviceVolumeUpdate() {}

// --- change checks and errors -------------------------------------------------------------

void PreferencesDialog::updateAudioChangeState()
{
    // Until the dialog is initialised, signals raised by filling in the controls must not count as
    // edits by the user.
    if (!initialised)
        return;
    const bool remember = storedFlag("RememberVideoDevice") || storedFlag("RememberAudioDevice");
    // Compares full device names, so a name cut on the button doesn't look like a change. The
    // camera id is part of the comparison too, so choosing another camera also marks the audio
    // part.
    const bool same = stored("MicDevName") == deviceNameOf(ui->microphonePushButton) &&
                      stored("SpkDevName") == deviceNameOf(ui->speakerPushButton) && stored("CameraID") == selectedCameraID &&
                      remember == ui->rememberAVSetting->isChecked();
    if (!same) {
        markChanged(AudioPage);
        return;
    }
    // Everything is back to its stored value: the change mark is dropped, and the microphone and
    // speaker marks are cleared before the messages are updated.
    m_changed[AudioPage] = false;
    audioVideoError.clear();
    fieldError[MicrophoneField] = fieldError[SpeakerField] = false;
    updateAudioSetupErrorMessage(MICROPHONE_ERROR, false, false);
    updateAudioSetupErrorMessage(SPEAKER_ERROR, false, false);
}

void PreferencesDialog::updateVideoChangeState(bool forceMark)
{
    if (!initialised)
        return;
    const bool remember = storedFlag("RememberVideoDevice") || storedFlag("RememberAudioDevice");
    // The camera is compared by its name as shown and the background by its type and image.
    // forceMark makes the result "changed" even when all of these are equal.
    const bool same = cameraNameById(stored("CameraID")) == ui->cameraPushButton->text() &&
                      remember == ui->rememberAVSetting->isChecked() && backgroundType == savedBackgroundType &&
                      backgroundImage == savedBackgroundImage && !forceMark;
    if (!same) {
        markChanged(VideoPage);
        return;
    }
    audioVideoError.clear();
    fieldError[CameraField] = false;
    updateAudioSetupErrorMessage(CAMERA_ERROR, false, false);
}

void PreferencesDialog::updateAudioSetupErrorMessage(eDeviceErrorType errorDevice, bool setError, bool noDeviceAvailError)
{
    const bool mic = fieldError[MicrophoneField], spk = fieldError[SpeakerField], cam = fieldError[CameraField];
    // Nothing is wrong any more, so the text is emptied and the error frame hidden. The image size
    // mark counts here as well, or a device recovering would wipe that error.
    if (!mic && !spk && !cam && !fieldError[ImageSizeField]) {
        audioVideoError.clear();
        hideValidationErrorMessage();
    } else if (setError) {
        // The text is rebuilt from all the marks, so a new error joins the earlier ones. Device
        // errors take precedence; the image size text appears only when no device is marked.
        if (mic || spk || cam)
            audioVideoError = deviceErrorText(mic, spk, cam, noDeviceAvailError, cameraNotSupported);
        else
            audioVideoError = QStringLiteral("Maximum limit [10 MB] on Image size exceeded");
    } else {
        // One error has gone but another remains, so that device is taken out of the present text.
        // "No microphone and speaker is available" with the microphone back becomes "No Speaker is
        // available", keeping the "No" or "Selected" form.
        audioVideoError = withoutDevice(audioVideoError, errorDevice);
    }
    updateValidationErrorMessage();
}

// --- the audio saver -----------------------------------------------------------------------

bool PreferencesDialog::saveComputerAudioData()
{
    // A marked device blocks the save before anything is written, so the stores and the media link
    // keep their former devices.
    if (fieldError[MicrophoneField] || fieldError[SpeakerField])
        return false;
    // The speaker test is ended before the default devices are changed below.
    on_playbackComplete();
    // The stores keep full device names; the buttons may show them elided.
    const QString mic = deviceNameOf(ui->microphonePushButton);
    const QString spk = deviceNameOf(ui->speakerPushButton);
    const bool remember = ui->rememberAVSetting->isChecked();
    {
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("MicDevName"), mic);
        settings->setValue(QStringLiteral("SpkDevName"), spk);
        settings->setValue(QStringLiteral("RememberAudioDevice"), remember);
        settings->setValue(QStringLiteral("RememberVideoSelection"), remember);
        // The Saved names are updated only when the box is ticked. Unticking it leaves the names
        // remembered earlier in place.
        if (remember) {
            settings->setValue(QStringLiteral("SavedMicDevName"), mic);
            settings->setValue(QStringLiteral("SavedSpkDevName"), spk);
        }
    }
    // The media link takes device ids, so the names are looked up again here. Without a link the
    // names are still stored.
    if (media) {
        const int capture = media->getDevIDOfDevice(mic, true);
        const int playback = media->getDevIDOfDevice(spk, false);
        media->setDefaultAudioDevice(capture, playback, false);
    }
    audioVideoError.clear();
    fieldError[MicrophoneField] = fieldError[SpeakerField] = false;
    updateValidationErrorMessage();
    ui->microphoneList->hide();
    ui->speakerList->hide();
    logAudioDevices();
    return true;
}

void PreferencesDialog::logAudioDevices()
{
    for (const bool input : {true, false}) {
        PREF_LOG(2, input ? "Microphone - " : "Speaker - ");
        const QList<PreferencesMediaLink::AudioDevice> devices = media->getAudioDevicesList(input);
        for (int i = 0; i < devices.size(); ++i)
            PREF_LOG(2, "%d: Name - %s Input Channels - %d Output Channels - %d Default Sample Rate - %d", i,
                     devices[i].name.toUtf8().constData(), devices[i].inputChannels, devices[i].outputChannels,
                     devices[i].defaultSampleRate);
    }
}

// The home window changes computer audio's availability as a meeting's
// details arrive; the page follows it while it is shown.
void PreferencesDialog::followComputerAudioAvailability()
{
    const bool voip = controller->isVOIPEnabled();
    // Called on every poll tick, so the layout is redone only when the availability differs from
    // what the page was last laid out for.
    if (voip == layoutHasComputerAudio)
        return;
    layoutHasComputerAudio = voip;
    updateAudioVideoLayout();
}

// --- microphone and speaker tests ------------------------------------------------------------

void PreferencesDialog::startMicrophoneTest()
{
    // Keeps to one recorder at a time; starting again without this would lose the pointer to the
    // running one.
    stopMicrophoneTest();
    // Created without a parent, so it belongs to this dialog through audioRecorder until
    // stopMicrophoneTest deletes it.
    audioRecorder = new AudioRecorder(deviceNameOf(ui->microphonePushButton));
    connect(audioRecorder, &AudioRecorder::sig_microphoneVoulme, this, &PreferencesDialog::on_microphoneVolume,
            Qt::QueuedConnection);
    // Called by name through the event queue, so recording starts in the recorder's own thread and
    // this call returns at once. Renaming the method there would break this at run time, not at
    // compile time.
    QMetaObject::invokeMethod(audioRecorder, "record", Qt::QueuedConnection);
}

void PreferencesDialog::stopMicrophoneTest()
{
    // Taken first: closing an audio device can spin this thread's event loop,
    // and a device-status tick in there must find no test to stop (it would
    // wait for good on the recorder's ended thread).
    AudioRecorder *recorder = std::exchange(audioRecorder, nullptr);
    if (!recorder)
        return;
    // Waits until stop has finished in the recorder's thread, so the object is not deleted while
    // it is still recording. The recorder must live in another thread than this one, or the wait
    // would never end.
    QMetaObject::invokeMethod(recorder, "stop", Qt::BlockingQueuedConnection);
    recorder->disconnect(this);
    delete recorder;
}

void PreferencesDialog::on_microphoneVolume(double level) { setLevelImage(ui->microphoneLevel, AudioInfo::levelImage(level)); }

void PreferencesDialog::setPlayLook(bool playing)
{
    // Changes the state as well as the look, since the style sheet is what isSpeakerTestPlaying
    // reads.
    ui->playButton->setStyleSheet(QLatin1String(playing ? kStopLook : kPlayLook));
    ui->playButton->setToolTip(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
}

bool PreferencesDialog::isSpeakerTestPlaying() const
{
    const QString style = ui->playButton->styleSheet();
    return style.contains(QLatin1String("ic_stop_test_dark_hover.png")) || style.contains(QLatin1String("ic_stop_test_dark.png"));
}

void PreferencesDialog::on_playButton_clicked()
{
    // There is no speaker test outside a running meeting; the click just disables the button.
    if (!controller->isMeetingRunning()) {
        ui->playButton->setEnabled(false);
        return;
    }
    ui->playButton->setEnabled(true);
    // The same button starts and stops: a click while the stop look is on ends the test.
    if (isSpeakerTestPlaying()) {
        setPlayLook(false);
        setLevelImage(ui->speakerLevel, 0);
        on_playbackComplete();
        return;
    }
    // The order matters: startSpeakerTest first clears up through on_playbackComplete, which sets
    // the play look. Setting the stop look before it would be undone, and the next click would
    // start a second test instead of stopping this one.
    startSpeakerTest();
    setPlayLook(true);
}

void PreferencesDialog::startSpeakerTest()
{
    on_playbackComplete();
    audioPlayer = new AudioPlayer(deviceNameOf(ui->speakerPushButton));
    // Queued because the slot deletes the player: it runs from the dialog's event loop, not from
    // inside the player's own signal.
    connect(audioPlayer, &AudioPlayer::sig_playbackComplete, this, &PreferencesDialog::on_playbackComplete,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(audioPlayer, "play", Qt::QueuedConnection);
}

// Serves both as the player's end signal and as the general way to stop a test. Calling it with no
// player is harmless, since deleting a null pointer does nothing and the look is simply reset.
void PreferencesDialog::on_playbackComplete()
{
    PREF_LOG(2, "on_playbackComplete");
    // Taken first, for the same reason as the recorder.
    delete std::exchange(audioPlayer, nullptr);
    setLevelImage(ui->speakerLevel, 0);
    setPlayLook(false);
}

void PreferencesDialog::updateAudioVideoLayout()
{
    const bool voip = controller->isVOIPEnabled();
    const bool video = controller->isVideoCallEnabled();
    if (voip) {
        for (QWidget *widget : std::initializer_list<QWidget *>{ui->microphoneLabel, ui->microphoneLevel, ui->microphonePushButton,
                                                                ui->downArrowMic, ui->speakerLabel, ui->speakerPushButton,
                                                                ui->downArrowSpk, ui->playButton})
            widget->show();
    } else {
        // The two drop-down lists are hidden here but not shown again in the other branch; they
        // open only through toggleList.
        for (QWidget *widget : std::initializer_list<QWidget *>{
                 ui->microphoneList, ui->microphoneLabel, ui->microphoneLevel, ui->microphonePushButton, ui->downArrowMic,
                 ui->speakerList, ui->speakerLabel, ui->speakerLevel, ui->speakerPushButton, ui->downArrowSpk, ui->playButton})
            widget->hide();
    }
    if (!video)
        return;
    // Without computer audio its rows are hidden, and the camera controls move up 140 pixels into
    // their place: the camera list goes from 210 to 70. The positions are absolute, so repeated
    // calls don't add up.
    const int shift = voip ? 0 : -140;
    auto place = [](QWidget *widget, int y) { widget->move(widget->x(), y); };
    place(ui->cameraList, 210 + shift);
    place(ui->cameraPreviewFrame, 168 + shift);
    place(ui->cameraPushButton, 170 + shift);
    place(ui->cameraStaticLabel, 180 + shift);
    place(ui->downloadArrowCamera, 180 + shift);
    place(ui->rememberAVSetting, 250 + shift);
    // Takes its left edge from the check box, unlike the others, which keep their own.
    ui->customBackgroundLabel->move(ui->rememberAVSetting->x(), 270 + shift);
    place(ui->bgrpFrame, 295 + shift);
}
