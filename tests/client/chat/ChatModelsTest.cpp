// The chat message and participant list models as the views and the panel
// use them.

#include "ChatMessageModel.h"
#include "ParticipantListModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Sets the time stamp, by which the model finds entries, and the text, by which the tests tell
// them apart. The other fields keep their defaults.
Chat_Message Message(qint64 timeStamp, const QString &text)
{
    Chat_Message message;
    message.messageTimeStamp = timeStamp;
    message.messageText = text;
    return message;
}

// In these tests a type 0 entry is known by its meeting id, type 1 by its conference id, and type
// 2 carries both. An id or PIN of 0 stands for none.
Conf_Meeting_Participant Participant(int type, int meetingId, int confId, int pin, const QString &name)
{
    Conf_Meeting_Participant p;
    p.participantType = type;
    p.meetingParticipantID = meetingId;
    p.confParticipantID = confId;
    p.attendeePin = pin;
    p.participantName = name;
    return p;
}

} // namespace

TEST(ChatMessageModel, RolesAndInvalidAccess)
{
    ChatMessageModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.getMessageIndex(Message(5, "x")), -1);
    // Updating a message the model does not hold must not add it.
    model.updateMessage(Message(5, "x"));
    EXPECT_EQ(model.rowCount(), 0);

    Chat_Message file("Ann", "42", {"1", "42"}, "<b>hi</b>", "a.pdf", "f1", 1234, "File", "https://x/a.pdf", 99,
                      "10:00", true, true, 55, "/tmp/a.pdf", "/Images/images/fileimages/pdf.png");
    model.addMessage(file);
    const QModelIndex row0 = model.index(0);
    const QHash<int, QByteArray> names = model.roleNames();
    // The sixteen roles run without a gap from 257 to 272 (257 + 16 - 1). The checks of 256 and
    // 273 below test the numbers just outside that range.
    ASSERT_EQ(names.size(), 16);
    EXPECT_EQ(names.value(257), "senderParticipantName");
    EXPECT_EQ(names.value(272), "iconFilePath");
    EXPECT_EQ(model.data(row0, 257).toString(), "Ann");
    EXPECT_EQ(model.data(row0, 262).toLongLong(), 1234);
    EXPECT_EQ(model.data(row0, 263).toString(), "File");
    EXPECT_EQ(model.data(row0, 265).value<std::list<std::string>>(), (std::list<std::string> {"1", "42"}));
    EXPECT_EQ(model.data(row0, 266).toLongLong(), 99);
    EXPECT_TRUE(model.data(row0, 268).toBool());
    EXPECT_EQ(model.data(row0, 270).toInt(), 55);
    EXPECT_FALSE(model.data(row0, 256).isValid());
    EXPECT_FALSE(model.data(row0, 273).isValid());
    // The model has one row, so index(1) is an invalid index, and data() must answer it with an
    // empty value.
    EXPECT_FALSE(model.data(model.index(1), 257).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsEnabled);
    EXPECT_TRUE(model.flags(row0) & Qt::ItemIsEditable);

    // A role other than the edit role is refused and leaves the entry as it was.
    EXPECT_FALSE(model.setData(row0, QVariant::fromValue(Message(99, "other")), Qt::DisplayRole));
    EXPECT_EQ(model.getMessage(0).getMessageText(), "<b>hi</b>");
    // A value of another type replaces the entry by a default record.
    EXPECT_TRUE(model.setData(row0, QVariant(7), Qt::EditRole));
    EXPECT_EQ(model.getMessage(0).getSenderParticipantName(), "");
    EXPECT_EQ(model.getMessage(0).getMessageTimeStamp(), 0);
}

