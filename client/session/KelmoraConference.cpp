/*
 * Drives a meeting session from sign-in to logout by chaining asynchronous requests: a public
 * method forwards to m_operations, and the completion signal lands in a slot here that updates the
 * session flags, informs the user interface or starts the next request. Sign-in passes through
 * account details, an optional billing code, the meeting start and adding the user, and is
 * complete when a meeting-details poll succeeds with the tokens ready. Logout removes the user
 * first and then ends the meeting. The poll timer lives on a thread of its own, which is why the
 * flags it needs are atomic.
 */
#include "KelmoraConference.h"

#include "ConfigFileParser.h"
#include "FirebaseToken.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "PjsipWrapper.h"
#include "Proxyscreen.h"
#include "QThreadTimer.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

#include <pthread.h>

// __func__ and __LINE__ expand where the macro is used, while the file name is a fixed literal, so
// a logged line number refers to the source that holds the call.
#define KC_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../tandrel.cpp", __func__, __LINE__, __VA_ARGS__)

using Ops = KelmoraConferenceOperations;
using Self = KelmoraConference;

KelmoraConference *KelmoraConference::getInstance()
{
    // The pointer is assigned only after the constructor has returned. Nothing that runs inside
    // the constructor may call getInstance(): it would still find null and build another
    // controller.
    static KelmoraConference *instance = nullptr;
    if (!instance) {
        instance = new KelmoraConference;
        SessionControllerLink::setInstance(instance);
    }
    return instance;
}

SessionControllerLink *KelmoraConference::getInstanceLink() { return getInstance(); }

QString KelmoraConference::engineLogFileName(const QString &folder, const QDate &date)
{
    // Month and day are not padded, the year is padded to four digits: 7 March 2024 gives
    // "KelmoraConference_3_7_2024.log" in the folder.
    return QStringLiteral("%1/KelmoraConference_%2_%3_%4.log")
        .arg(folder)
        .arg(date.month())
        .arg(date.day())
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

KelmoraConference::KelmoraConference(QObject *parent) : DialogController(parent)
{
    // Queued connections look up argument types by their registered names, so this has to happen
    // before a signal carrying one of them is queued.
    qRegisterMetaType<qint64>("int64");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<AudioConferencing::eAudioConferencingIcon>("AudioConferencing::eAudioConferencingIcon");
    proxyScreenOpen = false;

    bool isNumber = false;
    const int level = ConfigFileParser::getInstance()
                          ->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("LogSeverity"))
                          .toInt(&isNumber, 10);
    // A LogSeverity that does not parse as a decimal number falls back to 0.
    m_engineLogLevel = isNumber ? level : 0;
    m_utilities = Utilities::getInstance();
    // The date is read once, so a run that passes midnight keeps the file name of the day it
    // started.
    m_engineLogFile = engineLogFileName(m_utilities->getLogFilePath(), QDate::currentDate());
    // First: the drivers start the engine log, so that the lines below land
    // in the dated file at the configured level rather than on standard error.
    setUpSharing();
    setUpVideo();
    KC_LOG(INFO, "Version: %s", qPrintable(QCoreApplication::applicationVersion()));

    NetworkInterface *network = NetworkInterface::getInstance();
    connect(network, &NetworkInterface::sig_ProxyChanged, this, &Self::on_ProxyChanged);
    connect(network, &NetworkInterface::sig_NetworkChanged, this, &Self::on_NetworkChanged);

    // setUpSharing and setUpVideo have already run, so they cannot rely on m_operations. What
    // sharing and video need from its signals is connected by the separate calls below.
    m_operations = new KelmoraConferenceOperations(this);
    connectOperations();
    connectSharingOperations();
    connectVideoOperations();
    connectRemoteControl();
    connect(this, &Self::sig_ProxyChanged, this, &Self::on_ProxyChanged);
    setUpChat();
}

KelmoraConference::~KelmoraConference()
{
    // Polling ends first, so that no tick starts a request while video and sharing are being taken
    // down.
    stopMeetingTimer();
    tearDownVideo();
    tearDownSharing();
    // A second controller may exist, and destroying that one must not clear the link to the
    // registered one.
    if (SessionControllerLink::instance() == this)
        SessionControllerLink::setInstance(nullptr);
}

