// Conference control, account services, single sign-on and the dial-in texts
// of the operation layer.

#include "KelmoraConferenceOperations.h"

#include "DialInDirectory.h"
#include "OperationWatchers.h"
#include "Utilities.h"

namespace {
// QString holds UTF-16, while the request records and arguments take std::string. Converting
// explicitly to UTF-8 keeps names and topics intact outside ASCII: "é" becomes the two bytes C3
// A9.
std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }
} // namespace

// Adds the session test to OPS_ALLOWED, so the statement it guards may dereference m_currentInfo.
// When it is false the request is skipped and no signal is emitted by the caller. It names members
// directly and therefore works only inside this class's methods.
#define OPS_MEETING_ALLOWED(watcher) (OPS_ALLOWED(m_rest, watcher) && m_currentInfo)

// The pattern of the requests below: check the guard, start the REST call and keep the returned
// watcher in the slot for that operation. The matching OnComplete method later takes the result
// from the same slot, so request and completion must name the same watcher.
void KelmoraConferenceOperations::lockMeeting(bool lock)
{
    OPS_LOG(INFO, "lockMeeting");
    if (OPS_MEETING_ALLOWED(m_watchers->lockMeeting))
        m_watchers->lockMeeting = m_rest->LockMeeting(m_currentInfo->SessionID, lock, {}, this);
}

// Unlike lockMeeting, this request also names the conference by its code, and it has its own
// watcher so the two results stay apart.
void KelmoraConferenceOperations::lockConference(bool lock)
{
    OPS_LOG(INFO, "lockConference");
    if (OPS_MEETING_ALLOWED(m_watchers->lockConference))
        m_watchers->lockConference =
            m_rest->LockConference(m_currentInfo->SessionID, m_currentInfo->ConferenceCode, lock, {}, this);
}

void KelmoraConferenceOperations::setConferenceMode(bool lectureMode)
{
    OPS_LOG(INFO, "setConferenceMode");
    if (OPS_MEETING_ALLOWED(m_watchers->conferenceMode))
        m_watchers->conferenceMode =
            m_rest->SetConferenceMode(m_currentInfo->SessionID, m_currentInfo->ConferenceCode, lectureMode, {}, this);
}

// The flag travels as a number, 1 for mute and 0 for unmute, while scope is passed through without
// a range check.
void KelmoraConferenceOperations::muteUnmute(QString participantID, bool mute, int scope)
{
    OPS_LOG(INFO, "muteUnmute");
    if (OPS_MEETING_ALLOWED(m_watchers->muteUnmute))
        m_watchers->muteUnmute = m_rest->MuteUnMute(m_currentInfo->SessionID, m_currentInfo->ConferenceCode,
                                                    utf8(participantID), mute ? 1 : 0, scope, {}, this);
}

void KelmoraConferenceOperations::lowerAllHands()
{
    OPS_LOG(INFO, "lowerAllHands");
    if (OPS_MEETING_ALLOWED(m_watchers->lowerAllHands))
        m_watchers->lowerAllHands =
            m_rest->LowerAllHands(m_currentInfo->SessionID, m_currentInfo->ConferenceCode, {}, this);
}

void KelmoraConferenceOperations::lowerParticipantHand(QString participantID)
{
    OPS_LOG(INFO, "lowerParticipantHand");
    if (OPS_MEETING_ALLOWED(m_watchers->lowerHand))
        m_watchers->lowerHand = m_rest->LowerParticipantHand(m_currentInfo->SessionID, m_currentInfo->ConferenceCode,
                                                             utf8(participantID), {}, this);
}

// A watcher of its own keeps this result apart from those of muteUnmute and lowerParticipantHand,
// which end in other signals.
void KelmoraConferenceOperations::unmuteParticipantWithLowerHand(QString participantID)
{
    OPS_LOG(INFO, "unmuteParticipantWithLowerHand");
    if (OPS_MEETING_ALLOWED(m_watchers->unmuteLowerHand))
        m_watchers->unmuteLowerHand = m_rest->UnmuteParticipantWithLowerHand(
            m_currentInfo->SessionID, m_currentInfo->ConferenceCode, utf8(participantID), {}, this);
}

