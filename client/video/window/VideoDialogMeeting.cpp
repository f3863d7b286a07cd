// How the video window follows the meeting: its participant copy, the
// meeting-information overlay, layout or carousel decisions, feed starts and
// stops, the MCU state, forwarded tile requests, the remote-control prompts
// and the presenter's screen in the video area.
#include "VideoDialog.h"
#include "ui_VideoDialog.h"

#include "AlertDialog.h"
#include "ChatDialog.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "RemoteControlInterface.h"
#include "VideoLog.h"
#include "VideoSessionLink.h"

namespace {

// Compared with getMeetingRole to find the local user's entry. VideoFrame.cpp keeps its own copy
// of this string; if the two differ, the dialog and the tiles disagree on which participant is
// local.
const char *const kHostRole = "Host";

// VideoFrame labels the tile of a participant with this role "You", so true means the local
// picture. The handlers below leave it out when they pin tiles or start and stop feeds.
bool isHost(const Conf_Meeting_Participant &participant)
{
    return participant.getMeetingRole() == QLatin1String(kHostRole);
}

// Carousel operations.
enum { kInsert = 0, kUpdate = 2, kRemove = 4 };

} // namespace

// Counts afresh on each call, so the result depends on whether the calling handler has already
// changed the list. The limits of 5 and 6 used below rely on that order.
int VideoDialog::countVideoCapableParticipants() const
{
    int count = 0;
    for (const Conf_Meeting_Participant &participant : participants)
        count += participant.isVideoCapable() ? 1 : 0;
    return count;
}

// One participant with video and no presenter's screen shows the overlay; a second participant
// with video or a presenter hides it. The rule takes effect only when called, so call it after the
// list has been updated.
void VideoDialog::applyOverlayRule()
{
    ui->meetingInfoFrame->setVisible(countVideoCapableParticipants() <= 1 && !presenterRoleOnVideo);
}

// Reduces the meeting information to what the layouts need, keyed by page number, so that it can
// be compared with the stored state and handed to the view.
McuDetails VideoDialog::mcuFrom(const ConferenceInfo &info)
{
    McuDetails details;
    details.enabled = info.Meeting.MCUEnable;
    details.type = info.Meeting.MCUState;
    // Only desktop-landscape pages that are up; a later page number replaces an earlier one.
    for (const MCUParticipant &entry : info.MCUParticipantList) {
        if (entry.ViewType == 1 && entry.MCUParticipantStatus == 1)
            details.pages[entry.PageNo] = McuPage{entry.MCUParticipantID, entry.PageNo, 1, 1};
    }
    return details;
}

bool VideoDialog::mcuChanged(const McuDetails &a, const McuDetails &b)
{
    // A different flag, type or number of pages settles the question before the page numbers are
    // looked at.
    if (a.enabled != b.enabled || a.type != b.type || a.pages.size() != b.pages.size())
        return true;
    for (int page = 0; page < a.pages.size(); ++page) {
        if (a.pages.contains(page) != b.pages.contains(page))
            return true;
    }
    return false;
}

// With a null pointer nothing changes: the labels and the stored MCU state stay as they were.
void VideoDialog::on_UpdateMeetingDetails(pConferenceInfo info)
{
    if (!info)
        return;
    // The number comes from the controller, not from the size of the participant copy kept here,
    // and the meeting's custom settings can suppress it.
    if (controller->getMeetingCustomInfo().doNotDisplayParticipantCount)
        ui->participantCountLable->setText(QStringLiteral("Participants"));
    else
        ui->participantCountLable->setText(QStringLiteral("%1 Participants").arg(controller->participantCount()));
    ui->meetingIdValueLbl->setText(QString::fromStdString(info->SessionID));
    // The space is added together with the last name, so a host with only a first name gets no
    // trailing blank.
    QString host = QString::fromStdString(info->FirstName);
    if (!info->LastName.empty())
        host += QLatin1Char(' ') + QString::fromStdString(info->LastName);
    ui->hostNameLbl->setText(host);
    const McuDetails fresh = mcuFrom(*info);
    // Only from six participants with video does VideoFrame leave its fixed layouts, so with four,
    // for example, a change is not pushed to the view.
    if (mcuChanged(fresh, mcu) && countVideoCapableParticipants() > 5) {
        VIDEO_LOG(INFO, "Grid View Update");
        ui->videoViewFrame->updateMcuDetails(fresh);
    }
    // Stored even when nothing was pushed, because later setVideoFrameLayout calls take the MCU
    // state from here. When the sixth participant with video arrives, this copy decides whether a
    // grid is offered.
    mcu = fresh;
}