void KelmoraConference::connectOperations()
{
    Ops *ops = m_operations;
    connect(ops, &Ops::sig_LoginApiError, this, &Self::OnLoginFailed);
    // Queued even if the emitter is on this thread: the slot runs from the event loop after the
    // emitting call has returned, not in the middle of it. The same goes for the other queued
    // connections here.
    connect(ops, &Ops::sig_RestAPIError, this, &Self::OnRestApiFailed, Qt::QueuedConnection);
    connect(ops, &Ops::sig_ServerConnectivityError, this, &Self::OnServerConnectivityError, Qt::QueuedConnection);
    connect(ops, &Ops::sig_FileDownloaded, this, &Self::OnComplete_FileDownload);
    connect(ops, &Ops::sig_AccountDetailReceived, this, &Self::OnComplete_GetAccountDetails);
    connect(ops, &Ops::sig_BillingCodeUpdated, this, &Self::OnComplete_UpdateBillingCode);
    connect(ops, &Ops::sig_MeetingTopicUpdated, this, &Self::OnComplete_SetMeetingTopic);
    connect(ops, &Ops::sig_StartMeeting, this, &Self::OnComplete_StartConferenceMeeting);
    connect(ops, &Ops::sig_NotifyMeetingStart, this, &Self::OnComplete_NotifyMeetingStart);
    connect(ops, &Ops::sig_NotifyParticipantJoin, this, &Self::OnComplete_NotifyParticipantJoin);
    connect(ops, &Ops::sig_MeetingAlreadyInProgress, this, &Self::on_MeetingAlreadyInProgress, Qt::QueuedConnection);
    connect(ops, &Ops::sig_MeetingRequestReceived, this, &Self::on_MeetingRequestReceived);
    connect(ops, &Ops::sig_GetMeetingDetails, this, &Self::OnComplete_GetConferenceMeetingDetailsTimer,
            Qt::QueuedConnection);
    connect(ops, &Ops::sig_AddUserToConference, this, &Self::OnComplete_AddUserToConference);
    connect(ops, &Ops::sig_RemoveUserFromConference, this, &Self::OnComplete_RemoveUserFromConference);
    connect(ops, &Ops::sig_RemoveUserFromConferenceParticipant, this, &Self::on_RemoveUserFromConferenceParticipant);
    connect(ops, &Ops::sig_EndConferenceMeeting, this, &Self::OnComplete_EndConferenceMeeting);
    connect(ops, &Ops::sig_SendMeetingCustomInfo, this, &Self::OnComplete_SendMeetingCustomInformation);
    connect(ops, &Ops::sig_UploadCrashLog, this, &Self::OnComplete_UploadCrashLog);
    connect(ops, &Ops::sig_RecoverPasswordfromUsername, this, &Self::OnComplete_RecoverPasswordfromUsername);
    connect(ops, &Ops::sig_RequestVideoAccess, this, &Self::OnComplete_RequestVideoAccess);
    connect(ops, &Ops::sig_listenNodeStopped, this, &Self::OnComplete_listenNodeStopped, Qt::QueuedConnection);
    connect(ops, &Ops::sig_meetingRequestStatusNotified, this, &Self::on_meetingRequestStatusNotified);
    connect(ops, &Ops::sig_MeetingTimerStart, this, &Self::startMeetingTimer);
    connect(ops, &Ops::sig_MeetingTimerStop, this, &Self::stopMeetingTimer);
    connect(ops, &Ops::sig_RemovedByServer, this, &Self::OnRemovedByServer, Qt::QueuedConnection);
    connect(ops, &Ops::sig_prevHostPresent, this, &Self::on_prevHostPresent);
    connect(ops, &Ops::sig_VOIPConfigurationComplete, this, &Self::OnComplete_GetVOIPConfiguration);
    // The emitting thread is held until on_ProxyError has returned. The signal must not be emitted
    // from this object's own thread, where a blocking queued connection deadlocks.
    connect(ops, &Ops::sig_ProxyRequired, this, &Self::on_ProxyError, Qt::BlockingQueuedConnection);
    connect(ops, &Ops::sig_StartMeetingRecording, this, &Self::OnComplete_StartMeetingRecording);
    connect(ops, &Ops::sig_StopMeetingRecording, this, &Self::OnComplete_StopMeetingRecording);
    connect(ops, &Ops::sig_RecordingAPIFailed, this, &Self::OnRecordingAPIFailed);
    connect(ops, &Ops::sig_LockMeetingComplete, this, &Self::on_LockMeetingComplete);
    connect(ops, &Ops::sig_LockConferenceComplete, this, &Self::on_LockConferenceComplete);
    connect(ops, &Ops::sig_SetConferenceModeComplete, this, &Self::on_SetConferenceModeComplete);
    connect(ops, &Ops::sig_MuteUnmuteComplete, this, &Self::OnComplete_MuteUnmute);
    connect(ops, &Ops::sig_LowerAllHandsComplete, this, &Self::OnComplete_LowerAllHands);
    connect(ops, &Ops::sig_LowerParticipantHandComplete, this, &Self::OnComplete_LowerParticipantHand);
    connect(ops, &Ops::sig_UnmuteParticipantWithLowerHandComplete, this,
            &Self::OnComplete_UnmuteParticipantWithLowerHand);
    connect(ops, &Ops::sig_HangUpParticipantComplete, this, &Self::OnComplete_HangUpParticipant);
    connect(ops, &Ops::sig_EndConferenceComplete, this, &Self::OnComplete_EndConference);
    connect(ops, &Ops::sig_CallMeHostComplete, this, &Self::OnComplete_CallMeHost);
    connect(ops, &Ops::sig_ValidateIDPToken, this, &Self::OnComplete_ValidateIDPToken);
    connect(ops, &Ops::sig_IDPInfoReceived, this, &Self::OnComplete_IDPInfoReceived);
    connect(ops, &Ops::sig_ServerDetailsReceived, this, &Self::OnComplete_ServerDetails);
    connect(ops, &Ops::sig_SubscribeMCUPage, this, &Self::OnComplete_SubscribeMCUPage);
    connect(ops, &Ops::sig_UnSubscribeMCUPage, this, &Self::OnComplete_UnSubscribeMCUPage);
}

