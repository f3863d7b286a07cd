#pragma once

// The paused time of a capture stage and its delivery rate net of it.
// Pause and Resume on the controller's thread; Rate on any thread.

#include "base/CancelableTaskTracker.h"
#include "base/Time.h"
#include "share/ScreenCapture.h"
#include "share/ShareLog.h"

#include <atomic>
#include <cstdint>

namespace tandrel::share {

class PauseClock {
public:
    void Start()
    {
        m_startUs = base::Time::Now();
        m_pausedMs = 0;
    }
    void Pause() { m_pauseStartUs = base::Time::Now(); }
    void Resume()
    {
        const double ms = double(base::Time::Now() - m_pauseStartUs) / 1000.0;
        m_pausedMs = m_pausedMs + ms;
        SHARE_LOG(base::LOG_DEBUG, "Capture Task Resume [Paused for duration: %.2fd ms", ms);
    }
    // The pause and resume a stage does under its lock: `running` follows,
    // the paused time is counted and a pause cancels the stage's pending tasks.
    void Switch(bool pause, bool& running, base::CancelableTaskTracker& pending)
    {
        if (pause) {
            running = false;
            Pause();
            pending.TryCancelAll();
        } else {
            Resume();
            running = true;
        }
    }
    // Deliveries per second since Start, paused time left out; 0 before a whole ms.
    double Rate(uint32_t delivered) const
    {
        const int64_t elapsed = MillisSince(m_startUs) - int64_t(m_pausedMs.load());
        return elapsed > 0 ? double(delivered) * 1000.0 / double(elapsed) : 0.0;
    }

private:
    std::atomic<int64_t> m_startUs{base::Time::Now()};
    int64_t m_pauseStartUs = 0;
    std::atomic<double> m_pausedMs{0};
};

} // namespace tandrel::share
