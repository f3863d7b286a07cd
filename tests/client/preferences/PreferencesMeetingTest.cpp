// The preferences window during a meeting, against the real session
// controller, libtandrel.so and the conference-service double over HTTPS:
// which tabs exist and which pages are read-only, the security and
// conference-settings pages and what Save sends, and the device page.

#include "PreferencesMeetingFixture.h"
#include "PreferencesTestSupport.h"
#include "SessionFixture.h"
#include "Utilities.h"

#include <QListWidget>
#include <QPointer>
#include <QTextEdit>

#include <json/json.h>

using namespace preferences_test;
using session_test::ConferenceService;
using session_test::LogLines;

namespace {

// Each test sets the meeting state, the fake media link and the stored settings first, then calls
// open(), because the pages are checked as they stand after opening. It works the window through
// child widgets found by object name, or calls a slot by name where a list click is meant. Results
// are read back from the banner and confirmation label, the settings store, the calls recorded by
// the fake, and the JSON body of the settings request. Two derived fixtures add helpers for the
// audio devices and for the camera preview.
TEST_F(PreferencesInMeeting, TabsAndEditablePagesFollowTheMeetingState)
{
    // A row pairs three inputs with the expected window. An empty access string means the page is
    // editable, and the checks on the enabled controls are derived from that.
    struct Case {
        const char *name;
        bool voip;
        bool screenShare;
        bool videoStarted;
        QStringList tabs;   // visible, top to bottom
        const char *opened; // the page shown first
        QString conferenceAccess;
        QString connectionAccess;
        bool logout;
    };
    // The order matters: it is the order on screen, and the position check below counts through
    // it. mid(1) drops tabAudioSetup, the tab expected only with computer audio.
    const QStringList all = {"tabAudioSetup", "tabConferenceSettings", "tabScreenSharingButton", "tabConnectionButton",
                             "tabSecurityButton", "tabMyProfileButton", "tabAboutSettingButton"};
    const QString meetingActive = QStringLiteral("Settings can't be edited while meeting is active.");
    const QString stopShare = QStringLiteral("Stop screen share before changing settings.");
    // Sharing the screen locks the connection page but leaves the conference page editable, while
    // sending one's own video locks both. Either one also takes away the logout button.
    const Case cases[] = {
        {"computer audio", true, false, false, all, "audioFrame", "", "", true},
        {"neither audio nor video", false, false, false, all.mid(1), "conferenceFrame", "", "", true},
        {"sharing the screen", true, true, false, all, "audioFrame", "", stopShare, false},
        {"own video sent", false, false, true, all.mid(1), "conferenceFrame", meetingActive, meetingActive, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setVOIPEnabled(c.voip);
        media.screenShareActive = c.screenShare;
        media.videoStarted = c.videoStarted;
        open();
        // Only visible tabs use up a slot, so a hidden tab must leave no gap. With all seven shown
        // the last sits at 36 + 46 * 6 = 312; without the audio tab the conference tab moves up to
        // 36 and the last one to 266.
        int slot = 0;
        for (const QString &name : all) {
            QAbstractButton *tab = button(dialog, name.toLatin1().constData());
            EXPECT_EQ(!tab->isHidden(), c.tabs.contains(name)) << name.toStdString();
            if (!tab->isHidden())
                EXPECT_EQ(tab->y(), 36 + 46 * slot++) << name.toStdString();
        }
        // The page shown first belongs to the topmost visible tab, so it changes from audioFrame
        // to conferenceFrame when the audio tab is hidden.
        EXPECT_TRUE(widget(dialog, c.opened)->isVisible());
        EXPECT_EQ(!button(dialog, "tabLogoutButton")->isHidden(), c.logout);
        if (c.voip)
            EXPECT_EQ(button(dialog, "tabAudioSetup")->toolTip(), QStringLiteral("Audio & Video Setup"));
        button(dialog, "tabConferenceSettings")->click();
        EXPECT_EQ(labelText(dialog, "tabAccessInfoMsg"), c.conferenceAccess);
        // The message and the lock are checked together: a page that shows the reason but still
        // accepts clicks fails here, and so does a locked page that gives no reason.
        EXPECT_EQ(widget(dialog, "muteAllCheckBox")->isEnabled(), c.conferenceAccess.isEmpty());
        button(dialog, "tabConnectionButton")->click();
        EXPECT_EQ(labelText(dialog, "tabAccessInfoMsg"), c.connectionAccess);
        EXPECT_EQ(widget(dialog, "connectionDnArrow")->isEnabled(), c.connectionAccess.isEmpty());
        // The about page is reached in every row, so sending logs stays possible even when the
        // other pages are locked.
        button(dialog, "tabAboutSettingButton")->click();
        EXPECT_TRUE(widget(dialog, "sendLogsButton")->isVisible());
    }
    // The last row left videoStarted set, which would lock the pages. A fresh fake and computer
    // audio give the screenshots all tabs in their editable state.
    media = FakePreferencesMediaLink();
    controller->setVOIPEnabled(true);
    open();
    for (const char *page : {"tabAudioSetup", "tabConferenceSettings", "tabSecurityButton", "tabAboutSettingButton"}) {
        button(dialog, page)->click();
        saveScreenshot(dialog, QStringLiteral("preferences_meeting_") + QLatin1String(page));
    }
}

// The password is judged twice, once per keystroke and again at Save, and the two can differ: a
// text that is too short is tested only at Save, where it must keep the window open.
TEST_F(PreferencesInMeeting, SecurityPasswordIsCheckedWhileTypingAndAtSave)
{
    open();
    button(dialog, "tabSecurityButton")->click();
    QAbstractButton *required = button(dialog, "requiredPasswordCheckBox");
    QLineEdit *password = edit(dialog, "securityPasswordEdit");
    EXPECT_FALSE(required->isChecked());
    EXPECT_FALSE(password->isEnabled());
    required->click();
    // This must be asserted before any typing, because type() enables the edit itself and would
    // hide an edit that the checkbox failed to unlock.
    ASSERT_TRUE(password->isEnabled());

    // typed is what the user strikes and kept is what the edit holds afterwards; they differ only
    // where the edit drops a character.
    struct Case {
        QString typed;
        QString kept;
        QString banner;
    };
    const QString chars = QStringLiteral("Incorrect Password [4-12 characters and alphanumeric values only]");
    const QString tooLong = QStringLiteral("Password maximum character limit exceeded [max 12 char].");
    // The first two texts have five and four characters, so their length is allowed and the blank
    // or the exclamation mark alone causes the error. Twelve characters pass. The thirteenth is
    // accepted into the edit so that the error can be shown, and the fourteenth is dropped,
    // leaving "abcdefghijklm".
    const Case cases[] = {
        {"ab cd", "ab cd", chars},
        {"abc!", "abc!", chars},
        {"abcdefghijkl", "abcdefghijkl", ""},
        {"abcdefghijklm", "abcdefghijklm", tooLong},
        {"abcdefghijklmn", "abcdefghijklm", tooLong},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // type() appends at the end of the edit, so the text of the row before has to go first.
        password->clear();
        type(password, c.typed);
        QCoreApplication::processEvents();
        EXPECT_EQ(password->text(), c.kept);
        EXPECT_EQ(bannerText(dialog), c.banner);
        // bannerText() gives an empty string both for a hidden frame and for a shown frame without
        // text; this check tells the two apart.
        EXPECT_EQ(widget(dialog, "errorFrame")->isVisible(), !c.banner.isEmpty());
    }
    saveScreenshot(dialog, QStringLiteral("preferences_security_error"));

    // Thirteen characters cannot be saved; neither can too few.
    for (const auto &[text, message] : std::vector<std::pair<QString, QString>>{
             {"abcdefghijklm", tooLong}, {"abc", chars}, {"", QStringLiteral("Password cannot be empty")}}) {
        SCOPED_TRACE(text.toStdString());
        // setText() puts the whole text in at once instead of character by character, so the check
        // at Save is met with a finished value. "abc" is one short of the minimum of four, and the
        // empty text has a message of its own.
        password->setText(text);
        QCoreApplication::processEvents();
        button(dialog, "saveButton")->click();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(bannerText(dialog), message);
        EXPECT_EQ(labelText(dialog, "confirmationLabel"),
                  QStringLiteral("Security Tab has validation error.\n Please fix the issue and try again or cancel."));
        // The edit itself is marked as well, through a colour in its style sheet, apart from the
        // banner and the label.
        EXPECT_TRUE(password->styleSheet().contains(QLatin1String("#ee4b82")));
    }

    // With a connection error as well, both pages are named.
    button(dialog, "tabConnectionButton")->click();
    button(dialog, "connectionSelect")->click();
    // The slot is called by name with the item as its argument, standing in for a mouse click on
    // the second row. Caller and window share a thread, so the call is direct and its effects are
    // in place when it returns.
    QMetaObject::invokeMethod(dialog, "on_connectionListWidget_itemClicked",
                              Q_ARG(QListWidgetItem *, widget<QListWidget>(dialog, "connectionListWidget")->item(1)));
    // Zero lies just below the allowed range of 1 to 65535. The security error is still there from
    // the last pass of the loop, the empty password, so two pages are now in error.
    type(edit(dialog, "connectionPortEdit"), "0");
    // The label changes from the singular to the plural wording without another click on Save.
    EXPECT_EQ(labelText(dialog, "confirmationLabel"),
              QStringLiteral("Security Tab, Connection Tab have validation errors.\n Please fix the issues and try again or cancel."));
    // The label names both pages, but the banner speaks for the page being shown, here the
    // connection page.
    EXPECT_EQ(bannerText(dialog), QStringLiteral("Invalid Port Number [Range 1 to 65535]. "));
    EXPECT_EQ(widget(dialog, "confirmationLabel")->font().pointSize(), 12);
}

// Changes from two pages are made before a single Save, and both must arrive together in the body
// of one settings request.
TEST_F(PreferencesInMeeting, SaveSendsThePasswordAndConferenceSettingsInOneRequest)
{
    open();
    button(dialog, "tabConferenceSettings")->click();
    button(dialog, "muteAllCheckBox")->click();
    // One click here is expected to set several others: the two host boxes checked next and, in
    // the request, the roll call, the host-only flags and the exit tone, but not the entry tone.
    button(dialog, "nameRequestCheckBox")->click();
    // A name request announces names to the host on entry and exit.
    EXPECT_TRUE(button(dialog, "namesHostCheckBox")->isChecked());
    EXPECT_TRUE(button(dialog, "namesHostExit")->isChecked());
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::ConferencePage));
    button(dialog, "tabSecurityButton")->click();
    button(dialog, "requiredPasswordCheckBox")->click();
    // Eight letters and digits satisfy the limit of 4 to 12, so Save is not refused on account of
    // the password.
    type(edit(dialog, "securityPasswordEdit"), "Secret12");
    QCoreApplication::processEvents();
    button(dialog, "saveButton")->click();
    EXPECT_FALSE(dialog->isVisible());

