// The Conference Settings page: the meeting's phone-conference options or the
// description of another conference call service.

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "KelmoraConference.h"

#include <QRegularExpression>
#include <QButtonGroup>

namespace {

// Moves conference settings between the dialog's widgets and two member objects,
// conferencePreference and meetingCustomInfo. Loading fills the widgets, the slots adjust
// dependent controls and then recompute whether the page differs from those objects, and saving
// checks the custom text before writing the widgets back. The helpers that read the entry, exit
// and request choices serve both the comparison and the save, so the two agree on what a choice
// means. conferenceError carries the last refusal between the save, the mode slots and the
// comparison.
const char kTooLong[] = "Conference Details maximum characters/new-lines limit exceeded";

// Three flags that together encode one choice. For exit they are ToneOnExit, ExitToneHostOnly and
// ExitToneOn; for entry they are ToneOnEnter, NameAnnounceHostOnly and NameAnnounceAll. The order
// must match in the helpers, the comparison and the save.
struct Triple {
    bool a, b, c;
    bool operator!=(const Triple &o) const { return a != o.a || b != o.b || c != o.c; }
};

} // namespace

// Both modes share these two boxes, so each mode switch has to move them below the frame it shows.
void PreferencesDialog::placeConferenceCheckBoxes(bool customText)
{
    ui->chatToHostOnlyCheckBox->move(30, customText ? 170 : 375);
    ui->dndParticipantCount->move(30, customText ? 200 : 405);
}

// The option widgets are filled only while a meeting is running, but the mode is restored in
// either case. setChecked does not emit clicked, so the click slots do not reset other controls
// during loading.
void PreferencesDialog::loadConferenceSettingsTabData()
{
    const ConferencePreference &p = conferencePreference;
    const MeetingCustomization &m = meetingCustomInfo;
    if (controller->isMeetingRunning()) {
        ui->chatToHostOnlyCheckBox->setChecked(m.chatToModeratorOnly != 0);
        ui->dndParticipantCount->setChecked(m.doNotDisplayParticipantCount != 0);
        ui->muteAllCheckBox->setChecked(p.MuteAll);
        ui->hostJoinedAnnouncement->setChecked(p.HostJoinedAnnouncementEnabled);
        ui->hostLeftAnnouncement->setChecked(p.HostLeftAnnouncementEnabled);

        QAbstractButton *requests[] = {ui->noneRequestCheckBox, ui->nameRequestCheckBox, ui->nameCompanyRequestCheckBox};
        // RollCallOnInt indexes the requests array: 0 for no request, 1 for the name, 2 for name
        // and company.
        const bool named = p.RollCallOnInt == 1 || p.RollCallOnInt == 2;
        if (p.RollCallOnInt >= 0 && p.RollCallOnInt <= 2) {
            requests[p.RollCallOnInt]->setChecked(true);
        } else {
            // An exclusive button group does not let its checked button be unchecked, so
            // exclusivity is lifted while a value outside 0 to 2 clears the boxes. checkedRequest
            // then returns -1, and saving leaves the stored number as it was.
            requestGroup->setExclusive(false);
            for (QAbstractButton *box : requests)
                box->setChecked(false);
            requestGroup->setExclusive(true);
        }
        ui->namesHostExit->setEnabled(p.RollCallOnInt != 0);
        ui->namesAllExit->setEnabled(p.RollCallOnInt != 0);

        // The first true flag wins, in the order tone, names to host, names to all, with silence
        // as the fallback. Without a name request the name flags are ignored: ToneOnEnter false
        // with NameAnnounceAll true selects silence.
        if (named)
            (p.ToneOnEnter            ? ui->audioToneCheckBox
             : p.NameAnnounceHostOnly ? ui->namesHostCheckBox
             : p.NameAnnounceAll      ? ui->namesAllCheckBox
                                      : ui->silenceCheckBox)
                ->setChecked(true);
        else
            (p.ToneOnEnter ? ui->audioToneCheckBox : ui->silenceCheckBox)->setChecked(true);

        // ExitToneOn false selects silence whatever the other flags say. With a name request,
        // ExitToneOn true, ToneOnExit false and ExitToneHostOnly true select namesHostExit, which
        // exitTriple turns back into the same three values.
        if (named)
            (!p.ExitToneOn         ? ui->silenceExit
             : p.ToneOnExit        ? ui->audioToneExit
             : p.ExitToneHostOnly  ? ui->namesHostExit
                                   : ui->namesAllExit)
                ->setChecked(true);
        else
            (p.ToneOnExit && p.ExitToneOn ? ui->audioToneExit : ui->silenceExit)->setChecked(true);

        (p.HostRequired ? ui->callStartHostJoin : ui->callStartWhencallJoins)->setChecked(true);
        ui->dialOutCheckbox->setChecked(p.DialOutEnabled);
        ui->displayTollFreeCheckbox->setChecked(m.displayTollFreeOptions != 0);
    }

    // No separate mode flag is consulted: a non-empty customInfo marks the custom mode, here and
    // in the comparison.
    const bool custom = !m.customInfo.isEmpty();
    if (custom) {
        // The service's text is shown as plain text: markup in it must never
        // turn into links or pictures here.
        ui->customTextEdit->setPlainText(m.customInfo);
        ui->customConferenceSettings->setChecked(true);
    } else {
        ui->myConferenceSetting->setChecked(true);
    }
    ui->myConferenceFrame->setVisible(!custom);
    ui->customizeConferenceFrame->setVisible(custom);
    placeConferenceCheckBoxes(custom);
}