// Appends without emptying the list first, so it expects an empty one; a second run would enter
// everybody twice. Without a chat panel the list stays as it is and the layout is still built.
void VideoDialog::loadParticipantsFromChat()
{
    if (chatPanel) {
        ParticipantListModel &model = chatPanel->participants();
        for (int row = 0; row < model.rowCount(); ++row) {
            const Conf_Meeting_Participant participant = model.getParticipant(row);
            // Rows with ID 0 are left out, since the video-found, pin and subscribe handlers look
            // participants up by this ID.
            if (participant.getMeetingParticipantID() != 0)
                participants.append(participant);
        }
    }
    applyOverlayRule();
    ui->videoViewFrame->setVideoFrameLayout(participants, mcu, false);
}

// The chat panel's connections are plain ones, so calling this twice for the same panel would run
// each participant handler twice per signal.
void VideoDialog::connectChatPanel()
{
    if (chatPanel) {
        connect(chatPanel, &ChatDialog::sig_newParticipantJoin, this, &VideoDialog::on_NewParticipantJoin);
        connect(chatPanel, &ChatDialog::sig_participantLeave, this, &VideoDialog::on_ParticipantLeave);
        connect(chatPanel, &ChatDialog::sig_videoCapableParticipantFound, this,
                &VideoDialog::on_VideoCapableParticipantFound);
        connect(chatPanel, &ChatDialog::sig_videoCapableParticipantLeave, this,
                &VideoDialog::on_VideoCapableParticipantLeave);
        connect(chatPanel, &ChatDialog::sig_participantStateChange, this, &VideoDialog::on_ParticipantStateChange);
        connect(chatPanel, &ChatDialog::sig_removeAllConfereceParticipants, this,
                &VideoDialog::on_RemoveAllConferenceParticipants);
    }
    // The session's connections are unique, so they stay single when this method runs again, for
    // instance for another chat panel.
    connect(session, &VideoSessionLink::sig_pinVideo, this, &VideoDialog::on_pinVideo, Qt::UniqueConnection);
    connect(session, &VideoSessionLink::sig_unPinVideo, this, &VideoDialog::on_unPinVideo, Qt::UniqueConnection);
    connect(session, &VideoSessionLink::sig_minimizeMaximizeYouVideo, this, &VideoDialog::on_minimizeMaximizeYouVideo,
            Qt::UniqueConnection);
    connect(session, &VideoSessionLink::sig_subscribeVideo, this, &VideoDialog::on_subscribeVideo, Qt::UniqueConnection);
    connect(session, &VideoSessionLink::sig_unsubscribeVideo, this, &VideoDialog::on_unsubscribeVideo,
            Qt::UniqueConnection);
}

// ---- Participant events ----

void VideoDialog::on_NewParticipantJoin(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "on_NewParticipantJoin");
    // Only the list grows here. Tiles follow when on_VideoCapableParticipantFound finds this entry
    // by its meeting participant ID, so the join has to arrive first for the entry to be updated.
    participants.append(participant);
}

