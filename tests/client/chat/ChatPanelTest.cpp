// The chat panel: the merged participant list from meeting-details fixtures,
// the toast stack, limits and hostile peers offline; then two programs' worth
// of chat against the real libtandrel.so, the conference-service and
// realtime-database doubles, with the second participant in its own process.

#include "ChatDialog.h"
#include "AlertDialog.h"
#include "ChatSharingSeam.h"
#include "ChatText.h"
#include "CustomTextEdit.h"
#include "PeerProcess.h"
#include "RealtimeSessionFixture.h"
#include "ToastDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

// GoogleTest finds PrintTo() through the namespace of its argument. These overloads must therefore
// stand in the namespace Qt was built with, if it has one; the two macros open and close it. They
// make a failed comparison print readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) { *out << text.toStdString(); }
inline void PrintTo(const QStringList &list, std::ostream *out) { *out << list.join(", ").toStdString(); }
QT_END_NAMESPACE

using namespace session_test;
using kc::testing::MeetingParticipantData;
using kc::testing::MeetingServerEntry;
using kc::testing::PeerProcess;
using kc::testing::RealtimeDb;

// Gives the tests a way to the panel's toast functions, which they call directly so that no chat
// event has to be produced first.
class ChatDialogTestAccess {
public:
    static int chatToastHeight(const QString &text) { return ChatDialog::chatToastHeight(text); }
    static void showMessageToast(ChatDialog &panel, const std::string &type, const std::string &name)
    {
        ReceivedMessage m;
        m.MessageType = type;
        m.ParticipantName = name;
        m.ParticipantID = "9";
        m.Message = "hi";
        panel.showMessageToast(m);
    }
    // Positions count from 1 at the bottom of the stack. An empty position gives 0, so a test can
    // compare the result without checking for null.
    static int toastType(ChatDialog &panel, int position)
    {
        ToastDialog *t = panel.toastAtPosition(position);
        return t ? t->getToastType() : 0;
    }
};

namespace {

// These three values are used on both sides: the service double hands them out or expects them,
// and the peer program gets them on its command line. A value changed on one side alone would keep
// the two programs apart.
const char kToken[] = "chat-token";
const char kPubKey[] = "pub-c-panel";
const char kSubKey[] = "sub-c-panel";

// A participant who joined through the web. PIN 0 means there is none to match a phone leg with.
MeetingParticipant web(int id, const std::string &first, int pin, const std::string &role = "Attendee")
{
    MeetingParticipant m;
    m.MeetingParticipantID = id;
    m.FirstName = first;
    m.Role = role;
    m.AttendeePin = pin;
    return m;
}

// A phone leg, built on web(), so the id here is that of the leg, such as 501, and not a meeting
// participant's. The default PIN state of 2 is the one that lets a leg be joined when PINs are
// enabled.
MeetingParticipant phone(int id, const std::string &first, int pin, int pinState = 2,
                         const std::string &role = "ConferenceAttendee")
{
    MeetingParticipant c = web(id, first, pin, role);
    c.AttendeePinState = pinState;
    c.CallingPartyNumber = "+15550100";
    return c;
}

// A controller whose chat has no engine: the offline tests drive the panel's slots.
struct OfflinePanel {
    OfflinePanel()
    {
        // Must come before the panel is built, so that the panel finds a chat without engine
        // functions from the start.
        controller.chatOperations()->chatInterface()->setExports({});
        panel = std::make_unique<ChatDialog>(nullptr, &controller);
    }
    // Declared before the panel, which holds a pointer to it: members are destroyed in reverse
    // order, so the panel goes first.
    KelmoraConference controller;
    std::unique_ptr<ChatDialog> panel;
};

void saveShot(QWidget &widget, const char *name)
{
    const QString folder = QStringLiteral(KC_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    // Gives the event loop time to lay out and paint before the picture is taken. The picture is
    // for people to look at: a failed save does not fail the test.
    QTest::qWait(300);
    widget.grab().save(folder + "/" + name + ".png");
}

// The label shows `text` character for character: laid out as plain text it
// is as wide as the text itself, while markup would shrink to what it renders.
void expectShownLiterally(QLabel *label, const QString &text)
{
    // Applies the style to the label first, because a style can change the font, and the width
    // below is measured with that font.
    label->ensurePolished();
    EXPECT_EQ(label->text(), text);
    // For "<b>Eve</b>" plain text needs the width of ten characters, while rendered markup would
    // need only that of "Eve". The 2 pixels allow for rounding.
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(text) - 2)
        << text.toStdString() << " was laid out as markup";
}

// One text for each row, as name, type and meeting id: "Ann:2:11" is Ann with type 2 and meeting
// id 11. A whole list can then be compared at once, order included.
QStringList rows(ParticipantListModel &model)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i) {
        const Conf_Meeting_Participant p = model.getParticipant(i);
        names << QString("%1:%2:%3").arg(p.participantName).arg(p.participantType).arg(p.meetingParticipantID);
    }
    return names;
}

} // namespace

