#pragma once

// One entry of the merged participant list: a meeting participant (type 0),
// a phone-conference participant only (type 1), or a meeting participant
// whose phone leg has been matched to him by PIN (type 2). A plain value.

#include <QMetaType>
#include <QString>

class Conf_Meeting_Participant {
public:
    Conf_Meeting_Participant() = default;
    Conf_Meeting_Participant(const int &participantType, const int &meetingParticipantID, const QString &meetingRole,
                             const QString &participantName, const QString &meetingJoinTime,
                             const QString &meetingLeaveTime, const int &confParticipantID, const QString &confRole,
                             const QString &confJoinTime, const QString &confLeaveTime, const int &attendeePin,
                             const bool &isMuted, const bool &isLectureModeOn, const bool &isHandRaised,
                             const bool &isAudioDetected, const bool &isJoined, const int &participantRoleId,
                             const bool &isWebCall, const bool &isTyping, const bool &showMsgBubble,
                             const bool &videoCapable, const int &videoState, const int &videoSharingID);

    // Registers "Conf_Meeting_Participant" with the meta-type system.
    static void registerMetaTypes();

    int getParticipantType() const { return participantType; }
    int getMeetingParticipantID() const { return meetingParticipantID; }
    QString getMeetingRole() const { return meetingRole; }
    QString getParticipantName() const { return participantName; }
    QString getMeetingLeaveTime() const { return meetingLeaveTime; }
    int getConfParticipantID() const { return confParticipantID; }
    QString getConfRole() const { return confRole; }
    QString getConfLeaveTime() const { return confLeaveTime; }
    int getAttendeePin() const { return attendeePin; }
    bool isMuted() const { return m_isMuted; }
    bool isLectureModeOn() const { return m_isLectureModeOn; }
    bool isHandRaised() const { return m_isHandRaised; }
    bool isAudioDetected() const { return m_isAudioDetected; }
    int getParticipantRoleId() const { return participantRoleId; }
    bool isWebCall() const { return m_isWebCall; }
    bool isTyping() const { return m_isTyping; }
    bool getShowMsgBubble() const { return showMsgBubble; }
    bool isVideoCapable() const { return videoCapable; }
    int getVideoState() const { return videoState; }
    int getVideoSharingID() const { return videoSharingID; }

    void setParticipantType(int type) { participantType = type; }
    void setParticipantName(const QString &name) { participantName = name; }
    void setConfParticipantID(int id) { confParticipantID = id; }
    void setConfRole(const QString &role) { confRole = role; }
    void setConfLeaveTime(const QString &time) { confLeaveTime = time; }
    void setIsMuted(bool muted) { m_isMuted = muted; }
    void setIsLectureModeOn(bool on) { m_isLectureModeOn = on; }
    void setIsHandRaised(bool raised) { m_isHandRaised = raised; }
    void setIsAudioDetected(bool detected) { m_isAudioDetected = detected; }
    void setIsJoined(bool joined) { m_isJoined = joined; }
    void setParticipantRoleId(int roleId) { participantRoleId = roleId; }
    void setIsWebCall(bool webCall) { m_isWebCall = webCall; }
    void setIsTyping(bool typing) { m_isTyping = typing; }
    void setShowMsgBubble(bool show) { showMsgBubble = show; }

    // Role codes the list view tells apart; any other value is an attendee.
    enum RoleId { kPresenter = 1000, kRemoteController = 1100, kPhone = 70, kMobile = 80, kWebcast = 100 };

    // Fields in declaration (and role) order.
    int participantType = 0;
    int meetingParticipantID = 0; // 0 on the everyone row
    QString meetingRole;
    QString participantName;
    QString meetingJoinTime;
    QString meetingLeaveTime;
    int confParticipantID = 0; // 0: not in the phone conference
    QString confRole;
    QString confJoinTime;
    QString confLeaveTime;
    int attendeePin = 0; // links a meeting participant to his phone leg; <= 0 none
    bool m_isMuted = false;
    bool m_isLectureModeOn = false;
    bool m_isHandRaised = false;
    bool m_isAudioDetected = false;
    bool m_isJoined = false;
    int participantRoleId = 0;
    bool m_isWebCall = false;
    bool m_isTyping = false;
    bool showMsgBubble = false;
    bool videoCapable = false;
    int videoState = 0; // video is shown only at 1
    int videoSharingID = 0;
};

Q_DECLARE_METATYPE(Conf_Meeting_Participant)