void VideoDialog::on_ParticipantLeave(Conf_Meeting_Participant left)
{
    VIDEO_LOG(INFO, "on_ParticipantLeave");
    // The match is removed inside the loop, and each removal is followed by a break, so the
    // shifted indexes are not used afterwards.
    for (int i = 0; i < participants.size(); ++i) {
        const Conf_Meeting_Participant entry = participants.at(i);
        // Entries with pin -1 share that value, so the pin cannot tell them apart. The conference
        // participant ID is compared instead, and the carousel is not touched.
        if (entry.getAttendeePin() == -1) {
            if (entry.getConfParticipantID() == left.getConfParticipantID()) {
                participants.removeAt(i);
                break;
            }
            continue;
        }
        if (entry.getAttendeePin() == left.getAttendeePin()) {
            // Counted before the removal, so the leaver is still included. With six on video and
            // one of them leaving, the count is 6 and the tile is taken out of the carousel; after
            // the removal the count below is 5 and a fixed layout is built.
            if (countVideoCapableParticipants() > 5 || presenterRoleOnVideo)
                ui->videoViewFrame->updateCarousel(entry, kRemove);
            participants.removeAt(i);
            break;
        }
    }
    applyOverlayRule();
    if (countVideoCapableParticipants() <= 5)
        ui->videoViewFrame->setVideoFrameLayout(participants, mcu, false);
}

void VideoDialog::on_VideoCapableParticipantFound(pConferenceInfo, Conf_Meeting_Participant found)
{
    // The stored entry is replaced before anything is counted, because it may have been recorded
    // without video when the participant joined.
    for (Conf_Meeting_Participant &entry : participants) {
        if (entry.getMeetingParticipantID() == found.getMeetingParticipantID()) {
            entry = found;
            break;
        }
    }
    // Tallies the remote participants with video apart from the local one, for the feed decision
    // below.
    int others = 0;
    bool hostHasVideo = false;
    for (const Conf_Meeting_Participant &entry : participants) {
        if (!entry.isVideoCapable())
            continue;
        if (isHost(entry))
            hostHasVideo = true;
        else
            ++others;
    }
    // The limit is 6 here because the new participant is already counted. The sixth makes
    // VideoFrame build its carousel from the whole list; the seventh is inserted into the one that
    // exists. A presenter's screen uses the carousel page at any number, so then the tile is
    // inserted too.
    if (countVideoCapableParticipants() > 6 || presenterRoleOnVideo) {
        ui->videoViewFrame->updateCarousel(found, kInsert);
    } else {
        ui->videoViewFrame->setVideoFrameLayout(participants, mcu, false);
        // The local picture needs no incoming feed. Five others with the host, or six others
        // without, make six in all, the highest number this branch handles.
        if (others <= 6 && !presenterRoleOnVideo && !isHost(found) && (others < 6 || !hostHasVideo))
            ui->videoViewFrame->startParticipantVideoFeed(found);
    }
    applyOverlayRule();
}

// The participant stays in the list and is only overwritten, unlike in on_ParticipantLeave, where
// the entry is removed.
void VideoDialog::on_VideoCapableParticipantLeave(Conf_Meeting_Participant left)
{
    VIDEO_LOG(INFO, "on_VideoCapableParticipantLeave");
    for (Conf_Meeting_Participant &entry : participants) {
        if (entry.getAttendeePin() == left.getAttendeePin()) {
            // Kept because the overwrite must come before the count, while the carousel is given
            // the entry as it was. If the new data no longer reports video, seven participants
            // become 6 and only the tile goes; six become 5 and the fixed layout is rebuilt below.
            const Conf_Meeting_Participant old = entry;
            entry = left;
            if (countVideoCapableParticipants() > 5 || presenterRoleOnVideo)
                ui->videoViewFrame->updateCarousel(old, kRemove);
            break;
        }
    }
    if (countVideoCapableParticipants() <= 5) {
        ui->videoViewFrame->setVideoFrameLayout(participants, mcu, false);
        // Stopped after the rebuild, in which VideoFrame starts the feeds of the remote
        // participants it lays out. The local picture has no such feed to stop.
        if (!isHost(left))
            ui->videoViewFrame->stopParticipantVideoFeed(left);
    }
    applyOverlayRule();
}

