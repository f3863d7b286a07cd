// The tile's hover overlay with its camera, mute and menu buttons, the
// context menu, the pinned tile's click area and the own-video button.
#include "CustomGraphicsVideoView.h"

#include "VideoSessionLink.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// Tiles of a participant with this meeting role get no hover overlay.
const char *const kHostRole = "Host";

// One button look: normal, pressed and hover pictures under ":/Images/images/".
QString buttonLook(const char *normal, const char *pressed, const char *hover, bool toolTipFont)
{
    // on_cameraClicked searches the finished style sheet for a picture name to learn the button's
    // state, so renaming a picture here or in a caller also changes what a click does.
    return QStringLiteral("QPushButton {border: none;background-color:transparent;background-image: "
                          "url(:/Images/images/%1);background-repeat: no-repeat;background-position: center "
                          "center;}QToolTip {%4border: 0px; background-color: rgb(238, 75, 130); "
                          "color:white;}QPushButton:pressed{image:url(:/Images/images/%2);}"
                          "QPushButton:hover{background-image: url(:/Images/images/%3);}")
        .arg(normal, pressed, hover, toolTipFont ? "font:11px Arial;" : "");
}

QPushButton *overlayPushButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

bool CustomGraphicsVideoView::takesPartInHover() const
{
    // Host tiles, shared screens, grid pictures and tiles under remote control do not react to
    // hovering.
    return m_participant.getMeetingRole() != QLatin1String(kHostRole) && m_viewMode != 1 && m_viewMode != 2
        && !m_mouseCanvas;
}

void CustomGraphicsVideoView::updateOverlay(int x, int y, int width, int height)
{
    if (m_participant.getMeetingRole() == QLatin1String(kHostRole) || m_viewMode == 1 || m_viewMode == 2)
        return;
    // The overlay starts hidden, so the first call ends at the check below without making buttons.
    // They are made once showOverlay has shown the frame and refreshes the labels.
    if (!m_overlay) {
        m_overlay = new QFrame(this);
        m_overlay->setStyleSheet(QStringLiteral("background-color: rgba(86,79,130,150);"));
        m_overlay->setMouseTracking(true);
        m_overlay->setGeometry(QRect());
        m_overlay->hide();
    }
    if (m_overlay->isHidden())
        return;
    m_overlay->setGeometry(x, y, width, height);
    // The camera button is settled before the mute button, whose position depends on it.
    if (m_participant.isVideoCapable())
        updateCameraButton();
    // Muting needs a positive conference id and an active call; otherwise a button left from
    // earlier is hidden.
    if (m_participant.getConfParticipantID() > 0 && m_session && m_session->isConferenceCallActive())
        updateMuteButton();
    else if (m_muteButton)
        m_muteButton->hide();
    updateOverlayButton();
    updateMenuButton();
    if (m_menuList && m_menuList->isVisible())
        m_menuList->raise();
    // Puts the overlay above the name bar; its buttons are its children and move up with it.
    m_overlay->raise();
}

void CustomGraphicsVideoView::updateCameraButton()
{
    if (!m_cameraButton) {
        m_cameraButton = overlayPushButton(m_overlay);
        connect(m_cameraButton, &QPushButton::clicked, this, &CustomGraphicsVideoView::on_cameraClicked,
                Qt::QueuedConnection);
    }
    // The icon shows the present state, while the tool tip names what a click will do.
    if (m_videoSubscribed) {
        m_cameraButton->setStyleSheet(buttonLook("ic_thum_video.png", "ic_thum_video.png", "ic_thum_video_hover.png", false));
        m_cameraButton->setToolTip(QStringLiteral("CAMERA MUTE"));
    } else {
        m_cameraButton->setStyleSheet(
            buttonLook("ic_thum_video_off.png", "ic_thum_video_off.png", "ic_thum_video_off_hover.png", true));
        m_cameraButton->setToolTip(QStringLiteral("CAMERA UNMUTE"));
    }
    m_cameraButton->setGeometry(8, 8, 24, 24);
    m_cameraButton->show();
}

