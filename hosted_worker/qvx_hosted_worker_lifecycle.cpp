// One lifecycle operation from admission to settlement: the task's thread, its join on a background thread,
// the arbitration between the delivery on the receiver's thread and the cleanup, and the objects that tie the
// operation to its receiver.

#include "hosted_worker/hosted_worker_lifecycle_private.h"

#include "hosted_worker/hosted_worker_detached_threads.h"

#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"

#include <QEvent>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace qvx {

using Operation = QVX_RemoteRuntime::Hosted_worker_lifecycle_operation;
using Impl = Operation::Impl;

namespace hosted_worker_lifecycle {

// Built once on first use, even when threads race for it. Its fields are guarded by its own mutex,
// which is separate from the mutex of each Impl.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// Tries the global thread pool first, then a detached thread. False means that neither took the
// work, so the caller must leave it for another thread to pick up.
bool queue_background_work(std::function<void()> work)
{
    try {
        // Passed as a copy, because the detached thread below still needs the work when this
        // throws.
        QThreadPool::globalInstance()->start(work, 0);
        return true;
    } catch (const std::exception& error) {
        qz_warning() << "Failed to queue hosted worker lifecycle background work: " << error.what();
    } catch (...) {
        qz_warning() << "Failed to queue hosted worker lifecycle background work: unknown exception";
    }
    try {
        hosted_worker_threads::start_detached_thread(std::move(work));
        return true;
    } catch (const std::exception& error) {
        qz_error() << "Failed to launch hosted worker lifecycle fallback work: " << error.what();
    } catch (...) {
        qz_error() << "Failed to launch hosted worker lifecycle fallback work: unknown exception";
    }
    return false;
}

void resume_runtime_shutdown(std::uint64_t epoch)
{
    hosted_worker_threads::run_within_shutdown(
        [epoch] { QVX_RemoteRuntime::detail::resume_hosted_worker_runtime_shutdown(epoch); });
}

// Call it on the thread the objects live in and without the Impl mutex: deleting the anchor runs a
// destructor that locks it. Callers clear Impl's anchor and target first, so that destructor finds
// no match and changes nothing.
void retire_delivery_objects(Impl::Receiver_anchor* anchor, Impl::Delivery_target* target)
{
    // The target is a child of the anchor. Unparenting it keeps the delete below from destroying
    // it while its event handler may still be on the stack.
    if (target)
        target->setParent(nullptr);
    delete anchor;
    if (!target)
        return;
    if (target->event_depth > 0)
        target->delete_when_idle = true;
    else
        delete target;
}

}

namespace {

// Marks the calling thread as inside a lifecycle callback for the runtime's shutdown.
class Lifecycle_access {
public:
    Lifecycle_access() { QVX_RemoteRuntime::detail::enter_hosted_worker_lifecycle_access(); }
    ~Lifecycle_access() { QVX_RemoteRuntime::detail::leave_hosted_worker_lifecycle_access(); }
    Lifecycle_access(const Lifecycle_access&) = delete;
    Lifecycle_access& operator=(const Lifecycle_access&) = delete;
};

// Runs one of the caller's callables inside lifecycle access; false when it threw, logged with the texts.
template <typename Call> bool run_callable(Call&& call, const char* failed, const char* failed_unknown)
{
    // Declared ahead of the try block, so the access also covers the logging in the handlers.
    const Lifecycle_access access;
    try {
        call();
        return true;
    } catch (const std::exception& error) {
        qz_error() << failed << error.what();
    } catch (...) {
        qz_error() << failed_unknown;
    }
    return false;
}

// The answer is a snapshot, as admission may close right after the lock is released. launch() asks
// before it takes the Impl mutex, so the two locks are not nested.
bool admission_closed()
{
    auto& registry = hosted_worker_lifecycle::registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.admission_closed;
}

}

