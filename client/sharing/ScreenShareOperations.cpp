/*
 * Turns meeting details, stored settings and monitor data into the engine's share record, then
 * drives the share as a chain of background tasks. An init fills the record and starts a task
 * whose completion slot launches the start task; pause, resume, configure and stop each run a task
 * of their own. A watcher member marks the task in flight, and its completion slot hands it to
 * finish before emitting the matching signal. The running flag spans init to completed stop, and
 * monitor signals are connected only from init until stop is requested.
 */
#include "ScreenShareOperations.h"

#include "EngineConfigRanges.h"
#include "MeetingInterface.h"
#include "WatcherCompletion.h"
#include "Monitor.h"
#include "NetworkInterface.h"
#include "ScreenShare.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <utility>

// __func__ and __LINE__ expand where the macro is used, so a line logged in refuse or finish
// carries the helper's name; that is why both take the real operation's name as an argument.
#define SHARE_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "ScreenShareOperations", __func__, __LINE__, __VA_ARGS__)

namespace {

// Leading decimal digits (SessionID is text on the wire); 0 when none.
int leadingNumber(const std::string &text)
{
    // The wide type lets the range test follow the multiplication: value is at most 2147483647
    // before a step, so ten times that still fits. "12ab" gives 12, while "2147483648" exceeds the
    // limit and gives 0, not a truncated number.
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 0x7fffffff)
            return 0;
    }
    return int(value);
}

const MeetingServer *primaryServer(const ConferenceInfo *info)
{
    // Points into the caller's info, so the result is valid only while that list is unchanged; it
    // stays null without info or without a primary entry.
    const MeetingServer *primary = nullptr;
    if (info)
        for (const MeetingServer &server : info->MeetingServerList)
            if (server.IsPrimary)
                primary = &server; // the last primary entry
    return primary;
}

QByteArray bytes(const std::string &text) { return QByteArray::fromStdString(text); }

} // namespace

ScreenShareOperations::ScreenShareOperations(QObject *owner) : controller(owner)
{
    // The signals carry custom types, which Qt must know before it can queue them from engine
    // threads to a receiver.
    registerShareMetaTypes();
    screenShare = new ScreenShare();
    screenShare->Init();
    config = new ScreenShareConfig{};
    runtimeConfig = new ScreenShareRuntimeConfig{};
    utilities = Utilities::getInstance();
    monitor = Monitor::create();
}

ScreenShareOperations::~ScreenShareOperations()
{
    // The monitor connections go before the monitor itself is deleted.
    connectMonitor(false);
    delete monitor;
    // This drops only this object's references; a text store that is also held elsewhere stays
    // alive.
    configTexts.reset();
    runtimeTexts.reset();
    delete config;
    delete runtimeConfig;
    delete screenShare;
}

void ScreenShareOperations::ScreenShareLoggingStart(int severity, QString logFile)
{
    screenShare->ScreenShareLoggingStart(severity, logFile.toUtf8().constData());
}

bool ScreenShareOperations::isValidConfigValue(const QString &key, int value)
{
    // The bound is the current monitor count: with two monitors 0 and 1 pass and 2 fails, and with
    // none every index fails.
    if (key == QLatin1String("MonitorID"))
        return value >= 0 && value < monitor->getMonitors().size();
    return checkEngineConfigValue(key, value, invalidConfigKeys);
}

void ScreenShareOperations::fillServers(const MeetingServer *primary, EngineTexts &texts)
{
    ScreenShareConfig &c = *config;
    // The count stays 1 even without a primary server; each list then holds one empty text, so
    // count and lists still agree.
    c.serverCount = 1;
    QByteArray url, headerUrl, headerKey, clusterKey;
    if (primary) {
        const QByteArray base = bytes(primary->BaseUrl);
        // For this service the keys are part of the path: base B with keys K1 and K2 becomes
        // B/publish/K1/K2/0, and the header address uses the header keys in the same way. Other
        // servers use the bare base for both.
        if (base.contains("pubnub")) {
            url = base + "/publish/" + bytes(primary->Key1) + "/" + bytes(primary->Key2) + "/0";
            headerUrl = base + "/publish/" + bytes(primary->HeaderKey1) + "/" + bytes(primary->HeaderKey2) + "/0";
        } else {
            url = headerUrl = base;
        }
        headerKey = bytes(primary->SecurityToken1);
        clusterKey = bytes(primary->SecurityToken2);
    }
    c.serverUrlNames = texts.listOf({url});
    c.headerServerUrlNames = texts.listOf({headerUrl});
    c.headerNodeAuthKeys = texts.listOf({headerKey});
    c.clusterNodeAuthKeys = texts.listOf({clusterKey});
    c.mouseNodeAuthKeys = texts.listOf({clusterKey});
}

