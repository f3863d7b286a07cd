/*
 * Runs the sign-in window, from checking the input to storing the accepted login. A click on the
 * sign-in button validates the fields, keeps the name and hash in members and passes them to the
 * controller; the answer comes back later through on_loginComplete() or on_loginError(). The two
 * error flags must be set before displayErrorMessage(), which picks the rows to show from them.
 * The recovery and single sign-on dialogs replace this window while they are open, and both return
 * through on_showLoginWnd().
 */
#include "Loginscreen.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include "DialogController.h"
#include "DialogSupport.h"
#include "EmailPattern.h"
#include "ForgotDialog.h"
#include "PreloaderDialog.h"
#include "SSOEmailDialog.h"
#include "ui_Loginscreen.h"

using namespace FramelessFrame;

// Used only when the settings hold no SignUpURL value.
const char *const Loginscreen::kDefaultSignUpUrl = "https://kelmora.example/signup";

namespace {
// The service limits: 320 characters for an address, 20 for a password; the
// remembered hash is shown as its first 20 characters.
constexpr int kMaxUserName = 320;
constexpr int kMaxPassword = 20;
// Must not exceed kMaxPassword: the shortened hash sits in the password field and has to pass the
// length check before it is recognised.
constexpr int kShownHashLength = 20;
// The error rows: the frame grows by 10 px, the password row moves 10 px and
// the rows under it 20 px.
constexpr int kErrorGrowth = 10;

// displayErrorMessage() compares whole texts with these three constants, so a changed word here
// also changes which branch is taken there.
const char *const kEmptyFields = "Username and/or Password cannot be Empty";
const char *const kInvalidLogin = "Invalid Username and/or Password";
const char *const kSsoUnknownUser = "Kelmora Conference user does not exists for this SSO user";

const char *const kLinkStyle =
    "QPushButton{color: rgb(61,216,218); border:none; background:transparent;}"
    "QPushButton:focus{outline:0.5px solid #A296B7;border-radius:5px;}";

QString inputStyle(const char *picture, const char *hover)
{
    return QStringLiteral("QLabel{background-image:url(:/Images/images/%1.png);background-repeat:no-repeat;}"
                          "QLabel:hover{background-image:url(:/Images/images/%2.png);}")
        .arg(QLatin1String(picture), QLatin1String(hover));
}

QFont arial(int pixelSize, bool underline = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setUnderline(underline);
    return font;
}

bool rememberMeSetting()
{
    return DialogSupport::settings()->value(QStringLiteral("RememberMe"), 0).toBool();
}
}  // namespace