void CustomGraphicsVideoView::updateMuteButton()
{
    if (!m_muteButton) {
        m_muteButton = overlayPushButton(m_overlay);
        connect(m_muteButton, &QPushButton::clicked, this, &CustomGraphicsVideoView::on_muteClicked,
                Qt::QueuedConnection);
    }
    setMuteButtonStyle();
    // isVisibleTo asks whether the button would show if the overlay did, so the answer does not
    // depend on the overlay being on screen. Next to a camera button the mute button starts at 40,
    // which is 8 margin, 24 button and 8 gap; alone it moves to 8.
    const bool cameraShown = m_cameraButton && m_cameraButton->isVisibleTo(m_overlay);
    m_muteButton->setGeometry(cameraShown ? 40 : 8, 8, 24, 24);
    m_muteButton->show();
}

void CustomGraphicsVideoView::setMuteButtonStyle()
{
    if (!m_muteButton)
        return;
    // As with the camera, the picture shows the state and the tool tip the opposite action.
    if (m_participant.isMuted()) {
        m_muteButton->setStyleSheet(buttonLook("ic_thum_muted.png", "ic_thum_muted.png", "ic_thum_muted_hover.png", true));
        m_muteButton->setToolTip(QStringLiteral("TURN ON AUDIO"));
    } else {
        m_muteButton->setStyleSheet(
            buttonLook("ic_thum_unmuted.png", "ic_thum_unmuted.png", "ic_thum_unmuted_hover.png", true));
        m_muteButton->setToolTip(QStringLiteral("TURN OFF AUDIO"));
    }
}

void CustomGraphicsVideoView::updateOverlayButton()
{
    // Only a pinned tile has the large click area; when the pin state changes, the next update
    // removes it.
    if (m_pinState != 1) {
        if (m_overlayButton) {
            disconnect(m_overlayButton, nullptr, this, nullptr);
            m_overlayButton->deleteLater();
            m_overlayButton = nullptr;
        }
        return;
    }
    if (!m_overlayButton) {
        m_overlayButton = overlayPushButton(m_overlay);
        m_overlayButton->setStyleSheet(QStringLiteral(
            "QPushButton {border: none;background-color:transparent;background-repeat: no-repeat;"
            "background-position: center center;}"));
        m_overlayButton->show();
        connect(m_overlayButton, &QPushButton::clicked, this, &CustomGraphicsVideoView::on_overlayButtonClicked,
                Qt::QueuedConnection);
    }
    // Covers the overlay from row 30 down and leaves the strip above to the small buttons. A
    // 320x240 overlay gets a 320x210 area.
    m_overlayButton->setGeometry(QRect(QPoint(0, 30), QPoint(m_overlay->width() - 1, m_overlay->height() - 1)));
}

void CustomGraphicsVideoView::updateMenuButton()
{
    if (!m_menuButton) {
        m_menuButton = overlayPushButton(m_overlay);
        m_menuButton->setStyleSheet(
            buttonLook("ic_thum_conmenu.png", "ic_thum_conmenu_press.png", "ic_thum_conmenu_hover.png", true));
        m_menuButton->setToolTip(QStringLiteral("MENU"));
        m_menuButton->show();
        connect(m_menuButton, &QPushButton::clicked, this, &CustomGraphicsVideoView::on_menuClicked,
                Qt::QueuedConnection);
    }
    // Keeps 8 pixels free at the right: in an overlay 320 wide the button spans 288 to 311.
    m_menuButton->setGeometry(m_overlay->width() - 32, 8, 24, 24);
}

void CustomGraphicsVideoView::showOverlay(bool refresh)
{
    // Returning when the overlay is already up keeps this cheap for mouse moves, which call it
    // again and again.
    if (!m_overlay || !m_overlay->isHidden())
        return;
    m_overlay->show();
    for (QWidget *widget : {static_cast<QWidget *>(m_muteButton), static_cast<QWidget *>(m_menuButton),
                            static_cast<QWidget *>(m_menuList), static_cast<QWidget *>(m_cameraButton)}) {
        if (widget)
            widget->raise();
    }
    // Has to follow show(), because updateOverlay lays out nothing while the overlay is hidden.
    if (refresh)
        refreshLabels();
    m_overlay->raise();
}

// ---- Pointer events ----

void CustomGraphicsVideoView::enterEvent(QEvent *event)
{
    if (takesPartInHover() && !m_inMouseMove) {
        m_inEnter = true;
        // Entering refreshes the labels, which makes or updates the buttons; a mouse move only
        // shows the overlay as it was last laid out.
        showOverlay(true);
        m_inEnter = false;
    }
    event->accept();
}

