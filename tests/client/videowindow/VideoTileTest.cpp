// The video tile: frames and placeholders as a user sees them (grabs), the
// fit and shape rules, labels, loaders, the hover controls and menu, and the
// shared-screen mode with the remote cursor.
#include "CustomGraphicsVideoView.h"
#include "FakeVideoSession.h"
#include "MouseCanvas.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QColor kRed(220, 30, 40);
const QColor kBlue(30, 60, 220);
const QColor kBar(61, 54, 105);

struct TileFixture : ::testing::Test {
    FakeVideoSession session;
    std::unique_ptr<CustomGraphicsVideoView> tile;

    CustomGraphicsVideoView *makeTile(int w, int h, QSize resolution = QSize(640, 480))
    {
        tile = std::make_unique<CustomGraphicsVideoView>(nullptr, &session);
        tile->setVideoResolution(resolution.width(), resolution.height());
        tile->setViewGeometry(QRect(0, 0, w, h));
        tile->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tile.get()));
        return tile.get();
    }
    QColor pixel(int x, int y) { return tile->grab().toImage().pixelColor(x, y); }
    QStringList menuTexts()
    {
        QStringList texts;
        for (int i = 0; tile->menuList() && i < tile->menuList()->count(); ++i)
            texts << tile->menuList()->item(i)->text();
        return texts;
    }
    void hoverAndOpenMenu()
    {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(tile.get(), &enter);
        ASSERT_TRUE(tile->overlay() && tile->overlay()->isVisible());
        ASSERT_TRUE(tile->menuButton());
        QTest::mouseClick(tile->menuButton(), Qt::LeftButton);
        QCoreApplication::processEvents(); // the buttons are connected queued
    }
};

TEST_F(TileFixture, ShowsFedFramesThenThePlaceholderWhenTheFeedStops)
{
    makeTile(400, 300);
    tile->setParticipant(videoParticipant(11, 101, "Ann"), true, {}, 2);
    EXPECT_EQ(tile->placeholderState(), 0); // subscribed: blank picture with loader
    EXPECT_TRUE(tile->loaderShown());

    tile->displayVideoFrame(640, 480, solidImage(640, 480, kRed), false);
    EXPECT_EQ(tile->placeholderState(), 4);
    EXPECT_FALSE(tile->loaderShown());
    EXPECT_TRUE(near(pixel(200, 150), kRed));

    tile->displayVideoFrame(640, 480, solidImage(640, 480, kBlue), false);
    EXPECT_TRUE(near(pixel(200, 150), kBlue));

    // The feed stops: the tile is told the video is no longer running.
    tile->setParticipant(videoParticipant(11, 101, "Ann"), false, {}, 2);
    EXPECT_EQ(tile->placeholderState(), 3);
    EXPECT_FALSE(near(pixel(200, 150), kBlue));
}

// The fit and shape rules: a wider frame fills a 4:3 scene (its middle part
// shows), a 4:3 frame in a 16:9 tile gets bars beside it.
TEST_F(TileFixture, FitsFramesToTheConfiguredShape)
{
    struct Case {
        QSize tile, resolution, frame;
        QRect displayRect;
        QRectF scene;
        QPoint offset;
        bool bars;
    };
    const Case cases[] = {
        {{400, 300}, {640, 480}, {1280, 720}, QRect(0, 37, 400, 225), QRectF(0, 0, 300, 225), QPoint(-50, 0), false},
        {{480, 270}, {1280, 720}, {640, 480}, QRect(60, 0, 360, 270), QRectF(0, 0, 480, 270), QPoint(60, 0), true},
    };
    for (const Case &c : cases) {
        makeTile(c.tile.width(), c.tile.height(), c.resolution);
        tile->setParticipant(videoParticipant(11, 101, "Ann"), false, {}, 2);
        tile->displayVideoFrame(c.frame.width(), c.frame.height(), solidImage(c.frame.width(), c.frame.height(), kRed),
                                false);
        EXPECT_EQ(tile->displayRect(), c.displayRect);
        EXPECT_EQ(tile->scene()->sceneRect(), c.scene);
        EXPECT_EQ(tile->frameOffset(), c.offset);
        EXPECT_TRUE(near(pixel(c.tile.width() / 2, c.tile.height() / 2), kRed));
        EXPECT_EQ(near(pixel(10, c.tile.height() / 2), kBar), c.bars);
    }
}

