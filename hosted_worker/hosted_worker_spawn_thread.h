#pragma once

// At most one spawn thread at a time around a body callable: its optional completion reaches a receiver's
// thread once, after the thread object is gone, unless withdrawn; waits are bounded, a thread that would not
// stop is remembered so that no second one starts beside it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThread;

namespace qvx {

struct Session_runtime_thread_hooks {
    // Replaces every wait on a spawn thread; true when it finished within the timeout.
    std::function<bool(QThread*, std::chrono::milliseconds)> wait_hook;
    // Replaces the default cancellation (interruption request and quit).
    std::function<void(QThread*)> cancel_hook;
};

enum class Session_spawn_thread_mode : std::int32_t { bounded_wait = 0, unbounded_wait = 1 };

enum class Session_spawn_thread_wait_result : std::int32_t {
    none = 0,
    finished = 1,
    expired = 2,
    ownership_failed = 3,
    wrong_thread = 4,
};

struct Session_spawn_thread_state {
    std::mutex mutex;
    std::condition_variable changed;
    QThread* thread = nullptr;
    QThread* retired_thread = nullptr;
    bool ownership_failed = false;
    bool finished = false;
    bool claimed = false;
    std::int64_t waiters = 0;
    std::shared_ptr<std::atomic<bool>> completion_armed;
};

class Session_spawn_thread_controller {
public:
    Session_spawn_thread_controller(Session_runtime_thread_hooks hooks, Session_spawn_thread_mode mode);
    Session_spawn_thread_controller(const Session_spawn_thread_controller&) = delete;
    Session_spawn_thread_controller& operator=(const Session_spawn_thread_controller&) = delete;

    bool start_spawn_thread(std::function<void()> body);
    bool start_spawn_thread(std::function<void()> body, QObject* receiver, std::function<void()> completion);
    void cancel_spawn_thread_completion();
    bool spawn_thread_active() const;
    // True when no retired thread is left.
    bool reap_finished_spawn_thread();
    Session_spawn_thread_wait_result wait_for_spawn_thread(std::chrono::milliseconds timeout,
                                                           std::atomic<bool>* cancel_flag);
    QThread* acquire_spawn_thread_waiter();
    void release_spawn_thread_waiter(QThread* thread, bool finished);
    Session_spawn_thread_wait_result no_thread_result() const;
    bool wait_for_thread(QThread* thread, std::chrono::milliseconds timeout) const;
    void cancel_thread(QThread* thread) const;
    // Called by a registered waiter: true when the caller now owns the thread object and must delete it.
    bool claim_spawn_thread_for_delete(QThread* thread);
    Session_spawn_thread_wait_result wait_and_delete_spawn_thread(std::chrono::milliseconds first_wait,
                                                                  std::chrono::milliseconds second_wait,
                                                                  std::atomic<bool>* cancel_flag);
    bool spawn_thread_ownership_failed() const;
    bool owner_transfer_quiescent() const;

    void release_hooks() { hooks = {}; }
    // Gives up the current thread: it deletes itself once its body has returned.
    void abandon_spawn_thread();

private:
    Session_runtime_thread_hooks hooks;
    Session_spawn_thread_mode mode;
    std::shared_ptr<Session_spawn_thread_state> state;
};

}