// As a child of the receiver, the anchor is destroyed with it and moves between threads with it.
// The weak pointer keeps a long-lived receiver from holding Impl alive.
Impl::Receiver_anchor::Receiver_anchor(QObject* receiver, std::weak_ptr<Impl> owner_impl)
    : QObject(receiver), impl(std::move(owner_impl))
{
}

// QObject deletes children after this body, so the target still exists here and Impl can drop both
// pointers under its mutex before the target goes.
Impl::Receiver_anchor::~Receiver_anchor()
{
    if (const std::shared_ptr<Impl> alive = impl.lock())
        alive->receiver_anchor_destroying(this, target);
}

bool Impl::Receiver_anchor::event(QEvent* event)
{
    // Qt sends ThreadChange on the old thread just before the move, so the delivery closes before
    // the receiver belongs to another thread.
    if (event->type() == QEvent::ThreadChange) {
        if (const std::shared_ptr<Impl> alive = impl.lock())
            alive->receiver_thread_changed(this);
    }
    return QObject::event(event);
}

Impl::Delivery_target::Delivery_target(Receiver_anchor* anchor) : QObject(anchor) {}

Impl::Delivery_target::~Delivery_target() = default;

// Counts nesting, because a callback that spins an event loop can re-enter this handler. If the
// depth runs 1, 2, 1, 0, a deletion requested at 2 waits until 0. After it, only the local result
// may be used.
bool Impl::Delivery_target::event(QEvent* event)
{
    ++event_depth;
    const bool handled = QObject::event(event);
    --event_depth;
    if (event_depth == 0 && delete_when_idle)
        delete this;
    return handled;
}

void Impl::Delivery_call::operator()() const
{
    impl->deliver(target);
}

void Impl::Retirement_call::operator()() const
{
    hosted_worker_lifecycle::retire_delivery_objects(anchor, target);
}

Impl::Impl() = default;

// The task thread's lambda holds a reference, so the last one may be dropped on that very thread.
// A thread cannot join itself, and destroying a joinable std::thread terminates the process, hence
// the detach.
Impl::~Impl()
{
    stop_off_task_fallback();
    if (task_thread.joinable()) {
        if (task_thread.get_id() == std::this_thread::get_id())
            task_thread.detach();
        else
            task_thread.join();
    }
}

bool Impl::launch(Task task)
{
    if (!task) {
        fail_launch("Hosted worker lifecycle task is empty");
        return false;
    }
    if (admission_closed()) {
        fail_launch("Hosted worker lifecycle launch is unavailable");
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Reached by a second launch or by one after settle_unlaunched(); it is refused without a log
    // entry.
    if (launched || terminal || settled) {
        external_access_thread = {};
        if (!launched)
            become_terminal_locked();
        return false;
    }
    // The mutex stays held while the thread starts. run_task() locks it first, so even a task that
    // ends at once cannot reach reap() before task_thread and launched are set.
    try {
        task_thread = std::thread([self = shared_from_this(), task = std::move(task)] { self->run_task(task); });
    } catch (const std::exception& error) {
        // fail_launch() locks this non-recursive mutex again, so it has to be released first.
        lock.unlock();
        qz_error() << "Failed to launch hosted worker lifecycle task: " << error.what();
        fail_launch(nullptr);
        return false;
    } catch (...) {
        lock.unlock();
        qz_error() << "Failed to launch hosted worker lifecycle task";
        fail_launch(nullptr);
        return false;
    }
    launched = true;
    external_access_thread = {};
    lock.unlock();
    notify_changed();
    return true;
}

// Call with the mutex held. terminal means that no task thread is left to join, because it was
// joined or none started; schedule_cleanup() refuses to act before that.
void Impl::become_terminal_locked()
{
    terminal = true;
    task_thread_id = {};
    if (continuation_pending)
        rearm_full_shutdown_continuation_after_reap_locked();
}

void Impl::fail_launch(const char* text)
{
    if (text)
        qz_error() << text;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        external_access_thread = {};
        if (!launched)
            become_terminal_locked();
    }
    notify_changed();
    // Closing an open delivery schedules the cleanup itself. The second call covers a delivery
    // closed earlier, where close_delivery() returns at once; the guards in schedule_cleanup()
    // absorb a duplicate.
    close_delivery();
    schedule_cleanup(false);
}

