// The operation layer: handles, configuration, result classification, the
// sign-in road and the meeting-details poll.

#include "KelmoraConferenceOperations.h"

#include "ConfigFileParser.h"
#include "EngineCallbacks.h"
#include "Folders.h"
#include "NetworkInterface.h"
#include "OperationWatchers.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

namespace {

// Copies what getProxyConfiguration reports into a REST configuration.
void applyProxy(RestAPIConfig &config, const ProxyConfiguration &proxy)
{
    // Writes all four fields even when the proxy is disabled, so nothing from an earlier setting
    // stays behind in a configuration that is already in use.
    config.enableProxy = proxy.enabled;
    config.proxyURL = proxy.proxyURL.toStdString();
    config.proxyUserName = proxy.userName.toStdString();
    config.proxyPassword = proxy.password.toStdString();
}

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace

KelmoraConferenceOperations::KelmoraConferenceOperations(KelmoraConference *parent)
    : QObject(reinterpret_cast<QObject *>(parent)), m_controller(parent),
      m_configParser(ConfigFileParser::getInstance()), m_utilities(Utilities::getInstance()),
      m_watchers(new WatcherSet)
{
    // Queued signals carry their arguments through Qt's meta-type system, so these types must be
    // registered before the first such signal is sent.
    registerEngineMetaTypes();
    qRegisterMetaType<VOIPConfig>("VOIPConfig");
    qRegisterMetaType<SSOUser>("SSOUser");
    qRegisterMetaType<ConferenceInfo>("ConferenceInfo");
    // The layer sends these two signals to itself. Being queued, their slots run in this object's
    // thread, whichever thread emits, and only after the emitting code has moved on.
    connect(this, &KelmoraConferenceOperations::sig_CtrlIntrptMessageReceived, this,
            &KelmoraConferenceOperations::on_CtrlIntrptMessageReceived, Qt::QueuedConnection);
    connect(this, &KelmoraConferenceOperations::sig_HTTPErrorReceived, this,
            &KelmoraConferenceOperations::on_HTTPErrorReceived, Qt::QueuedConnection);
}

KelmoraConferenceOperations::~KelmoraConferenceOperations()
{
    // Comes before the delete because releaseDetached still calls m_watchers to forget pending
    // completions.
    releaseRestApiHandle();
    delete m_watchers;
}

RestAPIConfig KelmoraConferenceOperations::configurationFromSettings() const
{
    RestAPIConfig config;
    config.serverURL = utf8(m_configParser->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                                     QStringLiteral("WebConferenceURL")));
    applyProxy(config, NetworkInterface::getInstance()->getProxyConfiguration());
    // The bundle's CA file when it ships one; otherwise the engine's default store.
    const QString bundle = Folders::resourceFolder() + QStringLiteral("/cacert.pem");
    if (QFile::exists(bundle))
        config.sslCertificate = bundle.toStdString();
    return config;
}

void KelmoraConferenceOperations::connectInstance(MeetingInterface *instance)
{
    connect(instance, &MeetingInterface::sig_RestApiError, this, &KelmoraConferenceOperations::OnRestApiError);
    // Relayed directly in the emitting thread, without a detour through this object's event loop.
    connect(instance, &MeetingInterface::sig_ProxyRequired, this, &KelmoraConferenceOperations::sig_ProxyRequired,
            Qt::DirectConnection);
}

// The caller passes the member that is to hold the configuration, so changeProxySettings can later
// update the same data the instance started with. The instance has no parent; it is freed through
// detachInstances and releaseDetached.
MeetingInterface *KelmoraConferenceOperations::openRestInstance(RestAPIConfig &config)
{
    config = configurationFromSettings();
    auto *instance = new MeetingInterface;
    instance->Init(config);
    connectInstance(instance);
    return instance;
}

// Opens the main instance once. While it exists, further calls leave both the instance and
// m_mainConfig as they are, so new settings need a release first or one of the change methods.
void KelmoraConferenceOperations::getRestAPIHandle()
{
    OPS_LOG(INFO, "getRestAPIHandle");
    if (!m_rest)
        m_rest = openRestInstance(m_mainConfig);
}

void KelmoraConferenceOperations::getViewerRestAPIHandle()
{
    OPS_LOG(INFO, "getViewerRestAPIHandle");
    if (!m_viewerRest)
        m_viewerRest = openRestInstance(m_viewerConfig);
}