TEST(ChatPanelOffline, MergesMeetingAndPhoneParticipants)
{
    struct Case {
        const char *what;
        std::vector<MeetingParticipant> meeting, phones;
        bool pinEnabled;
        QStringList expected;
    };
    // In the first two cases Ann's web entry and her phone leg share PIN 77. Joined, they become
    // one row of type 2 that keeps the meeting id 11. With PINs enabled and state 1 they are not
    // joined, and the leg gets no row of its own. The host's leg is joined by its role although
    // the PINs 0 and 5 differ. A role in lower case is not recognised, so that leg becomes a type
    // 1 row, named by its number because it has no first name.
    const std::vector<Case> cases = {
        {"pin match joins the legs", {web(10, "Host", 0, "Host"), web(11, "Ann", 77)}, {phone(501, "Ann", 77)}, false,
         {"Host:0:10", "All Participants:0:0", "Ann:2:11"}},
        {"pin needs state 2 when enabled", {web(10, "Host", 0, "Host"), web(11, "Ann", 77)},
         {phone(501, "Ann", 77, 1)}, true, {"Host:0:10", "All Participants:0:0", "Ann:0:11"}},
        {"host leg by role", {web(10, "Host", 0, "Host")}, {phone(502, "", 5, 2, "ConferenceHost")}, false,
         {"Host:2:10", "All Participants:0:0"}},
        {"role case differs: no merge, own phone row", {web(10, "Host", 0, "Host")},
         {phone(502, "", 5, 2, "conferencehost")}, false, {"Host:0:10", "All Participants:0:0", "+15550100:1:1"}},
        {"web call is no phone row", {web(10, "Host", 0, "Host")},
         {[] { auto c = phone(503, "Web", 9); c.WebCall = true; return c; }()}, false,
         {"Host:0:10", "All Participants:0:0"}},
        {"unlisted roles stay out", {web(10, "Host", 0, "Host"), web(12, "Rec", 0, "ScreenRecorder")}, {}, false,
         {"Host:0:10", "All Participants:0:0"}},
    };
    for (const Case &c : cases) {
        // A new panel for each case, because a panel compares a poll with the participants it
        // already lists.
        OfflinePanel offline;
        ConferenceInfo info;
        info.MeetingParticipants = c.meeting;
        info.WebParticipantsByID = c.phones;
        info.IsAttendeePinEnabled = c.pinEnabled;
        // The phone conference counts as running just in the cases that have phone legs.
        info.IsRunning = !c.phones.empty();
        offline.panel->on_UpdateMeetingDetails(&info);
        EXPECT_EQ(rows(offline.panel->participants()), c.expected) << c.what;
        // The "All Participants" row is an entry to choose, not a person, so the count is one less
        // than the rows.
        EXPECT_EQ(offline.controller.participantCount(), c.expected.size() - 1) << c.what;
    }
}

TEST(ChatPanelOffline, JoinsLeavesAndHandsOnLaterPolls)
{
    OfflinePanel offline;
    ChatDialog &panel = *offline.panel;
    QSignalSpy joins(&panel, &ChatDialog::sig_newParticipantJoin);
    QSignalSpy leaves(&panel, &ChatDialog::sig_participantLeave);
    ConferenceInfo info;
    info.MeetingParticipants = {web(10, "Host", 0, "Host"), web(11, "Ann", 0)};
    panel.on_UpdateMeetingDetails(&info);
    // The host and Ann are each reported as a join; the "All Participants" row is not.
    EXPECT_EQ(joins.count(), 2);
    // The panel is hidden: Ann raised a joined toast, which Bob's join turns
    // into the several-joined one.
    EXPECT_EQ(ChatDialogTestAccess::toastType(panel, 1), 1);
    // The same record is extended and handed in again, as a later poll would bring the full list.
    // The panel must find the one new name itself.
    info.MeetingParticipants.push_back(web(12, "Bob", 0));
    panel.on_UpdateMeetingDetails(&info);
    EXPECT_EQ(rows(panel.participants()), QStringList({"Host:0:10", "All Participants:0:0", "Ann:0:11", "Bob:0:12"}));
    // Bob's join changes the toast that is already up, so there is still one, whose type goes from
    // 1 (joined) to 2 (several joined).
    EXPECT_EQ(panel.shownToastCount(), 1);
    EXPECT_EQ(ChatDialogTestAccess::toastType(panel, 1), 2);
    // Ann raises her hand; Bob leaves.
    info.MeetingParticipants[1].HandRaised = true;
    // Bob stays in the list with a leave time set. That time, not his absence, tells the panel
    // that he has gone.
    info.MeetingParticipants[2].LeaveTime = "2026-12-26T10:00:00";
    panel.on_UpdateMeetingDetails(&info);
    EXPECT_EQ(leaves.count(), 1);
    EXPECT_EQ(rows(panel.participants()), QStringList({"Host:0:10", "All Participants:0:0", "Ann:0:11"}));
    // The newest toast is at position 1, and type 5 is the one for a raised hand.
    EXPECT_EQ(ChatDialogTestAccess::toastType(panel, 1), 5);
    // Row 2 is Ann, after the host and "All Participants".
    EXPECT_TRUE(panel.participants().getParticipant(2).m_isHandRaised);
}