// Brings the list, the carousel and the tile to the same state. An unknown pin changes no entry,
// yet the tile update at the end still runs.
void VideoDialog::replaceParticipant(const Conf_Meeting_Participant &participant)
{
    for (Conf_Meeting_Participant &entry : participants) {
        if (entry.getAttendeePin() == participant.getAttendeePin()) {
            // The carousel exists from six participants with video on, or while a presenter's
            // screen is up; otherwise the tile update alone is enough.
            if (countVideoCapableParticipants() > 5 || presenterRoleOnVideo)
                ui->videoViewFrame->updateCarousel(participant, kUpdate);
            entry = participant;
            break;
        }
    }
    ui->videoViewFrame->updateParticipantState(participant);
}

void VideoDialog::on_ParticipantStateChange(Conf_Meeting_Participant participant) { replaceParticipant(participant); }

void VideoDialog::on_RemoveAllConferenceParticipants()
{
    VIDEO_LOG(INFO, "on_RemoveAllConferenceParticipants");
    // Runs backwards because removeAt shifts the later entries down; a forward loop would skip the
    // entry after each removal.
    for (int i = participants.size() - 1; i >= 0; --i) {
        // A reference into the list, so the setters below change the stored entry itself. It must
        // not be used after removeAt, which is why the two cases exclude each other.
        Conf_Meeting_Participant &entry = participants[i];
        if (entry.getParticipantType() == 1) {
            participants.removeAt(i);
        } else if (entry.getParticipantType() == 2) {
            // A type 2 entry survives as type 0: its conference ID, audio and mute marks are
            // reset, and its tile is refreshed to show that.
            entry.setConfParticipantID(0);
            entry.setParticipantType(0);
            entry.setIsAudioDetected(false);
            entry.setIsMuted(false);
            ui->videoViewFrame->updateParticipantState(entry);
        }
    }
}

// ---- Forwarded requests ----

void VideoDialog::on_pinVideo(int id)
{
    VIDEO_LOG(INFO, "on_pinVideo");
    // Loops over a copy, so a change to the list during the call into the view cannot invalidate
    // the iteration.
    for (const Conf_Meeting_Participant &entry : QList<Conf_Meeting_Participant>(participants)) {
        if (entry.getMeetingParticipantID() == id && !isHost(entry))
            ui->videoViewFrame->pinParticipant(entry);
    }
}

void VideoDialog::on_unPinVideo(int id)
{
    VIDEO_LOG(INFO, "on_unPinVideo");
    for (const Conf_Meeting_Participant &entry : QList<Conf_Meeting_Participant>(participants)) {
        if (entry.getMeetingParticipantID() == id && !isHost(entry))
            ui->videoViewFrame->unPinParticipant(entry);
    }
}

void VideoDialog::on_subscribeVideo(int id)
{
    for (const Conf_Meeting_Participant &entry : QList<Conf_Meeting_Participant>(participants)) {
        // Stricter than pinning: besides not being the local user, the participant must have
        // video, or there is no feed to start.
        if (entry.getMeetingParticipantID() == id && !isHost(entry) && entry.isVideoCapable())
            ui->videoViewFrame->startParticipantVideoFeed(entry);
    }
    VIDEO_LOG(INFO, "on_subscribeVideo");
}

void VideoDialog::on_unsubscribeVideo(int id)
{
    for (const Conf_Meeting_Participant &entry : QList<Conf_Meeting_Participant>(participants)) {
        if (entry.getMeetingParticipantID() == id && !isHost(entry) && entry.isVideoCapable())
            ui->videoViewFrame->stopParticipantVideoFeed(entry);
    }
    VIDEO_LOG(INFO, "on_unsubscribeVideo");
}

// The flag matters to VideoFrame only when one participant has video and no screen is shared: true
// gives the small corner tile, false the large centred one. The other callers pass false, so the
// next rebuild brings the large tile back.
void VideoDialog::on_minimizeMaximizeYouVideo(bool minimizeYou)
{
    ui->videoViewFrame->setVideoFrameLayout(participants, mcu, minimizeYou);
}

void VideoDialog::on_gridViewClicked(bool show) { ui->videoViewFrame->displayGridLayout(show, -1); }