void CustomGraphicsVideoView::mouseMoveEvent(QMouseEvent *event)
{
    if (takesPartInHover() && !m_inLeave && !m_inEnter) {
        m_inMouseMove = true;
        const QPoint p = event->localPos().toPoint();
        // The tile can be larger than its picture, so being over the tile is not enough. Both ends
        // count as inside: an area at 0 with width 320 accepts 0 to 320.
        const QRect &a = m_pictureArea;
        const bool inside = p.x() >= a.x() && p.x() <= a.x() + a.width() && p.y() >= a.y()
            && p.y() <= a.y() + a.height();
        if (inside) {
            showOverlay(false);
        } else if (m_overlay && m_overlay->isVisible()) {
            // Moving into the margin counts as leaving. The menu is closed as well, otherwise it
            // would come back with the overlay.
            m_overlay->hide();
            if (m_menuList)
                closeMenuList();
        }
        m_inMouseMove = false;
    }
    // Left unaccepted so that Qt can offer the move to the parent widget.
    event->ignore();
}

void CustomGraphicsVideoView::leaveEvent(QEvent *event)
{
    m_inLeave = true;
    // Does not ask takesPartInHover, so an overlay that is still up goes away even if the mode or
    // role has changed since it was shown.
    if (m_overlay && m_overlay->isVisible()) {
        m_overlay->hide();
        if (m_menuList)
            closeMenuList();
    }
    m_inLeave = false;
    event->accept();
}

void CustomGraphicsVideoView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release elsewhere closes the menu. The menu button is left out because its own click
    // toggles the list; closing it here first would make that click open a new one.
    if (m_menuButton && focusWidget() != m_menuButton && !m_menuButton->underMouse() && m_menuList
        && m_menuList->isVisible())
        closeMenuList();
    event->accept();
}

// Accepted without calling the base class, so neither the view's own handling nor the parent
// widget sees the press. The same goes for double clicks.
void CustomGraphicsVideoView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void CustomGraphicsVideoView::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

// ---- Menu ----

void CustomGraphicsVideoView::closeMenuList()
{
    if (!m_menuList)
        return;
    // This can run while the list is still emitting itemClicked, so the list is disconnected and
    // hidden now and deleted later. The pointer is nulled at once, which lets the next click open
    // a new list.
    disconnect(m_menuList, &QListWidget::itemClicked, this, &CustomGraphicsVideoView::on_menuList_clicked);
    m_menuList->hide();
    m_menuList->deleteLater();
    m_menuList = nullptr;
}

