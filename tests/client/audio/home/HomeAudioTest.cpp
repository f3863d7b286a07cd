// The home window's computer audio: "Ready to join?", the device dialog, the
// call to the SIP double, hang-up with its statistics report, the phone and
// no-audio choices and the failures, with the real controller and engine.

#include "AlertDialog.h"
#include "AudioSettingsMenu.h"
#include "BackgroundStrip.h"
#include "CameraCaptureOperations.h"
#include "ComputerAudio.h"
#include "ComputerAudioConnected.h"
#include "BridgeLoudness.h"
#include "ConferenceBridge.h"
#include "ConferenceCallInfoDialog.h"
#include "ConfigFileParser.h"
#include "DialogSupport.h"
#include "DialogTestSupport.h"
#include "HomeSessionSupport.h"
#include "KelmoraConference.h"
#include "KelmoraConferenceHomeDialog.h"
#include "MeetingInterface.h"
#include "PjsipWrapper.h"
#include "SessionFixture.h"
#include "SyntheticSoundCard.h"
#include "Utilities.h"
#include "VoiceConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSlider>
#include <QTest>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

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
    // A talker, not a steady tone: noise suppression learns a steady tone
    // as noise, and the echo canceller takes its return for echo.
    SyntheticSoundCard::Device microphone{"Test Microphone", true, false, 1000, 8000};
    microphone.talker = true;
    return {microphone, {"Test Speaker", false, true, 0, 0}};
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
        const QString resources = session_test::prepareHomeResources();
        // The bundle's speaker test sound.
        QFile::remove(resources + "/input.8.wav");
        QFile::copy(QStringLiteral(KC_SHARE_DIR "/input.8.wav"), resources + "/input.8.wav");
    }

    // bridgeOptions: how the SIP double answers; server: the VOIP server the
    // service names (empty: the bridge).
    void start(ConferenceBridge::Options bridgeOptions = {kSecretKey}, const char *server = nullptr,
               bool videoEnabled = false)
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
        account.videoCallEnabled = videoEnabled;
        stored = service->addAccount(account);
        session_test::serveCurrentVersion(*service, moreSettings);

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
        for (const char *key : {"RememberVideoDevice", "RememberVideoSelection"})
            settings->setValue(QLatin1String(key), false);
        for (const char *key : {"CameraID", "CameraName"})
            settings->setValue(QLatin1String(key), QString());
        Utilities::getInstance()->writeLoginInfoToSetting(
            QString::fromLatin1(kEmail), QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
        home->show();
    }

    void TearDown() override
    {
        KelmoraConference *controller = KelmoraConference::getInstance();
        // A camera that a video join started stops here: the next test's
        // preview needs the stream camera free.
        if (CameraCaptureOperations *camera = controller->cameraCaptureOperations()) {
            waitUntil([&] {
                camera->CameraCaptureStop(true);
                return !camera->isRunning();
            }, 10000);
        }
        if (controller->hasAudioWrapper()) {
            controller->audioApplicationDestroy();
            waitUntil([&] { return !controller->hasAudioWrapper(); }, 10000);
        }
        session_test::releaseHome(home, service.get());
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

    void changeParticipant(int id, const std::function<void(kc::testing::PhoneParticipantData &)> &change)
    {
        service->updateMeeting(stored.sessionId, [&](kc::testing::MeetingData &m) {
            for (auto &p : m.phoneParticipants)
                if (p.id == id)
                    change(p);
        }, false);
    }

    // The service lists the call's conference leg as the user's own.
    int addConferenceLeg()
    {
        const int id = service->addPhoneParticipant(stored.sessionId, "Computer Audio", "");
        changeParticipant(id, [](kc::testing::PhoneParticipantData &p) { p.role = "ConferenceHost"; });
        return id;
    }

    int initsBefore = 0;
    std::string moreSettings; // further configuration elements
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

    // The whole Cancel picture shows: its outline reaches the button's right
    // and bottom edges (the larger picture used to be cut off there).
    const QImage cancel = buttonOf(dialog, "cancelButton")->grab().toImage();
    int rightEdge = 0, bottomEdge = 0;
    for (int y = 0; y < cancel.height(); ++y)
        rightEdge += qGray(cancel.pixel(cancel.width() - 2, y)) > 200 ? 1 : 0;
    for (int x = 0; x < cancel.width(); ++x)
        bottomEdge += qGray(cancel.pixel(x, cancel.height() - 2)) > 200 ? 1 : 0;
    EXPECT_GT(rightEdge, cancel.height() / 2);
    EXPECT_GT(bottomEdge, cancel.width() / 2);

    // The speaker test plays the bundle's sound on the chosen speaker until
    // it is stopped.
    SyntheticSoundCard::clearPlayed("Test Speaker");
    QPushButton *play = buttonOf(dialog, "playAudio");
    play->click();
    EXPECT_EQ(QStringLiteral("Stop"), play->toolTip());
    EXPECT_TRUE(waitUntil([] {
        const auto played = SyntheticSoundCard::played("Test Speaker");
        return std::any_of(played.begin(), played.end(), [](int16_t v) { return std::abs(v) > 4000; });
    }, 5000));
    play->click();
    EXPECT_EQ(QStringLiteral("Play"), play->toolTip());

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
    bridge->setEcho(true);
    saveScreenshot(home, QStringLiteral("audio_home_connecting"));

    // The service lists the call's conference leg: the connected look.
    const int legId = addConferenceLeg();
    ASSERT_TRUE(waitUntil([&] { return audioLook().contains("computer_audio_connected.png"); }, 5000))
        << audioLook().toStdString();
    saveScreenshot(home, QStringLiteral("audio_home_connected"));

    // The user's own mute from the panel reaches the call: the bridge hears
    // silence, and the talker again after the unmute.
    controller->muteLocalAudio(true);
    EXPECT_TRUE(waitUntil([&] { return recentLoudness(*bridge, 1600) < 50; }, kLookLimitMs));
    controller->muteLocalAudio(false);
    EXPECT_TRUE(waitUntil([&] { return recentLoudness(*bridge, 1600) > 500; }, kLookLimitMs));
    // The bridge's echo of the talker comes back to the speaker.
    EXPECT_TRUE(waitUntil(
        [] { return recentLoudness(SyntheticSoundCard::played("Test Speaker"), 1600) > 300; }, kLookLimitMs));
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

// A device name wider than the list is shown elided but stored and matched
// whole: the whole name the preferences window stores is the one selected,
// and a pick from the list is stored whole.
TEST_F(HomeAudio, LongDeviceNameIsStoredWhole)
{
    start();
    const QString longMic =
        QStringLiteral("Conference Room Microphone Array with a name far wider than the list (USB, hw:3,0)");
    std::vector<SyntheticSoundCard::Device> devices = bothDevices();
    devices.insert(devices.begin() + 1, {longMic.toStdString(), true, false});
    SyntheticSoundCard::setDevices(devices);
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("MicDevName"), longMic);
    settings->setValue(QStringLiteral("SpkDevName"), QStringLiteral("Test Speaker"));

    buttonOf(ready, "audioVideoButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->audioSettingsDialog() != nullptr; }, kLookLimitMs));
    ComputerAudio *dialog = home->audioSettingsDialog();
    dialog->setTimerIntervals(100, 50);
    // The device check fills the lists: the stored microphone is found.
    auto *mics = dialog->findChild<QListWidget *>(QStringLiteral("micListWidget"));
    ASSERT_TRUE(waitUntil([&] { return mics->count() == 2; }, kLookLimitMs));
    EXPECT_NE(longMic, mics->item(1)->text()) << "the long name is shown elided";
    EXPECT_FALSE(dialog->hasMicError()) << dialog->errorMessageText().toStdString();
    EXPECT_TRUE(buttonOf(dialog, "connectButton")->isEnabled());

    // Picking from the list stores the whole name.
    QPushButton *micButton = buttonOf(dialog, "micSelectionButton");
    auto pick = [&](int row) {
        buttonOf(dialog, "micArrowButton")->click();
        ASSERT_TRUE(mics->isVisible());
        const QString shown = mics->item(row)->text();
        QTest::mouseClick(mics->viewport(), Qt::LeftButton, {}, mics->visualItemRect(mics->item(row)).center());
        EXPECT_FALSE(mics->isVisible());
        EXPECT_EQ(shown, micButton->text());
    };
    pick(0);
    EXPECT_EQ(QStringLiteral("Test Microphone"), settings->value("MicDevName").toString());
    pick(1);
    EXPECT_EQ(longMic.toStdString(), settings->value("MicDevName").toString().toStdString());
    EXPECT_FALSE(dialog->hasMicError()) << dialog->errorMessageText().toStdString();

    // Connect stores and applies the whole name, the remembered copy too.
    dialog->findChild<QCheckBox *>(QStringLiteral("saveAudio"))->setChecked(true);
    buttonOf(dialog, "connectButton")->click();
    EXPECT_EQ(longMic.toStdString(), settings->value("MicDevName").toString().toStdString());
    EXPECT_EQ(longMic.toStdString(), settings->value("SavedMicDevName").toString().toStdString());
    KelmoraConference *controller = KelmoraConference::getInstance();
    int capture = -3, playback = -3;
    controller->getDefaultAudioDevice(&capture, &playback);
    EXPECT_EQ(controller->getDevIDOfDevice(longMic, true), capture);
    EXPECT_EQ(longMic.toStdString(), controller->getDeviceNameFromID(capture, true).toStdString());
    ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 2; }, 15000));
    controller->endAudioCall();
    EXPECT_TRUE(bridge->waitForBye(5000));
    EXPECT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 0; }, 10000));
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