void VideoDialog::on_showMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "on_showMaximizedParticipantView");
    ui->videoViewFrame->showMaximizedParticipantView(participant);
}

void VideoDialog::on_RestoreMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    VIDEO_LOG(INFO, "on_RestoreMaximizedParticipantView");
    ui->videoViewFrame->restoreMaximizedParticipantView(participant);
}

void VideoDialog::on_displayAnimation() { ui->videoViewFrame->showLocalLoadingAnimation(); }

// ---- Remote-control prompts ----

AlertDialog *VideoDialog::remoteControlPrompt(AlertDialog *&member, const QString &text, bool twoButtons)
{
    // The pointer is passed by reference, so a new dialog lands in the caller's own field, where
    // null means that no prompt is open. Text and buttons are set only on creation; each field
    // must therefore always be used with the same text.
    if (!member) {
        member = new AlertDialog(this);
        member->setTitle(QStringLiteral("Remote Control"));
        member->setImage(ALERT_INFO);
        member->setDescription(text);
        member->isCenterButton(!twoButtons);
    }
    // Set on each call, because the window may have moved or been resized since the prompt was
    // created.
    member->setPos(1, x(), y(), width(), height());
    // Must precede show(), since Qt does not apply a change of modality to a window that is
    // already visible.
    member->setModal(true);
    member->show();
    return member;
}

// The prompt is often the sender of the signal being handled, so it is hidden at once but deleted
// only back in the event loop. Clearing the field makes the next request build a new dialog.
void VideoDialog::dismissPrompt(AlertDialog *&member)
{
    if (!member)
        return;
    member->hide();
    member->deleteLater();
    member = nullptr;
}

void VideoDialog::on_RemoteControlRequestReceived()
{
    AlertDialog *prompt = remoteControlPrompt(
        remoteControlRequestAlert, QStringLiteral("Your presenter wants to pass remote control over to you."), true);
    // A repeated request reuses the open dialog and reaches this line again; the unique connection
    // keeps one click from answering twice.
    connect(prompt, &QDialog::accepted, this, &VideoDialog::on_AcceptRemoteControlButtonClicked, Qt::UniqueConnection);
    connect(prompt, &QDialog::rejected, this, &VideoDialog::on_RejectRemoteControlButtonClicked, Qt::UniqueConnection);
}

void VideoDialog::on_AcceptRemoteControlButtonClicked()
{
    VIDEO_LOG(INFO, "on_AcceptRemoteControlButtonClicked");
    // Dismissed before the handler is checked, so the prompt closes even when there is no handler
    // to answer through.
    dismissPrompt(remoteControlRequestAlert);
    if (!remoteControlHandler)
        return;
    controller->remoteControlAccept(remoteControlHandler->requestParticipant());
    // Accepting ends in state 2 and rejecting in state 3, in both cases after the controller has
    // been given the requesting participant.
    remoteControlHandler->setRemoteControlState(2);
}

void VideoDialog::on_RejectRemoteControlButtonClicked()
{
    VIDEO_LOG(INFO, "on_RejectRemoteControlButtonClicked");
    dismissPrompt(remoteControlRequestAlert);
    if (!remoteControlHandler)
        return;
    controller->remoteControlReject(remoteControlHandler->requestParticipant());
    remoteControlHandler->setRemoteControlState(3);
}

void VideoDialog::on_RemoteControlSessionStartReceived()
{
    AlertDialog *prompt = remoteControlPrompt(
        remoteControlStartedAlert, QStringLiteral("You are now remotely controlling the presenter computer."), false);
    // Both outcomes lead to the same slot, so closing the prompt with Escape counts as pressing
    // its single button.
    connect(prompt, &QDialog::accepted, this, &VideoDialog::on_RemoteControlStartedOkButtonClicked, Qt::UniqueConnection);
    connect(prompt, &QDialog::rejected, this, &VideoDialog::on_RemoteControlStartedOkButtonClicked, Qt::UniqueConnection);
}

