#pragma once

#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "tandrel/RestTypes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tandrel::rest {

class Conference;

// One "RESTAPIImplThread" worker. A handle owns a REST worker and, for the
// channel kinds, a listener worker that runs only the listen loop.
//
// The request methods are called on the caller's thread. They post one task
// and, in the blocking form (null callback), wait for it; in the callback
// form they return null (0) at once and the callback runs on this worker's
// thread. Tasks of one worker run strictly in posting order; each holds a
// reference to the worker, which lives until its last task has run.
class CRESTAPIImpl : public std::enable_shared_from_this<CRESTAPIImpl> {
public:
    struct APIAuthInfo {
        std::string userName, password, token;
    };

    static std::shared_ptr<CRESTAPIImpl> Create();
    ~CRESTAPIImpl();
    CRESTAPIImpl(const CRESTAPIImpl&) = delete;
    CRESTAPIImpl& operator=(const CRESTAPIImpl&) = delete;

    bool Start() { return m_thread.Start(); }
    // Runs the tasks already posted, then joins.
    void Stop() { m_thread.Stop(); }

    ConferenceInfo* GetAccountDetails(Conference* conference, APIAuthInfo auth, CallbackInfo_s callback);

    // The request protocol, for every request method: `work` runs on this
    // worker; its result is returned (blocking) or handed to the callback.
    template <class Record>
    Record* RunRecord(std::function<Record*()> work, CallbackInfo_s callback)
    {
        if (!callback.callback)
            return RunBlocking<Record*>(std::move(work));
        Post([work = std::move(work), callback] { callback.callback(callback.userData, work()); });
        return nullptr;
    }
    int RunStatus(std::function<int()> work, CallbackInfo_s callback);
    void RunVoid(std::function<void()> work, CallbackInfo_s callback);
    // Callback form with an engine-internal completion (meeting start and end).
    template <class Record>
    void RunWithCompletion(std::function<Record*()> work, std::function<void(Record*)> completion)
    {
        Post([work = std::move(work), completion = std::move(completion)] { completion(work()); });
    }

    // Listener worker: posts `loop` unless `idle` is clear (a loop is queued
    // or running); `idle` is set again when the loop ends.
    void StartListen(std::atomic<bool>& idle, std::function<void()> loop);
    // Waits until a started listen loop has ended; returns at once when none
    // was started since the last wait.
    void WaitForListenEnd();

private:
    CRESTAPIImpl();

    template <class Result>
    Result RunBlocking(std::function<Result()> work)
    {
        base::WaitableEvent done;
        Result result{};
        if (!Post([&done, &result, &work] {
                result = work();
                done.Signal();
            }))
            return Result{};
        // Slices of at most 100 ms; the wait ends the moment the task signals.
        while (!done.TimedWait(std::chrono::milliseconds(100))) {
        }
        return result;
    }
    bool Post(std::function<void()> task);

    base::Thread m_thread;
    base::WaitableEvent m_endOfListening;
    std::atomic<int> m_loopsRunning{0};
};

} // namespace tandrel::rest