Loginscreen::Loginscreen(QWidget *parent) : Draggable(parent), ui(new Ui::Loginscreen)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags,
                         QStringLiteral(".QFrame{background-color: rgb(255,255,255); border: 1px solid #dbd8e3; "
                                        "border-radius: 0px;}"));
    // Height of the layout without error rows. The background frame has the same height at this
    // point, and the expand and collapse steps compare the frame with this value to tell which
    // state they are in.
    baseHeight = height();
    DialogSupport::placeWindow(this);

    ui->passwordEdit->setFont(arial(14));
    ui->userNameEdit->setFont(arial(14));
    ui->loginLbl->setFont(arial(24));
    ui->rememberMeChkButton->setFont(arial(14));
    ui->forgotPwdButton->setFont(arial(14, true));
    ui->needAccountButton->setFont(arial(14, true));
    ui->loginWithOctaButton->setFont(arial(14, true));
    ui->errorNameLbl->setFont(arial(14));
    ui->errorPasswordLbl->setFont(arial(14));
    ui->capsLockAlertLbl->setFont(arial(12));
    ui->needAccountLabel->setFont(arial(14));
    // Error texts may come from the service.
    ui->errorNameLbl->setTextFormat(Qt::PlainText);
    ui->errorPasswordLbl->setTextFormat(Qt::PlainText);
    ui->closeButton->move(10, 10);

    for (QWidget *w : std::initializer_list<QWidget *>{ui->userNameEdit, ui->passwordEdit, ui->cancelButton,
                                                        ui->closeButton, ui->forgotPwdButton, ui->rememberMeChkButton,
                                                        ui->loginButton, ui->needAccountButton})
        w->setAttribute(Qt::WA_MacShowFocusRect, false);

    stylePictureButton(ui->closeButton, QStringLiteral("ic_close_login"), QStringLiteral("ic_close_hover_login"),
                       QStringLiteral("ic_close_press_login"));
    stylePictureButton(ui->loginButton, QStringLiteral("SignIn"));
    stylePictureButton(ui->cancelButton, QStringLiteral("cancel_default"), QStringLiteral("cancel_hover1"), QString());
    ui->usernameImage->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background-image:url(:/Images/images/ic_login.png);background-repeat:no-repeat;}"));
    ui->passwordImage->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background-image:url(:/Images/images/ic_pass.png);background-repeat:no-repeat;}"));
    setInputLook(ui->usernameBGImgLbl, false);
    setInputLook(ui->passwordBGImgLbl, false);
    ui->rememberMeChkButton->setStyleSheet(QStringLiteral(
        "QCheckBox{color: rgb(98,114,126); spacing: 10px;}"
        "QCheckBox::indicator{width:20px;height:20px;}"
        "QCheckBox::indicator:unchecked{image:url(:/Images/images/ic_tick.png);}"
        "QCheckBox::indicator:unchecked:hover{image:url(:/Images/images/ic_tick_hover.png);}"
        "QCheckBox::indicator:checked{image:url(:/Images/images/ic_tick_press.png);}"
        "QCheckBox:focus{outline:0.5px solid #A296B7;border-radius:5px;}"));
    for (QPushButton *link : {ui->forgotPwdButton, ui->needAccountButton, ui->loginWithOctaButton})
        link->setStyleSheet(QLatin1String(kLinkStyle));
    // Return and Enter press the sign-in button wherever the focus is; a
    // focused link must not become the dialog's default.
    for (QPushButton *button : {ui->forgotPwdButton, ui->needAccountButton, ui->loginWithOctaButton, ui->cancelButton})
        button->setAutoDefault(false);
    ui->userNameEdit->setPlaceholderText(QStringLiteral("Enter your username"));
    ui->passwordEdit->setPlaceholderText(QStringLiteral("Enter your password"));

    for (QLineEdit *edit : {ui->userNameEdit, ui->passwordEdit}) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, &Loginscreen::showContextMenu);
    }
    // editingFinished comes on Return as well as on loss of focus, so the Caps Lock hint goes away
    // in both cases.
    connect(ui->passwordEdit, &QLineEdit::editingFinished, this, &Loginscreen::passwordEditFocusOut);
    connect(ui->passwordEdit, &QLineEdit::textChanged, this, &Loginscreen::on_passwordTextChanged);
    ui->errorNameLbl->hide();
    ui->errorPasswordLbl->hide();

    // If setChecked() changes the box, the stateChanged slot merely writes back the setting that
    // was just read.
    if (rememberMeSetting()) {
        ui->rememberMeChkButton->setChecked(true);
        fillRememberedLogin();
    } else {
        ui->rememberMeChkButton->setChecked(false);
    }

    m_preloader = PreloaderDialog::getInstance();
    m_preloader->setPos(true, x(), y(), width(), height());
    m_controller = DialogController::instance();
    if (m_controller)
        connect(m_controller, &DialogController::sig_escapeKeyPressed, this, &Loginscreen::on_hotKeyEvent);
    // Has to come after the remembered login is filled in: setting the password text fires
    // textChanged, which shows this hint when Caps Lock is on.
    ui->capsLockAlertLbl->hide();
    ui->userNameEdit->setFocusPolicy(Qt::StrongFocus);
    ui->userNameEdit->setFocus();
    ui->preloaderAnimation->hide();
}

Loginscreen::~Loginscreen()
{
    // The base class's destructor moves the focus away from the password
    // field, whose editingFinished would then reach this half-destroyed
    // dialog and its deleted form.
    disconnect(ui->passwordEdit, nullptr, this, nullptr);
    delete ui;
}

void Loginscreen::setInputLook(QLabel *label, bool error)
{
    label->setStyleSheet(error ? inputStyle("signin_input_error", "signin_input_error")
                               : inputStyle("signin_input", "signin_input"));
}

// Puts the start of the stored hash, not a password, into the password field. A 40-character hash
// shows its first 20 characters and a shorter one is shown whole; on_loginButton_clicked()
// compares the field with the same prefix.
void Loginscreen::fillRememberedLogin()
{
    QString user, hash;
    DialogSupport::readLoginInfo(user, hash);
    ui->userNameEdit->setText(user);
    ui->passwordEdit->setText(hash.left(kShownHashLength));
}

void Loginscreen::placeWindow()
{
    DialogSupport::placeWindow(this);
}

void Loginscreen::showLoginScreen()
{
    showLoginFields(true);
}

