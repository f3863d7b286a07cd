// Video feeds (remote viewer subscriptions), the frame timers that pull
// decoded frames, the pushed frames of the video window and the MCU grid
// page with its frame watchdog.
#include "VideoFrame.h"

#include "CustomGraphicsVideoView.h"
#include "FrameBufferTable.h"
#include "VideoLog.h"
#include "VideoSessionLink.h"

#include <QAction>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Statistics of the frame timer: a report every ten seconds, and the
// averages restart every five minutes so that they stay meaningful.
const qint64 kTickReportMs = 10000;
const qint64 kTickWindowMs = 300000;

const char *const kHostRole = "Host";

} // namespace

// Asks the session for a remote viewer and, if that succeeds, switches the main view and the tile
// of this pin to the loading state. No picture arrives here; on_videoFrameTimer pulls the frames
// later. A pin whose feed already runs is left alone.
void VideoFrame::startParticipantVideoFeed(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "startParticipantVideoFeed %s", qUtf8Printable(participant.getParticipantName()));
    const int pin = participant.getAttendeePin();
    if (m_feedMap.value(pin, false))
        return;
    const bool started = m_session
        && m_session->initializeRemoteVideoViewer(participant.getMeetingParticipantID(), participant.getVideoSharingID());
    // A failed start is stored as false, and the check above tests the value rather than the
    // presence of the key, so the next call for this pin tries again.
    m_feedMap[pin] = started;
    if (!started)
        return;
    // The maximized participant can have a tile as well, so both views are updated independently
    // and either may be absent.
    if (pin == m_maximizedPin && m_mainView) {
        m_mainView->setParticipant(participant, true, QSharedPointer<QImage>(), m_videoParticipantCount);
        m_mainView->showVideoLoading();
    }
    if (CustomGraphicsVideoView *view = tile(pin)) {
        if (participant.getMeetingRole() == QLatin1String(kHostRole))
            view->setHighlightType(1);
        else
            view->setParticipant(participant, true, QSharedPointer<QImage>(), m_videoParticipantCount);
        view->showVideoLoading();
    }
}

// Ends the feed only when m_feedMap marks it as running, so a repeated call for one pin reaches
// the session once. stopCarouselVideos relies on this, since the maximized participant can also
// have a tile in the strip.
void VideoFrame::stopParticipantVideoFeed(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "stopParticipantVideoFeed %s", qUtf8Printable(participant.getParticipantName()));
    const int pin = participant.getAttendeePin();
    if (!m_feedMap.value(pin, false))
        return;
    if (m_session)
        m_session->uninitRemoteVideoViewer(participant.getMeetingParticipantID());
    // The entry is removed rather than set to false because on_videoFrameTimer only asks whether
    // the key exists; a false entry would keep the tile being polled.
    m_feedMap.remove(pin);
    if (pin == m_maximizedPin && m_mainView)
        m_mainView->setParticipant(participant, false, QSharedPointer<QImage>(), m_videoParticipantCount);
    if (CustomGraphicsVideoView *view = tile(pin))
        view->setParticipant(participant, false, QSharedPointer<QImage>(), m_videoParticipantCount);
}

// Fetches one decoded frame for the participant's viewer and hands it to displayParticipantFrame.
// The key decides where the frame is stored and shown, while the viewer id taken from the
// participant decides which stream is read.
void VideoFrame::pullFrame(int key, const Conf_Meeting_Participant &participant)
{
    if (!m_session)
        return;
    const int viewer = participant.getMeetingParticipantID();
    ViewerFrame frame;
    if (!m_session->processRemoteVideoFrame(viewer, frame))
        return;
    const QSharedPointer<QImage> image = wrapFrameBuffer(frame.pixels, frame.width, frame.height);
    // A buffer that yields no image is not painted, yet the statistics below are still updated
    // because the session did deliver a frame.
    if (image)
        displayParticipantFrame(key, image->width(), image->height(), image);
    m_session->updateRemoteVideoStatistics(viewer);
}

