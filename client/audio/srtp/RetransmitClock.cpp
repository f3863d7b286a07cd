/*
 * Runs a callback periodically on its own thread, with one mutex guarding the running and quit
 * flags that the public methods set and the loop in run() watches.
 */
#include "RetransmitClock.h"

#include <chrono>

// m_thread is declared last, so the lock, condition and flags exist before run() uses them.
RetransmitClock::RetransmitClock(int intervalMs, std::function<void()> tick)
    : m_intervalMs(intervalMs), m_tick(std::move(tick)), m_thread([this] { run(); })
{
}

RetransmitClock::~RetransmitClock()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RetransmitClock::start()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = true;
    }
    m_wake.notify_all();
}

void RetransmitClock::stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
}

void RetransmitClock::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        if (!m_running) {
            m_wake.wait(lock, [this] { return m_quit || m_running; });
            continue;
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs),
                        [this] { return m_quit || !m_running; });
        if (m_quit || !m_running)
            continue;
        // Unlocked during the tick, so the callback can itself call start() or stop().
        lock.unlock();
        m_tick();
        lock.lock();
    }
}
