#pragma once

#include <cstdint>

namespace tandrel::base {

// Wall clock: microseconds since the Unix epoch. Jumps when the clock is set.
struct Time {
    static int64_t Now();
};

// Monotonic clock in microseconds, for intervals and deadlines.
struct TimeTicks {
    static int64_t Now();
};

} // namespace tandrel::base
