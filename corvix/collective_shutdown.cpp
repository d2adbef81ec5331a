/*
 * Ends this process's part in the group, either together with its peers through shutdown() or by
 * itself through leave(). Both turn away unsuitable callers, close teardown admission and end in
 * finalize_impl. With peers, shutdown() first announces itself, meets them at a fence, runs the
 * coordinator's hook and meets them again. When a barrier runs out of time, its settling callback
 * releases the laggards with cleanup and notes them in a shared list. The coordinator's drain wait
 * and the wait on that list then come before finalisation.
 */
#include <corvix/detail/process/collective_shutdown.h>
#include <corvix/shutdown.h>

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/delivery_fence.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/runtime_state.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvix {
namespace detail {
namespace {

// All bits set marks an announcement that was not accepted, and is also the starting value before
// the RPC answers.
constexpr std::uint64_t refused = ~std::uint64_t{0};

// A laggard's custody that the shutdown released with cleanup, and when.
struct Laggard_release {
    // Weak, so the list does not keep a custody alive; an expired entry counts as gone.
    std::weak_ptr<Managed_child_custody_record> record;
    std::chrono::steady_clock::time_point requested;
};

// Allocated and never deleted, so both stay usable while static objects are destroyed at exit.
std::mutex& s_laggard_releases_mutex = *new std::mutex;
std::vector<Laggard_release>& s_laggard_releases = *new std::vector<Laggard_release>;

const Barrier_bound& shutdown_barrier_bounds()
{
    static const Barrier_bound bound{shutdown_barrier_bound, settle_shutdown_barrier_laggards};
    return bound;
}

// The custody lock is dropped before the release is requested. The entry is listed first, with its
// time, so the later wait covers it. A process without an active custody here is left alone.
void release_with_cleanup(Managed_process& process, std::uint64_t process_instance_id)
{
    std::shared_ptr<Managed_child_custody_record> record;
    {
        const std::lock_guard<std::mutex> lock(process.custody_mutex);
        const auto found = process.active_occurrences.find(process_instance_id);
        if (found != process.active_occurrences.end())
            record = found->second.record.lock();
    }
    if (!record)
        return;
    {
        const std::lock_guard<std::mutex> lock(s_laggard_releases_mutex);
        s_laggard_releases.push_back({record, std::chrono::steady_clock::now()});
    }
    process.request_child_custody_release(record, Release_mode::cleanup);
}

// A laggard leaves the group as soon as its cleanup withdraws it, while ending its process still takes the
// cleanup's own time; finalisation's short settling would otherwise give up on a custody that is going.
void wait_for_laggard_releases()
{
    std::vector<Laggard_release> releases;
    {
        const std::lock_guard<std::mutex> lock(s_laggard_releases_mutex);
        // The swap empties the shared list, so each release is waited for once.
        releases.swap(s_laggard_releases);
    }
    Managed_process* const process = s_mproc;
    if (!process)
        return;
    std::unique_lock<std::mutex> lock(process->custody_mutex);
    for (const Laggard_release& release : releases) {
        const std::shared_ptr<Managed_child_custody_record> record = release.record.lock();
        if (!record)
            continue;
        // The time runs from the request, not from this call: with a bound of 10 s and a request
        // made 4 s ago, at most 6 s remain. Bounds of several laggards thus overlap instead of
        // adding up. Running out is not an error; finalisation simply follows.
        process->custody_changed.wait_until(lock, release.requested + cleanup_release_bound, [&] {
            const auto found = process->custody_records.find(record->custody_identity);
            return found == process->custody_records.end() || found->second != record;
        });
    }
}

// The hook runs in the state that tells the others it runs; a throw still ends it.
void run_coordinator_hook(const shutdown_options& options)
{
    set_teardown_state(shutdown_protocol_state::running_shutdown_hook);
    try {
        options.coordinator_hook();
    } catch (...) {
        set_teardown_state(shutdown_protocol_state::shutdown_hook_done);
        throw;
    }
    set_teardown_state(shutdown_protocol_state::shutdown_hook_done);
}

bool shut_down_with_peers(const shutdown_options& options)
{
    begin_collective_shutdown_for_barriers();
    set_teardown_state(shutdown_protocol_state::collective_shutdown);
    processing_fence_barrier_unchecked("_corvix_shutdown", all_processes_group, &shutdown_barrier_bounds());
    // A failing hook still releases the peers and this process finalises before the failure is passed on.
    std::exception_ptr hook_failure;
    if (s_coord && options.coordinator_hook) {
        try {
            run_coordinator_hook(options);
        } catch (...) {
            hook_failure = std::current_exception();
        }
    }
    // Peers meet the coordinator here after its hook has ended, so the hook runs before they go on
    // to finalise, unless the barrier's bound cuts the wait short.
    rendezvous_barrier("_corvix_shutdown_hook_done", all_processes_group, 0, &shutdown_barrier_bounds());
    shutdown_coordinator_drain_wait(all_processes_group);
    wait_for_laggard_releases();
    const bool finalized = finalize_impl();
    // Rethrown after finalisation, so a hook failure takes the place of its result.
    if (hook_failure)
        std::rethrow_exception(hook_failure);
    return finalized;
}

bool shut_down_alone(const shutdown_options& options)
{
    set_teardown_state(shutdown_protocol_state::collective_shutdown);
    if (s_coord && options.coordinator_hook)
        run_coordinator_hook(options);
    return finalize_impl();
}

// A step that fails still ends in finalisation (which resumes or finds nothing left) before it passes on.
template <typename Step> bool finalizing_on_failure(Step step)
{
    try {
        return step();
    } catch (...) {
        finalize_impl();
        throw;
    }
}

} // namespace

// The coordinator's own process announces directly, others by RPC. A cancelled or unavailable RPC
// is tolerated once teardown admission is closed, since the coordinator may be going away too;
// before that it is passed on. A refused announcement throws in both cases.
void begin_collective_shutdown_for_barriers()
{
    if (Coordinator* const coordinator = s_coord) {
        if (coordinator->begin_collective_shutdown(s_mproc_id) == refused)
            throw std::runtime_error("shutdown(): failed to announce collective shutdown entry");
        return;
    }
    std::uint64_t sequence = refused;
    try {
        sequence = Coordinator::rpc_begin_collective_shutdown(s_coord_id, s_mproc_id);
    } catch (const rpc_cancelled&) {
        if (!s_teardown_admission_closed.load())
            throw;
        Log_stream(log_level::warning)
            << "shutdown(): collective shutdown entry RPC was cancelled; continuing teardown.\n";
        return;
    } catch (const rpc_unavailable& failure) {
        if (!s_teardown_admission_closed.load())
            throw;
        Log_stream(log_level::warning) << "shutdown(): collective shutdown entry RPC was unavailable ("
                                       << failure.what() << "); continuing teardown.\n";
        return;
    }
    if (sequence == refused)
        throw std::runtime_error("shutdown(): failed to announce collective shutdown entry");
    s_mproc->flush(process_id_of(s_coord_id), sequence);
}

void shutdown_coordinator_drain_wait(const std::string& group_name)
{
    Coordinator* const coordinator = s_coord;
    if (!coordinator)
        return;
    const auto peers_gone = [coordinator, &group_name] {
        if (coordinator->group_has_non_external_peer(group_name, s_mproc_id))
            return false;
        Managed_process* const process = s_mproc;
        if (!process)
            return true;
        const std::lock_guard<std::mutex> lock(process->reading_sessions_mutex);
        return process->open_reading_sessions < 3;
    };
    // The limit is 20 seconds in all, and running out of it is logged without stopping the
    // shutdown.
    if (!coordinator->wait_for_draining_state(peers_gone,
                                              std::chrono::steady_clock::now() + std::chrono::seconds(20)))
        Log_stream(log_level::warning)
            << "shutdown(): coordinator timed out waiting for peers to exit group '" << group_name
            << "' before finalizing.\n";
}

// Called by the shutdown barriers when their bound runs out. It needs both the coordinator and the
// managed process here, so in other processes it does nothing.
void settle_shutdown_barrier_laggards(const std::string& group_name, const std::string& barrier_name)
{
    Coordinator* const coordinator = s_coord;
    Managed_process* const process = s_mproc;
    if (!coordinator || !process)
        return;
    for (const std::uint64_t laggard : coordinator->barrier_laggards(group_name, barrier_name)) {
        if (laggard == s_mproc_id)
            continue;
        Log_stream(log_level::warning) << "shutdown(): process " << laggard << " did not reach barrier '"
                                       << barrier_name << "' in time; it is taken as draining.\n";
        // Requested before the laggard is set draining. One without a custody here is still set
        // draining.
        release_with_cleanup(*process, laggard);
        coordinator->begin_process_draining(laggard);
    }
}

} // namespace detail

// Returns false without finalising when the call is not admitted or no managed process exists. The
// worker and callback checks come first, so they throw before any teardown state is claimed.
bool shutdown(const shutdown_options& options)
{
    detail::reject_owned_lifecycle_worker_teardown("corvix::shutdown()");
    // Checked before waiting: the teardown under way waits for this callback to return.
    detail::validate_managed_child_exit_callback_teardown("corvix::shutdown()");
    const detail::Teardown_call call;
    if (!call.admitted())
        return false;
    const bool resume = detail::close_teardown_admission_for_shutdown("corvix::shutdown()");
    if (!s_mproc) {
        detail::reset_lifecycle_teardown_to_idle();
        return false;
    }
    if (resume || (!s_coord && s_coord_id == 0)) {
        // Resuming a finalisation that stopped early, or a process that knows no coordinator.
        if (!resume)
            detail::set_teardown_state(detail::shutdown_protocol_state::collective_shutdown);
        return detail::finalizing_on_failure([] { return detail::finalize_impl(); });
    }
    // A process that is not the coordinator has at least the coordinator as a peer. The
    // coordinator asks its group, and without peers it skips the barriers and waits.
    const bool peers =
        !s_coord || s_coord->group_has_non_external_peer(detail::all_processes_group, s_mproc_id);
    return detail::finalizing_on_failure([peers, &options] {
        return peers ? detail::shut_down_with_peers(options) : detail::shut_down_alone(options);
    });
}

// Finalises without barriers, hook or drain wait, so the peers are not waited for.
bool leave()
{
    detail::reject_owned_lifecycle_worker_teardown("corvix::leave()");
    if (tl_in_handler_dispatch || tl_post_handler_depth >= 1)
        throw std::logic_error(
            "corvix::leave() must not be called from a message handler or post-handler callback.");
    detail::validate_managed_child_exit_callback_teardown("corvix::leave()");
    const detail::Teardown_call call;
    if (!call.admitted())
        return false;
    detail::close_teardown_admission_and_claim_state(detail::shutdown_protocol_state::leaving,
                                                     "corvix::leave()");
    if (!s_mproc) {
        detail::reset_lifecycle_teardown_to_idle();
        return false;
    }
    try {
        // Checked once admission is closed; the throw passes through the catch below, which puts
        // the teardown state back to idle.
        if (s_coord && !s_coord->is_sole_known_process_unlocked(s_mproc_id))
            throw std::logic_error(
                "corvix::leave() is not supported on a coordinator while other known processes "
                "are still alive. Use shutdown() for collective termination.");
        return detail::finalize_impl();
    } catch (...) {
        // Unlike shutdown(), a failure here does not run finalisation again.
        detail::reset_lifecycle_teardown_to_idle();
        throw;
    }
}

} // namespace corvix
