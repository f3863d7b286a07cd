/*
 * Takes the camera engine through configuration, initialisation, start, reconfiguration and stop.
 * The engine operations run as tasks with a watcher kept here; the matching OnComplete_ slot
 * finishes the watcher, begins the next step where there is one, and emits the signal that reports
 * the result. The flags running and stopping decide what a new request may do: both stay set
 * during a stop and are cleared when it completes. config and runtimeConfig hold plain pointers
 * into shared EngineTexts objects, which have to live as long as a task reads them.
 */
#include "CameraCaptureOperations.h"

#include "BackgroundRemoval.h"
#include "CameraCapture.h"
#include "EngineConfigRanges.h"
#include "Folders.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "SettingsStores.h"
#include "Utilities.h"
#include "WatcherCompletion.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <cstdlib>
#include <cstring>

#define CAMERA_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "cameracaptureoperations", __func__, __LINE__, __VA_ARGS__)

namespace {

// The engine's background mode for the "BackgroundReplacementType" setting.
int backgroundMode(const QString &type)
{
    // Any other text, an empty setting included, gives 2, the mode that needs a picture. The
    // callers fall back to 0 when that picture cannot be prepared.
    return type == QLatin1String("None") ? 0 : type == QLatin1String("Blur") ? 3 : 2;
}

QByteArray bytes(const std::string &text) { return QByteArray::fromStdString(text); }

// The C library's decimal conversion: leading digits, 0 when none.
int decimal(const std::string &text) { return std::atoi(text.c_str()); }

// The last entry whose IsPrimary is 1, or none.
const MeetingServer *primaryServer(const ConferenceInfo *info)
{
    // The result points into the caller's list, so it is good only while info and its list stay
    // unchanged.
    const MeetingServer *primary = nullptr;
    if (info)
        for (const MeetingServer &server : info->MeetingServerList)
            if (server.IsPrimary == 1)
                primary = &server;
    return primary;
}

QByteArray streamUrl(const MeetingServer &server, const std::string &publishKey, const std::string &subscribeKey)
{
    // Only a base URL containing "pubnub", in lower case, is extended: publish key P and subscribe
    // key S give base/publish/P/S/0. Other servers get their base URL unchanged.
    const QByteArray base = bytes(server.BaseUrl);
    if (!base.contains("pubnub"))
        return base;
    return base + "/publish/" + bytes(publishKey) + "/" + bytes(subscribeKey) + "/0";
}

} // namespace

CameraCaptureOperations::CameraCaptureOperations(QObject *owner) : controller(owner)
{
    registerCameraMetaTypes();
    cameraCapture = new CameraCapture();
    cameraCapture->Init();
    config = new ScreenShareConfig{};
    runtimeConfig = new ScreenShareRuntimeConfig{};
    // These connections are queued so that the slots run later, from the event loop of this
    // object's thread, whichever thread emits the signal.
    connect(this, &CameraCaptureOperations::sig_LocalViewFrameReceived, this,
            &CameraCaptureOperations::OnLocalViewFrameReceived, Qt::QueuedConnection);
    connect(this, &CameraCaptureOperations::sig_InvalidCameraFormatReceived, this,
            &CameraCaptureOperations::OnInvalidCameraFormatReceived, Qt::QueuedConnection);
    connect(this, &CameraCaptureOperations::sig_KeyFrameRequested, this,
            &CameraCaptureOperations::OnKeyFrameRequested, Qt::QueuedConnection);
}

CameraCaptureOperations::~CameraCaptureOperations()
{
    releaseConfigBuffers();
    delete runtimeConfig;
    delete config;
    delete cameraCapture;
    // The key-frame channel's handle lives with the process and may still
    // call back: its context forgets this driver.
    if (keyFrameContext) {
        // The context is cleared but not deleted, because the channel was given this pointer as
        // its userData and can still pass it to a callback.
        QMutexLocker locker(&keyFrameContext->lock);
        keyFrameContext->owner = nullptr;
    }
}

// ---- configuration values ----

bool CameraCaptureOperations::isValidConfigValue(const QString &key, int value)
{
    return checkEngineConfigValue(key, value, invalidConfigKeys);
}

QString CameraCaptureOperations::cameraDeviceId() const
{
    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    return store->value(cameraKind == PreviewCamera ? "PreviewCameraID" : "StreamingCameraID").toString();
}