TEST(ChatMessageModel, UpdateFindsTheUpperOfEqualTimeStampsAndReplaceWorksAtBothEnds)
{
    ChatMessageModel model;
    model.addMessage(Message(1, "a"));
    model.addMessage(Message(2, "b"));
    model.addMessage(Message(2, "c"));
    // Goes in above the others and moves them down one row: "a" is now at 1, "b" at 2 and "c" at
    // 3.
    model.prependMessage(Message(0, "history"));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.getMessage(0).getMessageText(), "history");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Rows 2 and 3 both have time stamp 2. The upper one, "b", takes the new text, and "c" stays.
    model.updateMessage(Message(2, "B"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(model.getMessage(2).getMessageText(), "B");
    EXPECT_EQ(model.getMessage(3).getMessageText(), "c");

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Row 3 is the last of four and row 0 the first. A replacement takes the row out and puts a
    // new one in, so each of the two calls adds one to both counters.
    model.replaceMessage(3, Message(3, "c+d"));
    model.replaceMessage(0, Message(0, "older"));
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(model.getMessage(3).getMessageText(), "c+d");
    EXPECT_EQ(model.getMessage(0).getMessageText(), "older");
    model.replaceMessage(1, Message(9, "middle")); // only the ends
    EXPECT_EQ(model.getMessage(1).getMessageText(), "a");

    ChatMessageModel single;
    single.addMessage(Message(1, "a"));
    // The one row is first and last at the same time. It must be replaced once: handling it at
    // both ends would leave two rows.
    single.replaceMessage(0, Message(1, "ab"));
    ASSERT_EQ(single.rowCount(), 1);
    EXPECT_EQ(single.getMessage(0).getMessageText(), "ab");
    single.clearMessages();
    EXPECT_EQ(single.rowCount(), 0);

    const Chat_Message blank;
    EXPECT_EQ(blank.getSenderParticipantName(), "");
    EXPECT_NE(blank.getChatMessageType(), "File");
    EXPECT_FALSE(blank.isOnline);
}

TEST(ParticipantListModel, RolesAndMatchingRule)
{
    ParticipantListModel model;
    // An empty model gives -1 for an unknown entry and a default record for an unknown meeting id,
    // so callers get a value in both cases.
    EXPECT_EQ(model.getParticipantIndex(Participant(0, 5, 0, 0, "x")), -1);
    EXPECT_EQ(model.getParticipantByMeetingId(5).getParticipantName(), "");
    // An index of -1 tells the model to find the row by its matching rule. Nothing matches in an
    // empty model, and the update adds no row.
    model.updateParticipant(-1, Participant(0, 5, 0, 0, "x"));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.removeConferenceParticipants(1));

    Conf_Meeting_Participant host = Participant(2, 10, 500, 1111, "Host");
    host.meetingRole = "Host";
    host.meetingJoinTime = "2026-12-26 10:00";
    model.addParticipant(host);
    model.addParticipant(Participant(0, 11, 0, 2222, "Ann"));
    model.addParticipant(Participant(0, 12, 0, 2222, "Bob"));   // same PIN: Ann is matched
    model.addParticipant(Participant(1, 0, 11, 0, "+15550100")); // conf id equals Ann's meeting id

    // Role 261 answers with the join time although roleNames() leaves it out, as checked below, so
    // a view cannot reach it by name.
    EXPECT_EQ(model.data(model.index(0), 261).toString(), "2026-12-26 10:00");
    EXPECT_FALSE(model.data(model.index(0), 274).isValid());
    EXPECT_FALSE(model.data(model.index(0), 278).isValid());
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names.size(), 18);
    EXPECT_FALSE(names.contains(261));
    EXPECT_FALSE(names.contains(274));
    EXPECT_EQ(names.value(277), "videoCapable");

    // Meeting id 99 belongs to nobody, so the PIN decides. Ann at row 1 and Bob at row 2 share
    // 2222, and the first match wins.
    EXPECT_EQ(model.getParticipantIndex(Participant(0, 99, 0, 2222, "")), 1);
    // For type 1 the conference id is compared. The 11 finds the caller at row 3, not Ann, whose
    // meeting id is also 11.
    EXPECT_EQ(model.getParticipantIndex(Participant(1, 0, 11, 0, "")), 3);
    // Without a PIN the meeting id decides, which gives Ann.
    EXPECT_EQ(model.getParticipantIndex(Participant(0, 11, 0, 0, "")), 1);
    // A type-2 entry is found through its PIN only.
    EXPECT_EQ(model.getParticipantIndex(Participant(2, 10, 500, 0, "")), -1);
    // The same record with its PIN does match. Without it the answer was -1 even though the caller
    // at row 3 has PIN 0 too, so two missing PINs do not count as equal.
    EXPECT_EQ(model.getParticipantIndex(Participant(2, 10, 500, 1111, "")), 0);

    Conf_Meeting_Participant renamed = Participant(1, 0, 11, 0, "Caller");
    model.updateParticipant(-1, renamed);
    EXPECT_EQ(model.getParticipant(3).getParticipantName(), "Caller");
    // This lookup goes by meeting id alone, so it reaches Bob even though Ann comes first for
    // their shared PIN.
    EXPECT_EQ(model.getParticipantByMeetingId(12).getParticipantName(), "Bob");
}

TEST(ParticipantListModel, RemovingThePhoneConference)
{
    ParticipantListModel model;
    Conf_Meeting_Participant host = Participant(2, 10, 500, 1111, "Host");
    host.m_isMuted = true;
    host.m_isAudioDetected = true;
    model.addParticipant(host);
    model.addParticipant(Participant(0, 0, -1, -1, "All Participants"));
    model.addParticipant(Participant(1, 0, 600, 0, "+1"));
    model.addParticipant(Participant(1, 0, 601, 0, "+2")); // two phone-only entries in a row
    model.addParticipant(Participant(0, 12, 0, 0, "Ann"));
    // The rows are now Host, +3, All Participants, +1, +2, Ann. Phone entries stand both alone and
    // side by side, so a loop that skips a row after each removal would leave one behind.
    model.addParticipant(Participant(1, 0, 602, 0, "+3"), 1); // inserted at row 1

    // The phone rows 600 and 602 go as well as 601, which leaves 6 - 3 = 3 rows.
    EXPECT_TRUE(model.removeConferenceParticipants(601));
    ASSERT_EQ(model.rowCount(), 3);
    const Conf_Meeting_Participant after = model.getParticipant(0);
    // The host was in both the meeting and the phone conference, so the row stays and loses its
    // phone part: type 2 becomes 0, the conference id is cleared and so are the audio flags. The
    // PIN is kept.
    EXPECT_EQ(after.getParticipantType(), 0);
    EXPECT_EQ(after.getConfParticipantID(), 0);
    EXPECT_FALSE(after.isMuted());
    EXPECT_FALSE(after.isAudioDetected());
    EXPECT_EQ(after.getAttendeePin(), 1111);
    EXPECT_EQ(model.getParticipant(1).getParticipantName(), "All Participants");
    EXPECT_EQ(model.getParticipant(2).getParticipantName(), "Ann");
    // With no phone part left in the list there is nothing to remove, and the answer is false.
    EXPECT_FALSE(model.removeConferenceParticipants(601));
}
