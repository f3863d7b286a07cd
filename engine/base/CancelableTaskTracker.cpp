/*
 * Tracks waiting tasks as ids in a mutex-guarded set. Posting adds an id, and either the starting
 * task or a cancel removes it. The queued wrapper holds the set only weakly, so it finds nothing
 * to claim once the tracker is gone.
 */
#include "base/CancelableTaskTracker.h"

#include <mutex>
#include <unordered_set>

#include "base/Thread.h"

namespace tandrel::base {

struct CancelableTaskTracker::Shared {
    mutable std::mutex mutex;
    TaskId lastId = kInvalidTaskId;
    // Posted tasks that have neither started nor been cancelled. A task
    // removes itself before it runs, so cancel and start never both win.
    std::unordered_set<TaskId> pending;

    bool claim(TaskId id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pending.erase(id) == 1;
    }
};

CancelableTaskTracker::CancelableTaskTracker() : m_shared(std::make_shared<Shared>()) {}

CancelableTaskTracker::~CancelableTaskTracker()
{
    // Does not wait for a task that has already started.
    TryCancelAll();
}

CancelableTaskTracker::TaskId CancelableTaskTracker::PostTask(Thread* thread, std::function<void()> task)
{
    if (!thread || !task)
        return kInvalidTaskId;
    TaskId id;
    {
        // The id is registered before posting, because the thread may run the wrapper before
        // PostTask returns.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        id = ++m_shared->lastId;
        m_shared->pending.insert(id);
    }
    std::weak_ptr<Shared> weak = m_shared;
    const bool posted = thread->PostTask([weak, id, task = std::move(task)] {
        auto shared = weak.lock();
        // claim has released the mutex by now, so the task may use the tracker itself.
        if (shared && shared->claim(id))
            task();
    });
    if (posted)
        return id;
    m_shared->claim(id);
    return kInvalidTaskId;
}

bool CancelableTaskTracker::TryCancel(TaskId id)
{
    return m_shared->claim(id);
}

void CancelableTaskTracker::TryCancelAll()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->pending.clear();
}

bool CancelableTaskTracker::HasTrackedTasks() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return !m_shared->pending.empty();
}

} // namespace tandrel::base
