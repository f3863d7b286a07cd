// The controller's conference control, account services, proxy and network
// relays, single sign-on, dial-in texts and desktop session events.

#include "KelmoraConference.h"

#include "FirebaseToken.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "Proxyscreen.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>

#include <pthread.h>

#define KC_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../tandrel.cpp", __func__, __LINE__, __VA_ARGS__)

namespace {
// Setting bit 2 turns 200 into 204 and leaves 204 alone, so one comparison accepts exactly these
// two. 201 becomes 205 and 404 stays 404, and both are refused.
bool httpOk(const ServerResponse &response) { return (response.HttpResponseCode | 4) == 204; }
} // namespace

// ---- Conference control ----

void KelmoraConference::lockMeeting(bool lock) { m_operations->lockMeeting(lock); }
void KelmoraConference::lockConference(bool lock) { m_operations->lockConference(lock); }
void KelmoraConference::setConferenceMode(bool lectureMode) { m_operations->setConferenceMode(lectureMode); }
void KelmoraConference::lowerAllHands() { m_operations->lowerAllHands(); }
void KelmoraConference::lowerParticipantHand(QString participantID) { m_operations->lowerParticipantHand(participantID); }
void KelmoraConference::endConference() { m_operations->endConference(); }
void KelmoraConference::removeUserFromConferenceParticipant(int participantID)
{
    m_operations->removeUserFromConferenceParticipant(participantID);
}

// Picks the request that also deals with raised hands. Scope 1 acts on the one participant given,
// while unmuting with scope 0 is followed by a second request that lowers the hands of the whole
// conference; muting leaves hands alone in both.
void KelmoraConference::muteUnmute(QString participantID, bool mute, int scope)
{
    if (scope == 1 && !mute) {
        // One request does both for a raised hand: unmuting "17" with the hand up goes to
        // unmuteParticipantWithLowerHand("17"). toInt() gives 0 for text that is not a number.
        if (m_operations->isParticipantHandRaised(participantID.toInt()))
            m_operations->unmuteParticipantWithLowerHand(participantID);
        else
            m_operations->muteUnmute(participantID, false, 1);
        return;
    }
    m_operations->muteUnmute(participantID, mute, scope);
    if (scope == 0 && !mute)
        m_operations->lowerAllHands();
}

void KelmoraConference::hangUpParticipant(QString participantID)
{
    // Compared as text, as the id arrives as text. The flag must be set before the request,
    // because OnComplete_HangUpParticipant gets only the response and needs the flag to tell the
    // user's own phone from another participant's.
    if (participantID == QString::number(m_operations->getConferenceHostParticipantID()))
        m_ownPhoneHangUp = true;
    m_operations->hangUpParticipant(participantID);
}

void KelmoraConference::callMeHost(QString phoneNumber)
{
    m_operations->callMeHost(phoneNumber);
    // Shown as soon as the call is asked for; OnComplete_CallMeHost only logs and does not touch
    // the icon.
    emit sig_updateAudioIcon(AudioConferencing::CallMeCallPlaced);
}

void KelmoraConference::startMeetingRecording()
{
    KC_LOG(INFO, "startMeetingRecording");
    // Noted before the request so that the completion can take it over into m_recordingState; 3 is
    // the value for start, 0 the value for stop.
    m_requestedRecordingState = 3;
    m_operations->startMeetingRecording();
}

void KelmoraConference::stopMeetingRecording()
{
    KC_LOG(INFO, "stopMeetingRecording");
    m_requestedRecordingState = 0;
    m_operations->stopMeetingRecording();
}

void KelmoraConference::sendMeetingCustomInformation()
{
    // Outside a running meeting the call is dropped without a log line.
    if (m_meetingRunning)
        m_operations->sendMeetingCustomInformation();
}

void KelmoraConference::sendMeetingConferenceSettings(MeetingCustomization record, ConferencePreference preferences,
                                                      AccountSetting accountSetting)
{
    m_operations->sendMeetingConferenceSettings(record, preferences, accountSetting);
}

