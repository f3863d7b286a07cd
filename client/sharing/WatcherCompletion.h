#pragma once

#include <QFutureWatcher>
#include <QObject>

// The common end of a driver's completion slot: the watcher that finished
// (`sender`, else the member) is disconnected from `owner` and deleted later
// (the slot runs inside its signal); the member is cleared only when it still
// names that watcher, so a newer task's watcher stays.
inline void finishWatcher(QObject *owner, QObject *sender, QFutureWatcher<void> *&member)
{
    auto *done = dynamic_cast<QFutureWatcher<void> *>(sender);
    if (!done)
        done = member;
    if (done) {
        done->disconnect(owner);
        done->deleteLater();
    }
    if (member == done)
        member = nullptr;
}
