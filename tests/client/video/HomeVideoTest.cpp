// The home window's video controls against the real libtandrel.so, the
// conference-service double and the synthetic camera, offscreen: an account
// without video gets the "Video Conference" alert; with video running the
// camera check keeps a camera list and a poor connection shows one alert,
// stops the video and offers the device dialog; the video window opens,
// docks the chat panel and goes again.

#include "AlertDialog.h"
#include "ChatDialog.h"
#include "ComputerAudio.h"
#include "CustomGraphicsVideoView.h"
#include "HomeSessionSupport.h"
#include "KelmoraConference.h"
#include "KelmoraConferenceHomeDialog.h"
#include "SessionFixture.h"
#include "SettingsStores.h"
#include "VideoDialog.h"
#include "VideoFrame.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using kc::testing::AccountData;
using kc::testing::ConferenceService;
using kc::testing::waitUntil;
using session_test::kEmail;
using session_test::kPassword;

namespace {

template <class T>
T *visibleWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

bool showsText(QWidget *w, const QString &text)
{
    for (QLabel *label : w->findChildren<QLabel *>())
        if (label->text() == text)
            return true;
    return false;
}

class HomeVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_test::prepareHomeResources(); }

    void start(bool videoEnabled)
    {
        service = std::make_unique<ConferenceService>();
        ASSERT_TRUE(service->start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        account.videoCallEnabled = videoEnabled;
        service->addAccount(account);
        session_test::serveCurrentVersion(*service);
        home = session_test::newRememberedHome();
        SettingsStores::open(SettingsStores::Store::Default)->setValue("StreamingCameraID", "synthetic:9");
        session_test::showRemembered(home);
        KelmoraConference *controller = KelmoraConference::getInstance();
        ASSERT_TRUE(waitUntil([&] {
            auto *id = home->findChild<QLabel *>(QStringLiteral("MeetingID"));
            return controller->getConferenceInfo() && id && !id->text().isEmpty();
        }, 20000)) << "no meeting";
    }

    void TearDown() override
    {
        KelmoraConference *controller = KelmoraConference::getInstance();
        controller->stopCameraCapture(true);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != home.data() && w->isVisible())
                w->hide();
        session_test::releaseHome(home, service.get());
    }

    QPushButton *videoButton() const { return home->findChild<QPushButton *>(QStringLiteral("VideoButton")); }

    std::unique_ptr<ConferenceService> service;
    QPointer<KelmoraConferenceHomeDialog> home;
};

} // namespace

TEST_F(HomeVideo, AccountWithoutVideoGetsTheAlert)
{
    start(false);
    bool alerted = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *alert = visibleWindow<AlertDialog>(); alert && showsText(alert, "Video Conference")) {
            alerted = showsText(alert, "Video Conference is not enabled \nfor this account.");
            alert->reject();
        }
    });
    closer.start(50);
    videoButton()->click();
    EXPECT_TRUE(alerted);
    EXPECT_FALSE(KelmoraConference::getInstance()->isVideoStarted());
    EXPECT_FALSE(home->isCameraCheckRunning());
}

TEST_F(HomeVideo, RunningVideoKeepsACameraListAndAPoorConnectionStopsIt)
{
    start(true);
    KelmoraConference *controller = KelmoraConference::getInstance();
    controller->startVideo();
    ASSERT_TRUE(waitUntil([&] { return home->isCameraCheckRunning(); }, 15000)) << "no video start";
    ASSERT_FALSE(home->cameraListSnapshot().isEmpty());
    EXPECT_STREQ(home->cameraListSnapshot().first().id, "synthetic:9");

    service->clearRequests();
    emit controller->sig_displayAlertVideoError();
    AlertDialog *alert = home->videoErrorAlertDialog();
    ASSERT_NE(alert, nullptr);
    emit controller->sig_displayAlertVideoError();
    EXPECT_EQ(home->videoErrorAlertDialog(), alert) << "one alert while it is open";
    EXPECT_TRUE(showsText(alert, "Your connection is poor and will affect video quality."));
    EXPECT_TRUE(videoButton()->styleSheet().contains("bt_video_disconnected.png"));
    ASSERT_TRUE(waitUntil([&] {
        return service->waitForRequest("GET", ".*/camera/stop", std::chrono::milliseconds(0)).has_value();
    }, 10000)) << "the video is not stopped";

    // Answering the alert offers the device dialog.
    alert->reject();
    ASSERT_TRUE(waitUntil([&] { return visibleWindow<ComputerAudio>() != nullptr; }, 5000));
    EXPECT_EQ(home->videoErrorAlertDialog(), nullptr);
}

