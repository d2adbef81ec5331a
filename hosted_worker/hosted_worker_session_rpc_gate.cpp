// The session's one gate for the host process it runs: made before a start, closed and drained on the way to
// cleaning up a host, detached when the process state is reset.

#include "hosted_worker/hosted_worker_session_private.h"

#include <QPointer>

#include <chrono>

namespace qvx {
namespace {

constexpr int gate_capacity = 4;
constexpr std::chrono::seconds drain_wait{2};

}

bool QVX_Hosted_worker_session::ensure_rpc_gate()
{
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        if (d->rpc_gate)
            return true;
    }
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    try {
        gate = std::make_shared<QVX_Hosted_worker_rpc_gate>(gate_capacity);
    } catch (...) {
        return false;
    }
    const std::lock_guard lock(d->rpc_gate_mutex);
    if (!d->rpc_gate)
        d->rpc_gate = std::move(gate);
    return true;
}

bool QVX_Hosted_worker_session::reset_rpc_gate()
{
    if (!close_requests_before_gate())
        return false;
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = std::move(d->rpc_gate);
        if (gate)
            gate->close();
    }
    if (gate)
        gate->wait_until_idle(drain_wait);
    return true;
}

bool QVX_Hosted_worker_session::close_rpc_gate()
{
    if (!close_requests_before_gate())
        return false;
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = d->rpc_gate;
        if (gate)
            gate->close();
    }
    if (gate)
        gate->wait_until_idle(drain_wait);
    return true;
}

bool QVX_Hosted_worker_session::close_requests_before_gate()
{
    // Requests still in flight end as closed now, not later as failures or late successes of a host that
    // is going away.
    const QPointer<QVX_Hosted_worker_session> guard(this);
    close_provider_request_admission();
    return !guard.isNull();
}

std::shared_ptr<QVX_Hosted_worker_rpc_gate> QVX_Hosted_worker_session::rpc_gate_snapshot() const
{
    const std::lock_guard lock(d->rpc_gate_mutex);
    return d->rpc_gate;
}

}
