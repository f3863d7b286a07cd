// The handle exports and the frame's own requests.

#include "rest/ChannelListen.h"
#include "rest/RestFrame.h"
#include "rest/RestLog.h"
#include "tandrel/Rest.h"

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

// 200 and 204 only: bit 2 set and compared with 204.
bool isOkHttp(uint32_t code) { return (code | 4u) == 204u; }

// Creates the Conference, lets setChannel configure it before any worker exists, then starts the
// workers and registers the handle. The record becomes visible in the registry while its state is
// still kRestHandleNew, which no state class accepts, so a request arriving before the last step
// is refused as an invalid state.
template <class SetChannel>
RestHandle makeHandle(const char* function, const RestAPIConfig& config, int kind, SetChannel&& setChannel)
{
    auto* conference = new Conference(config);
    setChannel(*conference);
    auto info = std::make_shared<RestHandleInfo>();
    info->kind = kind;
    info->rest = CRESTAPIImpl::Create();
    info->rest->Start();
    // The three channel kinds get a second worker, so their channel listening does not occupy the
    // worker that runs requests.
    if (kind != kRestHandleRest) {
        info->listener = CRESTAPIImpl::Create();
        info->listener->Start();
    }
    // The handle is the Conference's own address; RestFrame casts it straight back, so the pointer
    // must not be adjusted on the way.
    RestHandle handle = conference;
    registry::add(handle, info);
    // Must follow registry::add, because before that lockFor has no mutex to return for this
    // address.
    FunctionRESTAPITrace trace(registry::lockFor(handle), function, kTraceLevel);
    info->state = kRestHandleReady;
    return handle;
}

// Looks the handle's record up again on the worker (it may be gone).
std::shared_ptr<RestHandleInfo> recordForCompletion(const char* function, RestHandle handle)
{
    // Looks the lock up without taking it, so a completion does not wait for a call that holds the
    // handle's lock.
    std::shared_ptr<RestHandleInfo> info = registry::lockFor(handle) ? registry::find(handle) : nullptr;
    if (!info)
        LogInvalidHandle(function, handle);
    return info;
}

// The caller's completion is the one stored with this request (taken when it
// was posted, so a later request cannot change it underneath).
void StartConferenceMeetingCallback(Conference* conference, ServerResponse* response, CallbackInfo_s completion)
{
    // The pointer serves as a lookup key and is not dereferenced here, so it may belong to a
    // Conference already deleted. Without a record the caller's completion is not run.
    auto info = recordForCompletion(__func__, conference);
    if (!info)
        return;
    // Set before the completion runs, so a class B request made from inside it already passes the
    // state test.
    if (isOkHttp(response->HttpResponseCode))
        info->state = kRestHandleMeetingStarted;
    if (completion.callback)
        completion.callback(completion.userData, response);
}

// Counterpart of StartConferenceMeetingCallback with a stricter test: a 200 whose StatusCode is
// not 1 leaves the meeting marked as started, so the end request can be sent again.
void EndConferenceMeetingCallback(Conference* conference, ServerResponse* response, CallbackInfo_s completion)
{
    auto info = recordForCompletion(__func__, conference);
    if (!info)
        return;
    if (isOkHttp(response->HttpResponseCode) && response->StatusCode == 1)
        info->state = kRestHandleReady;
    if (completion.callback)
        completion.callback(completion.userData, response);
}

} // namespace
} // namespace tandrel::rest

using namespace tandrel::rest;

TANDREL_EXPORT RestHandle GetRestHandle(RestAPIConfig config)
{
    // A plain handle has no channel to set, hence the empty setter, and makeHandle gives it no
    // listener.
    return makeHandle(__func__, config, kRestHandleRest, [](Conference&) {});
}

TANDREL_EXPORT RestHandle GetCtrlIntrpRestHandle(RestAPIConfig config, CtrlIntrpConfig channel)
{
    return makeHandle(__func__, config, kRestHandleCtrlIntrp,
                      [&](Conference& c) { c.SetCtrlIntrpConfig(channel); });
}

TANDREL_EXPORT RestHandle GetPresenterRoleRestHandle(RestAPIConfig config, PresenterRoleConfig channel)
{
    return makeHandle(__func__, config, kRestHandlePresenterRole,
                      [&](Conference& c) { c.SetPresenterRoleConfig(channel); });
}

TANDREL_EXPORT RestHandle GetKeyFrameRequestRestHandle(RestAPIConfig config, KeyFrameRequestConfig channel)
{
    return makeHandle(__func__, config, kRestHandleKeyFrameRequest,
                      [&](Conference& c) { c.SetKeyFrameRequestConfig(channel); });
}

TANDREL_EXPORT void UpdateCtrlIntrpConfig(RestHandle handle, CtrlIntrpConfig channel)
{
    // Replaces the channel on the Conference under the handle's lock. No listener restart is
    // requested here, unlike in ChangeProxySettings.
    RestFrame<bool>(__func__, handle, StateClass::A, false, [&](RestHandleInfo&, Conference& c) {
        c.SetCtrlIntrpConfig(channel);
        return true;
    });
}

TANDREL_EXPORT void UpdatePresenterRoleConfig(RestHandle handle, PresenterRoleConfig channel)
{
    RestFrame<bool>(__func__, handle, StateClass::A, false, [&](RestHandleInfo&, Conference& c) {
        c.SetPresenterRoleConfig(channel);
        return true;
    });
}

