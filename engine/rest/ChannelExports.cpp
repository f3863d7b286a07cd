// The realtime-channel exports.

#include "rest/ChannelListen.h"
#include "rest/RestLog.h"
#include "tandrel/RestChannels.h"

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

// Lets a channel call through only when the handle has the expected kind and also owns a listener
// worker. On a mismatch the error is logged under the export's name, and the callers below post
// nothing.
bool kindIs(const char* function, const RestHandleInfo& info, int kind)
{
    if (info.kind == kind && info.listener)
        return true;
    LogPrintf(LOG_ERROR, __FILE__, function, __LINE__, "Handle kind [%d] has no such channel", info.kind);
    return false;
}

// Picks the loop that belongs to the listener and posts it on the listener worker. The idle flag
// is the conference's own for that listener, so a second start while a loop is queued or running
// posts nothing. The tasks hold the conference by reference, so it must outlive the loop.
void startListener(RestHandleInfo& info, Conference& c, Conference::Listener listener)
{
    std::atomic<bool>& idle = c.listenerIdle(listener);
    switch (listener) {
    case Conference::kCtrlIntrptListener:
        return info.listener->StartListen(idle, [&c] { c.ListenInterruptNodeStart(); });
    case Conference::kPresenterRoleListener:
        return info.listener->StartListen(idle, [&c] { c.ListenPresenterRoleNodeStart(); });
    case Conference::kKeyFrameListener:
        return info.listener->StartListen(idle, [&c] { c.ListenKeyFrameRequestNodeStart(); });
    }
}

// The bool result exists only to satisfy the frame: the lambda returns true even after a kind
// mismatch and the value is dropped, since the start exports return void.
void listenStart(const char* function, RestHandle handle, int kind, Conference::Listener listener)
{
    RestFrame<bool>(function, handle, StateClass::C, false, [&](RestHandleInfo& info, Conference& c) {
        if (kindIs(function, info, kind))
            startListener(info, c, listener);
        return true;
    });
}

// The stop runs on the REST worker, not on the listener worker. That one is occupied by the listen
// loop, and tasks run in posting order, so a stop posted there would wait behind the very loop it
// has to end. With a null callback the caller waits until the stop method has returned.
void listenStop(const char* function, RestHandle handle, int kind, void (Conference::*stop)(),
                CallbackInfo_s callback)
{
    RestFrame<bool>(function, handle, StateClass::C, false, [&](RestHandleInfo& info, Conference& c) {
        if (kindIs(function, info, kind))
            info.rest->RunVoid([&c, stop] { (c.*stop)(); }, callback);
        return true;
    });
}

using Publish = int (Conference::*)(const std::string&, const std::string&, const std::string&);

// Publishes on the REST worker. The task captures the three strings by value because in the
// callback form it runs after this call has returned. The return value is 0 for a wrong kind and
// also in the callback form, where the real status goes to the callback.
int send(const char* function, RestHandle handle, int kind, Publish publish, std::string message,
         std::string messageType, std::string recipient, CallbackInfo_s callback)
{
    return RestFrame<int>(function, handle, StateClass::C, 0, [&](RestHandleInfo& info, Conference& c) {
        if (!kindIs(function, info, kind))
            return 0;
        return info.rest->RunStatus(
            [&c, publish, message, messageType, recipient] { return (c.*publish)(message, messageType, recipient); },
            callback);
    });
}

} // namespace

// Takes an already resolved handle and lets its kind choose the listener, so a handle restarts
// only its own channel. Unlike the start exports it logs nothing when no branch matches.
void RestartChannelListener(RestHandleInfo& info, Conference& conference, bool keyFrameToo)
{
    if (!info.listener)
        return;
    if (info.kind == kRestHandleCtrlIntrp)
        startListener(info, conference, Conference::kCtrlIntrptListener);
    else if (info.kind == kRestHandlePresenterRole)
        startListener(info, conference, Conference::kPresenterRoleListener);
    else if (info.kind == kRestHandleKeyFrameRequest && keyFrameToo)
        startListener(info, conference, Conference::kKeyFrameListener);
}

} // namespace tandrel::rest

using namespace tandrel::rest;

// Returns once the loop is posted, without waiting for it to connect. Passing __func__ down makes
// a kind mismatch show up in the log under this export's name.
TANDREL_EXPORT void ListenInterruptNodeStart(RestHandle handle)
{
    listenStart(__func__, handle, kRestHandleCtrlIntrp, Conference::kCtrlIntrptListener);
}

TANDREL_EXPORT void ListenInterruptNodeStop(RestHandle handle, CallbackInfo_s callback)
{
    listenStop(__func__, handle, kRestHandleCtrlIntrp, &Conference::ListenInterruptNodeStop, callback);
}

TANDREL_EXPORT int SendCtrlIntrptMessage(RestHandle handle, std::string message, std::string messageType,
                                         std::string recipient, CallbackInfo_s callback)
{
    return send(__func__, handle, kRestHandleCtrlIntrp, &Conference::SendCtrlIntrptMessage, std::move(message),
                std::move(messageType), std::move(recipient), callback);
}

TANDREL_EXPORT void ListenPresenterRoleNodeStart(RestHandle handle)
{
    listenStart(__func__, handle, kRestHandlePresenterRole, Conference::kPresenterRoleListener);
}

TANDREL_EXPORT void ListenPresenterRoleNodeStop(RestHandle handle, CallbackInfo_s callback)
{
    listenStop(__func__, handle, kRestHandlePresenterRole, &Conference::ListenPresenterRoleNodeStop, callback);
}

TANDREL_EXPORT int SendPresenterRoleEvent(RestHandle handle, std::string message, std::string messageType,
                                          std::string recipient, CallbackInfo_s callback)
{
    return send(__func__, handle, kRestHandlePresenterRole, &Conference::SendPresenterRoleEvent, std::move(message),
                std::move(messageType), std::move(recipient), callback);
}

// Uses the same handle kind and the same REST worker as SendPresenterRoleEvent, so heartbeats and
// events posted through one handle are published in posting order, and a slow publish delays those
// behind it.
TANDREL_EXPORT int SendPresenterRoleHeartbeat(RestHandle handle, std::string message, std::string messageType,
                                              std::string recipient, CallbackInfo_s callback)
{
    return send(__func__, handle, kRestHandlePresenterRole, &Conference::SendPresenterRoleHeartbeat,
                std::move(message), std::move(messageType), std::move(recipient), callback);
}

TANDREL_EXPORT void ListenKeyFrameRequestNodeStart(RestHandle handle)
{
    listenStart(__func__, handle, kRestHandleKeyFrameRequest, Conference::kKeyFrameListener);
}

TANDREL_EXPORT void ListenKeyFrameRequestNodeStop(RestHandle handle, CallbackInfo_s callback)
{
    listenStop(__func__, handle, kRestHandleKeyFrameRequest, &Conference::ListenKeyFrameRequestNodeStop, callback);
}

// Makes no kind check and posts no task: the conference is asked directly inside the frame, so the
// call does not queue behind requests waiting on the REST worker.
TANDREL_EXPORT void GetCommChannelStatistics(RestHandle handle, CommChannelStatistics* statistics)
{
    RestFrame<bool>(__func__, handle, StateClass::C, false, [&](RestHandleInfo&, Conference& c) {
        c.GetCommChannelStatistics(statistics);
        return true;
    });
}
