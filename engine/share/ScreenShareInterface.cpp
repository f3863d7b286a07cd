// The screen-share family of the engine's C interface: a state word, one
// controller, the deep copies of the caller's records and one lock held for
// the whole of every call (the clean-up takes it too, unless a blocking stop
// that holds it runs it).

#include "base/Logging.h"
#include "base/Time.h"
#include "media/FunctionTrace.h"
#include "share/CurlWriter.h"
#include "share/ScreenShare.h"
#include "share/ScreenShareConfigCopy.h"
#include "tandrel/CameraCapture.h"
#include "tandrel/ScreenShare.h"
#include "share/VideoCapture.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace tandrel;
using namespace tandrel::share;

namespace {

// Passed as the source name on the log lines written here, the crash helper's included.
constexpr char kSource[] = "screen_share_interface";
// Serves twice: as the length of one wait in waitForCompletion and as the fixed pause inside
// cleanUpLocked.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

// Init leads to kInitialised, Start to kRunning, Pause and Resume switch between kRunning and
// kPaused, and the clean-up ends in kCleanedUp, from which Init is accepted again. The word
// records what has been requested: apart from the blocking forms, it changes as soon as the task
// is posted, not when the task has run.
enum State { kNeverInitialised = -1, kInitialised = 0, kRunning = 1, kPaused = 2, kCleanedUp = 3 };

// Everything one family shares between calls. The screen and the camera have an instance each, so
// a blocking call on one does not hold up the other. The members are read and written with `lock`
// held.
struct Family {
    std::mutex lock;
    int state = kNeverInitialised;
    // True from the moment Stop posts its task until the next clean-up or Init. The state word
    // keeps its old value meanwhile, so this flag is what keeps a second stop from being posted.
    bool stopPosted = false;
    // May exist before any Init in the camera family, because listing the devices creates it too.
    base::scoped_refptr<ScreenShare> controller;
    std::shared_ptr<const OwnedConfig> config;
    std::shared_ptr<const OwnedRuntimeConfig> runtime;
};

Family& screen()
{
    // A function-local static is built on the first call, and C++ makes that safe when several
    // threads arrive at once.
    static Family family;
    return family;
}

Family& camera()
{
    static Family family;
    return family;
}

using media::FunctionTrace;

// A macro rather than a function, so that __LINE__ gives the line of the caller.
#define IFACE_LOG(level, function, ...) base::LogPrintf((level), kSource, (function), __LINE__, __VA_ARGS__)

// The gate at the top of the state-dependent exports: true when `state` is in the list, otherwise
// one error line with the number found, and the caller returns without touching the controller.
// For example, Resume in kRunning logs "Invalid State [1]". Call it with the family lock held, or
// the state may change between the check and its use.
bool accepted(const char* function, int state, std::initializer_list<int> states)
{
    for (int s : states)
        if (s == state)
            return true;
    IFACE_LOG(base::LOG_ERROR, function, "Invalid State [%d]", state);
    return false;
}

// Blocks until the controller's completion event is signalled. The slices set no overall limit:
// after each 100 ms without a signal the loop waits again. Call it only after posting a task that
// signals the event. The callers hold the family lock, so other calls on that family wait as well,
// and a task that needed this lock would never finish.
void waitForCompletion(ScreenShare& controller)
{
    while (!controller.completion().TimedWait(kPollSlice)) {
    }
}

// Passing a null pointer for %s is undefined behaviour, so null strings are replaced before they
// reach the log call.
const char* text(const char* t) { return t ? t : "(null)"; }

// Both Init functions pass the owned copy, not the caller's record, so the log shows what the
// pipeline will be given.
void dumpConfiguration(const ScreenShareConfig& c, const char* f)
{
    const int d = base::LOG_DEBUG;
    IFACE_LOG(d, f, "Session ID                 : %d", c.sessionId);
    IFACE_LOG(d, f, "Meeting ID                 : %d", c.meetingId);
    IFACE_LOG(d, f, "Participant ID             : %d", c.participantId);
    IFACE_LOG(d, f, "Media Share ID             : %d", c.mediaShareId);
    IFACE_LOG(d, f, "Profile ID                 : %d", c.profileId);
    IFACE_LOG(d, f, "Server Count               : %d", c.serverCount);
    IFACE_LOG(d, f, "Sec. Channel Mode          : %d", c.secChannelMode);
    IFACE_LOG(d, f, "Sec. Channel Mode Trigger  : %d", c.secChannelModeTrigger);
    IFACE_LOG(d, f, "Sec. Channel Mode Buffer   : %d", c.secChannelModeBuffer);
    IFACE_LOG(d, f, "Sec. Channel Mode Window   : %d", c.secChannelModeWindow);
    // The list itself and its entries may each be null, so both are checked. Both lists are
    // indexed up to serverCount and need that many entries when present.
    for (int i = 0; i < c.serverCount; ++i) {
        IFACE_LOG(d, f, "Server URL Name            : %s", text(c.serverUrlNames ? c.serverUrlNames[i] : nullptr));
        IFACE_LOG(d, f, "Header Server URL Name     : %s",
                  text(c.headerServerUrlNames ? c.headerServerUrlNames[i] : nullptr));
    }
    IFACE_LOG(d, f, "Cluster Curl Handles       : %d", c.clusterCurlHandles);
    IFACE_LOG(d, f, "Mouse Curl Handles         : %d", c.mouseCurlHandles);
    IFACE_LOG(d, f, "Capture Type               : %d", c.captureType);
    IFACE_LOG(d, f, "Capture Source             : %d", c.captureSource);
    IFACE_LOG(d, f, "Capture Width              : %d", c.captureWidth);
    IFACE_LOG(d, f, "Capture Height             : %d", c.captureHeight);
    IFACE_LOG(d, f, "FrameRate                  : %d fps", c.frameRate);
    IFACE_LOG(d, f, "Mouse cursor capture rate  : %d fps", c.mouseCaptureRate);
    IFACE_LOG(d, f, "BitRate                    : %d kbps", c.bitRate);
    IFACE_LOG(d, f, "BitRate Mode               : %d", c.bitRateMode);
    IFACE_LOG(d, f, "Key Frame Interval Long    : %d sec", c.keyFrameIntervalLong);
    IFACE_LOG(d, f, "Key Frame Interval Short   : %d sec", c.keyFrameIntervalShort);
    IFACE_LOG(d, f, "Key Frame Window duration  : %d sec", c.keyFrameWindowDuration);
    IFACE_LOG(d, f, "Image Scale Percentage     : %d", c.imageScalePercentage);
    IFACE_LOG(d, f, "Video Codec                : %d", c.videoCodec);
    IFACE_LOG(d, f, "Video CPU                  : %d", c.videoCpu);
    IFACE_LOG(d, f, "Include Audio              : %d", c.includeAudio);
    IFACE_LOG(d, f, "Audio Codec                : %d", c.audioCodec);
    IFACE_LOG(d, f, "Monitor Type               : %s", text(c.monitorType));
    IFACE_LOG(d, f, "Window Handle/ID           : 0x%X", c.windowId);
    IFACE_LOG(d, f, "Root Certificate Directory : %s", text(c.rootCertificateDirectory));
    IFACE_LOG(d, f, "Proxy Required             : %d", c.proxyRequired);
    // The owned copy carries proxy strings only when a proxy is required, so there is nothing to
    // print otherwise. The password gets no line here.
    if (c.proxyRequired) {
        // Addresses pass through ProxyUrlForLog instead of being printed as they are. The
        // temporary string it returns lives until the end of the full log statement, so the
        // c_str() pointer stays valid for the call.
        for (int i = 0; i < c.proxyCount; ++i)
            IFACE_LOG(d, f, "Proxy Address              : %s",
                      c.proxyAddresses && c.proxyAddresses[i]
                          ? CurlWriter::ProxyUrlForLog(c.proxyAddresses[i]).c_str() : "(null)");
        IFACE_LOG(d, f, "User name                  : %s", text(c.proxyUserName));
    }
    IFACE_LOG(d, f, "Enable WebM Dump           : %d", c.enableWebmDump);
    IFACE_LOG(d, f, "WebM File Name             : %s", text(c.webmFileName));
    IFACE_LOG(d, f, "JSON Payload Size          : %d bytes", c.jsonPayloadSize);
    IFACE_LOG(d, f, "Jitter Buffer Time         : %d sec", c.jitterBufferTime);
    IFACE_LOG(d, f, "Stream Mode                : %d", c.streamMode);
    IFACE_LOG(d, f, "Packet Queue Size          : %d sec", c.packetQueueSize);
    IFACE_LOG(d, f, "Enable HTTP Pipeline       : %d", c.enableHttpPipeline);
    IFACE_LOG(d, f, "HTTP Pipeline Length       : %d", c.httpPipelineLength);
    IFACE_LOG(d, f, "Background Replacement     : %d", c.bgReplacement);
    IFACE_LOG(d, f, "BG Replacement Model Width : %d", c.bgReplacementModelWidth);
    IFACE_LOG(d, f, "BG Replacement Model Height: %d", c.bgReplacementModelHeight);
    IFACE_LOG(d, f, "BG Replacement Model       : %s", text(c.bgReplacementModel));
    IFACE_LOG(d, f, "BG Replacement Skip Count  : %d", c.bgReplacementSkipCount);
    IFACE_LOG(d, f, "BG Replacement Image       : %s", text(c.bgReplacementImage));
    IFACE_LOG(d, f, "BG Replacement Color       : %X", c.bgReplacementColor);
}

// With the family lock held.
void cleanUpLocked(Family& fam)
{
    // A pipeline still running is stopped first, so no stage reads a
    // configuration that is going away.
    if (fam.controller && !fam.stopPosted
        && (fam.state == kInitialised || fam.state == kRunning || fam.state == kPaused)) {
        // No callback is given, because this thread waits for the completion itself. The second
        // argument is false only when the family was initialised but never started.
        fam.controller->PostStop({nullptr, nullptr}, fam.state != kInitialised);
        waitForCompletion(*fam.controller);
    }
    // This drops only the interface's own references; a record still held by a task or stage stays
    // alive until that holder lets go.
    fam.config.reset();
    fam.runtime.reset();
    // Runs on every clean-up, even one with no controller, and with the family lock held, so each
    // clean-up takes at least 100 ms.
    std::this_thread::sleep_for(kPollSlice);
    // Finish and join the controller's thread here, so its last reference
    // (held by a task until that task is gone) is dropped on this thread and
    // the controller never has to join its own thread.
    if (fam.controller)
        fam.controller->thread()->Stop();
    fam.controller.reset();
    fam.stopPosted = false;
    fam.state = kCleanedUp;
}

// The exports both families share, each under its family's lock.
void configureFamily(Family& fam, const char* name, const ScreenShareRuntimeConfig& config)
{
    // Comes first because the trace is given the family lock, and the state below must be read
    // under it.
    FunctionTrace trace(name, fam.lock, base::LOG_INFO);
    if (!accepted(name, fam.state, {kRunning, kPaused}))
        return;
    // The posted task keeps its own reference, so replacing the copy is safe.
    fam.runtime = std::make_shared<OwnedRuntimeConfig>(config);
    // Hands over the shared pointer rather than a reference to the record, so a second Configure
    // arriving before this task runs cannot pull the record from under it.
    fam.controller->PostConfigure(fam.runtime);
}

// With a callback the call returns once the task is posted; without one it waits for the
// completion event. Pausing a family that is already paused is refused by the state check, so it
// posts nothing and its callback is not passed on.
void pauseFamily(Family& fam, const char* name, void* userData, ScreenShareCompletion function)
{
    FunctionTrace trace(name, fam.lock, base::LOG_INFO);
    if (!accepted(name, fam.state, {kRunning}))
        return;
    fam.controller->PostPause({userData, function});
    if (!function)
        waitForCompletion(*fam.controller);
    // Both forms are paused from here on, so Resume is accepted after either.
    fam.state = kPaused;
}

// Has no blocking form: the state is kRunning again as soon as the task is posted, so a Pause may
// follow at once and is posted after it.
void resumeFamily(Family& fam, const char* name)
{
    FunctionTrace trace(name, fam.lock, base::LOG_INFO);
    if (!accepted(name, fam.state, {kPaused}))
        return;
    fam.controller->PostResume();
    fam.state = kRunning;
}

// The blocking form stops, waits and cleans up in one call, leaving the family ready for a new
// Init. The callback form only posts the stop: the controller and the copies stay, and Init is
// refused until the CleanUp export has run.
void stopFamily(Family& fam, const char* name, void* userData, ScreenShareCompletion function)
{
    FunctionTrace trace(name, fam.lock, base::LOG_INFO);
    // A repeated stop after the callback form passes the state check but ends at stopPosted,
    // without a log line.
    if (!accepted(name, fam.state, {kInitialised, kRunning, kPaused}) || fam.stopPosted)
        return;
    fam.controller->PostStop({userData, function}, fam.state != kInitialised);
    // Must be set before cleanUpLocked runs below, which would otherwise post a second stop and
    // wait for it.
    fam.stopPosted = true;
    if (function)
        return;
    waitForCompletion(*fam.controller);
    // The lock is already held here, and std::mutex is not recursive, so calling cleanUpFamily
    // instead would deadlock.
    cleanUpLocked(fam);
}

// Has no state check, so it may be called at any time, repeatedly or before the first Init; the
// family ends in kCleanedUp either way.
void cleanUpFamily(Family& fam)
{
    std::lock_guard<std::mutex> lock(fam.lock);
    cleanUpLocked(fam);
}

using SetFrame = bool (ScreenShare::*)(const uint8_t*, int, int, int);
using TakeStatistics = ScreenShareStatistics (ScreenShare::*)();

// The member pointer selects the screen or the camera setter. It is called directly on the
// caller's thread under the family lock, not through one of the Post methods, so a clean-up cannot
// release the controller during the call.
void setFrameFamily(Family& fam, const char* name, SetFrame set, const uint8_t* pixels, int32_t width,
                    int32_t height, int32_t format)
{
    FunctionTrace trace(name, fam.lock, base::LOG_DEBUG);
    if (!accepted(name, fam.state, {kRunning, kPaused}))
        return;
    (fam.controller.get()->*set)(pixels, width, height, format);
}

// Outside kRunning, which includes kPaused, the caller gets a value-initialised record and an
// error line, so such a result does not mean that nothing was sent.
ScreenShareStatistics statisticsFamily(Family& fam, const char* name, TakeStatistics take)
{
    FunctionTrace trace(name, fam.lock, base::LOG_INFO);
    if (!accepted(name, fam.state, {kRunning}))
        return ScreenShareStatistics{};
    return (fam.controller.get()->*take)();
}

// The chain of four noinline functions keeps the compiler from folding them into one body. The
// trap at the end terminates the process abnormally, after the log line has been written.
[[gnu::noinline]] void CrashFunction4()
{
    base::LogPrintf(base::LOG_DEBUG, kSource, "CrashFunction4", __LINE__, "ScreenShareSimulateCrash");
    __builtin_trap();
}
[[gnu::noinline]] void CrashFunction3() { CrashFunction4(); }
[[gnu::noinline]] void CrashFunction2() { CrashFunction3(); }
[[gnu::noinline]] void CrashFunction1() { CrashFunction2(); }

} // namespace

