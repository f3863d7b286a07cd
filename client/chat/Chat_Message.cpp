/*
 * Builds a chat entry from its separate values and makes the entry and its recipient list known to
 * Qt's meta-type system.
 */
#include "Chat_Message.h"

// The recipient list is the third argument but a later field, so arguments do not follow field
// order throughout. m_isReplySource is not a parameter and stays 0 until setIsReplySource is
// called.
Chat_Message::Chat_Message(const QString &senderParticipantName, const QString &senderParticipantID,
                           const std::list<std::string> &recipientParticipantList, const QString &messageText,
                           const QString &sharedFileName, const QString &sharedFileID, const qint64 &sharedFileSize,
                           const QString &chatMessageType, const QString &sharedFileURL,
                           const qint64 &messageTimeStamp, const QString &displayTimeString, const bool &isPrivate,
                           const bool &isOnline, const int &fileProgress, const QString &localFilePath,
                           const QString &iconFilePath)
    : senderParticipantName(senderParticipantName), senderParticipantID(senderParticipantID),
      messageText(messageText), sharedFileName(sharedFileName), sharedFileID(sharedFileID),
      sharedFileSize(sharedFileSize), chatMessageType(chatMessageType), sharedFileURL(sharedFileURL),
      recipientParticipantList(recipientParticipantList), messageTimeStamp(messageTimeStamp),
      displayTimeString(displayTimeString), isPrivate(isPrivate), isOnline(isOnline), fileProgress(fileProgress),
      localFilePath(localFilePath), iconFilePath(iconFilePath)
{
}

void Chat_Message::registerMetaTypes()
{
    // Registering under a name lets queued signal connections look the type up at run time;
    // repeating the call does no harm.
    qRegisterMetaType<Chat_Message>("Chat_Message");
    qRegisterMetaType<std::list<std::string>>("std::list<std::string>");
}
