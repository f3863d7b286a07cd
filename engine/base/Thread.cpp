#include "base/Thread.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel::base {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel keeps 15 characters of a thread name plus the terminator.
constexpr size_t kMaxOsThreadName = 15;

thread_local Thread* t_current = nullptr;

} // namespace

struct Thread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> immediate;
    // Keyed by (due time, posting sequence): equal due times keep posting order.
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> delayed;
    uint64_t sequence = 0;
    bool accepting = false; // guarded by mutex: Start done, Stop not yet called
    bool quit = false;      // guarded by mutex
    std::atomic<bool> running{false};

    std::mutex joinMutex; // serialises Start and joining Stops
    std::thread thread;

    // With mutex held: moves the due delayed tasks behind the immediate ones.
    void takeDueTasks(Clock::time_point now)
    {
        while (!delayed.empty() && delayed.begin()->first.first <= now) {
            immediate.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
    }

    // With mutex held: hands back the pending delayed tasks for destruction
    // outside the lock (a task's captures may post or log when destroyed).
    std::vector<std::function<void()>> dropDelayed()
    {
        std::vector<std::function<void()>> dropped;
        for (auto& entry : delayed)
            dropped.push_back(std::move(entry.second));
        delayed.clear();
        return dropped;
    }
};

Thread::Thread(std::string name) : m_name(std::move(name)), m_state(std::make_unique<State>()) {}

Thread::~Thread()
{
    Stop();
}

bool Thread::Start()
{
    if (BelongsToCurrentThread())
        return false;
    std::lock_guard<std::mutex> joinLock(m_state->joinMutex);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->accepting)
            return false;
    }
    // A thread that stopped itself from inside is joined before it is reused.
    if (m_state->thread.joinable())
        m_state->thread.join();
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->accepting = true;
        m_state->quit = false;
        m_state->running = true;
    }
    try {
        m_state->thread = std::thread(&Thread::Run, this);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->accepting = false;
        m_state->running = false;
        return false;
    }
    return true;
}

void Thread::Stop()
{
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->accepting = false;
        m_state->quit = true;
        dropped = m_state->dropDelayed();
    }
    m_state->wake.notify_all();
    dropped.clear();
    if (BelongsToCurrentThread())
        return; // the loop ends after the current task; the destructor joins
    std::lock_guard<std::mutex> joinLock(m_state->joinMutex);
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool Thread::IsRunning() const
{
    return m_state->running;
}

bool Thread::PostTask(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->accepting)
            return false;
        m_state->immediate.push_back(std::move(task));
    }
    m_state->wake.notify_one();
    return true;
}

bool Thread::PostDelayedTask(std::function<void()> task, std::chrono::microseconds delay)
{
    const auto due = Clock::now() + std::max(delay, std::chrono::microseconds::zero());
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->accepting)
            return false;
        m_state->delayed.emplace(std::make_pair(due, m_state->sequence++), std::move(task));
    }
    m_state->wake.notify_one();
    return true;
}

bool Thread::BelongsToCurrentThread() const
{
    return t_current == this;
}

const std::string& Thread::name() const
{
    return m_name;
}

Thread* Thread::Current()
{
    return t_current;
}

void Thread::Run()
{
    t_current = this;
    pthread_setname_np(pthread_self(), m_name.substr(0, kMaxOsThreadName).c_str());

    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (!s.quit)
            s.takeDueTasks(Clock::now());
        if (!s.immediate.empty()) {
            std::function<void()> task = std::move(s.immediate.front());
            s.immediate.pop_front();
            lock.unlock();
            task();
            task = nullptr; // captures die before the lock is taken again
            lock.lock();
            continue;
        }
        if (s.quit)
            break;
        if (s.delayed.empty())
            s.wake.wait(lock);
        else {
            // A copy: Stop() may drop the delayed task (and its key) during the wait.
            const auto due = s.delayed.begin()->first.first;
            s.wake.wait_until(lock, due);
        }
    }
    std::vector<std::function<void()>> dropped = s.dropDelayed();
    s.running = false;
    lock.unlock();
    dropped.clear();
    t_current = nullptr;
}

} // namespace tandrel::base
