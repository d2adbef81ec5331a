// Custody leases of worker hosts: reserved before the spawn, armed once the custody is known, and cleaned up
// exactly once, by the session that claims the lease or else by the runtime's shutdown.

#include "remote/qvx_remote_runtime.h"
#include "remote/remote_runtime_state.h"

#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"

namespace qvx {
namespace remote_runtime {

// The caller holds the runtime's mutex. A lease without a previous one is taken for the head only
// if the head points to it, so a lease that is not in the list leaves the list unchanged.
void unlink_armed_lease(Runtime_state& runtime, Lease& lease)
{
    if (lease.previous)
        lease.previous->next = lease.next;
    else if (runtime.armed_leases == &lease)
        runtime.armed_leases = lease.next;
    if (lease.next)
        lease.next->previous = lease.previous;
    lease.previous = nullptr;
    lease.next = nullptr;
}

} // namespace remote_runtime

using namespace remote_runtime;
using Detail = QVX_RemoteRuntime::detail;

// A lease dropped while still reserved gives its reservation back here. An armed or claimed lease
// owns itself through self, so it does not get here until finish(true) has let that reference go.
Detail::Hosted_worker_custody_lease::~Hosted_worker_custody_lease()
{
    finish_native_cleanup();
    if (state != Custody_lease_state::reserved)
        return;
    state = Custody_lease_state::done;
    Runtime_state& runtime = remote_runtime::state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        --runtime.reserved_lease_count;
    }
    runtime.runtime_changed.notify_all();
}

// Read under one lock, so the three counts belong to the same moment and a lease changing state is
// not counted twice or missed.
Detail::Custody_lease_counts Detail::custody_lease_counts()
{
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    return {runtime.reserved_lease_count, runtime.armed_lease_count, runtime.claimed_lease_count};
}

// Returns an empty pointer when the native recovery cannot be reserved or when admission has
// closed, so the caller must check before it spawns.
std::shared_ptr<Detail::Hosted_worker_custody_lease> Detail::reserve_hosted_worker_custody_cleanup(
    Custody_cleanup cleanup, const Hosted_worker_native_recovery* recovery, bool refuse_after_startup_seal)
{
    auto lease = std::make_shared<Hosted_worker_custody_lease>();
    lease->cleanup = std::move(cleanup);
    if (!lease->reserve_native_recovery(recovery, refuse_after_startup_seal))
        return {};
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.cleanup_reservation_open) {
            // The state and the count change together under the lock; the destructor lowers the
            // count only for a lease in this state.
            lease->state = Custody_lease_state::reserved;
            ++runtime.reserved_lease_count;
            return lease;
        }
    }
    qz_error() << "Cannot reserve hosted worker custody cleanup after runtime cleanup reservation admission has "
                  "closed";
    return {};
}

void Detail::arm_hosted_worker_custody_cleanup(const std::shared_ptr<Hosted_worker_custody_lease>& lease,
                                               corvix::Managed_child_custody custody)
{
    if (!lease)
        return;
    // Must come before the custody is moved into the lease below.
    lease->publish_native_custody(custody);
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        // Only a reserved lease can be armed, so a second call neither links the lease twice nor
        // counts it twice.
        if (lease->state != Custody_lease_state::reserved)
            return;
        lease->custody = std::move(custody);
        // The lease keeps itself alive from here on, because the list holds only raw pointers to
        // it and the caller may drop its own.
        lease->self = lease;
        lease->previous = nullptr;
        lease->next = runtime.armed_leases;
        if (runtime.armed_leases)
            runtime.armed_leases->previous = lease.get();
        runtime.armed_leases = lease.get();
        lease->state = Custody_lease_state::armed;
        --runtime.reserved_lease_count;
        ++runtime.armed_lease_count;
    }
    runtime.runtime_changed.notify_all();
}

