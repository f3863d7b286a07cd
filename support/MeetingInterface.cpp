/*
 * Loads the engine library at run time and runs its blocking requests on the global thread pool. A
 * request method starts a task through startTask; the task calls its wrapper, which repeats the
 * engine call through callWithProxyRetry while the proxy asks for a login, and the watcher then
 * reports the result to the receiver's completion slot. The constructor resolves the engine's
 * functions and Init obtains the handle, so Init has to come before the first request; without
 * either, requests complete with a null result.
 */
#include "MeetingInterface.h"

#include "NetworkInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <utility>

namespace Support {

namespace {

constexpr const char *kSourceName = "../meetinginterface";
constexpr uint32_t kProxyAuthenticationRequired = 407;

// The two overloads let callWithProxyRetry read the HTTP status of either answer type. Neither
// accepts null, so the caller tests for it first.
uint32_t statusOf(const ServerResponse *result) { return result->HttpResponseCode; }
uint32_t statusOf(const ConferenceInfo *result) { return result->Response.HttpResponseCode; }

// The password is compared too, so correcting only the password counts as a change and earns
// another attempt.
bool sameProxy(const ProxySetting &a, const ProxySetting &b)
{
    return a.enableProxy == b.enableProxy && a.proxyURL == b.proxyURL && a.proxyUserName == b.proxyUserName &&
           a.proxyPassword == b.proxyPassword;
}

// A name the library does not export gives a null entry, which callers must test. The cast is
// unchecked: the entry's type has to match the engine's real signature.
template <class Entry>
void resolveInto(QLibrary &library, Entry &entry, const char *name)
{
    entry = reinterpret_cast<Entry>(library.resolve(name));
}

} // namespace

MeetingInterface::MeetingInterface() : QObject(nullptr)
{
    // The leading :: is needed because inside this namespace the plain name means this class.
    library.setFileName(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(::MeetingInterface::kEngineLibraryFile)));
    LibInit();
}

MeetingInterface::~MeetingInterface()
{
    // Unloading makes the resolved function pointers invalid, so no task may still be inside an
    // engine call.
    if (library.isLoaded())
        library.unload();
}

bool MeetingInterface::LibInit()
{
    if (!library.load()) {
        LogMessage(INFO, kSourceName, __func__, __LINE__, "Tandrel library failed to load - %s",
                   library.errorString().toUtf8().constData());
        return true;
    }
    LogMessage(INFO, kSourceName, __func__, __LINE__, "Tandrel library loaded successfully");
// The member name doubles as the exported name, so renaming a member of exports changes which
// function is looked up.
#define KC_RESOLVE(name) resolveInto(library, exports.name, #name)
    KC_RESOLVE(GetRestHandle);
    KC_RESOLVE(ReleaseRestHandle);
    KC_RESOLVE(GetAccountDetails);
    KC_RESOLVE(ChangeProxySettings);
    KC_RESOLVE(UploadCrashLog);
    KC_RESOLVE(ScreenShareLoggingStart);
    KC_RESOLVE(ScreenShareLoggingStop);
#undef KC_RESOLVE
    if (auto log = reinterpret_cast<::MeetingInterface::ScreenShareLogFunction>(library.resolve("ScreenShareLog")))
        ::MeetingInterface::setScreenShareLog(log);
    return true;
}

bool MeetingInterface::Init(RestAPIConfig config)
{
    if (exports.GetRestHandle)
        handle = exports.GetRestHandle(std::move(config));
    if (!handle)
        LogMessage(ERROR, kSourceName, __func__, __LINE__, "No REST handle: requests will fail");
    return true;
}

ProxySetting MeetingInterface::GetProxySetting()
{
    // Read afresh at every call; callWithProxyRetry depends on this to see what the login dialog
    // has stored.
    return ::MeetingInterface::toProxySetting(NetworkInterface::getInstance()->getProxyConfiguration());
}