void VideoDialog::on_RemoteControlStartedOkButtonClicked()
{
    VIDEO_LOG(INFO, "on_RemoteControlStartedOkButtonClicked");
    dismissPrompt(remoteControlStartedAlert);
    // Dragging the window by its background stays off during remote control. The handlers for a
    // stopped or cancelled session turn it on again.
    setMovableByWindowBackground(false);
    if (remoteControlHandler)
        remoteControlHandler->stopRemoteStartTimer();
}

void VideoDialog::on_RemoteControlSessionStopReceived()
{
    VIDEO_LOG(INFO, "on_RemoteControlSessionStopReceived");
    // The cursor is restored before the prompt appears, as the user needs it to answer.
    setCursorHidden(false);
    AlertDialog *prompt = remoteControlPrompt(
        remoteControlStoppedAlert,
        QStringLiteral("Remote control session stopped and taken back by the presenter. You can continue viewing the "
                       "presenter screen."),
        false);
    connect(prompt, &QDialog::accepted, this, &VideoDialog::on_RemoteControlStoppedOkButtonClicked, Qt::UniqueConnection);
    connect(prompt, &QDialog::rejected, this, &VideoDialog::on_RemoteControlStoppedOkButtonClicked, Qt::UniqueConnection);
}

void VideoDialog::on_RemoteControlStoppedOkButtonClicked()
{
    VIDEO_LOG(INFO, "on_RemoteControlStoppedOkButtonClicked");
    dismissPrompt(remoteControlStoppedAlert);
    // Actual-size mode also keeps background dragging off, so it is restored here only outside
    // that mode; otherwise on_actualSize_clicked restores it when the mode ends.
    if (!actualSizeMode)
        setMovableByWindowBackground(true);
}

void VideoDialog::on_RemoteControlSessionCancelReceived()
{
    VIDEO_LOG(INFO, "on_RemoteControlSessionCancelReceived");
    // The request may still be waiting for an answer. Removing it first prevents the user from
    // accepting a session that has just been cancelled.
    dismissPrompt(remoteControlRequestAlert);
    setCursorHidden(false);
    AlertDialog *prompt = remoteControlPrompt(
        remoteControlCancelledAlert,
        QStringLiteral("Remote control session cancelled by the presenter.You can continue viewing the presenter screen."),
        false);
    connect(prompt, &QDialog::accepted, this, &VideoDialog::on_RemoteControlCancelledOkButtonClicked,
            Qt::UniqueConnection);
    connect(prompt, &QDialog::rejected, this, &VideoDialog::on_RemoteControlCancelledOkButtonClicked,
            Qt::UniqueConnection);
}

void VideoDialog::on_RemoteControlCancelledOkButtonClicked()
{
    VIDEO_LOG(INFO, "on_RemoteControlCancelledOkButtonClicked");
    dismissPrompt(remoteControlCancelledAlert);
    if (!actualSizeMode)
        setMovableByWindowBackground(true);
}

// ---- The presenter's screen ----

void VideoDialog::on_handlePresenterRoleOnVideo(QString name)
{
    VIDEO_LOG(INFO, "on_handlePresenterRoleOnVideo");
    presenterName = name;
    ui->RoleRevokeButton->show();
    ui->actualSize->show();
    // The name and the sharing state go to the view before the layout call, since
    // setVideoFrameLayout picks the carousel page for a shared screen whatever the number of
    // participants.
    ui->videoViewFrame->setPresenterName(presenterName);
    ui->videoViewFrame->setPresenterSharing(true);
    presenterRoleOnVideo = true;
    ui->videoViewFrame->setVideoFrameLayout(participants, mcu, false);
}

// The block on viewer frames is lifted only after the sharing view is up, and set before that view
// is taken down, so it is in force throughout both switches.
void VideoDialog::on_displayScreenSharingText(bool sharing)
{
    if (sharing) {
        ui->videoViewFrame->updatePresenterSharingView(true, presenterName);
        viewerFramesBlocked = false;
    } else {
        viewerFramesBlocked = true;
        ui->videoViewFrame->updatePresenterSharingView(false, presenterName);
    }
}