TANDREL_EXPORT void ScreenShareInit(ScreenShareConfig config)
{
    Family& fam = screen();
    FunctionTrace trace("ScreenShareInit", fam.lock, base::LOG_INFO);
    if (!accepted("ScreenShareInit", fam.state, {kNeverInitialised, kCleanedUp}))
        return;
    // The parameter is a copy of the record but still points at the caller's strings and lists.
    // OwnedConfig copies those too, so the caller may free them once this function returns.
    fam.config = std::make_shared<OwnedConfig>(config);
    fam.controller = base::MakeRefCounted<ScreenShare>();
    fam.stopPosted = false;
    dumpConfiguration(fam.config->record(), "ScreenShareInit");
    // The thread is started before the first task is posted to it. The call does not wait for that
    // task, so kInitialised means that initialisation was requested, not that it succeeded.
    fam.controller->StartThread();
    fam.controller->PostInit(fam.config);
    fam.state = kInitialised;
}

TANDREL_EXPORT void ScreenShareConfigure(ScreenShareRuntimeConfig config)
{
    configureFamily(screen(), "ScreenShareConfigure", config);
}

TANDREL_EXPORT void ScreenShareStart()
{
    Family& fam = screen();
    FunctionTrace trace("ScreenShareStart", fam.lock, base::LOG_INFO);
    // Accepted once per Init: a paused share goes on through Resume, and a second Start is
    // refused.
    if (!accepted("ScreenShareStart", fam.state, {kInitialised}))
        return;
    fam.controller->PostStart();
    fam.state = kRunning;
}

