// The carousel: main view, header bar, pinned and remote strips with their
// width rules, scrolling and visible-tile subscription, the presenter's share
// label, the maximized view, participants coming and going, and pinning.
#include "VideoFrame.h"

#include "AlertDialog.h"
#include "CustomGraphicsVideoView.h"
#include "VideoLog.h"
#include "VideoSessionLink.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Role by which this code recognises the local participant: the name shown becomes "You", and on
// arrival the tile goes to the pinned strip.
const char *const kHostRole = "Host";
// The local tile sits in the same strip and counts towards this limit, so beside it there is room
// for three others.
const int kMaxPinnedRows = 4;

// QString::arg replaces each %1 in the text, so the one image name fills the normal, pressed and
// hover rules and the button looks the same in all three.
QString controlStyle(const char *image)
{
    return QStringLiteral("QPushButton {border: none;background-image: url(:/Images/images/%1);background-repeat: "
                          "no-repeat;background-position: center center;}QToolTip {border: 0px; background-color: "
                          "rgb(238, 75, 130); color:white;}QPushButton:pressed{image:url(:/Images/images/%1);}"
                          "QPushButton:hover{background-image: url(:/Images/images/%1); }")
        .arg(image);
}

// A button with a menu gets a small arrow from Qt; the menu-indicator rule removes it so that only
// the icon shows.
const char *const kLayoutButtonStyle =
    "QPushButton {border: none;background-image: url(:/Images/images/layout-toggle-icon.png);background-repeat: "
    "no-repeat;background-position: center center;}QToolTip {border: 0px; background-color: rgb(238, 75, 130); "
    "color:white;}QPushButton::menu-indicator{image:none;}";

// The size is in pixels, not points, so that the text fits bars whose heights are fixed in pixels.
QFont arialMT(int pixels)
{
    QFont font(QStringLiteral("ArialMT"));
    font.setPixelSize(pixels);
    return font;
}

// Builds a one-row list that runs left to right and has no scroll bars. The arrow buttons are the
// means of moving it, through scrollToItem.
QListWidget *newStrip(QWidget *parent)
{
    auto *strip = new QListWidget(parent);
    strip->setMouseTracking(true);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setViewMode(QListView::ListMode);
    // Holds because each row gets the same m_itemSize as its hint; rows of different widths would
    // break the view's layout.
    strip->setUniformItemSizes(true);
    strip->setBatchSize(1);
    // With auto scroll on, setCurrentRow would move the strip by itself, in addition to the
    // explicit scrollToItem of the arrow handlers.
    strip->setAutoScroll(false);
    strip->setCursor(Qt::ArrowCursor);
    strip->setSelectionMode(QAbstractItemView::NoSelection);
    strip->setFlow(QListView::LeftToRight);
    strip->setSpacing(0);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    return strip;
}

} // namespace

CustomGraphicsVideoView *VideoFrame::stripTile(QListWidget *strip, int row) const
{
    if (!strip || row < 0 || row >= strip->count())
        return nullptr;
    return qobject_cast<CustomGraphicsVideoView *>(strip->itemWidget(strip->item(row)));
}

// Finds the first row that matches by attendee pin or, depending on the participant type, by an
// id: type 1 compares the conference participant id, type 0 the meeting participant id. Gives -1
// for a null strip or no match, which stripTile accepts as a row.
int VideoFrame::stripIndexOf(QListWidget *strip, const Conf_Meeting_Participant &participant) const
{
    if (!strip)
        return -1;
    for (int row = 0; row < strip->count(); ++row) {
        CustomGraphicsVideoView *view = stripTile(strip, row);
        if (!view)
            continue;
        const Conf_Meeting_Participant &p = view->participant();
        if (p.getAttendeePin() == participant.getAttendeePin())
            return row;
        if (participant.getParticipantType() == 1 && p.getConfParticipantID() == participant.getConfParticipantID())
            return row;
        if (participant.getParticipantType() == 0
            && p.getMeetingParticipantID() == participant.getMeetingParticipantID())
            return row;
    }
    return -1;
}

int VideoFrame::remoteStripIndexOf(const Conf_Meeting_Participant &participant) const
{
    return stripIndexOf(m_remoteStrip, participant);
}

int VideoFrame::pinnedStripIndexOf(const Conf_Meeting_Participant &participant) const
{
    return stripIndexOf(m_pinnedStrip, participant);
}

// Puts a tile into a strip at the given row. The list takes over the widget with setItemWidget, so
// a tile can't simply be moved to the other strip later; pinning and unpinning build a new one
// instead.
void VideoFrame::addStripRow(QListWidget *strip, int row, CustomGraphicsVideoView *view)
{
    view->setViewGeometry(QRect(QPoint(0, 0), m_tileSize));
    view->setMinimumSize(m_tileSize);
    view->setMaximumSize(m_tileSize);
    view->show();
    auto *item = new QListWidgetItem;
    // The strip's own spacing is 0, so the gap comes from the cell being wider than the tile, 169
    // against 160 in the small set.
    item->setSizeHint(m_itemSize);
    // The item has to be in the list before a widget can be attached to it.
    strip->insertItem(row, item);
    strip->setItemWidget(item, view);
}

// Asks which row lies under a point 50 pixels in from the left and top. A tile cut off at the left
// edge so far that it ends before that point is not counted as visible. The result is -1 for an
// empty or unbuilt strip.
int VideoFrame::firstVisibleRow() const
{
    return m_remoteStrip ? m_remoteStrip->indexAt(QPoint(50, 50)).row() : -1;
}

// Looks 50 pixels in from the right and bottom edges. The result is also -1 when the rows do not
// reach that far: in a strip 836 wide the point is at x 786, while two cells of 169 end at 338.
// Callers must therefore read -1 as "not filled", not as "no rows".
int VideoFrame::lastVisibleRow() const
{
    if (!m_remoteStrip)
        return -1;
    return m_remoteStrip->indexAt(QPoint(m_remoteStrip->width() - 50, m_remoteStrip->height() - 50)).row();
}

// Enables the arrow while rows remain beyond the right edge. In a strip 836 wide at its left end,
// the point probed falls in row 4, so five rows disable the arrow and six enable it. When the
// strip is not filled the arrow keeps its state.
void VideoFrame::updateRightArrow()
{
    const int last = lastVisibleRow();
    if (m_rightArrow && last >= 0)
        m_rightArrow->setEnabled(last != m_remoteStrip->count() - 1);
}

