/*
 * Holds participant records in a list and reports changes to the attached views through the Qt
 * model signals. Inserts and removals go through addParticipant() and removeParticipant(),
 * replacements through setData(), which updateParticipant() calls; changing m_participants by
 * another way would leave the views out of step. A positive PIN matches a record of any type;
 * otherwise type 0 goes by meeting id and type 1 by conference id. removeConferenceParticipants()
 * builds on the same methods to take the phone part out of the list.
 */
#include "ParticipantListModel.h"

ParticipantListModel::ParticipantListModel(QObject *parent) : QAbstractListModel(parent)
{
    Conf_Meeting_Participant::registerMetaTypes();
}

int ParticipantListModel::rowCount(const QModelIndex &) const
{
    return m_participants.size();
}

QVariant ParticipantListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, and a stale one may point past the end; both get an empty
    // QVariant.
    if (index.row() < 0 || index.row() >= m_participants.size())
        return QVariant();
    const Conf_Meeting_Participant &p = m_participants.at(index.row());
    switch (role) {
    case ParticipantTypeRole: return p.participantType;
    case MeetingParticipantIDRole: return p.meetingParticipantID;
    case MeetingRoleRole: return p.meetingRole;
    case ParticipantNameRole: return p.participantName;
    case MeetingJoinTimeRole: return p.meetingJoinTime;
    case MeetingLeaveTimeRole: return p.meetingLeaveTime;
    case ConfParticipantIDRole: return p.confParticipantID;
    case ConfRoleRole: return p.confRole;
    case ConfJoinTimeRole: return p.confJoinTime;
    case ConfLeaveTimeRole: return p.confLeaveTime;
    case AttendeePinRole: return p.attendeePin;
    case IsMutedRole: return p.m_isMuted;
    case IsLectureModeOnRole: return p.m_isLectureModeOn;
    case IsHandRaisedRole: return p.m_isHandRaised;
    case IsAudioDetectedRole: return p.m_isAudioDetected;
    case IsJoinedRole: return p.m_isJoined;
    case ParticipantRoleIdRole: return p.participantRoleId;
    case IsTypingRole: return p.m_isTyping;
    case ShowMsgBubbleRole: return p.showMsgBubble;
    case VideoCapableRole: return p.videoCapable;
    default: return QVariant(); // 274 (web call) included: the view never reads it
    }
}

Qt::ItemFlags ParticipantListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

bool ParticipantListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // isValid() does not compare the row with the current list size, so an index kept across a
    // removal is caught by the last test.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_participants.size())
        return false;
    // The whole record is replaced, not one role. A value that cannot be converted resets the row
    // to a default record.
    m_participants[index.row()] = value.canConvert<Conf_Meeting_Participant>()
                                      ? value.value<Conf_Meeting_Participant>()
                                      : Conf_Meeting_Participant();
    // An empty role list tells the views that all roles may have changed.
    emit dataChanged(index, index, {});
    return true;
}

QHash<int, QByteArray> ParticipantListModel::roleNames() const
{
    return {
        {ParticipantTypeRole, "participantType"},
        {MeetingParticipantIDRole, "meetingParticipantID"},
        {MeetingRoleRole, "meetingRole"},
        {ParticipantNameRole, "participantName"},
        {MeetingLeaveTimeRole, "meetingLeaveTime"},
        {ConfParticipantIDRole, "confParticipantID"},
        {ConfRoleRole, "confRole"},
        {ConfLeaveTimeRole, "confLeaveTime"},
        {AttendeePinRole, "attendeePin"},
        {IsMutedRole, "isMuted"},
        {IsLectureModeOnRole, "isLectureModeOn"},
        {IsHandRaisedRole, "isHandRaised"},
        {IsAudioDetectedRole, "isAudioDetected"},
        {IsJoinedRole, "isJoined"},
        {ParticipantRoleIdRole, "participantRoleId"},
        {IsTypingRole, "isTyping"},
        {ShowMsgBubbleRole, "showMsgBubble"},
        {VideoCapableRole, "videoCapable"},
    };
}

void ParticipantListModel::addParticipant(const Conf_Meeting_Participant &participant, int row)
{
    // The row just past the end is allowed: with 3 entries, row 3 appends, and -1 or 7 become 3.
    if (row < 0 || row > m_participants.size())
        row = m_participants.size();
    beginInsertRows(QModelIndex(), row, row);
    m_participants.insert(row, participant);
    endInsertRows();
}

void ParticipantListModel::removeParticipant(int row)
{
    if (row < 0 || row >= m_participants.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_participants.removeAt(row);
    endRemoveRows();
}

void ParticipantListModel::updateParticipant(int row, const Conf_Meeting_Participant &participant)
{
    // The search uses the ids in the new record, so a caller that has changed the identifying id
    // or the type has to pass the row.
    if (row == -1)
        row = getParticipantIndex(participant);
    if (row >= 0 && row < m_participants.size())
        setData(index(row), QVariant::fromValue(participant), Qt::EditRole);
}

Conf_Meeting_Participant ParticipantListModel::getParticipant(int row) const
{
    // A row out of range gives a default record.
    return m_participants.value(row);
}

int ParticipantListModel::getParticipantIndex(const Conf_Meeting_Participant &participant) const
{
    for (int row = 0; row < m_participants.size(); ++row) {
        const Conf_Meeting_Participant &entry = m_participants.at(row);
        // The three tests run row by row, so an earlier id match beats a later PIN match: a type-1
        // record with PIN 5 and conference id 9 returns row 0 if that row has id 9, even when row
        // 1 has PIN 5.
        if (participant.attendeePin > 0 && participant.attendeePin == entry.attendeePin)
            return row;
        if (participant.participantType == 1 && participant.confParticipantID == entry.confParticipantID)
            return row;
        if (participant.participantType == 0 && participant.meetingParticipantID == entry.meetingParticipantID)
            return row;
    }
    return -1;
}

Conf_Meeting_Participant ParticipantListModel::getParticipantByMeetingId(int meetingParticipantID) const
{
    for (const Conf_Meeting_Participant &entry : m_participants)
        if (entry.meetingParticipantID == meetingParticipantID)
            return entry;
    return Conf_Meeting_Participant();
}

bool ParticipantListModel::removeConferenceParticipants(int selectedId)
{
    // Types 1, 2, 0 end as 0, 0: the first entry is removed, the second rewritten in place, the
    // third left alone.
    bool selectedRemoved = false;
    int row = 0;
    while (row < m_participants.size()) {
        // A copy, since the list entry itself is removed or replaced below.
        Conf_Meeting_Participant entry = m_participants.at(row);
        if (entry.participantType == 1) {
            selectedRemoved = selectedRemoved || entry.confParticipantID == selectedId;
            removeParticipant(row);
            continue; // the next entry now holds this row
        }
        if (entry.participantType == 2) {
            entry.participantType = 0;
            entry.confParticipantID = 0;
            entry.m_isMuted = false;
            entry.m_isAudioDetected = false;
            // The row is passed because the entry is now type 0, and a search could stop at an
            // earlier row with the same meeting id.
            updateParticipant(row, entry);
        }
        ++row;
    }
    return selectedRemoved;
}
