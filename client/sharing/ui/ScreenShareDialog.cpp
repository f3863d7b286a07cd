/*
 * Builds the bar and picks the action of its left button from three facts read at construction:
 * the shared screen, whether a window is shared, and the presenter mode. MonitorID and WindowID
 * come from the settings store, so both must be stored before the bar is created. Clicks pass
 * through screenSharingOnButtonAction to toggleShare, sig_stopScreenSharing or toggleMainDialog,
 * while an event filter on the parent turns its moves into updatePosition calls. The bar does not
 * start or stop a share by itself: it emits a signal or calls the controller, and the left button
 * it disables meanwhile waits for setHideButtonEnabled.
 */
#include "ScreenShareDialog.h"

#include "KelmoraConference.h"
#include "MeetingInterface.h"
#include "Monitor.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <memory>

// A macro rather than a function, so that __func__ and __LINE__ name the place that logs.
#define BAR_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "screensharedialog", __func__, __LINE__, __VA_ARGS__)

namespace {

const char kHideImage[] = ":/Images/images/ic_hide_arrow.png";
const char kShowImage[] = ":/Images/images/ic_show_arrow.png";
const char kStopImage[] = ":/Images/images/ic_pause_share_mini.png";
const char kResumeImage[] = ":/Images/images/ic_play_share_mini.png";
const char kReturnImage[] = ":/Images/images/ic_return_share_mini.png";

// The parent owns the button. With no focus and no auto-default, Enter and Space in the bar do not
// click it.
QPushButton *makeButton(QWidget *parent, const char *name, const QRect &geometry, const QString &style)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(QString());
    button->setStyleSheet(style);
    return button;
}

} // namespace

ScreenShareDialog::ScreenShareDialog(QWidget *parent, int presenterMode)
    : QDialog(parent), controller(KelmoraConference::getInstance()), utilities(Utilities::getInstance()),
      m_presenterMode(presenterMode)
{
    setObjectName("ScreenShareDialog");
    setWindowTitle("Dialog");
    resize(175, 23);
    setFixedSize(175, 23);
    screenSharingHide = makeButton(this, "screenSharingHide", QRect(157, 4, 15, 15),
                                   "border-image: url(:/Images/images/ic_hide_arrow.png);\n"
                                   "background-color: transparent;\n\n");
    screenSharingText = new QLabel(QStringLiteral("SCREEN SHARING ON"), this);
    screenSharingText->setObjectName("screenSharingText");
    screenSharingText->setGeometry(2, 0, 141, 23);
    screenSharingText->setAlignment(Qt::AlignCenter);
    screenSharingText->setStyleSheet("color:white;\nbackground-color: transparent;");
    returnRoleButton = makeButton(this, "returnRoleButton", QRect(141, 5, 15, 15), "\nbackground-color:transparent;");
    // These slots are connected by hand although their names fit Qt's on_object_signal pattern;
    // calling connectSlotsByName as well would deliver each click twice.
    connect(screenSharingHide, &QPushButton::clicked, this, &ScreenShareDialog::on_screenSharingHide_clicked);
    connect(returnRoleButton, &QPushButton::clicked, this, &ScreenShareDialog::on_returnRoleButton_clicked);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // An accepted close deletes the bar, so holders of a plain pointer must not use it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    backgroundFrame = new QFrame(this);
    backgroundFrame->setGeometry(rect());
    // The frame is created after the label and the buttons and would cover them and take their
    // clicks if it stayed on top.
    backgroundFrame->lower();
    backgroundFrame->setStyleSheet(
        ".QFrame{background-color: rgb(238,75,130); border: 1px solid rgb(238,75,130); border-radius: 10px;}");

    // 9 points on the form's 72 dpi: in pixels, so the texts fit the label at
    // any screen resolution.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(9);
    font.setBold(true);
    screenSharingText->setFont(font);

    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    const int monitorId = store->value("MonitorID", 0).toInt();
    // A non-zero WindowID means one application window is shared; MonitorID is still used below to
    // find the screen.
    if (store->value("WindowID", 0).toLongLong() != 0) {
        isAppSharing = true;
        screenSharingText->setText(QStringLiteral("APPLICATION SHARING ON"));
    }
    const std::unique_ptr<Monitor> monitors(Monitor::create());
    const QList<MonitorInfo> list = monitors->getMonitors();
    // MonitorID is an index into the Monitor list, whose order need not match
    // QGuiApplication::screens(), so the two are joined by name. An index out of range or an
    // unmatched name leaves sharedScreen null, and then clicks, drags and updatePosition leave the
    // bar as it is.
    if (monitorId >= 0 && monitorId < list.size())
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->name() == list.at(monitorId).screenName) {
                sharedScreen = screen;
                break;
            }

    sharingOn = false;
    returnRoleButton->setVisible(isPresenterMode());
    if (isPresenterMode())
        returnRoleButton->setStyleSheet(QStringLiteral("QPushButton{background-image:url(%1);"
                                                       "background-repeat:no-repeat;background-position:center;"
                                                       "background-color:transparent;border:none;}")
                                            .arg(kReturnImage));

    const QScreen *own = mainScreen();
    const QPoint top = topCentre(sharedScreen);
    // The bar goes to the shared screen when a screen other than the main dialog's is shared, and
    // in presenter mode for either kind of share. These are the cases where the left button acts
    // on the share and not on the main dialog.
    if ((!isAppSharing && sharedScreen && own && own->geometry().topLeft() != sharedScreen->geometry().topLeft())
        || isPresenterMode()) {
        move(top);
        setFace(Face::Stop, true);
        sharingOn = true;
    } else if (parent && parent->objectName() == QLatin1String("VideoCallingScreen")) {
        move(top);
        setFace(Face::HideMain, true);
    } else {
        // Docked under the main dialog, where updatePosition keeps it.
        // On the translucent bar a button without a background showed what
        // lies behind the bar: the docked face is transparent as well.
        utilities->placeWindow(this);
        setFace(Face::HideMain, true);
    }
    // toggleMainDialog moves the bar back here if no later position was saved.
    savedPosition = pos();
    // Shifts both buttons 6 px to the left, from x 157 to 151 and from 141 to 135.
    if (isPresenterMode() && !isAppSharing)
        for (QPushButton *button : {screenSharingHide, returnRoleButton})
            button->move(button->x() - 6, button->y());
    m_suppressNextStop = false;
    // Docked, the bar follows the main dialog.
    if (parent)
        parent->installEventFilter(this);
}