// A task that throws takes the same path as one that returns: its thread is reaped and the
// delivery is still attempted.
void Impl::run_task(const Task& task)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        task_thread_id = std::this_thread::get_id();
    }
    run_callable([&] { task(cancel_requested); }, "Hosted worker lifecycle task failed: ",
                 "Hosted worker lifecycle task failed with an unknown exception");
    queue_reaper();
}

// The task thread cannot join itself, so it hands its join to a background thread. If that cannot
// be queued, reap_pending leaves the join to the fallback thread.
void Impl::queue_reaper()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set before queueing, because reap() may finish and clear it before the queueing call
        // returns; set afterwards, it would stay true.
        reap_started = true;
    }
    if (hosted_worker_lifecycle::queue_background_work([self = shared_from_this()] { self->reap(); }))
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        reap_started = false;
        reap_pending = true;
        if (fallback) {
            // The lock order is Impl first, then fallback. The fallback thread releases its own
            // mutex before taking Impl's, so the two cannot deadlock.
            const std::lock_guard<std::mutex> fallback_lock(fallback->mutex);
            fallback->reap_requested = true;
            fallback->wake.notify_all();
        }
    }
    notify_changed();
}

void Impl::reap()
{
    std::thread joined;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Moved out under the lock but joined outside it: the ending task thread may still need
        // this mutex in queue_reaper().
        joined = std::move(task_thread);
    }
    if (joined.joinable())
        joined.join();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        reap_pending = false;
        reap_started = false;
        become_terminal_locked();
    }
    notify_changed();
    arbitrate_after_reap();
}

void Impl::arbitrate_after_reap()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (settled || stage != Stage::idle)
            return;
        if (delivery_open && target) {
            // Posting under the mutex keeps the target alive, since the anchor's destructor must
            // take it before the child goes. After a successful post the stage stays idle, so a
            // receiver that dies or moves before deliver() runs can still turn the result over to
            // the cleanup.
            if (qt::detail::post_impl<Delivery_call>(target, qt::detail::qt_warning_reporter,
                                                     Delivery_call{shared_from_this(), target})
                == qt::Post_result::posted)
                return;
        }
        delivery_open = false;
    }
    schedule_cleanup(false);
}

void Impl::deliver(Delivery_target* delivery_target)
{
    std::function<void()> deliver_result;
    Receiver_anchor* taken_anchor = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Turns away a posted call that has lost its claim. If the receiver moved after the post,
        // for example, delivery_open is false and the cleanup has the result.
        if (settled || stage != Stage::idle || !delivery_open || target != delivery_target)
            return;
        // From here on close_delivery() and schedule_cleanup() return early, so no cleanup starts
        // beside the callback.
        stage = Stage::delivering;
        callback_thread_id = std::this_thread::get_id();
        taken_anchor = anchor;
        anchor = nullptr;
        target = nullptr;
        deliver_result = callbacks.deliver_result;
    }
    // Done before the callback, which might destroy the receiver: by then neither object depends
    // on it.
    hosted_worker_lifecycle::retire_delivery_objects(taken_anchor, delivery_target);
    run_callable(
        [&] {
            if (deliver_result)
                deliver_result();
        },
        "Hosted worker lifecycle result delivery failed: ",
        "Hosted worker lifecycle result delivery failed with an unknown exception");
    // Reached even when the callback threw or was empty; the retained cleanup does not run in that
    // case.
    finish_settled();
}