void CustomGraphicsVideoView::on_menuClicked(bool)
{
    const bool overlayShown = m_overlay && m_overlay->isVisible();
    // A second click on the menu button closes the list.
    if (m_menuList) {
        if (overlayShown)
            closeMenuList();
        return;
    }
    if (!overlayShown)
        return;
    // As a child of the overlay the list disappears together with it.
    m_menuList = new QListWidget(m_overlay);
    QFont font(QStringLiteral("ArialMT"));
    font.setPixelSize(10);
    m_menuList->setFont(font);
    m_menuList->setFocusPolicy(Qt::NoFocus);
    m_menuList->setStyleSheet(QStringLiteral(
        "QListWidget {border: 2px solid white;color:rgb(86,79,130);background-color:white;padding-top:3px;"
        "padding-bottom:8px;padding-left:5px;}QListWidget::item:pressed{border:0px;background-color:rgb(241,238,"
        "250);}QListWidget::item:hover{background-color:rgb(241,238,250);}"));
    // A low tile has no room below the button, so the list goes to its left. In an overlay 320
    // wide the button is at (288, 8) and the list spans 182 to 287 across and 8 to 95 down. In a
    // taller tile it sits below the button, 214 to 319 across and 34 to 121 down. Both are 106x88,
    // the size fixed below.
    if (height() < 109) {
        const QPoint m = m_menuButton ? m_menuButton->pos() : QPoint(m_overlay->width() - 32, 8);
        m_menuList->setGeometry(QRect(QPoint(m.x() - 106, m.y()), QPoint(m.x() - 1, m.y() + 87)));
    } else {
        m_menuList->setGeometry(QRect(QPoint(m_overlay->width() - 106, 34), QPoint(m_overlay->width() - 1, 121)));
    }
    m_menuList->setMinimumSize(106, 88);
    m_menuList->setMaximumSize(106, 88);
    m_menuList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_menuList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_menuList->clear();
    m_menuList->setSpacing(2);
    m_menuList->raise();

    // insertItem appends when the row is past the end, so the numbers give the order and gaps do
    // no harm: with no pin entry, the presenter entry asked for at row 1 becomes row 0.
    auto add = [this](const QString &text, int row) { m_menuList->insertItem(row, text); };
    // A participant of type 1 can only be removed; there is no video to pin, present or enlarge.
    if (m_participant.getParticipantType() == 1) {
        add(QStringLiteral("Remove User"), 0);
    } else if (m_viewMode == 1) {
        if (!m_maximizedView)
            add(QStringLiteral("Full Screen"), 2);
    } else {
        // A pin state other than 0 or 1 gets no pin entry, and neither does a maximized view.
        if (!m_maximizedView && m_pinState == 1)
            add(QStringLiteral("Unpin Participant"), 0);
        else if (!m_maximizedView && m_pinState == 0)
            add(QStringLiteral("Pin Participant"), 0);
        const int id = m_participant.getMeetingParticipantID();
        // Revoke is offered only on the tile of the participant who holds the passed role; all
        // others get Make Presenter.
        if (m_session && m_session->isPresenterRolePassed() && m_session->isPresenterRoleParticipant(id))
            add(QStringLiteral("Revoke Presenter"), 1);
        else
            add(QStringLiteral("Make Presenter"), 1);
        // Full Screen needs at least six video participants, no remote control in progress and a
        // tile that is not maximized yet.
        if (m_videoParticipantCount >= 6 && !(m_session && m_session->remoteControlActive()) && !m_maximizedView)
            add(QStringLiteral("Full Screen"), 2);
        add(QStringLiteral("Remove User"), 3);
    }
    for (int row = 0; row < m_menuList->count(); ++row) {
        QListWidgetItem *item = m_menuList->item(row);
        if (item->text() == QLatin1String("Remove User"))
            item->setData(Qt::ForegroundRole, QColor(238, 75, 130));
    }
    m_menuList->show();
    connect(m_menuList, &QListWidget::itemClicked, this, &CustomGraphicsVideoView::on_menuList_clicked);
}

void CustomGraphicsVideoView::on_menuList_clicked(QListWidgetItem *item)
{
    // Text and participant are copied first, because the item goes with the list and the tile
    // itself may be gone once the request is made.
    const QString text = item ? item->text() : QString();
    const Conf_Meeting_Participant participant = m_participant;
    const int id = participant.getMeetingParticipantID();
    // Closed first: the request may lead the layout engine to delete this tile.
    closeMenuList();
    if (!m_session)
        return;
    // From here on only locals are used, for the same reason. The entries are told apart by their
    // visible text, so each string has to match the one added in on_menuClicked.
    VideoSessionLink *session = m_session;
    if (text == QLatin1String("Pin Participant"))
        session->pinVideo(id);
    else if (text == QLatin1String("Unpin Participant"))
        session->emitUnPinVideo(id);
    else if (text == QLatin1String("Make Presenter"))
        session->emitPassPresenter(id);
    else if (text == QLatin1String("Revoke Presenter"))
        session->emitRevokePresenterRole(false);
    else if (text == QLatin1String("Remove User"))
        session->removeParticipantFromVideo(id, participant.getConfParticipantID(), participant.getParticipantType(),
                                            participant.getParticipantName());
    else if (text == QLatin1String("Full Screen"))
        session->showMaximizedParticipantView(participant);
}

// ---- Buttons ----

void CustomGraphicsVideoView::on_muteClicked(bool)
{
    if (!m_session)
        return;
    // The conference id is sent as decimal text, not the meeting id that the other requests use.
    // The request is the opposite of the present mute state; the button's look changes only when
    // its style is next set.
    const QString id = QString::number(m_participant.getConfParticipantID());
    m_session->muteUnmute(id, !m_participant.isMuted(), 1);
}

