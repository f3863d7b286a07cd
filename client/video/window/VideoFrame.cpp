// The layout engine: construction, tile size sets, the rule that picks a
// layout, tile creation and ordering, the two pages and the fixed layouts
// for one to five video participants.
#include "VideoFrame.h"

#include "AlertDialog.h"
#include "CustomGraphicsVideoView.h"
#include "VideoLog.h"
#include "VideoSessionLink.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Must match the role string in VideoDialogMeeting.cpp, which uses it to leave the local
// participant out of feed requests.
const char *const kHostRole = "Host";
// The camera driver's fallback too: a meeting without a frame rate still
// paints at 15 frames per second.
const int kFallbackFrameRate = 15;
// A fixed pace of about 33 ticks a second for the MCU picture, independent of the session's frame
// rate.
const int kMcuFrameIntervalMs = 30;

bool isHost(const Conf_Meeting_Participant &participant)
{
    return participant.getMeetingRole() == QLatin1String(kHostRole);
}

// Empties a layout recursively: widgets go with deferred deletion, nested
// layouts are emptied the same way, then the layout itself goes.
void clearLayout(QLayout *layout)
{
    if (!layout)
        return;
    // takeAt hands over ownership of the item. Deleting a widget's item does not delete the
    // widget, which is why the widget is scheduled separately.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *child = item->layout()) {
            clearLayout(child);
            // clearLayout deleted the child layout, which is the item itself
            continue;
        }
        delete item;
    }
    // The layout itself is gone after this, so callers must clear their pointer to it.
    delete layout;
}

// A borderless box that holds a layout of tiles. Mouse tracking makes Qt report moves over it even
// with no button pressed.
QGroupBox *container(QWidget *parent)
{
    auto *box = new QGroupBox(parent);
    box->setStyleSheet(QStringLiteral("border: none;"));
    box->setMouseTracking(true);
    return box;
}

} // namespace

// One grid layout of the fixed layouts: where remote 1, 2, ... and the local
// tile go, and how the picture sits in its cell.
struct VideoFrame::FixedLayout {
    // A span of 2 on half-width columns lets a single tile sit centred below a pair.
    struct Cell {
        int row, column, columnSpan;
        Qt::Alignment alignment;
    };
    int kind;
    QList<Cell> remote;
    // In the three layouts below this equals the last remote cell. That works because a local tile
    // takes one of the places: of three participants, either all are remote, or two are remote and
    // the local one fills the third cell.
    Cell local;
    bool outerContainer;
    QMargins pageMargins;
};

// A null session falls back to the shared instance. It is settled before the body runs, because
// frameTimerInterval reads the frame rate from it.
VideoFrame::VideoFrame(QWidget *parent, VideoSessionLink *session)
    : QFrame(parent), m_session(session ? session : VideoSessionLink::instance())
{
    setMouseTracking(true);
    m_tickClock.start();
    m_frameTimer = new QTimer(this);
    connect(m_frameTimer, &QTimer::timeout, this, &VideoFrame::on_videoFrameTimer);
    // Qt's default coarse timers may be off by about 5 percent, which would show as uneven
    // painting.
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    m_frameTimer->start(frameTimerInterval());
    m_mcuFrameTimer = new QTimer(this);
    connect(m_mcuFrameTimer, &QTimer::timeout, this, &VideoFrame::on_videoMCUFrameTimer);
    m_mcuFrameTimer->setTimerType(Qt::PreciseTimer);
    m_mcuFrameTimer->start(kMcuFrameIntervalMs);
}

VideoFrame::~VideoFrame()
{
    // Loops over the addresses of the fields, so that each can be set to null. Disconnecting first
    // keeps a timeout from reaching a frame that is being torn down, and deleting a child by hand
    // also removes it from its parent.
    for (QTimer **timer : {&m_frameTimer, &m_mcuFrameTimer}) {
        disconnect(*timer, nullptr, this, nullptr);
        (*timer)->stop();
        delete *timer;
        *timer = nullptr;
    }
    stopMcuFrameWaitTimer();
    closeConfirmationDialog();
}