// Hides the refusal but keeps its text in conferenceError, so that switching back to the custom
// mode can show it again. The recomputation at the end clears that text if the page matches the
// stored values.
void PreferencesDialog::on_myConferenceSetting_clicked()
{
    ui->myConferenceFrame->show();
    ui->customizeConferenceFrame->hide();
    placeConferenceCheckBoxes(false);
    if (!conferenceError.isEmpty())
        hideValidationErrorMessage();
    updateConferenceSettingsChangeState();
}

void PreferencesDialog::on_customConferenceSettings_clicked()
{
    ui->myConferenceFrame->hide();
    ui->customizeConferenceFrame->show();
    ui->customTextEdit->setEnabled(true);
    placeConferenceCheckBoxes(true);
    // A refusal left by an earlier save concerns the text edit that has just become visible, so it
    // is shown again.
    if (!conferenceError.isEmpty())
        updateValidationErrorMessage();
    updateConferenceSettingsChangeState();
}

// Replaces both announcement choices with defaults for the new request, discarding earlier picks:
// names to the host on entry and exit when a name is asked for, otherwise a tone on entry and
// silence on exit.
void PreferencesDialog::applyRollCallRequest()
{
    const bool named = ui->nameRequestCheckBox->isChecked() || ui->nameCompanyRequestCheckBox->isChecked();
    (named ? ui->namesHostCheckBox : ui->audioToneCheckBox)->setChecked(true);
    (named ? ui->namesHostExit : ui->silenceExit)->setChecked(true);
    // Without a name request there is no name to announce on exit, so both name choices are
    // closed.
    ui->namesHostExit->setEnabled(named);
    ui->namesAllExit->setEnabled(named);
    updateConferenceSettingsChangeState();
}

void PreferencesDialog::on_noneRequestCheckBox_clicked() { applyRollCallRequest(); }
void PreferencesDialog::on_nameRequestCheckBox_clicked() { applyRollCallRequest(); }
void PreferencesDialog::on_nameCompanyRequestCheckBox_clicked() { applyRollCallRequest(); }

// Announcing names needs a name request, so picking this without one turns on nameRequestCheckBox
// and opens the exit name choices. An existing request and its exit choice are kept. setChecked
// does not emit clicked, so applyRollCallRequest does not run and overwrite the entry choice just
// made.
void PreferencesDialog::on_namesHostCheckBox_clicked()
{
    if (!ui->nameRequestCheckBox->isChecked() && !ui->nameCompanyRequestCheckBox->isChecked()) {
        ui->nameRequestCheckBox->setChecked(true);
        ui->namesHostExit->setChecked(true);
        ui->namesHostExit->setEnabled(true);
        ui->namesAllExit->setEnabled(true);
    }
    updateConferenceSettingsChangeState();
}