// Builds the menu for the layout button. Top and Bottom are in it regardless; Grid is added on
// request and handed back through gridEntry, so that the caller can reach the entry later.
QMenu *VideoFrame::createLayoutMenu(bool withGrid, QAction **gridEntry)
{
    auto *menu = new QMenu(this);
    menu->setStyleSheet(QStringLiteral("QMenu { background-color: #564f82;}QMenu::item {color: #ffffff; "
                                       "background-color: #564f82;}QMenu::item:selected {color: #ffffff; "
                                       "background-color: #564f82;}"));
    menu->setMinimumWidth(75);
    menu->setMaximumWidth(75);
    auto entry = [this, menu](const char *icon, const QString &text, void (VideoFrame::*slot)(bool)) {
        auto *action = new QAction(QIcon(QStringLiteral(":/Images/images/%1").arg(icon)), text, this);
        action->setStatusTip(text);
        action->setFont(arialMT(11));
        connect(action, &QAction::triggered, this, slot);
        menu->addAction(action);
        return action;
    };
    entry("layout-toggle-top-icon.png", QStringLiteral("Top"), &VideoFrame::on_layoutCarouselTopClicked);
    entry("layout-toggle-bottom-icon.png", QStringLiteral("Bottom"), &VideoFrame::on_layoutCarouselBottomClicked);
    QAction *grid = nullptr;
    if (withGrid)
        grid = entry("layout-toggle-grid-icon.png", QStringLiteral("Grid"), &VideoFrame::on_layoutCarouselGridClicked);
    // Written even without a Grid entry, so the caller's pointer becomes null instead of keeping
    // an earlier action.
    if (gridEntry)
        *gridEntry = grid;
    return menu;
}

QPushButton *VideoFrame::createLayoutButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setStyleSheet(kLayoutButtonStyle);
    button->setToolTip(QStringLiteral("Change Layout"));
    button->setFlat(true);
    button->setMinimumWidth(29);
    button->setMaximumWidth(29);
    button->show();
    return button;
}

// Fills the page from top to bottom with the share strip, main view, header bar and carousel box;
// the Top and Bottom handlers rely on that order for their insert positions. The remote strip,
// header bar, arrows and box are built anew on each call, while the main view, pinned strip and
// share label are reused if their pointers are set. Code that destroys one of those three has to
// null its pointer.
void VideoFrame::setCarouselLayout(QVBoxLayout *pageLayout, bool gridOffered)
{
    m_gridShown = false;
    VIDEO_LOG(INFO, "setCarouselLayout");
    // Taken as a list of its own before the strips are rebuilt, so the loop below does not depend
    // on the map.
    const OrderedTiles tiles = orderedTiles();
    // The size set has to be chosen first, because the strips and cells below read their sizes
    // from it. A frame 1200 wide gets the large set at the 1126 limit, but stays with the small
    // one when isWide() raises the limit to 1326.
    setTileSet(width() >= (isWide() ? 1326 : 1126));

    m_carouselBox = new QFrame;
    m_carouselBox->setMouseTracking(true);
    auto *boxLayout = new QHBoxLayout(m_carouselBox);
    // Cleared so that the test further down builds a new strip rather than filling the previous
    // one.
    m_remoteStrip = nullptr;

    m_shareStrip = new QFrame(this);
    m_shareStrip->setMinimumHeight(15);
    m_shareStrip->setMaximumHeight(15);
    m_shareStrip->setGeometry(0, 0, width(), 15);
    if (!m_shareLabel) {
        m_shareLabel = new QLabel(m_shareStrip);
        // Keeps markup in a participant's name from being rendered; the name appears as typed.
        m_shareLabel->setTextFormat(Qt::PlainText);
        m_shareLabel->setGeometry(20, 0, width(), 15);
        m_shareLabel->setMinimumHeight(15);
        m_shareLabel->setMaximumHeight(15);
        m_shareLabel->setStyleSheet(QStringLiteral("background: transparent; font-family: ArialMT; font-size: "
                                                   "11px;font-weight: normal;font-style: normal;color: rgb(255,255,255);"));
    }
    // The name is shortened to 100 pixels less than the label, which leaves room for the words
    // added after it.
    m_shareLabel->setText(QFontMetrics(m_shareLabel->font()).elidedText(m_presenterName, Qt::ElideRight,
                                                                         m_shareLabel->width() - 100)
                          + QStringLiteral(" sharing a screen"));
    m_shareLabel->show();
    m_shareLabel->raise();
    // The label is built and filled even if nobody is sharing, so that the sharing code later has
    // one to show.
    if (!m_presenterSharing)
        m_shareLabel->hide();
    pageLayout->addWidget(m_shareStrip);

    if (!m_mainView) {
        m_mainView = new CustomGraphicsVideoView(this, m_session);
        m_mainView->setVideoResolution(m_videoResolution.width(), m_videoResolution.height());
        m_mainView->setViewGeometry(QRect(0, 0, width(), height()));
        pageLayout->addWidget(m_mainView);
    }

    m_headerBar = new QFrame;
    m_headerBar->setMinimumHeight(12);
    m_headerBar->setMaximumHeight(12);
    m_headerBar->setMinimumWidth(width());
    m_headerBar->setMaximumWidth(width());
    auto *header = new QHBoxLayout;
    header->addSpacing(10);
    header->addStretch();
    m_layoutButton = createLayoutButton(m_headerBar);
    m_layoutButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Dropped before the old menu goes, then set again by createLayoutMenu. Without a grid on
    // offer it ends up null.
    m_gridEntry = nullptr;
    delete m_layoutMenu;
    m_layoutMenu = createLayoutMenu(gridOffered, &m_gridEntry);
    m_layoutButton->setMenu(m_layoutMenu);
    header->addWidget(m_layoutButton, 0, Qt::AlignRight | Qt::AlignBottom);
    m_hideButton = new QPushButton(m_headerBar);
    m_hideButton->setStyleSheet(controlStyle("hide_bt_default.png"));
    m_hideButton->setToolTip(QStringLiteral("Hide"));
    m_hideButton->setFlat(true);
    m_hideButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_hideButton->setMinimumWidth(45);
    m_hideButton->show();
    connect(m_hideButton, &QPushButton::clicked, this, &VideoFrame::on_minimizeCarouselBtnClicked);
    header->addWidget(m_hideButton, 0, Qt::AlignRight | Qt::AlignBottom);
    m_carouselLabel = new QLabel(m_headerBar);
    m_carouselLabel->setTextFormat(Qt::PlainText);
    m_carouselLabel->setStyleSheet(QStringLiteral("QLabel { background-color:#251f4a; color:#a7a3b6; margin-bottom:2px }"));
    m_carouselLabel->setFont(arialMT(10));
    m_carouselLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_carouselLabel->setMinimumWidth(400);
    // Position 1 lies between the leading 10 pixel space and the stretch, so the label stays at
    // the left and the buttons at the right.
    header->insertWidget(1, m_carouselLabel, 0, Qt::AlignBottom);
    updateCarouselLabel();
    // Hidden while the carousel is shown, when the bar is 12 pixels high.
    // on_minimizeCarouselBtnClicked raises the bar to 24 and shows the label if the carousel is at
    // the bottom.
    m_carouselLabel->hide();
    m_headerBar->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_headerBar, 0, Qt::AlignLeft | Qt::AlignTop);

    m_leftArrow = new QPushButton;
    m_leftArrow->setMinimumSize(36, 45);
    m_leftArrow->setMaximumSize(36, 45);
    // The strip starts at its left end, so there is nothing to scroll back to.
    m_leftArrow->setEnabled(false);
    m_leftArrow->setFlat(true);
    m_leftArrow->setStyleSheet(controlStyle("ic_arrow_left_list.png"));
    connect(m_leftArrow, &QPushButton::clicked, this, &VideoFrame::on_leftArrowBtnClicked);
    boxLayout->insertWidget(0, m_leftArrow);
    // Starts with no size, so it takes no width until a tile is placed in it.
    if (!m_pinnedStrip) {
        m_pinnedStrip = newStrip(this);
        m_pinnedStrip->setMinimumSize(0, 0);
        m_pinnedStrip->setMaximumSize(0, 0);
    }
    if (!m_remoteStrip) {
        m_remoteStrip = newStrip(this);
        m_remoteStrip->setMinimumSize(m_remoteStripSize);
        m_remoteStrip->setMaximumSize(m_remoteStripSize);
    }
    // The pinned tiles come first, between the left arrow and the remote strip. Being in a list of
    // their own, they stay put while the remote tiles scroll.
    boxLayout->addWidget(m_pinnedStrip);
    boxLayout->addWidget(m_remoteStrip);

    // The local tile goes to row 0 of the pinned strip; the others are appended to the remote
    // strip, which keeps the order given by orderedTiles.
    for (const auto &entry : tiles) {
        CustomGraphicsVideoView *view = entry.second;
        if (entry.first == m_localPin) {
            addStripRow(m_pinnedStrip, 0, view);
            m_pinnedStrip->setMinimumSize(m_itemSize);
            m_pinnedStrip->setMaximumSize(m_itemSize);
        } else {
            view->setPinState(0);
            addStripRow(m_remoteStrip, m_remoteStrip->count(), view);
        }
        // If the presenter is among the tiles, the main view is prepared for the shared screen: it
        // shows the waiting picture and goes to view mode 1, the mode in which displayViewerFrame
        // draws.
        if (entry.first == m_presenterPin && m_presenterPin != 0 && m_mainView) {
            m_mainView->showWaitingForPresenter(rect().topLeft(), rect().bottomRight());
            m_mainView->setViewMode(1);
            m_mainView->setPinState(0);
            m_mainView->setMaximizedView(false);
            m_mainView->setPresenterOverlay(m_presenterName, geometry());
        }
    }

    m_rightArrow = new QPushButton;
    m_rightArrow->setMinimumSize(36, 45);
    m_rightArrow->setMaximumSize(36, 45);
    m_rightArrow->setEnabled(false);
    m_rightArrow->setFlat(true);
    m_rightArrow->setStyleSheet(controlStyle("ic_arrow_right_list.png"));
    connect(m_rightArrow, &QPushButton::clicked, this, &VideoFrame::on_rightArrowBtnClicked);
    boxLayout->addWidget(m_rightArrow);
    boxLayout->setSpacing(9);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_carouselBox->setMinimumSize(m_carouselBoxSize);
    m_carouselBox->setMaximumSize(m_carouselBoxSize);

    // Has to follow the building of both strips and the right arrow, because it counts the pinned
    // rows and sets the arrow's state.
    setCarouselBoxMinMaxWidth(width(), false);

    pageLayout->setSpacing(0);
    pageLayout->addWidget(m_carouselBox, 0, Qt::AlignHCenter | Qt::AlignBottom);
    // Without a video participant the widgets exist but stay hidden. showCarouselAgain brings them
    // back when the first one arrives.
    if (m_videoParticipantCount == 0) {
        m_headerBar->hide();
        m_carouselBox->hide();
    }
    pageLayout->setContentsMargins(0, 10, 0, 12);
}

