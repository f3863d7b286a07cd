// The starters and pool tasks of MeetingInterface, and the proxy retry.

#include "MeetingInterface.h"

#include "NetworkInterface.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <utility>

namespace {

// Runs calls into the engine's exports on Qt's global thread pool, so the calling thread does not
// wait for them. A starter copies its arguments into a task, and startTask() ties the task's
// watcher to a completion slot of the receiver, where the result can be read from the watcher.
// Calls that return a status go through callWithProxyRetry(), which on a 407 asks for new proxy
// credentials, passes changed settings to the engine and repeats the call. The tasks reach the
// engine handle through this, so the object has to outlive the tasks it started.
constexpr const char *kSourceName = "../meetinginterface.cpp";
constexpr uint32_t kProxyAuthenticationRequired = 407;

// The status word the proxy retry reads.
uint32_t statusOf(const ServerResponse *result) { return result->HttpResponseCode; }
// These records carry their status in a nested Response, unlike ServerResponse.
// callWithProxyRetry() picks the overload from the result type, so a request with a new record
// type needs its own statusOf() above that template, or it does not compile.
uint32_t statusOf(const ConferenceInfo *result) { return result->Response.HttpResponseCode; }
uint32_t statusOf(const VOIPConfig *result) { return result->Response.HttpResponseCode; }
uint32_t statusOf(const SSOUser *result) { return result->Response.HttpResponseCode; }
uint32_t statusOf(const IDPResponse *result) { return result->Response.HttpResponseCode; }
// Exports that return a plain int, such as FileDownload, have that number taken as the status, so
// 407 starts the proxy retry. A negative value becomes a large unsigned one, -1 turning into
// 4294967295, and cannot match 407.
uint32_t statusOf(int result) { return static_cast<uint32_t>(result); }

// A null record means the engine refused the call: no retry.
template <class T>
bool answered(const T *result) { return result != nullptr; }
// An int has no null state, so 0 counts as an answer too. Pointers do not convert to int and
// therefore go to the template above.
bool answered(int) { return true; }

// Compares the same four fields that toProxySetting() fills, so a change to one of them is enough
// to justify another attempt. The same user name with a new password gives false, and so does
// merely switching the proxy off.
bool sameProxy(const ProxySetting &a, const ProxySetting &b)
{
    return a.enableProxy == b.enableProxy && a.proxyURL == b.proxyURL &&
           a.proxyUserName == b.proxyUserName && a.proxyPassword == b.proxyPassword;
}

} // namespace

// Converts the Qt texts to UTF-8 std::string values. Address and credentials are copied even when
// the configuration is disabled; enableProxy alone tells whether they are in use.
ProxySetting MeetingInterface::toProxySetting(const ProxyConfiguration &configuration)
{
    ProxySetting setting;
    setting.proxyURL = configuration.proxyURL.toStdString();
    setting.proxyUserName = configuration.userName.toStdString();
    setting.proxyPassword = configuration.password.toStdString();
    setting.enableProxy = configuration.enabled;
    return setting;
}

// Reads the configuration afresh on each call and keeps no copy. callWithProxyRetry() depends on
// this: it calls the method before and after the prompt and compares the two values, and a cached
// one would make a successful prompt look cancelled.
ProxySetting MeetingInterface::GetProxySetting()
{
    return toProxySetting(NetworkInterface::getInstance()->getProxyConfiguration());
}

// Puts a task on the pool and returns the watcher that reports its end. The watcher belongs to the
// calling thread, which needs a running event loop for finished() to be delivered. It has no
// parent and is not deleted here, so its lifetime is up to whoever receives it. Tasks may overlap
// or run in another order than they were started, so a request that depends on another one has to
// wait for that one's slot.
template <class R, class Task>
QFutureWatcher<R> *MeetingInterface::startTask(QObject *receiver, const char *slot, Task task)
{
    // Connected before the task exists, so a task that ends at once is still reported.
    auto *watcher = new QFutureWatcher<R>();
    // The slot is looked up by its text at run time, so a misspelt or missing one compiles and
    // shows up only in this log line. The task still runs, but nobody is told. SLOT() puts a
    // one-character code before the signature, and slot + 1 skips it in the message.
    if (!receiver || !QObject::connect(watcher, SIGNAL(finished()), receiver, slot))
        LogMessage(ERROR, kSourceName, __func__, __LINE__, "No completion slot %s", slot + 1);
    // The task is moved into the pool together with the argument copies it holds, so those stay
    // alive until it has run, long after the starter has returned.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    return watcher;
}