namespace {
QString backgroundOf(QWidget *popup)
{
    auto *frame = popup->findChild<QFrame *>(QStringLiteral("backgroundFrame"));
    return frame ? frame->styleSheet() : QString();
}

std::size_t requestsMatching(const ConferenceService &service, const std::string &pattern, std::size_t from)
{
    const std::regex re(pattern);
    const auto all = service.requests();
    std::size_t n = 0;
    for (std::size_t i = from; i < all.size(); ++i)
        n += std::regex_match(all[i].apiPath, re) ? 1 : 0;
    return n;
}
} // namespace

// The connected-audio popup over a computer-audio call: its looks, mute me,
// mute them (and lecture mode), a request the service refuses, a look that
// has not caught up, Esc, and hang-up through the hang-up menu.
TEST_F(HomeAudio, ConnectedPopupMutesAndHangsUp)
{
    start();
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("RememberAudioDevice"), true);
    settings->setValue(QStringLiteral("SavedMicDevName"), QStringLiteral("Test Microphone"));
    settings->setValue(QStringLiteral("SavedSpkDevName"), QStringLiteral("Test Speaker"));
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    buttonOf(ready, "audioVideoButton")->click();
    KelmoraConference *controller = KelmoraConference::getInstance();
    ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 2; }, 15000));
    const int legId = addConferenceLeg();
    ASSERT_TRUE(waitUntil([&] { return audioLook().contains("computer_audio_connected.png"); }, 5000));
    QPushButton *audioButton = buttonOf(home, "ConferenceServiceInfoButton");

    // The audio button opens the popup with the connected look.
    audioButton->click();
    ComputerAudioConnected *popup = home->connectedAudioPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(QSize(229, 97), popup->size());
    EXPECT_TRUE(backgroundOf(popup).contains("bt_dropdown_com_audio_connected.png")) << backgroundOf(popup).toStdString();
    EXPECT_EQ(QStringLiteral("Mute Me"), buttonOf(popup, "muteMeButton")->toolTip());
    EXPECT_EQ(QStringLiteral("Mute Them"), buttonOf(popup, "muteThemButton")->toolTip());
    EXPECT_EQ(QStringLiteral("Hangup"), buttonOf(popup, "hangUpComputerAudioButton")->toolTip());
    EXPECT_TRUE(buttonOf(popup, "muteMeButton")->isDefault());
    saveScreenshot(popup, QStringLiteral("audio_connected_popup"));
    // A second press closes it.
    audioButton->click();
    EXPECT_EQ(nullptr, home->connectedAudioPopup());

    // Mute me, pressed twice before the answer: one request; its completion
    // closes the popup and the service's mute reaches the audio button.
    audioButton->click();
    popup = home->connectedAudioPopup();
    ASSERT_TRUE(popup);
    std::size_t before = service->requestCount();
    const std::string muteMe = ".*/call/mute";
    buttonOf(popup, "muteMeButton")->click();
    buttonOf(popup, "muteMeButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->connectedAudioPopup() == nullptr; }, 5000));
    EXPECT_EQ(1u, requestsMatching(*service, muteMe, before));
    EXPECT_TRUE(LogLines::contains("mute/unmute me is in progress"));
    ASSERT_TRUE(waitUntil([&] { return audioLook().contains("computer_audio_muted.png"); }, 5000)) << audioLook().toStdString();

    audioButton->click();
    popup = home->connectedAudioPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(backgroundOf(popup).contains("bt_dropdown_com_audio_muted.png"));
    EXPECT_EQ(QStringLiteral("UnMute Me"), buttonOf(popup, "muteMeButton")->toolTip());
    saveScreenshot(popup, QStringLiteral("audio_connected_popup_muted"));
    // Mute them asks for the whole conference.
    before = service->requestCount();
    buttonOf(popup, "muteThemButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->connectedAudioPopup() == nullptr; }, 5000));
    EXPECT_EQ(1u, requestsMatching(*service, "/api/conference/[^/]+/[^/]+/muteall", before));
    ASSERT_TRUE(waitUntil([&] { return controller->getMuteStatus(0); }, 5000));

    // Lecture mode disables mute them; the whole-conference mute is shown
    // once it is off again.
    service->updateMeeting(stored.sessionId, [](kc::testing::MeetingData &m) { m.lectureMode = true; }, false);
    ASSERT_TRUE(waitUntil([&] {
        const ConferenceInfo *info = controller->getConferenceInfo();
        return info && info->IsLectureModeOn;
    }, 5000));
    audioButton->click();
    popup = home->connectedAudioPopup();
    ASSERT_TRUE(popup);
    EXPECT_FALSE(buttonOf(popup, "muteThemButton")->isEnabled());
    EXPECT_EQ(QStringLiteral("Lecture Mode Must Be Off"), buttonOf(popup, "muteThemButton")->toolTip());
    EXPECT_TRUE(buttonOf(popup, "muteThemButton")->styleSheet().contains("bt_unmute_them_disabled.png"));
    saveScreenshot(popup, QStringLiteral("audio_connected_popup_lecture_mode"));
    service->updateMeeting(stored.sessionId, [](kc::testing::MeetingData &m) { m.lectureMode = false; }, false);
    popup->setStatusInterval(50);
    ASSERT_TRUE(waitUntil([&] { return buttonOf(popup, "muteThemButton")->isEnabled(); }, 5000));
    EXPECT_EQ(QStringLiteral("UnMute Them"), buttonOf(popup, "muteThemButton")->toolTip());

    // A look that has not caught up with the state sends nothing: the
    // service unmutes the leg while the popup's status is not refreshed.
    popup->setStatusInterval(60000);
    changeParticipant(legId, [](kc::testing::PhoneParticipantData &p) {
        p.muted = false;
        p.changed = 0; // listed in the next incremental answer
    });
    ASSERT_TRUE(waitUntil([&] { return !controller->getMuteStatus(legId); }, 5000));
    before = service->requestCount();
    const int staleBefore = LogLines::count("mute/unmute status is not yet updated");
    buttonOf(popup, "muteMeButton")->click();
    EXPECT_EQ(staleBefore + 1, LogLines::count("mute/unmute status is not yet updated"));
    EXPECT_EQ(0u, requestsMatching(*service, muteMe, before));

    // Esc closes the popup.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(nullptr, home->connectedAudioPopup());

    // A mute the service refuses brings no completion: the popup stays and
    // the button only logs until it is opened again.
    kc::testing::ScriptedAnswer refused;
    refused.statusCode = 5;
    refused.description = "Invalid conference participant.";
    service->script("GET", muteMe, refused);
    audioButton->click();
    popup = home->connectedAudioPopup();
    ASSERT_TRUE(popup);
    popup->setStatusInterval(50);
    before = service->requestCount();
    buttonOf(popup, "muteMeButton")->click();
    ASSERT_TRUE(service->waitForRequest("", muteMe, std::chrono::milliseconds(5000), before));
    const int busyBefore = LogLines::count("mute/unmute me is in progress");
    QTest::qWait(500);
    ASSERT_EQ(popup, home->connectedAudioPopup());
    buttonOf(popup, "muteMeButton")->click();
    EXPECT_EQ(busyBefore + 1, LogLines::count("mute/unmute me is in progress"));
    EXPECT_EQ(1u, requestsMatching(*service, muteMe, before));
    service->clearScripts();

    // Hang-up: the popup gives way to the hang-up menu, whose choice ends the
    // call at the bridge after the confirmation.
    buttonOf(popup, "hangUpComputerAudioButton")->click();
    EXPECT_EQ(nullptr, home->connectedAudioPopup());
    QDialog *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = home->findChild<QDialog *>(QStringLiteral("HangupCall"));
        return menu && menu->isVisible();
    }, 3000));
    buttonOf(menu, "hangupMyCallButton")->click();
    AlertDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (AlertDialog *a : home->findChildren<AlertDialog *>())
            if (a->isVisible() && labelText(a, "alertTitle") == "End this conference?")
                confirm = a;
        return confirm != nullptr;
    }, 3000));
    buttonOf(confirm, "okButton")->click();
    EXPECT_TRUE(bridge->waitForBye(5000));
    // The service hangs up the leg: the button returns to "join audio" and
    // stays there (a left leg is no longer taken as a phone connection).
    ASSERT_TRUE(waitUntil([&] { return audioLook().contains("phone_audio.png"); }, 5000)) << audioLook().toStdString();
    QTest::qWait(1000);
    EXPECT_TRUE(audioLook().contains("phone_audio.png")) << audioLook().toStdString();
    EXPECT_FALSE(controller->isConferenceCallActive());
}