void KelmoraConferenceOperations::releaseRestApiHandle()
{
    detachInstances();
    releaseDetached();
}

// First half of a release. The handles move to m_detached and the members become null, so requests
// that test a handle find none, while tasks already running keep their instance because nothing is
// freed yet.
void KelmoraConferenceOperations::detachInstances()
{
    // Under the lock: the poll thread reads m_rest in its guard.
    QMutexLocker locker(&m_stateLock);
    // The loop goes over the addresses of the members, not their values, because it has to set the
    // members themselves to null.
    for (MeetingInterface **instance : {&m_rest, &m_viewerRest, &m_ctrlIntrp, &m_presenterRole}) {
        if (*instance)
            m_detached.push_back(*instance);
        *instance = nullptr;
    }
}

// Second half of a release: pending completions are forgotten first, then the instances are freed.
// With nothing detached it returns before touching the session state.
void KelmoraConferenceOperations::releaseDetached()
{
    OPS_LOG(INFO, "releaseRestApiHandle");
    if (m_detached.empty())
        return;
    bool stopEnds = false;
    {
        QMutexLocker locker(&m_stateLock);
        // A sign-in that opened a new main instance meanwhile keeps its details.
        if (!m_rest) {
            m_currentInfo = nullptr;
            // Marks a poll answer still on its way as belonging to the old session. A poll stamped
            // with generation 4 no longer matches once this makes it 5, and its completion drops
            // the answer.
            ++m_sessionGeneration;
            // A completion that has not run yet reads its result in the
            // handle's storage, which the release frees.
            m_watchers->forgetAll(this);
            // A stop still waiting for one of those tasks ends with this
            // release: left waiting, it would end inside the next session.
            if (m_releaseWait) {
                delete m_releaseWait;
                m_releaseWait = nullptr;
                stopEnds = m_listenNodeStopping;
            }
        }
    }
    // The lock has been given up by now, so a slow release does not hold up the poll thread.
    // deleteLater leaves the deletion to the event loop, after any event now being handled.
    for (MeetingInterface *instance : m_detached) {
        instance->ReleaseRestHandle();
        instance->deleteLater();
    }
    m_detached.clear();
    // Left to the end, when the list is empty and the lock is free, so whatever this call sets off
    // meets a completed release.
    if (stopEnds)
        finishListenNodeStop();
}

QFutureWatcherBase *KelmoraConferenceOperations::runningTask() const
{
    // A watcher counts until its finished() has been delivered: its slot still
    // reads a record that lives in the handle.
    QMutexLocker locker(&m_stateLock);
    for (QFutureWatcherBase *watcher : m_watchers->all())
        if (watcher && !watcher->isFinished())
            return watcher;
    return nullptr;
}

// Releases without blocking: the handles are withdrawn at once and freed only when the running
// tasks have ended.
void KelmoraConferenceOperations::releaseWhenIdle()
{
    detachInstances();
    releaseOnceIdle();
}

// Repeats itself until no task is left. With two tasks running it waits for one, looks again,
// waits for the other if that still runs, and then releases. Each round replaces the previous wait
// object.
void KelmoraConferenceOperations::releaseOnceIdle()
{
    if (m_releaseWait)
        m_releaseWait->deleteLater();
    m_releaseWait = nullptr;
    QFutureWatcherBase *running = runningTask();
    if (!running) {
        // m_releaseWait is null here, so releaseDetached does not end the stop itself and
        // finishListenNodeStop runs once, from the next line.
        releaseDetached();
        finishListenNodeStop();
        return;
    }
    // Look again once that task's completion slot has run (queued behind it),
    // or once its watcher is gone without finishing.
    QObject *wait = new QObject(this);
    m_releaseWait = wait;
    // Both connections can fire for the same task. The first call replaces m_releaseWait, so the
    // comparison turns away the second one and any late call from an earlier round.
    const auto again = [this, wait] {
        if (m_releaseWait == wait)
            releaseOnceIdle();
    };
    connect(running, &QFutureWatcherBase::finished, wait, again, Qt::QueuedConnection);
    connect(running, &QObject::destroyed, wait, again, Qt::QueuedConnection);
}

