// The My Profile, Screen Sharing and Security pages.

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "DialogSupport.h"
#include "KelmoraConference.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

const char kPasswordCharacters[] = "Incorrect Password [4-12 characters and alphanumeric values only]";
const char kPasswordTooLong[] = "Password maximum character limit exceeded [max 12 char].";

// A key that was never stored reads as false, since the invalid QVariant that value() returns for
// it converts to false. The change checks and the loaders therefore agree on missing keys.
bool storedBool(const char *key) { return DialogSupport::settings()->value(QLatin1String(key)).toBool(); }

} // namespace

// --- My Profile ----------------------------------------------------------------------

void PreferencesDialog::loadProfileTabData()
{
    auto settings = DialogSupport::settings();
    // Name, e-mail and account number belong to a running meeting; without one the labels are
    // blanked so that no earlier values stay on the page. The three check boxes below load in
    // either case.
    if (controller->isMeetingRunning()) {
        QString user, password;
        DialogSupport::readLoginInfo(user, password);
        ui->profileUserNameLbl->setText(settings->value(QStringLiteral("ProfileFullUserName")).toString());
        ui->emailValue->setText(user);
        ui->accountValue->setText(QString::number(settings->value(QStringLiteral("ProfileAccountID")).toLongLong()));
    } else {
        ui->profileUserNameLbl->clear();
        ui->emailValue->clear();
        ui->accountValue->clear();
    }
    ui->profileShowQuickTourOnStartupChk->setChecked(settings->value(QStringLiteral("ShowQuickTourOnStart")).toBool());
    ui->profileShowEndMeetingConfirmationChk->setChecked(settings->value(QStringLiteral("ShowEndMeetingDialog")).toBool());
    ui->profileHighDPIScaleChk->setChecked(settings->value(QStringLiteral("OverrideHighDPIScale")).toBool());
}

void PreferencesDialog::updateProfileChangeState()
{
    // While initialised is false no page gets marked, so setting the widgets in that state cannot
    // enable Save.
    if (!initialised)
        return;
    // Comparing with the stored values, rather than marking on each click, lets a box that is
    // ticked and then unticked take its page's mark back.
    const bool same = storedBool("ShowQuickTourOnStart") == ui->profileShowQuickTourOnStartupChk->isChecked() &&
                      storedBool("ShowEndMeetingDialog") == ui->profileShowEndMeetingConfirmationChk->isChecked() &&
                      storedBool("OverrideHighDPIScale") == ui->profileHighDPIScaleChk->isChecked();
    if (same)
        m_changed[ProfilePage] = false;
    else
        markChanged(ProfilePage);
}

// Has nothing to refuse, but returns bool because on_saveButton_clicked calls the page savers
// alike through member pointers and reads false as a refusal.
bool PreferencesDialog::saveProfileTabData()
{
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("ShowQuickTourOnStart"), ui->profileShowQuickTourOnStartupChk->isChecked());
    settings->setValue(QStringLiteral("ShowEndMeetingDialog"), ui->profileShowEndMeetingConfirmationChk->isChecked());
    settings->setValue(QStringLiteral("OverrideHighDPIScale"), ui->profileHighDPIScaleChk->isChecked());
    return true;
}

void PreferencesDialog::on_profileShowEndMeetingConfirmationChk_clicked() { updateProfileChangeState(); }
void PreferencesDialog::on_profileShowQuickTourOnStartupChk_clicked() { updateProfileChangeState(); }
void PreferencesDialog::on_profileHighDPIScaleChk_clicked() { updateProfileChangeState(); }

// --- Screen Sharing --------------------------------------------------------------------

void PreferencesDialog::loadScreenSharingTabData()
{
    // One stored flag drives both radio buttons: true selects HD, while false or a missing key
    // selects Good.
    const bool hd = storedBool("ScreenShareVideoQuality");
    ui->displayHDQualityRadioBtn->setChecked(hd);
    ui->displayGoodQualityRadioBtn->setChecked(!hd);
    ui->displayDisableDesktopBGChk->setChecked(storedBool("DisableDesktopBackground"));
}

