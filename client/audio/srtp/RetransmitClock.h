#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A clock thread that calls `tick` every `intervalMs` while started. stop()
// pauses it; the destructor ends the thread and waits for a running tick, so
// it must not be destroyed from inside the tick or under a lock the tick takes.
class RetransmitClock {
public:
    RetransmitClock(int intervalMs, std::function<void()> tick);
    ~RetransmitClock();

    void start();
    void stop();

private:
    void run();

    const int m_intervalMs;
    std::function<void()> m_tick;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};
