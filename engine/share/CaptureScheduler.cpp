/*
 * Keeps sliding means of recent costs and derives the capture delay from them. Each average has
 * its own lock, so recording and reading may come from different threads.
 */
#include "share/CaptureScheduler.h"

#include <thread>

namespace tandrel::share {

void RunningAverage::Record(int64_t value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_samples.push_back(value);
    m_sum += value;
    if (m_samples.size() > m_window) {
        m_sum -= m_samples.front();
        m_samples.pop_front();
    }
}

double RunningAverage::Average() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_samples.empty() ? 0.0 : double(m_sum) / double(m_samples.size());
}

// hardware_concurrency may return 0 when the count is unknown; the other constructor then uses 1.
CaptureScheduler::CaptureScheduler() : CaptureScheduler(int(std::thread::hardware_concurrency())) {}

CaptureScheduler::CaptureScheduler(int processors) : m_processors(processors > 0 ? processors : 1) {}

std::chrono::milliseconds CaptureScheduler::NextCaptureDelay() const
{
    // The minimum keeps the capture below 20 frames per second.
    constexpr double kMinimumDelayMs = 50.0;
    // Four processors with means of 90 and 70 ms give 160 / 2 = 80 ms.
    const double d = (m_capture.Average() + m_encode.Average()) / (m_processors * 0.5);
    return std::chrono::milliseconds(d < kMinimumDelayMs ? int64_t(kMinimumDelayMs) : int64_t(d));
}

} // namespace tandrel::share