// Updates the stored configurations as well as the open instances. A main or viewer instance
// opened later reads the proxy afresh in configurationFromSettings, so skipping null handles loses
// nothing there.
void KelmoraConferenceOperations::changeProxySettings()
{
    OPS_LOG(INFO, "Proxy Configuration");
    const ProxyConfiguration proxy = NetworkInterface::getInstance()->getProxyConfiguration();
    applyProxy(m_mainConfig, proxy);
    applyProxy(m_viewerConfig, proxy);
    ProxySetting setting;
    setting.proxyURL = m_mainConfig.proxyURL;
    setting.proxyUserName = m_mainConfig.proxyUserName;
    setting.proxyPassword = m_mainConfig.proxyPassword;
    setting.enableProxy = m_mainConfig.enableProxy;
    for (MeetingInterface *instance : {m_rest, m_ctrlIntrp, m_viewerRest, m_presenterRole})
        if (instance)
            instance->changeProxySettings(setting);
}

void KelmoraConferenceOperations::changeAuthTokenSettings(QMap<QString, QString> tokens)
{
    OPS_LOG(INFO, "Auth Token Configuration");
    const MeetingServer primary = primaryMeetingServer(m_currentInfo);
    // The map is keyed by the token in the current details: the primary server's JWToken finds its
    // replacement, and that one value is written to each place in the setting.
    const std::string token = utf8(tokens.value(QString::fromStdString(primary.JWToken)));
    AuthTokenSetting setting;
    for (std::string &place : setting.tokens)
        place = token;
    for (MeetingInterface *instance : {m_rest, m_ctrlIntrp, m_viewerRest, m_presenterRole})
        if (instance)
            instance->changeAuthToken(setting);
}

// Starts with the first server and lets one marked primary replace it; if several are marked, the
// last wins. Without details or servers a default-constructed entry comes back, so callers need no
// null test.
MeetingServer KelmoraConferenceOperations::primaryMeetingServer(const ConferenceInfo *info)
{
    MeetingServer chosen;
    if (!info || info->MeetingServerList.empty())
        return chosen;
    chosen = info->MeetingServerList.front();
    for (const MeetingServer &server : info->MeetingServerList)
        if (server.IsPrimary)
            chosen = server;
    return chosen;
}

System_Info KelmoraConferenceOperations::getSystemInfo()
{
    System_Info system;
    // The kernel's release as three numbers, also when the last one is 0.
    const QStringList kernel = QSysInfo::kernelVersion().split(QRegExp(QStringLiteral("[^0-9]+")));
    QStringList numbers;
    // Splitting at non-digits turns "5.15.0-91-generic" into 5, 15, 0, 91 and an empty tail, and
    // the first three give "Linux 5.15.0". A missing or empty part becomes 0, so "6.1" is reported
    // as 6.1.0.
    for (int i = 0; i < 3; ++i)
        numbers << (i < kernel.size() && !kernel.at(i).isEmpty() ? QString::number(kernel.at(i).toInt())
                                                                  : QStringLiteral("0"));
    system.OperatingSystem = utf8(QStringLiteral("Linux ") + numbers.join(QLatin1Char('.')));
    const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Screens exist only under a QGuiApplication; without one, or without a screen,
    // DisplayResolution is left unset.
    if (gui && !QGuiApplication::screens().isEmpty()) {
        // The screen at the origin is preferred and the first in the list is the fallback. QScreen
        // sizes are device-independent pixels, so a scaled display can report less than its
        // physical resolution.
        QScreen *chosen = QGuiApplication::screens().first();
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->geometry().topLeft() == QPoint(0, 0)) {
                chosen = screen;
                break;
            }
        system.DisplayResolution = utf8(QStringLiteral("%1x%2").arg(chosen->size().width()).arg(chosen->size().height()));
    }
    system.AppVersion = utf8(QCoreApplication::applicationVersion());
    // This is the loopback address, not that of a network interface.
    system.IPAddress = utf8(QHostAddress(QHostAddress::LocalHost).toString());
    const QStringList parts = numbers;
    OPS_LOG(INFO, "OS Version - %d.%d.%d", parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt());
    OPS_LOG(INFO, "OS : %s", system.OperatingSystem.c_str());
    return system;
}

// Worked through: 200 | 4 and 204 | 4 both give 204, while 201 | 4 gives 205 and a missing answer,
// 0 | 4, gives 4, so those fail.
bool KelmoraConferenceOperations::httpOk(const ServerResponse &response)
{
    // 200 and 204: bit 2 is the only difference.
    return (response.HttpResponseCode | 4) == 204;
}