// Brings the rows already in a strip to the current cell and tile sizes; addStripRow does this for
// new ones.
void VideoFrame::sizeStrip(QListWidget *strip)
{
    for (int row = 0; row < strip->count(); ++row) {
        strip->item(row)->setSizeHint(m_itemSize);
        if (CustomGraphicsVideoView *view = stripTile(strip, row)) {
            view->setMinimumSize(m_tileSize);
            view->setMaximumSize(m_tileSize);
        }
    }
}

// Chooses the small or large size set by the frame width and divides the box between the pinned
// and remote strips. With the small set, a width below 926 changes nothing. From 926 up to the
// limit the small set is applied, and a box still at the large width drops to it even below 926.
// From the limit upwards the large set applies, and if it is already in use just the pinned count
// is compensated.
void VideoFrame::setCarouselBoxMinMaxWidth(int width, bool force)
{
    VIDEO_LOG(INFO, "setCarouselBoxMinMaxWidth");
    // Five tiles 200 wide with four gaps of 9 make 1036; arrows and spacing add 90, as in the
    // small set, giving 1126. Five tiles 240 wide give 1236 + 90 = 1326.
    const int large = isWide() ? 1326 : 1126;
    const int current = m_carouselBoxSize.width();
    const int pinned = m_pinnedStrip ? m_pinnedStrip->count() : 0;
    bool changed = false;
    if (width < large && (current == large || width >= 926)) {
        if (current == large)
            VIDEO_LOG(INFO, "Switch from 200x150/240x135 - 5 participant to  160x120/160x90 - 5 participant");
        // Compared before setTileSet runs, while the old box size can still be seen.
        changed = m_carouselBoxSize != QSize(926, isWide() ? 90 : 120) || m_pinnedStripCount != pinned;
        setTileSet(false);
    } else if (width >= large && current == large) {
        if (pinned != m_pinnedStripCount) {
            // A signed difference: going from one pinned tile to three takes two cells from the
            // remote strip, and going back to one returns them. The box as a whole keeps its
            // width.
            m_remoteStripSize.rwidth() -= (pinned - m_pinnedStripCount) * m_itemSize.width();
            changed = true;
        }
    } else if (width >= large) {
        VIDEO_LOG(INFO, "Switch from 160x120/160x90 - 5 participant to  200x150/240x135 - 5 participant");
        setTileSet(true);
        changed = true;
    }
    // Stored after the branches, which need the previous count to see a difference.
    m_pinnedStripCount = pinned;

    // With neither a change nor force the widgets are left as they are, so callers may run this
    // after any change to the strips at little cost.
    if (m_remoteStrip && (changed || force)) {
        sizeStrip(m_remoteStrip);
        m_remoteStrip->setMinimumSize(m_remoteStripSize);
        m_remoteStrip->setMaximumSize(m_remoteStripSize);
        if (m_pinnedStrip) {
            if (pinned == 0) {
                m_pinnedStrip->setMinimumSize(0, 0);
                m_pinnedStrip->setMaximumSize(0, 0);
            } else {
                sizeStrip(m_pinnedStrip);
                // The gap after the last tile is left out and replaced by the layout's spacing of
                // 9. With one pinned tile of the small set, 160 + 9 + 667 again gives the 836 of
                // an undivided remote strip.
                const QSize size(m_itemSize.width() * pinned - 9, m_itemSize.height());
                m_pinnedStrip->setMinimumSize(size);
                m_pinnedStrip->setMaximumSize(size);
            }
        }
        if (m_carouselBox) {
            m_carouselBox->setMinimumSize(m_carouselBoxSize);
            m_carouselBox->setMaximumSize(m_carouselBoxSize);
        }
        if (m_headerBar) {
            m_headerBar->setMinimumWidth(width);
            m_headerBar->setMaximumWidth(width);
        }
    }
    // Done after the resizing, because the last visible row depends on the strip's new width.
    if (m_remoteStrip)
        updateRightArrow();
    if (m_gridHeaderBar) {
        m_gridHeaderBar->setMinimumWidth(width);
        m_gridHeaderBar->setMaximumWidth(width);
    }
}

