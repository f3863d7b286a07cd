/*
 * Holds a mutex for a scope and logs the entry and the time spent. The members initialise in
 * declaration order, so the clock starts after the lock is taken and the wait for it isn't
 * counted.
 */
#include "media/FunctionTrace.h"

#include "base/Logging.h"

#include <pthread.h>

#include <cmath>

namespace tandrel::media {

namespace {
constexpr const char kSourceFile[] = "screen_share_interface";
} // namespace

FunctionTrace::FunctionTrace(const char* name, std::mutex& lock, int level)
    : m_name(name), m_hold(lock), m_level(level), m_start(std::chrono::steady_clock::now())
{
    base::LogPrintf(m_level, kSourceFile, "FunctionTrace", __LINE__, "Function [%s] Thread ID : %.0f", m_name,
                    static_cast<double>(static_cast<uint64_t>(pthread_self())));
}

FunctionTrace::~FunctionTrace()
{
    // Unlocked by hand, because m_hold's own destructor would run only after the logging below.
    m_hold.unlock();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    base::LogPrintf(m_level, kSourceFile, "~FunctionTrace", __LINE__, "Function [%s] Execution Duration :%6.2f ms",
                    m_name, std::ceil(ms));
}

} // namespace tandrel::media
