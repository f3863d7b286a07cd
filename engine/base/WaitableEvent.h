#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tandrel::base {

// An auto-reset event: one Signal() releases one waiter (or the next Wait()
// if nobody waits yet), then the event is unsignalled again. Any thread. The
// event may be destroyed as soon as a wait on it has returned.
class WaitableEvent {
public:
    WaitableEvent() = default;
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void Signal();
    void Wait();
    // True if signalled within `timeout` (the signal is consumed).
    bool TimedWait(std::chrono::microseconds timeout);
    // True if signalled; consumes the signal like a successful wait.
    bool IsSignaled();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signaled = false;
};

} // namespace tandrel::base
