// Composing and sending, presence, and incoming messages and history pages.

#include "ChatDialog.h"

#include "AlertDialog.h"
#include "ChatLog.h"
#include "ChatText.h"
#include "CustomTextEdit.h"
#include "Highlighter.h"
#include "KelmoraConference.h"
#include "Utilities.h"

#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The limit is inclusive: a file of exactly 104857600 bytes (100 * 1024 * 1024) is sent, one byte
// more is refused.
constexpr qint64 kMaximumFileSize = 104857600; // 100 MiB
// Counted on the trimmed text as typed, before escaping and link markup make it longer.
constexpr int kMaximumTextLength = 10240;
constexpr int kTypingIdleMs = 2000;
// Measured from the stamp of the bubble, which appending does not move. With texts at 0 s, 200 s
// and 250 s the second joins the first bubble, while the third starts a new one, since 250 - 0 is
// over 240.
constexpr qint64 kMergeWindowMs = 240000; // consecutive texts within 4 minutes share one bubble

bool sameText(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
bool sameText(const std::string &a, const char *b) { return sameText(QString::fromStdString(a), b); }

// Turns a recipient list into the key used for conversations. {"17", "4"} gives 17, the sender of
// a private message; {"All"} gives 0, because toInt() returns 0 for text that is no number, and 0
// is the public conversation. An empty list lands there too.
int firstRecipientKey(const std::list<std::string> &recipients)
{
    return recipients.empty() ? 0 : QString::fromStdString(recipients.front()).toInt();
}

// Text, online state and icon come from the caller because they are worked out while the message
// is processed. The time stamp is carried over unchanged, since it becomes the key in the
// conversation map.
Chat_Message messageFrom(const ReceivedMessage &m, const QString &text, bool online, const QString &icon)
{
    return Chat_Message(QString::fromStdString(m.ParticipantName), QString::fromStdString(m.ParticipantID),
                        m.Recipients, text, QString::fromStdString(m.FileName), QString::fromStdString(m.FileID),
                        m.FileSize, QString::fromStdString(m.MessageType), QString::fromStdString(m.FileShareURL),
                        m.TimeStamp, QString::fromStdString(m.TimeText), m.IsPrivate, online, -1, QString(), icon);
}

} // namespace

// --- composing ---------------------------------------------------------------------------

std::list<std::string> ChatDialog::recipientList() const
{
    // 0 stands for the public conversation. firstRecipientKey() maps the word "All" back to 0 on
    // the receiving side.
    if (selectedParticipantId == 0)
        return {"All"};
    // Sender first: receivers key the conversation by the first entry.
    return {QString::number(controller->getMeetingParticipantID()).toStdString(),
            QString::number(selectedParticipantId).toStdString()};
}

// Reports "typing" once per burst rather than on each change: typingStatusSent holds back repeats
// until the idle timer resets it. Blank text returns early, so it neither announces typing nor
// extends a running timer.
void ChatDialog::OnTextEditTextChanged()
{
    if (ui->chatEditBox->toPlainText().trimmed().isEmpty())
        return;
    hasTypedText = true;
    if (!typingStatusSent)
        controller->chatSetPresenceStatus(QStringLiteral("typing"), QString::number(selectedParticipantId));
    typingStatusSent = true;
    // Replacing the single-shot timer restarts the countdown, so "idle" goes out 2000 ms after the
    // last change. With changes at 0, 1500 and 3000 ms it fires at about 5000 ms.
    delete typingNotifierTimer;
    typingNotifierTimer = new QTimer(this);
    typingNotifierTimer->setSingleShot(true);
    connect(typingNotifierTimer, SIGNAL(timeout()), this, SLOT(onTypingNotifierTimerEvent()));
    typingNotifierTimer->start(kTypingIdleMs);
}

// Also called directly by participantDidSelect() before it changes the selection, so that "idle"
// goes to the partner who was told "typing".
void ChatDialog::onTypingNotifierTimerEvent()
{
    controller->chatSetPresenceStatus(QStringLiteral("idle"), QString::number(selectedParticipantId));
    hasTypedText = false;
    typingStatusSent = false;
}

