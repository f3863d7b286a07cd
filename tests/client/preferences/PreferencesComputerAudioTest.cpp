// The device page on the program's own computer audio: the session
// controller's SIP wrapper over our synthetic sound card, signed in against
// the conference-service double with the real libtandrel.so.

#include "PreferencesMeetingFixture.h"

#include "KelmoraConference.h"
#include "PjsipWrapper.h"
#include "SyntheticSoundCard.h"

#include <QListWidget>

using namespace preferences_test;

namespace {

// Runs the preferences window's audio page against a signed-in session whose computer audio sits
// on a scripted sound card. The fixture installs the device list before signing in, then waits
// until the log reports a fresh audio start. The tests change the device list or the controller's
// computer-audio switch, call poll() to make the page read the state again, and check its banner,
// lists and rows. Teardown removes the window first, then the audio wrapper, and leaves the
// session and the service to the base fixture.
const char kLongMicrophone[] = "Conference Room Microphone Array with a name far wider than the list (USB, hw:3,0)";

ConferenceService::Options withComputerAudio()
{
    ConferenceService::Options options;
    options.voipConfiguration["IsVOIPEnabled"] = true;
    // Initialisation only checks the address; no call is placed here.
    options.voipConfiguration["VOIPServerTandrel"] = "127.0.0.1:5061";
    options.voipConfiguration["VOIPPassword"] = "pw-6f2e91";
    options.voipConfiguration["VOIPSecretKey"] = "K3ta6p7U0qz4eA1q";
    return options;
}

std::vector<SyntheticSoundCard::Device> allDevices()
{
    // The first flag makes a device a microphone, the second a speaker. The order matters to the
    // tests: the long name is the second microphone, so it is row 1 of the microphone list.
    return {{"Test Microphone", true, false}, {kLongMicrophone, true, false}, {"Test Speaker", false, true}};
}

class PreferencesComputerAudio : public PreferencesInMeeting {
protected:
    // The options go in through the constructor because the base builds its service from them,
    // before SetUp starts it.
    PreferencesComputerAudio() : PreferencesInMeeting(withComputerAudio()) {}

    void SetUp() override
    {
        SyntheticSoundCard::setDevices(allDevices());
        // The count is taken before sign-in because the log may still hold this line from an
        // earlier test in the same process. Waiting for the count to grow accepts only the start
        // that belongs to this test.
        const int before = LogLines::count("As the VOIP initialization Success...");
        PreferencesInMeeting::SetUp();
        ASSERT_TRUE(controller->hasAudioWrapper());
        ASSERT_TRUE(waitUntil([&] { return LogLines::count("As the VOIP initialization Success...") > before; }, 15000))
            << "computer audio did not start";
        ASSERT_TRUE(controller->isVOIPEnabled());
    }

    void TearDown() override
    {
        // The window goes before the audio wrapper it works on. QPointer turns null on deletion,
        // so the base's own delete of the dialog is then a harmless no-op.
        delete dialog.data();
        if (controller->hasAudioWrapper()) {
            controller->audioApplicationDestroy();
            // The wrapper may outlive the call that ends it, so teardown runs on only once the
            // controller has let go of it or ten seconds have passed.
            waitUntil([&] { return !controller->hasAudioWrapper(); }, 10000);
        }
        // Objects handed to deleteLater are normally freed only when control returns to the event
        // loop. Flushing them here frees them before the base closes the session and stops the
        // service.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PreferencesInMeeting::TearDown();
    }