int VideoFrame::frameTimerInterval() const
{
    int rate = m_session ? m_session->videoFrameRate() : 0;
    if (rate <= 0)
        rate = kFallbackFrameRate;
    // Cut down to whole milliseconds: 15 frames per second gives 66, and 30 gives 33.
    return int(1000.0 / rate);
}

// Compares by cross-multiplying, so no rounding is involved: 1280x720 gives 11520 on both sides
// and is wide, while 640x480 gives 5760 against 7680 and is not. A size of 0x0 also counts as
// wide.
bool VideoFrame::isWide() const { return m_videoResolution.width() * 9 == m_videoResolution.height() * 16; }

// The same choice as in insertNewParticipantInView: the pin if it is at least 1, else the
// conference participant ID. The two must agree, or tiles are stored under one key and looked up
// under another.
int VideoFrame::keyOf(const Conf_Meeting_Participant &participant)
{
    return participant.getAttendeePin() >= 1 ? participant.getAttendeePin() : participant.getConfParticipantID();
}

CustomGraphicsVideoView *VideoFrame::tile(int key) const
{
    // Uses find because indexing would add an empty entry for an unknown key; callers must expect
    // null.
    auto it = m_tileMap.find(key);
    return it == m_tileMap.end() ? nullptr : it->second;
}

void VideoFrame::setVideoResolution(int width, int height)
{
    m_videoResolution = QSize(width, height);
    // The current tile height tells which set is in use: 150 belongs to the large set and 120 to
    // the small one. A change to 1280x720 turns large tiles of 200x150 into 240x135.
    if (m_tileSize.height() == 150) {
        setTileSet(true);
    } else if (m_tileSize.height() == 120) {
        // The widths of the small set do not depend on the picture's shape, so only the heights
        // change, and the strip keeps the width already reduced for pinned tiles.
        const int h = isWide() ? 90 : 120;
        m_itemSize.setHeight(h);
        m_tileSize.setHeight(h);
        m_remoteStripSize.setHeight(h);
        m_carouselBoxSize.setHeight(h);
    }
}

// The large set for the window width; the remote strip loses one row per
// pinned-strip row.
void VideoFrame::setTileSet(bool large)
{
    // Before the pinned strip exists, nothing is subtracted and the remote strip gets its full
    // width.
    const int pinned = m_pinnedStrip ? m_pinnedStrip->count() : 0;
    if (!large) {
        const int h = isWide() ? 90 : 120;
        m_itemSize = QSize(169, h);
        m_tileSize = QSize(160, h);
        m_remoteStripSize = QSize(836 - 169 * pinned, h);
        m_carouselBoxSize = QSize(926, h);
    } else if (isWide()) {
        m_itemSize = QSize(249, 135);
        m_tileSize = QSize(240, 135);
        // An item is 9 wider than its tile, and the strip shrinks by whole items. With two pinned
        // tiles it is 1236 - 498 = 738 wide, while the surrounding box keeps its size.
        m_remoteStripSize = QSize(1236 - 249 * pinned, 135);
        m_carouselBoxSize = QSize(1326, 135);
    } else {
        m_itemSize = QSize(209, 150);
        m_tileSize = QSize(200, 150);
        m_remoteStripSize = QSize(1036 - 209 * pinned, 150);
        m_carouselBoxSize = QSize(1126, 150);
    }
}

VideoFrame::OrderedTiles VideoFrame::orderedTiles() const
{
    OrderedTiles tiles;
    for (const auto &entry : m_tileMap)
        tiles.append(qMakePair(entry.first, entry.second));
    // Tiles appear in order of meeting participant ID, whatever their keys in the map. The stable
    // sort leaves equal IDs in map order, so rebuilding with the same participants does not
    // reshuffle them.
    std::stable_sort(tiles.begin(), tiles.end(), [](const auto &a, const auto &b) {
        return a.second->participant().getMeetingParticipantID() < b.second->participant().getMeetingParticipantID();
    });
    return tiles;
}