void ChatDialog::updateUIOnTextEditHeightChanged(const float d)
{
    QSplitter *splitter = ui->chatViewSplitter;
    splitter->setMinimumHeight(int(splitter->minimumHeight() + d));
    ui->chatVerticalFrame->setMinimumHeight(int(ui->chatVerticalFrame->minimumHeight() + d));
    splitter->resize(splitter->width(), int(splitter->height() + d));
    ui->chatVerticalFrame->updateGeometry();
    for (QWidget *w : {static_cast<QWidget *>(ui->messageFrame), static_cast<QWidget *>(ui->frame)}) {
        w->setMaximumHeight(int(w->height() - d));
        w->setMinimumHeight(int(w->height() - d));
        w->resize(w->width(), int(w->height() - d));
        w->updateGeometry();
    }
}

// Only stages the file; the controller gets it when the send button handler runs. The size is
// taken now but checked against the limit there. The ID is built from the controller's clock, so a
// stamp of 5000 gives "FileID_5000".
void ChatDialog::attachFile(const QString &path)
{
    selectedFilePath = path;
    selectedFileName = path.split(QLatin1Char('/')).last();
    selectedFileId = QStringLiteral("FileID_") + QString::number(controller->chatCurrentTimestamp());
    selectedFileSize = QFileInfo(path).size();
    fileSelected = true;
    ui->chatEditBox->setFocus();
}

void ChatDialog::onFileDropped(QFileInfo file)
{
    // Spell checking goes off for a staged file and comes back on when the file is removed or the
    // send handler finishes.
    highlighter->spellCheckActive = false;
    const QString path = file.filePath();
    CHAT_UI_LOG(INFO, "File dropped: %s", qPrintable(path));
    if (!path.isEmpty())
        attachFile(path);
}

void ChatDialog::on_addFileButton_clicked()
{
    highlighter->spellCheckActive = false;
    const QString start = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    // openFileChooser, when set, replaces the system dialog and must likewise return an empty path
    // for a cancelled choice.
    const QString path = openFileChooser ? openFileChooser()
                                         : QFileDialog::getOpenFileName(this, QStringLiteral("Select file to share"),
                                                                        start, QStringLiteral("All Files (*.*)"));
    if (path.isEmpty())
        return;
    ui->chatEditBox->addFileToTextEdit(path);
    attachFile(path);
}

void ChatDialog::on_sendFileButton_clicked() { on_addFileButton_clicked(); }

void ChatDialog::onSelectedFileRemoved()
{
    fileSelected = false;
    highlighter->spellCheckActive = true;
}

// Blocks until the user closes the alert, because exec() runs its own event loop. The alert is a
// child of this window, so without deleteLater() used alerts would pile up until the window itself
// is destroyed.
void ChatDialog::showAlert(const QString &title, int image, const QString &description)
{
    auto *alert = new AlertDialog(this);
    alert->setTitle(title);
    alert->setImage(AlertType(image));
    alert->setDescription(description);
    alert->isCenterButton(true);
    alert->setModal(true);
    alert->exec();
    alert->deleteLater();
}

// Checks and sends the message, then shows it locally without waiting for an echo. A staged file
// takes precedence over typed text. Blank text without a file sends nothing. Text that is too long
// stays in the edit box, so the user can shorten it, whereas an oversized file is cleared from it.
void ChatDialog::on_sendMessageButton_clicked()
{
    const QString text = ui->chatEditBox->toPlainText().trimmed();
    QString shown = text;
    bool send = false;
    if (fileSelected) {
        if (selectedFileSize > kMaximumFileSize) {
            showAlert(QStringLiteral("Error"), 2, QStringLiteral("Maximum limit [100 MB] on File size\nexceeded"));
            ui->chatEditBox->clear();
        } else {
            send = true;
        }
    } else if (!text.isEmpty()) {
        // Escaping has to come before link conversion, otherwise the markup made for the links
        // would be escaped as well. This form is for the local bubble; the controller gets the
        // plain text.
        shown = ChatText::convertLinks(ChatText::escapeMessage(text), true);
        if (text.size() > kMaximumTextLength)
            showAlert(QStringLiteral("Error"), 2, QStringLiteral("Message is too long.\nUnable to send the message"));
        else
            send = true;
    }
    if (send) {
        const std::list<std::string> recipients = recipientList();
        if (fileSelected)
            controller->chatFileShare(selectedFileId, selectedFilePath, recipients);
        else
            controller->chatSendMessage(text, recipients);
        // addSentMessage() reads fileSelected to decide between a file and a text entry, so the
        // flag may be reset only after this call.
        addSentMessage(shown, recipients);
        ui->chatEditBox->clear();
    }
    ui->chatEditBox->setFocus();
    fileSelected = false;
    highlighter->spellCheckActive = true;
}

