/*
 * Runs one engine viewer from init to un-init and moves what it delivers over to the object's own
 * thread. An init gathers servers, proxy and callbacks into records whose texts live in shared
 * stores, then starts a task; an un-init waits for that task if needed and clears the records on
 * completion. Engine callbacks reach this object through the context member, which also points to
 * the locked frame queue. Their signals are queued back to slots here, which re-emit them in a
 * camera or a shared-screen form, depending on isCameraStream.
 */
#include "ScreenViewerOperations.h"

#include "ConfigFileParser.h"
#include "MeetingInterface.h"
#include "WatcherCompletion.h"
#include "NetworkInterface.h"
#include "ScreenViewer.h"

#include <QMutexLocker>

#define VIEWER_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "ScreenViewerOperations", __func__, __LINE__, __VA_ARGS__)

namespace {

QByteArray bytes(const std::string &text) { return QByteArray::fromStdString(text); }

// The servers a viewer subscribes: every entry for a camera feed, the primary
// entries for the shared screen.
std::vector<const MeetingServer *> selectedServers(const ConferenceInfo *info, bool cameraStream)
{
    // The entries point into the caller's info and keep its order, so they must be used before
    // that list changes.
    std::vector<const MeetingServer *> selected;
    if (info)
        for (const MeetingServer &server : info->MeetingServerList)
            if (cameraStream || server.IsPrimary)
                selected.push_back(&server);
    return selected;
}

} // namespace

ScreenViewerOperations::ScreenViewerOperations(QObject *owner) : controller(owner)
{
    registerShareMetaTypes();
    screenViewer = new ScreenViewer();
    screenViewer->Init();
    // The object connects its own signals to its own slots, and the explicit queued type makes an
    // emission on an engine thread return at once while the slot runs later on this object's
    // thread.
    connect(this, &ScreenViewerOperations::sig_RGBFrameReceived, this, &ScreenViewerOperations::OnRGBFrameReceived,
            Qt::QueuedConnection);
    connect(this, &ScreenViewerOperations::sig_mousePayloadReceived, this,
            &ScreenViewerOperations::onMousePayloadReceived, Qt::QueuedConnection);
    connect(this, &ScreenViewerOperations::sig_screenShareViewerStats, this,
            &ScreenViewerOperations::on_screenShareViewerStats, Qt::QueuedConnection);
}

ScreenViewerOperations::~ScreenViewerOperations()
{
    cleanupLibConfig();
    // The viewer goes first, then the queue it feeds is emptied under the lock. The locker is
    // released before the frames member is destroyed, because locals end before members do.
    delete screenViewer;
    QMutexLocker locker(&frames.lock);
    frames.frames.clear();
}

void ScreenViewerOperations::ScreenViewerLoggingStart(int severity, QString logFile)
{
    screenViewer->ScreenViewerLoggingStart(severity, logFile.toUtf8().constData());
}

void ScreenViewerOperations::fillProxy(EngineTexts &texts)
{
    // The one proxySetting record serves both init and a later proxy change; the caller's store
    // decides how long its texts live. The texts are filled even when the proxy is disabled, with
    // enableProxy carrying the decision.
    const ProxyConfiguration proxy = NetworkInterface::getInstance()->getProxyConfiguration();
    proxySetting.proxyURL = texts.text(proxy.proxyURL);
    proxySetting.userName = texts.text(proxy.userName);
    proxySetting.password = texts.text(proxy.password);
    proxySetting.enableProxy = proxy.enabled ? 1 : 0;
}