// Takes the width from the event and forces the update, as the header bar has to follow a resize
// even if the size set stays the same.
void VideoFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_carouselBox)
        setCarouselBoxMinMaxWidth(event->size().width(), true);
}

// ---- Scrolling ----

void VideoFrame::on_leftArrowBtnClicked(bool)
{
    VIDEO_LOG(INFO, "on_leftArrowBtnClicked");
    const int r = firstVisibleRow();
    if (r > 0) {
        m_remoteStrip->setCurrentRow(r - 1);
        m_remoteStrip->scrollToItem(m_remoteStrip->item(r - 1), QAbstractItemView::PositionAtTop);
        m_rightArrow->setEnabled(true);
        // Coming from row 1 the strip is now at row 0, its left end.
        if (r == 1)
            m_leftArrow->setEnabled(false);
    }
    // The rows in view have changed, so the feeds have to be adjusted after the scroll, not before
    // it.
    subscribeVisibleVideo();
}

// The counterpart to the left: the row after the last visible one comes to the right edge. With 7
// rows and row 5 last in view, row 6 is brought in, and as 5 + 2 equals 7 the arrow is disabled.
void VideoFrame::on_rightArrowBtnClicked(bool)
{
    VIDEO_LOG(INFO, "on_rightArrowBtnClicked");
    const int r = lastVisibleRow();
    if (m_remoteStrip && r >= 0 && r < m_remoteStrip->count() - 1) {
        m_remoteStrip->setCurrentRow(r + 1);
        m_remoteStrip->scrollToItem(m_remoteStrip->item(r + 1), QAbstractItemView::PositionAtBottom);
        m_leftArrow->setEnabled(true);
        if (r + 2 == m_remoteStrip->count())
            m_rightArrow->setEnabled(false);
    }
    subscribeVisibleVideo();
}

// Starts the feeds of the remote tiles in view and stops those of the tiles scrolled out, so that
// hidden cameras cost no bandwidth. The main view and the pinned strip are not touched. It has to
// run after a scroll or a change of rows, and does nothing outside layout 5.
void VideoFrame::subscribeVisibleVideo()
{
    if (m_layoutKind != 5 || !m_remoteStrip)
        return;
    const int first = firstVisibleRow();
    int last = lastVisibleRow();
    // A strip that is not filled to its right edge reports -1; its rows from the first visible one
    // on are then taken as in view. A first row of -1 excludes nothing, because row numbers start
    // at 0.
    if (last < 0)
        last = m_remoteStrip->count() - 1;
    for (int row = 0; row < m_remoteStrip->count(); ++row) {
        CustomGraphicsVideoView *view = stripTile(m_remoteStrip, row);
        if (!view)
            continue;
        const Conf_Meeting_Participant participant = view->participant();
        if (row < first || row > last) {
            VIDEO_LOG(INFO, "UnsubscribeVisibleVideo - %d", participant.getMeetingParticipantID());
            stopParticipantVideoFeed(participant);
        } else {
            VIDEO_LOG(INFO, "SubscribeVisibleVideo - %d", participant.getMeetingParticipantID());
            startParticipantVideoFeed(participant);
        }
    }
}

// ---- Placement and hiding ----