void ChatDialog::onEnterKeyPress() { on_sendMessageButton_clicked(); }
void ChatDialog::onTabKeyPress() { ui->sendMessageButton->setFocus(); }

// Files the outgoing message under the selected conversation and mirrors it into the model, which
// shows that same conversation. A text that closely follows one's own last text joins its bubble
// instead of becoming an entry.
void ChatDialog::addSentMessage(const QString &shown, const std::list<std::string> &recipients)
{
    const int own = controller->getMeetingParticipantID();
    const qint64 now = controller->chatCurrentTimestamp();
    const QString timeText = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("h:mm A"));
    const bool isPrivate = selectedParticipantId != 0;
    const QString type = fileSelected ? QStringLiteral("File") : QStringLiteral("Text");
    Conversation &conversation = conversations[selectedParticipantId];
    if (!conversation.empty()) {
        Chat_Message &last = conversation.rbegin()->second;
        // Both sides must be text, so a file gets its own entry. A message copied over by
        // initiatePrivateChat() has m_isReplySource set to 1 and stays as it was quoted.
        if (sameText(last.chatMessageType, "text") && sameText(type, "text") && last.m_isReplySource == 0 &&
            now - last.messageTimeStamp < kMergeWindowMs && last.senderParticipantID.toInt() == own) {
            // last refers to the entry inside the conversation map, so the stored copy grows too
            // and the merged text is still there when loadConversation() refills the model.
            last.messageText += QStringLiteral("<br>") + shown;
            const int lastRow = chatMessageModel.rowCount() - 1;
            if (lastRow >= 0)
                chatMessageModel.replaceMessage(lastRow, last);
            emit sig_chatListIsUpdated(false);
            return;
        }
    }
    Chat_Message message(hostParticipantName, QString::number(own), recipients, shown, selectedFileName, selectedFileId,
                         selectedFileSize, type, selectedFilePath, now, timeText, isPrivate, true, -1, QString(),
                         QString());
    if (type == QLatin1String("File")) {
        message.iconFilePath = utilities->getIconStyleFromExtension(selectedFileName, false);
        // Remembers which conversation holds the file, as text: "0" for the public one, otherwise
        // the partner's ID.
        fileConversations[selectedFileId] = isPrivate ? QString::number(selectedParticipantId) : QStringLiteral("0");
    }
    conversation[now] = message;
    chatMessageModel.addMessage(message);
    emit sig_chatListIsUpdated(false);
}

// --- presence ---------------------------------------------------------------------------

