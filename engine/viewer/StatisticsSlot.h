#pragma once

// Where a pipeline stage publishes one statistics record: the stage keeps
// its own working copy and writes it whole under the viewer's statistics
// lock, which the controller holds while it sums and copies records out. So
// no reader ever sees a half-written record, and stages never share a copy.

#include <mutex>

namespace tandrel::viewer {

template <class Record>
class StatisticsSlot {
public:
    StatisticsSlot() = default;
    StatisticsSlot(std::mutex* lock, Record* record) : m_lock(lock), m_record(record) {}

    bool isSet() const { return m_record != nullptr; }
    void publish(const Record& value) const
    {
        if (!m_record)
            return;
        std::lock_guard<std::mutex> guard(*m_lock);
        *m_record = value;
    }

private:
    std::mutex* m_lock = nullptr;
    Record* m_record = nullptr;
};

} // namespace tandrel::viewer