void VideoDialog::on_actualSize_clicked()
{
    VIDEO_LOG(INFO, "on_actualSize_clicked");
    // Toggles the mode. Background dragging is the exact opposite of it: off while the screen is
    // shown at actual size, on again afterwards.
    if (actualSizeMode) {
        setMovableByWindowBackground(true);
        actualSizeMode = false;
        setActualSizeLook(false);
    } else {
        setMovableByWindowBackground(false);
        actualSizeMode = true;
        setActualSizeLook(true);
    }
    ui->actualSize->show();
    ui->videoViewFrame->setActualSize(actualSizeMode);
}

void VideoDialog::on_RoleRevokeButton_clicked()
{
    VIDEO_LOG(INFO, "on_RoleRevokeButton_clicked");
    if (!roleRevokeAlert) {
        roleRevokeAlert = new AlertDialog(this);
        roleRevokeAlert->setTitle(QStringLiteral("Warning"));
        roleRevokeAlert->setImage(ALERT_WARNING);
        roleRevokeAlert->setDescription(
            QStringLiteral("Presenter is sharing screen. Closing window will revoke the presenter role."));
        roleRevokeAlert->isCenterButton(false);
        // Connected only on creation, so a second click on the button, which reuses the dialog,
        // adds no further connections.
        connect(roleRevokeAlert, &QDialog::accepted, this, &VideoDialog::on_AcceptButtonClicked);
        connect(roleRevokeAlert, &QDialog::rejected, this, &VideoDialog::on_RejectButtonClicked);
    }
    roleRevokeAlert->setPos(1, x(), y(), width(), height());
    roleRevokeAlert->setModal(true);
    roleRevokeAlert->show();
}

void VideoDialog::on_AcceptButtonClicked()
{
    VIDEO_LOG(INFO, "on_AcceptButtonClicked");
    dismissPrompt(roleRevokeAlert);
    // The role may have been handed back while the warning was open, so it is revoked only if it
    // is still passed on.
    if (controller->isPresenterRolePassed())
        controller->emitRevokePresenterRole(false);
}

// Also called when the presenter role ends, to remove a warning that is still open; with none
// open, dismissPrompt returns at once.
void VideoDialog::on_RejectButtonClicked()
{
    VIDEO_LOG(INFO, "on_RejectButtonClicked");
    dismissPrompt(roleRevokeAlert);
}

void VideoDialog::on_updatePresenterRoleStateClosed()
{
    VIDEO_LOG(INFO, "on_updatePresenterRoleStateClosed");
    // Cleared first, so that the count alone decides about the carousel from here on.
    presenterRoleOnVideo = false;
    ui->videoViewFrame->setPresenterSharing(false);
    ui->videoViewFrame->resetPresenterSharing();
    ui->videoViewFrame->setPresenterName(QString());
    ui->RoleRevokeButton->hide();
    actualSizeMode = false;
    setActualSizeLook(false);
    ui->actualSize->hide();
    on_RejectButtonClicked();
    bool otherVideo = false;
    for (Conf_Meeting_Participant &entry : participants) {
        // The stored role must change before the layout call below: while the role counts as
        // passed, setVideoFrameLayout switches sharing back on for any entry that still has the
        // presenter role.
        if (entry.getParticipantRoleId() == Conf_Meeting_Participant::kPresenter) {
            entry.setParticipantRoleId(10);
            if (countVideoCapableParticipants() > 5)
                ui->videoViewFrame->updateCarousel(entry, kUpdate);
        }
        if (entry.isVideoCapable() && !isHost(entry))
            otherVideo = true;
    }
    // Somebody else's video or the local camera keeps the window in use, so it is laid out again
    // without the shared screen. With neither, the signal asks for the window to be closed.
    if (otherVideo || controller->isVideoStarted())
        ui->videoViewFrame->setVideoFrameLayout(participants, mcu, false);
    else
        emit sig_closeVideoPresenterRole();
}