void ChatDialog::statusChangeReceived(pParticipantPresenceStatus status)
{
    if (!status)
        return;
    const QString own = QString::number(currentParticipantId);
    // Each record is "typing", "idle", or anything else, which is read as an online or offline
    // change. The first two drive the label and the typing marks in the participant list, the
    // third the online flags on stored messages.
    for (const auto &entry : status->statuses) {
        const ParticipantPresenceStatus &record = entry.second;
        const QString p = QString::fromStdString(record.ParticipantID);
        const QString r = QString::fromStdString(record.RecipientParticipantID);
        const QString s = QString::fromStdString(record.Status);
        if (sameText(s, "typing")) {
            if (p == own)
                continue;
            // Keyed by participant, so a repeated "typing" from one person replaces his record and
            // the size counts different people.
            typingParticipants[p] = record;
            if (typingParticipants.size() < 2) {
                // A typist belongs to the open conversation if he writes to everyone while the
                // public chat is open, or writes to us and is the selected partner. Then the label
                // names him. Otherwise a row is marked: the everyone row for public typing, his
                // own row for private typing. Typing addressed to a third person marks nothing.
                const bool relevant = (r == QLatin1String("0") && selectedParticipantId == 0) ||
                                      (r == own && QString::number(selectedParticipantId) == p);
                if (relevant) {
                    typingCount = 1;
                    showTypingText(p);
                } else {
                    typingCount = 0;
                    if (r == QLatin1String("0"))
                        setParticipantTyping(true, 0);
                    else if (r == own)
                        setParticipantTyping(true, p.toInt());
                }
            } else {
                for (const auto &changed : status->statuses) {
                    const QString changedId = QString::fromStdString(changed.second.ParticipantID);
                    if (!typingParticipants.contains(changedId))
                        continue;
                    const ParticipantPresenceStatus stored = typingParticipants.value(changedId);
                    const QString r2 = QString::fromStdString(stored.RecipientParticipantID);
                    const QString p2 = QString::fromStdString(stored.ParticipantID);
                    const bool relevant = (r2 == QLatin1String("0") && selectedParticipantId == 0) ||
                                          (r2 == own && QString::number(selectedParticipantId) == p);
                    if (relevant) {
                        if (typingCount++ == 0)
                            showTypingText(p);
                        else
                            ui->typingNotifier->setText(QStringLiteral("Two or more attendees are typing…"));
                    } else if (r2 == QLatin1String("0")) {
                        setParticipantTyping(true, 0);
                    } else if (r2 == own) {
                        setParticipantTyping(true, p2.toInt());
                    }
                }
            }
        } else if (sameText(s, "idle")) {
            // The label is rebuilt from who is left. With typists 7 and 9 in the map and 9 going
            // idle, 7 remains and is named again if his typing belongs to the open conversation.
            typingParticipants.remove(p);
            ui->typingNotifier->clear();
            if (typingParticipants.size() == 1) {
                const ParticipantPresenceStatus t = typingParticipants.first();
                const QString p2 = QString::fromStdString(t.ParticipantID);
                const QString r2 = QString::fromStdString(t.RecipientParticipantID);
                if ((r2 == QLatin1String("0") && selectedParticipantId == 0) ||
                    (r2 == own && QString::number(selectedParticipantId) == p2))
                    showTypingText(p2);
            }
            // This branch does not look at the recipient, so both rows where the typing could have
            // been marked are cleared.
            setParticipantTyping(false, 0);
            setParticipantTyping(false, p.toInt());
        } else {
            const bool online = sameText(s, "Online");
            // Stored messages carry their own online flag, so a change has to be written into each
            // public message of that sender. While a private conversation is open the model holds
            // other messages and is left alone; loadConversation() brings the new flags in later.
            Conversation &publicChat = conversations[0];
            for (auto &stored : publicChat) {
                Chat_Message &message = stored.second;
                if (message.senderParticipantID.compare(p, Qt::CaseInsensitive) != 0)
                    continue;
                message.isOnline = online;
                if (selectedParticipantId == 0)
                    chatMessageModel.updateMessage(message);
            }
            // When the selected partner goes offline while the chat frame is open, the selection
            // falls back to the public conversation. A collapsed frame, with height 0, keeps its
            // selection.
            if (QString::number(selectedParticipantId) == p && selectedParticipantId != 0 && !online &&
                ui->chatVerticalFrame->height() != 0)
                participantDidSelect(0, QStringLiteral("All Participant"), true);
        }
    }
}

// --- incoming ---------------------------------------------------------------------------

bool ChatDialog::isPanelHidden() const
{
    // The parent counts as well, since a child widget does not report itself as hidden when just
    // the window around it is. Without a parent the widget's own state decides.
    const QWidget *owner = parentWidget();
    return isHidden() || isMinimized() || (owner && (owner->isHidden() || owner->isMinimized()));
}