namespace {
QString fieldText(const char *field, size_t size)
{
    // A text that fills its field has no terminator, so the search stops at the field's size. In a
    // 4-byte field, "ab" with a terminator gives two characters, and "abcd" without one gives
    // four.
    const char *end = static_cast<const char *>(std::memchr(field, '\0', size));
    return QString::fromUtf8(field, int(end ? end - field : size));
}
} // namespace

QString CameraCaptureOperations::cameraName(const CameraInfo &camera)
{
    return fieldText(camera.name, sizeof camera.name);
}

QString CameraCaptureOperations::cameraId(const CameraInfo &camera) { return fieldText(camera.id, sizeof camera.id); }

int CameraCaptureOperations::videoFrameRate(const ConferenceInfo *info)
{
    constexpr int kFallbackFrameRate = 15;
    return info && info->Video.Framerate >= 1 ? info->Video.Framerate : kFallbackFrameRate;
}

QString CameraCaptureOperations::backgroundFolder()
{
    return Folders::applicationDataFolder() + QStringLiteral("/bgrp");
}

bool CameraCaptureOperations::prepareBackgroundImage(const QString &imagePath, int width, int height,
                                                     const QString &outputPath)
{
    // An unreadable picture or an empty target size gives a null cut and so false. The size is
    // compared as well, because the result has to fit the frame exactly. The output is PNG
    // whatever the source's format.
    const QImage cropped = BackgroundRemoval::coveringCut(QImage(imagePath), width, height);
    return !cropped.isNull() && cropped.size() == QSize(width, height) && cropped.save(outputPath, "PNG");
}

void CameraCaptureOperations::fillServerLists(const ConferenceInfo *info, EngineTexts &texts)
{
    ScreenShareConfig &c = *config;
    const int count = info ? int(info->MeetingServerList.size()) : 0;
    c.serverCount = count;
    c.serverUrlNames = texts.list(count);
    c.headerServerUrlNames = texts.list(count);
    c.headerNodeAuthKeys = texts.list(count);
    c.clusterNodeAuthKeys = texts.list(count);
    c.mouseNodeAuthKeys = texts.list(count);
    // List order, the order the token group fills its lists in: the engine
    // pairs the lists by position.
    for (int i = 0; i < count; ++i) {
        const MeetingServer &server = info->MeetingServerList[size_t(i)];
        c.serverUrlNames[i] = texts.text(streamUrl(server, server.Key1, server.Key2));
        c.headerServerUrlNames[i] = texts.text(streamUrl(server, server.HeaderKey1, server.HeaderKey2));
        c.headerNodeAuthKeys[i] = texts.text(bytes(server.SecurityToken1));
        c.clusterNodeAuthKeys[i] = texts.text(bytes(server.SecurityToken2));
        c.mouseNodeAuthKeys[i] = texts.text(bytes(server.SecurityToken2));
    }
}

void CameraCaptureOperations::fillBackground(EngineTexts &texts)
{
    ScreenShareConfig &c = *config;
    // The fields start as "no replacement" and the local picture's choice is reset with them, so
    // the early return below leaves both switched off.
    c.bgReplacement = 0;
    c.bgReplacementImage = texts.text(QByteArray());
    c.bgReplacementModel = texts.text(QByteArray());
    c.bgReplacementModelWidth = 0;
    c.bgReplacementModelHeight = 0;
    c.bgReplacementSkipCount = 0;
    c.bgReplacementColor = 0;
    takeLocalBackground(0, QString());
    if (engineConfigNumber("EnableBackgroundReplacement") != 1)
        return;
    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    const QString type = store->value("BackgroundReplacementType").toString();
    const QString imageName = store->value("BackgroundReplacementImage").toString();
    int mode = backgroundMode(type);
    const QString folder = backgroundFolder();
    const QString source = folder + "/assets/" + imageName;
    const QString prepared = folder + "/assets/background.png";
    // The picture is checked and prepared whatever the type is, so an empty name, a missing file
    // or a failed preparation turns a blur off as well. The outcome goes to the engine's config
    // and to the local picture alike, which keeps the two in the same mode.
    if (imageName.isEmpty()) {
        mode = 0;
    } else if (!QFileInfo(source).isFile()) {
        CAMERA_LOG(WARNING, "Background image %s is missing - background replacement off", qPrintable(source));
        mode = 0;
    } else if (!prepareBackgroundImage(source, c.captureWidth, c.captureHeight, prepared)) {
        CAMERA_LOG(WARNING, "Background image could not be prepared - background replacement off");
        mode = 0;
    } else {
        c.bgReplacementImage = texts.text(prepared);
    }
    c.bgReplacement = mode;
    takeLocalBackground(mode, prepared);
    c.bgReplacementModelWidth = engineConfigNumber("BackgroundReplacementModelWidth");
    c.bgReplacementModelHeight = engineConfigNumber("BackgroundReplacementModelHeight");
    // Only these three widths name a model file: 193 gives models/deeplab_human_193.xml under the
    // background folder. With another width no model file is named, though the width is still
    // passed on.
    const int modelWidth = c.bgReplacementModelWidth;
    if (modelWidth == 161 || modelWidth == 193 || modelWidth == 481)
        c.bgReplacementModel =
            texts.text(folder + QStringLiteral("/models/deeplab_human_%1.xml").arg(modelWidth));
    c.bgReplacementSkipCount = engineConfigNumber("BackgroundReplacementSkipRate");
}