int VideoFrame::carouselInsertIndex(QListWidget *strip, const Conf_Meeting_Participant &participant) const
{
    if (!strip)
        return 0;
    // The IDs are collected and sorted first, so the result is the participant's rank even if the
    // strip's rows are out of order. Rows without a tile are not counted.
    QList<int> ids;
    for (int row = 0; row < strip->count(); ++row) {
        if (CustomGraphicsVideoView *view = stripTile(strip, row))
            ids.append(view->participant().getMeetingParticipantID());
    }
    std::sort(ids.begin(), ids.end());
    int index = 0;
    // Equal IDs are passed over, so a new tile goes behind them: with 3, 7 and 9 in the strip, 5
    // gives index 1 and 7 gives index 2.
    while (index < ids.size() && ids[index] <= participant.getMeetingParticipantID())
        ++index;
    return index;
}

// Called for nearly every change of participants. It either adjusts a carousel or grid that is
// already up, or tears everything down and builds the layout for the current number.
void VideoFrame::setVideoFrameLayout(QList<Conf_Meeting_Participant> participants, McuDetails mcu, bool minimizeYou)
{
    m_mcuDetails = mcu;
    m_videoParticipantCount = 0;
    QList<Conf_Meeting_Participant> videoParticipants;
    // The presenter is looked for among all participants, including those without video, since a
    // screen can be shared without a camera picture.
    const bool rolePassed = m_session && m_session->isPresenterRolePassed();
    for (const Conf_Meeting_Participant &participant : participants) {
        if (participant.isVideoCapable()) {
            ++m_videoParticipantCount;
            videoParticipants.append(participant);
        }
        if (rolePassed && participant.getParticipantRoleId() == Conf_Meeting_Participant::kPresenter
            && !m_presenterSharing) {
            m_presenterSharing = true;
            m_presenterPin = participant.getAttendeePin();
        }
    }
    VIDEO_LOG(INFO, "Video Participants - %d", m_videoParticipantCount);
    // Reset on each call; it is set again only when a carousel is built below without a grid on
    // offer.
    m_gridPending = false;

    // With fewer than six on video this does not apply even if the carousel is up, so dropping
    // from six to five always leads to a full rebuild.
    if (videoParticipants.size() >= 6 && (m_layoutKind == 5 || m_layoutKind == 6)) {
        // The carousel or the grid is up: participants come and go through
        // updateCarousel, only the shared screen and the grid change here.
        if (m_presenterSharing) {
            updatePresenterSharingView(true, m_presenterName);
            // Remembers which view to return to when sharing ends. If the grid was up, the value
            // becomes 6 and the grid gives way to the carousel page with the shared screen.
            m_previousLayoutKind = 5;
            if (m_layoutKind == 6) {
                m_previousLayoutKind = 6;
                displayGridLayout(false, -1);
            }
        } else {
            updatePresenterSharingView(false, m_presenterName);
            // The grid returns only if it was not the carousel that sharing replaced, and only if
            // it is still offered. A previous kind of 5 leaves the carousel in place.
            if (m_layoutKind == 5 && mcu.gridOffered() && m_previousLayoutKind != 5) {
                setGridLayout(m_gridPageLayout);
                m_layoutKind = 6;
                displayGridLayout(true, -1);
            }
        }
        return;
    }

    m_gridShown = false;
    // The order matters from here: the old tiles and pages must be gone before new tiles are
    // entered in the map, and the pages must exist before a layout is put on them.
    clearAllVideoViews();
    for (const Conf_Meeting_Participant &participant : videoParticipants)
        insertNewParticipantInView(participant);
    createLayoutPages();
    // Taken after all tiles have been inserted. Inserting can also switch on m_presenterSharing,
    // so that flag is tested only below.
    const OrderedTiles tiles = orderedTiles();
    const int n = videoParticipants.size();
    if (m_presenterSharing) {
        // The kind shown before sharing is saved before it is overwritten, so that a later call
        // can tell whether to bring the grid back.
        m_previousLayoutKind = m_layoutKind;
        m_layoutKind = 5;
        setCarouselLayout(m_participantPageLayout, false);
        updatePresenterSharingView(true, m_presenterName);
    } else if (n == 1) {
        m_layoutKind = 0;
        // Only a single participant has a minimised form: the small tile in the corner instead of
        // the large one in the middle.
        if (minimizeYou)
            setOneLocalParticipantLayout(m_participantPageLayout, tiles, true);
        else
            setOneRemoteParticipantLayout(m_participantPageLayout, tiles, true);
    } else if (n == 2) {
        m_layoutKind = 1;
        setTwoRemoteParticipantLayout(m_participantPageLayout, tiles, true);
    } else if (n == 3) {
        m_layoutKind = 2;
        setThreeRemoteParticipantLayout(m_participantPageLayout, tiles, true);
    } else if (n == 4) {
        m_layoutKind = 3;
        setFourRemoteParticipantLayout(m_participantPageLayout, tiles, true);
    } else if (n == 5) {
        m_layoutKind = 4;
        setFiveRemoteParticipantLayout(m_participantPageLayout, tiles, true);
    } else if (n >= 6) {
        // The carousel is built even when the grid is offered, so the user can switch between the
        // two pages. The kind ends as 6 with a grid and as 5 without one.
        const bool offered = mcu.gridOffered();
        m_layoutKind = 5;
        setCarouselLayout(m_participantPageLayout, offered);
        maximizeFirstRemoteParticipant();
        if (offered) {
            setGridLayout(m_gridPageLayout);
            m_layoutKind = 6;
            displayGridLayout(true, 1);
        } else {
            m_gridPending = true;
        }
    }
    // The page stack is created with this frame as its parent and normally is its layout already;
    // Qt refuses to install a second layout over an existing one.
    if (layout() != m_pageStack)
        setLayout(m_pageStack);
}

