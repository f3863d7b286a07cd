/*
 * Keeps the process-wide table that turns a handle into its record and its mutex, and writes the
 * trace and refusal lines of the REST exports. RestFrame first asks for the mutex, locks it
 * through FunctionRESTAPITrace, and then looks for the record, so a call that waited behind a
 * release finds none. Records come and go with their handles, while mutexes stay for good. The
 * registry's own mutex is held just for the map access and not while a handle's mutex is being
 * waited for.
 */
#include "rest/RestFrame.h"

#include "base/Time.h"
#include "rest/RestLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

// Both maps are shared by every caller thread; one registry lock, held only
// for lookups, insertions and removals, keeps them consistent.
struct Registry {
    std::mutex mutex;
    std::map<RestHandle, std::shared_ptr<RestHandleInfo>> records;
    std::map<RestHandle, std::unique_ptr<std::mutex>> locks;
};

Registry& theRegistry()
{
    static Registry* registry = new Registry(); // outlives every static destructor
    return *registry;
}

unsigned lowBits(RestHandle handle)
{
    // The log format takes a 32-bit value, so 0x7F1234567890 is reported as 0x34567890.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFFu);
}

} // namespace

namespace registry {

std::mutex* lockFor(RestHandle handle)
{
    Registry& r = theRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.locks.find(handle);
    // The raw pointer is used after the registry lock is dropped, which works because entries in
    // `locks` are not erased.
    return it == r.locks.end() ? nullptr : it->second.get();
}

std::shared_ptr<RestHandleInfo> find(RestHandle handle)
{
    Registry& r = theRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.records.find(handle);
    // The copy is made under the registry lock, so the caller's record survives a remove() that
    // follows.
    return it == r.records.end() ? nullptr : it->second;
}

void add(RestHandle handle, std::shared_ptr<RestHandleInfo> info)
{
    Registry& r = theRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Overwrites on purpose: a new Conference can be allocated at the address of a released one.
    r.records[handle] = std::move(info);
    // An existing mutex is kept for a reused address, since another thread may still hold it or
    // wait on it.
    auto& lock = r.locks[handle];
    if (!lock)
        lock = std::make_unique<std::mutex>();
}

std::shared_ptr<RestHandleInfo> remove(RestHandle handle)
{
    Registry& r = theRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.records.find(handle);
    if (it == r.records.end())
        return nullptr;
    // Moved out before the erase, so the record is handed to the caller instead of being destroyed
    // under the registry lock.
    auto info = std::move(it->second);
    r.records.erase(it);
    return info;
}

} // namespace registry

FunctionRESTAPITrace::FunctionRESTAPITrace(std::mutex* lock, const char* function, int level)
    : m_lock(lock), m_function(function), m_level(level)
{
    // Locked before the entry line and the start time, so the reported duration leaves out the
    // wait for the lock.
    if (m_lock)
        m_lock->lock();
    // A float holds whole numbers exactly up to 16777216, so thread ids up to there print
    // unchanged.
    const float threadId = static_cast<float>(syscall(SYS_gettid));
    LogPrintf(m_level, __FILE__, "FunctionRESTAPITrace", __LINE__, "Function [%s] Thread ID : %.0f", m_function,
              static_cast<double>(threadId));
    m_start = Time::Now();
}

FunctionRESTAPITrace::~FunctionRESTAPITrace()
{
    // Unlocked before the duration line is written, so the next caller does not wait for the
    // logging.
    if (m_lock)
        m_lock->unlock();
    // In microseconds; a zero or negative difference is printed as 0.00.
    const int64_t elapsed = Time::Now() - m_start;
    // Whole milliseconds rounded up: 1 microsecond prints "  1.00".
    const int64_t ms = elapsed > 0 ? (elapsed + 999) / 1000 : 0;
    LogPrintf(m_level, __FILE__, "~FunctionRESTAPITrace", __LINE__, "Function [%s] Execution Duration :%6.2f ms",
              m_function, static_cast<double>(ms));
}

void LogInvalidHandle(const char* function, RestHandle handle)
{
    LogPrintf(LOG_ERROR, __FILE__, function, __LINE__, "Invalid Handle [0x%X]", lowBits(handle));
}

void LogInvalidState(const char* function, int state)
{
    LogPrintf(LOG_ERROR, __FILE__, function, __LINE__, "Invalid State [%d]", state);
}

bool StateAccepted(StateClass stateClass, int state)
{
    // kRestHandleNew matches no class, so a handle still being set up is refused everywhere.
    switch (stateClass) {
    case StateClass::A:
        return state == kRestHandleReady || state == kRestHandleMeetingStarted;
    case StateClass::B:
        return state == kRestHandleMeetingStarted;
    case StateClass::C:
        return state == kRestHandleReady;
    }
    return false;
}

} // namespace tandrel::rest