// Replaces the whole style sheet of the left button. With bordered true the sheet also removes the
// native border and sets the tooltip colours. The face is only a picture: the click action is
// worked out anew in screenSharingOnButtonAction, so both must be kept in step.
void ScreenShareDialog::setFace(Face face, bool bordered)
{
    const char *image = face == Face::HideMain ? kHideImage
        : face == Face::ShowMain               ? kShowImage
        : face == Face::Stop                   ? kStopImage
                                               : kResumeImage;
    QString style = QStringLiteral("QPushButton{background-image:url(%1);background-repeat:no-repeat;"
                                   "background-position:center;background-color:transparent;")
                        .arg(image);
    style += bordered ? QStringLiteral("border:none;}QToolTip{background:white;color:black;}") : QStringLiteral("}");
    screenSharingHide->setStyleSheet(style);
}

// Asked anew on each call, because the main dialog can be dragged to another screen while the bar
// is open.
QScreen *ScreenShareDialog::mainScreen() const
{
    if (const QWidget *main = parentWidget())
        return main->screen();
    return QGuiApplication::primaryScreen();
}

// Gives the top left corner that centres the bar on the screen's top edge. On a 1920 px wide
// screen starting at x 0, the 175 px bar gets x = 960 - 88 = 872. Without a screen the result is
// (-88, 0).
QPoint ScreenShareDialog::topCentre(const QScreen *screen) const
{
    const QRect g = screen ? screen->geometry() : QRect();
    const int centre = screen ? g.left() + g.width() / 2 : 0;
    return QPoint(centre - (width() + 1) / 2, screen ? g.top() : 0);
}

// isHidden reports the button's own flag, even before the bar itself is shown. The return button
// is visible only in presenter mode, so this is false there wherever the main dialog is.
bool ScreenShareDialog::isOnOtherScreen() const
{
    return sharedScreen && returnRoleButton->isHidden() && mainScreen() != sharedScreen;
}

// Chooses face and place together: Stop at the top of the shared screen, or HideMain at the spot
// placeWindow gives. A shared application takes the second way even if the main dialog is on
// another screen.
void ScreenShareDialog::updatePosition()
{
    if (!sharedScreen)
        return;
    if (!isAppSharing && isOnOtherScreen()) {
        setFace(Face::Stop, true);
        move(topCentre(sharedScreen));
        return;
    }
    setFace(Face::HideMain, true);
    utilities->placeWindow(this);
}

void ScreenShareDialog::setHideButtonEnabled(bool enabled) { screenSharingHide->setEnabled(enabled); }