void KelmoraConferenceOperations::hangUpParticipant(QString participantID)
{
    OPS_LOG(INFO, "hangUpParticipant");
    if (OPS_MEETING_ALLOWED(m_watchers->hangUp))
        m_watchers->hangUp = m_rest->HangUpParticipant(m_currentInfo->SessionID, m_currentInfo->ConferenceCode,
                                                       utf8(participantID), {}, this);
}

void KelmoraConferenceOperations::callMeHost(QString phoneNumber)
{
    CallMEHost_s call;
    // The record is filled before the guard further down is reached, so the session needs its own
    // null test here.
    if (m_currentInfo) {
        call.SessionID = m_currentInfo->SessionID;
        call.ConferenceCode = m_currentInfo->ConferenceCode;
        call.HostCode = m_currentInfo->HostCode;
        // The first number marked primary becomes the calling party. With A not primary and B and
        // C primary, B is taken; with none marked, the field keeps its initial value.
        for (const DialInNumber &number : m_currentInfo->LGNumbers)
            if (number.IsPrimary) {
                call.CallingPartyNumber = number.TelephoneNumber;
                break;
            }
    }
    call.AttendeePin = utf8(m_attendeePin);
    // This is the code last given to updateBillingCode, whether or not the server accepted it.
    call.BillingCode = utf8(m_billingCode);
    call.CalledPartyNumber = utf8(phoneNumber);
    // Without a session the partly filled record is simply discarded here.
    if (OPS_MEETING_ALLOWED(m_watchers->callMe))
        m_watchers->callMe = m_rest->CallMeHost(call, {}, this);
}

void KelmoraConferenceOperations::endConference()
{
    OPS_LOG(INFO, "endConference");
    if (OPS_MEETING_ALLOWED(m_watchers->endConference))
        m_watchers->endConference =
            m_rest->EndConference(m_currentInfo->SessionID, m_currentInfo->ConferenceCode, {}, this);
}

void KelmoraConferenceOperations::removeUserFromConference()
{
    // Both removal requests share the removeUser watcher, so the result alone does not show who
    // was removed. OnComplete_RemoveUserFromConference reads this flag to choose its signal.
    m_removingAnotherParticipant = false;
    // The request carries this client's m_participantId, which listenNodeStop sets to 0, so it has
    // to be issued before the listening is stopped.
    if (OPS_MEETING_ALLOWED(m_watchers->removeUser))
        m_watchers->removeUser =
            m_rest->RemoveUserFromConference(m_currentInfo->SessionID, std::to_string(m_participantId), {}, this);
}

void KelmoraConferenceOperations::removeUserFromConferenceParticipant(int participantID)
{
    OPS_LOG(INFO, "KelmoraConferenceOperations::removeUserFromConferenceParticipant ParticipantID %d", participantID);
    m_removingAnotherParticipant = true;
    if (OPS_MEETING_ALLOWED(m_watchers->removeUser))
        m_watchers->removeUser =
            m_rest->RemoveUserFromConference(m_currentInfo->SessionID, std::to_string(participantID), {}, this);
}

void KelmoraConferenceOperations::updateBillingCode(QString billingCode)
{
    // Stored ahead of the guard, so callMeHost uses the new code even when no update request can
    // be sent.
    m_billingCode = billingCode;
    if (OPS_MEETING_ALLOWED(m_watchers->billingCode))
        m_watchers->billingCode = m_rest->UpdateBillingCode(
            m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID), utf8(billingCode), {}, this);
}

void KelmoraConferenceOperations::setMeetingTopic(QString topic)
{
    if (OPS_MEETING_ALLOWED(m_watchers->topic))
        m_watchers->topic = m_rest->SetMeetingTopic(m_currentInfo->SessionID, utf8(topic), {}, this);
}

void KelmoraConferenceOperations::startMeetingRecording()
{
    // Recording requests identify the meeting by session and by MeetingUID, the latter as decimal
    // text: 42 is sent as "42".
    if (OPS_MEETING_ALLOWED(m_watchers->startRecording))
        m_watchers->startRecording = m_rest->StartMeetingRecording(
            m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID), {}, this);
}