// Takes the participant by value, so the name "You" is written to the tile's copy and the caller's
// list keeps the real name.
CustomGraphicsVideoView *VideoFrame::insertNewParticipantInView(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "insertNewParticipantInView");
    auto *view = new CustomGraphicsVideoView(this, m_session);
    if (isHost(participant)) {
        // Recorded here because the layouts later use this pin to tell the local tile from the
        // remote ones.
        m_localPin = participant.getAttendeePin();
        participant.setParticipantName(QStringLiteral("You"));
        view->setHighlightType(1);
    } else if (participant.getParticipantRoleId() == Conf_Meeting_Participant::kPresenter && m_session
               && m_session->isPresenterRolePassed() && !m_presenterSharing) {
        m_presenterSharing = true;
        m_presenterPin = participant.getAttendeePin();
    }
    view->setVideoResolution(m_videoResolution.width(), m_videoResolution.height());
    const int pin = participant.getAttendeePin();
    // The feed state and last picture are kept per pin outside the tiles, so a tile made during a
    // rebuild can carry on from where the old one stopped.
    view->setParticipant(participant, m_feedMap.value(pin, false), m_lastFrames.value(pin), m_videoParticipantCount);
    int key = 0;
    if (pin >= 1) {
        view->setViewMode(0);
        key = pin;
    } else if (participant.getConfParticipantID() != 0) {
        key = participant.getConfParticipantID();
    }
    view->hide();
    // Key 0 means that the participant has neither a usable pin nor a conference ID, and such a
    // tile does not enter the map. For a key that is taken, the first tile stays.
    if (key != 0 && m_tileMap.find(key) == m_tileMap.end())
        m_tileMap[key] = view;
    return view;
}

