// The layout engine: the one-to-five layouts, the carousel with its tile
// sizes, scrolling and pinning, the maximized view, feeds and frame timers,
// and the MCU grid with its frame watchdog. Tile geometry is read in the
// frame's coordinates; grabs of the main layouts are saved as screenshots.
#include "AlertDialog.h"
#include "CustomGraphicsVideoView.h"
#include "FakeVideoSession.h"
#include "FrameBufferTable.h"
#include "VideoFrame.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Flat fill colours, so a single pixel read from the centre of a tile tells whose frame was
// painted there.
const QColor kRed(220, 30, 40);
const QColor kGreen(40, 200, 60);

// The session is declared before the frame, so it is destroyed after it and the pointer handed to
// the VideoFrame stays valid for the frame's whole life.
struct FrameFixture : ::testing::Test {
    FakeVideoSession session;
    std::unique_ptr<VideoFrame> frame;

    // Replaces the fixture's frame, so pointers from an earlier call dangle afterwards. The
    // session is kept, with whatever it has recorded so far. The exposure check is an EXPECT
    // because a function that returns a value cannot use ASSERT.
    VideoFrame *makeFrame(int w, int h)
    {
        frame = std::make_unique<VideoFrame>(nullptr, &session);
        frame->resize(w, h);
        frame->setVideoResolution(640, 480);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame.get();
    }
    // The local participant (pin 5, id 100) and remote ones with pins 11, 12, ... and ids 101, 102, ...
    static QList<Conf_Meeting_Participant> meeting(int remotes, bool withLocal = true)
    {
        // The local participant comes first when present, and a remote's id is its pin plus 90:
        // pin 13 is id 103. meeting(5) therefore gives six participants, not five.
        QList<Conf_Meeting_Participant> list;
        if (withLocal)
            list << videoParticipant(5, 100, "Host Person", true);
        for (int i = 0; i < remotes; ++i)
            list << videoParticipant(11 + i, 101 + i, QStringLiteral("Remote %1").arg(i + 1));
        return list;
    }
    // Brings the frame to rest before geometry or feeds are read. processEvents() alone leaves
    // deleteLater() objects alive, so their deletion is sent explicitly, and several passes are
    // made because handling one event can post another. Activating the layout then applies pending
    // geometry at once.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (frame->layout())
            frame->layout()->activate();
        QCoreApplication::processEvents();
    }
    // Maps through the parents, since a tile's own position is relative to its direct parent and
    // could not be compared across strips and boxes. A pin without a tile gives an empty
    // rectangle.
    QRect geometryOf(int key)
    {
        CustomGraphicsVideoView *tile = frame->tile(key);
        if (!tile)
            return QRect();
        return QRect(tile->mapTo(frame.get(), QPoint(0, 0)), tile->size());
    }
    void screenshot(const QString &name)
    {
        QDir().mkpath(KC_SCREENSHOT_DIR);
        frame->grab().save(QStringLiteral(KC_SCREENSHOT_DIR "/%1.png").arg(name));
    }
};

