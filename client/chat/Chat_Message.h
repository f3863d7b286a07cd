#pragma once

// One chat entry as the chat panel shows it: a text message or a shared
// file, public or private, sent or received. A plain value.

#include <QList>
#include <QMetaType>
#include <QString>

#include <list>
#include <string>

class Chat_Message {
public:
    Chat_Message() = default;
    // The recipient list comes third, as the chat engine hands it over.
    Chat_Message(const QString &senderParticipantName, const QString &senderParticipantID,
                 const std::list<std::string> &recipientParticipantList, const QString &messageText,
                 const QString &sharedFileName, const QString &sharedFileID, const qint64 &sharedFileSize,
                 const QString &chatMessageType, const QString &sharedFileURL, const qint64 &messageTimeStamp,
                 const QString &displayTimeString, const bool &isPrivate, const bool &isOnline,
                 const int &fileProgress, const QString &localFilePath, const QString &iconFilePath);

    // Registers "Chat_Message" and "std::list<std::string>" with the meta-type
    // system; the model calls it, any other user may.
    static void registerMetaTypes();

    QString getSenderParticipantName() const { return senderParticipantName; }
    QString getSenderParticipantID() const { return senderParticipantID; }
    QString getMessageText() const { return messageText; }
    QString getSharedFileName() const { return sharedFileName; }
    QString getSharedFileID() const { return sharedFileID; }
    qint64 getSharedFileSize() const { return sharedFileSize; }
    QString getChatMessageType() const { return chatMessageType; }
    QString getSharedFileURL() const { return sharedFileURL; }
    std::list<std::string> getRecipientParticipantList() const { return recipientParticipantList; }
    qint64 getMessageTimeStamp() const { return messageTimeStamp; }
    QString getLocalFilePath() const { return localFilePath; }
    int isReplySource() const { return m_isReplySource; }

    void setMessageText(const QString &text) { messageText = text; }
    void setIsOnline(bool online) { isOnline = online; }
    void setFileProgress(int progress) { fileProgress = progress; }
    void setLocalFilePath(const QString &path) { localFilePath = path; }
    void setIsReplySource(int replySource) { m_isReplySource = replySource; }

    // Fields in role order (the model exposes them from role 257 on).
    QString senderParticipantName;
    QString senderParticipantID;
    QString messageText;
    QString sharedFileName;
    QString sharedFileID;
    qint64 sharedFileSize = 0;
    QString chatMessageType;
    QString sharedFileURL;
    std::list<std::string> recipientParticipantList;
    qint64 messageTimeStamp = 0; // ms since the epoch, chat server time; the entry's key
    QString displayTimeString;
    bool isPrivate = false;
    bool isOnline = false;
    int fileProgress = 0; // percent; negative while a received file waits for acceptance
    QString localFilePath;
    int m_isReplySource = 0; // the copy of a public message answered privately
    QString iconFilePath;
};

Q_DECLARE_METATYPE(Chat_Message)
Q_DECLARE_METATYPE(std::list<std::string>)