TANDREL_EXPORT void ScreenSharePause(void* userData, ScreenShareCompletion function)
{
    pauseFamily(screen(), "ScreenSharePause", userData, function);
}

TANDREL_EXPORT void ScreenShareResume()
{
    resumeFamily(screen(), "ScreenShareResume");
}

TANDREL_EXPORT void ScreenShareStop(void* userData, ScreenShareCompletion function)
{
    stopFamily(screen(), "ScreenShareStop", userData, function);
}

TANDREL_EXPORT void ScreenShareCleanUp()
{
    cleanUpFamily(screen());
}

TANDREL_EXPORT void ScreenShareSetAppHideState(int32_t hide)
{
    Family& fam = screen();
    FunctionTrace trace("ScreenShareSetAppHideState", fam.lock, base::LOG_INFO);
    if (!accepted("ScreenShareSetAppHideState", fam.state, {kRunning, kPaused}))
        return;
    fam.controller->PostSetAppHideState(hide != 0);
}

TANDREL_EXPORT void ScreenShareSetCaptureFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t format)
{
    setFrameFamily(screen(), "ScreenShareSetCaptureFrame", &ScreenShare::SetCaptureFrame, pixels, width, height,
                   format);
}

TANDREL_EXPORT ScreenShareStatistics ScreenShareGetStatistics()
{
    return statisticsFamily(screen(), "ScreenShareGetStatistics", &ScreenShare::GetStatistics);
}