void ScreenViewerOperations::ScreenViewerInit(ConferenceInfo *info, QMap<QString, QString>, int id, int sharingId,
                                              bool camera)
{
    VIEWER_LOG(INFO, "ScreenViewerInit - %d %d", id, camera ? 1 : 0);
    videoSharingId = sharingId;
    const QString restUrl =
        ConfigFileParser::getInstance()->getConfigElementsValue("TandrelSettings", "WebConferenceURL");
    const QByteArray meetingId = QByteArray::number(info ? info->Meeting.MeetingUID : 0);
    // This must come before fillProxy and the assignments below, since it blanks the proxy, token
    // and viewer records; called later it would wipe the new values.
    cleanupLibConfig();

    // The init task holds these texts until the engine has copied them.
    configTexts = std::make_shared<EngineTexts>();
    EngineTexts &texts = *configTexts;
    fillProxy(texts);

    const std::vector<const MeetingServer *> servers = selectedServers(info, camera);
    // These are parallel lists: position i describes the same server in each, so every server must
    // add exactly one entry to all of them, empty or not.
    std::vector<QByteArray> type, url, publish, subscribe, auth, headerPublish, headerSubscribe, headerAuth;
    int primaryIndex = 0;
    for (size_t i = 0; i < servers.size(); ++i) {
        const MeetingServer &s = *servers[i];
        // Only a camera feed can list servers that are not primary. With a backup first and the
        // primary second the index is 1; for a shared screen it stays 0, as it does when no
        // primary exists.
        if (camera && s.IsPrimary)
            primaryIndex = int(i);
        type.push_back(bytes(s.ServerName));
        url.push_back(bytes(s.BaseUrl));
        publish.push_back(bytes(s.Key1));
        subscribe.push_back(bytes(s.Key2));
        // The second token is the plain key and the first one the header key;
        // ScreenViewerChangeAuthToken uses the same pairing.
        auth.push_back(bytes(s.SecurityToken2));
        headerPublish.push_back(bytes(s.HeaderKey1));
        headerSubscribe.push_back(bytes(s.HeaderKey2));
        headerAuth.push_back(bytes(s.SecurityToken1));
    }
    config.participantName = texts.text(QByteArray());
    config.participantID = texts.text(QByteArray::number(id));
    config.sessionID = texts.text(info ? bytes(info->SessionID) : QByteArray());
    config.meetingID = texts.text(meetingId);
    config.mediaShareID = texts.text(QByteArray());
    // With no info or no matching server the count is 0 and the lists are empty; the init is still
    // started.
    config.serverCount = int(servers.size());
    config.primaryServerIndex = primaryIndex;
    config.serverType = texts.listOf(type);
    config.serverURL = texts.listOf(url);
    config.publishKey = texts.listOf(publish);
    config.subscribeKey = texts.listOf(subscribe);
    config.authKey = texts.listOf(auth);
    config.headerPublishKey = texts.listOf(headerPublish);
    config.headerSubscribeKey = texts.listOf(headerSubscribe);
    config.headerAuthKey = texts.listOf(headerAuth);
    config.restServerURL = texts.text(restUrl);
    config.sslCertificate = texts.text(programCaBundle());
    // The context is a member, so its address stays valid as long as this object does. It leads
    // the callbacks to both the object and its frame queue.
    config.context = &context;
    config.keyFrameRequestMethod = camera ? 1 : 0;
    config.videoDecoder = 1;
    config.outputColorFormat = 6;
    config.cameraStream = camera ? 1 : 0;
    config.subscribeAudio = 0;
    config.enableMouseMerge = 0;
    config.mouseCursorFile = texts.text(QByteArray());
    config.fpOnHTTPError = &screenViewerProxyCallback;
    config.fpOnDecodeFrame = &screenViewerFrameCallback;
    config.fpOnAudioFrame = &screenViewerAudioCallback;
    config.fpOnMousePayload = &screenViewerMouseCallback;
    config.fpOnStatisticsCalculation = &screenViewerStatsCallback;
    config.fpOnWebMPacket = nullptr;

    viewerId = id;
    // Stored before the task starts, because the frame and statistics slots and later token
    // changes all choose their path by it.
    isCameraStream = camera;
    {
        // The decode thread uses the queue under the same lock, so mode and limit change together.
        // A rate of 25 gives a limit of 12.
        QMutexLocker locker(&frames.lock);
        frames.cameraStream = camera;
        // Half the frame rate, but at least one frame: a rate of 0 or 1 would
        // otherwise drop every frame.
        frames.limit = std::max(1, (info ? info->Video.Framerate : 0) / 2);
    }
    initWatcher = screenViewer->startScreenViewerInit(this, proxySetting, config, configTexts);
}

void ScreenViewerOperations::ScreenViewerUnInit()
{
    VIEWER_LOG(INFO, "ScreenViewerUnInit - %d", viewerId);
    // Only a running un-init is refused; a watcher whose task has ended does not block a new
    // request.
    if (!screenViewer || (unInitWatcher && unInitWatcher->isRunning())) {
        VIEWER_LOG(ERROR, "Function already in progress or MeetingInterface is nullptr");
        return;
    }
    // The engine handle exists only once the init task has returned: an
    // un-init asked for before that runs from the init's completion (waiting
    // here could block the GUI thread on an init that waits for a proxy prompt).
    if (initWatcher) {
        // Asking again while the init runs just sets the same flag, so one un-init follows.
        unInitPending = true;
        return;
    }
    unInitWatcher = screenViewer->startScreenViewerUnInit(this);
}

void ScreenViewerOperations::ScreenViewerChangeProxySetting()
{
    VIEWER_LOG(INFO, "ScreenViewerChangeProxySetting");
    // A store of its own leaves configTexts, which holds all the other viewer texts, untouched. It
    // is a member, so the texts outlive this call.
    proxyTexts = std::make_shared<EngineTexts>();
    fillProxy(*proxyTexts);
    screenViewer->ScreenViewerChangeProxySetting(&proxySetting);
}