// ---- Error relays ----

void KelmoraConference::OnServerConnectivityError(int code)
{
    m_loginInProgress = false;
    emit sig_serverConnectivityError(code);
}

void KelmoraConference::OnRestApiFailed(QString errorString)
{
    m_loginInProgress = false;
    emit sig_restApiError(errorString);
}

// Unlike OnServerConnectivityError, this relay leaves m_loginInProgress as it was.
void KelmoraConference::on_HTTPErrorReceived(int code) { emit sig_serverConnectivityError(code); }
void KelmoraConference::OnRemovedByServer() { emit sig_removedByServer(); }
void KelmoraConference::on_invalidMeeting() { emit sig_invalidMeeting(); }
void KelmoraConference::on_RemoveUserFromConferenceParticipant() { emit sig_ParticipantRemoved(); }

void KelmoraConference::OnLoginFailed(QString errorString)
{
    KC_LOG(ERROR, "Login Failed [%s]", qPrintable(errorString));
    m_meetingRunning = false;
    m_loginInProgress = false;
    // The login type given to getAccountDetails picks the signal: 0 reports through
    // sig_getAccountsError, any other value through sig_getAccountsErrorPref.
    if (m_loginType != 0)
        emit sig_getAccountsErrorPref(errorString);
    else
        emit sig_getAccountsError(errorString);
}

// ---- Sign-in and meeting start ----

ConferenceInfo *KelmoraConference::getConferenceInfo() const { return m_operations->getConferenceInfo(); }
int KelmoraConference::getMeetingParticipantID() const { return m_operations->getMeetingParticipantID(); }

void KelmoraConference::getAccountDetails(QString user, QString password, QString token, int loginType)
{
    m_operations->getRestAPIHandle();
    // The flags are set before the request goes out, so that a failure reported during the call is
    // not overwritten afterwards.
    m_meetingRunning = false;
    m_loginInProgress = true;
    m_loginType = loginType;
    m_operations->getAccountDetails(user, password, token);
}

void KelmoraConference::clearRequestInProgress() { m_loginInProgress = false; }

void KelmoraConference::OnComplete_GetAccountDetails(pConferenceInfo info)
{
    if (!info)
        return;
    wireAudio(*info);
    emit sig_getAccountsSuccess(QString::fromStdString(info->Email));
    m_videoCallEnabled = info->VideoCallEnabled;
    // The account details carry no key of their own for background
    // replacement; it is a part of video, so it comes with video calling.
    m_accountOptionEnabled = info->VideoCallEnabled;
    // When a billing code is required the chain pauses here, and setBillingCode resumes it by
    // starting the meeting.
    if (info->IsBillingCodeEnabled)
        emit sig_BillingCodeRequired();
    else
        m_operations->startConferenceMeeting();
}

