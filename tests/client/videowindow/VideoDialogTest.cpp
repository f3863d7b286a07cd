// The video window: topic editing, the chat column, the video and close
// buttons, the frame paths and how it follows participant events (layout,
// carousel, feeds), with the controller link faked and frames fed in.
#include "CustomGraphicsVideoView.h"
#include "FakeVideoSession.h"
#include "KelmoraConference.h"
#include "VideoDialog.h"
#include "ui_VideoDialog.h"

#include "tandrel/RestTypes.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

const QColor kRed(220, 30, 40);

QSharedPointer<unsigned char> solidBuffer(int w, int h, QColor colour)
{
    return FakeVideoSession::solidFrame(w, h, colour).pixels;
}

struct DialogFixture : ::testing::Test {
    FakeVideoSession session;
    std::unique_ptr<VideoDialog> dialog;

    void SetUp() override
    {
        VideoSessionLink::setInstance(&session);
        dialog = std::make_unique<VideoDialog>();
        dialog->setVideoResolution(640, 480);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->addChatToVideo(nullptr);
    }
    void TearDown() override
    {
        dialog.reset();
        VideoSessionLink::setInstance(nullptr);
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void join(const QList<Conf_Meeting_Participant> &list)
    {
        for (const Conf_Meeting_Participant &p : list) {
            Conf_Meeting_Participant joined = p;
            joined.videoCapable = false;
            dialog->on_NewParticipantJoin(joined);
        }
    }
};

TEST_F(DialogFixture, TopicWithAMarkupTagIsRefused)
{
    Ui::VideoDialog *ui = dialog->form();
    dialog->setTopicText("   ");
    EXPECT_EQ(ui->topicTextEdit->text(), "");
    EXPECT_EQ(ui->topicTextEdit->placeholderText(), "Untitled");
    EXPECT_EQ(ui->topicEditButton->x(), ui->topicTextEdit->geometry().right() + 2);

    struct Case { const char *typed; bool accepted; };
    const Case cases[] = {{"Budget <b>review</b>", false}, {"<script>", false}, {"a < b", true}, {"Weekly sync", true}};
    for (const Case &c : cases) {
        QTest::mouseClick(ui->topicEditButton, Qt::LeftButton);
        EXPECT_TRUE(ui->topicTextEdit->isEnabled());
        EXPECT_TRUE(ui->topicHelpTxt->isVisibleTo(dialog.get()));
        ui->topicTextEdit->setText(c.typed);
        QTest::keyClick(ui->topicTextEdit, Qt::Key_Return);
        // Accepted: shown as the topic and no longer editable; refused: the typed text stays editable.
        EXPECT_EQ(ui->topicTextEdit->isEnabled(), !c.accepted) << c.typed;
        EXPECT_EQ(ui->topicTextEdit->text(), QString(c.typed));
        EXPECT_FALSE(ui->topicHelpTxt->isVisibleTo(dialog.get()));
        EXPECT_TRUE(ui->topicEditButton->isVisibleTo(dialog.get()));
    }
}

TEST_F(DialogFixture, ChatColumnCollapsesAndComesBack)
{
    Ui::VideoDialog *ui = dialog->form();
    QSignalSpy chat(dialog.get(), &VideoDialog::sig_chatButtonOnVideoCallScreen);
    QTest::mouseClick(ui->chatButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->chatIsCollapsed());
    EXPECT_EQ(dialog->minimumWidth(), 926);
    EXPECT_EQ(ui->chatFrame->maximumWidth(), 0);
    EXPECT_TRUE(ui->chatButton->styleSheet().contains("ic_nav_chat_close.png"));
    dialog->on_chatBubble(true);
    EXPECT_TRUE(ui->chatButton->styleSheet().contains("ic_nav_chat_close_unread.png"));
    QTest::mouseClick(ui->chatButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->chatIsCollapsed());
    EXPECT_EQ(dialog->minimumWidth(), 1186);
    EXPECT_EQ(ui->chatFrame->minimumWidth(), 260);
    EXPECT_EQ(chat.count(), 2);
}

TEST_F(DialogFixture, VideoAndCloseButtons)
{
    QSignalSpy start(dialog.get(), &VideoDialog::sig_startVideoCall);
    QTest::mouseClick(dialog->form()->videoCallButton, Qt::LeftButton);
    EXPECT_EQ(start.count(), 1);

    QSignalSpy close(dialog.get(), &VideoDialog::sig_closeVideoCallingScreen);
    QCloseEvent event;
    QCoreApplication::sendEvent(dialog.get(), &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(close.count(), 1);

    // Escape does not close the window.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DialogFixture, FramePathsReachTheTiles)
{
    Conf_Meeting_Participant you = videoParticipant(5, 100, "Me", true);
    Conf_Meeting_Participant ann = videoParticipant(11, 101, "Ann");
    join({you, ann});
    dialog->on_VideoCapableParticipantFound(nullptr, you);
    dialog->on_VideoCapableParticipantFound(nullptr, ann);
    settle();
    VideoFrame *frame = dialog->videoFrame();
    ASSERT_EQ(frame->layoutKind(), 1);
    QDir().mkpath(KC_SCREENSHOT_DIR);
    EXPECT_FALSE(dialog->form()->meetingInfoFrame->isVisible()); // two cameras: no information overlay

    // Own camera frames are dropped while the video look is "camera off".
    dialog->on_displayFrame(solidBuffer(64, 48, kRed), {}, 64, 48);
    EXPECT_EQ(frame->lastFrameOf(5), nullptr);
    dialog->setVideoButtonStyleSheet(2);
    dialog->on_displayFrame(solidBuffer(64, 48, kRed), {}, 64, 48);
    ASSERT_NE(frame->lastFrameOf(5), nullptr);
    EXPECT_EQ(frame->tile(5)->placeholderState(), 4);

    // A remote camera frame reaches its tile and counts in the statistics.
    dialog->on_displayRemoteVideoFrame(101, solidBuffer(64, 48, kRed), 64, 48, 0);
    EXPECT_EQ(frame->tile(11)->placeholderState(), 4);
    EXPECT_EQ(session.statistics.value(101), 1);
    dialog->grab().save(KC_SCREENSHOT_DIR "/window-two.png");
    // An unknown viewer is only counted.
    dialog->on_displayRemoteVideoFrame(555, solidBuffer(64, 48, kRed), 64, 48, 0);
    EXPECT_EQ(session.statistics.value(555), 1);
}

TEST_F(DialogFixture, NewCamerasUseTheLayoutUpToSixAndTheCarouselBeyond)
{
    QList<Conf_Meeting_Participant> list{videoParticipant(5, 100, "Me", true)};
    for (int i = 0; i < 7; ++i)
        list << videoParticipant(11 + i, 101 + i, QStringLiteral("R%1").arg(i));
    join(list);
    for (int i = 0; i < 6; ++i)
        dialog->on_VideoCapableParticipantFound(nullptr, list[i]);
    settle();
    VideoFrame *frame = dialog->videoFrame();
    EXPECT_EQ(frame->layoutKind(), 5); // six cameras: the carousel
    // The sixth camera (R4) was laid out and its feed started by the window.
    EXPECT_TRUE(session.initialized.contains(105));

    // The seventh only enters the carousel; the window starts no feed for it.
    const int before = session.initialized.count(106);
    dialog->on_VideoCapableParticipantFound(nullptr, list[6]);
    settle();
    ASSERT_NE(frame->tile(16), nullptr);
    EXPECT_EQ(session.initialized.count(106), before);
    EXPECT_EQ(frame->videoParticipantCount(), 7);
    QDir().mkpath(KC_SCREENSHOT_DIR);
    dialog->grab().save(KC_SCREENSHOT_DIR "/window-carousel.png");

    // A leaving camera goes through the carousel while more than five remain.
    Conf_Meeting_Participant off = list[6];
    off.videoCapable = false;
    dialog->on_VideoCapableParticipantLeave(off);
    settle();
    EXPECT_EQ(frame->tile(16), nullptr);
    EXPECT_EQ(frame->layoutKind(), 5);
}

TEST_F(DialogFixture, PhoneParticipantsAndTheEndOfThePhoneConference)
{
    Conf_Meeting_Participant phone;
    phone.participantType = 1;
    phone.attendeePin = -1;
    phone.confParticipantID = 70;
    Conf_Meeting_Participant merged = videoParticipant(11, 101, "Ann");
    merged.participantType = 2;
    merged.confParticipantID = 71;
    merged.m_isMuted = true;
    dialog->on_NewParticipantJoin(phone);
    dialog->on_NewParticipantJoin(merged);
    EXPECT_EQ(dialog->participantList().size(), 2);

    dialog->on_RemoveAllConferenceParticipants();
    ASSERT_EQ(dialog->participantList().size(), 1);
    const Conf_Meeting_Participant &left = dialog->participantList().first();
    EXPECT_EQ(left.getParticipantType(), 0);
    EXPECT_EQ(left.getConfParticipantID(), 0);
    EXPECT_FALSE(left.isMuted());

    // A phone-only participant who leaves is matched by the conference participant id.
    dialog->on_NewParticipantJoin(phone);
    Conf_Meeting_Participant gone = phone;
    gone.attendeePin = -1;
    dialog->on_ParticipantLeave(gone);
    EXPECT_EQ(dialog->participantList().size(), 1);
}

TEST_F(DialogFixture, PresenterRoleEndingWithNoVideoClosesTheCall)
{
    QSignalSpy closing(dialog.get(), &VideoDialog::sig_closeVideoPresenterRole);
    dialog->on_handlePresenterRoleOnVideo("Presenter <i>Bob</i>");
    EXPECT_TRUE(dialog->form()->RoleRevokeButton->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->form()->actualSize->isVisibleTo(dialog.get()));
    dialog->on_displayScreenSharingText(false);
    EXPECT_TRUE(dialog->framesBlocked());
    dialog->on_displayScreenSharingText(true);
    EXPECT_FALSE(dialog->framesBlocked());

    // A shared-screen frame goes to the main view.
    dialog->on_displayViewerFrame(solidBuffer(320, 180, kRed), 320, 180);
    settle();
    ASSERT_NE(dialog->videoFrame()->mainView(), nullptr);
    EXPECT_EQ(dialog->videoFrame()->mainView()->placeholderState(), 4);
    EXPECT_EQ(session.statistics.value(0), 1);

    dialog->on_updatePresenterRoleStateClosed();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(dialog->form()->RoleRevokeButton->isVisibleTo(dialog.get()));
}

// Light pixels (the overlay's white text) in a region of a grab.
int lightPixels(const QImage &image, const QRect &region)
{
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 200 && c.blue() > 200 ? 1 : 0;
        }
    return n;
}

// The chat panel's accept message reaches the window through the controller:
// the presenter view with its buttons and the presenter's name over the shared
// screen, as plain text and out of the remote-control canvas's way; the
// controller's end of the role takes it all down again.
TEST_F(DialogFixture, PresenterViewFollowsTheControllersSignals)
{
    KelmoraConference *controller = KelmoraConference::getInstance();
    Ui::VideoDialog *ui = dialog->form();
    const QString name = QStringLiteral("Bob <i>Lee</i>");
    controller->handlePresenterRoleOnVideo(name);
    EXPECT_TRUE(ui->RoleRevokeButton->isVisibleTo(dialog.get()));
    EXPECT_TRUE(ui->actualSize->isVisibleTo(dialog.get()));
    controller->displayScreenSharingText(true);
    dialog->on_displayViewerFrame(solidBuffer(320, 180, kRed), 320, 180);
    settle();

    CustomGraphicsVideoView *main = dialog->videoFrame()->mainView();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->placeholderState(), 4);
    QLabel *overlay = main->presenterOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), name);
    EXPECT_EQ(overlay->textFormat(), Qt::PlainText);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(main->rect().contains(overlay->geometry()));
    // The name is painted over the red shared screen at the top left.
    const QRect nameArea(overlay->x() + 10, overlay->y(), 150, 30);
    EXPECT_GT(lightPixels(main->grab().toImage(), nameArea), 20);
    QDir().mkpath(KC_SCREENSHOT_DIR);
    dialog->grab().save(KC_SCREENSHOT_DIR "/window-presenter.png");

    controller->closePresenterRoleState();
    settle();
    EXPECT_FALSE(ui->RoleRevokeButton->isVisibleTo(dialog.get()));
    EXPECT_FALSE(ui->actualSize->isVisibleTo(dialog.get()));
    for (QLabel *label : dialog->findChildren<QLabel *>())
        EXPECT_FALSE(label->text() == name && label->isVisible());
}