void ScreenViewerOperations::ScreenViewerChangeAuthToken(ConferenceInfo *info, QMap<QString, QString> idTokens)
{
    VIEWER_LOG(INFO, "ScreenViewerChangeAuthToken");
    tokenTexts = std::make_shared<EngineTexts>();
    // The same selection as in the init, so for an unchanged server list each token lands at the
    // position its server had there.
    const std::vector<const MeetingServer *> servers = selectedServers(info, isCameraStream);
    std::vector<QByteArray> auth, headerAuth;
    for (const MeetingServer *server : servers) {
        // The name is compared in lower case, so "Firebase" matches too. JWToken is only the key
        // into idTokens.
        if (QString::fromStdString(server->ServerName).toLower() == QLatin1String("firebase")) {
            const QByteArray token = idTokens.value(QString::fromStdString(server->JWToken)).toUtf8();
            // A missing token is added as an empty entry; skipping it would shift the tokens of
            // all later servers by one.
            auth.push_back(token);
            headerAuth.push_back(token);
        } else {
            // A PubNub server keeps its access keys: its tokens do not rotate.
            auth.push_back(bytes(server->SecurityToken2));
            headerAuth.push_back(bytes(server->SecurityToken1));
        }
    }
    authToken.count = int(servers.size());
    authToken.authKey = tokenTexts->listOf(auth);
    authToken.headerAuthKey = tokenTexts->listOf(headerAuth);
    screenViewer->ScreenViewerChangeAuthToken(&authToken);
}

void ScreenViewerOperations::ScreenViewerReSubscribe()
{
    VIEWER_LOG(INFO, "ScreenViewerReSubscribe");
    // A repeated request is dropped without a log line while the earlier one is pending.
    if (reSubscribeWatcher)
        return;
    reSubscribeWatcher = screenViewer->startScreenViewerReSubscribe(this);
}

bool ScreenViewerOperations::isFrameAvailable()
{
    QMutexLocker locker(&frames.lock);
    // A snapshot only: the queue may change once the lock is released, so rely on getNextFrame's
    // result when taking a frame.
    return !frames.frames.isEmpty();
}

bool ScreenViewerOperations::getNextFrame(ViewerFrame &frame)
{
    QMutexLocker locker(&frames.lock);
    if (frames.frames.isEmpty()) {
        // The caller's frame is blanked on failure, so a reused variable cannot show the previous
        // picture again.
        frame = ViewerFrame{};
        return false;
    }
    // The oldest frame leaves the queue, which keeps display order.
    frame = frames.frames.takeFirst();
    return true;
}

int ScreenViewerOperations::queueLimit()
{
    // The lock is needed even for one number, since an init may be writing it.
    QMutexLocker locker(&frames.lock);
    return frames.limit;
}

void ScreenViewerOperations::cleanupLibConfig()
{
    VIEWER_LOG(INFO, "cleanupLibConfig");
    // A task still in flight holds its own reference to its texts.
    configTexts.reset();
    proxyTexts.reset();
    tokenTexts.reset();
    // Only the records are blanked. The frame queue, the viewer id and the camera flag survive, so
    // frames already queued can still be fetched.
    proxySetting = ViewerProxySetting{};
    authToken = ViewerAuthToken{};
    config = ScreenViewerConfig{};
}

void ScreenViewerOperations::finish(QFutureWatcher<void> *&watcher, const char *slotName)
{
    VIEWER_LOG(INFO, "%s", slotName);
    finishWatcher(this, sender(), watcher);
}

void ScreenViewerOperations::OnComplete_ScreenViewerInit()
{
    finish(initWatcher, "OnComplete_ScreenViewerInit");
    emit sig_viewerInitComplete();
    // A deferred un-init starts only now that the init task has returned. The flag is cleared
    // first, so it cannot end a later init as well.
    if (unInitPending) {
        unInitPending = false;
        unInitWatcher = screenViewer->startScreenViewerUnInit(this);
    }
}

void ScreenViewerOperations::OnComplete_ScreenViewerUnInit()
{
    finish(unInitWatcher, "OnComplete_ScreenViewerUnInit");
    cleanupLibConfig();
    // The id and the camera flag are still those of the last init, as the cleanup does not reset
    // them.
    emit sig_screenShareViewerUninitComplete(viewerId, isCameraStream);
}

void ScreenViewerOperations::OnComplete_ScreenViewerReSubscribe()
{
    finish(reSubscribeWatcher, "OnComplete_ScreenViewerReSubscribe");
}

// The second half of the thread change: the engine-side signal arrives here queued, and receivers
// of sig_mousePayload get it from this object's thread.
void ScreenViewerOperations::onMousePayloadReceived(MousePayload payload) { emit sig_mousePayload(payload); }

void ScreenViewerOperations::OnRGBFrameReceived()
{
    VIEWER_LOG(DEBUG, "OnRGBFrameReceived");
    ViewerFrame frame;
    // The signal carries no frame, so each call takes at most one from the queue. It may find
    // none, for instance when getNextFrame was also called directly in the meantime.
    if (!getNextFrame(frame))
        return;
    if (isCameraStream)
        emit sig_displayVideoFrame(viewerId, frame.pixels, frame.width, frame.height, frame.timestamp);
    else
        emit sig_displayFrame(frame.pixels, frame.width, frame.height);
}

void ScreenViewerOperations::on_screenShareViewerStats(VPXPacketStatsData screen, MouseStatsData cursor,
                                                       VPXDecoderStatsData decoder)
{
    // Several camera feeds can report at once, so their statistics carry the viewer and sharing
    // ids; those of the shared screen go out without them.
    if (isCameraStream)
        emit sig_uploadVideoReceiveStatistics(screen, cursor, decoder, viewerId, videoSharingId);
    else
        emit sig_uploadViewerStatistics(screen, cursor, decoder);
}
