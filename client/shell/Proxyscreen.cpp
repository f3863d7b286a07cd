/*
 * Runs the proxy login dialog: it checks the typed user name and password and passes them to
 * NetworkInterface. The constructor builds the form, styles it and wires the text fields. The
 * login handler either shows a validation banner and stays open, or hands over the credentials and
 * closes. Cancel closes directly, while the close button first raises a warning alert whose two
 * answers both close the dialog. The banner's hidden state doubles as the record of whether an
 * error is showing, and a separate label hints at Caps Lock while a password is typed.
 */
#include "Proxyscreen.h"

#include "ui_Proxyscreen.h"

#include "AlertDialog.h"
#include "ImagesResource.h"
#include "NetworkInterface.h"
#include "PlatformUtilities.h"
#include "Utilities.h"

#include <QKeyEvent>
#include <QMenu>

// The login, cancel and alert handlers set this to false just before they call close().
bool proxyScreenOpen = false;

namespace {

// The limits of the service's proxy credentials, in UTF-16 units.
constexpr int kMaxUserNameLength = 320;
constexpr int kMaxPasswordLength = 20;

const char *const kCloseStyle =
    "QPushButton {border: none;background-image: url(:/Images/images/close.png);background-repeat: "
    "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}QPushButton:focus{"
    "outline:0.5px solid %1;border-radius:0px;}QPushButton:hover{background-image: "
    "url(:/Images/images/close_hover.png);}";
// %1 is the focus outline colour, %2 the normal picture and %3 the picture under the pointer.
const char *const kPictureButtonStyle =
    "QPushButton {border: none;background-image: url(:/Images/images/%2);background-repeat: "
    "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}QPushButton:focus{"
    "outline:0.5px solid %1;border-radius:5px;}QPushButton:hover{background-image: "
    "url(:/Images/images/%3);}";
// %1 occurs twice and one arg() call fills both: "username" gives username_input_default.png and
// username_input_focus.png.
const char *const kInputStyle =
    "QLabel{background:url(:/Images/images/%1_input_default.png); background-repeat: no-repeat; "
    "background-position: center center;}QLabel:hover{background-image: "
    "url(:/Images/images/%1_input_focus.png); background-repeat: no-repeat; background-position: center "
    "center;}";
const char *const kInputErrorStyle =
    "QLabel{background:url(:/Images/images/%1_input_error.png); background-repeat: no-repeat; "
    "background-position: center center;}";
const char *const kBannerStyle =
    "QLabel{background-color: rgb(236, 171, 182); color: rgb(189, 84, 101); border-radius: 5px; "
    "background-image: url(:/Images/images/ic_validation_error.png); background-repeat: no-repeat; "
    "background-position: left center; padding-left: 40px;}";
const char *const kMenuStyle =
    "QMenu {background-color: rgb(255, 255, 255);border: 1px solid black;}QMenu::item{background-color: "
    "rgb(255, 255, 255);color: rgb(0, 0, 0);}QMenu::item:selected{background-color: rgb(128, 128, "
    "128);color: rgb(0, 0, 0);}QMenu::item:disabled{background-color: rgb(255, 255, 255);color: rgb(128, "
    "128, 128);}";

QString pictureButtonStyle(const char *picture, const char *hover)
{
    // The three-string arg() replaces all markers in one pass, so inserted text is not searched
    // for markers again.
    return QString::fromLatin1(kPictureButtonStyle)
        .arg(QString::fromLatin1(FramelessFrame::kFocusOutlineColor), QString::fromLatin1(picture),
             QString::fromLatin1(hover));
}

} // namespace