// One to five video participants at two window sizes: layout kind, tile
// sizes and where the tiles stand against each other.
TEST_F(FrameFixture, FixedLayoutsForOneToFiveParticipants)
{
    // One row of the table. kind is the expected layoutKind(); tileSize is the exact size for kind
    // 0 and a lower bound for the other kinds. check gets the fixture as an argument because the
    // lambdas capture nothing.
    struct Case {
        const char *name;
        int remotes;
        bool local, minimizeYou;
        int kind;
        QSize tileSize;
        std::function<void(FrameFixture &, const Case &)> check;
    };
    const Case cases[] = {
        {"one-local", 0, true, true, 0, {288, 216},
         [](FrameFixture &f, const Case &) {
             // QRect::right() is the last pixel inside, hence the extra 1: with a 15 pixel margin
             // in a 926 wide frame the tile ends at pixel 910.
             const QRect you = f.geometryOf(5);
             EXPECT_EQ(you.right(), f.frame->width() - 15 - 1);
             EXPECT_EQ(you.bottom(), f.frame->height() - 15 - 1);
             EXPECT_TRUE(f.session.initialized.isEmpty());
         }},
        {"one-remote", 1, false, false, 0, {672, 504},
         [](FrameFixture &f, const Case &) {
             EXPECT_NEAR(f.geometryOf(11).center().x(), f.frame->width() / 2, 1);
             EXPECT_EQ(f.session.initialized, QList<int>{101});
         }},
        {"two", 1, true, false, 1, {266, 200},
         [](FrameFixture &f, const Case &) {
             // The gap between two tiles is left - right - 1, again because right() still belongs
             // to the tile: 300 and 284 leave 15 free pixels.
             const QRect remote = f.geometryOf(11), you = f.geometryOf(5);
             // The remote left with its picture pushed right, at least 15 pixels, the local right.
             EXPECT_GE(you.left() - remote.right() - 1, 15);
             EXPECT_EQ(remote.top(), you.top());
             EXPECT_EQ(f.frame->tile(11)->alignment(), Qt::AlignRight);
             EXPECT_EQ(f.frame->tile(5)->alignment(), Qt::AlignLeft);
             EXPECT_EQ(f.session.initialized, QList<int>{101}); // no feed for the local participant
         }},
        {"three-remote", 3, false, false, 2, {320, 240},
         [](FrameFixture &f, const Case &) {
             // Two tiles share the first row and the third stands below. Its centre is compared
             // with the middle of the span of both upper tiles, with 2 pixels allowed for
             // rounding.
             const QRect a = f.geometryOf(11), b = f.geometryOf(12), c = f.geometryOf(13);
             EXPECT_EQ(a.top(), b.top());
             EXPECT_LT(a.right(), b.left());
             EXPECT_GT(c.top(), a.bottom());
             EXPECT_NEAR(c.center().x(), (a.left() + b.right()) / 2, 2); // centred in the second row
         }},
        {"four", 3, true, false, 3, {320, 240},
         [](FrameFixture &f, const Case &) {
             const QRect a = f.geometryOf(11), c = f.geometryOf(13), you = f.geometryOf(5);
             EXPECT_EQ(you.top(), c.top());
             EXPECT_GT(you.left(), c.right()); // bottom right
             EXPECT_GT(c.top(), a.bottom());
         }},
        {"five", 4, true, false, 4, {320, 240},
         [](FrameFixture &f, const Case &) {
             // Rows of two, two and one, with the local tile alone in the last. Four viewers are
             // started for five tiles because the local picture needs none.
             const QRect a = f.geometryOf(11), b = f.geometryOf(12), c = f.geometryOf(13), you = f.geometryOf(5);
             EXPECT_GT(you.top(), c.bottom()); // third row
             EXPECT_NEAR(you.center().x(), (a.left() + b.right()) / 2, 2);
             EXPECT_EQ(f.session.initialized.size(), 4);
         }},
    };
    for (QSize window : {QSize(926, 820), QSize(1200, 860)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // The session outlives each frame, so the previous case's ids must go: leftovers in
            // initialized would break the exact comparisons, and an id left in running would make
            // the next start of that viewer fail.
            session.initialized.clear();
            session.running.clear();
            makeFrame(window.width(), window.height());
            frame->setVideoFrameLayout(meeting(c.remotes, c.local), McuDetails(), c.minimizeYou);
            settle();
            EXPECT_EQ(frame->layoutKind(), c.kind);
            EXPECT_EQ(int(frame->tiles().size()), c.remotes + (c.local ? 1 : 0));
            for (const auto &entry : frame->tiles()) {
                // The fixed layouts for two to five stretch their tiles from the given size.
                if (c.kind == 0)
                    EXPECT_EQ(entry.second->size(), c.tileSize);
                EXPECT_GE(entry.second->width(), c.tileSize.width());
                EXPECT_GE(entry.second->height(), c.tileSize.height());
                EXPECT_TRUE(entry.second->isVisible());
            }
            c.check(*this, c);
            if (window.width() == 1200)
                screenshot(QStringLiteral("layout-%1").arg(c.name));
        }
    }
}