// The camera half of the device dialog on the synthetic camera through the
// real camera driver: the preview starts with the switch on and shows frames
// fitted into its box, the switch off stops it and shrinks the dialog,
// Connect with video asks the service to start the camera; a vanished camera
// raises the banner.
TEST_F(HomeAudio, CameraPreviewSwitchAndVideoJoin)
{
    qputenv("KC_SYNTHETIC_CAMERA", "1");
    start({kSecretKey}, nullptr, true);
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    buttonOf(ready, "audioVideoButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->audioSettingsDialog() != nullptr; }, 3000));
    ComputerAudio *dialog = home->audioSettingsDialog();
    dialog->setTimerIntervals(100, 50);
    EXPECT_EQ(QStringLiteral("Computer Audio / Video Settings"), labelText(dialog, "computerAudioTitle"));
    auto *videoSwitch = dialog->findChild<QSlider *>(QStringLiteral("videoSelectionSwitch"));
    ASSERT_TRUE(videoSwitch);
    EXPECT_EQ(1, videoSwitch->value());
    EXPECT_EQ(QStringLiteral("Video OFF"), videoSwitch->toolTip());
    const int videoOnHeight = dialog->height();
    EXPECT_EQ(631, videoOnHeight) << "with the background strip";
    // The first camera was chosen and its preview runs: frames fill the box.
    EXPECT_FALSE(DialogSupport::settings()->value("CameraID").toString().isEmpty());
    auto *preview = dialog->findChild<QGraphicsView *>(QStringLiteral("localView"));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitUntil([&] { return preview->scene() && !preview->scene()->items().isEmpty(); }, 10000));
    const QSize frame = preview->scene()->sceneRect().size().toSize();
    EXPECT_TRUE(frame == QSize(160, 90) || frame == QSize(144, 108)) << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame + QSize(2, 2), preview->size());
    EXPECT_TRUE(buttonOf(dialog, "connectButton")->isEnabled());
    EXPECT_FALSE(dialog->hasCameraError());
    saveScreenshot(dialog, QStringLiteral("audio_video_settings_dialog"));

    // Video off: the preview stops and the dialog takes the audio height.
    videoSwitch->setValue(0);
    EXPECT_FALSE(dialog->previewRunning());
    EXPECT_EQ(457, dialog->height());
    EXPECT_EQ(QStringLiteral("Video ON"), videoSwitch->toolTip());
    saveScreenshot(dialog, QStringLiteral("audio_video_settings_video_off"));
    videoSwitch->setValue(1);
    EXPECT_TRUE(dialog->previewRunning());
    EXPECT_EQ(videoOnHeight, dialog->height());
    ASSERT_TRUE(waitUntil([&] { return buttonOf(dialog, "connectButton")->isEnabled(); }, 10000));

    // The camera goes away: the device check shows the banner.
    qputenv("KC_SYNTHETIC_CAMERA", "");
    ASSERT_TRUE(waitUntil([&] { return dialog->hasCameraError(); }, 5000));
    EXPECT_EQ(QStringLiteral("No camera is available"), dialog->errorMessageText());
    saveScreenshot(dialog, QStringLiteral("audio_video_settings_no_camera"));
    qputenv("KC_SYNTHETIC_CAMERA", "1");
    // It comes back: the first frame clears the error.
    ASSERT_TRUE(waitUntil([&] { return !dialog->hasCameraError(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return buttonOf(dialog, "connectButton")->isEnabled(); }, 10000));

    // Connect with video: the call starts and the service is asked for the camera.
    const std::size_t before = service->requestCount();
    buttonOf(dialog, "connectButton")->click();
    EXPECT_FALSE(DialogSupport::settings()->value("CameraName").toString().isEmpty());
    EXPECT_TRUE(service->waitForRequest("", "/api/meeting/participant/[^/]+/[^/]+/camera/start",
                                        std::chrono::milliseconds(5000), before));
    ASSERT_TRUE(waitUntil([&] { return KelmoraConference::getInstance()->getAudioCallState() == 2; }, 15000));
    // The call's camera runs: its frames reach the controller.
    QSignalSpy streamed(KelmoraConference::getInstance(), &KelmoraConference::sig_displayLocalView);
    EXPECT_TRUE(waitUntil([&] { return streamed.count() > 0; }, 10000));
    qunsetenv("KC_SYNTHETIC_CAMERA");
}

