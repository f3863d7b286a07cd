/*
 * Drives the engine's remote-control channel: starting, ending and sending run as pool tasks, and
 * a watcher per task reports back on this object's thread. Engine callbacks come in through
 * blocking-queued signals, so the calling engine thread waits until the matching slot has run
 * here. That keeps the grant and the injector on one thread, while `closing` is the flag that
 * callbacks read directly. Received input is injected only after remoteCtrlInit ran as receiver
 * and updateGrant found a matching session.
 */
#include "RemoteControlOperations.h"

#include <QCoreApplication>
#include <QThread>

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "EngineTexts.h"
#include "NetworkInterface.h"
#include "PlatformUtilities.h"
#include "RemoteInterface.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QtConcurrent>

// Has to be a macro: in a function, __func__ and __LINE__ would name the helper instead of the
// place that logs.
#define RC_LOG(level, ...) engineLog(level, __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace {

ChatProxySetting currentProxy()
{
    const ProxyConfiguration proxy = NetworkInterface::getInstance()->getProxyConfiguration();
    ChatProxySetting setting;
    setting.proxyURL = proxy.proxyURL.toStdString();
    setting.proxyUserName = proxy.userName.toStdString();
    setting.proxyPassword = proxy.password.toStdString();
    setting.enableProxy = proxy.enabled;
    return setting;
}

// The finished signal is connected before setFuture, so a task that ends at once is still
// reported. The owner is the watcher's parent and the connection's context, which makes the slot
// run on the owner's thread.
template <typename Slot>
QFutureWatcher<void> *startTask(RemoteControlOperations *owner, QFuture<void> future, Slot slot)
{
    auto *watcher = new QFutureWatcher<void>(owner);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, owner, slot);
    watcher->setFuture(future);
    return watcher;
}

// Uses deleteLater because the completion slots call this while the watcher is still emitting
// finished. Clearing the caller's pointer matters too: remoteCtrlInit takes a non-null initWatcher
// to mean that a start is still running.
void release(QFutureWatcher<void> *&watcher)
{
    if (watcher)
        watcher->deleteLater();
    watcher = nullptr;
}

} // namespace

RemoteControlOperations::RemoteControlOperations(QObject *parent, std::unique_ptr<InputInjector> injector)
    : QObject(parent), remoteInterface(std::make_unique<RemoteInterface>()),
      injector(injector ? std::move(injector) : std::make_unique<InputInjector>())
{
    // Queued connections copy their arguments by type name, so these types must be registered
    // before the connections below carry them.
    qRegisterMetaType<RemoteCtrlEvents>("RemoteCtrlEvents");
    qRegisterMetaType<RemoteCtrlStatistics>("RemoteCtrlStatistics");
    qRegisterMetaType<ChatAPIResponse>("ChatAPIResponse");
    remoteInterface->Init();
    // With a blocking-queued connection the emitter sleeps until the slot returns. These three
    // signals must therefore come from another thread; emitting one on this object's own thread
    // would deadlock.
    connect(this, &RemoteControlOperations::HTTPError, this,
            &RemoteControlOperations::OnRemoteCtrlHTTPError, Qt::BlockingQueuedConnection);
    connect(this, &RemoteControlOperations::RemoteCtrlStatsReceived, this,
            &RemoteControlOperations::OnRemoteCtrlStatsReceived, Qt::BlockingQueuedConnection);
    connect(this, &RemoteControlOperations::RemoteCtrlEventReceived, this,
            &RemoteControlOperations::OnRemoteCtrlEventReceived, Qt::BlockingQueuedConnection);
}

RemoteControlOperations::~RemoteControlOperations()
{
    // The engine's threads hold this object as user data until the channel
    // ends. A callback may be waiting for this thread right now (its signals
    // are blocking-queued), so its call is delivered while we wait, and new
    // ones are dropped.
    closing = true;
    for (auto *watcher : {initWatcher, unInitWatcher, keyMousePressWatcher, mouseMoveWatcher}) {
        if (!watcher)
            continue;
        // A plain waitForFinished could hang here, since the task may itself be waiting for a
        // callback that needs this thread. Each round delivers the calls posted to this object,
        // then sleeps 1 ms.
        while (!watcher->future().isFinished()) {
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
            QThread::msleep(1);
        }
    }
}

// The result points into info.MeetingServerList, so it is valid only while that list lives
// unchanged. The loop has no break: if the second and third of three entries are primary, the
// third is returned.
const MeetingServer *RemoteControlOperations::chooseServer(const ConferenceInfo &info)
{
    const MeetingServer *chosen = nullptr;
    for (const MeetingServer &server : info.MeetingServerList)
        if (server.IsPrimary)
            chosen = &server;
    if (!chosen && !info.MeetingServerList.empty())
        chosen = &info.MeetingServerList.front();
    return chosen;
}

