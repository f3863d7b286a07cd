// The merged participant list and the selection of a conversation partner.

#include "ChatDialog.h"

#include "AlertDialog.h"
#include "ChatLog.h"
#include "ChatSharingSeam.h"
#include "CustomTextEdit.h"
#include "KelmoraConference.h"
#include "ToastDialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Without a last name no trailing space is added.
QString fullName(const MeetingParticipant &m)
{
    QString name = QString::fromStdString(m.FirstName);
    if (!m.LastName.empty())
        name += QLatin1Char(' ') + QString::fromStdString(m.LastName);
    return name;
}

// A leave time on either side rules the pair out.
bool present(const Conf_Meeting_Participant &e, const MeetingParticipant &c)
{
    return c.LeaveTime.empty() && e.meetingLeaveTime.isEmpty();
}

// Links a phone leg to a meeting entry by PIN. -1 means no PIN, so two entries with -1 do not
// match each other. While PINs are enabled, equal numbers are not enough and state 2 is required
// too.
bool pinMatch(const Conf_Meeting_Participant &e, const MeetingParticipant &c, const ConferenceInfo &info)
{
    return e.attendeePin == c.AttendeePin && c.AttendeePin != -1 &&
           (c.AttendeePinState == 2 || !info.IsAttendeePinEnabled);
}

// Adds the phone side to an entry and leaves its meeting side, such as name, meeting ID and
// meeting leave time, as it is. participantType tells the kinds apart: 0 has a meeting side only,
// 1 a phone side only, 2 both.
void mergeLeg(Conf_Meeting_Participant &e, const MeetingParticipant &c)
{
    e.participantType = 2;
    e.confParticipantID = c.MeetingParticipantID;
    e.confLeaveTime = QString::fromStdString(c.LeaveTime);
    // A muted leg does not count as audible, even if audio is reported for it.
    e.m_isAudioDetected = !c.Muted && c.AudioDetected;
    e.m_isHandRaised = c.HandRaised;
    e.m_isMuted = c.Muted;
    e.m_isLectureModeOn = false;
    e.confRole = QString::fromStdString(c.Role);
    e.m_isWebCall = c.WebCall;
}

Conf_Meeting_Participant phoneEntry(const MeetingParticipant &c)
{
    Conf_Meeting_Participant p;
    p.participantType = 1;
    // Phone-only entries all carry the meeting ID 1, and on_UpdateMeetingDetails() recognises them
    // by it. They are told apart by confParticipantID.
    p.meetingParticipantID = 1;
    p.confParticipantID = c.MeetingParticipantID;
    p.confRole = QString::fromStdString(c.Role);
    p.confJoinTime = QString::fromStdString(c.JoinTime);
    p.confLeaveTime = QString::fromStdString(c.LeaveTime);
    // A caller without a first name is listed under his number.
    p.participantName = c.FirstName.empty() ? QString::fromStdString(c.CallingPartyNumber)
                                            : QString::fromStdString(c.FirstName);
    p.attendeePin = c.AttendeePin;
    p.m_isMuted = c.Muted;
    p.m_isAudioDetected = !c.Muted && c.AudioDetected;
    p.m_isHandRaised = c.HandRaised;
    p.m_isJoined = true;
    p.videoState = -1;
    p.videoSharingID = -1;
    return p;
}

// Decides whether a leg that matched no entry gets a row of its own. A web call does not; it can
// only be merged into an existing entry.
bool mayAddPhone(const MeetingParticipant &c, const ConferenceInfo &info)
{
    return (c.AttendeePinState == 2 || !info.IsAttendeePinEnabled) && !c.WebCall;
}