TEST(ChatPanelOffline, ToastStackKeepsFourNewestAtTheBottom)
{
    struct Height {
        QString text;
        int expected;
    };
    // Widths depend on the fonts installed, so the test measures with this font and does not rely
    // on a fixed number of letters.
    QFont font("ArialMT");
    font.setPointSize(7);
    font.setItalic(true);
    const QFontMetrics metrics(font);
    QString narrow = "i";
    // Ends with the longest row of letters still under 130 pixels, which must fit one line. One
    // more letter could come to exactly 130, so the check for a second line adds two.
    while (metrics.horizontalAdvance(narrow + "i") < 130)
        narrow += "i";
    EXPECT_EQ(ChatDialogTestAccess::chatToastHeight(narrow), 52);
    EXPECT_EQ(ChatDialogTestAccess::chatToastHeight(narrow + "ii"), 61);
    EXPECT_EQ(ChatDialogTestAccess::chatToastHeight("a\nb"), 61);
    // Each further line adds 9 to the height: 52 for one line, 61 for two and 70 for three.
    EXPECT_EQ(ChatDialogTestAccess::chatToastHeight("a\nb\nc"), 70);

    OfflinePanel offline;
    ChatDialog &panel = *offline.panel;
    for (const char *name : {"one", "two", "three", "four"})
        ChatDialogTestAccess::showMessageToast(panel, "Text", name);
    EXPECT_EQ(panel.shownToastCount(), 4);
    // Position 4 is the top of the full stack and holds the first toast. The pointer is kept for
    // comparison alone, since the toast may be gone after the next message.
    ToastDialog *oldest = panel.toastAtPosition(4);
    // A fifth message pushes out the oldest toast instead of making the stack higher. The new one
    // takes position 1, with type 4 for a file.
    ChatDialogTestAccess::showMessageToast(panel, "File", "five.txt");
    EXPECT_EQ(panel.shownToastCount(), 4);
    EXPECT_NE(panel.toastAtPosition(4), oldest);
    EXPECT_EQ(ChatDialogTestAccess::toastType(panel, 1), 4);
    // Screen coordinates grow downwards, so a higher position must have a smaller y.
    for (int p = 1; p < 4; ++p)
        EXPECT_LT(panel.toastAtPosition(p + 1)->y(), panel.toastAtPosition(p)->y()) << p;
    // The bottom toast closes: the others move down to close the gap.
    ToastDialog *second = panel.toastAtPosition(2);
    panel.toastAtPosition(1)->closeToast();
    EXPECT_EQ(panel.shownToastCount(), 3);
    // The toast that was second is now first: the same object has moved down, no new one was made.
    EXPECT_EQ(panel.toastAtPosition(1), second);
    // A message of another type raises nothing.
    ChatDialogTestAccess::showMessageToast(panel, "ControlEvent", "x");
    EXPECT_EQ(panel.shownToastCount(), 3);
    panel.on_destroyAllToastMessages();
    EXPECT_EQ(panel.shownToastCount(), 0);
}

TEST(ChatPanelOffline, LimitsAndHostilePeers)
{
    OfflinePanel offline;
    ChatDialog &panel = *offline.panel;
    CustomTextEdit *edit = panel.form()->chatEditBox;
    // 10240 characters after trimming are sent; one more is refused and kept.
    edit->setPlainText("  " + QString(10240, 'a') + "  ");
    panel.on_sendMessageButton_clicked();
    // Key 0 is the public conversation. The text typed was 10244 characters long with its four
    // blanks, so its arrival shows that the limit of 10240 is checked after trimming.
    EXPECT_EQ(panel.conversationStore().value(0).size(), 1u);
    edit->setPlainText(QString(10241, 'a'));
    // The alert is modal, so the click does not return until it is closed. The timer is therefore
    // started first; it fires inside the alert's own event loop, collects the label texts and
    // accepts the dialog.
    const QString alertText = [&] {
        QString seen;
        QTimer::singleShot(100, [&seen] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                for (QLabel *label : modal->findChildren<QLabel *>())
                    seen += label->text();
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->accept();
            }
        });
        panel.on_sendMessageButton_clicked();
        return seen;
    }();
    EXPECT_TRUE(alertText.contains("Message is too long.")) << alertText.toStdString();
    // The refused text stays in the input, so the user can shorten it.
    EXPECT_EQ(edit->toPlainText().size(), 10241);

    // Received: escaped, links anchored; a withdrawal by someone else is ignored.
    ChatEventRecord record;
    // A file share from participant 21 to everyone, which puts it in conversation 0. The name
    // carries markup and the file name a path, both used as they come from a peer.
    ReceivedMessage shared;
    shared.ParticipantID = "21";
    shared.ParticipantName = "<b>Eve</b>";
    shared.MessageType = "File";
    shared.Message = "File Shared";
    shared.FileID = "F-9";
    shared.FileName = "../../.bashrc";
    shared.Recipients = {"All"};
    shared.TimeStamp = 1000;
    // Same file id, but sent by participant 22. Only the sender differs from a real withdrawal by
    // the one who shared the file.
    ReceivedMessage forged = shared;
    forged.ParticipantID = "22";
    forged.Message = "File UnShared";
    forged.TimeStamp = 2000;
    ReceivedMessage text = shared;
    text.MessageType = "Text";
    text.Message = "<img src=http://evil/x.png> http://a.b/'x";
    // Far enough after 1000 for the text to get an entry of its own, which is looked up below
    // under this time stamp.
    text.TimeStamp = 600000;
    record.messages = {shared, forged, text};
    panel.displayReceivedChatMessage(&record);
    // value() returns a copy, kept alive here by the reference, so it must be taken after the
    // records were shown.
    const auto &store = panel.conversationStore().value(0);
    // The file is still stored under its own time stamp, so the withdrawal from participant 22 had
    // no effect.
    ASSERT_EQ(store.count(1000), 1u) << "a forged withdrawal removed the file";
    // Escaping comes before the search for links: the first link's text therefore ends in "&gt;",
    // which was a ">" when it was sent. The tag itself arrives as "&lt;img" and shows as text.
    EXPECT_EQ(store.at(600000).messageText.toStdString(),
              "&lt;img src=" + ChatText::convertLinks("http://evil/x.png&gt;", false).toStdString() + " " +
                  ChatText::convertLinks("http://a.b/'x", false).toStdString());
    // A peer's file name never leaves the backup folder.
    EXPECT_EQ(ChatDialog::backupPathFor("../../.bashrc"), ChatDialog::backupFolder() + "/.bashrc");
    // These names leave no file name to save under; the last part of "a/.." is again "..". The
    // answer is an empty path, not the folder itself.
    for (const char *bad : {"", ".", "..", "a/.."})
        EXPECT_TRUE(ChatDialog::backupPathFor(bad).isEmpty()) << bad;

    // A peer's name or number heads the open conversation as typed.
    for (const QString &name : {QStringLiteral("<b>Eve</b>"), QStringLiteral("<img src=http://evil/x.png>Eve")}) {
        SCOPED_TRACE(name.toStdString());
        // The three ways to choose a conversation, by web, phone and webcast participant, set the
        // same label, so each one is checked for both names.
        panel.participantDidSelect(21, name, true);
        expectShownLiterally(panel.form()->selectedParticipantName, name);
        panel.phoneParticipantDidSelect(501, name);
        expectShownLiterally(panel.form()->selectedParticipantName, name);
        panel.webcastParticipantDidSelect(601, name);
        expectShownLiterally(panel.form()->selectedParticipantName, name);
    }
}

