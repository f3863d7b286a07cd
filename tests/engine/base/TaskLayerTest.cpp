/*
 * Tests the threading classes under base: the task thread, the event, the repeating timer, the
 * tracker that cancels tasks, and reference counting. The thread tests post closures that record
 * what ran, then wait on an event before reading the record. Where a test needs work to be queued
 * at a known moment, a Gate holds the thread inside one task until the test opens it. Lower time
 * bounds are exact, while upper ones are generous, so a slow machine doesn't fail the tests.
 */
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/CancelableTaskTracker.h"
#include "base/RefCounted.h"
#include "base/RepeatingTimer.h"
#include "base/Thread.h"
#include "base/Time.h"
#include "base/WaitableEvent.h"

using namespace tandrel::base;
using namespace std::chrono_literals;

namespace {

// Bound for every wait on something that should happen promptly; generous so
// that a loaded machine or ThreadSanitizer does not make the tests flaky.
constexpr auto kPatience = 10s;

// Posts a task and waits until the thread has run everything queued before it.
void drain(Thread& thread)
{
    WaitableEvent done;
    ASSERT_TRUE(thread.PostTask([&] { done.Signal(); }));
    ASSERT_TRUE(done.TimedWait(kPatience));
}

// Waits, after `delay`, until the thread has run everything due before then.
void drainAfter(Thread& thread, std::chrono::microseconds delay)
{
    // Delayed tasks run by due time and then by posting order, so this signal comes after the
    // tasks that were posted earlier and fall due no later.
    WaitableEvent done;
    ASSERT_TRUE(thread.PostDelayedTask([&] { done.Signal(); }, delay));
    ASSERT_TRUE(done.TimedWait(kPatience));
}

// Holds the thread inside one task until opened, so that work piles up.
class Gate {
public:
    // Returns only when the thread is inside the blocking task, so whatever is posted next stays
    // queued until open(). The task uses this object's events, so the gate has to outlive it.
    void block(Thread& thread)
    {
        ASSERT_TRUE(thread.PostTask([this] {
            m_entered.Signal();
            m_open.Wait();
        }));
        ASSERT_TRUE(m_entered.TimedWait(kPatience));
    }
    // The event keeps its signal until a wait takes it, so opening works even if the task has not
    // reached its wait yet.
    void open() { m_open.Signal(); }

private:
    WaitableEvent m_entered;
    WaitableEvent m_open;
};

} // namespace

TEST(Thread, RunsTasksInPostingOrderOnItsOwnThread)
{
    Thread thread("RESTAPIImplThread-with-a-long-name");
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    // A second start on a running thread is refused and leaves the first one running.
    EXPECT_FALSE(thread.Start());

    std::vector<int> order;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(thread.PostTask([&order, i] { order.push_back(i); }));

    char osName[32] = {};
    bool onThread = false;
    WaitableEvent done;
    thread.PostTask([&] {
        pthread_getname_np(pthread_self(), osName, sizeof(osName));
        onThread = thread.BelongsToCurrentThread() && Thread::Current() == &thread;
        done.Signal();
    });
    // The thread wrote order, osName and onThread before it signalled, so they can be read here
    // once the wait has returned.
    ASSERT_TRUE(done.TimedWait(kPatience));

    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_TRUE(onThread);
    EXPECT_FALSE(thread.BelongsToCurrentThread());
    // Linux limits a thread name to 15 characters and a NUL, so the system sees the first 15 while
    // name() keeps the full text.
    EXPECT_STREQ(osName, "RESTAPIImplThre");
    EXPECT_EQ(thread.name(), "RESTAPIImplThread-with-a-long-name");
}

TEST(Thread, KeepsEachPostersOrderWhenManyThreadsPost)
{
    constexpr int kPosters = 8;
    constexpr int kTasks = 2000;
    Thread thread("Target");
    ASSERT_TRUE(thread.Start());

    std::vector<std::vector<int>> seen(kPosters); // touched only on `thread`
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i)
                thread.PostTask([&seen, p, i] { seen[p].push_back(i); });
        });
    }
    for (auto& poster : posters)
        poster.join();
    // The posters are joined first, so the drain task is queued behind all 8 * 2000 tasks, and
    // seen can then be read from this thread.
    drain(thread);

    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kTasks)) << "poster " << p;
        // Only the order within one poster is promised; how the posters' tasks mix is left open.
        for (int i = 0; i < kTasks; ++i)
            ASSERT_EQ(seen[p][i], i) << "poster " << p;
    }
}