bool KelmoraConference::isParticipantHandRaised(int id) const { return m_operations->isParticipantHandRaised(id); }
bool KelmoraConference::getMuteStatus(int id) const { return m_operations->getMuteStatus(id); }
int KelmoraConference::getConferenceHostParticipantID() const { return m_operations->getConferenceHostParticipantID(); }
bool KelmoraConference::isConferenceHostFlagSet() const { return m_operations->isConferenceHostFlagSet(); }
MeetingCustomization KelmoraConference::getMeetingCustomInfo() const { return m_operations->getMeetingCustomInfo(); }
ConferencePreference KelmoraConference::getConferencePreferences() const { return m_operations->getConferencePreferences(); }
AccountSetting KelmoraConference::getAccountSettings() const { return m_operations->getAccountSettings(); }
void KelmoraConference::setConferencePreferences(ConferencePreference preferences)
{
    m_operations->setConferencePreferences(preferences);
}
void KelmoraConference::setAccountSettingFlag(bool tollFreeEnabled) { m_operations->setAccountSettingFlag(tollFreeEnabled); }

void KelmoraConference::on_LockMeetingComplete() { KC_LOG(INFO, "on_LockMeetingComplete"); }
void KelmoraConference::on_LockConferenceComplete() { KC_LOG(INFO, "on_LockConferenceComplete"); }
void KelmoraConference::on_SetConferenceModeComplete() { KC_LOG(INFO, "on_SetConferenceModeComplete"); }

// The signal is sent for 200 and 204 only; a failure sends nothing from here, so listeners must
// not count on an answer to each mute request.
void KelmoraConference::OnComplete_MuteUnmute(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_MuteUnmute");
    if (!httpOk(response))
        return;
    KC_LOG(INFO, "MuteUnmute Success");
    emit sig_muteUnmuteComplete();
}

void KelmoraConference::OnComplete_LowerAllHands(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_LowerAllHands");
    if (httpOk(response))
        KC_LOG(INFO, "LowerAllHands Success");
}

void KelmoraConference::OnComplete_LowerParticipantHand(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_LowerParticipantHand");
    if (httpOk(response))
        KC_LOG(INFO, "LowerParticipantHand Success");
}

void KelmoraConference::OnComplete_UnmuteParticipantWithLowerHand(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_UnmuteParticipantWithLowerHand");
    if (httpOk(response))
        KC_LOG(INFO, "UnmuteParticipantWithLowerHand Success");
}

void KelmoraConference::OnComplete_HangUpParticipant(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_HangUpParticipant");
    if (!httpOk(response))
        return;
    KC_LOG(INFO, "hangUpParticipant Success");
    // A successful hang-up has two outcomes: for another participant the completion signal, for
    // the user's own phone only the icon going back to PhoneAudioAvailable. The flag is cleared so
    // that the next hang-up starts fresh.
    if (!m_ownPhoneHangUp) {
        emit sig_hangupConfParticipantComplete();
        return;
    }
    m_ownPhoneHangUp = false;
    emit sig_updateAudioIcon(AudioConferencing::PhoneAudioAvailable);
}

void KelmoraConference::OnComplete_CallMeHost(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_CallMeHost");
    if (httpOk(response))
        KC_LOG(INFO, "callMeHost Success");
}

void KelmoraConference::OnComplete_EndConference(ServerResponse response)
{
    KC_LOG(INFO, "OnComplete_EndConference");
    if (!httpOk(response))
        return;
    KC_LOG(INFO, "endConference Success");
    emit sig_phoneAudioEndConferenceComplete();
}

void KelmoraConference::OnComplete_StartMeetingRecording(ServerResponse response)
{
    KC_LOG(INFO, "KelmoraConference::OnComplete_StartMeetingRecording finished");
    m_recordingState = m_requestedRecordingState;
    emit sig_StartMeetingRecordingComplete(response);
}

void KelmoraConference::OnComplete_StopMeetingRecording(ServerResponse response)
{
    KC_LOG(INFO, "KelmoraConference::OnComplete_StopMeetingRecording finished");
    m_recordingState = m_requestedRecordingState;
    emit sig_StopMeetingRecordingComplete(response);
}