RemoteCtrlConfig RemoteControlOperations::buildConfig(const ConferenceInfo &info, int ownParticipantId)
{
    RemoteCtrlConfig c;
    c.participantName = info.FirstName + " " + info.LastName;
    c.participantID = std::to_string(ownParticipantId);
    c.sessionID = info.SessionID;
    c.meetingID = std::to_string(info.Meeting.MeetingUID);
    c.remoteCtrlSessionID = info.RemoteCtrlSessionID;
    // Verified against the program's own trust list, as every other channel.
    c.sslCertificate = programCaBundle().toStdString();
    if (const MeetingServer *server = chooseServer(info)) {
        // Mouse moves and events have separate keys and tokens, and the token numbers run
        // crosswise: moves take SecurityToken2, events SecurityToken1. Without a server these
        // fields keep their defaults.
        c.serverType = server->ServerName;
        c.serverBaseURL = server->BaseUrl;
        c.mouseMovePubKey = server->Key1;
        c.mouseMoveSubKey = server->Key2;
        c.mouseMoveAuthToken = server->SecurityToken2;
        c.eventsPubKey = server->HeaderKey1;
        c.eventsSubKey = server->HeaderKey2;
        c.eventsAuthToken = server->SecurityToken1;
    }
    return c;
}

void RemoteControlOperations::remoteCtrlInit(const ConferenceInfo *info, int ownParticipantId, bool receiver)
{
    // A start is refused while an earlier one runs, because the worker reads `config` through a
    // pointer and the next line would overwrite it.
    if (!info || initWatcher)
        return;
    config = buildConfig(*info, ownParticipantId);
    // Set after buildConfig, whose result replaces the whole structure. A sending channel gets no
    // event or statistics callback, only the HTTP error one.
    config.userData = this;
    config.httpErrorCallback = &RemoteControlOperations::httpErrorCallback;
    config.eventCallback = receiver ? &RemoteControlOperations::eventCallback : nullptr;
    config.statsCallback = receiver ? &RemoteControlOperations::statsCallback : nullptr;
    isViewerNonWindows = !QString::fromStdString(info->ViewerOS).toLower().contains("win");
    escapeKeyFromViewer = false;
    receiving = receiver;
    grantedParticipant = 0;
    // The participant the service names now is the one control was granted to.
    controllingParticipant = info->RemoteCtrlParticipantID;
    // Needs the new `config` and controllingParticipant, as it compares the details with both.
    // Details that already show an accepted session arm injection right here, before the engine
    // starts.
    updateGrant(*info);
    injector->reset();
    RC_LOG(2, "RemoteCtrlInit initiated");
    // Read on the calling thread and copied into the task, so the address given to the engine
    // stays valid for the length of the call. `config` goes by address and must outlive the task.
    const ChatProxySetting proxy = currentProxy();
    RemoteInterface *binding = remoteInterface.get();
    const RemoteCtrlConfig *configuration = &config;
    initWatcher = startTask(this, QtConcurrent::run([binding, configuration, proxy, receiver] {
                                binding->RemoteCtrlInit(configuration, &proxy, receiver);
                            }),
                            &RemoteControlOperations::OnComplete_RemoteCtrlInit);
}

void RemoteControlOperations::remoteCtrlUnInit(bool receiver)
{
    // Injection ends now, not when the engine has closed the channel.
    if (receiver) {
        // isInjectionArmed is false from here on, so events already queued for this thread are
        // dropped even though the engine closes the channel later, on the pool.
        receiving = false;
        grantedParticipant = 0;
        releaseInjectedInput();
    }
    RemoteInterface *binding = remoteInterface.get();
    release(unInitWatcher);
    unInitWatcher = startTask(this, QtConcurrent::run([binding, receiver] { binding->RemoteCtrlUnInit(receiver); }),
                              &RemoteControlOperations::OnComplete_RemoteCtrlUnInit);
}

void RemoteControlOperations::remoteCtrlSendKeyMousePressEvent(RemoteCtrlEvents event)
{
    RemoteInterface *binding = remoteInterface.get();
    // Dropping the previous watcher does not cancel its task; that send still runs to its end.
    release(keyMousePressWatcher);
    keyMousePressWatcher = startTask(
        this, QtConcurrent::run([binding, event] { binding->RemoteCtrlSendKeyMousePressEvent(event); }),
        &RemoteControlOperations::OnComplete_RemoteCtrlSendKeyMousePressEvent);
}

void RemoteControlOperations::remoteCtrlSendMouseMoveEvent(RemoteCtrlEvents event)
{
    RemoteInterface *binding = remoteInterface.get();
    release(mouseMoveWatcher);
    mouseMoveWatcher = startTask(
        this, QtConcurrent::run([binding, event] { binding->RemoteCtrlSendMouseMoveEvent(event); }),
        &RemoteControlOperations::OnComplete_RemoteCtrlSendMouseMoveEvent);
}

void RemoteControlOperations::updateGrant(const ConferenceInfo &info)
{
    // All four conditions must hold; a controllingParticipant of 0 or an empty configured session
    // id skips its comparison. With controllingParticipant 7, details in RC_START that name 9 give
    // grantedParticipant 0, and later details naming 7 arm injection again.
    const bool granted = (info.RemoteCtrlSessionState == RC_ACCEPT || info.RemoteCtrlSessionState == RC_START) &&
                         info.RemoteCtrlParticipantID != 0 &&
                         (controllingParticipant == 0 || info.RemoteCtrlParticipantID == controllingParticipant) &&
                         (config.remoteCtrlSessionID.empty() || info.RemoteCtrlSessionID == config.remoteCtrlSessionID);
    if (!granted && grantedParticipant != 0)
        releaseInjectedInput();
    grantedParticipant = granted ? info.RemoteCtrlParticipantID : 0;
}