TEST(Thread, RunsDelayedTasksAtTheirTimeByDueTimeThenPostingOrder)
{
    Thread thread("Delayed");
    ASSERT_TRUE(thread.Start());

    struct Run {
        char name;
        int64_t at;
    };
    std::vector<Run> runs;
    const int64_t start = TimeTicks::Now();
    // Returns a task that notes its name and the time at which it runs, not the time at which it
    // was posted.
    auto record = [&](char name) { return [&runs, name] { runs.push_back({name, TimeTicks::Now()}); }; };

    thread.PostDelayedTask(record('A'), 60ms);
    thread.PostDelayedTask(record('B'), 20ms);
    thread.PostDelayedTask(record('C'), 20ms);
    thread.PostTask(record('D'));
    drainAfter(thread, 80ms);

    ASSERT_EQ(runs.size(), 4u);
    // D has no delay and goes first. B and C are both given 20 ms and keep their posting order,
    // and A comes last although it was posted first. The times below are in microseconds.
    EXPECT_EQ(std::string({runs[0].name, runs[1].name, runs[2].name, runs[3].name}), "DBCA");
    EXPECT_GE(runs[1].at - start, 20000);
    EXPECT_GE(runs[2].at - start, 20000);
    EXPECT_GE(runs[3].at - start, 60000);
}

TEST(Thread, StopRunsPostedTasksDropsDelayedOnesAndRefusesNewWork)
{
    Thread thread("Stopping");
    ASSERT_TRUE(thread.Start());

    Gate gate;
    // With the thread held, the tasks posted below are still waiting when Stop begins, so the test
    // covers the draining of a real queue.
    gate.block(thread);
    int ran = 0;
    bool postedDuringDrain = true;
    for (int i = 0; i < 100; ++i)
        thread.PostTask([&] { ++ran; });
    // This task is accepted before the stop but runs during it, so its own post must be refused.
    // The flag starts as true, so a task that never ran would fail the test as well.
    thread.PostTask([&] { postedDuringDrain = thread.PostTask([] {}); });

    auto canary = std::make_shared<int>(0);
    std::weak_ptr<int> watch = canary;
    bool delayedRan = false;
    thread.PostDelayedTask([&delayedRan, canary] { delayedRan = true; }, 1h);
    // From here the delayed task holds the only reference, so the weak pointer expires exactly
    // when that task is destroyed.
    canary.reset();

    // Stop waits for the queue to run out, which cannot happen while the gate is closed, so
    // another thread has to open it.
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms); // let Stop begin while the gate holds
        gate.open();
    });
    thread.Stop();
    opener.join();

    EXPECT_EQ(ran, 100);
    EXPECT_FALSE(postedDuringDrain);
    EXPECT_FALSE(delayedRan);
    EXPECT_TRUE(watch.expired()) << "a dropped delayed task must be destroyed";
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.PostTask([] {}));
    EXPECT_FALSE(thread.PostDelayedTask([] {}, 1ms));
    thread.Stop(); // twice is harmless

    ASSERT_TRUE(thread.Start()) << "a stopped thread starts again";
    // Start returning true is not enough; the drain shows that the new loop really runs tasks.
    drain(thread);
}