bool sameText(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

// Filter for meeting entries in a full rebuild. ScreenRecorder, RemotePresenter and MCU have role
// IDs in participantRoleIdFor() but are missing here, so they get no row.
bool ChatDialog::isListedRole(const QString &role)
{
    for (const char *listed :
         {"Host", "Attendee", "MobileAttendee", "WebcastAttendee", "ConferenceHost", "ConferenceAttendee"})
        if (sameText(role, listed))
            return true;
    return false;
}

// Works in layers, where a later one overrides an earlier: the base role, then presenter (1000),
// then remote control (1100). A host who holds both goes from 30 to 1000 to 1100. A role outside
// the table stays at -1 unless a later layer applies.
int ChatDialog::participantRoleIdFor(const Conf_Meeting_Participant &entry, const ConferenceInfo &info) const
{
    static const QList<QPair<const char *, int>> meetingRoles = {
        {"Host", 30},  {"Attendee", 10}, {"ScreenRecorder", 40},   {"RemotePresenter", 50},
        {"MobileAttendee", 80}, {"MCU", 90}, {"WebcastAttendee", 100}};
    int id = -1;
    // phoneEntry() leaves the meeting role unset, so phone-only entries are rated by their
    // conference role.
    if (entry.meetingRole.isEmpty()) {
        if (sameText(entry.confRole, "ConferenceHost"))
            id = 60;
        else if (sameText(entry.confRole, "ConferenceAttendee"))
            id = 70;
    } else {
        for (const auto &role : meetingRoles)
            if (sameText(entry.meetingRole, role.first))
                id = role.second;
    }
    const int meetingId = entry.meetingParticipantID;
    if (meetingId == info.PresenterRoleParticipantID &&
        (info.PresenterRoleSessionState == 2 || info.PresenterRoleSessionState == 4))
        id = 1000;
    // Our own entry also counts as presenter while our screen share is active, whatever the
    // presenter fields in info say.
    if (sharing && sharing->isScreenShareActive() && meetingId == controller->getMeetingParticipantID())
        id = 1000;
    if (meetingId == info.RemoteCtrlParticipantID &&
        (info.RemoteCtrlSessionState == 2 || info.RemoteCtrlSessionState == 4))
        id = 1100;
    return id;
}

// Merges meeting participants and phone legs, so that a person who joined both ways has one row. A
// full pass rebuilds the list and reports all of it as changed; an incremental pass applies
// WebParticipants to the existing list and reports just the touched entries.
// on_UpdateMeetingDetails() then works through changedParticipants.
void ChatDialog::createConsolidatedParticipantList(pConferenceInfo pInfo)
{
    if (!pInfo)
        return;
    const ConferenceInfo &info = *pInfo;
    // The list is rebuilt if it is empty, if the status code is not 16, or if the conference
    // started or stopped since the last call.
    const bool incremental =
        !consolidatedParticipants.isEmpty() && info.Response.StatusCode == 16 && info.IsRunning == lastConferenceRunning;
    changedParticipants.clear();
    if (!incremental) {
        consolidatedParticipants.clear();
        for (const MeetingParticipant &m : info.MeetingParticipants) {
            const QString role = QString::fromStdString(m.Role);
            // A participant stays listed until the service removes him, so a
            // later poll can report his leave time and the row goes.
            const bool joined = !m.IsParticipantRemoved;
            // The host is kept even after removal; other listed roles are dropped then.
            if (!isListedRole(role) || (!joined && role != QLatin1String("Host")))
                continue;
            Conf_Meeting_Participant e;
            e.participantType = 0;
            e.meetingParticipantID = m.MeetingParticipantID;
            e.meetingRole = role;
            e.participantName = fullName(m);
            e.meetingJoinTime = QString::fromStdString(m.JoinTime);
            e.meetingLeaveTime = QString::fromStdString(m.LeaveTime);
            e.confParticipantID = 0;
            e.attendeePin = m.AttendeePin;
            e.m_isMuted = m.Muted;
            e.m_isHandRaised = m.HandRaised;
            e.m_isAudioDetected = m.AudioDetected;
            e.m_isJoined = joined;
            e.m_isWebCall = m.WebCall;
            e.videoCapable = m.IsVideoOn;
            e.videoState = m.VideoState;
            e.videoSharingID = m.VideoSharingID;
            consolidatedParticipants.append(e);
        }
        // Each leg goes to the first entry that fits, and the search stops there, so one leg is
        // not merged into two rows.
        for (const MeetingParticipant &c : info.WebParticipantsByID) {
            bool matched = false;
            for (Conf_Meeting_Participant &e : consolidatedParticipants) {
                const bool hostLeg = e.meetingRole == QLatin1String("Host") && c.Role == "ConferenceHost" && present(e, c);
                const bool pinned = pinMatch(e, c, info) && present(e, c);
                // A pair in which both sides have ended is still joined. The entry then carries
                // both leave times, which on_UpdateMeetingDetails() reads as a complete departure,
                // and no separate phone entry is made.
                const bool bothLeft = pinMatch(e, c, info) && !c.LeaveTime.empty() && !e.meetingLeaveTime.isEmpty();
                if (hostLeg || pinned || bothLeft) {
                    mergeLeg(e, c);
                    matched = true;
                    break;
                }
            }
            if (!matched && mayAddPhone(c, info))
                consolidatedParticipants.append(phoneEntry(c));
        }
        changedParticipants = consolidatedParticipants;
    } else {
        for (const MeetingParticipant &c : info.WebParticipants) {
            bool matched = false;
            for (Conf_Meeting_Participant &e : consolidatedParticipants) {
                const int type = e.participantType;
                if (e.meetingRole == QLatin1String("Host") && c.Role == "ConferenceHost" && present(e, c)) {
                    mergeLeg(e, c);
                } else if ((type == 0 || type == 2) && pinMatch(e, c, info) && present(e, c)) {
                    mergeLeg(e, c);
                } else if (type == 2 && e.confParticipantID == c.MeetingParticipantID && !c.LeaveTime.empty()) {
                    // The phone side ended, so the entry goes back to meeting only. The leave time
                    // is cleared rather than stored: with it set, on_UpdateMeetingDetails() would
                    // skip the update and the row would go on showing the phone leg.
                    e.participantType = 0;
                    e.confParticipantID = 0;
                    e.confLeaveTime.clear();
                    e.m_isAudioDetected = e.m_isHandRaised = e.m_isMuted = e.m_isLectureModeOn = false;
                    e.confRole = QString::fromStdString(c.Role);
                    e.m_isWebCall = c.WebCall;
                } else if (type == 1 && e.confParticipantID == c.MeetingParticipantID) {
                    // A phone-only entry takes over the leave time, empty or not; a non-empty one
                    // makes on_UpdateMeetingDetails() remove its row.
                    e.confLeaveTime = QString::fromStdString(c.LeaveTime);
                    e.m_isAudioDetected = !c.Muted && c.AudioDetected;
                    e.m_isJoined = true;
                    e.m_isHandRaised = c.HandRaised;
                    e.m_isMuted = c.Muted;
                    e.m_isLectureModeOn = false;
                    e.confRole = QString::fromStdString(c.Role);
                    e.m_isWebCall = c.WebCall;
                } else {
                    // No rule fits this entry, so the next one is tried. The lines after the chain
                    // are reached only for an entry that a branch has just changed.
                    continue;
                }
                changedParticipants.append(e);
                matched = true;
                break;
            }
            if (!matched && mayAddPhone(c, info)) {
                consolidatedParticipants.append(phoneEntry(c));
                changedParticipants.append(phoneEntry(c));
            }
        }
    }
    // Written last, because the comparison above and the one at the start of
    // on_UpdateMeetingDetails() need the value from the previous update.
    lastConferenceRunning = info.IsRunning;
}

// When the count rises from 0, the launch signal goes out before the participant is announced.
void ChatDialog::announceVideoCapable(pConferenceInfo info, const Conf_Meeting_Participant &participant)
{
    if (videoParticipantCount++ == 0)
        emit sig_remoteVideoInitlaunchVideoDialog();
    emit sig_videoCapableParticipantFound(info, participant);
}

void ChatDialog::withdrawVideoCapable(const Conf_Meeting_Participant &participant)
{
    emit sig_videoCapableParticipantLeave(participant);
    // The order in the condition matters: the count is tested before it is lowered, so it does not
    // drop below 0, and it is lowered even when a passed presenter role then keeps the screen
    // open.
    if (videoParticipantCount > 0 && --videoParticipantCount == 0 && !(sharing && sharing->isPresenterRolePassed()))
        emit sig_destroyVideoCallingScreen();
}

void ChatDialog::selectEveryone() { participantDidSelect(0, QStringLiteral("All Participants"), true); }

// Applies one conference update to the participant model: first the end of the phone conference,
// then the changed entries of the merged list one by one, and finally the everyone row and the
// participant count.
void ChatDialog::on_UpdateMeetingDetails(pConferenceInfo info)
{
    if (!info)
        return;
    // The conference has just stopped and no legs remain. lastConferenceRunning still holds the
    // previous state here, as createConsolidatedParticipantList() overwrites it only further down.
    if (lastConferenceRunning && !info->IsRunning && info->WebParticipantsByID.empty()) {
        emit sig_removeAllConfereceParticipants();
        if (participantModel.removeConferenceParticipants(selectedParticipantId))
            selectEveryone();
    }
    createConsolidatedParticipantList(info);

    // p is a copy, because the role ID, message bubble and typing flag filled in below are meant
    // for the model and do not go back into the merged list.
    for (Conf_Meeting_Participant p : changedParticipants) {
        const int idx = participantModel.getParticipantIndex(p);
        if (p.meetingLeaveTime.isEmpty())
            p.participantRoleId = participantRoleIdFor(p, *info);
        if (idx == -1) {
            // Someone who has already left and has no row needs no handling; a full pass reports
            // such entries too.
            if (!p.meetingLeaveTime.isEmpty() || !p.confLeaveTime.isEmpty())
                continue;
            // The host goes to row 0, above the everyone row, and brings no join toast. The name
            // saved here is the sender name that addSentMessage() puts on outgoing messages.
            if (p.meetingRole == QLatin1String("Host")) {
                participantModel.addParticipant(p, 0);
                hostParticipantName = p.participantName;
            } else {
                participantModel.addParticipant(p, -1);
                if (isPanelHidden())
                    showParticipantJoinedToast(p.participantName, participantModel.rowCount());
            }
            emit sig_newParticipantJoin(p);
            if (p.videoCapable)
                announceVideoCapable(info, p);
            continue;
        }
        const Conf_Meeting_Participant o = participantModel.getParticipant(idx);
        const bool meetingLeft = !p.meetingLeaveTime.isEmpty();
        const bool confLeft = !p.confLeaveTime.isEmpty();
        // A row goes in four cases: the meeting side ended and there was no phone leg before or
        // now; a phone-only entry, known by the meeting ID 1, ended; the meeting side of a merged
        // entry with a web call ended; or both sides carry a leave time.
        const bool left = (meetingLeft && p.confParticipantID == 0 && o.confParticipantID == 0) ||
                          (confLeft && p.meetingParticipantID == 1 && o.meetingParticipantID == 1) ||
                          (o.participantType == 2 && meetingLeft && o.m_isWebCall) || (meetingLeft && confLeft);
        if (left) {
            if (o.videoCapable)
                emit sig_videoCapableParticipantLeave(p);
            emit sig_participantLeave(p);
            participantModel.removeParticipant(idx);
            // Either ID may be the selected one. The selection moves to everyone after the row is
            // gone, so it does not stay on a departed participant.
            if (selectedParticipantId == o.confParticipantID || selectedParticipantId == o.meetingParticipantID)
                selectEveryone();
            // The same closing rule as in withdrawVideoCapable(), spelled out here because the
            // leave signal was already sent above, before the row was removed.
            if (o.videoCapable && videoParticipantCount > 0 && --videoParticipantCount == 0 &&
                !(sharing && sharing->isPresenterRolePassed()))
                emit sig_destroyVideoCallingScreen();
            continue;
        }
        // One side ended while the other goes on, such as someone who leaves the meeting and stays
        // on the phone. The row is kept unchanged.
        if (meetingLeft || confLeft)
            continue;
        if (p.videoCapable != o.videoCapable) {
            if (p.videoCapable)
                announceVideoCapable(info, p);
            else
                withdrawVideoCapable(p);
        } else if (p.participantType == o.participantType && p.participantRoleId == o.participantRoleId &&
                   p.m_isMuted == o.m_isMuted) {
            // Only the change from lowered to raised brings a toast, so a hand that stays up does
            // not repeat it on each update.
            if (p.m_isHandRaised && !o.m_isHandRaised)
                showHandRaisedToast(p.participantName);
            // None of the compared values changed, so the signal and the model update are both
            // skipped.
            if (p.m_isHandRaised == o.m_isHandRaised && p.m_isAudioDetected == o.m_isAudioDetected &&
                p.videoState == o.videoState)
                continue;
            emit sig_participantStateChange(p);
        } else {
            emit sig_participantStateChange(p);
        }
        // setParticipantMessageBubble() and setParticipantTyping() write these flags to the
        // model's row, not to the merged list. Without carrying them over, the update would wipe
        // an unread or typing mark.
        p.showMsgBubble = o.showMsgBubble;
        p.m_isTyping = o.m_isTyping;
        participantModel.updateParticipant(idx, p);
    }

    // The everyone row stays at row 1.
    if (participantModel.rowCount() < 2 || participantModel.getParticipant(1).meetingParticipantID != 0) {
        Conf_Meeting_Participant everyone;
        everyone.participantName = QStringLiteral("All Participants");
        everyone.confParticipantID = -1;
        everyone.attendeePin = -1;
        everyone.m_isMuted = info->MuteAll;
        everyone.m_isLectureModeOn = info->IsLectureModeOn;
        everyone.m_isJoined = true;
        everyone.videoState = 0;
        everyone.videoSharingID = -1;
        // An empty model has no row 1 yet, so the everyone entry starts at row 0, which
        // everyoneRow allows for just below.
        participantModel.addParticipant(everyone, participantModel.rowCount() == 0 ? -1 : 1);
    }
    const int everyoneRow = participantModel.rowCount() > 1 ? 1 : 0;
    Conf_Meeting_Participant e1 = participantModel.getParticipant(everyoneRow);
    if (isConferenceRunning != info->IsRunning || e1.m_isMuted != info->MuteAll ||
        e1.m_isLectureModeOn != info->IsLectureModeOn) {
        isConferenceRunning = info->IsRunning;
        e1.m_isMuted = info->MuteAll;
        e1.m_isLectureModeOn = info->IsLectureModeOn;
        participantModel.updateParticipant(everyoneRow, e1);
    }
    // The everyone row shows a raised hand as long as some phone leg that has not ended has one
    // up. It is worked out afresh on each update, so lowering the last hand clears it.
    bool raised = false;
    for (const Conf_Meeting_Participant &p : consolidatedParticipants)
        if ((p.participantType == 1 || p.participantType == 2) && p.m_isHandRaised && p.confLeaveTime.isEmpty())
            raised = true;
    if (e1.m_isHandRaised != raised) {
        e1.m_isHandRaised = raised;
        participantModel.updateParticipant(everyoneRow, e1);
    }
    const bool display = controller->getMeetingCustomInfo().doNotDisplayParticipantCount != 0;
    if (display != displayParticipantCount) {
        displayParticipantCount = display;
        participantModel.updateParticipant(everyoneRow, e1);
    }
    // The everyone row is not a person: 12 rows give a count of 11. The comparison has to come
    // before setParticipantCount() replaces the old number.
    const int n = participantModel.rowCount() - 1;
    if (n != controller->participantCount())
        participantModel.updateParticipant(everyoneRow, e1);
    controller->setParticipantCount(n);
    if (sharing && sharing->isPresenterRolePassed())
        sharing->setScreenSharingStatus(info->Meeting.ScreenSharingStatus);
}

// Joins are folded together: a toast of type 1 or 2 that is already there is turned into type 2
// with the new name and count. Otherwise a new toast is shown, and if four are up, the top one
// makes room for it.
void ChatDialog::showParticipantJoinedToast(const QString &name, int rowCount)
{
    for (ToastDialog *toast : {firstToast, secondToast, thirdToast, fourthToast}) {
        if (toast && (toast->getToastType() == 1 || toast->getToastType() == 2)) {
            QString empty;
            toast->setToastType(2, name, rowCount + 1, empty, false, QString());
            return;
        }
    }
    // Taken before the removal and the increment below, so it describes the state before this
    // join.
    const bool several = participantToastCount == 4;
    if (shownToastCount() == 4)
        removeTopToast();
    displayParticipantToastAt(name, rowCount, several);
    ++participantToastCount;
}

// Unlike a join, a raised hand gets its own toast and is not folded into one already shown.
void ChatDialog::showHandRaisedToast(const QString &name)
{
    if (shownToastCount() == 4)
        removeTopToast();
    displayHandRaiseToastAt(name);
    ++participantToastCount;
}

void ChatDialog::setParticipantMessageBubble(bool show, int participantId)
{
    // 0 addresses the everyone row, which sits at row 1, so with fewer than two rows there is
    // nothing to mark.
    if (participantId == 0) {
        if (participantModel.rowCount() < 2)
            return;
        Conf_Meeting_Participant everyone = participantModel.getParticipant(1);
        if (everyone.showMsgBubble != show) {
            everyone.showMsgBubble = show;
            participantModel.updateParticipant(1, everyone);
        }
        return;
    }
    Conf_Meeting_Participant entry = participantModel.getParticipantByMeetingId(participantId);
    // The lookup hands back an entry in any case, so comparing the ID is what tells a hit from a
    // miss.
    if (entry.meetingParticipantID != participantId)
        return;
    entry.showMsgBubble = show;
    participantModel.updateParticipant(-1, entry);
}

void ChatDialog::setParticipantTyping(bool typing, int participantId)
{
    if (participantId == 0) {
        if (participantModel.rowCount() < 2)
            return;
        Conf_Meeting_Participant everyone = participantModel.getParticipant(1);
        if (everyone.m_isTyping != typing) {
            everyone.m_isTyping = typing;
            participantModel.updateParticipant(1, everyone);
        }
        return;
    }
    Conf_Meeting_Participant entry = participantModel.getParticipantByMeetingId(participantId);
    // Besides the miss, an unchanged state ends here too, since statusChangeReceived() can ask for
    // the same state repeatedly.
    if (entry.meetingParticipantID != participantId || entry.m_isTyping == typing)
        return;
    entry.m_isTyping = typing;
    participantModel.updateParticipant(-1, entry);
}

void ChatDialog::showTypingText(const QString &participantId)
{
    QLabel *label = ui->typingNotifier;
    const QString suffix = QStringLiteral(" is typing");
    const QFontMetrics metrics(label->font());
    // The name gets the width left after the suffix and a margin of 2, so a long name is shortened
    // and the suffix stays whole. A 200 pixel label with a 60 pixel suffix leaves 138 for the
    // name.
    const int room = label->width() - 2 - metrics.horizontalAdvance(suffix);
    const QString name = controller->getParticipantNameById(participantId);
    label->setText(metrics.elidedText(name, Qt::ElideRight, room) + suffix);
}

QString ChatDialog::typingText() const { return ui->typingNotifier->text(); }

// Makes a participant, or everyone for 0, the conversation partner and clears the unread mark on
// that row. Without startChat the selection changes but the message list is not reloaded.
void ChatDialog::participantDidSelect(int participantId, QString participantName, bool startChat)
{
    setParticipantMessageBubble(false, participantId);
    if (ui->messageFrame->isHidden() && startChat) {
        ui->verticalLayout_2->addWidget(ui->messageFrame);
        ui->messageFrame->show();
        ui->chatVerticalFrame->setMinimumHeight(142);
    }
    ui->informationFrame->hide();
    // Must run while selectedParticipantId still names the old partner, because "idle" goes to
    // that ID. Choosing the same partner again leaves the typing state alone.
    if (participantId != selectedParticipantId)
        onTypingNotifierTimerEvent();
    if (participantId == 0) {
        // The partner being left may still be typing. His conversation is no longer the open one,
        // so the mark moves to his row in the list.
        const QString previous = QString::number(selectedParticipantId);
        if (!typingParticipants.isEmpty() && typingParticipants.contains(previous) &&
            sameText(QString::fromStdString(typingParticipants.value(previous).Status), "typing"))
            setParticipantTyping(true, selectedParticipantId);
        selectedParticipantId = 0;
        emit sig_participantSelectionChange(1, 0);
        ui->selectedParticipantName->setText(QStringLiteral("All Participants"));
    } else {
        selectedParticipantId = participantId;
        ui->selectedParticipantName->setText(participantName);
        emit sig_participantSelectionChange(0, participantId);
        // A single typist is either the new partner, who is named in the label, or someone else,
        // for whom the label is cleared and the list row marked instead.
        if (typingParticipants.size() == 1) {
            const ParticipantPresenceStatus t = typingParticipants.first();
            const QString typer = QString::fromStdString(t.ParticipantID);
            if (typer == QString::number(participantId)) {
                showTypingText(typer);
            } else {
                ui->typingNotifier->clear();
                if (t.Status == "typing")
                    setParticipantTyping(true, typer.toInt());
            }
        }
    }
    if (startChat) {
        loadConversation(selectedParticipantId);
        emit sig_chatListIsUpdated(false);
    }
    ui->chatEditBox->setFocus();
    // Undoes on_chatConversationCloseButton_clicked(): the information frame leaves the layout,
    // the message frame takes its place and the hidden frames are shown again.
    if (conversationClosed) {
        conversationClosed = false;
        ui->informationFrame->hide();
        ui->verticalLayout_2->removeWidget(ui->informationFrame);
        ui->verticalLayout_2->addWidget(ui->messageFrame);
        ui->messageFrame->show();
        ui->chatVerticalFrame->show();
        ui->dividerFrame->show();
    }
}

// The model holds one conversation at a time, so it is emptied even if nothing is stored for the
// participant. constFind() avoids creating an empty conversation, which the index operator would
// do.
void ChatDialog::loadConversation(int participantId)
{
    chatMessageModel.clearMessages();
    const auto it = conversations.constFind(participantId);
    if (it == conversations.constEnd())
        return;
    for (const auto &entry : it.value())
        chatMessageModel.addMessage(entry.second);
}

// Starts a private chat from a public message. The message with the given stamp is copied into the
// private conversation before participantDidSelect() reloads the list from there, so it appears as
// the text being answered.
void ChatDialog::initiatePrivateChat(int participantID, QString messageTimeStamp)
{
    chatMessageModel.clearMessages();
    const qint64 t = messageTimeStamp.toLongLong();
    QString senderName;
    const Conversation &publicChat = conversations[0];
    const auto found = publicChat.find(t);
    if (found != publicChat.end()) {
        // A copy, so that m_isReplySource is set for the private chat alone. The flag keeps later
        // texts from being merged into the quoted message.
        Chat_Message copy = found->second;
        senderName = copy.senderParticipantName;
        copy.m_isReplySource = 1;
        Conversation &privateChat = conversations[participantID];
        // Asking again for the same message finds an entry with equal text and leaves it in place.
        const auto existing = privateChat.find(t);
        if (existing == privateChat.end() || existing->second.messageText != copy.messageText)
            privateChat[t] = copy;
    }
    if (ui->chatVerticalFrame->height() != 0)
        participantDidSelect(participantID, senderName, true);
}

bool ChatDialog::isParticipantOnline(int participantId)
{
    const Conf_Meeting_Participant entry = participantModel.getParticipantByMeetingId(participantId);
    // The ID comparison makes a participant who is not in the model count as offline.
    return entry.meetingLeaveTime.isEmpty() && entry.meetingParticipantID == participantId;
}

int ChatDialog::getCurrentParticipantID() { return controller->getMeetingParticipantID(); }
int ChatDialog::getSelectedParticipantID() { return selectedParticipantId; }

void ChatDialog::on_passPresenterRole(int participantId)
{
    CHAT_UI_LOG(INFO, "on_passPresenterRole Participant ID[%d]", participantId);
    if (!sharing) {
        CHAT_UI_LOG(INFO, "Presenter role not available");
        return;
    }
    // 1 brings a prompt and 0 a toast; other results pass without a message to the user.
    const int r = sharing->passPresenterRole(QString::number(participantId));
    if (r == 1) {
        CHAT_UI_LOG(INFO, "Presenter Role is already passed on");
        AlertDialog *alert = showPrompt(roleAlreadyPassedAlert, 0, QStringLiteral("Warning"), 1,
                                        QStringLiteral("Presenter Role is already passed on..."), 1, true);
        // Accepting and rejecting lead to the same slot. The alert is tied to a member and may be
        // the same one on a later call; UniqueConnection then keeps the slot from running twice
        // for one click.
        connect(alert, SIGNAL(accepted()), this, SLOT(on_okRoleAlreadyPassed()), Qt::UniqueConnection);
        connect(alert, SIGNAL(rejected()), this, SLOT(on_okRoleAlreadyPassed()), Qt::UniqueConnection);
    } else if (r == 0) {
        CHAT_UI_LOG(INFO, "Screen Sharing is already in progress");
        sharing->displayToastForSharePresenterRole();
    }
}

void ChatDialog::remoteParticipantDidSelect(int index)
{
    if (!sharing) {
        CHAT_UI_LOG(INFO, "Remote control not available");
        return;
    }
    // Results are handled as in on_passPresenterRole(): 1 brings the warning prompt, 0 the toast.
    const int r = sharing->remoteControlStart(QString::number(index));
    if (r == 1) {
        AlertDialog *alert = showPrompt(remoteControlActiveAlert, 0, QStringLiteral("Warning"), 1,
                                        QStringLiteral("Remote Control Session \nis already in progress."), 1, true);
        connect(alert, SIGNAL(accepted()), this, SLOT(on_OkActiveButtonPressed()), Qt::UniqueConnection);
        connect(alert, SIGNAL(rejected()), this, SLOT(on_OkActiveButtonPressed()), Qt::UniqueConnection);
    } else if (r == 0) {
        sharing->displayToastForRemoteControl();
    }
}
