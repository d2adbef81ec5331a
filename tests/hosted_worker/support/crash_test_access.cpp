/*
 * Reaches into the session's private state to report its current host, and to fill in a crash
 * delivery that carries the session's registry and owner affinity. The delivery is only returned;
 * putting it into the registry is left to the caller.
 */
#include "tests/hosted_worker/support/crash_test_access.h"

#include "hosted_worker/hosted_worker_session_private.h"

namespace hosted_worker_test {
namespace {

// Without a custody record the answer is -1, as it is when no child has state 2. The record's
// mutex is held over the snapshot and the loop, and of several matches the last one wins.
pid_t live_pid(const corvix::Managed_child_custody& custody)
{
    if (!custody.record())
        return -1;
    const std::lock_guard lock(custody.record()->mutex);
    pid_t pid = -1;
    for (const corvix::Managed_child_native_status& status :
         corvix::detail::child_native_snapshot_locked(*custody.record()))
        if (status.state == 2)
            pid = status.pid;
    return pid;
}

}

Host_identity current_host(qvx::QVX_Hosted_worker_session& session)
{
    qvx::QVX_Hosted_worker_session::Private& state = qvx::Hosted_worker_crash_test_access::state(session);
    return {state.host_instance_id, state.start_request_id, state.start_generation.load(), state.host_name,
            live_pid(state.host_custody)};
}

std::shared_ptr<qvx::Hosted_worker_crash_delivery>
crash_signals_delivery(qvx::QVX_Hosted_worker_session& session, qvx::process_exit_t exit)
{
    std::shared_ptr<qvx::Hosted_worker_crash_delivery> delivery = qvx::reserve_crash_delivery();
    qvx::QVX_Hosted_worker_session::Private& state = qvx::Hosted_worker_crash_test_access::state(session);
    delivery->exit = exit;
    delivery->registry = state.delivery_registry;
    delivery->owner_affinity = state.owner_affinity;
    // The stage of an idle crash's `crashed`, after its error text.
    delivery->stage = 2;
    return delivery;
}

}