// Transport and server must both agree. The meeting-details completions test the codes themselves
// because they also accept status 16.
bool KelmoraConferenceOperations::succeeded(const ServerResponse &response)
{
    return httpOk(response) && response.StatusCode == 1;
}

// Gives the completions one path for answered and unanswered requests: code 0 fails httpOk and
// selects the retry or offline branches.
ServerResponse KelmoraConferenceOperations::responseOf(const ServerResponse *result) const
{
    if (result)
        return *result;
    // No result (library, export or handle missing): as if no answer arrived.
    ServerResponse none;
    none.HttpResponseCode = 0;
    none.StatusCode = 0;
    return none;
}

// False means the status is to stay silent, and *message is then untouched. Codes without an entry
// show the server's own description.
bool KelmoraConferenceOperations::messageForStatus(const ServerResponse &response, QString *message)
{
    switch (response.StatusCode) {
    case 2: *message = QStringLiteral("Accout Not Autherised"); return true;
    case 4: *message = QStringLiteral("Meeting Not Started"); return true;
    case 5: *message = QStringLiteral("Invalid Meeting Participant"); return true;
    case 6: *message = QStringLiteral("Meeting Time Limit Exeeded"); return true;
    case 7: *message = QStringLiteral("Invalid Meeting"); return true;
    case 8: *message = QStringLiteral("Participant Not Active"); return true;
    case 9: *message = QStringLiteral("Invalid Username"); return true;
    case 16:
    case 26: return false;
    case 17: *message = QStringLiteral("Recording server is currently busy.\r\nPlease try after some time."); return true;
    case 18: *message = QStringLiteral("Stop Recording Failed"); return true;
    default: *message = QString::fromStdString(response.Description); return true;
    }
}

// Emits at most one signal. Call it only after success has been ruled out: status 1 has no case of
// its own in messageForStatus and would be reported with its description.
void KelmoraConferenceOperations::checkServerResponseError(ServerResponse response)
{
    if (!httpOk(response)) {
        OPS_LOG(INFO, "sig_ServerConnectivityError : %d", int(response.HttpResponseCode));
        emit sig_ServerConnectivityError(int(response.HttpResponseCode));
        return;
    }
    QString message;
    if (messageForStatus(response, &message))
        emit sig_RestAPIError(message);
}

void KelmoraConferenceOperations::logResponse(const char *function, const char *label,
                                              const ServerResponse &response)
{
    MeetingInterface::LogMessage(INFO, "../tandreloperations.cpp", function, __LINE__, "%s HTTP_Response_Code %d %d",
                                 label, int(response.HttpResponseCode), response.StatusCode);
}

// Common end of a completion: the caller goes on only when this returns true, because a failure
// has already been reported. *response is filled in both cases, so the codes can still be read
// afterwards.
bool KelmoraConferenceOperations::completeChecked(QFutureWatcher<ServerResponse *> *&watcher,
                                                  const char *function, const char *label,
                                                  ServerResponse *response)
{
    *response = responseOf(takeResult(watcher));
    if (label)
        logResponse(function, label, *response);
    if (succeeded(*response))
        return true;
    checkServerResponseError(*response);
    return false;
}

// Copies the record into m_info and points m_currentInfo at that copy, so the result may be freed
// afterwards. A null result keeps the previous details; the response codes are not examined here.
void KelmoraConferenceOperations::adoptConferenceInfo(const ConferenceInfo *result)
{
    if (!result)
        return;
    QMutexLocker locker(&m_stateLock);
    m_info = *result;
    m_currentInfo = &m_info;
}

void KelmoraConferenceOperations::OnRestApiError(QString error) { emit sig_RestAPIError(error); }

void KelmoraConferenceOperations::on_HTTPErrorReceived(int code) { emit sig_ServerConnectivityError(code); }

// ---- Sign-in and meeting start ----

void KelmoraConferenceOperations::getAccountDetails(QString user, QString password, QString token)
{
    if (!OPS_ALLOWED(m_rest, m_watchers->accountDetails))
        return;
    m_watchers->accountDetails = m_rest->GetAccountDetails(utf8(user), utf8(password), utf8(token), {}, this);
}