void MeetingInterface::changeProxySettings(ProxySetting setting)
{
    if (exports.ChangeProxySettings && handle)
        exports.ChangeProxySettings(handle, std::move(setting));
}

void MeetingInterface::ScreenShareLoggingStart(eLogSeverity severity, const char *file)
{
    if (exports.ScreenShareLoggingStart)
        exports.ScreenShareLoggingStart(static_cast<int>(severity), file);
}

// For pool threads only: the blocking signal would deadlock if sent from the GUI thread. If the
// first call gives 407 and the user enters new credentials, the second call's 200 is returned; if
// the user cancels, the first 407 is returned. A null result ends the loop at once.
template <class R, class Call>
R MeetingInterface::callWithProxyRetry(Call call)
{
    R result = call();
    while (result && statusOf(result) == kProxyAuthenticationRequired) {
        // Taken before the dialog opens, as the value to compare with afterwards.
        const ProxySetting failed = GetProxySetting();
        // Blocking-queued to the GUI thread: returns once the dialog has closed.
        emit sig_ProxyRequired();
        const ProxySetting stored = GetProxySetting();
        // Cancel stores nothing; asking again would never end.
        if (sameProxy(failed, stored)) {
            LogMessage(WARNING, kSourceName, __func__, __LINE__,
                       "Proxy credentials unchanged; the request ends with 407");
            break;
        }
        // The engine must get the new proxy before the repeat, or it would fail with the old
        // credentials again.
        changeProxySettings(stored);
        result = call();
    }
    return result;
}

// The watcher has no parent, so whoever receives the pointer must delete it. The slot is given as
// text and checked only at run time: a receiver without a slot of that exact name is never told of
// the result.
template <class R, class Task>
QFutureWatcher<R> *MeetingInterface::startTask(QObject *receiver, const char *slot, Task task)
{
    // Connected before the task exists, so a task that ends at once is still reported.
    auto *watcher = new QFutureWatcher<R>();
    if (receiver)
        QObject::connect(watcher, SIGNAL(finished()), receiver, slot);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    return watcher;
}

ConferenceInfo *MeetingInterface::GetAccountDetailsWrapper(Text userName, Text password, Text token,
                                                           CallbackInfo_s info)
{
    if (!exports.GetAccountDetails || !handle)
        return nullptr;
    // Capturing by reference is enough here, since the calls are made before this function
    // returns.
    return callWithProxyRetry<ConferenceInfo *>(
        [&] { return exports.GetAccountDetails(handle, userName, password, token, info); });
}

ServerResponse *MeetingInterface::UploadCrashLogWrapper(Text zipFilePath, Text description, CallbackInfo_s info)
{
    if (!exports.UploadCrashLog || !handle)
        return nullptr;
    return callWithProxyRetry<ServerResponse *>(
        [&] { return exports.UploadCrashLog(handle, zipFilePath, description, info); });
}

QFutureWatcher<ConferenceInfo *> *MeetingInterface::GetAccountDetails(const Text &userName, const Text &password,
                                                                      const Text &token, CallbackInfo_s info,
                                                                      QObject *receiver)
{
    // The task outlives this call, so the texts are captured by value. Only the pointer to this
    // object is captured, which does not keep it alive.
    return startTask<ConferenceInfo *>(receiver, SLOT(OnComplete_GetAccountDetails()),
                                       [this, userName, password, token, info] {
                                           return GetAccountDetailsWrapper(userName, password, token, info);
                                       });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadCrashLog(const Text &zipFilePath, const Text &description,
                                                                   CallbackInfo_s info, QObject *receiver)
{
    // Follows the same pattern as the account request, but the receiver needs a slot named
    // OnComplete_UploadCrashLog().
    return startTask<ServerResponse *>(receiver, SLOT(OnComplete_UploadCrashLog()),
                                       [this, zipFilePath, description, info] {
                                           return UploadCrashLogWrapper(zipFilePath, description, info);
                                       });
}

} // namespace Support