TANDREL_EXPORT void ScreenShareSimulateCrash()
{
    CrashFunction1();
}

// The camera family: the same state word, copies and lock, with its own
// controller; the initialisation reports whether the camera could be opened.

TANDREL_EXPORT bool CameraCaptureInit(void* userData, CameraCaptureInitCompletion function, ScreenShareConfig config)
{
    Family& fam = camera();
    FunctionTrace trace("CameraCaptureInit", fam.lock, base::LOG_INFO);
    if (!accepted("CameraCaptureInit", fam.state, {kNeverInitialised, kCleanedUp}))
        return false;
    fam.config = std::make_shared<OwnedConfig>(config);
    // CameraCaptureAvailableDevices may have created the controller already; that one is then
    // reused.
    if (!fam.controller)
        fam.controller = base::MakeRefCounted<ScreenShare>();
    fam.stopPosted = false;
    dumpConfiguration(fam.config->record(), "CameraCaptureInit");
    fam.controller->StartThread();
    // The task writes the flag before it signals; the blocking form reads it after.
    auto result = std::make_shared<bool>(false);
    if (function) {
        fam.controller->PostCameraInit(fam.config, nullptr, {userData, function});
        return false;
    }
    // The raw pointer into `result` stays valid because this function waits for the completion
    // before `result` goes out of scope.
    fam.controller->PostCameraInit(fam.config, result.get(), {userData, nullptr});
    waitForCompletion(*fam.controller);
    // Set whatever the flag says, so after a false return the family must still be cleaned up
    // before the next Init is accepted.
    fam.state = kInitialised;
    return *result;
}

