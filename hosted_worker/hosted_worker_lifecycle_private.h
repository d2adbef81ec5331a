#pragma once

// The shared state of one lifecycle operation, its objects on the receiver's thread, its off-task fallback
// thread, and the process-wide registry. Lock order: the registry mutex, an operation's mutex, its fallback
// state's mutex.

#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

class QVX_RemoteRuntime::Hosted_worker_lifecycle_operation::Impl : public std::enable_shared_from_this<Impl> {
public:
    using Callbacks = QVX_RemoteRuntime::Hosted_worker_lifecycle_callbacks;
    enum class Stage : std::int32_t { idle = 0, delivering = 1, cleanup_scheduled = 2 };
    enum class Route : std::int32_t { none = 0, receiver = 1, off_task = 2 };

    class Delivery_target;

    // A child of the receiver: it lives on the receiver's thread and dies with it.
    class Receiver_anchor : public QObject {
    public:
        Receiver_anchor(QObject* receiver, std::weak_ptr<Impl> impl);
        ~Receiver_anchor() override;
        bool event(QEvent* event) override;

        std::weak_ptr<Impl> impl;
        Delivery_target* target = nullptr;
    };

    // The context of every call queued to the receiver's thread: Qt drops them once it is gone.
    class Delivery_target : public QObject {
    public:
        explicit Delivery_target(Receiver_anchor* anchor);
        ~Delivery_target() override;
        bool event(QEvent* event) override;

        std::int32_t event_depth = 0;
        bool delete_when_idle = false;
    };

    // Calls queued to the receiver's thread with the delivery target as their context.
    struct Delivery_call {
        std::shared_ptr<Impl> impl;
        Delivery_target* target;
        void operator()() const;
    };
    struct Continuation_call {
        std::shared_ptr<Impl> impl;
        void operator()() const;
    };
    struct Retirement_call {
        Receiver_anchor* anchor;
        Delivery_target* target;
        void operator()() const;
    };

    struct Off_task_fallback_state {
        std::mutex mutex;
        std::condition_variable wake;
        std::weak_ptr<Impl> impl;
        bool reap_requested = false;
        bool continuation_requested = false;
        bool stop = false;
    };

    Impl();
    ~Impl();

    bool launch(Task task);
    void fail_launch(const char* text);
    void close_delivery();
    void settle_unlaunched();
    void request_cancel();
    bool prepare_off_task_fallback();
    void bind_owner(const std::shared_ptr<Hosted_worker_lifecycle_operation>& handle, std::uint64_t admission_epoch,
                    QObject* receiver);
    void activate_external_access();
    bool drain_requires_deferral_locked() const;
    void arm_full_shutdown_continuation_locked();
    bool drain_once();

    Callbacks callbacks;
    std::shared_ptr<std::atomic<bool>> cancel_requested = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Hosted_worker_lifecycle_operation> owner;
    std::uint64_t epoch = 0;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Receiver_anchor* anchor = nullptr;
    Delivery_target* target = nullptr;
    std::thread task_thread;
    std::thread::id external_access_thread;
    std::thread::id task_thread_id;
    std::thread::id callback_thread_id;
    Stage stage = Stage::idle;
    bool delivery_open = true;
    bool launched = false;
    bool terminal = false;
    bool reap_started = false;
    bool reap_pending = false;
    bool cleanup_running = false;
    bool cleanup_inline_pending = false;
    std::shared_ptr<Off_task_fallback_state> fallback;
    Route full_shutdown_route = Route::none;
    bool continuation_pending = false;
    bool continuation_ran = false;
    bool resume_after_cleanup = false;
    bool settled = false;

private:
    void run_task(const Task& task);
    void queue_reaper();
    void reap();
    void arbitrate_after_reap();
    void deliver(Delivery_target* delivery_target);
    void schedule_cleanup(bool from_drain);
    void cleanup();
    void finish_settled();
    void receiver_anchor_destroying(Receiver_anchor* dying_anchor, Delivery_target* dying_target);
    void receiver_thread_changed(Receiver_anchor* moved_anchor);
    bool queue_full_shutdown_receiver_locked();
    void wake_fallback_continuation_locked();
    // The task is over or will never run; a continuation that came too early is sent again.
    void become_terminal_locked();
    void rearm_full_shutdown_continuation_after_reap_locked();
    void run_full_shutdown_continuation(Route route);
    void stop_off_task_fallback();
    void notify_changed() const { changed.notify_all(); }

    static void run_off_task_fallback(const std::shared_ptr<Off_task_fallback_state>& state);
};

namespace hosted_worker_lifecycle {

using Operation = QVX_RemoteRuntime::Hosted_worker_lifecycle_operation;

struct Registry {
    std::mutex mutex;
    bool admission_closed = false;
    bool shutdown_deferred = false;
    std::uint64_t admission_epoch = 0;
    std::vector<std::shared_ptr<Operation>> operations;
};

Registry& registry();

// A job on Qt's global pool, else on a detached thread of its own; false when neither could start.
bool queue_background_work(std::function<void()> work);

// Resumes the runtime's shutdown for the epoch; a detached thread doing so is part of that shutdown.
void resume_runtime_shutdown(std::uint64_t epoch);

// Takes the anchor and target off the receiver's thread's object tree; the target goes once it is idle.
void retire_delivery_objects(Operation::Impl::Receiver_anchor* anchor, Operation::Impl::Delivery_target* target);

}
}