// Creates only what is missing, so it can be called when the pages already exist. A page's layout
// is made together with the page, and both are cleared together in clearAllVideoViews.
void VideoFrame::createLayoutPages()
{
    if (!m_participantPage) {
        m_participantPage = new QFrame;
        m_participantPage->setGeometry(rect());
        m_participantPageLayout = new QVBoxLayout(m_participantPage);
    }
    if (!m_gridPage) {
        m_gridPage = new QFrame;
        m_gridPage->setGeometry(rect());
        m_gridPageLayout = new QVBoxLayout(m_gridPage);
    }
    if (!m_pageStack) {
        m_pageStack = new QStackedLayout(this);
        // The window sizes the frame: the header bar and the strips take the
        // frame's width as their minimum, which must not keep it from shrinking.
        m_pageStack->setSizeConstraint(QLayout::SetNoConstraint);
        // The order of adding fixes the indexes: the participant page is 0 and the grid page is 1.
        m_pageStack->addWidget(m_participantPage);
        m_pageStack->addWidget(m_gridPage);
        m_pageStack->setCurrentIndex(0);
    }
}

void VideoFrame::clearAllVideoViews()
{
    // Before the first layout has been installed there is nothing to clear, so the first
    // setVideoFrameLayout call passes straight through.
    if (!layout())
        return;
    VIDEO_LOG(INFO, "clearAllVideoViews");
    // Deferred, so that a rebuild started from within one of the tiles can still return into it.
    // The map is emptied at once and no longer refers to them.
    for (auto &entry : m_tileMap)
        entry.second->deleteLater();
    m_tileMap.clear();
    // Set again when the local participant's tile is inserted; until then, 0 means that no local
    // tile exists.
    m_localPin = 0;
    m_maximizedPin = 0;

    delete m_leftArrow;
    m_leftArrow = nullptr;
    delete m_rightArrow;
    m_rightArrow = nullptr;
    delete m_hideButton;
    m_hideButton = nullptr;
    delete m_carouselLabel;
    m_carouselLabel = nullptr;
    // Deleted together with its parent, so only the pointer is cleared; deleting it here as well
    // would free it twice.
    m_layoutButton = nullptr; // a child of the header bar
    for (QListWidget **strip : {&m_remoteStrip, &m_pinnedStrip}) {
        if (*strip) {
            (*strip)->clear();
            delete *strip;
            *strip = nullptr;
        }
    }
    delete m_headerBar;
    m_headerBar = nullptr;
    if (m_mainView) {
        // Taken out of the page layout first, so that clearLayout below no longer finds it there.
        if (m_participantPageLayout)
            m_participantPageLayout->removeWidget(m_mainView);
        m_mainView->deleteLater();
        m_mainView = nullptr;
    }
    delete m_carouselBox;
    m_carouselBox = nullptr;
    delete m_shareLabel;
    m_shareLabel = nullptr;
    delete m_shareStrip;
    m_shareStrip = nullptr;
    delete m_gridHeaderBar;
    m_gridHeaderBar = nullptr;
    m_gridLayoutButton = nullptr;
    if (m_gridView) {
        if (m_gridPageLayout)
            m_gridPageLayout->removeWidget(m_gridView);
        m_gridView->deleteLater();
        m_gridView = nullptr;
    }
    m_gridEntry = nullptr;
    delete m_layoutMenu;
    m_layoutMenu = nullptr;

    // The layouts must be emptied while their pages still exist. Deleting a page also deletes its
    // layout, and these pointers would then refer to freed memory.
    clearLayout(m_gridPageLayout);
    m_gridPageLayout = nullptr;
    clearLayout(m_participantPageLayout);
    m_participantPageLayout = nullptr;
    if (m_pageStack) {
        // The pages leave the stack before it is deleted, and each is then deleted separately.
        // With all pointers null, createLayoutPages builds everything anew.
        m_pageStack->removeWidget(m_participantPage);
        m_pageStack->removeWidget(m_gridPage);
        delete m_pageStack;
        m_pageStack = nullptr;
    }
    delete m_participantPage;
    m_participantPage = nullptr;
    delete m_gridPage;
    m_gridPage = nullptr;
}