// The video button opens the video window with the own tile and the chat
// docked; stopping the camera from the video window closes it, and the chat
// panel is back with the home window and still works. Twice, so a second
// window opens over a cleanly released first one.
TEST_F(HomeVideo, VideoButtonOpensTheVideoWindowAndStoppingClosesIt)
{
    start(true);
    KelmoraConference *controller = KelmoraConference::getInstance();
    ASSERT_TRUE(waitUntil([&] { return home->chatPanel() != nullptr; }, 10000));
    QPointer<ChatDialog> chat = home->chatPanel();
    // The own tile is keyed by the attendee pin of the own audio leg.
    const int self = 4321;
    const std::string sessionId = controller->getConferenceInfo()->SessionID;
    ASSERT_TRUE(service->updateMeeting(sessionId, [&](kc::testing::MeetingData &m) {
        for (auto &p : m.participants)
            if (p.id == controller->getMeetingParticipantID())
                p.attendeePin = self;
    }));

    // The device dialog, when it comes, is answered with Connect.
    QTimer connector;
    QObject::connect(&connector, &QTimer::timeout, [&] {
        if (auto *devices = visibleWindow<ComputerAudio>())
            if (auto *connect = devices->findChild<QPushButton *>(QStringLiteral("connectButton")))
                connect->click();
    });
    connector.start(50);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        service->clearRequests();
        videoButton()->click();
        ASSERT_TRUE(waitUntil([&] { return home->videoWindow() && home->videoWindow()->isVisible(); }, 20000))
            << "no video window";
        QPointer<VideoDialog> window = home->videoWindow();
        EXPECT_EQ(window->parent(), nullptr);
        EXPECT_EQ(window->accessibleName(), "VideoCallingScreen");
        EXPECT_FALSE(home->isVisible()) << "the home window hides while video runs";
        EXPECT_TRUE(controller->isVideoCallActive());
        EXPECT_TRUE(home->isCameraCheckRunning());
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->window(), window.data()) << "the chat panel docks in the video window";
        EXPECT_TRUE(waitUntil([&] { return chat->isVisible(); }, 2000)) << "the docked chat panel is hidden";

        // The own tile shows the synthetic camera's frames.
        VideoFrame *area = window->videoFrame();
        ASSERT_TRUE(waitUntil([&] {
            return area->localPin() != 0 && area->tile(area->localPin()) && area->lastFrameOf(area->localPin());
        }, 20000)) << "no own tile with frames: pin " << area->localPin() << ", tiles " << area->tiles().size()
                   << ", self " << self << ", participants " << window->participantList().size()
                   << (window->participantList().isEmpty() ? -1 : int(window->participantList().first().isVideoCapable()));
        EXPECT_EQ(area->localPin(), self);
        EXPECT_TRUE(area->tile(self)->isVisible());
        EXPECT_EQ(window->getVideoButtonState(), 2);

        // The video area report reaches the controller.
        emit controller->sig_setVideoCallingDimensions();
        EXPECT_EQ(controller->getVideoCallingDimensions(), window->getVideoAreaGeometry());

        // A share asked for from the video window while another participant
        // presents warns first, on the video window; closing the window closes it.
        QPointer<AlertDialog> warning;
        if (round == 0) {
            controller->setPresenterRolePassed(true);
            emit controller->sig_screenShareStartInVideo();
            controller->setPresenterRolePassed(false);
            warning = home->presenterShareWarning();
            ASSERT_TRUE(warning) << "no presenter warning";
            EXPECT_TRUE(warning->isVisible());
            EXPECT_EQ(warning->parentWidget(), window.data());
        }

        // Stopping the camera from the video window ends the video call.
        window->findChild<QPushButton *>(QStringLiteral("videoCallButton"))->click();
        ASSERT_TRUE(waitUntil([&] {
            return service->waitForRequest("GET", ".*/camera/stop", std::chrono::milliseconds(0)).has_value();
        }, 10000)) << "the video is not stopped";
        ASSERT_TRUE(waitUntil([&] { return !home->videoWindow(); }, 15000)) << "the video window stays";
        EXPECT_EQ(home->presenterShareWarning(), nullptr);
        EXPECT_TRUE(!warning || !warning->isVisible());
        EXPECT_TRUE(home->isVisible());
        EXPECT_FALSE(home->isCameraCheckRunning());
        EXPECT_FALSE(controller->isVideoCallActive());
        ASSERT_TRUE(chat) << "the chat panel went with the video window";
        EXPECT_EQ(chat->parentWidget(), home.data());
        EXPECT_TRUE(chat->isWindow());
        EXPECT_EQ(chat->height(), 600);
        ASSERT_TRUE(waitUntil([&] { return window.isNull(); }, 5000)) << "the video window is not released";
        ASSERT_TRUE(waitUntil([&] { return !controller->isVideoStarted(); }, 15000)) << "the camera runs on";

        // The panel still works on its own: the chat button shows and hides it.
        const bool shown = chat->isVisible();
        home->findChild<QPushButton *>(QStringLiteral("ChatButton"))->click();
        EXPECT_NE(chat->isVisible(), shown);
        home->findChild<QPushButton *>(QStringLiteral("ChatButton"))->click();
        EXPECT_EQ(chat->isVisible(), shown);
    }
}
