/*
 * Binds the engine library at run time and holds the handle through which its REST functions are
 * called. An Init variant stores its configuration, LibInit loads the library and fills the export
 * table by name, and openHandle calls the chosen getter, whose result later calls pass back to the
 * engine. Logging takes a separate path: LogMessage formats the text and forwards it through one
 * process-wide pointer, bound explicitly or by a single lazy attempt. A failed load or lookup
 * leaves null pointers, which the code tests before calling, so a missing engine turns these calls
 * into no-ops.
 */
#include "MeetingInterface.h"

#include "tandrel/Log.h"
#include "tandrel/Rest.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <vector>

// resolve() returns an untyped function pointer and the cast below accepts any signature, so a
// changed engine declaration is caught here at compile time instead of corrupting a call.
static_assert(std::is_same_v<MeetingInterface::ScreenShareLogFunction, decltype(&ScreenShareLog)>,
              "the log binding must match the engine export");

namespace {

// Atomic because any thread may log while another binds or unbinds the function.
std::atomic<MeetingInterface::ScreenShareLogFunction> g_screenShareLog{nullptr};
// Spent by the first attempt even when that fails; from then on only setScreenShareLog can bind
// the function.
std::once_flag g_lazyBind;
// 1048576 bytes, reached from the initial 1024 after ten doublings.
constexpr size_t kMaxErrorBuffer = 1 << 20;

// Resolves the export from the engine file beside the executable. Tried once,
// and only once the application object exists (its folder is needed).
void bindFromEngineLibrary()
{
    QLibrary library(QDir(QCoreApplication::applicationDirPath())
                         .filePath(QString::fromLatin1(MeetingInterface::kEngineLibraryFile)));
    // A load of its own, never undone (QLibrary's destructor does not unload),
    // keeps the engine mapped for the life of the process. resolve() alone
    // takes no reference when a MeetingInterface has the file loaded already:
    // the pointer would dangle once that object unloads it.
    if (!library.load())
        return;
    auto function = reinterpret_cast<MeetingInterface::ScreenShareLogFunction>(
        library.resolve("ScreenShareLog"));
    if (function) {
        // The exchange succeeds only while the pointer is still null, so a function set explicitly
        // during the load is not overwritten.
        MeetingInterface::ScreenShareLogFunction expected = nullptr;
        g_screenShareLog.compare_exchange_strong(expected, function);
    }
}

} // namespace

// Unbinding with null does not re-arm the lazy attempt: once that has run, messages are dropped
// until a function is set here again.
void MeetingInterface::setScreenShareLog(ScreenShareLogFunction function)
{
    g_screenShareLog.store(function);
}

MeetingInterface::ScreenShareLogFunction MeetingInterface::screenShareLog()
{
    return g_screenShareLog.load();
}

void MeetingInterface::LogMessage(eLogSeverity severity, const char *file, const char *function,
                                  int line, const char *format, ...)
{
    // The application object is tested before call_once so that early messages do not use up the
    // only attempt. Threads that arrive during the attempt wait for it to end.
    if (!g_screenShareLog.load() && QCoreApplication::instance())
        std::call_once(g_lazyBind, bindFromEngineLibrary);

    // 1024 bytes fit nearly every line; longer ones grow the buffer to the
    // length the formatter reports, so nothing is truncated.
    if (!format)
        format = "";
    std::vector<char> buffer(1024);
    // Each pass restarts the argument list, because vsnprintf consumes it. The returned length
    // excludes the terminator: a 3000-character message fails 3000 < 1024, the buffer grows to
    // 3001, and the second pass fits.
    for (;;) {
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        va_end(arguments);
        if (length >= 0 && static_cast<size_t>(length) < buffer.size())
            break;
        // An encoding error repeats at any size: stop doubling at 1 MiB.
        if (length < 0 && buffer.size() >= kMaxErrorBuffer) {
            // After an encoding error the buffer content is not dependable, so a terminator is
            // forced before it is handed on as text.
            buffer.back() = '\0';
            break;
        }
        buffer.resize(length >= 0 ? static_cast<size_t>(length) + 1 : buffer.size() * 2);
    }

    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // unbinds it in between.
    if (ScreenShareLogFunction log = g_screenShareLog.load())
        log(severity, file, function, line, buffer.data());
}

namespace {
constexpr const char *kSourceName = "../meetinginterface.cpp";

// Entry is deduced from the table field, so the cast takes the field's type. A name the library
// lacks stores null.
template <class Entry>
void resolveInto(QLibrary &library, Entry &entry, const char *name)
{
    entry = reinterpret_cast<Entry>(library.resolve(name));
}
} // namespace

