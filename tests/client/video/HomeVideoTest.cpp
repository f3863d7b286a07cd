// The home window's video controls against the real libtandrel.so, the
// conference-service double and the synthetic camera, offscreen: an account
// without video gets the "Video Conference" alert; with video running the
// camera check keeps a camera list and a poor connection shows one alert,
// stops the video and offers the device dialog.

#include "AlertDialog.h"
#include "ComputerAudio.h"
#include "DialogSupport.h"
#include "KelmoraConference.h"
#include "KelmoraConferenceHomeDialog.h"
#include "MeetingInterface.h"
#include "SessionFixture.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using kc::testing::AccountData;
using kc::testing::ConferenceService;
using kc::testing::TestCertificates;
using kc::testing::waitUntil;
using session_test::kEmail;
using session_test::kPassword;
using session_test::LogLines;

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
    static void SetUpTestSuite()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("10.0.127"));
        const QString resources = QDir::homePath() + "/resources";
        QDir().mkpath(resources);
        QFile::remove(resources + "/cacert.pem");
        QFile::copy(QString::fromStdString(TestCertificates::instance().caFile()), resources + "/cacert.pem");
        qputenv("KC_RESOURCE_DIR", resources.toUtf8());
        MeetingInterface::setScreenShareLog(&LogLines::record);
        KelmoraConference::getInstance()->setPollInterval(200);
    }

    void start(bool videoEnabled)
    {
        service = std::make_unique<ConferenceService>();
        ASSERT_TRUE(service->start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        account.videoCallEnabled = videoEnabled;
        service->addAccount(account);
        service->serveFile("/versioninfo.xml",
                           "<versioninfo><mac><version name=\"10.0.127\" mandatory=\"false\"/><updateurl "
                           "name=\"https://127.0.0.1:9/KelmoraConference.pkg\"/></mac></versioninfo>",
                           "text/xml");
        session_test::writeConfiguration(service->baseUrl(),
                                         "<XMLURL>" + service->origin() + "/versioninfo.xml</XMLURL>");
        home = new KelmoraConferenceHomeDialog(nullptr, [] {
            HomeDialogTimings timings;
            timings.startupDelayMs = 50;
            return timings;
        }());
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("ShowQuickTourOnStart"), false);
        settings->setValue(QStringLiteral("RememberMe"), true);
        settings->setValue(QStringLiteral("MeetingNotification"), 0);
        SettingsStores::open(SettingsStores::Store::Default)->setValue("StreamingCameraID", "synthetic:9");
        Utilities::getInstance()->writeLoginInfoToSetting(
            QString::fromLatin1(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
        home->show();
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
        delete home.data();
        waitUntil([&] { return !controller->isLoginInProgress(); }, 2000);
        if (controller->isMeetingRunning() || controller->operations()->hasRestHandle()) {
            controller->stopMeetingTimer();
            controller->listenNodeStop();
            waitUntil([&] { return !controller->operations()->hasRestHandle(); }, 5000);
        }
        controller->operations()->releaseRestApiHandle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (service)
            service->stop();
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