// Of several callers only one gets the claimed disposition, and with it the duty to clean up. A
// claimed lease stays linked in the armed list; only its state and the counts move, so a claim
// given back needs no new linking.
Detail::Hosted_worker_custody_transaction Detail::claim_hosted_worker_custody_cleanup(
    const std::shared_ptr<Hosted_worker_custody_lease>& lease)
{
    using Disposition = Hosted_worker_custody_claim_disposition;
    if (!lease)
        return {};
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (lease->state == Custody_lease_state::claimed)
            return {lease, Disposition::claimed_elsewhere};
        if (lease->state != Custody_lease_state::armed || lease->self != lease || !runtime.cleanup_claim_open)
            return {lease, Disposition::not_claimable};
        lease->state = Custody_lease_state::claimed;
        lease->claimant = std::this_thread::get_id();
        --runtime.armed_lease_count;
        ++runtime.claimed_lease_count;
    }
    // Raised only for a successful claim, and matched by the one decrement in finish.
    ++thread_depths().teardown_runtime_access;
    return {lease, Disposition::claimed};
}

Detail::Hosted_worker_custody_transaction::Hosted_worker_custody_transaction(
    std::shared_ptr<Hosted_worker_custody_lease> lease, Hosted_worker_custody_claim_disposition disposition)
    : m_lease(std::move(lease)), m_disposition(disposition)
{
}

Detail::Hosted_worker_custody_transaction::Hosted_worker_custody_transaction(
    Hosted_worker_custody_transaction&& other) noexcept
    : m_lease(std::move(other.m_lease)), m_disposition(other.m_disposition)
{
    // Leaves the source with nothing to finish, so the claim is ended once, by the new owner.
    other.m_disposition = Hosted_worker_custody_claim_disposition::no_lease;
}

Detail::Hosted_worker_custody_transaction& Detail::Hosted_worker_custody_transaction::operator=(
    Hosted_worker_custody_transaction&& other) noexcept
{
    if (this != &other) {
        // A claim this object still holds goes back to armed before the other one is taken over.
        finish(false);
        m_lease = std::move(other.m_lease);
        m_disposition = other.m_disposition;
        other.m_disposition = Hosted_worker_custody_claim_disposition::no_lease;
    }
    return *this;
}

// Dropping a transaction without finish(true) counts as not cleaned: the lease is armed again and
// can be claimed anew.
Detail::Hosted_worker_custody_transaction::~Hosted_worker_custody_transaction()
{
    finish(false);
}

// The teardown depth was raised on the claimant's thread and only that thread can lower it: a finish on any
// other thread would leave the claimant raised for good and lower an unrelated thread's depth.
void Detail::Hosted_worker_custody_transaction::finish(bool cleaned)
{
    // A second finish ends here, because the first one sets the disposition to no_lease.
    if (m_disposition != Hosted_worker_custody_claim_disposition::claimed)
        return;
    Hosted_worker_custody_lease& lease = *m_lease;
    Runtime_state& runtime = state();
    // Declared outside the locked block so that letting go of the lease's own reference cannot run
    // its destructor under the runtime's mutex.
    std::shared_ptr<Hosted_worker_custody_lease> released;
    {
        std::unique_lock<std::mutex> lock(runtime.mutex);
        if (lease.claimant != std::this_thread::get_id()) {
            // Unlocked first so that the fatal report does not run with the runtime's mutex held.
            lock.unlock();
            qvx_fatal("remote_runtime", "A hosted worker custody claim must be finished by its claimant's thread");
        }
        m_disposition = Hosted_worker_custody_claim_disposition::no_lease;
        if (cleaned) {
            // Unlinked before self is given up, or the list could be left pointing at a destroyed
            // lease.
            unlink_armed_lease(runtime, lease);
            lease.state = Custody_lease_state::done;
            lease.finish_native_cleanup();
            released = std::move(lease.self);
        } else {
            lease.state = Custody_lease_state::armed;
            ++runtime.armed_lease_count;
        }
        lease.claimant = {};
        --runtime.claimed_lease_count;
    }
    --thread_depths().teardown_runtime_access;
    runtime.runtime_changed.notify_all();
}

}
