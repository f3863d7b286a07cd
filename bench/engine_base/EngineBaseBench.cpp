// Latency of the engine's task layer: how long a task posted to an idle thread
// waits before it runs, and how long a blocked waiter takes to wake after
// Signal. Prints min, median and p99 in microseconds.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/Thread.h"
#include "base/Time.h"
#include "base/WaitableEvent.h"

using namespace tandrel::base;

namespace {

constexpr int kDefaultSamples = 10000;
// A pause between samples so that each one meets an idle, blocked thread
// rather than one still spinning down from the previous sample.
constexpr auto kIdlePause = std::chrono::microseconds(200);

void report(const char* what, std::vector<int64_t> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
    printf("%-28s samples %zu  min %5lld us  median %5lld us  p99 %5lld us\n", what, samples.size(),
           static_cast<long long>(samples.front()), static_cast<long long>(at(0.5)),
           static_cast<long long>(at(0.99)));
}

std::vector<int64_t> postToRun(int count)
{
    Thread thread("BenchPost");
    thread.Start();
    WaitableEvent ran;
    std::vector<int64_t> samples;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kIdlePause);
        std::atomic<int64_t> startedAt{0};
        const int64_t postedAt = TimeTicks::Now();
        thread.PostTask([&] {
            startedAt = TimeTicks::Now();
            ran.Signal();
        });
        ran.Wait();
        samples.push_back(startedAt - postedAt);
    }
    return samples;
}

std::vector<int64_t> signalToWake(int count)
{
    WaitableEvent go, back;
    std::atomic<int64_t> signalledAt{0};
    std::vector<int64_t> samples;
    std::thread waiter([&] {
        for (int i = 0; i < count; ++i) {
            go.Wait();
            samples.push_back(TimeTicks::Now() - signalledAt);
            back.Signal();
        }
    });
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kIdlePause);
        signalledAt = TimeTicks::Now();
        go.Signal();
        back.Wait();
    }
    waiter.join();
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultSamples;
    report("post to run (idle thread)", postToRun(count));
    report("signal to wake (blocked)", signalToWake(count));
    return 0;
}