// The click has already selected this box and the shared handler leaves the entry choice alone, so
// delegating is enough. The exit choice still becomes namesHostExit when no name was requested.
void PreferencesDialog::on_namesAllCheckBox_clicked() { on_namesHostCheckBox_clicked(); }
void PreferencesDialog::on_audioToneCheckBox_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_silenceCheckBox_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_audioToneExit_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_namesHostExit_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_namesAllExit_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_silenceExit_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_callStartHostJoin_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_callStartWhencallJoins_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_dialOutCheckbox_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_displayTollFreeCheckbox_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_muteAllCheckBox_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_chatToHostOnlyCheckBox_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_dndParticipantCount_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_hostJoinedAnnouncement_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_hostLeftAnnouncement_clicked() { updateConferenceSettingsChangeState(); }
void PreferencesDialog::on_customTextEdit_textChanged() { updateConferenceSettingsChangeState(); }

namespace {

// The third flag is true for a tone as well as for names, so names to all is the third flag alone
// and silence is three false values.
Triple exitTriple(const Ui::PreferencesDialog *ui)
{
    if (ui->audioToneExit->isChecked())
        return {true, false, true};
    if (ui->namesHostExit->isChecked())
        return {false, true, true};
    if (ui->namesAllExit->isChecked())
        return {false, false, true};
    return {false, false, false};
}

// Here the third flag stands for names to all alone, so a tone sets just the first flag, unlike on
// exit.
Triple entryTriple(const Ui::PreferencesDialog *ui)
{
    if (ui->audioToneCheckBox->isChecked())
        return {true, false, false};
    if (ui->namesHostCheckBox->isChecked())
        return {false, true, false};
    if (ui->namesAllCheckBox->isChecked())
        return {false, false, true};
    return {false, false, false};
}

// Returns -1 when no box is checked, which callers must not store or compare as a request.
int checkedRequest(const Ui::PreferencesDialog *ui)
{
    if (ui->noneRequestCheckBox->isChecked())
        return 0;
    if (ui->nameRequestCheckBox->isChecked())
        return 1;
    if (ui->nameCompanyRequestCheckBox->isChecked())
        return 2;
    return -1;
}

} // namespace

void PreferencesDialog::updateConferenceSettingsChangeState()
{
    // setPlainText emits textChanged, so loading can reach this method; half-filled widgets must
    // not be compared before initialised is set.
    if (!initialised)
        return;
    const ConferencePreference &p = conferencePreference;
    const MeetingCustomization &m = meetingCustomInfo;
    // The negation binds before the comparison, so this asks whether the stored mode and the
    // selected mode differ.
    bool changed = !m.customInfo.isEmpty() != ui->customConferenceSettings->isChecked();
    if (ui->customConferenceSettings->isChecked())
        changed = changed || ui->customTextEdit->toPlainText() != m.customInfo ||
                  ui->chatToHostOnlyCheckBox->isChecked() != (m.chatToModeratorOnly != 0) ||
                  ui->dndParticipantCount->isChecked() != (m.doNotDisplayParticipantCount != 0);
    if (ui->myConferenceSetting->isChecked()) {
        // A result of -1 does not count as a change, so an unknown stored request does not mark
        // the page by itself.
        const int request = checkedRequest(ui);
        changed = changed || ui->muteAllCheckBox->isChecked() != p.MuteAll ||
                  (request >= 0 && request != p.RollCallOnInt) ||
                  ui->callStartHostJoin->isChecked() != p.HostRequired ||
                  ui->callStartWhencallJoins->isChecked() != !p.HostRequired ||
                  ui->dialOutCheckbox->isChecked() != p.DialOutEnabled ||
                  ui->chatToHostOnlyCheckBox->isChecked() != (m.chatToModeratorOnly != 0) ||
                  ui->dndParticipantCount->isChecked() != (m.doNotDisplayParticipantCount != 0) ||
                  ui->displayTollFreeCheckbox->isChecked() != (m.displayTollFreeOptions != 0) ||
                  ui->hostJoinedAnnouncement->isChecked() != p.HostJoinedAnnouncementEnabled ||
                  ui->hostLeftAnnouncement->isChecked() != p.HostLeftAnnouncementEnabled ||
                  exitTriple(ui) != Triple{p.ToneOnExit, p.ExitToneHostOnly, p.ExitToneOn} ||
                  entryTriple(ui) != Triple{p.ToneOnEnter, p.NameAnnounceHostOnly, p.NameAnnounceAll};
    }
    // While the page differs, the error is left standing. A return to the stored values withdraws
    // both the mark and the message.
    if (changed) {
        markChanged(ConferencePage);
        return;
    }
    m_changed[ConferencePage] = false;
    conferenceError.clear();
    updateValidationErrorMessage();
}

