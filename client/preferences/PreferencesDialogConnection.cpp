// The Connection page: proxy type, host, port and proxy credentials.

#include "PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "DialogSupport.h"
#include "PreferencesLog.h"
#include "Utilities.h"

#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>

namespace {

// Loads, edits, compares and saves the proxy settings, which live in the settings store, with the
// credentials read and written through utilities. The text of connectionSelect is the page's
// record of the proxy type, so the type checks compare it with these labels. Text handlers react
// to each edit by dropping or flagging bad input, then updateConnectionChangeState compares the
// page with the store. Saving repeats the checks more strictly, writes the values and emits a
// signal. connectionError holds one message for the page, while fieldError marks the fields
// concerned.
const char kHttp[] = "HTTP";
const char kSocks[] = "SOCKS";
// Used for display alone: a label that is neither HTTP nor SOCKS is treated as automatic.
const char kAutomatic[] = "Automatic Proxy Detection";
const char kCredentialsInvalid[] = "Invalid Username and/or Password";
const char kCredentialsEmpty[] = "Username and/or Password cannot be Empty";
const char kUserTooLong[] = "User Name maximum character limit exceeded [max 320 char].";
const char kPasswordTooLong[] = "Password maximum character limit exceeded [max 20 char]. ";
const char kInvalidHost[] = "Invalid Host Name.";

// The match is exact and case-sensitive, so list items must carry these very texts to count as a
// proxy type.
bool isProxyType(const QString &text) { return text == QLatin1String(kHttp) || text == QLatin1String(kSocks); }

} // namespace

// Type 1 is HTTP and 2 is SOCKS. Other values, including the 0 that a missing setting yields, show
// automatic detection with the fields emptied and disabled.
void PreferencesDialog::loadConnectionTabData()
{
    auto settings = DialogSupport::settings();
    const int type = settings->value(QStringLiteral("ProxyType")).toInt();
    QString user, password;
    utilities->readProxyInfoFromSetting(user, password);
    if (type == 1 || type == 2) {
        ui->connectionSelect->setText(QLatin1String(type == 1 ? kHttp : kSocks));
        ui->connectionHostEdit->setText(settings->value(QStringLiteral("ProxyHost")).toString());
        ui->connectionPortEdit->setText(QString::number(settings->value(QStringLiteral("ProxyPort")).toInt()));
        ui->connectionHostEdit->setEnabled(true);
        ui->connectionPortEdit->setEnabled(true);
        ui->connectionProxyAuthenticationChk->setEnabled(true);
        ui->connectionHostEdit->setPlaceholderText(QStringLiteral("Enter Host Name"));
        ui->connectionPortEdit->setPlaceholderText(QStringLiteral("Enter Port"));
        // Credentials count only as a pair: a stored user name with an empty password loads as no
        // authentication.
        const bool credentials = !user.isEmpty() && !password.isEmpty();
        // Changing the box emits stateChanged even from code, and its slot enables or clears the
        // credential fields. The box is therefore set before the texts and placeholders are filled
        // in.
        ui->connectionProxyAuthenticationChk->setChecked(credentials);
        if (credentials) {
            ui->connectionUserNameEdit->setText(user);
            ui->connectionPwdEdit->setText(password);
            ui->connectionUserNameEdit->setPlaceholderText(QStringLiteral("Enter Username"));
            ui->connectionPwdEdit->setPlaceholderText(QStringLiteral("Enter Password"));
        } else {
            ui->connectionUserNameEdit->setPlaceholderText(QString());
            ui->connectionPwdEdit->setPlaceholderText(QString());
        }
    } else {
        ui->connectionSelect->setText(QLatin1String(kAutomatic));
        for (QLineEdit *edit : {ui->connectionHostEdit, ui->connectionPortEdit, ui->connectionUserNameEdit, ui->connectionPwdEdit}) {
            edit->clear();
            edit->setPlaceholderText(QString());
            edit->setEnabled(false);
        }
        ui->connectionProxyAuthenticationChk->setEnabled(false);
        ui->connectionProxyAuthenticationChk->setChecked(false);
    }
    ui->connectionListWidget->hide();
}

void PreferencesDialog::on_connectionSelect_clicked()
{
    // The same click opens and closes the list. isHidden reports the list's own state, whereas
    // isVisible would also depend on its parents.
    ui->connectionListWidget->setVisible(ui->connectionListWidget->isHidden());
    ui->connectionListWidget->raise();
}

void PreferencesDialog::on_connectionDnArrow_clicked() { on_connectionSelect_clicked(); }

