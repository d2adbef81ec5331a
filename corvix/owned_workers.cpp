/*
 * Runs lifecycle work on threads that the process owns and joins them all before teardown goes on.
 * Starting a worker puts a record in a shared list, and one reaper thread joins finished workers
 * and removes their records. The list, the record flags and the closing state share one mutex and
 * condition. The reaper must be started before workers are admitted, and joining closes admission
 * for good. A separate helper defers a function until the current request handler is done.
 */
#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/owned_worker.h>
#include <corvix/detail/process/signal_handling.h>
#include <corvix/detail/process/teardown_state.h>

#include <algorithm>

namespace corvix {
namespace detail {

thread_local bool tl_owned_lifecycle_worker_body = false;

namespace {

// Clears the body flag also when the body unwinds.
class Body_flag {
public:
    Body_flag() { tl_owned_lifecycle_worker_body = true; }
    ~Body_flag() { tl_owned_lifecycle_worker_body = false; }
};

} // namespace
} // namespace detail

void Managed_process::start_owned_lifecycle_worker(std::function<void()> body, const char* name,
                                                   std::uint64_t process_id, std::uint32_t occurrence)
{
    std::unique_lock<std::mutex> lock(owned_worker_mutex);
    if (!owned_reaper_started)
        throw detail::Lifecycle_worker_admission_closed();
    std::function<void()> bounded =
        detail::Exception_boundary("owned_lifecycle_worker").wrap(std::move(body));
    auto record = std::make_shared<detail::Owned_worker_record>();
    record->id = next_owned_worker_id++;
    record->name = name ? name : "";
    record->process_id = process_id;
    record->occurrence = occurrence;
    // Listed before its thread exists, so a shutdown that begins now waits for this record too.
    owned_workers.push_back(record);
    lock.unlock();
    std::thread thread;
    try {
        thread = std::thread([this, record, bounded = std::move(bounded)]() mutable {
            {
                const detail::Body_flag flag;
                // Being local to this block, the body and its captures are destroyed while the
                // flag is still set and before the worker is marked finished.
                const std::function<void()> run = std::move(bounded);
                run();
            }
            // The kernel offers a child's SIGCHLD first to the thread that started it, often this one, and
            // a sanitizer drops a signal that reaches a thread in its end: that exit would never be reaped.
            process_lifetime_detail::leave_outside_signals_to_other_threads();
            {
                const std::lock_guard<std::mutex> finished(owned_worker_mutex);
                record->finished = true;
            }
            owned_worker_condition.notify_all();
        });
    } catch (...) {
        // The reaper leaves only when the list is empty, so a record whose thread never started
        // would keep shutdown waiting forever.
        lock.lock();
        owned_workers.remove(record);
        lock.unlock();
        owned_worker_condition.notify_all();
        throw;
    }
    lock.lock();
    record->thread = std::move(thread);
    // The body may already have finished by now. The reaper ignores the record until this flag is
    // set, so it never joins a handle that has not been stored yet.
    record->started = true;
    lock.unlock();
    owned_worker_condition.notify_all();
}

void Managed_process::start_owned_lifecycle_reaper()
{
    std::thread reaper([this] {
        std::unique_lock<std::mutex> lock(owned_worker_mutex);
        for (;;) {
            const auto due =
                std::find_if(owned_workers.begin(), owned_workers.end(), [this](const auto& worker) {
                    // Once closing, unfinished workers are due as well, and the join then waits
                    // for their bodies to end.
                    return worker->started && !worker->claimed && (worker->finished || owned_workers_closing);
                });
            if (due == owned_workers.end()) {
                if (owned_workers_closing && owned_workers.empty())
                    return;
                owned_worker_condition.wait(lock);
                continue;
            }
            const std::shared_ptr<detail::Owned_worker_record> worker = *due;
            worker->claimed = true;
            // The worker needs this mutex to mark itself finished, so joining with it held would
            // deadlock.
            lock.unlock();
            worker->thread.join();
            lock.lock();
            owned_workers.remove(worker);
            owned_worker_condition.notify_all();
        }
    });
    const std::lock_guard<std::mutex> lock(owned_worker_mutex);
    owned_lifecycle_reaper = std::move(reaper);
    owned_reaper_started = true;
}

void Managed_process::join_owned_lifecycle_workers()
{
    detail::reject_owned_lifecycle_worker_teardown("Managed_process::join_owned_lifecycle_workers()");
    std::unique_lock<std::mutex> lock(owned_worker_mutex);
    // Clearing this makes later start calls throw, while workers already listed are still joined.
    owned_reaper_started = false;
    owned_workers_closing = true;
    owned_worker_condition.notify_all();
    if (owned_reaper_joined)
        return;
    // A thread can be joined only once, so concurrent callers wait for the first one to finish the
    // join.
    if (owned_reaper_joining) {
        owned_worker_condition.wait(lock, [this] { return owned_reaper_joined; });
        return;
    }
    owned_reaper_joining = true;
    lock.unlock();
    if (owned_lifecycle_reaper.joinable())
        owned_lifecycle_reaper.join();
    lock.lock();
    owned_reaper_joined = true;
    owned_worker_condition.notify_all();
}

void Managed_process::run_after_current_handler(std::function<void()> function)
{
    if (!function)
        return;
    // Outside a request thread there is no handler to wait for, so the function runs at once.
    if (!tl_is_req_thread) {
        function();
        return;
    }
    std::function<void()> previous = std::move(tl_post_handler_function);
    // Each call wraps the earlier function, so adding A, B and C runs them in that order.
    tl_post_handler_function = [previous = std::move(previous), function = std::move(function)] {
        if (previous)
            previous();
        function();
    };
}

} // namespace corvix
