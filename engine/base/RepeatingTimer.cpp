#include "base/RepeatingTimer.h"

#include <mutex>

#include "base/Thread.h"

namespace tandrel::base {

namespace {
using Clock = std::chrono::steady_clock;
}

struct RepeatingTimer::Shared : std::enable_shared_from_this<Shared> {
    mutable std::mutex mutex;
    Thread* thread = nullptr;
    std::chrono::microseconds interval{0};
    std::shared_ptr<std::function<void()>> task;
    // Each Start and Stop moves the generation on; a queued run of an older
    // generation does nothing.
    uint64_t generation = 0;
    bool running = false;

    // With mutex held: queues the run due at `due`.
    void schedule(Clock::time_point due)
    {
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now());
        std::weak_ptr<Shared> weak = shared_from_this();
        const uint64_t gen = generation;
        const bool posted = thread->PostDelayedTask(
            [weak, gen, due] {
                if (auto shared = weak.lock())
                    shared->fire(gen, due);
            },
            delay);
        if (!posted)
            running = false;
    }

    void fire(uint64_t gen, Clock::time_point due)
    {
        std::shared_ptr<std::function<void()>> current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (gen != generation || !running)
                return;
            current = task;
        }
        (*current)();
        std::lock_guard<std::mutex> lock(mutex);
        if (gen != generation || !running)
            return;
        // Keep the period from drifting by the run time; after a stall the
        // next run follows at once rather than in a burst of catch-up runs.
        schedule(std::max(due + interval, Clock::now()));
    }
};

RepeatingTimer::RepeatingTimer() : m_shared(std::make_shared<Shared>()) {}

RepeatingTimer::~RepeatingTimer()
{
    Stop();
}

void RepeatingTimer::Start(Thread* thread, std::chrono::microseconds interval, std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    ++m_shared->generation;
    m_shared->running = thread != nullptr && task != nullptr;
    if (!m_shared->running)
        return;
    m_shared->thread = thread;
    m_shared->interval = std::max(interval, std::chrono::microseconds::zero());
    m_shared->task = std::make_shared<std::function<void()>>(std::move(task));
    m_shared->schedule(Clock::now() + m_shared->interval);
}

void RepeatingTimer::Stop()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    ++m_shared->generation;
    m_shared->running = false;
}

bool RepeatingTimer::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->running;
}

} // namespace tandrel::base
