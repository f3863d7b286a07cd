// The exported viewer family: the process-wide handle registry, the handle
// checks and API traces, the copies of every caller string, and the hand-over
// to each handle's controller.

#include "tandrel/ScreenViewer.h"

#include "base/Logging.h"
#include "base/Time.h"
#include "viewer/ScreenViewer.h"
#include "viewer/ViewerLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

using namespace tandrel::base;

using tandrel::viewer::ScreenViewer;
using tandrel::viewer::TextOf;
using tandrel::viewer::ViewerConfiguration;
using tandrel::viewer::ViewerTokens;

namespace {

// A registry entry: the controller together with the settings it was started from. Changes of
// state are made under g_registryLock, and the exports go on just for state 0. The tokens are also
// the base into which ScreenViewerChangeAuthToken merges new values.
struct ViewerHandle {
    int32_t handle = 0;
    std::unique_ptr<ScreenViewer> viewer;
    int32_t state = -1; // -1 in init, 0 running, 1 un-initialised
    ProxySetting proxy;
    ViewerTokens tokens;
    ViewerConfiguration config;
};

std::mutex g_counterLock;
// Handles count up and are not reused, so a stale handle does not reach a viewer created later.
int32_t g_nextHandle = 1;
std::mutex g_registryLock; // both maps
// Separate from g_handles because an export needs the mutex before it looks up the record, and
// because the mutex stays when ScreenViewerUnInit erases the record. A call still blocked on it
// can then lock it and find the handle gone.
std::map<int32_t, std::shared_ptr<std::mutex>> g_mutexes;
std::map<int32_t, std::shared_ptr<ViewerHandle>> g_handles;

// Locks the handle's mutex for the export's whole duration and logs its
// entry and duration.
class ScreenViewerAPITrace {
public:
    // The start time is taken before the lock, so the logged duration includes the wait for other
    // calls on the same handle. With a null mutex nothing is locked.
    ScreenViewerAPITrace(std::shared_ptr<std::mutex> mutex, const char* name, int level)
        : m_mutex(std::move(mutex)), m_name(name), m_level(level), m_start(TimeTicks::Now())
    {
        if (m_mutex)
            m_mutex->lock();
        LogPrintf(m_level, __FILE__, m_name, __LINE__, "Function [%s] Thread ID : %.0f", m_name,
                  double(syscall(SYS_gettid)));
    }
    // Locals are destroyed in reverse order, so a record looked up after the trace was declared is
    // released before this unlocks the mutex.
    ~ScreenViewerAPITrace()
    {
        // The tick difference divided by 1000 gives the milliseconds shown: 2500 prints as 2.50.
        LogPrintf(m_level, __FILE__, m_name, __LINE__, "Function [%s] Execution Duration :%6.2f ms", m_name,
                  double(TimeTicks::Now() - m_start) / 1000.0);
        if (m_mutex)
            m_mutex->unlock();
    }
    // A copy would unlock the same mutex a second time.
    ScreenViewerAPITrace(const ScreenViewerAPITrace&) = delete;
    ScreenViewerAPITrace& operator=(const ScreenViewerAPITrace&) = delete;

private:
    // A share of its own, so the mutex still exists when the destructor unlocks it.
    std::shared_ptr<std::mutex> m_mutex;
    // Stored as a bare pointer, so the text must outlive the trace; the exports pass string
    // literals.
    const char* m_name;
    int m_level;
    int64_t m_start;
};

// Finds the mutex without locking it. The registry lock ends with this function, so a caller that
// then waits for a busy handle does not hold up calls on other handles. Entries are not removed,
// so null means that the handle was not issued.
std::shared_ptr<std::mutex> handleMutex(int32_t handle)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    const auto it = g_mutexes.find(handle);
    if (it == g_mutexes.end()) {
        VIEWER_LOG(LOG_ERROR, "Invalid Handle [0x%X]", unsigned(handle));
        return nullptr;
    }
    return it->second;
}