void Impl::close_delivery()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!delivery_open || stage == Stage::delivering)
        return;
    delivery_open = false;
    // On the receiver route the objects stay, so that the anchor's destruction can still move the
    // shutdown continuation to the fallback thread.
    if (full_shutdown_route != Route::receiver && target) {
        Receiver_anchor* taken_anchor = anchor;
        Delivery_target* taken_target = target;
        anchor = nullptr;
        target = nullptr;
        // Direct retirement needs the mutex released, because the anchor's destructor locks it.
        // From another thread the retirement is posted with the mutex held, which stops a dying
        // anchor from taking the target away meanwhile.
        if (taken_target->thread() == QThread::currentThread()) {
            lock.unlock();
            hosted_worker_lifecycle::retire_delivery_objects(taken_anchor, taken_target);
        } else {
            qt::detail::post_impl<Retirement_call>(taken_target, qt::detail::qt_warning_reporter,
                                                   Retirement_call{taken_anchor, taken_target});
            lock.unlock();
        }
    } else {
        lock.unlock();
    }
    schedule_cleanup(false);
}

// A launched operation is just cancelled and closed here; its cleanup follows the join. For an
// unlaunched one, the attempt inside close_delivery() is refused while terminal is false, hence
// the call at the end.
void Impl::settle_unlaunched()
{
    request_cancel();
    close_delivery();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (launched || terminal || settled)
            return;
        external_access_thread = {};
        become_terminal_locked();
    }
    notify_changed();
    schedule_cleanup(false);
}

// Sets a flag that the task has to poll; nothing is interrupted.
void Impl::request_cancel()
{
    cancel_requested->store(true);
}

void Impl::schedule_cleanup(bool from_drain)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (settled || !terminal || delivery_open || stage == Stage::delivering)
            return;
        // After a cleanup that threw or returned false, the stage stays cleanup_scheduled while
        // cleanup_running is false. An ordinary call then stops here, whereas one with from_drain
        // set tries again.
        if (cleanup_running || (stage == Stage::cleanup_scheduled && !from_drain))
            return;
        stage = Stage::cleanup_scheduled;
        cleanup_running = true;
    }
    if (hosted_worker_lifecycle::queue_background_work([self = shared_from_this()] { self->cleanup(); }))
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (settled)
            return;
        cleanup_running = false;
        // Records that the cleanup is due but has no thread, and the notification below lets
        // waiters see it.
        cleanup_inline_pending = true;
    }
    notify_changed();
}

void Impl::cleanup()
{
    std::function<bool()> retained_cleanup;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (settled || !cleanup_running)
            return;
        callback_thread_id = std::this_thread::get_id();
        // Copied, not moved, because a failed attempt needs the callable again on the next drain.
        retained_cleanup = callbacks.retained_cleanup;
    }
    bool cleaned = false;
    const bool returned = run_callable([&] { cleaned = !retained_cleanup || retained_cleanup(); },
                                       "Hosted worker lifecycle retained cleanup failed: ",
                                       "Hosted worker lifecycle retained cleanup failed with an unknown exception");
    // Its captures go with the callbacks, before finishing may resume a shutdown that waits for them.
    retained_cleanup = nullptr;
    if (returned && cleaned) {
        finish_settled();
        return;
    }
    bool resume = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        cleanup_running = false;
        callback_thread_id = {};
        // Read and cleared in one locked step, so one request resumes the shutdown once, and does
        // so after the lock is released.
        resume = resume_after_cleanup;
        resume_after_cleanup = false;
    }
    notify_changed();
    if (resume)
        hosted_worker_lifecycle::resume_runtime_shutdown(epoch);
}