// ---- Fixed layouts ----

void VideoFrame::setOneLocalParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool)
{
    VIDEO_LOG(INFO, "setOneLocalParticipantLayout");
    pageLayout->setContentsMargins(15, 15, 15, 15);
    for (const auto &entry : tiles) {
        CustomGraphicsVideoView *view = entry.second;
        auto *row = new QHBoxLayout;
        // The stretch takes up the free width and pushes the tile to the right edge.
        row->addStretch(1);
        const QSize size = isWide() ? QSize(384, 216) : QSize(288, 216);
        view->setViewGeometry(QRect(QPoint(0, 0), size));
        // Equal minimum and maximum sizes fix the tile at this size, whatever room the window
        // offers.
        view->setMinimumSize(size);
        view->setMaximumSize(size);
        view->setYouVideoMaximized(false);
        row->addWidget(view, 0, Qt::AlignRight | Qt::AlignBottom);
        row->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        pageLayout->addLayout(row);
        view->show();
    }
}

void VideoFrame::setOneRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool)
{
    VIDEO_LOG(INFO, "setOneRemoteParticipantLayout");
    pageLayout->setContentsMargins(15, 15, 15, 15);
    for (const auto &entry : tiles) {
        CustomGraphicsVideoView *view = entry.second;
        view->setViewGeometry(QRect(0, 0, 672, 504));
        view->setMinimumSize(672, 504);
        view->setMaximumSize(672, 504);
        view->setAlignment(Qt::AlignCenter);
        view->setYouVideoMaximized(true);
        pageLayout->addWidget(view, 0, Qt::AlignCenter);
        view->show();
        // The one participant may be local or remote; only a remote one has a feed to start.
        if (entry.first != m_localPin)
            startParticipantVideoFeed(view->participant());
    }
}

void VideoFrame::setTwoRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal)
{
    VIDEO_LOG(INFO, "setTwoRemoteParticipantLayout");
    pageLayout->setContentsMargins(0, 10, 0, 12);
    QGroupBox *box = container(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(15, 0, 15, 0);
    auto place = [&](CustomGraphicsVideoView *view, Qt::Alignment alignment) {
        // The layout stretches the tiles; the pictures' alignments push
        // them together.
        view->setViewGeometry(QRect(0, 0, 266, 200));
        view->setMinimumSize(266, 200);
        view->setAlignment(alignment);
        view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(view);
        // True only after the first tile: the row then holds one item, and after the gap and the
        // second tile it holds three. The gap is therefore added once, between the two.
        if (row->count() == 1)
            row->addSpacing(15);
        view->show();
    };
    int remote = 0;
    for (const auto &entry : tiles) {
        if (entry.first == m_localPin)
            continue;
        ++remote;
        // The first remote picture is pushed right and the second left, so they meet in the
        // middle. With one remote and the local tile, the local one takes the left-aligned role of
        // the second.
        if (remote <= 2)
            place(entry.second, remote == 1 ? Qt::AlignRight : Qt::AlignLeft);
        startParticipantVideoFeed(entry.second->participant());
    }
    if (includeLocal && m_localPin != 0) {
        if (CustomGraphicsVideoView *local = tile(m_localPin))
            place(local, Qt::AlignLeft);
    }
    pageLayout->addWidget(box);
}

// Shared by the layouts for three, four and five. Tiles fill the remote cells in the order given,
// which is by meeting participant ID, and the local tile comes last.
void VideoFrame::placeGridLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal,
                                 const FixedLayout &layout)
{
    pageLayout->setContentsMargins(layout.pageMargins);
    QGroupBox *inner = container(this);
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(15);
    auto place = [&](CustomGraphicsVideoView *view, const FixedLayout::Cell &cell) {
        view->setViewGeometry(QRect(0, 0, 320, 240));
        view->setMinimumSize(320, 240);
        view->setAlignment(cell.alignment);
        view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        grid->addWidget(view, cell.row, cell.column, 1, cell.columnSpan);
        // A tile's cells together are exactly one tile wide, so that the
        // alignments push neighbouring pictures together.
        for (int column = cell.column; column < cell.column + cell.columnSpan; ++column)
            grid->setColumnMinimumWidth(column, 320 / cell.columnSpan);
        grid->setRowMinimumHeight(cell.row, 240);
        view->show();
    };
    int remote = 0;
    for (const auto &entry : tiles) {
        if (entry.first == m_localPin)
            continue;
        // Guards the cell list: a remote tile beyond its end is not placed, though its feed is
        // still started below.
        if (remote < layout.remote.size())
            place(entry.second, layout.remote[remote]);
        ++remote;
        startParticipantVideoFeed(entry.second->participant());
    }
    // A local pin of 0 means that no local tile was made, in which case all places belong to
    // remote participants.
    if (includeLocal && m_localPin != 0) {
        if (CustomGraphicsVideoView *local = tile(m_localPin))
            place(local, layout.local);
    }
    // Three participants get the grid box directly on the page; for four and five it is wrapped in
    // a second box with a row layout.
    if (!layout.outerContainer) {
        pageLayout->addWidget(inner);
        return;
    }
    QGroupBox *outer = container(this);
    auto *row = new QHBoxLayout(outer);
    row->addWidget(inner);
    pageLayout->addWidget(outer);
}