void PreferencesDialog::on_connectionListWidget_itemClicked(QListWidgetItem *item)
{
    // The label must change first, because unchecking the authentication box below can run its
    // slot, which compares the page by this label.
    ui->connectionSelect->setText(item->text());
    if (isProxyType(item->text())) {
        ui->connectionHostEdit->setEnabled(true);
        ui->connectionPortEdit->setEnabled(true);
        ui->connectionProxyAuthenticationChk->setEnabled(true);
        ui->connectionUserNameEdit->setEnabled(false);
        ui->connectionPwdEdit->setEnabled(false);
        ui->connectionHostEdit->setPlaceholderText(QStringLiteral("Enter Host Name"));
        ui->connectionPortEdit->setPlaceholderText(QStringLiteral("Enter Port"));
        ui->connectionUserNameEdit->setPlaceholderText(QString());
        ui->connectionPwdEdit->setPlaceholderText(QString());
    } else {
        ui->connectionHostEdit->setEnabled(false);
        ui->connectionPortEdit->setEnabled(false);
        ui->connectionProxyAuthenticationChk->setEnabled(false);
        ui->connectionHostEdit->clear();
        ui->connectionPortEdit->clear();
        // Unchecking alone is not enough to rely on: stateChanged is not emitted if the box was
        // already clear, so the credential fields are also emptied and disabled directly.
        ui->connectionProxyAuthenticationChk->setChecked(false);
        for (QLineEdit *edit : {ui->connectionUserNameEdit, ui->connectionPwdEdit}) {
            edit->clear();
            edit->setEnabled(false);
        }
        for (QLineEdit *edit : {ui->connectionHostEdit, ui->connectionPortEdit, ui->connectionUserNameEdit, ui->connectionPwdEdit})
            edit->setPlaceholderText(QString());
    }
    updateConnectionChangeState();
    ui->connectionListWidget->hide();
}

// Runs for changes made in code as well as by the user. Unchecking wipes both credentials, so
// checking the box again starts with empty fields.
void PreferencesDialog::on_connectionProxyAuthenticationChk_stateChanged(int)
{
    if (!ui->connectionProxyAuthenticationChk->isChecked()) {
        for (QLineEdit *edit : {ui->connectionUserNameEdit, ui->connectionPwdEdit}) {
            edit->setPlaceholderText(QString());
            edit->clear();
            edit->setEnabled(false);
        }
        // Comes after the loop because clearing the password can run
        // connectionPasswordTextChanged, which shows this label again while Caps Lock is on.
        ui->connectionCapsLockLbl->hide();
    } else {
        ui->connectionUserNameEdit->setEnabled(true);
        ui->connectionPwdEdit->setEnabled(true);
        ui->connectionUserNameEdit->setPlaceholderText(QStringLiteral("Enter username"));
        ui->connectionPwdEdit->setPlaceholderText(QStringLiteral("Enter password"));
        ui->connectionCapsLockLbl->setVisible(DialogSupport::isCapsLockOn());
    }
    updateConnectionChangeState();
}

// Flags add up across fields, but there is a single message, so the latest failure replaces the
// earlier text.
void PreferencesDialog::connectionFieldFailed(int field, const QString &message)
{
    fieldError[field] = true;
    connectionError = message;
    updateValidationErrorMessage();
}

void PreferencesDialog::connectionHostTextChanged(QString text)
{
    // Each edit starts from a clean state for this field; flags of the other fields stay set even
    // though the shared message is dropped.
    connectionError.clear();
    fieldError[HostField] = false;
    updateValidationErrorMessage();
    if (text.contains(QLatin1Char(' '))) {
        // backspace changes the field and can run this handler again, which clears the error. The
        // failure is therefore reported after it, or the message would be lost.
        ui->connectionHostEdit->backspace();
        connectionFieldFailed(HostField, QLatin1String(kInvalidHost));
    } else if (text.size() >= 256) {
        // 255 characters pass without a message. At 256 the message appears but the text stays;
        // typing one more is undone, which brings it back to 256. text keeps its earlier value
        // after the backspace.
        if (text.size() > 256)
            ui->connectionHostEdit->backspace();
        connectionFieldFailed(HostField, QStringLiteral("Host Name maximum character limit exceeded [max 255 char]."));
    }
    updateConnectionChangeState();
}

void PreferencesDialog::connectionPortTextChanged(QString text)
{
    connectionError.clear();
    fieldError[PortField] = false;
    updateValidationErrorMessage();
    bool number = false;
    const int port = text.toInt(&number, 10);
    // An empty field is accepted so that the user can clear it and retype. The space test is
    // needed because toInt tolerates surrounding whitespace. Typing another 0 after 7000 gives
    // 70000, which is above 65535, so the backspace restores 7000.
    const bool accepted = text.isEmpty() || (!text.contains(QLatin1Char(' ')) && number && port >= 1 && port <= 65535);
    if (!accepted) {
        ui->connectionPortEdit->backspace();
        connectionFieldFailed(PortField, QStringLiteral("Invalid Port Number [Range 1 to 65535]. "));
    }
    updateConnectionChangeState();
}