namespace {

// Asks the list view for the item of a row. The view creates items as it needs them, so null is
// normal for a while and callers poll until it is gone. A list that cannot be found gives null as
// well.
QQuickItem *rowItem(QQuickWidget *view, const char *listName, int row)
{
    QObject *list = view->rootObject()->findChild<QObject *>(listName);
    QQuickItem *item = nullptr;
    if (list)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// A missing item or child gives an invalid value, which reads as empty text, 0 or false. The
// comparison then fails and the test does not crash.
QVariant childProperty(QQuickItem *item, const char *name, const char *property)
{
    QObject *child = item ? item->findChild<QObject *>(name) : nullptr;
    return child ? child->property(property) : QVariant();
}

} // namespace

TEST(ChatPanelOffline, ViewsShowRowsMenusAndDelegates)
{
    OfflinePanel offline;
    ChatDialog &panel = *offline.panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ConferenceInfo info;
    info.IsRunning = true;
    info.MeetingParticipants = {web(10, "Host", 0, "Host")};
    // Without a first name the caller must be listed by the phone number.
    MeetingParticipant caller = phone(501, "", 44);
    caller.HandRaised = true;
    info.WebParticipantsByID = {caller};
    panel.on_UpdateMeetingDetails(&info);
    QQuickWidget *people = panel.participantView();
    // Row 2 is the last one, after the host and "All Participants". Once its item exists, the rows
    // can be examined.
    ASSERT_TRUE(waitUntil([&] { return rowItem(people, "participantList", 2) != nullptr; }, 3000));
    // The number in brackets counts people: three rows less the "All Participants" row itself.
    EXPECT_EQ(childProperty(rowItem(people, "participantList", 1), "nameText", "text").toString(), "All Participants (2)");
    EXPECT_EQ(childProperty(rowItem(people, "participantList", 2), "nameText", "text").toString(), "+15550100");
    EXPECT_TRUE(childProperty(rowItem(people, "participantList", 2), "handIcon", "visible").toBool());
    // The phone caller's menu: lower hand, mute and remove, 82 wide.
    people->rootObject()->setProperty("selectedRemoteParticipantID", 501);
    EXPECT_EQ(childProperty(rowItem(people, "participantList", 2), "optionsMenu", "width").toInt(), 82);
    saveShot(panel, "chat_panel_menu");

    // Conversation: a received text with a long name, the user's own text, a finished file.
    ChatEventRecord record;
    ReceivedMessage text;
    text.ParticipantID = "21";
    text.ParticipantName = "Abcdefghijklmnopqrstu"; // 21 characters
    text.MessageType = "Text";
    text.Message = "see www.example.com:8080/x";
    text.Recipients = {"All"};
    text.TimeStamp = 1000;
    text.TimeText = "10:00 AM";
    ReceivedMessage file = text;
    file.MessageType = "File";
    file.Message = "File Shared";
    file.FileID = "F-1";
    file.FileName = "notes.txt";
    file.FileSize = 1536;
    // Long after the first message, so the two make separate rows.
    file.TimeStamp = 900000;
    record.messages = {text, file};
    panel.displayReceivedChatMessage(&record);
    FileShareStatus done;
    // The status names no message, just the file id, and this must be the id of the message above
    // for its row to change.
    done.fileId = "F-1";
    done.statusKind = FILE_STATUS_UPLOADED;
    panel.on_fileStatusReceived(&done);
    QQuickWidget *chat = panel.conversationView();
    ASSERT_TRUE(waitUntil([&] { return rowItem(chat, "chatList", 1) != nullptr; }, 3000));
    QQuickItem *first = rowItem(chat, "chatList", 0);
    EXPECT_EQ(first->x(), 15);
    // A name of 21 characters is cut to its first 15, followed by "... " and the time.
    EXPECT_EQ(childProperty(first, "headerText", "text").toString(), "Abcdefghijklmno... ,10:00 AM");
    EXPECT_TRUE(childProperty(first, "messageBody", "text").toString().contains("href"));
    // 1536 / 1024 = 1.5, shown with two decimals.
    EXPECT_EQ(childProperty(rowItem(chat, "chatList", 1), "sizeText", "text").toString(), "1.50 KB");
    // The folder appears once the upload is reported as finished, which the status record above
    // did.
    EXPECT_TRUE(childProperty(rowItem(chat, "chatList", 1), "folderIcon", "visible").toBool());
    saveShot(panel, "chat_panel_received_file");
}

namespace {

// The sharing UI's side as the panel sees it: answers and what it was asked.
class FakeSharingSeam : public ChatSharingSeam {
public:
    // Plain objects for the panel to connect to. The test raises no signals from them and calls
    // the panel's slots directly.
    QObject remote, role;
    // What the panel asked for, in order, as short texts such as "pass 14". Calls without
    // influence on the test are not recorded.
    QStringList asked;
    bool videoStarted = false;
    // The answer to a request for remote control. The test sets 0 to act as if no share were
    // running.
    int startAnswer = 2;
    QObject *remoteControlSignals() override { return &remote; }
    QObject *presenterRoleSignals() override { return &role; }
    int remoteControlStart(const QString &id) override { asked << "start " + id; return startAnswer; }
    void remoteControlRequestCancel() override { asked << "cancel"; }
    void remoteControlInit() override { asked << "init"; }
    void setRemoteControlState(int state) override { asked << QString("state %1").arg(state); }
    int passPresenterRole(const QString &id) override { asked << "pass " + id; return 2; }
    void presenterRoleRequestCancel() override { asked << "role cancel"; }
    void presenterRoleInit() override { asked << "role init"; }
    bool isPresenterRolePassed() const override { return false; }
    bool isScreenShareActive() const override { return false; }
    bool isVideoStarted() const override { return videoStarted; }
    void setScreenSharingStatus(bool) override {}
    void displayToastForSharePresenterRole() override { asked << "share toast"; }
    void displayToastForRemoteControl() override { asked << "remote toast"; }
    void emitVideoCallStarted() override {}
    void handlePresenterRoleOnVideo(const QString &) override {}
    void revokePresenterRole(bool) override {}
    void setCursorHidden(bool hidden) override { asked << QString("cursor %1").arg(hidden); }
    // No progress window is offered, so the panel must manage with null.
    QWidget *createRemoteProgressWindow(const QString &, const QString &) override { return nullptr; }
};

// Finds a prompt by the exact text of one of its labels, including line breaks and trailing
// blanks. A prompt that is hidden but not yet deleted does not count as shown.
AlertDialog *visibleAlert(const QString &text)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertDialog *>(top))
            if (alert->isVisible())
                for (QLabel *label : alert->findChildren<QLabel *>())
                    if (label->text() == text)
                        return alert;
    return nullptr;
}

} // namespace

