/*
 * Takes the runtime of this process down in a fixed order and can resume after stopping early.
 * Teardown closes admission, asks for the release of child custodies, announces draining once and
 * waits for the custodies to settle; then it quiets communication, handlers and transceivers and
 * deletes the runtime. A call that stops at unsettled custodies leaves the runtime alive with
 * admission closed, and a later call goes on from there. The exit guard uses this for a second,
 * more forceful attempt.
 */
#include <corvix/detail/coordinator.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/runtime_state.h>

#include <chrono>
#include <vector>

namespace corvix {

namespace {

// With the communication mutex held: each reader follows, then the state changes and its waiters wake.
void change_communication_state(Managed_process& process, int state,
                                void (Process_message_reader::*reader_step)())
{
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> readers(process.peer_readers_mutex);
        for (const auto& entry : process.peer_readers)
            ((*entry.second).*reader_step)();
    }
    // Stored before the notifications, so that a woken thread finds the new state.
    process.communication_state.store(state, std::memory_order_release);
    process.communication_changed.notify_all();
    // Taking the mutex first means that a thread which tests its condition under it is either
    // already asleep or will see the new state, so the wake-up is not lost.
    const std::lock_guard<std::mutex> delivery(process.delivery_mutex);
    process.delivery_condition.notify_all();
}

} // namespace

void Managed_process::pause()
{
    const std::lock_guard<std::mutex> lock(communication_mutex);
    // Only a state above paused is lowered, so pausing twice does nothing.
    if (communication_state.load() > paused)
        change_communication_state(*this, paused, &Process_message_reader::set_paused);
}

void Managed_process::stop()
{
    const std::lock_guard<std::mutex> lock(communication_mutex);
    if (communication_state.load() == stopped)
        return;
    // Set before the readers are told to stop; announce_draining() reads it and then sends no
    // request.
    transport_stopped.store(true, std::memory_order_release);
    change_communication_state(*this, stopped, &Process_message_reader::stop_nowait);
}

// Waits until the reader of that process has delivered replies up to the sequence. It also
// returns, without an error, when communication stops running, so a return does not prove that
// everything was delivered.
void Managed_process::flush(std::uint64_t process_instance_id, std::uint64_t flush_sequence)
{
    std::shared_ptr<Process_message_reader> reader;
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> readers(peer_readers_mutex);
        const auto found = peer_readers.find(process_instance_id);
        if (found == peer_readers.end())
            throw std::logic_error("attempted to flush the channel of a process which is not being read");
        if (!found->second)
            throw std::logic_error("attempted to flush the channel of a process without an active reader");
        // The shared pointer keeps the reader alive after the map's lock is released.
        reader = found->second;
    }
    const auto consumed = [&reader] {
        const std::uint64_t delivered = reader->delivery_progress()->reply_delivered.load();
        // All ones counts as nothing delivered; taken as a number it would exceed any other
        // sequence and end the flush at once.
        return delivered == ~std::uint64_t{0} ? 0 : delivered;
    };
    if (consumed() >= flush_sequence)
        return;
    std::unique_lock<std::mutex> lock(flush_mutex);
    flush_queue.push_back(flush_sequence);
    // Each sleep lasts at most 500 ms, so progress and state are looked at again even if no
    // notification comes.
    while (consumed() < flush_sequence && communication_state.load() == running)
        flush_condition.wait_for(lock, std::chrono::milliseconds(500));
    // With 40, 70 and 90 queued, a flush up to 70 removes 40 and 70 and leaves 90 at the front.
    while (!flush_queue.empty() && flush_queue.front() <= flush_sequence)
        flush_queue.pop_front();
}

// Pointers are gathered first, so destroy() runs without the map being held. The process's own
// entry is left out, as finalize_impl() deletes the runtime itself later.
void Managed_process::unpublish_all_transceivers()
{
    std::vector<Transceiver*> others;
    {
        auto instances = instance_map.scoped();
        for (const auto& entry : *instances) {
            if (entry.first != instance_id())
                others.push_back(entry.second);
        }
    }
    for (Transceiver* transceiver : others)
        transceiver->destroy();
}

// Works on copies of the shared pointers: the mutex is free during the requests, and a record
// retired meanwhile stays valid until the loop is done with it.
void Managed_process::request_all_child_custody_releases(detail::Release_mode mode)
{
    std::vector<std::shared_ptr<detail::Managed_child_custody_record>> records;
    {
        const std::lock_guard<std::mutex> lock(custody_mutex);
        for (const auto& entry : custody_records)
            records.push_back(entry.second);
    }
    for (const auto& record : records)
        request_child_custody_release(record, mode);
}

