// Shutdown of the remote runtime from any thread: closes admission, drains the hosted-worker lifecycle
// operations, waits for custody leases in flight, cleans up the hosts still armed and then asks for
// finalisation on the owner thread. Calls that could wait on a thread that waits for them return instead.

#include "remote/qvx_remote_runtime.h"
#include "remote/remote_runtime_owner_drains.h"
#include "remote/remote_runtime_state.h"

#include "logging/log_stream.h"

#include <corvix/detail/process/child_custody.h>

#include <optional>
#include <string>
#include <vector>

namespace qvx {
namespace remote_runtime {
namespace {

// Counts the call as plain or as a resume with its ticket for as long as it runs.
class Shutdown_call_count {
public:
    explicit Shutdown_call_count(std::optional<std::uint64_t> ticket)
        : resumed(ticket.has_value()), ticket(ticket.value_or(0))
    {
    }
    ~Shutdown_call_count()
    {
        Runtime_state& runtime = state();
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (!resumed)
            --runtime.shutdown_count;
        else if (runtime.resume_ticket == ticket)
            --runtime.resume_count;
    }
    bool resumed;
    std::uint64_t ticket;
};

class Teardown_depth {
public:
    Teardown_depth() { ++thread_depths().teardown_runtime_access; }
    ~Teardown_depth() { --thread_depths().teardown_runtime_access; }
};

bool on_owner_thread(Runtime_state& runtime)
{
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    return std::this_thread::get_id() == runtime.owner_thread;
}

bool pending(Runtime_state& runtime)
{
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    return runtime.admission_state != Admission::finalized;
}

// The host a failed cleanup kept, by instance name and pid, for the line that tells of it.
std::string kept_host(const corvix::Managed_child_custody& custody)
{
    std::vector<corvix::Managed_child_native_status> statuses;
    if (custody.record()) {
        const std::lock_guard<std::mutex> lock(custody.record()->mutex);
        statuses = corvix::detail::child_native_snapshot_locked(*custody.record());
    }
    std::string named;
    for (const corvix::Managed_child_native_status& status : statuses) {
        if (status.state != 2)
            continue;
        named += (named.empty() ? "" : ", ") +
                 QVX_RemoteRuntime::hosted_worker_host_name_for_instance(status.process_instance_id) +
                 " pid=" + std::to_string(status.pid);
    }
    return named.empty() ? "a worker host without a live process" : named;
}

// False when a cleanup failed and the runtime waits for a retry.
bool clean_up_armed_leases(Runtime_state& runtime)
{
    for (;;) {
        std::shared_ptr<Lease> lease;
        {
            const std::lock_guard<std::mutex> lock(runtime.mutex);
            if (!runtime.armed_leases)
                return true;
            lease = runtime.armed_leases->self;
            lease->state = QVX_RemoteRuntime::detail::Custody_lease_state::cleaning;
            --runtime.armed_lease_count;
        }
        const bool cleaned = lease->cleanup && lease->cleanup(lease->custody);
        if (!cleaned)
            qz_error() << "QVX_RemoteRuntime shutdown kept " << kept_host(lease->custody)
                       << ": its cleanup failed; finalization remains pending for a retry";
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (!cleaned) {
            lease->state = QVX_RemoteRuntime::detail::Custody_lease_state::armed;
            ++runtime.armed_lease_count;
            runtime.admission_state = Admission::retry_pending;
            return false;
        }
        unlink_armed_lease(runtime, *lease);
        lease->state = QVX_RemoteRuntime::detail::Custody_lease_state::done;
        lease->finish_native_cleanup();
        lease->self.reset();
    }
}

bool shutdown_with_completion_impl(std::optional<std::uint64_t> ticket)
{
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (ticket && *ticket != runtime.runtime_ticket)
            return runtime.admission_state != Admission::finalized;
        if (!ticket)
            ++runtime.shutdown_count;
        else if (runtime.resume_ticket == *ticket)
            ++runtime.resume_count;
        else {
            runtime.resume_ticket = *ticket;
            runtime.resume_count = 1;
        }
    }
    Shutdown_call_count count(ticket);
    std::unique_lock<std::mutex> initialization(runtime.initialization_mutex, std::try_to_lock);
    if (!initialization.owns_lock()) {
        bool must_not_wait;
        {
            const std::lock_guard<std::mutex> lock(runtime.mutex);
            const std::uint64_t running = runtime.shutdown_count
                                          + (runtime.resume_ticket == runtime.runtime_ticket ? runtime.resume_count
                                                                                            : 0);
            must_not_wait = running >= 2
                            && (std::this_thread::get_id() == runtime.owner_thread
                                || thread_depths().lifecycle_access > 0);
        }
        if (must_not_wait)
            return true;
        initialization.lock();
    }
    if (ticket) {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (*ticket != runtime.runtime_ticket)
            return runtime.admission_state != Admission::finalized;
        if (runtime.resume_ticket == *ticket)
            --runtime.resume_count;
        ++runtime.shutdown_count;
        count.resumed = false;
    }
    if (thread_depths().outward_boundary > 0) {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.admission_state != Admission::finalizing && runtime.admission_state != Admission::finalized) {
            runtime.admission_state = Admission::draining;
            set_cleanup_admissions(runtime, false);
        }
        return runtime.admission_state != Admission::finalized;
    }
    {
        std::unique_lock<std::mutex> lock(runtime.mutex);
        if (std::this_thread::get_id() == runtime.owner_thread
            && runtime.finalization_claim == Finalization_claim::queued_to_owner) {
            ++runtime.runtime_ticket;
            runtime.finalization_claim = Finalization_claim::running_on_owner;
            runtime.admission_state = Admission::finalizing;
            lock.unlock();
            complete_claimed_runtime_finalization("shutdown");
            return pending(runtime);
        }
        if (!runtime.initialized.load(std::memory_order_acquire) && runtime.admission_state == Admission::finalized)
            return false;
    }
    if (!QVX_RemoteRuntime::detail::drain_hosted_worker_lifecycle_operations_for_shutdown())
        return pending(runtime);
    // A host's call held in the UI bridge for this thread would keep the host's reader, and so its cleanup,
    // waiting on this very shutdown.
    if (runtime.local_hosted_workers_available.load(std::memory_order_acquire) && on_owner_thread(runtime))
        remote_runtime_owner_drains::run_on_current_thread();
    const Teardown_depth teardown;
    {
        std::unique_lock<std::mutex> lock(runtime.mutex);
        runtime.runtime_changed.wait(lock, [&] { return runtime.reserved_lease_count == 0; });
        runtime.runtime_changed.wait(lock, [&] { return runtime.claimed_lease_count == 0; });
        runtime.runtime_changed.wait(lock, [&] { return runtime.runtime_access_count == 0; });
    }
    runtime.initialized.store(false, std::memory_order_release);
    // Nothing else would tell the observer: no finalisation follows until someone shuts down again.
    if (!clean_up_armed_leases(runtime)) {
        publish_shutdown_completion(QVX_RemoteRuntime::Shutdown_completion::retry_pending);
        return true;
    }
    finalize_runtime_on_owner("shutdown");
    return pending(runtime);
}

} // namespace
} // namespace remote_runtime

bool QVX_RemoteRuntime::shutdown()
{
    return remote_runtime::shutdown_with_completion_impl(std::nullopt);
}

bool QVX_RemoteRuntime::shutdown_with_completion()
{
    return remote_runtime::shutdown_with_completion_impl(std::nullopt);
}

bool QVX_RemoteRuntime::detail::resume_hosted_worker_runtime_shutdown(unsigned long long ticket)
{
    return remote_runtime::shutdown_with_completion_impl(ticket);
}

}