void CustomGraphicsVideoView::on_cameraClicked(bool)
{
    // Clicks are ignored while the spinner is up, so a request that is still loading is not
    // reversed halfway.
    if (m_loaderLabel || !m_cameraButton)
        return;
    const int id = m_participant.getMeetingParticipantID();
    // The button's own style sheet tells whether the camera is on. The off pictures have different
    // names, so this text appears only in the on look.
    if (m_cameraButton->styleSheet().contains(QLatin1String("ic_thum_video.png"))) {
        m_cameraButton->setStyleSheet(
            buttonLook("ic_thum_video_off.png", "ic_thum_video_off.png", "ic_thum_video_off_hover.png", false));
        m_cameraButton->setToolTip(QStringLiteral("CAMERA UNMUTE"));
        // The tile changes its picture first and sends the request after that, in both directions.
        showVideoPlaceholder();
        if (m_session)
            m_session->emitUnsubscribeVideo(id);
    } else {
        m_cameraButton->setStyleSheet(buttonLook("ic_thum_video.png", "ic_thum_video.png", "ic_thum_video_hover.png", false));
        m_cameraButton->setToolTip(QStringLiteral("CAMERA MUTE"));
        showVideoLoading();
        if (m_session)
            m_session->subscribeVideo(id);
    }
}

void CustomGraphicsVideoView::on_overlayButtonClicked()
{
    // The pinned tile does not enlarge during remote control or when it is already maximized.
    if ((m_session && m_session->remoteControlActive()) || m_maximizedView)
        return;
    if (m_session)
        m_session->showMaximizedParticipantView(m_participant);
}

// ---- Own video ----

void CustomGraphicsVideoView::setYouVideoMaximized(bool maximized)
{
    // Stored even when there is no button yet; refreshLabels calls this again with the stored
    // value when it makes one.
    m_youVideoMaximized = maximized;
    if (!m_youVideoMinimizeButton)
        return;
    if (maximized) {
        m_youVideoMinimizeButton->setStyleSheet(
            buttonLook("ic_nav_off_full.png", "ic_nav_off_full_pressed.png", "ic_nav_off_full_hover.png", false));
        m_youVideoMinimizeButton->setToolTip(QStringLiteral("MINIMIZE"));
    } else {
        m_youVideoMinimizeButton->setStyleSheet(
            buttonLook("ic_nav_on_full.png", "ic_nav_on_full_pressed.png", "ic_nav_on_full_hover.png", false));
        m_youVideoMinimizeButton->setToolTip(QStringLiteral("MAXIMIZE"));
    }
}

void CustomGraphicsVideoView::layoutOwnNameBar(const QRect &picture)
{
    const int x = picture.x(), y = picture.y(), dw = picture.width(), dh = picture.height();
    // For a 320x240 picture at the origin the large form puts the label at 0 to 295 across and 210
    // to 239 down, with the button at 296 to 319 and 213 to 236. The small form uses rows 216 to
    // 239 for both, with a smaller font and margin. Either way the label ends just before the 24
    // pixel button.
    if (m_youVideoMaximized) {
        m_nameLabel->setContentsMargins(14, 0, 0, 6);
        m_nameLabel->setGeometry(QRect(QPoint(x, y + dh - 30), QPoint(x + dw - 25, y + dh - 1)));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(14);
        m_nameLabel->setFont(font);
        m_nameLabel->setAlignment(Qt::AlignVCenter);
        if (m_youVideoMinimizeButton)
            m_youVideoMinimizeButton->setGeometry(QRect(QPoint(x + dw - 24, y + dh - 27), QPoint(x + dw - 1, y + dh - 4)));
    } else {
        m_nameLabel->setContentsMargins(7, 0, 0, 6);
        m_nameLabel->setGeometry(QRect(QPoint(x, y + dh - 24), QPoint(x + dw - 25, y + dh - 1)));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(10);
        m_nameLabel->setFont(font);
        if (m_youVideoMinimizeButton)
            m_youVideoMinimizeButton->setGeometry(QRect(QPoint(x + dw - 24, y + dh - 24), QPoint(x + dw - 1, y + dh - 1)));
    }
    // refreshLabels hides the button in the ordinary layout, so it has to be shown again here.
    if (m_youVideoMinimizeButton) {
        m_youVideoMinimizeButton->show();
        m_youVideoMinimizeButton->raise();
    }
}

void CustomGraphicsVideoView::on_youVideoMinimizeLblClicked(bool)
{
    // The button is hidden while the presenter role is passed on, but its click is queued and can
    // still arrive afterwards.
    if (m_session && m_session->isPresenterRolePassed())
        return;
    setYouVideoMaximized(!m_youVideoMaximized);
    // The relay expects whether to minimize, hence the negation after the switch: a maximized
    // video becomes false here and true is sent.
    if (m_session)
        m_session->emitMinimizeMaximizeYouVideo(!m_youVideoMaximized);
}