// Common end of delivery and cleanup. The first caller sets settled and does the work; a later one
// returns.
void Impl::finish_settled()
{
    Callbacks released;
    std::shared_ptr<Operation> handle;
    std::shared_ptr<Off_task_fallback_state> stopped_fallback;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (settled)
            return;
        settled = true;
        cleanup_running = false;
        cleanup_inline_pending = false;
        callback_thread_id = {};
        released = std::move(callbacks);
        callbacks = Callbacks{};
        handle = owner.lock();
        // With a shutdown route chosen, the fallback thread keeps running, as a continuation may
        // still be due on it.
        if (full_shutdown_route == Route::none)
            stopped_fallback = fallback;
    }
    // Let go of the caller's state before a deferred shutdown resumes below: that shutdown waits for what the
    // state may still hold, such as a reserved custody lease.
    released = Callbacks{};
    if (stopped_fallback) {
        const std::lock_guard<std::mutex> lock(stopped_fallback->mutex);
        stopped_fallback->stop = true;
        stopped_fallback->reap_requested = false;
        stopped_fallback->continuation_requested = false;
        stopped_fallback->wake.notify_all();
    }
    notify_changed();
    if (!handle)
        return;
    bool resume = false;
    std::uint64_t resume_epoch = 0;
    {
        auto& registry = hosted_worker_lifecycle::registry();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        auto& operations = registry.operations;
        operations.erase(std::remove(operations.begin(), operations.end(), handle), operations.end());
        // The last operation to leave resumes a deferred shutdown. With two left, the first finds
        // one remaining and does nothing more; the second finds the list empty, takes the flag and
        // resumes outside the lock.
        if (operations.empty()) {
            resume = registry.shutdown_deferred;
            registry.shutdown_deferred = false;
            resume_epoch = registry.admission_epoch;
        }
    }
    if (resume)
        hosted_worker_lifecycle::resume_runtime_shutdown(resume_epoch);
}

void Impl::receiver_anchor_destroying(Receiver_anchor* dying_anchor, Delivery_target* dying_target)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // No match means that deliver() or close_delivery() has already taken the objects and is
        // retiring them.
        if (anchor != dying_anchor || target != dying_target)
            return;
        delivery_open = false;
        anchor = nullptr;
        target = nullptr;
        // The receiver's thread can no longer be reached through these objects, so the
        // continuation moves to the fallback thread.
        if (full_shutdown_route == Route::receiver) {
            continuation_pending = false;
            full_shutdown_route = Route::off_task;
            wake_fallback_continuation_locked();
        }
    }
    schedule_cleanup(false);
}

void Impl::receiver_thread_changed(Receiver_anchor* moved_anchor)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (anchor != moved_anchor || target != moved_anchor->target)
            return;
        // The pointers stay, since the objects move with the receiver. If the task is still
        // running, the call below does nothing and arbitrate_after_reap() later finds the delivery
        // closed.
        delivery_open = false;
    }
    schedule_cleanup(false);
}

// Call with the Impl mutex held; the fallback mutex is taken inside it.
void Impl::wake_fallback_continuation_locked()
{
    if (!fallback)
        return;
    const std::lock_guard<std::mutex> lock(fallback->mutex);
    fallback->continuation_requested = true;
    fallback->wake.notify_all();
}

void Impl::stop_off_task_fallback()
{
    if (!fallback)
        return;
    const std::lock_guard<std::mutex> lock(fallback->mutex);
    fallback->stop = true;
    fallback->reap_requested = false;
    fallback->continuation_requested = false;
    fallback->wake.notify_all();
}

// Starts the thread before admission succeeds, so a later failure to start threads still leaves
// one to join the task. Thread and Impl share the state, so its mutex outlives whichever ends
// first.
bool Impl::prepare_off_task_fallback()
{
    try {
        auto state = std::make_shared<Off_task_fallback_state>();
        state->impl = weak_from_this();
        hosted_worker_threads::start_detached_thread([state] { run_off_task_fallback(state); });
        fallback = std::move(state);
        return true;
    } catch (const std::exception& error) {
        qz_error() << "Failed to prepare hosted worker shutdown fallback: " << error.what();
    } catch (...) {
        qz_error() << "Failed to prepare hosted worker shutdown fallback";
    }
    return false;
}

