/*
 * Builds a participant entry from its separate values and registers the type with Qt's meta-type
 * system.
 */
#include "Conf_Meeting_Participant.h"

// Arguments follow the order of the fields, so a new field belongs at the same place in both. Ints
// and bools convert to each other silently and several stand side by side, so two swapped
// arguments still compile; check calls by position.
Conf_Meeting_Participant::Conf_Meeting_Participant(
    const int &participantType, const int &meetingParticipantID, const QString &meetingRole,
    const QString &participantName, const QString &meetingJoinTime, const QString &meetingLeaveTime,
    const int &confParticipantID, const QString &confRole, const QString &confJoinTime, const QString &confLeaveTime,
    const int &attendeePin, const bool &isMuted, const bool &isLectureModeOn, const bool &isHandRaised,
    const bool &isAudioDetected, const bool &isJoined, const int &participantRoleId, const bool &isWebCall,
    const bool &isTyping, const bool &showMsgBubble, const bool &videoCapable, const int &videoState,
    const int &videoSharingID)
    : participantType(participantType), meetingParticipantID(meetingParticipantID), meetingRole(meetingRole),
      participantName(participantName), meetingJoinTime(meetingJoinTime), meetingLeaveTime(meetingLeaveTime),
      confParticipantID(confParticipantID), confRole(confRole), confJoinTime(confJoinTime),
      confLeaveTime(confLeaveTime), attendeePin(attendeePin), m_isMuted(isMuted), m_isLectureModeOn(isLectureModeOn),
      m_isHandRaised(isHandRaised), m_isAudioDetected(isAudioDetected), m_isJoined(isJoined),
      participantRoleId(participantRoleId), m_isWebCall(isWebCall), m_isTyping(isTyping),
      showMsgBubble(showMsgBubble), videoCapable(videoCapable), videoState(videoState),
      videoSharingID(videoSharingID)
{
}

void Conf_Meeting_Participant::registerMetaTypes()
{
    // Needed before the type travels through a queued connection, which copies its arguments by
    // registered type; a repeated call only returns the existing id.
    qRegisterMetaType<Conf_Meeting_Participant>("Conf_Meeting_Participant");
}
