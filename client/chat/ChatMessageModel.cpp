/*
 * Keeps the chat entries in one flat list and tells attached views about each change to it.
 * Entries come in at either end, and an entry is found again by its time stamp. An update runs
 * from updateMessage through getMessageIndex to setData, which swaps the whole entry in its row.
 * Views read the single fields back through data, under the names roleNames hands out.
 */
#include "ChatMessageModel.h"

ChatMessageModel::ChatMessageModel(QObject *parent) : QAbstractListModel(parent)
{
    Chat_Message::registerMetaTypes();
}

int ChatMessageModel::rowCount(const QModelIndex &) const
{
    return m_messages.size();
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    // QList::at needs a row inside the list, and an invalid index carries row -1, so both ends are
    // checked before the access.
    if (index.row() < 0 || index.row() >= m_messages.size())
        return QVariant();
    const Chat_Message &message = m_messages.at(index.row());
    switch (role) {
    case SenderParticipantNameRole: return message.senderParticipantName;
    case SenderParticipantIDRole: return message.senderParticipantID;
    case MessageTextRole: return message.messageText;
    case SharedFileNameRole: return message.sharedFileName;
    case SharedFileIDRole: return message.sharedFileID;
    case SharedFileSizeRole: return message.sharedFileSize;
    case ChatMessageTypeRole: return message.chatMessageType;
    case SharedFileURLRole: return message.sharedFileURL;
    // QVariant has no constructor for this list type, so the value is wrapped through its declared
    // meta-type.
    case RecipientParticipantListRole: return QVariant::fromValue(message.recipientParticipantList);
    case MessageTimeStampRole: return message.messageTimeStamp;
    case DisplayTimeStringRole: return message.displayTimeString;
    case IsPrivateRole: return message.isPrivate;
    case IsOnlineRole: return message.isOnline;
    case FileProgressRole: return message.fileProgress;
    case LocalFilePathRole: return message.localFilePath;
    case IconFilePathRole: return message.iconFilePath;
    default: return QVariant();
    }
}

Qt::ItemFlags ChatMessageModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

bool ChatMessageModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_messages.size())
        return false;
    m_messages[index.row()] = value.canConvert<Chat_Message>() ? value.value<Chat_Message>() : Chat_Message();
    // An empty role list means that every role may have changed, which fits because the whole
    // entry was replaced.
    emit dataChanged(index, index, {});
    return true;
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    // A role is usable by name only if it is listed here and has a case in data(); a new one needs
    // both.
    return {
        {SenderParticipantNameRole, "senderParticipantName"},
        {SenderParticipantIDRole, "senderParticipantID"},
        {MessageTextRole, "messageText"},
        {SharedFileNameRole, "sharedFileName"},
        {SharedFileIDRole, "sharedFileID"},
        {SharedFileSizeRole, "sharedFileSize"},
        {ChatMessageTypeRole, "chatMessageType"},
        {SharedFileURLRole, "sharedFileURL"},
        {RecipientParticipantListRole, "recipientParticipantList"},
        {MessageTimeStampRole, "messageTimeStamp"},
        {DisplayTimeStringRole, "displayTimeString"},
        {IsPrivateRole, "isPrivate"},
        {IsOnlineRole, "isOnline"},
        {FileProgressRole, "fileProgress"},
        {LocalFilePathRole, "localFilePath"},
        {IconFilePathRole, "iconFilePath"},
    };
}

void ChatMessageModel::clearMessages()
{
    beginResetModel();
    m_messages.clear();
    endResetModel();
}

void ChatMessageModel::addMessage(const Chat_Message &message)
{
    // Both bounds are the row the new entry will get, so they are read before the append: with 3
    // entries, 3 and 3.
    beginInsertRows(QModelIndex(), m_messages.size(), m_messages.size());
    m_messages.append(message);
    endInsertRows();
}

void ChatMessageModel::prependMessage(const Chat_Message &message)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_messages.prepend(message);
    endInsertRows();
}

Chat_Message ChatMessageModel::getMessage(int row) const
{
    // value() gives a default entry, with time stamp 0, for a row outside the list.
    return m_messages.value(row);
}

void ChatMessageModel::removeMessage(int row)
{
    if (row < 0 || row >= m_messages.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_messages.removeAt(row);
    endRemoveRows();
}

void ChatMessageModel::replaceMessage(int row, const Chat_Message &message)
{
    // Rows in between are left alone, since the new entry can only go back in at an end. With 3
    // entries, row 2 is removed and the append lands on row 2 again; a sole entry counts as row 0.
    if (m_messages.isEmpty() || (row != 0 && row != m_messages.size() - 1))
        return;
    removeMessage(row);
    if (row == 0)
        prependMessage(message);
    else
        addMessage(message);
}

void ChatMessageModel::updateMessage(const Chat_Message &message)
{
    const int row = getMessageIndex(message);
    if (row >= 0)
        setData(index(row), QVariant::fromValue(message), Qt::EditRole);
}

int ChatMessageModel::getMessageIndex(const Chat_Message &message) const
{
    // With equal time stamps the lowest row wins, so updateMessage never reaches a later
    // duplicate.
    for (int row = 0; row < m_messages.size(); ++row)
        if (m_messages.at(row).messageTimeStamp == message.messageTimeStamp)
            return row;
    return -1;
}