void KelmoraConferenceOperations::stopMeetingRecording()
{
    if (OPS_MEETING_ALLOWED(m_watchers->stopRecording))
        m_watchers->stopRecording = m_rest->StopMeetingRecording(
            m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID), {}, this);
}

void KelmoraConferenceOperations::sendMeetingCustomInformation()
{
    // Sends the customization held in the object. The null pointers select the request without
    // preferences and account settings.
    sendCustomization(m_customization, nullptr, nullptr);
}

void KelmoraConferenceOperations::sendMeetingConferenceSettings(MeetingCustomization record,
                                                                ConferencePreference preferences,
                                                                AccountSetting accountSetting)
{
    // The pointers refer to this call's own parameters, so sendCustomization has to use them
    // before it returns and must not keep them.
    sendCustomization(record, &preferences, &accountSetting);
}

// Builds one record from the customization and sends it by one of two requests. A non-null
// preferences pointer selects the larger one, and accountSetting must then be non-null too,
// because both are dereferenced. Both requests use the customization watcher.
void KelmoraConferenceOperations::sendCustomization(const MeetingCustomization &record,
                                                    const ConferencePreference *preferences,
                                                    const AccountSetting *accountSetting)
{
    MeetingCustomInfo_s info;
    // Without a password or a session, the password and key fields keep their initial values and
    // the other settings are still filled in.
    if (!record.meetingPassword.isEmpty() && m_currentInfo) {
        const QString publicKey = QString::fromStdString(m_currentInfo->PublicKey);
        unsigned char key[1024] = {};
        // The derived key goes into the buffer and its length is returned. Only that many bytes
        // are encrypted below, not the whole 1024-byte buffer.
        const int length = m_utilities->deriveEncryptionKey(QByteArray::fromStdString(m_currentInfo->Email), key);
        info.MeetingPassword = utf8(m_utilities->encryptWithPublicKey(publicKey, record.meetingPassword));
        // The key is binary, so it is handed over as bytes with a length; going through text could
        // cut it at a zero byte.
        info.SymmetricKey = utf8(m_utilities->encryptBytesWithPublicKey(publicKey, key, length));
    }
    // Any nonzero value becomes 1, so 5 and -1 are both sent as 1. DisplayTollFreeOptions below is
    // passed on as it is.
    info.ChatToModeratorOnly = record.chatToModeratorOnly != 0 ? 1 : 0;
    info.DoNotDisplayParticipantCount = record.doNotDisplayParticipantCount != 0 ? 1 : 0;
    info.MeetingCustomInfo = utf8(record.customInfo);
    info.CustomMeetingName = utf8(record.customMeetingName);
    info.DisplayTollFreeOptions = record.displayTollFreeOptions;
    if (!OPS_MEETING_ALLOWED(m_watchers->customization))
        return;
    if (preferences)
        m_watchers->customization = m_rest->SendMeetingConferenceSettings(
            m_currentInfo->SessionID, m_currentInfo->ConferenceCode, info, *preferences, *accountSetting, {}, this);
    else
        m_watchers->customization = m_rest->SendMeetingCustomInformation(m_currentInfo->SessionID, info, {}, this);
}

// The argument is ignored: the values come from the session's CustomInfo, which must therefore be
// up to date before this is called. Without a session the held customization stays as it was.
void KelmoraConferenceOperations::setMeetingCustomInfo(MeetingCustomInfo_s)
{
    if (!m_currentInfo)
        return;
    const MeetingCustomInfo_s &custom = m_currentInfo->CustomInfo;
    m_customization.chatToModeratorOnly = custom.ChatToModeratorOnly;
    m_customization.doNotDisplayParticipantCount = custom.DoNotDisplayParticipantCount;
    m_customization.displayTollFreeOptions = custom.DisplayTollFreeOptions;
    // Cleared first, so a session without a password does not keep the one from an earlier call.
    m_customization.meetingPassword.clear();
    if (!custom.MeetingPassword.empty()) {
        unsigned char key[1024] = {};
        // The key is derived from the session's Email, the same input sendCustomization uses, so a
        // changed address gives a different key.
        m_utilities->deriveEncryptionKey(QByteArray::fromStdString(m_currentInfo->Email), key);
        // The key is binary: all sixteen bytes, zero bytes included.
        const QByteArray keyBytes(reinterpret_cast<const char *>(key), 16);
        m_customization.meetingPassword = QString::fromUtf8(
            m_utilities->decryptText(keyBytes, QByteArray::fromStdString(custom.MeetingPassword)));
    }
    m_customization.customInfo = QString::fromStdString(custom.MeetingCustomInfo);
    m_customization.customMeetingName = QString::fromStdString(custom.CustomMeetingName);
}