// m_recordingState is left as it was, so a failed start or stop does not take over the requested
// value.
void KelmoraConference::OnRecordingAPIFailed(ServerResponse response)
{
    KC_LOG(ERROR, "KelmoraConference::OnRecordingAPIFailed finished");
    emit sig_RecordingAPIFailed(response);
}

void KelmoraConference::OnComplete_SendMeetingCustomInformation() {}

// ---- Account services ----

void KelmoraConference::recoverPasswordfromUsername(QString userName)
{
    m_operations->recoverPasswordfromUsername(userName);
}
void KelmoraConference::requestVideoAccess() { m_operations->requestVideoAccess(); }
void KelmoraConference::uploadCrashLog(const QString &zipPath, const QString &description)
{
    m_operations->uploadCrashLog(zipPath, description);
}
void KelmoraConference::getConferenceCallMeetingDetails() { m_operations->getConferenceCallMeetingDetails(); }

void KelmoraConference::fileDownload(const QString &url, const QString &targetPath)
{
    // Held for the whole download and cleared in OnComplete_FileDownload; fileDownloadAbort leaves
    // it alone.
    m_loginInProgress = true;
    m_operations->getRestAPIHandle();
    m_operations->fileDownload(url, targetPath);
}

void KelmoraConference::fileDownloadAbort()
{
    KC_LOG(INFO, "fileDownloadAbort");
    m_operations->fileDownloadAbort();
}

void KelmoraConference::OnComplete_RecoverPasswordfromUsername(ServerResponse response)
{
    emit sig_passwordLinkcomplete(response);
}
void KelmoraConference::OnComplete_RequestVideoAccess(ServerResponse response) { emit sig_videoAccessComplete(response); }
void KelmoraConference::OnComplete_UploadCrashLog(ServerResponse response) { emit sig_crashLogSent(response); }

void KelmoraConference::OnComplete_FileDownload(int code)
{
    m_loginInProgress = false;
    if (code != 200 && code != 204)
        KC_LOG(WARNING, "file download failed - Error %d", code);
    // One completion serves two downloads: m_updateInProgress tells the setup of an update from
    // the version file. The code is passed on after a failure too, so receivers have to check it.
    if (m_updateInProgress)
        emit sig_latestSetupDownloaded(code);
    else
        emit sig_versionFileDownloaded(code);
}

// ---- Proxy and network ----