void KelmoraConferenceOperations::OnComplete_GetAccountDetails()
{
    const ConferenceInfo *result = takeResult(m_watchers->accountDetails);
    adoptConferenceInfo(result);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    const unsigned code = response.HttpResponseCode;
    // Code 0 stands for no answer. The network test then separates a machine that is offline from
    // a login that failed for another reason.
    if (code == 0) {
        if (NetworkInterface::getInstance()->isNetworkAvailable()) {
            emit sig_LoginApiError(QStringLiteral("Login Failed"));
        } else {
            OPS_LOG(ERROR, "Unable to connect to the Internet.");
            emit sig_LoginApiError(QStringLiteral("Unable to connect to the Internet."));
        }
    } else if (httpOk(response)) {
        // An answer that arrived can still refuse: a status other than 1 shows the server's
        // description, and a valid account without IsTandrelEnabled gets its own text.
        if (response.StatusCode != 1)
            emit sig_LoginApiError(QString::fromStdString(response.Description));
        else if (m_currentInfo && m_currentInfo->IsTandrelEnabled)
            emit sig_AccountDetailReceived(m_currentInfo);
        else
            emit sig_LoginApiError(QStringLiteral("Kelmora Conference is not enabled for this user"));
    } else if (code == 401) {
        emit sig_LoginApiError(QStringLiteral("Invalid Username and/or Password"));
    } else {
        emit sig_LoginApiError(QStringLiteral("Login Failed"));
    }
}

void KelmoraConferenceOperations::startConferenceMeeting()
{
    const System_Info system = getSystemInfo();
    if (!OPS_ALLOWED(m_rest, m_watchers->startMeeting) || !m_currentInfo)
        return;
    m_watchers->startMeeting = m_rest->StartConferenceMeeting(m_currentInfo->SessionID, system, {}, this);
}

void KelmoraConferenceOperations::OnComplete_StartConferenceMeeting()
{
    const ServerResponse response = responseOf(takeResult(m_watchers->startMeeting));
    if (succeeded(response)) {
        getConferenceMeetingDetails(true);
        emit sig_StartMeeting();
        return;
    }
    // Not treated as an error: the flag later makes onStartConferenceMeetingSucceeded emit
    // sig_MeetingAlreadyInProgress in place of continuing the join. The match is on the exact
    // text, so any other wording goes to the error branch.
    if (httpOk(response) && response.Description == "Meeting Already Started") {
        m_meetingAlreadyStarted = true;
        getConferenceMeetingDetails(false);
        return;
    }
    checkServerResponseError(response);
}

void KelmoraConferenceOperations::getConferenceMeetingDetails(bool reuseConnection)
{
    if (!OPS_ALLOWED(m_rest, m_watchers->meetingDetails) || !m_currentInfo)
        return;
    m_watchers->meetingDetails = m_rest->GetConferenceMeetingDetails(
        m_currentInfo->SessionID, std::to_string(m_participantId), m_currentInfo->ConferenceCode,
        m_currentInfo->ConferenceLastUpdateTime, reuseConnection, {}, this);
}

void KelmoraConferenceOperations::OnComplete_GetConferenceMeetingDetails()
{
    if (m_joined || m_logoutInProgress)
        return;
    ConferenceInfo *result = takeResult(m_watchers->meetingDetails);
    adoptConferenceInfo(result);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    // adoptConferenceInfo and responseOf have copied what is needed, so the result can go before
    // the codes are judged.
    delete result;
    if (httpOk(response) && (response.StatusCode == 1 || response.StatusCode == 16)) {
        m_zeroStatusRetryCount = 0;
        onStartConferenceMeetingSucceeded();
        return;
    }
    if (response.HttpResponseCode == 0) {
        // Asks again at once. The counter is tested before it is raised, so the failures find 0,
        // 1, 2 and 3; the report sets it to 0 and the next one follows after four more.
        getConferenceMeetingDetails(!m_meetingAlreadyStarted);
        // The fourth consecutive missing answer is reported; the repeat runs on.
        if (m_zeroStatusRetryCount++ == 3) {
            m_zeroStatusRetryCount = 0;
            checkServerResponseError(response);
        }
        return;
    }
    m_zeroStatusRetryCount = 0;
    checkServerResponseError(response);
}

// Opens the interrupt channel before the join; if that yields no instance, the sign-in continues
// without listening. For a meeting already under way it stops after the signal, and the join does
// not proceed from here.
void KelmoraConferenceOperations::onStartConferenceMeetingSucceeded()
{
    InitializeInterruptChannel();
    if (m_ctrlIntrp)
        m_watchers->listenStart = m_ctrlIntrp->ListenInterruptNodeStart(this);
    if (m_meetingAlreadyStarted) {
        emit sig_MeetingAlreadyInProgress(true, false);
        return;
    }
    getVOIPConfiguration();
}

