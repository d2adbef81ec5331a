/*
 * Limits the calls in flight to a worker host and turns refusals, timeouts and exceptions into
 * result values. A call takes a slot from try_acquire, which raises the total and one per-policy
 * count under the gate's mutex; refusal then consumes the slot, effective_deadline picks the time
 * limit, and release_capacity lowers both counts and wakes the waiters. A slot shares ownership of
 * the gate until it gives its capacity back, so the gate outlives every slot still counted.
 * Closing only stops new slots; call it before waiting for idle, or new calls can keep the count
 * up.
 */
#include "hosted_worker/hosted_worker_rpc_gate.h"

#include <algorithm>

namespace qvx {

using Policy = QVX_hosted_worker_rpc_wait_policy;
using Status = QVX_hosted_worker_rpc_status;

QVX_hosted_worker_rpc_result qvx_hosted_worker_rpc_empty_string_success(const std::string& reply, const char*)
{
    // Here an empty reply means success, and any other text is itself the error.
    if (reply.empty())
        return {};
    return {Status::rejected, {}, reply};
}

QVX_hosted_worker_rpc_result qvx_hosted_worker_rpc_payload_string_success(const std::string& reply, const char*)
{
    return {Status::ok, reply, {}};
}

namespace hosted_worker_rpc {

Clock::time_point deadline_after(std::chrono::nanoseconds timeout)
{
    const Clock::time_point now = Clock::now();
    if (timeout.count() <= 0)
        return now;
    // The timeout is compared with the room left on the clock, so the sum below is formed only
    // when it fits.
    const auto room = Clock::time_point::max() - now;
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) <= timeout)
        return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

QVX_hosted_worker_rpc_result failure(Status status, std::string error)
{
    return {status, {}, std::move(error)};
}

QVX_hosted_worker_rpc_result backpressured(const char* operation)
{
    return failure(Status::backpressured, std::string(operation) + " dispatcher is backpressured");
}

QVX_hosted_worker_rpc_result timed_out(const char* operation)
{
    return failure(Status::timed_out, std::string("Timed out while running ") + operation);
}

QVX_hosted_worker_rpc_result classify_current_exception(const char* operation)
{
    try {
        // Rethrows the exception being handled; with none active this would terminate the program.
        // The specific types are listed first because the std::exception handler would otherwise
        // take those derived from it.
        throw;
    } catch (const corvix::rpc_timeout&) {
        return timed_out(operation);
    } catch (const corvix::rpc_cancelled&) {
        return failure(Status::cancelled, std::string(operation) + " was cancelled during shutdown");
    } catch (const std::exception& exception) {
        return failure(Status::threw, std::string(operation) + " threw: " + exception.what());
    } catch (...) {
        return failure(Status::threw, std::string(operation) + " threw an unknown exception");
    }
}

}

// m_gate_identity is declared before m_owner, so the pointer is read before the owner is moved
// from. It stays usable for comparison after m_owner has been given up.
QVX_Hosted_worker_rpc_gate::Slot::Slot(std::shared_ptr<QVX_Hosted_worker_rpc_gate> owner, Reservation_key,
                                       Policy policy)
    : m_gate_identity(owner.get()), m_owner(std::move(owner)), m_wait_policy(policy)
{
}

QVX_Hosted_worker_rpc_gate::Slot::~Slot()
{
    release_capacity();
}

bool QVX_Hosted_worker_rpc_gate::Slot::try_consume(QVX_Hosted_worker_rpc_gate* gate, Policy policy)
{
    // A mismatch returns before the flag is touched, so the slot can still be consumed with the
    // right gate and policy.
    if (gate != m_gate_identity || policy != m_wait_policy)
        return false;
    bool expected = false;
    // Of several concurrent callers, only the one that turns false into true gets the slot.
    return m_consumed.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void QVX_Hosted_worker_rpc_gate::Slot::release_capacity()
{
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> owner;
    {
        const std::lock_guard lock(m_owner_mutex);
        // Taking the owner out under the lock makes the release happen once: a later call, such as
        // the destructor's after complete_reserved, finds null and does nothing.
        owner = std::move(m_owner);
    }
    if (owner)
        owner->release_counted(m_wait_policy);
    // The last reference may go here, after the gate's mutex was left.
}

QVX_Hosted_worker_rpc_gate::QVX_Hosted_worker_rpc_gate(int capacity)
    : m_max_in_flight(capacity < 1 ? 1 : capacity)
{
}

QVX_Hosted_worker_rpc_gate::~QVX_Hosted_worker_rpc_gate()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
}