// Makes the call and repeats it as long as the answer is 407 and the prompt yields different
// settings. With answers 407, 407 and 200 and new credentials after each prompt, it makes three
// calls and returns the third result. It has to run on a pool thread: the prompt signal blocks the
// emitting thread, so emitting it from the session controller's own thread would deadlock, as
// would that thread waiting for this task's future.
template <class R, class Call>
R MeetingInterface::callWithProxyRetry(bool entryResolved, Call call)
{
    // An export that was not resolved gives a null record, or 0 for an int, without a call. For
    // records the completion slot therefore sees the same null as when the engine refuses the
    // call.
    if (!entryResolved)
        return R{};
    R result = call();
    // The null test has to come first, because statusOf() dereferences the record. Other statuses,
    // errors included, leave the loop at once and go to the caller as they are.
    while (answered(result) && statusOf(result) == kProxyAuthenticationRequired) {
        // Taken before the prompt, because the prompt may change the stored configuration. It
        // serves both to prefill the prompt and as the reference for the comparison below. Each
        // round takes a new one, so a second wrong password is compared with the first wrong one
        // and not with the original.
        const ProxySetting failed = GetProxySetting();
        // Blocking-queued to the session controller: returns once the prompt is done.
        emit sig_ProxyRequired(QString::fromStdString(failed.proxyUserName),
                               QString::fromStdString(failed.proxyPassword));
        const ProxySetting stored = GetProxySetting();
        // Unchanged settings: the prompt was cancelled (or nobody answered);
        // asking again would loop for ever.
        if (sameProxy(failed, stored) || !exports.ChangeProxySettings) {
            LogMessage(WARNING, kSourceName, __func__, __LINE__,
                       "Proxy credentials unchanged; the request ends with 407");
            // Leaves result as it is, so the completion slot receives the record with its 407 and
            // can report it.
            break;
        }
        // The engine has to get the new settings before the call is repeated; otherwise the repeat
        // would go out with the ones the proxy has just rejected.
        exports.ChangeProxySettings(handle, stored);
        result = call();
    }
    return result;
}

// The common path for exports that take the handle followed by plain values. R comes from the
// export's own signature, so the watcher's type follows the export. Params and Args are deduced
// separately, which lets an argument convert to the export's parameter type at the call. Exports
// that want the address of a record, or that write a result back through a local, use startTask()
// directly.
template <class R, class... Params, class... Args>
QFutureWatcher<R> *MeetingInterface::request(R (*entry)(RestHandle, Params...), QObject *receiver,
                                             const char *slot, Args... args)
{
    // The export pointer and the arguments are copied on the calling thread, while handle is read
    // through this when the task runs. The copies are what make it possible to pass temporaries
    // and locals to a starter.
    return startTask<R>(receiver, slot, [this, entry, args...]() {
        // The inner lambda may capture by reference because it is used up before the task returns.
        // Every attempt passes the same arguments, the callback included.
        return callWithProxyRetry<R>(entry != nullptr, [&] { return entry(handle, args...); });
    });
}

// For exports whose result is of no interest. There is no status to look at, so a 407 cannot be
// noticed and the proxy retry does not apply.
template <class Entry, class... Args>
QFutureWatcher<void> *MeetingInterface::oneCall(Entry entry, QObject *receiver, const char *slot,
                                                Args... args)
{
    return startTask<void>(receiver, slot, [this, entry, args...]() {
        // With an unresolved export the task does nothing, yet finished() is still emitted. The
        // completion slot therefore tells that the task ended, not that the engine was called.
        if (entry)
            entry(handle, args...);
    });
}

// --- account, meeting and media -------------------------------------------