void PreferencesDialog::connectionUserTextChanged(QString text)
{
    credentialTextChanged(ui->connectionUserNameEdit, UserField, text, 320, kUserTooLong);
}

void PreferencesDialog::connectionPasswordTextChanged(QString text)
{
    // Caps Lock can be switched while the field has focus, so the hint is refreshed with each
    // change.
    ui->connectionCapsLockLbl->setVisible(DialogSupport::isCapsLockOn());
    credentialTextChanged(ui->connectionPwdEdit, PasswordField, text, 20, kPasswordTooLong);
}

// Typing keeps a credential at most one character over its limit and drops
// a typed space at once.
void PreferencesDialog::credentialTextChanged(QLineEdit *edit, int field, const QString &text, int limit,
                                              const char *tooLong)
{
    connectionError.clear();
    fieldError[field] = false;
    updateValidationErrorMessage();
    // With the password limit of 20, the 21st character stays and raises the message, while a 22nd
    // is removed again.
    if (text.size() > limit) {
        if (text.size() > limit + 1)
            edit->backspace();
        connectionFieldFailed(field, QLatin1String(tooLong));
    } else if (text.contains(QLatin1Char(' '))) {
        edit->backspace();
        // Reads the field after the backspace, not text, which still holds the space. A space
        // typed into an empty field gives the empty message; one typed after a name gives the
        // invalid message.
        connectionFieldFailed(field, QLatin1String(edit->text().isEmpty() ? kCredentialsEmpty : kCredentialsInvalid));
    }
    updateConnectionChangeState();
}

void PreferencesDialog::connectionPwdEditFocusOut() { ui->connectionCapsLockLbl->hide(); }

// One slot serves several line edits by asking sender() which of them emitted the signal. Called
// directly, it finds no line edit and does nothing.
void PreferencesDialog::showContextMenu(QPoint pos)
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    // createStandardContextMenu hands ownership to the caller. exec blocks until the menu closes,
    // so the menu can be deleted right after it.
    QMenu *menu = edit->createStandardContextMenu();
    menu->setStyleSheet(QStringLiteral(
        "QMenu {background-color: rgb(255, 255, 255);border: 1px solid black;}QMenu::item{background-color: rgb(255, 255, "
        "255);color: rgb(0, 0, 0);}QMenu::item:selected{background-color: rgb(128, 128, 128);color: rgb(0, 0, "
        "0);}QMenu::item:disabled{background-color: rgb(255, 255, 255);color: rgb(128, 128, 128);}"));
    menu->exec(edit->mapToGlobal(pos));
    delete menu;
}

// Compares with the settings store itself, read afresh on each call, so no copy of the loaded
// values has to be kept in step.
void PreferencesDialog::updateConnectionChangeState()
{
    if (!initialised)
        return;
    auto settings = DialogSupport::settings();
    const int storedType = settings->value(QStringLiteral("ProxyType")).toInt();
    const QString shown = ui->connectionSelect->text();
    bool same;
    if (storedType == 1 || storedType == 2) {
        // The page shows what is stored: the same type, host text, port and
        // credentials (or none with the box unchecked).
        QString user, password;
        utilities->readProxyInfoFromSetting(user, password);
        const bool credentialsSame =
            ui->connectionProxyAuthenticationChk->isChecked()
                ? (!user.isEmpty() && !password.isEmpty() && ui->connectionUserNameEdit->text() == user &&
                   ui->connectionPwdEdit->text() == password)
                : (user.isEmpty() || password.isEmpty());
        // Ports are compared as numbers, so 080 equals a stored 80, while the host must match as
        // text.
        same = shown == QLatin1String(storedType == 1 ? kHttp : kSocks) &&
               ui->connectionHostEdit->text() == settings->value(QStringLiteral("ProxyHost")).toString() &&
               ui->connectionPortEdit->text().toInt() == settings->value(QStringLiteral("ProxyPort")).toInt() &&
               credentialsSame;
    } else {
        // With no proxy type stored, host, port and credentials do not matter; the page differs
        // only once HTTP or SOCKS is selected.
        same = !isProxyType(shown);
    }
    // An error raised by a text handler survives while the page differs, and is dropped with the
    // field flags once it matches the store.
    if (!same) {
        markChanged(ConnectionPage);
        return;
    }
    m_changed[ConnectionPage] = false;
    connectionError.clear();
    fieldError[HostField] = fieldError[PortField] = fieldError[UserField] = fieldError[PasswordField] = false;
    updateValidationErrorMessage();
}