void KelmoraConferenceOperations::setConferencePreferences(ConferencePreference preferences)
{
    // The whole structure is overwritten next, so the held AttendeePinEnabled is saved and put
    // back afterwards. If it is true here and false in the argument, it stays true: this method
    // cannot change it.
    const bool attendeePin = m_preferences.AttendeePinEnabled;
    m_preferences = preferences;
    m_preferences.RollCallOnInt = preferences.RollCallOnInt;
    m_preferences.AttendeePinEnabled = attendeePin;
}

namespace {
// Searches the list from the start and returns a pointer into the session's own data, not a copy.
// Use it before the list changes. A missing session and an unknown id both give null.
const MeetingParticipant *webParticipant(const ConferenceInfo *info, int id)
{
    if (!info)
        return nullptr;
    for (const MeetingParticipant &participant : info->WebParticipantsByID)
        if (participant.MeetingParticipantID == id)
            return &participant;
    return nullptr;
}

const MeetingParticipant *conferenceHost(const ConferenceInfo *info)
{
    if (!info)
        return nullptr;
    // A participant with a LeaveTime has left and is passed over. If the first host entry has one
    // and a second does not, the second is returned.
    for (const MeetingParticipant &participant : info->WebParticipantsByID)
        if (participant.Role == "ConferenceHost" && participant.LeaveTime.empty())
            return &participant;
    return nullptr;
}
} // namespace

bool KelmoraConferenceOperations::isParticipantHandRaised(int id) const
{
    const MeetingParticipant *participant = webParticipant(m_currentInfo, id);
    // An unknown id or a missing session reads as a hand that is not raised.
    return participant && participant->HandRaised;
}

bool KelmoraConferenceOperations::getMuteStatus(int id) const
{
    // Id 0 stands for the whole conference and is answered from MuteAll. Other ids are looked up
    // among the web participants, and one that is not found counts as not muted.
    if (id == 0)
        return m_currentInfo && m_currentInfo->MuteAll;
    const MeetingParticipant *participant = webParticipant(m_currentInfo, id);
    return participant && participant->Muted;
}

int KelmoraConferenceOperations::getConferenceHostParticipantID() const
{
    const MeetingParticipant *host = conferenceHost(m_currentInfo);
    // 0 means that there is no session or no host present. Do not pass it on to getMuteStatus,
    // where 0 asks about everyone.
    return host ? host->MeetingParticipantID : 0;
}

bool KelmoraConferenceOperations::isConferenceHostFlagSet() const
{
    const MeetingParticipant *host = conferenceHost(m_currentInfo);
    // The result is the host's IsVideoOn, so false can mean either that no host is present or that
    // the host's video is off.
    return host && host->IsVideoOn;
}

// ---- Completions of conference control ----

void KelmoraConferenceOperations::OnComplete_LockMeeting()
{
    // A completion without a watcher has no result to read, so it is logged and dropped before
    // completeChecked is called.
    if (!m_watchers->lockMeeting) {
        OPS_LOG(INFO, "OnComplete_LockMeeting is nullptr");
        return;
    }
    // completeChecked fills this in, but the signal carries no data, so receivers learn only that
    // the lock request succeeded.
    ServerResponse response;
    if (completeChecked(m_watchers->lockMeeting, __func__, "OnComplete_LockMeeting", &response))
        emit sig_LockMeetingComplete();
}