// Steps 3 and 4 of every handle check: the running handle, or null.
std::shared_ptr<ViewerHandle> runningHandle(int32_t handle, const char* name, bool newlineFirst = false)
{
    // An export that waited for the handle's mutex has to look the record up after the wait,
    // because ScreenViewerUnInit may have erased it meanwhile. The returned shared pointer keeps
    // the record alive even if the registry drops it.
    std::lock_guard<std::mutex> guard(g_registryLock);
    const auto it = g_handles.find(handle);
    if (it == g_handles.end()) {
        VIEWER_LOG(LOG_ERROR, "Invalid Handle [0x%X]", unsigned(handle));
        return nullptr;
    }
    // Turns away a record that is registered while ScreenViewerInit is still at work on it.
    if (it->second->state != 0) {
        VIEWER_LOG(LOG_ERROR, newlineFirst ? "\n %d:%s    Invalid State = [%d]" : " %d:%s    Invalid State = [%d]",
                   __LINE__, name, it->second->state);
        return nullptr;
    }
    return it->second;
}

// Makes owned strings of the caller's, so the caller may free them once the export returns. A null
// pointer gives a default ProxySetting.
ProxySetting copyProxy(const ViewerProxySetting* proxy)
{
    ProxySetting p;
    if (!proxy)
        return p;
    p.proxyURL = TextOf(proxy->proxyURL);
    p.proxyUserName = TextOf(proxy->userName);
    p.proxyPassword = TextOf(proxy->password);
    p.enableProxy = proxy->enableProxy != 0;
    return p;
}

// Secrets show as a fixed mask when set, as nothing when empty.
const char* masked(const std::string& secret) { return secret.empty() ? "" : "********"; }

