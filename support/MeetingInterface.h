#pragma once

#include "binding/MeetingInterface.h"

#include "tandrel/Log.h"
#include "tandrel/Rest.h"
#include "tandrel/RestRequests.h"
#include "tandrel/RestTypes.h"

#include <QFutureWatcher>
#include <QLibrary>
#include <QObject>

#include <string>

namespace Support {

// The support program's binding to the engine library: a reduced form of the
// main program's binder. It loads libtandrel from the executable's folder
// (the main program's file name), resolves the eight exports this program
// uses, owns the one REST handle, and runs the account and crash-log
// requests as tasks on QThreadPool::globalInstance().
//
// A missing library or export leaves its entry null; nothing calls a null
// entry, and a request without the export or the handle completes with a
// null result, which the caller treats as a failure.
//
// Proxy authentication: while the service answers HTTP 407 a task emits
// sig_ProxyRequired(), which its creator connects with
// Qt::BlockingQueuedConnection to the GUI thread where the proxy-login
// dialog runs; the task then reads the stored proxy settings again. Changed
// settings go to the engine and the request is repeated; unchanged ones mean
// the user cancelled, and the task ends with the 407 result. The GUI thread
// must therefore never block on a task of this class.
//
// Created, initialised and called on the GUI thread; the object must outlive
// every task started on it.
class MeetingInterface : public QObject {
    Q_OBJECT

public:
    // The main program's log call: one engine log binding per process, so the
    // shared services (configuration, utilities) write to the same log.
    static constexpr auto LogMessage = &::MeetingInterface::LogMessage;

    using Text = std::string;

    MeetingInterface();
    ~MeetingInterface() override;

    // Loads the library and resolves the exports; the log export becomes the
    // process's log binding. True in every case.
    bool LibInit();
    bool isLoaded() const { return library.isLoaded(); }

    // Creates the REST handle (null without the engine). True in every case.
    bool Init(RestAPIConfig config);
    bool hasHandle() const { return handle != nullptr; }

    // The engine's proxy record from the proxy monitor's configuration. Any thread.
    ProxySetting GetProxySetting();
    void changeProxySettings(ProxySetting setting);
    void ScreenShareLoggingStart(eLogSeverity severity, const char *file);

    // Start the request on the pool and return at once. The watcher has no
    // parent; its finished() is connected to the receiver's slot
    // OnComplete_GetAccountDetails() / OnComplete_UploadCrashLog(). Each call
    // starts its own task.
    QFutureWatcher<ConferenceInfo *> *GetAccountDetails(const Text &userName, const Text &password,
                                                        const Text &token, CallbackInfo_s info,
                                                        QObject *receiver);
    QFutureWatcher<ServerResponse *> *UploadCrashLog(const Text &zipFilePath, const Text &description,
                                                     CallbackInfo_s info, QObject *receiver);

    // The task bodies (pool thread), with the proxy retry.
    ConferenceInfo *GetAccountDetailsWrapper(Text userName, Text password, Text token, CallbackInfo_s info);
    ServerResponse *UploadCrashLogWrapper(Text zipFilePath, Text description, CallbackInfo_s info);

signals:
    void sig_ProxyRequired();

private:
#define KC_SUPPORT_ENTRY(name) decltype(&::name) name = nullptr
    struct Exports {
        KC_SUPPORT_ENTRY(GetRestHandle);
        KC_SUPPORT_ENTRY(ReleaseRestHandle);
        KC_SUPPORT_ENTRY(GetAccountDetails);
        KC_SUPPORT_ENTRY(ChangeProxySettings);
        KC_SUPPORT_ENTRY(UploadCrashLog);
        KC_SUPPORT_ENTRY(ScreenShareLoggingStart);
        KC_SUPPORT_ENTRY(ScreenShareLoggingStop);
    };
#undef KC_SUPPORT_ENTRY

    template <class R, class Call>
    R callWithProxyRetry(Call call);
    template <class R, class Task>
    QFutureWatcher<R> *startTask(QObject *receiver, const char *slot, Task task);

    QLibrary library;
    RestHandle handle = nullptr;
    Exports exports;
};

} // namespace Support