TANDREL_EXPORT CameraInfo* CameraCaptureAvailableDevices(int32_t* count)
{
    Family& fam = camera();
    FunctionTrace trace("CameraCaptureAvailableDevices", fam.lock, base::LOG_DEBUG);
    // Listing devices needs no Init and leaves the state word alone; it only makes sure that a
    // controller exists.
    if (!fam.controller)
        fam.controller = base::MakeRefCounted<ScreenShare>();
    int n = 0;
    CameraInfo* records = VideoCapture::AvailableCameras(&n);
    // `count` may be null; the records are returned either way.
    if (count)
        *count = n;
    return records;
}

TANDREL_EXPORT void CameraCaptureConfigure(ScreenShareRuntimeConfig config)
{
    configureFamily(camera(), "CameraCaptureConfigure", config);
}

TANDREL_EXPORT void CameraCaptureStart(int32_t stream)
{
    Family& fam = camera();
    FunctionTrace trace("CameraCaptureStart", fam.lock, base::LOG_INFO);
    // Unlike ScreenShareStart this also accepts kRunning, so a running camera can be started again
    // with another `stream` value. From kPaused, Resume has to come first.
    if (!accepted("CameraCaptureStart", fam.state, {kInitialised, kRunning}))
        return;
    fam.controller->PostCameraStart(stream != 0);
    fam.state = kRunning;
}

TANDREL_EXPORT void CameraCapturePause(void* userData, ScreenShareCompletion function)
{
    pauseFamily(camera(), "CameraCapturePause", userData, function);
}

TANDREL_EXPORT void CameraCaptureResume()
{
    resumeFamily(camera(), "CameraCaptureResume");
}

TANDREL_EXPORT void CameraCaptureStop(void* userData, ScreenShareCompletion function)
{
    stopFamily(camera(), "CameraCaptureStop", userData, function);
}

TANDREL_EXPORT void CameraCaptureCleanUp()
{
    cleanUpFamily(camera());
}

TANDREL_EXPORT void CameraCaptureSetCaptureFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t format)
{
    setFrameFamily(camera(), "CameraCaptureSetCaptureFrame", &ScreenShare::CameraSetCaptureFrame, pixels, width,
                   height, format);
}

TANDREL_EXPORT ScreenShareStatistics CameraCaptureGetStatistics()
{
    return statisticsFamily(camera(), "CameraCaptureGetStatistics", &ScreenShare::CameraGetStatistics);
}