TEST(Thread, StopWhileTheLoopWaitsForADelayedTask)
{
    // The loop sleeps until the delayed task's time; Stop() from here drops
    // that task while the loop still waits on its deadline (AddressSanitizer
    // saw the loop read the dropped task's time).
    for (int round = 0; round < 20; ++round) {
        Thread thread("WaitingStop");
        ASSERT_TRUE(thread.Start());
        thread.PostDelayedTask([] {}, 1h);
        // Once this returns, the loop has been running and has nothing left but the task due in an
        // hour. The rounds repeat the race between its wait and the stop.
        drain(thread);
        thread.Stop();
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(Thread, StopFromItsOwnTaskEndsTheLoopWithoutDeadlock)
{
    // Held by pointer so that the test can choose when the destructor runs.
    auto thread = std::make_unique<Thread>("SelfStop");
    ASSERT_TRUE(thread->Start());
    WaitableEvent done;
    bool postAfterStop = true;
    bool laterRan = false;
    Gate gate;
    // Both tasks below have to be queued before the first of them calls Stop, or the second would
    // be refused.
    gate.block(*thread);
    thread->PostTask([&] {
        // A thread cannot join itself, so a stop from its own task has to return at once, and so
        // does the repeated one.
        thread->Stop();
        thread->Stop();
        postAfterStop = thread->PostTask([] {});
        done.Signal();
    });
    thread->PostTask([&] { laterRan = true; }); // posted before the stop: still runs
    gate.open();
    ASSERT_TRUE(done.TimedWait(kPatience));
    thread.reset(); // joins from outside
    // Read only after the reset has joined the thread, because laterRan is written after done was
    // signalled.
    EXPECT_FALSE(postAfterStop);
    EXPECT_TRUE(laterRan);
}

TEST(WaitableEvent, WakesABlockedWaiterAtOnceAndResetsItself)
{
    WaitableEvent event;
    std::atomic<int64_t> wokeAt{0};
    WaitableEvent waiting;
    std::thread waiter([&] {
        waiting.Signal();
        event.Wait();
        wokeAt = TimeTicks::Now();
    });
    ASSERT_TRUE(waiting.TimedWait(kPatience));
    std::this_thread::sleep_for(50ms); // let the waiter block in Wait
    // Taken before the signal, so the measured time includes the whole wake-up.
    const int64_t signalledAt = TimeTicks::Now();
    event.Signal();
    waiter.join();
    // Polling every 100 ms would show up here; a condition wake takes micro-
    // seconds. 50 ms leaves room for a loaded machine.
    EXPECT_LT(wokeAt - signalledAt, 50000);

    EXPECT_FALSE(event.IsSignaled()) << "the wait consumed the signal";
    event.Signal();
    event.Signal(); // signals do not count up
    // Asking is also a way of consuming: the first call takes the one stored signal, although
    // Signal ran twice, and the second finds nothing.
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_FALSE(event.IsSignaled());

    const int64_t before = TimeTicks::Now();
    EXPECT_FALSE(event.TimedWait(30ms));
    EXPECT_GE(TimeTicks::Now() - before, 30000);
    event.Signal();
    // A signal that is already there is taken even with no time to wait.
    EXPECT_TRUE(event.TimedWait(0us));
}

TEST(RepeatingTimer, RepeatsOnItsThreadUntilStopped)
{
    Thread thread("Timer");
    ASSERT_TRUE(thread.Start());
    RepeatingTimer timer;
    std::atomic<int> runs{0};
    std::atomic<bool> onThread{true};
    WaitableEvent fifth;
    timer.Start(&thread, 2ms, [&] {
        // One run on a wrong thread turns the flag false for good.
        onThread = onThread && thread.BelongsToCurrentThread();
        if (++runs == 5)
            fifth.Signal();
    });
    EXPECT_TRUE(timer.IsRunning());
    ASSERT_TRUE(fifth.TimedWait(kPatience));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    const int atStop = runs;
    drainAfter(thread, 20ms); // ten intervals
    EXPECT_EQ(runs, atStop);
    // The timer goes on between the fifth run and the stop, so the count may be higher than 5.
    EXPECT_GE(atStop, 5);
    EXPECT_TRUE(onThread);
}

TEST(RepeatingTimer, AQueuedRunDoesNotHappenAfterStopOrDestruction)
{
    Thread thread("Timer");
    ASSERT_TRUE(thread.Start());
    std::atomic<int> runs{0};

    // The first run falls due while the thread is held, so it is queued when
    // the timer stops.
    RepeatingTimer stopped;
    auto destroyed = std::make_unique<RepeatingTimer>();
    Gate gate;
    gate.block(thread);
    stopped.Start(&thread, 1ms, [&] { ++runs; });
    destroyed->Start(&thread, 1ms, [&] { ++runs; });
    // Ten times the interval, so both timers have fallen due by the time they are stopped.
    std::this_thread::sleep_for(10ms);
    stopped.Stop();
    destroyed.reset();
    gate.open();
    // Gives the thread time to reach the queued runs, and a timer that was still alive time to run
    // again.
    drainAfter(thread, 10ms);
    EXPECT_EQ(runs, 0);
}

TEST(RepeatingTimer, StopsFromItsOwnTask)
{
    Thread thread("Timer");
    ASSERT_TRUE(thread.Start());
    RepeatingTimer timer;
    // A plain int will do: the timer's thread changes it, and the test reads it only after that
    // thread has signalled through the drain.
    int runs = 0;
    WaitableEvent third;
    timer.Start(&thread, 1ms, [&] {
        if (++runs == 3) {
            timer.Stop();
            third.Signal();
        }
    });
    ASSERT_TRUE(third.TimedWait(kPatience));
    drainAfter(thread, 10ms);
    EXPECT_EQ(runs, 3);
}

TEST(CancelableTaskTracker, CancelledTasksNeverRun)
{
    Thread thread("Tracker");
    ASSERT_TRUE(thread.Start());
    std::vector<int> ran;

    // Declared outside the block because its task is still waiting on it when the tracker is
    // destroyed.
    Gate held;
    {
        CancelableTaskTracker tracker;
        Gate gate;
        gate.block(thread);
        const auto first = tracker.PostTask(&thread, [&] { ran.push_back(1); });
        const auto second = tracker.PostTask(&thread, [&] { ran.push_back(2); });
        const auto third = tracker.PostTask(&thread, [&] { ran.push_back(3); });
        EXPECT_NE(first, CancelableTaskTracker::kInvalidTaskId);
        EXPECT_NE(first, second);
        EXPECT_TRUE(tracker.TryCancel(second));
        // The first call already removed the task, so there is nothing left to cancel.
        EXPECT_FALSE(tracker.TryCancel(second));
        EXPECT_TRUE(tracker.HasTrackedTasks());
        gate.open();
        drain(thread);
        EXPECT_EQ(ran, (std::vector<int>{1, 3}));
        EXPECT_FALSE(tracker.HasTrackedTasks());
        EXPECT_FALSE(tracker.TryCancel(third)) << "a task that ran cannot be cancelled";

        held.block(thread);
        tracker.PostTask(&thread, [&] { ran.push_back(4); });
        tracker.TryCancelAll();
        // The tracker forgets the task at once, although the thread is still held and has not come
        // to it.
        EXPECT_FALSE(tracker.HasTrackedTasks());
        tracker.PostTask(&thread, [&] { ran.push_back(5); });
    } // the tracker dies with task 5 still queued
    held.open();
    // Stop runs what is still queued before it ends, so tasks 4 and 5 had their chance; the
    // unchanged list shows that they were skipped.
    thread.Stop();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));

    CancelableTaskTracker tracker;
    // The thread has stopped and refuses the post, so the tracker returns the invalid id and
    // tracks nothing.
    EXPECT_EQ(tracker.PostTask(&thread, [] {}), CancelableTaskTracker::kInvalidTaskId);
    EXPECT_FALSE(tracker.HasTrackedTasks());
}

namespace {
// Counts its destructions in a counter outside the object, which can still be read after the
// object is gone.
struct Payload : RefCountedThreadSafe<Payload> {
    explicit Payload(std::atomic<int>* deaths) : deaths(deaths) {}
    ~Payload() { ++*deaths; }
    std::atomic<int>* deaths;
};
} // namespace

TEST(RefCounted, LastReleaseOnAnyThreadDeletesOnce)
{
    std::atomic<int> deaths{0};
    {
        scoped_refptr<Payload> payload = MakeRefCounted<Payload>(&deaths);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Capturing by value gives each thread a reference of its own, so the object stays
            // alive whichever thread finishes first.
            threads.emplace_back([payload] {
                for (int i = 0; i < 10000; ++i) {
                    scoped_refptr<Payload> copy = payload;
                    // The move hands the reference over instead of adding one, so each round takes
                    // one reference and drops one.
                    scoped_refptr<Payload> moved = std::move(copy);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        // After the joins the threads' references are gone and only this one remains. The closing
        // brace drops it, which must destroy the object exactly once.
        EXPECT_TRUE(payload->HasOneRef());
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}