// Timer slot that first updates the tick statistics and then pulls one frame for each remote tile
// with a feed entry, and one for the maximized view.
void VideoFrame::on_videoFrameTimer()
{
    qint64 t = m_tickClock.elapsed();
    ++m_tickCount;
    // Running mean without a history: the old mean is weighted by the earlier ticks and the new
    // interval is added. With ticks at 40 and 100 ms after a restart, the first gives 40 / 1 = 40
    // and the second (60 + 40 * 1) / 2 = 50. The count must be incremented first, or the first
    // tick would divide by zero.
    m_meanTickInterval = (double(t - m_lastTick) + m_meanTickInterval * (m_tickCount - 1)) / m_tickCount;
    m_lastTick = t;
    if (t - m_lastReport > kTickReportMs) {
        m_lastReport = t;
        VIDEO_LOG(INFO, "Average Video Frame Timer Duration - %.2f ms", m_meanTickInterval);
    }
    // The counters and the clock have to restart together. If m_lastTick kept its old value, the
    // next interval would come out negative, and a stale m_lastReport would hold back the reports.
    if (t > kTickWindowMs) {
        m_tickCount = 0;
        m_meanTickInterval = 0;
        m_lastTick = 0;
        m_lastReport = 0;
        m_tickClock.restart();
    }

    // Copies: painting a frame may change neither map, but a tile's
    // participant is read after the call.
    const auto tiles = m_tileMap;
    for (const auto &entry : tiles) {
        // The local picture does not come from a remote viewer; it is delivered through
        // displayLocalVideoFrame.
        if (entry.first == m_localPin)
            continue;
        const Conf_Meeting_Participant participant = entry.second->participant();
        if (m_feedMap.contains(participant.getAttendeePin()))
            pullFrame(entry.first, participant);
    }
    if (m_maximizedPin != 0 && m_mainView)
        pullFrame(m_mainView->participant().getAttendeePin(), m_mainView->participant());
}

// Remembers the frame under its key and paints it in one place: the main view if the key is the
// maximized pin, otherwise the tile. Key 0 never counts as maximized, because a maximized pin of 0
// means that nobody is maximized.
void VideoFrame::displayParticipantFrame(int key, int width, int height, QSharedPointer<QImage> image)
{
    m_lastFrames[key] = image;
    if (key == m_maximizedPin && key != 0) {
        if (m_mainView)
            m_mainView->displayVideoFrame(width, height, image, false);
        // Returns even without a main view, so a maximized participant's tile gets no frames from
        // here.
        return;
    }
    if (CustomGraphicsVideoView *view = tile(key))
        view->displayVideoFrame(width, height, image, false);
}

void VideoFrame::displayRemoteVideoFrame(Conf_Meeting_Participant participant, int width, int height,
                                         QSharedPointer<QImage> image)
{
    displayParticipantFrame(participant.getAttendeePin(), width, height, image);
}

void VideoFrame::displayLocalVideoFrame(int width, int height, QSharedPointer<QImage> image)
{
    // The frame is kept before the pin check, so it is remembered even while the local pin is
    // still 0 and no tile can be looked up.
    m_lastFrames[m_localPin] = image;
    if (m_localPin == 0)
        return;
    if (CustomGraphicsVideoView *local = tile(m_localPin))
        local->displayVideoFrame(width, height, image, false);
}

void VideoFrame::showLocalLoadingAnimation()
{
    if (CustomGraphicsVideoView *local = m_localPin ? tile(m_localPin) : nullptr)
        local->showVideoLoading();
}

void VideoFrame::stopLocalView()
{
    VIDEO_LOG(INFO, "stopLocalView");
    if (CustomGraphicsVideoView *local = m_localPin ? tile(m_localPin) : nullptr)
        local->showVideoPlaceholder();
}

// ---- MCU grid ----

int VideoFrame::mcuPageViewerId() const
{
    // A page that is not in the current MCU details gives viewer id 0.
    const QMap<int, McuPage> pages = m_mcuDetails.pages;
    return pages.contains(m_mcuPage) ? pages.value(m_mcuPage).mcuParticipantId : 0;
}