void VideoFrame::on_layoutCarouselTopClicked(bool)
{
    VIDEO_LOG(INFO, "on_layoutCarouselTopClicked");
    // Top and Bottom leave the grid first; the MCU wait timer is left running.
    if (m_layoutKind == 6)
        leaveGrid();
    // Tested after leaving the grid, so that picking the placement already in use still brings the
    // carousel back from the grid.
    if (!m_carouselAtBottom || !m_participantPageLayout || !m_headerBar || !m_carouselBox)
        return;
    m_carouselAtBottom = false;
    if (m_presenterSharing && m_shareLabel)
        m_shareLabel->show();
    // Both widgets are taken out before either is inserted, so that the positions below count from
    // the share strip and main view alone. removeWidget takes a widget out of the layout without
    // deleting it.
    m_participantPageLayout->removeWidget(m_headerBar);
    m_participantPageLayout->removeWidget(m_carouselBox);
    m_participantPageLayout->insertWidget(0, m_carouselBox, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_participantPageLayout->insertWidget(1, m_headerBar, 0, Qt::AlignLeft | Qt::AlignTop);
    updateHideButtonStyle();
}

void VideoFrame::on_layoutCarouselBottomClicked(bool)
{
    VIDEO_LOG(INFO, "on_layoutCarouselBottomClicked");
    // Top and Bottom leave the grid first; the MCU wait timer is left running.
    if (m_layoutKind == 6)
        leaveGrid();
    if (m_carouselAtBottom || !m_participantPageLayout || !m_headerBar || !m_carouselBox)
        return;
    m_carouselAtBottom = true;
    if (m_presenterSharing && m_shareLabel)
        m_shareLabel->show();
    m_participantPageLayout->removeWidget(m_headerBar);
    m_participantPageLayout->removeWidget(m_carouselBox);
    // With the other two gone, the share strip is at 0 and the main view at 1, so the header bar
    // goes to 2 and the box to 3, as setCarouselLayout placed them.
    m_participantPageLayout->insertWidget(2, m_headerBar, 0, Qt::AlignLeft | Qt::AlignTop);
    m_participantPageLayout->insertWidget(3, m_carouselBox, 0, Qt::AlignHCenter | Qt::AlignBottom);
    updateHideButtonStyle();
}

void VideoFrame::on_layoutCarouselGridClicked(bool) { emit sig_gridViewClicked(true); }

void VideoFrame::on_minimizeCarouselBtnClicked(bool)
{
    VIDEO_LOG(INFO, "on_minimizeCarouselBtnClicked");
    if (!m_carouselBox || !m_hideButton)
        return;
    // Worked out before the box is toggled: a visible box is about to be hidden, and the bar then
    // needs 24 pixels for the label instead of 12.
    const int headerHeight = m_carouselBox->isVisible() ? 24 : 12;
    if (m_carouselBox->isVisible()) {
        m_hideButton->setToolTip(QStringLiteral("Show"));
        m_carouselBox->hide();
        // The label takes the place of the hidden tiles and names the speaker and sharer. At the
        // top placement it is not shown.
        if (m_carouselAtBottom && m_carouselLabel)
            m_carouselLabel->show();
    } else {
        m_hideButton->setToolTip(QStringLiteral("Hide"));
        m_carouselBox->show();
        if (m_carouselLabel)
            m_carouselLabel->hide();
    }
    if (m_headerBar) {
        m_headerBar->setMinimumHeight(headerHeight);
        m_headerBar->setMaximumHeight(headerHeight);
    }
    updateHideButtonStyle();
}

void VideoFrame::updateHideButtonStyle()
{
    if (!m_hideButton || !m_carouselBox)
        return;
    // isHidden reflects an explicit hide, so the right image is chosen even if the window itself
    // is not on screen yet; isVisible would report false then.
    const bool shown = !m_carouselBox->isHidden();
    const char *image = shown ? (m_carouselAtBottom ? "hide_bt_default.png" : "hide_bt_default_top.png")
                              : (m_carouselAtBottom ? "show_bt_default.png" : "show_bt_default_top.png");
    m_hideButton->setStyleSheet(controlStyle(image));
}

// Composes the line that names who is sharing and who is speaking. With both names the sharer
// comes first, and with neither the text becomes empty, which clears what was shown before.
void VideoFrame::updateCarouselLabel()
{
    if (!m_carouselLabel)
        return;
    const QFontMetrics metrics(m_carouselLabel->font());
    // Each name gets half the label less 100 pixels for the fixed words. At the minimum width of
    // 400 that leaves 100 pixels a name.
    const int w = m_carouselLabel->width() / 2 - 100;
    const QString speaker = metrics.elidedText(m_speakerName, Qt::ElideRight, w);
    const QString sharer = metrics.elidedText(m_sharerName, Qt::ElideRight, w);
    QString text;
    if (!m_sharerName.isEmpty() && !m_speakerName.isEmpty())
        text = sharer + QStringLiteral(" sharing a screen") + QStringLiteral("    |    ") + speaker
            + QStringLiteral(" speaking...");
    else if (!m_sharerName.isEmpty())
        text = sharer + QStringLiteral(" sharing a screen");
    else if (!m_speakerName.isEmpty())
        text = speaker + QStringLiteral(" speaking...");
    m_carouselLabel->setText(text);
}

// ---- Presenter's shared screen ----

void VideoFrame::setPresenterName(QString name)
{
    m_presenterName = name;
    m_sharerName = name;
}

void VideoFrame::setSharingParticipantName(QString name) { m_sharerName = name; }

// The flag is set before the local tile redraws its labels, and it also blocks the maximized view
// for as long as it is on.
void VideoFrame::setPresenterSharing(bool on)
{
    m_presenterSharing = on;
    if (CustomGraphicsVideoView *local = tile(m_localPin))
        local->refreshLabels();
}

void VideoFrame::resetPresenterSharing()
{
    m_presenterSharing = false;
    m_presenterPin = 0;
    if (m_mainView)
        m_mainView->setPresenterOverlay(QString(), QRect());
    if (m_shareLabel) {
        // The carousel keeps its label for the next share. In other layouts it is deleted, and the
        // pointer has to be nulled because setCarouselLayout builds a new label only when it is
        // null.
        if (m_layoutKind == 5) {
            m_shareLabel->hide();
        } else {
            delete m_shareLabel;
            m_shareLabel = nullptr;
        }
    }
    if (m_maximizedPin != 0) {
        if (CustomGraphicsVideoView *view = tile(m_maximizedPin)) {
            view->setViewMode(0);
            view->showVideoPlaceholder();
        }
    }
}

// Switches the main view between three states. With no presenter sharing it returns to showing a
// participant; with active sharing it waits for the screen; otherwise it shows the share as
// paused.
void VideoFrame::updatePresenterSharingView(bool sharingActive, QString presenterName)
{
    if (!m_presenterSharing) {
        if (m_shareLabel)
            m_shareLabel->hide();
        // The participant shown so far goes back to the strip first, which also puts him back
        // among the tiles from which the next one is chosen.
        if (m_maximizedPin != 0 && m_mainView)
            restoreMaximizedParticipantView(m_mainView->participant());
        else if (m_mainView)
            m_mainView->clearView();
        maximizeFirstRemoteParticipant();
        return;
    }
    QString text;
    // Falls back to the full name if there is no label whose font and width could be measured.
    const auto elided = [this, &presenterName] {
        return m_shareLabel ? QFontMetrics(m_shareLabel->font())
                                  .elidedText(presenterName, Qt::ElideRight, m_shareLabel->width() - 100)
                            : presenterName;
    };
    if (sharingActive) {
        if (m_mainView) {
            // The main view is about to be used for the screen, so the participant in it must get
            // his tile in the strip back before that.
            if (m_maximizedPin != 0)
                restoreMaximizedParticipantView(m_mainView->participant());
            m_mainView->showWaitingForPresenter(rect().topLeft(), rect().bottomRight());
            m_mainView->setViewMode(1);
            m_mainView->setPinState(0);
            m_mainView->setMaximizedView(false);
            m_mainView->createMouseCanvas();
            m_mainView->setPresenterOverlay(m_presenterName, geometry());
        }
        text = QStringLiteral("You are viewing ") + elided() + QStringLiteral("'s screen");
    } else {
        if (m_mainView)
            m_mainView->showScreenSharePaused(true);
        text = QStringLiteral("Your Presenter ") + elided() + QStringLiteral(" is not actively sharing screen");
    }
    if (m_shareLabel) {
        m_shareLabel->setText(text);
        m_shareLabel->show();
        m_shareLabel->raise();
        updateCarouselLabel();
    }
}

// Shows a frame of the shared screen. A frame may come before a layout has been chosen, so the
// carousel page is built here on demand, without a Grid entry.
void VideoFrame::displayViewerFrame(int width, int height, QSharedPointer<QImage> image, bool actualSize)
{
    if (!m_participantPageLayout) {
        createLayoutPages();
        m_layoutKind = 5;
        setCarouselLayout(m_participantPageLayout, false);
        // A widget accepts a new layout only when it has none, so the page stack is installed
        // once.
        if (layout() != m_pageStack)
            setLayout(m_pageStack);
    }
    if (m_mainView) {
        // The mode and the mouse canvas are set on the change to screen mode, not again for each
        // frame.
        if (m_mainView->viewMode() != 1) {
            m_mainView->setViewMode(1);
            m_mainView->createMouseCanvas();
        }
        m_mainView->displayScreenFrame(width, height, image, actualSize);
    }
}

void VideoFrame::setActualSize(bool on)
{
    if (m_mainView)
        m_mainView->setActualSize(on);
}

// ---- Maximized view ----

void VideoFrame::showMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    if ((m_session && m_session->sharedScreenInVideo()) || m_presenterSharing || !m_mainView)
        return;
    VIDEO_LOG(INFO, "showMaximizedParticipantView");
    // Puts the previous participant back in the strip before his key is overwritten.
    if (m_maximizedPin != 0)
        restoreMaximizedParticipantView(m_mainView->participant());
    m_maximizedPin = keyOf(participant);
    // The participant came by value, so the new name affects the view and not the caller's object.
    if (participant.getMeetingRole() == QLatin1String(kHostRole))
        participant.setParticipantName(QStringLiteral("You"));
    m_mainView->clearView();
    const int pin = participant.getAttendeePin();
    // Hands over the feed state and the last frame, so a picture can be there before the next one
    // arrives. Without an entry for the pin these are false and a null image.
    m_mainView->setParticipant(participant, m_feedMap.value(pin, false), m_lastFrames.value(pin),
                               m_videoParticipantCount);
    m_mainView->setViewMode(0);
    m_mainView->setMaximizedParticipantShown(true);
    m_mainView->setPinState(0);
    m_mainView->setMaximizedView(true);
    m_mainView->refreshLabels();
    // The participant is now in the main view, so operation 3 takes his tile out of the strips.
    updateCarousel(participant, 3);
}

