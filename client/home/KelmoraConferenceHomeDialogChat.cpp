// The home window's chat controls: the chat button and its unread look, the
// chat panel's life, and leaving the meeting after the chat has shut down.

#include "KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "ChatDialog.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "RemoteChatSharingSeam.h"
#include "ui_KelmoraConferenceHomeDialog.h"

void KelmoraConferenceHomeDialog::createChatDialog()
{
    if (chatDialog)
        return;
    chatInitPending = true;
    chatDialog = new ChatDialog(this, conference);
    chatDialog->setSharingSeam(RemoteChatSharingSeam::of(conference));
    connect(chatDialog, &ChatDialog::sig_chatHTTPError, this, &KelmoraConferenceHomeDialog::on_chatHTTPError);
    connect(chatDialog, &ChatDialog::sig_chatBubble, this, &KelmoraConferenceHomeDialog::on_chatBubble);
    connect(chatDialog, &ChatDialog::sig_restoreChatButton, this, &KelmoraConferenceHomeDialog::on_restoreChatButton);
    connectVideoChat();
    // The presenter role is back: the share the user asked for may start.
    connect(chatDialog, &ChatDialog::sig_screenScreenShareCanStart, this,
            &KelmoraConferenceHomeDialog::on_screenScreenShareCanStart);
}

void KelmoraConferenceHomeDialog::destroyChatDialog()
{
    if (!chatDialog)
        return;
    disconnect(chatDialog, nullptr, this, nullptr);
    chatDialog->hide();
    // Its destructor asks the chat driver to shut down; deleted now so the
    // leave does not depend on when the event loop next deletes objects.
    ChatDialog *panel = chatDialog;
    chatDialog = nullptr;
    delete panel;
}

void KelmoraConferenceHomeDialog::toggleChatPanel()
{
    if (!chatDialog)
        return;
    if (chatDialog->isVisible()) {
        chatDialog->hide();
        chatDialog->closeSymbolsDialog();
        return;
    }
    chatDialog->show();
    chatDialog->raise();
    chatDialog->activateWindow();
    chatDialog->on_destroyAllToastMessages();
}

void KelmoraConferenceHomeDialog::setPlainChatButton() { on_chatBubble(false); }

void KelmoraConferenceHomeDialog::on_restoreChatButton() { setPlainChatButton(); }

void KelmoraConferenceHomeDialog::on_chatHTTPError(QString message)
{
    AlertDialog *alert = makeAlert(alertParent(), QStringLiteral("Warning"), AlertType(1), message, true);
    alert->setModal(true);
    alert->exec();
    alert->deleteLater();
}

void KelmoraConferenceHomeDialog::on_chatInitCompleted()
{
    HOME_LOG(INFO, "on_chatInitCompleted");
    if (quitAfterChatInit)
        destroyChatDialog();
    chatInitPending = false;
    quitAfterChatInit = false;
    hidePreloader();
}

void KelmoraConferenceHomeDialog::on_chatHistoryFetchCompleted() { chatInitState = true; }

void KelmoraConferenceHomeDialog::on_chatUnInitCompleted()
{
    hidePreloader();
    chatInitState = false;
    if (!leaveWaitsForChat)
        return;
    leaveWaitsForChat = false;
    if (leaveNetworkUp)
        restAPICleanup(quitReason);
    else
        on_EndMeeting();
}

void KelmoraConferenceHomeDialog::on_closeChatDialog()
{
    if (chatDialog)
        chatDialog->hide();
}

void KelmoraConferenceHomeDialog::leaveAfterChat(bool networkUp)
{
    if (!chatDialog) {
        if (networkUp)
            restAPICleanup(quitReason);
        else
            on_EndMeeting();
        return;
    }
    leaveWaitsForChat = true;
    leaveNetworkUp = networkUp;
    // The driver runs the shutdown after an initialisation still under way, so
    // the panel can go now; the leave goes on when the chat has shut down, even
    // when the chat never got ready.
    quitAfterChatInit = chatInitPending;
    destroyChatDialog();
}
