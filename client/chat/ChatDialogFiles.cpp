// Shared files: accept, cancel, withdraw, reveal, and the transfer reports.

#include "ChatDialog.h"

#include "ChatLog.h"
#include "Folders.h"
#include "KelmoraConference.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A peer's file name reduced to its last component; refuses the names that
// would name the folder itself or its parent.
QString safeLeafName(const QString &name)
{
    // Backslashes become slashes first, so both path styles are cut alike: "C:\docs\a.txt" gives
    // "a.txt". A name ending in a separator, such as "docs/", has an empty last part and is
    // refused.
    QString leaf = name;
    leaf.replace(QLatin1Char('\\'), QLatin1Char('/'));
    leaf = leaf.section(QLatin1Char('/'), -1);
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
        return QString();
    return leaf;
}

// Copies without execute bits: a peer's file must never become runnable here.
void copyPlain(const QString &from, const QString &to)
{
    // QFile::copy never overwrites. If the target exists it returns false, and the file already
    // there keeps its content and permissions.
    if (!QFile::copy(from, to))
        return;
    // The copy takes over the source's permissions, so they can only be narrowed after it.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString ChatDialog::backupFolder()
{
    return Folders::applicationDataFolder() + QStringLiteral("/ChatFiles");
}

QString ChatDialog::backupPathFor(const QString &sharedFileName)
{
    const QString leaf = safeLeafName(sharedFileName);
    return leaf.isEmpty() ? QString() : backupFolder() + QLatin1Char('/') + leaf;
}

int ChatDialog::fileConversationKey(const QString &fileId) const
{
    // A missing id yields a null string, and toInt turns that into 0.
    return fileConversations.value(fileId).toInt();
}

bool ChatDialog::findFileMessage(int key, const QString &fileId, Chat_Message *found) const
{
    // constFind leaves the map untouched on a miss. `found` is written only on a hit, so callers
    // must not use it after false.
    const auto it = conversations.constFind(key);
    if (it == conversations.constEnd())
        return false;
    for (const auto &entry : it.value())
        if (entry.second.sharedFileID == fileId) {
            *found = entry.second;
            return true;
        }
    return false;
}

void ChatDialog::storeAndShow(int key, const Chat_Message &message)
{
    // operator[] creates the conversation if it does not exist yet and overwrites the entry that
    // has the same time stamp.
    conversations[key][message.messageTimeStamp] = message;
    chatMessageModel.updateMessage(message);
}

bool ChatDialog::acceptFileShared(QString fileId)
{
    const int key = fileConversationKey(fileId);
    Chat_Message message;
    if (!findFileMessage(key, fileId, &message))
        return false;
    const QString leaf = safeLeafName(message.sharedFileName);
    defaultSavePath = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0) +
                      QLatin1Char('/') + leaf;
    const QString chosen = saveFileChooser ? saveFileChooser(defaultSavePath)
                                           : QFileDialog::getSaveFileName(this, tr("Save File"), defaultSavePath,
                                                                          tr("All Files (*)"));
    // Leaving here before the controller is called keeps a cancelled dialog free of side effects,
    // apart from the new defaultSavePath.
    if (chosen.isEmpty())
        return false;
    controller->chatFileDownload(fileId, message.sharedFileSize, message.sharedFileURL, chosen);
    // The status slot takes just an id, a kind and a value from a report, so the path must be
    // stored now; the backup step and the reveal read it from the message.
    message.localFilePath = chosen;
    message.fileProgress = 0;
    storeAndShow(key, message);
    return true;
}

void ChatDialog::cancelFileShared(QString fileId)
{
    Chat_Message message;
    if (!findFileMessage(fileConversationKey(fileId), fileId, &message))
        return;
    // The same button serves both sides: the sender stops the share itself, while anyone else
    // stops only their own download.
    if (message.senderParticipantID == QString::number(currentParticipantId))
        controller->chatFileShareAbort(fileId);
    else
        controller->chatFileDownloadAbort(fileId);
}

void ChatDialog::removeSharedFile(QString fileId)
{
    Chat_Message message;
    if (!findFileMessage(fileConversationKey(fileId), fileId, &message))
        return;
    controller->chatFileUnShare(fileId, message.sharedFileName, message.recipientParticipantList);
}

void ChatDialog::openDownloadedFileLocation(QString fileId)
{
    Chat_Message message;
    if (!findFileMessage(fileConversationKey(fileId), fileId, &message) || message.localFilePath.isEmpty())
        return;
    const QString backup = backupPathFor(message.sharedFileName);
    // If the user moved or deleted the download, it is put back from the backup before being
    // shown.
    if (!QFile::exists(message.localFilePath) && !backup.isEmpty())
        copyPlain(backup, message.localFilePath);
    revealInFileManager(message.localFilePath);
}

void ChatDialog::revealInFileManager(const QString &path)
{
    if (fileRevealer) {
        fileRevealer(path);
        return;
    }
    // The desktop's file manager selects the file; without one the folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a list of URIs and a startup id, hence the file URL instead of the plain
    // path.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the GUI thread for up to 3000 ms. An error or a timeout gives a reply of another type
    // and leads to the fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void ChatDialog::updateFileProgress(const QString &fileId, int progress)
{
    const int key = fileConversationKey(fileId);
    Chat_Message message;
    if (!findFileMessage(key, fileId, &message))
        return;
    message.fileProgress = progress;
    storeAndShow(key, message);
}

void ChatDialog::on_fileStatusReceived(pFileShareStatus status)
{
    if (!status)
        return;
    const QString fileId = QString::fromStdString(status->fileId);
    // Kind 0 carries a percentage in statusValue, 1 marks completion, 2 answers an abort, and 3
    // marks completion with a backup copy to be made.
    switch (status->statusKind) {
    case 0:
        updateFileProgress(fileId, status->statusValue);
        break;
    case 1:
        updateFileProgress(fileId, 100);
        break;
    case 2: {
        // For an abort, the value 0 means that it failed: the message stays as it is and the user
        // is told.
        if (status->statusValue == 0) {
            CHAT_UI_LOG(ERROR, "Unable to abort file share");
            emit sig_chatHTTPError(QStringLiteral("Unable to abort file share"));
            break;
        }
        const int key = fileConversationKey(fileId);
        Chat_Message message;
        if (!findFileMessage(key, fileId, &message))
            break;
        // An aborted share vanishes from the sender's conversation, while an aborted download
        // stays listed with progress -1.
        if (message.senderParticipantID == QString::number(currentParticipantId)) {
            removeStoredMessage(key, message, false);
        } else {
            message.fileProgress = -1;
            storeAndShow(key, message);
        }
        break;
    }
    case 3: {
        updateFileProgress(fileId, 100);
        Chat_Message message;
        if (!findFileMessage(fileConversationKey(fileId), fileId, &message))
            break;
        const QString backup = backupPathFor(message.sharedFileName);
        // An existing backup is kept, so a repeated report for the same file does not copy it
        // again.
        if (backup.isEmpty() || QFile::exists(backup))
            break;
        // QFile::copy does not create folders, so the backup folder must exist first; mkpath also
        // succeeds when it is already there.
        QDir().mkpath(backupFolder());
        copyPlain(message.localFilePath, backup);
        break;
    }
    default:
        break;
    }
}

void ChatDialog::on_fileUnShared(ChatAPIResponse response)
{
    // Here the response's message field holds the file id, not a text to display.
    const QString fileId = QString::fromStdString(response.message);
    const int key = fileConversationKey(fileId);
    Chat_Message message;
    if (!findFileMessage(key, fileId, &message))
        return;
    removeStoredMessage(key, message, false);
}