void KelmoraConferenceOperations::OnComplete_LockConference()
{
    if (!m_watchers->lockConference) {
        OPS_LOG(INFO, "OnComplete_LockConference Return nullptr");
        return;
    }
    ServerResponse response;
    if (completeChecked(m_watchers->lockConference, __func__, "OnComplete_LockConference", &response))
        emit sig_LockConferenceComplete();
}

void KelmoraConferenceOperations::OnComplete_SetConferenceMode()
{
    if (!m_watchers->conferenceMode) {
        OPS_LOG(INFO, "OnComplete_SetConferenceMode Return nullptr");
        return;
    }
    ServerResponse response;
    if (completeChecked(m_watchers->conferenceMode, __func__, "OnComplete_SetConferenceMode", &response))
        emit sig_SetConferenceModeComplete();
}

// Generates a completion slot that emits its signal with the server's response, and only when
// completeChecked returns true. The watcher argument is a bare member name of m_watchers. __func__
// expands inside the generated method and so gives that slot's name.
#define OPS_COMPLETE_WITH_RESPONSE(slot, watcher, label, signal)                  \
    void KelmoraConferenceOperations::slot()                                      \
    {                                                                             \
        ServerResponse response;                                                  \
        if (completeChecked(m_watchers->watcher, __func__, label, &response))     \
            emit signal(response);                                                \
    }

// The third argument is only text handed to completeChecked. Labels beginning with pWatcher_ refer
// to no variable, and changing one does not change which watcher is read.
OPS_COMPLETE_WITH_RESPONSE(OnComplete_MuteAndUnmute, muteUnmute, "OnComplete_MuteAndUnmute", sig_MuteUnmuteComplete)
OPS_COMPLETE_WITH_RESPONSE(OnComplete_LowerAllHands, lowerAllHands, "OnComplete_LowerAllHands", sig_LowerAllHandsComplete)
OPS_COMPLETE_WITH_RESPONSE(OnComplete_LowerParticipantHand, lowerHand, "pWatcher_LowerParticipantHand",
                           sig_LowerParticipantHandComplete)
OPS_COMPLETE_WITH_RESPONSE(OnComplete_UnmuteParticipantWithLowerHand, unmuteLowerHand,
                           "pWatcher_UnmuteParticipantWithLowerHand", sig_UnmuteParticipantWithLowerHandComplete)
OPS_COMPLETE_WITH_RESPONSE(OnComplete_HangUpParticipant, hangUp, "OnComplete_HangUpParticipant",
                           sig_HangUpParticipantComplete)
OPS_COMPLETE_WITH_RESPONSE(OnComplete_CallMeHost, callMe, "OnComplete_CallMeHost", sig_CallMeHostComplete)

void KelmoraConferenceOperations::OnComplete_EndConference()
{
    const ServerResponse response = responseOf(takeResult(m_watchers->endConference));
    logResponse(__func__, "OnComplete_EndConference", response);
    // httpOk alone decides here, whereas the recording completions use succeeded. The response
    // goes along with the signal, so a receiver can look at its other fields.
    if (httpOk(response))
        emit sig_EndConferenceComplete(response);
    else
        checkServerResponseError(response);
}

void KelmoraConferenceOperations::OnComplete_RemoveUserFromConference()
{
    // Without the REST handle the completion is ignored: the result is not taken and no state
    // changes.
    if (!m_rest)
        return;
    const ServerResponse response = responseOf(takeResult(m_watchers->removeUser));
    if (!httpOk(response)) {
        checkServerResponseError(response);
        return;
    }
    // The state is reset before either signal is emitted, so connected code that runs directly
    // already sees the new values. A failed removal has returned above and leaves them alone.
    m_joined = false;
    m_removalCheckArmed = false;
    m_firstResultTolerance = true;
    if (m_removingAnotherParticipant)
        emit sig_RemoveUserFromConferenceParticipant();
    else
        emit sig_RemoveUserFromConference();
}

void KelmoraConferenceOperations::OnComplete_UpdateBillingCode()
{
    ServerResponse response;
    if (completeChecked(m_watchers->billingCode, __func__, nullptr, &response))
        emit sig_BillingCodeUpdated();
}

