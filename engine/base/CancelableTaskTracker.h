#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tandrel::base {

class Thread;

// Posts tasks that can be cancelled until they start. A cancelled task never
// runs. Methods may be called from any thread; the tracker may be destroyed
// with tasks still queued (they are cancelled).
class CancelableTaskTracker {
public:
    using TaskId = int64_t;
    static constexpr TaskId kInvalidTaskId = 0;

    CancelableTaskTracker();
    ~CancelableTaskTracker();
    CancelableTaskTracker(const CancelableTaskTracker&) = delete;
    CancelableTaskTracker& operator=(const CancelableTaskTracker&) = delete;

    // kInvalidTaskId when the thread does not accept the task.
    TaskId PostTask(Thread* thread, std::function<void()> task);
    // True if the task was still waiting and will now never run.
    bool TryCancel(TaskId id);
    void TryCancelAll();
    // True while any posted task has neither started nor been cancelled.
    bool HasTrackedTasks() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tandrel::base
