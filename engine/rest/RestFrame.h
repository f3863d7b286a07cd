#pragma once

// The frame every REST export shares: handle lookup in the registry, the
// handle's lock held for the whole call (blocking wait included), the state
// class test and the two trace lines. A request export is then one call:
//
//   TANDREL_EXPORT ServerResponse* LockMeeting(RestHandle h, std::string id, bool lock, CallbackInfo_s cb)
//   {
//       return RestFrame<ServerResponse*>("LockMeeting", h, StateClass::B, nullptr,
//           [&](RestHandleInfo& info, Conference& c) { return info.rest->LockMeeting(&c, id, lock, cb); });
//   }

#include "rest/CRESTAPIImpl.h"
#include "rest/Conference.h"
#include "tandrel/RestTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace tandrel::rest {

// One live handle.
struct RestHandleInfo {
    int kind = kRestHandleRest;
    std::atomic<int> state{kRestHandleNew};
    std::shared_ptr<CRESTAPIImpl> rest;
    std::shared_ptr<CRESTAPIImpl> listener; // kinds 1 to 3 only
    // The exports that run without the handle's lock hold `use` shared while
    // they touch the Conference; ReleaseRestHandle takes it exclusively to set
    // `released` before it tears the handle down, so none of them can reach a
    // deleted Conference or a worker being reset.
    std::shared_mutex use;
    bool released = false; // under `use`
    // Completion of the last StartConferenceMeeting / EndConferenceMeeting.
    void* userData = nullptr;
    RestRecordCompletion callback = nullptr;
};

// A: ready or meeting started; B: meeting started only; C: ready only.
enum class StateClass { A, B, C };

// Trace levels: 1 for the polled detail requests, 2 for all others.
constexpr int kTraceLevel = 2;
constexpr int kPolledTraceLevel = 1;

// Entry and duration lines of one export, holding `lock` (when given) in between.
class FunctionRESTAPITrace {
public:
    FunctionRESTAPITrace(std::mutex* lock, const char* function, int level);
    ~FunctionRESTAPITrace();
    FunctionRESTAPITrace(const FunctionRESTAPITrace&) = delete;
    FunctionRESTAPITrace& operator=(const FunctionRESTAPITrace&) = delete;

private:
    std::mutex* m_lock;
    const char* m_function;
    int m_level;
    int64_t m_start;
};

namespace registry {
// The handle's lock, or null for an address that was never a handle.
// Locks are never removed: a released handle still finds its lock.
std::mutex* lockFor(RestHandle handle);
// The live record, or null once released.
std::shared_ptr<RestHandleInfo> find(RestHandle handle);
void add(RestHandle handle, std::shared_ptr<RestHandleInfo> info);
std::shared_ptr<RestHandleInfo> remove(RestHandle handle);
} // namespace registry

void LogInvalidHandle(const char* function, RestHandle handle);
void LogInvalidState(const char* function, int state);
bool StateAccepted(StateClass stateClass, int state);

// Runs `work(info, conference)` inside the frame, or returns `refusal`.
// `takeLock` false is for the exports that must act while a blocking request
// of the same handle waits (proxy and token changes).
template <class Result, class Work>
Result RestFrame(const char* function, RestHandle handle, StateClass stateClass, Result refusal, Work&& work,
                 int level = kTraceLevel, bool takeLock = true)
{
    std::mutex* lock = registry::lockFor(handle);
    if (!lock) {
        LogInvalidHandle(function, handle);
        return refusal;
    }
    FunctionRESTAPITrace trace(takeLock ? lock : nullptr, function, level);
    std::shared_ptr<RestHandleInfo> info = registry::find(handle);
    if (!info) {
        LogInvalidHandle(function, handle);
        return refusal;
    }
    std::shared_lock<std::shared_mutex> use(info->use, std::defer_lock);
    if (!takeLock) {
        use.lock();
        if (info->released) {
            LogInvalidHandle(function, handle);
            return refusal;
        }
    }
    if (!StateAccepted(stateClass, info->state)) {
        LogInvalidState(function, info->state);
        return refusal;
    }
    return work(*info, *static_cast<Conference*>(handle));
}

} // namespace tandrel::rest
