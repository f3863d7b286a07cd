/*
 * Checks the signal and slot classes from base/SigSlot.h: call order, disconnecting from either
 * side, and changes to the connections during an emission. Receivers write their name and the
 * value to a shared Log, so "a1" means that receiver a got 1, and the tests compare the whole
 * sequence. The last test emits from a second thread while receivers connect and die on the first,
 * and counts calls instead.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/SigSlot.h"

namespace {

struct Log {
    std::vector<std::string> calls;
};

class Receiver : public sigslot::has_slots {
public:
    Receiver(std::string name, Log* log) : m_name(std::move(name)), m_log(log) {}
    // The slots use m_name and m_log, which are already destroyed when the base destructor runs,
    // so the receiver has to disconnect here.
    ~Receiver() override { disconnect_all(); }

    void onValue(int value) { m_log->calls.push_back(m_name + std::to_string(value)); }

    void onValueThenLeave(int value)
    {
        onValue(value);
        if (leaveFrom)
            leaveFrom->disconnect(this);
    }

    void onValueThenDelete(int value)
    {
        onValue(value);
        // Destroying the victim runs its disconnect_all in the middle of the emission that called
        // this slot. On later calls the pointer is empty and nothing happens.
        victim.reset();
    }

    // Not owned; null means the receiver stays connected.
    sigslot::signal1<int>* leaveFrom = nullptr;
    std::unique_ptr<Receiver> victim;

private:
    std::string m_name;
    Log* m_log;
};

} // namespace

TEST(SigSlot, EmitsToReceiversInConnectOrderUntilDisconnected)
{
    Log log;
    sigslot::signal1<int> signal;
    Receiver a("a", &log), b("b", &log);
    signal.connect(&a, &Receiver::onValue);
    signal.connect(&b, &Receiver::onValue);
    signal.emit(1);
    signal.disconnect(&a);
    signal(2);
    signal.disconnect_all();
    signal(3);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a1", "b1", "b2"}));
    EXPECT_FALSE(signal.is_connected());
}

TEST(SigSlot, DestroyedReceiversAndSignalsDisconnectThemselves)
{
    Log log;
    sigslot::signal1<int> signal;
    Receiver kept("k", &log);
    signal.connect(&kept, &Receiver::onValue);
    {
        Receiver gone("g", &log);
        signal.connect(&gone, &Receiver::onValue);
        signal(1);
    }
    signal(2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"k1", "g1", "k2"}));

    // The receiver outlives two signals; its destructor must not touch them.
    auto first = std::make_unique<sigslot::signal1<int>>();
    auto second = std::make_unique<sigslot::signal1<int>>();
    auto receiver = std::make_unique<Receiver>("r", &log);
    first->connect(receiver.get(), &Receiver::onValue);
    second->connect(receiver.get(), &Receiver::onValue);
    // The receiver is still connected to both signals here. The dead one has to remove itself from
    // the receiver without disturbing the other connection.
    first.reset();
    (*second)(3);
    second.reset();
    receiver.reset();
    EXPECT_EQ(log.calls.back(), "r3");
}

TEST(SigSlot, SlotMayDisconnectItselfOrDeleteAnotherReceiverWhileEmitting)
{
    Log log;
    sigslot::signal1<int> signal;
    Receiver first("a", &log), leaver("l", &log);
    leaver.leaveFrom = &signal;
    signal.connect(&first, &Receiver::onValue);
    signal.connect(&leaver, &Receiver::onValueThenLeave);

    Receiver killer("k", &log);
    killer.victim = std::make_unique<Receiver>("v", &log);
    // The killer is connected before its victim, so in each emission its turn comes first.
    signal.connect(&killer, &Receiver::onValueThenDelete);
    signal.connect(killer.victim.get(), &Receiver::onValue);

    signal(1); // the victim dies before its turn: it must not be called
    signal(2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a1", "l1", "k1", "a2", "k2"}));
}

namespace {
// The sum is atomic because the slot runs on the emitting thread while the test thread owns the
// object.
class Counter : public sigslot::has_slots {
public:
    ~Counter() override { disconnect_all(); }
    void onValue(int value) { sum += value; }
    std::atomic<long> sum{0};
};
} // namespace

TEST(SigSlot, ReceiversComeAndGoWhileAnotherThreadEmits)
{
    sigslot::signal1<int> signal;
    Counter steady;
    signal.connect(&steady, &Counter::onValue);
    std::atomic<bool> done{false};
    std::atomic<long> emitted{0};
    std::thread emitter([&] {
        while (!done) {
            signal(1);
            ++emitted;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto passing = std::make_unique<Counter>();
        signal.connect(passing.get(), &Counter::onValue);
        // Odd rounds disconnect by hand and even ones leave it to the destructor, so both ways run
        // against the emitter.
        if (i % 2)
            signal.disconnect(passing.get());
    }
    done = true;
    emitter.join();
    // The steady receiver was connected before the first emission and adds 1 for each, so after
    // the join both counts must agree.
    EXPECT_EQ(steady.sum, emitted);
}