// Logs the settings as they will be used, after the callback overrides. Keys and the proxy
// password pass through masked; a new secret field has to do the same, or it appears in the log in
// plain text.
void logConfiguration(const ProxySetting& proxy, const ViewerConfiguration& c)
{
    // A proxy URL may carry "user:password@": only the part after it is shown.
    const size_t at = proxy.proxyURL.rfind('@');
    // The last '@' counts, so a password that contains one is cut off whole: "user:a@b@host" is
    // shown as "host". A scheme in front of the credentials is dropped with them.
    const std::string proxyShown = at == std::string::npos ? proxy.proxyURL : proxy.proxyURL.substr(at + 1);
    VIEWER_LOG(LOG_DEBUG, "Enable Proxy               : %d", int(proxy.enableProxy));
    VIEWER_LOG(LOG_DEBUG, "Proxy URL                  : %s", proxyShown.c_str());
    VIEWER_LOG(LOG_DEBUG, "Proxy UserName             : %s", proxy.proxyUserName.c_str());
    VIEWER_LOG(LOG_DEBUG, "Proxy Password             : %s", masked(proxy.proxyPassword));
    VIEWER_LOG(LOG_DEBUG, "Session ID                 : %s", c.sessionID.c_str());
    VIEWER_LOG(LOG_DEBUG, "Meeting ID                 : %s", c.meetingID.c_str());
    VIEWER_LOG(LOG_DEBUG, "Media Share ID             : %s", c.mediaShareID.c_str());
    VIEWER_LOG(LOG_DEBUG, "Participant Name           : %s", c.participantName.c_str());
    VIEWER_LOG(LOG_DEBUG, "Participant ID             : %s", c.participantID.c_str());
    VIEWER_LOG(LOG_DEBUG, "Video Decoder              : %d", int(c.videoDecoder));
    VIEWER_LOG(LOG_DEBUG, "Output Color Format        : %d", c.outputColorFormat);
    VIEWER_LOG(LOG_DEBUG, "Camera Stream              : %d", int(c.cameraStream));
    VIEWER_LOG(LOG_DEBUG, "Enable Mouse Merge         : %d", int(c.enableMouseMerge));
    VIEWER_LOG(LOG_DEBUG, "Mouse Cursor File          : %s", c.mouseCursorFile.c_str());
    VIEWER_LOG(LOG_DEBUG, "Subscribe Audio Stream     : %d", int(c.subscribeAudio));
    VIEWER_LOG(LOG_DEBUG, "SSL Certificate            : %s", c.sslCertificate.c_str());
    VIEWER_LOG(LOG_DEBUG, "Context (in hex)           : %p", c.context);
    VIEWER_LOG(LOG_DEBUG, "REST Server Url            : %s", c.restServerURL.c_str());
    VIEWER_LOG(LOG_DEBUG, "Key Frame Request Method   : %d", c.keyFrameRequestMethod);
    VIEWER_LOG(LOG_DEBUG, "Server Count               : %d", int(c.servers.size()));
    for (const auto& s : c.servers) {
        VIEWER_LOG(LOG_DEBUG, "Server Type                : %s", s.type.c_str());
        VIEWER_LOG(LOG_DEBUG, "Server URL                 : %s", s.url.c_str());
        VIEWER_LOG(LOG_DEBUG, "Publish Key                : %s", masked(s.publishKey));
        VIEWER_LOG(LOG_DEBUG, "Subscribe Key              : %s", masked(s.subscribeKey));
        VIEWER_LOG(LOG_DEBUG, "Auth Key                   : %s", masked(s.authKey));
        VIEWER_LOG(LOG_DEBUG, "Header Publish Key         : %s", masked(s.headerPublishKey));
        VIEWER_LOG(LOG_DEBUG, "Header Subscribe Key       : %s", masked(s.headerSubscribeKey));
        VIEWER_LOG(LOG_DEBUG, "Header Auth Key            : %s", masked(s.headerAuthKey));
    }
    // %p takes a void pointer, and a function pointer does not convert to one by itself, hence the
    // casts.
    VIEWER_LOG(LOG_DEBUG, "fpOnDecodeFrame            : %p", reinterpret_cast<void*>(c.fpOnDecodeFrame));
    VIEWER_LOG(LOG_DEBUG, "fpOnAudioFrame             : %p", reinterpret_cast<void*>(c.fpOnAudioFrame));
    VIEWER_LOG(LOG_DEBUG, "fpOnHTTPError              : %p", reinterpret_cast<void*>(c.fpOnHTTPError));
    VIEWER_LOG(LOG_DEBUG, "fpOnMousePayload           : %p", reinterpret_cast<void*>(c.fpOnMousePayload));
    VIEWER_LOG(LOG_DEBUG, "fpOnStatisticsCalculation  : %p", reinterpret_cast<void*>(c.fpOnStatisticsCalculation));
    VIEWER_LOG(LOG_DEBUG, "fpOnWebMPacket             : %p", reinterpret_cast<void*>(c.fpOnWebMPacket));
}

} // namespace

TANDREL_EXPORT void ScreenViewerLoggingStart(int32_t level, const char* logFile)
{
    // Seeds rand once per process; seeding again within the same second would restart the same
    // sequence.
    static std::once_flag seeded;
    std::call_once(seeded, [] { std::srand(unsigned(std::time(nullptr))); });
    LoggingStart(level, logFile, "ScreenViewerLoggingStart", "Log Level         : %d", "Log File Name     : %s");
}

TANDREL_EXPORT void ScreenViewerLoggingStop(void)
{
    LoggingStop();
}