// The checks run before the first write, so a refused save leaves the stored settings untouched
// and returns false.
bool PreferencesDialog::saveConnectionTabData()
{
    connectionError.clear();
    fieldError[HostField] = fieldError[PortField] = fieldError[UserField] = fieldError[PasswordField] = false;
    hideValidationErrorMessage();

    // The user name is stored in lower case, while the password keeps its case.
    QString user = ui->connectionUserNameEdit->text().trimmed().toLower();
    QString password = ui->connectionPwdEdit->text().trimmed();
    // Always returns false, so each check can flag its fields, show the message and leave the save
    // in one statement.
    auto refuse = [this](std::initializer_list<Field> fields, const QString &message) {
        for (Field field : fields)
            fieldError[field] = true;
        connectionError = message;
        updateValidationErrorMessage();
        return false;
    };
    // The host field is enabled for the proxy types alone, so its state tells whether host and
    // port are required. Both are flagged even if one is filled in.
    if (ui->connectionHostEdit->isEnabled() &&
        (ui->connectionHostEdit->text().isEmpty() || ui->connectionPortEdit->text().isEmpty()))
        return refuse({HostField, PortField}, QStringLiteral("Host and/or Port cannot be Empty"));
    if (ui->connectionProxyAuthenticationChk->isChecked()) {
        // trim() took the outer spaces; this takes the inner ones, so "Ann Lee" becomes "annlee"
        // before the checks.
        user.remove(QLatin1Char(' '));
        password.remove(QLatin1Char(' '));
        static const QRegularExpression kUserPattern(QStringLiteral("^(?:[A-Za-z0-9_\\-\\.\\`\\'])+$"),
                                                     QRegularExpression::CaseInsensitiveOption);
        if (user.isEmpty() || password.isEmpty())
            return refuse({UserField, PasswordField}, QLatin1String(kCredentialsEmpty));
        if (user.size() > 320)
            return refuse({UserField, PasswordField}, QLatin1String(kUserTooLong));
        if (password.size() > 20)
            return refuse({UserField, PasswordField}, QLatin1String(kPasswordTooLong));
        // Letters, digits, underscore, hyphen, dot, backtick and apostrophe are allowed, so a name
        // with an at sign or a backslash is refused. Emptiness and length are tested earlier to
        // give their own messages.
        if (!kUserPattern.match(user).hasMatch())
            return refuse({UserField, PasswordField}, QLatin1String(kCredentialsInvalid));
    }
    const QString type = ui->connectionSelect->text();
    if (isProxyType(type)) {
        // Kept as the product has it: single-label hosts, top-level domains
        // longer than three characters and IPv6 literals are refused.
        static const QRegularExpression kHostPattern(
            QStringLiteral("^(?:((http(s?):\\/\\/)|(socks(5|4|4a){0,1}:\\/\\/))?(((www\\.)?[a-zA-Z0-9\\.\\-\\_]+(\\.[a-zA-Z0-9]{1,"
                           "3})+)))$"),
            QRegularExpression::CaseInsensitiveOption);
        if (!kHostPattern.match(ui->connectionHostEdit->text()).hasMatch())
            return refuse({HostField}, QLatin1String(kInvalidHost));
    }

    auto settings = DialogSupport::settings();
    // Stays 0 for automatic detection, which loading and the comparison both read as no proxy
    // type.
    int storedType = 0;
    if (type == QLatin1String(kHttp)) {
        storedType = 1;
        PREF_LOG(2, "Proxy Type - HTTP");
    } else if (type == QLatin1String(kSocks)) {
        storedType = 2;
        PREF_LOG(2, "Proxy Type - SOCKS");
    } else {
        PREF_LOG(2, "Proxy Type - Automatic Proxy Detection");
    }
    settings->setValue(QStringLiteral("ProxyType"), storedType);
    settings->setValue(QStringLiteral("ProxyHost"), ui->connectionHostEdit->text());
    settings->setValue(QStringLiteral("ProxyPort"), ui->connectionPortEdit->text().toInt(nullptr, 10));
    // This method lets go of its settings handle before utilities writes the credentials.
    settings.reset();
    // Only the string cipher ever sees the credentials in clear.
    utilities->writeProxyInfoToSetting(user, password);

    ui->connectionListWidget->hide();
    // Emitted after both writes, so a receiver that reads the settings finds the new values.
    emit sig_updateConnectionSettings();
    connectionError.clear();
    fieldError[HostField] = fieldError[PortField] = fieldError[UserField] = fieldError[PasswordField] = false;
    updateValidationErrorMessage();
    return true;
}
