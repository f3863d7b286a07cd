#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Lets one instance of the support program run per key: the running instance
// holds a small named shared-memory segment, and a named system semaphore
// makes "is it there? then create it" one step across processes. Both names
// are SHA-1 hashes of the key with a suffix. One guard lives on the stack of
// main, on the main thread; it gives the segment up when destroyed.
class RunGuard {
public:
    explicit RunGuard(const QString &key);
    ~RunGuard();

    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;

    // True when this instance now holds the segment and may run; false when
    // another instance holds it or the segment cannot be created.
    bool tryToRun();

    // 40 lower-case hex digits: SHA-1 of the UTF-8 bytes of key, then suffix.
    static QString guardKeyHash(const QString &key, const QString &suffix);

private:
    const QString key;
    const QString memLockKey;
    const QString sharedmemKey;
    QSharedMemory sharedMemory;
    QSystemSemaphore memoryLock;
};