TEST_F(TileFixture, ChoosesPlaceholdersByShapeAndParticipant)
{
    struct Case {
        QSize resolution;
        int type;
        bool videoCapable;
        int state;
        qreal sceneHeight; // the placeholder scaled into a 400 x 300 tile
    };
    const Case cases[] = {
        {{1280, 720}, 0, true, 3, 225},  // 16:9: the 800x450 pictures
        {{1280, 768}, 0, true, 3, 300},  // anything else: 800x600
        {{640, 480}, 0, false, 2, 300},  // not video capable: no video
        {{640, 480}, 1, true, 1, 300},   // phone only, whatever the video flags
    };
    for (const Case &c : cases) {
        makeTile(400, 300, c.resolution);
        Conf_Meeting_Participant p = videoParticipant(11, 101, "Ann");
        p.participantType = c.type;
        p.videoCapable = c.videoCapable;
        tile->setParticipant(p, false, {}, 2);
        EXPECT_EQ(tile->placeholderState(), c.state);
        EXPECT_EQ(tile->scene()->sceneRect().height(), c.sceneHeight);
    }
}

TEST_F(TileFixture, HighlightBorderAndPlainTextNames)
{
    makeTile(400, 300);
    Conf_Meeting_Participant p = videoParticipant(11, 101, "<b>Eve</b> <img src=x>");
    tile->setParticipant(p, false, {}, 2);
    ASSERT_TRUE(tile->nameLabel());
    EXPECT_EQ(tile->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tile->nameLabel()->text().startsWith("<b>Eve"));
    // The name bar is the bottom 30 pixels of the picture.
    EXPECT_EQ(tile->nameLabel()->geometry().bottom(), tile->pictureArea().bottom());
    EXPECT_EQ(tile->nameLabel()->height(), 30);

    struct Case { int type; QColor colour; int width; };
    const Case cases[] = {{2, QColor(144, 221, 35), 1}, {1, QColor(238, 75, 130), 1}, {0, Qt::transparent, 0}};
    for (const Case &c : cases) {
        tile->setHighlightType(c.type);
        EXPECT_EQ(tile->borderColor(), c.colour);
        EXPECT_EQ(tile->borderWidth(), c.width);
        int borders = 0;
        for (QGraphicsItem *item : tile->scene()->items())
            borders += item->zValue() == 1.0 ? 1 : 0;
        EXPECT_EQ(borders, c.width);
    }
}

TEST_F(TileFixture, LoaderSize)
{
    makeTile(400, 300);
    tile->setParticipant(videoParticipant(11, 101, "Ann"), true, {}, 2);
    ASSERT_TRUE(tile->loaderLabel());
    EXPECT_EQ(tile->loaderLabel()->size(), QSize(150, 150));

    makeTile(160, 120);
    tile->setParticipant(videoParticipant(11, 101, "Ann"), true, {}, 2);
    ASSERT_TRUE(tile->loaderLabel());
    EXPECT_EQ(tile->loaderLabel()->size(), QSize(40, 40));
}

// Video state 1 is a running camera: the frame stays sharp and nothing says
// the video is paused, neither when the record arrives with a frame on show
// nor when frames keep coming; the loader is not put over it.
TEST_F(TileFixture, VideoOnShowsLiveFramesSharpAndUnlabelled)
{
    // Left half red, right half blue: a blur would mix them at the seam.
    auto halves = QSharedPointer<QImage>::create(640, 480, QImage::Format_ARGB32_Premultiplied);
    halves->fill(kRed);
    for (int y = 0; y < 480; ++y)
        for (int x = 320; x < 640; ++x)
            halves->setPixelColor(x, y, kBlue);
    const auto sharpSeam = [&] {
        const QImage g = tile->grab().toImage();
        const int seam = tile->displayRect().center().x() + 1, y = tile->displayRect().center().y();
        return near(g.pixelColor(seam - 3, y), kRed) && near(g.pixelColor(seam + 3, y), kBlue);
    };
    makeTile(400, 300);
    Conf_Meeting_Participant p = videoParticipant(11, 101, "Ann");
    tile->setParticipant(p, false, halves, 2);
    p.videoState = 1;
    tile->updateParticipant(p, 2);
    EXPECT_TRUE(sharpSeam());
    tile->displayVideoFrame(640, 480, halves, false);
    tile->refreshLabels();
    EXPECT_TRUE(sharpSeam());
    EXPECT_EQ(tile->placeholderState(), 4);
    for (QLabel *label : tile->findChildren<QLabel *>())
        EXPECT_NE(label->text(), "Video Paused");
    EXPECT_FALSE(tile->pausedLabel());
    tile->showVideoLoading();
    EXPECT_FALSE(tile->loaderShown());
}