TEST_F(FrameFixture, CarouselTileSizesFollowTheWindowWidth)
{
    makeFrame(1000, 700);
    frame->setVideoFrameLayout(meeting(5), McuDetails(), false);
    settle();
    ASSERT_EQ(frame->width(), 1000);
    EXPECT_EQ(frame->layoutKind(), 5);
    EXPECT_TRUE(frame->gridPending()); // no MCU: the grid waits
    // The remote participant with the lowest id is maximized; the local tile is pinned first.
    ASSERT_TRUE(frame->mainView());
    // Of the six participants one is in the main view and the local one is pinned, which leaves
    // four for the remote strip.
    EXPECT_EQ(frame->maximizedPin(), 11);
    EXPECT_EQ(frame->mainView()->participant().getMeetingParticipantID(), 101);
    EXPECT_EQ(frame->pinnedStrip()->count(), 1);
    EXPECT_EQ(frame->remoteStrip()->count(), 4);
    EXPECT_EQ(frame->tileSize(), QSize(160, 120));
    // Both strips share the width of five tiles with 9 pixels between them: 5 * 169 - 9 = 836. The
    // pinned tile takes 160 + 9 of that, so the remote strip keeps 667, exactly four tiles.
    EXPECT_EQ(frame->remoteStrip()->size(), QSize(836 - 169, 120));
    screenshot("carousel-small");

    frame->resize(1200, 760);
    settle();
    EXPECT_EQ(frame->tileSize(), QSize(200, 150));
    // The same sum with the larger tile: 5 * 209 - 9 = 1036, less 209 for the one pinned tile, is
    // 827. The box around the strips is 90 pixels wider than the 1036.
    EXPECT_EQ(frame->remoteStripSize(), QSize(1036 - 209, 150));
    EXPECT_EQ(frame->carouselBoxSize(), QSize(1126, 150));
    EXPECT_EQ(frame->pinnedStrip()->size(), QSize(209 - 9, 150));
    screenshot("carousel-large");

    // Shrinking again shows that the tile size follows the current width and does not stick at the
    // largest one reached.
    frame->resize(1000, 700);
    settle();
    ASSERT_EQ(frame->width(), 1000);
    EXPECT_EQ(frame->tileSize(), QSize(160, 120));

    // Back to five: the fixed layout is built again.
    frame->setVideoFrameLayout(meeting(4), McuDetails(), false);
    settle();
    EXPECT_EQ(frame->layoutKind(), 4);
    // The strip accessor returns null outside the carousel, so callers must check it after a
    // layout change.
    EXPECT_EQ(frame->remoteStrip(), nullptr);
}