// The close button is not in this list, so it stays available while a sign-in is running.
void Loginscreen::showLoginFields(bool visible)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->cancelButton, ui->loginButton, ui->forgotPwdButton, ui->needAccountButton, ui->passwordEdit,
             ui->passwordBGImgLbl, ui->userNameEdit, ui->usernameBGImgLbl, ui->rememberMeChkButton,
             ui->loginWithOctaButton, ui->usernameImage, ui->passwordImage, ui->needAccountLabel})
        w->setVisible(visible);
}

void Loginscreen::on_loginButton_clicked()
{
    clearErrorMessages();
    // The name is lowercased and trimmed before it is checked, hashed and stored, so "  USER " and
    // "user" count as the same name. The password keeps its case and loses only outer spaces.
    const QString user = ui->userNameEdit->text().toLower().trimmed();
    const QString password = ui->passwordEdit->text().trimmed();
    // Needed although the errors were just cleared: collapseErrorLayout() resets the flags only
    // when the layout was expanded.
    userNameError = false;
    passwordError = false;

    // With both fields empty both rows are marked; with only the name missing, the password row
    // stays clean.
    if (user.isEmpty()) {
        userNameError = true;
        passwordError = password.isEmpty();
        displayErrorMessage(QLatin1String(kEmptyFields));
        return;
    }
    if (password.isEmpty()) {
        passwordError = true;
        displayErrorMessage(QLatin1String(kEmptyFields));
        return;
    }
    // Exactly 320 characters still pass and 321 are refused; the password check below works the
    // same way with 20 and 21.
    if (user.size() > kMaxUserName) {
        userNameError = true;
        displayErrorMessage(QStringLiteral("User Name maximum character limit exceeded [max 320 char]."));
        return;
    }
    if (password.size() > kMaxPassword) {
        passwordError = true;
        displayErrorMessage(QStringLiteral("Password maximum character limit exceeded [max 20 char]. "));
        return;
    }
    if (!isEmailAddress(user)) {
        userNameError = true;
        displayErrorMessage(QLatin1String(kInvalidLogin));
        return;
    }

    QString rememberedUser, rememberedHash;
    DialogSupport::readLoginInfo(rememberedUser, rememberedHash);
    // The fields filled by "Keep me signed in" hold the first 20 characters
    // of the remembered hash: send the whole hash again, do not hash it.
    if (!rememberedHash.isEmpty() && rememberedUser.compare(user, Qt::CaseInsensitive) == 0 &&
        rememberedHash.left(kShownHashLength) == password)
        passwordHash = rememberedHash;
    else
        passwordHash = DialogSupport::passwordHash(user, password);
    userName = user;

    if (m_controller) {
        // Connected per attempt, and each result slot removes only its own connection. After a
        // failed attempt the success connection is therefore still in place, and
        // Qt::UniqueConnection keeps a retry from adding a second one that would run the slot
        // twice.
        connect(m_controller, &DialogController::sig_getAccountsSuccess, this, &Loginscreen::on_loginComplete,
                Qt::UniqueConnection);
        connect(m_controller, &DialogController::sig_getAccountsError, this, &Loginscreen::on_loginError,
                Qt::UniqueConnection);
        m_controller->getAccountDetails(userName, passwordHash, QString(), 0);
    }

    showLoginFields(false);
    ui->preloaderAnimation->move((width() - ui->preloaderAnimation->width()) / 2,
                                 (height() - ui->preloaderAnimation->height()) / 2);
    playBusyAnimation(ui->preloaderAnimation);
}

void Loginscreen::on_loginComplete(QString)
{
    if (m_controller)
        disconnect(m_controller, &DialogController::sig_getAccountsSuccess, this, &Loginscreen::on_loginComplete);
    // Has to precede restoreLogin(), which may refill the fields from the stored login. The
    // members still hold the values that were sent, whatever the fields contain by now.
    DialogSupport::writeLoginInfo(userName, passwordHash);
    ui->preloaderAnimation->hide();
    restoreLogin();
    emit sig_destroyLoginWindow();
    close();
}

void Loginscreen::on_loginError(QString errorMsg)
{
    m_preloader->hide();
    ui->preloaderAnimation->hide();
    show();
    showLoginFields(true);
    // Both rows are marked because the answer is not tied to one field. The general invalid-login
    // text is split into a short form per row, while another service text appears in both.
    userNameError = true;
    passwordError = true;
    displayErrorMessage(errorMsg);
    // The fields were hidden while the sign-in ran, so the focus moved on to
    // the next button in the tab order (the single sign-on link), which
    // Return would then press. Back to the password, where Return signs in.
    ui->passwordEdit->setFocus();
    if (m_controller)
        disconnect(m_controller, &DialogController::sig_getAccountsError, this, &Loginscreen::on_loginError);
}