TEST(ChatPanelOffline, PromptsFollowTheStateMachinesAndTheHostActs)
{
    // Sends the screen-share log to the recorder, where the removals further down are looked up:
    // with no engine loaded, the log is the evidence that they were asked for.
    MeetingInterface::setScreenShareLog(&LogLines::record);
    FakeSharingSeam seam; // outlives the panel, as the sharing UI does
    OfflinePanel offline;
    ChatDialog &panel = *offline.panel;
    panel.setSharingSeam(&seam);
    // Closing the request prompt cancels the request.
    panel.on_remoteControlRequestDialog();
    AlertDialog *request = visibleAlert("Requesting Remote Control \nSession. Please wait... ");
    ASSERT_TRUE(request);
    // reject() is also what a QDialog does when the user closes it or presses Escape.
    request->reject();
    EXPECT_TRUE(seam.asked.contains("cancel"));
    // The accepted prompt stays until the state machine closes it.
    panel.on_displayAcceptToast();
    ASSERT_TRUE(visibleAlert("Remote control passed on.\n(Press Esc to regain control)"));
    panel.on_closeRemoteControlAcceptDialog();
    // Lets the event loop run, in case the prompt is closed or deleted a moment later.
    QTest::qWait(50);
    EXPECT_FALSE(visibleAlert("Remote control passed on.\n(Press Esc to regain control)"));
    // The returned prompt shows the cursor first.
    panel.on_presenterRoleStopDialog();
    // "cursor 0" records setCursorHidden(false): the pointer must be visible before the user can
    // press the button.
    EXPECT_TRUE(seam.asked.contains("cursor 0"));
    panel.on_presenterStopButtonPressed();
    // With the camera video running, revoking shows no prompt in the panel.
    seam.videoStarted = true;
    // While video is running, the panel passes the matter on by this signal, and the check below
    // finds no prompt of its own.
    QSignalSpy stopping(&panel, &ChatDialog::sig_displayPresenterRoleStopping);
    panel.on_passingPresenterRoleStoppingDialog();
    EXPECT_EQ(stopping.count(), 1);
    EXPECT_FALSE(visibleAlert("Revoking Presenter Role.\nPlease wait... "));
    // No share running: the remote-control choice raises the toast instead.
    seam.startAnswer = 0;
    panel.remoteParticipantDidSelect(12);
    EXPECT_TRUE(seam.asked.contains("remote toast"));
    // Docked in the video window, unhide leaves the panel alone.
    panel.setVideoCallMode(true);
    // Hidden first, so that a panel that wrongly reacts to the unhide call would be seen.
    panel.hide();
    panel.on_unhideAllWindows(true);
    EXPECT_TRUE(panel.isHidden());
    // In video mode the frame with the participant count takes no room.
    EXPECT_EQ(panel.form()->participantCountFrame->height(), 0);

    // Rejecting a removal sends nothing; accepting type 2 removes from the meeting, then hangs up.
    panel.removeMeetConfPartcipant(11, 501, 2, "Ann");
    // A removal has two steps: the first call notes whom to remove and asks, and the answer then
    // acts on what was noted. After a rejection the removal has to be asked for again.
    panel.on_removePartRejected();
    panel.removeMeetConfPartcipant(11, 501, 2, "Ann");
    panel.on_removePartAccepted();
    // The log text has two blanks between the meeting id and the conference id, and the search
    // needs it exactly so.
    EXPECT_TRUE(LogLines::contains("RemovePartcipantFromMeetingAndConference- 11  501"));

    // The video window's tile menu goes through the controller to the panel.
    offline.controller.emitPassPresenter(14);
    // The call went from the controller to the panel and on to the sharing side, with the id
    // unchanged.
    EXPECT_TRUE(seam.asked.contains("pass 14"));
    // Other ids than before, so that the log line of the first removal cannot satisfy the check
    // below.
    offline.controller.removeParticipantFromVideo(15, 502, 2, "Bea");
    panel.on_removePartAccepted();
    EXPECT_TRUE(LogLines::contains("RemovePartcipantFromMeetingAndConference- 15  502"));
}