void KelmoraConferenceOperations::getVOIPConfiguration()
{
    OPS_LOG(INFO, "getVOIPConfiguration");
    const System_Info system = getSystemInfo();
    if (!OPS_ALLOWED(m_rest, m_watchers->voip) || !m_currentInfo)
        return;
    m_watchers->voip = m_rest->GetVOIPConfiguration(m_currentInfo->SessionID, system.OperatingSystem, "PJSIP", {}, this);
}

void KelmoraConferenceOperations::OnComplete_GetVOIPConfiguration()
{
    const VOIPConfig *result = takeResult(m_watchers->voip);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    OPS_LOG(INFO, "OnComplete_GetVOIPConfiguration HTTP_Response_Code %d %d", int(response.HttpResponseCode),
            response.StatusCode);
    if (!result || !succeeded(response)) {
        checkServerResponseError(response);
        return;
    }
    // Copied so that the signal's receivers and the join do not depend on a record that a release
    // of the handle would free.
    const VOIPConfig copy = *result;
    // Has to be set before addUserToConference, which sends it with the join.
    m_attendeePin = QString::fromStdString(copy.AttendeePin);
    // Direct connection: the controller has set up the audio before the join.
    emit sig_VOIPConfigurationComplete(copy);
    addUserToConference();
}

// The old participant ID is cleared before the request, so it cannot pass for the new one while
// the join is running. The lock is needed because the poll reads the ID, possibly from its own
// thread.
void KelmoraConferenceOperations::addUserToConference()
{
    OPS_LOG(INFO, "addUserToConference");
    const System_Info system = getSystemInfo();
    m_joined = false;
    {
        QMutexLocker locker(&m_stateLock);
        m_participantId = 0;
    }
    if (!OPS_ALLOWED(m_rest, m_watchers->addUser) || !m_currentInfo)
        return;
    User user;
    user.FirstName = m_currentInfo->FirstName;
    user.LastName = m_currentInfo->LastName;
    user.EmailAddress = m_currentInfo->Email;
    // The request writes the new ID through this address after the function has returned, so it
    // must be a member and not a local. It moves to m_participantId only when the join succeeds.
    m_joinParticipantId = 0;
    m_watchers->addUser = m_rest->AddUserToConference(m_currentInfo->SessionID, user, 0, system, QStringLiteral("30"),
                                                      m_attendeePin, 1, &m_joinParticipantId, {}, this);
}

void KelmoraConferenceOperations::OnComplete_AddUserToConference()
{
    const ServerResponse response = responseOf(takeResult(m_watchers->addUser));
    if (!succeeded(response)) {
        checkServerResponseError(response);
        return;
    }
    {
        QMutexLocker locker(&m_stateLock);
        m_participantId = m_joinParticipantId;
    }
    m_meetingAlreadyStarted = false;
    m_hostPresenceWatch = false;
    // From here a poll answer that does not list m_participantId can count as a removal, so the
    // new ID has to be stored before the check is armed and m_joined is set.
    m_removalCheckArmed = true;
    m_joined = true;
    if (m_currentInfo) {
        const auto settings = SettingsStores::open(SettingsStores::Store::Default);
        QString name = QString::fromStdString(m_currentInfo->FirstName);
        if (!m_currentInfo->LastName.empty())
            name += QLatin1Char(' ') + QString::fromStdString(m_currentInfo->LastName);
        settings->setValue(QStringLiteral("ProfileFullUserName"), name);
        settings->setValue(QStringLiteral("ProfileMobile"), QString::fromStdString(m_currentInfo->MobilePhone));
        settings->setValue(QStringLiteral("ProfileOffice"), QString::fromStdString(m_currentInfo->WorkPhone));
        settings->setValue(QStringLiteral("ProfileAccountID"), m_currentInfo->MeetingAccountID);
    }
    emit sig_AddUserToConference();
}

void KelmoraConferenceOperations::notifyMeetingStart()
{
    if (!OPS_ALLOWED(m_rest, m_watchers->notifyMeetingStart) || !m_currentInfo)
        return;
    m_watchers->notifyMeetingStart = m_rest->NotifyMeetingStart(m_currentInfo->SessionID, {}, this);
}

