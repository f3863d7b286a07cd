/*
 * Runs a configurable message window that ends with a number: 1 from OK or the centre button, 0
 * from Cancel. The constructor sets a default look, and callers then adjust it with setters that
 * move and restyle the same few widgets, so a later layout call overrides an earlier one. Escape
 * does not end the dialog but is passed on as sig_handleEscKeyOnAlert, and requests to close the
 * window are ignored, which leaves the ending to the buttons or the owner.
 */
#include "AlertDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "DialogSupport.h"
#include "ui_AlertDialog.h"

using namespace FramelessFrame;

namespace {
// setImage() uses the AlertType value as the index, so the order must follow the enum, and a new
// type needs an entry here.
const char *const kIcons[] = {"ic_info", "ic_warning", "ic_connection_error", "ic_presenter_return_alert",
                              "ic_presenting_alert", "ic_presenter_alert"};
}

AlertDialog::AlertDialog(QWidget *parent, int height, int width) : Draggable(parent), ui(new Ui::AlertDialog)
{
    // setupUi() also connects the on_..._clicked slots by object name, so a button and its slot
    // must be renamed together.
    ui->setupUi(this);
    setGuardedDrag();
    // Texts from the service and other participants are never rich text.
    ui->alertTitle->setTextFormat(Qt::PlainText);
    ui->description->setTextFormat(Qt::PlainText);
    // A height of 0 keeps the form's size, whatever the width. With a height given, a width of 0
    // becomes 387.
    if (height != 0)
        setGeometry(x(), y(), width != 0 ? width : 387, height);
    m_background = apply(this, kPopupFlags);
    DialogSupport::placeWindow(this);

    setArialPixelSize(ui->alertTitle, 24);
    setArialPixelSize(ui->description, 15);
    ui->closeButton->move(10, 10);
    stylePictureButton(ui->closeButton, QStringLiteral("close"), false);
    stylePictureButton(ui->okButton, QStringLiteral("ok_default"), QStringLiteral("ok_hover"), QString());
    stylePictureButton(ui->centerButton, QStringLiteral("ok_default"), QStringLiteral("ok_hover"), QString());
    stylePictureButton(ui->cancelButton, QStringLiteral("cancel"), false);
    ui->okButton->setFocus();
    ui->progressBar->hide();
    // The form stacks the centre button over OK and Cancel; until a caller
    // picks one (isCenterButton), the OK and Cancel pair shows.
    ui->centerButton->hide();
    // Tab runs in a ring from OK to the centre button to Cancel and back. Qt skips hidden buttons,
    // so one order serves both button sets.
    setTabOrder(ui->okButton, ui->centerButton);
    setTabOrder(ui->centerButton, ui->cancelButton);
    setTabOrder(ui->cancelButton, ui->okButton);

    // The width also picks a layout: 456 places the OK and Cancel pair, 530 places the centre
    // button, and other widths keep the form's positions. Neither case changes which buttons show.
    if (width == 456) {
        ui->description->resize(334, 40);
        ui->alertTitle->move(98, 24);
        ui->description->move(98, 62);
        ui->okButton->move(99, 126);
        ui->cancelButton->move(330, 126);
    } else if (width == 530) {
        ui->description->resize(415, 18);
        ui->alertTitle->move(98, 36);
        ui->description->move(98, 75);
        ui->centerButton->move(350, 114);
    }
}

AlertDialog::~AlertDialog()
{
    delete ui;
}

void AlertDialog::setTitle(QString title)
{
    // Without a title the description moves up, from y 62 to 42 for example. The shift is relative
    // to the current position, so a layout call that sets an absolute position afterwards
    // overrides it.
    if (title.isEmpty())
        ui->description->move(ui->description->x(), ui->description->y() - 20);
    ui->alertTitle->setText(title);
}

void AlertDialog::setDescription(QString description)
{
    ui->description->setText(description);
}

void AlertDialog::setImage(AlertType type)
{
    // A value outside the table leaves the current picture in place.
    if (type < ALERT_INFO || type > ALERT_PRESENTER)
        return;
    ui->displayImage->setStyleSheet(
        QStringLiteral("QPushButton{border:none;}QPushButton{background-image:url(:/Images/images/%1.png);}"
                       "QPushButton{background-repeat: no-repeat;}")
            .arg(QLatin1String(kIcons[type])));
}