void KelmoraConferenceOperations::OnComplete_SetMeetingTopic()
{
    ServerResponse response;
    if (completeChecked(m_watchers->topic, __func__, nullptr, &response))
        emit sig_MeetingTopicUpdated();
}

void KelmoraConferenceOperations::OnComplete_StartMeetingRecording()
{
    const ServerResponse response = responseOf(takeResult(m_watchers->startRecording));
    if (succeeded(response)) {
        emit sig_StartMeetingRecording(response);
        return;
    }
    // Start and stop share this failure signal, so a receiver cannot tell from the signal which of
    // the two failed. It is emitted before checkServerResponseError handles the response.
    emit sig_RecordingAPIFailed(response);
    checkServerResponseError(response);
}

void KelmoraConferenceOperations::OnComplete_StopMeetingRecording()
{
    const ServerResponse response = responseOf(takeResult(m_watchers->stopRecording));
    if (succeeded(response)) {
        emit sig_StopMeetingRecording(response);
        return;
    }
    emit sig_RecordingAPIFailed(response);
    checkServerResponseError(response);
}

void KelmoraConferenceOperations::OnComplete_SendMeetingCustomInformation()
{
    ServerResponse response;
    if (completeChecked(m_watchers->customization, __func__, nullptr, &response))
        emit sig_SendMeetingCustomInfo();
}

void KelmoraConferenceOperations::OnComplete_SendMeetingConferenceSettings()
{
    // Both customization requests keep their watcher in the same slot, so one completion serves
    // both and both end in sig_SendMeetingCustomInfo.
    OnComplete_SendMeetingCustomInformation();
}

// ---- Account services ----

void KelmoraConferenceOperations::recoverPasswordfromUsername(QString userName)
{
    // A forgotten password is asked for before any session exists, so the REST handle is fetched
    // on demand and the guard below does not ask for m_currentInfo.
    if (!m_rest)
        getRestAPIHandle();
    if (OPS_ALLOWED(m_rest, m_watchers->recoverPassword))
        m_watchers->recoverPassword = m_rest->RecoverPasswordfromUsername(utf8(userName), {}, this);
}

void KelmoraConferenceOperations::requestVideoAccess()
{
    // The account is named by the session's Email, so this request needs a session, unlike the
    // password recovery above.
    if (OPS_MEETING_ALLOWED(m_watchers->videoAccess))
        m_watchers->videoAccess = m_rest->RequestVideoAccess(m_currentInfo->Email, {}, this);
}

void KelmoraConferenceOperations::uploadCrashLog(QString zipPath, QString description)
{
    // This needs no session, but unlike recoverPasswordfromUsername it does not fetch a REST
    // handle when there is none.
    if (OPS_ALLOWED(m_rest, m_watchers->crashLog))
        m_watchers->crashLog = m_rest->UploadCrashLog(utf8(zipPath), utf8(description), {}, this);
}

void KelmoraConferenceOperations::OnComplete_RecoverPasswordfromUsername()
{
    // The response is emitted whether the request succeeded or failed, so the receiver has to
    // check it. The next two completions do the same.
    emit sig_RecoverPasswordfromUsername(responseOf(takeResult(m_watchers->recoverPassword)));
}

void KelmoraConferenceOperations::OnComplete_RequestVideoAccess()
{
    emit sig_RequestVideoAccess(responseOf(takeResult(m_watchers->videoAccess)));
}

void KelmoraConferenceOperations::OnComplete_UploadCrashLog()
{
    emit sig_UploadCrashLog(responseOf(takeResult(m_watchers->crashLog)));
}

void KelmoraConferenceOperations::fileDownload(QString url, QString path)
{
    if (OPS_ALLOWED(m_rest, m_watchers->download))
        m_watchers->download = m_rest->FileDownload(utf8(url), utf8(path), {}, this);
}

void KelmoraConferenceOperations::OnComplete_FileDownload()
{
    // The result is passed on without a check or an error report here; judging the download is
    // left to the receiver.
    emit sig_FileDownloaded(takeResult(m_watchers->download));
}

