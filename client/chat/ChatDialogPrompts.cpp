// The remote-control and presenter-role prompts, and the host actions on participants.

#include "ChatDialog.h"

#include "AlertDialog.h"
#include "ChatLog.h"
#include "ChatSharingSeam.h"
#include "KelmoraConference.h"
#include "RemoveParticipantConfirmation.h"
#include "ChatText.h"

#include <QDesktopServices>
#include <QUrl>

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Selects the last step of showPrompt(): the first and last values pass true or false to
// showPreloader(), the middle two call isCenterButton() or hideAllButtons().
enum PromptButtons { kPreloaderClosable, kCentreOk, kNoButtons, kPreloader };
} // namespace

// Creates the dialog on first use and reuses it while the member is set. The member comes in by
// reference, so the new dialog is stored straight in the caller's field and a later closePrompt()
// on the same field finds it. Title, image, text and buttons are applied on each call, so a reused
// dialog shows the latest content.
AlertDialog *ChatDialog::showPrompt(AlertDialog *&member, int height, const QString &title, int image,
                                    const QString &description, int buttons, bool modal)
{
    // A height of 0 means the dialog picks its own size through the one-argument constructor. The
    // two "Confirmed" prompts pass 129 instead.
    if (!member)
        member = height ? new AlertDialog(this, height, 0) : new AlertDialog(this);
    member->setTitle(title);
    member->setImage(AlertType(image));
    member->setDescription(description);
    switch (buttons) {
    case kPreloaderClosable:
        member->showPreloader(true);
        break;
    case kCentreOk:
        member->isCenterButton(true);
        break;
    case kNoButtons:
        member->hideAllButtons(true);
        break;
    default:
        member->showPreloader(false);
        break;
    }
    // Modality is set before show() because Qt does not apply a change of modality to a window
    // that is already visible.
    if (modal)
        member->setWindowModality(Qt::ApplicationModal);
    member->show();
    return member;
}

// Ends one prompt and resets its field, so the next showPrompt() builds a fresh dialog. A field
// that is already null is left alone, so callers need no check of their own.
void ChatDialog::closePrompt(AlertDialog *&member)
{
    if (!member)
        return;
    // Hiding comes first because a QDialog that is still visible answers close() with rejected(),
    // and for the request prompts that signal is wired to the cancel slots.
    member->hide();
    member->close();
    // Deletion is deferred because this often runs inside a signal of the very dialog being
    // closed. Deleting it at once would destroy the sender while it is still emitting.
    member->deleteLater();
    member = nullptr;
}

void ChatDialog::on_remoteControlRequestDialog()
{
    AlertDialog *prompt = showPrompt(remoteControlRequestDialog, 0, QStringLiteral("Info"), 0,
                                     QStringLiteral("Requesting Remote Control \nSession. Please wait... "),
                                     kPreloaderClosable, true);
    // The prompt may be a reused one, so the connection is unique. Without that, showing it twice
    // would send the cancel request twice for one rejection.
    connect(prompt, SIGNAL(rejected()), this, SLOT(on_remoteCtrlRequestCancelled()), Qt::UniqueConnection);
}

void ChatDialog::on_remoteControlRejectDialog()
{
    AlertDialog *prompt = showPrompt(remoteControlRejectDialog, 0, QStringLiteral("Info"), 0,
                                     QStringLiteral("Remote Control Session \nrequest rejected"), kCentreOk, true);
    // Both outcomes lead to the same slot, so the field is cleared whether the user confirms or
    // dismisses the prompt.
    connect(prompt, SIGNAL(accepted()), this, SLOT(on_OkRejectButtonPressed()), Qt::UniqueConnection);
    connect(prompt, SIGNAL(rejected()), this, SLOT(on_OkRejectButtonPressed()), Qt::UniqueConnection);
}

// This prompt has no buttons and no connections here. It goes away through
// on_closeRemoteControlAcceptDialog().
void ChatDialog::on_displayAcceptToast()
{
    showPrompt(remoteControlAcceptDialog, 129, QStringLiteral("Confirmed"), 0,
               QStringLiteral("Remote control passed on.\n(Press Esc to regain control)"), kNoButtons, true);
}

void ChatDialog::on_remoteControlStopDialog()
{
    AlertDialog *prompt = showPrompt(remoteControlStopDialog, 0, QStringLiteral("Info"), 0,
                                     QStringLiteral("Remote Control Session \nstopped"), kCentreOk, true);
    connect(prompt, SIGNAL(accepted()), this, SLOT(on_OkStopButtonPressed()), Qt::UniqueConnection);
    connect(prompt, SIGNAL(rejected()), this, SLOT(on_OkStopButtonPressed()), Qt::UniqueConnection);
}