// A setter despite its name: true shows the centre button alone, false brings back the OK and
// Cancel pair.
void AlertDialog::isCenterButton(bool centerOnly)
{
    ui->okButton->setVisible(!centerOnly);
    ui->cancelButton->setVisible(!centerOnly);
    ui->centerButton->setVisible(centerOnly);
}

void AlertDialog::hideAllButtons(bool hide)
{
    // False does not bring the buttons back; isCenterButton() does that.
    if (!hide)
        return;
    ui->centerButton->hide();
    ui->cancelButton->hide();
    ui->okButton->hide();
}

void AlertDialog::showPreloader(bool closable)
{
    hideAllButtons(true);
    // With closable false no button is left to press, so the owner has to end the dialog.
    ui->closeButton->setVisible(closable);
    playBusyAnimation(ui->progressBar);
}

void AlertDialog::setPos(int mode, int x, int y, int width, int height)
{
    if (mode != 1)
        return;
    // Centres the dialog on the given rectangle: x 100 and width 800 with a dialog 400 wide give
    // 100 + 400 - 200 = 300.
    move(x + width / 2 - this->width() / 2, y + height / 2 - this->height() / 2);
    // isHidden() is true only for a button hidden explicitly, so this also works before the dialog
    // is shown, when isVisible() would still be false.
    if (!ui->centerButton->isHidden())
        ui->centerButton->setFocus();
}

void AlertDialog::placeWindow()
{
    // The qualifier is needed, because inside the class the bare name means this method.
    DialogSupport::placeWindow(this);
}

void AlertDialog::setTitleOnlyLayout()
{
    ui->description->hide();
    ui->displayImage->move(146, 36);
    QFont font = ui->alertTitle->font();
    font.setFamily(QStringLiteral("ArialMT"));
    font.setPixelSize(24);
    ui->alertTitle->setFont(font);
    ui->alertTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->alertTitle->setGeometry(61, 98, 220, 30);
    // Only places the button; isCenterButton(true) has to show it.
    ui->centerButton->move(93, 150);
}

// Changes the look and x position of the pair but keeps each button's y, so the row chosen by the
// constructor stays. Yes still ends with 1 and No with 0.
void AlertDialog::setYesNoButtons()
{
    ui->okButton->setStyleSheet(buttonStyle(QStringLiteral("yes")));
    ui->okButton->resize(115, 42);
    ui->okButton->setFocus();
    ui->okButton->move(70, ui->okButton->y());
    ui->cancelButton->setStyleSheet(buttonStyle(QStringLiteral("no")));
    ui->cancelButton->resize(114, 44);
    ui->cancelButton->move(207, ui->cancelButton->y());
}

void AlertDialog::setSaveCloseButtons()
{
    ui->okButton->setStyleSheet(buttonStyle(QStringLiteral("saveclose")));
    ui->okButton->setFocus();
    ui->cancelButton->setStyleSheet(buttonStyle(QStringLiteral("cancelclose")));
    ui->cancelButton->resize(179, 40);
    setArialPixelSize(ui->description, 16);
    ui->okButton->move(25, 102);
    ui->cancelButton->move(192, 105);
    ui->description->move(31, 24);
    // The text now starts where the title and the icon were, and the two
    // buttons sit where the centre one was: none of those may show through.
    ui->alertTitle->hide();
    ui->displayImage->hide();
    ui->centerButton->hide();
    ui->okButton->show();
    ui->cancelButton->show();
    // From here on the close button only sends the signal, so the owner can tell it from Cancel,
    // which still ends with 0.
    closeButtonEmitsEsc = true;
}