void ScreenShareDialog::on_screenSharingHide_clicked()
{
    BAR_LOG(INFO, "on_screenSharingHide_clicked");
    screenSharingOnButtonAction();
}

// Presenter mode is tested first, so there the button pauses or resumes wherever the bar is.
// Otherwise it stops a screen shared from another monitor, and in the remaining cases it hides or
// restores the main dialog.
void ScreenShareDialog::screenSharingOnButtonAction()
{
    if (!sharedScreen)
        return;
    if (isPresenterMode()) {
        toggleShare();
        return;
    }
    if (!isAppSharing && isOnOtherScreen()) {
        // suppressNextStop swallows exactly one stop: the flag is cleared here either way. A real
        // stop disables the button before the signal, so a double click cannot ask twice.
        if (!m_suppressNextStop) {
            screenSharingHide->setEnabled(false);
            emit sig_stopScreenSharing();
        }
        m_suppressNextStop = false;
        return;
    }
    toggleMainDialog();
}

// Without a parent there is nothing to hide or restore. The chat dialog is hidden and restored
// along with the main dialog.
void ScreenShareDialog::toggleMainDialog()
{
    QWidget *main = parentWidget();
    if (!main)
        return;
    // Qt counts a minimized window as visible. It is set back to normal before hiding, so that
    // show() does not bring it back minimized, and savedPosition then keeps its earlier value.
    if (main->isVisible()) {
        if (main->isMinimized())
            main->showNormal();
        else
            savedPosition = pos();
        // The bar stays where the user can bring the main dialog back.
        QScreen *own = mainScreen();
        // For a shared application the bar goes to the main dialog's screen, for a shared screen
        // to that screen, 5 px lower. With 1920 px at the origin this is (872, 0) or (872, 5).
        QPoint target = topCentre(isAppSharing ? own : sharedScreen.data());
        if (!isAppSharing)
            target.ry() += 5;
        main->hide();
        controller->emitHideChatDialog(true);
        setFace(Face::ShowMain, false);
        move(target);
        BAR_LOG(INFO, isAppSharing ? "Application Sharing - Hide KelmoraConference Main dialog x [%d] y[%d]"
                                   : "Screen Sharing - Hide KelmoraConference Main dialog x [%d] y[%d]",
                target.x(), target.y());
    } else {
        main->show();
        controller->emitHideChatDialog(false);
        setFace(Face::HideMain, false);
        BAR_LOG(INFO, "Restore KelmoraConference Parent dialog");
        move(savedPosition);
    }
}

// The face, sharingOn and the text change before the controller is called, and no result is
// checked. The button stays disabled until setHideButtonEnabled(true).
void ScreenShareDialog::toggleShare()
{
    const QString what = isAppSharing ? QStringLiteral("APPLICATION") : QStringLiteral("SCREEN");
    screenSharingHide->setEnabled(false);
    if (sharingOn) {
        setFace(Face::Resume, false);
        sharingOn = false;
        screenSharingText->setText(what + QStringLiteral(" SHARING OFF"));
        controller->emitStopSharingAndBorder();
    } else {
        setFace(Face::Stop, false);
        sharingOn = true;
        screenSharingText->setText(what + QStringLiteral(" SHARING ON"));
        controller->emitStartSharingAndBorder();
    }
}

// Both buttons are disabled first, so the role is handed back once and the share is not toggled in
// between.
void ScreenShareDialog::on_returnRoleButton_clicked()
{
    screenSharingHide->setEnabled(false);
    returnRoleButton->setEnabled(false);
    controller->emitPresenterRoleRevoke();
}

void ScreenShareDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    // The grip point inside the bar: with the bar at (872, 0) and a press at (900, 10) it is (28,
    // 10). mouseMoveEvent subtracts it so the bar does not jump to the cursor.
    dragOffset = event->globalPos() - pos();
    event->accept();
}

void ScreenShareDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !sharedScreen)
        return QDialog::mouseMoveEvent(event);
    // The bar never leaves the shared screen.
    const QPoint target = event->globalPos() - dragOffset;
    // The whole bar must fit. A target that sticks out is skipped and not clamped, so the bar
    // stays at its last valid place.
    if (sharedScreen->geometry().contains(QRect(target, size()))) {
        move(target);
        event->accept();
    }
}

bool ScreenShareDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Moves of a hidden main dialog are ignored, since the bar then sits where toggleMainDialog
    // put it. The event is still passed on, so the main dialog handles its own move.
    if (watched == parentWidget() && event->type() == QEvent::Move && parentWidget()->isVisible())
        updatePosition();
    return QDialog::eventFilter(watched, event);
}