// Entry point for live messages: filters them, raises a toast if the panel is hidden, and passes
// them to displayChatMessage() whether or not a toast was shown.
void ChatDialog::displayReceivedChatMessage(pReceivedMessage record)
{
    if (!record)
        return;
    for (const ReceivedMessage &message : record->messages) {
        if (message.MessageType != "Text" && message.MessageType != "File")
            continue;
        const int key = firstRecipientKey(message.Recipients);
        // One's own messages were already shown by addSentMessage() and would appear twice.
        if (QString::fromStdString(message.ParticipantID).toInt() == currentParticipantId)
            continue;
        if (isPanelHidden()) {
            // A withdrawn file takes something away, so it raises no toast. It still goes on to
            // displayChatMessage(), which removes the entry.
            if (message.MessageType == "File" && message.Message == "File UnShared") {
                CHAT_UI_LOG(INFO, "File is unshared hence not displaying the toast messaage...");
            } else {
                showMessageToast(message);
                controller->showChatBubble();
            }
        }
        const auto status = record->statuses.find(message.ParticipantID);
        // A sender missing from the status list counts as offline.
        const bool online = status != record->statuses.end() && sameText(status->second.Status, "Online");
        displayChatMessage(key, online, message, false, message.Recipients);
    }
}

void ChatDialog::historyStatusListChange(pHistoryStatusList list)
{
    if (!list)
        return;
    // Kept for displayChatHistoryMessages(), which looks up the senders' online state in it. Until
    // a list has arrived, history messages are marked offline.
    statusHistory = *list;
    hasStatusHistory = true;
}

// Takes one page of older messages. A null or empty page means there is nothing more to load: the
// flag goes false, and getHistoryMessages() then sends no further requests.
void ChatDialog::displayChatHistoryMessages(pHistoryMessageList page, bool isHistoryMessage)
{
    if (!page || page->messages.empty()) {
        setIsChatHistoryAvailable(false);
        isChatHistoryAvailable = false;
        return;
    }
    isChatHistoryAvailable = true;
    emit isChatHistoryAvailableChanged(true);
    // Refreshed before the loop because displayChatMessage() compares senders with it when it
    // decides on merging.
    currentParticipantId = controller->getMeetingParticipantID();
    // Walked from end to start, since each history message is placed in front of those handled
    // before it. A, B, C are handled as C, B, A and so end up as A, B, C at the top of the list.
    std::list<ReceivedMessage> newestFirst(page->messages.rbegin(), page->messages.rend());
    for (const ReceivedMessage &message : newestFirst) {
        if (message.MessageType != "Text" && message.MessageType != "File")
            continue;
        bool online = false;
        if (hasStatusHistory) {
            const auto status = statusHistory.statuses.find(message.ParticipantID);
            online = status != statusHistory.statuses.end() && sameText(status->second.Status, "Online");
        }
        displayChatMessage(firstRecipientKey(message.Recipients), online, message, isHistoryMessage,
                           message.Recipients);
    }
    emit sig_chatListIsUpdated(isHistoryMessage);
}

void ChatDialog::bubbleStep(int key, const ReceivedMessage &message)
{
    if (key == 0) {
        emit sig_showBubble(0);
        setParticipantMessageBubble(true, 0);
        return;
    }
    const int sender = QString::fromStdString(message.ParticipantID).toInt();
    emit sig_showBubble(sender);
    setParticipantMessageBubble(true, sender);
}

// message must not refer into the conversation map, because it is read again after the erase;
// displayChatMessage() passes its own copy. A negative row means the entry is not on display, and
// then just the stored copy goes.
void ChatDialog::removeStoredMessage(int key, const Chat_Message &message, bool history)
{
    conversations[key].erase(message.messageTimeStamp);
    const int row = chatMessageModel.getMessageIndex(message);
    if (row >= 0) {
        chatMessageModel.removeMessage(row);
        emit sig_chatListIsUpdated(history);
    }
}