void ScreenShareOperations::ScreenShareInit(ConferenceInfo *info, QString mediaShareID, QMap<QString, QString>)
{
    SHARE_LOG(INFO, "ScreenShareInit");
    // A share that runs (or is starting or stopping) keeps its record and its
    // watchers; a second init would replace them under the running tasks.
    if (running || initWatcher || startWatcher || stopWatcher) {
        SHARE_LOG(ERROR, "Function already in progress or MeetingInterface is nullptr");
        return;
    }
    invalidConfigKeys.clear();
    *config = ScreenShareConfig{};
    // A fresh store replaces the old one instead of clearing it, so texts still held through
    // another reference are not pulled away.
    configTexts = std::make_shared<EngineTexts>();
    EngineTexts &texts = *configTexts;
    ScreenShareConfig &c = *config;

    c.sessionId = info ? leadingNumber(info->SessionID) : 0;
    c.meetingId = info ? info->Meeting.MeetingUID : 0;
    c.participantId = 0;
    // Unlike leadingNumber, toInt rejects the whole text on a stray character: "12a" gives 0 here,
    // as does an empty ID.
    c.mediaShareId = mediaShareID.trimmed().toInt(nullptr, 10);

    const auto store = SettingsStores::open(SettingsStores::Store::Default);
    const int quality = store->value("ScreenShareVideoQuality", false).toBool() ? 1 : 0;
    // Without a matching profile: VP8 at 1920 wide (1980 in older builds was a slip).
    ScreenShareConfiguration profile{"VP8", 1920, -1, -1, 0, 1, 25, 100, quality, 1, 0, 0, 0};
    if (info)
        for (const ScreenShareConfiguration &candidate : info->ScreenShareConfigurations)
            if (candidate.Quality == quality) {
                // The first profile with the wanted quality replaces all the defaults at once;
                // later matches are ignored.
                profile = candidate;
                break;
            }

    const MeetingServer *primary = primaryServer(info);
    fillServers(primary, texts);

    c.secChannelMode = profile.SecChMode;
    c.secChannelModeTrigger = profile.SecChModeTrigger;
    c.secChannelModeBuffer = profile.SecChModeBuffer;
    c.secChannelModeWindow = profile.SecChModeWindow;
    c.profileId = checkedEngineConfigValue("ProfileID", engineConfigNumber("ProfileID"), 1, invalidConfigKeys);

    c.captureType = 1;
    const QList<MonitorInfo> monitors = monitor->getMonitors();
    const int storedMonitor = store->value("MonitorID", 0).toInt();
    // Two indexes are kept on purpose: monitorIndex may fall back to 0 for the capture, while
    // storedMonitor still tells what the user had chosen. A stored 2 with two monitors captures
    // index 0 and leaves sharedMonitorID empty.
    int monitorIndex = storedMonitor;
    windowID = store->value("WindowID", 0).toInt();
    if (!isValidConfigValue("MonitorID", monitorIndex)) {
        monitorIndex = 0;
        // A window share does not depend on the stored monitor, so only a screen share reports the
        // loss. The init goes on after the signal.
        if (windowID == 0) {
            SHARE_LOG(WARNING, "Monitor Disconnected");
            emit sig_monitorDisconnected();
        }
    }
    store->setValue("MonitorID", monitorIndex);
    // The fallback index 0 is itself out of range when no monitor is listed, hence the second
    // bounds test and the empty text.
    c.monitorType = texts.text(monitorIndex < monitors.size() ? monitors[monitorIndex].displayID : QString());

    sharedMonitorID.clear();
    c.windowId = uint32_t(windowID);
    if (windowID == 0) {
        if (storedMonitor >= 0 && storedMonitor < monitors.size())
            sharedMonitorID = monitors[storedMonitor].displayID;
    } else {
        // A window share has no chosen monitor, so the first one flagged as primary is remembered.
        for (const MonitorInfo &m : monitors)
            if (m.isPrimary) {
                sharedMonitorID = m.displayID;
                break;
            }
    }

    c.captureSource = 1;
    c.captureWidth = profile.Width;
    c.captureHeight = profile.Height;

    fillEngineEncoder(c, QStringLiteral("ScreenShare"), profile);

    c.videoCpu = checkedEngineConfigValue("VideoCPUUsed", profile.CPUUsed, 0, invalidConfigKeys);
    c.imageScalePercentage = checkedEngineConfigValue("ImageScalePercentage", profile.ImageScale, 100, invalidConfigKeys);
    fillEngineTransport(c, texts, primary ? primary->PayloadSize : 0,
                        utilities->getLogFilePath() + "/Kelmora_Screen_Share.webm", invalidConfigKeys);

    c.bgReplacement = 0;
    c.bgReplacementModel = texts.text(QByteArray());
    c.bgReplacementImage = texts.text(QByteArray());
    // The engine record carries this object's address next to the callbacks, so the object must
    // not be deleted while the engine can still use them.
    c.userData = this;
    c.eventCallback = &screenShareEventCallback;
    c.proxyCallback = &screenShareProxyCallback;
    c.statsCallback = &screenShareStatsCallback;
    c.localFrameCallback = nullptr;

    // All rejected keys go out in one signal; this informs the receiver and does not cancel the
    // init.
    if (!invalidConfigKeys.isEmpty())
        emit sig_screenShareInvalidConfig(invalidConfigKeys);

    connectMonitor(true);
    // Set before the task starts and kept through the handover from init to start, so the guard at
    // the top holds even between two watchers.
    running = true;
    initWatcher = screenShare->startScreenShareInit(this, c, configTexts);
}