Proxyscreen::Proxyscreen(QWidget *parent) : QDialog(parent), ui(new Ui::Proxyscreen)
{
    kcInitImages();
    // Creates the widgets, so it precedes every use of ui-> below. It also connects slots named
    // on_<object>_<signal>, which is why the three buttons' clicked handlers have no connect()
    // here; renaming a button or its slot breaks that link without a compile error.
    ui->setupUi(this);
    m_background = FramelessFrame::apply(this, FramelessFrame::kDialogFlags);

    ui->closeButton->setStyleSheet(
        QString::fromLatin1(kCloseStyle).arg(QString::fromLatin1(FramelessFrame::kFocusOutlineColor)));
    ui->loginButton->setStyleSheet(pictureButtonStyle("login_default.png", "login_hover.png"));
    ui->cancelButton->setStyleSheet(pictureButtonStyle("cancel_default.png", "cancel_hover1.png"));
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->closeButton, ui->loginButton, ui->cancelButton,
                                                            ui->userNameEdit, ui->passwordEdit})
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->errorBannerLbl->setStyleSheet(QString::fromLatin1(kBannerStyle));
    setInputLooks(false);

    FramelessFrame::setArialPixelSize(ui->closeButton, 11);
    FramelessFrame::setArialPixelSize(ui->loginLbl, 24);
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->errorBannerLbl, ui->passwordEdit,
                                                            ui->userNameEdit, ui->capsLockAlertLbl})
        FramelessFrame::setArialPixelSize(widget, 15);

    Utilities::getInstance()->placeWindow(this);

    for (QLineEdit *edit : {ui->userNameEdit, ui->passwordEdit}) {
        // With this policy a right click emits customContextMenuRequested instead of opening the
        // field's own menu, so showContextMenu can style it.
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, &Proxyscreen::showContextMenu);
    }
    // editingFinished comes on focus loss and also on Return, so either one removes the Caps Lock
    // hint.
    connect(ui->passwordEdit, &QLineEdit::editingFinished, this, &Proxyscreen::passwordEditFocusOut);
    connect(ui->passwordEdit, &QLineEdit::textChanged, this, &Proxyscreen::on_passwordTextChanged);

    // An explicit hide() keeps a child hidden when the dialog itself is shown; without it both
    // labels would appear at the start.
    ui->errorBannerLbl->hide();
    ui->capsLockAlertLbl->hide();
    ui->userNameEdit->setFocus();
}

Proxyscreen::~Proxyscreen()
{
    // The base class's destructor moves the focus away from the password
    // field, whose editingFinished would then reach this half-destroyed
    // dialog and its deleted form.
    disconnect(ui->passwordEdit, nullptr, this, nullptr);
    delete ui;
}

QString Proxyscreen::errorText() const
{
    // isHidden() reports the banner's own state, not whether it is on screen, so the message is
    // returned even while the dialog is not visible.
    return ui->errorBannerLbl->isHidden() ? QString() : ui->errorBannerLbl->text();
}

void Proxyscreen::setInputLooks(bool error)
{
    // The error style has no hover rule, so the error picture stays when the pointer passes over
    // the field.
    const char *style = error ? kInputErrorStyle : kInputStyle;
    ui->usernameBGImgLbl->setStyleSheet(QString::fromLatin1(style).arg(QStringLiteral("username")));
    ui->passwordBGImgLbl->setStyleSheet(QString::fromLatin1(style).arg(QStringLiteral("password")));
}

void Proxyscreen::showError(const QString &text)
{
    // The text is set before the early return, so a second failure replaces the message. After an
    // empty password and then one of 21 characters, the banner stays up and only its words change.
    ui->errorBannerLbl->setText(text);
    if (!ui->errorBannerLbl->isHidden())
        return;
    ui->errorBannerLbl->show();
    setInputLooks(true);
}

void Proxyscreen::hideError()
{
    // The banner and the error pictures change together, so a hidden banner means the fields
    // already have their normal look.
    if (ui->errorBannerLbl->isHidden())
        return;
    ui->errorBannerLbl->hide();
    setInputLooks(false);
}