void Loginscreen::openSsoEmailDialog()
{
    ssoEmailDialog = new SSOEmailDialog(this);
    // Modality must be set before show() to take effect. show() returns at once, so the result
    // arrives through the signal connected below.
    ssoEmailDialog->setModal(true);
    ssoEmailDialog->show();
    connect(ssoEmailDialog, &SSOEmailDialog::sig_showLoginWnd, this, &Loginscreen::on_showLoginWnd);
}

void Loginscreen::displayErrorMessage(QString text)
{
    if (text.isEmpty())
        return;
    // This answer leads to the single sign-on dialog instead of an error row. The login window
    // hides itself, and the text is handed over only when the dialog is newly opened here.
    if (text == QLatin1String(kSsoUnknownUser)) {
        hide();
        if (!ssoEmailDialog) {
            openSsoEmailDialog();
            ssoEmailDialog->displayErrorMessage(text);
        }
        return;
    }
    expandErrorLayout();

    // Turns the two general texts into the wording for one row; anything else, such as a length
    // message, passes through unchanged.
    auto shortForm = [&text](const char *emptyText, const char *invalidText) {
        if (text == QLatin1String(kEmptyFields))
            return QString::fromLatin1(emptyText);
        if (text == QLatin1String(kInvalidLogin))
            return QString::fromLatin1(invalidText);
        return text;
    };
    if (passwordError) {
        ui->errorPasswordLbl->setText(shortForm("Password cannot be Empty", "Invalid Password"));
        ui->errorPasswordLbl->show();
        setInputLook(ui->passwordBGImgLbl, true);
    } else {
        ui->errorPasswordLbl->hide();
    }
    if (userNameError) {
        ui->errorNameLbl->setText(shortForm("Username cannot be Empty", "Invalid Username"));
        ui->errorNameLbl->show();
        setInputLook(ui->usernameBGImgLbl, true);
    } else {
        ui->errorNameLbl->hide();
    }
    // A message that belongs to neither field uses the name row.
    if (!userNameError && !passwordError) {
        ui->errorNameLbl->setText(text);
        ui->errorNameLbl->show();
        setInputLook(ui->usernameBGImgLbl, true);
    }
}

// Shifts the rows relative to where they are now, so each positive call needs exactly one negative
// call to restore the form. With an offset of 10, a password field at y = 150 goes to 160 and a
// button at y = 250 to 270; -10 brings both back.
void Loginscreen::moveFieldRows(int offset)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ui->passwordBGImgLbl, ui->passwordEdit, ui->passwordImage})
        w->move(w->x(), w->y() + offset);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->rememberMeChkButton, ui->forgotPwdButton, ui->cancelButton,
                                                        ui->loginButton, ui->loginWithOctaButton,
                                                        ui->needAccountButton, ui->needAccountLabel})
        w->move(w->x(), w->y() + 2 * offset);
}

void Loginscreen::expandErrorLayout()
{
    // Already expanded: a second message must not push the rows down again.
    if (m_background->height() != baseHeight)
        return;
    m_background->resize(m_background->width(), m_background->height() + kErrorGrowth);
    moveFieldRows(kErrorGrowth);
    // The window keeps the whole frame visible.
    resize(width(), m_background->height());
}

void Loginscreen::collapseErrorLayout()
{
    // Does nothing in the normal layout, so it can be called at any time without moving the rows
    // above their places.
    if (m_background->height() <= baseHeight)
        return;
    m_background->resize(m_background->width(), m_background->height() - kErrorGrowth);
    userNameError = false;
    passwordError = false;
    ui->errorNameLbl->hide();
    ui->errorPasswordLbl->hide();
    moveFieldRows(-kErrorGrowth);
    resize(width(), m_background->height());
}

void Loginscreen::clearErrorMessages()
{
    setInputLook(ui->usernameBGImgLbl, false);
    setInputLook(ui->passwordBGImgLbl, false);
    ui->errorNameLbl->hide();
    collapseErrorLayout();
}

// Brings the form back to its starting state before the window goes away. Text that was typed but
// not used to sign in is dropped: the fields get the stored login or become empty.
void Loginscreen::restoreLogin()
{
    DIALOG_LOG(Warning, "loginscreen", "restoreLogin");
    clearErrorMessages();
    if (ui->rememberMeChkButton->isChecked()) {
        // The stored setting has the last word: when it is off, a ticked box is cleared together
        // with the fields.
        if (rememberMeSetting()) {
            fillRememberedLogin();
        } else {
            ui->userNameEdit->clear();
            ui->passwordEdit->clear();
            ui->rememberMeChkButton->setChecked(false);
        }
    } else {
        ui->userNameEdit->clear();
        ui->passwordEdit->clear();
    }
    ui->userNameEdit->setFocusPolicy(Qt::StrongFocus);
    ui->userNameEdit->setFocus();
}