void VideoFrame::setThreeRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal)
{
    VIDEO_LOG(INFO, "setThreeRemoteParticipantLayout");
    // Four half-width columns of 160: the top pair covers columns 0-1 and 2-3, and the third tile
    // covers 1-2, centred below the pair.
    const FixedLayout layout{2,
                             {{0, 0, 2, Qt::AlignRight | Qt::AlignBottom},
                              {0, 2, 2, Qt::AlignLeft | Qt::AlignBottom},
                              {1, 1, 2, Qt::AlignHCenter | Qt::AlignTop}},
                             {1, 1, 2, Qt::AlignHCenter | Qt::AlignTop},
                             false,
                             QMargins(60, 15, 60, 15)};
    placeGridLayout(pageLayout, tiles, includeLocal, layout);
}

void VideoFrame::setFourRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal)
{
    VIDEO_LOG(INFO, "setFourRemoteParticipantLayout");
    // Two by two whole columns. Each picture is aligned towards the inner corner, upper ones down
    // and lower ones up, so that the four stay together when the cells grow.
    const FixedLayout layout{3,
                             {{0, 0, 1, Qt::AlignRight | Qt::AlignBottom},
                              {0, 1, 1, Qt::AlignLeft | Qt::AlignBottom},
                              {1, 0, 1, Qt::AlignRight | Qt::AlignTop},
                              {1, 1, 1, Qt::AlignLeft | Qt::AlignTop}},
                             {1, 1, 1, Qt::AlignLeft | Qt::AlignTop},
                             true,
                             QMargins(15, 15, 15, 15)};
    placeGridLayout(pageLayout, tiles, includeLocal, layout);
}

void VideoFrame::setFiveRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal)
{
    VIDEO_LOG(INFO, "setFiveRemoteParticipantLayout");
    // Two rows of pairs and a centred fifth tile, on the same half-width columns as for three. The
    // middle row is centred vertically, while the outer rows lean towards it.
    const FixedLayout layout{4,
                             {{0, 0, 2, Qt::AlignRight | Qt::AlignBottom},
                              {0, 2, 2, Qt::AlignLeft | Qt::AlignBottom},
                              {1, 0, 2, Qt::AlignRight | Qt::AlignVCenter},
                              {1, 2, 2, Qt::AlignLeft | Qt::AlignVCenter},
                              {2, 1, 2, Qt::AlignHCenter | Qt::AlignTop}},
                             {2, 1, 2, Qt::AlignHCenter | Qt::AlignTop},
                             true,
                             QMargins(15, 15, 15, 15)};
    placeGridLayout(pageLayout, tiles, includeLocal, layout);
}
