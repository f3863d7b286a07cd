#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace kc::testing {

// Runs the calling thread's events until `done` holds or `timeoutMs` passed;
// returns whether `done` held.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace kc::testing