TEST_F(DialogFixture, DraggingTheCornerStopsAtTheMinimumSize)
{
    dialog->resize(1300, 700);
    const QPoint corner(dialog->width() - 1, dialog->height() - 1);
    auto move = [this](QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, local, dialog->mapToGlobal(local), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.get(), &event);
    };
    move(corner, Qt::NoButton); // over the bottom-right corner
    EXPECT_EQ(dialog->cursor().shape(), Qt::SizeFDiagCursor);
    move(QPoint(1250, 650), Qt::LeftButton);
    EXPECT_LT(dialog->width(), 1300);
    EXPECT_EQ(dialog->height(), 651);
    move(QPoint(200, 100), Qt::LeftButton); // far below the minimum
    EXPECT_EQ(dialog->size(), QSize(1187, 600));
}

TEST_F(DialogFixture, AudioLooksAndTheConnectingAnimation)
{
    Ui::VideoDialog *ui = dialog->form();
    dialog->setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(4));
    const QString muted = ui->audioCallButton->styleSheet();
    EXPECT_TRUE(muted.contains("ic_nav_muted.png"));
    dialog->setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(8));
    EXPECT_EQ(ui->audioCallButton->styleSheet(), muted);
    EXPECT_TRUE(ui->audioCallButton->isEnabled());

    // Connecting: only the animation over an empty look, and the button does not react.
    dialog->setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(2));
    EXPECT_TRUE(ui->audioCallButton->styleSheet().isEmpty());
    EXPECT_TRUE(ui->audioConnectingLabel->isVisible());
    EXPECT_FALSE(ui->audioCallButton->isEnabled());
    QSignalSpy clicked(dialog.get(), &VideoDialog::sig_audioConferenceButtonClicked);
    QTest::mouseClick(ui->audioCallButton, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    dialog->setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(6));
    EXPECT_FALSE(ui->audioConnectingLabel->isVisible());
    QTest::mouseClick(ui->audioCallButton, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(DialogFixture, MeetingDetailsFillTheOverlayAndTheMcuPages)
{
    ConferenceInfo info;
    info.SessionID = "4711";
    info.FirstName = "Ann";
    info.LastName = "<b>Lee</b>";
    info.Meeting.MCUEnable = true;
    info.Meeting.MCUState = 1;
    auto page = [](int id, int pageNo, int viewType, int status) {
        MCUParticipant p;
        p.MCUParticipantID = id;
        p.PageNo = pageNo;
        p.ViewType = viewType;
        p.MCUParticipantStatus = status;
        return p;
    };
    // Desktop-landscape pages that are up; a later element for a page replaces an earlier one.
    info.MCUParticipantList = {page(900, 1, 1, 1), page(901, 1, 1, 1), page(902, 2, 2, 1), page(903, 3, 1, 0)};
    dialog->on_UpdateMeetingDetails(&info);
    Ui::VideoDialog *ui = dialog->form();
    EXPECT_EQ(ui->meetingIdValueLbl->text(), "4711");
    EXPECT_EQ(ui->hostNameLbl->text(), "Ann <b>Lee</b>");
    EXPECT_EQ(ui->hostNameLbl->textFormat(), Qt::PlainText);
    EXPECT_TRUE(ui->participantCountLable->text().endsWith(" Participants"));
    const McuDetails &mcu = dialog->mcuDetails();
    EXPECT_TRUE(mcu.enabled);
    ASSERT_EQ(mcu.pages.size(), 1);
    EXPECT_EQ(mcu.pages.value(1).mcuParticipantId, 901);
    // At most one camera: the meeting-information overlay shows.
    EXPECT_TRUE(ui->meetingInfoFrame->isVisible());
}

} // namespace