// Undoes showMaximizedParticipantView: empties the main view and gives the participant a strip
// tile again. Callers pass the main view's own participant, so the by-value parameter matters; the
// copy survives clearView and is still needed afterwards.
void VideoFrame::restoreMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "restoreMaximizedParticipantView");
    m_maximizedPin = 0;
    if (m_mainView)
        m_mainView->clearView();
    updateCarousel(participant, 1);
    // The tile was just created by operation 1, so it has to be looked up after that call to be
    // reset.
    if (CustomGraphicsVideoView *view = tile(keyOf(participant))) {
        view->setMaximizedParticipantShown(false);
        view->setViewMode(0);
        view->setMaximizedView(false);
        view->showVideoPlaceholder();
        view->refreshLabels();
    }
}

// Picks the first tile in display order that is not the local one. It returns at once because
// maximizing removes that tile from the map. With no remote tile the main view stays as it is.
void VideoFrame::maximizeFirstRemoteParticipant()
{
    for (const auto &entry : orderedTiles()) {
        if (entry.first != m_localPin) {
            showMaximizedParticipantView(entry.second->participant());
            return;
        }
    }
}

// ---- Participants while the carousel is up ----

void VideoFrame::showCarouselAgain()
{
    if (m_carouselBox && m_carouselBox->isHidden() && m_carouselLabel && m_carouselLabel->isHidden()) {
        if (m_headerBar)
            m_headerBar->show();
        m_carouselBox->show();
    }
}

// Central place for changes to the strips while the carousel is up; the maximized view uses it
// too, with operations 1 and 3. Tiles, map and sizes have to change together here.
void VideoFrame::updateCarousel(Conf_Meeting_Participant participant, int operation)
{
    switch (operation) {
    case 0:
    case 1: {
        if (!m_remoteStrip) {
            VIDEO_LOG(INFO, operation == 0 ? "updateCarousel Insert failed" : "updateCarousel insert carousel failed");
            return;
        }
        VIDEO_LOG(INFO, operation == 0 ? "updateCarousel Insert" : "updateCarousel insert carousel");
        // A tile that comes back from the main view was counted when its participant arrived, so
        // it must not be counted again.
        if (operation == 0) {
            ++m_videoParticipantCount;
            showCarouselAgain();
        }
        CustomGraphicsVideoView *view = insertNewParticipantInView(participant);
        view->setViewMode(0);
        if (participant.getParticipantType() != 1)
            view->setPinState(0);
        const bool local = operation == 0 && participant.getMeetingRole() == QLatin1String(kHostRole);
        if (local) {
            if (m_pinnedStrip->count() >= kMaxPinnedRows) {
                // Setting the pending row beforehand makes unPinParticipant act at once instead of
                // asking. With four tiles pinned, row 3 is moved to the remote strip to make room
                // for the local one.
                m_pendingUnpinRow = m_pinnedStrip->count() - 1;
                if (CustomGraphicsVideoView *last = stripTile(m_pinnedStrip, m_pendingUnpinRow))
                    unPinParticipant(last->participant());
            }
            addStripRow(m_pinnedStrip, 0, view);
            setCarouselBoxMinMaxWidth(width(), false);
        } else {
            addStripRow(m_remoteStrip, carouselInsertIndex(m_remoteStrip, participant), view);
            updateRightArrow();
        }
        if (operation == 0)
            subscribeVisibleVideo();
        return;
    }
    case 2: {
        const int row = remoteStripIndexOf(participant);
        CustomGraphicsVideoView *view = stripTile(m_remoteStrip, row);
        if (!view)
            return;
        // A copy, because the view gets the new data at the end and the old state is needed for
        // the comparisons.
        const Conf_Meeting_Participant old = view->participant();
        if (!old.isVideoCapable() && participant.isVideoCapable()) {
            ++m_videoParticipantCount;
            showCarouselAgain();
        } else if (old.isVideoCapable() && !participant.isVideoCapable()) {
            --m_videoParticipantCount;
            if (m_videoParticipantCount == 0 && m_carouselBox && m_carouselBox->isVisible()) {
                if (m_headerBar)
                    m_headerBar->hide();
                m_carouselBox->hide();
            }
        }
        if (old.getParticipantType() != 1 && participant.getParticipantType() == 1 && view->pinState() == 1) {
            m_pendingUnpinRow = row;
            unPinParticipant(old);
        }
        // A confirmation may be open for this row. Its stored participant is renewed, so that
        // accepting works with the current data.
        if (row == m_pendingPinRow)
            m_pendingPinParticipant = participant;
        if (row == m_pendingUnpinRow)
            m_pendingUnpinParticipant = participant;
        view->updateParticipant(participant, m_videoParticipantCount);
        return;
    }
    case 3:
    case 4: {
        VIDEO_LOG(INFO, "updateCarousel remove/remove carousel");
        if (operation == 4 && participant.getAttendeePin() == m_maximizedPin && m_maximizedPin != 0) {
            if (m_mainView)
                restoreMaximizedParticipantView(participant);
            maximizeFirstRemoteParticipant();
        }
        const int row = remoteStripIndexOf(participant);
        if (CustomGraphicsVideoView *view = stripTile(m_remoteStrip, row)) {
            // Exactly one row is hidden on the right if the last visible row plus 2 equals the
            // count, for example row 4 of 6. Removing a row brings it into view, so there is
            // nothing more to scroll to. This has to be checked before the row goes.
            if (lastVisibleRow() + 2 == m_remoteStrip->count() && m_rightArrow)
                m_rightArrow->setEnabled(false);
            // The view's pin is read before the view is released. deleteLater lets a call that
            // came from the view itself finish first, and takeItem leaves the item to the caller,
            // who has to delete it.
            m_tileMap.erase(view->participant().getAttendeePin());
            view->deleteLater();
            delete m_remoteStrip->takeItem(row);
        }
        const int pinnedRow = pinnedStripIndexOf(participant);
        if (CustomGraphicsVideoView *view = stripTile(m_pinnedStrip, pinnedRow)) {
            // The search may also have matched by an id, so a pinned tile is removed only if the
            // attendee pins are equal and positive.
            if (participant.getAttendeePin() > 0 && participant.getAttendeePin() == view->participant().getAttendeePin()) {
                m_tileMap.erase(view->participant().getAttendeePin());
                view->deleteLater();
                delete m_pinnedStrip->takeItem(pinnedRow);
            }
        }
        setCarouselBoxMinMaxWidth(width(), false);
        subscribeVisibleVideo();
        // Operation 3 merely moves a tile to the main view; the local pin is forgotten only when
        // the local participant leaves.
        if (operation == 4 && participant.getMeetingRole() == QLatin1String(kHostRole))
            m_localPin = 0;
        return;
    }
    default:
        return;
    }
}

