#pragma once

// The merged participant list for the participant view ("participantModel")
// and the video window. An entry is identified by its conference id when
// it is phone-only (type 1), else by its meeting id. GUI thread only.

#include "Conf_Meeting_Participant.h"

#include <QAbstractListModel>
#include <QList>

class ParticipantListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        ParticipantTypeRole = Qt::UserRole + 1, // 257
        MeetingParticipantIDRole,
        MeetingRoleRole,
        ParticipantNameRole,
        MeetingJoinTimeRole, // 261, no name
        MeetingLeaveTimeRole,
        ConfParticipantIDRole,
        ConfRoleRole,
        ConfJoinTimeRole, // 265, no name
        ConfLeaveTimeRole,
        AttendeePinRole,
        IsMutedRole,
        IsLectureModeOnRole,
        IsHandRaisedRole,
        IsAudioDetectedRole,
        IsJoinedRole,
        ParticipantRoleIdRole,
        IsWebCallRole, // 274, no name and no value
        IsTypingRole,
        ShowMsgBubbleRole,
        VideoCapableRole, // 277
    };

    explicit ParticipantListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    // Row -1 appends.
    void addParticipant(const Conf_Meeting_Participant &participant, int row = -1);
    void removeParticipant(int row);
    // Row -1 finds the row by the matching rule; no match, no change.
    void updateParticipant(int row, const Conf_Meeting_Participant &participant);
    Conf_Meeting_Participant getParticipant(int row) const;
    // The first row that matches: the same positive PIN, the same conference
    // id for a phone-only participant, the same meeting id for a meeting-only
    // one (a type-2 participant is found through its PIN only); else -1.
    int getParticipantIndex(const Conf_Meeting_Participant &participant) const;
    // The first entry with that meeting id, or a default record.
    Conf_Meeting_Participant getParticipantByMeetingId(int meetingParticipantID) const;
    // Drops the phone conference: phone-only entries go, matched ones become
    // meeting-only. True when a removed entry had `selectedId` as its
    // conference id.
    bool removeConferenceParticipants(int selectedId);

private:
    QList<Conf_Meeting_Participant> m_participants;
};