void ScreenShareOperations::ScreenShareConfigure(int flags, ConferenceInfo *info, QMap<QString, QString> tokens)
{
    SHARE_LOG(INFO, "ScreenShareConfigure %d", flags);
    // Each configure gets a record and texts of its own, held by its task, so
    // a proxy change may follow a token change that is still in the engine.
    ScreenShareRuntimeConfig &r = *runtimeConfig;
    runtimeTexts = startRuntimeConfig(r, flags);
    EngineTexts &texts = *runtimeTexts;
    // The flags are a bit set: info and tokens are read only when the token bit is present, so a
    // change without it may pass a null info.
    if (flags & kRuntimeTokens) {
        r.flags |= kRuntimeTokens;
        const MeetingServer *primary = primaryServer(info);
        // JWToken is the key into the token map, not the token itself; an unknown key or no
        // primary server yields an empty token.
        const QByteArray token =
            primary ? tokens.value(QString::fromStdString(primary->JWToken)).toUtf8() : QByteArray();
        // One node matches the single server that fillServers sets up.
        r.nodeCount = 1;
        r.headerNodeAuthKeys = texts.listOf({token});
        r.clusterNodeAuthKeys = texts.listOf({token});
        r.mouseNodeAuthKeys = texts.listOf({token});
    }
    QFutureWatcher<void> *watcher = screenShare->startScreenShareConfigure(this, r, runtimeTexts);
    // Only the newest configure is reported through the member; an older one
    // still completes and deletes its own watcher (see OnComplete_).
    configureWatcher = watcher;
}

bool ScreenShareOperations::refuse(QFutureWatcher<void> *watcher, const char *function)
{
    // The watcher pointer itself is the busy mark, so callers must test it before they store a new
    // one.
    if (!watcher)
        return false;
    SHARE_LOG(ERROR, "%s: Function already in progress or MeetingInterface is nullptr", function);
    return true;
}

void ScreenShareOperations::ScreenSharePause()
{
    SHARE_LOG(INFO, "ScreenSharePause");
    if (refuse(pauseWatcher, "ScreenSharePause"))
        return;
    pauseWatcher = screenShare->startScreenSharePause(this, ScreenShareCallbackInfo_s{nullptr, nullptr});
}

void ScreenShareOperations::ScreenShareResume()
{
    SHARE_LOG(INFO, "ScreenShareResume");
    if (refuse(resumeWatcher, "ScreenShareResume"))
        return;
    resumeWatcher = screenShare->startScreenShareResume(this);
}

void ScreenShareOperations::ScreenShareStop()
{
    SHARE_LOG(INFO, "ScreenShareStop");
    if (refuse(stopWatcher, "ScreenShareStop"))
        return;
    // Disconnected before the task starts, so a monitor change during the stop no longer raises a
    // signal. The running flag stays set until the stop completes.
    connectMonitor(false);
    stopWatcher = screenShare->startScreenShareStop(this, ScreenShareCallbackInfo_s{nullptr, nullptr});
}