void PreferencesDialog::on_displayHDQualityRadioBtn_clicked()
{
    ui->displayGoodQualityRadioBtn->setChecked(!ui->displayHDQualityRadioBtn->isChecked());
    updateScreenSharingChangeState();
}

void PreferencesDialog::on_displayGoodQualityRadioBtn_clicked()
{
    // HD must be updated before the change check, because that check and the saver read only the
    // HD button and take Good as its opposite.
    ui->displayHDQualityRadioBtn->setChecked(!ui->displayGoodQualityRadioBtn->isChecked());
    updateScreenSharingChangeState();
}

// Unlike clicked, stateChanged also fires when code changes the box, so a reload that flips it
// reaches the change check too.
void PreferencesDialog::on_displayDisableDesktopBGChk_stateChanged(int) { updateScreenSharingChangeState(); }

void PreferencesDialog::updateScreenSharingChangeState()
{
    if (!initialised)
        return;
    const bool same = storedBool("ScreenShareVideoQuality") == ui->displayHDQualityRadioBtn->isChecked() &&
                      storedBool("DisableDesktopBackground") == ui->displayDisableDesktopBGChk->isChecked();
    if (same)
        m_changed[SharingPage] = false;
    else
        markChanged(SharingPage);
}

bool PreferencesDialog::saveScreenSharingTabData()
{
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("ScreenShareVideoQuality"), ui->displayHDQualityRadioBtn->isChecked());
    settings->setValue(QStringLiteral("DisableDesktopBackground"), ui->displayDisableDesktopBGChk->isChecked());
    return true;
}

// --- Security --------------------------------------------------------------------------

void PreferencesDialog::loadSecurityTabData()
{
    if (controller->isMeetingRunning()) {
        const QString password = controller->getMeetingCustomInfo().meetingPassword;
        // If this flips the box, its stateChanged slot runs at once and sets the placeholder and
        // the edit's state; the lines below then settle the final text.
        ui->requiredPasswordCheckBox->setChecked(!password.isEmpty());
        if (password.isEmpty()) {
            ui->securityPasswordEdit->clear();
            ui->securityPasswordEdit->setPlaceholderText(QString());
        } else {
            ui->securityPasswordEdit->setText(password);
        }
    } else if (!ui->requiredPasswordCheckBox->isChecked()) {
        ui->securityPasswordEdit->setPlaceholderText(QString());
    }
    // Repeated here because stateChanged stays silent when the box already had the wanted value.
    ui->securityPasswordEdit->setEnabled(ui->requiredPasswordCheckBox->isChecked());
    ui->capsLockSecurity->hide();
}

void PreferencesDialog::on_requiredPasswordCheckBox_stateChanged(int)
{
    securityError.clear();
    updateValidationErrorMessage();
    if (ui->requiredPasswordCheckBox->isChecked()) {
        ui->securityPasswordEdit->setEnabled(true);
        ui->securityPasswordEdit->setPlaceholderText(QStringLiteral("Enter password"));
        ui->securityVisibilityButton->setStyleSheet(
            QStringLiteral("border:none;background:transparent;image:url(:/Images/images/visibility_off.png);"));
        ui->securityVisibilityButton->show();
    } else {
        ui->securityPasswordEdit->setEnabled(false);
        ui->securityPasswordEdit->clear();
        ui->securityPasswordEdit->setPlaceholderText(QString());
        // Comes after clear(), which emits textChanged if there was text; that slot may have just
        // shown the Caps Lock hint again.
        ui->capsLockSecurity->hide();
        ui->securityVisibilityButton->hide();
    }
    updateSecurityChangeState();
}

