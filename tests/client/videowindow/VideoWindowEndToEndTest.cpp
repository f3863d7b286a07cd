// Two clients of one account against the real libtandrel.so, the service
// doubles and the engine's synthetic camera: A starts its camera, B's video
// area (the layout engine on B's controller) subscribes A's feed and A's
// tile, built from A's record in B's meeting details (video state 1 while the
// camera runs), shows the pattern's colours with no paused look; A stops and
// B's tile falls back to the placeholder.

#include "CameraCallFixture.h"

#include "ControllerVideoSession.h"
#include "CustomGraphicsVideoView.h"
#include "VideoFrame.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace sharing_test;

namespace {

// Share of the picture's bottom row that shows the synthetic pattern: red
// 120 with a blue ramp from 40 to 210 across the width.
double patternShare(const QImage &grab, const QRect &picture)
{
    int hits = 0, samples = 0;
    const int y = picture.bottom() - 2;
    for (int x = picture.left() + 4; x < picture.right() - 4; x += picture.width() / 16 + 1) {
        const QColor c = grab.pixelColor(x, y);
        const int expectedBlue = 40 + (x - picture.left()) * 170 / picture.width();
        ++samples;
        hits += std::abs(c.red() - 120) < 30 && std::abs(c.blue() - expectedBlue) < 40 ? 1 : 0;
    }
    return samples ? double(hits) / samples : 0;
}

class VideoWindowCall : public CameraCallTest {
protected:
    void TearDown() override
    {
        frame.reset();
        link.reset();
        CameraCallTest::TearDown();
    }

    std::unique_ptr<ControllerVideoSession> link;
    std::unique_ptr<VideoFrame> frame;
};

} // namespace

TEST_F(VideoWindowCall, BSeesATileWithThePatternUntilAStops)
{
    signIn(*controller);
    const int sender = controller->getMeetingParticipantID();
    startVideo();
    const int sharingId = controller->videoSharingId().toInt();
    joinSecondClient();
    // A's record as B's meeting details give it while A's camera runs.
    MeetingParticipant seen;
    ASSERT_TRUE(waitUntil([&] {
        for (const MeetingParticipant &p : watcher->getConferenceInfo()->MeetingParticipants)
            if (p.MeetingParticipantID == sender && p.IsVideoOn) {
                seen = p;
                return true;
            }
        return false;
    }, 15000)) << "B does not see A's video on";
    EXPECT_EQ(seen.VideoState, 1);
    EXPECT_EQ(seen.VideoSharingID, sharingId);

    // B's video area with A's camera as its one remote participant.
    link = std::make_unique<ControllerVideoSession>(watcher.get());
    frame = std::make_unique<VideoFrame>(nullptr, link.get());
    frame->resize(926, 600);
    frame->setVideoResolution(controller->getConferenceInfo()->Video.Width, controller->getConferenceInfo()->Video.Height);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    Conf_Meeting_Participant a;
    a.meetingParticipantID = sender;
    a.attendeePin = 21;
    a.participantName = QStringLiteral("A");
    // Both clients share one account: as "Host" A would be B's own tile.
    a.meetingRole = QStringLiteral("Attendee");
    a.videoCapable = seen.IsVideoOn;
    a.videoState = seen.VideoState;
    a.videoSharingID = seen.VideoSharingID;
    frame->setVideoFrameLayout({a}, McuDetails(), false);
    ASSERT_TRUE(watcher->hasRemoteVideoViewer(sender)) << "the tile's feed was not subscribed";

    CustomGraphicsVideoView *tile = frame->tile(21);
    ASSERT_TRUE(tile);
    QSignalSpy arrived(watcher.get(), &KelmoraConference::sig_displayRemoteView);
    double best = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (tile->placeholderState() != 4)
            return false;
        tile->refreshLabels();
        best = std::max(best, patternShare(tile->grab().toImage(), tile->displayRect()));
        return best >= 0.8;
    }, 30000)) << "no frames of A's camera in B's tile (best share " << best << ", " << arrived.count()
               << " frames reached B, tile state " << tile->placeholderState() << ")";
    // Video state 1 is a running camera: the pattern is not blurred (the
    // share above) and nothing over it says the video is paused.
    for (QLabel *label : tile->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text() == "Video Paused");
    QDir().mkpath(KC_SCREENSHOT_DIR);
    frame->grab().save(QStringLiteral(KC_SCREENSHOT_DIR "/end-to-end-remote-tile.png"));

    // A stops: once B's meeting details show the video off, the window stops
    // the feed (its participant event) and the tile shows the placeholder.
    controller->stopVideo();
    ASSERT_TRUE(waitUntil([&] {
        for (const MeetingParticipant &p : watcher->getConferenceInfo()->OnlineParticipants)
            if (p.MeetingParticipantID == sender)
                return !p.IsVideoOn;
        return false;
    }, 15000)) << "B still sees A's video on";
    frame->stopParticipantVideoFeed(a);
    EXPECT_EQ(tile->placeholderState(), 3);
    EXPECT_LT(patternShare(tile->grab().toImage(), tile->pictureArea()), 0.2);
    ASSERT_TRUE(waitUntil([&] { return !watcher->hasRemoteVideoViewer(sender); }, 10000));
}