namespace detail {
namespace {

// Tells the coordinator that this process drains, then reads what it sent before its answer.
void announce_draining(Managed_process& process)
{
    if (Coordinator* const coordinator = s_coord) {
        // Set before the cancellation, so that a claim arriving in between is already refused.
        coordinator->m_invitations_closing.store(true);
        coordinator->cancel_all_external_process_invitations();
        coordinator->mark_external_processes_draining();
        coordinator->begin_process_draining(s_mproc_id);
        return;
    }
    if (process.transport_stopped.load())
        return;
    // All ones means no answer. It survives each failure below, and the flush at the end is then
    // skipped.
    std::uint64_t sequence = ~std::uint64_t{0};
    try {
        auto handle =
            Transceiver::rpc_async_impl<coordinator_rpc::begin_process_draining>(s_coord_id, s_mproc_id);
        // A timeout or failure is logged and not passed on, so the caller marks the drain as
        // started and does not announce it again.
        sequence = handle.get_until(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    } catch (const rpc_timeout&) {
        process.unblock_rpc(process_id_of(s_coord_id));
        Log_stream(log_level::warning)
            << "finalize(): begin_process_draining timed out after 5 seconds for process " << s_mproc_id
            << " while waiting on coordinator " << s_coord_id
            << ". Proceeding with degraded shutdown semantics.\n";
    } catch (const std::exception& failure) {
        Log_stream(log_level::warning)
            << "finalize(): begin_process_draining failed for process " << s_mproc_id
            << " with: " << failure.what() << ". Proceeding with degraded shutdown semantics.\n";
    } catch (...) {
        Log_stream(log_level::warning)
            << "finalize(): begin_process_draining failed for process " << s_mproc_id
            << " with an unknown exception. Proceeding with degraded shutdown semantics.\n";
    }
    if (sequence != ~std::uint64_t{0} && !s_coord)
        process.flush(process_id_of(s_coord_id), sequence);
}

// The runtime to finalise: none while its destruction runs. An exit from inside it (a reader that did not
// stop) reaches the exit guard, and a post-handler function that it runs may tear down, on that same thread.
Managed_process* runtime_to_finalize()
{
    Managed_process* const process = s_mproc;
    if (!process)
        return nullptr;
    const std::lock_guard<std::mutex> lock(process->lifetime->mutex);
    return process->lifetime->process ? process : nullptr;
}

// True once no custody is left, which the release workers retire as they finish.
bool custodies_settled(Managed_process& process, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(process.custody_mutex);
    return process.custody_changed.wait_for(lock, bound,
                                            [&process] { return process.custody_records.empty(); });
}

} // namespace

bool finalize_impl()
{
    return finalize_impl(Finalize_options{});
}

bool finalize_impl(const Finalize_options& options)
{
    reject_owned_lifecycle_worker_teardown("corvix::detail::finalize_impl()");
    // The destructor waits for the exit dispatcher, which would wait for this callback.
    validate_managed_child_exit_callback_teardown("corvix::detail::finalize_impl()");
    const Teardown_call call;
    if (!call.admitted())
        return false;
    Managed_process* const process = runtime_to_finalize();
    if (!process)
        return false;
    {
        const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
        // Closed under the mutex that an invitation claim holds from start to end: a claim in
        // progress finishes first, a later one is refused. The exchange below changes the shutdown
        // state only if it was idle.
        s_teardown_admission_closed.store(true);
        int idle = teardown_idle;
        s_shutdown_state.compare_exchange_strong(idle, teardown_finalizing);
    }
    process->request_all_child_custody_releases(Release_mode::passive);
    {
        const std::lock_guard<std::mutex> lock(s_finalization_drain_mutex);
        // Still set when an earlier call stopped at unsettled custodies, so the repeated call
        // skips the announcement.
        if (!s_finalization_drain_started) {
            announce_draining(*process);
            s_finalization_drain_started = true;
        }
    }
    // With stop_while_unsettled the call ends here and can be repeated; without it, teardown goes
    // on after the bound even if custodies are left.
    if (!custodies_settled(*process, options.custody_settling) && options.stop_while_unsettled)
        return false;
    s_shutdown_state.exchange(teardown_finalizing);
    // Only the coordinator's own process waits here, and the result is not used, so teardown
    // continues either way.
    if (s_coord)
        s_coord->wait_for_all_draining(s_mproc_id);
    // Leaving the running state also lets a flush that still waits return at its next look. The
    // runtime is deleted last because each step before it works on that object.
    process->pause();
    process->unblock_rpc(0);
    process->deactivate_all();
    process->unpublish_all_transceivers();
    delete process;
    s_init_once = false;
    {
        const std::lock_guard<std::mutex> lock(s_finalization_drain_mutex);
        // Cleared so that a runtime started later in this process announces its own draining.
        s_finalization_drain_started = false;
    }
    // Idle state and open admission are restored together, and only after the runtime is gone.
    const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
    s_shutdown_state.store(teardown_idle);
    s_teardown_admission_closed.store(false);
    return true;
}

void finalize_at_exit()
{
    // A runtime that is set but no longer offered for finalization is already being destroyed;
    // deleting it again from here would destroy it twice.
    if (s_mproc && !runtime_to_finalize()) {
        log_raw(log_level::warning,
                "Corvix exit guard leaves the runtime whose teardown was cut short by the exit.\n");
        return;
    }
    // Nothing remains to do without a runtime or after a complete first teardown.
    if (!s_mproc || finalize_impl())
        return;
    // Left as it is, the process would exit with its children running and its directory in place.
    if (Managed_process* const process = s_mproc)
        process->request_all_child_custody_releases(Release_mode::cleanup);
    // The custodies get this bound to settle after the cleanup request; `false` then lets the
    // teardown finish whether or not they did.
    finalize_impl({cleanup_release_bound, false});
}

} // namespace detail
} // namespace corvix