// Creates a fresh single-shot timer and overwrites the pointer, so the caller must make sure that
// no timer exists: displayGridLayout checks for null and showGridVideoFrame stops the old one
// first.
void VideoFrame::startMcuFrameWaitTimer()
{
    m_mcuWaitTimer = new QTimer(this);
    m_mcuWaitTimer->setSingleShot(true);
    connect(m_mcuWaitTimer, &QTimer::timeout, this, &VideoFrame::on_mcuFrameWaitTimer);
    m_mcuWaitTimer->start(m_mcuFrameWaitMs);
}

void VideoFrame::stopMcuFrameWaitTimer()
{
    if (!m_mcuWaitTimer)
        return;
    m_mcuWaitTimer->stop();
    delete m_mcuWaitTimer;
    // The null pointer is what tells displayGridLayout that no watchdog is running, and it makes a
    // second stop harmless.
    m_mcuWaitTimer = nullptr;
}

// Builds the header bar and the grid view on the first call with a layout; later calls find both
// members set and add nothing. The pending flag is cleared in every case, even when the layout is
// null.
void VideoFrame::setGridLayout(QVBoxLayout *gridPageLayout)
{
    VIDEO_LOG(INFO, "setGridLayout");
    m_gridPending = false;
    if (!gridPageLayout)
        return;
    if (!m_gridHeaderBar) {
        m_gridHeaderBar = new QFrame;
        m_gridHeaderBar->setMinimumHeight(12);
        m_gridHeaderBar->setMaximumHeight(12);
        // Equal minimum and maximum fix the bar at the frame's width at the time of creation.
        m_gridHeaderBar->setMinimumWidth(width());
        m_gridHeaderBar->setMaximumWidth(width());
        auto *bar = new QHBoxLayout(m_gridHeaderBar);
        bar->addSpacing(10);
        m_gridLayoutButton = createLayoutButton(m_gridHeaderBar);
        m_gridLayoutButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The grid page's own menu: Top, Bottom and Grid like the carousel's.
        m_gridLayoutButton->setMenu(createLayoutMenu(true, nullptr));
        bar->addWidget(m_gridLayoutButton, 0, Qt::AlignRight | Qt::AlignBottom);
        bar->setContentsMargins(0, 0, 20, 0);
        gridPageLayout->addWidget(m_gridHeaderBar, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    if (!m_gridView) {
        m_gridView = new CustomGraphicsVideoView(this, m_session);
        m_gridView->setViewGeometry(QRect(0, 0, width(), height()));
        m_gridView->showVideoLoading();
        m_gridView->setViewMode(2);
        m_gridView->setPinState(0);
        m_gridView->setMaximizedView(false);
        gridPageLayout->addWidget(m_gridView);
    }
}

// Switches between the carousel page and the grid page. Asking for the state that is already
// active does nothing, so a different mcuPage is ignored while the grid is shown. A page of -1
// keeps the current one, and when hiding the page argument is not used.
void VideoFrame::displayGridLayout(bool show, int mcuPage)
{
    if (show) {
        if (m_gridShown)
            return;
        m_gridShown = true;
        m_layoutKind = 6;
        if (mcuPage != -1)
            m_mcuPage = mcuPage;
        if (m_pageStack)
            m_pageStack->setCurrentIndex(1);
        // Must follow the assignment of m_mcuPage, from which the viewer id is looked up.
        const int viewer = mcuPageViewerId();
        VIDEO_LOG(INFO, "MCU - initializeRemoteVideoViewer : %d", viewer);
        if (m_session)
            m_session->initializeRemoteVideoViewer(viewer, 0);
        // The watchdog also covers the wait for the first frame: if none arrives in time, the grid
        // is closed again. A timer that already runs is kept.
        if (!m_mcuWaitTimer) {
            VIDEO_LOG(INFO, "MCU frame wait timer start");
            startMcuFrameWaitTimer();
        }
        if (m_gridView)
            m_gridView->showVideoLoading();
        stopCarouselVideos();
        return;
    }
    if (!m_gridShown)
        return;
    stopMcuFrameWaitTimer();
    leaveGrid();
}

// Undoes the show branch of displayGridLayout: back to the first stack page, the MCU viewer
// released, the grid view cleared and the carousel feeds requested again.
void VideoFrame::leaveGrid()
{
    m_gridShown = false;
    m_layoutKind = 5;
    if (m_pageStack)
        m_pageStack->setCurrentIndex(0);
    const int viewer = mcuPageViewerId();
    VIDEO_LOG(INFO, "MCU - uninitRemoteVideoViewer : %d", viewer);
    if (m_session)
        m_session->uninitRemoteVideoViewer(viewer);
    if (m_gridView)
        m_gridView->clearView();
    resumeVisibleVideos();
}

// Stops the feeds of the maximized participant and of the strip tiles. Because their entries leave
// m_feedMap, resumeVisibleVideos can start them again later.
void VideoFrame::stopCarouselVideos()
{
    if (m_mainView && m_maximizedPin != 0)
        stopParticipantVideoFeed(m_mainView->participant());
    if (!m_remoteStrip)
        return;
    for (int row = 0; row < m_remoteStrip->count(); ++row) {
        if (CustomGraphicsVideoView *view = stripTile(m_remoteStrip, row))
            stopParticipantVideoFeed(view->participant());
    }
}

void VideoFrame::resumeVisibleVideos()
{
    if (m_mainView && m_maximizedPin != 0)
        startParticipantVideoFeed(m_mainView->participant());
    subscribeVisibleVideo();
}

void VideoFrame::on_videoMCUFrameTimer()
{
    if (!m_session)
        return;
    const QMap<int, McuPage> pages = m_mcuDetails.pages;
    for (const McuPage &page : pages) {
        ViewerFrame frame;
        // A page without a new frame is skipped without holding up the remaining pages.
        if (!m_session->processRemoteVideoFrame(page.mcuParticipantId, frame))
            continue;
        const QSharedPointer<QImage> image = wrapFrameBuffer(frame.pixels, frame.width, frame.height);
        if (image)
            showGridVideoFrame(image->width(), image->height(), image);
        m_session->updateRemoteVideoStatistics(page.mcuParticipantId);
    }
}

void VideoFrame::showGridVideoFrame(int width, int height, QSharedPointer<QImage> image)
{
    // Every MCU frame restarts the watchdog.
    stopMcuFrameWaitTimer();
    VIDEO_LOG(DEBUG, "MCU frame wait timer start");
    startMcuFrameWaitTimer();
    if (m_gridView)
        m_gridView->displayGridFrame(width, height, image);
}

// No MCU frame came within m_mcuFrameWaitMs, so the view falls back to the carousel. If the grid
// is not shown, displayGridLayout returns without any change.
void VideoFrame::on_mcuFrameWaitTimer()
{
    VIDEO_LOG(INFO, "MCU frame wait timer expired");
    stopMcuFrameWaitTimer();
    displayGridLayout(false, -1);
}

// Stores the new details first, since the MCU frame timer and the viewer lookup read them even
// when the rest returns early. The menu entry and the grid page are then set up once, when the
// grid is offered and both the page layout and the menu exist.
void VideoFrame::updateMcuDetails(McuDetails mcu)
{
    m_mcuDetails = mcu;
    if (!mcu.gridOffered()) {
        if (m_gridPageLayout && m_layoutMenu && m_gridEntry)
            m_layoutMenu->removeAction(m_gridEntry);
        return;
    }
    if (!m_gridPageLayout || !m_layoutMenu || m_gridEntry)
        return;
    m_gridEntry = new QAction(QIcon(QStringLiteral(":/Images/images/layout-toggle-grid-icon.png")),
                              QStringLiteral("Grid"), this);
    m_gridEntry->setStatusTip(QStringLiteral("Grid"));
    QFont font(QStringLiteral("ArialMT"));
    font.setPixelSize(11);
    m_gridEntry->setFont(font);
    connect(m_gridEntry, &QAction::triggered, this, &VideoFrame::on_layoutCarouselGridClicked);
    m_layoutMenu->addAction(m_gridEntry);
    // Read before setGridLayout, which clears it.
    const bool pending = m_gridPending;
    setGridLayout(m_gridPageLayout);
    // A grid request that was still pending is carried out now, on page 1, after setGridLayout has
    // created the view that shows the loading state.
    if (pending) {
        m_layoutKind = 6;
        displayGridLayout(true, 1);
    }
}