void CameraCaptureOperations::fillConfig()
{
    // The texts of the previous run are let go and a new holder is made before the first text is
    // added. The config's strings and lists are plain pointers into that holder, so they are good
    // only as long as configTexts or a task's reference keeps it alive.
    releaseConfigBuffers();
    configTexts = std::make_shared<EngineTexts>();
    EngineTexts &texts = *configTexts;
    ScreenShareConfig &c = *config;
    c = ScreenShareConfig{};
    const ConferenceInfo *info = requestedConferenceInfo;

    // decimal() takes leading digits, so "12ab" gives 12, whereas toInt() below gives 0 for a text
    // that is not wholly a number.
    c.sessionId = info ? decimal(info->SessionID) : 0;
    c.meetingId = info ? info->Meeting.MeetingUID : 0;
    c.participantId = requestedParticipantId;
    c.mediaShareId = requestedVideoSharingId.trimmed().toInt(nullptr, 10);
    if (info) {
        c.secChannelMode = info->Video.SecChMode;
        c.secChannelModeTrigger = info->Video.SecChModeTrigger;
        c.secChannelModeBuffer = info->Video.SecChModeBuffer;
        c.secChannelModeWindow = info->Video.SecChModeWindow;
    }
    fillServerLists(info, texts);
    c.profileId = checkedEngineConfigValue("ProfileID", engineConfigNumber("ProfileID"), 1, invalidConfigKeys);
    c.captureType = 1;
    c.monitorType = texts.text(cameraDeviceId());
    c.captureSource = 2;
    // A width of 0 falls back to 320, but the height is taken as it is and is 0 without a meeting.
    c.captureWidth = info && info->Video.Width ? info->Video.Width : 320;
    c.captureHeight = info ? info->Video.Height : 0;

    // Without a meeting only the configuration sets the rates and the codec.
    fillEngineEncoder(c, QStringLiteral("Video"), info ? info->Video : VideoConfiguration{});
    c.videoCpu = checkedEngineConfigValue("VideoCPUUsed", info ? info->Video.CPUUsed : 0, 0, invalidConfigKeys);
    c.imageScalePercentage = checkedEngineConfigValue("ImageScalePercentage", 100, 100, invalidConfigKeys);
    const int payload = info && !info->MeetingServerList.empty() ? info->MeetingServerList.front().PayloadSize : 0;
    fillEngineTransport(c, texts, payload, Utilities::getInstance()->getLogFilePath() + "/Kelmora_Camera_Stream.webm",
                        invalidConfigKeys);

    // Has to follow the capture width and height, since the background is cut to that size.
    // Without a meeting the height is 0, no picture can be cut, and the replacement ends up off.
    fillBackground(texts);

    c.userData = &context;
    c.eventCallback = &cameraCaptureEventCallback;
    c.proxyCallback = &cameraCaptureProxyCallback;
    c.statsCallback = &cameraCaptureStatsCallback;
    c.localFrameCallback = &cameraCaptureFrameCallback;
    // The stream camera's pictures are sent: their background is replaced
    // before they are. The preview camera's pictures go to the preferences
    // window, which replaces it itself.
    c.processingCallback = cameraKind == StreamCamera ? &cameraCaptureProcessingCallback : nullptr;
}