void PreferencesDialog::on_securityPasswordEdit_textChanged(QString)
{
    securityError.clear();
    updateValidationErrorMessage();
    ui->capsLockSecurity->setVisible(DialogSupport::isCapsLockOn());
    QLineEdit *edit = ui->securityPasswordEdit;
    // Whitespace passes this pattern on purpose of the branches below: a space is reported as a
    // bad character only up to 12 characters, and from 13 on the length message wins. So "ab cd"
    // gets the character message, 13 characters with a space get the length message, and "ab#"
    // fails here at any length.
    static const QRegularExpression kOffending(QStringLiteral("[^a-zA-Z\\d\\s]"));
    const QString text = edit->text();
    QString error;
    if (text.contains(kOffending)) {
        error = QLatin1String(kPasswordCharacters);
    } else if (text.size() < 13 && text.contains(QLatin1Char(' '))) {
        error = QLatin1String(kPasswordCharacters);
    } else if (text.size() >= 13) {
        // Typing never takes the edit beyond 13 characters.
        if (text.size() == 14)
            edit->backspace();
        // After a 14th character, backspace() has already run this slot again for the 13 that
        // remain. The local text still holds the 14 read earlier, and both passes arrive at this
        // same message.
        error = QLatin1String(kPasswordTooLong);
    }
    if (!error.isEmpty()) {
        securityError = error;
        updateValidationErrorMessage();
    }
    updateSecurityChangeState();
}

void PreferencesDialog::on_securityVisibilityButton_clicked()
{
    // The edit's echo mode is the only record of the state: a masked password becomes readable and
    // the icon turns to "visibility", and the next click reverses both.
    const bool masked = ui->securityPasswordEdit->echoMode() == QLineEdit::Password;
    ui->securityPasswordEdit->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    ui->securityVisibilityButton->setStyleSheet(
        QStringLiteral("border:none;background:transparent;image:url(:/Images/images/%1.png);")
            .arg(masked ? QStringLiteral("visibility") : QStringLiteral("visibility_off")));
}

void PreferencesDialog::updateSecurityChangeState()
{
    if (!initialised)
        return;
    const QString stored = meetingCustomInfo.meetingPassword;
    const bool checked = ui->requiredPasswordCheckBox->isChecked();
    // Unchanged means either no password wanted and none stored, or a typed password equal to the
    // stored one, case included. A ticked box with nothing stored counts as a change even while
    // the edit is empty; saving then refuses it.
    const bool same = (!checked && stored.isEmpty()) ||
                      (checked && !stored.isEmpty() && ui->securityPasswordEdit->text() == stored);
    if (!same) {
        markChanged(SecurityPage);
        return;
    }
    // The mark is dropped before the message update, which ends in resetSaveCancelButtons and can
    // disable Save only when no page is marked.
    m_changed[SecurityPage] = false;
    securityError.clear();
    updateValidationErrorMessage();
}

bool PreferencesDialog::saveSecurityTabData()
{
    securityError.clear();
    updateValidationErrorMessage();
    const QString text = ui->securityPasswordEdit->text();
    // Each refusal returns before meetingCustomInfo is touched. With the box ticked, "abc" is
    // refused as too short, 4 to 12 characters pass the length test, and 13 are refused as too
    // long.
    if (ui->requiredPasswordCheckBox->isChecked()) {
        QString refusal;
        if (text.isEmpty())
            refusal = QStringLiteral("Password cannot be empty");
        else if (text.size() < 4)
            refusal = QLatin1String(kPasswordCharacters);
        else if (text.size() > 12)
            refusal = QLatin1String(kPasswordTooLong);
        if (!refusal.isEmpty()) {
            securityError = refusal;
            updateValidationErrorMessage();
            return false;
        }
        meetingCustomInfo.passwordFlag = 1;
        // Kept in lower case, so "Room42" is stored as "room42" and later comparisons run against
        // that form.
        meetingCustomInfo.meetingPassword = text.toLower();
        meetingCustomInfo.customInfoFlag = 1;
    } else {
        // Password and both flags are reset together, so sendMeetingSettings does not pass on a
        // leftover password once the box is off.
        meetingCustomInfo.passwordFlag = 0;
        meetingCustomInfo.meetingPassword.clear();
        meetingCustomInfo.customInfoFlag = 0;
    }
    ui->capsLockSecurity->hide();
    securityError.clear();
    updateValidationErrorMessage();
    return true;
}
