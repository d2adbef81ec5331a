// The end of a session in whatever state it is in. It waits for no start or close and stops no worker: nothing
// reaches the object once it is gone, every admitted request still gets its one answer, and a live host stays
// with somebody who reaps it.

#include "hosted_worker/hosted_worker_destruction_terminals.h"
#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace qvx {
namespace {

using Terminal = Hosted_worker_lifecycle_terminal_state;
using Terminals = std::array<std::shared_ptr<Terminal>, Hosted_worker_destruction_terminals::terminal_capacity>;

constexpr std::chrono::seconds call_drain_wait{2};

// The map keeps its entries: publishing a terminal needs it still in the backlog.
void copy_in_request_order(const Hosted_worker_terminal_map& map, Terminals& terminals, std::size_t& count)
{
    for (const auto& [id, terminal] : map) {
        if (terminal && count < terminals.size())
            terminals[count++] = terminal;
    }
    std::sort(terminals.begin(), terminals.begin() + static_cast<std::ptrdiff_t>(count),
              [](const auto& left, const auto& right) { return left->request_id < right->request_id; });
}

}

Hosted_worker_destruction_terminals QVX_Hosted_worker_session::retire_owner_delivery_for_destruction()
{
    Hosted_worker_destruction_terminals owed;
    // Released once the lock is gone: a crash or close record may hold a custody claim or an exit subscription.
    std::shared_ptr<Hosted_worker_close_continuation> continuation;
    std::shared_ptr<Hosted_worker_crash_delivery> crash;
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    const std::lock_guard lock(registry.mutex);
    d->provider_admission_open = false;
    retire_owner_deliveries_locked(registry);
    registry.event_posted = false;
    registry.source = Hosted_worker_owner_delivery_source::none;
    registry.argument = 0;
    registry.timeout_retirement_generation = 0;
    registry.timeout_retirement_event.reset();
    continuation = std::move(registry.close_continuation);
    crash = std::move(registry.crash_delivery);
    copy_in_request_order(registry.start_terminals, owed.start_terminals, owed.start_terminal_count);
    copy_in_request_order(registry.close_terminals, owed.close_terminals, owed.close_terminal_count);
    take_provider_results_for_destruction_locked(owed);
    return owed;
}

void QVX_Hosted_worker_session::end_host_calls_for_destruction()
{
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = d->rpc_gate;
    }
    if (!gate)
        return;
    gate->close();
    if (gate->external_cancellation_in_flight() <= 0 || !d->host_custody.record())
        return;
    Hosted_worker_custody_transaction claim = claim_live_host_custody_cleanup();
    if (claim.disposition() == QVX_RemoteRuntime::detail::Hosted_worker_custody_claim_disposition::claimed) {
        const bool reaped = reap_hosted_worker_host(d->host_custody);
        // A failed reap hands the lease back: the host stays armed with the runtime.
        finish_live_host_custody_cleanup(claim, reaped);
        if (reaped)
            d->host_custody = {};
    }
    // The host is gone, or nothing more can be done about it: its calls get a bounded wait, not an answer.
    gate->wait_until_idle(call_drain_wait);
}

QVX_Hosted_worker_session::~QVX_Hosted_worker_session()
{
    d->destroying.store(true, std::memory_order_release);
    d->close_requested.store(true, std::memory_order_release);
    Hosted_worker_destruction_terminals owed = retire_owner_delivery_for_destruction();
    QCoreApplication::removePostedEvents(this, hosted_worker_owner_delivery_event_type());

    // A request whose own result was chosen keeps it; the others end with the result reserved for this.
    for (std::size_t index = 0; index < owed.start_terminal_count; ++index) {
        const std::shared_ptr<Terminal>& terminal = owed.start_terminals[index];
        arbitrate_start_result(terminal, terminal->destruction_start_result);
    }
    for (std::size_t index = 0; index < owed.close_terminal_count; ++index) {
        const std::shared_ptr<Terminal>& terminal = owed.close_terminals[index];
        arbitrate_close_result(terminal, terminal->destruction_close_result);
    }
    for (std::size_t index = 0; index < owed.provider_result_count; ++index)
        Q_EMIT provider_request_finished(*owed.provider_results[index]);

    end_host_calls_for_destruction();
    // No thread is still inside a registry section that began before the retirement.
    quiesce_provider_request_callbacks();
    for (std::size_t index = 0; index < owed.start_terminal_count; ++index)
        publish_start_result(owed.start_terminals[index]);
    for (std::size_t index = 0; index < owed.close_terminal_count; ++index)
        publish_close_result(owed.close_terminals[index]);

    // The worker events still queued are never delivered: their replies say the session was destroyed before
    // the registration's release would answer them as retired.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    d->worker_event_registration.release();
    if (!d->event_bridge_name.isNull())
        d->event_bridge_name = QString();
    // A start or close still running disposes of its host on its own: its result can no longer come here.
    if (d->start_operation) {
        d->start_operation->request_cancel();
        d->start_operation->close_delivery();
    }
    if (d->close_operation)
        d->close_operation->close_delivery();
    if (d->start_state) {
        const std::lock_guard lock(d->delivery_registry->mutex);
        d->start_state->crash_recorded.store(false);
    }
    d->start_state.reset();
    d->close_state.reset();
    d->close_continuation.reset();
    d->start_operation.reset();
    d->close_operation.reset();
    clear_forwarded_provider_registrations();
}

}