TEST_F(TileFixture, OwnTileHasNoOverlayButTheMinimizeButton)
{
    makeTile(400, 300);
    Conf_Meeting_Participant you = videoParticipant(5, 100, "You", true);
    tile->setParticipant(you, false, {}, 1);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(tile.get(), &enter);
    EXPECT_TRUE(!tile->overlay() || !tile->overlay()->isVisible());

    ASSERT_TRUE(tile->youVideoMinimizeButton());
    EXPECT_TRUE(tile->youVideoMinimizeButton()->isVisible());
    EXPECT_EQ(tile->youVideoMinimizeButton()->toolTip(), "MINIMIZE");
    QSignalSpy toggled(&session, &VideoSessionLink::sig_minimizeMaximizeYouVideo);
    QTest::mouseClick(tile->youVideoMinimizeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_EQ(tile->youVideoMinimizeButton()->toolTip(), "MAXIMIZE");

    // Nothing while a presenter role is passed.
    session.presenterRolePassed = true;
    QTest::mouseClick(tile->youVideoMinimizeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(toggled.count(), 1);
}

TEST_F(TileFixture, MenuOffersTheActionsOfTheTile)
{
    struct Case {
        int type, pinState, count;
        bool maximized;
        QStringList items;
    };
    const Case cases[] = {
        {1, 0, 2, false, {"Remove User"}},
        {0, -1, 2, false, {"Make Presenter", "Remove User"}},
        {0, 0, 5, false, {"Pin Participant", "Make Presenter", "Remove User"}},
        {0, 1, 6, false, {"Unpin Participant", "Make Presenter", "Full Screen", "Remove User"}},
        {0, 1, 6, true, {"Make Presenter", "Remove User"}},
    };
    for (const Case &c : cases) {
        makeTile(400, 300);
        Conf_Meeting_Participant p = videoParticipant(11, 101, "Ann");
        p.participantType = c.type;
        tile->setPinState(c.pinState);
        tile->setMaximizedView(c.maximized);
        tile->setParticipant(p, true, {}, c.count);
        hoverAndOpenMenu();
        EXPECT_EQ(menuTexts(), c.items) << c.type << " " << c.pinState << " " << c.count;
        EXPECT_EQ(tile->overlayButton() != nullptr, c.pinState == 1);
    }

    // A second click closes the list instead of rebuilding it.
    QTest::mouseClick(tile->menuButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->menuList(), nullptr);
}

TEST_F(TileFixture, MenuPlacementFollowsTheTileHeight)
{
    for (int h : {108, 109}) {
        makeTile(200, h);
        tile->setPinState(0);
        tile->setParticipant(videoParticipant(11, 101, "Ann"), true, {}, 2);
        hoverAndOpenMenu();
        ASSERT_TRUE(tile->menuList());
        const QRect list = tile->menuList()->geometry();
        if (h == 108)
            EXPECT_EQ(list.right(), tile->menuButton()->x() - 1);
        else
            EXPECT_EQ(list.topLeft(), QPoint(tile->overlay()->width() - 106, 34));
    }
}

TEST_F(TileFixture, MenuAndButtonsAskTheController)
{
    makeTile(400, 300);
    session.conferenceCallActive = true;
    Conf_Meeting_Participant p = videoParticipant(11, 101, "Ann");
    p.confParticipantID = 77;
    tile->setPinState(0);
    tile->setParticipant(p, true, {}, 2);
    tile->displayVideoFrame(640, 480, solidImage(640, 480, kRed), false);

    QSignalSpy pin(&session, &VideoSessionLink::sig_pinVideo);
    hoverAndOpenMenu();
    QListWidgetItem *item = tile->menuList()->findItems("Pin Participant", Qt::MatchExactly).value(0);
    ASSERT_TRUE(item);
    emit tile->menuList()->itemClicked(item);
    ASSERT_EQ(pin.count(), 1);
    EXPECT_EQ(pin.at(0).at(0).toInt(), 101);
    EXPECT_EQ(tile->menuList(), nullptr);

    // The mute button sits beside the camera button during a phone conference.
    ASSERT_TRUE(tile->muteButton() && tile->cameraButton());
    EXPECT_EQ(tile->muteButton()->pos(), QPoint(40, 8));
    QTest::mouseClick(tile->muteButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(session.muteRequests, QList<QString>{"77:1:1"});

    // Camera: drop the video, then take it again; clicks under the loader do nothing.
    QSignalSpy unsubscribe(&session, &VideoSessionLink::sig_unsubscribeVideo);
    QSignalSpy subscribe(&session, &VideoSessionLink::sig_subscribeVideo);
    QTest::mouseClick(tile->cameraButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(unsubscribe.count(), 1);
    EXPECT_EQ(tile->placeholderState(), 3);
    QTest::mouseClick(tile->cameraButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(subscribe.count(), 1);
    EXPECT_TRUE(tile->loaderShown());
    QTest::mouseClick(tile->cameraButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(unsubscribe.count(), 1);
}

TEST_F(TileFixture, SharedScreenShowsTheFrameAndTheCursorAtTheSentPosition)
{
    makeTile(640, 360);
    Conf_Meeting_Participant presenter = videoParticipant(11, 101, "Presenter");
    tile->setParticipant(presenter, false, {}, 6);
    tile->setViewMode(1);
    tile->createMouseCanvas();
    tile->showWaitingForPresenter(QPoint(0, 0), QPoint(639, 359));
    ASSERT_TRUE(tile->loaderLabel() && tile->waitingLabel());
    // The loader 100 pixels above the centre, the text 20 pixels above it.
    EXPECT_EQ(tile->loaderLabel()->y(), 359 / 2 - 150 / 2 - 100);
    EXPECT_EQ(tile->loaderLabel()->x(), 639 / 2 - 150 / 2);
    EXPECT_EQ(tile->waitingLabel()->y(), tile->loaderLabel()->y() - 20);

    MousePayload cursor{1080, 1920, 960, 540, 1080, 1920, 1};
    tile->on_displayMouse(cursor);
    tile->displayScreenFrame(1920, 1080, solidImage(1920, 1080, kBlue), false);
    EXPECT_FALSE(tile->loaderShown());
    EXPECT_TRUE(near(pixel(320, 100), kBlue));
    ASSERT_TRUE(tile->cursorItem());
    EXPECT_NEAR(tile->cursorItem()->pos().x(), 320, 1);
    EXPECT_NEAR(tile->cursorItem()->pos().y(), 180, 1);

    // The first record also named the presenter's screen: the next frame places the cursor with the new scale.
    cursor.PacketEnqTimestamp = 2;
    tile->on_displayMouse(cursor);
    tile->displayScreenFrame(1920, 1080, solidImage(1920, 1080, kBlue), false);
    EXPECT_NEAR(tile->mouseCanvas()->scaleFactor, 1.0 / 3.0, 1e-4);
    cursor.LocationX = 480;
    cursor.PacketEnqTimestamp = 3;
    tile->on_displayMouse(cursor);
    EXPECT_NEAR(tile->cursorItem()->pos().x(), 160, 1);
    // The cursor picture is white inside its outline, just right of and below its position.
    const QImage grab = tile->grab().toImage();
    bool white = false;
    for (int y = 183; y < 195 && !white; ++y)
        for (int x = 161; x < 167 && !white; ++x)
            white = near(grab.pixelColor(x, y), Qt::white, 30);
    EXPECT_TRUE(white);

    // An older record only updates the stored position.
    MousePayload stale = cursor;
    stale.LocationX = 10;
    stale.PacketEnqTimestamp = 2;
    tile->on_displayMouse(stale);
    EXPECT_NEAR(tile->cursorItem()->pos().x(), 160, 1);
    EXPECT_EQ(tile->cursorPosition(), QPoint(10, 540));

    // Pixel for pixel: the scene is the whole picture.
    tile->displayScreenFrame(1920, 1080, solidImage(1920, 1080, kBlue), true);
    EXPECT_EQ(tile->scene()->sceneRect(), QRectF(0, 0, 1920, 1080));

    // Paused sharing: blank picture with the text, the cursor is gone.
    tile->showScreenSharePaused(true);
    ASSERT_TRUE(tile->pausedLabel());
    EXPECT_EQ(tile->pausedLabel()->text(), "Screen Share Paused");
    EXPECT_FALSE(tile->cursorShown());
}

// The usual order: frames before the first cursor record. The record is
// kept and the next frame places the cursor.
TEST_F(TileFixture, CursorRecordAfterTheFirstFrameIsPlacedByTheNextFrame)
{
    makeTile(640, 360);
    tile->setParticipant(videoParticipant(11, 101, "Presenter"), false, {}, 6);
    tile->setViewMode(1);
    tile->createMouseCanvas();
    tile->displayScreenFrame(1920, 1080, solidImage(1920, 1080, kBlue), false);
    EXPECT_FALSE(tile->cursorShown());
    tile->on_displayMouse(MousePayload{1080, 1920, 960, 540, 1080, 1920, 1});
    tile->displayScreenFrame(1920, 1080, solidImage(1920, 1080, kBlue), false);
    ASSERT_TRUE(tile->cursorItem());
    EXPECT_TRUE(tile->cursorShown());
    EXPECT_NEAR(tile->cursorItem()->pos().x(), 320, 1);
}

} // namespace