void KelmoraConference::on_ProxyError(QString userName, QString password)
{
    KC_LOG(INFO, "on_ProxyError start : %lX", static_cast<unsigned long>(pthread_self()));
    // Another request's dialog is open: keep the interface alive until it closes.
    while (proxyScreenOpen) {
        QElapsedTimer second;
        second.start();
        while (second.elapsed() < 1000 && proxyScreenOpen)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    // Read afresh on each call, as the stored values may have changed since the failed request was
    // sent.
    const ProxyConfiguration stored = NetworkInterface::getInstance()->getProxyConfiguration();
    if (userName == QString::fromUtf8(stored.userName) || password == QString::fromUtf8(stored.password)) {
        // Set before exec(), which runs an event loop of its own in which further slots can be
        // called.
        proxyScreenOpen = true;
        KC_LOG(INFO, "Display Proxy Window");
        auto *dialog = new Proxyscreen(QApplication::activeWindow());
        dialog->setModal(true);
        dialog->exec();
        delete dialog;
        // Sent whatever exec() returned, a cancel included. Directly connected slots have finished
        // before the flag below is lowered.
        emit sig_ProxyChanged();
        proxyScreenOpen = false;
    }
    KC_LOG(INFO, "on_ProxyError end");
}

void KelmoraConference::on_ProxyChanged()
{
    m_operations->changeProxySettings();
    m_chatOperations->chatChangeProxySettings();
    // The share, viewer and camera drivers.
    changeSharingProxySettings();
}

void KelmoraConference::changeProxySettings()
{
    KC_LOG(INFO, "Proxy change event received");
    on_ProxyChanged();
}

void KelmoraConference::on_NetworkChanged(bool status, bool ipChanged) { emit sig_NetworkChanged(status, ipChanged); }
bool KelmoraConference::isNetworkAvailable() { return NetworkInterface::getInstance()->isNetworkAvailable(); }

// ---- Single sign-on and tokens ----

void KelmoraConference::getIDPInfo(QString email) { m_operations->getIDPInfo(email); }
void KelmoraConference::displayWebView(QString identityProviderId) { emit sig_displayWebView(identityProviderId); }
void KelmoraConference::validateIDPToken(QString token, QString identityProviderID)
{
    m_operations->validateIDPToken(token, identityProviderID);
}
void KelmoraConference::OnComplete_IDPInfoReceived(IDPResponse response) { emit sig_idpInfoReceived(response); }
void KelmoraConference::OnComplete_ValidateIDPToken(SSOUser user) { emit sig_validateIDPToken(user); }
// An authorisation error of the remote-control driver ends up here as well; receivers learn that a
// token failed, but not which one.
void KelmoraConference::on_AuthHTTPError() { emit sig_tokenFailed(); }

void KelmoraConference::OnComplete_SubscribeMCUPage(ServerResponse) {}
void KelmoraConference::OnComplete_UnSubscribeMCUPage(ServerResponse) {}

// Ends the wait for ID tokens. It is reached when no token is needed, when the last one arrives or
// when the timer expires. Once m_tokensReady is 1, a further token counts as a renewal and is
// passed on by changeAuthTokenSettings.
void KelmoraConference::handTokensOn()
{
    if (m_tokenWait)
        m_tokenWait->stop();
    // The remote-presenter mode (viewer mode) takes the set once it exists.
    if (m_viewerMode == 0)
        m_operations->onStartConferenceMeetingSucceeded();
    m_tokensReady = 1;
}

void KelmoraConference::onTokenWaitExpired()
{
    if (m_tokensReady != 0)
        return;
    // Go on with the tokens that did arrive: a channel without its token
    // reports its authorisation failure like any other.
    KC_LOG(ERROR, "ID tokens incomplete after %d ms: %d of %d missing", m_tokenWaitMs, m_tokensPending,
           int(m_tokenServices.size()));
    // Zeroed before the hand-on, so a late token cannot pass as the last one; it takes the renewal
    // path in on_IDTokenUpdated.
    m_tokensPending = 0;
    handTokensOn();
}

// Starts a FirebaseToken service for each custom token it takes from the details and waits until
// the answers are in or m_tokenWaitMs has passed. Calling it again discards the previous round and
// counts anew. With a file-share token and three entries in a "firebase" server list,
// m_tokensPending starts at 1 + 3 = 4.
void KelmoraConference::OnComplete_ServerDetails(ConferenceInfo details)
{
    KC_LOG(INFO, "OnComplete_ServerDetails");
    m_tokensReady = 0;
    // Deleting the old services also drops their connections, so they cannot lower the new count.
    // qDeleteAll leaves the dangling pointers in the container, hence the clear().
    qDeleteAll(m_tokenServices);
    m_tokenServices.clear();
    m_tokensPending = 0;
    // Connects before the request, so an early answer is not missed. The service has no QObject
    // parent; m_tokenServices holds it until the next round deletes it.
    const auto startService = [this](const std::string &apiKey, const std::string &customToken) {
        auto *service = new FirebaseToken;
        connect(service, &FirebaseToken::sig_idTokenUpdated, this, &KelmoraConference::on_IDTokenUpdated);
        service->requestIDToken(QString::fromStdString(apiKey), QString::fromStdString(customToken));
        m_tokenServices.insert(QString::fromStdString(customToken), service);
    };
    if (!details.Meeting.FileShareJWToken.empty()) {
        m_tokensPending = 1;
        startService(details.Meeting.FirebaseApiKey, details.Meeting.FileShareJWToken);
    }
    // Only the first entry's name is tested, and then each entry gets a service, so the list is
    // taken to be of one kind.
    if (!details.MeetingServerList.empty() && details.MeetingServerList.front().ServerName == "firebase") {
        m_tokensPending += int(details.MeetingServerList.size());
        for (const MeetingServer &server : details.MeetingServerList)
            startService(server.APIKey, server.JWToken);
    }
    if (m_tokensPending == 0) {
        handTokensOn();
        return;
    }
    if (!m_tokenWait) {
        m_tokenWait = new QTimer(this);
        m_tokenWait->setSingleShot(true);
        connect(m_tokenWait, &QTimer::timeout, this, &KelmoraConference::onTokenWaitExpired);
    }
    // start() on a running timer restarts it, so a new round gets the full time.
    m_tokenWait->start(m_tokenWaitMs);
}

void KelmoraConference::on_IDTokenUpdated(QString customToken, QString idToken)
{
    KC_LOG(INFO, "on_IDTokenUpdated");
    // Stored first, since both paths below rely on the updated map. A renewed token replaces the
    // old one under the same custom token.
    m_idTokens.insert(customToken, idToken);
    // Remembers the count before the decrement: only the step from 1 to 0 hands the set on. With 4
    // pending, the fourth answer sees 1. The lower bound of 0 matters for renewals, which arrive
    // when nothing is pending.
    const int pendingBefore = m_tokensPending;
    m_tokensPending = std::max(0, m_tokensPending - 1);
    if (m_tokensReady != 0) {
        changeAuthTokenSettings();
        return;
    }
    if (pendingBefore == 1)
        handTokensOn();
}

// Each receiver gets the whole map and not just the changed token, so a renewal and a token that
// came after the timeout are handled alike.
void KelmoraConference::changeAuthTokenSettings()
{
    KC_LOG(INFO, "Auth Token change event received");
    m_operations->changeAuthTokenSettings(m_idTokens);
    m_chatOperations->chatChangeAuthTokenSetting(getConferenceInfo(), m_idTokens);
    changeSharingAuthTokens();
    // The camera and remote-video drivers follow here once they exist.
}

// ---- Dial-in numbers ----

QStringList KelmoraConference::getDialInNumbersText() const { return m_operations->getDialInNumbersText(); }
QStringList KelmoraConference::getSecondaryNumbersText() const { return m_operations->getSecondaryNumbersText(); }
QStringList KelmoraConference::getDialInCountries() const { return m_operations->getDialInCountries(); }
QString KelmoraConference::getPrimaryLocation() const { return m_operations->getPrimaryLocation(); }
QString KelmoraConference::getTollFreeNumberForCountry(QString selection) const
{
    return m_operations->getTollFreeNumberForCountry(selection);
}
QString KelmoraConference::getDialInNumberForLocation(QString selection) const
{
    return m_operations->getDialInNumberForLocation(selection);
}
// Both results come back through the reference parameters, which are handed to m_operations to
// fill.
void KelmoraConference::getConferenceCodes(QString &hostCode, QString &conferenceCode) const
{
    m_operations->getConferenceCodes(hostCode, conferenceCode);
}
void KelmoraConference::getTollNumbers(QString &tollNumber, QString &tollFreeNumber) const
{
    m_operations->getTollNumbers(tollNumber, tollFreeNumber);
}

// ---- Desktop session events ----

void KelmoraConference::emitHandleLockScreen() { emit sig_handleLockScreen(); }
void KelmoraConference::handleUnlockScreen() {}
void KelmoraConference::emitHandleSleepMode() { emit sig_handleSleepMode(); }
void KelmoraConference::emitHandleWakeupMode() { emit sig_handleWakeupMode(); }
void KelmoraConference::emitSwitchUser() { emit sig_switchUser(); }
void KelmoraConference::emitSwitchUserRecovered() { emit sig_switchUserRecovered(); }
void KelmoraConference::emitMouseDragged() { emit sig_mouseDragged(); }

// Only announces the wish; registering the key is left to the slots connected to
// sig_registerHotKey. ControllerSession calls this on behalf of the state machines.
void KelmoraConference::registerHotKeyEscEvent(bool registerFlag)
{
    KC_LOG(INFO, "registerHotKeyEscEvent[%d]", registerFlag ? 1 : 0);
    emit sig_registerHotKey(registerFlag);
}