void KelmoraConferenceOperations::notifyParticipantJoin()
{
    if (!OPS_ALLOWED(m_rest, m_watchers->notifyParticipantJoin) || !m_currentInfo)
        return;
    m_watchers->notifyParticipantJoin =
        m_rest->NotifyParticipantJoin(m_currentInfo->SessionID, std::to_string(m_participantId), {}, this);
}

namespace {
// The notifications: a missing result does nothing; status 1 signals.
template <class Emit>
void completeNotification(KelmoraConferenceOperations *layer, const ServerResponse *result, Emit emitSuccess)
{
    if (!result)
        return;
    // The same test as httpOk. A status other than 1 on an answered request passes without a
    // signal or an error.
    if ((result->HttpResponseCode | 4) != 204) {
        layer->checkServerResponseError(*result);
        return;
    }
    if (result->StatusCode == 1)
        emitSuccess();
}
} // namespace

void KelmoraConferenceOperations::OnComplete_NotifyMeetingStart()
{
    completeNotification(this, takeResult(m_watchers->notifyMeetingStart), [this] { emit sig_NotifyMeetingStart(); });
}

void KelmoraConferenceOperations::OnComplete_NotifyParticipantJoin()
{
    completeNotification(this, takeResult(m_watchers->notifyParticipantJoin),
                         [this] { emit sig_NotifyParticipantJoin(); });
}

void KelmoraConferenceOperations::endConferenceMeeting()
{
    OPS_LOG(INFO, "endConferenceMeeting");
    if (!OPS_ALLOWED(m_rest, m_watchers->endMeeting) || !m_currentInfo)
        return;
    m_watchers->endMeeting = m_rest->EndConferenceMeeting(m_currentInfo->SessionID, {}, this);
}

void KelmoraConferenceOperations::OnComplete_EndConferenceMeeting()
{
    const ServerResponse response = responseOf(takeResult(m_watchers->endMeeting));
    const bool success = succeeded(response);
    if (!success)
        checkServerResponseError(response);
    // Cleared on failure too, and the signal below goes out either way with the outcome as its
    // argument, so a logout does not hang on a server error.
    m_logoutInProgress = false;
    emit sig_EndConferenceMeeting(success);
}

// ---- Meeting-details poll ----

void KelmoraConferenceOperations::getConferenceMeetingDetailsTimer(bool reuseConnection)
{
    // Allows one poll at a time: sending clears the flag and the completion sets it again. A tick
    // that comes in between is skipped, not queued.
    if (!m_pollReady)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Held until the function ends, so the handle, the details and the participant ID cannot
    // change between the guard and the request.
    QMutexLocker locker(&m_stateLock);
    if (m_lastCompletionTime == 0)
        m_lastCompletionTime = now;
    if (!OPS_ALLOWED(m_rest, m_watchers->meetingDetailsTimer) || !m_currentInfo)
        return;
    m_pollReady = false;

    if (m_windowCount == 0)
        m_intervalTimer.restart();
    // A running mean of the gaps between requests. Requests at 0, 1000 and 2200 ms give 0, then
    // (1000 + 0) / 2 = 500, then (1200 + 2 * 500) / 3 = 733.33.
    const int n = ++m_windowCount;
    const qint64 elapsed = m_intervalTimer.elapsed();
    m_meanInterval = (double(elapsed - m_lastRequestTime) + (n - 1) * m_meanInterval) / n;
    m_lastRequestTime = elapsed;
    if (elapsed - m_lastReportTime > 10000) {
        m_lastReportTime = elapsed;
        OPS_LOG(INFO, "Average MeetingInfo Timer Duration - %.2f ms", m_meanInterval);
    }
    // After five minutes a new window begins. The count of 0 makes the next request restart the
    // timer, and the stored times must go to 0 with it, or the next differences would be negative.
    if (elapsed > 300000) {
        m_windowCount = 0;
        m_meanInterval = 0;
        m_lastRequestTime = 0;
        m_lastReportTime = 0;
    }

    // Stamped under the same lock that releaseDetached takes to raise the generation, so the stamp
    // matches the handle used for the request.
    m_pollGeneration = m_sessionGeneration;
    auto *watcher = m_rest->GetConferenceMeetingDetailsTimer(m_currentInfo->SessionID, std::to_string(m_participantId),
                                                             m_currentInfo->ConferenceCode,
                                                             m_currentInfo->ConferenceLastUpdateTime,
                                                             reuseConnection, {}, this);
    // The completion belongs to the GUI thread; a poll-thread watcher is handed over.
    if (watcher && watcher->thread() != thread())
        watcher->moveToThread(thread());
    // Stored while the lock is held. The completion takes the same lock before it reads this
    // member, so even a very quick answer finds it set.
    m_watchers->meetingDetailsTimer = watcher;
}