void AlertDialog::setConnectionFailedLayout(int kind, int attempts, bool audio, bool video)
{
    ui->description->move(24, 62);
    // Kind 2 writes a two-line description, so it gets twice the height of one line, 2 * 17 = 34.
    ui->description->resize(402, kind == 2 ? 34 : 17);
    ui->description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui->alertTitle->move(24, 24);
    ui->alertTitle->resize(402, 30);
    ui->alertTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // The values 0, 1 and 2 index kAttempted and kTips below, so the order must match those
    // tables. Without audio the subject is Video, even if video is false too.
    enum Subject { Audio, AudioVideo, Video };
    const Subject subject = !audio ? Video : (video ? AudioVideo : Audio);

    auto styleButton = [](QPushButton *button, const char *picture, const QString &tip) {
        button->setStyleSheet(buttonStyle(QLatin1String(picture)));
        button->setToolTip(tip);
    };

    // Kind 1 leaves the title and description to the caller and counts on OK and Cancel being
    // visible, as the constructor leaves them. Kinds 2 and 3 write their own texts and switch to
    // the centre button.
    if (kind == 1) {
        if (subject == Audio) {
            styleButton(ui->okButton, "continue_com_audio", QStringLiteral("Continue with Computer Audio"));
            ui->okButton->setGeometry(85, 103, 280, 40);
        } else if (subject == AudioVideo) {
            styleButton(ui->okButton, "continue_com_audio_video",
                        QStringLiteral("Continue with Computer Audio and Video"));
            ui->okButton->setGeometry(50, 103, 344, 40);
        } else {
            styleButton(ui->okButton, "continue_video", QStringLiteral("Continue with Computer Video"));
            ui->okButton->setGeometry(85, 103, 280, 40);
        }
        ui->okButton->setFocus();
        // Dialling in by phone replaces audio only, so it is offered just when audio is concerned.
        if (audio) {
            styleButton(ui->cancelButton, "switch_phone_dialin", QStringLiteral("Switch to Phone Dial-In"));
            ui->cancelButton->setGeometry(85, 153, 280, 40);
        } else {
            ui->cancelButton->hide();
        }
    } else if (kind == 2) {
        ui->cancelButton->hide();
        ui->okButton->hide();
        ui->centerButton->show();
        // Up to the second attempt the button offers a retry; from the third it offers the phone.
        // Both end with 1, so the caller must tell them apart by its own attempt count.
        if (attempts <= 2) {
            styleButton(ui->centerButton, "try_connect", QStringLiteral("Try Again to Connect"));
            ui->centerButton->setFocus();
        } else {
            styleButton(ui->centerButton, "switch_phone_dialin", QStringLiteral("Switch to Phone Dial-In"));
        }
        ui->centerButton->setGeometry(85, 120, 280, 40);
        setTitle(QStringLiteral("Your connection has failed"));
        static const char *const kAttempted[] = {"We attempted to connect you to integrated computer audio.",
                                                 "We attempted to connect you to integrated audio-video.",
                                                 "We attempted to connect you to integrated computer video."};
        setDescription(QLatin1String(kAttempted[subject]) + QStringLiteral("\n") + QString::number(attempts) +
                       QStringLiteral(" failed attempt."));
    } else if (kind == 3) {
        ui->cancelButton->hide();
        ui->okButton->hide();
        ui->centerButton->show();
        static const char *const kTips[] = {"Visit Audio Settings", "Visit Audio Video Settings", "Visit Video Settings"};
        styleButton(ui->centerButton, "visit_av_settings", QLatin1String(kTips[subject]));
        ui->centerButton->setFocus();
        ui->centerButton->setGeometry(85, 103, 280, 40);
        setTitle(QStringLiteral("Your connection has failed"));
        setDescription(QStringLiteral("We detect an issue with the device you have selected."));
    }
}

void AlertDialog::on_closeButton_clicked()
{
    // Normally the same answer as Cancel; after setSaveCloseButtons() the dialog stays open and
    // the owner decides.
    if (closeButtonEmitsEsc)
        emit sig_handleEscKeyOnAlert();
    else
        done(0);
}

void AlertDialog::on_okButton_clicked()
{
    done(1);
}

void AlertDialog::on_cancelButton_clicked()
{
    done(0);
}

void AlertDialog::on_centerButton_clicked()
{
    done(1);
}

// Nothing is passed to the base class, so a key that arrives here does no more than send the
// signal for Escape.
void AlertDialog::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event))
        emit sig_handleEscKeyOnAlert();
}

void AlertDialog::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open when the window system asks it to close, so no
    // caller is left without an answer.
    event->ignore();
}