// Copies the settings, registers a new handle and posts the pipeline setup to the controller
// thread, then returns the handle without waiting for that setup. Callbacks passed as arguments
// win over those in the config.
TANDREL_EXPORT int32_t ScreenViewerInit(const ViewerProxySetting* proxy, const ScreenViewerConfig* config,
                                        ViewerHTTPErrorCallback onHTTPError, ViewerWebMPacketCallback onWebMPacket,
                                        ViewerDecodeFrameCallback onDecodeFrame, ViewerAudioFrameCallback onAudio,
                                        ViewerMousePayloadCallback onMouse, ViewerStatisticsCallback onStatistics)
{
    // A null config is read as a zeroed one instead of being refused.
    const ScreenViewerConfig empty{};
    ViewerConfiguration copy = ViewerConfiguration::From(config ? *config : empty);
    if (onHTTPError)
        copy.fpOnHTTPError = onHTTPError;
    if (onWebMPacket)
        copy.fpOnWebMPacket = onWebMPacket;
    if (onMouse)
        copy.fpOnMousePayload = onMouse;
    if (onStatistics)
        copy.fpOnStatisticsCalculation = onStatistics;
    // These two are replaced as a pair: with onDecodeFrame set, a null onAudio clears the config's
    // audio callback, while onAudio without onDecodeFrame is ignored.
    if (onDecodeFrame) {
        copy.fpOnDecodeFrame = onDecodeFrame;
        copy.fpOnAudioFrame = onAudio;
    }
    const ProxySetting proxyCopy = copyProxy(proxy);
    logConfiguration(proxyCopy, copy);

    auto record = std::make_shared<ViewerHandle>();
    record->viewer = std::make_unique<ScreenViewer>();
    auto mutex = std::make_shared<std::mutex>();
    {
        std::lock_guard<std::mutex> guard(g_counterLock);
        record->handle = g_nextHandle++;
    }
    {
        // The mutex is published and locked by the trace before the record enters g_handles. A
        // call that uses the handle this early is refused or waits, and does not see a half-filled
        // record.
        std::lock_guard<std::mutex> guard(g_registryLock);
        g_mutexes[record->handle] = mutex;
    }
    ScreenViewerAPITrace trace(mutex, "ScreenViewerInit", LOG_INFO);
    record->proxy = proxyCopy;
    record->tokens = copy.tokens();
    record->config = copy;
    {
        std::lock_guard<std::mutex> guard(g_registryLock);
        g_handles[record->handle] = record;
    }
    // The task runs later on another thread, so it captures the settings by value. The bare viewer
    // pointer stays valid because ScreenViewerUnInit destroys the viewer after its own task has
    // signalled completion.
    ScreenViewer* viewer = record->viewer.get();
    viewer->StartThread();
    viewer->thread().PostTask([viewer, proxyCopy, copy] { viewer->ScreenViewerInit(proxyCopy, copy); });
    {
        // State 0 means that the setup has been posted, not that it has finished.
        std::lock_guard<std::mutex> guard(g_registryLock);
        record->state = 0;
    }
    return record->handle;
}

