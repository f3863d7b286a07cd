/*
 * Shows a small frameless banner, always on top, that tells the presenter who is controlling this
 * computer. The constructor builds the labels and the close button, places the banner at the top
 * right of the shared screen and registers the Escape hot key through the controller. Closing only
 * emits sig_destroyRemoteProgress; the receiver of that signal has to remove the widget. The mouse
 * handlers let the user drag it.
 */
#include "RemoteSharingProgressDialog.h"

#include "RemoteSessionControl.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr int kWidth = 285;
constexpr int kHeight = 65;

QLabel *label(QWidget *parent, const QString &text, const QRect &rect, bool bold)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:white"));
    QFont font(QStringLiteral("Arial"), 12);
    font.setBold(bold);
    l->setFont(font);
    // The form's rectangles, moved right of the close button.
    l->setGeometry(24, rect.y(), rect.width() - (24 - rect.x()), rect.height());
    return l;
}
} // namespace

RemoteSharingProgressDialog::RemoteSharingProgressDialog(RemoteSessionControl *control, QWidget *parent,
                                                         QString viewerName, QString viewerAddress)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), controller(control)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFixedSize(kWidth, kHeight);
    // The window itself is translucent, so this frame paints the visible panel; lower() keeps it
    // behind the labels and the button.
    background = new QFrame(this);
    background->setGeometry(0, 0, kWidth, kHeight);
    background->setStyleSheet(QStringLiteral(
        ".QFrame{background-color: rgba(86,79,130,150); border: 1px solid rgba(86,79,130,100); border-radius: 12px;}"));
    background->lower();
    title = label(this, QStringLiteral("Kelmora Conference Remote Session"), QRect(QPoint(10, 5), QPoint(279, 24)), true);
    description = label(this, QStringLiteral("This computer is being remote controlled by "),
                        QRect(QPoint(10, 25), QPoint(279, 44)), false);
    ipAddress = label(this, viewerName + QStringLiteral(" from ") + viewerAddress, QRect(QPoint(10, 45), QPoint(279, 59)),
                      false);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setToolTip(QStringLiteral("Close"));
    // Removes the caption so that only the icon shows; the tooltip still carries the word.
    closeButton->setText(QString());
    closeButton->setGeometry(10, 10, 10, 10);
    // Without focus the button cannot be pressed by Space or other keys typed on this computer.
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setDefault(false);
    closeButton->setAutoDefault(false);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton {border: none;background-image: url(:/Images/images/close.png);background-repeat: "
        "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}"
        "QPushButton:hover{background-image: url(:/Images/images/close_hover.png);}"));
    connect(closeButton, &QPushButton::clicked, this, &RemoteSharingProgressDialog::on_closeButton);
    placeOnSharedScreen();
    if (controller)
        controller->registerHotKeyEscEvent(true);
}

void RemoteSharingProgressDialog::placeOnSharedScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    int index = store->value(QStringLiteral("MonitorID")).toInt();
    const quint64 windowId = store->value(QStringLiteral("WindowID")).toULongLong();
    // A shared window decides the screen; if its bounds cannot be found, the stored monitor index
    // stands.
    if (windowId != 0) {
        int windowScreen = 0;
        QRect rect;
        bool covers = false, flag = false;
        if (Utilities::getInstance()->getWindowBounds(windowId, windowScreen, rect, covers, flag))
            index = windowScreen;
    }
    // An index outside the list falls back to the first screen. On a 1920 pixel wide screen at the
    // origin, right() is 1919, so x is 1635 and y is -10, which puts the top ten rows above the
    // edge.
    const QRect screen = screens.value(index, screens.first())->geometry();
    move(screen.right() + 1 - kWidth, screen.top() - 10);
}

void RemoteSharingProgressDialog::setOpaqueFrame()
{
    // Replaces the whole style, so border and radius are repeated; the fill's alpha rises from 150
    // to 250 of 255.
    background->setStyleSheet(QStringLiteral(
        ".QFrame{background-color: rgba(86,79,130,250); border: 1px solid rgba(86,79,130,170); border-radius: 12px;}"));
}

void RemoteSharingProgressDialog::on_unhideAllWindows(bool) {}

void RemoteSharingProgressDialog::on_closeButton() { emit sig_destroyRemoteProgress(); }

void RemoteSharingProgressDialog::mousePressEvent(QMouseEvent *event)
{
    // Keeps the grip point: pressing at (1700, 20) with the frame at (1635, -10) stores (65, 30),
    // and moving to (1600, 120) puts the window at (1535, 90).
    if (event->button() == Qt::LeftButton)
        dragOffset = event->globalPos() - frameGeometry().topLeft();
}

void RemoteSharingProgressDialog::mouseMoveEvent(QMouseEvent *event)
{
    // Tests buttons(), since button() is always NoButton in a move event.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPos() - dragOffset);
}