void RemoteControlOperations::bringSharedWindowForward()
{
    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    // Read anew on each call, so a change of shared window takes effect with the next event. An id
    // of 0, also the result for a value that is no number, activates nothing.
    const quint64 windowId = store->value(QStringLiteral("WindowID")).toULongLong();
    if (windowId != 0)
        Utilities::getInstance()->activateWindowOwner(windowId);
}

void RemoteControlOperations::OnComplete_RemoteCtrlInit()
{
    RC_LOG(2, "RemoteCtrlInit finished");
    // From here remoteCtrlInit accepts a new start.
    release(initWatcher);
    bringSharedWindowForward();
}

void RemoteControlOperations::OnComplete_RemoteCtrlUnInit()
{
    RC_LOG(2, "OnComplete_RemoteCtrlUnInit");
    // Released before the signal, so a handler that calls remoteCtrlUnInit again keeps its new
    // watcher.
    release(unInitWatcher);
    emit sig_remoteCtrlUninitDone();
}

void RemoteControlOperations::OnComplete_RemoteCtrlSendKeyMousePressEvent() { release(keyMousePressWatcher); }

void RemoteControlOperations::OnComplete_RemoteCtrlSendMouseMoveEvent() { release(mouseMoveWatcher); }

void RemoteControlOperations::OnRemoteCtrlEventReceived(RemoteCtrlEvents event)
{
    // Checked at delivery, on the thread that changes the grant, so an event sent before a disarm
    // but delivered after it is not injected.
    if (!isInjectionArmed()) {
        RC_LOG(3, "Remote control event dropped: control not granted");
        return;
    }
    bringSharedWindowForward();
    // The flag latches: later events that return false leave it set until clearEscapeKeyFromViewer
    // or the next remoteCtrlInit.
    if (RemoteControlInjection::inject(event, isViewerNonWindows, *injector))
        escapeKeyFromViewer = true;
}

void RemoteControlOperations::OnRemoteCtrlStatsReceived(RemoteCtrlStatistics statistics)
{
    emit sig_uploadRemoteStat(statistics);
}

void RemoteControlOperations::OnRemoteCtrlHTTPError(ChatAPIResponse response)
{
    RC_LOG(4, "OnRemoteCtrlHTTPError - %d", response.httpCode);
    // Refused permission has its own signal and skips the general one. A 403 emits only
    // sig_remoteCtrlAuthHTTPError; a 500 logs its kind and emits sig_remoteCtrlHTTPError with a
    // message key that is the same for every kind.
    if (response.httpCode == 401 || response.httpCode == 403) {
        RC_LOG(4, "SERVER_PERMISSION_DENIED");
        emit sig_remoteCtrlAuthHTTPError();
        return;
    }
    const char *kind = "REMOTE_CTRL_UNKNOWN_ERROR";
    switch (response.responseKind) {
    case REMOTE_CTRL_EVENT_SENT: kind = "REMOTE_CTRL_EVENT_SENT"; break;
    case REMOTE_CTRL_EVENT_FAILED: kind = "REMOTE_CTRL_EVENT_FAILED"; break;
    case REMOTE_CTRL_DOWNLOAD_FAILED: kind = "REMOTE_CTRL_DOWNLOAD_FAILED"; break;
    default: break;
    }
    RC_LOG(2, "%s", kind);
    emit sig_remoteCtrlHTTPError(QStringLiteral("REMOTE_CTRL_CONNECT_ERROR_MSG"));
}

void RemoteControlOperations::httpErrorCallback(void *userData, ChatAPIResponse *response, char *credentials)
{
    auto *self = static_cast<RemoteControlOperations *>(userData);
    if (!self || !response || self->closing)
        return;
    // A proxy asking for credentials is answered through the engine's buffer and never reaches
    // HTTPError; without a buffer it is ignored. The string matches the ProxyRequired signal, so
    // rename both together.
    if (response->httpCode == 407) {
        if (credentials)
            ProxyExchange::overBuffer(self, "ProxyRequired", credentials);
        return;
    }
    // The engine thread waits here, so `response` need not outlive this callback.
    emit self->HTTPError(*response);
}

void RemoteControlOperations::eventCallback(void *userData, RemoteCtrlEvents event)
{
    auto *self = static_cast<RemoteControlOperations *>(userData);
    // Blocking also keeps order: the engine thread cannot hand over its next event before this one
    // was injected or dropped.
    if (self && !self->closing)
        emit self->RemoteCtrlEventReceived(event);
}

void RemoteControlOperations::statsCallback(void *userData, RemoteCtrlStatistics statistics)
{
    auto *self = static_cast<RemoteControlOperations *>(userData);
    if (self && !self->closing)
        emit self->RemoteCtrlStatsReceived(statistics);
}
