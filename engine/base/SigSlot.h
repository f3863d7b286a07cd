#pragma once

// One-argument signals and slots, multi-threaded: each signal has its own
// mutex, held while it emits, so a receiver destroyed on another thread waits
// until a running emission has finished with it. Slots run on the emitting
// thread. A slot may disconnect itself (or delete its receiver) while the
// signal emits.
//
// A receiver derives from sigslot::has_slots; its destructor disconnects it
// from every signal. A signal destroyed first disconnects itself from its
// receivers. When a derived receiver is destroyed while another thread may
// emit, it should call disconnect_all() in its own destructor, because the
// has_slots base is destroyed after the derived members.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sigslot {

class has_slots;

namespace detail {

// The side of a signal that a receiver sees. Lock order: the signal's mutex,
// then the receiver's; a receiver only ever try-locks a signal while holding
// its own mutex, and backs off when that fails.
class signal_base {
public:
    virtual ~signal_base() = default;
    // Called with the receiver's mutex held and this signal's mutex owned by
    // the calling thread (taken with try_lock).
    virtual void slot_gone(has_slots* receiver) = 0;
    virtual bool try_lock() = 0;
    virtual void unlock() = 0;
};

} // namespace detail

class has_slots {
public:
    has_slots() = default;
    has_slots(const has_slots&) = delete;
    has_slots& operator=(const has_slots&) = delete;
    virtual ~has_slots() { disconnect_all(); }

    // Disconnects this receiver from every signal. Waits for emissions of
    // those signals running on other threads to finish.
    void disconnect_all()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_senders.empty()) {
            detail::signal_base* sender = *m_senders.begin();
            if (!sender->try_lock()) {
                // The signal is emitting on another thread or is being
                // destroyed and waits for our mutex: let it go on.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
                continue;
            }
            sender->slot_gone(this);
            m_senders.erase(sender);
            sender->unlock();
        }
    }

private:
    template <class Arg>
    friend class signal1;

    // Both called by a signal that holds its own mutex.
    void signal_connect(detail::signal_base* sender)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_senders.insert(sender);
    }
    void signal_disconnect(detail::signal_base* sender)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_senders.erase(sender);
    }

    std::mutex m_mutex;
    std::set<detail::signal_base*> m_senders;
};

template <class Arg>
class signal1 final : public detail::signal_base {
public:
    signal1() = default;
    signal1(const signal1&) = delete;
    signal1& operator=(const signal1&) = delete;
    ~signal1() override { disconnect_all(); }

    // Connecting the same method of the same object twice calls it twice.
    template <class Dest>
    void connect(Dest* obj, void (Dest::*method)(Arg))
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto connection = std::make_shared<Connection>();
        connection->receiver = obj;
        connection->call = [obj, method](Arg arg) { (obj->*method)(arg); };
        m_connections.push_back(std::move(connection));
        static_cast<has_slots*>(obj)->signal_connect(this);
    }

    void disconnect(has_slots* receiver)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (remove(receiver))
            receiver->signal_disconnect(this);
    }

    void disconnect_all()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::set<has_slots*> receivers;
        for (auto& connection : m_connections) {
            connection->connected = false;
            receivers.insert(connection->receiver);
        }
        m_connections.clear();
        for (has_slots* receiver : receivers)
            receiver->signal_disconnect(this);
    }

    bool is_connected() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return !m_connections.empty();
    }

    void emit(Arg arg)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A slot may change the list; walk a copy and skip what it removed.
        const std::vector<std::shared_ptr<Connection>> snapshot = m_connections;
        for (const auto& connection : snapshot) {
            if (connection->connected)
                connection->call(arg);
        }
    }

    void operator()(Arg arg) { emit(arg); }

private:
    struct Connection {
        has_slots* receiver = nullptr;
        std::function<void(Arg)> call;
        bool connected = true; // guarded by the signal's mutex
    };

    // With m_mutex held. True if the receiver had a connection.
    bool remove(has_slots* receiver)
    {
        const auto gone = std::stable_partition(m_connections.begin(), m_connections.end(),
            [receiver](const std::shared_ptr<Connection>& c) { return c->receiver != receiver; });
        if (gone == m_connections.end())
            return false;
        for (auto it = gone; it != m_connections.end(); ++it)
            (*it)->connected = false;
        m_connections.erase(gone, m_connections.end());
        return true;
    }

    void slot_gone(has_slots* receiver) override { remove(receiver); }
    bool try_lock() override { return m_mutex.try_lock(); }
    void unlock() override { m_mutex.unlock(); }

    // Recursive: a slot may disconnect or connect on the signal that calls it.
    mutable std::recursive_mutex m_mutex;
    std::vector<std::shared_ptr<Connection>> m_connections;
};

} // namespace sigslot
