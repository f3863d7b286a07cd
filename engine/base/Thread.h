#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tandrel::base {

// A named OS thread with its own task queue.
//
// Immediate tasks run in posting order. Delayed tasks run once due, ordered by
// due time and then by posting order; a due delayed task never overtakes an
// immediate task posted before it became due.
//
// All methods may be called from any thread. Tasks run on this thread only.
// Stop() runs the immediate tasks already posted, destroys the pending delayed
// tasks without running them, and joins. Called from a task on this thread,
// Stop() only ends the loop after the current task; the destructor joins.
class Thread {
public:
    // `name` is kept whole for logs; the OS thread name is its first 15
    // characters (the kernel's limit).
    explicit Thread(std::string name);
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns false if the thread is already running or could not be created.
    // A stopped thread may be started again.
    bool Start();
    void Stop();
    bool IsRunning() const;

    // Both return false (and destroy the task) when the thread is not running.
    bool PostTask(std::function<void()> task);
    bool PostDelayedTask(std::function<void()> task, std::chrono::microseconds delay);

    bool BelongsToCurrentThread() const;
    const std::string& name() const;

    // The Thread whose task is running on the calling thread, or nullptr.
    static Thread* Current();

private:
    struct State;
    void Run();

    const std::string m_name;
    std::unique_ptr<State> m_state;
};

} // namespace tandrel::base