// --- two programs ---------------------------------------------------------------------

// On the double's Firebase and PubNub face alike.
class ChatPanelLiveTest : public RealtimeSessionTest, public ::testing::WithParamInterface<const char *> {
protected:
    // The options are needed while the base class is still being built. serviceOptions() is
    // therefore static and may use the test parameter and the shared double, but no member of this
    // object.
    ChatPanelLiveTest() : RealtimeSessionTest(serviceOptions()) {}
    static void SetUpTestSuite()
    {
        // The base class comes first, since the keys are set on the shared `channels` double.
        RealtimeSessionTest::SetUpTestSuite();
        channels->setPubNubKeys(kPubKey, kSubKey);
    }
    static ConferenceService::Options serviceOptions()
    {
        ConferenceService::Options options = channelOptions(kToken);
        // The test parameter is the server name, which selects the face: the rest of the test is
        // the same for both.
        options.meetingServers.front().serverName = GetParam();
        options.meetingServers.front().headerKey1 = kPubKey;
        options.meetingServers.front().headerKey2 = kSubKey;
        // The file store is served by the same double as the chat channels, under its own path.
        options.fileShareUrl = channels->baseUrl() + "/files";
        options.fileShareToken = kToken;
        return options;
    }
    // A PubNub subscriber hears only what is published after its first
    // reply: waits until the long polls of participant `id` carry a time token.
    void waitForLongPolls(const ConferenceInfo &info, int id)
    {
        // The other face needs no such wait, so the function returns at once.
        if (std::string(GetParam()) != "PubNub")
            return;
        // The channel names are built from session, meeting and participant. With session S,
        // meeting 7 and id 5 the private one is
        // "meetings_S_7_ChatSession_PrivateChats_5-PrivateChat". They must agree with what the
        // engine subscribes to, or the wait runs out.
        const std::string node = "meetings_" + info.SessionID + "_" + std::to_string(info.Meeting.MeetingUID) +
                                 "_ChatSession_";
        for (const std::string &channel : {node + "Presence", node + "PublicChat",
                                           node + "PrivateChats_" + std::to_string(id) + "-PrivateChat"}) {
            const std::string prefix = "/subscribe/" + std::string(kSubKey) + "/" + channel + "/0/";
            // What follows the prefix is the time token. A first request ends in "/0/0" and has
            // had no reply yet; one that ends in another token shows that the reply has come and
            // that the subscriber now hears new messages. The wait is made for each of the three
            // channels in turn.
            EXPECT_TRUE(channels->waitForRequest(
                [&](const kc::testing::RecordedRequest &r) {
                    return r.path.rfind(prefix, 0) == 0 && r.path.size() > prefix.size() &&
                           r.path.substr(prefix.size()) != "0";
                },
                std::chrono::milliseconds(10000)))
                << channel;
        }
    }
    // The chat shuts down before the controller goes (the program's lives on).
    void TearDown() override
    {
        // The panel is missing when a test stopped before it was created.
        if (panel) {
            // Listens before the panel is destroyed, because its end starts the shutdown, and a
            // signal sent early would otherwise be missed.
            QSignalSpy down(controller.get(), &KelmoraConference::sig_chatUnInitCompleted);
            panel.reset();
            waitUntil([&] { return down.count() == 1; }, 15000);
        }
        SessionTest::TearDown();
    }
    std::unique_ptr<ChatDialog> panel;
};