void Impl::run_off_task_fallback(const std::shared_ptr<Off_task_fallback_state>& state)
{
    for (;;) {
        bool reap_request = false;
        bool continuation_request = false;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] {
                return state->stop || state->reap_requested || state->continuation_requested;
            });
            if (state->stop)
                return;
            // Requests are taken and cleared under the lock, so one that arrives during the work
            // below is seen on the next turn.
            reap_request = state->reap_requested;
            continuation_request = state->continuation_requested;
            state->reap_requested = false;
            state->continuation_requested = false;
        }
        // Held for one turn only. While the thread waits it does not keep Impl alive, and Impl's
        // destructor sets stop to end it.
        const std::shared_ptr<Impl> impl = state->impl.lock();
        if (!impl)
            return;
        if (reap_request) {
            bool claimed = false;
            {
                const std::lock_guard<std::mutex> lock(impl->mutex);
                // Claiming under the Impl mutex leaves a single thread to do the join.
                claimed = impl->reap_pending && !impl->reap_started;
                if (claimed)
                    impl->reap_started = true;
            }
            if (claimed)
                impl->reap();
        }
        if (continuation_request)
            impl->run_full_shutdown_continuation(Route::off_task);
    }
}

// Must run on the receiver's thread, because a QObject child has to be created in its parent's
// thread. The owner link is weak, since the operation itself owns Impl.
void Impl::bind_owner(const std::shared_ptr<Operation>& handle, std::uint64_t admission_epoch, QObject* receiver)
{
    owner = handle;
    epoch = admission_epoch;
    anchor = new Receiver_anchor(receiver, weak_from_this());
    target = new Delivery_target(anchor);
    anchor->target = target;
}

// Notes the admitting thread; launching, a failed launch or settle_unlaunched() clears it again.
void Impl::activate_external_access()
{
    external_access_thread = std::this_thread::get_id();
}

Operation::Hosted_worker_lifecycle_operation() : m_impl(std::make_shared<Impl>()) {}

Operation::~Hosted_worker_lifecycle_operation() = default;

bool Operation::launch(Task task)
{
    return m_impl->launch(std::move(task));
}

void Operation::request_cancel()
{
    m_impl->request_cancel();
}

void Operation::close_delivery()
{
    m_impl->close_delivery();
}

void Operation::settle_unlaunched()
{
    m_impl->settle_unlaunched();
}

bool Operation::settled() const
{
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->settled;
}

// Returns the settled state at the deadline, so false means a timeout. The predicate absorbs
// spurious wakeups.
bool Operation::wait_for_settled(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->changed.wait_until(lock, deadline, [&] { return m_impl->settled; });
}

// Do not call this on the receiver's thread while the delivery is open: the delivery runs on that
// thread, which would be blocked here.
void Operation::wait_until_settled() const
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->changed.wait(lock, [&] { return m_impl->settled; });
}

std::shared_ptr<Operation> QVX_RemoteRuntime::admit_hosted_worker_lifecycle_operation(
    Hosted_worker_lifecycle_callbacks callbacks)
{
    // deliver_result may be empty, as deliver() checks it before the call.
    if (!callbacks.receiver || !callbacks.result_state || !callbacks.retained_cleanup) {
        qz_error() << "Hosted worker lifecycle admission requires a receiver, result state, and cleanup path";
        return {};
    }
    if (!callbacks.receiver->thread() || callbacks.receiver->thread() != QThread::currentThread()) {
        qz_error() << "Hosted worker lifecycle admission must run on the receiver thread";
        return {};
    }
    if (!is_initialized())
        return {};
    auto& registry = hosted_worker_lifecycle::registry();
    // Held from the admission check to the push_back, so closing admission under this mutex either
    // precedes the check or finds the operation registered.
    const std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.admission_closed)
        return {};
    auto handle = std::make_shared<Operation>();
    Impl& impl = *handle->impl();
    if (!impl.prepare_off_task_fallback())
        return {};
    // Saved before the callbacks are moved away on the next line.
    QObject* receiver = callbacks.receiver;
    impl.callbacks = std::move(callbacks);
    impl.bind_owner(handle, registry.admission_epoch, receiver);
    impl.activate_external_access();
    registry.operations.push_back(handle);
    return handle;
}

}