void KelmoraConferenceOperations::fileDownloadAbort()
{
    if (m_rest)
        m_rest->FileDownloadAbort();
}

// ---- Single sign-on ----

void KelmoraConferenceOperations::getIDPInfo(QString email)
{
    // Sign-on comes before a meeting, so the handle is fetched here if needed and no session is
    // required. validateIDPToken does the same.
    if (!m_rest)
        getRestAPIHandle();
    if (OPS_ALLOWED(m_rest, m_watchers->idpInfo))
        m_watchers->idpInfo = m_rest->GetIDPInfo(utf8(email), {}, this);
}

void KelmoraConferenceOperations::validateIDPToken(QString token, QString identityProviderID)
{
    if (!m_rest)
        getRestAPIHandle();
    if (OPS_ALLOWED(m_rest, m_watchers->validateToken))
        m_watchers->validateToken = m_rest->ValidateIDPToken(utf8(token), utf8(identityProviderID), {}, this);
}

void KelmoraConferenceOperations::OnComplete_GetIDPInfo()
{
    const IDPResponse *result = takeResult(m_watchers->idpInfo);
    // A missing result still yields a response through responseOf(nullptr), so logging and error
    // handling below need no separate path.
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    logResponse(__func__, "OnComplete_GetIDPInfo", response);
    // The result is tested as well because it is dereferenced in the signal.
    if (result && httpOk(response))
        emit sig_IDPInfoReceived(*result);
    else
        checkServerResponseError(response);
}

void KelmoraConferenceOperations::OnComplete_ValidateIDPToken()
{
    const SSOUser *result = takeResult(m_watchers->validateToken);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    logResponse(__func__, "OnComplete_ValidateIDPToken", response);
    if (result && httpOk(response))
        emit sig_ValidateIDPToken(*result);
    else
        checkServerResponseError(response);
}

void KelmoraConferenceOperations::refreshJWTokens()
{
    // The session, meeting and participant ids are read at the moment of sending, so a refresh
    // started by the timer uses the values current at that time.
    if (OPS_MEETING_ALLOWED(m_watchers->refreshTokens))
        m_watchers->refreshTokens =
            m_rest->RefreshJWTokens(m_currentInfo->SessionID, std::to_string(m_currentInfo->Meeting.MeetingUID),
                                    std::to_string(m_participantId), 1, {}, this);
}

void KelmoraConferenceOperations::onRefreshJWTokenTimerExpired() { refreshJWTokens(); }

void KelmoraConferenceOperations::getServerDetails()
{
    if (OPS_MEETING_ALLOWED(m_watchers->serverDetails))
        m_watchers->serverDetails =
            m_rest->GetServerDetails(m_currentInfo->SessionID, std::to_string(m_participantId), {}, this);
}

// Copies the connection data of a server reply into the session under the state lock. If the
// session has gone in the meantime, the reply is dropped.
void KelmoraConferenceOperations::adoptServerDetails(const ConferenceInfo *result)
{
    QMutexLocker locker(&m_stateLock);
    if (!m_currentInfo)
        return;
    if (!result) {
        // A missing result replaces only the stored response; the tokens and the server list stay
        // as they were.
        m_info.Response = responseOf(nullptr);
        return;
    }
    // Only the tokens are new: the participants and the meeting's state are
    // the poll's, which the kept account record of the engine does not have.
    m_info.Response = result->Response;
    // After a failed request the response is already stored for the caller to judge, while the
    // earlier tokens remain in use.
    if (!httpOk(result->Response))
        return;
    m_info.PrimaryChannelJWToken = result->PrimaryChannelJWToken;
    m_info.SecondaryChannelJWToken = result->SecondaryChannelJWToken;
    m_info.ChannelApiKey = result->ChannelApiKey;
    // An interrupt channel that is already set up keeps the server data copied into its
    // configuration; the new list matters to it only when InitializeInterruptChannel runs again.
    m_info.MeetingServerList = result->MeetingServerList;
}