// The flag is set first so that the next usable answer emits sig_prevHostPresent. If a poll is
// already running no new one is sent, and the running one serves the flag.
void KelmoraConferenceOperations::getConferenceCallMeetingDetails()
{
    m_prevHostCheckRequested = true;
    getConferenceMeetingDetailsTimer(true);
}

// Looks only at the participants online and needs the role to be exactly "Host".
bool KelmoraConferenceOperations::hostOnline() const
{
    if (!m_currentInfo)
        return false;
    for (const MeetingParticipant &participant : m_currentInfo->OnlineParticipants)
        if (participant.Role == "Host")
            return true;
    return false;
}

void KelmoraConferenceOperations::OnComplete_GetConferenceMeetingDetailsTimer()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastCompletionTime == 0)
        m_lastCompletionTime = now;
    if (now - m_lastCompletionTime > 5000)
        OPS_LOG(ERROR, "GetConferenceMeetingDetails call time difference : %lld msec",
                static_cast<long long>(now - m_lastCompletionTime));
    m_lastCompletionTime = now;

    ConferenceInfo *result = nullptr;
    bool stale = false;
    {
        QMutexLocker locker(&m_stateLock);
        // Taken even if the answer proves stale, so that the result can be freed below.
        result = takeResult(m_watchers->meetingDetailsTimer);
        // An answer to a session whose handles are gone is dropped.
        stale = m_pollGeneration != m_sessionGeneration || !m_rest;
    }
    // Set before the returns below; otherwise a stale or failed answer would stop the polling for
    // good.
    m_pollReady = true;
    if (stale) {
        delete result;
        return;
    }
    adoptConferenceInfo(result);
    const ServerResponse response = responseOf(result ? &result->Response : nullptr);
    delete result;

    // An accepted code implies a result, because responseOf reports 0 without one.
    // adoptConferenceInfo has therefore set m_currentInfo, and the branch uses it without a test.
    if (httpOk(response) && (response.StatusCode == 1 || response.StatusCode == 16)) {
        // The ID is overwritten only while sharing is on, so the last one remains after sharing
        // ends.
        if (m_currentInfo->Meeting.ScreenSharingStatus)
            m_screenSharingId = QByteArray::fromStdString(m_currentInfo->Meeting.ScreenSharingID);
        if (m_hostPresenceWatch && !hostOnline()) {
            OPS_LOG(INFO, "Host is not present in Meeting");
            m_hostPresenceWatch = false;
        }
        if (m_prevHostCheckRequested) {
            // Cleared before the signal, so that a receiver asking again during the signal leaves
            // a new request standing.
            m_prevHostCheckRequested = false;
            emit sig_prevHostPresent(hostOnline());
        }
        if (m_joined && m_removalCheckArmed) {
            bool listed = false;
            for (const MeetingParticipant &participant : m_currentInfo->OnlineParticipants)
                listed = listed || participant.MeetingParticipantID == m_participantId;
            // With m_firstResultTolerance set, one accepted answer without this participant passes
            // and clears the flag; the next such answer counts as a removal.
            if (!listed && !m_firstResultTolerance) {
                OPS_LOG(INFO, "Server removed the participant from Meeting [%s]",
                        std::to_string(m_participantId).c_str());
                // Disarmed so the removal is reported once. The early return also keeps these
                // details from being sent out as a normal update.
                m_removalCheckArmed = false;
                m_zeroStatusRetryCount = 0;
                emit sig_RemovedByServer();
                return;
            }
        }
        m_firstResultTolerance = false;
        m_zeroStatusRetryCount = 0;
        emit sig_GetMeetingDetails(m_currentInfo);
        return;
    }
    if (response.HttpResponseCode == 0) {
        // The first three misses find 0, 1 and 2 and stay quiet; the fourth finds 3 and is
        // reported. No request is repeated from here, so the next poll is the retry.
        if (m_zeroStatusRetryCount++ < 3)
            return;
        m_zeroStatusRetryCount = 0;
        checkServerResponseError(response);
        return;
    }
    // Only consecutive misses count, so any answer, even an error, starts the count again.
    m_zeroStatusRetryCount = 0;
    checkServerResponseError(response);
}
