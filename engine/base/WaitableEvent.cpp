#include "base/WaitableEvent.h"

namespace tandrel::base {

void WaitableEvent::Signal()
{
    // Notify under the lock: a waiter often destroys the event as soon as its
    // wait returns (a completion event on its stack), and it cannot return
    // before the lock is free again.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signaled = true;
    m_cond.notify_one();
}

void WaitableEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_signaled; });
    m_signaled = false;
}

bool WaitableEvent::TimedWait(std::chrono::microseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, timeout, [this] { return m_signaled; }))
        return false;
    m_signaled = false;
    return true;
}

bool WaitableEvent::IsSignaled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool was = m_signaled;
    m_signaled = false;
    return was;
}

} // namespace tandrel::base
