// The home window's computer audio: "Ready to join?", the device dialog, the
// call to the SIP double, hang-up with its statistics report, the phone and
// no-audio choices and the failures, with the real controller and engine.

#include "AlertDialog.h"
#include "AudioSettingsMenu.h"
#include "ComputerAudio.h"
#include "BridgeLoudness.h"
#include "ConferenceBridge.h"
#include "ConferenceCallInfoDialog.h"
#include "ConfigFileParser.h"
#include "DialogSupport.h"
#include "DialogTestSupport.h"
#include "KelmoraConference.h"
#include "KelmoraConferenceHomeDialog.h"
#include "MeetingInterface.h"
#include "PjsipWrapper.h"
#include "SessionFixture.h"
#include "SyntheticSoundCard.h"
#include "Utilities.h"
#include "VoiceConnection.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>

using kc::testing::AccountData;
using kc::testing::ConferenceService;
using kc::testing::TestCertificates;
using kc::testing::waitUntil;
using session_test::kEmail;
using session_test::kPassword;
using session_test::LogLines;

namespace {

// Limits only, each wait ends at its event; the sanitizer build under a
// loaded machine runs the call and its window several times slower.
constexpr int kLookLimitMs = 20000;


const char *const kSecretKey = "K3lm0r4S3cr3tK3y";

std::vector<SyntheticSoundCard::Device> bothDevices()
{
    return {{"Test Microphone", true, false, 1000, 8000}, {"Test Speaker", false, true, 0, 0}};
}

QString labelText(QWidget *window, const char *name)
{
    auto *label = window->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

QPushButton *buttonOf(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

class HomeAudio : public ::testing::Test {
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

    // bridgeOptions: how the SIP double answers; server: the VOIP server the
    // service names (empty: the bridge).
    void start(ConferenceBridge::Options bridgeOptions = {kSecretKey}, const char *server = nullptr)
    {
        SyntheticSoundCard::setDevices(bothDevices());
        initsBefore = LogLines::count("As the VOIP initialization Success...");
        bridge = std::make_unique<ConferenceBridge>(bridgeOptions);
        ASSERT_GT(bridge->start(), 0);
        ConferenceService::Options options;
        options.voipConfiguration["IsVOIPEnabled"] = true;
        options.voipConfiguration["VOIPServerTandrel"] =
            server ? std::string(server) : "127.0.0.1:" + std::to_string(bridge->port());
        options.voipConfiguration["VOIPPassword"] = "pw-6f2e91";
        options.voipConfiguration["VOIPSecretKey"] = kSecretKey;
        service = std::make_unique<ConferenceService>(options);
        ASSERT_TRUE(service->start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        account.videoCallEnabled = false;
        stored = service->addAccount(account);
        // The start-up version check finds this program current.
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
        settings->setValue(QStringLiteral("RememberAudioDevice"), false);
        settings->setValue(QStringLiteral("MicDevName"), QString());
        settings->setValue(QStringLiteral("SpkDevName"), QString());
        settings->setValue(QStringLiteral("MeetingNotification"), 0);
        Utilities::getInstance()->writeLoginInfoToSetting(
            QString::fromLatin1(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
        home->show();
    }

    void TearDown() override
    {
        KelmoraConference *controller = KelmoraConference::getInstance();
        if (controller->hasAudioWrapper()) {
            controller->audioApplicationDestroy();
            waitUntil([&] { return !controller->hasAudioWrapper(); }, 10000);
        }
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

    // Waits for "Ready to join?" after the sign-in and the audio initialisation.
    VoiceConnection *readyToJoin()
    {
        const bool shown = waitUntil([&] { return home->callSelectionDialog() && home->callSelectionDialog()->isVisible(); }, 15000);
        EXPECT_TRUE(shown) << "no \"Ready to join?\"";
        // This test's own initialisation (earlier tests logged theirs).
        EXPECT_TRUE(waitUntil([&] { return LogLines::count("As the VOIP initialization Success...") > initsBefore; }, 15000));
        return home->callSelectionDialog();
    }

    QString audioLook() const { return buttonOf(home, "ConferenceServiceInfoButton")->styleSheet(); }

    int initsBefore = 0;
    std::unique_ptr<ConferenceBridge> bridge;
    std::unique_ptr<ConferenceService> service;
    AccountData stored;
    QPointer<KelmoraConferenceHomeDialog> home;
};

} // namespace

TEST_F(HomeAudio, ComputerAudioFromReadyToJoinToHangUpAndStatistics)
{
    start();
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    EXPECT_EQ(QStringLiteral("Ready to join?"), labelText(ready, "connectTitle"));
    EXPECT_EQ(QStringLiteral("Choose your audio options."), labelText(ready, "subTitle"));
    saveScreenshot(ready, QStringLiteral("audio_ready_to_join"));

    // The 500 ms device check: the speaker goes, the strip names it and the
    // dialog grows once; it comes back and the strip goes.
    const int height = ready->height();
    SyntheticSoundCard::setDevices({bothDevices()[0]});
    ASSERT_TRUE(waitUntil([&] { return labelText(ready, "errorText") == "Speaker is not connected."; }, kLookLimitMs));
    EXPECT_EQ(height + 30, ready->height());
    EXPECT_TRUE(buttonOf(ready, "audioVideoButton")->isEnabled());
    saveScreenshot(ready, QStringLiteral("audio_ready_to_join_no_speaker"));
    SyntheticSoundCard::setDevices(bothDevices());
    ASSERT_TRUE(waitUntil([&] { return ready->height() == height; }, kLookLimitMs));

    buttonOf(ready, "audioVideoButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->audioSettingsDialog() != nullptr; }, kLookLimitMs));
    ComputerAudio *dialog = home->audioSettingsDialog();
    dialog->setTimerIntervals(100, 50);
    // Our sound card's devices are in the lists.
    buttonOf(dialog, "micArrowButton")->click();
    auto *mics = dialog->findChild<QListWidget *>(QStringLiteral("micListWidget"));
    ASSERT_TRUE(mics->isVisible());
    ASSERT_EQ(1, mics->count());
    EXPECT_EQ(QStringLiteral("Test Microphone"), mics->item(0)->text());
    EXPECT_EQ(33, mics->height());
    // The level meter follows the microphone's 1000 Hz tone.
    ASSERT_TRUE(waitUntil([&] { return buttonOf(dialog, "microphoneIndicator")->property("level").toInt() > 0; }, 5000));
    saveScreenshot(dialog, QStringLiteral("audio_settings_dialog"));

    // Unplugging the microphone raises the banner; Connect is disabled.
    SyntheticSoundCard::setDevices({bothDevices()[1]});
    ASSERT_TRUE(waitUntil([&] { return dialog->hasMicError(); }, kLookLimitMs));
    EXPECT_EQ(QStringLiteral("No Microphone is available"), dialog->errorMessageText());
    EXPECT_FALSE(dialog->hasSpeakerError());
    EXPECT_FALSE(buttonOf(dialog, "connectButton")->isEnabled());
    saveScreenshot(dialog, QStringLiteral("audio_settings_no_microphone"));
    SyntheticSoundCard::setDevices(bothDevices());
    ASSERT_TRUE(waitUntil([&] { return !dialog->hasMicError() && buttonOf(dialog, "connectButton")->isEnabled(); }, kLookLimitMs));
    EXPECT_TRUE(dialog->errorMessageText().isEmpty());

    buttonOf(dialog, "connectButton")->click();
    EXPECT_EQ(QStringLiteral("Test Microphone"), DialogSupport::settings()->value("MicDevName").toString());
    EXPECT_EQ(QStringLiteral("Test Speaker"), DialogSupport::settings()->value("SpkDevName").toString());
    EXPECT_FALSE(DialogSupport::settings()->value("RememberAudioDevice").toBool());
    KelmoraConference *controller = KelmoraConference::getInstance();
    EXPECT_TRUE(audioLook().contains("computer_audio")) << audioLook().toStdString();
    ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 2; }, 15000));
    ASSERT_TRUE(bridge->waitForAudioMs(500, 8000));
    saveScreenshot(home, QStringLiteral("audio_home_connecting"));

    // The service lists the call's conference leg: the connected look.
    const int legId = service->addPhoneParticipant(stored.sessionId, "Computer Audio", "");
    const auto changeLeg = [&](const std::function<void(kc::testing::PhoneParticipantData &)> &change) {
        service->updateMeeting(stored.sessionId, [&](kc::testing::MeetingData &m) {
            for (auto &p : m.phoneParticipants)
                if (p.id == legId)
                    change(p);
        }, false);
    };
    changeLeg([](kc::testing::PhoneParticipantData &p) { p.role = "ConferenceHost"; });
    ASSERT_TRUE(waitUntil([&] { return audioLook().contains("computer_audio_connected.png"); }, 5000))
        << audioLook().toStdString();
    saveScreenshot(home, QStringLiteral("audio_home_connected"));

    // The user's own mute from the panel reaches the call: the bridge hears
    // silence, and the tone again after the unmute.
    controller->muteLocalAudio(true);
    EXPECT_TRUE(waitUntil([&] { return recentLoudness(*bridge, 1600) < 50; }, kLookLimitMs));
    controller->muteLocalAudio(false);
    EXPECT_TRUE(waitUntil([&] { return recentLoudness(*bridge, 1600) > 500; }, kLookLimitMs));
    ASSERT_TRUE(waitUntil([&] { return controller->getCallStatistics().txPackets != "0"; }, 5000));

    // Hang-up: the call ends at the bridge, the look returns to "join audio"
    // and the statistics reach the service.
    const size_t before = service->requestCount();
    controller->endAudioCall();
    EXPECT_TRUE(bridge->waitForBye(5000));
    service->removeParticipant(stored.sessionId, legId); // the bridge's leg goes with the call
    ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return audioLook().contains("phone_audio.png"); }, kLookLimitMs)) << audioLook().toStdString();
    EXPECT_TRUE(service->waitForRequest("", "/api/meeting/statistics/.*/audio/save", std::chrono::milliseconds(5000), before));
    saveScreenshot(home, QStringLiteral("audio_home_after_hang_up"));
}

TEST_F(HomeAudio, PhoneAndNoAudioChoices)
{
    start();
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    buttonOf(ready, "joinByPhoneButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->dialInDialog() != nullptr; }, kLookLimitMs));
    EXPECT_EQ(nullptr, home->callSelectionDialog());

    // Leaving the dial-in dialog before joining returns to "Ready to join?";
    // joining without audio keeps the "join audio" look.
    QMetaObject::invokeMethod(home->dialInDialog(), "on_closeButton_clicked");
    ready = readyToJoin();
    ASSERT_TRUE(ready);
    buttonOf(ready, "joinWithoutAudio")->click();
    EXPECT_TRUE(waitUntil([&] { return home->callSelectionDialog() == nullptr; }, kLookLimitMs));
    EXPECT_TRUE(audioLook().contains("phone_audio.png")) << audioLook().toStdString();
    EXPECT_EQ(0, KelmoraConference::getInstance()->getAudioCallState());

    // The audio button then opens the audio menu; its computer-audio choice
    // opens the device dialog (no remembered devices).
    // (The button acts once the first meeting details fill the panel.)
    ASSERT_TRUE(waitUntil([&] { return !labelText(home, "MeetingID").isEmpty(); }, 5000));
    buttonOf(home, "ConferenceServiceInfoButton")->click();
    ASSERT_TRUE(home->audioMenu());
    EXPECT_TRUE(home->audioMenu()->isVisible());
    EXPECT_FALSE(buttonOf(home->audioMenu(), "callMyPhone")->isVisibleTo(home->audioMenu()));
    saveScreenshot(home->audioMenu(), QStringLiteral("audio_menu"));
    buttonOf(home->audioMenu(), "computerAudio")->click();
    EXPECT_TRUE(waitUntil([&] { return home->audioMenu() == nullptr && home->audioSettingsDialog(); }, kLookLimitMs));
}

// The failures the window answers with an alert, with the remembered devices
// so that the computer-audio choice starts the call at once.
struct FailureCase {
    const char *name;
    int refuseWith;    // the SIP double's final answer, 0: it answers
    int injectedCode;  // a code sent to the window instead, 0: none
    const char *title; // the alert's title
};

class HomeAudioFailure : public HomeAudio, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HomeAudioFailure, ShowsItsAlert)
{
    const FailureCase &c = GetParam();
    ConferenceBridge::Options options{kSecretKey};
    options.refuseWith = c.refuseWith;
    start(options);
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("RememberAudioDevice"), true);
    settings->setValue(QStringLiteral("SavedMicDevName"), QStringLiteral("Test Microphone"));
    settings->setValue(QStringLiteral("SavedSpkDevName"), QStringLiteral("Test Speaker"));
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    buttonOf(ready, "audioVideoButton")->click();
    EXPECT_EQ(nullptr, home->audioSettingsDialog()) << "remembered devices start the call at once";
    KelmoraConference *controller = KelmoraConference::getInstance();
    if (c.injectedCode) {
        ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 2; }, 15000));
        emit controller->sig_audioCallNetworkError(AudioConferencing::eAudioCallFailedErrorCode(c.injectedCode));
    }
    AlertDialog *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        alert = c.injectedCode == 2 ? home->networkIssueAlert() : home->audioFailedAlert();
        return alert && alert->isVisible();
    }, 15000));
    EXPECT_EQ(QString::fromLatin1(c.title), labelText(alert, "alertTitle"));
    EXPECT_TRUE(audioLook().contains("computer_audio_disconnected")) << audioLook().toStdString();
    saveScreenshot(alert, QStringLiteral("audio_failure_%1").arg(QLatin1String(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Table, HomeAudioFailure,
                         ::testing::Values(FailureCase{"refused", 486, 0, "Your connection has failed"},
                                           FailureCase{"poor_network", 0, 2, "Network Issues Exist"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A call URI that never parses: the third initialisation failure ends the meeting.
TEST_F(HomeAudio, InitialisationFailingThreeTimesEndsTheMeeting)
{
    const int quitsBefore = LogLines::count("quitMeeting initiated");
    start({kSecretKey}, "");
    ASSERT_TRUE(waitUntil([] { return LogLines::contains("As the VOIP initialization failed... Qutting the application."); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return LogLines::count("quitMeeting initiated") > quitsBefore; }, 10000));
    EXPECT_EQ(nullptr, home->audioSettingsDialog());
}
