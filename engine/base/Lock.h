/*
 * AutoLock acquires the Lock it refers to when constructed and releases it when destroyed, so the
 * Lock must outlive it.
 */
#pragma once

#include <mutex>

namespace tandrel::base {

// A plain non-recursive mutex.
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Acquire() { m_mutex.lock(); }
    void Release() { m_mutex.unlock(); }
    // Never blocks; call Release only after true.
    bool Try() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

// Holds a Lock for its scope.
class AutoLock {
public:
    explicit AutoLock(Lock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~AutoLock() { m_lock.Release(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Lock& m_lock;
};

} // namespace tandrel::base