TANDREL_EXPORT void ChangeProxySettings(RestHandle handle, ProxySetting proxy)
{
    // The trace level is spelled out only to reach the takeLock argument behind it. With takeLock
    // false the frame holds `use` shared, which keeps ReleaseRestHandle from deleting the
    // Conference during the call.
    RestFrame<bool>(
        __func__, handle, StateClass::A, false,
        [&](RestHandleInfo& info, Conference& c) {
            // Comes before the restart, so that the listener starts again with the new proxy.
            c.ChangeProxySettings(proxy);
            RestartChannelListener(info, c, true);
            return true;
        },
        kTraceLevel, false);
}

TANDREL_EXPORT void ChangeAuthToken(RestHandle handle, AuthTokenSetting tokens)
{
    RestFrame<bool>(
        __func__, handle, StateClass::A, false,
        [&](RestHandleInfo& info, Conference& c) {
            // Same order as for the proxy: the tokens are in place before the listener is
            // restarted.
            c.ChangeAuthTokenSetting(tokens);
            RestartChannelListener(info, c, false);
            return true;
        },
        kTraceLevel, false);
}

TANDREL_EXPORT void ReleaseRestHandle(RestHandle handle)
{
    // Runs under the handle's lock, so it waits for a request in progress. Callers queued behind
    // it find no record afterwards and get their refusal value.
    RestFrame<bool>(__func__, handle, StateClass::A, false, [&](RestHandleInfo&, Conference& c) {
        // Taken out of the registry first, so no new call can find the record during the teardown.
        // The local pointer keeps the record itself alive.
        std::shared_ptr<RestHandleInfo> info = registry::remove(handle);
        {
            // Waits for proxy and token changes already running. One that fetched the record
            // earlier but has not yet locked `use` will see `released` and give up.
            std::unique_lock<std::shared_mutex> use(info->use);
            info->released = true;
        }
        c.AbortListeners(); // a listener never told to stop must not hold the release up
        info->rest->Stop();
        info->rest.reset();
        if (info->listener) {
            // Relies on AbortListeners above having ended the listening; otherwise this wait could
            // last as long as the listen does.
            info->listener->WaitForListenEnd();
            info->listener->Stop();
            info->listener.reset();
        }
        // Deleted last, because work handed to the request worker captures a reference to this
        // Conference.
        delete &c;
        return true;
    });
}

TANDREL_EXPORT void DisplayStats(RestHandle handle, const ConferenceInfo* record)
{
    // The frame contributes the handle check, the state check and the trace; the figures come from
    // the caller's record, and a null record prints nothing.
    RestFrame<bool>(__func__, handle, StateClass::A, false, [&](RestHandleInfo&, Conference&) {
        if (record)
            Conference::DisplayStats(*record);
        return true;
    });
}

TANDREL_EXPORT ConferenceInfo* GetAccountDetails(RestHandle handle, std::string userName, std::string password,
                                                 std::string token, CallbackInfo_s callback)
{
    return RestFrame<ConferenceInfo*>(__func__, handle, StateClass::A, nullptr,
                                      [&](RestHandleInfo& info, Conference& c) {
                                          return info.rest->GetAccountDetails(&c, {userName, password, token},
                                                                              callback);
                                      });
}

TANDREL_EXPORT ServerResponse* StartConferenceMeeting(RestHandle handle, std::string sessionId,
                                                      const System_Info* system, CallbackInfo_s callback)
{
    // Class A also accepts a handle whose meeting is already started. With a callback the call
    // returns null at once and the outcome arrives through StartConferenceMeetingCallback, so null
    // means either "posted" or "refused"; the log tells them apart.
    return RestFrame<ServerResponse*>(
        __func__, handle, StateClass::A, nullptr, [&](RestHandleInfo& info, Conference& c) -> ServerResponse* {
            info.userData = callback.userData;
            info.callback = callback.callback;
            // The session id is copied but `system` is captured as a pointer, so with a callback
            // the caller must keep that record alive until the request has run.
            auto work = [&c, sessionId, system] { return c.StartConferenceMeeting(sessionId, system); };
            if (callback.callback) {
                info.rest->RunWithCompletion<ServerResponse>(
                    work, [&c, callback](ServerResponse* r) { StartConferenceMeetingCallback(&c, r, callback); });
                return nullptr;
            }
            // Without a callback the handle's lock stays held until the answer is in, and the
            // state is updated here instead of in the completion.
            ServerResponse* response = info.rest->RunRecord<ServerResponse>(work, callback);
            if (response && isOkHttp(response->HttpResponseCode))
                info.state = kRestHandleMeetingStarted;
            return response;
        });
}

TANDREL_EXPORT ServerResponse* EndConferenceMeeting(RestHandle handle, std::string sessionId,
                                                    CallbackInfo_s callback)
{
    // Class B: ending is refused with null unless a start has succeeded on this handle.
    return RestFrame<ServerResponse*>(
        __func__, handle, StateClass::B, nullptr, [&](RestHandleInfo& info, Conference& c) -> ServerResponse* {
            info.userData = callback.userData;
            info.callback = callback.callback;
            auto work = [&c, sessionId] { return c.EndConferenceMeeting(sessionId); };
            if (callback.callback) {
                info.rest->RunWithCompletion<ServerResponse>(
                    work, [&c, callback](ServerResponse* r) { EndConferenceMeetingCallback(&c, r, callback); });
                return nullptr;
            }
            ServerResponse* response = info.rest->RunRecord<ServerResponse>(work, callback);
            // Same test as in EndConferenceMeetingCallback; the two must stay alike, or blocking
            // and callback callers would end up in different states.
            if (response && isOkHttp(response->HttpResponseCode) && response->StatusCode == 1)
                info.state = kRestHandleReady;
            return response;
        });
}
