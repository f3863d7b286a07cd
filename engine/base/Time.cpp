/*
 * Reads two standard clocks as integer microsecond counts, dropping any finer fraction.
 */
#include "base/Time.h"

#include <chrono>

namespace tandrel::base {

int64_t Time::Now()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t TimeTicks::Now()
{
    using namespace std::chrono;
    // This clock's epoch is unspecified, so only differences between its readings mean anything.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace tandrel::base