QFutureWatcher<ConferenceInfo *> *MeetingInterface::GetAccountDetails(
    const Text &userName, const Text &password, const Text &token, CallbackInfo_s callback,
    QObject *receiver)
{
    // The result type is deduced from the export, here ConferenceInfo *. If the export's declared
    // return type changes, this starter stops compiling instead of handing the slot a wrong
    // record.
    return request(exports.GetAccountDetails, receiver, SLOT(OnComplete_GetAccountDetails()),
                   userName, password, token, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::StartConferenceMeeting(
    const Text &sessionId, const System_Info &system, CallbackInfo_s callback, QObject *receiver)
{
    auto entry = exports.StartConferenceMeeting;
    // The export takes the system record by address, which request() does not provide for. The [=]
    // capture copies the record itself, not the reference, so &system points into the task and
    // stays valid through all attempts.
    return startTask<ServerResponse *>(
        receiver, SLOT(OnComplete_StartConferenceMeeting()), [=]() {
            return callWithProxyRetry<ServerResponse *>(
                entry != nullptr, [&] { return entry(handle, sessionId, &system, callback); });
        });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::NotifyMeetingStart(const Text &sessionId,
                                                                       CallbackInfo_s callback,
                                                                       QObject *receiver)
{
    // The export would receive the constant 1 after the session identifier.
    return request(exports.NotifyMeetingStart, receiver, SLOT(OnComplete_NotifyMeetingStart()),
                   sessionId, 1, callback);
}

// The shared body of the two details starters, run on the pool. The result is either null or a
// record allocated here that belongs to whoever takes it from the watcher. This differs from
// GetMeetingDetailsViewerWrapper(), which passes on the engine's own record, so the two kinds of
// result need different handling in their slots.
ConferenceInfo *MeetingInterface::detailsCopyTask(const Text &sessionId, const Text &participantId,
                                                  const Text &conferenceCode,
                                                  const Text &lastUpdateTime, bool reuseConnection,
                                                  CallbackInfo_s callback)
{
    const MeetingInfo meeting{sessionId, {}, participantId};
    auto entry = exports.GetConferenceMeetingDetails;
    // The copy is made after the retry loop and not inside it, so an attempt that ended in 407 and
    // was repeated leaves no extra copy behind.
    ConferenceInfo *details = callWithProxyRetry<ConferenceInfo *>(entry != nullptr, [&] {
        return entry(handle, meeting.sessionId, meeting.participantId, conferenceCode,
                     lastUpdateTime, reuseConnection, callback);
    });
    // The handle's record is overwritten by the next details request: copy it
    // here, on the pool thread, right after the export returned.
    return details ? new ConferenceInfo(*details) : nullptr;
}

// The [=] capture copies the texts, so the task's references in detailsCopyTask() refer to the
// task's own values and not to those of the caller.
QFutureWatcher<ConferenceInfo *> *MeetingInterface::GetConferenceMeetingDetails(
    const Text &sessionId, const Text &participantId, const Text &conferenceCode,
    const Text &lastUpdateTime, bool reuseConnection, CallbackInfo_s callback, QObject *receiver)
{
    return startTask<ConferenceInfo *>(receiver, SLOT(OnComplete_GetConferenceMeetingDetails()),
                                       [=]() {
                                           return detailsCopyTask(sessionId, participantId,
                                                                  conferenceCode, lastUpdateTime,
                                                                  reuseConnection, callback);
                                       });
}

// Does the same work as GetConferenceMeetingDetails() and differs only in the completion slot,
// which lets the receiver tell timer-driven requests from the others. A change to the request
// belongs in detailsCopyTask(), so that both follow it.
QFutureWatcher<ConferenceInfo *> *MeetingInterface::GetConferenceMeetingDetailsTimer(
    const Text &sessionId, const Text &participantId, const Text &conferenceCode,
    const Text &lastUpdateTime, bool reuseConnection, CallbackInfo_s callback, QObject *receiver)
{
    return startTask<ConferenceInfo *>(
        receiver, SLOT(OnComplete_GetConferenceMeetingDetailsTimer()), [=]() {
            return detailsCopyTask(sessionId, participantId, conferenceCode, lastUpdateTime,
                                   reuseConnection, callback);
        });
}

// The shared body for joining as a viewer or as a normal participant, run on the pool. The two
// exports differ in how they take the user and system records: the viewer export gets the objects
// themselves, the other one gets addresses.
ServerResponse *MeetingInterface::addUserTask(bool viewer, const Text &sessionId, const User &user,
                                              ClientType clientType, const System_Info &system,
                                              const AddUserInfo &extras)
{
    // Receives the identifier from the engine and starts at 0, so an export that writes nothing
    // yields 0 and not a random number. The attempts share it, so after a retry it holds what the
    // last writing attempt left.
    int participantId = 0;
    // Made once, outside the attempt, so anything the engine writes into it is still there when
    // the call is repeated. The caller's record stays untouched.
    System_Info client = system; // the engine takes a writable record
    // Called again for each proxy retry. The two texts are converted inside it and live until the
    // export has returned.
    auto attempt = [&]() -> ServerResponse * {
        const std::string pin = extras.AttendeePin.toStdString();
        const std::string role = extras.Role.toStdString();
        if (viewer)
            return exports.AddUserToConferenceViewer(handle, sessionId, user, clientType, system,
                                                     pin, role, extras.ApplicationID,
                                                     &participantId, extras.callback);
        return exports.AddUserToConference(handle, sessionId, &user, clientType, &client, pin, role,
                                           extras.ApplicationID, &participantId, extras.callback);
    };
    // Only the export that will be used is checked, so a missing viewer export does not stop a
    // normal join. The check has to precede the call, since attempt() does not test the pointer
    // itself.
    const bool resolved = viewer ? exports.AddUserToConferenceViewer != nullptr
                                 : exports.AddUserToConference != nullptr;
    // If this gives null, the caller's participantId is left as it was. With a record it is
    // written whatever the status says, so the status has to be checked before the number is used.
    ServerResponse *response = callWithProxyRetry<ServerResponse *>(resolved, attempt);
    // Written on the pool thread, so the value is visible when finished() arrives.
    if (response && extras.participantId)
        *extras.participantId = participantId;
    return response;
}

QFutureWatcher<ServerResponse *> *MeetingInterface::AddUserToConference(
    const Text &sessionId, const User &user, ClientType clientType, const System_Info &system,
    const QString &role, const QString &attendeePin, int applicationId, int *participantId,
    CallbackInfo_s callback, QObject *receiver)
{
    // Bundles the values that addUserTask() needs beyond the records. The texts are copied, but
    // participantId stays the caller's pointer, so its target has to live until the task has ended
    // and should not be read before the completion slot runs.
    const AddUserInfo extras{attendeePin, applicationId, role, participantId, callback};
    return startTask<ServerResponse *>(receiver, SLOT(OnComplete_AddUserToConference()), [=]() {
        return addUserTask(false, sessionId, user, clientType, system, extras);
    });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::NotifyParticipantJoin(
    const Text &sessionId, const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    // The export would receive the constant 1 after the two texts.
    return request(exports.NotifyParticipantJoin, receiver,
                   SLOT(OnComplete_NotifyParticipantJoin()), sessionId, participantId, 1,
                   callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::SendMeetingCustomInformation(
    const Text &sessionId, const MeetingCustomInfo_s &info, CallbackInfo_s callback,
    QObject *receiver)
{
    return request(exports.SendMeetingCustomInformation, receiver,
                   SLOT(OnComplete_SendMeetingCustomInformation()), sessionId, info, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::SendMeetingConferenceSettings(
    const Text &sessionId, const Text &conferenceCode, const MeetingCustomInfo_s &info,
    const ConferencePreference &preference, const AccountSetting &account,
    CallbackInfo_s callback, QObject *receiver)
{
    // A local that is gone when the task runs. That is harmless because request() takes its
    // arguments by value and so copies both texts before this method returns.
    const MeetingConference conference{sessionId, conferenceCode};
    return request(exports.SendMeetingConferenceSettings, receiver,
                   SLOT(OnComplete_SendMeetingConferenceSettings()), conference.sessionId,
                   conference.conferenceCode, info, preference, account, callback);
}

// The shared body for starting a screen sharing or a video, run on the pool. The video export has
// no token parameter, so token is ignored when video is true.
ServerResponse *MeetingInterface::sharingTask(bool video, const Text &sessionId,
                                              const Text &participantId, const Text &token,
                                              std::string *sharingId, CallbackInfo_s callback)
{
    auto attempt = [&]() -> ServerResponse * {
        // A fresh text per attempt: the caller's text holds what the last call wrote.
        std::string written;
        ServerResponse *response =
            video ? exports.StartVideo(handle, sessionId, participantId, &written, callback)
                  : exports.StartSession(handle, sessionId, participantId, token, &written,
                                         callback);
        // Done after every attempt, whatever the response, even a null one. If the first attempt
        // ends in 407 with no text and the second writes an identifier, the caller first gets an
        // empty text and then the identifier. addUserTask() differs here: it writes its number
        // once and only with a record.
        if (sharingId)
            *sharingId = written;
        return response;
    };
    // If the export is missing, attempt() never runs, and the caller's text keeps its old content
    // instead of being emptied.
    const bool resolved = video ? exports.StartVideo != nullptr : exports.StartSession != nullptr;
    return callWithProxyRetry<ServerResponse *>(resolved, attempt);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::StartSession(
    const Text &sessionId, const Text &participantId, const Text &token,
    std::string *screenSharingId, CallbackInfo_s callback, QObject *receiver)
{
    // The capture copies the texts but only the pointer for screenSharingId. The caller's string
    // has to stay alive until the task has ended, and its content counts only once the completion
    // slot has been called.
    return startTask<ServerResponse *>(receiver, SLOT(OnComplete_StartSession()), [=]() {
        return sharingTask(false, sessionId, participantId, token, screenSharingId, callback);
    });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::EndSession(const Text &sessionId,
                                                               const Text &token,
                                                               CallbackInfo_s callback,
                                                               QObject *receiver)
{
    return request(exports.EndSession, receiver, SLOT(OnComplete_EndSession()), sessionId, token,
                   callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::StartVideo(const Text &sessionId,
                                                               const Text &participantId,
                                                               std::string *videoSharingId,
                                                               CallbackInfo_s callback,
                                                               QObject *receiver)
{
    return startTask<ServerResponse *>(receiver, SLOT(OnComplete_StartVideo()), [=]() {
        // The empty braces fill the token place, which sharingTask() does not read for a video.
        // The same lifetime rule holds for videoSharingId as for the identifier in StartSession().
        return sharingTask(true, sessionId, participantId, {}, videoSharingId, callback);
    });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::StopVideo(const Text &sessionId,
                                                              const Text &participantId,
                                                              CallbackInfo_s callback,
                                                              QObject *receiver)
{
    return request(exports.StopVideo, receiver, SLOT(OnComplete_StopVideo()), sessionId,
                   participantId, callback);
}

QFutureWatcher<int> *MeetingInterface::FileDownload(const Text &url, const Text &targetPath,
                                                    CallbackInfo_s callback, QObject *receiver)
{
    // The result is a number and not a record. It is 0 when the export is missing and is otherwise
    // the engine's value, which the retry reads as a status; after a 407 with changed settings the
    // whole call is made again with the same target path.
    return request(exports.FileDownload, receiver, SLOT(OnComplete_FileDownload()), url,
                   targetPath, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::RemoveUserFromConference(
    const Text &sessionId, const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    return request(exports.RemoveUserFromConference, receiver,
                   SLOT(OnComplete_RemoveUserFromConference()), sessionId, participantId,
                   callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::EndConferenceMeeting(const Text &sessionId,
                                                                         CallbackInfo_s callback,
                                                                         QObject *receiver)
{
    return request(exports.EndConferenceMeeting, receiver, SLOT(OnComplete_EndConferenceMeeting()),
                   sessionId, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadCrashLog(const Text &zipPath,
                                                                   const Text &description,
                                                                   CallbackInfo_s callback,
                                                                   QObject *receiver)
{
    return request(exports.UploadCrashLog, receiver, SLOT(OnComplete_UploadCrashLog()), zipPath,
                   description, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::RecoverPasswordfromUsername(
    const Text &userName, CallbackInfo_s callback, QObject *receiver)
{
    return request(exports.RecoverPasswordfromUsername, receiver,
                   SLOT(OnComplete_RecoverPasswordfromUsername()), userName, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::RequestVideoAccess(const Text &userName,
                                                                       CallbackInfo_s callback,
                                                                       QObject *receiver)
{
    return request(exports.RequestVideoAccess, receiver, SLOT(OnComplete_RequestVideoAccess()),
                   userName, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UpdateBillingCode(const Text &sessionId,
                                                                      const Text &second,
                                                                      const Text &billingCode,
                                                                      CallbackInfo_s callback,
                                                                      QObject *receiver)
{
    // The three texts have the same type, so the compiler cannot catch a swapped pair. They go to
    // the export in the order of the parameters.
    return request(exports.UpdateBillingCode, receiver, SLOT(OnComplete_UpdateBillingCode()),
                   sessionId, second, billingCode, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::SetMeetingTopic(const Text &sessionId,
                                                                    const Text &topic,
                                                                    CallbackInfo_s callback,
                                                                    QObject *receiver)
{
    return request(exports.SetMeetingTopic, receiver, SLOT(OnComplete_SetMeetingTopic()),
                   sessionId, topic, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::StartMeetingRecording(
    const Text &sessionId, const Text &meetingId, CallbackInfo_s callback, QObject *receiver)
{
    return request(exports.StartMeetingRecording, receiver,
                   SLOT(OnComplete_StartMeetingRecording()), sessionId, meetingId, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::StopMeetingRecording(
    const Text &sessionId, const Text &meetingId, CallbackInfo_s callback, QObject *receiver)
{
    return request(exports.StopMeetingRecording, receiver, SLOT(OnComplete_StopMeetingRecording()),
                   sessionId, meetingId, callback);
}

// --- statistics ------------------------------------------------------------

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadScreenShareStatistics(
    const ScreenShareStatistics &statistics, const Text &sessionId, const Text &meetingId,
    const Text &participantId, const Text &screenSharingId, const Text &token,
    CallbackInfo_s callback, QObject *receiver)
{
    // The statistics come first in this method but last before the callback in the export, after
    // the identifiers and the token. They are copied when the starter is called, so the caller may
    // reset or go on filling its record at once.
    return request(exports.UploadScreenShareStatistics, receiver,
                   SLOT(OnComplete_UploadScreenShareStatistics()), sessionId, meetingId,
                   participantId, screenSharingId, token, statistics,
                   callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadScreenShareStatisticsViewer(
    const ScreenViewerStatistics &statistics, const Text &sessionId, const Text &meetingId,
    const Text &participantId, const Text &screenSharingId, CallbackInfo_s callback,
    QObject *receiver)
{
    // The slot's name has ViewerStatistics at its end, while method and export have
    // StatisticsViewer. As the slot is found by its text, making the names alike here without
    // renaming the receiver's slot would silently lose the completion.
    return request(exports.UploadScreenShareStatisticsViewer, receiver,
                   SLOT(OnComplete_UploadScreenShareViewerStatistics()), sessionId, meetingId,
                   participantId, screenSharingId, statistics, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadVideoTransmitStatistics(
    const ScreenShareStatistics &statistics, const Text &sessionId, const Text &meetingId,
    const Text &participantId, const Text &videoSharingId, CallbackInfo_s callback,
    QObject *receiver)
{
    // The sending side of a video uses the same record type as screen sharing, and the receiving
    // side below uses the viewer's type. Which kind of stream is meant shows only in the export
    // chosen and in the sharing identifier.
    return request(exports.UploadVideoTransmitStatistics, receiver,
                   SLOT(OnComplete_UploadVideoTransmitStatistics()), sessionId, meetingId,
                   participantId, videoSharingId, statistics, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadVideoReceiveStatistics(
    const ScreenViewerStatistics &statistics, const Text &sessionId, const Text &meetingId,
    const Text &participantId, const Text &videoSharingId, CallbackInfo_s callback,
    QObject *receiver)
{
    return request(exports.UploadVideoReceiveStatistics, receiver,
                   SLOT(OnComplete_UploadVideoReceiveStatistics()), sessionId, meetingId,
                   participantId, videoSharingId, statistics, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadMeetingStatistics(
    const MeetingStatistics &statistics, const Text &sessionId, const Text &meetingId,
    const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    // Concerns the meeting as a whole, so no sharing identifier is passed, as with the audio
    // statistics below.
    return request(exports.UploadMeetingStatistics, receiver,
                   SLOT(OnComplete_UploadMeetingStatistics()), sessionId, meetingId, participantId,
                   statistics, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::UploadAudioCallStatistics(
    const AudioCallStatistics &statistics, const Text &sessionId, const Text &meetingId,
    const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    return request(exports.UploadAudioCallStatistics, receiver,
                   SLOT(OnComplete_UploadAudioCallStatistics()), sessionId, meetingId,
                   participantId, statistics, callback);
}

QFutureWatcher<void> *MeetingInterface::GetCommChannelStatistics(CommChannelStatistics *statistics,
                                                                 QObject *receiver)
{
    // Here only the pointer is copied, unlike in the upload starters, because the record is the
    // place for the engine's answer. It has to stay alive until the task has ended, and it stays
    // as it was when the export is missing.
    return oneCall(exports.GetCommChannelStatistics, receiver,
                   SLOT(OnComplete_GetCommChannelStatistics()), statistics);
}

// --- remote control and presenter role -------------------------------------

#define KC_THREE_TEXT_STARTER(name)                                                               \
    QFutureWatcher<ServerResponse *> *MeetingInterface::name(                                     \
        const Text &first, const Text &second, const Text &third, CallbackInfo_s callback,        \
        QObject *receiver)                                                                        \
    {                                                                                             \
        return request(exports.name, receiver, SLOT(OnComplete_##name()), first, second, third,   \
                       callback);                                                                 \
    }

// The one name given selects the method, the export and the OnComplete_ slot: RemoteCtrlStop calls
// exports.RemoteCtrlStop and reports to OnComplete_RemoteCtrlStop(). An operation fits in this
// list only if all three names agree and its export takes exactly three texts and the callback
// after the handle. The texts are passed on in the order given.
KC_THREE_TEXT_STARTER(RemoteCtrlRequest)
KC_THREE_TEXT_STARTER(RemoteCtrlAccept)
KC_THREE_TEXT_STARTER(RemoteCtrlReject)
KC_THREE_TEXT_STARTER(RemoteCtrlStart)
KC_THREE_TEXT_STARTER(RemoteCtrlStop)
KC_THREE_TEXT_STARTER(RemoteCtrlReset)
KC_THREE_TEXT_STARTER(PresenterRoleRequest)
KC_THREE_TEXT_STARTER(PresenterRoleAccept)
KC_THREE_TEXT_STARTER(PresenterRoleReject)
KC_THREE_TEXT_STARTER(PresenterRoleStart)
KC_THREE_TEXT_STARTER(PresenterRoleStop)
KC_THREE_TEXT_STARTER(PresenterRoleReset)
KC_THREE_TEXT_STARTER(LowerParticipantHand)
KC_THREE_TEXT_STARTER(UnmuteParticipantWithLowerHand)
KC_THREE_TEXT_STARTER(HangUpParticipant)
#undef KC_THREE_TEXT_STARTER

// --- channels ----------------------------------------------------------------

void MeetingInterface::ListenInterruptNodeStartWrapper()
{
    // Posts the listener and returns: completion means "posted", not "ended".
    if (exports.ListenInterruptNodeStart)
        exports.ListenInterruptNodeStart(handle);
}

QFutureWatcher<void> *MeetingInterface::ListenInterruptNodeStart(QObject *receiver)
{
    // Goes through the wrapper, so the export pointer is read when the task runs and not when it
    // is started, as oneCall() would do. There is no status and no proxy retry here either.
    return startTask<void>(receiver, SLOT(OnComplete_ListenInterruptNodeStart()),
                           [this]() { ListenInterruptNodeStartWrapper(); });
}

QFutureWatcher<void> *MeetingInterface::ListenInterruptNodeStop(CallbackInfo_s callback,
                                                                QObject *receiver)
{
    // Finishing means that the stop call has returned, or that the export is missing.
    return oneCall(exports.ListenInterruptNodeStop, receiver,
                   SLOT(OnComplete_ListenInterruptNodeStop()), callback);
}

QFutureWatcher<int> *MeetingInterface::SendCtrlIntrptMessage(const Text &message,
                                                             const Text &messageType,
                                                             const Text &sendTo,
                                                             CallbackInfo_s callback,
                                                             QObject *receiver)
{
    // The result is an int, so the retry takes the returned number itself as the status, and a
    // missing export gives 0.
    return request(exports.SendCtrlIntrptMessage, receiver, SLOT(OnComplete_SendCtrlIntrptMessage()),
                   message, messageType, sendTo, callback);
}

QFutureWatcher<void> *MeetingInterface::ListenPresenterRoleNodeStart(QObject *receiver)
{
    return oneCall(exports.ListenPresenterRoleNodeStart, receiver,
                   SLOT(OnComplete_ListenPresenterRoleNodeStart()));
}

QFutureWatcher<int> *MeetingInterface::SendPresenterRoleEvent(Text message, Text messageType,
                                                              Text sendTo, CallbackInfo_s callback,
                                                              QObject *receiver)
{
    // The texts arrive by value, so moving them empties only this method's own parameters and
    // saves a copy on the way to request(). The caller's texts are not affected.
    return request(exports.SendPresenterRoleEvent, receiver,
                   SLOT(OnComplete_SendPresenterRoleEvent()), std::move(message),
                   std::move(messageType), std::move(sendTo), callback);
}

QFutureWatcher<void> *MeetingInterface::ListenKeyFrameRequestNodeStart(QObject *receiver)
{
    // The completion slot says KeyFrameEvents where the method and the export say KeyFrameRequest;
    // the stop method below does the same. Both spellings have to be kept in step with the
    // receiver.
    return oneCall(exports.ListenKeyFrameRequestNodeStart, receiver,
                   SLOT(OnComplete_ListenKeyFrameEventsNodeStart()));
}

QFutureWatcher<void> *MeetingInterface::ListenKeyFrameRequestNodeStop(CallbackInfo_s callback,
                                                                      QObject *receiver)
{
    return oneCall(exports.ListenKeyFrameRequestNodeStop, receiver,
                   SLOT(OnComplete_ListenKeyFrameEventsNodeStop()), callback);
}

// --- remote-presenter viewer -------------------------------------------------

ConferenceInfo *MeetingInterface::GetMeetingDetailsViewerWrapper(const Text &sessionId,
                                                                 const Text &participantId,
                                                                 CallbackInfo_s callback)
{
    // The engine's own record: the completion slots copy what they keep.
    auto entry = exports.GetMeetingDetailsViewer;
    // On a 407 the record of the failed attempt is dropped and the one from the last call is
    // returned. Since it is not copied here, it must not be deleted like the result of
    // detailsCopyTask().
    return callWithProxyRetry<ConferenceInfo *>(
        entry != nullptr, [&] { return entry(handle, sessionId, participantId, callback); });
}

QFutureWatcher<ConferenceInfo *> *MeetingInterface::GetMeetingDetailsViewer(
    const Text &sessionId, const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    // The wrapper runs on the pool, with the task's own copies of both texts. The slot has
    // Conference in its name, which the method lacks.
    return startTask<ConferenceInfo *>(
        receiver, SLOT(OnComplete_GetConferenceMeetingDetailsViewer()),
        [=]() { return GetMeetingDetailsViewerWrapper(sessionId, participantId, callback); });
}

QFutureWatcher<ConferenceInfo *> *MeetingInterface::GetMeetingDetailsViewerTimer(
    const Text &sessionId, const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    // Same request as GetMeetingDetailsViewer() with a slot of its own for timer-driven calls, so
    // both hand out the same kind of engine-owned record.
    return startTask<ConferenceInfo *>(
        receiver, SLOT(OnComplete_GetConferenceMeetingDetailsViewerTimer()),
        [=]() { return GetMeetingDetailsViewerWrapper(sessionId, participantId, callback); });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::AddUserToConferenceViewer(
    const Text &sessionId, const User &user, ClientType clientType, const System_Info &system,
    const QString &role, const QString &attendeePin, int applicationId, int *participantId,
    CallbackInfo_s callback, QObject *receiver)
{
    const AddUserInfo extras{attendeePin, applicationId, role, participantId, callback};
    // Shares addUserTask() with AddUserToConference(); the value true selects the viewer export.
    // The caller's participantId has to stay valid until the task has ended here as well.
    return startTask<ServerResponse *>(receiver, SLOT(OnComplete_AddUserToConferenceViewer()),
                                       [=]() {
                                           return addUserTask(true, sessionId, user, clientType,
                                                              system, extras);
                                       });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::RemoveUserFromConferenceViewer(
    const Text &sessionId, const Text &participantId, CallbackInfo_s callback, QObject *receiver)
{
    return request(exports.RemoveUserFromConferenceViewer, receiver,
                   SLOT(OnComplete_RemoveUserFromConferenceViewer()), sessionId, participantId,
                   callback);
}

// --- conference control ------------------------------------------------------

QFutureWatcher<ServerResponse *> *MeetingInterface::LockMeeting(const Text &sessionId, bool lock,
                                                                CallbackInfo_s callback,
                                                                QObject *receiver)
{
    // One method serves both directions: lock is passed on unchanged, so false asks for the
    // opposite of true. LockConference() below works the same way but also needs the conference
    // code.
    return request(exports.LockMeeting, receiver, SLOT(OnComplete_LockMeeting()), sessionId, lock,
                   callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::LockConference(const Text &sessionId,
                                                                   const Text &conferenceCode,
                                                                   bool lock,
                                                                   CallbackInfo_s callback,
                                                                   QObject *receiver)
{
    return request(exports.LockConference, receiver, SLOT(OnComplete_LockConference()), sessionId,
                   conferenceCode, lock, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::SetConferenceMode(const Text &sessionId,
                                                                      const Text &conferenceCode,
                                                                      bool lectureMode,
                                                                      CallbackInfo_s callback,
                                                                      QObject *receiver)
{
    return request(exports.SetConferenceMode, receiver, SLOT(OnComplete_SetConferenceMode()),
                   sessionId, conferenceCode, lectureMode, callback);
}

QFutureWatcher<VOIPConfig *> *MeetingInterface::GetVOIPConfiguration(const Text &sessionId,
                                                                     const Text &osInfo,
                                                                     const Text &clientInfo,
                                                                     CallbackInfo_s callback,
                                                                     QObject *receiver)
{
    // The status is read from the Response inside the VOIPConfig record. The slot has to expect
    // null, which it gets for a missing export or a refused call.
    return request(exports.GetVOIPConfiguration, receiver, SLOT(OnComplete_GetVOIPConfiguration()),
                   sessionId, osInfo, clientInfo, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::MuteUnMute(const Text &sessionId,
                                                               const Text &conferenceCode,
                                                               const Text &participantId, int mute,
                                                               int scope, CallbackInfo_s callback,
                                                               QObject *receiver)
{
    // Reduces mute to a yes or no: 0 gives false, and other values such as 1, 2 or -1 give true.
    // The scope is passed on as the number it is, without a range check. The record is a local,
    // and request() copies its fields before it goes away.
    const MuteUnmuteInfo info{participantId, mute != 0, scope};
    return request(exports.MuteUnMute, receiver, SLOT(OnComplete_MuteAndUnmute()), sessionId,
                   conferenceCode, info.participantId, info.mute, info.scope, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::LowerAllHands(const Text &sessionId,
                                                                  const Text &conferenceCode,
                                                                  CallbackInfo_s callback,
                                                                  QObject *receiver)
{
    return request(exports.LowerAllHands, receiver, SLOT(OnComplete_LowerAllHands()), sessionId,
                   conferenceCode, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::CallMeHost(const CallMEHost_s &call,
                                                               CallbackInfo_s callback,
                                                               QObject *receiver)
{
    auto entry = exports.CallMeHost;
    // The export wants the address of the call record, so this bypasses request() as
    // StartConferenceMeeting() does. The address is that of the copy inside the task, which means
    // the caller's record may go away once the starter has returned.
    return startTask<ServerResponse *>(receiver, SLOT(OnComplete_CallMeHost()), [=]() {
        return callWithProxyRetry<ServerResponse *>(entry != nullptr,
                                                    [&] { return entry(handle, &call, callback); });
    });
}

QFutureWatcher<ServerResponse *> *MeetingInterface::EndConference(const Text &sessionId,
                                                                  const Text &conferenceCode,
                                                                  CallbackInfo_s callback,
                                                                  QObject *receiver)
{
    return request(exports.EndConference, receiver, SLOT(OnComplete_EndConference()), sessionId,
                   conferenceCode, callback);
}

// --- sign-on -----------------------------------------------------------------

QFutureWatcher<SSOUser *> *MeetingInterface::ValidateIDPToken(const Text &idpToken,
                                                              const Text &idpId,
                                                              CallbackInfo_s callback,
                                                              QObject *receiver)
{
    // The status for the retry comes from the Response inside SSOUser. A 407 there concerns the
    // proxy, not the token, and so leads to the proxy prompt; a rejection with another status goes
    // straight to the slot.
    return request(exports.ValidateIDPToken, receiver, SLOT(OnComplete_ValidateIDPToken()),
                   idpToken, idpId, callback);
}

QFutureWatcher<IDPResponse *> *MeetingInterface::GetIDPInfo(const Text &email,
                                                            CallbackInfo_s callback,
                                                            QObject *receiver)
{
    return request(exports.GetIDPInfo, receiver, SLOT(OnComplete_GetIDPInfo()), email, callback);
}

QFutureWatcher<ServerResponse *> *MeetingInterface::RefreshJWTokens(const Text &first,
                                                                    const Text &second,
                                                                    const Text &third,
                                                                    JWTokenRefreshType type,
                                                                    CallbackInfo_s callback,
                                                                    QObject *receiver)
{
    // The three texts share one type and are told apart only by position, so their order has to
    // match the export's. Only a 407 from the proxy repeats the refresh; other failures are left
    // to the completion slot.
    return request(exports.RefreshJWTokens, receiver, SLOT(OnComplete_RefreshJWTokens()), first,
                   second, third, type, callback);
}