// A refusal returns false before the stored objects are touched, so a failed save leaves them as
// they were. The phone-conference mode has no check that can fail.
bool PreferencesDialog::saveConferenceSettingsTabData()
{
    conferenceError.clear();
    updateValidationErrorMessage();
    const bool custom = ui->customConferenceSettings->isChecked();
    if (custom) {
        // Trimming makes text of nothing but spaces and line breaks count as empty.
        const QString trimmed = ui->customTextEdit->toPlainText().trimmed();
        const int length = trimmed.size();
        // size() already includes line feeds, so adding them again makes each cost two. Seven are
        // refused outright; below that the sum may reach 278, or 266 without a line feed. Thus 270
        // characters on one line are refused, while 270 including 2 line feeds give 272 and pass.
        const int lineFeeds = trimmed.count(QLatin1Char('\n'));
        // Needs at least one character between an opening and a closing angle bracket, so a lone
        // opening bracket passes.
        static const QRegularExpression kTag(QStringLiteral("<[^>]+>"));
        QString refusal;
        if (trimmed.contains(kTag))
            refusal = QStringLiteral("In Customize Service Detail HTML/XML injection is not allowed");
        else if (length == 0)
            refusal = QStringLiteral("Conference Details cannot be empty");
        else if (lineFeeds >= 7 || length + lineFeeds > 278 || (length + lineFeeds > 266 && lineFeeds == 0))
            refusal = QLatin1String(kTooLong);
        if (!refusal.isEmpty()) {
            conferenceError = refusal;
            updateValidationErrorMessage();
            return false;
        }
    }
    MeetingCustomization &m = meetingCustomInfo;
    ConferencePreference &p = conferencePreference;
    // Emptying the text is what records the switch back to the phone conference. The values below
    // are written in both modes, from the hidden frame's widgets too.
    m.customInfo = custom ? ui->customTextEdit->toPlainText() : QString();
    m.chatToModeratorOnly = ui->chatToHostOnlyCheckBox->isChecked() ? 1 : 0;
    m.doNotDisplayParticipantCount = ui->dndParticipantCount->isChecked() ? 1 : 0;
    m.displayTollFreeOptions = ui->displayTollFreeCheckbox->isChecked() ? 1 : 0;
    p.HostJoinedAnnouncementEnabled = ui->hostJoinedAnnouncement->isChecked();
    p.HostLeftAnnouncementEnabled = ui->hostLeftAnnouncement->isChecked();
    const int request = checkedRequest(ui);
    if (request >= 0)
        p.RollCallOnInt = request;
    const Triple entry = entryTriple(ui);
    p.ToneOnEnter = entry.a;
    p.NameAnnounceHostOnly = entry.b;
    p.NameAnnounceAll = entry.c;
    const Triple exit = exitTriple(ui);
    p.ToneOnExit = exit.a;
    p.ExitToneHostOnly = exit.b;
    p.ExitToneOn = exit.c;
    p.HostRequired = ui->callStartHostJoin->isChecked();
    p.MuteAll = ui->muteAllCheckBox->isChecked();
    p.DialOutEnabled = ui->dialOutCheckbox->isChecked();
    conferenceError.clear();
    updateValidationErrorMessage();
    return true;
}