// Not modal, unlike the request prompt, so the rest of the application stays usable while the
// session winds down.
void ChatDialog::on_remoteControlStoppingDialog()
{
    showPrompt(remoteControlStoppingDialog, 0, QStringLiteral("Info"), 0,
               QStringLiteral("Stopping Remote Control \nSession. Please wait... "), kPreloader, false);
}

// Shows the window that the sharing object creates, building it once and bringing it forward on
// later calls. While a window exists, a new name and address are not applied to it.
void ChatDialog::on_remoteControlProgress(QString viewerName, QString viewerAddress)
{
    if (!sharing)
        return;
    if (!remoteControlProgressDialog) {
        remoteControlProgressDialog = sharing->createRemoteProgressWindow(viewerName, viewerAddress);
        // Creation can yield null, in which case the field stays null and the next call tries
        // again.
        if (!remoteControlProgressDialog)
            return;
        // Connected just once per window, inside the creation branch, so no unique flag is needed.
        connect(remoteControlProgressDialog, SIGNAL(sig_destroyRemoteProgress()), this, SLOT(on_destroyProgress()));
    }
    // showNormal() restores a minimised window; raise() and activateWindow() then put it on top
    // and give it focus.
    remoteControlProgressDialog->showNormal();
    remoteControlProgressDialog->show();
    remoteControlProgressDialog->raise();
    remoteControlProgressDialog->activateWindow();
}

// Also the slot for the window's own destroy signal, hence the deferred deletion. A second call
// finds null and returns.
void ChatDialog::on_destroyProgress()
{
    if (!remoteControlProgressDialog)
        return;
    remoteControlProgressDialog->hide();
    remoteControlProgressDialog->close();
    remoteControlProgressDialog->deleteLater();
    remoteControlProgressDialog = nullptr;
}

void ChatDialog::on_closeRemoteControlProgressDialog()
{
    // Remembered beforehand because on_destroyProgress() clears the field. The Esc hot key is thus
    // switched off here just when a window was really open.
    const bool had = remoteControlProgressDialog != nullptr;
    on_destroyProgress();
    if (had)
        controller->registerHotKeyEscEvent(false);
}

void ChatDialog::on_closeRemoteControlStoppingDialog()
{
    // Same pattern as for the progress window: closePrompt() nulls the field, so its earlier state
    // has to be saved.
    const bool had = remoteControlStoppingDialog != nullptr;
    closePrompt(remoteControlStoppingDialog);
    if (had)
        controller->registerHotKeyEscEvent(false);
}

void ChatDialog::on_closeRemoteControlRequestDialog() { closePrompt(remoteControlRequestDialog); }
void ChatDialog::on_closeRemoteControlAcceptDialog() { closePrompt(remoteControlAcceptDialog); }

// Passes the cancellation on to sharing and leaves the prompt's field set.
// on_closeRemoteControlRequestDialog() is what releases the dialog; until then showPrompt() reuses
// it.
void ChatDialog::on_remoteCtrlRequestCancelled()
{
    if (sharing)
        sharing->remoteControlRequestCancel();
}

void ChatDialog::on_OkRejectButtonPressed() { closePrompt(remoteControlRejectDialog); }
void ChatDialog::on_OkStopButtonPressed() { closePrompt(remoteControlStopDialog); }

void ChatDialog::on_presenterRoleRequestDialog()
{
    AlertDialog *prompt = showPrompt(presenterRoleRequestDialog, 0, QStringLiteral("Info"), 5,
                                     QStringLiteral("Passing Presenter Role.\nPlease wait... "), kPreloaderClosable, true);
    connect(prompt, SIGNAL(rejected()), this, SLOT(on_presenterRoleRequestCancelled()), Qt::UniqueConnection);
}

void ChatDialog::on_presenterRoleRejectDialog()
{
    AlertDialog *prompt = showPrompt(
        presenterRoleRejectDialog, 0, QStringLiteral("Participant Declined"), 3,
        QStringLiteral("Your invitation to present was declined.\nYou are still the presenter in this meeting."),
        kCentreOk, true);
    connect(prompt, SIGNAL(accepted()), this, SLOT(on_presenterRejectButtonPressed()), Qt::UniqueConnection);
    connect(prompt, SIGNAL(rejected()), this, SLOT(on_presenterRejectButtonPressed()), Qt::UniqueConnection);
}