    // The window as the home window makes it: on the controller's devices.
    void openOnTheController()
    {
        delete dialog.data();
        // Unlike the base's open(), no fake media link is passed, so the window works with the
        // real controller.
        dialog = new PreferencesDialog(nullptr);
        dialog->show();
        ASSERT_TRUE(widget(dialog, "audioFrame")->isVisible());
    }
    // Called by name on the same thread, the slot runs before this returns, so a test can check
    // the page at once without waiting for a timer.
    void poll() { QMetaObject::invokeMethod(dialog, "on_audioDeviceStatus"); }
    // The devices of a list: what it shows and the names it keeps.
    QStringList shown(const char *list)
    {
        QStringList texts;
        auto *devices = widget<QListWidget>(dialog, list);
        for (int i = 0; i < devices->count(); ++i)
            texts << devices->item(i)->text();
        return texts;
    }
    QStringList kept(const char *list)
    {
        QStringList names;
        auto *devices = widget<QListWidget>(dialog, list);
        for (int i = 0; i < devices->count(); ++i)
            names << devices->item(i)->data(Qt::UserRole).toString();
        return names;
    }
};

TEST_F(PreferencesComputerAudio, TheListsAreTheSoundCardsDevicesAndAPickReachesTheCallAtSave)
{
    // Both choices must be stored before the window opens, since the microphone button is expected
    // to show the stored name straight away.
    store("MicDevName", "Test Microphone");
    store("SpkDevName", "Test Speaker");
    openOnTheController();
    EXPECT_EQ(button(dialog, "microphonePushButton")->text(), QStringLiteral("Test Microphone"));
    EXPECT_TRUE(LogLines::contains("0: Name - Test Microphone Input Channels - "));
    poll();
    EXPECT_EQ(bannerText(dialog), QString());
    EXPECT_EQ(kept("microphoneList"), QStringList({"Test Microphone", kLongMicrophone}));
    EXPECT_EQ(kept("speakerList"), QStringList({"Test Speaker"}));
    EXPECT_NE(shown("microphoneList")[1], QString::fromLatin1(kLongMicrophone)) << "the long name is shown elided";

    // Unplugged and plugged back, as the stack's device list reports it.
    const struct {
        const char *name;
        std::vector<SyntheticSoundCard::Device> devices;
        QString banner;
    } steps[] = {
        {"the chosen microphone unplugged", {{kLongMicrophone, true, false}, {"Test Speaker", false, true}},
         "Selected Microphone is not available"},
        {"only the speaker left", {{"Test Speaker", false, true}}, "No Microphone is available"},
        {"nothing left", {}, "No microphone and speaker is available"},
        {"all back", allDevices(), ""},
    };
    // Each step replaces the whole device list. The first keeps one microphone but not the stored
    // one, hence "Selected Microphone"; the second has no microphone at all. The last step must
    // restore the full list, because the pick below relies on row 1.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        SyntheticSoundCard::setDevices(step.devices);
        poll();
        EXPECT_EQ(bannerText(dialog), step.banner);
    }

    button(dialog, "downArrowMic")->click();
    ASSERT_TRUE(widget(dialog, "microphoneList")->isVisible());
    auto *list = widget<QListWidget>(dialog, "microphoneList");
    // Row 1 is the long-named microphone. Its displayed text is elided, so the checks after Save
    // show that the full name was stored and not the text of the row.
    QMetaObject::invokeMethod(dialog, "on_microphoneList_itemClicked", Q_ARG(QListWidgetItem *, list->item(1)));
    saveScreenshot(dialog, QStringLiteral("preferences_computer_audio"));
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::AudioPage));
    button(dialog, "saveButton")->click();
    EXPECT_FALSE(dialog->isVisible());

    // Stored whole, and the stack takes that device for the next call.
    EXPECT_EQ(stored("MicDevName").toString(), QString::fromLatin1(kLongMicrophone));
    EXPECT_EQ(stored("SpkDevName").toString(), QStringLiteral("Test Speaker"));
    // Both ids start at a value the checks below would expose if the call left them unwritten.
    int capture = -99, playback = -99;
    controller->getDefaultAudioDevice(&capture, &playback);
    // The device is checked in both directions, name to id and id back to name. The speaker was
    // not touched on the page, so it must still be the one stored at the start.
    EXPECT_EQ(capture, controller->getDevIDOfDevice(kLongMicrophone, true));
    EXPECT_EQ(controller->getDeviceNameFromID(capture, true), QString::fromLatin1(kLongMicrophone));
    EXPECT_EQ(controller->getDeviceNameFromID(playback, false), QStringLiteral("Test Speaker"));
}

TEST_F(PreferencesComputerAudio, TheRowsFollowComputerAudioComingAndGoing)
{
    openOnTheController();
    const char *const audioRows[] = {"microphoneLabel", "microphonePushButton", "downArrowMic",
                                     "speakerLabel",    "speakerPushButton",    "playButton"};
    for (const char *row : audioRows)
        EXPECT_TRUE(widget(dialog, row)->isVisible()) << row;
    // An account without video has no strip, and no title over it.
    EXPECT_TRUE(widget(dialog, "customBackgroundLabel")->isHidden());

    // The meeting's details turn computer audio off, then on again.
    controller->setVOIPEnabled(false);
    // The switch sits on the controller, so the open page is polled to take it up. The same window
    // is used throughout, which shows that the rows come back without reopening it.
    poll();
    for (const char *row : audioRows)
        EXPECT_TRUE(widget(dialog, row)->isHidden()) << row;
    saveScreenshot(dialog, QStringLiteral("preferences_without_computer_audio"));
    controller->setVOIPEnabled(true);
    poll();
    for (const char *row : audioRows)
        EXPECT_TRUE(widget(dialog, row)->isVisible()) << row;
}

} // namespace
