#pragma once

#include <QFutureWatcher>
#include <QLibrary>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

// What the share and viewer bindings have in common.

// Runs `task` on QThreadPool::globalInstance() and returns a new watcher
// (no parent) whose finished() reaches `slot` of `receiver`; the receiver
// reads the result from the watcher.
template <class R, class Task>
QFutureWatcher<R> *startPoolTaskWithResult(QObject *receiver, const char *slot, Task task)
{
    auto *watcher = new QFutureWatcher<R>();
    if (receiver)
        QObject::connect(watcher, SIGNAL(finished()), receiver, slot);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    return watcher;
}

// Runs `task` on QThreadPool::globalInstance() and returns a new watcher
// (no parent) whose finished() reaches `slot` of `receiver`. The connection
// exists before the task starts, so a task that ends at once still reports.
// GUI thread; the receiver deletes the watcher in its slot.
template <class Task>
QFutureWatcher<void> *startPoolTask(QObject *receiver, const char *slot, Task task)
{
    return startPoolTaskWithResult<void>(receiver, slot, std::move(task));
}

// Resolves export `name` of `library` into a pointer typed from the engine's header.
template <class F>
void resolveEntry(QLibrary &library, F &pointer, const char *name)
{
    pointer = reinterpret_cast<F>(library.resolve(name));
}