// Confirms the handover, looks up the new presenter's name and hands it to the video side. The
// lookup matches PresenterRoleParticipantID against the online participants; without a match
// presenterName keeps its earlier value.
void ChatDialog::on_displayAcceptPresenterMessage()
{
    showPrompt(presenterRoleAcceptDialog, 129, QStringLiteral("Confirmed"), 4,
               QStringLiteral("Presenter Role passed on."), kNoButtons, true);
    if (const ConferenceInfo *info = controller->getConferenceInfo())
        for (const MeetingParticipant &p : info->OnlineParticipants)
            if (p.MeetingParticipantID == info->PresenterRoleParticipantID) {
                presenterName = QString::fromStdString(p.FirstName);
                // The space is added just when there is a last name: "Ada" and "" give "Ada", with
                // no trailing blank.
                if (!p.LastName.empty())
                    presenterName += QLatin1Char(' ') + QString::fromStdString(p.LastName);
                break;
            }
    if (!sharing)
        return;
    // The video call is announced as started before the presenter role is applied to it.
    if (!sharing->isVideoStarted())
        sharing->emitVideoCallStarted();
    sharing->handlePresenterRoleOnVideo(presenterName);
}

void ChatDialog::on_presenterRoleStopDialog()
{
    // The cursor setting is restored before the prompt appears and does not depend on the user
    // answering it.
    if (sharing)
        sharing->setCursorHidden(false);
    AlertDialog *prompt =
        showPrompt(presenterRoleStopDialog, 0, QStringLiteral("Presenter Role Returned"), 4,
                   QStringLiteral("Presenter rights for this meeting have been passed back to you."), kCentreOk, true);
    connect(prompt, SIGNAL(accepted()), this, SLOT(on_presenterStopButtonPressed()), Qt::UniqueConnection);
    connect(prompt, SIGNAL(rejected()), this, SLOT(on_presenterStopButtonPressed()), Qt::UniqueConnection);
}

// Reports the revocation in one of two places: through a signal while video is running, otherwise
// through a prompt of this dialog. An existing prompt is left as it is.
void ChatDialog::on_passingPresenterRoleStoppingDialog()
{
    if (sharing && sharing->isVideoStarted()) {
        emit sig_displayPresenterRoleStopping();
        return;
    }
    if (!presenterRoleStoppingDialog)
        showPrompt(presenterRoleStoppingDialog, 0, QStringLiteral("Info"), 3,
                   QStringLiteral("Revoking Presenter Role.\nPlease wait... "), kPreloader, false);
}

// Closes both variants, because video may have started or ended since the notice was shown.
// closePrompt() does nothing if the prompt was not used.
void ChatDialog::on_closePresenterRoleStoppingDialog()
{
    closePrompt(presenterRoleStoppingDialog);
    if (sharing && sharing->isVideoStarted())
        emit sig_closePresenterRoleStopping();
}

void ChatDialog::on_closePresenterRoleRequestDialog() { closePrompt(presenterRoleRequestDialog); }
void ChatDialog::on_closePresenterRoleAcceptDialog() { closePrompt(presenterRoleAcceptDialog); }

void ChatDialog::on_presenterRoleRequestCancelled()
{
    if (sharing)
        sharing->presenterRoleRequestCancel();
}

void ChatDialog::on_presenterRejectButtonPressed() { closePrompt(presenterRoleRejectDialog); }
void ChatDialog::on_presenterStopButtonPressed() { closePrompt(presenterRoleStopDialog); }
void ChatDialog::on_screenScreenShareCanStart() { emit sig_screenScreenShareCanStart(); }
void ChatDialog::on_OkActiveButtonPressed() { closePrompt(remoteControlActiveAlert); }
void ChatDialog::on_okRoleAlreadyPassed() { closePrompt(roleAlreadyPassedAlert); }

void ChatDialog::on_closeVideoDialog()
{
    if (!sharing)
        return;
    sharing->setRemoteControlState(0);
    sharing->revokePresenterRole(false);
}

void ChatDialog::on_unhideAllWindows(bool show)
{
    // While docked in the video window, the chat does not follow the show and hide requests.
    if (dockedInVideo)
        return;
    if (show) {
        // The parameter named show hides the method of that name, so this-> is required.
        this->show();
        emit sig_restoreChatButton();
    } else {
        hide();
    }
}

// --- host actions ------------------------------------------------------------------------

void ChatDialog::removeMeetConfPartcipant(int meetingParticipantId, int conferenceParticipantId, int participantType,
                                          QString participantName)
{
    if (!removeParticipantConfirmation)
        removeParticipantConfirmation = new RemoveParticipantConfirmation(this);
    removeParticipantConfirmation->setModal(true);
    removeParticipantConfirmation->setParticipantName(participantName);
    // show() returns without waiting for an answer, so the pending values below are in place
    // before the accept slot can read them.
    removeParticipantConfirmation->show();
    pendingRemoveMeetingId = meetingParticipantId;
    pendingRemoveConfId = conferenceParticipantId;
    pendingRemoveType = participantType;
    connect(removeParticipantConfirmation, SIGNAL(sig_accetPartRemove()), this, SLOT(on_removePartAccepted()),
            Qt::UniqueConnection);
    connect(removeParticipantConfirmation, SIGNAL(sig_removePartRejected()), this, SLOT(on_removePartRejected()),
            Qt::UniqueConnection);
}