MeetingInterface::MeetingInterface() : QObject(nullptr), library()
{
    // Only sets the file name. The folder comes from the application object, which must therefore
    // exist before this object is constructed.
    library.setFileName(libraryPath());
}

MeetingInterface::~MeetingInterface()
{
    // QLibrary counts loads: the file stays mapped while another object holds it.
    if (library.isLoaded())
        library.unload();
}

QString MeetingInterface::libraryPath() const
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromLatin1(kEngineLibraryFile));
}

void MeetingInterface::LibInit()
{
    if (!library.load()) {
        // LogMessage's lazy binding needs the same engine file, so when that cannot be loaded this
        // text is dropped too, unless a log function was set explicitly.
        LogMessage(INFO, kSourceName, __func__, __LINE__, "Tandrel library failed to load - %s",
                   library.errorString().toUtf8().constData());
        return;
    }
    LogMessage(INFO, kSourceName, __func__, __LINE__, "Tandrel library loaded successfully");

// One token gives both the field and the looked-up name: KC_RESOLVE(LockMeeting) fills
// exports.LockMeeting from "LockMeeting". A new export needs a field in Exports and a line here;
// without the line the field stays null.
#define KC_RESOLVE(name) resolveInto(library, exports.name, #name)
    KC_RESOLVE(GetRestHandle);
    KC_RESOLVE(GetCtrlIntrpRestHandle);
    KC_RESOLVE(GetPresenterRoleRestHandle);
    KC_RESOLVE(GetKeyFrameRequestRestHandle);
    KC_RESOLVE(ReleaseRestHandle);
    KC_RESOLVE(GetAccountDetails);
    KC_RESOLVE(ChangeProxySettings);
    KC_RESOLVE(ChangeAuthToken);
    KC_RESOLVE(StartConferenceMeeting);
    KC_RESOLVE(NotifyMeetingStart);
    KC_RESOLVE(GetMeetingDetails);
    KC_RESOLVE(GetConferenceMeetingDetails);
    KC_RESOLVE(GetServerDetails);
    KC_RESOLVE(RefreshJWTokens);
    KC_RESOLVE(NotifyParticipantJoin);
    KC_RESOLVE(AddUserToConference);
    KC_RESOLVE(StartSession);
    KC_RESOLVE(PauseSession);
    KC_RESOLVE(EndSession);
    KC_RESOLVE(StartVideo);
    KC_RESOLVE(StopVideo);
    KC_RESOLVE(RemoveUserFromConference);
    KC_RESOLVE(EndConferenceMeeting);
    KC_RESOLVE(RecoverPasswordfromUsername);
    KC_RESOLVE(RequestVideoAccess);
    KC_RESOLVE(SendMeetingCustomInformation);
    KC_RESOLVE(SendMeetingConferenceSettings);
    KC_RESOLVE(UploadScreenShareStatistics);
    KC_RESOLVE(UploadScreenShareStatisticsViewer);
    KC_RESOLVE(UploadVideoTransmitStatistics);
    KC_RESOLVE(UploadVideoReceiveStatistics);
    KC_RESOLVE(UploadMeetingStatistics);
    KC_RESOLVE(UploadAudioCallStatistics);
    KC_RESOLVE(UploadCrashLog);
    KC_RESOLVE(FileDownload);
    KC_RESOLVE(FileDownloadAbort);
    KC_RESOLVE(GetCommChannelStatistics);
    KC_RESOLVE(UpdateBillingCode);
    KC_RESOLVE(SetMeetingTopic);
    KC_RESOLVE(StartRecording);
    KC_RESOLVE(StopRecording);
    KC_RESOLVE(StartMeetingRecording);
    KC_RESOLVE(StopMeetingRecording);
    KC_RESOLVE(RemoteCtrlRequest);
    KC_RESOLVE(RemoteCtrlAccept);
    KC_RESOLVE(RemoteCtrlReject);
    KC_RESOLVE(RemoteCtrlStart);
    KC_RESOLVE(RemoteCtrlStop);
    KC_RESOLVE(RemoteCtrlReset);
    KC_RESOLVE(SendCtrlIntrptMessage);
    KC_RESOLVE(ListenInterruptNodeStart);
    KC_RESOLVE(ListenInterruptNodeStop);
    KC_RESOLVE(PresenterRoleRequest);
    KC_RESOLVE(PresenterRoleAccept);
    KC_RESOLVE(PresenterRoleReject);
    KC_RESOLVE(PresenterRoleStart);
    KC_RESOLVE(PresenterRoleStop);
    KC_RESOLVE(PresenterRoleReset);
    KC_RESOLVE(SendPresenterRoleEvent);
    KC_RESOLVE(SendPresenterRoleHeartbeat);
    KC_RESOLVE(ListenPresenterRoleNodeStart);
    KC_RESOLVE(ListenPresenterRoleNodeStop);
    KC_RESOLVE(ListenKeyFrameRequestNodeStart);
    KC_RESOLVE(ListenKeyFrameRequestNodeStop);
    KC_RESOLVE(GetMeetingDetailsViewer);
    KC_RESOLVE(AddUserToConferenceViewer);
    KC_RESOLVE(RemoveUserFromConferenceViewer);
    KC_RESOLVE(LockMeeting);
    KC_RESOLVE(LockConference);
    KC_RESOLVE(SetConferenceMode);
    KC_RESOLVE(GetVOIPConfiguration);
    KC_RESOLVE(MuteUnMute);
    KC_RESOLVE(LowerAllHands);
    KC_RESOLVE(LowerParticipantHand);
    KC_RESOLVE(UnmuteParticipantWithLowerHand);
    KC_RESOLVE(HangUpParticipant);
    KC_RESOLVE(CallMeHost);
    KC_RESOLVE(EndConference);
    KC_RESOLVE(ValidateIDPToken);
    KC_RESOLVE(GetIDPInfo);
    // This field and the next are plain QFunctionPointer, so calling either needs a cast to its
    // real signature first.
    KC_RESOLVE(SubscribeMCUPage);
    KC_RESOLVE(UnSubscribeMCUPage);
#undef KC_RESOLVE
}