    // The body is optional because Save may have sent nothing; the test has to stop there, since
    // every later check dereferences it.
    const std::optional<Json::Value> body = settingsBody();
    ASSERT_TRUE(body.has_value()) << "no settings request";
    EXPECT_TRUE((*body)["MuteAll"].asBool());
    EXPECT_EQ((*body)["RollCallOnInt"].asInt(), 1);
    EXPECT_TRUE((*body)["NameAnnounceHostOnly"].asBool());
    EXPECT_TRUE((*body)["ExitToneHostOnly"].asBool());
    EXPECT_TRUE((*body)["ExitToneOn"].asBool());
    EXPECT_FALSE((*body)["ToneOnEnter"].asBool());
    // The password goes enciphered with the meeting's public key (none from
    // the double), never in clear.
    EXPECT_EQ(body->toStyledString().find("Secret12"), std::string::npos);
    // A copy changed to lower case would slip past the search above, so that form is looked for
    // too.
    EXPECT_EQ(body->toStyledString().find("secret12"), std::string::npos);
}

// Both windows are children of the preferences window and are looked up by object name. The test
// follows each from opening to destruction and checks that the preferences window is left as it
// was.
TEST_F(PreferencesInMeeting, QuickTourAndLogReporterComeAndGoWithoutTouchingThePage)
{
    open();
    button(dialog, "tabMyProfileButton")->click();
    button(dialog, "quickTourShowNow")->click();
    QWidget *tour = dialog->findChild<QWidget *>(QStringLiteral("QuickTourDialog"));
    ASSERT_NE(tour, nullptr);
    EXPECT_TRUE(tour->isVisible());
    // The tour's own box follows the page and writes the key itself; the
    // page's box follows it without marking the page.
    auto *showOnStart = widget<QAbstractButton>(tour, "showMessageOnStartCheckBox");
    EXPECT_EQ(showOnStart->isChecked(), button(dialog, "profileShowQuickTourOnStartupChk")->isChecked());
    // The click goes to the tour's box, and the page's box must take the same state. Were the page
    // marked as changed, closing it would count as having unsaved changes.
    showOnStart->click();
    EXPECT_EQ(button(dialog, "profileShowQuickTourOnStartupChk")->isChecked(), showOnStart->isChecked());
    EXPECT_FALSE(dialog->isPageChanged(PreferencesDialog::ProfilePage));
    button(tour, "closeButton")->click();
    // A window closed with deleteLater() lives on until its DeferredDelete event is delivered,
    // which processEvents() does not do here. Sending those events at once makes the lookup below
    // reliable; the tour pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("QuickTourDialog")), nullptr);

    button(dialog, "tabAboutSettingButton")->click();
    button(dialog, "sendLogsButton")->click();
    QWidget *reporter = dialog->findChild<QWidget *>(QStringLiteral("CrashLogReporter"));
    ASSERT_NE(reporter, nullptr);
    EXPECT_TRUE(reporter->isVisible());
    saveScreenshot(dialog, QStringLiteral("preferences_about_in_meeting"));
    button(reporter, "cancelButton")->click();
    // As with the tour, the deletion is carried out now, so reporter is dangling from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("CrashLogReporter")), nullptr);
    EXPECT_EQ(visibleAlert(dialog), nullptr) << "a cancelled report shows no result";
    EXPECT_TRUE(dialog->isVisible());
}

