#include "RunGuard.h"

#include <QCryptographicHash>

namespace {
// Only the segment's existence counts; its bytes are never used.
constexpr int kSegmentSize = 8;
} // namespace

QString RunGuard::guardKeyHash(const QString &key, const QString &suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

RunGuard::RunGuard(const QString &key)
    : key(key), memLockKey(guardKeyHash(key, QStringLiteral("_memLockKey"))),
      sharedmemKey(guardKeyHash(key, QStringLiteral("_sharedmemKey"))), sharedMemory(sharedmemKey),
      memoryLock(memLockKey, 1, QSystemSemaphore::Open)
{
    // An instance that ended without its destructor leaves the segment
    // behind; attaching and detaching once frees it when nobody else is
    // attached, so the leftover does not block this start.
    memoryLock.acquire();
    {
        QSharedMemory leftover(sharedmemKey);
        leftover.attach();
    }
    memoryLock.release();
}

RunGuard::~RunGuard()
{
    memoryLock.acquire();
    if (sharedMemory.isAttached())
        sharedMemory.detach();
    memoryLock.release();
}

bool RunGuard::tryToRun()
{
    if (sharedMemory.isAttached())
        return true;

    memoryLock.acquire();
    const bool otherInstance = sharedMemory.attach();
    if (otherInstance)
        sharedMemory.detach();
    memoryLock.release();
    if (otherInstance)
        return false;

    memoryLock.acquire();
    const bool created = sharedMemory.create(kSegmentSize);
    memoryLock.release();
    if (!created) {
        memoryLock.acquire();
        if (sharedMemory.isAttached())
            sharedMemory.detach();
        memoryLock.release();
        return false;
    }
    return true;
}