void Proxyscreen::on_loginButton_clicked()
{
    // Trimming comes before the checks and the hand-over: a name of spaces counts as empty, "  bob
    // " is passed on as "bob", and the limits apply to the trimmed text. A password of exactly 20
    // units is accepted, one of 21 is refused.
    const QString userName = ui->userNameEdit->text().trimmed();
    const QString password = ui->passwordEdit->text().trimmed();
    if (userName.isEmpty() || password.isEmpty()) {
        showError(QStringLiteral("Username and/or Password cannot be Empty"));
        return;
    }
    if (userName.size() > kMaxUserNameLength) {
        showError(QStringLiteral("User Name maximum character limit exceeded [max 320 char]."));
        return;
    }
    if (password.size() > kMaxPasswordLength) {
        showError(QStringLiteral("Password maximum character limit exceeded [max 20 char]. "));
        return;
    }
    hideError();
    // The credentials are handed over before the flag is cleared, so after a login nobody sees the
    // flag down while they are still outstanding.
    NetworkInterface::setProxyAuthentication(userName, password);
    proxyScreenOpen = false;
    close();
}

void Proxyscreen::on_cancelButton_clicked()
{
    proxyScreenOpen = false;
    close();
}

void Proxyscreen::on_closeButton_clicked()
{
    // The alert is modal but opened with show(), so this handler returns at once and the answer
    // arrives later through accepted or rejected. It must therefore live on the heap, and
    // WA_DeleteOnClose frees it once it is closed.
    auto *alert = new AlertDialog(this, 0, 0);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTitle(QStringLiteral("Warning"));
    alert->setImage(ALERT_WARNING);
    alert->setDescription(QStringLiteral("Proxy Authentication is required"));
    alert->isCenterButton(true);
    const QRect area = geometry();
    alert->setPos(1, area.x(), area.y(), area.width(), area.height());
    connect(alert, &QDialog::accepted, this, &Proxyscreen::errorOKButton);
    connect(alert, &QDialog::rejected, this, &Proxyscreen::errorCancelButton);
    alert->setModal(true);
    alert->show();
}

void Proxyscreen::errorOKButton()
{
    // The same ending as errorCancelButton: whichever way the alert is answered, the login is
    // given up and no credentials are passed on.
    proxyScreenOpen = false;
    close();
}

void Proxyscreen::errorCancelButton()
{
    proxyScreenOpen = false;
    close();
}

void Proxyscreen::showContextMenu(const QPoint &position)
{
    // One slot serves both fields, and sender() tells which one asked. Called directly rather than
    // through a signal, it finds no sender and does nothing.
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    QMenu *menu = edit->createStandardContextMenu();
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    // The position is in the field's coordinates and exec() needs screen ones. exec() blocks until
    // the menu closes, after which the menu, which the caller owns, can be deleted.
    menu->exec(edit->mapToGlobal(position));
    delete menu;
}

void Proxyscreen::passwordEditFocusOut()
{
    ui->capsLockAlertLbl->hide();
}

void Proxyscreen::on_passwordTextChanged(const QString &)
{
    // Reads the real key state at each edit, which also corrects a hint that the toggling below
    // left out of step.
    ui->capsLockAlertLbl->setVisible(isCapsLockOn());
}

void Proxyscreen::toggleCapsLockHintOnCapsKey(QKeyEvent *event)
{
    // Flips the hint instead of asking for the key state, and only while the password field has
    // the focus.
    if (event->key() == Qt::Key_CapsLock && ui->passwordEdit->hasFocus())
        ui->capsLockAlertLbl->setVisible(ui->capsLockAlertLbl->isHidden());
}

void Proxyscreen::keyPressEvent(QKeyEvent *event)
{
    // A line edit ignores the Caps Lock key, so the event travels up to the dialog. The base class
    // still gets each key afterwards for its usual dialog handling.
    toggleCapsLockHintOnCapsKey(event);
    QDialog::keyPressEvent(event);
}

void Proxyscreen::keyReleaseEvent(QKeyEvent *event)
{
    toggleCapsLockHintOnCapsKey(event);
    QDialog::keyReleaseEvent(event);
}

void Proxyscreen::mousePressEvent(QMouseEvent *event)
{
    // The press and move handlers share m_drag, which lets the user move the frameless window by
    // its surface.
    m_drag.press(this, event);
}

void Proxyscreen::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event);
}
