// Draining the lifecycle operations for the remote runtime: admission closes, every operation is cancelled
// and its delivery closed, and the drain waits for each to settle, unless it runs on a thread an operation
// still needs. A shutdown drain then returns at once and each such operation resumes the shutdown once it is
// over, from its receiver's thread or its off-task fallback thread.

#include "hosted_worker/hosted_worker_lifecycle_private.h"

#include "hosted_worker/hosted_worker_detached_threads.h"

#include "logging/qt_dispatch.h"

#include <QCoreApplication>
#include <QThread>

namespace qvx {

using Operation = QVX_RemoteRuntime::Hosted_worker_lifecycle_operation;
using Impl = Operation::Impl;

namespace {

constexpr std::chrono::milliseconds detached_thread_limit{2000};

bool on_application_thread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread();
}

bool drain_hosted_worker_lifecycle_operations_impl(bool for_shutdown)
{
    QVX_RemoteRuntime::detail::begin_hosted_worker_lifecycle_runtime_drain();
    auto& registry = hosted_worker_lifecycle::registry();
    std::vector<std::shared_ptr<Operation>> operations;
    {
        const std::lock_guard<std::mutex> lock(registry.mutex);
        registry.admission_closed = true;
        operations = registry.operations;
    }
    for (const auto& operation : operations)
        operation->request_cancel();
    if (for_shutdown) {
        for (const auto& operation : operations) {
            Impl& impl = *operation->impl();
            const std::lock_guard<std::mutex> lock(impl.mutex);
            if (impl.drain_requires_deferral_locked())
                impl.arm_full_shutdown_continuation_locked();
        }
    }
    for (const auto& operation : operations)
        operation->close_delivery();
    {
        const std::lock_guard<std::mutex> lock(registry.mutex);
        for (const auto& operation : registry.operations) {
            Impl& impl = *operation->impl();
            const std::lock_guard<std::mutex> operation_lock(impl.mutex);
            if (impl.drain_requires_deferral_locked()) {
                if (for_shutdown)
                    registry.shutdown_deferred = true;
                return false;
            }
        }
        if (for_shutdown)
            registry.shutdown_deferred = false;
    }
    bool all_settled = true;
    for (const auto& operation : operations)
        all_settled = operation->impl()->drain_once() && all_settled;
    // The fallback threads of settled operations are ending; none may outlive the application's `main`.
    if (for_shutdown && all_settled)
        hosted_worker_threads::wait_for_detached_threads(detached_thread_limit);
    return all_settled;
}

}

bool Impl::drain_requires_deferral_locked() const
{
    if (settled)
        return false;
    if (cleanup_inline_pending && terminal && !cleanup_running && external_access_thread == std::thread::id())
        return false;
    const std::thread::id current = std::this_thread::get_id();
    if (external_access_thread != std::thread::id())
        return true;
    if (current == task_thread_id || current == callback_thread_id)
        return true;
    if (stage == Stage::delivering)
        return true;
    return on_application_thread();
}

bool Impl::drain_once()
{
    settle_unlaunched();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (reap_pending && !reap_started) {
            reap_started = true;
            lock.unlock();
            reap();
            lock.lock();
        }
        changed.wait(lock, [&] { return settled || (reap_pending && !reap_started) || (terminal && !cleanup_running); });
        if (settled)
            return true;
        if (terminal)
            break;
    }
    const auto run_inline_cleanup = [&] {
        cleanup_running = true;
        cleanup_inline_pending = false;
        lock.unlock();
        cleanup();
        lock.lock();
        return settled;
    };
    if (cleanup_inline_pending && !cleanup_running)
        return run_inline_cleanup();
    lock.unlock();
    schedule_cleanup(true);
    lock.lock();
    changed.wait(lock, [&] { return !cleanup_running || settled; });
    if (settled)
        return true;
    if (cleanup_inline_pending && !cleanup_running)
        return run_inline_cleanup();
    return settled;
}

void Impl::arm_full_shutdown_continuation_locked()
{
    if (settled)
        return;
    if (on_application_thread() && cleanup_running) {
        resume_after_cleanup = true;
        return;
    }
    if (stage == Stage::cleanup_scheduled && std::this_thread::get_id() == callback_thread_id) {
        resume_after_cleanup = true;
        return;
    }
    if (continuation_ran || full_shutdown_route != Route::none)
        return;
    if (target && queue_full_shutdown_receiver_locked()) {
        full_shutdown_route = Route::receiver;
        return;
    }
    full_shutdown_route = Route::off_task;
    wake_fallback_continuation_locked();
}

bool Impl::queue_full_shutdown_receiver_locked()
{
    return qt::detail::post_impl<Continuation_call>(target, qt::detail::qt_warning_reporter,
                                                    Continuation_call{shared_from_this()})
           == qt::Post_result::posted;
}

void Impl::Continuation_call::operator()() const
{
    impl->run_full_shutdown_continuation(Route::receiver);
}

void Impl::rearm_full_shutdown_continuation_after_reap_locked()
{
    continuation_pending = false;
    if (full_shutdown_route == Route::receiver && target && queue_full_shutdown_receiver_locked())
        return;
    full_shutdown_route = Route::off_task;
    wake_fallback_continuation_locked();
}

void Impl::run_full_shutdown_continuation(Route route)
{
    Receiver_anchor* taken_anchor = nullptr;
    Delivery_target* taken_target = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (route != full_shutdown_route)
            return;
        if (!terminal) {
            continuation_pending = true;
            return;
        }
        continuation_pending = false;
        continuation_ran = true;
        full_shutdown_route = Route::none;
        if (route == Route::receiver) {
            delivery_open = false;
            taken_anchor = anchor;
            taken_target = target;
            anchor = nullptr;
            target = nullptr;
        }
    }
    stop_off_task_fallback();
    if (route == Route::receiver)
        hosted_worker_lifecycle::retire_delivery_objects(taken_anchor, taken_target);
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
            return settled || (external_access_thread == std::thread::id() && stage != Stage::delivering);
        });
    }
    hosted_worker_lifecycle::resume_runtime_shutdown(epoch);
}

bool QVX_RemoteRuntime::drain_hosted_worker_lifecycle_operations()
{
    return drain_hosted_worker_lifecycle_operations_impl(false);
}

bool QVX_RemoteRuntime::detail::drain_hosted_worker_lifecycle_operations_for_shutdown()
{
    return drain_hosted_worker_lifecycle_operations_impl(true);
}

void QVX_RemoteRuntime::detail::reset_hosted_worker_lifecycle_admission(unsigned long long ticket)
{
    auto& registry = hosted_worker_lifecycle::registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.admission_closed = false;
    registry.shutdown_deferred = false;
    registry.admission_epoch = ticket;
}

std::size_t QVX_RemoteRuntime::detail::hosted_worker_lifecycle_operation_count()
{
    auto& registry = hosted_worker_lifecycle::registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.operations.size();
}

}