// Takes a pointer to the table member, not its value: the entry is still null when the caller
// names it, and is read only after LibInit has filled it.
template <class Getter, class... Configs>
void MeetingInterface::openHandle(Getter Exports::*getter, const Configs &...configs)
{
    LibInit();
    // Without the library or the export the handle stays null.
    if (exports.*getter)
        handle = (exports.*getter)(configs...);
}

void MeetingInterface::Init(RestAPIConfig config)
{
    restConfig = config;
    // The stored member is passed, not the parameter, so the assignment has to come first.
    openHandle(&Exports::GetRestHandle, restConfig);
}

void MeetingInterface::InitCtrlIntrp(RestAPIConfig config, CtrlIntrpConfig channel)
{
    restConfig = config;
    ctrlIntrpConfig = channel;
    openHandle(&Exports::GetCtrlIntrpRestHandle, restConfig, ctrlIntrpConfig);
}

void MeetingInterface::InitPresenterRole(RestAPIConfig config, PresenterRoleConfig channel)
{
    restConfig = config;
    presenterRoleConfig = channel;
    openHandle(&Exports::GetPresenterRoleRestHandle, restConfig, presenterRoleConfig);
}

void MeetingInterface::InitKeyFrameRequest(RestAPIConfig config, KeyFrameRequestConfig channel)
{
    restConfig = config;
    keyFrameRequestConfig = channel;
    openHandle(&Exports::GetKeyFrameRequestRestHandle, restConfig, keyFrameRequestConfig);
}

// The entry is null until an Init variant has resolved it, so a call before that does nothing and
// the setting is not kept for later.
void MeetingInterface::changeProxySettings(ProxySetting setting)
{
    if (exports.ChangeProxySettings)
        exports.ChangeProxySettings(handle, setting);
}

void MeetingInterface::changeAuthToken(AuthTokenSetting tokens)
{
    if (exports.ChangeAuthToken)
        exports.ChangeAuthToken(handle, tokens);
}

// hasHandle() does not change here, so it cannot tell whether the handle has been released.
void MeetingInterface::ReleaseRestHandle()
{
    // The handle is kept: the owner forgets this object and makes no further call.
    if (exports.ReleaseRestHandle)
        exports.ReleaseRestHandle(handle);
}

// Runs on the calling thread instead of being queued, so it does not wait for a free pool thread
// while the download occupies one.
void MeetingInterface::FileDownloadAbort()
{
    if (exports.FileDownloadAbort)
        exports.FileDownloadAbort(handle);
}

// A null instance is refused whatever the watcher; with an instance, a null or finished watcher
// passes and a running one is refused.
bool MeetingInterface::requestAllowed(const MeetingInterface *instance,
                                      const QFutureWatcherBase *watcher, const char *file,
                                      const char *function)
{
    // A watcher counts as busy until its finished() has been delivered: the
    // completion slot still has to read its result and delete it.
    if (instance && !(watcher && !watcher->isFinished()))
        return true;
    LogMessage(ERROR, file, function, __LINE__,
               "Function already in progress or MeetingInterface is nullptr");
    return false;
}
