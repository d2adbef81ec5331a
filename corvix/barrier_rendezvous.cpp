/*
 * Brings the processes of a named group together at a barrier and tells a real meeting from one
 * waived during shutdown. rendezvous_barrier looks up the group, makes the barrier call and,
 * outside the coordinator, flushes up to the returned target. The processing fence runs two such
 * meetings with a local wait for deliveries between them. A waived barrier travels up as one
 * reserved value, which callers must test before using a target.
 */
#include <corvix/detail/process/delivery_fence.h>

#include <corvix/detail/coordinator.h>
#include <corvix/detail/log.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/runtime_state.h>

#include <exception>

namespace corvix::detail {
namespace {

// The largest 64-bit value, reserved as a marker and so not usable as a flush target.
constexpr std::uint64_t bypassed = ~std::uint64_t{0};

// A failed barrier call counts as satisfied once this process stops running or shuts down.
bool barrier_bypass_allowed()
{
    // Without a process object there is no sign of a shutdown, so the failure is passed on.
    const Managed_process* const process = s_mproc;
    return process && (process->communication_state.load() != Managed_process::running ||
                       process->transport_stopped.load() || s_shutdown_state.load() != 0);
}

// Each time the bound passes with the cycle still open, its laggards are taken out of it, which completes it.
std::uint64_t bounded_barrier_call(std::uint64_t group, const std::string& barrier_name,
                                   const std::string& group_name, int mode, const Barrier_bound& bound)
{
    // Started asynchronously so the wait can be cut into slices. Each timeout settles the laggards
    // and waits a full new slice on the same call; with two timeouts they are settled twice, and
    // the barrier is still entered once.
    auto call =
        Transceiver::rpc_async_impl<process_group_rpc::barrier>(group, barrier_name, std::int32_t{mode});
    while (call.wait_until(std::chrono::steady_clock::now() + bound.after_arrival) ==
           Rpc_wait_status::timed_out)
        bound.settle_laggards(group_name, barrier_name);
    return call.get();
}

} // namespace

void log_barrier_bypass(const std::string& barrier_name, const std::string& group_name, const char* reason)
{
    Log_stream(log_level::warning) << "Barrier '" << barrier_name << "' in group '" << group_name
                                   << "' was treated as satisfied during shutdown/drain handling (" << reason
                                   << ").\n";
}

std::uint64_t rendezvous_barrier(const std::string& barrier_name, const std::string& group_name, int mode,
                                 const Barrier_bound* bound)
{
    std::uint64_t target = 0;
    try {
        // The lookup is inside the try, so a failed lookup during shutdown is waived like a failed
        // call.
        const std::uint64_t group = get_instance_id(group_name);
        // A bound takes effect in the coordinator process alone; elsewhere it is ignored and the
        // plain call is made.
        if (bound && s_coord)
            target = bounded_barrier_call(group, barrier_name, group_name, mode, *bound);
        else
            target = Process_group::rpc_barrier(group, barrier_name, mode);
    } catch (const rpc_cancelled&) {
        if (!barrier_bypass_allowed())
            throw;
        log_barrier_bypass(barrier_name, group_name, "rpc cancelled");
        return bypassed;
    } catch (const std::exception& failure) {
        if (!barrier_bypass_allowed())
            throw;
        log_barrier_bypass(barrier_name, group_name, failure.what());
        return bypassed;
    }
    // Must come before the flush, which would otherwise be given the marker as its target. The
    // call itself can return this value too, and that case is not logged.
    if (target == bypassed)
        return bypassed;
    // The coordinator has no flush towards itself to do. Other processes need s_mproc set here, as
    // it is used unchecked.
    if (!s_coord)
        s_mproc->flush(process_id_of(s_coord_id), target);
    return target;
}

std::uint64_t processing_fence_barrier_unchecked(const std::string& barrier_name,
                                                 const std::string& group_name, const Barrier_bound* bound)
{
    // A waived first meeting skips the local wait and the second meeting as well.
    if (rendezvous_barrier(barrier_name, group_name, 2, bound) == bypassed)
        return bypassed;
    if (Managed_process* const process = s_mproc)
        process->wait_for_delivery_fence();
    // The prefix gives the second meeting its own name: "sync" becomes
    // "_corvix_processing_phase/sync". Any bound applies to each meeting separately, not to their
    // sum.
    return rendezvous_barrier("_corvix_processing_phase/" + barrier_name, group_name, 3, bound);
}

} // namespace corvix::detail
