#pragma once

// The entries of the conversation on screen, for the conversation view
// ("chatMessageModel"). Rows are identified by their time stamp alone. GUI
// thread only.

#include "Chat_Message.h"

#include <QAbstractListModel>
#include <QList>

class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        SenderParticipantNameRole = Qt::UserRole + 1, // 257
        SenderParticipantIDRole,
        MessageTextRole,
        SharedFileNameRole,
        SharedFileIDRole,
        SharedFileSizeRole,
        ChatMessageTypeRole,
        SharedFileURLRole,
        RecipientParticipantListRole,
        MessageTimeStampRole,
        DisplayTimeStringRole,
        IsPrivateRole,
        IsOnlineRole,
        FileProgressRole,
        LocalFilePathRole,
        IconFilePathRole, // 272
    };

    explicit ChatMessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    void clearMessages();
    void addMessage(const Chat_Message &message);
    // History entries go above the ones shown.
    void prependMessage(const Chat_Message &message);
    // `row` must exist.
    Chat_Message getMessage(int row) const;
    void removeMessage(int row);
    // `row` is 0 or the last row: one removal and one insertion at that end.
    void replaceMessage(int row, const Chat_Message &message);
    // Replaces the first entry with the message's time stamp; none, no change.
    void updateMessage(const Chat_Message &message);
    // The first row with the message's time stamp, or -1.
    int getMessageIndex(const Chat_Message &message) const;

private:
    QList<Chat_Message> m_messages;
};