void KelmoraConference::setBillingCode(QString code)
{
    // Kept beyond this call because the code is sent to the service only after the user has been
    // added. OnComplete_EndConferenceMeeting clears it.
    m_billingCode = code;
    if (m_pjsip)
        m_pjsip->billingCode = code.toStdString();
    m_operations->startConferenceMeeting();
}

void KelmoraConference::OnComplete_StartConferenceMeeting() {}

void KelmoraConference::OnComplete_GetVOIPConfiguration(VOIPConfig config)
{
    KC_LOG(INFO, "OnComplete_GetVOIPConfiguration");
    // Stored even without an audio wrapper, so isVOIPConfigured and isVOIPEnabled reflect the
    // service's answer either way.
    m_voipConfig = config;
    m_voipEnabled = config.IsVOIPEnabled;
    if (m_pjsip)
        configureAudio(config);
    else if (!config.IsVOIPEnabled)
        KC_LOG(INFO, "VOIP not enabled");
}

void KelmoraConference::getVOIPConfiguration() { m_operations->getVOIPConfiguration(); }

void KelmoraConference::OnComplete_AddUserToConference()
{
    // With a billing code the first-poll mark is left to OnComplete_UpdateBillingCode, so the
    // polls of the timer started below cannot complete the sign-in before the code is accepted.
    // Without one the mark is set here, ahead of the request whose answer looks for it.
    if (!m_billingCode.isEmpty()) {
        m_operations->updateBillingCode(m_billingCode);
    } else {
        m_firstPollPending = true;
        m_operations->getConferenceMeetingDetailsTimer(true);
    }
    startMeetingTimer(true);
    emit sig_addUserDone();
}

void KelmoraConference::OnComplete_UpdateBillingCode()
{
    emit sig_BillingCodeUpdated();
    m_firstPollPending = true;
}

void KelmoraConference::setMeetingTopic(QString topic) { m_operations->setMeetingTopic(topic); }
void KelmoraConference::OnComplete_SetMeetingTopic() {}
void KelmoraConference::notifyMeetingStart() { m_operations->notifyMeetingStart(); }
void KelmoraConference::notifyParticipantJoin() { m_operations->notifyParticipantJoin(); }

namespace {
// Adds one bit and keeps the others: a stored 1 becomes 3 when bit 2 is set. A missing entry
// counts as 0.
void setNotificationBit(int bit)
{
    const auto settings = SettingsStores::open(SettingsStores::Store::Default);
    settings->setValue(QStringLiteral("MeetingNotification"),
                       settings->value(QStringLiteral("MeetingNotification"), 0).toInt() | bit);
}
} // namespace

void KelmoraConference::OnComplete_NotifyMeetingStart() { setNotificationBit(1); }
void KelmoraConference::OnComplete_NotifyParticipantJoin() { setNotificationBit(2); }

void KelmoraConference::removeUser()
{
    KC_LOG(INFO, "removeUser");
    m_operations->removeUserFromConference();
}

void KelmoraConference::logoutUser()
{
    // Both marks are set before removeUser, because the completion of the removal reads
    // m_logoutRequested to decide whether the meeting has to be ended too.
    m_operations->setLogoutInProgress(true);
    m_logoutRequested = true;
    KC_LOG(INFO, "Logout");
    removeUser();
}

void KelmoraConference::OnComplete_RemoveUserFromConference()
{
    // During a logout the session flags are left to OnComplete_EndConferenceMeeting, and
    // sig_removedUser is not emitted; sig_meetingEnded closes the sequence instead.
    if (m_logoutRequested) {
        m_voipEnabled = false;
        endConferenceMeeting();
        return;
    }
    m_meetingRunning = false;
    m_loginInProgress = false;
    emit sig_removedUser();
}

void KelmoraConference::endConferenceMeeting()
{
    KC_LOG(INFO, "endConferenceMeeting");
    m_operations->endConferenceMeeting();
}