// The background strip of the device dialog with the shipped models and
// pictures: a picked tile is stored at once and the camera driver puts it
// behind the synthetic camera's picture in the preview; the arrows step
// through the strip without choosing; the import tile refuses a picture over
// 10 MB and takes one within it; Close puts the opening choice back.
TEST_F(HomeAudio, BackgroundStripReplacesThePreviewBackground)
{
    const QString folder = Utilities::getInstance()->getApplicationDataFolderPath() + "/bgrp";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(Utilities::getInstance()->copyDirectory(QStringLiteral(KC_SHARE_DIR "/bgrp"), folder));
    // The shipped landscape model.
    moreSettings = "<EnableBackgroundReplacement>1</EnableBackgroundReplacement>"
                   "<BackgroundReplacementModelWidth>256</BackgroundReplacementModelWidth>"
                   "<BackgroundReplacementModelHeight>144</BackgroundReplacementModelHeight>"
                   "<BackgroundReplacementSkipRate>1</BackgroundReplacementSkipRate>";
    qputenv("KC_SYNTHETIC_CAMERA", "1");
    start({kSecretKey}, nullptr, true);
    {
        auto settings = DialogSupport::settings();
        settings->setValue(QStringLiteral("BackgroundReplacementType"), QStringLiteral("None"));
        settings->setValue(QStringLiteral("BackgroundReplacementImage"), QStringLiteral("none.png"));
    }
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    buttonOf(ready, "audioVideoButton")->click();
    ASSERT_TRUE(waitUntil([&] { return home->audioSettingsDialog() != nullptr; }, 3000));
    ComputerAudio *dialog = home->audioSettingsDialog();
    EXPECT_EQ(631, dialog->height());
    auto *strip = dialog->findChild<QListWidget *>(QStringLiteral("backgroundImageList"));
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(QSize(360, 48), strip->size());
    ASSERT_EQ(8, strip->count()) << "seven choices and the import tile";
    EXPECT_EQ(0, strip->currentRow()) << "the stored \"None\"";

    // The picture the preview shows now.
    auto *preview = dialog->findChild<QGraphicsView *>(QStringLiteral("localView"));
    ASSERT_TRUE(preview);
    auto shown = [&] {
        const QList<QGraphicsItem *> items = preview->scene() ? preview->scene()->items() : QList<QGraphicsItem *>();
        auto *picture = items.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsPixmapItem *>(items.first());
        return picture ? picture->pixmap().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    };
    ASSERT_TRUE(waitUntil([&] { return !shown().isNull(); }, 10000));
    const QImage plain = shown();
    // The office picture as the preview would show it with no person in front.
    const QImage office = QImage(folder + "/assets/office-bg.png")
                              .scaled(plain.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage expected =
        office.copy((office.width() - plain.width()) / 2, (office.height() - plain.height()) / 2, plain.width(),
                    plain.height())
            .convertToFormat(QImage::Format_RGB32);
    const double plainDistance = meanColourDifference(plain, expected);
    ASSERT_GT(plainDistance, 30.0) << "the camera picture already looks like the office";

    // Pick the office tile (row 3): stored at once, and the preview takes it.
    auto *tile = qobject_cast<QGraphicsView *>(strip->itemWidget(strip->item(3)));
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile->viewport(), Qt::LeftButton);
    EXPECT_EQ(QStringLiteral("Image"), DialogSupport::settings()->value("BackgroundReplacementType").toString());
    EXPECT_EQ(QStringLiteral("office-bg.png"), DialogSupport::settings()->value("BackgroundReplacementImage").toString());
    EXPECT_EQ(3, strip->currentRow());
    double distance = plainDistance;
    EXPECT_TRUE(waitUntil([&] {
        const QImage now = shown();
        if (now.size() == expected.size())
            distance = meanColourDifference(now, expected);
        return distance < plainDistance / 3;
    }, 15000)) << "the preview stays " << distance << " away from the office, " << plainDistance << " before";
    EXPECT_GT(meanColourDifference(shown(), plain), 20.0);
    saveScreenshot(dialog, QStringLiteral("audio_video_settings_background"));

    // The arrows: four of eight tiles are in view; stepping to the end and
    // back moves the strip, not the choice.
    QPushButton *left = buttonOf(dialog, "backgroundLeftArrow");
    QPushButton *right = buttonOf(dialog, "backgroundRightArrow");
    ASSERT_TRUE(left && right);
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
    EXPECT_NE(strip->itemAt(strip->width() - 30, strip->height() - 30), strip->item(strip->count() - 1));
    for (int steps = 0; right->isEnabled() && steps < strip->count(); ++steps) {
        QTest::mouseClick(right, Qt::LeftButton);
        EXPECT_TRUE(left->isEnabled());
    }
    EXPECT_FALSE(right->isEnabled());
    EXPECT_EQ(strip->count() - 1, strip->currentRow());
    EXPECT_EQ(strip->item(strip->count() - 1), strip->itemAt(strip->width() - 30, strip->height() - 30));
    for (int steps = 0; left->isEnabled() && steps < strip->count(); ++steps)
        QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_EQ(0, strip->currentRow());
    EXPECT_EQ(strip->item(0), strip->itemAt(30, 30));
    EXPECT_EQ(QStringLiteral("office-bg.png"), DialogSupport::settings()->value("BackgroundReplacementImage").toString());

    // The import tile: a picture over 10 MB is refused with the warning; one
    // within the limit becomes the user's tile, before the import tile, and
    // the stored choice.
    QString chosen = QDir::homePath() + "/big.png";
    {
        QFile big(chosen);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(10485761));
    }
    dialog->backgroundStrip()->setFileChooser([&] { return chosen; });
    auto pressTile = [&](int row) {
        auto *view = qobject_cast<QGraphicsView *>(strip->itemWidget(strip->item(row)));
        ASSERT_TRUE(view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton);
    };
    pressTile(7);
    EXPECT_EQ(8, strip->count());
    EXPECT_EQ(QStringLiteral("Maximum limit [10 MB] on Image size exceeded"), labelText(dialog, "errorText"));
    EXPECT_FALSE(dialog->findChild<QFrame *>(QStringLiteral("errorFrame"))->isHidden());
    EXPECT_EQ(QStringLiteral("office-bg.png"), DialogSupport::settings()->value("BackgroundReplacementImage").toString());
    chosen = folder + "/assets/stars-bg.png";
    pressTile(7);
    ASSERT_EQ(9, strip->count());
    EXPECT_EQ(7, strip->currentRow());
    EXPECT_TRUE(dialog->findChild<QFrame *>(QStringLiteral("errorFrame"))->isHidden()) << "a tile press ends the warning";
    EXPECT_EQ(QStringLiteral("Image"), DialogSupport::settings()->value("BackgroundReplacementType").toString());
    EXPECT_EQ(QStringLiteral("custom-bg.png"), DialogSupport::settings()->value("BackgroundReplacementImage").toString());
    EXPECT_TRUE(QFile::exists(folder + "/assets/custom-bg.png"));

    // Close: the opening choice is stored again.
    buttonOf(dialog, "closeButton")->click();
    EXPECT_EQ(QStringLiteral("None"), DialogSupport::settings()->value("BackgroundReplacementType").toString());
    EXPECT_EQ(QStringLiteral("none.png"), DialogSupport::settings()->value("BackgroundReplacementImage").toString());
    qunsetenv("KC_SYNTHETIC_CAMERA");
}