// Only the owners are reset: config and runtimeConfig keep their old pointer values, so their
// texts must not be read until they are filled again. Plain numbers such as captureWidth stay
// usable.
void CameraCaptureOperations::releaseConfigBuffers()
{
    // A task that still runs holds its own reference to the texts.
    configTexts.reset();
    runtimeTexts.reset();
}

// ---- operations ----

void CameraCaptureOperations::CameraCaptureInit(ConferenceInfo *info, const QString &videoSharingId,
                                                const QMap<QString, QString> &tokenMap, int participantId,
                                                int kind, bool streaming)
{
    // The request is stored because checkStopAndInitCamera() may have to come back to it from a
    // timer. A second call during the wait overwrites it, so the latest request wins. The meeting
    // record is kept by pointer and has to outlive the wait.
    requestedStreaming = streaming;
    requestedParticipantId = participantId;
    requestedConferenceInfo = info;
    requestedTokenMap = tokenMap;
    requestedVideoSharingId = videoSharingId;
    requestedCameraKind = kind;
    checkStopAndInitCamera();
}

void CameraCaptureOperations::checkStopAndInitCamera()
{
    // This method is also the timer's own slot, so the timer is released with deleteLater() and
    // not deleted while its signal is being delivered.
    if (stopWaitTimer) {
        CAMERA_LOG(INFO, "checkStopAndInitCamera");
        stopWaitTimer->stop();
        stopWaitTimer->deleteLater();
        stopWaitTimer = nullptr;
    }
    CAMERA_LOG(INFO, "CameraCaptureInit - %d %d", int(running), int(stopping));
    // A stop in progress is polled every 100 ms, because a new run must not begin before
    // OnComplete_CameraCaptureStop() clears both flags. If the stop takes 250 ms, the checks at
    // about 100 and 200 ms wait again and the one at 300 ms goes on.
    if (running && stopping) {
        CAMERA_LOG(INFO, "Camera Stop in Progress. Waiting...");
        stopWaitTimer = new QTimer(this);
        stopWaitTimer->setSingleShot(true);
        connect(stopWaitTimer, &QTimer::timeout, this, &CameraCaptureOperations::checkStopAndInitCamera);
        stopWaitTimer->start(100);
        return;
    }
    if (running && requestedStreaming != streamingMode) {
        CAMERA_LOG(INFO, "Camera Capture Streaming mode changed - Previous [%d] New [%d]", int(streamingMode),
                   int(requestedStreaming));
        // The engine is started again in the new mode without a new initialisation. The media
        // share id it was configured with may be older than this request's, so the current one is
        // sent before streaming begins.
        if (requestedStreaming)
            CameraCaptureConfigure(kRuntimeMediaShareId, nullptr, {});
        streamingMode = requestedStreaming;
        startWatcher = cameraCapture->startCameraCaptureStart(this, streamingMode);
        return;
    }
    if (running) {
        CAMERA_LOG(INFO, "Camera already running");
        return;
    }
    if (initWatcher && initWatcher->isRunning()) {
        CAMERA_LOG(INFO, "Camera init already in progress");
        return;
    }
    CAMERA_LOG(INFO, "Camera Capture Initialization");
    getKeyFrameEventsRESTAPIHandle(requestedConferenceInfo, requestedParticipantId);
    streamingMode = requestedStreaming;
    cameraKind = requestedCameraKind;
    // Set before the task starts, so a second request during the initialisation finds the camera
    // running and a stop is already accepted.
    running = true;
    // fillConfig() passes this list to its value checks. Clearing it first keeps keys from an
    // earlier run out of the signal below.
    invalidConfigKeys.clear();
    fillConfig();
    if (!invalidConfigKeys.isEmpty())
        emit sig_cameraCaptureInvalidConfig(invalidConfigKeys);
    initWatcher = cameraCapture->startCameraCaptureInit(this, *config, CameraCaptureCallbackInfo{nullptr, nullptr},
                                                        configTexts);
}