void KelmoraConferenceOperations::OnComplete_GetServerDetails()
{
    // Adoption has to come first, because the response judged below is read back from the session
    // and not from the result.
    adoptServerDetails(takeResult(m_watchers->serverDetails));
    const ServerResponse response = m_currentInfo ? m_currentInfo->Response : responseOf(nullptr);
    logResponse(__func__, "OnComplete_GetServerDetails", response);
    if (succeeded(response))
        emit sig_ServerDetailsReceived(*m_currentInfo);
    else
        checkServerResponseError(response);
}

// Shared end of the subscribe and unsubscribe requests. The watcher pointer is passed by reference
// so that takeResult works on the caller's slot, and the signal is passed as a member pointer.
void KelmoraConferenceOperations::completeMcuPage(QFutureWatcher<ServerResponse *> *&watcher,
                                                  void (KelmoraConferenceOperations::*signal)(ServerResponse))
{
    const ServerResponse response = responseOf(takeResult(watcher));
    if (!httpOk(response))
        checkServerResponseError(response);
    else if (response.StatusCode == 1)
        emit(this->*signal)(response);
}

void KelmoraConferenceOperations::OnComplete_SubscribeMCUPage()
{
    completeMcuPage(m_watchers->subscribeMcuPage, &KelmoraConferenceOperations::sig_SubscribeMCUPage);
}

void KelmoraConferenceOperations::OnComplete_UnSubscribeMCUPage()
{
    completeMcuPage(m_watchers->unsubscribeMcuPage, &KelmoraConferenceOperations::sig_UnSubscribeMCUPage);
}

void KelmoraConferenceOperations::OnComplete_RefreshJWTokens()
{
    // The outcome is only logged: a failed refresh emits no signal and gets no error check here,
    // and no token is taken from the reply.
    logResponse(__func__, "OnComplete_RefreshJWTokens", responseOf(takeResult(m_watchers->refreshTokens)));
}

// ---- Dial-in numbers ----

QStringList KelmoraConferenceOperations::getDialInNumbersText() const
{
    // Like the getters after it, this returns an empty value when there is no session, so callers
    // cannot tell that case from a session without numbers.
    return m_currentInfo ? DialInDirectory::dialInNumbersText(*m_currentInfo) : QStringList();
}

QStringList KelmoraConferenceOperations::getSecondaryNumbersText() const
{
    return m_currentInfo ? DialInDirectory::secondaryNumbersText(*m_currentInfo) : QStringList();
}

QStringList KelmoraConferenceOperations::getDialInCountries() const
{
    return m_currentInfo ? DialInDirectory::dialInCountries(*m_currentInfo) : QStringList();
}

QString KelmoraConferenceOperations::getPrimaryLocation() const
{
    return m_currentInfo ? DialInDirectory::primaryLocation(*m_currentInfo) : QString();
}

QString KelmoraConferenceOperations::getTollFreeNumberForCountry(QString selection) const
{
    // The selection is handed on unchanged, so it has to be in the form DialInDirectory expects.
    return m_currentInfo ? DialInDirectory::tollFreeNumberForCountry(*m_currentInfo, selection) : QString();
}

QString KelmoraConferenceOperations::getDialInNumberForLocation(QString selection) const
{
    return m_currentInfo ? DialInDirectory::dialInNumberForLocation(*m_currentInfo, selection) : QString();
}

void KelmoraConferenceOperations::getConferenceCodes(QString &hostCode, QString &conferenceCode) const
{
    // Without a session both references are left untouched, so the caller has to initialise them
    // or may read old values.
    if (!m_currentInfo)
        return;
    hostCode = QString::fromStdString(m_currentInfo->HostCode);
    conferenceCode = QString::fromStdString(m_currentInfo->ConferenceCode);
}

void KelmoraConferenceOperations::getTollNumbers(QString &tollNumber, QString &tollFreeNumber) const
{
    // As with getConferenceCodes, the caller's strings keep their content when there is no
    // session. With one, both are overwritten, even by empty numbers.
    if (!m_currentInfo)
        return;
    tollNumber = QString::fromStdString(m_currentInfo->TollNumber);
    tollFreeNumber = QString::fromStdString(m_currentInfo->TollFreeNumber);
}