void ChatDialog::on_removeParticipantFromVideo(int meetingId, int confId, int type, QString name)
{
    removeMeetConfPartcipant(meetingId, confId, type, name);
}

// Runs from the confirmation's own signals, so the object is deleted later and the field is
// cleared now.
void ChatDialog::closeRemoveConfirmation()
{
    if (!removeParticipantConfirmation)
        return;
    removeParticipantConfirmation->hide();
    removeParticipantConfirmation->close();
    removeParticipantConfirmation->deleteLater();
    removeParticipantConfirmation = nullptr;
}

void ChatDialog::on_removePartAccepted()
{
    closeRemoveConfirmation();
    // The type decides which ids count: 0 uses the meeting id, 1 the conference id, and 2 both,
    // leaving the meeting first and then hanging up. Other values just close the confirmation.
    switch (pendingRemoveType) {
    case 0:
        CHAT_UI_LOG(INFO, "RemovePartcipantFromMeeting- %d", pendingRemoveMeetingId);
        controller->removeUserFromConferenceParticipant(pendingRemoveMeetingId);
        break;
    case 1:
        CHAT_UI_LOG(INFO, "RemovePartcipantFromConference- %d", pendingRemoveConfId);
        controller->hangUpParticipant(QString::number(pendingRemoveConfId));
        break;
    case 2:
        CHAT_UI_LOG(INFO, "RemovePartcipantFromMeetingAndConference- %d  %d", pendingRemoveMeetingId,
                    pendingRemoveConfId);
        controller->removeUserFromConferenceParticipant(pendingRemoveMeetingId);
        controller->hangUpParticipant(QString::number(pendingRemoveConfId));
        break;
    default:
        break;
    }
}

void ChatDialog::on_removePartRejected() { closeRemoveConfirmation(); }

void ChatDialog::muteConfActiveParticipant(int confParticipantId, bool muteState, int muteOption)
{
    // Reduces the option to 0 or 1, so 2 or -1 is sent as 1.
    controller->muteUnmute(QString::number(confParticipantId), muteState, muteOption != 0 ? 1 : 0);
}

void ChatDialog::lowerAllHands() { controller->lowerAllHands(); }
void ChatDialog::lowerParticipantHand(int confParticipantId)
{
    controller->lowerParticipantHand(QString::number(confParticipantId));
}
void ChatDialog::setConferenceMode(bool lectureMode) { controller->setConferenceMode(lectureMode); }

namespace {
// Prepares the window for a participant without a message area. The flag is taken by reference: if
// the conversation was closed, the information frame is swapped for the chat frame and the
// caller's flag is cleared.
void openChatlessView(Ui::ChatDialog *ui, bool &conversationClosed)
{
    if (conversationClosed) {
        conversationClosed = false;
        ui->informationFrame->hide();
        ui->verticalLayout_2->removeWidget(ui->informationFrame);
        ui->chatVerticalFrame->show();
        ui->dividerFrame->show();
    } else {
        ui->messageFrame->hide();
        // removeWidget() takes the frame out of the layout but does not hide it, so hide() is
        // needed as well.
        ui->verticalLayout_2->removeWidget(ui->messageFrame);
    }
    ui->chatVerticalFrame->setMinimumHeight(155);
}
} // namespace

void ChatDialog::phoneParticipantDidSelect(int participantId, QString participantNumber)
{
    chatMessageModel.clearMessages();
    openChatlessView(ui, conversationClosed);
    selectedParticipantId = participantId;
    ui->selectedParticipantName->setText(participantNumber);
    // The first argument is -1 for phone participants and -2 in webcastParticipantDidSelect(),
    // which lets receivers tell the two kinds apart.
    emit sig_participantSelectionChange(-1, participantId);
}

void ChatDialog::webcastParticipantDidSelect(int participantId, QString participantName)
{
    chatMessageModel.clearMessages();
    openChatlessView(ui, conversationClosed);
    selectedParticipantId = participantId;
    ui->selectedParticipantName->setText(participantName);
    emit sig_participantSelectionChange(-2, participantId);
}

void ChatDialog::openLink(QString url)
{
    // The check has to precede openUrl(), which hands other schemes, such as file, to whatever
    // handler the desktop has registered.
    if (!ChatText::isOpenableLink(url)) {
        CHAT_UI_LOG(WARNING, "Link not opened: only http, https, ftp and ftps");
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}