// Spreads a participant's new state to the places that show him: his tile, the main view if he is
// maximized, the speaker label and the highlight. It can also start the presenter's view when that
// role is passed on.
void VideoFrame::updateParticipantState(Conf_Meeting_Participant participant)
{
    const int pin = participant.getAttendeePin();
    const int key = keyOf(participant);
    const bool host = participant.getMeetingRole() == QLatin1String(kHostRole);
    // The copy carries the name "You" for display, while the speaker label further down uses the
    // real name.
    Conf_Meeting_Participant shown = participant;
    if (host)
        shown.setParticipantName(QStringLiteral("You"));
    if (pin == m_localPin) {
        if (CustomGraphicsVideoView *local = tile(m_localPin))
            local->updateParticipant(shown, m_videoParticipantCount);
    }
    if (participant.isAudioDetected()) {
        if (pin == m_maximizedPin && m_mainView)
            m_mainView->setHighlightType(2);
        if (CustomGraphicsVideoView *view = tile(key))
            view->setHighlightType(2);
        if (m_carouselLabel) {
            m_speakerName = participant.getParticipantName();
            updateCarouselLabel();
        }
    } else {
        if (key == m_maximizedPin && m_mainView)
            m_mainView->setHighlightType(0);
        if (CustomGraphicsVideoView *view = tile(key)) {
            view->updateParticipant(shown, m_videoParticipantCount);
            // The local tile rests at highlight 1 and the others at 0; 2 marks somebody who is
            // speaking.
            view->setHighlightType(key == m_localPin ? 1 : 0);
        }
        if (m_carouselLabel) {
            m_speakerName.clear();
            updateCarouselLabel();
        }
    }
    if (pin != m_localPin) {
        if (pin != 0) {
            if (pin == m_maximizedPin && m_mainView)
                m_mainView->updateParticipant(shown, m_videoParticipantCount);
            if (CustomGraphicsVideoView *view = tile(pin))
                view->updateParticipant(shown, m_videoParticipantCount);
        } else if (participant.getConfParticipantID() != 0) {
            if (CustomGraphicsVideoView *view = tile(participant.getConfParticipantID()))
                view->updateParticipant(shown, m_videoParticipantCount);
        }
    }
    // The last condition lets this run once per share. It also builds the carousel page if no
    // layout exists yet, so that the main view is there for the screen.
    if (m_session && m_session->isPresenterRolePassed()
        && participant.getParticipantRoleId() == Conf_Meeting_Participant::kPresenter && !m_presenterSharing) {
        m_presenterSharing = true;
        m_presenterPin = pin;
        if (!m_participantPageLayout) {
            createLayoutPages();
            setCarouselLayout(m_participantPageLayout, false);
            if (layout() != m_pageStack)
                setLayout(m_pageStack);
        }
    }
    if (m_maximizedPin != 0 && pin == m_localPin
        && participant.getParticipantRoleId() == Conf_Meeting_Participant::kRemoteController)
        restoreMaximizedParticipantView(participant);
}

// ---- Pinning ----

void VideoFrame::closeConfirmationDialog()
{
    if (!m_confirmationDialog)
        return;
    m_confirmationDialog->hide();
    m_confirmationDialog->deleteLater();
    m_confirmationDialog = nullptr;
}