void CameraCaptureOperations::CameraCaptureConfigure(int flags, ConferenceInfo *info,
                                                     const QMap<QString, QString> &tokenMap)
{
    CAMERA_LOG(INFO, "CameraCaptureConfigure %d", flags);
    // Each configure gets a record and texts of its own, held by its task;
    // the engine reads only the groups whose bits are set.
    ScreenShareRuntimeConfig &r = *runtimeConfig;
    runtimeTexts = startRuntimeConfig(r, flags);
    EngineTexts &texts = *runtimeTexts;
    if (flags & kRuntimeTokens) {
        r.flags |= kRuntimeTokens;
        const int count = info ? int(info->MeetingServerList.size()) : 0;
        r.nodeCount = count;
        r.headerNodeAuthKeys = texts.list(count);
        r.clusterNodeAuthKeys = texts.list(count);
        r.mouseNodeAuthKeys = texts.list(count);
        for (int i = 0; i < count; ++i) {
            // The server's JWToken text is the key into tokenMap, not the token that is sent. The
            // token found there goes into all three lists at the same position; a key that is
            // missing from the map gives an empty token.
            const QByteArray token =
                tokenMap.value(QString::fromStdString(info->MeetingServerList[size_t(i)].JWToken)).toUtf8();
            r.headerNodeAuthKeys[i] = texts.text(token);
            r.clusterNodeAuthKeys[i] = texts.text(token);
            r.mouseNodeAuthKeys[i] = texts.text(token);
        }
        if (keyFrameChannel) {
            // The key-frame channel authenticates on its own, so it needs the new token as well.
            // It gets the primary server's token in all four places.
            const MeetingServer *primary = primaryServer(info);
            const std::string token =
                primary ? tokenMap.value(QString::fromStdString(primary->JWToken)).toStdString() : std::string();
            keyFrameChannel->changeAuthToken(AuthTokenSetting{{token, token, token, token}});
        }
    }
    if (flags & kRuntimeCameraDevice) {
        r.flags |= kRuntimeCameraDevice;
        r.cameraDeviceId = texts.text(cameraDeviceId());
    }
    if (flags & kRuntimeMediaShareId) {
        r.flags |= kRuntimeMediaShareId;
        r.mediaShareId = requestedVideoSharingId.trimmed().toInt(nullptr, 10);
    }
    // With the replacement disabled in the engine configuration the bit is not set here and the
    // local choice stays as it is.
    if ((flags & kRuntimeBackground) && engineConfigNumber("EnableBackgroundReplacement") == 1) {
        r.flags |= kRuntimeBackground;
        const auto store = SettingsStores::open(SettingsStores::Store::Default);
        const QString type = store->value("BackgroundReplacementType").toString();
        const QString folder = backgroundFolder();
        const QString prepared = folder + "/assets/background.png";
        int mode = backgroundMode(type);
        r.bgReplacementImage = texts.text(QByteArray());
        // Only this mode needs a picture. It is cut to the capture size from the last
        // fillConfig(), so that it matches the frames of the current run. If it cannot be
        // prepared, mode 0 is sent and the replacement is switched off.
        if (mode == 2) {
            const QString source = folder + "/assets/" + store->value("BackgroundReplacementImage").toString();
            if (prepareBackgroundImage(source, config->captureWidth, config->captureHeight, prepared)) {
                r.bgReplacementImage = texts.text(prepared);
            } else {
                CAMERA_LOG(WARNING, "Background image could not be prepared - background replacement off");
                mode = 0;
            }
        }
        r.bgReplacementMode = mode;
        r.bgReplacementValue = 0;
        takeLocalBackground(mode, prepared);
    }
    configureWatcher = cameraCapture->startCameraCaptureConfigure(this, r, runtimeTexts);
}

// The device id is read from the settings during this call, so the new camera has to be stored
// there first.
void CameraCaptureOperations::updateCameraDevice() { CameraCaptureConfigure(kRuntimeCameraDevice, nullptr, {}); }