void Loginscreen::on_closeButton_clicked()
{
    restoreLogin();
    emit sig_destroyLoginWindow();
    close();
}

void Loginscreen::on_hotKeyEvent()
{
    // Esc arrives as a controller signal and takes the same path as the close button.
    on_closeButton_clicked();
}

void Loginscreen::on_cancelButton_clicked()
{
    restoreLogin();
    // Only the signal is sent here; unlike the close button, this slot does not call close()
    // itself.
    emit sig_destroyLoginWindow();
}

void Loginscreen::on_rememberMeChkButton_stateChanged(int state)
{
    // Saved as soon as the box changes, not at sign-in. Any state other than unchecked is stored
    // as 1.
    DialogSupport::settings()->setValue(QStringLiteral("RememberMe"), state != 0 ? 1 : 0);
}

void Loginscreen::on_rememberMeChkButton_clicked()
{
    // clicked is not emitted by setChecked(), so the fields are emptied only when the user unticks
    // the box, not when code does.
    if (ui->rememberMeChkButton->isChecked())
        return;
    ui->userNameEdit->clear();
    ui->passwordEdit->clear();
}

void Loginscreen::on_forgotPwdButton_clicked()
{
    // Focus is set before hiding so that the window comes back with the cursor in the name field.
    ui->userNameEdit->setFocus();
    hide();
    // A non-null pointer means the dialog is already open; on_showLoginWnd() resets it so that the
    // next click can create a new one.
    if (forgotDialog)
        return;
    forgotDialog = new ForgotDialog(this);
    forgotDialog->setModal(true);
    forgotDialog->show();
    connect(forgotDialog, &ForgotDialog::sig_showLoginWnd, this, &Loginscreen::on_showLoginWnd);
}

void Loginscreen::on_loginWithOctaButton_clicked()
{
    ui->userNameEdit->setFocus();
    hide();
    if (!ssoEmailDialog)
        openSsoEmailDialog();
}

// Common way back from both dialogs. The call comes from a signal of the dialog being removed, so
// it is disconnected, hidden and deleted later; deleting it directly would destroy the sender
// while its own code is still running.
void Loginscreen::on_showLoginWnd()
{
    if (forgotDialog) {
        disconnect(forgotDialog, &ForgotDialog::sig_showLoginWnd, this, &Loginscreen::on_showLoginWnd);
        forgotDialog->hide();
        forgotDialog->deleteLater();
        forgotDialog = nullptr;
    }
    if (ssoEmailDialog) {
        disconnect(ssoEmailDialog, &SSOEmailDialog::sig_showLoginWnd, this, &Loginscreen::on_showLoginWnd);
        ssoEmailDialog->hide();
        ssoEmailDialog->deleteLater();
        ssoEmailDialog = nullptr;
    }
    show();
}

void Loginscreen::on_needAccountButton_clicked()
{
    const QString url = DialogSupport::settings()
                            ->value(QStringLiteral("SignUpURL"), QString::fromLatin1(kDefaultSignUpUrl))
                            .toString();
    QDesktopServices::openUrl(QUrl(url));
}

void Loginscreen::passwordEditFocusOut()
{
    ui->capsLockAlertLbl->hide();
}

void Loginscreen::on_passwordTextChanged(QString)
{
    // Asks for the Caps Lock state on every change, so the hint is right even if the key was
    // pressed while another window had the focus.
    ui->capsLockAlertLbl->setVisible(DialogSupport::isCapsLockOn());
}

void Loginscreen::showContextMenu(const QPoint &pos)
{
    // sender() is the field that was right-clicked, and pos is in that field's coordinates, so the
    // two must be passed on together. A sender that is not a line edit gives null and is ignored.
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (edit == ui->userNameEdit || edit == ui->passwordEdit)
        DialogSupport::showEditContextMenu(edit, pos);
}

void Loginscreen::toggleCapsLockHint(QKeyEvent *event)
{
    if (event->key() == Qt::Key_CapsLock && ui->passwordEdit->hasFocus())
        ui->capsLockAlertLbl->setVisible(ui->capsLockAlertLbl->isHidden());
}

void Loginscreen::keyPressEvent(QKeyEvent *event)
{
    toggleCapsLockHint(event);
    // The base call must stay: QDialog is what turns Return and Enter into a click on the default
    // button.
    QDialog::keyPressEvent(event);
}

void Loginscreen::keyReleaseEvent(QKeyEvent *event)
{
    toggleCapsLockHint(event);
}