// The failures the window answers with an alert, with the remembered devices
// so that the computer-audio choice starts the call at once.
enum class Alert { AudioFailed, Network, Device, VideoFailed, AudioVideoFailed };

struct FailureCase {
    const char *name;
    int refuseWith;    // the SIP double's final answer, 0: it answers
    int injectedCode;  // a code sent to the window instead, 0: none
    const char *title; // the alert's title
    Alert alert;
    const char *buttonTip;      // the centre button's tool tip, empty: not checked
    bool disconnectedLook;      // the audio button shows the failed computer-audio look
    bool withCamera = false;  // a remembered camera: the start asks for audio and video
    bool hangUpFirst = false; // the user leaves the audio before the code arrives
};

class HomeAudioFailure : public HomeAudio, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HomeAudioFailure, ShowsItsAlert)
{
    const FailureCase &c = GetParam();
    ConferenceBridge::Options options{kSecretKey};
    options.refuseWith = c.refuseWith;
    if (c.withCamera)
        qputenv("KC_SYNTHETIC_CAMERA", "1");
    start(options, nullptr, c.withCamera);
    auto settings = DialogSupport::settings();
    settings->setValue(QStringLiteral("RememberAudioDevice"), true);
    settings->setValue(QStringLiteral("SavedMicDevName"), QStringLiteral("Test Microphone"));
    settings->setValue(QStringLiteral("SavedSpkDevName"), QStringLiteral("Test Speaker"));
    VoiceConnection *ready = readyToJoin();
    ASSERT_TRUE(ready);
    if (c.withCamera) {
        const QString camera = KelmoraConference::getInstance()->getFirstCameraId();
        ASSERT_FALSE(camera.isEmpty());
        settings->setValue(QStringLiteral("RememberVideoDevice"), true);
        settings->setValue(QStringLiteral("SavedCameraID"), camera);
        settings->setValue(QStringLiteral("SavedCameraName"), KelmoraConference::getInstance()->getCameraNameById(camera));
    }
    buttonOf(ready, "audioVideoButton")->click();
    EXPECT_EQ(nullptr, home->audioSettingsDialog()) << "remembered devices start the call at once";
    KelmoraConference *controller = KelmoraConference::getInstance();
    if (c.injectedCode) {
        ASSERT_TRUE(waitUntil([&] { return controller->getAudioCallState() == 2; }, 15000));
        if (c.hangUpFirst)
            QMetaObject::invokeMethod(home, "on_EndConferenceOKButtonPressed");
        emit controller->sig_audioCallNetworkError(AudioConferencing::eAudioCallFailedErrorCode(c.injectedCode));
    }
    AlertDialog *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        switch (c.alert) {
        case Alert::AudioFailed: alert = home->audioFailedAlert(); break;
        case Alert::Network: alert = home->networkIssueAlert(); break;
        case Alert::Device: alert = home->deviceIssueAlert(); break;
        case Alert::VideoFailed: alert = home->videoFailedAlert(); break;
        case Alert::AudioVideoFailed: alert = home->audioVideoFailedAlert(); break;
        }
        return alert && alert->isVisible();
    }, 15000));
    EXPECT_EQ(QString::fromLatin1(c.title), labelText(alert, "alertTitle"));
    if (*c.buttonTip) {
        EXPECT_EQ(QString::fromLatin1(c.buttonTip), buttonOf(alert, "centerButton")->toolTip());
    }
    EXPECT_EQ(c.disconnectedLook, audioLook().contains("computer_audio_disconnected")) << audioLook().toStdString();
    if (c.alert == Alert::VideoFailed || c.alert == Alert::AudioVideoFailed) {
        // The camera stream ended with the failure: the video button shows it.
        EXPECT_TRUE(buttonOf(home, "VideoButton")->styleSheet().contains("bt_video_disconnected"));
    }
    saveScreenshot(alert, QStringLiteral("audio_failure_%1").arg(QLatin1String(c.name)));
    qunsetenv("KC_SYNTHETIC_CAMERA");
}

INSTANTIATE_TEST_SUITE_P(Table, HomeAudioFailure,
                         ::testing::Values(
                             FailureCase{"refused", 486, 0, "Your connection has failed", Alert::AudioFailed,
                                         "Try Again to Connect", true},
                             FailureCase{"poor_network", 0, 2, "Network Issues Exist", Alert::Network, "", true},
                             FailureCase{"camera_missing", 0, 4, "Your connection has failed", Alert::Device,
                                         "Visit Video Settings", false},
                             FailureCase{"audio_and_camera_missing", 0, 5, "Your connection has failed",
                                         Alert::Device, "Visit Audio Video Settings", true},
                             FailureCase{"camera_start_refused", 0, 6, "Your connection has failed",
                                         Alert::VideoFailed, "Try Again to Connect", false, true, true},
                             FailureCase{"audio_video_call_lost", 0, 1, "Your connection has failed",
                                         Alert::AudioVideoFailed, "Try Again to Connect", true, true}),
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