// Common path for live and history messages: drops repeats, prepares the text, then joins the
// message to a neighbouring bubble, applies a file withdrawal or stores a new entry. Storage is
// updated even for a conversation that is not open; new entries reach the model only if it is.
void ChatDialog::displayChatMessage(int key, bool online, const ReceivedMessage &message, bool history,
                                    const std::list<std::string> &)
{
    // Conversation, sender and stamp together identify a message, which may arrive live and again
    // in a history page. Sender 17 writing publicly at stamp 5000 gives "0:17:5000". A second
    // arrival is dropped before its text could be added to a bubble twice.
    const QString seenKey = QStringLiteral("%1:%2:%3")
                                .arg(key)
                                .arg(QString::fromStdString(message.ParticipantID))
                                .arg(message.TimeStamp);
    if (seenMessages.contains(seenKey))
        return;
    seenMessages.insert(seenKey);
    const QString text = ChatText::convertLinks(ChatText::escapeMessage(QString::fromStdString(message.Message)), false);
    startUnreadHighlight(key, selectedParticipantId);
    const bool open = key == selectedParticipantId;
    Conversation &conversation = conversations[key];
    const QString senderId = QString::fromStdString(message.ParticipantID);
    if (!conversation.empty()) {
        // History grows the conversation at its old end, live messages at its new end, so the
        // merge candidate is the first or the last entry.
        Chat_Message &neighbour = history ? conversation.begin()->second : conversation.rbegin()->second;
        if (sameText(neighbour.chatMessageType, "text") && sameText(message.MessageType, "text") &&
            neighbour.m_isReplySource == 0 && message.TimeStamp - neighbour.messageTimeStamp < kMergeWindowMs &&
            neighbour.senderParticipantID.toInt() != currentParticipantId && neighbour.senderParticipantID == senderId) {
            if (!history) {
                neighbour.messageText += QStringLiteral("<br>") + text;
                if (open && chatMessageModel.rowCount() > 0) {
                    chatMessageModel.replaceMessage(chatMessageModel.rowCount() - 1, neighbour);
                    emit sig_chatListIsUpdated(false);
                } else if (!open) {
                    bubbleStep(key, message);
                }
                return;
            }
            // The bubble now begins with the older text, so it is stored anew under that earlier
            // stamp and the old key is erased. The merged text must be built before the erase,
            // because neighbour refers to the entry being erased.
            const QString merged = text + QStringLiteral("<br>") + neighbour.messageText;
            conversation.erase(conversation.begin());
            const Chat_Message combined = messageFrom(message, merged, online, QString());
            conversation[message.TimeStamp] = combined;
            if (open && chatMessageModel.rowCount() > 0)
                chatMessageModel.replaceMessage(0, combined);
            else if (!open)
                bubbleStep(key, message);
            return;
        }
    }
    QString icon;
    const QString fileId = QString::fromStdString(message.FileID);
    // text has already been through escapeMessage(), so the fixed phrases are compared both with a
    // plain space and with a non-breaking space entity.
    if (sameText(text, "File Shared") || sameText(text, "File&nbsp;Shared")) {
        icon = utilities->getIconStyleFromExtension(QString::fromStdString(message.FileName), false);
        fileConversations[fileId] = message.IsPrivate ? senderId : QStringLiteral("0");
        // History runs from new to old, so a withdrawal is met before the announcement it refers
        // to. Its file ID is noted then, and the announcement is skipped here when it turns up.
        if (history && unsharedFileIds.contains(fileId))
            return;
    } else if (sameText(text, "File UnShared") || sameText(text, "File&nbsp;UnShared")) {
        // Only the announcement's own sender may withdraw it.
        const int fileKey = fileConversationKey(fileId);
        Chat_Message shared;
        if (findFileMessage(fileKey, fileId, &shared)) {
            if (shared.senderParticipantID == senderId)
                removeStoredMessage(fileKey, shared, history);
            else
                CHAT_UI_LOG(WARNING, "File UnShared from another sender ignored");
        }
        if (history)
            unsharedFileIds.append(fileId);
        return;
    }
    const Chat_Message entry = messageFrom(message, text, online, icon);
    conversation[message.TimeStamp] = entry;
    // An older message stored as its own entry raises no unread bubble. If its conversation is not
    // open, loadConversation() picks it up from the map later.
    if (history) {
        if (open)
            chatMessageModel.prependMessage(entry);
        return;
    }
    if (open) {
        chatMessageModel.addMessage(entry);
        emit sig_chatListIsUpdated(false);
        return;
    }
    bubbleStep(key, message);
}