// Waits for a line that contains the text. readLines() also returns when the time is up, so the
// lines are searched once more for the answer. On failure the peer's output is printed, to show
// how far it came.
bool hasLine(PeerProcess &peer, const std::string &needle, int timeoutMs = 15000)
{
    const auto lines = peer.readLines(
        [&](const std::vector<std::string> &all) {
            for (const auto &l : all)
                if (l.find(needle) != std::string::npos)
                    return true;
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
    for (const auto &l : lines)
        if (l.find(needle) != std::string::npos)
            return true;
    for (const auto &l : lines)
        std::fprintf(stderr, "peer: %s\n", l.c_str());
    return false;
}

// Counts the entries of a conversation that match. The tests compare with exactly 1, so a message
// that was stored twice is noticed as well.
int countWhere(const ChatDialog::Conversation &c, const std::function<bool(const Chat_Message &)> &match)
{
    int n = 0;
    for (const auto &e : c)
        n += match(e.second) ? 1 : 0;
    return n;
}


TEST_P(ChatPanelLiveTest, TwoParticipantsChatShareFilesAndTheHostActs)
{
    MeetingParticipantData bob;
    bob.firstName = "Bob";
    bob.lastName = "<b>Peer</b>"; // markup in a name is shown as typed
    signIn(*controller);
    // Bob is entered at the service before the panel opens, so the meeting details list him. The
    // id given here is used for his process and for his conversation.
    const int bobId = service.addMeetingParticipant(stored.sessionId, bob);
    ASSERT_GT(bobId, 0);
    ConferenceInfo *info = controller->getConferenceInfo();
    ASSERT_TRUE(info);
    // The file part of the test needs this address, and it is handed to the peer as well.
    ASSERT_FALSE(info->Meeting.FileShareURL.empty());
    const int own = controller->getMeetingParticipantID();

    // The order of the arguments is fixed by the peer program, which reads them by position and
    // ends with code 2 when there are too few.
    PeerProcess peer(KC_BIN_DIR "/chat_panel_peer",
                     {channels->baseUrl(), TestCertificates::instance().caFile(), info->SessionID,
                      std::to_string(info->Meeting.MeetingUID), std::to_string(bobId), "Bob <b>Peer</b>",
                      info->Meeting.FileShareURL, kToken, GetParam(), kPubKey, kSubKey});
    ASSERT_TRUE(peer.started());
    // The peer prints this after reading the histories, when its live subscriptions run.
    ASSERT_TRUE(hasLine(peer, "ready"));
    waitForLongPolls(*info, bobId);
    // Sent before the panel exists, so the panel can learn of it from the history alone. The
    // answer "did public" makes sure that the send call has returned before the panel opens.
    ASSERT_TRUE(peer.send("public said before you came"));
    ASSERT_TRUE(hasLine(peer, "did public"));

    // Set up before the panel, whose creation starts the chat, so that the signal cannot be
    // missed.
    QSignalSpy ready(controller.get(), &KelmoraConference::sig_chatInitCompleted);
    panel = std::make_unique<ChatDialog>(nullptr, controller.get());
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }, 15000));
    // An unknown id gives a default record with another id, so the comparison stays false until
    // Bob is listed.
    ASSERT_TRUE(waitUntil([&] { return panel->participants().getParticipantByMeetingId(bobId).meetingParticipantID == bobId; }, 10000))
        << rows(panel->participants()).join(", ").toStdString() << " bob " << bobId << " own " << own << " listed "
        << controller->getConferenceInfo()->MeetingParticipants.size();
    // From here on the panel's side must hear live messages too.
    waitForLongPolls(*info, own);
    // Fetches the conversation anew on each call; a copy taken once would not show what arrives
    // later.
    const auto publicChat = [&] { return panel->conversationStore().value(0); };
    // History on opening.
    ASSERT_TRUE(waitUntil([&] { return countWhere(publicChat(), [](auto &m) { return m.messageText == "said before you came"; }) == 1; }, 10000));

    // Bob writes publicly and privately: each appears once, in its conversation, with his name.
    ASSERT_TRUE(peer.send("public hello <b>all</b>"));
    ASSERT_TRUE(peer.send("private " + std::to_string(own) + " just for you"));
    // Private messages are stored under the other participant's id, here Bob's.
    ASSERT_TRUE(waitUntil([&] { return panel->conversationStore().value(bobId).size() == 1; }, 10000));
    // Within four minutes of his first, Bob's second public text joins its bubble.
    ASSERT_TRUE(waitUntil([&] { return publicChat().rbegin()->second.messageText.contains("hello"); }, 10000));
    // The earlier text and the new one share one entry, joined by a line break, and the markup Bob
    // typed is escaped.
    ASSERT_EQ(publicChat().size(), 1u);
    const Chat_Message hello = publicChat().rbegin()->second;
    EXPECT_EQ(hello.messageText, "said before you came<br>hello &lt;b&gt;all&lt;/b&gt;");
    EXPECT_EQ(hello.senderParticipantName, "Bob <b>Peer</b>");
    EXPECT_EQ(panel->conversationStore().value(bobId).begin()->second.messageText, "just for you");
    saveShot(*panel, "chat_panel_public");

    // The user answers publicly and privately.
    CustomTextEdit *edit = panel->form()->chatEditBox;
    edit->setPlainText("hi everyone");
    panel->on_sendMessageButton_clicked();
    // The peer prints sender, recipients, type and text in this order.
    ASSERT_TRUE(hasLine(peer, "message " + std::to_string(own) + " All Text hi everyone"));
    panel->participantDidSelect(bobId, "Bob <b>Peer</b>", true);
    expectShownLiterally(panel->form()->selectedParticipantName, "Bob <b>Peer</b>");
    edit->setPlainText("only you");
    panel->on_sendMessageButton_clicked();
    // Sender first, then the receiver (the engine's recipients text keeps a blank after ";").
    ASSERT_TRUE(hasLine(peer, "message " + std::to_string(own) + " " + std::to_string(own) + "; " +
                                  std::to_string(bobId) + " Text only you"));
    // Bob's message and the user's answer. They have different senders, so they stay two rows.
    EXPECT_EQ(panel->messages().rowCount(), 2);
    saveShot(*panel, "chat_panel_private");

    // Typing marks show and clear.
    panel->participantDidSelect(0, "All Participants", true);
    ASSERT_TRUE(peer.send("typing 0"));
    ASSERT_TRUE(waitUntil([&] { return panel->typingText() == "Bob <b>Peer</b> is typing"; }, 10000));
    expectShownLiterally(panel->form()->typingNotifier, "Bob <b>Peer</b> is typing");
    saveShot(*panel, "chat_panel_typing");
    ASSERT_TRUE(peer.send("idle 0"));
    ASSERT_TRUE(waitUntil([&] { return panel->typingText().isEmpty(); }, 10000));

    // Bob shares a file; the user downloads it byte for byte and reveals it.
    QTemporaryDir dir;
    // Random content of 70000 bytes, so that a lost, repeated or changed piece shows in the
    // comparison.
    QByteArray bytes(70000, '\0');
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->generate());
    const QString source = dir.filePath("report.bin");
    {
        // The inner block closes the file, and so writes it out completely, before the peer is
        // told to read it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The source is made executable, so that the check of the backup further down has
        // something to rule out.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(peer.send("share F-77 " + source.toStdString()));
    ASSERT_TRUE(waitUntil([&] { return countWhere(publicChat(), [](auto &m) { return m.sharedFileID == "F-77"; }) == 1; }, 15000));
    const QString target = dir.filePath("saved.bin");
    // Takes the place of the file dialog, which would wait for a user. The proposed path must end
    // in the name the sender gave.
    panel->setSaveFileChooser([&](const QString &proposed) {
        EXPECT_TRUE(proposed.endsWith("/report.bin"));
        return target;
    });
    ASSERT_TRUE(panel->acceptFileShared("F-77"));
    const auto progressOf = [&] {
        for (const auto &e : publicChat())
            if (e.second.sharedFileID == "F-77")
                return e.second.fileProgress;
        // A value of the test's own for "no entry with this file". The withdrawal further down
        // waits for it.
        return -2;
    };
    // At 100 the download is finished, and the saved file can be read and compared.
    ASSERT_TRUE(waitUntil([&] { return progressOf() == 100; }, 15000));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    const QString backup = ChatDialog::backupPathFor("report.bin");
    // The backup copy may appear a little after the download is reported complete, so it has its
    // own wait.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(backup); }, 5000));
    EXPECT_FALSE(QFileInfo(backup).isExecutable());
    saveShot(*panel, "chat_panel_file");
    QString revealed;
    // Records the path instead of opening a file manager.
    panel->setRevealer([&](const QString &path) { revealed = path; });
    // With the saved file gone, showing its location must first bring it back from the backup.
    QFile::remove(target);
    panel->openDownloadedFileLocation("F-77");
    EXPECT_EQ(revealed, target);
    EXPECT_TRUE(QFile::exists(target)) << "restored from the backup";

    // Bob withdraws it: it disappears here.
    ASSERT_TRUE(peer.send("unshare F-77 report.bin"));
    ASSERT_TRUE(waitUntil([&] { return progressOf() == -2; }, 15000));

    // The host removes and mutes: the conference service sees both requests.
    service.clearRequests();
    // Type 0 with conference id 0: Bob has no phone leg, so he is removed from the meeting alone.
    panel->removeMeetConfPartcipant(bobId, 0, 0, "Bob <b>Peer</b>");
    panel->on_removePartAccepted();
    panel->muteConfActiveParticipant(0, true, 0);
    // Searches the request paths for a part of a word. The callers leave out the first letter, so
    // "Remove" and "remove" both match.
    const auto seen = [&](const char *word) {
        for (const auto &r : service.requests())
            if (r.apiPath.find(word) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return seen("emove"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return seen("ute"); }, 10000));

    peer.send("quit");
    // The peer prints this after shutting down its engine, so the line shows that it came to its
    // regular end.
    EXPECT_TRUE(hasLine(peer, "done"));
}

// Runs the whole scenario once for each face, with the name handed on to the service options and
// the peer.
INSTANTIATE_TEST_SUITE_P(Faces, ChatPanelLiveTest, ::testing::Values("FireBase", "PubNub"));
