/*
 * Turns the facade's callbacks into lists a test can wait on. The callbacks append under one mutex
 * and wake the waiters, which look through everything recorded so far, so an event that arrives
 * before the wait begins still counts. The callbacks and the configuration's log function hold a
 * reference to the FacadeEvents object, which must outlive the facade's use of them. State that no
 * callback reports is polled instead.
 */
#pragma once

// What the facade's call tests share: the events its callbacks report and a
// configuration that trusts the test CA and keeps the stack's log.

#include "PjsuaFacade.h"
#include "TestCertificates.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FacadeEvents {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PjsuaCallState> states;
    std::vector<PjsuaMediaStatus> media;
    std::vector<int> iceErrors;
    std::vector<std::string> log;

    // `done` runs with `lock` held, so it may read the lists directly but must not call logHas()
    // or another wait, which would lock the same mutex again. Returns the last result of `done`,
    // false after a timeout.
    template <typename Done> bool waitFor(int ms, Done done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(ms), done);
    }
    bool waitState(PjsuaCallState state, int ms)
    {
        // Searches the whole history, so a state the call has since left still satisfies the wait.
        return waitFor(ms, [&] { return std::find(states.begin(), states.end(), state) != states.end(); });
    }
    bool waitIceError(int ms)
    {
        return waitFor(ms, [&] { return !iceErrors.empty(); });
    }
    bool logHas(const std::string &text)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string &line) { return line.find(text) != std::string::npos; });
    }
};

// Call ids are not recorded: events of several calls end up in the same lists in order of arrival.
inline PjsuaCallbacks callbacksFor(FacadeEvents &events)
{
    PjsuaCallbacks callbacks;
    callbacks.onCallState = [&events](int, PjsuaCallState state, int) {
        std::lock_guard<std::mutex> guard(events.lock);
        events.states.push_back(state);
        events.changed.notify_all();
    };
    callbacks.onCallMediaState = [&events](int, PjsuaMediaStatus status) {
        std::lock_guard<std::mutex> guard(events.lock);
        events.media.push_back(status);
        events.changed.notify_all();
    };
    callbacks.onIceTransportError = [&events](int status) {
        std::lock_guard<std::mutex> guard(events.lock);
        events.iceErrors.push_back(status);
        events.changed.notify_all();
    };
    return callbacks;
}

// KC_AUDIO_LOG=1 prints the stack's log while a test runs.
inline PjsuaConfig configFor(FacadeEvents &events,
                             const std::string &caFile = kc::testing::TestCertificates::instance().caFile())
{
    PjsuaConfig config;
    config.userAgent = "test";
    config.identityUser = "4711";
    config.caFile = caFile;
    config.log = [&events](int, const std::string &text) {
        // The variable only has to exist; even the value 0 turns printing on. Printing precedes
        // the lock, so slow output does not hold up waiters.
        if (std::getenv("KC_AUDIO_LOG"))
            std::cerr << text << "\n";
        std::lock_guard<std::mutex> guard(events.lock);
        events.log.push_back(text);
        events.changed.notify_all();
    };
    return config;
}

// Polls `done` until it holds or `timeoutMs` passed (for state that no
// callback reports, such as what a device played).
template <typename Done> bool pollUntil(Done done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    // No lock is held, so `done` must do its own locking.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