// Runs twice for one pin. The first call finds no pending row, stores the participant and opens
// the dialog; accepting calls it again, and the pending row then leads on to the move itself. With
// four tiles pinned the first step is skipped and a notice appears.
void VideoFrame::pinParticipant(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "pinParticipant");
    if (m_pendingPinRow == -1 && m_pinnedStrip && m_pinnedStrip->count() < kMaxPinnedRows) {
        m_pendingPinRow = remoteStripIndexOf(participant);
        m_pendingPinParticipant = participant;
        showPinVideoConfirmationDialog();
        return;
    }
    CustomGraphicsVideoView *view = tile(participant.getAttendeePin());
    if (!view)
        return;
    if (m_pinnedStrip && m_pinnedStrip->count() <= kMaxPinnedRows - 1) {
        if (view->pinState() != 1) {
            view->setPinState(1);
            const int row = remoteStripIndexOf(participant);
            if (m_remoteStrip && row >= 0) {
                // Copied while the old view still has it. The tile is rebuilt rather than moved,
                // since the remote strip owned the old widget.
                const Conf_Meeting_Participant shown = view->participant();
                delete m_remoteStrip->takeItem(row);
                view->deleteLater();
                // The key has to be free before the new tile is registered under it.
                m_tileMap.erase(participant.getAttendeePin());
                CustomGraphicsVideoView *pinned = insertNewParticipantInView(shown);
                pinned->setPinState(1);
                int at = carouselInsertIndex(m_pinnedStrip, shown);
                CustomGraphicsVideoView *first = stripTile(m_pinnedStrip, 0);
                if (at == 0 && first && first->participant().getAttendeePin() == m_localPin && m_localPin != 0)
                    at = 1; // the local tile stays first
                addStripRow(m_pinnedStrip, at, pinned);
                setCarouselBoxMinMaxWidth(width(), false);
            }
        }
        m_pendingPinRow = -1;
        return;
    }
    if (view->pinState() != 1 && m_pinnedStrip && m_pinnedStrip->count() == kMaxPinnedRows) {
        auto *alert = new AlertDialog(this);
        // This notice is not kept in m_confirmationDialog, so it has to delete itself.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setTitle(QStringLiteral("Pin Participant"));
        alert->setImage(ALERT_INFO);
        alert->setDescription(QStringLiteral("Maximum 4 participants can be pinned.\nPlease unpin existing participant."));
        alert->isCenterButton(false);
        alert->setModal(true);
        connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
        alert->show();
    }
    // Nothing to pin: no confirmation is open any more.
    m_pendingPinRow = -1;
}

// Pinning and unpinning share one dialog pointer, so a second request leaves the open dialog in
// place. show() returns at once; the answer arrives later through accepted or rejected.
void VideoFrame::showPinVideoConfirmationDialog()
{
    VIDEO_LOG(INFO, "showPinVideoConfirmationDialog");
    if (m_confirmationDialog)
        return;
    m_confirmationDialog = new AlertDialog(this);
    m_confirmationDialog->setTitle(QStringLiteral("Pin Participant"));
    m_confirmationDialog->setImage(ALERT_INFO);
    m_confirmationDialog->setDescription(QStringLiteral("You are about to pin the participant."));
    m_confirmationDialog->isCenterButton(false);
    m_confirmationDialog->setModal(true);
    connect(m_confirmationDialog, &QDialog::accepted, this, &VideoFrame::on_AcceptPinParticipantButtonClicked);
    connect(m_confirmationDialog, &QDialog::rejected, this, &VideoFrame::on_RejectPinParticipantButtonClicked);
    m_confirmationDialog->show();
}

void VideoFrame::on_AcceptPinParticipantButtonClicked()
{
    VIDEO_LOG(INFO, "on_AcceptPinParticipantButtonClicked");
    closeConfirmationDialog();
    if (m_remoteStrip && m_remoteStrip->count() > 0) {
        // Brings the strip back to its start, which is why the left arrow is disabled and the
        // right one enabled next.
        m_remoteStrip->scrollToItem(m_remoteStrip->item(0), QAbstractItemView::EnsureVisible);
        if (m_leftArrow)
            m_leftArrow->setEnabled(false);
        if (m_rightArrow)
            m_rightArrow->setEnabled(true);
    }
    // The pending row is still set, so this call carries out the pin instead of asking again.
    pinParticipant(m_pendingPinParticipant);
}

void VideoFrame::on_RejectPinParticipantButtonClicked()
{
    VIDEO_LOG(INFO, "on_RejectPinParticipantButtonClicked");
    // Without the reset the next request would be taken as already confirmed.
    m_pendingPinRow = -1;
    closeConfirmationDialog();
}

// Mirrors pinParticipant: the first call asks, the second moves the tile. updateCarousel skips the
// question by setting the pending row itself.
void VideoFrame::unPinParticipant(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "unPinParticipant");
    if (m_pendingUnpinRow == -1 && m_remoteStrip) {
        m_pendingUnpinRow = pinnedStripIndexOf(participant);
        m_pendingUnpinParticipant = participant;
        showUnpinVideoConfirmationDialog();
        return;
    }
    CustomGraphicsVideoView *view = tile(participant.getAttendeePin());
    if (!view || view->pinState() != 1) {
        // Ends the request even though there is nothing to unpin, so that the next one asks again.
        m_pendingUnpinRow = -1;
        return;
    }
    view->setPinState(0);
    const int row = pinnedStripIndexOf(participant);
    if (m_remoteStrip && row >= 0) {
        const Conf_Meeting_Participant shown = view->participant();
        delete m_pinnedStrip->takeItem(row);
        view->deleteLater();
        m_tileMap.erase(participant.getAttendeePin());
        CustomGraphicsVideoView *unpinned = insertNewParticipantInView(shown);
        unpinned->setPinState(0);
        // The index is worked out from the remote strip as it is now, so the tile returns to its
        // place in the order instead of the end.
        addStripRow(m_remoteStrip, carouselInsertIndex(m_remoteStrip, shown), unpinned);
        // The pinned strip is one tile shorter, so the remote strip gets that cell back.
        setCarouselBoxMinMaxWidth(width(), false);
    }
    m_pendingUnpinRow = -1;
}

void VideoFrame::showUnpinVideoConfirmationDialog()
{
    VIDEO_LOG(INFO, "showUnpinVideoConfirmationDialog");
    if (m_confirmationDialog)
        return;
    m_confirmationDialog = new AlertDialog(this);
    m_confirmationDialog->setTitle(QStringLiteral("Unpin Participant"));
    m_confirmationDialog->setImage(ALERT_INFO);
    m_confirmationDialog->setDescription(QStringLiteral("You are about to unpin the participant."));
    m_confirmationDialog->isCenterButton(false);
    m_confirmationDialog->setModal(true);
    connect(m_confirmationDialog, &QDialog::accepted, this, &VideoFrame::on_AcceptUnpinParticipantButtonClicked);
    connect(m_confirmationDialog, &QDialog::rejected, this, &VideoFrame::on_RejectUnpinParticipantButtonClicked);
    m_confirmationDialog->show();
}

void VideoFrame::on_AcceptUnpinParticipantButtonClicked()
{
    closeConfirmationDialog();
    // m_pendingUnpinRow is left set until here; unPinParticipant reads it as the confirmation and
    // clears it when done.
    unPinParticipant(m_pendingUnpinParticipant);
}

void VideoFrame::on_RejectUnpinParticipantButtonClicked()
{
    m_pendingUnpinRow = -1;
    closeConfirmationDialog();
}