// Each text is put in whole and judged at Save. An accepted text must close the window and reach
// the service unchanged, and a refused one must keep the window open with its message.
TEST_F(PreferencesInMeeting, CustomConferenceTextLimits)
{
    struct Case {
        const char *name;
        QString text;
        QString message; // empty: accepted
    };
    const QString tooLong = QStringLiteral("Conference Details maximum characters/new-lines limit exceeded");
    // The limit is not a plain length: 266 characters pass without a line feed, but 138 + 1 + 138
    // = 277 pass with one. Line feeds have their own limit of six, so the text with seven is
    // refused at only 15 characters. A single "<" is no tag and passes, while text made of blanks
    // counts as empty.
    const Case cases[] = {
        {"266 characters", QString(266, QLatin1Char('a')), ""},
        {"267 characters", QString(267, QLatin1Char('a')), tooLong},
        {"277 with one line feed", QString(138, QLatin1Char('a')) + "\n" + QString(138, QLatin1Char('b')), ""},
        {"278 with one line feed", QString(139, QLatin1Char('a')) + "\n" + QString(138, QLatin1Char('b')), tooLong},
        {"six line feeds", QStringLiteral("a\nb\nc\nd\ne\nf\ng"), ""},
        {"seven line feeds", QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh"), tooLong},
        {"only blanks", QStringLiteral("   \n  "), QStringLiteral("Conference Details cannot be empty")},
        {"a tag", QStringLiteral("dial <b>now</b>"),
         QStringLiteral("In Customize Service Detail HTML/XML injection is not allowed")},
        {"a lone less-than sign", QStringLiteral("1 < 2"), ""},
        {"blanks around the text are kept", QStringLiteral("  call 555  "), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted row closes the window, so every row opens it again and starts from the
        // stored state.
        open();
        button(dialog, "tabConferenceSettings")->click();
        // The click toggles the box and MuteAll is expected to be true in each accepted row, so
        // the box has to be clear whenever the window opens.
        button(dialog, "muteAllCheckBox")->click();
        button(dialog, "customConferenceSettings")->click();
        EXPECT_TRUE(widget(dialog, "customizeConferenceFrame")->isVisible());
        EXPECT_FALSE(widget(dialog, "myConferenceFrame")->isVisible());
        widget<QTextEdit>(dialog, "customTextEdit")->setPlainText(c.text);
        button(dialog, "saveButton")->click();
        if (c.message.isEmpty()) {
            EXPECT_FALSE(dialog->isVisible());
            const std::optional<Json::Value> body = settingsBody();
            ASSERT_TRUE(body.has_value());
            // The comparison is with the untrimmed text, so lost blanks or altered line feeds
            // would show here.
            EXPECT_EQ(QString::fromStdString((*body)["MeetingCustomInfo"].asString()), c.text);
            EXPECT_TRUE((*body)["MuteAll"].asBool());
            // The controller takes one settings request at a time: let this one end.
            QTest::qWait(300);
            // Without this, the next accepted row could find this row's request and pass or fail
            // on the wrong text.
            service.clearRequests();
        } else {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(bannerText(dialog), c.message);
            // Switching to the account's settings hides the banner; back shows it again.
            button(dialog, "myConferenceSetting")->click();
            EXPECT_FALSE(widget(dialog, "errorFrame")->isVisible());
            button(dialog, "customConferenceSettings")->click();
            EXPECT_TRUE(widget(dialog, "errorFrame")->isVisible());
        }
    }
}

} // namespace

namespace {

// Helpers for tests that change the device lists of the fake. Lists and stored device names have
// to be set before openAudioPage(), since the page picks up the stored choice as it opens.
class PreferencesDevicePage : public PreferencesInMeeting {
protected:
    // Computer audio has to be on, or the window would open on the conference page and the audio
    // tab would be hidden.
    void openAudioPage()
    {
        controller->setVOIPEnabled(true);
        open();
        ASSERT_TRUE(widget(dialog, "audioFrame")->isVisible());
    }
    // Runs the device check immediately, so a change to media.inputs or media.outputs shows in the
    // banner by the next line, with no waiting.
    void poll() { QMetaObject::invokeMethod(dialog, "on_audioDeviceStatus"); }
    // The slot name is built from the list's object name: "microphoneList" gives
    // "on_microphoneList_itemClicked". The row counts from 0 and must exist, because item()
    // returns null beyond the end.
    void pick(const char *list, int row)
    {
        auto *devices = widget<QListWidget>(dialog, list);
        ASSERT_GT(devices->count(), row);
        QMetaObject::invokeMethod(dialog, (QByteArray("on_") + list + "_itemClicked").constData(),
                                  Q_ARG(QListWidgetItem *, devices->item(row)));
    }
};

TEST_F(PreferencesDevicePage, MissingDevicesAreReportedAndAPickIsStoredAtSave)
{
    const QString longName = QStringLiteral("USB Audio Device with a name far wider than the list can show (hw:3,0)");
    media.inputs = {{"Built-in Microphone", 2, 0, 48000}, {longName, 1, 0, 48000}};
    media.outputs = {{"Built-in Speakers", 0, 2, 48000}};
    // The stored names match devices in the lists, so the page starts without an error and each
    // later banner comes from a step of the table.
    store("MicDevName", "Built-in Microphone");
    store("SpkDevName", "Built-in Speakers");
    openAudioPage();
    EXPECT_EQ(button(dialog, "microphonePushButton")->text(), QStringLiteral("Built-in Microphone"));
    poll();
    EXPECT_EQ(bannerText(dialog), QString());

    struct Step {
        const char *name;
        QList<PreferencesMediaLink::AudioDevice> inputs, outputs;
        QString banner;
    };
    // These are copies, because the loop overwrites the lists in media and the last step needs the
    // full ones again.
    const auto mic = media.inputs;
    const auto spk = media.outputs;
    // The wording depends on what is left. In the first step another microphone remains, so only
    // the selected one is reported missing; with an empty list none is available. When both lists
    // are empty one message covers both, and the banner clears once all devices are back.
    const Step steps[] = {
        {"the chosen microphone unplugged", {mic[1]}, spk, "Selected Microphone is not available"},
        {"the microphone back, the speaker gone", mic, {}, "No Speaker is available"},
        {"the microphone gone as well", {}, {}, "No microphone and speaker is available"},
        {"all back", mic, spk, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        media.inputs = s.inputs;
        media.outputs = s.outputs;
        poll();
        EXPECT_EQ(bannerText(dialog), s.banner);
    }
    saveScreenshot(dialog, QStringLiteral("preferences_audio_devices"));

    // The long name is shown elided but stored and looked up whole.
    button(dialog, "downArrowMic")->click();
    ASSERT_TRUE(widget(dialog, "microphoneList")->isVisible());
    // Row 1 is the device with the long name, present again since the last step restored both
    // lists.
    pick("microphoneList", 1);
    EXPECT_NE(button(dialog, "microphonePushButton")->text(), longName);
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::AudioPage));
    button(dialog, "saveButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stored("MicDevName").toString(), longName);
    EXPECT_EQ(media.capture, 1);
    EXPECT_EQ(media.playback, 0);
}

// The stored microphone is not in the device list, which is an error before the user touches
// anything, and it blocks the saving of an unrelated option on the same page.
TEST_F(PreferencesDevicePage, SaveIsRefusedWhileAMicrophoneErrorShows)
{
    media.inputs = {{"Built-in Microphone", 2, 0, 48000}};
    media.outputs = {{"Built-in Speakers", 0, 2, 48000}};
    store("MicDevName", "Gone Microphone");
    store("SpkDevName", "Built-in Speakers");
    openAudioPage();
    poll();
    EXPECT_EQ(bannerText(dialog), QStringLiteral("Selected Microphone is not available"));
    button(dialog, "rememberAVSetting")->click();
    button(dialog, "saveButton")->click();
    EXPECT_TRUE(dialog->isVisible());
    // A refused Save must write nothing: the box was clicked, yet the key still reads false, as a
    // key that was never stored also would.
    EXPECT_FALSE(stored("RememberAudioDevice").toBool());
    EXPECT_EQ(labelText(dialog, "confirmationLabel"),
              QStringLiteral("Audio-Video Settings Tab has validation error.\n Please fix the issue and try again or cancel."));
}

TEST_F(PreferencesDevicePage, TheMicrophoneBarMovesWithTheTone)
{
    // The name is that of the ALSA device defined by writeToneSoundCard(), whose capture side
    // plays a recorded tone. The level therefore does not depend on a real microphone or on noise
    // in the room.
    media.inputs = {{"kctone", 2, 0, 48000}};
    media.outputs = {{"kctone", 0, 2, 48000}};
    store("MicDevName", "kctone");
    store("SpkDevName", "kctone");
    openAudioPage();
    QWidget *bar = widget(dialog, "microphoneLevel");
    // The level arrives while events are being handled, so the test waits up to five seconds for
    // the picture instead of checking once. On failure the last style sheet is printed.
    EXPECT_TRUE(waitUntil([&] { return bar->styleSheet().contains(QLatin1String("sound_test_300px_5.png")); }, 5000))
        << bar->styleSheet().toStdString();
    saveScreenshot(dialog, QStringLiteral("preferences_microphone_level"));
}

TEST_F(PreferencesDevicePage, PlayTogglesTheSpeakerTest)
{
    media.outputs = {{"Built-in Speakers", 0, 2, 48000}};
    openAudioPage();
    QAbstractButton *play = button(dialog, "playButton");
    // A disabled button ignores click(), so the button is enabled by hand to test the toggle
    // alone.
    play->setEnabled(true);
    play->click();
    // The tooltip and the icon name what the next click will do: "Stop" while the test sound
    // plays, "Play" once it has been stopped.
    EXPECT_EQ(play->toolTip(), QStringLiteral("Stop"));
    EXPECT_TRUE(play->styleSheet().contains(QLatin1String("ic_stop_test_dark.png")));
    play->click();
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
    EXPECT_TRUE(play->styleSheet().contains(QLatin1String("ic_play_test_dark.png")));
}

// Tests of the camera preview for a video account. The flag is set in the constructor, which runs
// before SetUp().
class PreferencesCameraPreview : public PreferencesInMeeting {
protected:
    PreferencesCameraPreview() { videoAccount = true; }

    void openVideoPage()
    {
        media.cameras = {{"Desk Camera", "cam-1"}, {"Room Camera", "cam-2"}};
        // The preview camera and the streaming camera are both stored as cam-1; the first test
        // relies on their being the same.
        store("CameraID", "cam-1");
        store("CameraName", "Desk Camera");
        store("StreamingCameraID", "cam-1");
        open();
        ASSERT_TRUE(widget(dialog, "audioFrame")->isVisible());
    }
    void frame()
    {
        // One zeroed frame of 64 by 36 pixels at 4 bytes each, 9216 bytes. The deleter is needed
        // because QSharedPointer would otherwise use plain delete on an array.
        QSharedPointer<unsigned char> pixels(new unsigned char[64 * 36 * 4](), [](unsigned char *p) { delete[] p; });
        QMetaObject::invokeMethod(dialog, "on_displayFrame", Q_ARG(QSharedPointer<unsigned char>, pixels),
                                  Q_ARG(QSharedPointer<unsigned char>, pixels), Q_ARG(int, 64), Q_ARG(int, 36));
    }
};

// The signals of the two cameras are told apart here: a failed start of the preview camera is
// ignored while the stream camera supplies the picture, but an invalid format stops the capture
// and shows an error.
TEST_F(PreferencesCameraPreview, TheStreamCameraFeedsThePreviewAndItsFailureIsShownUntilAFrame)
{
    openVideoPage();
    EXPECT_EQ(button(dialog, "tabAudioSetup")->toolTip(), QStringLiteral("Video Setup"));
    // With the audio controls hidden, the camera controls move up into their place, hence the
    // fixed positions.
    EXPECT_TRUE(widget(dialog, "microphonePushButton")->isHidden());
    EXPECT_EQ(widget(dialog, "cameraPushButton")->y(), 30);
    EXPECT_EQ(widget(dialog, "bgrpFrame")->y(), 155);
    EXPECT_EQ(button(dialog, "cameraPushButton")->text(), QStringLiteral("Desk Camera"));
    // Preview and stream name the same camera: the stream camera captures.
    EXPECT_EQ(media.calls, QStringList{"initCameraCapture"});
    EXPECT_TRUE(widget(dialog, "cameraStartingLabel")->isVisible());

    QMetaObject::invokeMethod(dialog, "on_cameraPreviewCaptureStartComplete", Q_ARG(bool, false));
    EXPECT_EQ(bannerText(dialog), QString()) << "the preview camera's signal does not concern this preview";
    QMetaObject::invokeMethod(dialog, "on_invalidCameraFormat");
    EXPECT_EQ(bannerText(dialog), QStringLiteral("Selected camera is not supported"));
    EXPECT_TRUE(media.calls.contains("stopCameraCapture"));
    saveScreenshot(dialog, QStringLiteral("preferences_camera_error"));
    // An arriving frame proves that the camera works, so it alone must clear the error and the
    // placeholder, without a new pick.
    frame();
    EXPECT_EQ(bannerText(dialog), QString());
    EXPECT_TRUE(widget(dialog, "noCameraLabel")->isHidden());
}

TEST_F(PreferencesCameraPreview, PickingAnotherCameraMovesThePreviewAndSaveMovesASentStream)
{
    // This must be set before the page opens, because it decides whether opening starts a capture
    // of its own.
    media.videoStarted = true;
    openVideoPage();
    EXPECT_TRUE(media.calls.isEmpty()) << "a sent stream already shows its frames";
    button(dialog, "downloadArrowCamera")->click();
    QMetaObject::invokeMethod(dialog, "on_cameraList_itemClicked",
                              Q_ARG(QListWidgetItem *, widget<QListWidget>(dialog, "cameraList")->item(1)));
    // The preview choice is stored at the pick itself, before Save; the camera of the stream
    // follows only when saving.
    EXPECT_EQ(stored("PreviewCameraID").toString(), QStringLiteral("cam-2"));
    EXPECT_EQ(media.calls, QStringList{"initCameraPreviewCapture"});
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::VideoPage));
    // The list is emptied so that the checks below see only what Save causes.
    media.calls.clear();
    button(dialog, "saveButton")->click();
    EXPECT_EQ(stored("CameraID").toString(), QStringLiteral("cam-2"));
    // As video is being sent, Save has to move the streaming camera along with the chosen one,
    // from cam-1 to cam-2.
    EXPECT_EQ(stored("StreamingCameraID").toString(), QStringLiteral("cam-2"));
    // The preview camera stops (waited for) before the stream moves.
    ASSERT_GE(media.calls.size(), 2);
    EXPECT_EQ(media.calls[0], QStringLiteral("stopCameraPreviewCapture(wait)"));
    EXPECT_TRUE(media.calls.contains("updateCameraCaptureSettings"));
    // The background was not touched, so Save must not send its settings again.
    EXPECT_FALSE(media.calls.contains("changeBackgroundReplacementSettings"));
}

} // namespace