void ScreenShareOperations::ScreenShareSetAppHideState(int hide) { screenShare->ScreenShareSetAppHideState(hide); }

void ScreenShareOperations::SimulateLibraryCrash()
{
    SHARE_LOG(INFO, "SimulateLibraryCrash");
    screenShare->ScreenShareSimulateCrash();
}

void ScreenShareOperations::finish(QFutureWatcher<void> *&watcher, const char *slotName)
{
    SHARE_LOG(INFO, "%s", slotName);
    // sender() is meaningful only inside a slot called by a signal, so finish belongs in the
    // completion slots. The member is passed by reference so that it can be updated along with the
    // watcher.
    finishWatcher(this, sender(), watcher);
}

void ScreenShareOperations::OnComplete_ScreenShareInit()
{
    finish(initWatcher, "OnComplete_ScreenShareInit");
    // Init alone does not start the share; sig_screenShareStarted follows only after this second
    // task completes.
    startWatcher = screenShare->startScreenShareStart(this);
}

void ScreenShareOperations::OnComplete_ScreenShareStart()
{
    finish(startWatcher, "OnComplete_ScreenShareStart");
    emit sig_screenShareStarted();
}

void ScreenShareOperations::OnComplete_ScreenSharePause()
{
    finish(pauseWatcher, "OnComplete_ScreenSharePause");
    emit sig_screenSharePaused();
}

void ScreenShareOperations::OnComplete_ScreenShareResume()
{
    finish(resumeWatcher, "OnComplete_ScreenShareResume");
    emit sig_screenShareResumed();
}

void ScreenShareOperations::OnComplete_ScreenShareStop()
{
    finish(stopWatcher, "OnComplete_ScreenShareStop");
    *config = ScreenShareConfig{};
    *runtimeConfig = ScreenShareRuntimeConfig{};
    // The records are blanked before their texts are released, so configuration() does not keep
    // referring to dropped texts.
    configTexts.reset();
    runtimeTexts.reset();
    // Cleared before the signal, so a directly connected slot already sees the share as stopped.
    running = false;
    emit sig_screenShareStopped();
}

void ScreenShareOperations::OnComplete_ScreenShareConfigure()
{
    finish(configureWatcher, "OnComplete_ScreenShareConfigure");
    emit sig_screenShareConfigured();
}

void ScreenShareOperations::connectMonitor(bool connectIt)
{
    // Removing all earlier connections first makes repeated calls harmless: without it, a second
    // connect would run each slot twice per change.
    disconnect(monitor, nullptr, this, nullptr);
    if (!connectIt)
        return;
    connect(monitor, &Monitor::primaryScreenChanged, this, &ScreenShareOperations::primaryScreenChanged);
    connect(monitor, &Monitor::resized, this, &ScreenShareOperations::screenResized);
    connect(monitor, &Monitor::screenCountChanged, this, &ScreenShareOperations::screenCountChanged);
}

void ScreenShareOperations::primaryScreenChanged() { SHARE_LOG(INFO, "primaryScreenChanged"); }

void ScreenShareOperations::screenResized(int) { SHARE_LOG(INFO, "screenResized"); }

void ScreenShareOperations::screenCountChanged(int)
{
    SHARE_LOG(INFO, "screenCountChanged");
    const QList<MonitorInfo> monitors = monitor->getMonitors();
    bool present = false;
    for (const MonitorInfo &m : monitors)
        present = present || m.displayID == sharedMonitorID;
    // A screen share ends up here for added and removed monitors alike, and only the absence of
    // its own display matters: sharing "B" with just "A" left emits the signal, while adding "C"
    // beside "B" does not.
    if (windowID == 0) {
        if (!present) {
            SHARE_LOG(WARNING, "Monitor Disconnected");
            emit sig_monitorDisconnected();
        }
        return;
    }
    // For a window share the remembered display is not consulted: while some monitor remains, the
    // border is redrawn, and only an empty list counts as disconnected.
    if (!monitors.isEmpty()) {
        SHARE_LOG(WARNING, "Application sharing Monitor Disconnected");
        emit sig_redrawBorder();
        return;
    }
    SHARE_LOG(WARNING, "Monitor Disconnected");
    emit sig_monitorDisconnected();
}