// Blinks the name frame for the open conversation and the participant count frame for another one,
// provided the panel belonging to it is collapsed.
void ChatDialog::startUnreadHighlight(int key, int selectedId)
{
    if (key == selectedId) {
        // The style sheet serves as memory: "rgb(114" is part of the highlight style set by
        // onChatTimerStop(), so finding it means the frame is lit already. The timer check is
        // needed as well, since the frame is transparent during the off phases of a running blink.
        if (ui->chatVerticalFrame->height() == 0 &&
            ui->selectedParticipantFrame->styleSheet().contains(QLatin1String("rgb(114")) == false &&
            !(chatBlinkTimer && chatBlinkTimer->isActive())) {
            delete chatBlinkTimer;
            chatBlinkTimer = new QTimer(this);
            connect(chatBlinkTimer, SIGNAL(timeout()), this, SLOT(onChatTimerStop()));
            chatBlinkOn = false;
            chatBlinkCount = 0;
            // At 300 ms a tick the frame lights up on ticks 1, 3, 5 and so on; the eighth time is
            // tick 15, which ends the blinking after about 4.5 s.
            chatBlinkTimer->start(300);
        }
        return;
    }
    if (ui->participantVerticalFrame->height() == 0 &&
        ui->participantCountFrame->styleSheet().contains(QLatin1String("rgb(114")) == false &&
        !(participantBlinkTimer && participantBlinkTimer->isActive())) {
        delete participantBlinkTimer;
        participantBlinkTimer = new QTimer(this);
        connect(participantBlinkTimer, SIGNAL(timeout()), this, SLOT(onPartCountTimerStop()));
        participantBlinkOn = false;
        participantBlinkCount = 0;
        participantBlinkTimer->start(300);
    }
}

namespace {
// One blink tick: off when on; otherwise on and counted; after 8 highlight
// phases the timer goes and the frame stays highlighted.
void blinkTick(QFrame *frame, QTimer *&timer, bool &on, int &count, const char *offStyle, const char *onStyle)
{
    if (on) {
        frame->setStyleSheet(QLatin1String(offStyle));
        on = false;
        return;
    }
    frame->setStyleSheet(QLatin1String(onStyle));
    ++count;
    on = true;
    if (count >= 8) {
        timer->stop();
        // This runs from the timer's own timeout signal, so the timer must not be deleted on the
        // spot. timer is a reference to the caller's member, so the null also tells
        // startUnreadHighlight() that no blink is running.
        timer->deleteLater();
        timer = nullptr;
        count = 0;
        on = false;
    }
}
} // namespace

void ChatDialog::onChatTimerStop()
{
    blinkTick(ui->selectedParticipantFrame, chatBlinkTimer, chatBlinkOn, chatBlinkCount,
              ".QFrame{background-color:transparent;border:1px solid transparent;border-bottom-left-radius:10px; "
              "border-bottom-right-radius:10px}",
              ".QFrame{background-color:rgb(114,92,146);border:1px solid transparent; "
              "border-bottom-left-radius:10px;border-bottom-right-radius:10px}");
}

void ChatDialog::onPartCountTimerStop()
{
    blinkTick(ui->participantCountFrame, participantBlinkTimer, participantBlinkOn, participantBlinkCount,
              ".QFrame { background-color:transparent;border-top:1px solid transparent;border-bottom:1px solid "
              "#8475A1;border-top-left-radius:10px; border-top-right-radius:10px}",
              ".QFrame{background-color:rgb(114,92,146);border-top:1px solid transparent; border-bottom:1px solid "
              "#8475A1; border-top-left-radius:10px;border-top-right-radius:10px}");
}

// Returns 0 for a row outside the model and also for a sender ID that is no number.
int ChatDialog::getSenderParticipantID(int index)
{
    if (index < 0 || index >= chatMessageModel.rowCount())
        return 0;
    return chatMessageModel.getMessage(index).senderParticipantID.toInt();
}

void ChatDialog::getHistoryMessages()
{
    if (isChatHistoryAvailable)
        controller->chatGetLimitedPublicMessageHistory(25);
}

// Swaps the message frame for the information frame and deselects the partner. With -1 selected,
// public messages and those from participants count as unread. conversationClosed makes the next
// participantDidSelect() put the frames back.
void ChatDialog::on_chatConversationCloseButton_clicked()
{
    ui->informationFrame->show();
    ui->verticalLayout_2->addWidget(ui->informationFrame);
    ui->messageFrame->hide();
    ui->verticalLayout_2->removeWidget(ui->messageFrame);
    ui->chatVerticalFrame->hide();
    ui->dividerFrame->hide();
    conversationClosed = true;
    selectedParticipantId = -1;
    emit sig_chatViewClosed();
}
