#pragma once

// Turns the recent cost of capturing and encoding a frame into the delay
// before the next capture (adaptive pacing). Any thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tandrel::share {

// The mean of the last `window` samples (whole ms); 0 without samples.
class RunningAverage {
public:
    explicit RunningAverage(size_t window) : m_window(window) {}
    void Record(int64_t value);
    double Average() const;

private:
    const size_t m_window;
    mutable std::mutex m_lock;
    std::deque<int64_t> m_samples;
    int64_t m_sum = 0;
};

class CaptureScheduler {
public:
    CaptureScheduler();
    // For tests: a fixed processor count.
    explicit CaptureScheduler(int processors);

    void RecordCaptureTime(std::chrono::milliseconds duration) { m_capture.Record(duration.count()); }
    void RecordEncodeTime(std::chrono::milliseconds duration) { m_encode.Record(duration.count()); }
    // (capture + encode average) / (processors / 2), at least 50 ms, truncated.
    std::chrono::milliseconds NextCaptureDelay() const;

private:
    int m_processors;
    RunningAverage m_capture{3};
    RunningAverage m_encode{3};
};

} // namespace tandrel::share