std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> QVX_Hosted_worker_rpc_gate::try_acquire(std::string_view,
                                                                                          Policy policy)
{
    const std::lock_guard lock(m_mutex);
    if (m_closed || m_in_flight >= m_max_in_flight)
        return {};
    // This throws if no shared pointer owns the gate, so it comes before the counts are raised.
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> owner = shared_from_this();
    int& counted = policy == Policy::finite ? m_finite_in_flight : m_external_in_flight;
    ++m_in_flight;
    ++counted;
    // If allocation fails there is no slot whose destructor could return the capacity, so both
    // counts are undone here.
    try {
        return std::make_shared<Slot>(std::move(owner), Slot::Reservation_key(), policy);
    } catch (...) {
        --m_in_flight;
        --counted;
        if (m_in_flight == 0)
            m_idle.notify_all();
        throw;
    }
}

std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> QVX_Hosted_worker_rpc_gate::try_acquire(Policy policy)
{
    return try_acquire(std::string_view(), policy);
}

std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> QVX_Hosted_worker_rpc_gate::try_acquire()
{
    return try_acquire(Policy::finite);
}

void QVX_Hosted_worker_rpc_gate::release(Policy policy)
{
    release_counted(policy);
}

void QVX_Hosted_worker_rpc_gate::release_counted(Policy policy)
{
    {
        const std::lock_guard lock(m_mutex);
        // A release with nothing counted stops at 0; a negative total would let in more calls than
        // the maximum.
        if (m_in_flight > 0)
            --m_in_flight;
        int& counted = policy == Policy::finite ? m_finite_in_flight : m_external_in_flight;
        if (counted > 0)
            --counted;
    }
    // Waiters for the total and for the finite count share this condition variable, so all are
    // woken to check their own.
    m_idle.notify_all();
}

void QVX_Hosted_worker_rpc_gate::close()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
}

bool QVX_Hosted_worker_rpc_gate::wait_for_zero(std::chrono::nanoseconds duration, const int& count)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The count is a reference to a member, reread under the mutex at each wake. A duration of 0
    // simply tests it once.
    return m_idle.wait_until(lock, deadline, [&count] { return count == 0; });
}

bool QVX_Hosted_worker_rpc_gate::wait_until_idle(std::chrono::nanoseconds duration)
{
    return wait_for_zero(duration, m_in_flight);
}

bool QVX_Hosted_worker_rpc_gate::wait_until_finite_idle(std::chrono::nanoseconds duration)
{
    // This can succeed while calls under external cancellation are still in flight.
    return wait_for_zero(duration, m_finite_in_flight);
}

int QVX_Hosted_worker_rpc_gate::in_flight() const
{
    const std::lock_guard lock(m_mutex);
    return m_in_flight;
}

int QVX_Hosted_worker_rpc_gate::external_cancellation_in_flight() const
{
    const std::lock_guard lock(m_mutex);
    return m_external_in_flight;
}

std::optional<QVX_hosted_worker_rpc_result> QVX_Hosted_worker_rpc_gate::refusal(
    const QVX_hosted_worker_rpc_options& options, const std::shared_ptr<Slot>& reservation)
{
    // A refused reservation keeps its capacity until its last reference goes.
    if (!reservation || !reservation->try_consume(this, options.wait_policy))
        return hosted_worker_rpc::backpressured(options.operation);
    // The slot is already consumed here and cannot be used again, so its capacity is returned at
    // once.
    if (options.deadline && options.wait_policy == Policy::external_cancellation) {
        reservation->release_capacity();
        return hosted_worker_rpc::failure(
            Status::rejected,
            std::string(options.operation) + " cannot combine external cancellation with an absolute deadline");
    }
    return std::nullopt;
}

std::optional<hosted_worker_rpc::Clock::time_point> QVX_Hosted_worker_rpc_gate::effective_deadline(
    const QVX_hosted_worker_rpc_options& options)
{
    // With no absolute deadline, complete_reserved measures the timeout from the start of the wait
    // instead.
    if (!options.deadline)
        return std::nullopt;
    // The earlier limit wins: a deadline 5 s away with a timeout of 2 s gives 2 s. A timeout of 0
    // gives now, so the call ends as timed out whatever the reply.
    return std::min(*options.deadline, hosted_worker_rpc::deadline_after(options.timeout));
}

}