// The result is only logged. A failed end request clears the session just as a successful one
// does, so the user interface is not left in a meeting.
void KelmoraConference::OnComplete_EndConferenceMeeting(bool success)
{
    KC_LOG(INFO, "endConferenceMeeting complete - %d", success ? 1 : 0);
    m_logoutRequested = false;
    m_meetingRunning = false;
    m_loginInProgress = false;
    m_billingCode.clear();
    emit sig_meetingEnded();
}

void KelmoraConference::resetMeetingState()
{
    m_requestedRecordingState = 0;
    m_recordingState = 0;
    resetSharingState();
    resetRemoteControlState();
}

// ---- Meeting-details poll ----

void KelmoraConference::startMeetingTimer(bool)
{
    // Set before the early return, so a repeated start switches polling on again but leaves an
    // existing timer and its interval alone.
    m_pollingEnabled = true;
    KC_LOG(INFO, "Meeting Timer started");
    if (m_pollTimer)
        return;
    m_pollThread = new QThread;
    m_pollTimer = new QThreadTimer(this, m_pollIntervalMs);
    // From here on, events for the timer object are delivered on the poll thread and not on the
    // controller's.
    m_pollTimer->moveToThread(m_pollThread);
    m_pollThread->start(QThread::InheritPriority);
}

void KelmoraConference::stopMeetingTimer()
{
    KC_LOG(INFO, "Meeting Timer stopped");
    // Cleared first: a tick that has yet to check the flag sends no request, and an answer already
    // on its way is dropped by OnComplete_GetConferenceMeetingDetailsTimer.
    m_pollingEnabled = false;
    if (!m_pollTimer)
        return;
    delete m_pollTimer;
    m_pollThread->quit();
    // Blocks until the thread has ended, so that the thread object is not deleted while it is
    // still running.
    m_pollThread->wait();
    m_pollThread->deleteLater();
    m_pollTimer = nullptr;
    m_pollThread = nullptr;
}

void KelmoraConference::getConferenceMeetingDetailsTimer()
{
    if (m_pollingEnabled)
        m_operations->getConferenceMeetingDetailsTimer(m_meetingRunning);
}

void KelmoraConference::setMeetingCustomInfo(MeetingCustomInfo_s info) { m_operations->setMeetingCustomInfo(info); }

void KelmoraConference::OnComplete_GetConferenceMeetingDetailsTimer(pConferenceInfo info)
{
    // Setting bit 4 maps 200 to 204 and leaves 204 unchanged, so exactly these two codes pass. A
    // 404 already has that bit, stays 404 and is dropped.
    if (!info || !m_pollingEnabled || (info->Response.HttpResponseCode | 4) != 204)
        return;
    // While the tokens are not ready the mark stays set and a later poll tries again. The flags
    // change before sig_loginComplete, so its listeners already see a running meeting.
    if (m_firstPollPending && m_tokensReady != 0) {
        setMeetingCustomInfo(info->CustomInfo);
        m_meetingRunning = true;
        m_loginInProgress = false;
        m_firstPollPending = false;
        emit sig_loginComplete(QString::fromStdString(info->Email));
    }
    // Accepted polls are passed on before the sign-in is complete as well. In the poll that
    // completes it, sig_loginComplete comes first.
    emit sig_updateMeetingDetails(info);
}

void KelmoraConference::on_prevHostPresent(bool present) { emit sig_hostPresenceStatus(present); }

// ---- Control-interrupt channel ----

void KelmoraConference::listenNodeStart() { m_operations->listenNodeStart(); }

void KelmoraConference::listenNodeStop()
{
    m_meetingRunning = false;
    m_loginInProgress = false;
    m_operations->listenNodeStop();
}

// m_operations stays null until well into the constructor, and the answer is then false.
bool KelmoraConference::isListenNodeStopping() const { return m_operations && m_operations->isListenNodeStopping(); }
void KelmoraConference::meetingRequestStatus(bool accept) { m_operations->meetingRequestStatus(accept); }
void KelmoraConference::on_MeetingAlreadyInProgress(bool inProgress, bool join)
{
    emit sig_meetingAlreadyInProgress(inProgress, join);
}
void KelmoraConference::on_MeetingRequestReceived() { emit sig_meetingRequestReceived(); }
void KelmoraConference::on_meetingRequestStatusNotified(bool accepted) { emit sig_meetingRequestStatusNotified(accepted); }
void KelmoraConference::OnComplete_listenNodeStopped() { emit sig_listenNodeStopped(); }