// Rearranges the fixed server slots into the string arrays per field that ScreenViewerConfig uses,
// copies the other settings and calls ScreenViewerInit. The callback arguments are passed on and
// keep their precedence there.
TANDREL_EXPORT int32_t ScreenViewerInitSWIG(const ViewerProxySetting* proxy, const ScreenViewerConfigSWIG* config,
                                            ViewerHTTPErrorCallback onHTTPError,
                                            ViewerWebMPacketCallback onWebMPacket,
                                            ViewerDecodeFrameCallback onDecodeFrame, ViewerAudioFrameCallback onAudio,
                                            ViewerMousePayloadCallback onMouse, ViewerStatisticsCallback onStatistics)
{
    const ScreenViewerConfigSWIG empty{};
    const ScreenViewerConfigSWIG& s = config ? *config : empty;
    // Two slots only: a larger count is held to 2.
    const int count = s.serverCount >= 2 ? 2 : 1;
    // The first index is the field, the second the server, so a row can serve as one of the
    // config's arrays. The rows live in this stack frame, which is enough because ScreenViewerInit
    // makes its own copies before it returns.
    const char* fields[8][2];
    for (int i = 0; i < 2; ++i) {
        const ScreenViewerServerSlot& slot = s.server[i];
        // The order must match the assignments from fields[0] to fields[7] below. Example: the
        // subscribeKey of slot 1 is values[3], goes to fields[3][1] and is read as
        // c.subscribeKey[1].
        const char* values[8] = {slot.serverType, slot.serverURL, slot.publishKey, slot.subscribeKey,
                                 slot.authKey, slot.headerPublishKey, slot.headerSubscribeKey, slot.headerAuthKey};
        for (int f = 0; f < 8; ++f)
            fields[f][i] = values[f];
    }
    ScreenViewerConfig c{};
    c.participantName = s.participantName;
    c.participantID = s.participantID;
    c.sessionID = s.sessionID;
    c.meetingID = s.meetingID;
    c.mediaShareID = s.mediaShareID;
    // A count of 0 or below has become 1 here, so slot 0 is passed on even if the caller left the
    // count unset.
    c.serverCount = count;
    c.primaryServerIndex = s.primaryServerIndex;
    c.serverType = fields[0];
    c.serverURL = fields[1];
    c.publishKey = fields[2];
    c.subscribeKey = fields[3];
    c.authKey = fields[4];
    c.headerPublishKey = fields[5];
    c.headerSubscribeKey = fields[6];
    c.headerAuthKey = fields[7];
    c.restServerURL = s.restServerURL;
    c.sslCertificate = s.sslCertificate;
    c.context = s.context;
    c.keyFrameRequestMethod = s.keyFrameRequestMethod;
    c.videoDecoder = s.videoDecoder;
    c.outputColorFormat = s.outputColorFormat;
    c.cameraStream = s.cameraStream;
    c.subscribeAudio = s.subscribeAudio;
    c.enableMouseMerge = s.enableMouseMerge;
    c.mouseCursorFile = s.mouseCursorFile;
    c.fpOnHTTPError = s.fpOnHTTPError;
    c.fpOnDecodeFrame = s.fpOnDecodeFrame;
    c.fpOnAudioFrame = s.fpOnAudioFrame;
    c.fpOnMousePayload = s.fpOnMousePayload;
    c.fpOnStatisticsCalculation = s.fpOnStatisticsCalculation;
    c.fpOnWebMPacket = s.fpOnWebMPacket;
    return ScreenViewerInit(proxy, &c, onHTTPError, onWebMPacket, onDecodeFrame, onAudio, onMouse, onStatistics);
}

TANDREL_EXPORT void ScreenViewerReSubscribe(int32_t handle)
{
    auto mutex = handleMutex(handle);
    if (!mutex)
        return;
    // The mutex is taken before the state check, so the handle cannot be un-initialised between
    // the check and the call.
    ScreenViewerAPITrace trace(mutex, "ScreenViewerReSubscribe", LOG_INFO);
    if (auto record = runningHandle(handle, "ScreenViewerReSubscribe", true))
        record->viewer->ScreenViewerReSubscribe();
}

// Stores the new proxy, passes it to the running pipeline and then re-subscribes so that the
// transfers use it. A null proxy stands for the default setting and is applied like any other.
TANDREL_EXPORT void ScreenViewerChangeProxySetting(int32_t handle, const ViewerProxySetting* proxy)
{
    if (!handleMutex(handle))
        return;
    auto record = runningHandle(handle, "ScreenViewerChangeProxySetting");
    if (!record)
        return;
    // The fetchers keep their own copies, so the record's copy can be replaced.
    record->proxy = copyProxy(proxy);
    record->viewer->ScreenViewerChangeProxySettings(record->proxy);
    // This export locks the handle's mutex itself. As std::mutex cannot be locked twice by one
    // thread, the caller must not hold a trace at this point.
    ScreenViewerReSubscribe(handle);
}

