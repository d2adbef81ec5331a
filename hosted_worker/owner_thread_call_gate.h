#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class QObject;

namespace qvx {

// Admits calls from foreign threads onto the thread of one owner object, refuses them once closed, and runs
// a drained action exactly once when the gate is closed and no admitted call is left. It never posts
// anything itself: callers admit, commit the dispatch once the call ran or was posted, and release.
class Owner_thread_call_gate {
public:
    struct Counters {
        std::int32_t admitted_calls = 0;
        std::int32_t undispatched_calls = 0;
    };

    Owner_thread_call_gate(QObject& owner, std::function<void()> drained_action);
    ~Owner_thread_call_gate();
    Owner_thread_call_gate(const Owner_thread_call_gate&) = delete;
    Owner_thread_call_gate& operator=(const Owner_thread_call_gate&) = delete;

    // The owner, or null when the gate is closed (then nothing is counted and no release may follow).
    QObject* admit();
    void commit_dispatch();
    void release(bool dispatched) noexcept;
    // Returns whether this call ran the drained action; the action's exception reaches the caller.
    bool close();
    // Reserves the drained action for wait_until_drained on the owner thread.
    void close_for_owner_drain();
    bool is_closed() const;
    void wait_for_admitted_calls();
    // The owner's drain: discards queued calls that have not run, waits for every release, then runs the
    // drained action unless somebody else started it. Returns whether this call ran it.
    bool wait_until_drained();
    Counters counters() const;

private:
    bool run_drained_action(bool owner_drain);
    void leave_operation();

    QObject* owner;
    std::function<void()> drained_action;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::int32_t admitted_calls = 0;
    std::int32_t undispatched_calls = 0;
    bool closed = false;
    bool owner_drain_requested = false;
    bool drained_action_started = false;
    bool drained_action_finished = false;
    // Threads inside an operation that goes on after its last count change; the destructor waits for them.
    std::int32_t operations_inside = 0;
};

}
