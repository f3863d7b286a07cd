#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tandrel::base {

class Thread;

// Runs a task on a thread every interval until stopped.
//
// Start/Stop/IsRunning may be called from any thread. After Stop() returns (or
// the timer is destroyed) the task does not start again, even if a run was
// already queued; a run already in progress on the timer's thread finishes.
// Start() while running restarts with the new interval and task.
class RepeatingTimer {
public:
    RepeatingTimer();
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void Start(Thread* thread, std::chrono::microseconds interval, std::function<void()> task);
    void Stop();
    bool IsRunning() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tandrel::base