TANDREL_EXPORT void ScreenViewerChangeAuthToken(int32_t handle, const ViewerAuthToken* tokens)
{
    if (!handleMutex(handle))
        return;
    auto record = runningHandle(handle, "ScreenViewerChangeAuthToken");
    if (!record)
        return;
    // Entries beyond the caller's count keep their current token; entries
    // beyond the viewer's servers are not read.
    ViewerTokens next = record->tokens;
    // Null tokens count as zero entries: the current set is then applied again and the transfers
    // are still renewed.
    const int count = tokens ? tokens->count : 0;
    // With two servers, a count of 1 changes entry 0 alone and a count of 5 reads entries 0 and 1.
    // A null array inside the caller's struct sets the entries in that range to empty instead of
    // keeping them. The bound comes from authKey, so headerAuthKey must be at least as long.
    for (int i = 0; i < int(next.authKey.size()) && i < count; ++i) {
        next.authKey[size_t(i)] = tokens->authKey ? TextOf(tokens->authKey[i]) : std::string();
        next.headerAuthKey[size_t(i)] = tokens->headerAuthKey ? TextOf(tokens->headerAuthKey[i]) : std::string();
    }
    record->tokens = next;
    record->viewer->ScreenViewerUpdateAuthToken(next);
    ScreenViewerReSubscribe(handle);
}

// The scaling is static and uses nothing of the viewer; the handle decides whether the call is
// allowed and serialises it with others. A null request is ignored.
TANDREL_EXPORT void ScreenViewerImageScaling(int32_t handle, ViewerImageScaleRequest* request)
{
    auto mutex = handleMutex(handle);
    if (!mutex)
        return;
    ScreenViewerAPITrace trace(mutex, "ScreenViewerImageScaling", LOG_DEBUG);
    if (auto record = runningHandle(handle, "ScreenViewerImageScaling"); record && request)
        ScreenViewer::ScreenViewerImageScaling(*request);
}

// Besides filling the records, a call also writes the statistics text to the log, because the
// controller rebuilds its sums through PrintStats. Null output pointers are skipped.
TANDREL_EXPORT void ScreenViewerGetStatistics(int32_t handle, VPXPacketStatsData* header, VPXPacketStatsData* screen,
                                              MouseStatsData* cursor, VPXDecoderStatsData* decoder,
                                              ScreenShareStatistics* transcoder)
{
    auto mutex = handleMutex(handle);
    if (!mutex)
        return;
    ScreenViewerAPITrace trace(mutex, "ScreenViewerGetStatistics", LOG_INFO);
    if (auto record = runningHandle(handle, "ScreenViewerGetStatistics"))
        record->viewer->ScreenViewerGetStatistics(header, screen, cursor, decoder, transcoder);
}

// Leaves the teardown to the controller thread, waits for it and then destroys the viewer. The
// handle's mutex is held throughout, so a second call at the same time waits and then finds no
// handle.
TANDREL_EXPORT void ScreenViewerUnInit(int32_t handle)
{
    auto mutex = handleMutex(handle);
    if (!mutex)
        return;
    ScreenViewerAPITrace trace(mutex, "ScreenViewerUnInit", LOG_INFO);
    auto record = runningHandle(handle, "ScreenViewerUnInit");
    if (!record)
        return;
    ScreenViewer* viewer = record->viewer.get();
    // The host's final statistics callback runs inside this task while the mutex is held here. If
    // it called an export that locks the same handle, the task would block, and this wait with it.
    viewer->thread().PostTask([viewer] { viewer->ScreenViewerUnInit(true); });
    // Waits in steps of 100 ms without an upper limit; leaving early would go on to destroy the
    // viewer before its teardown is complete.
    while (!viewer->completion().TimedWait(std::chrono::milliseconds(100))) {
    }
    {
        // State and map change under one lock, so a lookup finds either the running record or
        // none. The entry in g_mutexes remains for calls that are still waiting on it.
        std::lock_guard<std::mutex> guard(g_registryLock);
        record->state = 1;
        g_handles.erase(handle);
    }
    // Done after the registry lock is released, as joining may take time and would hold up calls
    // on other handles.
    record->viewer.reset(); // joins the controller thread
}