TEST_F(FrameFixture, CarouselScrollingSubscribesOnlyTheVisibleTiles)
{
    makeFrame(1000, 700);
    frame->setVideoFrameLayout(meeting(9), McuDetails(), false);
    settle();
    // Called after settle(), so that visibility is judged on the final strip geometry.
    frame->subscribeVisibleVideo();
    QListWidget *strip = frame->remoteStrip();
    // Nine remotes less the maximized one.
    ASSERT_EQ(strip->count(), 8);
    // Reads the id through the row's widget, so the checks follow the strip's real order. The row
    // must exist, as the widget is used without a null check.
    auto idAt = [strip](int row) {
        return qobject_cast<CustomGraphicsVideoView *>(strip->itemWidget(strip->item(row)))
            ->participant()
            .getMeetingParticipantID();
    };
    // 667 pixels show rows 0 to 3.
    EXPECT_TRUE(session.running.contains(idAt(0)));
    EXPECT_TRUE(session.running.contains(idAt(3)));
    EXPECT_FALSE(session.running.contains(idAt(4)));
    EXPECT_TRUE(frame->rightArrow()->isEnabled());
    EXPECT_FALSE(frame->leftArrow()->isEnabled());

    // Scrolling has to do both halves: start the feed of the row that comes into view and stop the
    // one that leaves it. Otherwise running would keep growing with each click.
    QTest::mouseClick(frame->rightArrow(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(session.running.contains(idAt(4)));
    EXPECT_FALSE(session.running.contains(idAt(0)));
    EXPECT_TRUE(frame->leftArrow()->isEnabled());

    QTest::mouseClick(frame->leftArrow(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(session.running.contains(idAt(0)));
    EXPECT_FALSE(session.running.contains(idAt(4)));
}

TEST_F(FrameFixture, PinningAsksFirstAndStopsAtFourRows)
{
    makeFrame(1200, 760);
    frame->setVideoFrameLayout(meeting(8), McuDetails(), false);
    settle();
    // Copied by value, so the same request can be repeated after the rejection whatever happens to
    // the tile.
    const Conf_Meeting_Participant ann = frame->tile(13)->participant(); // id 103

    // Rejected: nothing changes and the next request asks again.
    frame->pinParticipant(ann);
    // pinParticipant() returns while its dialog is still open; the pin takes effect once the
    // dialog is accepted.
    ASSERT_TRUE(frame->confirmationDialog());
    frame->confirmationDialog()->reject();
    settle();
    EXPECT_EQ(frame->pinnedStrip()->count(), 1);
    frame->pinParticipant(ann);
    ASSERT_TRUE(frame->confirmationDialog());
    frame->confirmationDialog()->accept();
    settle();
    ASSERT_EQ(frame->pinnedStrip()->count(), 2);
    auto pinnedId = [this](int row) {
        return qobject_cast<CustomGraphicsVideoView *>(
                   frame->pinnedStrip()->itemWidget(frame->pinnedStrip()->item(row)))
            ->participant()
            .getMeetingParticipantID();
    };
    EXPECT_EQ(pinnedId(0), 100); // the local tile stays first
    EXPECT_EQ(pinnedId(1), 103);
    EXPECT_EQ(frame->tile(13)->pinState(), 1);
    settle();
    // Each pinned tile moves 209 pixels from one strip to the other: two pinned give 409 here and
    // leave 618 for the remote strip. With four pinned, 200 would remain, room for one remote
    // tile.
    EXPECT_EQ(frame->pinnedStrip()->width(), 2 * 209 - 9);
    EXPECT_EQ(frame->remoteStripSize().width(), 1036 - 2 * 209);

    // Together with the local tile and pin 13 these two fill the four rows.
    for (int pin : {14, 15}) {
        frame->pinParticipant(frame->tile(pin)->participant());
        ASSERT_TRUE(frame->confirmationDialog());
        frame->confirmationDialog()->accept();
        settle();
    }
    EXPECT_EQ(frame->pinnedStrip()->count(), 4);
    screenshot("carousel-pinned");

    // Four rows: the maximum alert, no confirmation.
    frame->pinParticipant(frame->tile(16)->participant());
    EXPECT_EQ(frame->confirmationDialog(), nullptr);
    bool alertShown = false;
    // The frame offers no accessor for the alert, so it is looked for among the top-level widgets.
    // Visibility is read before reject(), which hides the alert and keeps it from staying open
    // into later tests.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<AlertDialog *>(w)) {
            alertShown = alertShown || alert->isVisible();
            alert->reject();
        }
    }
    EXPECT_TRUE(alertShown);
    EXPECT_EQ(frame->pinnedStrip()->count(), 4);

    // Unpin asks too, and puts the tile back into the remote strip.
    frame->unPinParticipant(frame->tile(13)->participant());
    ASSERT_TRUE(frame->confirmationDialog());
    frame->confirmationDialog()->accept();
    settle();
    EXPECT_EQ(frame->pinnedStrip()->count(), 3);
    EXPECT_EQ(frame->tile(13)->pinState(), 0);
}

TEST_F(FrameFixture, MaximizedParticipantLeavingMaximizesTheNext)
{
    makeFrame(1200, 760);
    frame->setVideoFrameLayout(meeting(6), McuDetails(), false);
    settle();
    EXPECT_EQ(frame->maximizedPin(), 11);
    // The swap is immediate: the checks below run without settle(). The participant who was
    // maximized gets a strip tile again.
    frame->showMaximizedParticipantView(frame->tile(14)->participant());
    EXPECT_EQ(frame->maximizedPin(), 14);
    EXPECT_NE(frame->tile(11), nullptr); // back in the strip

    // Passes a newly built participant with the same pin and id, so the leaver has to be found by
    // those values. Pin 11 then has the lowest id left and takes the main view.
    frame->updateCarousel(videoParticipant(14, 104, "Remote 4"), 4);
    settle();
    EXPECT_EQ(frame->maximizedPin(), 11);
    EXPECT_EQ(frame->tile(14), nullptr);
}

TEST_F(FrameFixture, FeedsStartOnceAndTheFrameTimerPaintsTheirFrames)
{
    makeFrame(926, 600);
    frame->setVideoFrameLayout(meeting(1), McuDetails(), false);
    settle();
    ASSERT_EQ(session.initialized, QList<int>{101});
    // The layout has already started this feed, so the second request must not reach the session.
    frame->startParticipantVideoFeed(frame->tile(11)->participant());
    EXPECT_EQ(session.initialized.size(), 1);

    // The two paths differ: remote frames wait in the session until the frame timer fetches them,
    // while the local image is handed straight to the frame. Waiting three intervals leaves slack
    // for a late tick.
    session.queueFrame(101, 320, 240, kRed);
    frame->displayLocalVideoFrame(320, 240, solidImage(320, 240, kGreen));
    QTest::qWait(frame->frameTimerInterval() * 3);
    EXPECT_TRUE(session.frames[101].isEmpty());
    EXPECT_GE(session.statistics.value(101), 1);
    auto centre = [](CustomGraphicsVideoView *tile) {
        return tile->grab().toImage().pixelColor(tile->width() / 2, tile->height() / 2);
    };
    EXPECT_TRUE(near(centre(frame->tile(11)), kRed));
    EXPECT_TRUE(near(centre(frame->tile(5)), kGreen));
    screenshot("two-with-frames");

    // The feed stops: placeholder, viewer stopped, and a second stop calls nothing.
    frame->stopParticipantVideoFeed(frame->tile(11)->participant());
    EXPECT_EQ(session.uninitialized, QList<int>{101});
    EXPECT_EQ(frame->tile(11)->placeholderState(), 3);
    // The last picture must go too, or a stopped feed would look like a frozen one.
    EXPECT_FALSE(near(centre(frame->tile(11)), kRed));
    frame->stopParticipantVideoFeed(frame->tile(11)->participant());
    EXPECT_EQ(session.uninitialized.size(), 1);

    // A viewer that already runs elsewhere leaves a false entry: asked again next time.
    session.running.append(101);
    frame->startParticipantVideoFeed(frame->tile(11)->participant());
    EXPECT_FALSE(frame->feeds().value(11));
    frame->startParticipantVideoFeed(frame->tile(11)->participant());
    EXPECT_EQ(session.initialized.size(), 3);
}

TEST_F(FrameFixture, FrameTimerIntervalFromTheMeetingFrameRate)
{
    // The interval is 1000 / rate in whole milliseconds, so 15 gives 66 and not 67. Zero and
    // negative rates fall back to 66 as well, which also avoids a division by zero. The rate is
    // set before each frame is built.
    for (auto [rate, interval] : {std::pair{15, 66}, {30, 33}, {0, 66}, {-4, 66}}) {
        session.frameRate = rate;
        VideoFrame f(nullptr, &session);
        EXPECT_EQ(f.frameTimerInterval(), interval) << rate;
    }
}

// One page, number 1, whose stream has viewer id 900. The MCU is enabled for every type, so in the
// tests below the type alone decides whether the grid is offered: 1 offers it, 2 does not.
McuDetails mcuWithPage(int type)
{
    McuDetails mcu;
    mcu.enabled = true;
    mcu.type = type;
    mcu.pages[1] = McuPage{900, 1, 1, 1};
    return mcu;
}

TEST_F(FrameFixture, GridWatchdogReturnsToTheCarouselAfterTheLastMcuFrame)
{
    makeFrame(1200, 760);
    // A short wait keeps the test quick; it is set before the layout call that brings up the grid.
    frame->setMcuFrameWaitInterval(400);
    frame->setVideoFrameLayout(meeting(5), mcuWithPage(1), false);
    settle();
    EXPECT_EQ(frame->layoutKind(), 6);
    EXPECT_TRUE(frame->gridShown());
    EXPECT_EQ(frame->pageStack()->currentIndex(), 1);
    EXPECT_TRUE(session.initialized.contains(900));
    EXPECT_TRUE(session.running.size() == 1); // every strip and main-view feed stopped

    // MCU frames every 150 ms keep the grid up well past the wait.
    QElapsedTimer clock;
    clock.start();
    // 1200 ms is three times the wait, so the grid survives only if each frame restarts the
    // watchdog. With 150 ms between frames, 250 ms remain for a slow machine.
    while (clock.elapsed() < 1200) {
        session.queueFrame(900, 640, 360, kGreen);
        QTest::qWait(150);
        ASSERT_TRUE(frame->gridShown());
    }
    CustomGraphicsVideoView *grid = frame->gridView();
    EXPECT_TRUE(near(grid->grab().toImage().pixelColor(grid->width() / 2, grid->height() / 2), kGreen));
    screenshot("grid");

    // The stream stops: back to the carousel after the wait, feeds resumed.
    clock.restart();
    while (frame->gridShown() && clock.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_FALSE(frame->gridShown());
    // The lower bound is well under 400 because the clock restarts after the last frame's 150 ms
    // pause, when only about 250 ms of the wait are left.
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(frame->layoutKind(), 5);
    EXPECT_EQ(frame->pageStack()->currentIndex(), 0);
    EXPECT_TRUE(session.uninitialized.contains(900));
    EXPECT_FALSE(frame->mcuFrameWaitRunning());
    EXPECT_TRUE(session.running.contains(101)); // the main view's participant again
}

TEST_F(FrameFixture, GridPendingUntilTheMcuIsOffered)
{
    makeFrame(1200, 760);
    frame->setVideoFrameLayout(meeting(5), mcuWithPage(2), false);
    settle();
    EXPECT_EQ(frame->layoutKind(), 5);
    EXPECT_TRUE(frame->gridPending());
    EXPECT_EQ(frame->gridEntry(), nullptr);

    // No new layout call is needed: the pending grid opens by itself once the details offer it.
    frame->updateMcuDetails(mcuWithPage(1));
    settle();
    EXPECT_NE(frame->gridEntry(), nullptr);
    EXPECT_EQ(frame->layoutKind(), 6);
    EXPECT_TRUE(frame->gridShown());

    // "Top" leaves the grid and puts the carousel above the main view.
    frame->on_layoutCarouselTopClicked(true);
    settle();
    EXPECT_FALSE(frame->gridShown());
    EXPECT_FALSE(frame->carouselAtBottom());
    EXPECT_LT(frame->carouselBox()->y(), frame->mainView()->y());

    // A state without pages takes Grid out of the menu.
    frame->updateMcuDetails(McuDetails());
    EXPECT_FALSE(frame->layoutMenu()->actions().contains(frame->gridEntry()));
}

TEST(FrameBufferTable, ImagesWrapTheBufferWithoutCopyingAndReleaseIt)
{
    ViewerFrame decoded = FakeVideoSession::solidFrame(4, 4, kRed);
    // A weak pointer watches the buffer without keeping it alive.
    QWeakPointer<unsigned char> watch = decoded.pixels;
    QSharedPointer<QImage> first = wrapFrameBuffer(decoded.pixels, 4, 4);
    QSharedPointer<QImage> second = wrapFrameBuffer(decoded.pixels, 4, 4);
    // Drops the test's own reference, so from here the two images alone hold the buffer.
    decoded.pixels.reset();
    ASSERT_TRUE(first && second);
    // constBits() is needed here, since bits() may detach the image and copy the pixels.
    EXPECT_EQ(first->constBits(), second->constBits()); // no copy
    first.reset();
    // The buffer outlives the first image while another one wraps it.
    ASSERT_FALSE(watch.isNull());
    EXPECT_EQ(second->pixelColor(1, 1), kRed);
    second.reset();
    EXPECT_TRUE(watch.isNull());
    // A null buffer gives a null pointer, not an empty image, so callers can test the result
    // directly.
    EXPECT_EQ(wrapFrameBuffer({}, 4, 4), nullptr);
}

} // namespace