void CameraCaptureOperations::CameraCaptureStop(bool waitForStop)
{
    CAMERA_LOG(INFO, "CameraCaptureStop");
    // A stop also cancels a start that is waiting for an earlier stop; otherwise the timer would
    // bring the camera back up afterwards.
    if (stopWaitTimer) {
        stopWaitTimer->stop();
        stopWaitTimer->deleteLater();
        stopWaitTimer = nullptr;
    }
    if (bgSwitchTimer) {
        disconnect(bgSwitchTimer, nullptr, this, nullptr);
        bgSwitchTimer->stop();
        bgSwitchTimer->deleteLater();
        bgSwitchTimer = nullptr;
    }
    if (stopping) {
        CAMERA_LOG(INFO, "Camera stop already in progress");
        return;
    }
    if (!running)
        return;
    // running stays true beside it until the stop completes. The two together are what
    // checkStopAndInitCamera() takes for a stop in progress.
    stopping = true;
    stopWatcher = cameraCapture->startCameraCaptureStop(this, ScreenShareCallbackInfo_s{nullptr, nullptr});
    if (waitForStop && stopWatcher && !stopWatcher->isFinished()) {
        // The engine's threads may wait on the GUI thread (proxy prompt,
        // blocking-queued) while its stop waits for them: keep events going
        // instead of blocking on the future.
        QEventLoop loop;
        // Connected before the state is checked again, so a stop that finishes in between is not
        // waited for without end. User input is held back in the loop, so a click cannot begin
        // another operation halfway through the stop.
        connect(stopWatcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        if (!stopWatcher->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Only the listening ends. The channel object is kept, and the next successful initialisation
    // starts listening on it again.
    if (keyFrameChannel)
        keyFrameListenStopWatcher = keyFrameChannel->ListenKeyFrameRequestNodeStop(CallbackInfo_s{}, this);
}

CameraInfo *CameraCaptureOperations::CameraCaptureAvailableDevices(int *count)
{
    CAMERA_LOG(DEBUG, "CameraCaptureAvailableDevices");
    return cameraCapture->CameraCaptureAvailableDevices(count);
}

void CameraCaptureOperations::getKeyFrameEventsRESTAPIHandle(ConferenceInfo *info, int participantId)
{
    CAMERA_LOG(INFO, "getKeyFrameEventsRESTAPIHandle");
    const MeetingServer *primary = primaryServer(info);
    // The channel is created once per driver. Later runs use it again, and a changed token reaches
    // it through CameraCaptureConfigure().
    if (keyFrameChannel)
        return;
    RestAPIConfig rest;
    rest.serverURL = engineConfigText("WebConferenceURL").toStdString();
    const ProxySetting proxy =
        MeetingInterface::toProxySetting(NetworkInterface::getInstance()->getProxyConfiguration());
    rest.enableProxy = proxy.enableProxy;
    rest.proxyURL = proxy.proxyURL;
    rest.proxyUserName = proxy.proxyUserName;
    rest.proxyPassword = proxy.proxyPassword;
    rest.sslCertificate = programCaBundle().toStdString();

    KeyFrameRequestConfig channel;
    channel.participantID = std::to_string(participantId);
    if (primary) {
        channel.serverType = primary->ServerName;
        channel.baseURL = primary->BaseUrl;
        // The name is compared in lower case, so "Firebase" matches too. That service gets
        // SecurityToken1 and no publish or subscribe key; other servers get Key1 to publish, Key2
        // to subscribe and SecurityToken2. Without a primary server these fields keep their
        // defaults.
        if (QString::fromStdString(primary->ServerName).toLower() == QLatin1String("firebase")) {
            channel.securityToken = primary->SecurityToken1;
        } else {
            channel.subscribeKey = primary->Key2;
            channel.publishKey = primary->Key1;
            channel.securityToken = primary->SecurityToken2;
        }
    }
    if (info) {
        channel.nodeKey1 = info->SessionID;
        channel.nodeKey2 = std::to_string(info->Meeting.MeetingUID);
    }
    // The channel's callbacks reach this driver, its proxy prompts included.
    keyFrameContext = new KeyFrameChannelContext;
    keyFrameContext->owner = this;
    channel.userData = keyFrameContext;
    channel.statusCallback = &keyFrameChannelStatusCallback;
    channel.messageCallback = &keyFrameRequestEventCallback;
    keyFrameChannel = new MeetingInterface;
    keyFrameChannel->InitKeyFrameRequest(rest, channel);
}

// ---- completions ----

void CameraCaptureOperations::finish(QFutureWatcher<void> *&watcher, const char *slotName)
{
    CAMERA_LOG(INFO, "%s", slotName);
    // sender() is set only while a slot runs for a signal, so finish() has to be called directly
    // from the completion slot.
    finishWatcher(this, sender(), watcher);
}

void CameraCaptureOperations::OnComplete_CameraCaptureInit()
{
    CAMERA_LOG(INFO, "OnComplete_CameraCaptureInit");
    // Outside a signal, or with another kind of sender, the cast gives null and the stored watcher
    // is used.
    auto *done = dynamic_cast<QFutureWatcher<bool> *>(sender());
    if (!done)
        done = initWatcher;
    // A task can end without a result, for example when it was cancelled. The count is checked
    // first because result() needs one to be there; no result is treated as a failed
    // initialisation.
    const bool ok = done && done->future().resultCount() > 0 && done->result();
    if (done) {
        done->disconnect(this);
        done->deleteLater();
    }
    // Only the watcher handled here is forgotten, so a newer one stored in the meantime is kept.
    if (initWatcher == done)
        initWatcher = nullptr;
    if (!ok) {
        emit sig_cameraCaptureStarted(false);
        return;
    }
    if (keyFrameChannel)
        keyFrameListenStartWatcher = keyFrameChannel->ListenKeyFrameRequestNodeStart(this);
    startWatcher = cameraCapture->startCameraCaptureStart(this, streamingMode);
}

void CameraCaptureOperations::OnComplete_CameraCaptureStart()
{
    finish(startWatcher, "OnComplete_CameraCaptureStart");
    emit sig_cameraCaptureStarted(true);
}

void CameraCaptureOperations::OnComplete_CameraCapturePause()
{
    finish(pauseWatcher, "OnComplete_CameraCapturePause");
    emit sig_cameraCapturePaused();
}

void CameraCaptureOperations::OnComplete_CameraCaptureResume()
{
    finish(resumeWatcher, "OnComplete_CameraCaptureResume");
    emit sig_cameraCaptureResumed();
}

void CameraCaptureOperations::OnComplete_CameraCaptureStop()
{
    finish(stopWatcher, "OnComplete_CameraCaptureStop");
    releaseConfigBuffers();
    {
        // Frames of the stopped camera are not shown any more.
        QMutexLocker locker(&frameQueue.lock);
        frameQueue.frames.clear();
    }
    // The flags are cleared before the signal goes out, so a slot that asks for the camera again
    // straight away starts it without waiting.
    running = false;
    stopping = false;
    streamBackground.drop();
    emit sig_cameraCaptureStopped();
}

void CameraCaptureOperations::OnComplete_CameraCaptureConfigure()
{
    finish(configureWatcher, "OnComplete_CameraCaptureConfigure");
    emit sig_cameraCaptureConfigured();
}

void CameraCaptureOperations::OnComplete_ListenKeyFrameEventsNodeStart()
{
    finish(keyFrameListenStartWatcher, "OnComplete_ListenKeyFrameEventsNodeStart");
}

void CameraCaptureOperations::OnComplete_ListenKeyFrameEventsNodeStop()
{
    finish(keyFrameListenStopWatcher, "OnComplete_ListenKeyFrameEventsNodeStop");
}

void CameraCaptureOperations::onBGSwtichGPUTimerExpired() { CAMERA_LOG(INFO, "onBGSwtichGPUTimerExpired"); }

void CameraCaptureOperations::OnLocalViewFrameReceived()
{
    CAMERA_LOG(DEBUG, "OnLocalViewFrameReceived");
    LocalViewFrame frame;
    {
        QMutexLocker locker(&frameQueue.lock);
        // A queued call can still arrive after the stop has emptied the queue; there is nothing to
        // show then.
        if (frameQueue.frames.isEmpty())
            return;
        // One call takes one frame, the oldest. The lock is released before the frame is emitted,
        // so a slow display does not hold up whoever fills the queue.
        frame = frameQueue.frames.takeFirst();
    }
    if (frame.format != kColorFormatBGRA32) {
        CAMERA_LOG(DEBUG, "Invalid Format");
        return;
    }
    emit sig_displayLocalViewFrame(frame.pixels, frame.pixelsWithoutBackground, frame.width, frame.height);
}

void CameraCaptureOperations::takeLocalBackground(int mode, const QString &picture)
{
    // The picture is loaded for mode 2 only. If it cannot be read, the choice becomes 0 instead of
    // a replacement without a picture; mode 3 is passed on with a null image.
    const QImage prepared = mode == 2 ? QImage(picture) : QImage();
    streamBackground.setChoice(mode == 2 && prepared.isNull() ? 0 : mode, prepared);
}

void CameraCaptureOperations::OnInvalidCameraFormatReceived()
{
    CAMERA_LOG(DEBUG, "OnInvalidCameraFormatReceived");
    emit sig_handleInvalidCameraFormat();
}

void CameraCaptureOperations::OnKeyFrameRequested()
{
    CAMERA_LOG(INFO, "OnKeyFrameRequested");
    // The request arrives through a queued connection, so the camera may have stopped since it was
    // sent; it is dropped then.
    if (running)
        CameraCaptureConfigure(kRuntimeKeyFrame, nullptr, {});
}
